/*
 * Draws one period of an oscillator as a line trace scaled to its own peak. Every draw fetches
 * synth_oscil_size samples, finds the largest magnitude, paints background and grid, then joins
 * one sample per pixel column. Without an oscillator the samples stay zero and the trace is flat.
 */
#include "ui/editors/Oscilloscope.h"

#include "engine/core/globals.h"
#include "engine/notes/OscilGen.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <cmath>
#include <vector>

void Oscilloscope::init(OscilGen* oscil_, Master* master_)
{
    oscil = oscil_;
    master = master_;
}

void Oscilloscope::init(OscilGen* oscil_, int showbase_, int phase_, Master* master_)
{
    init(oscil_, master_);
    showbase = showbase_;
    phase = phase_;
}

int Oscilloscope::traceheight(float sample, float max, int rows)
{
    if (max < 0.00001f)
        max = 1.0f;
    // The two negative factors cancel, so positive samples give positive heights. Sample 1 with
    // max 1 and 130 rows gives 130 / 2 / 1.05 = 61.9, cut to 61.
    const double scale = 1.0 / (-1.05 * max);
    return static_cast<int>(sample * scale * rows * -0.5);
}

void Oscilloscope::draw()
{
    const int ox = x(), oy = y(), lx = w(), ly = h();
    const int n = synth_oscil_size;
    std::vector<float> smps(n, 0.0f);
    if (oscil) {
        if (showbase)
            oscil->basefunctionsamples(smps.data());
        else
            oscil->renderplain(smps.data(), -1.0f);
    }

    if (damage() != FL_DAMAGE_CHILD) {
        fl_color(0, 0, 0);
        fl_rectf(ox, oy, lx, ly - 1);
    }

    float max = 0.0f;
    for (float s : smps)
        max = std::max(max, std::fabs(s));

    const Fl_Widget* p = parent() ? static_cast<const Fl_Widget*>(parent()) : this;
    const bool on = active_r();
    fl_color(on ? p->labelcolor() : p->color());
    fl_line_style(FL_DASH);
    // Below 48 pixels the 16 divisions would be under 3 pixels apart, so they are left out.
    if (lx >= 48)
        for (int i = 1; i < 16; ++i) {
            const int gx = ox + i * lx / 16;
            fl_line(gx, oy + 2, gx, oy + ly - 3);
        }
    if (ly - 1 >= 24)
        for (int i = 1; i < 8; ++i) {
            const int gy = oy + i * (ly - 1) / 8;
            fl_line(ox + 2, gy, ox + lx - 2, gy);
        }
    const int middle = oy + (ly - 1) / 2;
    fl_line_style(FL_SOLID, 1);
    fl_line(ox + 2, middle, ox + lx - 2, middle);

    fl_color(on ? p->selection_color() : p->labelcolor());
    // The phase moves the start of the drawn period by (phase - 64) / 128.
    const int shift = static_cast<int>(((phase - 64) / 128.0 + 1.0) * n);
    int previous = 0;
    for (int i = 0; i < lx; ++i) {
        const int k = static_cast<int>(static_cast<long long>(i) * n / lx);
        // `shift` includes one whole period to keep the index positive: phase 64 gives n, which
        // wraps to 0, and phase 0 gives n / 2.
        const int row = traceheight(smps[(k + shift) % n], max, ly - 1);
        if (i > 0)
            fl_line(ox + i - 1, middle - previous, ox + i, middle - row);
        previous = row;
    }
    fl_line_style(0);
}
