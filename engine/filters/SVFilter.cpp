/*
 * Runs a block in place through a chain of equal sections, each computing low, high, band and
 * notch outputs of which the type picks one. The setters turn frequency and Q into par; a large
 * frequency move also keeps the former set in prevcoefs and raises crossfadepending. process then
 * blends from the old set to the new over a single block and clears the flag.
 */
#include "engine/filters/SVFilter.h"

#include "engine/core/globals.h"

#include <algorithm>
#include <cmath>

namespace {

// See AnalogFilter: rounds recirculating values below about 1e-25 to exact
// multiples of 2^-83 so that a decaying state ends at 0, never subnormal.
constexpr float kAntiDenormal = 1e-18f;
// Relies on strict float arithmetic: compiler options that allow reordering could cancel the two
// terms and return v unchanged.
inline float flushtiny(float v)
{
    return (v + kAntiDenormal) - kAntiDenormal;
}
constexpr float kSilentState = 1e-15f; // -300 dB: start again from exactly 0

} // namespace

SVFilter::SVFilter(unsigned char type_, float freq_, float q_, unsigned char stages_)
    : type(type_), stages(std::min<int>(stages_, kMaxStages)), freq(freq_), q(q_),
      blocksize(std::max(synth_buffer_size, 1)), crossfadeblock(new float[blocksize]())
{
    gain = 1.0f;
    outputgain = 1.0f;
    crossfadepending = 0;
    freshstart = 1;
    resetstate();
    setfrequency(freq_);
}

void SVFilter::resetstate()
{
    for (State& s : st)
        s = State{};
    crossfadepending = 0;
    abovelimit = 0;
    wasabovelimit = 0;
}

void SVFilter::setfrequency(float frequency)
{
    if (std::isnan(frequency))
        return;
    // The floor also keeps the division below away from zero.
    if (frequency < 0.1f)
        frequency = 0.1f;
    float ratio = freq / frequency;
    if (ratio < 1.0f)
        ratio = 1.0f / ratio;
    wasabovelimit = abovelimit;
    abovelimit = frequency > (synth_sample_rate / 2 - 500) ? 1 : 0;
    // The ratio works in both directions: 1000 to 3500 Hz or back gives 3.5 and cross-fades, 1000
    // to 2500 Hz does not.
    if (ratio > 3.0f || abovelimit != wasabovelimit) {
        if (!freshstart)
            crossfadepending = 1;
        // Has to happen before updatecoefficients overwrites par.
        prevcoefs = par;
    }
    freq = frequency;
    updatecoefficients();
    freshstart = 0;
}

void SVFilter::setfrequencyq(float frequency, float q_)
{
    q = q_;
    setfrequency(frequency);
}

void SVFilter::setqfactor(float q_)
{
    q = q_;
    updatecoefficients();
}

void SVFilter::setgain(float dB)
{
    gain = std::pow(10.0f, dB / 20.0f);
    updatecoefficients();
}

void SVFilter::updatecoefficients()
{
    par.f = std::min(freq / synth_sample_rate * 4.0f, 0.99999f);
    // A negative or NaN Q would make the damping NaN; 0 is the widest the
    // curve allows (damping 1).
    const float qq = q > 0.0f ? q : 0.0f;
    // The root shares the damping among the sections so that their product is the curve's value: Q
    // = 1 gives 0.5, and each of two sections gets 0.707.
    par.q = std::pow(1.0f - 2.0f * std::atan(std::sqrt(qq)) / PI, 1.0f / (stages + 1));
    par.qroot = std::sqrt(par.q);
}

void SVFilter::runsection(float* smp, State& s, const Coefficients& p) const
{
    // A type outside 0..3 (an analog type kept from another category) reads
    // the low-pass output.
    float* const out = type == 1 ? &s.high : type == 2 ? &s.band : type == 3 ? &s.notch : &s.low;
    for (int i = 0; i < blocksize; ++i) {
        // The order matters: low takes the previous band, high the new low, and band the new high.
        // Only low and band carry over to the next sample.
        s.low = flushtiny(s.low + p.f * s.band);
        s.high = p.qroot * smp[i] - s.low - p.q * s.band;
        s.band = flushtiny(p.f * s.high + s.band);
        s.notch = s.high + s.low;
        smp[i] = *out;
    }
    if (std::fabs(s.low) < kSilentState && std::fabs(s.band) < kSilentState)
        s = State{};
}

void SVFilter::process(float* smp)
{
    float* const old = crossfadeblock.get();
    if (crossfadepending) {
        std::copy(smp, smp + blocksize, old);
        for (int s = 0; s <= stages; ++s)
            runsection(old, st[s], prevcoefs);
    }
    for (int s = 0; s <= stages; ++s)
        runsection(smp, st[s], par);
    if (crossfadepending) {
        for (int i = 0; i < blocksize; ++i) {
            const float w = static_cast<float>(i) / blocksize;
            smp[i] = old[i] * (1.0f - w) + smp[i] * w;
        }
        crossfadepending = 0;
    }
    // Applied after the blend, so the old and new signals get the same gain.
    for (int i = 0; i < blocksize; ++i)
        smp[i] *= outputgain;
}
