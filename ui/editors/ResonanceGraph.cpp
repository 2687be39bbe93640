/*
 * Turns mouse strokes into the points of a Resonance curve and paints that curve over a frequency
 * grid. Until init has supplied the curve, draw paints the background alone and strokes do
 * nothing. Pushes and drags reach stroke, which remembers its last position so that the next drag
 * step can join up with it; a release reaches endstroke, which forgets that position and reports
 * the change. pointat and levelat translate pixels into curve units, and draw goes the other way.
 */
#include "ui/editors/ResonanceGraph.h"

#include "engine/notes/Resonance.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Value_Output.H>
#include <FL/fl_draw.H>

#include <algorithm>

namespace {
constexpr Fl_Color kBackground = 56; // black
constexpr Fl_Color kGrid = 49;
constexpr Fl_Color kCurve = 88;   // red
constexpr Fl_Color kPending = 88; // an apply button with changes pending
constexpr unsigned char kNeutral = 64;
} // namespace

ResonanceGraph::ResonanceGraph(int x, int y, int w, int h, const char* label) : Fl_Box(x, y, w, h, label) {}

ResonanceGraph::~ResonanceGraph() = default;

void ResonanceGraph::init(Resonance* respar_, Fl_Value_Output* khzoutput_, Fl_Value_Output* dboutput_)
{
    respar = respar_;
    khzoutput = khzoutput_;
    dboutput = dboutput_;
    lastx = -1;
    lasty = 0;
}

void ResonanceGraph::frequencyline(float f) const
{
    const float p = respar->posoffreq(f);
    // Frequencies on or beyond the edges of the span draw nothing, so draw can ask for its whole
    // grid whatever the span is.
    if (p > 0.0f && p < 1.0f) {
        const int lx = x() + static_cast<int>(p * w());
        fl_line(lx, y(), lx, y() + h());
    }
}

void ResonanceGraph::draw()
{
    const int ox = x(), oy = y(), lx = w(), ly = h();
    fl_color(kBackground);
    fl_rectf(ox, oy, lx, ly);
    if (!respar || lx <= 0 || ly <= 0)
        return;

    fl_color(kGrid);
    fl_line_style(FL_SOLID);
    fl_line(ox + 2, oy + ly / 2, ox + lx - 2, oy + ly / 2);
    frequencyline(1000.0f);
    for (int i = 1; i < 10; ++i) {
        if (i == 1)
            fl_line_style(FL_SOLID);
        else if (i == 5)
            fl_line_style(FL_DASH);
        else
            fl_line_style(FL_DOT);
        frequencyline(i * 100.0f);
        frequencyline(i * 1000.0f);
    }
    fl_line_style(FL_SOLID);
    frequencyline(10000.0f);
    fl_line_style(FL_DOT);
    frequencyline(20000.0f);
    if (ly >= 30) {
        for (int i = 1; i < 10; ++i) {
            const int ty = oy + i * ly / 10;
            fl_line(ox + 2, ty, ox + lx - 2, ty);
        }
    }

    fl_color(kCurve);
    fl_line_style(FL_SOLID);
    // Levels scale by height / 128 and are measured from the bottom: at a height of 256, level 64
    // gives 128, right on the grid's middle line.
    int oldy = ly * respar->respoint[0] / 128;
    for (int k = 1; k < Resonance::kPoints; ++k) {
        const int newy = ly * respar->respoint[k] / 128;
        const int kx = ox + k * lx / Resonance::kPoints;
        fl_line(kx - 1, oy + ly - oldy, kx, oy + ly - newy);
        oldy = newy;
    }
}

int ResonanceGraph::pointat(double mx) const
{
    // At a width of 768, three columns share a point: column 100 gives 33.
    return static_cast<int>(mx / w() * Resonance::kPoints);
}

int ResonanceGraph::levelat(double my) const
{
    // Row 0 gives 127. At a height of 256 the last row gives 1, since 255 / 256 * 127 is cut to
    // 126.
    return 127 - static_cast<int>(my / h() * 127.0);
}

void ResonanceGraph::stroke(int mx, int my, bool neutral)
{
    if (!respar || w() <= 0 || h() <= 0)
        return;
    // The right edge itself is allowed: it names point 256, which setpoint
    // ignores.
    mx = std::clamp(mx, 0, w());
    my = std::clamp(my, 0, h() - 1);
    if (lastx < 0 || mx == lastx) {
        respar->setpoint(pointat(mx), static_cast<unsigned char>(neutral ? kNeutral : levelat(my)));
    } else {
        int xa = lastx, ya = lasty, xb = mx, yb = my;
        // Ordered left to right so that count is positive; the rows swap along with the columns to
        // keep the line's slope.
        if (xa > xb) {
            std::swap(xa, xb);
            std::swap(ya, yb);
        }
        const int count = xb - xa;
        for (int i = 0; i < count; ++i) {
            const double level = ya + static_cast<double>(yb - ya) * i / count;
            respar->setpoint(pointat(xa + i),
                             static_cast<unsigned char>(neutral ? kNeutral : levelat(level)));
        }
    }
    lastx = mx;
    lasty = my;
    redraw();
}

void ResonanceGraph::endstroke()
{
    // Without this the next press would draw a line from where this stroke ended.
    lastx = -1;
    if (changedwidget) {
        changedwidget->do_callback();
        if (applybutton) {
            applybutton->color(kPending);
            applybutton->redraw();
        }
    }
}

int ResonanceGraph::handle(int event)
{
    const int mx = Fl::event_x() - x();
    const int my = Fl::event_y() - y();
    if (respar && mx >= 0 && mx < w() && my >= 0 && my < h()) {
        if (khzoutput)
            khzoutput->value(respar->freqatpos(static_cast<float>(mx) / w()) / 1000.0);
        // The top row reads +max_db and the middle 0: with max_db 30, row 64 of 256 reads 15.
        if (dboutput)
            dboutput->value((1.0 - 2.0 * my / h()) * respar->max_db);
    }
    switch (event) {
    case FL_PUSH:
    case FL_DRAG:
        stroke(mx, my, Fl::event_button() == FL_RIGHT_MOUSE);
        break;
    case FL_RELEASE:
        endstroke();
        break;
    default:
        break;
    }
    // Accepting FL_ENTER makes FLTK send FL_MOVE as well, so the read-outs follow the mouse with
    // no button held.
    return 1;
}
