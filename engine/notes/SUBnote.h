#pragma once
// SUBnote: one sounding note of the subtractive engine. White noise runs
// through a narrow band-pass filter for every harmonic in use (a chain of
// identical biquad sections per harmonic); the bands are summed, shaped by
// the global filter and the amplitude envelope and panned. In stereo the
// right channel has its own noise and its own bank, so the channels are
// decorrelated. Bandwidth and frequency envelopes, the pitch wheel, the
// bandwidth controller and portamento move all bands together.
//
// Owned by a Part's note slot. Built on the thread that delivers the note-on
// (everything is allocated here); rendered, released and restarted (legato)
// on the audio thread, where nothing allocates or frees: an ended note keeps
// its memory until it is deleted. The parameters and the controller are not
// owned and must outlive the note; the note reads the parameters live only
// where the change countdowns say so.

#include "engine/notes/SynthNote.h"

#include <memory>
#include <vector>

class Controller;
class Filter;
class NoteEnvelope;
class SUBnoteParameters;

class SUBnote : public SynthNote {
  public:
    static constexpr int kMaxHarmonics = 64;

    // One biquad section; b1 is always 0 and not stored.
    struct BandPass {
        float freq; // Hz, the harmonic's frequency without modulation
        float bw;   // octaves, without modulation
        float amp;  // gain of this section
        // In double: at a band of a few hertz and below, float coefficients
        // round the poles onto or outside the unit circle and the band grows
        // without bound.
        double a1, a2, b0, b2;
        double x1, x2; // last two inputs
        double y1, y2; // last two outputs
    };

    // freq in Hz, velocity 0..1 (not limited). A note that finds no harmonic
    // to play is finished at once and never becomes ready.
    SUBnote(SUBnoteParameters* pars, Controller* ctl, float freq, float velocity, int portamento,
            int midinote, bool silent);
    ~SUBnote() override;

    // 1, or 0 once the note is no longer active (the buffers then hold only
    // the anti-denormal noise).
    int renderblock(float* left, float* right) override;
    void release() override;
    bool isfinished() const override { return !active; }

    // Read-only views for tests and meters.
    int harmoniccount() const { return harmonic_count; }
    int harmonicindex(int k) const { return harmonic_index[k]; }
    int stagecount() const { return stage_count; }
    float gainsum() const { return gain_sum; }
    float basefrequency() const { return base_frequency; }
    float notepanning() const { return panning; }
    // Section s of harmonic h (list position) of the left (or right) bank.
    const BandPass& section(int h, int s, bool right = false) const
    {
        return (right ? bank_right : bank_left)[h * stage_count + s];
    }

  protected:
    void legatoreinit(float freq, float velocity, int portamento, int midinote) override;

  private:
    void initparams(float envfreq);
    void bandpasscoefs(BandPass& b, float freq, float bw, float gain) const;
    void initbandpass(BandPass& b, float freq, float bw, float amp, float mag) const;
    static void runbandpass(BandPass& b, float* smp, int n);
    void updateparams();
    void followparamchanges();
    void killnote();

    float notevolume(float vel) const;
    float notepan() const;
    float notefrequency(float freq, int midinote) const;
    float filtercenter(float vel) const;
    // Builds the harmonic list for the current base frequency, at most
    // `limit` entries.
    void buildharmonics(int limit);
    // Width in octaves, magnitude gain and first-section gain of harmonic
    // index i at the current settings.
    void harmonicshape(int i, float& bw, float& hg, float& g0) const;
    // Sets every section of both banks up from scratch (construction and
    // legato restart).
    void setupbanks();
    void renderbank(std::vector<BandPass>& bank, float* out);

    SUBnoteParameters* parameters;
    Controller* controller;
    // Copies fixed at note start.
    int blocksize;
    float samplerate;
    int stereo;
    int stage_count;
    int start_mode;

    int harmonic_index[kMaxHarmonics] = {};
    int harmonic_count = 0;
    int allocated_harmonics = 0;
    float gain_sum = 1.0f;
    float base_frequency = 0.0f;
    float panning = 0.5f;
    float velocity;
    int active = 1;
    int first_block = 1;
    int portamento;
    float volume = 0.0f;
    float old_amplitude = 0.0f, new_amplitude = 0.0f;
    float filter_center = 0.0f, filter_tracking = 0.0f, filter_q = 1.0f;
    int old_pitchwheel = 0, old_bandwidth = 64;

    std::unique_ptr<NoteEnvelope> amp_envelope, freq_envelope, bw_envelope, filter_envelope;
    std::unique_ptr<Filter> filter_left, filter_right;
    std::vector<BandPass> bank_left, bank_right;
    std::vector<float> work_block, noise_block;
};
