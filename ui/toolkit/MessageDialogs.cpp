#include "ui/toolkit/MessageDialogs.h"

#include "ui/toolkit/KeepAbove.h"

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>
#include <FL/fl_ask.H>

#include <vector>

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

void MessageDialogs::cancelall()
{
    // A menu's loop ends on Escape, which its window takes while it holds
    // the grab; the dialogs come after, as a menu grabs above them.
    if (Fl_Window* grab = Fl::grab()) {
        const int key = Fl::e_keysym;
        Fl::e_keysym = FL_Escape;
        Fl::handle(FL_KEYBOARD, grab);
        Fl::e_keysym = key;
    }
    // The close box's callback, not a bare hide: the message dialog keeps
    // the last answer given unless its callback sets "cancelled", and the
    // file choosers clear their choice only there.
    Fl_Window* dialog = window();
    std::vector<Fl_Window*> open;
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
        if (w->shown() && (w == dialog || w->modal()))
            open.push_back(w);
    for (Fl_Window* w : open)
        w->do_callback();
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
