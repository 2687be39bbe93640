#pragma once
// NoteEnvelope: the per-note walk through an envelope's points, one value per
// rendered block: a linear amplitude, a dB amplitude, a pitch offset in cents,
// a filter offset in octaves or a bandwidth offset, by the envelope's kind.
// Built by a note (or an additive voice) when it starts, on the thread that
// starts notes; rendered on the audio thread, where it neither allocates nor
// reads its parameters again: later edits reach only notes started after them.

class EnvelopeParams;

class NoteEnvelope {
  public:
    static constexpr int kMaxPoints = 40;

    // `pars` is read here only (its points are rebuilt first when it is not in
    // free mode); `basefreq` in Hz sets the stretch of the segment times.
    NoteEnvelope(EnvelopeParams* pars, float basefreq);

    // The key is released (repeated calls do nothing more).
    void release();
    // Next value in the unit of the levels; one call per block.
    float output();
    // Next value of an amplitude envelope as a linear gain; one call per block.
    float outputdb();
    bool isfinished() const { return finished; }

  private:
    // The point a forced release runs to.
    int releasetarget() const;

    int point_count;
    int sustain_point;
    float increments[kMaxPoints];
    float levels[kMaxPoints];
    float stretch;
    // Per-block advance of a forced release (see the constructor).
    float release_advance;
    int linear;
    int current_point;
    int forced_release;
    bool released;
    bool finished;
    float position;
    float step;
    float last_value;
};
