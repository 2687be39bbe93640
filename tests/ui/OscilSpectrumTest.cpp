#include "ui/editors/OscilSpectrum.h"

// Before the toolkit's drawing header, whose X headers define None.
#include <gtest/gtest.h>

#include "UiTestDisplay.h"
#include "engine/core/globals.h"
#include "engine/filters/FFTengine.h"
#include "engine/notes/OscilGen.h"
#include "ui/editors/Oscilloscope.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// A display alone in a window, inside a group with the colours it draws
// with; after the window has drawn, its pixels are read back.
class DisplayFixture {
  public:
    DisplayFixture(int w, int h, Fl_Color selection, Fl_Color label)
    {
        window = std::make_unique<Fl_Double_Window>(w + 20, h + 20);
        auto* group = new Fl_Group(0, 0, w + 20, h + 20);
        group->box(FL_FLAT_BOX);
        group->color(32);
        group->selection_color(selection);
        group->labelcolor(label);
    }
    template <class Display> Display* add(Display* display)
    {
        Fl_Group::current()->end();
        window->end();
        window->show();
        uitestwait([&] { return window->visible() != 0; });
        for (int i = 0; i < 10; ++i)
            Fl::wait(0.01);
        window->make_current();
        display->redraw();
        Fl::flush();
        return display;
    }
    // RGB of the window's pixels.
    std::vector<unsigned char> read()
    {
        window->make_current();
        std::vector<unsigned char> rgb(window->w() * window->h() * 3);
        fl_read_image(rgb.data(), 0, 0, window->w(), window->h());
        return rgb;
    }
    bool is(const std::vector<unsigned char>& rgb, int x, int y, Fl_Color c) const
    {
        unsigned char r, g, b;
        Fl::get_color(c, r, g, b);
        const unsigned char* p = &rgb[(y * window->w() + x) * 3];
        return p[0] == r && p[1] == g && p[2] == b;
    }
    std::unique_ptr<Fl_Double_Window> window;
};

constexpr Fl_Color kGrid = 218, kBars = 63;

class OscilSpectrumTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        oscil = std::make_unique<OscilGen>(&fft, nullptr, nullptr);
    }
    FFTengine fft{synth_oscil_size};
    std::unique_ptr<OscilGen> oscil;
};

TEST_F(OscilSpectrumTest, BarCountAndHeightScale)
{
    const struct {
        int width, oscilsize, bars;
    } counts[] = {{100, 1024, 49}, {350, 1024, 174}, {350, 256, 128}, {2, 1024, 0}, {1, 1024, 0}};
    for (const auto& c : counts) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(OscilSpectrum::barcount(c.width, c.oscilsize), c.bars);
    }
    // 60 dB span: full height at 0 dB, a third less per 20 dB, none at -60.
    EXPECT_EQ(OscilSpectrum::barheight(1.0f, 62), 60);
    EXPECT_EQ(OscilSpectrum::barheight(0.1f, 62), 40);
    EXPECT_EQ(OscilSpectrum::barheight(0.01f, 62), 20);
    EXPECT_EQ(OscilSpectrum::barheight(0.001f, 62), 0);
    EXPECT_EQ(OscilSpectrum::barheight(0.0f, 62), 0);
}

TEST_F(OscilSpectrumTest, HundredPixelsShowAtMost49Bars)
{
    for (unsigned char& m : oscil->mag)
        m = 127;
    DisplayFixture f(100, 50, kGrid, kBars);
    auto* display = f.add(new OscilSpectrum(10, 10, 100, 50));
    display->init(oscil.get(), 0, nullptr);
    display->redraw();
    Fl::flush();
    const std::vector<unsigned char> rgb = f.read();
    // The bottom row of the bars: one pixel for each bar drawn.
    const int row = 10 + 50 - 3;
    int bars = 0, last = -1;
    for (int x = 0; x < f.window->w(); ++x)
        if (f.is(rgb, x, row, kBars)) {
            ++bars;
            last = x;
        }
    EXPECT_GT(bars, 40);
    EXPECT_LE(bars, 49);
    EXPECT_LT(last, 10 + 100) << "no bar past the display";
    EXPECT_TRUE(f.is(rgb, 10 + 2, row, kBars)) << "harmonic 1 at 2 pixels";
    EXPECT_FALSE(f.is(rgb, 10 + 3, row, kBars)) << "bars stand 2 pixels apart";
}

TEST_F(OscilSpectrumTest, OutputFollowsAnEditBeforeAnyRebuild)
{
    // An edit that the editor only redraws for: the spectrum must not show
    // the oscillator as it was before the edit.
    DisplayFixture f(100, 50, kGrid, kBars);
    auto* display = f.add(new OscilSpectrum(10, 10, 100, 50));
    display->init(oscil.get(), 0, nullptr);
    oscil->base_function = 3; // a saw has every harmonic
    display->redraw();
    Fl::flush();
    const std::vector<unsigned char> rgb = f.read();
    EXPECT_TRUE(f.is(rgb, 10 + 2 + 2 * 4, 10 + 50 - 3, kBars)) << "harmonic 5 of the saw";
}

constexpr Fl_Color kTrace = 71, kScopeGrid = 179;

TEST_F(OscilSpectrumTest, ScopeGridNeedsWidth)
{
    // A silent oscillator draws a flat trace on the middle row; every other
    // grid pixel in a 20-pixel-high scope belongs to a vertical line.
    for (unsigned char& m : oscil->mag)
        m = 64;
    const struct {
        int width, lines;
    } cases[] = {{47, 0}, {48, 15}, {160, 15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        DisplayFixture f(c.width, 20, kTrace, kScopeGrid);
        auto* scope = f.add(new Oscilloscope(10, 10, c.width, 20));
        scope->init(oscil.get(), nullptr);
        scope->redraw();
        Fl::flush();
        const std::vector<unsigned char> rgb = f.read();
        const int middle = 10 + 19 / 2;
        int lines = 0;
        for (int x = 10; x < 10 + c.width; ++x) {
            bool line = false;
            for (int y = 10; y < 10 + 20; ++y)
                line = line || (y != middle && f.is(rgb, x, y, kScopeGrid));
            lines += line;
        }
        EXPECT_EQ(lines, c.lines);
        EXPECT_TRUE(f.is(rgb, 10 + c.width / 2 + 1, middle, kTrace) ||
                    f.is(rgb, 10 + c.width / 2, middle, kTrace))
            << "the silent trace lies on the middle row";
    }
}

TEST_F(OscilSpectrumTest, ScopeTracePeaksNearTheEdges)
{
    // A sine fills 1/1.05 of the half height above and below the middle.
    DisplayFixture f(128, 101, kTrace, kScopeGrid);
    auto* scope = f.add(new Oscilloscope(10, 10, 128, 101));
    scope->init(oscil.get(), nullptr);
    scope->redraw();
    Fl::flush();
    const std::vector<unsigned char> rgb = f.read();
    int top = 1000, bottom = -1;
    for (int y = 0; y < f.window->h(); ++y)
        for (int x = 10; x < 10 + 128; ++x)
            if (f.is(rgb, x, y, kTrace)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    const int middle = 10 + 50;
    EXPECT_NEAR(middle - top, 47, 1); // 100 / 2.1
    EXPECT_NEAR(bottom - middle, 47, 1);
    EXPECT_EQ(Oscilloscope::traceheight(1.0f, 1.0f, 100), 47);
    EXPECT_EQ(Oscilloscope::traceheight(-0.5f, 1.0f, 100), -23);
    EXPECT_EQ(Oscilloscope::traceheight(0.5f, 0.0f, 100), 23) << "silence scales as 1";
}

} // namespace
