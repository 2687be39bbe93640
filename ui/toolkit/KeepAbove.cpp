/*
 * Both functions work on the window's _NET_WM_STATE property and return false unless the window is
 * shown and has an X id. apply first consults isset, adds the atom if it is absent, then sends the
 * request for the window manager to the root window and raises the window. A true result means the
 * requests were issued, not that a window manager honoured them.
 */
#include "ui/toolkit/KeepAbove.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <X11/Xatom.h>

namespace {

// EWMH _NET_WM_STATE actions.
constexpr long kStateAdd = 1;
// Source indication of a normal application.
constexpr long kSourceApplication = 1;

Atom atom(const char* name)
{
    return XInternAtom(fl_display, name, False);
}

} // namespace

bool KeepAbove::apply(Fl_Window* window)
{
    if (!window || !window->shown() || !fl_display)
        return false;
    const Window xid = fl_xid(window);
    if (!xid)
        return false;
    const Atom state = atom("_NET_WM_STATE");
    const Atom above = atom("_NET_WM_STATE_ABOVE");

    // Appending keeps states already listed, such as fullscreen; the isset test stops repeated
    // calls from listing the atom twice.
    if (!isset(window))
        XChangeProperty(fl_display, xid, state, XA_ATOM, 32, PropModeAppend,
                        reinterpret_cast<const unsigned char*>(&above), 1);

    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xid;
    event.xclient.message_type = state;
    event.xclient.format = 32;
    event.xclient.data.l[0] = kStateAdd;
    event.xclient.data.l[1] = static_cast<long>(above);
    event.xclient.data.l[2] = 0;
    event.xclient.data.l[3] = kSourceApplication;
    // A window manager selects these masks on the root window, so the event goes there while
    // xclient.window names the target.
    XSendEvent(fl_display, RootWindow(fl_display, fl_screen), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XRaiseWindow(fl_display, xid);
    XFlush(fl_display);
    return true;
}

bool KeepAbove::isset(Fl_Window* window)
{
    if (!window || !window->shown() || !fl_display)
        return false;
    const Window xid = fl_xid(window);
    if (!xid)
        return false;
    const Atom above = atom("_NET_WM_STATE_ABOVE");
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    // The length 64 counts 32-bit units, so at most 64 atoms are read.
    if (XGetWindowProperty(fl_display, xid, atom("_NET_WM_STATE"), 0, 64, False, XA_ATOM, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
        if (type == XA_ATOM && format == 32) {
            // Format-32 properties come back as arrays of long.
            const long* atoms = reinterpret_cast<const long*>(data);
            for (unsigned long i = 0; i < count; ++i)
                if (static_cast<Atom>(atoms[i]) == above)
                    found = true;
        }
        XFree(data);
    }
    return found;
}
