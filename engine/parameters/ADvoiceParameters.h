#pragma once
// ADvoiceParameters: the parameters of one voice of the additive engine
// (oscillator, unison, modulation, amplitude, frequency and filter settings)
// and the sub-objects it owns. Plain data: ADnoteParameters creates the
// sub-objects, resets, writes and reads the voice; eight of them sit in every
// ADnoteParameters. Editors and the learn table write the fields directly on
// their threads while sounding notes read them on the audio thread; notes
// pick up volume, panning and stereo spread only through the two countdowns.

#include "engine/notes/OscilGen.h"
#include "engine/parameters/EnvelopeParams.h"
#include "engine/parameters/FilterParams.h"
#include "engine/parameters/LFOParams.h"

#include <atomic>
#include <memory>

class ADvoiceParameters {
  public:
    // Largest unison size: the note sizes its sub-voice arrays from it.
    static constexpr int kMaxUnison = 50;

    // Set to 10 after an edit of volume, velocity sensing or panning.
    std::atomic<int> amp_refresh_count{0};
    // Set to 10 after an edit of the unison stereo spread.
    std::atomic<int> unison_refresh_count{0};

    unsigned char enabled = 0;
    unsigned char unison_size = 1; // 1..kMaxUnison, a value of the unison size table
    unsigned char unison_frequency_spread = 60;
    unsigned char unison_stereo_spread = 64;
    unsigned char unison_vibratto = 64;
    unsigned char unison_vibratto_speed = 64;
    // 0 none, 1 random per sub-voice, m >= 2: every sub-voice whose index is
    // a multiple of m.
    unsigned char unison_invert_phase = 0;
    unsigned char type = 0; // 0 oscillator, other values white noise
    unsigned char delay = 0;
    unsigned char resonance = 1;
    short ext_oscil = -1;    // -1 own oscillator, else that voice's
    short ext_fm_oscil = -1; // -1 own modulator oscillator, else that voice's
    unsigned char oscil_phase = 64;
    unsigned char oscil_fm_phase = 64;
    unsigned char filter_bypass = 0;
    std::unique_ptr<OscilGen> oscil;

    unsigned char fixed_freq = 0;
    unsigned char fixed_freq_et = 0;
    unsigned short detune = 8192;
    unsigned short coarse_detune = 0;
    unsigned char detune_type = 0; // 0: the global type
    unsigned char freq_envelope_enabled = 0;
    std::unique_ptr<EnvelopeParams> frequency_envelope;
    unsigned char freq_lfo_enabled = 0;
    std::unique_ptr<LFOParams> frequency_lfo;

    unsigned char panning = 64; // 0 random per note
    unsigned char volume = 100;
    unsigned char volume_minus = 0;
    unsigned char velocity_sensing = 127;
    unsigned char amp_envelope_enabled = 0;
    std::unique_ptr<EnvelopeParams> amplitude_envelope;
    unsigned char amp_lfo_enabled = 0;
    std::unique_ptr<LFOParams> amplitude_lfo;

    unsigned char filter_enabled = 0;
    std::unique_ptr<FilterParams> filter;
    unsigned char filter_envelope_enabled = 0;
    std::unique_ptr<EnvelopeParams> filter_envelope;
    unsigned char filter_lfo_enabled = 0;
    std::unique_ptr<LFOParams> filter_lfo;

    // 0 off, 1 morph, 2 ring, 3 phase, 4 frequency, 5 pitch modulation.
    unsigned char fm_enabled = 0;
    short input_voice = -1; // -1 the modulator oscillator, else an earlier voice's output
    std::unique_ptr<OscilGen> fm_oscil;
    unsigned char fm_volume = 90;
    unsigned char volume_damp = 64;
    unsigned char fm_velocity_sensing = 64;
    unsigned short fm_detune = 8192;
    unsigned short fm_coarse_detune = 0;
    unsigned char fm_detune_type = 0;
    unsigned char fm_freq_envelope_enabled = 0;
    std::unique_ptr<EnvelopeParams> fm_frequency_envelope;
    unsigned char fm_amp_envelope_enabled = 0;
    std::unique_ptr<EnvelopeParams> fm_amplitude_envelope;
};
