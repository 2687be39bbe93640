/*
 * Builds and runs one harmonic column: a magnitude slider over a phase slider, kept in step with
 * `oscil->mag[index]` and `oscil->phase[index]`. init stores the pointers, then makewindow creates
 * the widgets and lets refresh load them. A slider move enters through a static callback and
 * reaches magchanged or phasechanged, which hand `binding.set` one lambda that writes the harmonic
 * through written and another that notifies the owner through changed.
 */
#include "ui/editors/Oscilharmonic.h"

#include "engine/notes/OscilGen.h"
#include "ui/editors/PSlider.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>

#include <cstdio>

namespace {

constexpr Fl_Color kMarker = 45;
constexpr Fl_Color kPending = 88;
constexpr int kNumberHeight = 12;
constexpr int kMagHeight = 115;
constexpr int kPhaseHeight = 75;

PSlider* harmonicslider(int x, int y, int h)
{
    // FLTK puts the minimum of a vertical slider at the top, so the magnitude is shown as 127
    // minus the slider value: magnitude 127 sits at value 0, the top, and magnitude 64 at value
    // 63.
    auto* s = new PSlider(x, y, 15, h);
    s->type(FL_VERT_NICE_SLIDER);
    s->range(0, 127);
    s->step(1);
    s->box(FL_FLAT_BOX);
    s->selection_color(Oscilharmonic::kOnColour);
    s->when(FL_WHEN_CHANGED);
    return s;
}

Fl_Box* numberbox(int x, int y, const char* text)
{
    auto* b = new Fl_Box(x, y, Oscilharmonic::kWidth, kNumberHeight, text);
    b->labelfont(FL_BOLD);
    b->labelsize(9);
    b->align(FL_ALIGN_CENTER | FL_ALIGN_INSIDE);
    return b;
}

bool rightbutton()
{
    return (Fl::event_state() & FL_BUTTON3) != 0;
}

} // namespace

Oscilharmonic::Oscilharmonic(int x, int y, int w, int h, const char* label) : Fl_Group(x, y, w, h, label)
{
    end();
}

Oscilharmonic::~Oscilharmonic() = default;

void Oscilharmonic::init(OscilGen* oscil_, int index_, Fl_Group* displaygroup_, Fl_Widget* display_,
                         Fl_Widget* changedwidget_, Fl_Button* oscilapply_, Master* master_)
{
    oscil = oscil_;
    index = index_;
    displaygroup = displaygroup_;
    display = display_;
    changedwidget = changedwidget_;
    oscilapply = oscilapply_;
    master = master_;
    binding.bind(master);
    makewindow();
}

void Oscilharmonic::makewindow()
{
    // FLTK labels keep the pointer and not a copy, and both number boxes show this text, so it has
    // to live in a member. Index 0 reads "1".
    std::snprintf(number, sizeof(number), "%d", index + 1);
    begin();
    const int cx = x(), cy = y();
    numberbox(cx, cy, number);
    int sy = cy + kNumberHeight;
    magslider = harmonicslider(cx, sy, kMagHeight);
    magslider->callback(magcallback, this);
    (new Fl_Box(cx + 15, sy + kMagHeight / 2 - 2, 5, 5))->box(FL_FLAT_BOX);
    // The marker box was just added to the open group and so is its last child; a widget created
    // in between would get the colour instead.
    child(children() - 1)->color(kMarker);
    sy += kMagHeight + 5;
    phaseslider = harmonicslider(cx, sy, kPhaseHeight);
    phaseslider->callback(phasecallback, this);
    (new Fl_Box(cx + 15, sy + kPhaseHeight / 2 - 2, 5, 5))->box(FL_FLAT_BOX);
    child(children() - 1)->color(kMarker);
    sy += kPhaseHeight + 5;
    numberbox(cx, sy, number);
    end();
    refresh();
}

void Oscilharmonic::refresh()
{
    // makewindow creates both sliders, so testing one of them covers a call made before init.
    if (!oscil || !magslider)
        return;
    magslider->value(127 - oscil->mag[index]);
    phaseslider->value(oscil->phase[index]);
    magslider->selection_color(oscil->mag[index] == 64 ? kOffColour : kOnColour);
    magslider->redraw();
    phaseslider->redraw();
}

void Oscilharmonic::magcallback(Fl_Widget*, void* column)
{
    static_cast<Oscilharmonic*>(column)->magchanged();
}

void Oscilharmonic::phasecallback(Fl_Widget*, void* column)
{
    static_cast<Oscilharmonic*>(column)->phasechanged();
}

void Oscilharmonic::magchanged()
{
    // The off value is the default, so with the right button down 64 is stored wherever the slider
    // was dragged.
    int m = 64;
    if (rightbutton()) {
        magslider->value(64);
        magslider->selection_color(kOffColour);
    } else {
        const int v = static_cast<int>(magslider->value());
        m = 127 - v;
        magslider->selection_color(v == 63 ? kOffColour : kOnColour);
    }
    const MidiLearnParam record = learnitem(LearnGroup::harmonicmag);
    // The table receives the magnitude itself, the value the host and MIDI
    // roads also write into `mag`, so a learned slider moves the harmonic
    // the way it shows it.
    const int item = binding.set(
        record, m,
        [&] {
            oscil->mag[index] = static_cast<unsigned char>(m);
            if (m == 64) {
                oscil->phase[index] = 64;
                phaseslider->value(64);
            }
            written();
        },
        [&] { changed(); });
    if (item >= 0)
        oscil->buildspectrum();
}

void Oscilharmonic::phasechanged()
{
    int p = 64;
    if (rightbutton())
        phaseslider->value(64);
    else
        p = static_cast<int>(phaseslider->value());
    const MidiLearnParam record = learnitem(LearnGroup::harmonicphase);
    const int item = binding.set(
        record, p,
        [&] {
            oscil->phase[index] = static_cast<unsigned char>(p);
            written();
        },
        [&] { changed(); });
    if (item >= 0)
        oscil->buildspectrum();
}

MidiLearnParam Oscilharmonic::learnitem(int group) const
{
    const MidiLearnParam none;
    return MidiLearnParam::harmonicitem(oscil->learn_location ? *oscil->learn_location : none, group, index);
}

void Oscilharmonic::written()
{
    // Set before the build because the loop below uses it up: the wait ends when `busy` clears or
    // when the count reaches zero.
    oscil->refresh_count = kCountdown;
    oscil->buildspectrum();
    // When a note's build on another thread made this one return at once,
    // the countdown runs down while that build lasts instead of waiting.
    while (oscil->busy.load() && oscil->refresh_count.load(std::memory_order_relaxed) > 0)
        oscil->refresh_count.fetch_sub(1, std::memory_order_relaxed);
}

void Oscilharmonic::changed()
{
    if (displaygroup)
        displaygroup->redraw();
    if (display)
        display->redraw();
    // The displays redraw in any case, but the apply button turns to the pending colour only when
    // there is a `changedwidget` to notify. Each of these pointers may be null.
    if (changedwidget) {
        changedwidget->do_callback();
        if (oscilapply) {
            oscilapply->color(kPending);
            oscilapply->redraw();
        }
    }
}
