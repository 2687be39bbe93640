#pragma once
// ADnote: one sounding note of the additive engine. Up to 8 voices each read
// a wavetable that their oscillator renders for this note, in up to 50 unison
// sub-voices (detuned, slowly vibrated, spread across the stereo field); a
// voice may be modulated by a modulator oscillator or by an earlier voice's
// output, has its own envelopes, LFOs and optional filter, and is mixed into
// the note, which has a global filter, envelopes, LFOs, punch and panning.
//
// Owned by a Part's note slot. Built on the thread that delivers the note-on
// (everything is allocated here); rendered, released and restarted (legato)
// on the audio thread, where nothing allocates: ended voices keep their
// memory until the note is deleted. The parameters are not owned and must
// outlive the note; the note reads them live only where the change
// countdowns say so, and bounds every array by its own copies of the sizes.

#include "engine/notes/SynthNote.h"

#include <memory>
#include <vector>

class ADnoteParameters;
class Controller;
class Filter;
class LFO;
class NoteEnvelope;
class OscilGen;

class ADnote : public SynthNote {
  public:
    static constexpr int kVoices = 8;

    ADnote(ADnoteParameters* pars, Controller* ctl, float freq, float velocity, int portamento, int midinote,
           bool silent);
    ~ADnote() override;

    // 1, or 0 once the note is no longer active (the buffers then hold only
    // the anti-denormal noise).
    int renderblock(float* left, float* right) override;
    void release() override;
    bool isfinished() const override { return !active; }

    // One voice's state for this note.
    struct NoteVoice {
        int on = 0;
        int type = 0; // 0 oscillator, 1 noise
        int bypass_filter = 0;
        int delay_blocks = 0;
        std::vector<float> table; // N + 5: the first 5 samples repeated
        int fixed_freq = 0, fixed_freq_et = 0;
        float coarse_detune = 0.0f, fine_detune = 0.0f; // cents
        std::unique_ptr<NoteEnvelope> freq_envelope;
        std::unique_ptr<LFO> freq_lfo;
        float panning = 0.5f;
        float volume = 0.0f;
        std::unique_ptr<NoteEnvelope> amp_envelope;
        std::unique_ptr<LFO> amp_lfo;
        std::unique_ptr<Filter> filter_left, filter_right;
        float filter_center = 0.0f, filter_tracking = 0.0f; // octaves
        std::unique_ptr<NoteEnvelope> filter_envelope;
        std::unique_ptr<LFO> filter_lfo;
        int mod_mode = 0; // 0 none, 1 morph, 2 ring, 3 phase, 4 frequency, 5 pitch
        int mod_input = -1;
        std::vector<float> output; // B samples when a later voice listens
        std::vector<float> mod_table;
        float mod_volume = 0.0f, mod_detune = 0.0f;
        std::unique_ptr<NoteEnvelope> mod_freq_envelope, mod_amp_envelope;
        // Voice whose oscillator fills `table` (the voice itself or its
        // ext_oscil), fixed at note start.
        int oscil_source = 0;
    };

    // One unison sub-voice's positions, steps and vibrato.
    struct SubVoice {
        int read_index = 0;
        float read_fraction = 0.0f;
        int step_index = 0;
        float step_fraction = 0.0f;
        int mod_read_index = 0;
        float mod_read_fraction = 0.0f;
        int mod_step_index = 0;
        float mod_step_fraction = 0.0f;
        float base_ratio = 1.0f, ratio = 1.0f;
        unsigned char invert = 0;
        float vibrato_step = 0.0f, vibrato_position = 0.0f;
        float mod_phase = 0.0f;
    };

    // Read-only views for tests and meters.
    const NoteVoice& voicestate(int n) const { return voices[n]; }
    const std::vector<SubVoice>& subvoices(int n) const { return unison[n]; }
    int unisoncount(int n) const { return unison_count[n]; }
    float notepanning() const { return panning; }
    float voicebasefreq(int n) const;

  protected:
    void legatoreinit(float freq, float velocity, int portamento, int midinote) override;

  private:
    void initvoices();
    void setupmodulator(int n);
    void unisonratios(int n);
    void setoscfreq(int n, float f);
    void setmodfreq(int n, float f);
    void updateparams();
    void followparamchanges();
    void oscillatorlinear(int n);
    void noise(int n);
    void readmodulator(int n, int k, float* out);
    void oscillatormorph(int n);
    void oscillatorringmod(int n);
    void oscillatorfm(int n, int mode);
    void fadein(float* smp) const;
    void killvoice(int n);
    void killnote();
    float voicevolume(int n) const;
    float randompanning(unsigned char value) const;
    void computemodvolume(int n);

    ADnoteParameters* parameters;
    Controller* controller;
    // Copies fixed at note start: N, B and the stereo switch.
    int oscilsize;
    int blocksize;
    bool stereo;
    int midinote;
    float velocity;
    float frequency;
    int portamento;
    bool active = true;
    float detune = 0.0f;
    float bandwidth_factor = 1.0f;
    float time = 0.0f;

    std::unique_ptr<NoteEnvelope> freq_envelope, amp_envelope, filter_envelope;
    std::unique_ptr<LFO> freq_lfo, amp_lfo, filter_lfo;
    std::unique_ptr<Filter> filter_left, filter_right;
    float volume = 0.0f;
    float panning = 0.5f;
    bool punch_on = false;
    float punch_gain = 0.0f, punch_step = 0.0f, punch_left = 0.0f;
    float filter_center = 0.0f, filter_q = 1.0f, filter_tracking = 0.0f;
    float old_global_amplitude = 0.0f, new_global_amplitude = 0.0f;

    NoteVoice voices[kVoices];
    std::vector<SubVoice> unison[kVoices];
    int unison_count[kVoices] = {};
    float unison_stereo[kVoices] = {};
    float vibrato_amplitude[kVoices] = {};
    float old_amplitude[kVoices] = {}, new_amplitude[kVoices] = {};
    float old_mod_amplitude[kVoices] = {}, new_mod_amplitude[kVoices] = {};
    bool first_block[kVoices] = {};

    std::vector<float> voice_left, voice_right, bypass_left, bypass_right;
    int max_unison = 1;
    std::vector<std::vector<float>> unison_buffers;
};
