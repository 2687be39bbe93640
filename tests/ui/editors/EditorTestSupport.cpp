#include "EditorTestSupport.h"

#include <FL/x.H>

#include <cstdlib>

bool envlfotest::hasdisplay()
{
    static const bool available = [] {
        const char* name = std::getenv("DISPLAY");
        if (!name || !*name)
            return false;
        // The toolkit ends the program when it cannot open a display; ask X
        // first.
        Display* probe = XOpenDisplay(name);
        if (!probe)
            return false;
        XCloseDisplay(probe);
        fl_open_display();
        return true;
    }();
    return available;
}

// The font library keeps its caches until the process ends. Weak, so that
// another test file of this program may give the same list.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
