// A host's whole-state load on one of its threads while the editor's windows
// are up and a person works in them: the real library under the project's
// host, its windows driven through the X server. The load deletes and
// remakes engine objects that open editors point into (here the dynamic
// filter's filter parameters, which its filter window edits); no draw or
// event of those windows may reach them between the load and the windows'
// refresh. Under AddressSanitizer a use of the freed objects shows; under
// ThreadSanitizer a window touching them while the load runs.

#include "tests/plugin/HostWithEditor.h"
#include "tests/plugin/PluginLibrary.h"
#include "tools/PluginModule.h"
#include "tools/VstHost.h"

#include <gtest/gtest.h>

#include "WindowDriver.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace mrv::host;
using namespace std::chrono_literals;

namespace {

const char kFilterTitle[] = "Filter Parameters for DynFilter Eff.";
// The main window's "Filter" button on the dynamic filter's page of the
// first system effect, and the filter window's frequency knob.
constexpr int kFilterButtonX = 210, kFilterButtonY = 385;
constexpr int kFreqKnobX = 87, kFreqKnobY = 35;
// The filter editor's copy button, and the copy window's "Copy to
// Clipboard".
const char kCopyTitle[] = "Copy to Clipboard/Preset";
constexpr int kCopyButtonX = 248, kCopyButtonY = 12;
constexpr int kToClipboardX = 70, kToClipboardY = 402;

using mrv::vst::HostOpcode;
using mrvtest::plugin;

// Part 0's volume knob in the main window, learned below so that a drag of
// it calls beginEdit on the host.
constexpr int kVolumeX = 27, kVolumeY = 169;
// The main window's "Edit instrument", the instrument window's PADsynth
// "Edit" and the wavetable window's "Apply Changes".
const char kInstrumentTitle[] = "Instrument Edit";
const char kPadTitle[] = "PAD synth Parameters";
constexpr int kEditInstrumentX = 337, kEditInstrumentY = 129;
constexpr int kPadEditX = 327, kPadEditY = 297;
constexpr int kApplyX = 97, kApplyY = 422;

using mrvtest::chunktext;

// The state with the first system effect made a dynamic filter (type 8).
std::string withdynfilter(const std::string& state)
{
    const auto at = state.find("<SYSTEM_EFFECT id=\"0\">");
    const std::string none = "<par name=\"type\" value=\"0\"/>";
    const auto type = at == std::string::npos ? at : state.find(none, at);
    if (type == std::string::npos)
        return {};
    std::string text = state;
    text.replace(type, none.size(), "<par name=\"type\" value=\"8\"/>");
    return text;
}

// `state` with part 0's wavetable engine on at the largest sample settings
// (1M points, 8 octaves, 12 samples an octave): a build takes seconds.
std::string withlargewavetable(const std::string& state)
{
    const std::string off = "<par_bool name=\"pad_enabled\" value=\"no\"/>";
    const auto at = state.find(off);
    if (at == std::string::npos)
        return {};
    std::string text = state;
    text.replace(
        at, off.size(),
        "<par_bool name=\"pad_enabled\" value=\"yes\"/>\n<PAD_SYNTH_PARAMETERS>\n<SAMPLE_QUALITY>\n"
        "<par name=\"samplesize\" value=\"6\"/>\n<par name=\"octaves\" value=\"7\"/>\n"
        "<par name=\"samples_per_octave\" value=\"6\"/>\n</SAMPLE_QUALITY>\n</PAD_SYNTH_PARAMETERS>");
    return text;
}

bool load(VstHost& host, const std::string& chunk)
{
    return host.dispatch(mrv::vst::PluginOpcode::setChunk, 0, static_cast<std::intptr_t>(chunk.size() + 1),
                         const_cast<char*>(chunk.data())) == 1;
}

class LoadWithWindows : public HostWithEditor {
  protected:
    void SetUp() override
    {
        HostWithEditor::SetUp();
        if (!ready())
            return;
        chunk = withdynfilter(chunktext(*host));
        ASSERT_FALSE(chunk.empty());
        ASSERT_TRUE(load(*host, chunk));
    }

    // The filter window, opened from the main window `main` (0, and a
    // failure, when it is not shown).
    Window openfilter(Window main)
    {
        driver.click(main, kFilterButtonX, kFilterButtonY);
        const Window filter = driver.waitfor(kFilterTitle);
        EXPECT_NE(filter, 0u) << "the filter window was not shown";
        return filter;
    }

    // Drags the frequency knob of `window` up and down until `stop`, with
    // an expose of the window at each turn.
    void work(Window window, const std::atomic<bool>& stop)
    {
        XEvent expose{};
        expose.xexpose.type = Expose;
        expose.xexpose.window = window;
        expose.xexpose.width = 290;
        expose.xexpose.height = 110;
        for (int i = 0; !stop; ++i) {
            driver.press(window, kFreqKnobX, kFreqKnobY);
            for (int step = 0; step < 8; ++step)
                driver.motion(window, kFreqKnobX, kFreqKnobY + (i % 2 ? step : -step) * 3);
            driver.release(window, kFreqKnobX, kFreqKnobY);
            XSendEvent(driver.display(), window, True, ExposureMask, &expose);
            XFlush(driver.display());
            std::this_thread::sleep_for(1ms);
        }
    }

    // One host load on another thread while `use` keeps the windows busy
    // until well after it (the windows' refresh follows the load, so the
    // use goes on past it); the load must take.
    template <class Use> void loadwhile(Use use)
    {
        std::atomic<bool> stop{false};
        std::atomic<bool> loaded{false};
        std::thread loader([&] {
            loaded = load(*host, chunk);
            std::this_thread::sleep_for(150ms);
            stop = true;
        });
        use(stop);
        loader.join();
        EXPECT_TRUE(loaded);
    }

    std::string chunk;
};

} // namespace

// The filter window stays in use while a host thread loads states that
// delete its effect's filter parameters and make new ones.
TEST_F(LoadWithWindows, FilterWindowWorkedWhileHostThreadLoads)
{
    const Window main = openeditor();
    ASSERT_NE(main, 0u);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Each load's refresh remakes the filter window, closed.
        const Window filter = openfilter(main);
        ASSERT_NE(filter, 0u);
        loadwhile([&](const std::atomic<bool>& stop) { work(filter, stop); });
        driver.waitfor(kFilterTitle, false);
    }
}

// The same with the knob's value prompt open (ctrl-click): the prompt runs
// the toolkit's loop of its own, in which the filter window still takes
// events and draws.
TEST_F(LoadWithWindows, FilterWindowWorkedWhileAKnobPromptWaitsAndAHostThreadLoads)
{
    const Window main = openeditor();
    ASSERT_NE(main, 0u);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const Window filter = openfilter(main);
        ASSERT_NE(filter, 0u);
        std::this_thread::sleep_for(200ms);
        driver.click(filter, kFreqKnobX, kFreqKnobY, Button1, ControlMask);
        std::this_thread::sleep_for(300ms);
        if (round == 0)
            if (const char* folder = std::getenv("MRV_WINDOW_SHOTS"))
                driver.screenshot(DefaultRootWindow(driver.display()), std::string(folder) + "/prompt.ppm");
        loadwhile([&](const std::atomic<bool>& stop) { work(filter, stop); });
        driver.waitfor(kFilterTitle, false);
    }
}

// The copy window opened on the filter's parameters (the filter editor's
// "C" button) and used, again and again, while a host thread loads states
// that delete those parameters: the window must not keep them.
TEST_F(LoadWithWindows, CopyWindowOnTheFilterUsedWhileHostThreadLoads)
{
    const Window main = openeditor();
    ASSERT_NE(main, 0u);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const Window filter = openfilter(main);
        ASSERT_NE(filter, 0u);
        std::this_thread::sleep_for(200ms);
        driver.click(filter, kCopyButtonX, kCopyButtonY);
        ASSERT_NE(driver.waitfor(kCopyTitle), 0u) << "the copy window was not shown";
        loadwhile([&](const std::atomic<bool>& stop) {
            // At a person's pace, however slow: each click waits until the
            // window it opens or closes has (or 50 ms).
            while (!stop) {
                WindowDriver::within(50ms, [&] { return driver.find(kCopyTitle) != 0; });
                if (const Window copy = driver.find(kCopyTitle))
                    driver.click(copy, kToClipboardX, kToClipboardY);
                WindowDriver::within(50ms, [&] { return driver.find(kCopyTitle) == 0; });
                driver.click(filter, kCopyButtonX, kCopyButtonY);
            }
        });
        driver.waitfor(kFilterTitle, false);
        // Whatever was left open went with the old state.
        EXPECT_EQ(driver.waitfor(kCopyTitle, false), 0u);
    }
}

// Closing the editor while a load is under way (the GUI thread parked, or
// asked to park) returns, and the effect closes afterwards.
TEST_F(LoadWithWindows, EditorClosedDuringLoadsReturns)
{
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NE(openeditor(), 0u);
        std::atomic<bool> done{false};
        std::thread loader([&] {
            for (int i = 0; i < 2; ++i)
                EXPECT_TRUE(load(*host, chunk));
            done = true;
        });
        // Into the first load's pause, then into the second's.
        std::this_thread::sleep_for(round == 0 ? 50ms : round == 1 ? 520ms : 1100ms);
        const auto t0 = std::chrono::steady_clock::now();
        host->editorClose();
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
        const auto deadline = std::chrono::steady_clock::now() + 6s;
        while (!done && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        if (!done) {
            ADD_FAILURE() << "the loads did not return within 6 s";
            std::fflush(nullptr);
            _exit(1);
        }
        loader.join();
        EXPECT_EQ(driver.waitfor(kMainTitle, false), 0u);
    }
}

// Without the editor a load costs its pause and its reading, as before:
// nothing waits for the GUI thread (the rule itself is GuiThreadTest's
// NoParkWithoutWindows).
TEST_F(LoadWithWindows, LoadWithoutEditorIsNotHeldUp)
{
    for (int i = 0; i < 3; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_TRUE(load(*host, chunk));
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 4s);
    }
}

// The GUI thread held in a host callback (a host that hands beginEdit to its
// main thread, which is in setChunk): the load cannot park it. The drag of
// the learned knob waits in beginEdit until the load returns (8 s at most),
// drags of the filter window queue up meanwhile, and when the callback
// returns the knob's handler and those drags run. None of them may meet
// what a load freed, and setChunk must return while the callback waits.
TEST_F(LoadWithWindows, LoadWhileAHostCallbackWaitsForTheLoadingThread)
{
    const std::string learned = mrvtest::withtable(chunk, {{"Vol p0", 0, -1, -1, 1}});
    ASSERT_TRUE(load(*host, learned));
    std::mutex mutex;
    std::condition_variable changed;
    bool returned = false;  // the load's setChunk came back
    bool held = false;      // a beginEdit waits
    bool outwaited = false; // it gave up after 8 s
    host->onCallback = [&](HostOpcode opcode, std::int32_t) {
        if (opcode != HostOpcode::beginEdit)
            return;
        std::unique_lock<std::mutex> lock(mutex);
        if (returned)
            return;
        held = true;
        changed.notify_all();
        outwaited = !changed.wait_for(lock, 8s, [&] { return returned; });
    };
    const Window main = openeditor();
    ASSERT_NE(main, 0u);
    const Window filter = openfilter(main);
    ASSERT_NE(filter, 0u);
    std::this_thread::sleep_for(200ms);

    std::atomic<bool> loaded{false};
    std::thread loader([&] {
        loaded = load(*host, learned);
        std::lock_guard<std::mutex> lock(mutex);
        returned = true;
        changed.notify_all();
    });
    driver.press(main, kVolumeX, kVolumeY);
    for (int step = 1; step <= 4; ++step)
        driver.motion(main, kVolumeX, kVolumeY - 6 * step);
    {
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, 5s, [&] { return held; })) << "the drag called no beginEdit";
    }
    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait_for(lock, 10s, [&] { return returned; });
        }
        std::this_thread::sleep_for(150ms);
        stop = true;
    });
    work(filter, stop);
    driver.release(main, kVolumeX, kVolumeY - 24);
    stopper.join();
    loader.join();
    EXPECT_TRUE(loaded);
    EXPECT_FALSE(outwaited) << "setChunk waited for the callback that waited for it";
    // The load reaches the windows: their refresh remakes the filter window,
    // closed.
    EXPECT_TRUE(WindowDriver::within(10s, [&] { return driver.find(kFilterTitle) == 0; }));
    host->editorClose();
    host->onCallback = nullptr;
}

// The GUI thread busy for longer than a load waits for it: "Apply Changes"
// of the wavetable window at the largest sample settings, clicked until the
// load has returned. The filter window's drags queue behind the builds and
// run when they end; none may meet what the load freed.
TEST_F(LoadWithWindows, LoadWhileTheWavetableWindowBuildsForLong)
{
    const std::string heavy = withlargewavetable(chunk);
    ASSERT_FALSE(heavy.empty());
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(load(*host, heavy));
    // The load built the samples once, after its half-second pause.
    const auto build = std::chrono::steady_clock::now() - t0 - 500ms;
    const Window main = openeditor();
    ASSERT_NE(main, 0u);
    const Window filter = openfilter(main);
    ASSERT_NE(filter, 0u);
    driver.click(main, kEditInstrumentX, kEditInstrumentY);
    const Window instrument = driver.waitfor(kInstrumentTitle);
    ASSERT_NE(instrument, 0u) << "the instrument window was not shown";
    driver.click(instrument, kPadEditX, kPadEditY);
    const Window pad = driver.waitfor(kPadTitle);
    ASSERT_NE(pad, 0u) << "the wavetable window was not shown";
    std::this_thread::sleep_for(200ms);
    if (const char* folder = std::getenv("MRV_WINDOW_SHOTS"))
        driver.screenshot(DefaultRootWindow(driver.display()), std::string(folder) + "/wavetable.ppm");

    // Enough queued clicks to keep the thread building past the load's
    // pause and its wait for the park.
    const int clicks = 2 + static_cast<int>(7s / std::max<std::chrono::steady_clock::duration>(build, 100ms));
    for (int i = 0; i < clicks; ++i)
        driver.click(pad, kApplyX, kApplyY);
    std::this_thread::sleep_for(100ms);
    loadwhile([&](const std::atomic<bool>& stop) { work(filter, stop); });
    // The builds end, and the load reaches the windows.
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(build * (clicks + 2) + 10s);
    EXPECT_TRUE(WindowDriver::within(limit, [&] { return driver.find(kFilterTitle) == 0; }));
}

// Host saves while the knob's value prompt waits for an answer: the saves
// return and the prompt stays up (a load would end it; a host that saves
// after each edit must not cancel every prompt a person opens).
TEST_F(LoadWithWindows, SavesWhileAKnobPromptWaitsLeaveThePromptUp)
{
    const Window main = openeditor();
    ASSERT_NE(main, 0u);
    const Window filter = openfilter(main);
    ASSERT_NE(filter, 0u);
    std::this_thread::sleep_for(200ms);
    const Window hostwindow = driver.hostwindow();
    const auto isprompt = [hostwindow](Window w, const std::string& title, int, int) {
        return w != hostwindow && title != kMainTitle && title != kFilterTitle;
    };
    driver.click(filter, kFreqKnobX, kFreqKnobY, Button1, ControlMask);
    const Window prompt = driver.waitfor(isprompt);
    ASSERT_NE(prompt, 0u) << "the value prompt was not shown";
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(chunktext(*host).empty());
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(driver.find(isprompt), prompt) << "a save cancelled the prompt";
}
