#include "engine/effects/Distorsion.h"

#include "engine/core/globals.h"
#include "engine/filters/WaveShaper.h"

#include <algorithm>
#include <cmath>

namespace {

// Parameter bytes are 0..127. A learned control whose stored range reaches
// beyond that sends larger bytes (the learn table keeps the low 8 bits);
// past 127 the gains and corner frequencies leave the ranges the
// controls show. Larger bytes act as 127.
inline unsigned char limitbyte(unsigned char value)
{
    return value > 127 ? 127 : value;
}

// Parameters 0..10 of each preset, applied in column order.
constexpr unsigned char kPresetRows[Distorsion::kPresets][Distorsion::kParams] = {
    {127, 64, 35, 56, 70, 0, 0, 96, 0, 0, 0},   // Overdrive 1
    {127, 64, 35, 29, 75, 1, 0, 127, 0, 0, 0},  // Overdrive 2
    {64, 64, 35, 75, 80, 5, 0, 127, 105, 1, 0}, // A. Exciter 1
    {64, 64, 35, 85, 62, 1, 0, 127, 118, 1, 0}, // A. Exciter 2
    {127, 64, 35, 63, 75, 2, 0, 55, 0, 0, 0},   // Guitar Amp
    {127, 64, 35, 88, 75, 4, 0, 127, 0, 1, 0},  // Quantisize
};

// Analog filter types: two-pole low- and high-pass.
constexpr unsigned char kLowpass = 2;
constexpr unsigned char kHighpass = 3;

// e^(sqrt(v/127) ln 25000): 1 Hz to 25 kHz, spaced for the knob's feel.
float cornerfrequency(unsigned char v)
{
    return std::exp(std::sqrt(v / 127.0f) * std::log(25000.0f));
}

} // namespace

Distorsion::Distorsion(bool insertion_, float* wetleft_, float* wetright_, MidiLearnParam* learn_location_)
    : Effect(insertion_, wetleft_, wetright_, nullptr, 0, learn_location_),
      leftlowpass(kLowpass, 22000.0f, 1.0f, 0), rightlowpass(kLowpass, 22000.0f, 1.0f, 0),
      lefthighpass(kHighpass, 20.0f, 1.0f, 0), righthighpass(kHighpass, 20.0f, 1.0f, 0)
{
    selectpreset(0);
    clear();
}

void Distorsion::selectpreset(unsigned char npreset)
{
    if (npreset >= kPresets)
        npreset = kPresets - 1;
    for (int n = 0; n < kParams; ++n)
        setparam(n, kPresetRows[npreset][n]);
    // A system slot adds its output to the whole mix: two thirds of the level.
    if (!insertion)
        setparam(0, (unsigned char)(kPresetRows[npreset][0] * 2 / 3));
    preset = npreset;
    clear();
}

void Distorsion::setvolume(unsigned char value)
{
    Pvolume = value;
    if (insertion) {
        outvolume = value / 127.0f;
        volume = outvolume;
    } else {
        // 4*0.01^(1 - v/127): -40 dB to +12 dB at the system send.
        outvolume = 4.0f * std::pow(0.01f, 1.0f - value / 127.0f);
        volume = 1.0f;
    }
    if (value == 0)
        clear();
}

void Distorsion::setlpf(unsigned char value)
{
    Plpf = value;
    const float f = cornerfrequency(value) + 40.0f;
    leftlowpass.setfrequency(f);
    rightlowpass.setfrequency(f);
}

void Distorsion::sethpf(unsigned char value)
{
    Phpf = value;
    const float f = cornerfrequency(value) + 20.0f;
    lefthighpass.setfrequency(f);
    righthighpass.setfrequency(f);
}

void Distorsion::setparam(const int& npar, const unsigned char& value)
{
    const unsigned char v = limitbyte(value);
    switch (npar) {
    case 0:
        setvolume(v);
        break;
    case 1:
        Ppanning = v;
        // (v + 0.5)/127: never quite 0 or 1, so neither side is ever muted.
        panning = (v + 0.5f) / 127.0f;
        break;
    case 2:
        Plrcross = v;
        crossmix = v / 127.0f;
        break;
    case 3:
        Pdrive = v;
        break;
    case 4:
        Plevel = v;
        break;
    case 5:
        Ptype = std::min<unsigned char>(v, kLastCurve);
        break;
    case 6:
        Pnegate = v > 1 ? 1 : v;
        break;
    case 7:
        setlpf(v);
        break;
    case 8:
        sethpf(v);
        break;
    case 9:
        Pstereo = v > 1 ? 1 : v;
        break;
    case 10:
        Pprefiltering = v;
        break;
    default:
        break;
    }
}

unsigned char Distorsion::getparam(const int& npar) const
{
    switch (npar) {
    case 0:
        return Pvolume;
    case 1:
        return Ppanning;
    case 2:
        return Plrcross;
    case 3:
        return Pdrive;
    case 4:
        return Plevel;
    case 5:
        return Ptype;
    case 6:
        return Pnegate;
    case 7:
        return Plpf;
    case 8:
        return Phpf;
    case 9:
        return Pstereo;
    case 10:
        return Pprefiltering;
    default:
        return 0;
    }
}

void Distorsion::applyfilters(float* l, float* r, bool stereo)
{
    leftlowpass.process(l);
    lefthighpass.process(l);
    if (stereo) {
        rightlowpass.process(r);
        righthighpass.process(r);
    }
}

void Distorsion::process(float* smpsl, float* smpsr)
{
    const int n = synth_buffer_size;
    const bool stereo = Pstereo != 0;

    // 5^((drive - 32)/127): unity at 32, about x5 at 127.
    float inputgain = std::pow(5.0f, (Pdrive - 32.0f) / 127.0f);
    if (Pnegate)
        inputgain = -inputgain;

    if (stereo) {
        for (int i = 0; i < n; ++i) {
            wetleft[i] = smpsl[i] * inputgain * panning;
            wetright[i] = smpsr[i] * inputgain * (1.0f - panning);
        }
    } else {
        for (int i = 0; i < n; ++i)
            wetleft[i] = inputgain * (smpsl[i] * panning + smpsr[i] * (1.0f - panning));
    }

    if (Pprefiltering)
        applyfilters(wetleft, wetright, stereo);

    waveshape(n, wetleft, (unsigned char)(Ptype + 1), Pdrive);
    if (stereo)
        waveshape(n, wetright, (unsigned char)(Ptype + 1), Pdrive);

    if (!Pprefiltering)
        applyfilters(wetleft, wetright, stereo);

    if (!stereo)
        std::copy(wetleft, wetleft + n, wetright);

    // 10^((60 v/127 - 40)/20): -40 dB to +20 dB, about 0 dB at 85.
    const float level = std::pow(10.0f, (60.0f * Plevel / 127.0f - 40.0f) / 20.0f);
    for (int i = 0; i < n; ++i) {
        const float l = wetleft[i];
        const float r = wetright[i];
        wetleft[i] = (l * (1.0f - crossmix) + r * crossmix) * 2.0f * level;
        wetright[i] = (r * (1.0f - crossmix) + l * crossmix) * 2.0f * level;
    }
}

void Distorsion::clear()
{
    leftlowpass.resetstate();
    rightlowpass.resetstate();
    lefthighpass.resetstate();
    righthighpass.resetstate();
}
