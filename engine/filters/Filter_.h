#pragma once
// Filter_: the interface of the three filter processors (analog biquad
// cascade, formant bank, state-variable cascade). A processor belongs to one
// note, effect or `Filter` wrapper and runs on the audio thread: every call
// works on one block of synth_buffer_size samples in place, allocates nothing
// and never blocks. Frequencies in Hz, Q as a plain factor, gains in dB at
// this interface and linear inside.

class Filter_ {
  public:
    virtual ~Filter_() = default;
    virtual void process(float* smp) = 0;
    virtual void setfrequency(float freq) = 0;
    virtual void setfrequencyq(float freq, float q) = 0;
    virtual void setqfactor(float q) = 0;
    virtual void setgain(float /*dB*/) {}
    // Empties the histories (a non-finite sample got in) without allocating.
    virtual void resetstate() {}

    // Linear factor applied to every output sample as the last step.
    float outputgain = 1.0f;
};
