/*
 * Tests one harmonic's column of two sliders, first on an oscillator of its own and then on a real
 * part's voice with the learn table attached. A slider move is simulated by setting FLTK's global
 * event state and the slider value, then running the callback; the results are read from the
 * oscillator's mag and phase arrays. The magnitude slider runs upside down, so the stored value is
 * 127 minus the slider's, and 64 means the harmonic is off. With a learn table, the same move
 * either registers the harmonic, goes through its learned range, or writes directly, depending on
 * learn mode and the item's enabled state.
 */
#include "ui/editors/Oscilharmonic.h"

#include "UiTestDisplay.h"
#include "engine/core/Master.h"
#include "engine/core/MidiLearn.h"
#include "engine/core/Part.h"
#include "engine/core/globals.h"
#include "engine/filters/FFTengine.h"
#include "engine/notes/OscilGen.h"
#include "engine/parameters/ADnoteParameters.h"
#include "ui/editors/PSlider.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Window.H>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// One harmonic column on an oscillator of its own, in a window that is never
// shown (the sliders only need coordinates), with an owner's changed widget
// that counts its calls.
class OscilharmonicTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        oscil = std::make_unique<OscilGen>(
            &fft, nullptr,
            MidiLearnParam::makelocation("AddNote:Oscillator", LearnType::addsynth, LearnLocation::oscillator,
                                         LearnGroup::global, 0, 0)
                .release());
        // Constructing an Fl_Window makes it the current group, so the widgets created until end()
        // become its children and are deleted with it. That is why the fixture keeps them as raw
        // pointers.
        window = std::make_unique<Fl_Window>(100, 300);
        changedwidget = new Fl_Box(0, 0, 1, 1);
        // A lambda without captures is needed to convert to FLTK's plain callback pointer, so the
        // counter travels as the user data.
        changedwidget->callback([](Fl_Widget*, void* n) { ++*static_cast<int*>(n); }, &changes);
        apply = new Fl_Button(0, 0, 1, 1);
        column = new Oscilharmonic(40, 10, Oscilharmonic::kWidth, Oscilharmonic::kHeight);
        column->init(oscil.get(), kIndex, nullptr, nullptr, changedwidget, apply, nullptr);
        window->end();
    }
    // The event state is global to FLTK and would otherwise leak a held button into the next test.
    void TearDown() override { Fl::e_state = 0; }

    void movemag(double value, int state = FL_BUTTON1)
    {
        // The callback tells a left-button move from a right-button reset by this state, so it
        // must be set before do_callback().
        Fl::e_state = state;
        column->magslider->value(value);
        column->magslider->do_callback();
    }
    void movephase(double value, int state = FL_BUTTON1)
    {
        Fl::e_state = state;
        column->phaseslider->value(value);
        column->phaseslider->do_callback();
    }

    static constexpr int kIndex = 9;
    // Declared before oscil, which holds its address, so that it is destroyed after it. The window
    // comes later still, so the column goes before the oscillator it points to.
    FFTengine fft{synth_oscil_size};
    std::unique_ptr<OscilGen> oscil;
    std::unique_ptr<Fl_Window> window;
    Fl_Box* changedwidget = nullptr;
    Fl_Button* apply = nullptr;
    Oscilharmonic* column = nullptr;
    int changes = 0;
};

// The slider value is truncated before it is inverted: 20.9 becomes 20 and gives 127 - 20 = 107,
// whereas inverting first would give 106. Slider 63 gives 64, the off value, and then the phase is
// reset to 64 as well.
TEST_F(OscilharmonicTest, MagnitudeSliderWritesTheInvertedValue)
{
    struct Case {
        const char* name;
        double slider;
        int state;
        int mag, phase;
        double sliderafter, phaseafter;
        Fl_Color knob;
    };
    const Case cases[] = {
        {"top is full positive", 0.0, FL_BUTTON1, 127, 30, 0.0, 30.0, Oscilharmonic::kOnColour},
        {"bottom is full inverted", 127.0, FL_BUTTON1, 0, 30, 127.0, 30.0, Oscilharmonic::kOnColour},
        {"fraction truncated", 20.9, FL_BUTTON1, 107, 30, 20.9, 30.0, Oscilharmonic::kOnColour},
        {"middle switches off and resets the phase", 63.0, FL_BUTTON1, 64, 64, 63.0, 64.0,
         Oscilharmonic::kOffColour},
        {"right button switches off", 10.0, FL_BUTTON3, 64, 64, 64.0, 64.0, Oscilharmonic::kOffColour},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a phase other than 64 to begin with, because the cases that switch the
        // harmonic off leave it at 64 and would hide a missing reset.
        oscil->phase[kIndex] = 30;
        column->phaseslider->value(30);
        // Cleared so that the countdown checked below must have been started by this move.
        oscil->refresh_count = 0;
        movemag(c.slider, c.state);
        EXPECT_EQ(oscil->mag[kIndex], c.mag);
        EXPECT_EQ(oscil->phase[kIndex], c.phase);
        EXPECT_DOUBLE_EQ(column->magslider->value(), c.sliderafter);
        EXPECT_DOUBLE_EQ(column->phaseslider->value(), c.phaseafter);
        EXPECT_EQ(column->magslider->selection_color(), c.knob);
        EXPECT_EQ(oscil->refresh_count.load(), Oscilharmonic::kCountdown);
    }
    EXPECT_EQ(oscil->mag[kIndex - 1], 64) << "only the column's own harmonic moves";
}

TEST_F(OscilharmonicTest, PhaseSliderWritesThePhase)
{
    oscil->mag[kIndex] = 100;
    // Brings the knob to the on colour after the direct write to mag, so the last check can show
    // that phase moves leave it alone.
    column->refresh();
    movephase(12.7);
    EXPECT_EQ(oscil->phase[kIndex], 12);
    // The right button ignores the slider's 100 and resets the phase to its centre, 64.
    movephase(100.0, FL_BUTTON3);
    EXPECT_EQ(oscil->phase[kIndex], 64);
    EXPECT_DOUBLE_EQ(column->phaseslider->value(), 64.0);
    EXPECT_EQ(oscil->mag[kIndex], 100) << "a phase move leaves the magnitude";
    EXPECT_EQ(column->magslider->selection_color(), Oscilharmonic::kOnColour);
}

TEST_F(OscilharmonicTest, MovesRebuildTheSpectrumAndTellTheOwner)
{
    // Harmonic k stands at spc[k - 1]; the column is harmonic 10.
    float spc[16] = {};
    oscil->harmonicspectrum(16, spc, 0);
    // Shows that harmonic 10 is practically absent before the move; without this the later check
    // could pass on a spectrum that already had it.
    ASSERT_LT(spc[kIndex], 1e-4f * spc[0]) << "the default oscillator has the fundamental only";
    movemag(0.0);
    oscil->harmonicspectrum(16, spc, 0);
    EXPECT_GT(spc[kIndex], 0.5f * spc[0]) << "the spectrum holds the new harmonic at once";

    // One move makes one call of the owner's widget, and the phase move below adds exactly one
    // more.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(apply->color(), 88u) << "the editor's Apply turns red";
    movephase(5.0);
    EXPECT_EQ(changes, 2);
}

TEST_F(OscilharmonicTest, RefreshReadsTheHarmonicBack)
{
    // Writing the arrays directly does not touch the widgets; refresh() carries the values over.
    // Magnitude 100 puts the slider at 127 - 100 = 27, while the phase is taken as it is.
    oscil->mag[kIndex] = 100;
    oscil->phase[kIndex] = 3;
    column->refresh();
    EXPECT_DOUBLE_EQ(column->magslider->value(), 27.0);
    EXPECT_DOUBLE_EQ(column->phaseslider->value(), 3.0);
    EXPECT_EQ(column->magslider->selection_color(), Oscilharmonic::kOnColour);
    oscil->mag[kIndex] = 64;
    column->refresh();
    EXPECT_EQ(column->magslider->selection_color(), Oscilharmonic::kOffColour);
}

TEST_F(OscilharmonicTest, ShiftDragPaintsAcrossSliders)
{
    REQUIRE_DISPLAY(); // taking the mouse moves the keyboard focus
    PSlider* slider = column->magslider;
    // Shift with a button held: the slider takes the mouse as a press as soon
    // as the mouse is over it, without a press of its own.
    Fl::e_state = FL_SHIFT | FL_BUTTON1;
    // Handlers read the mouse position from these globals, so they are set before each handle()
    // call. Two pixels below the top edge means a slider value near 0, and below 10 the inverted
    // magnitude is above 117.
    Fl::e_x = slider->x() + 7;
    Fl::e_y = slider->y() + 2;
    EXPECT_EQ(slider->handle(FL_MOVE), 1);
    EXPECT_LT(slider->value(), 10.0);
    EXPECT_GT(oscil->mag[kIndex], 117) << "the jump ran the callback";

    // A drag that leaves it gives the mouse up and keeps the slider usable.
    Fl::e_x = slider->x() + 40;
    EXPECT_EQ(slider->handle(FL_DRAG), 1);
    EXPECT_TRUE(slider->active());

    // Without Shift the mouse over it does nothing.
    const double held = slider->value();
    Fl::e_state = FL_BUTTON1;
    Fl::e_x = slider->x() + 7;
    // Near the bottom edge, far from the held value, so a slider that did react would visibly
    // change.
    Fl::e_y = slider->y() + slider->h() - 3;
    slider->handle(FL_MOVE);
    EXPECT_DOUBLE_EQ(slider->value(), held);
}

// A harmonic of a real part's voice, with the synthesizer's learn table.
class LearnedHarmonicTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        master = std::make_unique<Master>();
        table = std::make_unique<MidiLearn>();
        master->learntable = table.get();
        table->attach(master.get(), nullptr);
        // The voice keeps ownership; the test only borrows the oscillator. Part 1 and voice 2
        // differ from each other and from 0, so mixed-up indices would show in the learned item.
        oscil = master->part[1]->kit[0].addsynth->voice[2].oscil.get();
        window = std::make_unique<Fl_Window>(100, 300);
        column = new Oscilharmonic(0, 0, Oscilharmonic::kWidth, Oscilharmonic::kHeight);
        column->init(oscil, 9, nullptr, nullptr, nullptr, nullptr, master.get());
        window->end();
    }
    void TearDown() override
    {
        Fl::e_state = 0;
        // The table is declared after the Master and destroyed before it, so the Master must not
        // keep the pointer.
        master->learntable = nullptr;
    }
    void move(PSlider* slider, double value)
    {
        // A left-button state makes this a normal move; the right button would switch the harmonic
        // off instead.
        Fl::e_state = FL_BUTTON1;
        slider->value(value);
        slider->do_callback();
    }

    std::unique_ptr<Master> master;
    std::unique_ptr<MidiLearn> table;
    OscilGen* oscil = nullptr;
    std::unique_ptr<Fl_Window> window;
    Oscilharmonic* column = nullptr;
};

// The item stores the harmonic's index from 0, so 9, but its name shows it from 1, as in
// "mag(10)". Part and voice appear in the name with their stored numbers.
TEST_F(LearnedHarmonicTest, AcquiringRegistersTheHarmonicByNumber)
{
    struct Case {
        PSlider* Oscilharmonic::*slider;
        int group, code;
        const char* suffix;
    };
    const Case cases[] = {
        {&Oscilharmonic::magslider, LearnGroup::harmonicmag, HarmonicCode::mag, "[:mag(10):p1:v2]"},
        {&Oscilharmonic::phaseslider, LearnGroup::harmonicphase, HarmonicCode::phase, "[:phase(10):p1:v2]"},
    };
    // Runs along with the cases, since each move is expected to add one item behind the previous
    // one.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suffix);
        master->learnmode = 1;
        move(column->*c.slider, 40.0);
        master->learnmode = 0;
        const MidiLearnParam* item = table->item(n++);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->index, 9);
        EXPECT_EQ(item->group, c.group);
        EXPECT_EQ(item->code, c.code);
        EXPECT_EQ(item->nPart, 1);
        EXPECT_EQ(item->nvoice, 2);
        EXPECT_EQ(item->location, LearnLocation::oscillator);
        EXPECT_EQ(item->type, LearnType::addsynth);
        const std::string name = item->strName;
        // Must be fatal: with a shorter name the unsigned subtraction below would wrap around and
        // substr would throw.
        ASSERT_GE(name.size(), std::string(c.suffix).size());
        EXPECT_EQ(name.substr(name.size() - std::string(c.suffix).size()), c.suffix);
    }
}

TEST_F(LearnedHarmonicTest, LearnedMagnitudeMovesTheWayItShows)
{
    // This move registers the magnitude as item 0; the moves after learn mode ends then find it in
    // the table.
    master->learnmode = 1;
    move(column->magslider, 63.0);
    master->learnmode = 0;

    // Full range: the slider's top gives the full positive magnitude through
    // the table as it does directly.
    move(column->magslider, 0.0);
    EXPECT_EQ(oscil->mag[9], 127);
    move(column->magslider, 100.0);
    EXPECT_EQ(oscil->mag[9], 27);
    column->refresh();
    EXPECT_DOUBLE_EQ(column->magslider->value(), 100.0) << "refresh puts the slider where the user left it";

    // A user range of 0..64 proves the write comes from the table.
    table->setbinding(0, 1, -1, 0.0f, 64.0f, 1);
    // The slider's top stands for the full value, which the learned range maps to its maximum: 64
    // instead of the 127 that a direct write would give.
    move(column->magslider, 0.0);
    EXPECT_EQ(oscil->mag[9], 64);

    // Switched off in the learn window: direct writes again.
    table->setbinding(0, 1, -1, 0.0f, 64.0f, 0);
    // Only the last argument differs from the call above, so the return to 127 is due to the
    // switch and not to the range.
    move(column->magslider, 0.0);
    EXPECT_EQ(oscil->mag[9], 127);
}

} // namespace
