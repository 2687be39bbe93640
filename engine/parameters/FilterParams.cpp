/*
 * Stores filter settings as bytes and converts them to physical units, for a plain filter and for
 * a formant filter made of vowels and a sequence of vowel indices. Formant frequencies are
 * positions on a logarithmic axis that formantcenter and formantoctaves define and freqatpos
 * evaluates. formantresponse combines these conversions into a curve in dB, summing one band-pass
 * section per formant. The XML methods limit the counts and indices on reading, because they
 * address fixed arrays.
 */
#include "engine/parameters/FilterParams.h"

#include "engine/core/XMLwrapper.h"
#include "engine/core/globals.h"
#include "platform/Random.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr const char* kPresetType = "Pfilter";
} // namespace

FilterParams::FilterParams(unsigned char type_, unsigned char freq_, unsigned char q_,
                           MidiLearnParam* location)
    : learn_location(location ? location : new MidiLearnParam()), default_type(type_), default_freq(freq_),
      default_q(q_)
{
    setpresettype(kPresetType);
    changed = 0;
    // Needs the three default_ members, which the initialiser list has already set.
    setdefaults();
    refresh_count = 0;
}

FilterParams::~FilterParams() = default;

void FilterParams::setdefaults()
{
    type = default_type;
    freq = default_freq;
    q = default_q;
    stages = 0;
    freq_track = 64;
    gain = 64;
    category = 0;
    num_formants = 3;
    formant_slowness = 64;
    for (int n = 0; n < kVowels; ++n)
        setelementdefaults(n);
    sequence_size = 3;
    // Cycles through the vowels in order, so each default entry is a valid index into vowel.
    for (int i = 0; i < kMaxSequence; ++i)
        sequence[i].vowel_id = static_cast<unsigned char>(i % kVowels);
    center_freq = 64;
    octaves_freq = 64;
    vowel_clearness = 64;
    sequence_stretch = 40;
    sequence_reversed = 0;
}

void FilterParams::setelementdefaults(int n)
{
    if (n < 0 || n >= kVowels)
        return;
    for (Formant& f : vowel[n].formant) {
        f.amp = 127;
        f.q = 64;
        // The frequency is drawn at random, so a second reset does not bring back the same
        // formants. A draw of 16384 gives 63.5, stored as 63.
        f.freq = static_cast<unsigned char>(mrv::random() / 32768.0 * 127.0);
    }
}

void FilterParams::writeelementxml(XMLwrapper* xml, int n)
{
    if (n < 0 || n >= kVowels)
        return;
    // Covers every formant slot, not just the first num_formants, so raising the count after a
    // reload finds the stored values.
    for (int i = 0; i < kMaxFormants; ++i) {
        xml->openbranchid("FORMANT", i);
        xml->putint("freq", vowel[n].formant[i].freq);
        xml->putint("amp", vowel[n].formant[i].amp);
        xml->putint("q", vowel[n].formant[i].q);
        xml->closebranch();
    }
}

void FilterParams::readelementxml(XMLwrapper* xml, int n)
{
    if (n < 0 || n >= kVowels)
        return;
    for (int i = 0; i < kMaxFormants; ++i) {
        if (!xml->enterid("FORMANT", i))
            continue;
        Formant& f = vowel[n].formant[i];
        f.freq = static_cast<unsigned char>(xml->getint127("freq", f.freq));
        f.amp = static_cast<unsigned char>(xml->getint127("amp", f.amp));
        f.q = static_cast<unsigned char>(xml->getint127("q", f.q));
        xml->leave();
    }
}

void FilterParams::writexml(XMLwrapper* xml)
{
    xml->putint("category", category);
    xml->putint("type", type);
    xml->putint("freq", freq);
    xml->putint("q", q);
    xml->putint("stages", stages);
    xml->putint("freq_track", freq_track);
    xml->putint("gain", gain);

    // A minimal file carries the formant block only for category 1; otherwise readxml finds no
    // branch and leaves the formant fields as they are.
    if (category != 1 && xml->minimal)
        return;
    xml->openbranch("FORMANT_FILTER");
    xml->putint("num_formants", num_formants);
    xml->putint("formant_slowness", formant_slowness);
    xml->putint("vowel_clearness", vowel_clearness);
    xml->putint("center_freq", center_freq);
    xml->putint("octaves_freq", octaves_freq);
    for (int n = 0; n < kVowels; ++n) {
        xml->openbranchid("VOWEL", n);
        writeelementxml(xml, n);
        xml->closebranch();
    }
    xml->putint("sequence_size", sequence_size);
    xml->putint("sequence_stretch", sequence_stretch);
    xml->putbool("sequence_reversed", sequence_reversed);
    for (int p = 0; p < kMaxSequence; ++p) {
        xml->openbranchid("SEQUENCE_POS", p);
        xml->putint("vowel_id", sequence[p].vowel_id);
        xml->closebranch();
    }
    xml->closebranch();
}

void FilterParams::readxml(XMLwrapper* xml)
{
    // Caps a value at max before narrowing it to a byte; a stages value of 127 becomes kMaxStages.
    auto byte = [xml](const char* name, unsigned char current, int max = 127) {
        return static_cast<unsigned char>(std::min(xml->getint127(name, current), max));
    };
    category = byte("category", category);
    type = byte("type", type);
    freq = byte("freq", freq);
    q = byte("q", q);
    // Files may hold up to 127 here; the processors hold six sections.
    stages = byte("stages", stages, kMaxStages);
    freq_track = byte("freq_track", freq_track);
    gain = byte("gain", gain);

    // Returning here needs no leave(), as no branch was entered; past this point each successful
    // enter is paired with one.
    if (!xml->enter("FORMANT_FILTER"))
        return;
    // The formant and sequence counts index fixed arrays: keep them inside.
    num_formants = static_cast<unsigned char>(xml->getint("num_formants", num_formants, 1, kMaxFormants));
    formant_slowness = byte("formant_slowness", formant_slowness);
    vowel_clearness = byte("vowel_clearness", vowel_clearness);
    center_freq = byte("center_freq", center_freq);
    octaves_freq = byte("octaves_freq", octaves_freq);
    for (int n = 0; n < kVowels; ++n) {
        if (!xml->enterid("VOWEL", n))
            continue;
        readelementxml(xml, n);
        xml->leave();
    }
    sequence_size = static_cast<unsigned char>(xml->getint("sequence_size", sequence_size, 1, kMaxSequence));
    sequence_stretch = byte("sequence_stretch", sequence_stretch);
    sequence_reversed = xml->getbool("sequence_reversed", sequence_reversed != 0) ? 1 : 0;
    for (int p = 0; p < kMaxSequence; ++p) {
        if (!xml->enterid("SEQUENCE_POS", p))
            continue;
        // Limited to kVowels - 1 because the value selects an entry of vowel.
        sequence[p].vowel_id =
            static_cast<unsigned char>(xml->getint("vowel_id", sequence[p].vowel_id, 0, kVowels - 1));
        xml->leave();
    }
    xml->leave();
}

// Offset in octaves: -5 at 0, 0 at 64, about 4.92 at 127.
float FilterParams::freqoctaves() const
{
    return (freq / 64.0f - 1.0f) * 5.0f;
}

float FilterParams::freqtracking(float notefreq) const
{
    // Equals log2(notefreq/440)*(freq_track - 64)/64 octaves: nothing at 64, and for 880 Hz -1 at
    // 0 and 0.98 at 127. notefreq must be above 0 for the logarithm.
    return std::log(notefreq / 440.0f) * (freq_track - 64.0f) * 0.022542109999578865f; // 1/(64 ln 2)
}

// -30 dB at 0, 0 dB at 64, about 29.5 dB at 127.
float FilterParams::gaindb() const
{
    return (gain / 64.0f - 1.0f) * 30.0f;
}

float FilterParams::qvalue() const
{
    const float r = q / 127.0f;
    // The squared ratio gives finer steps at low settings: 0.1 at 0, about 4.9 at 64, 999.1 at
    // 127. The result stays above 0, which formantresponse needs when it divides by Q.
    return std::exp(r * r * std::log(1000.0f)) - 0.9f;
}

float FilterParams::formantcenter() const
{
    // Spans two decades: 100 Hz at 0, about 1018 Hz at 64, 10 kHz at 127.
    return 10000.0f * std::pow(10.0f, -(1.0f - center_freq / 127.0f) * 2.0f);
}

float FilterParams::formantoctaves() const
{
    return 0.25f + 10.0f * octaves_freq / 127.0f;
}

float FilterParams::freqatpos(float x) const
{
    const float octf = std::pow(2.0f, formantoctaves());
    // Position 0.5 is the centre, and 0 and 1 lie half the octave span below and above it. With
    // both settings at 64 the span is 5.29 octaves, so the axis runs from about 163 Hz to 6370 Hz.
    // Positions above 1 are held at 1; those below 0 are not limited.
    return formantcenter() / std::sqrt(octf) * std::pow(octf, std::min(x, 1.0f));
}

// Inverse of freqatpos for positions up to 1. f must be above 0, and a frequency off the axis
// gives a result outside 0..1.
float FilterParams::posoffreq(float f) const
{
    return (std::log(f) - std::log(freqatpos(0.0f))) / std::log(2.0f) / formantoctaves();
}

float FilterParams::formantfreq(unsigned char v) const
{
    return freqatpos(v / 127.0f);
}

float FilterParams::formantamp(unsigned char v) const
{
    // Linear factor from 0.0001 (-80 dB) at 0 to 1 at 127.
    return std::pow(0.1f, (1.0f - v / 127.0f) * 4.0f);
}

float FilterParams::formantq(unsigned char v) const
{
    // Multiplies the filter's overall Q: 0.2 at 0, 1 at 32, 5 at the default 64, 25 at 96.
    return std::pow(25.0f, (v - 32.0f) / 64.0f);
}

void FilterParams::formantresponse(int nvowel, int npoints, float* out) const
{
    if (npoints <= 0 || out == nullptr)
        return;
    std::fill(out, out + npoints, 0.0f);
    // An index out of range shows the nearest vowel instead of failing.
    if (nvowel < 0 || nvowel >= kVowels)
        nvowel = std::clamp(nvowel, 0, kVowels - 1);
    const int half = synth_sample_rate / 2;
    const int formants = std::min<int>(num_formants, kMaxFormants);
    for (int nf = 0; nf < formants; ++nf) {
        const Formant& fm = vowel[nvowel].formant[nf];
        const float F = formantfreq(fm.freq);
        float Q = formantq(fm.q) * qvalue();
        // The response is raised to the power stages + 1 further down, which would sharpen the
        // peak, so a Q above 1 is first reduced by the matching root: 16 with 3 stages becomes 2.
        if (stages > 0 && Q > 1.0f)
            Q = std::pow(Q, 1.0f / (stages + 1));
        const float A = formantamp(fm.amp);
        // A formant this close to half the sample rate, or above it, adds nothing to the curve.
        if (F > half - 100)
            continue;

        // The analog band-pass section at F.
        const float omega = TWOPI * F / synth_sample_rate;
        const float alpha = std::sin(omega) / (2.0f * Q), t = 1.0f / (1.0f + alpha);
        const float c0 = alpha * t * std::sqrt(Q + 1.0f), c1 = 0.0f, c2 = -c0;
        // d1 and d2 are feedback terms with their sign already turned, which is why the
        // denominator below subtracts them.
        const float d1 = 2.0f * std::cos(omega) * t, d2 = -(1.0f - alpha) * t;

        for (int i = 0; i < npoints; ++i) {
            const float fi = freqatpos(static_cast<float>(i) / npoints);
            // Frequency rises with i, so every later point is also above half the sample rate and
            // the loop can stop.
            if (fi > half) {
                std::fill(out + i, out + npoints, 0.0f);
                break;
            }
            const float w = TWOPI * fi / synth_sample_rate;
            const float re = c0 + c1 * std::cos(w) + c2 * std::cos(2 * w);
            const float im = -(c1 * std::sin(w) + c2 * std::sin(2 * w));
            const float dre = 1.0f - d1 * std::cos(w) - d2 * std::cos(2 * w);
            const float dim = d1 * std::sin(w) + d2 * std::sin(2 * w);
            // The quotient is a squared magnitude, so the exponent (stages + 1)/2 yields the
            // magnitude of stages + 1 equal sections in series. Formants add as magnitudes,
            // without phase.
            out[i] += A * std::pow((re * re + im * im) / (dre * dre + dim * dim), (stages + 1.0f) / 2.0f);
        }
    }
    const float g = gaindb();
    // Only after all formants are summed can the curve go to dB. Points at or below 1e-9 get a
    // flat -90 without the gain, which keeps log10 away from zero.
    for (int i = 0; i < npoints; ++i)
        out[i] = out[i] > 1e-9f ? 20.0f * std::log10(out[i]) + g : -90.0f;
}
