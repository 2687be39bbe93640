#include "engine/effects/Chorus.h"

#include "engine/core/globals.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Parameter bytes are 0..127. A learned control whose stored range reaches
// beyond that sends larger bytes (the learn table keeps the low 8 bits);
// past 127 the feedback exceeds a loop gain of 1. Larger bytes act as 127.
inline unsigned char limitbyte(unsigned char value)
{
    return value > 127 ? 127 : value;
}

// Parameters 0..11 of each preset, applied in column order.
constexpr unsigned char kPresetRows[Chorus::kPresets][Chorus::kParams] = {
    {64, 64, 50, 0, 0, 90, 40, 85, 64, 119, 0, 0},   // Chorus 1
    {64, 64, 45, 0, 0, 98, 56, 90, 64, 19, 0, 0},    // Chorus 2
    {64, 64, 29, 0, 1, 42, 97, 95, 90, 127, 0, 0},   // Chorus 3
    {64, 64, 26, 0, 0, 42, 115, 18, 90, 127, 0, 0},  // Celeste 1
    {64, 64, 29, 117, 0, 50, 115, 9, 31, 127, 0, 1}, // Celeste 2
    {64, 64, 57, 0, 0, 60, 23, 3, 62, 0, 0, 0},      // Flange 1
    {64, 64, 33, 34, 1, 40, 35, 3, 109, 0, 0, 0},    // Flange 2
    {64, 64, 53, 34, 1, 94, 35, 3, 54, 0, 0, 1},     // Flange 3
    {64, 64, 40, 0, 1, 62, 12, 19, 97, 0, 0, 0},     // Flange 4
    {64, 64, 55, 105, 0, 24, 39, 19, 17, 0, 0, 1},   // Flange 5
};

// Feedback that has decayed below -400 dB is dropped, so that a line fed
// with silence reaches zero instead of running on in denormal numbers.
inline float flushtiny(float x)
{
    return std::fabs(x) < 1e-20f ? 0.0f : x;
}

} // namespace

Chorus::Chorus(bool insertion_, float* wetleft_, float* wetright_, MidiLearnParam* learn_location_)
    : Effect(insertion_, wetleft_, wetright_, nullptr, 0, learn_location_),
      linelength(std::max(synth_sample_rate / 4, 1)), delaylines(SampleBuffer(linelength, 0.0f))
{
    selectpreset(0);
    lfo.nextvalues(&leftlfo, &rightlfo);
    leftdelayend = getdelay(leftlfo);
    rightdelayend = getdelay(rightlfo);
    clear();
}

void Chorus::selectpreset(unsigned char npreset)
{
    if (npreset >= kPresets)
        npreset = kPresets - 1;
    for (int n = 0; n < kParams; ++n)
        setparam(n, kPresetRows[npreset][n]);
    preset = npreset;
}

void Chorus::setvolume(unsigned char value)
{
    Pvolume = value;
    outvolume = value / 127.0f;
    volume = insertion ? outvolume : 1.0f;
}

void Chorus::setpanning(unsigned char value)
{
    Ppanning = value;
    panning = value / 127.0f;
}

void Chorus::setdepth(unsigned char value)
{
    Pdepth = value;
    // (8^(2v/127) - 1) ms: 0 to 63 ms.
    depth = (std::pow(8.0f, (value / 127.0f) * 2.0f) - 1.0f) / 1000.0f;
}

void Chorus::setdelay(unsigned char value)
{
    Pdelay = value;
    // (10^(2v/127) - 1) ms: 0 to 99 ms.
    delay = (std::pow(10.0f, (value / 127.0f) * 2.0f) - 1.0f) / 1000.0f;
}

void Chorus::setfb(unsigned char value)
{
    Pfb = value;
    // 64.1 rather than 64 keeps the loop gain below 1 at both ends.
    fb = (value - 64.0f) / 64.1f;
}

void Chorus::setlrcross(unsigned char value)
{
    Plrcross = value;
    crossmix = value / 127.0f;
}

void Chorus::setparam(const int& npar, const unsigned char& value)
{
    const unsigned char v = limitbyte(value);
    switch (npar) {
    case 0:
        setvolume(v);
        break;
    case 1:
        setpanning(v);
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
        setdepth(v);
        break;
    case 7:
        setdelay(v);
        break;
    case 8:
        setfb(v);
        break;
    case 9:
        setlrcross(v);
        break;
    case 10:
        Pflangemode = v > 1 ? 1 : v;
        break;
    case 11:
        Poutsub = v > 1 ? 1 : v;
        break;
    default:
        break;
    }
}

unsigned char Chorus::getparam(const int& npar) const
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
        return Pdelay;
    case 8:
        return Pfb;
    case 9:
        return Plrcross;
    case 10:
        return Pflangemode;
    case 11:
        return Poutsub;
    default:
        return 0;
    }
}

float Chorus::getdelay(float x)
{
    const float result = Pflangemode ? 0.0f : (delay + x * depth) * synth_sample_rate;
    // The parameters reach at most 162 ms, inside the 250 ms line, unless the
    // sample rate has risen since the line was sized.
    if (linelength <= result + 0.5f) {
        if (!warned) {
            std::fputs("WARNING: Chorus::getdelay(..) too big delay (see setdelay and setdepth funcs.)\n",
                       stderr);
            warned = true;
        }
        return linelength - 1.0f;
    }
    return result;
}

namespace {

// One side of the chorus: `in` delayed by a delay that moves linearly from
// `start` to `end` samples across the block, fed back by fb; in place when
// `in` is `out`. The read sits
// one sample behind mdel because the write position advances first.
void runline(SampleBuffer& line, int linelength, int& writepos, float start, float end, float fb,
             const float* in, float* out, int n)
{
    // Positions in double: in float, a read position near three line
    // lengths keeps too few fraction bits at high sample rates. mdel is at
    // most linelength - 1, so tmp lies in (linelength, 3·linelength) and two
    // subtractions at most bring it into the line.
    for (int i = 0; i < n; ++i) {
        const double mdel = ((double)start * (n - i) + (double)end * i) / n;
        if (++writepos >= linelength)
            writepos = 0;
        const double tmp = writepos - mdel + 2.0 * linelength;
        const double whole = std::floor(tmp);
        int hi = (int)whole;
        while (hi >= linelength)
            hi -= linelength;
        while (hi < 0)
            hi += linelength;
        const int hi2 = hi == 0 ? linelength - 1 : hi - 1;
        const float lo = (float)(1.0 - (tmp - whole));
        const float x = in[i]; // `in` may be `out`
        const float y = line[hi] * (1.0f - lo) + line[hi2] * lo;
        line[writepos] = flushtiny(x + y * fb);
        out[i] = y;
    }
}

} // namespace

void Chorus::process(float* smpsl, float* smpsr)
{
    const int n = synth_buffer_size;
    leftdelaystart = leftdelayend;
    rightdelaystart = rightdelayend;
    lfo.nextvalues(&leftlfo, &rightlfo);
    leftdelayend = getdelay(leftlfo);
    rightdelayend = getdelay(rightlfo);

    // The cross-feed goes in before the delay; the inputs stay as they are,
    // so the crossed signals are formed in the output blocks first.
    for (int i = 0; i < n; ++i) {
        const float inl = smpsl[i], inr = smpsr[i];
        wetleft[i] = inl * (1.0f - crossmix) + inr * crossmix;
        wetright[i] = inr * (1.0f - crossmix) + inl * crossmix;
    }
    runline(delaylines.left, linelength, leftwritepos, leftdelaystart, leftdelayend, fb, wetleft, wetleft, n);
    runline(delaylines.right, linelength, rightwritepos, rightdelaystart, rightdelayend, fb, wetright,
            wetright, n);

    const float sign = Poutsub ? -1.0f : 1.0f;
    const float gainl = sign * panning, gainr = sign * (1.0f - panning);
    for (int i = 0; i < n; ++i) {
        wetleft[i] *= gainl;
        wetright[i] *= gainr;
    }
}

void Chorus::clear()
{
    delaylines.left.clear();
    delaylines.right.clear();
}
