#pragma once
// OnTopWindow: the double-buffered window that every window of the user
// interface is made of. It shows itself as the toolkit's double-buffered
// window does and, while the "On Top" setting (`windows_on_top`) is on,
// then keeps itself above the other windows (KeepAbove). Nothing else of the
// toolkit's window changes. Owned by the editor that builds it; GUI thread
// only.

#include <FL/Fl_Double_Window.H>

class OnTopWindow : public Fl_Double_Window {
  public:
    OnTopWindow(int w, int h, const char* label = nullptr);
    OnTopWindow(int x, int y, int w, int h, const char* label = nullptr);

    using Fl_Double_Window::show;
    void show() override;
};
