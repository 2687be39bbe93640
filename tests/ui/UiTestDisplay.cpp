#include "UiTestDisplay.h"

#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

bool uitestdisplay()
{
    static const bool available = [] {
        const char* name = std::getenv("DISPLAY");
        if (!name || !*name)
            return false;
        // The toolkit ends the program when it cannot open a display, so the
        // connection is made here and handed to it.
        Display* display = XOpenDisplay(name);
        if (!display)
            return false;
        fl_open_display(display);
        return true;
    }();
    return available;
}

void uitestkey(Fl_Window* window, unsigned long keysym)
{
    static unsigned long time = 1;
    for (const int type : {KeyPress, KeyRelease}) {
        XEvent e;
        std::memset(&e, 0, sizeof e);
        XKeyEvent& k = e.xkey;
        k.type = type;
        k.display = fl_display;
        k.window = fl_xid(window);
        k.root = DefaultRootWindow(fl_display);
        k.time = time += 10;
        k.keycode = XKeysymToKeycode(fl_display, keysym);
        k.same_screen = True;
        XSendEvent(fl_display, k.window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
    }
    XFlush(fl_display);
}

// The font configuration library keeps its caches until the process ends;
// the leak checker of sanitizer builds would report them as ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
