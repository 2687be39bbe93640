/*
 * Feeds the same input to parallel band-passes and sums their outputs, each weighted by its
 * formant's level. The constructor turns the parameters into tables and keeps no pointer to them,
 * so later edits do not reach this object. Both frequency setters end in morphto, which moves
 * activeformants towards a blend of two neighbouring vowels and retunes the bank. process reads
 * the levels left there, so a new position has to be set before the block it is meant for.
 */
#include "engine/filters/FormantFilter.h"

#include "engine/core/globals.h"

#include <algorithm>
#include <cmath>

FormantFilter::FormantFilter(const FilterParams* pars) : blocksize(std::max(synth_buffer_size, 1))
{
    // The counts may come straight from an editor or an old file: keep them
    // inside the arrays whatever they hold.
    formantcount = std::min<int>(pars->num_formants, kMaxFormants);
    for (int i = 0; i < formantcount; ++i) {
        formant[i] = std::make_unique<AnalogFilter>(4, 1000.0f, 10.0f, pars->stages); // band-pass
        formant[i]->resetstate();
    }
    inputcopy.reset(new float[blocksize]());
    formantblock.reset(new float[blocksize]());

    for (int v = 0; v < kVowels; ++v)
        for (int i = 0; i < formantcount; ++i) {
            const FilterParams::Formant& f = pars->vowel[v].formant[i];
            vowelformants[v][i] = {pars->formantfreq(f.freq), pars->formantamp(f.amp), pars->formantq(f.q)};
        }
    for (float& level : prevformantlevel)
        level = 1.0f;
    for (int i = 0; i < formantcount; ++i)
        activeformants[i] = FormantValues{1000.0f, 1.0f, 2.0f};

    const float slowness = 1.0f - pars->formant_slowness / 128.0f;
    // Share of the remaining distance covered per morphto call: a slowness of 64 gives 0.5 cubed =
    // 0.125, while 0 gives 1, an immediate jump.
    formantsmoothing = slowness * slowness * slowness;

    seqlength = std::clamp<int>(pars->sequence_size, 1, kMaxSequence);
    // Capped because morphto uses these values unchecked as row indices into vowelformants.
    for (int i = 0; i < seqlength; ++i)
        sequence[i] = std::min<unsigned char>(pars->sequence[i].vowel_id, kVowels - 1);

    vowelsharpness = std::pow(10.0f, (pars->vowel_clearness - 32.0f) / 48.0f);
    // A stretch of 32 gives 1; 80 gives 0.1, so the same input movement covers a tenth of the
    // sequence.
    seqstretch = std::pow(0.1f, (pars->sequence_stretch - 32.0f) / 48.0f);
    if (pars->sequence_reversed)
        seqstretch = -seqstretch;

    outputgain = std::exp(pars->gaindb() * 0.11512925465f); // 10^(dB/20)
    freshstart = 1;
    previnput = -1.0f;
    qscale = 1.0f;
    prevqscale = 1.0f;
}

void FormantFilter::resetstate()
{
    for (int i = 0; i < formantcount; ++i) {
        formant[i]->resetstate();
        activeformants[i] = FormantValues{1000.0f, 1.0f, 2.0f};
    }
    for (float& level : prevformantlevel)
        level = 1.0f;
    freshstart = 1;
    previnput = -1.0f;
    smoothedinput = 0.0f;
    prevqscale = qscale;
}

void FormantFilter::setfrequency(float input)
{
    morphto(input);
}

void FormantFilter::setfrequencyq(float input, float q)
{
    qscale = q;
    morphto(input);
}

void FormantFilter::setqfactor(float q)
{
    // prevqscale stays as it was, so the next morphto can see that Q moved and not return early.
    qscale = q;
    for (int i = 0; i < formantcount; ++i)
        formant[i]->setqfactor(qscale * activeformants[i].q);
}

void FormantFilter::morphto(float input)
{
    // smoothedinput only measures settling; the target below comes from the raw input. It lags at
    // the same rate as the formants, which keeps the early return from cutting their glide short.
    // That return leaves previnput alone, so slow drift adds up until it passes 0.001.
    if (freshstart)
        smoothedinput = input;
    else
        smoothedinput = smoothedinput * (1.0f - formantsmoothing) + input * formantsmoothing;

    // Settled: leave the formants as they are tuned.
    if (std::fabs(previnput - input) < 0.001f && std::fabs(smoothedinput - input) < 0.001f &&
        std::fabs(qscale - prevqscale) < 0.001f) {
        freshstart = 0;
        return;
    }
    previnput = input;

    float pos = std::fmod(input * seqstretch, 1.0f);
    if (pos < 0.0f)
        pos += 1.0f;
    if (!std::isfinite(pos))
        pos = 0.0f;

    // With four steps, pos 0.6 scales to 2.4: p1 = 2, p2 = 1, and 0.4 is the place within the
    // step. Step 0 pairs with the last one, closing the loop.
    const int p1 = std::min(static_cast<int>(pos * seqlength), seqlength - 1);
    const int p2 = p1 == 0 ? seqlength - 1 : p1 - 1;

    pos = std::clamp(std::fmod(pos * seqlength, 1.0f), 0.0f, 1.0f);
    // An atan step: the sharper, the more abruptly the middle of a step
    // passes from one vowel to the next.
    pos = (std::atan((pos * 2.0f - 1.0f) * vowelsharpness) / std::atan(vowelsharpness) + 1.0f) * 0.5f;

    // At sharpness 1, 0.4 has become 0.374, the weight of p1's vowel; p2's gets 0.626. A vowel
    // ends its own step at full weight and starts the next one as p2, also at full weight, so the
    // change of step makes no jump.
    const int s1 = sequence[p1], s2 = sequence[p2];
    for (int i = 0; i < formantcount; ++i) {
        const FormantValues& a = vowelformants[s1][i];
        const FormantValues& b = vowelformants[s2][i];
        const FormantValues target{a.freq * pos + b.freq * (1.0f - pos), a.amp * pos + b.amp * (1.0f - pos),
                                   a.q * pos + b.q * (1.0f - pos)};
        FormantValues& now = activeformants[i];
        if (freshstart) {
            now = target;
            prevformantlevel[i] = target.amp;
        } else {
            now.freq = now.freq * (1.0f - formantsmoothing) + target.freq * formantsmoothing;
            now.amp = now.amp * (1.0f - formantsmoothing) + target.amp * formantsmoothing;
            now.q = now.q * (1.0f - formantsmoothing) + target.q * formantsmoothing;
        }
        formant[i]->setfrequencyq(now.freq, now.q * qscale);
    }
    freshstart = 0;
    prevqscale = qscale;
}

void FormantFilter::process(float* smp)
{
    // smp is both input and sum, so the input is set aside before smp is cleared.
    std::copy(smp, smp + blocksize, inputcopy.get());
    std::fill(smp, smp + blocksize, 0.0f);

    float* const block = formantblock.get();
    for (int i = 0; i < formantcount; ++i) {
        for (int k = 0; k < blocksize; ++k)
            block[k] = inputcopy[k] * outputgain;
        formant[i]->process(block);

        // Ramp the level across the block when it moved by more than 1e-4
        // relative, else apply it as a constant.
        const float a = activeformants[i].amp, o = prevformantlevel[i];
        // The 1e-10 keeps two zero levels from giving 0 / 0.
        if (std::fabs(a - o) * 2.0f / std::fabs(a + o + 1e-10f) > 0.0001f) {
            // From 0.5 to 1, sample 128 of 256 gets 0.75; the new level itself is first reached by
            // the next block.
            for (int k = 0; k < blocksize; ++k)
                smp[k] += block[k] * (o + (a - o) * k / blocksize);
        } else {
            for (int k = 0; k < blocksize; ++k)
                smp[k] += block[k] * a;
        }
        prevformantlevel[i] = a;
    }
}
