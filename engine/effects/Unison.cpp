#include "engine/effects/Unison.h"

#include "engine/core/globals.h"
#include "platform/Random.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kMinLine = 10;

float draw()
{
    return mrv::random() / 32768.0f;
}

} // namespace

Unison::Unison(int updateperiod_, float maxdelayseconds)
    : updateperiod(std::max(updateperiod_, 1)),
      maxlinedelay(std::max((int)(synth_sample_rate * maxdelayseconds) + 1, kMinLine)),
      delayline(new float[maxlinedelay]())
{
    setvoicecount(1);
}

void Unison::setvoicecount(int nvoices)
{
    voicecount = std::max(nvoices, 1);
    voicelist.assign(voicecount, Voice());
    for (Voice& v : voicelist)
        v.phasepos = draw() * 1.8f - 0.9f;
    firstpass = 1;
    recomputevoices();
}

void Unison::setbasefrequency(float freq)
{
    basefrequency = freq;
    recomputevoices();
}

void Unison::setspreadcents(float cents)
{
    cents = std::clamp(cents, 0.0f, 1200.0f);
    std::printf("bandwidth %g\n", cents);
    spreadcents = cents;
    recomputevoices();
}

void Unison::clear()
{
    std::fill(delayline.get(), delayline.get() + maxlinedelay, 0.0f);
}

void Unison::recomputevoices()
{
    const float updatespersecond = synth_sample_rate / (float)updateperiod;
    for (Voice& v : voicelist) {
        // Each voice sweeps with a period of a/basefrequency seconds, a in
        // 0.5..2, and its depth scales by the same factor; four steps of
        // the sweep phase (-1 to 1 and back) make one period.
        const float a = std::pow(2.0f, draw() * 2.0f - 1.0f);
        v.relativedepth = a;
        v.stepsize = 4.0f / (updatespersecond * a / basefrequency);
        if (draw() < 0.5f)
            v.stepsize = -v.stepsize;
    }

    // Half the spread's frequency ratio minus one, over the sweep: the
    // delay swing in samples that detunes a voice by about that much.
    unison_amplitude_samples =
        0.125f * (std::pow(2.0f, spreadcents / 1200.0f) - 1.0f) * synth_sample_rate / basefrequency;
    std::printf("unison_amplitude_samples %g\n", unison_amplitude_samples);
    if (!(unison_amplitude_samples < maxlinedelay - 1))
        unison_amplitude_samples = (float)(maxlinedelay - 2);

    advancevoices();
}

void Unison::advancevoices()
{
    for (Voice& v : voicelist) {
        float pos = v.phasepos + v.stepsize;
        if (pos <= -1.0f) {
            pos = -1.0f;
            v.stepsize = -v.stepsize;
        } else if (pos >= 1.0f) {
            pos = 1.0f;
            v.stepsize = -v.stepsize;
        }
        const float shaped = (pos - pos * pos * pos / 3.0f) * 1.5f; // soft-clipped triangle, -1..1
        const float newval = 1.0f + 0.5f * (shaped + 1.0f) * unison_amplitude_samples * v.relativedepth;
        if (firstpass) {
            v.startdelay = newval;
            v.enddelay = newval;
        } else {
            v.startdelay = v.enddelay;
            v.enddelay = newval;
        }
        v.phasepos = pos;
    }
    firstpass = 0;
}

void Unison::process(int n, float* in, float* out)
{
    if (out == nullptr)
        out = in;
    const float xstep = 1.0f / updateperiod;
    float xpos = updatecounter * xstep;
    const float norm = 1.0f / std::sqrt((float)voicecount);
    // A voice reads at most the line's length back. The sweep keeps inside
    // that for the reverb's spreads, but a low base frequency limits the
    // amplitude to the line and a depth factor of 2 on it would reach past
    // the line's start.
    const float maxdelay = (float)(maxlinedelay - 1);

    for (int i = 0; i < n; ++i) {
        if (updatecounter++ >= updateperiod) {
            advancevoices();
            updatecounter = 0;
            xpos = 0.0f;
        }
        xpos += xstep;

        const float input = in[i];
        float sum = 0.0f;
        float sign = 1.0f;
        for (const Voice& v : voicelist) {
            const float vpos = std::clamp(v.startdelay * (1.0f - xpos) + v.enddelay * xpos, 0.0f, maxdelay);
            const float p = writepos + maxlinedelay - vpos - 1.0f;
            int i0 = (int)std::floor(p);
            const float f = p - std::floor(p);
            if (i0 >= maxlinedelay)
                i0 -= maxlinedelay;
            int i1 = i0 + 1;
            if (i1 >= maxlinedelay)
                i1 = 0;
            sum += sign * ((1.0f - f) * delayline[i0] + f * delayline[i1]);
            sign = -sign;
        }
        out[i] = sum * norm;
        delayline[writepos] = input;
        if (++writepos >= maxlinedelay)
            writepos = 0;
    }
}
