#pragma once
// AnalogFilter: a cascade of one to six identical one- or two-pole biquad
// sections with nine response types (LPF1, HPF1, LPF2, HPF2, BPF2, NF2, PkF2,
// LSh2, HSh2). Owned by a `Filter` wrapper, a formant bank or an effect
// (reverb, distortion, EQ); driven once per block on the audio thread. A large
// frequency jump or a crossing of the SR/2 - 500 Hz limit cross-fades the
// next block from the old filter to the new one, using a block allocated at
// construction. Coefficients and histories are double: in float, a section
// tuned a few hertz or less above 0 rounds its poles onto or outside the unit
// circle and grows without bound.

#include "engine/filters/Filter_.h"

#include <memory>

class AnalogFilter : public Filter_ {
  public:
    static constexpr int kMaxStages = 5; // sections minus one

    AnalogFilter(unsigned char type, float freq, float q, unsigned char stages);

    void process(float* smp) override;
    void setfrequency(float frequency) override;
    void setfrequencyq(float frequency, float q_) override;
    void setqfactor(float q_) override;
    void setgain(float dB) override;

    // Used by EQ only: no cross-fade, the histories are kept (type) or cleared
    // (stages; 5 or more become 4).
    void changetype(int t);
    void changestages(int s);
    void resetstate() override;
    // |H(freq)| of the whole cascade.
    float response(float frequency) const;

  private:
    struct History {
        double c1 = 0.0; // previous sample
        double c2 = 0.0; // second previous sample
    };

    void updatecoefficients();
    void computecoefficients(float F, bool limited);
    // Runs the block through `count` identical sections with the histories
    // hx[0..count-1], hy[0..count-1].
    void runsections(float* smp, History* hx, History* hy, int count, const double* cc,
                     const double* dd) const;

    History x[kMaxStages + 1], y[kMaxStages + 1];
    History savedx[kMaxStages + 1], savedy[kMaxStages + 1];
    int type;
    int stages;
    float freq;
    float q;
    float gain = 1.0f;
    int order = 2;
    double c[3] = {}, d[3] = {};
    double savedc[3] = {}, savedd[3] = {};
    int crossfadepending = 0;
    int freshstart = 0;
    int abovelimit = 0;
    int wasabovelimit = 0;

    int blocksize;
    std::unique_ptr<float[]> crossfadeblock;
};
