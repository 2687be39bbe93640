/*
 * Drives a whole oscillator editor through its widgets and checks both directions: a moved control
 * must land in the OscilGen's field, and a field must show in the window. The fixture builds an
 * oscillator and an owner's changed widget and Apply button, and replaces the question box with a
 * scripted one. A test then calls open(), moves controls with set() and reads fields, colours and
 * counters. Tests that write fields directly call refresh() before they look at the window. The
 * oscillator and the owner's widgets must outlive the editor, which is given pointers to them.
 */
#include "ui/editors/OscilEditor.h"

#include "UiTestDisplay.h"
#include "engine/core/globals.h"
#include "engine/filters/FFTengine.h"
#include "engine/notes/OscilGen.h"
#include "ui/WidgetPDial.h"
#include "ui/editors/Oscilharmonic.h"
#include "ui/editors/PSlider.h"
#include "ui/toolkit/OnTopWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Light_Button.H>
#include <FL/Fl_Pack.H>
#include <FL/Fl_Slider.H>
#include <FL/Fl_Value_Output.H>
#include <FL/Fl_Value_Slider.H>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string> questions;
int answer = 0;
// Takes the place of the editor's question box and returns at once with the prepared answer, 1 for
// yes and 0 for no, so a test never waits for a click. Being a free function, it keeps its record
// outside the fixture, and SetUp() resets it.
int scriptedask(const char* question)
{
    questions.push_back(question);
    return answer;
}

// An editor on an oscillator of its own, opened as the wavetable editor
// opens it (with a changed widget and an apply button) or as a voice editor
// does (with neither).
class OscilEditorTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        previousask = OscilEditor::setask(scriptedask);
        questions.clear();
        answer = 0;
        oscil = std::make_unique<OscilGen>(
            &fft, nullptr,
            MidiLearnParam::makelocation("PadNote:Oscillator", LearnType::padsynth, LearnLocation::oscillator,
                                         LearnGroup::global, 0)
                .release());
        // A new Fl_Group becomes the current group, so the box and button made below turn into its
        // children and are deleted with it. end() stops later widgets from joining.
        owner = std::make_unique<Fl_Group>(0, 0, 10, 10);
        changedwidget = new Fl_Box(0, 0, 1, 1);
        changedwidget->callback([](Fl_Widget*, void* n) { ++*static_cast<int*>(n); }, &changes);
        ownerapply = new Fl_Button(0, 0, 1, 1);
        ownerapply->callback([](Fl_Widget*, void* n) { ++*static_cast<int*>(n); }, &applies);
        owner->end();
    }
    void TearDown() override
    {
        // The editor goes first, while the oscillator and the owner's widgets it was given still
        // exist.
        editor.reset();
        OscilEditor::setask(previousask);
        Fl::e_state = 0;
    }
    // Builds the editor in one of its two modes. The mode is written to the oscillator before
    // construction so that the editor finds it from the start; the counter is cleared afterwards
    // so that calls made while building do not count as changes.
    void open(bool pad)
    {
        oscil->padsynth_mode = pad ? 1 : 0;
        editor = pad ? std::make_unique<OscilEditor>(oscil.get(), nullptr, changedwidget, ownerapply, nullptr)
                     : std::make_unique<OscilEditor>(oscil.get(), nullptr, nullptr, nullptr, nullptr);
        changes = 0;
    }
    // Imitates a user's move: value() alone runs no callback in this toolkit, so do_callback()
    // follows it. Choices and buttons get the value cut to a whole number; any other widget passed
    // must be an Fl_Valuator, because the last cast is unchecked.
    static void set(Fl_Widget* w, double value)
    {
        if (auto* c = dynamic_cast<Fl_Choice*>(w))
            c->value(static_cast<int>(value));
        else if (auto* b = dynamic_cast<Fl_Button*>(w))
            b->value(static_cast<int>(value));
        else
            static_cast<Fl_Valuator*>(w)->value(value);
        w->do_callback();
    }

    // Members are destroyed in reverse order, so fft outlives the oscillator that was built on its
    // address.
    FFTengine fft{synth_oscil_size};
    std::unique_ptr<OscilGen> oscil;
    std::unique_ptr<Fl_Group> owner;
    Fl_Box* changedwidget = nullptr;
    Fl_Button* ownerapply = nullptr;
    int changes = 0, applies = 0;
    std::unique_ptr<OscilEditor> editor;
    OscilEditor::Ask previousask = nullptr;
};

TEST_F(OscilEditorTest, WavetableModeShowsApplyAndHidesRandomness)
{
    REQUIRE_DISPLAY();
    for (bool pad : {false, true}) {
        SCOPED_TRACE(pad ? "wavetable" : "additive");
        open(pad);
        EXPECT_STREQ(editor->window->label(), pad ? OscilEditor::kPadTitle : OscilEditor::kTitle);
        EXPECT_EQ(editor->window->w(), 735);
        EXPECT_EQ(editor->window->h(), 595);
        EXPECT_TRUE(editor->window->shown());
        EXPECT_EQ(editor->oscilapply->visible() != 0, pad);
        EXPECT_EQ(editor->rndslider->visible() != 0, !pad);
        EXPECT_EQ(editor->hrndgroup->visible() != 0, !pad);
        // Hiding a group leaves its children's own visible() flags set, so the parent checks are
        // what prove that the type and the dial disappear with it.
        EXPECT_EQ(editor->hrndtype->parent(), editor->hrndgroup);
        EXPECT_EQ(static_cast<Fl_Widget*>(editor->hrnddial)->parent(), editor->hrndgroup);
        // The old editor must be gone before the next round, since open() changes padsynth_mode
        // and builds the new editor before its assignment would destroy the old one.
        editor.reset();
    }
}

TEST_F(OscilEditorTest, EveryControlFitsInTheWindow)
{
    REQUIRE_DISPLAY();
    open(false);
    // A std::function because the lambda calls itself for nested groups. Toolkit coordinates are
    // relative to the window, not to the parent group, so the same limits serve nested controls
    // too.
    std::function<void(Fl_Group*)> walk = [&](Fl_Group* g) {
        for (int i = 0; i < g->children(); ++i) {
            Fl_Widget* w = g->child(i);
            if (w == editor->harmonicpack)
                continue; // scrolls
            SCOPED_TRACE(w->label() ? w->label() : "(unlabelled)");
            EXPECT_GE(w->x(), 0);
            EXPECT_GE(w->y(), 0);
            EXPECT_LE(w->x() + w->w(), OscilEditor::kWidth);
            EXPECT_LE(w->y() + w->h(), OscilEditor::kHeight);
            if (Fl_Group* inner = w->as_group())
                walk(inner);
        }
    };
    walk(editor->window);
}

TEST_F(OscilEditorTest, ControlsWriteTheirFields)
{
    REQUIRE_DISPLAY();
    open(true);
    OscilEditor& e = *editor;
    OscilGen& o = *oscil;
    struct Case {
        const char* name;
        Fl_Widget* control;
        double value;
        std::function<int()> field;
        int expected;
    };
    // The rows run in order on one editor and leave their changes behind. Centred sliders store
    // value + 64: -10 gives rand 54, and 30 on the shaper gives 94, while the read-outs keep the
    // slider's own number. The power dial drops fractions, so 77.8 is stored as 77.
    const Case cases[] = {
        {"rnd is centred on 64", e.rndslider, -10, [&] { return o.rand; }, 54},
        {"H.rnd", e.hrndtype, 2, [&] { return o.amp_rand_type; }, 2},
        {"H.rnd power", e.hrnddial, 77.8, [&] { return o.amp_rand_power; }, 77},
        {"Base.F..", e.bftype, 9, [&] { return o.base_function; }, 9},
        {"base parameter", e.bfpar, -5, [&] { return o.base_function_par; }, 59},
        {"Par. read-out", e.bfpar, 20, [&] { return static_cast<int>(e.bfparval->value()); }, 20},
        {"B.F.Mod.", e.bfmodtype, 3, [&] { return o.base_function_modulation; }, 3},
        {"base modulation 1", e.bfmodpar[0], 11, [&] { return o.base_function_modulation_par1; }, 11},
        {"base modulation 2", e.bfmodpar[1], 12, [&] { return o.base_function_modulation_par2; }, 12},
        {"base modulation 3", e.bfmodpar[2], 13, [&] { return o.base_function_modulation_par3; }, 13},
        {"Mag.Type", e.magtype, 4, [&] { return o.harmonic_mag_type; }, 4},
        {"Wsh.", e.wshbutton, 14, [&] { return o.wave_shaping_function; }, 14},
        {"shaper amount", e.wshpar, 30, [&] { return o.wave_shaping; }, 94},
        {"shaper countdown", e.wshpar, -30, [&] { return o.refresh_count.load(); }, 10},
        {"shaper read-out", e.wshpar, -30, [&] { return static_cast<int>(e.wsparval->value()); }, -30},
        {"Filter", e.fltbutton, 13, [&] { return o.filter_type; }, 13},
        {"filter 1", e.filtervalue1, 101, [&] { return o.filter_par1; }, 101},
        {"filter 2", e.filtervalue2, 102, [&] { return o.filter_par2; }, 102},
        {"p", e.filterpref, 1, [&] { return o.filter_before_wave_shaping; }, 1},
        {"Mod.", e.modtype, 1, [&] { return o.modulation; }, 1},
        {"modulation 1", e.modpar[0], 21, [&] { return o.modulation_par1; }, 21},
        {"modulation 2", e.modpar[1], 22, [&] { return o.modulation_par2; }, 22},
        {"modulation 3", e.modpar[2], 23, [&] { return o.modulation_par3; }, 23},
        {"Sp.adj.", e.sabutton, 3, [&] { return o.spectrum_adjust_type; }, 3},
        {"adjust amount", e.sadjpar, 99, [&] { return o.spectrum_adjust_par; }, 99},
        {"Harmonic Shift", e.harmonicshiftcounter, -64, [&] { return o.harmonic_shift; }, -64},
        {"preH", e.harmonicshiftpre, 1, [&] { return o.harmonic_shift_first; }, 1},
        {"Adpt.Harm.", e.adhrtype, 8, [&] { return o.adaptive_harmonics; }, 8},
        {"adaptive slider", e.adhrpar, 100, [&] { return o.adaptive_harmonics_par; }, 100},
        {"baseF", e.adhrbf, 255, [&] { return o.adaptive_harmonics_base_frequency; }, 255},
        {"pow", e.adhrpow, 200, [&] { return o.adaptive_harmonics_power; }, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set(c.control, c.value);
        EXPECT_EQ(c.field(), c.expected);
    }
    set(e.harmonicshiftreset, 0);
    // The table left the shift at -64, so zero here proves that the button wrote the field.
    EXPECT_EQ(o.harmonic_shift, 0);
    EXPECT_DOUBLE_EQ(e.harmonicshiftcounter->value(), 0.0);
}

TEST_F(OscilEditorTest, ChangesReachTheOwnerExceptRandomness)
{
    REQUIRE_DISPLAY();
    open(true);
    editor->oscilapply->color(49);
    set(editor->rndslider, 5);
    set(editor->hrndtype, 1);
    EXPECT_EQ(changes, 0) << "randomness is not part of the harmonic content";
    EXPECT_EQ(editor->oscilapply->color(), 49u);
    set(editor->fltbutton, 2);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(editor->oscilapply->color(), 88u);

    // The owner's button gets the changed colour by hand, so that 49 at the end shows the editor's
    // Apply reset it too.
    ownerapply->color(88);
    editor->oscilapply->do_callback();
    EXPECT_EQ(applies, 1) << "the window's Apply runs the owner's";
    EXPECT_EQ(editor->oscilapply->color(), 49u);
    EXPECT_EQ(ownerapply->color(), 49u);
}

TEST_F(OscilEditorTest, ModulationGroupFollowsTheBaseFunction)
{
    REQUIRE_DISPLAY();
    open(false);
    const struct {
        int function;
        bool active;
    } cases[] = {{0, false}, {1, true}, {13, true}, {0, false}, {3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        set(editor->bftype, c.function);
        EXPECT_EQ(editor->bfmodsgroup->active() != 0, c.active);
    }
    // Written straight into the oscillator, since the list has no line for it; mvalue() is null
    // when no line is picked.
    oscil->base_function = OscilGen::kUserBaseFunction;
    editor->refresh();
    EXPECT_FALSE(editor->bfmodsgroup->active()) << "a user base function has no modulation";
    EXPECT_EQ(editor->bftype->mvalue(), nullptr) << "and no line of the list";
}

TEST_F(OscilEditorTest, UseAsBaseWithAutoClear)
{
    REQUIRE_DISPLAY();
    open(false);
    // Each field starts away from its cleared value, so that a skipped one would show: 100 must
    // become 127 for the fundamental, and 20 must become 64 for harmonic 5.
    oscil->mag[0] = 100;
    oscil->mag[4] = 20;
    oscil->phase[4] = 3;
    oscil->harmonic_shift = 5;
    oscil->wave_shaping_function = 2;
    oscil->filter_type = 4;
    oscil->spectrum_adjust_type = 1;
    editor->refresh();
    ASSERT_TRUE(editor->autoclearbutton->value()) << "Clr. is on at start";

    editor->useasbase->do_callback();
    EXPECT_EQ(oscil->base_function, OscilGen::kUserBaseFunction);
    EXPECT_EQ(oscil->mag[0], 127);
    EXPECT_DOUBLE_EQ(editor->harmonic[0]->magslider->value(), 0.0);
    // Starts at 1 because the fundamental stays on. For the others 64 is the magnitude that means
    // off, and the knob's colour must say so.
    for (int i = 1; i < OscilGen::kHarmonics; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(oscil->mag[i], 64);
        ASSERT_EQ(oscil->phase[i], 64);
        EXPECT_EQ(editor->harmonic[i]->magslider->selection_color(), Oscilharmonic::kOffColour);
    }
    EXPECT_EQ(oscil->harmonic_shift, 0);
    EXPECT_DOUBLE_EQ(editor->harmonicshiftcounter->value(), 0.0);
    EXPECT_EQ(oscil->wave_shaping_function, 0);
    EXPECT_EQ(oscil->filter_type, 0);
    EXPECT_EQ(oscil->spectrum_adjust_type, 0);
    EXPECT_EQ(editor->wshbutton->value(), 0);
}

TEST_F(OscilEditorTest, UseAsBaseWithoutAutoClearKeepsTheHarmonics)
{
    REQUIRE_DISPLAY();
    open(false);
    oscil->mag[4] = 20;
    oscil->filter_type = 4;
    editor->refresh();
    // Changes the button's state without a callback; the state at the time of the useasbase click
    // decides whether the settings survive.
    editor->autoclearbutton->value(0);
    editor->useasbase->do_callback();
    EXPECT_EQ(oscil->base_function, OscilGen::kUserBaseFunction);
    EXPECT_EQ(oscil->mag[4], 20);
    EXPECT_EQ(oscil->filter_type, 4);
}

TEST_F(OscilEditorTest, ClearAsksFirst)
{
    REQUIRE_DISPLAY();
    open(false);
    oscil->mag[7] = 0;
    oscil->phase[7] = 1;
    editor->refresh();

    answer = 0;
    editor->clearbutton->do_callback();
    ASSERT_EQ(questions, std::vector<std::string>{"Clear the harmonics settings?"});
    EXPECT_EQ(oscil->mag[7], 0) << "No changes nothing";

    answer = 1;
    editor->clearbutton->do_callback();
    EXPECT_EQ(oscil->mag[0], 127);
    EXPECT_EQ(oscil->mag[7], 64);
    EXPECT_EQ(oscil->phase[7], 64);
    // Clearing puts the slider at 64 itself, not at the 63 that 127 - 64 would give.
    EXPECT_DOUBLE_EQ(editor->harmonic[7]->magslider->value(), 64.0);
    EXPECT_EQ(editor->harmonic[7]->magslider->selection_color(), Oscilharmonic::kOffColour);
}

TEST_F(OscilEditorTest, SineConvertsAfterAsking)
{
    REQUIRE_DISPLAY();
    open(false);
    set(editor->bftype, 3); // Saw
    set(editor->fltbutton, 2);

    answer = 0;
    editor->sinebutton->do_callback();
    ASSERT_EQ(questions, std::vector<std::string>{"Convert to SINE?"});
    EXPECT_EQ(oscil->base_function, 3);

    answer = 1;
    editor->sinebutton->do_callback();
    EXPECT_EQ(oscil->base_function, 0);
    EXPECT_EQ(oscil->filter_type, 0);
    EXPECT_EQ(editor->bftype->value(), 0) << "the window shows the converted oscillator";
    EXPECT_EQ(editor->fltbutton->value(), 0);
    // Counts which of harmonics 2 to 16 are switched on, meaning their magnitude is not 64; index
    // i holds harmonic i + 1.
    int upper = 0;
    for (int i = 1; i < 16; ++i)
        upper += oscil->mag[i] != 64;
    EXPECT_GT(upper, 3) << "a saw needs many sine harmonics";
    EXPECT_DOUBLE_EQ(editor->harmonic[1]->magslider->value(), 127.0 - oscil->mag[1]);
}

TEST_F(OscilEditorTest, RefreshShowsEveryField)
{
    REQUIRE_DISPLAY();
    open(false);
    // Centred fields show their value minus 64, so 70 appears as 6, 10 as -54 and 100 as 36. The
    // shift and the adaptive values show unchanged, and magnitude 90 stands at 127 - 90 = 37.
    oscil->rand = 70;
    oscil->base_function_par = 10;
    oscil->wave_shaping = 100;
    oscil->harmonic_shift = -7;
    oscil->adaptive_harmonics = 5;
    oscil->adaptive_harmonics_par = 33;
    oscil->adaptive_harmonics_power = 150;
    oscil->mag[2] = 90;
    editor->refresh();
    EXPECT_DOUBLE_EQ(editor->rndslider->value(), 6.0);
    EXPECT_DOUBLE_EQ(editor->bfpar->value(), -54.0);
    EXPECT_DOUBLE_EQ(editor->bfparval->value(), -54.0);
    EXPECT_DOUBLE_EQ(editor->wshpar->value(), 36.0);
    EXPECT_DOUBLE_EQ(editor->wsparval->value(), 36.0);
    EXPECT_DOUBLE_EQ(editor->harmonicshiftcounter->value(), -7.0);
    EXPECT_EQ(editor->adhrtype->value(), 5);
    EXPECT_DOUBLE_EQ(editor->adhrpar->value(), 33.0);
    EXPECT_DOUBLE_EQ(editor->adhrpow->value(), 150.0);
    EXPECT_DOUBLE_EQ(editor->harmonic[2]->magslider->value(), 37.0);
}

TEST_F(OscilEditorTest, CloseOnlyHides)
{
    REQUIRE_DISPLAY();
    open(false);
    // Close must keep the window object alive, because the same editor is shown again below
    // without being rebuilt.
    editor->closebutton->do_callback();
    EXPECT_FALSE(editor->window->shown());
    editor->window->show();
    EXPECT_TRUE(editor->window->shown());
}

} // namespace
