#pragma once
// ResonanceGraph: the drawing area of the resonance editor. It shows the
// 256-point curve of a Resonance over its frequency span and lets the user
// draw it with the mouse: the left button sets the level under the mouse,
// another button (right) resets points to neutral (64); a fast drag fills
// the columns it skipped with a straight line. The frequency and level
// under the mouse go to the editor's "kHz" and "dB" read-outs. At the end
// of a stroke it runs the owner's changed widget and colours the apply
// button red. Built and owned by the ResonanceUI window; GUI thread only.

#include <FL/Fl_Box.H>

class Fl_Button;
class Fl_Value_Output;
class Fl_Widget;
class Resonance;

class ResonanceGraph : public Fl_Box {
  public:
    ResonanceGraph(int x, int y, int w, int h, const char* label = nullptr);
    ~ResonanceGraph() override;

    void draw() override;
    // Takes every event.
    int handle(int event) override;
    void init(Resonance* respar, Fl_Value_Output* khzoutput, Fl_Value_Output* dboutput);

    // One press or drag step at (mx, my) relative to the graph's corner;
    // `neutral` writes 64 instead of the level under the mouse.
    void stroke(int mx, int my, bool neutral);
    // The end of a stroke.
    void endstroke();

    Fl_Value_Output* khzoutput = nullptr;
    Fl_Value_Output* dboutput = nullptr;
    Resonance* respar = nullptr;
    int lastx = -1;
    int lasty = 0;
    Fl_Widget* changedwidget = nullptr;
    Fl_Button* applybutton = nullptr;

  private:
    void frequencyline(float f) const;
    // Point index of column mx and the level of row my (0 top .. h-1).
    int pointat(double mx) const;
    int levelat(double my) const;
};
