/*
 * Paints the grid and the response curve in widget coordinates, back to front: background, middle
 * line, frequency lines, level lines, curve. The frequency lines and the curve use the same
 * logarithmic scale, so a peak at 1 kHz stands on the 1 kHz line. Heights are counted up from the
 * bottom edge and turned into screen rows only when a line is drawn.
 */
#include "ui/EQGraph.h"

#include "engine/core/globals.h"
#include "engine/effects/EffectMgr.h"

#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <vector>

EQGraph::EQGraph(int x, int y, int w, int h, const char* label) : Fl_Box(x, y, w, h, label) {}

void EQGraph::drawfreqline(float freq, int type)
{
    fl_color(FL_GRAY);
    // Keeps the logarithm defined for zero and negative input; the position then falls left of the
    // edge and no line is drawn.
    if (freq < 0.00001f)
        freq = 0.00001f;
    // log1000(f / 20): 20 Hz at the left edge, 20 kHz at the right.
    const float p = std::log(0.05f * freq) / std::log(1000.0f);
    switch (type) {
    case 0:
        if (active_r())
            fl_color(FL_WHITE);
        else
            fl_color(205, 205, 205);
        fl_line_style(FL_SOLID);
        break;
    case 1:
        fl_line_style(FL_DOT);
        break;
    case 2:
        fl_line_style(FL_DASH);
        break;
    default:
        break;
    }
    // Both edges are excluded, so 20 Hz itself draws nothing. In a graph 190 wide, 100 Hz gives p
    // = log(5) / log(1000) = 0.233 and column 44.
    if (p > 0.0f && p < 1.0f) {
        const int px = x() + static_cast<int>(p * w());
        fl_line(px, y(), px, y() + h());
    }
}

int EQGraph::responserow(float freq) const
{
    const float db = eff ? eff->eqresponse(freq) : 0.0f;
    // With h = 75 and maxdB = 30, 0 dB gives 37 and +15 dB gives 75 * 1.5 * 0.5, cut to 56.
    return static_cast<int>(h() * (1.0f + db / maxdB) * 0.5f);
}

void EQGraph::draw()
{
    const int ox = x(), oy = y(), lx = w(), ly = h();
    const bool active = active_r();

    if (active)
        fl_color(0, 70, 150);
    else
        fl_color(80, 120, 160);
    fl_rectf(ox, oy, lx, ly);

    fl_color(FL_GRAY);
    fl_line_style(FL_SOLID);
    fl_line(ox + 2, oy + ly / 2, ox + lx - 2, oy + ly / 2);

    // Decade lines solid, the fives dashed, the rest dotted.
    for (int i = 1; i < 10; ++i) {
        if (i == 1) {
            // There is no 10 Hz line, as it would lie left of the 20 Hz edge.
            drawfreqline(i * 100.0f, 0);
            drawfreqline(i * 1000.0f, 0);
        } else if (i == 5) {
            drawfreqline(i * 10.0f, 2);
            drawfreqline(i * 100.0f, 2);
            drawfreqline(i * 1000.0f, 2);
        } else {
            drawfreqline(i * 10.0f, 1);
            drawfreqline(i * 100.0f, 1);
            drawfreqline(i * 1000.0f, 1);
        }
    }
    drawfreqline(10000.0f, 0);

    fl_line_style(FL_DOT);
    // Six divisions give five lines, 10 dB apart when maxdB is 30; a widget under 18 pixels high
    // gets none.
    const int lines = ly < 18 ? 0 : 6;
    for (int k = 1; k < lines; ++k) {
        const int row = oy + static_cast<int>(k * (static_cast<float>(ly) / lines));
        fl_line(ox + 2, row, ox + lx - 2, row);
    }

    if (active)
        fl_color(FL_YELLOW);
    else
        fl_color(200, 200, 80);
    fl_line_style(FL_SOLID);
    const int halfrate = synth_sample_rate / 2;
    // The whole curve in one read of the slot, which another thread may
    // retype meanwhile: column 0 at 20 Hz, then three decades across.
    std::vector<float> freqs(static_cast<std::size_t>(std::max(lx, 1)));
    std::vector<float> db(freqs.size());
    for (int i = 0; i < lx; ++i)
        freqs[static_cast<std::size_t>(i)] = 20.0f * std::pow(1000.0f, static_cast<float>(i) / lx);
    if (eff)
        eff->eqresponse(freqs.data(), db.data(), lx);
    else
        std::fill(db.begin(), db.end(), 0.0f);
    auto row = [&](int i) {
        return static_cast<int>(h() * (1.0f + db[static_cast<std::size_t>(i)] / maxdB) * 0.5f);
    };
    // Valid even at zero width, because the vectors hold at least one element.
    int prev = row(0);
    for (int i = 1; i < lx; ++i) {
        const float freq = freqs[static_cast<std::size_t>(i)];
        // The curve ends at half the sample rate, even if the axis goes on.
        if (freq > halfrate)
            break;
        const int cur = row(i);
        // A segment with either end outside the widget is left out whole; prev still advances, so
        // the curve resumes once it is back in range.
        if (prev >= 0 && prev < ly && cur >= 0 && cur < ly)
            fl_line(ox + i - 1, oy + ly - prev, ox + i, oy + ly - cur);
        prev = cur;
    }
    fl_line_style(FL_SOLID);
}
