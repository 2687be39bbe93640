// The host's editor idle request from a thread other than the one that
// opens and closes the editor: the real library under the project's host,
// the panel put into a host window on the X display.

#include "tests/plugin/PluginLibrary.h"
#include "tools/PluginModule.h"
#include "tools/VstHost.h"

#include <gtest/gtest.h>

#include "WindowDriver.h"

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

using namespace mrv::host;
using mrv::vst::PluginOpcode;

// The idle requests go on, from their own thread, while the host's thread
// opens and closes the editor again and again; the effect goes on working.
TEST(EditorIdle, IdleFromAnotherThreadIsHarmless)
{
    WindowDriver driver;
    if (!driver.ok())
        GTEST_SKIP() << "no X display";
    VstHost host(mrvtest::plugin());
    std::string error;
    ASSERT_TRUE(host.instantiate(error)) << error;
    host.open();
    host.resume();
    auto* effect = const_cast<mrv::vst::Effect*>(&host.effect());
    std::atomic<bool> stop{false};
    std::atomic<long> idles{0};
    std::thread idler([&] {
        while (!stop) {
            effect->dispatcher(effect, static_cast<std::int32_t>(PluginOpcode::editIdle), 0, 0, nullptr,
                               0.0f);
            ++idles;
        }
    });
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(host.editorOpen(reinterpret_cast<void*>(driver.hostwindow())), 1);
        host.editorClose();
    }
    stop = true;
    idler.join();
    EXPECT_GT(idles.load(), 0);
    EXPECT_EQ(host.editorOpen(reinterpret_cast<void*>(driver.hostwindow())), 1);
    EXPECT_NE(driver.waitfor("Morvantelis"), 0u) << "the editor's windows did not come after the idles";
    // The panel in the host's window and the editor's windows, for a person
    // to look at.
    if (const char* folder = std::getenv("MRV_WINDOW_SHOTS"))
        driver.screenshot(DefaultRootWindow(driver.display()),
                          std::string(folder) + "/panel-after-idles.ppm");
    host.editorClose();
}
