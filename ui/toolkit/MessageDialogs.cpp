#include "ui/toolkit/MessageDialogs.h"

#include "ui/toolkit/KeepAbove.h"

#include <FL/Fl.H>
#include <FL/Fl_Input_.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>
#include <FL/fl_ask.H>
#include <FL/x.H>

#include <vector>

namespace {

bool installedflag = false;
// The X window of the dialog's showing that was raised: once per showing,
// not at every turn of its loop. The toolkit makes a new X window at each
// showing, also when one dialog follows another before any check sees the
// first one hidden.
Window raised = 0;

void check(void*)
{
    Fl_Window* window = MessageDialogs::window();
    if (!window)
        return;
    if (!window->shown()) {
        raised = 0;
        return;
    }
    const Window showing = fl_xid(window);
    if (showing != raised && KeepAbove::apply(window))
        raised = showing;
}

// A prompt is up whose default is not yet selected.
bool selectpending = false;

void selectdefault(void*)
{
    Fl_Window* dialog = MessageDialogs::window();
    if (!selectpending || !dialog || !dialog->shown())
        return;
    for (int i = 0; i < dialog->children(); ++i)
        if (auto* field = dynamic_cast<Fl_Input_*>(dialog->child(i)); field && field->visible()) {
            // The cursor at the end, the mark at the start.
            field->position(field->size(), 0);
            selectpending = false;
        }
}

} // namespace

const char* MessageDialogs::input(const char* label, const char* deflt)
{
    selectpending = true;
    Fl::add_check(selectdefault);
    const char* answer = fl_input("%s", deflt, label);
    Fl::remove_check(selectdefault);
    selectpending = false;
    return answer;
}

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
