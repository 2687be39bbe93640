#include "UiTestDisplay.h"

#include <FL/x.H>

#include <cstdlib>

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

// The font configuration library keeps its caches until the process ends;
// the leak checker of sanitizer builds would report them as ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
