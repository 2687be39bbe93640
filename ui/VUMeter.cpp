#include "ui/VUMeter.h"

#include "engine/core/Master.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <cstdio>

VUMeter::VUMeter(int x, int y, int w, int h, const char* label) : Fl_Box(x, y, w, h, label) {}

VUMeter::~VUMeter()
{
    // The timer holds a bare pointer to this meter, so a pending tick would otherwise run on a
    // destroyed object.
    Fl::remove_timeout(tick, this);
}

void VUMeter::init(Master* master_, int npart_)
{
    master = master_;
    npart = npart_;
}

float VUMeter::todb(float value)
{
    // 20 ln(v) / ln(10)
    return 20.0f * std::log(value) * 0.4342944819021288f;
}

float VUMeter::barlevel(float value)
{
    // Maps -48 dB to 0 and 0 dB to 1: a level of 0.1 is -20 dB, giving 28 / 48 = 0.58. Zero gives
    // minus infinity, and the negated test below catches that as well as NaN, which fails every
    // comparison.
    const float level = (todb(value) + kRange) / kRange;
    // A silent (0) or damaged level reads as the empty bar.
    if (!(level > 0.0f))
        return 0.0f;
    return level > 1.0f ? 1.0f : level;
}

bool VUMeter::holdlabel(float value, char* text)
{
    const float db = todb(value);
    if (!(db > kLabelFloor))
        return false;
    // The cast cuts toward zero, so -6.9 dB reads "-6dB" and -0.5 dB reads "0dB".
    std::snprintf(text, 16, "%ddB", static_cast<int>(db));
    return true;
}

void VUMeter::updatelevels()
{
    if (!master)
        return;
    // Smoothing advances once per draw, not by elapsed time: a jump from 0 to full scale shows
    // 0.4, then 0.64, then 0.784.
    olddbl = smooth(olddbl, barlevel(master->meterpeakl.load(std::memory_order_relaxed)));
    olddbr = smooth(olddbr, barlevel(master->meterpeakr.load(std::memory_order_relaxed)));
    oldrmsdbl = smooth(oldrmsdbl, barlevel(master->meterrmsl.load(std::memory_order_relaxed)));
    oldrmsdbr = smooth(oldrmsdbr, barlevel(master->meterrmsr.load(std::memory_order_relaxed)));
}

void VUMeter::draw()
{
    if (!master)
        return;
    if (npart < 0)
        drawmaster();
    else
        drawpart();
}

void VUMeter::drawmaster()
{
    const int ox = x(), oy = y(), lx = w(), ly = h();
    updatelevels();

    const int W = lx - 35;
    const int half = ly / 2;
    const int rowh = half - 3;
    const int peakr = static_cast<int>(olddbr * W), peakl = static_cast<int>(olddbl * W);
    const int rmsr = static_cast<int>(oldrmsdbr * W), rmsl = static_cast<int>(oldrmsdbl * W);
    const Fl_Color bar = fl_rgb_color(0, 200, 255);

    // The rows leave gaps that nothing else paints: a hold label that was
    // there must not stay after a reset.
    fl_rectf(ox, oy, lx, ly, color());

    // Upper row: right channel; lower row: left channel.
    fl_rectf(ox, oy, peakr, rowh, bar);
    fl_rectf(ox + peakr, oy, W - peakr, rowh, FL_BLACK);
    fl_rectf(ox, oy + half, peakl, rowh, bar);
    fl_rectf(ox + peakl, oy + half, W - peakl, rowh, FL_BLACK);

    // One tick per decibel from the right end, brighter every 5 and 10 dB.
    const float step = W * (-1.0f / kRange);
    for (int i = 1; i <= 48; ++i) {
        const int p = W + static_cast<int>(i * step);
        fl_rectf(ox + p, oy, 1, 2 * half - 3, fl_rgb_color(0, 160, 200));
        if (i % 5 == 0)
            fl_rectf(ox + p, oy, 1, 2 * half - 3, fl_rgb_color(0, 230, 240));
        if (i % 10 == 0)
            fl_rectf(ox + p - 1, oy, 2, 2 * half - 3, fl_rgb_color(0, 225, 255));
    }

    if (rmsr > 2)
        fl_rectf(ox + rmsr - 1, oy, 3, rowh, fl_rgb_color(255, 255, 0));
    if (rmsl > 2)
        fl_rectf(ox + rmsl - 1, oy + half, 3, rowh, fl_rgb_color(255, 255, 0));

    fl_rectf(ox + lx - 33, oy + 1, 32, ly - 4,
             master->meterclip.load(std::memory_order_relaxed) ? fl_rgb_color(250, 10, 10)
                                                               : fl_rgb_color(0, 0, 10));

    // Each hold label stands in its channel's own row of the clip box: the
    // upper one from the box's top, the lower one ending at its bottom, at
    // least a row apart, in the largest face up to 10 whose glyphs fit the
    // row whole. Clipped to its row, nothing of it can reach the other row
    // or the window around the box.
    const int boxx = ox + lx - 33, boxw = 32, boxtop = oy + 1, boxh = ly - 4;
    const int space = std::min(rowh, (boxh - 1) / 2);
    if (space <= 0)
        return;
    Fl_Fontsize size = 10;
    int dx = 0, dy = 0, inkw = 0, inkh = 0;
    for (;; --size) {
        fl_font(FL_HELVETICA_BOLD, size);
        fl_text_extents("-88dB", dx, dy, inkw, inkh);
        if (inkh <= space || size <= 1)
            break;
    }
    char text[16];
    fl_color(FL_WHITE);
    const int rowtop[2] = {boxtop, boxtop + boxh - space};
    const float holds[2] = {master->meterholdr.load(std::memory_order_relaxed),
                            master->meterholdl.load(std::memory_order_relaxed)};
    for (int row = 0; row < 2; ++row) {
        if (!holdlabel(holds[row], text))
            continue;
        fl_text_extents(text, dx, dy, inkw, inkh);
        // The ink right-aligned a pixel inside the box, centred in the row.
        const int tx = boxx + boxw - 1 - (dx + inkw);
        const int baseline = rowtop[row] + (space - inkh) / 2 - dy;
        fl_push_clip(boxx, rowtop[row], boxw, space);
        fl_draw(text, tx, baseline);
        fl_pop_clip();
    }
}

void VUMeter::drawpart()
{
    const int ox = x(), oy = y(), lx = w(), ly = h();
    // This must come before npart is used as an index into the Master's arrays.
    if (npart >= Master::kParts)
        return;
    if (!active_r()) {
        fl_rectf(ox, oy, lx, ly, fl_rgb_color(140, 140, 140));
        const int activity = master->meteractivity[npart].load(std::memory_order_relaxed);
        if (activity != 0) {
            // The 4 keeps small activity visible: with ly = 50, activity 1 adds 0 and still paints
            // 4 pixels.
            const int f = 4 + activity * ly / 255;
            fl_rectf(ox + 2, oy + ly - f, lx - 4, f, FL_BLACK);
        }
        return;
    }
    const float level = barlevel(master->meterpart[npart].load(std::memory_order_relaxed));
    const int e = static_cast<int>(level * (ly - 2));
    fl_rectf(ox, oy + ly - e, lx, e, fl_rgb_color(0, 200, 255));
    fl_rectf(ox, oy, lx, ly - e, FL_BLACK);
    const float step = ly * (-1.0f / kRange);
    for (int i = 1; i <= 48; ++i) {
        // Subtracting the negative step moves down from the top: with ly = 96 the -10 dB line is
        // 20 pixels below oy.
        const int ty = oy - static_cast<int>(i * step);
        if (i % 5 == 0)
            fl_rectf(ox, ty, lx, 1, fl_rgb_color(0, 160, 200));
        if (i % 10 == 0)
            fl_rectf(ox, ty, lx, 1, fl_rgb_color(0, 230, 240));
    }
}

int VUMeter::handle(int event)
{
    switch (event) {
    case FL_SHOW:
        redraw();
        // Removing first keeps a repeated show from leaving two timers running.
        Fl::remove_timeout(tick, this);
        Fl::add_timeout(kPeriod, tick, this);
        break;
    case FL_HIDE:
        Fl::remove_timeout(tick, this);
        break;
    case FL_PUSH:
        if (npart < 0 && master)
            master->resetpeaks();
        break;
    default:
        break;
    }
    return 1;
}

void VUMeter::tick(void* meter)
{
    auto* self = static_cast<VUMeter*>(meter);
    self->redraw();
    Fl::repeat_timeout(kPeriod, tick, meter);
}
