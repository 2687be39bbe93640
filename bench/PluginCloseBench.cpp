// How long a host waits for the editor close and the effect close while one
// of the main window's dialogs ("New (erase all)..."'s question) waits for an
// answer: the real library, its windows on the X display in DISPLAY, the
// dialog opened by pointer and key through xdotool. The timed part is the
// host's effEditClose followed by effClose; the counters give each of them
// in ms. Skipped without a display or xdotool.

#include "tools/PluginModule.h"
#include "tools/VstHost.h"

#include <benchmark/benchmark.h>

// After the benchmark header: Xlib defines None and Bool as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <fcntl.h>
#include <memory>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

// Each run starts a fresh host, embeds the editor in a plain X window that outlives the hosts, and
// then drives the main window with simulated input until a dialog is up. Windows are found by
// polling the root window's children, first by title and then by comparison with a snapshot taken
// before the click. Only then does the clock run, over the editor close and the effect close, in
// that order.
extern char** environ;

using namespace mrv::host;
using namespace std::chrono_literals;

namespace {

const PluginModule* plugin()
{
    // Loaded on the first call and kept until exit. A failed load is kept too, so later calls
    // return null without trying again.
    static std::unique_ptr<PluginModule> module = [] {
        std::string error;
        auto m = PluginModule::load(MRV_PLUGIN_LIBRARY, error);
        if (!m)
            std::fprintf(stderr, "PluginCloseBench: %s\n", error.c_str());
        return m;
    }();
    return module.get();
}

// Takes the strings by value because argv needs writable pointers, which stay valid until the
// function returns.
bool xdotool(std::vector<std::string> args)
{
    std::string name = "xdotool";
    std::vector<char*> argv{name.data()};
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Its version line and messages would mix with the benchmark's table.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const bool spawned = posix_spawnp(&pid, "xdotool", &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The wait runs only after a successful spawn. It reaps the child and makes successive
    // commands finish in order; a signal or a nonzero exit code counts as failure.
    return spawned && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::set<Window> viewable(Display* display, bool managed)
{
    std::set<Window> found;
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    // Sends queued requests and waits until the server has handled them, so the query sees their
    // effect.
    XSync(display, False);
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &up, &children, &count))
        return found;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        // With managed set, override-redirect windows such as popup menus are left out, so an open
        // menu is not taken for a dialog.
        if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable &&
            (!managed || !a.override_redirect))
            found.insert(children[i]);
    }
    if (children)
        XFree(children);
    return found;
}

Window mainwindow(Display* display)
{
    // 250 tries 20 ms apart give up after about 5 s; 0 then means no window.
    for (int i = 0; i < 250; ++i) {
        for (Window w : viewable(display, true)) {
            char* name = nullptr;
            // The comparison is stored first so that the name can be freed before either outcome.
            const bool match = XFetchName(display, w, &name) && name && std::string(name) == "Morvantelis";
            if (name)
                XFree(name);
            if (match)
                return w;
        }
        std::this_thread::sleep_for(20ms);
    }
    return 0;
}

Window newwindow(Display* display, const std::set<Window>& before)
{
    for (int i = 0; i < 250; ++i) {
        for (Window w : viewable(display, true))
            if (!before.count(w))
                return w;
        std::this_thread::sleep_for(20ms);
    }
    return 0;
}

void BM_PluginCloseWithDialogOpen(benchmark::State& state)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display || !plugin() || !xdotool({"version"})) {
        state.SkipWithError("needs an X display, xdotool and the plug-in library");
        if (display)
            XCloseDisplay(display);
        return;
    }
    const Window parent =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 600, 600, 410, 158, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);
    double editms = 0.0, closems = 0.0;
    for (auto _ : state) {
        VstHost host(*plugin());
        std::string error;
        if (!host.instantiate(error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        host.open();
        host.resume();
        host.editorOpen(reinterpret_cast<void*>(parent));
        const Window main = mainwindow(display);
        std::this_thread::sleep_for(300ms);
        // Taken after the pause and before the click: any managed window that appears later counts
        // as the dialog.
        const std::set<Window> before = viewable(display, true);
        const std::string id = std::to_string(main);
        // The position is relative to the main window, wherever it was placed.
        xdotool({"mousemove", "--window", id, "15", "12"});
        xdotool({"click", "1"});
        std::this_thread::sleep_for(300ms);
        xdotool({"key", "n"});
        if (!main || !newwindow(display, before)) {
            state.SkipWithError("the dialog did not open");
            break;
        }
        const auto t0 = std::chrono::steady_clock::now();
        host.editorClose();
        // One reading ends the first part and starts the second, so the parts add up: 30 ms and 20
        // ms give an iteration time of 0.050 s.
        const auto t1 = std::chrono::steady_clock::now();
        host.close();
        const auto t2 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
        editms += std::chrono::duration<double, std::milli>(t1 - t0).count();
        closems += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    if (state.iterations() > 0) {
        state.counters["editclose_ms"] = editms / static_cast<double>(state.iterations());
        state.counters["effclose_ms"] = closems / static_cast<double>(state.iterations());
    }
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
}

} // namespace

// Manual time keeps start-up and the two 300 ms pauses out of the result. The fixed count stops
// the library from adding runs to fill its minimum time.
BENCHMARK(BM_PluginCloseWithDialogOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
