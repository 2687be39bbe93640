#pragma once
// EQ: effect type 7, eight bands of analog filters (off, low/high pass of
// one or two poles, band pass, notch, peak and two shelves), each with its
// frequency, gain, Q and stage count, one filter per side. The only effect
// with a `response`, which the effect editor's graph reads. Owned by an
// EffectMgr slot, which replaces the slot's signal with this effect's output
// in any slot kind. process and clear run on the audio thread; setparam and
// selectpreset come through the slot with its lock cell held and never
// allocate (the sixteen filters are built at construction); response only
// reads the filters' coefficients, on the GUI thread.

#include "engine/effects/Effect.h"
#include "engine/filters/AnalogFilter.h"

#include <array>
#include <memory>

class EQ : public Effect {
  public:
    // The effect takes ownership of learn_location.
    EQ(bool insertion, float* wetleft, float* wetright, MidiLearnParam* learn_location);

    void selectpreset(unsigned char npreset) override;
    void setparam(const int& npar, const unsigned char& value) override;
    unsigned char getparam(const int& npar) const override;
    void process(float* smpsl, float* smpsr) override;
    void clear() override;
    // 20 log10 of the bands' product response at freq Hz times outvolume.
    float response(float freq) const override;

    static constexpr int kPresets = 2;
    static constexpr int kBands = 8;
    // Band b's value k is parameter kFirstBandParam + 5b + k.
    static constexpr int kFirstBandParam = 10;
    static constexpr int kBandParams = 5;
    static constexpr int kLastType = 9;  // "HSh"
    static constexpr int kMaxStages = 4; // five sections

  private:
    struct Band {
        unsigned char Ptype = 0;
        unsigned char Pfreq = 64;
        unsigned char Pgain = 64;
        unsigned char Pq = 64;
        unsigned char Pstages = 0;
        std::unique_ptr<AnalogFilter> l, r;
    };

    void setvolume(unsigned char value);
    void setbandparam(Band& band, int k, unsigned char value);
    static unsigned char getbandbyte(const Band& band, int k);

    unsigned char Pvolume = 50;
    std::array<Band, kBands> bands;
};
