#pragma once
// Reverb: effect type 1, a comb-and-all-pass reverberator (8 parallel
// combs into 4 serial all-passes per side) fed with the mono sum through an
// optional initial delay, an optional diffusing Unison and optional low- and
// high-pass filters. Owned by an EffectMgr slot. process and clear run on
// the audio thread and never allocate; setparam and selectpreset come
// through the slot with its lock cell held and rebuild the lines and
// filters when the type, the room size, the initial delay or a filter's
// presence changes.

#include "engine/effects/Effect.h"

#include <array>
#include <memory>

class AnalogFilter;
class Unison;

class Reverb : public Effect {
  public:
    // The effect takes ownership of learn_location.
    Reverb(bool insertion, float* wetleft, float* wetright, MidiLearnParam* learn_location);
    ~Reverb() override;

    void selectpreset(unsigned char npreset) override;
    void setparam(const int& npar, const unsigned char& value) override;
    unsigned char getparam(const int& npar) const override;
    void process(float* smpsl, float* smpsr) override;
    void clear() override;

    static constexpr int kPresets = 13;
    static constexpr int kParams = 13;
    static constexpr int kCombs = 16;    // 0..7 left, 8..15 right
    static constexpr int kAllpasses = 8; // 0..3 left, 4..7 right

  private:
    void setvolume(unsigned char value);
    void setpan(unsigned char value);
    void settime(unsigned char value);
    void setidelay(unsigned char value);
    void setidelayfb(unsigned char value);
    void setlpf(unsigned char value);
    void sethpf(unsigned char value);
    void setlohidamp(unsigned char value);
    void settype(unsigned char value);
    void setroomsize(unsigned char value);
    void setbandwidth(unsigned char value);
    void changetype(int t);
    void processmono(int ch, float* output, int n);

    unsigned char Pvolume = 48;
    unsigned char Ppan = 64;
    unsigned char Ptime = 64;
    unsigned char Pidelay = 40;
    unsigned char Pidelayfb = 0;
    unsigned char Plpf = 127;
    unsigned char Phpf = 0;
    unsigned char Plohidamp = 80;
    unsigned char Ptype = 1;
    unsigned char Proomsize = 64;
    unsigned char Pbandwidth = 30;

    int buffersize;
    std::unique_ptr<float[]> monoinput;
    float panvalue = 0.5f;
    float roomscale = 1.0f;
    float roomscaleroot = 1.0f;
    float predelayfeedback = 0.0f;
    float damping = 0.0f;

    std::array<std::unique_ptr<float[]>, kCombs> combline;
    std::array<int, kCombs> comblength{};
    std::array<int, kCombs> combpos{};
    std::array<float, kCombs> combfeedback{};
    std::array<float, kCombs> combdampstate{};

    std::array<std::unique_ptr<float[]>, kAllpasses> allpassline;
    std::array<int, kAllpasses> allpasslength{};
    std::array<int, kAllpasses> allpasspos{};

    std::unique_ptr<float[]> predelayline; // null: no initial delay
    int predelaylength = 0;
    int predelaypos = 0;

    std::unique_ptr<AnalogFilter> lowpass;
    std::unique_ptr<AnalogFilter> highpass;
    std::unique_ptr<Unison> spreader;
};
