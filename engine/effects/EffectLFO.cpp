/*
 * Turns two phases into one pair of control values per block, scaling each wave by an amplitude
 * that slides from a start to an end factor over the cycle. Both sides share the phase step but
 * draw their random amplitudes separately. A changed parameter byte has no effect until
 * refreshparams runs, since nextvalues reads only what is derived there.
 */
#include "engine/effects/EffectLFO.h"

#include "engine/core/Util.h"
#include "engine/core/globals.h"

#include <cmath>

EffectLFO::EffectLFO()
{
    refreshparams();
    // These draws need the randomamount that refreshparams has just set.
    leftampstart = randomamplitude(randomamount);
    leftampend = randomamplitude(randomamount);
    rightampstart = randomamplitude(randomamount);
    rightampend = randomamplitude(randomamount);
}

// (1 - amount) + amount * r/32768: a cycle's amplitude factor, 1 without
// randomness.
float EffectLFO::randomamplitude(float amount)
{
    return (float)((1.0 - amount) + amount * randunit());
}

void EffectLFO::refreshparams()
{
    // (2^(freq*10/127) - 1) * 0.03 Hz: about 0.0 to 30.7 Hz.
    const float lfofreq = (std::pow(2.0f, freq * 10.0f / 127.0f) - 1.0f) * 0.03f;
    phasestep = std::fabs(lfofreq) * synth_buffer_size / (float)synth_sample_rate;
    // At most half a cycle per block, so the shape is never aliased away.
    if (phasestep > 0.49999999f)
        phasestep = 0.5f;

    randomamount = randomness / 127.0f;
    if (randomamount < 0.0f)
        randomamount = 0.0f;
    else if (randomamount > 1.0f)
        randomamount = 1.0f;

    if (lfokind > 1)
        lfokind = 1;
    shape = lfokind;

    // The + 1 keeps fmod's argument from going negative: stereo 0 at left phase 0 gives -0.504 + 1
    // = 0.496.
    phaseright = std::fmod(phaseleft + (stereo - 64.0f) / 127.0f + 1.0f, 1.0f);
}

float EffectLFO::shapevalue(float x) const
{
    if (shape == 1) { // triangle
        if (x >= 0.0f && x <= 0.25f)
            return 4.0f * x;
        if (x > 0.25f && x < 0.75f)
            return 2.0f - 4.0f * x;
        // x = 0.75 lands here and gives -1, the value the falling segment approaches.
        return 4.0f * x - 4.0f;
    }
    return std::cos(x * 2.0f * PI);
}

void EffectLFO::nextvalues(float* outl, float* outr)
{
    float out = shapevalue(phaseleft) * (leftampstart + (leftampend - leftampstart) * phaseleft);
    phaseleft += phasestep;
    if (phaseleft > 1.0f) {
        phaseleft -= 1.0f;
        // The old end becomes the new start, so the amplitude does not jump between cycles.
        leftampstart = leftampend;
        leftampend = randomamplitude(randomamount);
    }
    *outl = (out + 1.0f) * 0.5f;

    out = shapevalue(phaseright) * (rightampstart + (rightampend - rightampstart) * phaseright);
    phaseright += phasestep;
    if (phaseright > 1.0f) {
        phaseright -= 1.0f;
        rightampstart = rightampend;
        rightampend = randomamplitude(randomamount);
    }
    *outr = (out + 1.0f) * 0.5f;
}
