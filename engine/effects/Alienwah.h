#pragma once
// Alienwah: effect type 5, a complex-valued feedback delay per side whose
// rotation angle follows an EffectLFO. Owned by an EffectMgr slot. process
// and clear run on the audio thread; setparam and selectpreset come through
// the slot with its lock cell held. The lines are sized for the longest
// delay at construction, so a delay change only empties them and never
// allocates.

#include "engine/effects/Effect.h"
#include "engine/effects/EffectLFO.h"

#include <array>
#include <complex>

class Alienwah : public Effect {
  public:
    // The effect takes ownership of learn_location.
    Alienwah(bool insertion, float* wetleft, float* wetright, MidiLearnParam* learn_location);

    void selectpreset(unsigned char npreset) override;
    void setparam(const int& npar, const unsigned char& value) override;
    unsigned char getparam(const int& npar) const override;
    void process(float* smpsl, float* smpsr) override;
    void clear() override;

    static constexpr int kPresets = 4;
    static constexpr int kParams = 11;
    static constexpr int kMaxDelay = 100; // samples

  private:
    void setvolume(unsigned char value);
    void setfb(unsigned char value);
    void setdelay(unsigned char value);
    // Entries of each line in use: the delay, at least one.
    int linelength() const { return Pdelay > 0 ? Pdelay : 1; }

    EffectLFO lfo;
    unsigned char Pvolume = 0;
    unsigned char Ppanning = 0;
    unsigned char Pdepth = 0;
    unsigned char Pfb = 0;
    unsigned char Pdelay = 0;
    unsigned char Plrcross = 0;
    unsigned char Pphase = 0;

    float panning = 0.0f;
    float fb = 0.0f;
    float depth = 0.0f;
    float crossmix = 0.0f;
    float phase = 0.0f; // radians
    std::array<std::complex<float>, kMaxDelay> leftstate{};
    std::array<std::complex<float>, kMaxDelay> rightstate{};
    std::complex<float> prevleftrotation, prevrightrotation;
    int linepos = 0;
};
