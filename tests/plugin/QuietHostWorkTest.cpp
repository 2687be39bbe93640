// What a host does besides rendering must not silence the synthesizer: its
// saves (effGetChunk, which hosts call after each edit for their undo) and
// the editor's opening (the first build of the windows in the process
// takes the longest). The real library under the project's host; a block
// that takes the busy path leaves 0.3 of what the host's buffer held, so the
// output level tells each one.

#include "tests/plugin/PluginLibrary.h"
#include "tools/PluginModule.h"
#include "tools/VstHost.h"

#include <gtest/gtest.h>

// After the test framework: Xlib defines None and Bool as macros.
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace mrv::host;
using namespace std::chrono_literals;
using mrv::vst::PluginOpcode;

namespace {

using mrvtest::plugin;

constexpr int kBlock = 64;
constexpr float kFill = 0.5f;

struct Running {
    Running() : host(plugin())
    {
        std::string error;
        EXPECT_TRUE(host.instantiate(error)) << error;
        host.open();
        host.setSampleRate(44100.0f);
        host.setBlockSize(kBlock);
        host.resume();
    }
    VstHost host;
};

// Renders blocks with a held note until `done` holds (at least `least`
// blocks, 60 s at most); the number of busy blocks.
int busyblocks(VstHost& host, const std::atomic<bool>& done, int least)
{
    host.noteOn(0, 60, 100);
    int busy = 0;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (int b = 0; (b < least || !done) && std::chrono::steady_clock::now() < deadline; ++b) {
        host.fillOutputs(kFill);
        host.processReplacing(kBlock);
        bool attenuated = true;
        for (int i = 0; i < kBlock && attenuated; ++i)
            attenuated = host.output(0)[i] == kFill * 0.3f;
        busy += attenuated ? 1 : 0;
        // About the pace of a real audio thread.
        std::this_thread::sleep_for(1ms);
    }
    return busy;
}

// The editor opened and closed `rounds` times on another thread while the
// host's thread renders; the busy blocks.
int busywhileeditoropens(int rounds)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return -1;
    const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 410, 158, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);
    int busy = 0;
    {
        Running r;
        std::atomic<bool> done{false};
        std::atomic<int> opened{0};
        std::thread editor([&] {
            for (int i = 0; i < rounds; ++i) {
                if (r.host.dispatch(PluginOpcode::editOpen, 0, 0, reinterpret_cast<void*>(parent)) == 1)
                    opened.fetch_add(1);
                std::this_thread::sleep_for(150ms);
                r.host.dispatch(PluginOpcode::editClose);
                std::this_thread::sleep_for(30ms);
            }
            done = true;
        });
        busy = busyblocks(r.host, done, 200);
        editor.join();
        EXPECT_EQ(opened, rounds);
        r.host.close();
    }
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
    return busy;
}

} // namespace

TEST(QuietHostWork, SavesBackToBackSilenceNoBlock)
{
    Running r;
    std::atomic<bool> done{false};
    std::atomic<int> saves{0};
    std::thread saver([&] {
        while (!done) {
            void* data = nullptr;
            if (r.host.dispatch(PluginOpcode::getChunk, 0, 0, &data) > 0 && data)
                saves.fetch_add(1);
        }
    });
    std::atomic<bool> enough{true};
    const int busy = busyblocks(r.host, enough, 2000);
    done = true;
    saver.join();
    EXPECT_GT(saves, 10);
    EXPECT_EQ(busy, 0) << "of 2000 blocks, " << saves << " saves";
}

// Run by EditorOpenedAndClosedSilencesNoBlock in a process of its own, so
// that its first open makes the process's first windows.
TEST(QuietHostWork, EditorOpensInAFreshProcess)
{
    if (!std::getenv("MRV_FRESH_PROCESS"))
        GTEST_SKIP() << "run in a process of its own only";
    const int busy = busywhileeditoropens(20);
    if (busy < 0)
        GTEST_SKIP() << "no X display";
    EXPECT_EQ(busy, 0);
}

TEST(QuietHostWork, EditorOpenedAndClosedSilencesNoBlock)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        GTEST_SKIP() << "no X display";
    XCloseDisplay(display);
    // This test program in a child process, the one test above in it.
    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    std::string filter = "--gtest_filter=QuietHostWork.EditorOpensInAFreshProcess";
    char* argv[] = {self, filter.data(), nullptr};
    setenv("MRV_FRESH_PROCESS", "1", 1);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, self, nullptr, nullptr, argv, environ);
    unsetenv("MRV_FRESH_PROCESS");
    ASSERT_EQ(spawned, 0);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    pid_t ended = 0;
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the child did not end within 120 s";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "busy blocks (or a failure) in the child: see its output above";
    // And again in this process, whose windows may have been built before.
    EXPECT_EQ(busywhileeditoropens(20), 0);
}
