#include "EditorTestDisplay.h"

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <cstdlib>
#include <dlfcn.h>

namespace editortest {

namespace {

// The font library keeps its caches until told to drop them; closing the
// display releases the fonts the toolkit holds, after which the caches can
// go, so the leak check at exit sees only the program's own memory.
void dropfonts()
{
    fl_close_display();
}

} // namespace

bool display()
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
        // The same connection serves the toolkit: a virtual server that
        // resets when its last client leaves could refuse a second one.
        fl_open_display(probe);
        std::atexit(dropfonts);
        return true;
    }();
    return available;
}

void mouse(int x, int y, int button)
{
    Fl::e_x = x;
    Fl::e_y = y;
    Fl::e_x_root = x;
    Fl::e_y_root = y;
    Fl::e_keysym = FL_Button + button;
    Fl::e_state = button == 1 ? FL_BUTTON1 : button == 2 ? FL_BUTTON2 : FL_BUTTON3;
}

std::vector<unsigned char> grabpixels(Fl_Widget* widget)
{
    Fl_Window* win = widget->window();
    // A loaded machine can take a while to map the window; reading before
    // it is visible gives an empty picture.
    for (int i = 0; i < 500 && !win->visible(); ++i)
        Fl::wait(0.01);
    for (int i = 0; i < 20; ++i)
        Fl::wait(0.01);
    win->redraw();
    Fl::flush();
    XSync(fl_display, False);
    win->make_current();
    std::vector<unsigned char> rgb(static_cast<size_t>(widget->w()) * widget->h() * 3);
    fl_read_image(rgb.data(), widget->x(), widget->y(), widget->w(), widget->h());
    return rgb;
}

int countcolour(const std::vector<unsigned char>& rgb, int w, int h, Fl_Color c, int row)
{
    unsigned char r, g, b;
    Fl::get_color(c, r, g, b);
    int n = 0;
    for (int py = 0; py < h; ++py) {
        if (row >= 0 && py != row)
            continue;
        for (int px = 0; px < w; ++px) {
            const unsigned char* p = &rgb[(static_cast<size_t>(py) * w + px) * 3];
            if (p[0] == r && p[1] == g && p[2] == b)
                ++n;
        }
    }
    return n;
}

} // namespace editortest

// The font library keeps its caches until the process ends. Weak, so that
// another test file of this program may give the same list.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
