/*
 * Checks the envelope editor in both its modes: knobs that write the envelope's fields, and free
 * mode, where points are added, deleted and dragged. The fixture keeps one window at a time, which
 * owns the editor under test, so building another editor deletes the one before. Envelopes are
 * either standalone, made by kind number, or belong to the synthesizer when a test needs their
 * place in the learn table. The question asked before leaving free mode is replaced by a function
 * that returns a preset answer and counts its calls. A second fixture fills the points with values
 * that reveal where each one came from.
 */
#include "ui/editors/EnvelopeUI.h"

#include "EditorTestSupport.h"
#include "engine/core/Master.h"
#include "engine/core/MidiLearn.h"
#include "engine/core/Part.h"
#include "engine/parameters/ADnoteParameters.h"
#include "engine/parameters/EnvelopeParams.h"
#include "engine/parameters/PresetsCatalog.h"
#include "ui/PresetsUI.h"
#include "ui/WidgetPDial.h"
#include "ui/editors/EnvelopeFreeEdit.h"
#include "ui/toolkit/OnTopWindow.h"

#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Light_Button.H>
#include <FL/Fl_Window.H>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace envlfotest;
using Field = unsigned char EnvelopeParams::*;

// The question before free mode goes off, answered by the test.
int answer = 0;
// Reset in SetUp, unlike `answer`, so a test that expects the question has to set its answer
// first.
int asked = 0;
// Stands in for the dialog, which would wait for a user. 1 agrees to leave free mode, 0 declines.
int answerchoice(const char*, const char*, const char*)
{
    ++asked;
    return answer;
}

// A synthesizer with its learn table, and an editor in a window of its own
// on one of the synthesizer's envelopes (or on a standalone one).
class EnvelopeUITest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The knobs measure their tooltip texts with the display's fonts.
        REQUIRE_ENVLFO_DISPLAY();
        master = std::make_unique<Master>();
        table = std::make_unique<MidiLearn>();
        master->learntable = table.get();
        table->attach(master.get(), nullptr);
        // setchoice hands back the function it replaces, which TearDown needs to put it back; the
        // setting is shared by all editors and would otherwise last into later tests.
        oldchoice = EnvelopeUI::setchoice(answerchoice);
        asked = 0;
    }
    void TearDown() override
    {
        // The window takes the editor with it while master, whose envelopes it may be editing,
        // still exists.
        window.reset();
        // Null when SetUp was skipped before the replacement, and then there is nothing to
        // restore.
        if (oldchoice)
            EnvelopeUI::setchoice(oldchoice);
        // The table is destroyed before master, because it is declared after it, so master must
        // let go of it here.
        if (master)
            master->learntable = nullptr;
    }
    ADnoteParameters& add() { return *master->part[0]->kit[0].addsynth; }

    // Deletes the previous window and its editor, so every widget pointer taken from an earlier
    // call is invalid afterwards.
    EnvelopeUI* edit(EnvelopeParams* env, const char* label = "ADSynth Global - Amplitude Envelope")
    {
        window.reset();
        window = std::make_unique<Fl_Window>(300, 100);
        // An FLTK window becomes the current group when it is constructed, so the editor is added
        // to it without an explicit add() and is deleted with it. end() closes the group again.
        auto* ui = new EnvelopeUI(10, 10, 275, 70, label);
        ui->init(env, master.get());
        window->end();
        return ui;
    }
    // Reads the widget's own flag, not its parents', so it works on windows that were never shown.
    static bool visible(Fl_Widget* w) { return w->visible() != 0; }
    // Relies on the title being the first child of every panel.
    static const char* title(Fl_Group* panel) { return panel->child(0)->label(); }

    std::unique_ptr<Master> master;
    std::unique_ptr<MidiLearn> table;
    std::unique_ptr<Fl_Window> window;
    EnvelopeUI::Choice oldchoice = nullptr;
};

// Makes a standalone envelope of each kind.
std::unique_ptr<EnvelopeParams> envelope(int kind)
{
    auto env = std::make_unique<EnvelopeParams>(64, 0, nullptr);
    switch (kind) {
    case 1:
        env->initadsr(0, 40, 127, 25);
        break;
    case 2:
        env->initadsrdb(0, 40, 127, 25);
        break;
    case 3:
        env->initasrfreq(64, 50, 64, 60);
        break;
    case 4:
        env->initadsrfilter(64, 40, 64, 70, 60, 64);
        break;
    // Kind 5 in the tests, the bandwidth form. Kinds 1 and 2 are both amplitude envelopes and
    // share one panel.
    default:
        env->initasrbw(64, 50, 64, 60);
        break;
    }
    return env;
}

TEST_F(EnvelopeUITest, EachFormPanelsKnobsAndChecksWriteTheirFields)
{
    struct Control {
        const char* label;
        Field field;
    };
    struct Case {
        int kind;
        Fl_Group* EnvelopeUI::*panel;
        const char* title;
        std::vector<Control> controls;
    };
    using E = EnvelopeParams;
    // Frequency and bandwidth envelopes have the same controls on different panels, so they share
    // this list.
    const std::vector<Control> asr = {{"A.val", &E::A_val},         {"A.dt", &E::A_dt},
                                      {"R.dt", &E::R_dt},           {"R.val", &E::R_val},
                                      {"Stretch", &E::env_stretch}, {"frcR", &E::forced_release}};
    const Case cases[] = {
        {1,
         &EnvelopeUI::adsrpanel,
         "Amplitude Envelope",
         {{"A.dt", &E::A_dt},
          {"D.dt", &E::D_dt},
          {"S.val", &E::S_val},
          {"R.dt", &E::R_dt},
          {"Stretch", &E::env_stretch},
          {"frcR", &E::forced_release},
          {"L", &E::linear_envelope}}},
        {2, &EnvelopeUI::adsrpanel, "Amplitude Envelope", {{"S.val", &E::S_val}, {"L", &E::linear_envelope}}},
        {3, &EnvelopeUI::asrpanel, "Frequency Envelope", asr},
        {4,
         &EnvelopeUI::filterpanel,
         "Filter Envelope",
         {{"A.val", &E::A_val},
          {"A.dt", &E::A_dt},
          {"D.val", &E::D_val},
          {"D.dt", &E::D_dt},
          {"R.dt", &E::R_dt},
          {"R.val", &E::R_val},
          {"Stretch", &E::env_stretch},
          {"frcR", &E::forced_release}}},
        {5, &EnvelopeUI::bandwidthpanel, "BandWidth Envelope", asr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        auto env = envelope(c.kind);
        // Set before the editor is built, because init chooses the panel from it.
        env->free_mode = 0;
        EnvelopeUI* ui = edit(env.get());
        Fl_Group* panel = ui->*c.panel;
        ASSERT_EQ(ui->currentpanel, panel);
        EXPECT_STREQ(title(panel), c.title);
        // Each knob gets a number of its own, counting up from 90, so a result cannot match by
        // chance what the knob before it wrote. The longest list has seven knobs and ends at 96,
        // inside the 0 to 127 range.
        int value = 90;
        for (const Control& control : c.controls) {
            SCOPED_TRACE(control.label);
            // The search starts at the panel because the same labels occur on several panels and
            // the first match wins.
            Fl_Widget* w = findlabel(panel, control.label);
            ASSERT_NE(w, nullptr);
            // Check buttons are not valuators, so move() with its cast must not be used on them.
            // They are flipped from whatever the envelope holds, which tests both directions
            // without knowing the initial value.
            if (auto* check = dynamic_cast<Fl_Check_Button*>(w)) {
                const unsigned char before = env.get()->*control.field;
                check->value(!before);
                check->do_callback();
                EXPECT_EQ(env.get()->*control.field, before ? 0 : 1);
            } else {
                // 90.7 truncates to 90.
                move(w, value + 0.7);
                EXPECT_EQ(env.get()->*control.field, value);
                ++value;
            }
        }
    }
}

TEST_F(EnvelopeUITest, EveryLearnedKnobIsNamedAfterItsDescriptorAndWord)
{
    struct Case {
        const char* what;
        EnvelopeParams* env;
        const char* label;
        int code;
        const char* name;
    };
    // The code depends on the kind of envelope: 3 is R.dt for an amplitude, D.val for a filter and
    // R.val for a frequency envelope. The name tells them apart, and ends in the zero-based voice
    // number for envelopes of a voice.
    const Case cases[] = {
        {"global amplitude", add().amplitude_envelope.get(), "A.dt", 1, "AddNote:AmpEnv[:A_dt:p0]"},
        {"global amplitude stretch", add().amplitude_envelope.get(), "Stretch", 5, "AddNote:AmpEnv[:Str:p0]"},
        {"voice amplitude", add().voice[2].amplitude_envelope.get(), "R.dt", 3,
         "AddNote:Voice:AmpEnv[:R_dt:p0:v2]"},
        {"voice filter", add().voice[1].filter_envelope.get(), "D.val", 3,
         "AddNote:Voice:FilterEnv[:D_val:p0:v1]"},
        {"modulator frequency", add().voice[0].fm_frequency_envelope.get(), "R.val", 3,
         "AddNote:Voice:FMFreqEnv[:R_val:p0:v0]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.env->free_mode = 0;
        EnvelopeUI* ui = edit(c.env);
        master->learnmode = 1;
        // Taken after the editor is built, so that only the knob's move can account for the new
        // item, which lands at this index.
        const int count = table->count();
        move(findlabel(ui->currentpanel, c.label), 33);
        ASSERT_EQ(table->count(), count + 1);
        const MidiLearnParam* item = table->item(count);
        EXPECT_EQ(item->strName, c.name);
        EXPECT_EQ(item->code, c.code);
        // The expected place comes from the envelope's own descriptor, which the synthesizer's
        // envelopes must therefore have.
        EXPECT_EQ(item->group, c.env->learn_location->group);
        EXPECT_EQ(item->nvoice, c.env->learn_location->nvoice);
        EXPECT_EQ(item->location, c.env->learn_location->location);
        EXPECT_EQ(item->value, 33);
        EXPECT_FLOAT_EQ(item->maxval, 127.0f);
    }
}

TEST_F(EnvelopeUITest, LearnedKnobWritesOverItsRangeAndSwitchedOffItemWritesDirectly)
{
    EnvelopeParams& env = *add().amplitude_envelope;
    env.free_mode = 0;
    EnvelopeUI* ui = edit(&env);
    Fl_Widget* attack = findlabel(ui->adsrpanel, "A.dt");
    master->learnmode = 1;
    move(attack, 10);
    // Learning is over, but the item stays in the table and still governs the knob below.
    master->learnmode = 0;
    ASSERT_EQ(table->count(), 1);
    // Item 0 now covers 0 to 64 and is switched on by the last argument, so the knob's full 127
    // arrives as 64.
    table->setbinding(0, 1, 0, 0.0f, 64.0f, 1);

    move(attack, 127);
    EXPECT_EQ(env.A_dt, 64);
    // Another envelope's attack is not in the table and writes directly.
    EnvelopeUI* voiceui = edit(add().voice[0].amplitude_envelope.get());
    add().voice[0].amplitude_envelope->free_mode = 0;
    // free_mode was changed after init had chosen a panel, so the editor has to be told.
    voiceui->refresh();
    move(findlabel(voiceui->adsrpanel, "A.dt"), 127);
    EXPECT_EQ(add().voice[0].amplitude_envelope->A_dt, 127);

    // The first editor was deleted when the voice's was built, so the knob has to be looked up
    // again in a new one.
    ui = edit(&env);
    table->setbinding(0, 1, 0, 0.0f, 64.0f, 0);
    move(findlabel(ui->adsrpanel, "A.dt"), 100);
    // 100 lies above the binding's upper end of 64, so it can only have been written directly.
    EXPECT_EQ(env.A_dt, 100);
}

TEST_F(EnvelopeUITest, RefreshShowsExactlyThePanelThatFitsAndRetitlesTheFreePanel)
{
    struct Case {
        int kind;
        Fl_Group* EnvelopeUI::*form;
        const char* freetitle;
        bool etip;
    };
    // The free panel is retitled for the kind of envelope. Its "Bandwidth" is spelled differently
    // from the "BandWidth" on the knob panel, so the two titles cannot share one expected string.
    const Case cases[] = {
        {1, &EnvelopeUI::adsrpanel, "Amplitude Envelope", true},
        {2, &EnvelopeUI::adsrpanel, "Amplitude Envelope", true},
        {3, &EnvelopeUI::asrpanel, "Frequency Envelope", true},
        {4, &EnvelopeUI::filterpanel, "Filter Envelope", false},
        {5, &EnvelopeUI::bandwidthpanel, "Bandwidth Envelope", false},
    };
    for (const Case& c : cases) {
        for (int freemode = 0; freemode < 2; ++freemode) {
            SCOPED_TRACE("kind " + std::to_string(c.kind) + " free " + std::to_string(freemode));
            auto env = envelope(c.kind);
            env->free_mode = static_cast<unsigned char>(freemode);
            EnvelopeUI* ui = edit(env.get(), "PADSynth - Envelope");
            Fl_Group* expected = freemode ? ui->freepanel : ui->*c.form;
            EXPECT_EQ(ui->currentpanel, expected);
            int shown = 0;
            for (Fl_Group* p :
                 {ui->adsrpanel, ui->asrpanel, ui->filterpanel, ui->bandwidthpanel, ui->freepanel})
                shown += visible(p) ? 1 : 0;
            // Counting catches a panel left visible under the right one, which checking the
            // expected panel alone would miss.
            EXPECT_EQ(shown, 1);
            EXPECT_TRUE(visible(expected));
            // Whichever panel is shown has to fill the editor's place, starting at its left edge
            // and as wide.
            EXPECT_EQ(expected->x(), ui->x());
            EXPECT_EQ(expected->w(), ui->w());
            EXPECT_STREQ(title(ui->freepanel), c.freetitle);
            EXPECT_STREQ(ui->freemodewindow->label(), "PADSynth - Envelope");
            // Looked up on the knob panel in both modes; the search ignores visibility, so a
            // hidden panel does as well.
            Fl_Widget* e = findlabel(ui->*c.form, "E");
            ASSERT_NE(e, nullptr);
            if (c.etip)
                EXPECT_STREQ(e->tooltip(), "Envelope window");
            else
                EXPECT_EQ(e->tooltip(), nullptr);
            EXPECT_EQ(visible(ui->sustcounter), freemode == 1);
            EXPECT_EQ(visible(ui->envstretchdial), freemode == 1);
            // Only the two amplitude kinds have a linear form, so the check stays hidden for the
            // others even in free mode.
            EXPECT_EQ(visible(ui->linearenvelopecheck), freemode == 1 && c.kind <= 2);
            EXPECT_EQ(visible(ui->forcedreleasecheck), freemode == 1);
            EXPECT_EQ(visible(ui->addpointbutton), freemode == 1);
            // The small and the large point editor name each other as partner, so that a press in
            // one also redraws the other.
            EXPECT_EQ(ui->freeedit->partner, ui->freeeditsmall);
            EXPECT_EQ(ui->freeeditsmall->partner, ui->freeedit);
        }
    }
}

TEST_F(EnvelopeUITest, RefreshReadsEveryControlBackAfterAPaste)
{
    auto env = envelope(4);
    env->free_mode = 0;
    EnvelopeUI* ui = edit(env.get());
    // Written straight into the envelope, as a paste would, with a different value in each field
    // so that mixed-up controls are noticed.
    env->A_val = 11;
    env->D_dt = 22;
    env->R_val = 33;
    env->env_stretch = 44;
    env->forced_release = 0;
    ui->refresh();
    EXPECT_EQ(static_cast<Fl_Valuator*>(findlabel(ui->filterpanel, "A.val"))->value(), 11);
    EXPECT_EQ(static_cast<Fl_Valuator*>(findlabel(ui->filterpanel, "D.dt"))->value(), 22);
    EXPECT_EQ(static_cast<Fl_Valuator*>(findlabel(ui->filterpanel, "R.val"))->value(), 33);
    EXPECT_EQ(static_cast<Fl_Valuator*>(findlabel(ui->filterpanel, "Stretch"))->value(), 44);
    EXPECT_EQ(static_cast<Fl_Check_Button*>(findlabel(ui->filterpanel, "frcR"))->value(), 0);
    // The free-mode window's dial shows the same field and must be kept up to date even while it
    // is hidden.
    EXPECT_EQ(ui->envstretchdial->value(), 44);
}

// A free envelope of points (dt, val); sustain at point 2.
class EnvelopePointsTest : public EnvelopeUITest {
  protected:
    EnvelopeUI* points(int count, int sustain)
    {
        env = envelope(1);
        env->free_mode = 1;
        env->env_points = static_cast<unsigned char>(count);
        env->env_sustain = static_cast<unsigned char>(sustain);
        // Point i holds duration 10 + i and value 100 + i, so after an insertion or deletion each
        // entry tells its old index. All slots are filled, not just the first `count`, and point 0
        // has duration 0 because no segment leads to it.
        for (int i = 0; i < EnvelopeParams::kMaxPoints; ++i) {
            env->dt[i] = static_cast<unsigned char>(i == 0 ? 0 : 10 + i);
            env->val[i] = static_cast<unsigned char>(100 + i);
        }
        return edit(env.get());
    }
    // Kept in the fixture rather than in the test body, so the envelope still exists when TearDown
    // deletes the editor.
    std::unique_ptr<EnvelopeParams> env;
};

TEST_F(EnvelopePointsTest, AddPointCopiesTheSelectedPointAfterIt)
{
    struct Case {
        int selected, count, sustain;
        int points, newsustain, newselected;
        int dt1; // dt of point 1 afterwards
    };
    const Case cases[] = {
        {0, 4, 0, 5, 1, 1, 64},   // from point 0: the copy gets a duration, sustain 0 becomes 1
        {2, 4, 2, 5, 3, 3, 11},   // the sustain point itself moves on
        {2, 4, 1, 5, 1, 3, 11},   // a sustain before it stays
        {-1, 4, 2, 4, 2, -1, 11}, // nothing selected
        {3, 40, 2, 40, 2, 3, 11}, // full
        {6, 4, 2, 4, 2, 6, 11},   // a selection past the points (left from a paste)
    };
    // Second case traced: values 100, 101, 102, 103 with point 2 selected become 100, 101, 102,
    // 102, 103. The copy at index 3 is selected, and sustain moves from 2 to 3.
    for (const Case& c : cases) {
        SCOPED_TRACE("selected " + std::to_string(c.selected) + " of " + std::to_string(c.count));
        EnvelopeUI* ui = points(c.count, c.sustain);
        ui->freeedit->selectedpoint = c.selected;
        ui->addpointbutton->do_callback();
        EXPECT_EQ(env->env_points, c.points);
        EXPECT_EQ(env->env_sustain, c.newsustain);
        EXPECT_EQ(ui->freeedit->selectedpoint, c.newselected);
        EXPECT_EQ(env->dt[1], c.dt1);
        EXPECT_EQ(ui->sustcounter->value(), c.newsustain);
        // The last point cannot be the sustain point, so the highest choice is points - 2: 3 for
        // five points.
        EXPECT_EQ(ui->sustcounter->maximum(), c.points - 2);
        // Skipped where nothing was inserted, since the points then have to stay as they were.
        if (c.points > c.count && c.selected > 0) {
            // Points after the copy moved up by one.
            EXPECT_EQ(env->val[c.selected + 1], 100 + c.selected);
            EXPECT_EQ(env->val[c.selected + 2], 100 + c.selected + 1);
            EXPECT_EQ(env->dt[c.selected + 2], 10 + c.selected + 1);
        }
    }
}

TEST_F(EnvelopePointsTest, DeletePointKeepsThreePointsAndTheFirstAndLast)
{
    struct Case {
        int selected, count, sustain;
        int points, newsustain, newselected;
    };
    const Case cases[] = {
        {2, 5, 2, 4, 1, 1},   // the sustain point goes: sustain moves back
        {2, 5, 3, 4, 2, 1},   // a later sustain moves back
        {2, 5, 1, 4, 1, 1},   // an earlier one stays
        {0, 5, 2, 5, 2, 0},   // point 0 stays
        {4, 5, 2, 5, 2, 4},   // the last point stays
        {1, 3, 1, 3, 1, 1},   // three points are the least
        {-1, 5, 2, 5, 2, -1}, // nothing selected
    };
    // First case traced: values 100 to 104 without point 2 become 100, 101, 103, 104. The
    // selection and the sustain point both go back to 1, and the counter's maximum drops from 3 to
    // 2.
    for (const Case& c : cases) {
        SCOPED_TRACE("selected " + std::to_string(c.selected) + " of " + std::to_string(c.count));
        EnvelopeUI* ui = points(c.count, c.sustain);
        ui->freeedit->selectedpoint = c.selected;
        ui->deletepointbutton->do_callback();
        EXPECT_EQ(env->env_points, c.points);
        EXPECT_EQ(env->env_sustain, c.newsustain);
        EXPECT_EQ(ui->freeedit->selectedpoint, c.newselected);
        EXPECT_EQ(ui->sustcounter->maximum(), c.points - 2);
        if (c.points < c.count) {
            EXPECT_EQ(env->val[c.selected], 100 + c.selected + 1);
            EXPECT_EQ(env->dt[c.selected], 10 + c.selected + 1);
            // The former last point is still the last, one index lower.
            EXPECT_EQ(env->val[c.points - 1], 100 + c.count - 1);
        }
    }
}

TEST_F(EnvelopePointsTest, FreeModeWindowControlsWriteTheirFields)
{
    EnvelopeUI* ui = points(5, 2);
    move(ui->sustcounter, 3);
    EXPECT_EQ(env->env_sustain, 3);
    move(ui->envstretchdial, 77.9);
    // The dial's fraction is cut off, not rounded: 77.9 is stored as 77.
    EXPECT_EQ(env->env_stretch, 77);
    // Stretch in the free-mode window is not learnable.
    master->learnmode = 1;
    move(ui->envstretchdial, 20);
    EXPECT_EQ(table->count(), 0);
    EXPECT_EQ(env->env_stretch, 20);
    master->learnmode = 0;
    // A check button is no valuator, so its value and callback are handled separately instead of
    // through move().
    ui->linearenvelopecheck->value(1);
    ui->linearenvelopecheck->do_callback();
    EXPECT_EQ(env->linear_envelope, 1);
    ui->forcedreleasecheck->value(0);
    ui->forcedreleasecheck->do_callback();
    EXPECT_EQ(env->forced_release, 0);
}

TEST_F(EnvelopePointsTest, SustCounterNeverStepsBelowZero)
{
    // Fewer than two points (a file may hold one): the counter's range must
    // not turn round, or its down arrow writes -1, stored as 255.
    for (int count : {1, 2}) {
        SCOPED_TRACE(count);
        EnvelopeUI* ui = points(count, 0);
        // What the counter's down arrow does: one step, clamped to its range.
        for (int press = 0; press < 2; ++press) {
            ui->sustcounter->value(ui->sustcounter->clamp(ui->sustcounter->value() - 1));
            ui->sustcounter->do_callback();
            EXPECT_EQ(env->env_sustain, 0);
        }
        ui->refresh();
        // With one point, points - 2 is -1, so the maximum has to be held at 0, after a refresh
        // too.
        EXPECT_GE(ui->sustcounter->maximum(), 0);
    }
}

TEST_F(EnvelopeUITest, SwitchingFreeModeOffAsksAndNoKeepsItOn)
{
    auto env = envelope(5);
    env->free_mode = 1;
    EnvelopeUI* ui = edit(env.get(), "SUBsynth - BandWidth Envelope");
    window->show();
    ui->freemodewindow->show();
    // Gives the selection something to lose; it is expected to be cleared below even though the
    // answer is no.
    ui->freeedit->selectedpoint = 1;

    // The light button toggles itself before its callback runs.
    answer = 0;
    ui->freemodebutton->value(0);
    ui->freemodebutton->do_callback();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(env->free_mode, 1);
    // The button had already switched itself off, so declining must also turn its light back on to
    // match the envelope.
    EXPECT_EQ(ui->freemodebutton->value(), 1);
    EXPECT_EQ(ui->currentpanel, ui->freepanel);
    EXPECT_EQ(ui->freeedit->selectedpoint, -1);

    answer = 1;
    ui->freemodebutton->value(0);
    ui->freemodebutton->do_callback();
    EXPECT_EQ(env->free_mode, 0);
    EXPECT_EQ(ui->freemodebutton->value(), 0);
    EXPECT_EQ(ui->currentpanel, ui->bandwidthpanel);
    EXPECT_TRUE(visible(ui->bandwidthpanel));
    EXPECT_FALSE(visible(ui->freepanel));
    // Leaving free mode keeps the window open and only hides the controls that edit points.
    EXPECT_TRUE(ui->freemodewindow->shown());
    EXPECT_FALSE(visible(ui->addpointbutton));
    EXPECT_FALSE(visible(ui->sustcounter));

    // Switching it on asks nothing.
    ui->freemodebutton->value(1);
    ui->freemodebutton->do_callback();
    // Still the two questions from switching off, one declined and one agreed to.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(env->free_mode, 1);
    EXPECT_EQ(ui->currentpanel, ui->freepanel);
    EXPECT_TRUE(visible(ui->addpointbutton));
    EXPECT_TRUE(visible(ui->forcedreleasecheck));
    EXPECT_FALSE(visible(ui->linearenvelopecheck)); // a bandwidth envelope has no linear form
}

TEST_F(EnvelopeUITest, WithoutFreeModeThePointEditorShowsTheKnobsShape)
{
    auto env = envelope(1);
    env->free_mode = 0;
    EnvelopeUI* ui = edit(env.get());
    // The points are worked out from the knobs when the point editor draws, so both windows must
    // be shown and the event loop must run before the points are read.
    window->show();
    ui->freemodewindow->show();
    settle();

    // A knob move is drawn at once: the attack point takes the new duration.
    move(findlabel(ui->adsrpanel, "A.dt"), 90);
    settle();
    EXPECT_EQ(env->dt[1], 90);

    // A drag in the point editor lasts only until the next draw.
    Fl::e_x = ui->freeedit->x() + 200;
    Fl::e_y = ui->freeedit->y() + 140;
    // Holds point 2 as a press on it would, so the drag can be sent without finding the point's
    // place on screen.
    ui->freeedit->dragpoint = 2;
    ui->freeedit->handle(FL_DRAG);
    // Makes sure the drag really moved the point; otherwise the comparison after the redraw would
    // pass without proving anything.
    EXPECT_NE(env->val[2], env->S_val);
    // Lets the pending redraw happen, which puts the decay point back to the knobs' S_val and
    // D_dt.
    settle();
    EXPECT_EQ(env->val[2], env->S_val);
    EXPECT_EQ(env->dt[2], env->D_dt);
}

TEST_F(EnvelopeUITest, DeletingTheEditorTakesItsWindowAlong)
{
    auto env = envelope(1);
    EnvelopeUI* ui = edit(env.get());
    // A window with no parent is not deleted along with the editor's child widgets, so the editor
    // has to delete it itself.
    EXPECT_EQ(ui->freemodewindow->parent(), nullptr);
    window.reset(); // must not leak or touch freed widgets under the sanitizers
    // There is no value to compare: a failure would show as a sanitizer report or a crash in the
    // line above.
    SUCCEED();
}

TEST_F(EnvelopeUITest, DeletingTheEditorDropsItsEnvelopeFromThePresetsWindows)
{
    // The envelope goes with its voice or kit item right after the editor;
    // the copy window must not keep it.
    PresetsUI* presets = PresetsUI::acquire();
    auto env = envelope(1);
    edit(env.get());
    presets->copy(env.get(), FL_MIDDLE_MOUSE);
    // Without this the null check below would also pass if the copy had never registered the
    // envelope.
    ASSERT_EQ(presets->p, env.get());
    // The envelope is still alive here, so the pointer must be dropped because the editor goes,
    // not because the envelope does.
    window.reset();
    EXPECT_EQ(presets->p, nullptr);
    // The catalog is global and outlives the test, so it is emptied to keep anything copied here
    // from reaching a later one.
    presets_catalog.clearclipboard();
    PresetsUI::release();
}

} // namespace
