/*
 * Keeps two texts, a formatted number and a tooltip, and lets textmode choose which one is
 * measured and painted. Each change sets the mode first and then calls fittext, which resizes the
 * window, so draw only has to fill the size it finds.
 */
#include "ui/TipWin.h"

#include "engine/core/Util.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <cstdio>

namespace {

constexpr Fl_Color kBorderColour = 175;
constexpr Fl_Color kTextColour = 56;
// Text inset inside the border; the window is made 8 pixels wider than the
// text so the wrap width inside the inset never falls below the measured
// width.
constexpr int kMargin = 3;
constexpr int kExtraWidth = 8;

} // namespace

TipWin::TipWin() : Fl_Menu_Window(1, 1)
{
    std::snprintf(valuetext_, sizeof valuetext_, "%s", "X.XX");
    set_override();
    border(0);
    // Closes the group that the window's constructor opened, so widgets made later don't become
    // its children.
    end();
}

void TipWin::draw()
{
    draw_box(FL_BORDER_BOX, 0, 0, w(), h(), kBorderColour);
    fl_color(kTextColour);
    fl_font(labelfont(), labelsize());
    fl_draw(showntext(), kMargin, kMargin, w() - 2 * kMargin, h() - 2 * kMargin,
            Fl_Align(FL_ALIGN_LEFT | FL_ALIGN_WRAP));
}

const char* TipWin::showntext() const
{
    return textmode ? tooltext_.c_str() : valuetext_;
}

void TipWin::fittext()
{
    fl_font(labelfont(), labelsize());
    int width = w();
    int height = 0;
    // fl_measure takes width as the wrap limit and overwrites it with the measured width.
    fl_measure(showntext(), width, height, 0);
    resize(x(), y(), width + kExtraWidth, height);
    redraw();
}

void TipWin::showvalue(double x)
{
    std::snprintf(valuetext_, sizeof valuetext_, "%.2f", x);
    textmode = 0;
    fittext();
}

void TipWin::settext(const char* text)
{
    tooltext_.assign(text ? text : "");
    if (tooltext_.size() > kMaxText)
        tooltext_.resize(utf8cut(tooltext_.c_str(), kMaxText));
    textmode = 1;
    fittext();
}

void TipWin::showtext()
{
    textmode = 1;
    fittext();
}
