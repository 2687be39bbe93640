#pragma once
// EQGraph: the response curve of an EQ effect slot, drawn over three decades
// (20 Hz to 20 kHz, logarithmic) and -maxdB..+maxdB with 0 dB in the middle,
// with a grid of frequency and level lines. The EQ pages of the effect
// editors own one each and redraw it after every EQ write. A slot without an
// EQ answers 0 dB everywhere, so the curve is then a flat line. GUI thread
// only; draw reads the whole curve from the slot in one short hold of its
// lock cell, so a host thread cannot retype or reload the slot under it.

#include <FL/Fl_Box.H>

class EffectMgr;

class EQGraph : public Fl_Box {
  public:
    EQGraph(int x, int y, int w, int h, const char* label = nullptr);

    void init(EffectMgr* eff_) { eff = eff_; }
    void draw() override;
    // A vertical line at frequency `freq` Hz: type 0 solid (white while
    // active), 1 dotted, 2 dashed.
    void drawfreqline(float freq, int type);
    // The height above the bottom edge at which the curve passes `freq`.
    int responserow(float freq) const;

    EffectMgr* eff = nullptr;
    int maxdB = 30;
};
