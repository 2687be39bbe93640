#pragma once
// FormantFilter: a bank of band-pass AnalogFilters, one per formant, whose
// centre frequencies, levels and Q glide between the vowels of a
// FilterParams sequence as the filter's input (a position, not a frequency)
// moves. Built by the `Filter` wrapper from a FilterParams at note or effect
// start (allocates there); driven once per block on the audio thread.

#include "engine/filters/AnalogFilter.h"
#include "engine/filters/Filter_.h"
#include "engine/parameters/FilterParams.h"

#include <memory>

class FormantFilter : public Filter_ {
  public:
    explicit FormantFilter(const FilterParams* pars);

    void process(float* smp) override;
    // `input` is the position in the vowel sequence (times the stretch).
    void setfrequency(float input) override;
    void setfrequencyq(float input, float q) override;
    void setqfactor(float q) override;
    // The formant histories and the glide between vowels start again.
    void resetstate() override;

  private:
    static constexpr int kMaxFormants = FilterParams::kMaxFormants;
    static constexpr int kVowels = FilterParams::kVowels;
    static constexpr int kMaxSequence = FilterParams::kMaxSequence;

    struct FormantValues {
        float freq = 1000.0f; // Hz
        float amp = 1.0f;     // linear
        float q = 2.0f;
    };

    void morphto(float input);

    std::unique_ptr<AnalogFilter> formant[kMaxFormants];
    std::unique_ptr<float[]> inputcopy;
    std::unique_ptr<float[]> formantblock;
    FormantValues vowelformants[kVowels][kMaxFormants];
    FormantValues activeformants[kMaxFormants];
    unsigned char sequence[kMaxSequence] = {};
    float prevformantlevel[kMaxFormants];
    int seqlength = 1;
    int formantcount = 0;
    int freshstart = 1;
    float previnput = -1.0f;
    float smoothedinput = 0.0f;
    float qscale = 1.0f;
    float formantsmoothing = 0.0f;
    float prevqscale = 1.0f;
    float vowelsharpness = 1.0f;
    float seqstretch = 1.0f;
    int blocksize;
};
