#pragma once
// PresetsUI: the copy and paste windows behind the small copy and paste
// buttons of every editor whose parameter object derives from Presets. A
// left click opens the window (a named preset file or the clipboard); any
// other button uses the clipboard at once. PresetsUI_ is the interface
// through which a paste refreshes the editor that asked for it.
//
// One PresetsUI serves the whole user interface (`presets_ui`); the main
// windows take it with acquire() and give it back with release(), and it is
// deleted with the last of them. Editors that go away while a window may
// be open call forget() (PresetsUI_'s destructor does so for the editor),
// so no window keeps a pointer to a deleted editor or parameter object.
// GUI thread only.

class Fl_Box;
class Fl_Button;
class Fl_Hold_Browser;
class Fl_Input;
class Fl_Select_Browser;
class OnTopWindow;
class Presets;

class PresetsUI_ {
  public:
    // Re-reads every widget of the editor from its parameter object.
    virtual void refresh() {}
    virtual ~PresetsUI_();
};

class PresetsUI {
  public:
    PresetsUI();
    ~PresetsUI();
    PresetsUI(const PresetsUI&) = delete;
    PresetsUI& operator=(const PresetsUI&) = delete;

    // `presets_ui`, made on the first acquire; release deletes it with the
    // last user and clears `presets_ui`.
    static PresetsUI* acquire();
    static void release();

    // The mouse button comes from the toolkit's last event.
    void copy(Presets* p);
    void paste(Presets* p, PresetsUI_* editor);
    void copyelement(Presets* p, int n);
    void pasteelement(Presets* p, PresetsUI_* editor, int n);
    // The same with the button given (FL_LEFT_MOUSE opens the window).
    void copy(Presets* p, int button);
    void paste(Presets* p, PresetsUI_* editor, int button);
    // Lists the current object's preset files in both lists.
    void rescan();

    // Hides the windows and drops the pointer when it is the current one.
    void forget(const Presets* object);
    void forget(const PresetsUI_* editor);

    // Copy window, "Copy to Clipboard/Preset".
    OnTopWindow* copywin = nullptr;
    Fl_Select_Browser* copybrowse = nullptr;
    Fl_Button* copypbutton = nullptr; // "Copy to Preset"
    Fl_Button* copybutton = nullptr;  // "Copy to Clipboard"
    Fl_Box* copytypetext = nullptr;
    Fl_Input* presetname = nullptr;
    // Paste window, "Paste from Clipboard/Preset".
    OnTopWindow* pastewin = nullptr;
    Fl_Hold_Browser* pastebrowse = nullptr;
    Fl_Button* pastepbutton = nullptr; // "Paste from Preset"
    Fl_Button* pastebutton = nullptr;  // "Paste from Clipboard"
    Fl_Box* pastetypetext = nullptr;
    Fl_Button* deletepbutton = nullptr; // "Delete"

    Presets* p = nullptr;      // not owned
    PresetsUI_* pui = nullptr; // not owned; none during a copy

  private:
    void makecopywindow();
    void makepastewindow();
    void showtype();
    void hidewindows();
    // Button actions.
    void chosecopyline();
    void copytopreset();
    void copytoclipboard();
    void namechanged();
    void chosepasteline();
    void pastefrompreset();
    void pastefromclipboard();
    void deleteline();
    void refresheditor();
};

extern PresetsUI* presets_ui;
