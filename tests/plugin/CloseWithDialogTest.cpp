// Closing the editor and then the effect while one of the main window's
// dialogs waits for an answer: the real library, its real windows on the
// display, the dialog opened the way a person opens it (pointer and keys
// through the X test extension, by xdotool), and the two closes sent from
// another thread, as hosts do.

#include "tests/plugin/PluginLibrary.h"
#include "tools/PluginModule.h"
#include "tools/VstHost.h"

#include <gtest/gtest.h>

// After the test framework: Xlib defines None and Bool as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace mrv::host;
using namespace std::chrono_literals;

namespace {

using mrvtest::plugin;

// Runs xdotool with `args`; true when it ran and succeeded.
bool xdotool(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    std::string name = "xdotool";
    argv.push_back(name.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The viewable top-level windows; with `managed`, only those that are not
// override-redirect (menus and tips are).
std::set<Window> viewable(Display* display, bool managed = false)
{
    std::set<Window> found;
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    XSync(display, False);
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &up, &children, &count))
        return found;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable &&
            (!managed || !a.override_redirect))
            found.insert(children[i]);
    }
    if (children)
        XFree(children);
    return found;
}

std::string title(Display* display, Window w)
{
    char* name = nullptr;
    std::string text;
    if (XFetchName(display, w, &name) && name) {
        text = name;
        XFree(name);
    }
    return text;
}

// The main window, once the GUI thread shows it (up to 5 s).
Window waitmainwindow(Display* display)
{
    for (int i = 0; i < 250; ++i) {
        for (Window w : viewable(display))
            if (title(display, w) == "Morvantelis")
                return w;
        std::this_thread::sleep_for(20ms);
    }
    return 0;
}

// A window that was not there in `before` (up to 5 s); menus only with
// `managed` false.
Window waitnewwindow(Display* display, const std::set<Window>& before, bool managed)
{
    for (int i = 0; i < 250; ++i) {
        for (Window w : viewable(display, managed))
            if (!before.count(w))
                return w;
        std::this_thread::sleep_for(20ms);
    }
    return 0;
}

// How a person opens one of the dialogs, as xdotool commands (the main
// window's id is put in for "W").
struct Opener {
    const char* name;
    std::vector<std::vector<std::string>> steps;
    // What shows is a menu (not managed by a window manager), not a dialog.
    bool menu = false;
};

std::ostream& operator<<(std::ostream& out, const Opener& o)
{
    return out << o.name;
}

const Opener kOpeners[] = {
    // File › "New (erase all)...": the question box.
    {"EraseAllQuestion",
     {{"mousemove", "--window", "W", "15", "12"}, {"click", "1"}, {"sleep", "0.3"}, {"key", "n"}}},
    // Ctrl-click on the master volume knob: the value prompt.
    {"KnobValuePrompt",
     {{"mousemove", "--window", "W", "24", "42"},
      {"keydown", "Control_L"},
      {"click", "1"},
      {"keyup", "Control_L"}}},
    // File › "Open Parameters...": the file chooser.
    {"OpenFileChooser",
     {{"mousemove", "--window", "W", "15", "12"}, {"click", "1"}, {"sleep", "0.3"}, {"key", "o"}}},
    // The File menu pulled down and left open: a menu runs its own loop too.
    {"FileMenuOpen", {{"mousemove", "--window", "W", "15", "12"}, {"click", "1"}}, true},
};

class CloseWithDialog : public ::testing::TestWithParam<Opener> {};

} // namespace

TEST_P(CloseWithDialog, EditorAndEffectCloseReturnPromptlyAndLeaveNoWindow)
{
    if (!xdotool({"version"}))
        GTEST_SKIP() << "xdotool is not installed";
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        GTEST_SKIP() << "no X display";
    const Window parent =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 600, 600, 410, 158, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);
    const std::set<Window> baseline = viewable(display);

    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        VstHost host(plugin());
        std::string error;
        ASSERT_TRUE(host.instantiate(error)) << error;
        host.open();
        host.resume();
        ASSERT_EQ(host.editorOpen(reinterpret_cast<void*>(parent)), 1);
        const Window main = waitmainwindow(display);
        ASSERT_NE(main, 0u) << "the main window was not shown";
        // The window must have been drawn and mapped before it takes input.
        std::this_thread::sleep_for(300ms);
        const std::set<Window> before = viewable(display, !GetParam().menu);
        for (auto step : GetParam().steps) {
            for (auto& a : step)
                if (a == "W")
                    a = std::to_string(main);
            ASSERT_TRUE(xdotool(step));
        }
        const Window dialog = waitnewwindow(display, before, !GetParam().menu);
        ASSERT_NE(dialog, 0u) << "no dialog was shown";
        if (const char* dir = std::getenv("MRV_CLOSE_DIALOG_SHOT"); dir && round == 0) {
            // The screen with the dialog up, for a person to look at.
            std::this_thread::sleep_for(300ms);
            const std::string path = std::string(dir) + "/" + GetParam().name + ".xwd";
            std::vector<std::string> args = {"-root", "-silent", "-out", path};
            std::vector<char*> argv;
            std::string prog = "xwd";
            argv.push_back(prog.data());
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            pid_t pid = 0;
            if (posix_spawnp(&pid, "xwd", nullptr, nullptr, argv.data(), environ) == 0)
                waitpid(pid, nullptr, 0);
        }

        // The host closes the editor and then the effect on another thread.
        // Between the two closes the test looks at the screen: the editor's
        // close alone must take every window away.
        std::atomic<bool> edited{false}, looked{false}, done{false};
        std::chrono::steady_clock::duration editclose{}, effclose{};
        std::thread closer([&] {
            const auto t0 = std::chrono::steady_clock::now();
            host.editorClose();
            const auto t1 = std::chrono::steady_clock::now();
            edited = true;
            for (int i = 0; i < 200 && !looked; ++i)
                std::this_thread::sleep_for(5ms);
            const auto t2 = std::chrono::steady_clock::now();
            host.close();
            const auto t3 = std::chrono::steady_clock::now();
            editclose = t1 - t0;
            effclose = t3 - t2;
            done = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + 4s;
        while (!edited && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        std::set<Window> left;
        for (int i = 0; i < 50; ++i) {
            left.clear();
            for (Window w : viewable(display))
                if (!baseline.count(w))
                    left.insert(w);
            if (left.empty())
                break;
            std::this_thread::sleep_for(10ms);
        }
        for (Window w : left)
            ADD_FAILURE() << "after the editor's close, window \"" << title(display, w)
                          << "\" stayed on screen";
        looked = true;
        while (!done && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        if (!done) {
            // A close that never returns would hang the test program too.
            ADD_FAILURE() << "the closes did not return within 4 s";
            std::fflush(nullptr);
            _exit(1);
        }
        closer.join();
        EXPECT_LT(editclose, 1s) << "effEditClose took "
                                 << std::chrono::duration_cast<std::chrono::milliseconds>(editclose).count()
                                 << " ms";
        EXPECT_LT(effclose, 1s) << "effClose took "
                                << std::chrono::duration_cast<std::chrono::milliseconds>(effclose).count()
                                << " ms";
        for (Window w : viewable(display))
            EXPECT_TRUE(baseline.count(w)) << "window \"" << title(display, w) << "\" stayed on screen";
    }
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
}

INSTANTIATE_TEST_SUITE_P(Dialogs, CloseWithDialog, ::testing::ValuesIn(kOpeners),
                         [](const ::testing::TestParamInfo<Opener>& info) {
                             return std::string(info.param.name);
                         });

// The host closes the editor while the question box is up and opens it
// again at once: the windows come back fresh, without the dialog.
TEST(CloseWithDialogReopen, EditorReopenedAfterACloseDuringADialogShowsTheMainWindow)
{
    if (!xdotool({"version"}))
        GTEST_SKIP() << "xdotool is not installed";
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        GTEST_SKIP() << "no X display";
    const Window parent =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 600, 600, 410, 158, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);
    {
        VstHost host(plugin());
        std::string error;
        ASSERT_TRUE(host.instantiate(error)) << error;
        host.open();
        host.resume();
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            ASSERT_EQ(host.editorOpen(reinterpret_cast<void*>(parent)), 1);
            const Window main = waitmainwindow(display);
            ASSERT_NE(main, 0u) << "the main window was not shown";
            std::this_thread::sleep_for(300ms);
            const std::set<Window> before = viewable(display, true);
            for (auto step : kOpeners[0].steps) {
                for (auto& a : step)
                    if (a == "W")
                        a = std::to_string(main);
                ASSERT_TRUE(xdotool(step));
            }
            ASSERT_NE(waitnewwindow(display, before, true), 0u) << "no dialog was shown";
            host.editorClose();
        }
        ASSERT_EQ(host.editorOpen(reinterpret_cast<void*>(parent)), 1);
        EXPECT_NE(waitmainwindow(display), 0u) << "the reopened editor showed no main window";
        host.editorClose();
        host.close();
    }
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
}
