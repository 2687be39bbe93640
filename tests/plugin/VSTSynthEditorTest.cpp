// The editor panel through the real library: the rectangle, the open that
// fails cleanly without an X display or an engine, and the child window it
// puts into a host window on a real (or virtual) display.

#include "tests/plugin/PluginLibrary.h"
#include "tools/PluginModule.h"
#include "tools/VstHost.h"

#include <gtest/gtest.h>

// After the test framework: Xlib's macros (None, Bool, Status) would break
// its templates.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace mrv::host;

namespace {

using mrvtest::plugin;

// DISPLAY as the test found it, set again when a test is done with it.
class DisplayVariable {
  public:
    DisplayVariable()
    {
        if (const char* d = std::getenv("DISPLAY")) {
            had_ = true;
            value_ = d;
        }
    }
    ~DisplayVariable()
    {
        if (had_)
            setenv("DISPLAY", value_.c_str(), 1);
        else
            unsetenv("DISPLAY");
    }

  private:
    bool had_ = false;
    std::string value_;
};

// The display the window tests use: the one in DISPLAY when it answers,
// else a virtual server this test starts on a free number and stops again.
class TestDisplay {
  public:
    TestDisplay()
    {
        if (Display* d = XOpenDisplay(nullptr)) {
            XCloseDisplay(d);
            ready_ = true;
            return;
        }
        for (int n = 90; n < 140 && !ready_; ++n) {
            struct stat st;
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            if (stat(lock.c_str(), &st) == 0 || stat(socket.c_str(), &st) == 0)
                continue;
            start(":" + std::to_string(n));
        }
    }
    ~TestDisplay()
    {
        if (server_ > 0) {
            kill(server_, SIGTERM);
            int status = 0;
            waitpid(server_, &status, 0);
        }
    }
    bool ready() const { return ready_; }

  private:
    void start(const std::string& name)
    {
        std::string program = "Xvfb";
        std::string screen = "800x600x24";
        char* argv[] = {program.data(),
                        const_cast<char*>(name.c_str()),
                        const_cast<char*>("-screen"),
                        const_cast<char*>("0"),
                        screen.data(),
                        const_cast<char*>("-nolisten"),
                        const_cast<char*>("tcp"),
                        const_cast<char*>("-noreset"),
                        nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "Xvfb", nullptr, nullptr, argv, environ) != 0)
            return;
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (Display* d = XOpenDisplay(name.c_str())) {
                XCloseDisplay(d);
                setenv("DISPLAY", name.c_str(), 1);
                server_ = pid;
                ready_ = true;
                return;
            }
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid)
                return; // it gave up (the number was taken after all)
        }
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }

    bool ready_ = false;
    pid_t server_ = 0;
};

struct Opened {
    Opened() : host(plugin())
    {
        std::string error;
        EXPECT_TRUE(host.instantiate(error)) << error;
        host.open();
        host.resume();
    }
    VstHost host;
};

} // namespace

TEST(VSTSynthEditor, RectangleIsThePanelPictureBeforeAnyOpen)
{
    Opened e;
    auto rect = e.host.editorRect();
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->top, 0);
    EXPECT_EQ(rect->left, 0);
    EXPECT_EQ(rect->bottom, 158);
    EXPECT_EQ(rect->right, 410);
}

TEST(VSTSynthEditor, OpenFailsCleanlyWithoutADisplayOrAnEngine)
{
    {
        DisplayVariable keep;
        unsetenv("DISPLAY");
        Opened e;
        EXPECT_EQ(e.host.editorOpen(reinterpret_cast<void*>(0x200001)), 0);
        e.host.editorIdle();
        e.host.editorClose();
        e.host.processReplacing(64); // the effect carries on
    }
    VstHost host(plugin());
    std::string error;
    ASSERT_TRUE(host.instantiate(error)) << error;
    EXPECT_EQ(host.editorOpen(reinterpret_cast<void*>(0x200001)), 0);
}

TEST(VSTSynthEditor, PanelIsAChildOfTheHostWindowEveryTime)
{
    DisplayVariable keep;
    TestDisplay server;
    if (!server.ready())
        GTEST_SKIP() << "no X display could be reached or started";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 410, 158, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);

    Opened e;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(e.host.editorOpen(reinterpret_cast<void*>(parent)), 1);
        e.host.editorIdle();
        XSync(display, False);
        Window root = 0, up = 0, *children = nullptr;
        unsigned count = 0;
        ASSERT_TRUE(XQueryTree(display, parent, &root, &up, &children, &count));
        ASSERT_EQ(count, 1u);
        const Window panel = children[0];
        XFree(children);
        XWindowAttributes a;
        ASSERT_TRUE(XGetWindowAttributes(display, panel, &a));
        EXPECT_EQ(a.width, 410);
        EXPECT_EQ(a.height, 158);
        EXPECT_EQ(a.map_state, IsViewable);
        if (round == 0) {
            // The picture is there, not a blank field.
            XImage* image = XGetImage(display, panel, 0, 0, 410, 158, AllPlanes, ZPixmap);
            ASSERT_NE(image, nullptr);
            std::set<unsigned long> colours;
            for (int y = 0; y < 158; y += 3)
                for (int x = 0; x < 410; x += 3)
                    colours.insert(XGetPixel(image, x, y));
            XDestroyImage(image);
            EXPECT_GT(colours.size(), 10u);
        }

        e.host.editorClose();
        XSync(display, False);
        ASSERT_TRUE(XQueryTree(display, parent, &root, &up, &children, &count));
        if (children)
            XFree(children);
        EXPECT_EQ(count, 0u);
    }

    // A parent id that names no window is refused, and the host lives on.
    EXPECT_EQ(e.host.editorOpen(reinterpret_cast<void*>(parent + 0x77777)), 0);

    XDestroyWindow(display, parent);
    XCloseDisplay(display);
}
