#pragma once
// PADnote: one sounding note of the wavetable engine. It plays the generated
// sample whose base frequency lies nearest to the note's on a log scale, read
// in a loop at the ratio of the two frequencies (linear or cubic
// interpolation, as the configuration asks), through a frequency envelope and
// LFO, a stereo filter with its own envelope and LFO, an amplitude envelope
// and LFO, a punch at the start and the shared legato fades.
//
// Owned by a Part's note slot. Built on the thread that delivers the note-on,
// with the owner's lock cell held (everything is allocated here); rendered,
// released and restarted (legato) on the audio thread, where nothing
// allocates. The parameters are not owned and must outlive the note.
//
// Samples: the note takes shared ownership of the parameters' current sample
// set when it starts and again at each legato restart (both under the cell:
// the Part holds it when it builds or restarts notes, the audio thread inside
// its block lock), so a rebuild of the samples never frees a buffer the note
// reads. Dropping a set here never frees it either: the parameters keep every
// set until they are its only holder.

#include "engine/notes/SynthNote.h"
#include "engine/parameters/PADnoteParameters.h"

#include <memory>

class Controller;
class Filter;
class LFO;
class NoteEnvelope;

class PADnote : public SynthNote {
  public:
    // freq in Hz, velocity 0..1. Call with the parameters' lock cell held.
    PADnote(PADnoteParameters* pars, Controller* ctl, float freq, float velocity, int portamento,
            int midinote, bool silent);
    ~PADnote() override;

    // Always 1; zeros while no sample exists. Audio thread; no allocation.
    int renderblock(float* left, float* right) override;
    // Releases the frequency, filter and amplitude envelopes.
    void release() override;
    bool isfinished() const override { return finished; }

    // Read-only views for tests and meters.
    int sampleindex() const { return sample_index; }
    int leftposition() const { return left_position; }
    int rightposition() const { return right_position; }
    float readfraction() const { return fraction; }
    float notepanning() const { return panning; }
    float notefrequency() const { return note_frequency; }

  protected:
    // Under the lock cell (the Part, or the audio thread inside its block).
    void legatoreinit(float freq, float velocity, int portamento, int midinote) override;

  private:
    // The key's frequency, or the fixed one (440 Hz, optionally tracking
    // the key by the fixed-frequency equal temperament).
    float basefrequency(float freq, int midinote) const;
    // Takes the current sample set and the entry nearest to the note.
    void choosesample();
    void computevolume();
    void computefiltercentre();
    void computeparameters();
    void followparamchanges();
    void fadein(float* smp) const;

    PADnoteParameters* parameters;
    Controller* controller;
    const int blocksize; // synth_buffer_size when the note started

    std::shared_ptr<const PADnoteParameters::SampleSet> set;
    const PADnoteParameters::Sample* sample = nullptr; // into `set`; null: no sample

    bool finished = false;
    bool first_block = true;
    bool released = false;
    float base_frequency = 440.0f;
    float note_frequency = 440.0f;
    float detune = 0.0f; // cents
    float velocity;
    int portamento;
    int sample_index = 0;
    int left_position = 0, right_position = 0;
    float fraction = 0.0f;
    float panning = 0.5f;
    float volume = 0.0f;

    float filter_centre = 0.0f; // octaves from 1000 Hz
    float filter_q = 1.0f;
    float filter_tracking = 0.0f; // octaves

    bool punch_on = false;
    float punch_initial = 0.0f, punch_t = 0.0f, punch_dt = 0.0f;

    std::unique_ptr<NoteEnvelope> freq_envelope, amp_envelope, filter_envelope;
    std::unique_ptr<LFO> freq_lfo, amp_lfo, filter_lfo;
    std::unique_ptr<Filter> filter_left, filter_right;

    float previous_amplitude = 0.0f, new_amplitude = 0.0f;
};
