#pragma once
// Oscilharmonic: one column of the oscillator editor's harmonic sliders, the
// magnitude above the phase of one harmonic, with the harmonic's number
// above and below. Both sliders are learnable. A move writes the harmonic
// (a magnitude of 64 also resets the phase), rebuilds the oscillator's
// spectrum and sets its change countdown to 50, or goes through the learn
// table; then the displays redraw and the owner hears of the change. Owned
// by the editor's harmonic row; GUI thread only.

#include "ui/LearnBinding.h"

#include <FL/Fl_Group.H>

class Fl_Button;
class Fl_Widget;
class Master;
class OscilGen;
class PSlider;

class Oscilharmonic : public Fl_Group {
  public:
    static constexpr int kWidth = 20;
    static constexpr int kHeight = 234;
    // Knob colours of the magnitude slider: at 64 (the harmonic is off) and
    // otherwise.
    static constexpr Fl_Color kOffColour = 0;
    static constexpr Fl_Color kOnColour = 222;
    static constexpr int kCountdown = 50;

    Oscilharmonic(int x, int y, int w, int h, const char* label = nullptr);
    ~Oscilharmonic() override;

    // Keeps the pointers (none owned) and builds the column.
    void init(OscilGen* oscil, int index, Fl_Group* displaygroup, Fl_Widget* display,
              Fl_Widget* changedwidget, Fl_Button* oscilapply, Master* master);
    void makewindow();
    // Both sliders from the harmonic.
    void refresh();

    // The magnitude stored for a magnitude slider at `value` (the slider's
    // top is the largest positive magnitude).
    static int magnitude(double value) { return 127 - static_cast<int>(value); }

    LearnBinding binding; // learnmode, midilearn
    PSlider* magslider = nullptr;
    PSlider* phaseslider = nullptr;
    OscilGen* oscil = nullptr;
    Fl_Group* displaygroup = nullptr; // the editor's output display group
    int index = 0;
    Fl_Widget* display = nullptr;       // the owner's
    Fl_Widget* changedwidget = nullptr; // the owner's
    Fl_Button* oscilapply = nullptr;    // the editor's own "Apply"
    Master* master = nullptr;

  private:
    static void magcallback(Fl_Widget*, void* column);
    static void phasecallback(Fl_Widget*, void* column);
    MidiLearnParam learnitem(int group) const;
    void magchanged();
    void phasechanged();
    // Writes the harmonic, then rebuilds the spectrum once for all.
    void written();
    void changed();
    char number[12] = {};
};
