#pragma once
// OscilSpectrum: the harmonic bar display of an oscillator, its finished
// spectrum or that of its base function, on a 60 dB scale with harmonic k
// at 2k pixels from the left edge. It asks the oscillator for the
// magnitudes on every draw and keeps nothing. It draws in the colours of its
// parent group (selection colour for the grid, label colour for the bars).
// Used by the oscillator editor, the additive voice editors and the
// wavetable editor; GUI thread only.

#include <FL/Fl_Box.H>

class Master;
class OscilGen;

class OscilSpectrum : public Fl_Box {
  public:
    OscilSpectrum(int x, int y, int w, int h, const char* label = nullptr) : Fl_Box(x, y, w, h, label) {}
    ~OscilSpectrum() override = default;

    void init(OscilGen* oscil, int showbase, Master* master);
    void draw() override;

    // How many bars a display `width` pixels wide holds for oscillators of
    // `oscilsize` samples: one every 2 pixels, at most the N/2 lines.
    static int barcount(int width, int oscilsize);
    // Pixel height of a bar of relative magnitude v (1 = the top) in a
    // display `height` pixels high: 20 log10(v) on a 60 dB scale; 0 below
    // -60 dB.
    static int barheight(float v, int height);

    OscilGen* oscil = nullptr;
    int showbase = 0; // 0 the output spectrum, 1 the base-function spectrum
    Master* master = nullptr;
};
