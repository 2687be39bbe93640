#pragma once
// LFO: the per-note low-frequency oscillator, one value per rendered block
// (cents for frequency LFOs, a gain deviation for amplitude LFOs, octaves for
// filter LFOs). Built by a note or an additive voice when it starts, on the
// thread that starts notes; rendered and restarted on the audio thread, where
// it neither allocates nor locks. It never writes to its parameters.

#include <atomic>

class LFOParams;

// Blocks rendered by the process: the common clock of continuous LFOs. The
// master increases it once per rendered block; every LFOParams constructor
// resets it.
extern std::atomic<int> rendered_blocks;

class LFO {
  public:
    LFO(const LFOParams* pars, float basefreq);

    // Re-reads the parameters of a running LFO, keeping its phase: the
    // amplitude factors are drawn anew and the delay starts again.
    void restart(const LFOParams* pars, float basefreq);
    // Next value; one call per block.
    float output();
    // For amplitude LFOs: output() + 1 - depth within [-1, 1], the factor a
    // note multiplies its amplitude by.
    float ampoutput();
    // Draws the next random frequency factor.
    void newrandomstep();

  private:
    // Every step of construction but the start phase; returns the phase
    // advance per block before its limit.
    float readparams(const LFOParams* pars, float basefreq);
    void readrest(const LFOParams* pars);

    float phase = 0.0f;
    float phase_step = 0.0f;
    float freq_rnd_prev = 1.0f, freq_rnd_next = 1.0f;
    float amp_rnd_prev = 1.0f, amp_rnd_next = 1.0f;
    float depth = 0.0f;
    float amp_randomness = 0.0f;
    float freq_randomness = 0.0f;
    float delay_left = 0.0f;
    unsigned char shape = 0;
    int freq_rnd_enabled = 0;
};
