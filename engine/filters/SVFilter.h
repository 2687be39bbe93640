#pragma once
// SVFilter: a cascade of one to six state-variable sections with a low-pass,
// high-pass, band-pass or notch output. Owned by a `Filter` wrapper and driven
// once per block on the audio thread. A large frequency jump or a crossing of
// the SR/2 - 500 Hz limit arms a cross-fade: the next block is first run with
// the previous coefficients through the very states that the new pass then
// continues from, and the two results are blended across the block.

#include "engine/filters/Filter_.h"

#include <memory>

class SVFilter : public Filter_ {
  public:
    static constexpr int kMaxStages = 5; // sections minus one

    SVFilter(unsigned char type, float freq, float q, unsigned char stages);

    void process(float* smp) override;
    void setfrequency(float frequency) override;
    void setfrequencyq(float frequency, float q_) override;
    void setqfactor(float q_) override;
    void setgain(float dB) override;
    void resetstate() override;

  private:
    struct State {
        float low = 0.0f, high = 0.0f, band = 0.0f, notch = 0.0f;
    };
    struct Coefficients {
        float f = 0.0f, q = 0.0f, qroot = 0.0f;
    };

    void updatecoefficients();
    void runsection(float* smp, State& s, const Coefficients& p) const;

    State st[kMaxStages + 1];
    Coefficients par, prevcoefs;
    int type;
    int stages;
    float freq;
    float q;
    float gain = 1.0f;
    int abovelimit = 0;
    int wasabovelimit = 0;
    int crossfadepending = 0;
    int freshstart = 1;

    int blocksize;
    std::unique_ptr<float[]> crossfadeblock;
};
