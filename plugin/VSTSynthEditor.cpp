#include "plugin/VSTSynthEditor.h"

#include "plugin/GuiThread.h"
#include "plugin/PanelPicture.h"
#include "plugin/VSTSynth.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

namespace {

// The editor close waits this long for the GUI thread to hide the windows;
// it hides them from inside a dialog's loop too, so only a thread busy in a
// long computation takes longer, and then the hide still follows.
constexpr std::chrono::milliseconds kCloseWait{500};

Display* asdisplay(void* d)
{
    return static_cast<Display*>(d);
}

// X errors of our own requests (a parent id that names no window) must not
// reach the host's handler, whose default ends the process. The handler is
// process-wide, so it is swapped in only around our requests and only one
// thread at a time does so.
std::mutex error_mutex;
bool error_seen = false;

int recorderror(Display*, XErrorEvent*)
{
    error_seen = true;
    return 0;
}

// The picture's pixels in the visual's format; false for a visual that is
// not true colour (then the panel shows a plain background).
bool pixelvalue(const Visual* visual, std::uint32_t rgb, unsigned long& value)
{
    if (visual->c_class != TrueColor && visual->c_class != DirectColor)
        return false;
    auto place = [](unsigned long mask, unsigned component) -> unsigned long {
        if (mask == 0)
            return 0;
        int shift = 0;
        while (!((mask >> shift) & 1))
            ++shift;
        int bits = 0;
        while ((mask >> (shift + bits)) & 1)
            ++bits;
        const unsigned long scaled = bits >= 8 ? component << (bits - 8) : component >> (8 - bits);
        return (scaled << shift) & mask;
    };
    value = place(visual->red_mask, (rgb >> 16) & 0xFF) | place(visual->green_mask, (rgb >> 8) & 0xFF) |
            place(visual->blue_mask, rgb & 0xFF);
    return true;
}

} // namespace

VSTSynthEditor::VSTSynthEditor(VSTSynth* effect) : effect_(effect)
{
    rect_.top = 0;
    rect_.left = 0;
    rect_.bottom = PanelPicture::kHeight;
    rect_.right = PanelPicture::kWidth;
}

VSTSynthEditor::~VSTSynthEditor()
{
    destroywindow();
}

bool VSTSynthEditor::getRect(vst::EditorRect** rect)
{
    if (!rect)
        return false;
    *rect = &rect_;
    return true;
}

std::intptr_t VSTSynthEditor::open(void* parent)
{
    if (!effect_ || !effect_->master || !parent)
        return 0;
    destroywindow();
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 0;
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    const int depth = DefaultDepth(display, screen);
    const auto parentwindow = static_cast<Window>(reinterpret_cast<std::uintptr_t>(parent));

    Window window = 0;
    Pixmap pixmap = 0;
    {
        std::lock_guard<std::mutex> hold(error_mutex);
        XSync(display, False);
        error_seen = false;
        auto previous = XSetErrorHandler(recorderror);
        window = XCreateSimpleWindow(display, parentwindow, 0, 0, PanelPicture::kWidth, PanelPicture::kHeight,
                                     0, BlackPixel(display, screen), BlackPixel(display, screen));
        XSync(display, False);
        if (!error_seen) {
            unsigned long sample = 0;
            if (pixelvalue(visual, 0, sample)) {
                pixmap = XCreatePixmap(display, window, PanelPicture::kWidth, PanelPicture::kHeight,
                                       static_cast<unsigned>(depth));
                // XDestroyImage frees the data with free().
                auto* data = static_cast<char*>(
                    std::malloc(static_cast<std::size_t>(PanelPicture::kWidth) * PanelPicture::kHeight * 4));
                XImage* image = data ? XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                                                    data, PanelPicture::kWidth, PanelPicture::kHeight, 32, 0)
                                     : nullptr;
                if (image) {
                    const auto& pixels = PanelPicture::pixels();
                    for (int y = 0; y < PanelPicture::kHeight; ++y)
                        for (int x = 0; x < PanelPicture::kWidth; ++x) {
                            unsigned long value = 0;
                            pixelvalue(visual, pixels[static_cast<std::size_t>(y) * PanelPicture::kWidth + x],
                                       value);
                            XPutPixel(image, x, y, value);
                        }
                    GC gc = XCreateGC(display, pixmap, 0, nullptr);
                    XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, PanelPicture::kWidth,
                              PanelPicture::kHeight);
                    XFreeGC(display, gc);
                    XDestroyImage(image);
                } else {
                    std::free(data);
                }
                // The server repaints the window from its background
                // pixmap: no event handling is needed on our side.
                XSetWindowBackgroundPixmap(display, window, pixmap);
            }
            XMapWindow(display, window);
            XSync(display, False);
        }
        const bool failed = error_seen;
        XSetErrorHandler(previous);
        if (failed) {
            XCloseDisplay(display);
            return 0;
        }
    }
    display_ = display;
    window_ = window;
    pixmap_ = pixmap;

    if (!effect_->hasinterface())
        GuiThread::instance().requestopen(effect_);
    isopen = 1;
    return 1;
}

void VSTSynthEditor::close()
{
    const bool wasopen = isopen != 0;
    isopen = 0;
    if (wasopen && effect_)
        GuiThread::instance().requesthide(effect_, kCloseWait);
    destroywindow();
}

void VSTSynthEditor::idle()
{
    // Nothing to do: the server repaints the panel from its background
    // pixmap, and open and close sync every request they make, so nothing
    // waits in the connection. Hosts send idle from whatever thread they
    // like, also while another one closes the editor and its connection: it
    // must not touch the connection at all.
}

void VSTSynthEditor::destroywindow()
{
    if (!display_)
        return;
    Display* display = asdisplay(display_);
    {
        std::lock_guard<std::mutex> hold(error_mutex);
        XSync(display, False);
        auto previous = XSetErrorHandler(recorderror);
        // The host may have destroyed its window (and ours with it) already.
        if (window_)
            XDestroyWindow(display, window_);
        if (pixmap_)
            XFreePixmap(display, pixmap_);
        XSync(display, False);
        XSetErrorHandler(previous);
    }
    XCloseDisplay(display);
    display_ = nullptr;
    window_ = 0;
    pixmap_ = 0;
}
