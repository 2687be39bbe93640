// The learn window across a host's whole-state load: the real library under
// the project's host, the window opened and read back through the X server
// as a person opens and reads it. After the load the window shows the loaded
// options whenever it is shown, and it stays up unless it had rows to lose.

#include "tests/plugin/HostWithEditor.h"
#include "tests/plugin/PluginLibrary.h"
#include "tools/PluginModule.h"
#include "tools/VstHost.h"

#include <gtest/gtest.h>

#include "WindowDriver.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace mrv::host;
using namespace std::chrono_literals;

namespace {

const char kLearnTitle[] = "Midi Learn System";
// The advanced main window's "Midi" button.
constexpr int kMidiButtonX = 258, kMidiButtonY = 81;
// The "Turbo Mode" box of the learn window: its check square sits at the
// left of the widget.
constexpr int kTurboX = 15, kTurboY = 45, kTurboSide = 25;
// The list's first row and a point inside each row's name field.
constexpr int kListY = 75, kRowHeight = 30, kRowNameX = 300;

using mrvtest::chunktext;
using mrvtest::plugin;

bool load(VstHost& host, const std::string& chunk)
{
    return host.dispatch(mrv::vst::PluginOpcode::setChunk, 0, static_cast<std::intptr_t>(chunk.size() + 1),
                         const_cast<char*>(chunk.data())) == 1;
}

// `state` with the learn options branch saying turbo `on`.
std::string withturbo(const std::string& state, bool on)
{
    const std::string off = "<par name=\"turbo\" value=\"0\"/>";
    std::string text = state;
    const auto at = text.find(off);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos && on)
        text.replace(at, off.size(), "<par name=\"turbo\" value=\"1\"/>");
    return text;
}

class LearnWindowLoad : public HostWithEditor {
  protected:
    void SetUp() override
    {
        HostWithEditor::SetUp();
        if (!ready())
            return;
        state = chunktext(*host);
        ASSERT_FALSE(state.empty());
    }

    // Clicks "Midi" and waits for the learn window to be drawn.
    Window openlearn(Window main)
    {
        driver.click(main, kMidiButtonX, kMidiButtonY);
        const Window learn = driver.waitfor(kLearnTitle);
        EXPECT_NE(learn, 0u) << "the learn window was not shown";
        std::this_thread::sleep_for(300ms);
        return learn;
    }

    // Dark pixels in the "Turbo Mode" check square: the check mark adds
    // a few dozen to the frame's.
    int turboink(Window learn) const
    {
        int dark = 0;
        for (int y = kTurboY; y < kTurboY + kTurboSide; ++y)
            for (int x = kTurboX; x < kTurboX + kTurboSide; ++x) {
                const unsigned long p = driver.pixel(learn, x, y);
                if (((p >> 16) & 0xFF) < 80 && ((p >> 8) & 0xFF) < 80 && (p & 0xFF) < 80)
                    ++dark;
            }
        return dark;
    }

    // Rows shown: each row's name field is a white field in the list.
    int rowsshown(Window learn) const
    {
        int n = 0;
        while (n < 10 && driver.pixel(learn, kRowNameX, kListY + n * kRowHeight + 12) == 0xFFFFFFul)
            ++n;
        return n;
    }

    std::string state;
};

// Loaded while the window is up: with no rows before, the window stays and
// shows the loaded rows and turbo on; with rows, the load hides it as it
// is rebuilt, and opened again it shows turbo on too.
TEST_F(LearnWindowLoad, ReopenedOrKeptWindowShowsTheLoadedTurboMode)
{
    const std::vector<mrvtest::Learned> two = {{"Vol p0", 0, 7, 1, 1}, {"Pan p0", 0, 10, 1, 2}};
    struct Case {
        const char* name;
        bool rowsbefore;
    } cases[] = {{"empty window", false}, {"window with rows", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(load(*host, withturbo(c.rowsbefore ? mrvtest::withtable(state, two) : state, false)));
        const Window main = openeditor();
        Window learn = openlearn(main);
        ASSERT_NE(learn, 0u);
        const int unchecked = turboink(learn);
        shot(driver, learn, std::string("learn-before-") + (c.rowsbefore ? "rows" : "empty"));

        ASSERT_TRUE(load(*host, withturbo(mrvtest::withtable(state, two), true)));
        // The windows' refresh and the table's posted rebuild both run: the
        // window goes, or shows the loaded rows and stays so for a while
        // (the rebuild is posted to a timer of 20 ms).
        WindowDriver::within(5s, [&] {
            const Window w = driver.find(kLearnTitle);
            return w == 0 || rowsshown(w) == 2;
        });
        std::this_thread::sleep_for(300ms);
        const bool kept = driver.find(kLearnTitle) != 0;
        EXPECT_EQ(kept, !c.rowsbefore) << "a window is hidden by the load only when it had rows";
        if (!kept)
            learn = openlearn(main);
        else
            learn = driver.find(kLearnTitle);
        ASSERT_NE(learn, 0u);
        shot(driver, learn, std::string("learn-after-") + (c.rowsbefore ? "rows" : "empty"));
        EXPECT_EQ(rowsshown(learn), 2);
        EXPECT_GT(turboink(learn), unchecked + 10) << "\"Turbo Mode\" is not checked after the load";
        EXPECT_NE(chunktext(*host).find("<par name=\"turbo\" value=\"1\"/>"), std::string::npos);
        host->editorClose();
        driver.waitfor(kMainTitle, false);
    }
}

} // namespace
