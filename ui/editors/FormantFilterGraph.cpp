/*
 * Paints a filter's formant response back to front: background, grid, the selected formant's
 * marker and readouts, then the curve. init only stores pointers, so each draw reads the vowel,
 * the formant and the filter parameters afresh, and a change shows at the next repaint.
 * Frequencies become columns through FilterParams::posoffreq, and decibels become heights through
 * responsey.
 */
#include "ui/editors/FormantFilterGraph.h"

#include "engine/parameters/FilterParams.h"

#include <FL/fl_draw.H>

#include <cmath>
#include <cstdio>

namespace {
constexpr Fl_Color kBackground = 56; // black
constexpr Fl_Color kGrid = 49;
constexpr Fl_Color kFormant = 95;  // yellow
constexpr Fl_Color kResponse = 88; // red
} // namespace

FormantFilterGraph::FormantFilterGraph(int x, int y, int w, int h, const char* label)
    : Fl_Box(x, y, w, h, label), points(w > 0 ? w : 0, 0.0f)
{
    box(FL_THIN_DOWN_BOX);
}

FormantFilterGraph::~FormantFilterGraph() = default;

void FormantFilterGraph::init(FilterParams* pars_, int* vowelref_, int* formantref_)
{
    pars = pars_;
    vowelref = vowelref_;
    formantref = formantref_;
}

// The cast truncates toward zero: with h = 200, 0 dB gives 100 and 15 dB gives 150, while a level
// just under -30 dB still gives 0.
int FormantFilterGraph::responsey(float db, int h)
{
    // 1/30 as a float constant: a dB scale of +-30 over half the height.
    const float scale = 1.0f / 30.0f;
    return static_cast<int>(h * (db * scale + 1.0f) * 0.5);
}

// The caller sets colour and line style first and makes sure pars is not null. A frequency exactly
// on either edge gets no line.
void FormantFilterGraph::frequencyline(float f) const
{
    const float p = pars->posoffreq(f);
    if (p > 0.0f && p < 1.0f) {
        const int lx = x() + static_cast<int>(p * w());
        fl_line(lx, y(), lx, y() + h());
    }
}

void FormantFilterGraph::draw()
{
    const int ox = x(), oy = y(), lx = w(), ly = h();
    fl_color(kBackground);
    fl_rectf(ox, oy, lx, ly);
    // The background is already painted here, so a graph without its pointers shows as a plain
    // black box.
    if (!pars || !vowelref || !formantref || lx <= 0 || ly <= 0)
        return;

    fl_color(kGrid);
    fl_line_style(FL_SOLID);
    frequencyline(1000.0f);
    // Each pass draws one line in the hundreds and one in the thousands, so i = 5 dashes both 500
    // Hz and 5 kHz.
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
        fl_line_style(FL_DOT);
        for (int i = 1; i < 10; ++i) {
            const int ty = oy + static_cast<int>(i * ly / 10.0);
            fl_line(ox + 2, ty, ox + lx - 2, ty);
        }
    }
    fl_line_style(FL_SOLID);

    const int nvowel = *vowelref;
    const int nformant = *formantref;
    const bool vowelok = nvowel >= 0 && nvowel < FilterParams::kVowels;
    // The indices are checked before the arrays are read. A formant at or past num_formants loses
    // its marker and readouts, but the vowel's curve is still drawn.
    if (vowelok && nformant >= 0 && nformant < FilterParams::kMaxFormants && nformant < pars->num_formants) {
        const FilterParams::Formant& formant = pars->vowel[nvowel].formant[nformant];
        fl_color(kFormant);
        fl_font(FL_HELVETICA, 10);
        const float freq = pars->formantfreq(formant.freq);
        fl_line_style(FL_DASH);
        frequencyline(freq);
        fl_line_style(FL_SOLID);
        char text[32];
        std::snprintf(text, sizeof(text), "%.2f kHz", freq * 0.001);
        fl_draw(text, ox + 1, oy + 1, 40, 12, FL_ALIGN_LEFT, nullptr, 0);
        const float amp = pars->formantamp(formant.amp);
        // The 1e-9 keeps the logarithm finite: an amplitude of 0 reads as -180 dB plus the filter
        // gain.
        std::snprintf(text, sizeof(text), "%d dB",
                      static_cast<int>(20.0 * std::log10(amp + 1e-9) + pars->gaindb()));
        fl_draw(text, ox + 1, oy + 15, 40, 12, FL_ALIGN_LEFT, nullptr, 0);
    }
    if (!vowelok)
        return;

    // The graph may have been widened since it was built.
    if (points.size() < static_cast<size_t>(lx))
        points.resize(lx);
    // The vector never shrinks, so after narrowing only its first lx entries belong to the curve.
    pars->formantresponse(nvowel, lx, points.data());
    fl_color(kResponse);
    fl_line_style(FL_SOLID);
    int oldy = responsey(points[0], ly);
    for (int i = 1; i < lx; ++i) {
        const int newy = responsey(points[i], ly);
        // A segment needs both ends inside the graph, so the curve breaks off where it leaves the
        // range instead of running along the edge. Heights count from the bottom, hence the
        // subtraction from oy + ly.
        if (oldy >= 0 && oldy < ly && newy >= 0 && newy < ly)
            fl_line(ox + i - 1, oy + ly - oldy, ox + i, oy + ly - newy);
        oldy = newy;
    }
}
