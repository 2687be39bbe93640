#pragma once
// FilterParams: the parameters of one filter: its category (analog,
// formant, state-variable), the shared type/frequency/Q/stages/tracking/gain
// values, and the formant data (6 vowels of 12 formants, a sequence of up to
// 8 vowels). Owned by an engine's parameter object, a voice or the dynamic
// filter effect. The GUI thread and the learn table write the fields while
// the audio thread reads them; `refresh_count` (notes) and `changed` (the
// dynamic filter) tell the readers to pick a change up. The conversions keep
// no state and may be called from any thread.

#include "engine/parameters/MidiLearnParam.h"
#include "engine/parameters/Presets.h"

#include <atomic>
#include <memory>

class FilterParams : public Presets {
  public:
    static constexpr int kMaxFormants = 12;
    static constexpr int kVowels = 6;
    static constexpr int kMaxSequence = 8;
    static constexpr int kMaxStages = 5; // sections minus one, as the processors hold

    // Takes ownership of `location` (a default descriptor is made when null).
    FilterParams(unsigned char type, unsigned char freq, unsigned char q, MidiLearnParam* location);
    ~FilterParams() override;

    void setdefaults() override;
    // Redraws vowel n's formant frequencies from the calling thread's
    // generator (12 draws) and resets their levels and Q.
    void setelementdefaults(int n) override;
    void writexml(XMLwrapper* xml) override;
    void readxml(XMLwrapper* xml) override;
    void writeelementxml(XMLwrapper* xml, int n) override;
    void readelementxml(XMLwrapper* xml, int n) override;

    // Octaves from 1000 Hz: (freq/64 - 1)*5.
    float freqoctaves() const;
    // log2(notefreq/440)*(freq_track - 64)/64 octaves.
    float freqtracking(float notefreq) const;
    // (gain/64 - 1)*30 dB.
    float gaindb() const;
    // 1000^((q/127)^2) - 0.9: 0.1 .. 999.1.
    float qvalue() const;
    // Centre of the formant span in Hz: 10000*10^(-2(1 - center_freq/127)).
    float formantcenter() const;
    // Width of the formant span in octaves: 0.25 + 10*octaves_freq/127.
    float formantoctaves() const;
    // Hz at span position x (0 low end, 1 high end; above 1 taken as 1).
    float freqatpos(float x) const;
    // Span position of f Hz.
    float posoffreq(float f) const;
    float formantfreq(unsigned char v) const;
    // 0.1^((1 - v/127)*4): 1 at 127, 0.0001 at 0.
    float formantamp(unsigned char v) const;
    // 25^((v - 32)/64): 1 at 32.
    float formantq(unsigned char v) const;

    // Response in dB of vowel `nvowel` at `npoints` positions across the
    // formant span (-90 where nothing sounds); for the editor's graph.
    void formantresponse(int nvowel, int npoints, float* out) const;

    struct Formant {
        unsigned char freq = 0, amp = 127, q = 64;
    };
    struct Vowel {
        Formant formant[kMaxFormants];
    };
    struct SequencePos {
        unsigned char vowel_id = 0;
    };

    unsigned char category = 0;
    unsigned char type = 0;
    unsigned char freq = 64;
    unsigned char q = 64;
    unsigned char stages = 0;
    unsigned char freq_track = 64;
    unsigned char gain = 64;
    unsigned char num_formants = 3;
    unsigned char formant_slowness = 64;
    unsigned char vowel_clearness = 64;
    unsigned char center_freq = 64;
    unsigned char octaves_freq = 64;
    Vowel vowel[kVowels];
    unsigned char sequence_size = 3;
    unsigned char sequence_stretch = 40;
    unsigned char sequence_reversed = 0;
    SequencePos sequence[kMaxSequence];

    // Set by the filter editor after any change; the dynamic filter tests,
    // clears it and rebuilds its filter. Not saved.
    unsigned char changed = 0;
    // Set to 10 after an edit; each sounding note re-reads the filter while
    // it is non-zero and counts it down. Not saved.
    std::atomic<int> refresh_count{0};

    std::unique_ptr<MidiLearnParam> learn_location;

  private:
    unsigned char default_type, default_freq, default_q;
};
