#pragma once
// Phaser: effect type 4, a chain of first-order all-pass stages (two per
// stage) per side whose coefficient follows an EffectLFO, with feedback and
// cross-feed. Owned by an EffectMgr slot. process and clear run on the audio
// thread; setparam and selectpreset come through the slot with its lock cell
// held. The all-pass states are sized for the largest stage count at
// construction, so a stage change only empties them and never allocates.

#include "engine/core/StereoBuffer.h"
#include "engine/effects/Effect.h"
#include "engine/effects/EffectLFO.h"

class Phaser : public Effect {
  public:
    // The effect takes ownership of learn_location.
    Phaser(bool insertion, float* wetleft, float* wetright, MidiLearnParam* learn_location);

    void selectpreset(unsigned char npreset) override;
    void setparam(const int& npar, const unsigned char& value) override;
    unsigned char getparam(const int& npar) const override;
    void process(float* smpsl, float* smpsr) override;
    void clear() override;

    static constexpr int kPresets = 6;
    static constexpr int kParams = 12;
    static constexpr int kMaxStages = 11;

  private:
    void setvolume(unsigned char value);
    void setstages(unsigned char value);

    EffectLFO lfo;
    unsigned char Pvolume = 0;
    unsigned char Ppanning = 0;
    unsigned char Pdepth = 0;
    unsigned char Pfb = 0;
    unsigned char Pstages = 1;
    unsigned char Plrcross = 0;
    unsigned char Poutsub = 0;
    unsigned char Pphase = 0;

    float panning = 0.0f;
    float fb = 0.0f;
    float depth = 0.0f;
    float crossmix = 0.0f;
    float leftfeedback = 0.0f, rightfeedback = 0.0f;
    float phase = 0.0f;
    // Two states per stage and side; the first 2*Pstages are in use.
    StereoBuffer allpassstates;
    float prevleftgain = 0.0f, prevrightgain = 0.0f;
};
