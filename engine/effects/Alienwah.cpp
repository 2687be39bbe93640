#include "engine/effects/Alienwah.h"

#include "engine/core/globals.h"

#include <algorithm>
#include <cmath>

namespace {

// Parameter bytes are 0..127. A learned control whose stored range reaches
// beyond that sends larger bytes (the learn table keeps the low 8 bits);
// past 127 the feedback exceeds a loop gain of 1. Larger bytes act as 127.
inline unsigned char limitbyte(unsigned char value)
{
    return value > 127 ? 127 : value;
}

// Parameters 0..10 of each preset, applied in column order.
constexpr unsigned char kPresetRows[Alienwah::kPresets][Alienwah::kParams] = {
    {127, 64, 70, 0, 0, 62, 60, 105, 25, 0, 64},    // Alienwah 1
    {127, 64, 73, 106, 0, 101, 60, 105, 17, 0, 64}, // Alienwah 2
    {127, 64, 63, 0, 1, 100, 112, 105, 31, 0, 42},  // Alienwah 3
    {93, 64, 25, 0, 1, 66, 101, 11, 47, 0, 86},     // Alienwah 4
};

// π/64 to these digits, so that phase 0 and 127 land where they always have.
constexpr float kPiOver64 = 0.0490873852125f;

// Line values below -400 dB are dropped, so that silence after a loud block
// reaches zero instead of circling on in denormal numbers.
inline std::complex<float> flushtiny(std::complex<float> z)
{
    return {std::fabs(z.real()) < 1e-20f ? 0.0f : z.real(), std::fabs(z.imag()) < 1e-20f ? 0.0f : z.imag()};
}

// The plain product: std::complex's operator* checks for infinities through
// a library call on every sample.
inline std::complex<float> cmul(std::complex<float> a, std::complex<float> b)
{
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

} // namespace

Alienwah::Alienwah(bool insertion_, float* wetleft_, float* wetright_, MidiLearnParam* learn_location_)
    : Effect(insertion_, wetleft_, wetright_, nullptr, 0, learn_location_)
{
    selectpreset(0);
    clear();
    prevleftrotation = prevrightrotation = std::complex<float>(fb, 0.0f);
}

void Alienwah::selectpreset(unsigned char npreset)
{
    if (npreset >= kPresets)
        npreset = kPresets - 1;
    for (int n = 0; n < kParams; ++n)
        setparam(n, kPresetRows[npreset][n]);
    // A system slot adds the whole wet signal, so the presets sound at half.
    if (!insertion)
        setparam(0, kPresetRows[npreset][0] / 2);
    preset = npreset;
}

void Alienwah::setvolume(unsigned char value)
{
    Pvolume = value;
    outvolume = value / 127.0f;
    volume = insertion ? outvolume : 1.0f;
}

void Alienwah::setfb(unsigned char value)
{
    Pfb = value;
    // sqrt(|v - 64|/64.1), at least 0.4, signed like v - 64: the loop gain
    // stays inside 0.4..0.9992.
    fb = std::sqrt(std::fabs((value - 64.0f) / 64.1f));
    if (fb < 0.4f)
        fb = 0.4f;
    if (value < 64)
        fb = -fb;
}

void Alienwah::setdelay(unsigned char value)
{
    Pdelay = std::min<unsigned char>(value, kMaxDelay);
    clear();
}

void Alienwah::setparam(const int& npar, const unsigned char& value)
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
        setfb(v);
        break;
    case 8:
        setdelay(v);
        break;
    case 9:
        Plrcross = v;
        crossmix = v / 127.0f;
        break;
    case 10:
        Pphase = v;
        phase = (v - 64.0f) * kPiOver64;
        break;
    default:
        break;
    }
}

unsigned char Alienwah::getparam(const int& npar) const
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
        return Pdelay;
    case 9:
        return Plrcross;
    case 10:
        return Pphase;
    default:
        return 0;
    }
}

void Alienwah::process(float* smpsl, float* smpsr)
{
    const int n = synth_buffer_size;
    float lfoleft, lforight;
    lfo.nextvalues(&lfoleft, &lforight);
    lfoleft *= depth * TWOPI;
    lforight *= depth * TWOPI;
    const std::complex<float> rotleft(fb * std::cos(lfoleft + phase), fb * std::sin(lfoleft + phase));
    const std::complex<float> rotright(fb * std::cos(lforight + phase), fb * std::sin(lforight + phase));

    // The input enters scaled by 1 - |fb| so that the loop's level stays
    // near the input's whatever the feedback; the output is lifted by
    // 10*(fb + 0.1) to make up for it.
    const float ingain = 1.0f - std::fabs(fb);
    const float outgain = 10.0f * (fb + 0.1f);
    const int length = linelength();
    for (int i = 0; i < n; ++i) {
        const float x = (float)i / n;
        const std::complex<float> cl = prevleftrotation * (1.0f - x) + rotleft * x;
        const std::complex<float> cr = prevrightrotation * (1.0f - x) + rotright * x;

        std::complex<float> out = cmul(cl, leftstate[linepos]);
        out.real(out.real() + ingain * smpsl[i] * panning);
        out = flushtiny(out);
        leftstate[linepos] = out;
        const float l = out.real() * outgain;

        out = cmul(cr, rightstate[linepos]);
        out.real(out.real() + ingain * smpsr[i] * (1.0f - panning));
        out = flushtiny(out);
        rightstate[linepos] = out;
        const float r = out.real() * outgain;

        if (++linepos >= length)
            linepos = 0;

        wetleft[i] = l * (1.0f - crossmix) + r * crossmix;
        wetright[i] = r * (1.0f - crossmix) + l * crossmix;
    }
    prevleftrotation = rotleft;
    prevrightrotation = rotright;
}

void Alienwah::clear()
{
    leftstate.fill({0.0f, 0.0f});
    rightstate.fill({0.0f, 0.0f});
    linepos = 0;
}
