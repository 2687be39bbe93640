#pragma once
// MessageDialogs: the second toolkit behaviour. The toolkit's message dialogs
// (fl_alert, fl_ask, fl_choice, fl_input and whatever is built on them)
// share one dialog window; once installed, that window is no longer modal,
// and each time it is shown it is placed above all other windows, whether
// or not "On Top" is set. Everything else (the wait in the toolkit's event
// loop, beeps, icons, button texts, the answers 0, 1, 2) stays the
// toolkit's. The above state is applied from a toolkit check callback, which
// runs as soon as the dialog's loop first waits after showing it.
// GUI thread only; install once the toolkit is in use (the main windows'
// constructor does it), before the first dialog.

class Fl_Window;

class MessageDialogs {
  public:
    // Idempotent.
    static void install();
    static bool installed();
    // The toolkit's shared dialog window (made on first use).
    static Fl_Window* window();
    // Answers every open dialog as its window's close box does (No, Cancel,
    // nothing chosen) and ends an open menu, so the loops they run return.
    // Modal windows without a loop of their own are hidden the same way.
    // Deletes nothing: safe inside those loops.
    static void cancelall();
    // The toolkit's text prompt (fl_input) with `deflt` selected once it is
    // shown, so that the first key typed replaces it rather than adding to
    // it. The typed text, or null for Cancel.
    static const char* input(const char* label, const char* deflt);
};
