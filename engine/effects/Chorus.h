#pragma once
// Chorus: effect type 3, a chorus and flanger built on a stereo delay line
// whose delay follows an EffectLFO and which is read with linear
// interpolation. Owned by an EffectMgr slot. process and clear run on the
// audio thread; setparam and selectpreset come through the slot with its
// lock cell held and never allocate. The lines are sized once, from the
// sample rate at construction (250 ms).

#include "engine/core/StereoBuffer.h"
#include "engine/effects/Effect.h"
#include "engine/effects/EffectLFO.h"

class Chorus : public Effect {
  public:
    // The effect takes ownership of learn_location.
    Chorus(bool insertion, float* wetleft, float* wetright, MidiLearnParam* learn_location);

    void selectpreset(unsigned char npreset) override;
    void setparam(const int& npar, const unsigned char& value) override;
    unsigned char getparam(const int& npar) const override;
    void process(float* smpsl, float* smpsr) override;
    void clear() override;

    // The delay in samples for an LFO value 0..1; 0 in flange mode.
    float getdelay(float lfo);

    static constexpr int kPresets = 10;
    static constexpr int kParams = 12;

  private:
    void setvolume(unsigned char value);
    void setpanning(unsigned char value);
    void setdepth(unsigned char value);
    void setdelay(unsigned char value);
    void setfb(unsigned char value);
    void setlrcross(unsigned char value);

    EffectLFO lfo;
    unsigned char Pvolume = 0;
    unsigned char Ppanning = 0;
    unsigned char Pdepth = 0;
    unsigned char Pdelay = 0;
    unsigned char Pfb = 0;
    unsigned char Plrcross = 0;
    unsigned char Pflangemode = 0;
    unsigned char Poutsub = 0;

    float depth = 0.0f; // seconds
    float delay = 0.0f; // seconds
    float fb = 0.0f;
    float crossmix = 0.0f;
    float panning = 0.0f;
    float leftdelaystart = 0.0f, leftdelayend = 0.0f;
    float rightdelaystart = 0.0f, rightdelayend = 0.0f;
    float leftlfo = 0.0f, rightlfo = 0.0f;

    int linelength;
    StereoBuffer delaylines;
    int leftwritepos = 0;
    int rightwritepos = 0;
    // The too-big-delay warning is printed once per effect, not per block.
    bool warned = false;
};
