#pragma once
// Distorsion: effect type 6. Input gain from the drive, one of the fourteen
// wave-shaper curves, low- and high-pass filtering before or after the
// shaper, L/R cross-feed and an output level. Owned by an EffectMgr slot.
// process and clear run on the audio thread; setparam and selectpreset come
// through the slot with its lock cell held. Its four filters are built at
// construction; nothing here allocates afterwards.

#include "engine/effects/Effect.h"
#include "engine/filters/AnalogFilter.h"

class Distorsion : public Effect {
  public:
    // The effect takes ownership of learn_location.
    Distorsion(bool insertion, float* wetleft, float* wetright, MidiLearnParam* learn_location);

    void selectpreset(unsigned char npreset) override;
    void setparam(const int& npar, const unsigned char& value) override;
    unsigned char getparam(const int& npar) const override;
    void process(float* smpsl, float* smpsr) override;
    void clear() override;

    static constexpr int kPresets = 6;
    static constexpr int kParams = 11;
    static constexpr int kLastCurve = 13; // parameter 5; the shaper takes it plus 1

  private:
    void setvolume(unsigned char value);
    void setlpf(unsigned char value);
    void sethpf(unsigned char value);
    void applyfilters(float* smpsl, float* smpsr, bool stereo);

    unsigned char Pvolume = 50;
    unsigned char Ppanning = 0;
    unsigned char Plrcross = 40;
    unsigned char Pdrive = 90;
    unsigned char Plevel = 64;
    unsigned char Ptype = 0;
    unsigned char Pnegate = 0;
    unsigned char Plpf = 127;
    unsigned char Phpf = 0;
    unsigned char Pstereo = 0;
    unsigned char Pprefiltering = 0;

    float panning = 0.0f;
    float crossmix = 0.0f;

    AnalogFilter leftlowpass, rightlowpass;
    AnalogFilter lefthighpass, righthighpass;
};
