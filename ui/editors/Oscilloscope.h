#pragma once
// Oscilloscope: one period of an oscillator's waveform, its finished output
// or its base function, over a dashed grid. It renders the oscillator afresh
// on every draw and keeps nothing. It draws in the colours of its parent
// group (label colour for the grid, selection colour for the trace), which
// the editor that places it chooses. Used by the oscillator editor, the
// additive voice editors and the wavetable editor; GUI thread only.

#include <FL/Fl_Box.H>

class Master;
class OscilGen;

class Oscilloscope : public Fl_Box {
  public:
    Oscilloscope(int x, int y, int w, int h, const char* label = nullptr) : Fl_Box(x, y, w, h, label) {}
    ~Oscilloscope() override = default;

    void init(OscilGen* oscil, Master* master);
    void init(OscilGen* oscil, int showbase, int phase, Master* master);
    void draw() override;

    // Rows above the middle line at which sample `sample` is drawn, for a
    // period whose largest magnitude is `max` and a trace height of `rows`:
    // the period fills 1/1.05 of the half height.
    static int traceheight(float sample, float max, int rows);

    OscilGen* oscil = nullptr;
    int showbase = 0; // 0 the output waveform, 1 the base function
    int phase = 64;   // 64: no shift; 0..127 shift by (phase - 64) / 128 of a period
    Master* master = nullptr;
};
