// The main window through the real library: opening the editor makes the GUI
// thread build and show it, closing removes it, again and again.

#include "tests/plugin/PluginLibrary.h"
#include "tools/PluginModule.h"
#include "tools/VstHost.h"

#include <gtest/gtest.h>

// After the test framework: Xlib defines None and Bool as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace mrv::host;

namespace {

// A viewable top-level window whose title is "Morvantelis", or 0.
Window findmainwindow(Display* display)
{
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &up, &children, &count))
        return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        XWindowAttributes a;
        if (XFetchName(display, children[i], &name) && name) {
            if (!std::strcmp(name, "Morvantelis") && XGetWindowAttributes(display, children[i], &a) &&
                a.map_state == IsViewable)
                found = children[i];
            XFree(name);
        }
    }
    if (children)
        XFree(children);
    return found;
}

// Every viewable top-level window titled "Morvantelis".
std::vector<Window> mainwindows(Display* display)
{
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    std::vector<Window> found;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &up, &children, &count))
        return found;
    for (unsigned i = 0; i < count; ++i) {
        char* name = nullptr;
        XWindowAttributes a;
        if (XFetchName(display, children[i], &name) && name) {
            if (!std::strcmp(name, "Morvantelis") && XGetWindowAttributes(display, children[i], &a) &&
                a.map_state == IsViewable)
                found.push_back(children[i]);
            XFree(name);
        }
    }
    if (children)
        XFree(children);
    return found;
}

// Where the window is on the screen.
std::pair<int, int> placeof(Display* display, Window w)
{
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, w, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return {x, y};
}

// Waits up to 5 s for the GUI thread to show (or remove) the window.
Window waitfor(Display* display, bool present)
{
    for (int i = 0; i < 250; ++i) {
        XSync(display, False);
        const Window w = findmainwindow(display);
        if ((w != 0) == present)
            return w;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return findmainwindow(display);
}

// The window's pixels as a binary PPM, for a person to look at.
void writeppm(Display* display, Window w, const char* path)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, w, &a))
        return;
    XImage* image = XGetImage(display, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!image)
        return;
    if (FILE* f = std::fopen(path, "wb")) {
        std::fprintf(f, "P6\n%d %d\n255\n", a.width, a.height);
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16),
                                              static_cast<unsigned char>(p >> 8),
                                              static_cast<unsigned char>(p)};
                std::fwrite(rgb, 1, 3, f);
            }
        std::fclose(f);
    }
    XDestroyImage(image);
}

// The chunk's text from its first "note_on" entry (part 1's) to the end of
// that entry.
std::string firstnoteon(const std::vector<char>& chunk)
{
    const std::string text(chunk.begin(), chunk.end());
    const size_t at = text.find("name=\"note_on\"");
    if (at == std::string::npos)
        return {};
    return text.substr(at, text.find('>', at) - at);
}

} // namespace

// Building and showing the editor must not change the state the host saves:
// a part stored with "NoteOn" off in Poly mode keeps it off.
TEST(MainWindow, OpeningTheEditorLeavesTheSavedStateAlone)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        GTEST_SKIP() << "no X display";
    const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 410, 158, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);
    {
        std::string error;
        const PluginModule* module = &mrvtest::plugin();
        VstHost host(*module);
        ASSERT_TRUE(host.instantiate(error)) << error;
        host.open();
        host.resume();
        std::vector<char> chunk = host.getChunk();
        std::string text(chunk.begin(), chunk.end());
        const std::string on = "name=\"note_on\" value=\"yes\"";
        const size_t at = text.find(on);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, on.size(), "name=\"note_on\" value=\"no\"");
        const std::string off = firstnoteon(std::vector<char>(text.begin(), text.end()));
        ASSERT_NE(text.find("name=\"poly_mode\" value=\"yes\""), std::string::npos);

        ASSERT_EQ(host.setChunk(text.data(), text.size()), 1);
        // Opened, closed and opened again: every build of the windows reads
        // the part, none writes it.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            ASSERT_EQ(host.editorOpen(reinterpret_cast<void*>(parent)), 1);
            ASSERT_NE(waitfor(display, true), 0u) << "the main window was not shown";
            EXPECT_EQ(firstnoteon(host.getChunk()), off);
            host.editorClose();
            EXPECT_EQ(waitfor(display, false), 0u);
            EXPECT_EQ(firstnoteon(host.getChunk()), off);
        }
        host.close();
    }
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
}

// The editor closed and opened again comes back where the user left it; a
// second editor opened while one is up is set 30 pixels right and below it,
// so that it does not hide the first.
TEST(MainWindow, ReopenedEditorComesBackInPlaceAndASecondOneIsSetOff)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        GTEST_SKIP() << "no X display";
    const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 410, 158, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);
    {
        std::string error;
        const PluginModule* module = &mrvtest::plugin();
        VstHost first(*module), second(*module);
        ASSERT_TRUE(first.instantiate(error)) << error;
        ASSERT_TRUE(second.instantiate(error)) << error;
        first.open();
        second.open();

        ASSERT_EQ(first.editorOpen(reinterpret_cast<void*>(parent)), 1);
        Window main = waitfor(display, true);
        ASSERT_NE(main, 0u);
        // The user moves it; the toolkit hears of it from the server.
        XMoveWindow(display, main, 200, 150);
        XSync(display, False);
        for (int i = 0; i < 50 && placeof(display, main) != std::make_pair(200, 150); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        first.editorClose();
        ASSERT_EQ(waitfor(display, false), 0u);

        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            ASSERT_EQ(first.editorOpen(reinterpret_cast<void*>(parent)), 1);
            main = waitfor(display, true);
            ASSERT_NE(main, 0u);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_EQ(placeof(display, main), std::make_pair(200, 150));

            ASSERT_EQ(second.editorOpen(reinterpret_cast<void*>(parent)), 1);
            std::vector<Window> both;
            for (int i = 0; i < 250 && (both = mainwindows(display)).size() < 2; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ASSERT_EQ(both.size(), 2u);
            const Window other = both[0] == main ? both[1] : both[0];
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_EQ(placeof(display, other), std::make_pair(230, 180));
            // The second closes first, so the first one's place is the one
            // remembered.
            second.editorClose();
            first.editorClose();
            ASSERT_EQ(waitfor(display, false), 0u);
        }
        second.close();
        first.close();
    }
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
}

TEST(MainWindow, EditorOpenShowsItAndCloseRemovesItEveryTime)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        GTEST_SKIP() << "no X display";
    const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 410, 158, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);
    {
        std::string error;
        const PluginModule* module = &mrvtest::plugin();
        VstHost host(*module);
        ASSERT_TRUE(host.instantiate(error)) << error;
        host.open();
        host.resume();
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE(round);
            ASSERT_EQ(host.editorOpen(reinterpret_cast<void*>(parent)), 1);
            const Window main = waitfor(display, true);
            ASSERT_NE(main, 0u) << "the main window was not shown";
            XWindowAttributes a;
            ASSERT_TRUE(XGetWindowAttributes(display, main, &a));
            EXPECT_EQ(a.width, 390);
            EXPECT_EQ(a.height, 465);
            if (const char* path = std::getenv("MRV_MAIN_WINDOW_PPM"); path && round == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                writeppm(display, main, path);
            }
            host.editorClose();
            EXPECT_EQ(waitfor(display, false), 0u) << "the main window stayed";
        }
        host.close();
    }
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
}
