#include "engine/effects/Phaser.h"

#include "engine/core/globals.h"

#include <algorithm>
#include <cmath>

namespace {

// Parameter bytes are 0..127. A learned control whose stored range reaches
// beyond that sends larger bytes (the learn table keeps the low 8 bits);
// past 127 the feedback and the cross-feed inside the loop exceed a loop
// gain of 1. Larger bytes act as 127.
inline unsigned char limitbyte(unsigned char value)
{
    return value > 127 ? 127 : value;
}

// Parameters 0..11 of each preset, applied in column order.
constexpr unsigned char kPresetRows[Phaser::kPresets][Phaser::kParams] = {
    {64, 64, 36, 0, 0, 64, 110, 64, 1, 0, 0, 20},  // Phaser 1
    {64, 64, 35, 0, 0, 88, 40, 64, 3, 0, 0, 20},   // Phaser 2
    {64, 64, 31, 0, 0, 66, 68, 107, 2, 0, 0, 20},  // Phaser 3
    {39, 64, 22, 0, 0, 66, 67, 10, 5, 0, 1, 20},   // Phaser 4
    {64, 64, 20, 0, 1, 110, 67, 78, 10, 0, 0, 20}, // Phaser 5
    {64, 64, 53, 100, 0, 58, 37, 78, 3, 0, 0, 20}, // Phaser 6
};

// States below -400 dB are dropped, so that silence after a loud block
// reaches zero instead of running on in denormal numbers.
inline float flushtiny(float x)
{
    return std::fabs(x) < 1e-20f ? 0.0f : x;
}

// 1/e, so that e^(2x - 1)/e runs from e^-2 to 1 as the LFO goes 0..1.
constexpr float kInvE = 0.36787944117f;

} // namespace

Phaser::Phaser(bool insertion_, float* wetleft_, float* wetright_, MidiLearnParam* learn_location_)
    : Effect(insertion_, wetleft_, wetright_, nullptr, 0, learn_location_),
      allpassstates(SampleBuffer(2 * kMaxStages, 0.0f))
{
    selectpreset(0);
    clear();
}

void Phaser::selectpreset(unsigned char npreset)
{
    if (npreset >= kPresets)
        npreset = kPresets - 1;
    for (int n = 0; n < kParams; ++n)
        setparam(n, kPresetRows[npreset][n]);
    preset = npreset;
}

void Phaser::setvolume(unsigned char value)
{
    Pvolume = value;
    outvolume = value / 127.0f;
    volume = insertion ? outvolume : 1.0f;
}

void Phaser::setstages(unsigned char value)
{
    Pstages = std::min<unsigned char>(value, kMaxStages);
    // A new chain starts from rest, as a freshly made one would.
    clear();
}

void Phaser::setparam(const int& npar, const unsigned char& value)
{
    const unsigned char v = limitbyte(value);
    switch (npar) {
    case 0:
        setvolume(v);
        break;
    case 1:
        Ppanning = v;
        panning = v / 127.0f;
        break;
    case 2:
        lfo.freq = v;
        lfo.refreshparams();
        break;
    case 3:
        lfo.randomness = v;
        lfo.refreshparams();
        break;
    case 4:
        lfo.lfokind = v;
        lfo.refreshparams();
        break;
    case 5:
        lfo.stereo = v;
        lfo.refreshparams();
        break;
    case 6:
        Pdepth = v;
        depth = v / 127.0f;
        break;
    case 7:
        Pfb = v;
        fb = (v - 64.0f) / 64.1f;
        break;
    case 8:
        setstages(v);
        break;
    case 9:
        Plrcross = v;
        crossmix = v / 127.0f;
        break;
    case 10:
        Poutsub = v > 1 ? 1 : v;
        break;
    case 11:
        Pphase = v;
        phase = v / 127.0f;
        break;
    default:
        break;
    }
}

unsigned char Phaser::getparam(const int& npar) const
{
    switch (npar) {
    case 0:
        return Pvolume;
    case 1:
        return Ppanning;
    case 2:
        return lfo.freq;
    case 3:
        return lfo.randomness;
    case 4:
        return lfo.lfokind;
    case 5:
        return lfo.stereo;
    case 6:
        return Pdepth;
    case 7:
        return Pfb;
    case 8:
        return Pstages;
    case 9:
        return Plrcross;
    case 10:
        return Poutsub;
    case 11:
        return Pphase;
    default:
        return 0;
    }
}

void Phaser::process(float* smpsl, float* smpsr)
{
    const int n = synth_buffer_size;
    float lfoleft, lforight;
    lfo.nextvalues(&lfoleft, &lforight);

    // The all-pass coefficient: 1 - phase*(1 - depth) - (1 - phase)*depth*e^(2*lfo - 2).
    auto gainof = [this](float lfovalue) {
        const float g =
            1.0f - phase * (1.0f - depth) - (1.0f - phase) * depth * std::exp(lfovalue * 2.0f - 1.0f) * kInvE;
        return std::clamp(g, 0.0f, 1.0f);
    };
    const float lgain = gainof(lfoleft);
    const float rgain = gainof(lforight);

    const int chain = 2 * Pstages;
    float* statel = allpassstates.left.samples.get();
    float* stater = allpassstates.right.samples.get();
    for (int i = 0; i < n; ++i) {
        const float x = (float)i / n;
        const float gl = prevleftgain * (1.0f - x) + lgain * x;
        const float gr = prevrightgain * (1.0f - x) + rgain * x;

        float inl = smpsl[i] * panning + leftfeedback;
        float inr = smpsr[i] * (1.0f - panning) + rightfeedback;
        // s[n] = g*s[n-1] + in, out = s[n-1] - g*s[n]: (z^-1 - g)/(1 - g*z^-1).
        for (int j = 0; j < chain; ++j) {
            const float tmp = statel[j];
            statel[j] = flushtiny(gl * tmp + inl);
            inl = tmp - gl * statel[j];
        }
        for (int j = 0; j < chain; ++j) {
            const float tmp = stater[j];
            stater[j] = flushtiny(gr * tmp + inr);
            inr = tmp - gr * stater[j];
        }

        const float l = inl * (1.0f - crossmix) + inr * crossmix;
        const float r = inr * (1.0f - crossmix) + inl * crossmix;
        leftfeedback = flushtiny(l * fb);
        rightfeedback = flushtiny(r * fb);
        wetleft[i] = l;
        wetright[i] = r;
    }

    prevleftgain = lgain;
    prevrightgain = rgain;
    if (Poutsub) {
        for (int i = 0; i < n; ++i) {
            wetleft[i] = -wetleft[i];
            wetright[i] = -wetright[i];
        }
    }
}

void Phaser::clear()
{
    leftfeedback = rightfeedback = 0.0f;
    prevleftgain = prevrightgain = 0.0f;
    allpassstates.left.clear();
    allpassstates.right.clear();
}
