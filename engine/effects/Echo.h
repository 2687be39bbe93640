#pragma once
// Echo: effect type 2, a stereo feedback delay with a left/right length
// offset, cross-feed between the sides and one-pole damping of the repeats.
// Owned by an EffectMgr slot. process and clear run on the audio thread and
// never allocate; setparam and selectpreset come through the slot with its
// lock cell held and resize the lines when the delay or the L/R offset
// changes.

#include "engine/core/SampleBuffer.h"
#include "engine/effects/DelayCtl.h"
#include "engine/effects/Effect.h"

class Echo : public Effect {
  public:
    // The effect takes ownership of learn_location.
    Echo(bool insertion, float* wetleft, float* wetright, MidiLearnParam* learn_location);

    void selectpreset(unsigned char npreset) override;
    void setparam(const int& npar, const unsigned char& value) override;
    unsigned char getparam(const int& npar) const override;
    void process(float* smpsl, float* smpsr) override;
    void clear() override;

    // Line lengths in samples, the delays of the first repeat.
    int leftdelay() const { return leftline.size; }
    int rightdelay() const { return rightline.size; }

    static constexpr int kPresets = 9;
    static constexpr int kParams = 7;

  private:
    void setvolume(unsigned char value);
    void setpanning(unsigned char value);
    void setdelay(unsigned char value);
    void setlrdelay(unsigned char value);
    void setlrcross(unsigned char value);
    void setfb(unsigned char value);
    void sethidamp(unsigned char value);
    void computelengths();
    void newlines();

    DelayCtl delay;
    unsigned char Pvolume = 50;
    unsigned char Ppanning = 64;
    unsigned char Plrdelay = 100;
    unsigned char Plrcross = 100;
    unsigned char Pfb = 40;
    unsigned char Phidamp = 60;

    float panning = 0.5f;
    float crossmix = 0.0f;
    float fb = 0.0f;
    float highdamp = 1.0f;
    int stereooffset = 0; // samples the left line is shorter than the right

    int leftlength = 1, rightlength = 1;
    SampleBuffer leftline;
    SampleBuffer rightline;
    float leftstate = 0.0f, rightstate = 0.0f;
    int leftpos = 0, rightpos = 0;
    int buffersize;
};
