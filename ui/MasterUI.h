#pragma once
// MasterUI: the root of the synthesizer's own user interface, one per open
// editor. It builds every top-level window: the advanced main window (menus,
// master controls, the part editor, the system and insertion effect
// editors, the recorder buttons, the level meter), the beginner main window,
// the about window, the interface-mode window, the panel window of the 16
// parts and the system-effect send window; it owns the scale editor, the
// virtual keyboard, the bank, settings and MIDI-learn windows and the
// copy/paste window object. The file operations of the menus load and save
// whole states, instruments and scales.
//
// The GUI thread creates and deletes it (through the plug-in's interface
// hooks); everything here runs on that thread. refreshall also runs after a
// host's chunk load, on that thread: before the windows take any event or
// draw (the thread is parked during the load), or as soon as the thread
// gets to it when it could not stop for the load. Editor
// refreshes asked for by the learn table on other threads are taken from
// the table by a toolkit timer of this thread.

#include <string>
#include <thread>

class BankUI;
class EffUI;
class Fl_Box;
class Fl_Button;
class Fl_Check_Button;
class Fl_Choice;
class Fl_Counter;
class Fl_Group;
class Fl_Menu_Bar;
class Fl_Menu_Item;
class Fl_Slider;
class Fl_Tabs;
class Fl_Widget;
class Fl_Window;
class Master;
class MicrotonalUI;
class MidiLearn;
class MidiLearnUI;
class SettingsUI;
class VirKeyboard;
class VirKeys;
class OnTopWindow;
class PartUI;
class Panellistitem;
class SimpleEffUI;
class SysEffSend;
class VUMeter;
class WidgetPDial;

// The remembered place of the main window: 0, 0 until a user interface was
// closed; each one shown after that goes 30 pixels right and down.
extern int main_window_x;
extern int main_window_y;

class MasterUI {
  public:
    static constexpr int kParts = 16;
    static constexpr int kSystemEffects = 4;
    static constexpr int kInsertionEffects = 8;

    // The dialogs of the menus. They go to the toolkit unless replaced, as
    // tests do.
    // 1 for "Yes", 0 for "No" (and for closing the dialog).
    using Ask = int (*)(const char* question);
    using Alert = void (*)(const char* text);
    // The chosen file name, or null on cancel.
    using Chooser = const char* (*)(const char* message, const char* pattern);
    static int toolkitask(const char* question);
    static void toolkitalert(const char* text);
    static const char* toolkitchooser(const char* message, const char* pattern);
    static inline Ask ask = toolkitask;
    static inline Alert alert = toolkitalert;
    static inline Chooser choosefile = toolkitchooser;
    // The pause (ms) between the busy flag and the load of a whole state:
    // the renderer finishes the block it is in.
    static inline int loadpause = 200;

    static constexpr const char* kTitle = "Morvantelis";
    static constexpr const char* kCloseAlert = "Morvantelis could not be closed this way, because it's a VST "
                                               "plugin. Please use the host aplication to close it.";

    MasterUI(Master* master, int* exitflag);
    ~MasterUI();
    MasterUI(const MasterUI&) = delete;
    MasterUI& operator=(const MasterUI&) = delete;

    void showmainwindow();
    void hideallwindows();
    void refreshall();
    // "%s - Morvantelis" with the file name without its folder, or
    // "Morvantelis" for null.
    void setwindowtitle(const char* filename);

    void saveall();
    void openall();
    void eraseall();
    void loadscale();
    void savescale();
    void clearinstrument();
    void openinstrument();
    void saveinstrument();
    void choosewavfile();
    void switchtobeginner();
    void switchtoadvanced();
    void beginneropeninstrument();

    // The learn table's calls into the learn window (MidiLearn::windowhooks);
    // once per process, before any table can call them.
    static void installlearnhooks();
    // Runs the editor refreshes and the learn-window rebuild that the learn
    // table asked for; the timer calls it every 20 ms.
    void takelearnrefresh();
    MidiLearn* learntable() const;

    void remakemicrotonalui();
    void showmicrotonalui();
    void showvirkeyboard();
    void showsettings();
    void showmidilearn();
    // Releases the keys held on both keyboards.
    void releasekeys();
    void bkeyboardoctavechanged();
    void bchannelchanged();
    void refreshpanel();
    void refreshsendwindow();
    void refreshbeginnerwindow();

    // The controls' actions, for the widgets' callbacks.
    void mastervolumechanged(WidgetPDial* knob);
    void masterkeyshiftchanged(Fl_Counter* counter);
    void finedetunechanged(WidgetPDial* knob);
    void panic();
    void partcounterchanged();
    void syseffnochanged();
    void sysefftypechanged();
    void inseffnochanged();
    void inssefftypechanged();
    void inseffpartchanged();
    void recordstart();
    void recordpause();
    void recordstop();
    void closealert();

    // Beginner window actions.
    void bpartcounterchanged();
    void bsyseffnochanged();
    void bsysefftypechanged();
    void binseffnochanged();
    void binsefftypechanged();
    void binseffpartchanged();
    void bminkeychanged();
    void bmaxkeychanged();
    void bsetminkey();
    void bsetmaxkey();
    void bresetkeys();
    void benabledchanged();
    void binstrumentclicked();

    // `name` with its extension replaced by (or, without one, joined to)
    // `ext` (".mvm"); only the last path element is looked at.
    static std::string withextension(const char* name, const char* ext);
    // The file can be opened for status.
    static bool fileexists(const char* name);
    // The text colour of a key-range counter: 88 when max < min, else 56.
    static int keyrangecolour(int minkey, int maxkey);

    OnTopWindow* mainwindow = nullptr;
    Fl_Group* partuigroup = nullptr;
    PartUI* partui = nullptr;
    EffUI* syseffui = nullptr;
    EffUI* inseffui = nullptr;
    OnTopWindow* aboutwindow = nullptr;
    OnTopWindow* sendwindow = nullptr;
    OnTopWindow* panelwindow = nullptr;
    OnTopWindow* beginnerwindow = nullptr;
    OnTopWindow* uimodewindow = nullptr;
    Master* master = nullptr;
    MicrotonalUI* microtonalui = nullptr;
    BankUI* bankui = nullptr;
    VirKeyboard* virkeyboard = nullptr;
    SettingsUI* settingsui = nullptr;
    MidiLearnUI* midilearnui = nullptr;
    // The thread that made this interface, the only one on which it runs.
    std::thread::id uithread;
    int ninseff = 0, npart = 0, nsyseff = 0;
    int* exitflag = nullptr;
    SysEffSend* syseffsend[kSystemEffects][kSystemEffects] = {};
    char title[100] = {};
    Panellistitem* panellistitem[kParts] = {};

    // Advanced window controls.
    Fl_Menu_Bar* mastermenu = nullptr;
    WidgetPDial* mastervolumedial = nullptr;
    Fl_Counter* masterkeyshiftcounter = nullptr;
    Fl_Button* panicbutton = nullptr;
    Fl_Counter* partcounter = nullptr;
    Fl_Tabs* effecttabs = nullptr;
    Fl_Group* syseffgroup = nullptr;
    Fl_Counter* syseffnocounter = nullptr;
    Fl_Choice* sysefftype = nullptr;
    Fl_Button* sendtobutton = nullptr;
    Fl_Group* inseffgroup = nullptr;
    Fl_Counter* inseffnocounter = nullptr;
    Fl_Choice* insefftype = nullptr;
    Fl_Choice* inseffpart = nullptr;
    Fl_Group* inseffuigroup = nullptr;
    Fl_Button* scalesbutton = nullptr;
    Fl_Button* vkbutton = nullptr;
    Fl_Button* midibutton = nullptr;
    Fl_Button* panelbutton = nullptr;
    Fl_Check_Button* nrpncheck = nullptr;
    WidgetPDial* globalfinedetuneslider = nullptr;
    Fl_Button* finedetunereset = nullptr;
    Fl_Button* recordbutton = nullptr;
    Fl_Button* pausebutton = nullptr;
    Fl_Button* stopbutton = nullptr;
    Fl_Box* pauselabel = nullptr;
    VUMeter* mastervu = nullptr;

    // Beginner window controls.
    Fl_Menu_Bar* simplemastermenu = nullptr;
    Fl_Group* simplelistitemgroup = nullptr;
    Fl_Button* partname = nullptr;
    Fl_Slider* partpanning = nullptr;
    Fl_Choice* partrcv = nullptr;
    WidgetPDial* partvolume = nullptr;
    Fl_Check_Button* partportamento = nullptr;
    Fl_Counter* minkcounter = nullptr;
    Fl_Counter* maxkcounter = nullptr;
    Fl_Button* setminkey = nullptr;
    Fl_Button* setmaxkey = nullptr;
    Fl_Button* resetkeys = nullptr;
    Fl_Counter* partkeyshift = nullptr;
    WidgetPDial* partsyseffsend = nullptr;
    Fl_Check_Button* partenabled = nullptr;
    VirKeys* virkeys = nullptr;
    Fl_Tabs* simpleeffecttabs = nullptr;
    Fl_Group* simplesyseffgroup = nullptr;
    Fl_Counter* simplesyseffnocounter = nullptr;
    Fl_Choice* simplesysefftype = nullptr;
    Fl_Button* simplesendtobutton = nullptr;
    SimpleEffUI* beginnersyseffui = nullptr;
    Fl_Group* simpleinseffgroup = nullptr;
    Fl_Counter* simpleinseffnocounter = nullptr;
    Fl_Choice* simpleinsefftype = nullptr;
    Fl_Choice* simpleinseffpart = nullptr;
    Fl_Group* simpleinseffuigroup = nullptr;
    SimpleEffUI* beginnerinseffui = nullptr;
    VUMeter* simplemastervu = nullptr;
    WidgetPDial* simplemastervolumedial = nullptr;
    Fl_Counter* simplemasterkeyshiftcounter = nullptr;
    Fl_Button* simplepanicbutton = nullptr;
    WidgetPDial* simpleglobalfinedetuneslider = nullptr;
    Fl_Button* simplefinedetunereset = nullptr;
    Fl_Counter* simplepartcounter = nullptr;
    Fl_Counter* keyboardoctave = nullptr;

  private:
    void makewindow();
    void makeadvancedwindow();
    void makebeginnerwindow();
    void makeaboutwindow();
    void makeuimodewindow();
    void makepanelwindow();
    void makesendwindow();
    void rebuildpartui();
    void setrecordmenu(bool recording);
    // The place of a shown main window goes to main_window_x/y.
    static void rememberposition(Fl_Window* window);
};
