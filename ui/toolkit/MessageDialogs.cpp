#include "ui/toolkit/MessageDialogs.h"

#include "ui/toolkit/KeepAbove.h"

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>
#include <FL/fl_ask.H>

namespace {

bool installedflag = false;
// The dialog was seen shown at the last check; it is raised once per
// showing, not at every turn of its loop.
bool raised = false;

void check(void*)
{
    Fl_Window* window = MessageDialogs::window();
    if (!window)
        return;
    if (!window->shown()) {
        raised = false;
        return;
    }
    if (!raised)
        raised = KeepAbove::apply(window);
}

} // namespace

Fl_Window* MessageDialogs::window()
{
    // The toolkit makes its one dialog window with the icon and keeps it.
    Fl_Widget* icon = fl_message_icon();
    return icon ? icon->window() : nullptr;
}

void MessageDialogs::install()
{
    if (installedflag)
        return;
    installedflag = true;
    if (Fl_Window* dialog = window())
        dialog->clear_modal_states();
    Fl::add_check(check);
}

bool MessageDialogs::installed()
{
    return installedflag;
}
