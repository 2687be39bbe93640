/*
 * Draws the profile of one harmonic as a filled curve over its bandwidth band. Each draw asks the
 * parameters for one profile value per pixel column and receives the relative band width in
 * return. Painting runs from back to front: band, grid, centre line, curve, then the dashed band
 * edges, so a changed order would hide parts.
 */
#include "ui/editors/PADnoteHarmonicProfile.h"

#include "engine/parameters/PADnoteParameters.h"

#include <FL/fl_draw.H>

#include <vector>

PADnoteHarmonicProfile::PADnoteHarmonicProfile(int x, int y, int w, int h, const char* label)
    : Fl_Box(x, y, w, h, label)
{
}

int PADnoteHarmonicProfile::bandradius(int w, float b)
{
    // For w = 430 and b = 0.5 this is 429 * 0.5 * 0.5 = 107.25, cut to 107, so the band runs from
    // column 108 to 322 around centre 215.
    return static_cast<int>((w - 1) * static_cast<double>(b) * 0.5);
}

void PADnoteHarmonicProfile::draw()
{
    if (!visible_r() || !pars)
        return;
    const int ox = x(), oy = y(), lx = w(), ly = h();
    // An empty widget would give the profile call a buffer without elements.
    if (lx <= 0 || ly <= 0)
        return;
    const bool on = active_r() != 0;

    std::vector<float> profile(static_cast<size_t>(lx));
    const float b = pars->harmonicprofile(profile.data(), lx);
    const int r = bandradius(lx, b);
    const int c = lx / 2;

    fl_color(on ? fl_rgb_color(220, 220, 220) : fl_rgb_color(160, 165, 165));
    fl_line_style(FL_SOLID);
    for (int i = c - r; i < c + r; ++i)
        fl_line(ox + i, oy, ox + i, oy + ly - 1);

    fl_color(on ? fl_rgb_color(200, 200, 200) : fl_rgb_color(160, 160, 160));
    for (int i = 1; i < 10; ++i) {
        const int kx = static_cast<int>(i * lx * 0.1);
        fl_line(ox + kx, oy, ox + kx, oy + ly - 1);
    }
    for (int i = 1; i < 5; ++i) {
        const int k = static_cast<int>(i * ly * 0.2);
        fl_line(ox, oy + ly - k, ox + lx, oy + ly - k - 1);
    }

    fl_color(fl_rgb_color(120, 120, 120));
    fl_line_style(FL_DOT);
    fl_line(ox + c, oy, ox + c, oy + ly);
    fl_line_style(FL_SOLID);

    int previous = 0;
    for (int i = 0; i < lx; ++i) {
        // Scaled to two rows less than the height, so a profile value of 1 rises 88 rows in a
        // graph 90 high.
        const int v = static_cast<int>((ly - 2) * profile[static_cast<size_t>(i)]);
        fl_color(on ? fl_rgb_color(180, 210, 240) : fl_rgb_color(150, 150, 155));
        fl_line(ox + i, oy + ly - 1, ox + i, oy + ly - 1 - v);
        fl_color(on ? fl_rgb_color(0, 0, 100) : fl_rgb_color(150, 150, 150));
        if (i > 0)
            fl_line(ox + i - 1, oy + ly - 2 - previous, ox + i, oy + ly - 2 - v);
        previous = v;
    }

    fl_color(on ? fl_rgb_color(0, 100, 220) : fl_rgb_color(150, 160, 170));
    fl_line_style(FL_DASH);
    fl_line(ox + c - r, oy, ox + c - r, oy + ly - 1);
    fl_line(ox + c + r, oy, ox + c + r, oy + ly - 1);
    fl_line_style(FL_SOLID);
}
