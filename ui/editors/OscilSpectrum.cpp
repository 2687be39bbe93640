#include "ui/editors/OscilSpectrum.h"

#include "engine/core/globals.h"
#include "engine/notes/OscilGen.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <vector>

void OscilSpectrum::init(OscilGen* oscil_, int showbase_, Master* master_)
{
    oscil = oscil_;
    showbase = showbase_;
    master = master_;
}

int OscilSpectrum::barcount(int width, int oscilsize)
{
    return std::max(0, std::min(width / 2 - 1, oscilsize / 2));
}

int OscilSpectrum::barheight(float v, int height)
{
    if (!(v > 0.001f))
        return 0;
    return static_cast<int>((height - 2) * (20.0 * std::log10(v) / 60.0 + 1.0));
}

void OscilSpectrum::draw()
{
    const int ox = x(), oy = y(), lx = w(), ly = h();
    const int n = barcount(lx, synth_oscil_size);
    std::vector<float> spc(n, 0.0f);
    if (oscil && n > 0) {
        // The magnitudes come from the oscillator's cached spectra, which a
        // plain render first brings up to date with the fields (an edit
        // leaves them stale until the next render or build).
        std::vector<float> smps(synth_oscil_size);
        oscil->renderplain(smps.data(), -1.0f);
        oscil->harmonicspectrum(n, spc.data(), showbase != 0);
    }

    float max = 0.0f;
    for (float v : spc)
        max = std::max(max, std::fabs(v));
    if (max < 0.000001f)
        max = 1.0f;
    max *= 1.05f;

    const Fl_Widget* p = parent() ? static_cast<const Fl_Widget*>(parent()) : this;
    const bool on = active_r();
    fl_color(on ? p->selection_color() : p->color());
    fl_line_style(FL_DOT);
    // 10 dB steps of the 60 dB scale, each on an odd row.
    for (int k = 1; k < 6; ++k) {
        const int gy = oy - 1 + 2 * ((k * ly * 10 / 60) / 2);
        fl_line(ox, gy, ox + lx - 2, gy);
    }
    for (int i = 2; i < n; ++i) {
        // Every tenth harmonic solid.
        fl_line_style(i % 10 == 1 ? FL_SOLID : FL_DOT);
        const int gx = ox + 2 * (i - 1);
        fl_line(gx, oy + 2, gx, oy + ly - 2);
    }

    fl_color(on ? p->labelcolor() : p->color());
    fl_line_style(FL_SOLID);
    for (int k = 0; k < n; ++k) {
        const int height = barheight(spc[k] / max, ly);
        if (height > 0) {
            const int bx = ox + 2 + 2 * k;
            fl_line(bx, oy + ly - 2 - height, bx, oy + ly - 2);
        }
    }
    fl_line_style(0);
}
