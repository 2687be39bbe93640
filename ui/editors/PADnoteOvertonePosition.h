#pragma once
// PADnoteOvertonePosition: the wavetable editor's graph of where the
// overtones of the harmonic content fall (64 harmonics across the width) and
// how loud they are, as bars on a 60 dB scale. Spectrum and positions are
// computed again on every redraw. The wavetable editor owns it through its
// window and sets `pars` right after building it. GUI thread only.

#include <FL/Fl_Box.H>

#include <vector>

class PADnoteParameters;

class PADnoteOvertonePosition : public Fl_Box {
  public:
    PADnoteOvertonePosition(int x, int y, int w, int h, const char* label = nullptr);

    void draw() override;
    // The relative level (0..1, the loudest at 1/1.05) of each of the w
    // columns; in "Continous" mode the overtones are joined by straight
    // lines. Columns at or below 0.001 (-60 dB) draw no bar.
    static std::vector<float> levels(PADnoteParameters& pars, int w);
    // Bar height in pixels of a level for a graph h high.
    static int barheight(float level, int h);

    PADnoteParameters* pars = nullptr;
};
