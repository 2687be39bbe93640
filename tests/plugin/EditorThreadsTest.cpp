// The editor's windows open while the host's audio thread renders and moves
// learned controls and another host thread loads whole states: the shape
// every host has. Run under ThreadSanitizer, any pointer or flag the GUI
// thread shares with the others without a guard shows; elsewhere the test
// checks that everything stays up and ends in time.

#include "engine/core/XMLwrapper.h"
#include "engine/parameters/MidiLearnParam.h"
#include "tests/plugin/PluginLibrary.h"
#include "tools/PluginModule.h"
#include "tools/VstHost.h"

#include <gtest/gtest.h>

// After the test framework: Xlib defines None and Bool as macros.
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace mrv::host;
using namespace std::chrono_literals;

namespace {

using mrvtest::plugin;

// The effect's whole state with `items` learn items (part volumes bound to
// controller 7 on channel 1) in place of its empty table.
std::string chunkwithitems(VstHost& host, int items)
{
    const std::string text = mrvtest::chunktext(host);
    XMLwrapper xml;
    xml.openbranch("MIDIRL");
    xml.putint("nComp", items);
    for (int i = 0; i < items; ++i) {
        xml.openbranchid("Param", i);
        xml.putint("ch", 1);
        xml.putint("code", PartCode::Volume);
        xml.putint("ctrl", 7);
        xml.putint("enabled", 1);
        xml.putint("group", LearnGroup::global);
        xml.putint("location", LearnLocation::global);
        xml.putint("nPart", i % 16);
        xml.putreal("max", 127);
        xml.putreal("maxval", 127);
        xml.putstring("strName", "Global[:Volume]");
        xml.putint("type", LearnType::part);
        xml.closebranch();
    }
    xml.closebranch();
    const std::string body = xml.savestring();
    const std::string open = "<MIDIRL>", close = "</MIDIRL>";
    const auto from = body.find(open), to = body.find(close);
    const auto at = text.find(open), end = text.find(close);
    if (from == std::string::npos || to == std::string::npos || at == std::string::npos ||
        end == std::string::npos)
        return {};
    // The table's options branch stays as it was.
    const auto options = text.find("<CheckButtons", at);
    const std::string rest =
        options != std::string::npos && options < end ? text.substr(options, end - options) : "";
    return text.substr(0, at + open.size()) + body.substr(from + open.size(), to - from - open.size()) +
           rest + text.substr(end);
}

// A mapped window of the test's own on the display, for the editor's window
// to go into (the test is skipped where there is no display).
class EditorThreads : public ::testing::Test {
  protected:
    void SetUp() override
    {
        display = XOpenDisplay(nullptr);
        if (!display)
            GTEST_SKIP() << "no X display";
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 410, 158, 0, 0, 0);
        XMapWindow(display, parent);
        XSync(display, False);
    }
    void TearDown() override
    {
        if (!display)
            return;
        XDestroyWindow(display, parent);
        XCloseDisplay(display);
    }
    Display* display = nullptr;
    Window parent = 0;
};

} // namespace

TEST_F(EditorThreads, OpenEditorWhileOneThreadRendersAndAnotherLoadsChunks)
{
    VstHost host(plugin());
    std::string error;
    ASSERT_TRUE(host.instantiate(error)) << error;
    host.open();
    host.setBlockSize(256);
    host.resume();
    const std::string chunk = chunkwithitems(host, 8);
    ASSERT_FALSE(chunk.empty());
    ASSERT_EQ(host.setChunk(chunk.data(), chunk.size() + 1), 1);
    ASSERT_EQ(host.editorOpen(reinterpret_cast<void*>(parent)), 1);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0}, loads{0};
    std::thread audio([&] {
        const auto deadline = std::chrono::steady_clock::now() + 4s;
        for (int i = 0; !stop && std::chrono::steady_clock::now() < deadline; ++i) {
            host.controller(0, 7, i % 128);
            if (i % 3 == 0)
                host.noteOn(0, 60 + i % 12, 100);
            host.processReplacing(256);
            host.setParameter(i % 8, static_cast<float>(i % 128) / 127.0f);
            host.getParameter(i % 8);
            blocks.fetch_add(1);
            std::this_thread::sleep_for(1ms);
        }
    });
    std::thread loader([&] {
        // Loads before the audio thread's first block would meet no block.
        while (blocks.load() == 0 && !stop)
            std::this_thread::yield();
        for (int i = 0; i < 3 && !stop; ++i) {
            if (host.dispatch(mrv::vst::PluginOpcode::setChunk, 0,
                              static_cast<std::intptr_t>(chunk.size() + 1),
                              const_cast<char*>(chunk.data())) == 1)
                loads.fetch_add(1);
            std::this_thread::sleep_for(50ms);
        }
    });
    loader.join();
    stop = true;
    audio.join();
    EXPECT_EQ(loads, 3);
    EXPECT_GT(blocks, 10);
    host.editorClose();
    host.close();
}

// The editor opened and closed again and again while two host threads load
// whole states back to back: each load either parks the windows or, when
// there are none, keeps a build from starting until it has ended. Under
// ThreadSanitizer a window drawn or built while a load rewrites the engine
// shows as a race; elsewhere everything must end in time.
TEST_F(EditorThreads, EditorOpenedAndClosedFiftyTimesAgainstLoadsOnTwoThreads)
{
    VstHost host(plugin());
    std::string error;
    ASSERT_TRUE(host.instantiate(error)) << error;
    host.open();
    host.resume();
    // All 16 parts on with their instruments: each load reads and each
    // save writes them all, so a load takes a while.
    std::string chunk = chunkwithitems(host, 4);
    ASSERT_FALSE(chunk.empty());
    const std::string off = "<par_bool name=\"enabled\" value=\"no\"/>";
    for (int i = 0; i < 16; ++i) {
        const auto part = chunk.find("<PART id=\"" + std::to_string(i) + "\">");
        const auto at = part == std::string::npos ? part : chunk.find(off, part);
        if (at != std::string::npos)
            chunk.replace(at, off.size(), "<par_bool name=\"enabled\" value=\"yes\"/>");
    }
    ASSERT_EQ(host.setChunk(chunk.data(), chunk.size() + 1), 1);
    const std::vector<char> full = host.getChunk();
    ASSERT_GT(full.size(), 4 * chunk.size()) << "the parts were not enabled";
    chunk.assign(full.begin(), full.end());
    while (!chunk.empty() && chunk.back() == '\0')
        chunk.pop_back();
    std::atomic<bool> stop{false};
    std::atomic<int> loads{0}, failed{0};
    auto loadloop = [&] {
        while (!stop) {
            if (host.dispatch(mrv::vst::PluginOpcode::setChunk, 0,
                              static_cast<std::intptr_t>(chunk.size() + 1),
                              const_cast<char*>(chunk.data())) == 1)
                loads.fetch_add(1);
            else
                failed.fetch_add(1);
        }
    };
    std::thread a(loadloop);
    std::this_thread::sleep_for(250ms);
    std::thread b(loadloop);
    // EXPECT and stop, not ASSERT: returning here would leave the loaders
    // running and end the whole program instead of this test.
    for (int round = 0; round < 50; ++round) {
        const auto opened = host.editorOpen(reinterpret_cast<void*>(parent));
        EXPECT_EQ(opened, 1) << round;
        if (opened != 1)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + (round * 37) % 90));
        host.editorClose();
        std::this_thread::sleep_for(std::chrono::milliseconds((round * 53) % 40));
    }
    stop = true;
    a.join();
    b.join();
    EXPECT_GT(loads, 2);
    EXPECT_EQ(failed, 0);
    host.close();
}
