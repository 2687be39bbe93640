#include "engine/effects/Reverb.h"

#include "engine/core/globals.h"
#include "engine/effects/Unison.h"
#include "engine/filters/AnalogFilter.h"
#include "platform/Random.h"

#include <algorithm>
#include <cmath>

namespace {

// Parameter bytes are 0..127. A learned control whose stored range reaches
// beyond that sends larger bytes (the learn table keeps the low 8 bits);
// past 127 the room size overflows the comb lengths and the damping and
// initial-delay feedback exceed a loop gain of 1. Larger bytes act as 127.
inline unsigned char limitbyte(unsigned char value)
{
    return value > 127 ? 127 : value;
}

// Parameters 0..12 of each preset, applied in column order.
constexpr unsigned char kPresetRows[Reverb::kPresets][Reverb::kParams] = {
    {80, 64, 63, 24, 0, 0, 0, 85, 5, 83, 1, 64, 20},    // Cathedral 1
    {80, 64, 69, 35, 0, 0, 0, 127, 0, 71, 0, 64, 20},   // Cathedral 2
    {80, 64, 69, 24, 0, 0, 0, 127, 75, 78, 1, 85, 20},  // Cathedral 3
    {90, 64, 51, 10, 0, 0, 0, 127, 21, 78, 1, 64, 20},  // Hall 1
    {90, 64, 53, 20, 0, 0, 0, 127, 75, 71, 1, 64, 20},  // Hall 2
    {100, 64, 33, 0, 0, 0, 0, 127, 0, 106, 0, 30, 20},  // Room 1
    {100, 64, 21, 26, 0, 0, 0, 62, 0, 77, 1, 45, 20},   // Room 2
    {110, 64, 14, 0, 0, 0, 0, 127, 5, 71, 0, 25, 20},   // Basement
    {85, 80, 84, 20, 42, 0, 0, 51, 0, 78, 1, 105, 20},  // Tunnel
    {95, 64, 26, 60, 71, 0, 0, 114, 0, 64, 1, 64, 20},  // Echoed 1
    {90, 64, 40, 88, 71, 0, 0, 114, 0, 88, 1, 64, 20},  // Echoed 2
    {90, 64, 93, 15, 0, 0, 0, 114, 0, 77, 0, 95, 20},   // Very Long 1
    {90, 64, 111, 30, 0, 0, 0, 114, 90, 74, 1, 80, 20}, // Very Long 2
};

// Comb and all-pass lengths in samples at 44.1 kHz and room size 64, the
// classic mutually prime tunings; the right side adds kStereoSpread.
constexpr int kCombTunings[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int kAllpassTunings[4] = {225, 341, 441, 556};
constexpr int kStereoSpread = 23;
constexpr int kMinLength = 10;
constexpr float kAllpassGain = 0.7f;

enum Param {
    kVolume = 0,
    kPan = 1,
    kTime = 2,
    kIdelay = 3,
    kIdelayfb = 4,
    kLpf = 7,
    kHpf = 8,
    kLohidamp = 9,
    kType = 10,
    kRoomsize = 11,
    kBandwidth = 12,
};

enum Kind { kRandomTuning = 0, kCombTuning = 1, kDiffused = 2 };

// Lines left alone in silence decay geometrically; values under -400 dB are
// dropped so that they reach zero instead of running on in denormals.
inline float flushtiny(float x)
{
    return std::fabs(x) < 1e-20f ? 0.0f : x;
}

float drawunit()
{
    return mrv::random() / 32768.0f;
}

} // namespace

Reverb::Reverb(bool insertion_, float* wetleft_, float* wetright_, MidiLearnParam* learn_location_)
    : Effect(insertion_, wetleft_, wetright_, nullptr, 0, learn_location_),
      buffersize(std::max(synth_buffer_size, 1)), monoinput(new float[buffersize]())
{
    selectpreset(0);
    clear();
}

Reverb::~Reverb() = default;

void Reverb::selectpreset(unsigned char npreset)
{
    if (npreset >= kPresets)
        npreset = kPresets - 1;
    for (int n = 0; n < kParams; ++n)
        setparam(n, kPresetRows[npreset][n]);
    if (insertion)
        setparam(kVolume, kPresetRows[npreset][kVolume] / 2);
    preset = npreset;
}

void Reverb::setvolume(unsigned char value)
{
    Pvolume = value;
    if (insertion) {
        outvolume = value / 127.0f;
        volume = outvolume;
        if (value == 0)
            clear();
    } else {
        // 0.04 (-28 dB) to 4 (+12 dB) on the system send.
        outvolume = 4.0f * std::pow(0.01f, 1.0f - value / 127.0f);
        volume = 1.0f;
    }
}

void Reverb::setpan(unsigned char value)
{
    Ppan = value;
    panvalue = value / 127.0f;
}

void Reverb::settime(unsigned char value)
{
    Ptime = value;
    // Decay time t = 60^(v/127) - 0.97 s (0.03 to 59 s) to -60 dB: each pass
    // through a comb of length L loses L/SR/t of those 60 dB.
    const float t = std::pow(60.0f, value / 127.0f) - 0.97f;
    for (int i = 0; i < kCombs; ++i)
        combfeedback[i] = -std::exp((float)comblength[i] / synth_sample_rate * std::log(0.001f) / t);
}

void Reverb::setidelay(unsigned char value)
{
    Pidelay = value;
    // (50 v/127)^2 - 1 ms: none up to v = 2, then up to 2499 ms.
    const float ms = std::pow(50.0f * value / 127.0f, 2.0f) - 1.0f;
    predelayline.reset();
    predelaylength = (int)(synth_sample_rate * ms / 1000.0f);
    if (predelaylength >= 2) {
        predelayline.reset(new float[predelaylength]());
        predelaypos = 0;
    }
}

void Reverb::setidelayfb(unsigned char value)
{
    Pidelayfb = value;
    predelayfeedback = value / 128.0f;
}

void Reverb::setlpf(unsigned char value)
{
    Plpf = value;
    if (value == 127) {
        lowpass.reset();
        return;
    }
    // 41 Hz .. 25 kHz, square-root law.
    const float freq = std::exp(std::sqrt(value / 127.0f) * std::log(25000.0f)) + 40.0f;
    if (lowpass)
        lowpass->setfrequency(freq);
    else
        lowpass = std::make_unique<AnalogFilter>(2, freq, 1.0f, 0);
}

void Reverb::sethpf(unsigned char value)
{
    Phpf = value;
    if (value == 0) {
        highpass.reset();
        return;
    }
    // 21 Hz .. 10 kHz, square-root law.
    const float freq = std::exp(std::sqrt(value / 127.0f) * std::log(10000.0f)) + 20.0f;
    if (highpass)
        highpass->setfrequency(freq);
    else
        highpass = std::make_unique<AnalogFilter>(3, freq, 1.0f, 0);
}

void Reverb::setlohidamp(unsigned char value)
{
    if (value < 64)
        value = 64;
    Plohidamp = value;
    if (value == 64)
        damping = 0.0f;
    else {
        const float x = (value - 64) / 64.1f;
        damping = x * x;
    }
}

void Reverb::settype(unsigned char value)
{
    if (value > kDiffused)
        value = kDiffused;
    Ptype = value;
    changetype(Ptype);
}

void Reverb::setroomsize(unsigned char value)
{
    if (value == 0)
        value = 64;
    Proomsize = value;
    // 10^r with r = (v - 64)/64, doubled above 64: 0.1x to about 93x.
    float r = (value - 64.0f) / 64.0f;
    if (r > 0.0f)
        r *= 2.0f;
    roomscale = std::pow(10.0f, r);
    roomscaleroot = std::sqrt(roomscale);
    changetype(Ptype);
}

void Reverb::setbandwidth(unsigned char value)
{
    Pbandwidth = value;
    if (spreader) {
        const float v = value / 127.0f;
        spreader->setspreadcents(v * v * 200.0f);
    }
}

void Reverb::changetype(int t)
{
    const float srscale = synth_sample_rate / 44100.0f;
    for (int i = 0; i < kCombs; ++i) {
        float b;
        if (t == kRandomTuning)
            b = 800.0f + (int)(drawunit() * 1400.0f);
        else
            b = (float)kCombTunings[i % 8];
        b *= roomscale;
        if (i >= kCombs / 2)
            b += kStereoSpread;
        b *= srscale;
        if (b < kMinLength)
            b = kMinLength;
        comblength[i] = (int)b;
        combdampstate[i] = 0.0f;
        combpos[i] = 0;
        combline[i].reset(new float[comblength[i]]());
    }
    for (int i = 0; i < kAllpasses; ++i) {
        float b;
        if (t == kRandomTuning)
            b = 500.0f + (int)(drawunit() * 500.0f);
        else
            b = (float)kAllpassTunings[i % 4];
        b *= roomscale;
        if (i >= kAllpasses / 2)
            b += kStereoSpread;
        b *= srscale;
        if (b < kMinLength)
            b = kMinLength;
        allpasslength[i] = (int)b;
        allpasspos[i] = 0;
        allpassline[i].reset(new float[allpasslength[i]]());
    }
    settime(Ptime);
    clear();

    spreader.reset();
    if (t == kDiffused) {
        // Updates four times a block; 2 s of line for the widest spread.
        spreader = std::make_unique<Unison>(synth_buffer_size / 4 + 1, 2.0f);
        spreader->setvoicecount(50);
        spreader->setbasefrequency(1.0f);
    }
}

void Reverb::setparam(const int& npar, const unsigned char& value)
{
    const unsigned char v = limitbyte(value);
    switch (npar) {
    case kVolume:
        setvolume(v);
        break;
    case kPan:
        setpan(v);
        break;
    case kTime:
        settime(v);
        break;
    case kIdelay:
        setidelay(v);
        break;
    case kIdelayfb:
        setidelayfb(v);
        break;
    case kLpf:
        setlpf(v);
        break;
    case kHpf:
        sethpf(v);
        break;
    case kLohidamp:
        setlohidamp(v);
        break;
    case kType:
        settype(v);
        break;
    case kRoomsize:
        setroomsize(v);
        break;
    case kBandwidth:
        setbandwidth(v);
        break;
    default:
        break;
    }
}

unsigned char Reverb::getparam(const int& npar) const
{
    switch (npar) {
    case kVolume:
        return Pvolume;
    case kPan:
        return Ppan;
    case kTime:
        return Ptime;
    case kIdelay:
        return Pidelay;
    case kIdelayfb:
        return Pidelayfb;
    case kLpf:
        return Plpf;
    case kHpf:
        return Phpf;
    case kLohidamp:
        return Plohidamp;
    case kType:
        return Ptype;
    case kRoomsize:
        return Proomsize;
    case kBandwidth:
        return Pbandwidth;
    default:
        return 0;
    }
}

void Reverb::clear()
{
    for (int i = 0; i < kCombs; ++i) {
        combdampstate[i] = 0.0f;
        if (combline[i])
            std::fill(combline[i].get(), combline[i].get() + comblength[i], 0.0f);
    }
    for (int i = 0; i < kAllpasses; ++i)
        if (allpassline[i])
            std::fill(allpassline[i].get(), allpassline[i].get() + allpasslength[i], 0.0f);
    if (predelayline)
        std::fill(predelayline.get(), predelayline.get() + predelaylength, 0.0f);
    // The diffuser holds up to a quarter second of sound that would feed
    // the cleared combs again.
    if (spreader)
        spreader->clear();
    if (lowpass)
        lowpass->resetstate();
    if (highpass)
        highpass->resetstate();
}

void Reverb::processmono(int ch, float* output, int n)
{
    const int firstcomb = ch * kCombs / 2;
    for (int j = firstcomb; j < firstcomb + kCombs / 2; ++j) {
        float* line = combline[j].get();
        const int length = comblength[j];
        const float feedback = combfeedback[j];
        float dampstate = combdampstate[j];
        int k = combpos[j];
        for (int i = 0; i < n; ++i) {
            float fb = line[k] * feedback;
            fb = flushtiny(fb * (1.0f - damping) + dampstate * damping);
            dampstate = fb;
            line[k] = monoinput[i] + fb;
            output[i] += fb;
            if (++k >= length)
                k = 0;
        }
        combpos[j] = k;
        combdampstate[j] = dampstate;
    }

    const int firstallpass = ch * kAllpasses / 2;
    for (int j = firstallpass; j < firstallpass + kAllpasses / 2; ++j) {
        float* line = allpassline[j].get();
        const int length = allpasslength[j];
        int k = allpasspos[j];
        for (int i = 0; i < n; ++i) {
            const float tmp = line[k];
            line[k] = flushtiny(kAllpassGain * tmp + output[i]);
            output[i] = tmp - kAllpassGain * line[k];
            if (++k >= length)
                k = 0;
        }
        allpasspos[j] = k;
    }
}

void Reverb::process(float* smpsl, float* smpsr)
{
    if (insertion && Pvolume == 0)
        return;
    const int n = std::min(synth_buffer_size, buffersize);

    for (int i = 0; i < n; ++i)
        monoinput[i] = (smpsl[i] + smpsr[i]) / 2.0f;

    if (predelayline) {
        for (int i = 0; i < n; ++i) {
            const float tmp = flushtiny(monoinput[i] + predelayline[predelaypos] * predelayfeedback);
            monoinput[i] = predelayline[predelaypos];
            predelayline[predelaypos] = tmp;
            if (++predelaypos >= predelaylength)
                predelaypos = 0;
        }
    }

    if (spreader)
        spreader->process(n, monoinput.get());
    if (lowpass)
        lowpass->process(monoinput.get());
    if (highpass)
        highpass->process(monoinput.get());

    // The slot clears the output blocks; starting from zero here as well
    // keeps the sums right for a caller that does not.
    std::fill(wetleft, wetleft + n, 0.0f);
    std::fill(wetright, wetright + n, 0.0f);
    processmono(0, wetleft, n);
    processmono(1, wetright, n);

    // Eight combs summed: /8. An insertion slot has no send gain: doubled.
    float lvol = roomscaleroot * panvalue / 8.0f;
    float rvol = roomscaleroot * (1.0f - panvalue) / 8.0f;
    if (insertion) {
        lvol *= 2.0f;
        rvol *= 2.0f;
    }
    for (int i = 0; i < n; ++i) {
        wetleft[i] *= lvol;
        wetright[i] *= rvol;
    }
}
