// The test framework comes before the X headers, whose macros clash with its names.
#include <gtest/gtest.h>

#include "ui/EQGraph.h"

#include "UiTestDisplay.h"
#include "engine/core/globals.h"
#include "engine/effects/EffectMgr.h"

#include <FL/Fl_Double_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Draws the graph into an offscreen buffer and reads the pixels back.
struct Drawing {
    int w, h;
    std::vector<unsigned char> rgb;
    bool is(int x, int y, int r, int g, int b) const
    {
        const unsigned char* p = &rgb[3 * (y * w + x)];
        return p[0] == r && p[1] == g && p[2] == b;
    }
    bool yellow(int x, int y) const { return is(x, y, 255, 255, 0); }
};

Drawing draw(EQGraph& graph)
{
    Drawing d{graph.w(), graph.h(), {}};
    d.rgb.resize(3 * d.w * d.h);
    Fl_Offscreen off = fl_create_offscreen(d.w, d.h);
    fl_begin_offscreen(off);
    graph.draw();
    fl_read_image(d.rgb.data(), 0, 0, d.w, d.h);
    fl_end_offscreen();
    fl_delete_offscreen(off);
    return d;
}

class EQGraphTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        rate = synth_sample_rate;
        window = std::make_unique<Fl_Double_Window>(300, 100);
    }
    void TearDown() override { synth_sample_rate = rate; }
    int rate = 44100;
    std::unique_ptr<Fl_Double_Window> window;
};

TEST_F(EQGraphTest, WithoutAnEqTheCurveIsFlatAtHalfHeight)
{
    EffectMgr reverb(0, nullptr);
    reverb.selecteffect(1);
    auto* graph = new EQGraph(0, 0, 190, 75);
    window->end();
    graph->init(&reverb);
    const Drawing d = draw(*graph);
    const int row = 75 - 75 / 2;
    int onrow = 0, elsewhere = 0;
    for (int y = 0; y < d.h; ++y)
        for (int x = 0; x < d.w; ++x)
            if (d.yellow(x, y))
                ++(y == row ? onrow : elsewhere);
    EXPECT_GT(onrow, 180);
    EXPECT_EQ(elsewhere, 0);
}

TEST_F(EQGraphTest, CurveEndsAtHalfTheSampleRate)
{
    synth_sample_rate = 8000;
    auto* graph = new EQGraph(0, 0, 190, 75);
    window->end();
    const Drawing d = draw(*graph);
    int last = -1;
    for (int x = 0; x < d.w; ++x)
        for (int y = 0; y < d.h; ++y)
            if (d.yellow(x, y))
                last = x;
    // 20 * 1000^(i/190) passes 4000 Hz after i = 190 * log(200) / log(1000).
    EXPECT_GE(last, 143);
    EXPECT_LE(last, 146);
}

TEST_F(EQGraphTest, ABoostedBandAboveTheTopIsSkipped)
{
    EffectMgr eq(0, nullptr);
    eq.selecteffect(7);
    eq.setparam(10, 7);  // peak
    eq.setparam(11, 64); // about 600 Hz
    eq.setparam(12, 127);
    eq.setparam(13, 100);
    auto* graph = new EQGraph(0, 0, 190, 75);
    window->end();
    graph->init(&eq);
    graph->maxdB = 5; // the peak rises far beyond the top edge
    const Drawing d = draw(*graph);
    for (int x = 0; x < d.w; ++x)
        EXPECT_FALSE(d.yellow(x, 0)) << x;
    int drawn = 0;
    for (int x = 0; x < d.w; ++x)
        for (int y = 0; y < d.h; ++y)
            drawn += d.yellow(x, y);
    EXPECT_GT(drawn, 20);
}

TEST_F(EQGraphTest, LowGraphsHaveNoLevelGrid)
{
    // Row k*h/6 of the level grid: dotted across the width when drawn, in
    // the white that the last (10 kHz) frequency line left; only the
    // crossings of the frequency lines otherwise.
    struct Case {
        int h;
        bool grid;
    } cases[] = {{17, false}, {18, true}, {75, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.h);
        auto* graph = new EQGraph(0, 0, 190, c.h);
        window->add(graph);
        synth_sample_rate = 100; // no curve at all
        const Drawing d = draw(*graph);
        const int row = static_cast<int>(c.h / 6.0f);
        int lit = 0;
        for (int x = 0; x < d.w; ++x)
            lit += d.is(x, row, 0, 70, 150) ? 0 : 1;
        if (c.grid)
            EXPECT_GT(lit, 60);
        else
            EXPECT_LT(lit, 40);
        window->remove(graph);
        delete graph;
    }
}

} // namespace

// A host thread retypes the slot (EQ, none, reverb, EQ again, as loads and
// the host's edits do) and moves its bands while the graph redraws on this
// thread: each redraw reads one whole curve of whatever the slot holds.
TEST_F(EQGraphTest, RedrawsWhileAnotherThreadChangesTheEffectType)
{
    std::mutex cell;
    EffectMgr slot(1, &cell);
    slot.selecteffect(7);
    auto* graph = new EQGraph(0, 0, 190, 75);
    graph->init(&slot);
    window->end();

    std::atomic<bool> stop{false};
    std::atomic<int> changes{0};
    std::atomic<int> drawn{0};
    std::thread host([&] {
        // Changes before the first draw would race with nothing.
        while (drawn.load() == 0 && !stop)
            std::this_thread::yield();
        const int types[] = {7, 0, 7, 1, 7, 8};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (int i = 0; !stop && std::chrono::steady_clock::now() < deadline && i < 300; ++i) {
            slot.selecteffect(types[i % 6]);
            slot.setparam(10, 1);                                   // band 0: a low-pass
            slot.setparam(11, static_cast<unsigned char>(i % 128)); // its frequency
            changes.fetch_add(1);
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (changes < 300 && std::chrono::steady_clock::now() < deadline) {
        draw(*graph);
        ++drawn;
    }
    stop = true;
    host.join();
    EXPECT_GT(drawn, 0);
    EXPECT_GT(changes, 0);
}
