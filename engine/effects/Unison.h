#pragma once
// Unison: a delay line read by many voices at once, each at a delay that
// sweeps slowly (a soft-clipped triangle) between 1 and a spread-dependent
// number of samples; summed with alternating signs, it smears a signal into
// a diffuse cloud. The reverb's diffusing type owns one. The setters
// allocate or print and run with the slot's lock cell held (editor, learn
// or NRPN thread); process runs on the audio thread and never allocates.

#include <memory>
#include <vector>

class Unison {
  public:
    // updateperiod: samples between two voice updates (the delays are
    // interpolated linearly in between). maxdelayseconds sizes the line.
    Unison(int updateperiod, float maxdelayseconds);

    void setvoicecount(int nvoices);
    void setbasefrequency(float freq);
    // Spread of the voices in cents, 0..1200.
    void setspreadcents(float cents);
    // n samples from in to out; out null processes in place.
    void process(int n, float* in, float* out = nullptr);
    // Empties the delay line; the voices keep their sweep.
    void clear();

    int voices() const { return voicecount; }
    int linelength() const { return maxlinedelay; }
    float amplitudesamples() const { return unison_amplitude_samples; }

  private:
    struct Voice {
        float stepsize = 0.0f;                    // sweep phase step per update
        float phasepos = 0.0f;                    // -1..1
        float startdelay = 0.0f, enddelay = 0.0f; // samples, at the ends of an update period
        float relativedepth = 1.0f;
    };

    void recomputevoices();
    void advancevoices();

    int voicecount = 0;
    float basefrequency = 1.0f;
    std::vector<Voice> voicelist;
    int updateperiod;
    int updatecounter = 0;
    int maxlinedelay;
    int writepos = 0;
    int firstpass = 0;
    std::unique_ptr<float[]> delayline;
    float unison_amplitude_samples = 0.0f;
    float spreadcents = 10.0f;
};
