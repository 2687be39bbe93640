#include "engine/effects/Echo.h"

#include "engine/core/globals.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Parameter bytes are 0..127. A learned control whose stored range reaches
// beyond that sends larger bytes (the learn table keeps the low 8 bits);
// past 127 the L/R offset overflows the line lengths and the feedback and
// high damp exceed a loop gain of 1. Larger bytes act as 127.
inline unsigned char limitbyte(unsigned char value)
{
    return value > 127 ? 127 : value;
}

// Parameters 0..6 of each preset, applied in column order.
constexpr unsigned char kPresetRows[Echo::kPresets][Echo::kParams] = {
    {67, 64, 35, 64, 30, 59, 0},    // Echo 1
    {67, 64, 21, 64, 30, 59, 0},    // Echo 2
    {67, 75, 60, 64, 30, 59, 10},   // Echo 3
    {67, 60, 44, 64, 30, 0, 0},     // Simple Echo
    {67, 60, 102, 50, 30, 82, 48},  // Canyon
    {67, 64, 44, 17, 0, 82, 24},    // Panning Echo 1
    {81, 60, 46, 118, 100, 68, 18}, // Panning Echo 2
    {81, 60, 26, 100, 127, 67, 36}, // Panning Echo 3
    {62, 64, 28, 64, 100, 90, 55},  // Feedback Echo
};

enum Param { kVolume = 0, kPanning = 1, kDelay = 2, kLrdelay = 3, kLrcross = 4, kFb = 5, kHidamp = 6 };

// A repeat fed back into silence decays geometrically; values under -400 dB
// are dropped so that the lines reach zero instead of running on in
// denormals.
inline float flushtiny(float x)
{
    return std::fabs(x) < 1e-20f ? 0.0f : x;
}

} // namespace

Echo::Echo(bool insertion_, float* wetleft_, float* wetright_, MidiLearnParam* learn_location_)
    : Effect(insertion_, wetleft_, wetright_, nullptr, 0, learn_location_), leftline(1, 0.0f),
      rightline(1, 0.0f), buffersize(std::max(synth_buffer_size, 1))
{
    selectpreset(0);
    clear();
}

void Echo::selectpreset(unsigned char npreset)
{
    if (npreset >= kPresets)
        npreset = kPresets - 1;
    for (int n = 0; n < kParams; ++n)
        setparam(n, kPresetRows[npreset][n]);
    if (insertion)
        setvolume(kPresetRows[npreset][kVolume] / 2);
    preset = npreset;
}

void Echo::setvolume(unsigned char value)
{
    Pvolume = value;
    if (insertion) {
        outvolume = value / 127.0f;
        volume = outvolume;
    } else {
        // 0.04 (-28 dB) to 4 (+12 dB) on the system send.
        outvolume = 4.0f * std::pow(0.01f, 1.0f - value / 127.0f);
        volume = 1.0f;
    }
    if (value == 0)
        clear();
}

void Echo::setpanning(unsigned char value)
{
    Ppanning = value;
    panning = (value + 0.5f) / 127.0f;
}

void Echo::computelengths()
{
    // The offset lengthens one side and shortens the other by the same
    // amount; a side never gets shorter than one sample.
    const float base = delay.seconds() * synth_sample_rate;
    leftlength = std::max((int)(base + 1 - stereooffset), 1);
    rightlength = std::max((int)(base + 1 + stereooffset), 1);
}

void Echo::setdelay(unsigned char value)
{
    delay.setmidivalue((char)value);
    computelengths();
    // Resizing keeps what the lines hold so that a moving delay knob bends
    // the pending repeats instead of cutting them.
    leftline.resize(leftlength);
    rightline.resize(rightlength);
    if (leftpos >= leftline.size)
        leftpos = 0;
    if (rightpos >= rightline.size)
        rightpos = 0;
}

void Echo::newlines()
{
    computelengths();
    leftpos = 0;
    rightpos = 0;
    leftline = SampleBuffer(leftlength, 0.0f);
    rightline = SampleBuffer(rightlength, 0.0f);
    leftstate = 0.0f;
    rightstate = 0.0f;
    clear();
}

void Echo::setlrdelay(unsigned char value)
{
    Plrdelay = value;
    // Up to (2^9 - 1) = 511 ms of offset, exponential from the centre.
    float ms = std::pow(2.0f, std::abs(value - 64) / 64.0f * 9.0f) - 1.0f;
    if (value < 64)
        ms = -ms;
    stereooffset = (int)(ms * synth_sample_rate / 1000.0f);
    newlines();
}

void Echo::setlrcross(unsigned char value)
{
    Plrcross = value;
    crossmix = value / 127.0f;
}

void Echo::setfb(unsigned char value)
{
    Pfb = value;
    fb = value / 128.0f;
}

void Echo::sethidamp(unsigned char value)
{
    Phidamp = value;
    highdamp = 1.0f - value / 127.0f;
}

void Echo::setparam(const int& npar, const unsigned char& value)
{
    const unsigned char v = limitbyte(value);
    switch (npar) {
    case kVolume:
        setvolume(v);
        break;
    case kPanning:
        setpanning(v);
        break;
    case kDelay:
        setdelay(v);
        break;
    case kLrdelay:
        setlrdelay(v);
        break;
    case kLrcross:
        setlrcross(v);
        break;
    case kFb:
        setfb(v);
        break;
    case kHidamp:
        sethidamp(v);
        break;
    default:
        break;
    }
}

unsigned char Echo::getparam(const int& npar) const
{
    switch (npar) {
    case kVolume:
        return Pvolume;
    case kPanning:
        return Ppanning;
    case kDelay:
        return (unsigned char)delay.midivalue();
    case kLrdelay:
        return Plrdelay;
    case kLrcross:
        return Plrcross;
    case kFb:
        return Pfb;
    case kHidamp:
        return Phidamp;
    default:
        return 0;
    }
}

void Echo::clear()
{
    leftline.clear();
    rightline.clear();
    leftstate = 0.0f;
    rightstate = 0.0f;
}

void Echo::process(float* smpsl, float* smpsr)
{
    const int n = std::min(synth_buffer_size, buffersize);
    const int lsize = leftline.size;
    const int rsize = rightline.size;
    for (int i = 0; i < n; ++i) {
        float ldl = leftline[leftpos];
        float rdl = rightline[rightpos];
        const float l = ldl * (1.0f - crossmix) + rdl * crossmix;
        const float r = rdl * (1.0f - crossmix) + ldl * crossmix;
        wetleft[i] = 2.0f * l;
        wetright[i] = 2.0f * r;

        // The repeat is subtracted: its sign alternates from one to the next.
        ldl = smpsl[i] * panning - l * fb;
        rdl = smpsr[i] * (1.0f - panning) - r * fb;

        leftstate = flushtiny(ldl * highdamp + leftstate * (1.0f - highdamp));
        rightstate = flushtiny(rdl * highdamp + rightstate * (1.0f - highdamp));
        leftline[leftpos] = leftstate;
        rightline[rightpos] = rightstate;

        if (++leftpos >= lsize)
            leftpos = 0;
        if (++rightpos >= rsize)
            rightpos = 0;
    }
}
