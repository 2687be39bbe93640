/*
 * Drives the additive synthesis editor without a user: tests move its widgets and read the
 * engine's fields, or write the fields, refresh and read the widgets. A fixture builds the
 * synthesizer, the learn table and the editor for every test, or skips when there is no display.
 * Voice numbers are zero-based in the engine and one-based on screen. Choosing a voice replaces
 * the voice editor, so pointers into the old one end there. Rows of the voice list are separate
 * widgets on the same voices and follow changes made in the editor only when they are refreshed.
 */
#include "ui/editors/ADnoteUI.h"

#include "EditorTestDisplay.h"
#include "engine/core/Master.h"
#include "engine/core/MidiLearn.h"
#include "engine/core/Part.h"
#include "engine/core/Util.h"
#include "engine/core/globals.h"
#include "engine/parameters/ADnoteParameters.h"
#include "ui/WidgetPDial.h"
#include "ui/editors/ADvoiceUI.h"
#include "ui/editors/ADvoicelistitem.h"
#include "ui/editors/CoarseDetune.h"
#include "ui/editors/OscilEditor.h"
#include "ui/editors/Oscilloscope.h"
#include "ui/toolkit/OnTopWindow.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Slider.H>
#include <FL/Fl_Value_Output.H>
#include <FL/Fl_Value_Slider.H>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// The additive engine of part 1's first kit item with its whole editor and
// the synthesizer's learn table.
class ADnoteUITest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Skipping returns from SetUp at once, and the test framework still calls TearDown, which
        // therefore has to cope with a null master and ui.
        REQUIRE_EDITOR_DISPLAY();
        savedontop = windows_on_top;
        windows_on_top = 1;
        master = std::make_unique<Master>();
        table = std::make_unique<MidiLearn>();
        master->learntable = table.get();
        table->attach(master.get(), nullptr);
        // Every voice starts switched on, so a part found inactive later was greyed by the test's
        // own step.
        for (ADvoiceParameters& v : pars()->voice)
            v.enabled = 1;
        ui = std::make_unique<ADnoteUI>(pars(), master.get());
    }
    void TearDown() override
    {
        // The editor goes first because it works on parameters that master owns.
        ui.reset();
        // Members are destroyed in reverse order, the table before master, so master's plain
        // pointer to it is cleared while both still exist.
        if (master)
            master->learntable = nullptr;
        windows_on_top = savedontop;
    }

    // Points into master's kit, so it is valid only while master lives.
    ADnoteParameters* pars() { return master->part[0]->kit[0].addsynth.get(); }
    ADvoiceParameters& voice(int n) { return pars()->voice[n]; }
    // Shows voice n in the voice window, as "Current Voice" does.
    ADvoiceUI* pick(int n)
    {
        set(ui->currentvoicecounter, n + 1);
        // Read only after the counter's callback has run, since that callback puts a new editor
        // here. Voice 0 is picked with counter value 1.
        return ui->advoice;
    }

    // Setting a value from code does not run an FLTK callback, so it is run by hand. A template is
    // needed because choices and buttons have their own value() that is not part of Fl_Valuator;
    // they take the number converted to int.
    template <class W> static void set(W* widget, double x)
    {
        widget->value(x);
        widget->do_callback();
    }
    // The entry that ends an FLTK menu has a null label, from which a std::string must not be
    // built. The index itself is not checked against the menu's size.
    static std::string item(Fl_Choice* c, int i) { return c->menu()[i].label() ? c->menu()[i].label() : ""; }

    int savedontop = 0;
    std::unique_ptr<Master> master;
    std::unique_ptr<MidiLearn> table;
    std::unique_ptr<ADnoteUI> ui;
};

// The size of an FLTK choice counts the terminating entry, hence the "- 1". Voice 0 has no earlier
// voice and lists one entry; voice 7 lists the own entry and seven earlier voices, 8 in all.
TEST_F(ADnoteUITest, EarlierVoiceListsFollowTheVoiceNumber)
{
    ADvoiceUI* first = pick(0);
    EXPECT_EQ(first->useoscil->size() - 1, 1);
    EXPECT_EQ(first->modusechoice->size() - 1, 1);
    EXPECT_EQ(first->extmodchoice->size() - 1, 1);
    EXPECT_EQ(item(first->useoscil, 0), "Internal");
    EXPECT_EQ(item(first->extmodchoice, 0), "OFF");

    // This replaces the editor behind `first`, so all checks on `first` stand above.
    ADvoiceUI* last = pick(7);
    EXPECT_EQ(last->nvoice, 7);
    EXPECT_EQ(last->useoscil->size() - 1, 8);
    EXPECT_EQ(item(last->useoscil, 1), "Ext. 1");
    EXPECT_EQ(item(last->useoscil, 7), "Ext. 7");
    EXPECT_EQ(item(last->modusechoice, 3), "ExtM. 3");
    EXPECT_EQ(item(last->extmodchoice, 7), "ExtMod. 7");
    EXPECT_STREQ(last->numbergroup->label(), "8");
}

TEST_F(ADnoteUITest, ExternalModulationGreysTheModulatorsOwnParts)
{
    ADvoiceUI* ed = pick(4);
    set(ed->fmtypechoice, 4);
    EXPECT_EQ(voice(4).fm_enabled, 4);
    EXPECT_TRUE(ed->modulatorgroup->active());
    set(ed->extmodchoice, 2);
    // The stored voice is the entry number minus one: entry 2 gives voice 1, and entry 0, "OFF",
    // gives -1.
    EXPECT_EQ(voice(4).input_voice, 1);
    // Only the parts that another voice now supplies go grey; the modulator group as a whole
    // depends on the modulation type instead.
    EXPECT_FALSE(ed->modoscilgroup->active());
    EXPECT_FALSE(ed->modfrequencygroup->active());
    set(ed->extmodchoice, 0);
    EXPECT_EQ(voice(4).input_voice, -1);
    EXPECT_TRUE(ed->modoscilgroup->active());
    EXPECT_TRUE(ed->modfrequencygroup->active());
    set(ed->fmtypechoice, 0);
    EXPECT_FALSE(ed->modulatorgroup->active());
    // "PITCH" is listed but cannot be chosen.
    EXPECT_EQ(item(ed->fmtypechoice, 5), "PITCH");
    // The disabled entry still takes up index 5, which matters because the entry number is what
    // gets stored, as with 4 above.
    EXPECT_FALSE(ed->fmtypechoice->menu()[5].active());
}

TEST_F(ADnoteUITest, NoiseGreysTheSoundPartsInTheEditorAndTheRow)
{
    ADvoiceUI* ed = pick(2);
    set(ed->typechoice, 1);
    EXPECT_EQ(voice(2).type, 1);
    EXPECT_FALSE(ed->voicesoundgroup->active());
    EXPECT_TRUE(ed->whitenoise->visible());
    // active_r() also looks at the parents, so this shows that the volume does not sit inside a
    // greyed group. Plain active() reads the widget's own flag only.
    EXPECT_TRUE(ed->volume->active_r());

    ADvoicelistitem* row = ui->voicelistitem[2];
    EXPECT_FALSE(row->noiselabel->visible()); // only after its next refresh
    // The button's callback refreshes the rows as well as showing the list.
    ui->showvoicelist->do_callback();
    EXPECT_TRUE(row->noiselabel->visible());
    for (Fl_Widget* w : {static_cast<Fl_Widget*>(row->voiceresonanceenabled),
                         static_cast<Fl_Widget*>(row->detunevalue), static_cast<Fl_Widget*>(row->voicedetune),
                         static_cast<Fl_Widget*>(row->voicelfofreq), static_cast<Fl_Widget*>(row->oscframe)})
        EXPECT_FALSE(w->active());
    // Noise still has a level, so the row greys its widgets one by one and leaves the volume
    // usable.
    EXPECT_TRUE(row->voicevolume->active());

    set(ed->typechoice, 0);
    EXPECT_TRUE(ed->voicesoundgroup->active());
    EXPECT_FALSE(ed->whitenoise->visible());
}

TEST_F(ADnoteUITest, VoiceOffLeavesOnlyItsSwitch)
{
    ADvoiceUI* ed = pick(1);
    set(ed->onbutton, 0);
    EXPECT_EQ(voice(1).enabled, 0);
    EXPECT_FALSE(ed->voiceparametersgroup->active());
    // The switch must stay usable, or the voice could not be turned on again from here.
    EXPECT_TRUE(ed->onbutton->active());

    ADvoicelistitem* row = ui->voicelistitem[1];
    ui->showvoicelist->do_callback();
    EXPECT_FALSE(row->voicelistitemgroup->active());
    set(row->voiceenabled, 1);
    EXPECT_EQ(voice(1).enabled, 1);
    // The row's own switch ungreys the row at once, with no refresh of the list in between.
    EXPECT_TRUE(row->voicelistitemgroup->active());
}

TEST_F(ADnoteUITest, StoredFormsOfPhaseDampAndDetuneWords)
{
    ADvoiceUI* ed = pick(0);
    struct Case {
        const char* name;
        Fl_Valuator* control;
        double x;
        const unsigned char* field;
        int stored;
    };
    // Phase is stored as 64 - x, so -64 gives 128 and 63 gives 1. Damping is stored as x + 64, so
    // -64 gives 0 and 63 gives 127.
    const Case cases[] = {
        {"phase lowest", ed->oscphase, -64, &voice(0).oscil_phase, 128},
        {"phase highest", ed->oscphase, 63, &voice(0).oscil_phase, 1},
        {"phase centre", ed->oscphase, 0, &voice(0).oscil_phase, 64},
        {"modulator phase", ed->modphase, -64, &voice(0).oscil_fm_phase, 128},
        {"F.Damp lowest", ed->moddamp, -64, &voice(0).volume_damp, 0},
        {"F.Damp highest", ed->moddamp, 63, &voice(0).volume_damp, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set(c.control, c.x);
        EXPECT_EQ(*c.field, c.stored);
    }
    // The oscilloscopes hold the stored form, not the dial's. The values are those of the last
    // phase case for each: dial 0 gives 64, dial -64 gives 128.
    EXPECT_EQ(ed->osc->phase, 64);
    EXPECT_EQ(ed->modosc->phase, 128);

    set(ed->octave, -1);
    set(ed->coarsedet, -1);
    // The word is octave * 1024 + coarse, where a negative octave has 16 added and a negative
    // coarse value 1024: 15 * 1024 + 1023 = 16383.
    EXPECT_EQ(voice(0).coarse_detune, 16383);
    set(ed->modoctave, 7);
    set(ed->modcoarse, 63);
    // Positive values need no wrapping: 7 * 1024 + 63 = 7231.
    EXPECT_EQ(voice(0).fm_coarse_detune, 7231);

    // The global word: octave -8 with coarse 0 reads back from 8192.
    pars()->coarse_detune = 8192;
    ui->refresh();
    // 8192 / 1024 is 8, which reads back as 8 - 16 = -8.
    EXPECT_EQ(ui->octave->value(), -8);
    EXPECT_EQ(ui->coarsedet->value(), 0);
}

TEST_F(ADnoteUITest, DetuneDisplaysUseTheEngineTypeAndOnlyTheVoiceIsScaled)
{
    pars()->detune_type = 3;
    pars()->bandwidth = 100;
    // Type 0 in a voice or modulator makes it use the global type, here 3.
    voice(0).detune_type = 0;
    voice(0).fm_detune_type = 0;
    ADvoiceUI* ed = pick(0);
    set(ed->detune, 3000);
    set(ed->moddetune, 3000);
    // The dial is centred on 8192 in the stored word, so 3000 becomes 11192.
    const double cents = detunecents(3, 0, 11192);
    // With a factor of exactly 1 the scaled and the unscaled display would look the same and the
    // checks below would prove nothing.
    EXPECT_NE(pars()->bandwidthdetunefactor(), 1.0f);
    EXPECT_NEAR(ed->detunevalue->value(), pars()->bandwidthdetunefactor() * cents, 1e-4);
    EXPECT_NEAR(ed->moddetunevalue->value(), cents, 1e-4);

    set(ed->detunetype, 4);
    // The voice's list has an entry for type 0, so the entry number is the type. The global list
    // starts at type 1, and there entry 3 stores 4.
    EXPECT_EQ(voice(0).detune_type, 4);
    EXPECT_NEAR(ed->detunevalue->value(), pars()->bandwidthdetunefactor() * detunecents(4, 0, 11192), 1e-4);
}

TEST_F(ADnoteUITest, RelativeBandwidthRedrawsEveryRowAtOnce)
{
    // Detunes run from 8692 to 12192, different for each voice and off the centre, so a row
    // showing another voice's value would not match.
    for (int i = 0; i < 8; ++i)
        voice(i).detune = static_cast<unsigned short>(8192 + 500 * (i + 1));
    ui->showvoicelist->do_callback();
    // Hidden again on purpose: the rows have to follow the bandwidth dial even while their window
    // is closed.
    ui->voicelistwindow->hide();
    set(ui->relbw, 127);
    EXPECT_EQ(pars()->bandwidth, 127);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(ui->voicelistitem[i]->detunevalue->value(), ADvoiceUI::voicedetune(*pars(), i));
    }
    // Guards against all the comparisons above having passed on zeros.
    EXPECT_NE(ui->voicelistitem[3]->detunevalue->value(), 0.0);
}

TEST_F(ADnoteUITest, GlobalControlsWriteTheirFields)
{
    pars()->detune_type = 1;
    ui->refresh();
    EXPECT_STREQ(ui->detunetype->text(), "L35cents");
    set(ui->detunetype, 3);
    EXPECT_EQ(pars()->detune_type, 4);
    EXPECT_DOUBLE_EQ(ui->detunevalue->value(), detunecents(4, 0, pars()->detune));

    // Cleared first, so that the 10 found afterwards must come from the volume's callback.
    pars()->amp_refresh_count = 0;
    set(ui->volume, 77);
    EXPECT_EQ(pars()->volume, 77);
    EXPECT_EQ(pars()->amp_refresh_count, 10);
    set(ui->rndgrp, 1);
    EXPECT_EQ(pars()->harmonic_randomness_grouping, 1);
    set(ui->punchstretch, 3);
    EXPECT_EQ(pars()->punch_stretch, 3);
}

TEST_F(ADnoteUITest, LearnableVoiceControlsAcquireAndShowLearnedValues)
{
    ADvoiceUI* ed = pick(2);
    struct Case {
        Fl_Valuator* control;
        const char* name;
        int code;
    };
    const Case cases[] = {
        {ed->volume, "AddNote[Voice:Vol:p0]", 1},
        {ed->vsns, "AddNote[Voice:VelSns:p0]", 2},
        {ed->pan, "AddNote[Voice:Pan:p0]", 3},
        {ed->delay, "AddNote[Voice:Delay:p0]", 4},
    };
    master->learnmode = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New items are appended, so the count before the move is the index of the item it adds.
        const int count = table->count();
        set(c.control, 40);
        ASSERT_EQ(table->count(), count + 1);
        EXPECT_EQ(table->item(count)->strName, c.name);
        EXPECT_EQ(table->item(count)->nvoice, 2);
        EXPECT_EQ(table->item(count)->code, c.code);
        EXPECT_EQ(table->item(count)->location, LearnLocation::voice);
    }
    master->learnmode = 0;

    // Four different values written past the widgets, so a control that reads a neighbour's field
    // is noticed.
    voice(2).volume = 1;
    voice(2).velocity_sensing = 2;
    voice(2).panning = 3;
    voice(2).delay = 4;
    ed->refreshlearned();
    EXPECT_EQ(ed->volume->value(), 1);
    EXPECT_EQ(ed->vsns->value(), 2);
    EXPECT_EQ(ed->pan->value(), 3);
    EXPECT_EQ(ed->delay->value(), 4);

    // The voice row's volume is the same learned control as the editor's.
    voice(2).amp_refresh_count = 0;
    set(ui->voicelistitem[2]->voicevolume, 90);
    // Still the four items from above: the row's move added none.
    EXPECT_EQ(table->count(), 4);
    EXPECT_EQ(voice(2).amp_refresh_count, 10);
}

TEST_F(ADnoteUITest, ChangeOpensTheOscillatorInUseAndReplacesTheLastEditor)
{
    ADvoiceUI* ed = pick(3);
    EXPECT_EQ(ed->oscchange->labelcolor(), ADvoiceUI::kOwnColour);
    set(ed->useoscil, 1);
    EXPECT_EQ(voice(3).ext_oscil, 0);
    EXPECT_EQ(ed->oscchange->labelcolor(), ADvoiceUI::kExternalColour);
    // Entry 1 means voice 0's oscillator, so the picture switches to that object while voice 3
    // keeps its own.
    EXPECT_EQ(ed->osc->oscil, voice(0).oscil.get());
    ed->oscchange->do_callback();
    ASSERT_NE(ed->oscedit, nullptr);
    EXPECT_EQ(ed->oscedit->oscil, voice(0).oscil.get());

    // The modulator's button reuses the same oscedit slot, so the pointer is read again
    // afterwards.
    ed->modchange->do_callback();
    EXPECT_EQ(ed->oscedit->oscil, voice(3).fm_oscil.get());

    // Another voice: a fresh editor, the old one and its oscillator editor go.
    ADvoiceUI* other = pick(0);
    EXPECT_EQ(other->nvoice, 0);
    EXPECT_EQ(other->oscedit, nullptr);
    EXPECT_EQ(ui->nvoice, 0);
}

TEST_F(ADnoteUITest, RefreshAfterPasteReachesRowsAndTheShownVoice)
{
    // The returned editor is not kept; the checks go through ui->advoice after the refresh, which
    // must still be on voice 4.
    pick(4);
    pars()->bandwidth = 10;
    pars()->volume = 11;
    voice(4).volume = 12;
    voice(4).fm_enabled = 2;
    voice(1).panning = 13;
    ui->refresh();
    EXPECT_EQ(ui->relbw->value(), 10);
    EXPECT_EQ(ui->volume->value(), 11);
    EXPECT_EQ(ui->advoice->nvoice, 4);
    EXPECT_EQ(ui->advoice->volume->value(), 12);
    EXPECT_TRUE(ui->advoice->modulatorgroup->active());
    EXPECT_EQ(ui->voicelistitem[1]->voicepanning->value(), 13);
}

TEST_F(ADnoteUITest, WindowsShowAndHide)
{
    EXPECT_STREQ(ui->globalwindow->label(), "ADsynth Global Parameters of the Instrument");
    EXPECT_STREQ(ui->voicewindow->label(), "ADsynth Voice Parameters");
    EXPECT_STREQ(ui->voicelistwindow->label(), "ADsynth Voices list");
    ui->globalwindow->show();
    ui->showvoiceparams->do_callback();
    ui->showvoicelist->do_callback();
    // The pixels are thrown away. The call waits until the window is visible and forces a redraw,
    // so the drawing code of the dial and both oscilloscopes really runs.
    editortest::grabpixels(ui->relbw);
    editortest::grabpixels(ui->advoice->osc);
    editortest::grabpixels(ui->voicelistitem[0]->osc);
    ui->hidevoicelist->do_callback();
    ui->closevoicewindow->do_callback();
    ui->closebutton->do_callback();
    EXPECT_FALSE(ui->globalwindow->shown());
    EXPECT_FALSE(ui->voicewindow->shown());
    EXPECT_FALSE(ui->voicelistwindow->shown());
}

} // namespace
