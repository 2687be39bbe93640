/*
 * Showing goes to the toolkit first, because KeepAbove::apply returns false until the window is
 * shown and has an X window.
 */
#include "ui/toolkit/OnTopWindow.h"

#include "engine/core/globals.h"
#include "ui/toolkit/KeepAbove.h"

OnTopWindow::OnTopWindow(int w, int h, const char* label) : Fl_Double_Window(w, h, label) {}

OnTopWindow::OnTopWindow(int x, int y, int w, int h, const char* label) : Fl_Double_Window(x, y, w, h, label)
{
}

void OnTopWindow::show()
{
    Fl_Double_Window::show();
    if (windows_on_top)
        KeepAbove::apply(this);
}
