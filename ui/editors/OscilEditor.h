#pragma once
// OscilEditor: the window in which the user shapes one OscilGen: its 128
// harmonic magnitudes and phases, base function and its modulation,
// spectral filter, wave shaper, output modulation, spectrum adjustment,
// harmonic shift, adaptive harmonics and randomness. The finished
// oscillator and its base function are each shown as a bar spectrum over
// one period of the waveform.
//
// The additive voice editors open one for a voice's oscillator (with no
// changed widget and no apply button), the wavetable editor for its
// harmonic content (with both, and the window's own "Apply" shown); the
// owner deletes the previous editor before opening another and when it goes
// itself. It is no widget: it owns its window. GUI thread only; only the
// harmonic sliders are learnable.

#include "ui/LearnBinding.h"
#include "ui/PresetsUI.h"

#include <array>

class Fl_Button;
class Fl_Check_Button;
class Fl_Choice;
class Fl_Counter;
class Fl_Group;
class Fl_Light_Button;
class Fl_Pack;
class Fl_Scroll;
class Fl_Slider;
class Fl_Value_Output;
class Fl_Value_Slider;
class Fl_Widget;
class Master;
class OnTopWindow;
class OscilGen;
class OscilSpectrum;
class Oscilharmonic;
class Oscilloscope;
class WidgetPDial;

class OscilEditor : public PresetsUI_ {
  public:
    static constexpr const char* kTitle = "ADsynth Oscillator Editor";
    static constexpr const char* kPadTitle = "PADsynth Harmonic Content Editor";
    static constexpr const char* kClearQuestion = "Clear the harmonics settings?";
    static constexpr const char* kConvertQuestion = "Convert to SINE?";
    static constexpr int kWidth = 735;
    static constexpr int kHeight = 595;

    // Answers a yes/no question: 1 for "Yes", 0 for "No". The default asks
    // with the toolkit's choice dialog.
    using Ask = int (*)(const char* question);
    // Replaces the question dialog (for all editors); null restores the
    // toolkit's. Returns the one that was set.
    static Ask setask(Ask ask);

    // Keeps the pointers (none owned; `changedwidget` and `applybutton` may
    // be null), builds the window, reads the oscillator and shows it.
    OscilEditor(OscilGen* oscil, Fl_Widget* display, Fl_Widget* changedwidget, Fl_Button* applybutton,
                Master* master);
    ~OscilEditor() override;
    OscilEditor(const OscilEditor&) = delete;
    OscilEditor& operator=(const OscilEditor&) = delete;

    void refresh() override;
    // After a change: the output display and the owner's display redraw;
    // with a changed widget its callback runs and "Apply" turns red.
    void afterchange();

    LearnBinding binding; // learnmode, midilearn

    OnTopWindow* window = nullptr;
    Fl_Group* oscildisplaygroup = nullptr;    // "Oscillator"
    Fl_Group* basefuncdisplaygroup = nullptr; // "Base Func."
    OscilSpectrum* oscilspectrum = nullptr;
    Oscilloscope* oscilo = nullptr;
    OscilSpectrum* basespectrum = nullptr;
    Oscilloscope* oscilobase = nullptr;

    Fl_Value_Slider* rndslider = nullptr; // "rnd"
    Fl_Group* hrndgroup = nullptr;
    Fl_Choice* hrndtype = nullptr; // "H.rnd"
    WidgetPDial* hrnddial = nullptr;
    Fl_Button* oscilapply = nullptr; // the window's own "Apply"

    Fl_Choice* bftype = nullptr;         // "Base.F.."
    Fl_Value_Output* bfparval = nullptr; // "Par."
    WidgetPDial* bfpar = nullptr;
    Fl_Group* bfmodsgroup = nullptr;
    Fl_Choice* bfmodtype = nullptr; // "B.F.Mod."
    std::array<WidgetPDial*, 3> bfmodpar{};

    Fl_Choice* magtype = nullptr;               // "Mag.Type"
    Fl_Button* useasbase = nullptr;             // "Use as base"
    Fl_Light_Button* autoclearbutton = nullptr; // "Clr."
    Fl_Choice* wshbutton = nullptr;             // "Wsh."
    Fl_Value_Output* wsparval = nullptr;
    WidgetPDial* wshpar = nullptr;
    Fl_Choice* fltbutton = nullptr; // "Filter"
    WidgetPDial* filtervalue1 = nullptr;
    Fl_Check_Button* filterpref = nullptr; // "p"
    WidgetPDial* filtervalue2 = nullptr;
    Fl_Choice* modtype = nullptr; // "Mod."
    std::array<WidgetPDial*, 3> modpar{};
    Fl_Choice* sabutton = nullptr; // "Sp.adj."
    WidgetPDial* sadjpar = nullptr;

    Fl_Counter* harmonicshiftcounter = nullptr;  // "Harmonic Shift"
    Fl_Button* harmonicshiftreset = nullptr;     // "R"
    Fl_Check_Button* harmonicshiftpre = nullptr; // "preH"
    Fl_Choice* adhrtype = nullptr;               // "Adpt.Harm."
    Fl_Slider* adhrpar = nullptr;
    WidgetPDial* adhrbf = nullptr;    // "baseF"
    WidgetPDial* adhrpow = nullptr;   // "pow"
    Fl_Button* clearbutton = nullptr; // "Clear"
    Fl_Button* sinebutton = nullptr;  // "Sine"
    Fl_Button* copybutton = nullptr;  // "C"
    Fl_Button* pastebutton = nullptr; // "P"
    Fl_Button* closebutton = nullptr; // "Close"

    Fl_Scroll* harmonicscroll = nullptr;
    Fl_Pack* harmonicpack = nullptr;
    std::array<Oscilharmonic*, 128> harmonic{};

    OscilGen* oscil = nullptr;
    Fl_Widget* display = nullptr;       // the owner's, redrawn after every change
    Fl_Widget* changedwidget = nullptr; // the owner's, run after every change
    Fl_Button* applybutton = nullptr;   // the owner's apply button
    Master* master = nullptr;

  private:
    // The question answered "Yes", with no host load meanwhile (which may
    // have deleted the oscillator).
    bool confirmed(const char* question);
    void makewindow();
    void makedisplays();
    void makefirstrow();
    void makesecondrow();
    void makecolumn();
    void makeharmonics();

    // Callbacks; `w` is the control that moved.
    void rndchanged(Fl_Widget* w);
    void hrndtypechanged(Fl_Widget* w);
    void hrnddialchanged(Fl_Widget* w);
    void applychanged(Fl_Widget* w);
    void bftypechanged(Fl_Widget* w);
    void bfparchanged(Fl_Widget* w);
    void bfmodtypechanged(Fl_Widget* w);
    void bfmodparchanged(Fl_Widget* w);
    void magtypechanged(Fl_Widget* w);
    void useasbasepressed(Fl_Widget* w);
    void wshchanged(Fl_Widget* w);
    void wshparchanged(Fl_Widget* w);
    void filterchanged(Fl_Widget* w); // type, both parameters and the order
    void modchanged(Fl_Widget* w);    // type and parameters
    void adjustchanged(Fl_Widget* w); // type and parameter
    void shiftchanged(Fl_Widget* w);
    void shiftreset(Fl_Widget* w);
    void shiftprechanged(Fl_Widget* w);
    void adaptivechanged(Fl_Widget* w); // type, slider and both knobs
    void clearpressed(Fl_Widget* w);
    void sinepressed(Fl_Widget* w);
    void copypressed(Fl_Widget* w);
    void pastepressed(Fl_Widget* w);
    void closepressed(Fl_Widget* w);

    // The base display, the output display, the owner's display and the
    // changed-widget step.
    void redrawbase();
    void changedstep();
    // Every magnitude and phase at 64 but the fundamental at full.
    void clearharmonics();
    // Each magnitude slider's knob colour from its harmonic.
    void colourharmonics();
    // The base-function modulation applies to the built-in functions other
    // than the sine only.
    void activatemodulation();

    static Ask ask;
};
