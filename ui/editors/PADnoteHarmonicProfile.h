#pragma once
// PADnoteHarmonicProfile: the wavetable editor's graph of the profile of one
// harmonic (its frequency distribution) with the band that the profile's
// relative width b covers around the centre. The profile is computed again
// on every redraw. The wavetable editor owns it through its window and sets
// `pars` right after building it. GUI thread only.

#include <FL/Fl_Box.H>

class PADnoteParameters;

class PADnoteHarmonicProfile : public Fl_Box {
  public:
    PADnoteHarmonicProfile(int x, int y, int w, int h, const char* label = nullptr);

    void draw() override;
    // Half the width of the band in pixels for a graph w wide:
    // trunc((w - 1) * b * 0.5), computed in double precision.
    static int bandradius(int w, float b);

    PADnoteParameters* pars = nullptr;
};
