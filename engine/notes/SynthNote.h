#pragma once
// SynthNote: the interface that the three note engines share (additive,
// subtractive, wavetable) and the legato protocol they all run the same way.
// A Part owns its notes: it builds one on the thread that delivers the
// note-on, publishes it through `ready`, renders it on the audio thread while
// `ready` is set and deletes it once `isfinished` says so.
//
// Legato: the part keeps a sounding note and a silent twin for a legato line
// and calls `legatorestart` with `external` set on both when a legato key
// arrives. The sounding note fades out over 5 ms, moves to the new pitch in
// silence and waits; the twin restarts at the new pitch and fades in over the
// same 5 ms; the two swap roles at the next legato key. The engine supplies
// only `legatoreinit` (the restart at a new pitch, keeping envelopes, LFOs,
// filters and phases) and calls `applylegato` on each block after its own
// processing.
//
// Threads: `legatorestart` is called by the part under its lock on the thread
// that delivers the note-on, or from `applylegato` on the audio thread; it
// must not allocate. Everything else runs on the audio thread.

#include <atomic>

class SynthNote {
  public:
    // Legato states.
    enum LegatoState : int {
        kLegatoNormal = 0,
        kLegatoFadeIn = 1,
        kLegatoFadeOut = 2,
        kLegatoCatchUp = 3,
        kLegatoBackToNormal = 4
    };
    // `legato_countdown` value meaning no fade is running.
    static constexpr int kLegatoIdle = -10;

    // freq in Hz, velocity 0..1; `silent` makes the note the silent twin of a
    // legato line. Reads synth_sample_rate for the fade length.
    SynthNote(float freq, float velocity, int portamento, int midinote, bool silent);
    virtual ~SynthNote();
    SynthNote(const SynthNote&) = delete;
    SynthNote& operator=(const SynthNote&) = delete;

    // One block of synth_buffer_size samples into both buffers. Audio thread;
    // never allocates or blocks.
    virtual int renderblock(float* left, float* right) = 0;
    // The key was released.
    virtual void release() = 0;
    // The note has ended and may be deleted.
    virtual bool isfinished() const = 0;

    // Legato change of pitch (see the class comment). Never allocates.
    void legatorestart(float freq, float velocity, int portamento, int midinote, bool external);

    // Set once the note is fully built (release) and cleared while it
    // rebuilds a table; the owner renders only while it reads true
    // (acquire).
    std::atomic<bool> ready{false};

    // The legato fields, readable for tests and the part.
    bool legato_silent;
    float legato_last_freq;
    int legato_state = kLegatoNormal;
    int legato_countdown = kLegatoIdle;
    // max(1, trunc(R*0.005)) samples: the 5 ms fade.
    int legato_fade_length;
    float legato_fade_level = 0.0f;
    float legato_fade_step;
    float legato_freq;
    float legato_velocity;
    int legato_portamento;
    int legato_midinote;

  protected:
    // Restart at a new pitch and velocity, keeping envelopes, LFOs, filters,
    // phases and buffers. Never allocates.
    virtual void legatoreinit(float freq, float velocity, int portamento, int midinote) = 0;
    // The legato fades of one block of `note_block_size` samples; the engine
    // calls it after its own processing of both channels.
    void applylegato(float* left, float* right);

    // synth_buffer_size when the note was made: the length of every block it
    // renders, whatever the setting becomes later.
    const int note_block_size;
};
