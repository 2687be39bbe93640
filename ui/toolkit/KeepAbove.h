#pragma once
// KeepAbove: puts a shown toolkit window above all windows that are not kept
// above themselves, the way a window manager following EWMH understands it
// (_NET_WM_STATE_ABOVE). The state is asked for twice: by the client message
// that a running window manager acts on, and by the window's own
// _NET_WM_STATE property, so that it also holds when a manager starts later
// or none runs; the window is raised as well. Nothing is moved or resized.
// GUI thread only (the toolkit's X connection); does nothing for a window
// that is not shown.

class Fl_Window;

class KeepAbove {
  public:
    // Asks for the above state and raises the window; false when the window
    // has no X window yet.
    static bool apply(Fl_Window* window);
    // The window's _NET_WM_STATE property lists _NET_WM_STATE_ABOVE.
    static bool isset(Fl_Window* window);
};
