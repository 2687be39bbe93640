#pragma once
// SettingsUI: the settings window. It edits the process-wide configuration
// (synth_config) in place: audio rate and block size, oscillator size,
// stereo swap, compression level, wavetable interpolation, virtual-keyboard
// layout, "On Top", the device texts and the two folder lists. Each control
// writes its field at once; the folder lists are written back when the
// window closes. Nothing reaches the running engine: the configuration is
// saved when the library is unloaded and most values count from the next
// start.
//
// MasterUI owns one. GUI thread only.

class Fl_Box;
class Fl_Button;
class Fl_Check_Button;
class Fl_Choice;
class Fl_Counter;
class Fl_File_Input;
class Fl_Hold_Browser;
class Fl_Input;
class Fl_Int_Input;
class Fl_Light_Button;
class Fl_Tabs;
class Config;
class OnTopWindow;

class SettingsUI {
  public:
    // The folder chooser: the chosen folder, or null for Cancel. The
    // toolkit's unless replaced, as tests do.
    using Chooser = const char* (*)(const char* title);
    static const char* toolkitchooser(const char* title);
    static inline Chooser choosefolder = toolkitchooser;

    static constexpr int kRates[] = {44100, 16000, 22050, 32000, 44100, 48000, 88200, 96000};
    static constexpr int kOscilSizes = 8; // 128 << item

    SettingsUI();
    ~SettingsUI();
    SettingsUI(const SettingsUI&) = delete;
    SettingsUI& operator=(const SettingsUI&) = delete;

    void show();
    // Hides the window; the folder lists stay unstored (closing stores them).
    void hide();
    // Closing by "Close" or by the window manager: hides, then writes the
    // folder lists back.
    void close();
    void loadbankroots();
    void loadpresetroots();
    void storebankroots();
    void storepresetroots();
    static int sampleratechoiceindex(int rate);

    OnTopWindow* settingswindow = nullptr;
    Fl_Int_Input* customrateinput = nullptr;
    Fl_Box* midinamebox = nullptr;
    Fl_Hold_Browser* bankrootlist = nullptr;
    Fl_Button* bankremovebutton = nullptr;
    Fl_Button* bankdefaultbutton = nullptr;
    Fl_Hold_Browser* presetrootlist = nullptr;
    Fl_Button* presetremovebutton = nullptr;
    Fl_Button* presetdefaultbutton = nullptr;

    Fl_Tabs* tabs = nullptr;
    Fl_Choice* ratechoice = nullptr;
    Fl_Int_Input* buffersizeinput = nullptr;
    Fl_Light_Button* swapstereobutton = nullptr;
    Fl_Choice* oscilsizechoice = nullptr;
    Fl_File_Input* dumpfileinput = nullptr;
    Fl_Check_Button* dumpnotescheck = nullptr;
    Fl_Check_Button* ontopcheck = nullptr;
    // Plain text fields: a file input's path bar leaves no room for two
    // labelled fields in the device frame.
    Fl_Input* ossseqinput = nullptr;
    Fl_Input* osswaveinput = nullptr;
    Fl_Counter* midiincounter = nullptr;
    Fl_Counter* compressioncounter = nullptr;
    Fl_Choice* interpolationchoice = nullptr;
    Fl_Choice* layoutchoice = nullptr;
    Fl_Button* bankaddbutton = nullptr;
    Fl_Button* presetaddbutton = nullptr;
    Fl_Button* closebutton = nullptr;

    // The list and buttons of one folder tab, and its chooser's title.
    struct FolderTab {
        Fl_Hold_Browser* list = nullptr;
        Fl_Button* add = nullptr;
        Fl_Button* remove = nullptr;
        Fl_Button* makedefault = nullptr;
        const char* title = nullptr;
    };

  private:
    void makewindow();
    void makemaintab(Config* cfg);
    void makefoldertab(FolderTab& tab, const char* label, const char* addlabel, const char* removelabel);
    FolderTab banktab, presettab;
};
