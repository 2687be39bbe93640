#pragma once
// ResonanceUI: the "Resonance" window, in which the user draws the curve of
// one Resonance and sets its depth, span, switches and edit operations. The
// additive global editor and the wavetable editor each own one for their
// resonance and show its window from a button of their own; the wavetable
// editor links it to its apply mechanism (linkapplywidget), so that every
// change flags its samples for rebuilding. It is no widget itself: it owns
// its window, which reads every control from the curve whenever it is
// shown, so that the first touch of a control starts from the curve's own
// value. GUI thread only; no control here is learnable.

#include "ui/PresetsUI.h"

class Fl_Button;
class Fl_Check_Button;
class Fl_Roller;
class Fl_Value_Output;
class Fl_Widget;
class Master;
class OnTopWindow;
class Resonance;
class ResonanceGraph;
class WidgetPDial;

class ResonanceUI : public PresetsUI_ {
  public:
    ResonanceUI(Master* master, Resonance* respar);
    ~ResonanceUI() override;
    ResonanceUI(const ResonanceUI&) = delete;
    ResonanceUI& operator=(const ResonanceUI&) = delete;

    void refresh() override;
    // `changed`'s callback runs after every change, and `apply` is run by
    // this window's "Apply", which is shown from now on.
    void linkapplywidget(Fl_Widget* changed, Fl_Button* apply);

    OnTopWindow* window = nullptr;
    ResonanceGraph* graph = nullptr;
    Fl_Value_Output* khzvalue = nullptr; // "kHz"
    Fl_Value_Output* dbvalue = nullptr;  // "dB"
    Fl_Check_Button* enabled = nullptr;  // "Enable"
    Fl_Roller* maxdb = nullptr;
    Fl_Value_Output* maxdbvo = nullptr;              // "Max."
    Fl_Value_Output* centerfreqvo = nullptr;         // "C.f." read-out
    Fl_Value_Output* octavesfreqvo = nullptr;        // "Oct." read-out
    WidgetPDial* cfknob = nullptr;                   // "C.f."
    WidgetPDial* octknob = nullptr;                  // "Oct."
    Fl_Button* interppeaks = nullptr;                // "InterpP"
    Fl_Check_Button* p1st = nullptr;                 // "P.1st"
    Fl_Button* zero = nullptr;                       // "Zero"
    Fl_Button* smoothbutton = nullptr;               // "Smooth"
    Fl_Button* rnd[3] = {nullptr, nullptr, nullptr}; // "RND1".."RND3"
    Fl_Button* copybutton = nullptr;                 // "C"
    Fl_Button* pastebutton = nullptr;                // "P"
    Fl_Button* applyresbutton = nullptr;             // the window's own "Apply"
    Fl_Button* closebutton = nullptr;                // "Close"

    Resonance* respar = nullptr;
    Fl_Widget* changedwidget = nullptr;
    Fl_Button* applybutton = nullptr; // the owner's
    Master* master = nullptr;

  private:
    friend class ResonanceWindow;
    void makewindow();
    // Every control from the curve; no change is reported.
    void showvalues();
    // After every change: the owner's changed widget runs and "Apply" turns
    // red.
    void changed();
    void redrawall();
    void apply();
};
