#include "engine/notes/LFO.h"

#include "engine/core/Util.h"
#include "engine/core/globals.h"
#include "engine/parameters/LFOParams.h"

#include <cmath>

std::atomic<int> rendered_blocks{0};

namespace {

float blocktime()
{
    return static_cast<float>(synth_buffer_size) / static_cast<float>(synth_sample_rate);
}

// (1 - r) + r*u: a factor in [1 - r, 1) for the randomness r.
float randomamplitude(float randomness)
{
    return static_cast<float>((1.0 - randomness) + randomness * randunit());
}

} // namespace

LFO::LFO(const LFOParams* pars, float basefreq)
{
    const float unlimitedstep = readparams(pars, basefreq);

    if (pars->continous) {
        // The common clock puts every continuous LFO with the same
        // parameters in the same phase, whichever note it belongs to. The
        // product is formed in double so that a long-running clock keeps its
        // fraction.
        const double clock = std::fmod(static_cast<double>(unlimitedstep) * rendered_blocks.load(), 1.0);
        phase = static_cast<float>(std::fmod(clock + (pars->start_phase - 64.0) / 127.0 + 1.0, 1.0));
    } else if (pars->start_phase != 0) {
        phase = std::fmod((pars->start_phase - 64.0f) / 127.0f + 1.0f, 1.0f);
    } else {
        phase = static_cast<float>(randunit());
    }

    readrest(pars);
    if (pars->lfo_kind != 1 && pars->lfo_kind != 2) {
        // A frequency LFO starts a quarter period back, so that its sine
        // starts at the centre, rising.
        phase -= 0.25f;
        if (phase < 0.0f)
            phase += 1.0f;
    }
    amp_rnd_prev = randomamplitude(amp_randomness);
    amp_rnd_next = randomamplitude(amp_randomness);
    shape = pars->lfo_type;
    delay_left = pars->delay * 4.0f / 127.0f;
    freq_rnd_prev = freq_rnd_next = 1.0f;
    freq_rnd_enabled = pars->randomness_frequency != 0;
    newrandomstep();
    newrandomstep();
}

void LFO::restart(const LFOParams* pars, float basefreq)
{
    readparams(pars, basefreq);
    readrest(pars);
    amp_rnd_prev = randomamplitude(amp_randomness);
    amp_rnd_next = randomamplitude(amp_randomness);
    shape = pars->lfo_type;
    delay_left = pars->delay * 4.0f / 127.0f;
    freq_rnd_prev = freq_rnd_next = 1.0f;
    freq_rnd_enabled = pars->randomness_frequency != 0;
    newrandomstep();
    newrandomstep();
}

float LFO::readparams(const LFOParams* pars, float basefreq)
{
    // A stretch of 0 acts as 1; the shared parameters are left as they are.
    const int stretch = pars->stretch == 0 ? 1 : pars->stretch;
    // (f/440)^((stretch - 64)/63): 64 ignores the note, 127 follows it
    // (twice as fast an octave up), 1 goes against it.
    const float stretchfactor =
        basefreq > 0.0f ? std::pow(basefreq * 0.0022727272727272726f, (stretch - 64) * 0.015873015873015872f)
                        : 1.0f;
    // (2^(10 freq) - 1)/12 Hz: 0 Hz at 0, about 85 Hz at 1.
    const float hz = (std::pow(2.0f, pars->freq * 10.0f) - 1.0f) / 12.0f * stretchfactor;
    const float unlimited = std::fabs(hz) * synth_buffer_size / synth_sample_rate;
    // More than half a period per block would alias.
    phase_step = unlimited > 0.49999999f ? 0.5f : unlimited;
    return unlimited;
}

void LFO::readrest(const LFOParams* pars)
{
    amp_randomness = pars->randomness_amplitude / 127.0f;
    if (amp_randomness < 0.0f)
        amp_randomness = 0.0f;
    if (amp_randomness > 1.0f)
        amp_randomness = 1.0f;
    const float r = pars->randomness_frequency / 127.0f;
    freq_randomness = r * r * 4.0f;

    switch (pars->lfo_kind) {
    case 1:
        depth = pars->intensity / 127.0f;
        break;
    case 2:
        depth = pars->intensity * 4.0f / 127.0f; // octaves
        break;
    default:
        depth = std::pow(2.0f, pars->intensity * 11.0f / 127.0f) - 1.0f; // cents
        break;
    }
}

void LFO::newrandomstep()
{
    if (!freq_rnd_enabled)
        return;
    freq_rnd_prev = freq_rnd_next;
    // A factor in [2^-r, 2^-r + 2^r - 1).
    const double r = freq_randomness;
    freq_rnd_next = static_cast<float>(std::pow(0.5, r) + (std::pow(2.0, r) - 1.0) * randunit());
}

float LFO::output()
{
    const float x = phase;
    float s;
    switch (shape) {
    case 1: // triangle
        // x = 0.25 belongs to the falling side, where it is the peak (1);
        // left to the last side it would jump to 4x - 4 = -3, three times
        // the depth, for one block.
        if (x >= 0.0f && x < 0.25f)
            s = 4.0f * x;
        else if (x >= 0.25f && x < 0.75f)
            s = 2.0f - 4.0f * x;
        else
            s = 4.0f * x - 4.0f;
        break;
    case 2: // square
        s = x < 0.5f ? -1.0f : 1.0f;
        break;
    case 3: // ramp up
        s = (x - 0.5f) * 2.0f;
        break;
    case 4: // ramp down
        s = (0.5f - x) * 2.0f;
        break;
    case 5:
        s = 2.0f * std::pow(0.05f, x) - 1.0f;
        break;
    case 6:
        s = 2.0f * std::pow(0.001f, x) - 1.0f;
        break;
    default: // sine
        s = std::cos(x * TWOPI);
        break;
    }

    float amplitude;
    if (shape == 0 || shape == 1 || shape > 6)
        // The random amplitude glides through the period.
        amplitude = (amp_rnd_prev + (amp_rnd_next - amp_rnd_prev) * x) * depth;
    else
        amplitude = amp_rnd_next * depth;
    const float out = s * amplitude;

    // During the delay the LFO holds its start value.
    if (delay_left >= 0.00001f) {
        delay_left -= blocktime();
        return out;
    }

    if (!freq_rnd_enabled) {
        phase += phase_step;
    } else {
        float k = (1.0f - x) * freq_rnd_prev + x * freq_rnd_next;
        if (k < 0.0f)
            k = 0.0f;
        if (k > 1.0f)
            k = 1.0f;
        phase += phase_step * k;
    }
    if (phase >= 1.0f) {
        phase = std::fmod(phase, 1.0f);
        amp_rnd_prev = amp_rnd_next;
        amp_rnd_next = randomamplitude(amp_randomness);
        newrandomstep();
    }
    return out;
}

float LFO::ampoutput()
{
    float out = output() + 1.0f - depth;
    if (out < -1.0f)
        out = -1.0f;
    if (out > 1.0f)
        out = 1.0f;
    return out;
}
