#pragma once
// ADnoteParameters: every parameter of the additive engine of one kit item:
// the global block (stereo, volume, panning, punch, detune, bandwidth, the
// global frequency, amplitude and filter envelopes and LFOs, the global filter
// and the resonance curve) and eight voice records. Owned by the kit item of a
// Part that uses the additive engine; it must outlive every note built from
// it. The GUI thread and the learn table write fields directly while notes
// read them on the audio thread; sounding notes follow an edit only through
// the change countdowns. Construction, XML and copy/paste allocate: GUI or
// loading thread only.

#include "engine/filters/FFTengine.h"
#include "engine/notes/Resonance.h"
#include "engine/parameters/ADvoiceParameters.h"
#include "engine/parameters/EnvelopeParams.h"
#include "engine/parameters/FilterParams.h"
#include "engine/parameters/LFOParams.h"
#include "engine/parameters/Presets.h"

#include <atomic>
#include <memory>

class ADnoteParameters : public Presets {
  public:
    static constexpr int kVoices = 8;
    // Entries of the unison size table.
    static constexpr int kUnisonSizes = 15;
    static const unsigned char unison_sizes[kUnisonSizes + 1];

    // fft: the part's shared transform engine (not owned), handed to every
    // oscillator; partindex goes into every learn descriptor.
    ADnoteParameters(FFTengine* fft, int partindex);
    ~ADnoteParameters() override;

    void setdefaults() override;
    // Voice n back to its defaults.
    void setelementdefaults(int n) override;
    void writexml(XMLwrapper* xml) override;
    void readxml(XMLwrapper* xml) override;
    // The content of one "VOICE" branch.
    void writeelementxml(XMLwrapper* xml, int n) override;
    void readelementxml(XMLwrapper* xml, int n) override;

    // 2^(5x|x|^0.2) with x = (bandwidth - 64)/64: the spread of every voice's
    // fine detune; 1 at 64, 1/32 at 0, about 30 at 127.
    float bandwidthdetunefactor() const;
    // ((unison_frequency_spread/127)*2)^2*50 cents: 0..200, 44.6 at 60.
    float unisonspreadcents(int n) const;
    // Index of voice n's unison size in the table (the first entry not below
    // it, 14 beyond every entry); 0 for a voice outside 0..7.
    int unisonsizeindex(int n) const;
    // unison_size from a table index: 1 below 0, 50 above 14.
    void setunisonsizeindex(int n, int index);

    unsigned char stereo = 1;
    unsigned short detune = 8192;
    unsigned short coarse_detune = 0;
    unsigned char detune_type = 1;
    unsigned char bandwidth = 64;
    std::unique_ptr<EnvelopeParams> frequency_envelope;
    std::unique_ptr<LFOParams> frequency_lfo;

    unsigned char panning = 64; // 0 random per note
    unsigned char volume = 90;
    unsigned char velocity_sensing = 64;
    std::unique_ptr<EnvelopeParams> amplitude_envelope;
    std::unique_ptr<LFOParams> amplitude_lfo;
    unsigned char punch_strength = 0;
    unsigned char punch_time = 60;
    unsigned char punch_stretch = 64;
    unsigned char punch_velocity_sensing = 72;

    std::unique_ptr<FilterParams> filter;
    unsigned char velocity_sensing_amplitude = 64;
    unsigned char filter_velocity_sensing = 64;
    std::unique_ptr<EnvelopeParams> filter_envelope;
    std::unique_ptr<LFOParams> filter_lfo;

    std::unique_ptr<Resonance> resonance;
    // 0: every voice's oscillator gets a fresh seed before its table is
    // rendered; otherwise voices that share an oscillator share its seed.
    unsigned char harmonic_randomness_grouping = 0;

    ADvoiceParameters voice[kVoices];

    FFTengine* fft;
    int part_index;
    // Set to 10 after an edit of volume, velocity sensing or panning.
    std::atomic<int> amp_refresh_count{0};

  private:
    void createvoice(int n);
    void deletevoice(int n);
    // Some other voice names voice n as its oscillator (`ext`) or modulator
    // oscillator (`extfm`).
    bool usedasoscil(int n) const;
    bool usedasfmoscil(int n) const;
};
