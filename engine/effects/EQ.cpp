#include "engine/effects/EQ.h"

#include "engine/core/globals.h"

#include <algorithm>
#include <cmath>

namespace {

// Parameter bytes are 0..127. A learned control whose stored range reaches
// beyond that sends larger bytes (the learn table keeps the low 8 bits);
// past 127 the gains, Q and frequencies leave the ranges the controls
// show. Larger bytes act as 127.
inline unsigned char limitbyte(unsigned char value)
{
    return value > 127 ? 127 : value;
}

// Both presets set only the volume.
constexpr unsigned char kPresetVolume = 67;

// Analog filter type 6: the two-pole peak, which a band holds while off.
constexpr unsigned char kIdleType = 6;

// The graph draws dB; a notch at its own centre is an exact zero, which
// would be -inf. -200 dB is far below anything the graph shows.
constexpr float kResponseFloor = 1e-10f;

} // namespace

EQ::EQ(bool insertion_, float* wetleft_, float* wetright_, MidiLearnParam* learn_location_)
    : Effect(insertion_, wetleft_, wetright_, nullptr, 0, learn_location_)
{
    for (Band& band : bands) {
        band.l = std::make_unique<AnalogFilter>(kIdleType, 1000.0f, 1.0f, 0);
        band.r = std::make_unique<AnalogFilter>(kIdleType, 1000.0f, 1.0f, 0);
        // Tune the filters to the bytes they start from (frequency 64 is
        // 600 Hz, not the 1000 Hz they are built at), so that a band turned
        // on in a fresh EQ sounds where its controls say, and as it will
        // after the effect is saved and loaded again.
        for (int k = 1; k < kBandParams; ++k)
            setbandparam(band, k, getbandbyte(band, k));
    }
    selectpreset(0);
    clear();
}

void EQ::selectpreset(unsigned char npreset)
{
    if (npreset >= kPresets)
        npreset = kPresets - 1;
    setparam(0, kPresetVolume);
    preset = npreset;
}

void EQ::setvolume(unsigned char value)
{
    Pvolume = value;
    // 10*0.005^(1 - v/127): -26 dB to +20 dB.
    outvolume = 10.0f * std::pow(0.005f, 1.0f - value / 127.0f);
    // A system slot passes the signal at unity; the send level does the rest.
    volume = insertion ? outvolume : 1.0f;
}

void EQ::setbandparam(Band& band, int k, unsigned char value)
{
    switch (k) {
    case 0:
        band.Ptype = value > kLastType ? 0 : value;
        if (band.Ptype != 0) {
            band.l->changetype(band.Ptype - 1);
            band.r->changetype(band.Ptype - 1);
        }
        break;
    case 1: {
        band.Pfreq = value;
        // 600*30^((v - 64)/64) Hz: 20 Hz to 17.3 kHz around 600 Hz.
        const float f = 600.0f * std::pow(30.0f, (value - 64.0f) / 64.0f);
        band.l->setfrequency(f);
        band.r->setfrequency(f);
        break;
    }
    case 2: {
        band.Pgain = value;
        // +-30 dB around 64.
        const float dB = (value - 64.0f) * 30.0f / 64.0f;
        band.l->setgain(dB);
        band.r->setgain(dB);
        break;
    }
    case 3: {
        band.Pq = value;
        // 30^((v - 64)/64): 1/30 to 30, 1 at 64.
        const float q = std::pow(30.0f, (value - 64.0f) / 64.0f);
        band.l->setqfactor(q);
        band.r->setqfactor(q);
        break;
    }
    case 4:
        band.Pstages = std::min<unsigned char>(value, kMaxStages);
        band.l->changestages(band.Pstages);
        band.r->changestages(band.Pstages);
        break;
    default:
        break;
    }
}

void EQ::setparam(const int& npar, const unsigned char& value)
{
    const unsigned char v = limitbyte(value);
    if (npar == 0) {
        setvolume(v);
        return;
    }
    if (npar < kFirstBandParam || npar >= kFirstBandParam + kBands * kBandParams)
        return;
    const int rel = npar - kFirstBandParam;
    setbandparam(bands[rel / kBandParams], rel % kBandParams, v);
}

unsigned char EQ::getparam(const int& npar) const
{
    if (npar == 0)
        return Pvolume;
    if (npar < kFirstBandParam || npar >= kFirstBandParam + kBands * kBandParams)
        return 0;
    const int rel = npar - kFirstBandParam;
    return getbandbyte(bands[rel / kBandParams], rel % kBandParams);
}

unsigned char EQ::getbandbyte(const Band& band, int k)
{
    switch (k) {
    case 0:
        return band.Ptype;
    case 1:
        return band.Pfreq;
    case 2:
        return band.Pgain;
    case 3:
        return band.Pq;
    default:
        return band.Pstages;
    }
}

void EQ::process(float* smpsl, float* smpsr)
{
    const int n = synth_buffer_size;
    for (int i = 0; i < n; ++i) {
        wetleft[i] = smpsl[i] * volume;
        wetright[i] = smpsr[i] * volume;
    }
    for (Band& band : bands) {
        if (band.Ptype == 0)
            continue;
        band.l->process(wetleft);
        band.r->process(wetright);
    }
}

float EQ::response(float freq) const
{
    float product = 1.0f;
    for (const Band& band : bands) {
        if (band.Ptype == 0)
            continue;
        product *= band.l->response(freq);
    }
    product *= outvolume;
    return 20.0f * std::log10(std::max(product, kResponseFloor));
}

void EQ::clear()
{
    for (Band& band : bands) {
        band.l->resetstate();
        band.r->resetstate();
    }
}
