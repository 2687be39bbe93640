#pragma once
// WindowDriver: the test's hand on the windows that the plug-in's GUI thread
// builds. It finds them by title on the X display, sends them the mouse and
// key events a person's devices would give (sent to the window itself, so
// neither a window manager nor an input extension is needed) and reads
// their pixels back. It has its own X connection and runs on the test's
// thread; the plug-in's toolkit sees only what arrives through the server.

// After the test framework in every includer: Xlib defines None and Bool.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <functional>
#include <string>

class WindowDriver {
  public:
    WindowDriver();
    ~WindowDriver();
    WindowDriver(const WindowDriver&) = delete;
    WindowDriver& operator=(const WindowDriver&) = delete;

    // False when no display could be opened (the tests then skip).
    bool ok() const { return display_ != nullptr; }
    Display* display() const { return display_; }
    // A plain window that stands for the host's editor window.
    Window hostwindow() const { return hostwindow_; }

    // The topmost viewable top-level window for which `match` (window,
    // title, width, height) holds, or 0.
    using Match = std::function<bool(Window window, const std::string& title, int width, int height)>;
    Window find(const Match& match) const;
    // Waits up to 5 s for such a window to appear (or, `present` false, for
    // none to be left).
    Window waitfor(const Match& match, bool present = true) const;
    // The same for the window titled `title`.
    Window find(const std::string& title) const;
    Window waitfor(const std::string& title, bool present = true) const;

    // Mouse events at (x, y) inside `window`; `state` is the X modifier and
    // button mask held during the event (Button1Mask while dragging).
    void press(Window window, int x, int y, unsigned button = Button1, unsigned state = 0);
    void motion(Window window, int x, int y, unsigned state = Button1Mask);
    void release(Window window, int x, int y, unsigned button = Button1, unsigned state = Button1Mask);
    void click(Window window, int x, int y, unsigned button = Button1, unsigned state = 0);
    // A key by its X key symbol (XK_q, XK_Return, XK_Escape...).
    void keydown(Window window, unsigned long keysym, unsigned state = 0);
    void keyup(Window window, unsigned long keysym, unsigned state = 0);
    void key(Window window, unsigned long keysym, unsigned state = 0);
    // Each character of `text` typed as a key (letters, digits and blanks).
    void type(Window window, const std::string& text);

    // The window's pixels as a binary PPM (for a person to look at).
    void screenshot(Window window, const std::string& path) const;
    // The pixel at (x, y) of the window as 0xRRGGBB.
    unsigned long pixel(Window window, int x, int y) const;

    // Polls `done` every 10 ms until it holds or `limit` has passed.
    static bool within(std::chrono::milliseconds limit, const std::function<bool()>& done);

  private:
    void button(int type, Window window, int x, int y, unsigned button, unsigned state);
    void keyevent(int type, Window window, unsigned long keysym, unsigned state);
    void send(Window window, long mask, XEvent& event);

    Display* display_ = nullptr;
    Window hostwindow_ = 0;
    // Event times move on by more than the toolkit's double-click time,
    // so that two clicks never count as one double click.
    unsigned long time_ = 1;
};
