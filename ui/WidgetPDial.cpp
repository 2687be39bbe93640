#include "ui/WidgetPDial.h"

#include "engine/core/Master.h"
#include "engine/core/globals.h"
#include "ui/EditGesture.h"
#include "ui/TipWin.h"
#include "ui/toolkit/MessageDialogs.h"

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Pixels of travel that cover the whole range: coarse with the left button,
// fine with the others.
constexpr int kCoarseTravel = 200;
constexpr int kFineTravel = 2000;
// The tip stands this far below the mouse.
constexpr int kTipOffset = 20;
// Degrees to radians as the knob has always drawn its end dots (3.141592/180).
constexpr double kDotRadians = 0.01745328888888889;

const char* toolkitprompt(const char* label, const char* deflt)
{
    return MessageDialogs::input(label, deflt);
}

WidgetPDial::Prompt currentprompt = toolkitprompt;

} // namespace

WidgetPDial::Prompt WidgetPDial::setprompt(Prompt prompt)
{
    Prompt old = currentprompt;
    currentprompt = prompt ? prompt : toolkitprompt;
    return old;
}

WidgetPDial::WidgetPDial(Master* mastersynth, int x, int y, int w, int h, const char* label)
    : Fl_Dial(x, y, w, h, label), master(mastersynth)
{
    callback(defaultcallback, this);
    // The tip is a window of its own, never a child of the editor being built.
    Fl_Group* building = Fl_Group::current();
    Fl_Group::current(nullptr);
    tipwin = new TipWin();
    tipwin->hide();
    Fl_Group::current(building);
}

WidgetPDial::~WidgetPDial()
{
    // Deleting a window moves the toolkit's pointer focus, which can send
    // this knob a leave event: it must no longer find the tip.
    TipWin* tip = tipwin;
    tipwin = nullptr;
    delete tip;
}

void WidgetPDial::hidetip()
{
    if (tipwin)
        tipwin->hide();
    tipshown = 0;
}

void WidgetPDial::defaultcallback(Fl_Widget*, void* knob)
{
    auto* dial = static_cast<WidgetPDial*>(knob);
    dial->tipwin->showvalue(dial->value());
}

void WidgetPDial::settooltip(const char* text)
{
    tipwin->settext(text);
    textset = 1;
}

double WidgetPDial::dragvalue(double oldvalue, double min, double max, int divisor, int distance)
{
    const double v = oldvalue + (max - min) / divisor * distance;
    return std::clamp(v, std::min(min, max), std::max(min, max));
}

void WidgetPDial::placetip()
{
    if (tipshown)
        return;
    tipwin->position(Fl::event_x_root(), Fl::event_y_root() + kTipOffset);
    tipshown = 1;
}

void WidgetPDial::drag()
{
    placetip();
    if (!windows_on_top) {
        tipwin->showvalue(value());
        tipwin->show();
    }
    const int divisor = Fl::event_state(FL_BUTTON1) ? kCoarseTravel : kFineTravel;
    const int distance = y() + h() / 2 - Fl::event_y();
    value(dragvalue(oldvalue, minimum(), maximum(), divisor, distance));
    if (when() != 0)
        do_callback();
}

int WidgetPDial::askvalue()
{
    const unsigned state = master ? master->statechanges.load(std::memory_order_acquire) : 0;
    const char* answer = currentprompt(kPromptLabel, valuetext);
    if (!answer)
        return 1;
    // A host load while the prompt was up may have deleted what the
    // knob's callback writes; the refresh that follows rebuilds the knob.
    if (master && master->statechanges.load(std::memory_order_acquire) != state)
        return 1;
    oldvalue = std::atof(answer);
    value(std::clamp(oldvalue, std::min(minimum(), maximum()), std::max(minimum(), maximum())));
    redraw();
    if (when() != 0)
        do_callback();
    return 1;
}

int WidgetPDial::handle(int event)
{
    switch (event) {
    case FL_PUSH:
        oldvalue = value();
        std::snprintf(valuetext, sizeof valuetext, "%.2f", value());
        if (Fl::event_state(FL_CTRL))
            return askvalue();
        drag();
        return 1;
    case FL_DRAG:
        drag();
        return 1;
    case FL_RELEASE:
        EditGesture::end(master);
        hidetip();
        if (when() == 0)
            do_callback();
        return 1;
    case FL_ENTER:
        if (!textset || !tipwin)
            return 0;
        placetip();
        tipwin->showtext();
        if (!windows_on_top)
            tipwin->show();
        return 1;
    case FL_LEAVE:
    case FL_HIDE:
        hidetip();
        return 0;
    default:
        return 0;
    }
}

void WidgetPDial::knobcolour(int r, int g, int b) const
{
    const bool active = active_r();
    fl_color(shade(r, active), shade(g, active), shade(b, active));
}

void WidgetPDial::shadedring(double f1, double f2) const
{
    const int c = w();
    const int from = static_cast<int>(std::floor(c * f1));
    const int to = static_cast<int>(std::floor(c * f2));
    for (int i = from; i < to; ++i) {
        const double level = (static_cast<double>(i) / c) * (static_cast<double>(i) / c);
        const int m = static_cast<int>(-90.0 * (1.0 - level));
        const int o = static_cast<int>(-100.0 * (1.0 - level));
        knobcolour(140 - m, 140 - m, 140 - o);
        const int offset = c / 2 - i / 2;
        fl_arc(x() + offset, y() + offset, i, i, 0, 360);
    }
}

void WidgetPDial::draw()
{
    const int cx = x(), cy = y(), cw = w(), ch = h();
    const double a1 = angle1(), a2 = angle2();
    const double range = maximum() - minimum();
    // The scale's turn, in degrees, from the first angle.
    const double e = range != 0.0 ? (a2 - a1) * (value() - minimum()) / range : 0.0;
    const bool active = active_r();

    knobcolour(224, 223, 227);
    fl_pie(cx - 1, cy - 1, cw + 2, ch + 2, 0, 360);

    shadedring(0.9, 1.0);

    // Twelve 6-degree ticks, 30 degrees apart, that turn with the value.
    knobcolour(220, 220, 250);
    for (int n = 0; n > -12; --n) {
        const double m = 30.0 * n - e - a1;
        fl_pie(cx, cy, cw, ch, m + 80 - 3, m + 83);
    }

    shadedring(0.0, 0.75);

    if (active)
        fl_color(0, 100, 200);
    else
        fl_color(107, 173, 173);
    for (double angle : {a1, a2}) {
        const double alpha = angle * kDotRadians;
        const int dx = static_cast<int>(cx + cw * (std::sin(alpha) + 1.0) / 2.0 - 2.0);
        const int dy = static_cast<int>(cy + ch * (std::cos(alpha) + 1.0) / 2.0 - 2.0);
        fl_pie(dx, dy, 4, 4, 0, 360);
    }

    fl_push_matrix();
    fl_translate(cx + cw / 2, cy + ch / 2);
    fl_rotate(-e - a1 - 90.0);
    fl_translate(cw / 2, 0);
    if (active)
        fl_color(FL_BLACK);
    else
        fl_color(107, 107, 107);
    fl_begin_polygon();
    fl_vertex(-10, -4);
    fl_vertex(-10, 4);
    fl_vertex(0, 0);
    fl_end_polygon();
    fl_pop_matrix();
}
