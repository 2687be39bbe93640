#pragma once
// MicrotonalUI: the scale editor, window "Scales". It edits the tuning
// (Microtonal) of the whole synthesizer: microtonal mode, the reference note
// and frequency, key inversion, the scale as text (one degree per line), the
// keyboard mapping as text, and the import of Scala scale and mapping files.
// Simple controls write their field at once; the two texts reach the tuning
// only through "Retune". Every control is built from the values at
// construction, so MasterUI replaces the editor after a scale file is loaded.
//
// MasterUI owns one. GUI thread only; the audio thread reads the fields it
// writes without locks.

class Fl_Button;
class Fl_Check_Button;
class Fl_Counter;
class Fl_Group;
class Fl_Input;
class Fl_Multiline_Input;
class Fl_Value_Input;
class Fl_Value_Output;
class Microtonal;
class OnTopWindow;

class MicrotonalUI {
  public:
    // The file chooser and the alerts; the toolkit's unless replaced, as
    // tests do. The chooser answers the chosen path, or null for Cancel.
    using Chooser = const char* (*)(const char* title, const char* pattern);
    using Alert = void (*)(const char* text);
    static const char* toolkitchooser(const char* title, const char* pattern);
    static void toolkitalert(const char* text);
    static inline Chooser choosefile = toolkitchooser;
    static inline Alert alert = toolkitalert;
    // Text colours of the "A" Note counter: its key unmapped, and mapped.
    static constexpr int kUnmappedColour = 88;
    static constexpr int kMappedColour = 56;

    explicit MicrotonalUI(Microtonal* microtonal);
    ~MicrotonalUI();
    MicrotonalUI(const MicrotonalUI&) = delete;
    MicrotonalUI& operator=(const MicrotonalUI&) = delete;

    void show();
    void hide();
    void filltunings();
    void fillkeymap();
    void retune();
    void importscale();
    void importkeymap();

    OnTopWindow* scaleswindow = nullptr;
    Fl_Counter* centercounter = nullptr;
    Fl_Group* settingsgroup = nullptr;
    Fl_Button* retunebutton = nullptr;
    Fl_Value_Output* octavesizeoutput = nullptr;
    Fl_Input* nameinput = nullptr;
    Fl_Multiline_Input* tuningsinput = nullptr;
    Fl_Input* commentinput = nullptr;
    Fl_Group* mappinggroup = nullptr;
    Fl_Multiline_Input* mappinginput = nullptr;
    Fl_Counter* firstnotecounter = nullptr;
    Fl_Counter* lastnotecounter = nullptr;
    Fl_Counter* middlenotecounter = nullptr;
    Fl_Value_Output* mapsizeoutput = nullptr;
    Fl_Check_Button* mappingcheck = nullptr;
    Fl_Counter* anotecounter = nullptr;
    Fl_Value_Input* afreqinput = nullptr;
    Microtonal* microtonal = nullptr;

    Fl_Check_Button* invertcheck = nullptr;
    Fl_Check_Button* enablecheck = nullptr;
    Fl_Counter* shiftcounter = nullptr;
    Fl_Button* importsclbutton = nullptr;
    Fl_Button* importkbmbutton = nullptr;
    Fl_Button* closebutton = nullptr;

  private:
    void makewindow();
};
