#pragma once
// SUBnoteParameters: every parameter of the subtractive engine of one kit
// item: the harmonic magnitudes and relative bandwidths of the band-pass
// bank, the global bandwidth and its scale over the harmonics, the stage
// count and start state of the sections, amplitude, detune and fixed
// frequency, the amplitude, frequency and bandwidth envelopes, and the global
// filter with its envelope. Owned by the kit item of a Part that uses the
// subtractive engine; it must outlive every note built from it.
//
// The GUI thread and the learn table write the fields directly while notes
// read them on the audio thread; sounding notes follow an edit only through
// the two change countdowns (and the filter's own). Construction, XML and
// copy/paste allocate: GUI or loading thread only.

#include "engine/parameters/EnvelopeParams.h"
#include "engine/parameters/FilterParams.h"
#include "engine/parameters/Presets.h"

#include <atomic>
#include <memory>

class SUBnoteParameters : public Presets {
  public:
    static constexpr int kMaxHarmonics = 64;

    // partindex goes into every learn descriptor.
    explicit SUBnoteParameters(int partindex);
    ~SUBnoteParameters() override;

    void setdefaults() override;
    void writexml(XMLwrapper* xml) override;
    void readxml(XMLwrapper* xml) override;

    unsigned char stereo = 1;
    // 10^(-3(1 - volume/96)): -60 dB at 0, unity at 96.
    unsigned char volume = 96;
    unsigned char panning = 64; // 0: a random position for each note
    unsigned char velocity_sensing = 90;
    std::unique_ptr<EnvelopeParams> amplitude_envelope;

    unsigned short detune = 8192; // fine word, 8192 = none
    unsigned short coarse_detune = 0;
    unsigned char detune_type = 1;
    unsigned char freq_envelope_enabled = 0;
    std::unique_ptr<EnvelopeParams> frequency_envelope;
    unsigned char band_width_envelope_enabled = 0;
    std::unique_ptr<EnvelopeParams> bandwidth_envelope;

    // The global filter switch. Every note runs through the global filter
    // whatever it says; it decides only whether a legato restart re-reads
    // the filter's Q and tracking and whether minimal files keep the filter.
    unsigned char enabled = 0;
    std::unique_ptr<FilterParams> filter;
    unsigned char filter_velocity_sensing_amplitude = 64;
    unsigned char filter_velocity_sensing = 64;
    std::unique_ptr<EnvelopeParams> filter_envelope;

    unsigned char fixed_freq = 0; // 440 Hz whatever the key
    unsigned char fixed_freq_et = 0;
    unsigned char num_stages = 2; // band-pass sections per harmonic
    unsigned char bandwidth = 40;
    // 0 linear, 1..4: -40, -60, -80, -100 dB at magnitude 0.
    unsigned char harmonic_mag_type = 0;
    // Magnitude of harmonic i + 1; 0 = not used.
    unsigned char mag[kMaxHarmonics] = {};
    // Relative bandwidth of harmonic i + 1; 64 = none.
    unsigned char relbw[kMaxHarmonics] = {};
    unsigned char bandwidth_scale = 64; // 64 = the same width at every harmonic
    // Initial state of the sections: 0 zero, 1 a random level, 2 full level.
    unsigned char start = 1;

    int part_index;
    // Set to 10 after an edit; sounding notes re-read volume and panning
    // (amp) or rebuild their bands (bandwidth) while non-zero and count it
    // down. Not saved, not reset by setdefaults.
    std::atomic<int> amp_refresh_count{0};
    std::atomic<int> bandwidth_refresh_count{0};
};
