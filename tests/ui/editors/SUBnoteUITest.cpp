/*
 * Checks the subtractive engine's editor against live parameters: widgets are moved through their
 * callbacks and the stored fields read back, or fields are written and refresh() has to show them.
 * Much of it concerns stored forms that differ from what a widget shows, such as upside-down
 * harmonic sliders, an offset bandwidth scale and a packed detune word. Volume, pan and bandwidth
 * moves must also start a countdown that sounding notes follow, and with learn mode on they add
 * records to the attached table.
 */
#include "ui/editors/SUBnoteUI.h"

#include "EditorTestDisplay.h"
#include "engine/core/Master.h"
#include "engine/core/MidiLearn.h"
#include "engine/core/Part.h"
#include "engine/core/Util.h"
#include "engine/core/globals.h"
#include "engine/parameters/SUBnoteParameters.h"
#include "ui/WidgetPDial.h"
#include "ui/editors/CoarseDetune.h"
#include "ui/editors/EnvelopeUI.h"
#include "ui/editors/SUBnoteharmonic.h"
#include "ui/toolkit/OnTopWindow.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Slider.H>
#include <FL/Fl_Value_Output.H>
#include <FL/Fl_Value_Slider.H>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The subtractive engine of part 1's first kit item, edited with the
// synthesizer's learn table attached.
class SUBnoteUITest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        REQUIRE_EDITOR_DISPLAY();
        savedontop = windows_on_top;
        windows_on_top = 1; // no value tips while knobs move
        master = std::make_unique<Master>();
        table = std::make_unique<MidiLearn>();
        master->learntable = table.get();
        table->attach(master.get(), nullptr);
        ui = std::make_unique<SUBnoteUI>(pars(), master.get());
    }
    void TearDown() override
    {
        // The editor goes while the parameters it was built on still exist. Resetting an empty
        // pointer does nothing, so this also works when SetUp ended early.
        ui.reset();
        if (master)
            master->learntable = nullptr;
        windows_on_top = savedontop;
    }

    SUBnoteParameters* pars() { return master->part[0]->kit[0].subsynth.get(); }

    // Runs the callback by hand, since FLTK does not do so when a value is set by code.
    template <class W> static void set(W* widget, double x)
    {
        widget->value(x);
        widget->do_callback();
    }

    int savedontop = 0;
    std::unique_ptr<Master> master;
    std::unique_ptr<MidiLearn> table;
    std::unique_ptr<SUBnoteUI> ui;
};

TEST_F(SUBnoteUITest, HarmonicSlidersWriteUpsideDownAndOtherButtonsReset)
{
    // slider is the position given to both sliders of a column, shown where the magnitude slider
    // must end up. The stored magnitude is the mirror image: position 100 gives 127 - 100 = 27.
    // With left false the position is ignored and the column goes back to its resting values.
    struct Case {
        const char* name;
        bool left;
        double slider;
        int mag, shown;
        Fl_Color colour;
    };
    const Case cases[] = {
        {"left drag to the top", true, 0, 127, 0, SUBnoteharmonic::kOnColour},
        {"left drag to the middle", true, 100, 27, 100, SUBnoteharmonic::kOnColour},
        {"left drag to the bottom", true, 127, 0, 127, 0},
        {"right click", false, 10, 0, 127, 0},
    };
    SUBnoteharmonic* column = ui->harmonic[5];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 90 here and 10 for the bandwidth differ from the results expected below, so a call that
        // writes nothing cannot pass.
        pars()->mag[5] = 90;
        column->magslider->value(c.slider);
        column->magmoved(c.left);
        EXPECT_EQ(pars()->mag[5], c.mag);
        EXPECT_EQ(column->magslider->value(), c.shown);
        // Colour 0 marks a silent harmonic, whether it was dragged to the bottom or reset.
        EXPECT_EQ(column->magslider->selection_color(), c.colour);

        pars()->relbw[5] = 10;
        column->bwslider->value(c.slider);
        column->bwmoved(c.left);
        // A drag is mirrored here too, but a reset puts both the field and the slider at 64.
        EXPECT_EQ(pars()->relbw[5], c.left ? 127 - static_cast<int>(c.slider) : 64);
        EXPECT_EQ(column->bwslider->value(), c.left ? c.slider : 64);
    }
    // Harmonic edits start neither countdown, unlike the volume and bandwidth controls.
    EXPECT_EQ(pars()->amp_refresh_count, 0);
    EXPECT_EQ(pars()->bandwidth_refresh_count, 0);
}

TEST_F(SUBnoteUITest, ColumnsAreNumberedAndOnlyTheLastLacksItsTick)
{
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(ui->harmonic[i]->n, i);
        EXPECT_EQ(ui->harmonic[i]->tick == nullptr, i == 63) << "column " << i;
    }
    EXPECT_EQ(ui->harmonic[0]->tick->color(), SUBnoteharmonic::kTickColour);
}

TEST_F(SUBnoteUITest, ClearLeavesTheFirstHarmonicAloneAndPasteColoursTheSoundingOnes)
{
    for (int i = 0; i < 64; ++i) {
        // Harmonics 0, 3, 6 and so on are silent, so both colours occur in the check after the
        // refresh.
        pars()->mag[i] = static_cast<unsigned char>(i % 3 == 0 ? 0 : 50);
        pars()->relbw[i] = 3;
    }
    ui->refresh();
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(ui->harmonic[i]->magslider->selection_color(), i % 3 == 0 ? 0u : SUBnoteharmonic::kOnColour)
            << "harmonic " << i;
        // The stored 3 shows as 127 - 3 = 124.
        EXPECT_EQ(ui->harmonic[i]->bwslider->value(), 124);
    }

    // Harmonic 0 is silent at this point, so its 127 below shows that clear sets it to full level
    // and does not merely skip it.
    ui->clear->do_callback();
    for (int i = 0; i < 64; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pars()->mag[i], i == 0 ? 127 : 0);
        EXPECT_EQ(pars()->relbw[i], 64);
        // Upside down again: full level is slider position 0, silence is 127.
        EXPECT_EQ(ui->harmonic[i]->magslider->value(), i == 0 ? 0 : 127);
        EXPECT_EQ(ui->harmonic[i]->bwslider->value(), 64);
        EXPECT_EQ(ui->harmonic[i]->magslider->selection_color(), i == 0 ? SUBnoteharmonic::kOnColour : 0u);
    }
}

TEST_F(SUBnoteUITest, LearnableControlsWriteStoredFormAndStartTheirCountdown)
{
    struct Case {
        const char* name;
        Fl_Valuator* control;
        double x;
        int stored;
        const unsigned char* field;
        bool amp, bandwidth;
    };
    SUBnoteParameters& p = *pars();
    // The bandwidth scale slider runs from -64 to 63 but is stored 64 higher, in 0..127. Its two
    // ends are tested as separate rows: -64 gives 0 and 63 gives 127.
    const Case cases[] = {
        {"Vol", ui->volume, 100, 100, &p.volume, true, false},
        {"V.Sns", ui->vsns, 20, 20, &p.velocity_sensing, false, false},
        {"Pan", ui->pan, 0, 0, &p.panning, true, false},
        {"Band Width", ui->bandwidthslider, 127, 127, &p.bandwidth, false, true},
        {"B.Width Scale lowest", ui->bwscaleslider, -64, 0, &p.bandwidth_scale, false, true},
        {"B.Width Scale highest", ui->bwscaleslider, 63, 127, &p.bandwidth_scale, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both countdowns are reset for each row, because the row before may have left a 10 in one
        // of them.
        p.amp_refresh_count = 0;
        p.bandwidth_refresh_count = 0;
        set(c.control, c.x);
        EXPECT_EQ(*c.field, c.stored);
        EXPECT_EQ(p.amp_refresh_count, c.amp ? 10 : 0);
        EXPECT_EQ(p.bandwidth_refresh_count, c.bandwidth ? 10 : 0);
    }
    // The table is attached the whole time, yet without learn mode no move may add to it.
    EXPECT_EQ(table->count(), 0);
}

TEST_F(SUBnoteUITest, AcquiringAddsTheControlUnderItsNameWithTheStoredValue)
{
    struct Case {
        Fl_Valuator* control;
        double x;
        const char* name;
        int code, value;
    };
    // value is the stored form and not the slider's: the bandwidth scale at -64 must be recorded
    // as 0. The order matters as well, since the binding below refers to the second record by its
    // index 1.
    const Case cases[] = {
        {ui->volume, 33, "SubNote[Global:Vol:p0]", 1, 33},
        {ui->bwscaleslider, -64, "SubNote[Global:Bwd.Scale:p0]", 5, 0},
        {ui->bandwidthslider, 90, "SubNote[Global:Bwd:p0]", 4, 90},
    };
    master->learnmode = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int count = table->count();
        set(c.control, c.x);
        ASSERT_EQ(table->count(), count + 1);
        const MidiLearnParam* item = table->item(count);
        EXPECT_EQ(item->strName, c.name);
        EXPECT_EQ(item->type, LearnType::subsynth);
        EXPECT_EQ(item->location, LearnLocation::global);
        EXPECT_EQ(item->code, c.code);
        EXPECT_EQ(item->value, c.value);
    }
    master->learnmode = 0;

    // Bound over half the range, the table writes the scaled value and the
    // countdown still starts; refreshlearned shows what the table wrote.
    table->setbinding(1, 1, 0, 0.0f, 64.0f, 1);
    pars()->bandwidth_refresh_count = 0;
    set(ui->bwscaleslider, 63);
    // 63 on the slider is 127 in stored form, the top of its range, and the binding maps that top
    // to 64.
    EXPECT_EQ(pars()->bandwidth_scale, 64);
    EXPECT_EQ(pars()->bandwidth_refresh_count, 10);
    ui->refreshlearned();
    // The stored 64 is shown 64 lower, so the slider moves from 63 to 0.
    EXPECT_EQ(ui->bwscaleslider->value(), 0);
}

TEST_F(SUBnoteUITest, DetuneControlsPackTheirWordAndShowTheChosenType)
{
    set(ui->octave, -1);
    set(ui->coarsedet, -1);
    // 16383 has its fourteen low bits set, which is what -1 in both the octave part and the coarse
    // part of the word comes to.
    EXPECT_EQ(pars()->coarse_detune, 16383);
    set(ui->octave, 7);
    // Writing the octave must leave the coarse part of the shared word alone.
    EXPECT_EQ(CoarseDetune::coarse(pars()->coarse_detune), -1);

    pars()->detune_type = 1;
    ui->refresh();
    EXPECT_STREQ(ui->detunetype->text(), "L35cents");
    set(ui->detune, 4000);
    // The fine detune is stored with an offset of 8192: 4000 + 8192 = 12192.
    EXPECT_EQ(pars()->detune, 12192);
    set(ui->detunetype, 3);
    EXPECT_EQ(pars()->detune_type, 4);
    // The cents must be worked out again for the new type, 4, which is one above the menu index;
    // the next line makes sure that the result is not still that of type 1.
    EXPECT_DOUBLE_EQ(ui->detunevalue->value(), detunecents(4, 0, 12192));
    EXPECT_NE(ui->detunevalue->value(), detunecents(1, 0, 12192));
}

TEST_F(SUBnoteUITest, SwitchesGreyOutWhatTheyGovernAndPasteFollows)
{
    set(ui->hz440, 0);
    EXPECT_FALSE(ui->fixedfreqet->active());
    set(ui->hz440, 1);
    EXPECT_TRUE(ui->fixedfreqet->active());
    EXPECT_EQ(pars()->fixed_freq, 1);

    set(ui->filterenabled, 0);
    EXPECT_FALSE(ui->filtergroup->active());
    // The switch has to stay usable while its group is grey, or the filter could not be turned on
    // again.
    EXPECT_TRUE(ui->filterenabled->active());
    set(ui->filterenabled, 1);
    EXPECT_EQ(pars()->enabled, 1);
    EXPECT_TRUE(ui->filtergroup->active());

    // A paste changes the fields, then the editor re-reads them.
    pars()->fixed_freq = 0;
    pars()->enabled = 0;
    pars()->freq_envelope_enabled = 1;
    pars()->band_width_envelope_enabled = 0;
    // Packed in two steps, octave first: each helper takes the word so far and returns it with its
    // own part replaced.
    pars()->coarse_detune = CoarseDetune::setcoarse(CoarseDetune::setoctave(0, -8), 0);
    ui->refresh();
    EXPECT_FALSE(ui->fixedfreqet->active());
    EXPECT_FALSE(ui->filtergroup->active());
    EXPECT_TRUE(ui->freqenvelope->active());
    EXPECT_FALSE(ui->bandwidthenvelope->active());
    EXPECT_EQ(ui->octave->value(), -8);
    EXPECT_EQ(ui->coarsedet->value(), 0);
    // A second refresh in the other direction: the control greyed by the one before has to come
    // back.
    pars()->fixed_freq = 1;
    ui->refresh();
    EXPECT_TRUE(ui->fixedfreqet->active());
}

TEST_F(SUBnoteUITest, WindowShowsAndCloseOnlyHidesIt)
{
    ui->window->show();
    editortest::grabpixels(ui->harmonicscroll);
    EXPECT_STREQ(ui->window->label(), "SUBsynth Parameters");
    EXPECT_EQ(ui->window->w(), 735);
    EXPECT_EQ(ui->window->h(), 390);
    // The window is hidden and not deleted, so the editor can still be asked about it.
    ui->closebutton->do_callback();
    EXPECT_FALSE(ui->window->shown());
}

} // namespace
