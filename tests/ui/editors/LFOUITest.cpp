/*
 * Checks the LFO editor against live engine parameters: moving a control must write its field,
 * restart sounding notes where that applies and, in learn mode, add a record to the learn table.
 * The fixture builds a synthesizer, links it with the table and hosts one editor at a time in a
 * small window. Tests either move widgets and read the LFO's fields, or write the fields, call
 * refresh() and read the widgets. The editor must be deleted before the synthesizer, since it was
 * given pointers into it.
 */
#include "ui/editors/LFOUI.h"

#include "EditorTestSupport.h"
#include "engine/core/Master.h"
#include "engine/core/MidiLearn.h"
#include "engine/core/Part.h"
#include "engine/parameters/ADnoteParameters.h"
#include "engine/parameters/LFOParams.h"
#include "engine/parameters/PresetsCatalog.h"
#include "ui/PresetsUI.h"
#include "ui/WidgetPDial.h"

#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Window.H>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace envlfotest;

// A synthesizer with its learn table and an editor, in a window of its own,
// on the additive engine's global amplitude LFO or a voice's frequency LFO.
class LFOUITest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The knobs measure their tooltip texts with the display's fonts.
        REQUIRE_ENVLFO_DISPLAY();
        master = std::make_unique<Master>();
        table = std::make_unique<MidiLearn>();
        // The link is made on both sides: the synthesizer gets a plain pointer to the table, while
        // the fixture owns both objects.
        master->learntable = table.get();
        table->attach(master.get(), nullptr);
    }
    void TearDown() override
    {
        window.reset();
        // Members are destroyed in reverse order of declaration, so the table dies before the
        // synthesizer; clearing the pointer keeps the synthesizer from being left with a deleted
        // table. master is null if SetUp ended before creating it.
        if (master)
            master->learntable = nullptr;
    }
    ADnoteParameters& add() { return *master->part[0]->kit[0].addsynth; }
    LFOUI* edit(LFOParams* lfo, const char* label = "Amplitude LFO          ")
    {
        // Deletes the window of the previous call together with its editor, so a pointer returned
        // by one edit() is invalid after the next.
        window.reset();
        window = std::make_unique<Fl_Window>(260, 90);
        // An FLTK window becomes the current group when it is constructed, so the editor turns
        // into its child and is deleted with it. The raw pointer therefore needs no delete; end()
        // closes the group again.
        auto* ui = new LFOUI(10, 10, 230, 70, label);
        ui->init(lfo, master.get());
        window->end();
        return ui;
    }

    std::unique_ptr<Master> master;
    std::unique_ptr<MidiLearn> table;
    std::unique_ptr<Fl_Window> window;
};

TEST_F(LFOUITest, KnobsWriteTheirFieldsAndAllButStartRestartSoundingNotes)
{
    struct Case {
        const char* label;
        unsigned char LFOParams::*field;
        bool restarts;
    };
    const Case cases[] = {
        {"Depth", &LFOParams::intensity, true},
        {"Start", &LFOParams::start_phase, false},
        {"Delay", &LFOParams::delay, true},
        {"Str.", &LFOParams::stretch, true},
        {"A.R.", &LFOParams::randomness_amplitude, true},
        {"F.R.", &LFOParams::randomness_frequency, true},
    };
    LFOParams& lfo = *add().amplitude_lfo;
    LFOUI* ui = edit(&lfo);
    // The rows use 100 to 105, a different number for each knob.
    int value = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        lfo.refresh_count = 0;
        Fl_Widget* knob = findlabel(ui, c.label);
        ASSERT_NE(dynamic_cast<WidgetPDial*>(knob), nullptr);
        // The extra 0.9 shows that storing truncates: 100.9 must arrive as 100, where rounding
        // would give 101.
        move(knob, value + 0.9);
        EXPECT_EQ(lfo.*c.field, value);
        EXPECT_EQ(lfo.refresh_count.load(), c.restarts ? LFOUI::kRefreshBlocks : 0);
        ++value;
    }

    lfo.refresh_count = 0;
    // The frequency is a float and not a byte, so 0.25 must arrive with its fraction; that is why
    // it has no row in the table above.
    move(ui->freq, 0.25);
    EXPECT_FLOAT_EQ(lfo.freq, 0.25f);
    EXPECT_EQ(lfo.refresh_count.load(), LFOUI::kRefreshBlocks);

    // Neither the check nor the shape restarts a sounding LFO.
    lfo.refresh_count = 0;
    // FLTK's value() does not run the callback, so do_callback() has to follow it to act like a
    // click.
    ui->continous->value(1);
    ui->continous->do_callback();
    EXPECT_EQ(lfo.continous, 1);
    EXPECT_EQ(lfo.refresh_count.load(), 0);
}

TEST_F(LFOUITest, TypeListsTheSevenShapesInOrder)
{
    LFOParams& lfo = *add().amplitude_lfo;
    LFOUI* ui = edit(&lfo);
    const char* shapes[] = {"SINE", "TRI", "SQR", "R.up", "R.dn", "E1dn", "E2dn"};
    ASSERT_EQ(ui->lfotype->size(), 8); // the items and the end mark
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(shapes[i]);
        EXPECT_STREQ(ui->lfotype->menu()[i].label(), shapes[i]);
    }
    // The menu index is stored unchanged: the last shape, at index 6, gives type 6.
    ui->lfotype->value(6);
    ui->lfotype->do_callback();
    EXPECT_EQ(lfo.lfo_type, 6);
    EXPECT_EQ(lfo.refresh_count.load(), 0);
}

TEST_F(LFOUITest, FrameCarriesTheOwnersLabel)
{
    LFOUI* ui = edit(add().frequency_lfo.get(), "Frequency LFO     ");
    EXPECT_STREQ(ui->lfoframe->label(), "Frequency LFO     ");
    EXPECT_EQ(ui->lfoparamswindow->x(), ui->x());
    EXPECT_EQ(ui->lfoparamswindow->w(), ui->w());
    EXPECT_EQ(ui->lfoparamswindow->parent(), ui);
}

TEST_F(LFOUITest, LearnRecordsNameTheControlAndScaleTheFrequency)
{
    // value is where the knob is moved, recorded what the table keeps for it. They differ for the
    // frequency, whose knob is given a fraction while the table counts in whole steps.
    struct Case {
        const char* what;
        LFOParams* lfo;
        const char* label;
        double value;
        int code;
        const char* name;
        float maxval;
        int recorded;
    };
    const Case cases[] = {
        // Half the frequency range is 63 on the 0..127 scale (trunc(63.5)).
        {"global frequency", add().amplitude_lfo.get(), "Freq.", 0.5, 1, "AddNote:AmpLFO[:Freq:p0]", 1.0f,
         63},
        {"global depth", add().amplitude_lfo.get(), "Depth", 80, 2, "AddNote:AmpLFO[:Depth:p0]", 127.0f, 80},
        {"voice randomness", add().voice[3].frequency_lfo.get(), "F.R.", 12, 7,
         "AddNote:FreqLFO[:F_Rand:p0:v3]", 127.0f, 12},
        {"voice amplitude randomness", add().voice[1].filter_lfo.get(), "A.R.", 5, 6,
         "AddNote:FilterLFO[:A_Rand:p0:v1]", 127.0f, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LFOUI* ui = edit(c.lfo);
        master->learnmode = 1;
        // A new record is appended, so the count taken before the move is its index.
        const int count = table->count();
        move(findlabel(ui, c.label), c.value);
        master->learnmode = 0;
        ASSERT_EQ(table->count(), count + 1);
        const MidiLearnParam* item = table->item(count);
        EXPECT_EQ(item->strName, c.name);
        EXPECT_EQ(item->code, c.code);
        EXPECT_EQ(item->group, c.lfo->learn_location->group);
        EXPECT_EQ(item->nvoice, c.lfo->learn_location->nvoice);
        EXPECT_FLOAT_EQ(item->maxval, c.maxval);
        EXPECT_EQ(item->value, c.recorded);
    }
}

TEST_F(LFOUITest, LearnedFrequencyWritesThroughTheTable)
{
    LFOParams& lfo = *add().amplitude_lfo;
    LFOUI* ui = edit(&lfo);
    master->learnmode = 1;
    move(ui->freq, 0.1);
    master->learnmode = 0;
    ASSERT_EQ(table->count(), 1);
    // A user range of 0..0.5 of the frequency: the knob at its top gives 0.5.
    table->setbinding(0, 1, 0, 0.0f, 0.5f, 1);
    lfo.refresh_count = 0;
    // Learn mode is off again, so this move goes through the binding.
    move(ui->freq, 1.0);
    EXPECT_NEAR(lfo.freq, 0.5f, 1e-6);
    EXPECT_EQ(lfo.refresh_count.load(), LFOUI::kRefreshBlocks);
}

TEST_F(LFOUITest, RefreshReadsEveryControlBack)
{
    LFOParams& lfo = *add().filter_lfo;
    LFOUI* ui = edit(&lfo);
    // The six knob fields after the frequency get the numbers 1 to 6, so a knob that reads its
    // neighbour's field is noticed.
    lfo.freq = 0.75f;
    lfo.intensity = 1;
    lfo.start_phase = 2;
    lfo.delay = 3;
    lfo.stretch = 4;
    lfo.randomness_amplitude = 5;
    lfo.randomness_frequency = 6;
    lfo.continous = 1;
    lfo.lfo_type = 4;
    ui->refresh();
    EXPECT_DOUBLE_EQ(ui->freq->value(), 0.75);
    EXPECT_EQ(ui->intensity->value(), 1);
    EXPECT_EQ(ui->startphase->value(), 2);
    EXPECT_EQ(ui->delay->value(), 3);
    EXPECT_EQ(ui->stretch->value(), 4);
    EXPECT_EQ(ui->randomness->value(), 5);
    EXPECT_EQ(ui->freqrand->value(), 6);
    EXPECT_EQ(ui->continous->value(), 1);
    EXPECT_EQ(ui->lfotype->value(), 4);
    // A shape from a damaged file shows as the sine it plays as.
    lfo.lfo_type = 200;
    ui->refresh();
    EXPECT_EQ(ui->lfotype->value(), 0);
}

TEST_F(LFOUITest, DeletingTheEditorDropsItsLFOFromThePresetsWindows)
{
    // The LFO goes with its voice or kit item right after the editor; the
    // copy window must not keep it.
    PresetsUI* presets = PresetsUI::acquire();
    LFOParams& lfo = *add().amplitude_lfo;
    edit(&lfo);
    presets->copy(&lfo, FL_MIDDLE_MOUSE);
    ASSERT_EQ(presets->p, &lfo);
    // Only the editor dies here. The LFO still belongs to the engine, so it is the editor's
    // deletion that has to clear the pointer.
    window.reset();
    EXPECT_EQ(presets->p, nullptr);
    // The catalog outlives this test, so its clipboard is emptied for the tests that follow;
    // release() balances the acquire() above.
    presets_catalog.clearclipboard();
    PresetsUI::release();
}

} // namespace
