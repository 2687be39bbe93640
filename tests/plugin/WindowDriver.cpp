/*
 * Drives another toolkit's windows from the test's side of the X server: it looks up top-level
 * windows, posts synthetic mouse and key events to them and reads their pixels. A test first finds
 * a window with find() or waitfor() and passes the result to the event and pixel methods. Mouse
 * and key calls fill an XEvent, stamp it from the shared clock time_ and leave through send().
 * Events are flushed but not answered, so a test waits for their effect with within() or
 * waitfor(). The methods that talk to X need a display, so ok() must be checked first.
 */
#include "WindowDriver.h"

#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// Longer than the toolkit's double-click interval.
constexpr unsigned long kClickGap = 2000;

// Events for a window that the plug-in has just removed fail at the server;
// that is expected, not fatal.
int ignoreerror(Display*, XErrorEvent*)
{
    // Xlib ignores this value; what matters is returning, since the default handler ends the
    // process.
    return 0;
}

} // namespace

WindowDriver::WindowDriver()
{
    display_ = XOpenDisplay(nullptr);
    if (!display_)
        return;
    // The handler belongs to the process, not to this connection, so it also covers errors on the
    // toolkit's connection until another handler is installed.
    XSetErrorHandler(ignoreerror);
    hostwindow_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 410, 158, 0, 0, 0);
    XMapWindow(display_, hostwindow_);
    // Requests wait in Xlib's buffer. The round trip makes sure that the window exists at the
    // server before another connection uses its id.
    XSync(display_, False);
}

WindowDriver::~WindowDriver()
{
    if (!display_)
        return;
    XDestroyWindow(display_, hostwindow_);
    XCloseDisplay(display_);
}

// Looks at direct children of the root, from the top down, and stops at the first match. The
// result is a snapshot: the window may be gone by the time the caller uses it.
Window WindowDriver::find(const Match& match) const
{
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    XSync(display_, False);
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &up, &children, &count))
        return 0;
    // The last child is the topmost: a window built again wins over one
    // that is going.
    for (unsigned i = count; i-- > 0 && !found;) {
        XWindowAttributes a;
        // A window can vanish between the tree query and this call. The call then returns 0 and
        // the window is passed over.
        if (!XGetWindowAttributes(display_, children[i], &a) || a.map_state != IsViewable)
            continue;
        // Stays null for a window without a name, which is then offered to `match` with an empty
        // title, so a match by size still works.
        char* name = nullptr;
        std::string title;
        if (XFetchName(display_, children[i], &name) && name)
            title = name;
        if (name)
            XFree(name);
        if (match(children[i], title, a.width, a.height))
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

// The result is what the last poll found. With `present` true, 0 means the time ran out; with
// `present` false, 0 is the success and a window id means that it was still there at the end.
Window WindowDriver::waitfor(const Match& match, bool present) const
{
    Window w = 0;
    within(std::chrono::seconds(5), [&] {
        w = find(match);
        return (w != 0) == present;
    });
    return w;
}

Window WindowDriver::find(const std::string& title) const
{
    return find([&](Window, const std::string& name, int, int) { return name == title; });
}

Window WindowDriver::waitfor(const std::string& title, bool present) const
{
    return waitfor([&](Window, const std::string& name, int, int) { return name == title; }, present);
}

void WindowDriver::send(Window window, long mask, XEvent& event)
{
    // True lets the event go up to an ancestor when no client has selected `mask` on the window
    // itself. The server marks the event as sent, so a receiver can tell it from a device's.
    XSendEvent(display_, window, True, mask, &event);
    XFlush(display_);
}

// Uses time_ as it stands; press() and release() move it on before they call.
void WindowDriver::button(int type, Window window, int x, int y, unsigned number, unsigned state)
{
    XEvent e;
    std::memset(&e, 0, sizeof e);
    Window child = 0;
    // The preset values stay in place if the translation fails, for instance because the window is
    // gone.
    int rx = x, ry = y;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &rx, &ry, &child);
    e.type = type;
    XButtonEvent& b = e.xbutton;
    b.display = display_;
    b.window = window;
    b.root = DefaultRootWindow(display_);
    b.time = time_;
    b.x = x;
    b.y = y;
    b.x_root = rx;
    b.y_root = ry;
    b.state = state;
    b.button = number;
    b.same_screen = True;
    send(window, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, e);
}

void WindowDriver::press(Window window, int x, int y, unsigned number, unsigned state)
{
    // Counted in milliseconds: the first press comes at 2001, its release at 2011 and the next
    // press at 4011, whatever the real time between the calls.
    time_ += kClickGap;
    button(ButtonPress, window, x, y, number, state);
}

void WindowDriver::release(Window window, int x, int y, unsigned number, unsigned state)
{
    time_ += 10;
    button(ButtonRelease, window, x, y, number, state);
}

void WindowDriver::motion(Window window, int x, int y, unsigned state)
{
    XEvent e;
    std::memset(&e, 0, sizeof e);
    Window child = 0;
    int rx = x, ry = y;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &rx, &ry, &child);
    time_ += 10;
    e.type = MotionNotify;
    XMotionEvent& m = e.xmotion;
    m.display = display_;
    m.window = window;
    m.root = DefaultRootWindow(display_);
    m.time = time_;
    m.x = x;
    m.y = y;
    m.x_root = rx;
    m.y_root = ry;
    m.state = state;
    m.same_screen = True;
    // Either mask is enough, so clients that follow the pointer all the time and those that follow
    // it only during a drag both get the event.
    send(window, PointerMotionMask | ButtonMotionMask, e);
}

void WindowDriver::click(Window window, int x, int y, unsigned number, unsigned state)
{
    press(window, x, y, number, state);
    // X reports the state from just before the event. A Shift click with button 1 thus sends
    // ShiftMask with the press and ShiftMask | Button1Mask with the release.
    const unsigned held = number == Button1 ? Button1Mask : number == Button2 ? Button2Mask : Button3Mask;
    release(window, x, y, number, state | held);
}

void WindowDriver::keyevent(int type, Window window, unsigned long keysym, unsigned state)
{
    XEvent e;
    std::memset(&e, 0, sizeof e);
    time_ += 10;
    e.type = type;
    XKeyEvent& k = e.xkey;
    k.display = display_;
    k.window = window;
    k.root = DefaultRootWindow(display_);
    k.time = time_;
    k.state = state;
    // The event carries a key, not a symbol, and the receiver works out the symbol from keycode
    // and state. A shifted symbol therefore needs ShiftMask in `state`. A symbol that is on no key
    // gives keycode 0.
    k.keycode = XKeysymToKeycode(display_, keysym);
    k.same_screen = True;
    send(window, type == KeyPress ? KeyPressMask : KeyReleaseMask, e);
}

void WindowDriver::keydown(Window window, unsigned long keysym, unsigned state)
{
    keyevent(KeyPress, window, keysym, state);
}

void WindowDriver::keyup(Window window, unsigned long keysym, unsigned state)
{
    keyevent(KeyRelease, window, keysym, state);
}

void WindowDriver::key(Window window, unsigned long keysym, unsigned state)
{
    keydown(window, keysym, state);
    keyup(window, keysym, state);
}

void WindowDriver::type(Window window, const std::string& text)
{
    for (const char c : text) {
        const char name[2] = {c, 0};
        // Keysyms are looked up by name. A letter or digit is its own name, but a blank is called
        // "space"; a full stop, called "period", would give NoSymbol.
        const KeySym sym = c == ' ' ? XK_space : XStringToKeysym(name);
        key(window, sym);
    }
}

void WindowDriver::screenshot(Window window, const std::string& path) const
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(display_, window, &a))
        return;
    XImage* image = XGetImage(display_, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!image)
        return;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fprintf(f, "P6\n%d %d\n255\n", a.width, a.height);
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                // Takes red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7: 0x336699
                // is written as 0x33, 0x66, 0x99.
                const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16),
                                              static_cast<unsigned char>(p >> 8),
                                              static_cast<unsigned char>(p)};
                std::fwrite(rgb, 1, 3, f);
            }
        std::fclose(f);
    }
    XDestroyImage(image);
}

// Returns 0 when the image can't be read, which a caller can't tell from a black pixel.
unsigned long WindowDriver::pixel(Window window, int x, int y) const
{
    XImage* image = XGetImage(display_, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return 0;
    // Drops what lies above the colour bits: 0xFF336699 becomes 0x336699.
    const unsigned long p = XGetPixel(image, 0, 0) & 0xFFFFFFul;
    XDestroyImage(image);
    return p;
}

bool WindowDriver::within(std::chrono::milliseconds limit, const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Tested before the clock, so `done` runs at least once even with a limit of 0, and a
        // condition that came true during the last sleep still counts.
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
