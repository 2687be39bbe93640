/*
 * Draws the overtones as bars at their real positions, with 64 harmonics spanning the width.
 * levels turns the oscillator's spectrum into one relative level per pixel column, and draw turns
 * each level above the threshold into a bar through barheight. The grid goes down first so that
 * the bars cover it.
 */
#include "ui/editors/PADnoteOvertonePosition.h"

#include "engine/core/globals.h"
#include "engine/parameters/PADnoteParameters.h"

#include <FL/fl_draw.H>

#include <cmath>

PADnoteOvertonePosition::PADnoteOvertonePosition(int x, int y, int w, int h, const char* label)
    : Fl_Box(x, y, w, h, label)
{
}

std::vector<float> PADnoteOvertonePosition::levels(PADnoteParameters& pars, int w)
{
    std::vector<float> column(static_cast<size_t>(w > 0 ? w : 0), 0.0f);
    const int n = synth_oscil_size / 2;
    if (w <= 0 || n <= 0)
        return column;
    std::vector<float> spectrum(static_cast<size_t>(n), 0.0f);
    pars.oscil->harmonicspectrum(n, spectrum.data(), 0);

    float m = 0.0f;
    for (float s : spectrum)
        m = std::fmax(m, std::fabs(s));
    // A silent spectrum is divided by 1 instead of by almost zero.
    if (m < 0.000001f)
        m = 1.0f;
    m *= 1.05f;

    for (int i = 1; i < n; ++i) {
        // The steep overtone laws overflow to infinity (or NaN) for high
        // harmonics; such a position must be dropped before it becomes an int.
        const float position = pars.overtonepos(i) * w / 64.0f;
        if (!(position > -1.0f && position < static_cast<float>(w)))
            continue;
        // For w = 525 an overtone at position 10 lands at 82.03, so in column 82. When two
        // overtones share a column, the later one replaces the earlier. The tiny offset keeps an
        // overtone of zero magnitude above the 1e-10 test below, so it still counts as a point to
        // join.
        const int k = static_cast<int>(position);
        if (k >= 0 && k < w)
            column[static_cast<size_t>(k)] = spectrum[static_cast<size_t>(i - 1)] / m + 0.000000001f;
    }

    if (pars.mode == 2) {
        int start = 0;
        for (int i = 1; i < w; ++i) {
            // The last column closes the final segment even when no overtone falls there.
            if (column[static_cast<size_t>(i)] > 1e-10f || i == w - 1) {
                // Both ends are copied before the segment is overwritten. From 0.2 to 0.6 over
                // four columns the loop writes 0.2, 0.3, 0.4 and 0.5; the end column keeps its own
                // value and starts the next segment.
                const int d = i - start;
                const float a = column[static_cast<size_t>(start)];
                const float e = column[static_cast<size_t>(i)];
                for (int j = 0; j < d; ++j) {
                    const float t = static_cast<float>(j) / d;
                    column[static_cast<size_t>(start + j)] = a * (1.0f - t) + e * t;
                }
                start = i;
            }
        }
    }
    return column;
}

int PADnoteOvertonePosition::barheight(float level, int h)
{
    // The level must be above zero, which draw ensures by skipping 0.001 and less. Level 0.1 is
    // -20 dB, two thirds of the height: 66 pixels for h = 100.
    const float db = 20.0f * std::log10(level);
    return static_cast<int>((db / 60.0f + 1.0f) * h);
}

void PADnoteOvertonePosition::draw()
{
    if (!visible_r() || !pars)
        return;
    const int ox = x(), oy = y(), lx = w(), ly = h();

    for (int i = 1; i < 64; ++i) {
        fl_color(fl_rgb_color(200, 200, 200));
        fl_line_style(FL_DOT);
        if (i % 5 == 0)
            fl_line_style(FL_SOLID);
        if (i % 10 == 0)
            fl_color(fl_rgb_color(160, 160, 160));
        const int kx = static_cast<int>(i * static_cast<float>(lx) * 0.015625f);
        fl_line(ox + kx, oy, ox + kx, oy + ly);
    }

    const std::vector<float> column = levels(*pars, lx);
    fl_color(fl_rgb_color(180, 0, 0));
    fl_line_style(FL_SOLID);
    for (int i = 0; i < lx; ++i) {
        const float level = column[static_cast<size_t>(i)];
        if (level <= 0.001f)
            continue;
        fl_line(ox + i, oy + ly - 1 - barheight(level, ly), ox + i, oy + ly - 1);
    }
}
