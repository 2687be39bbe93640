#pragma once
// FFTengine: the one wrapper around the FFT library, a real transform of a
// fixed even length N between N samples and a `Spectrum` of N/2 lines. Master
// owns one of the oscillator size that every part shares; the wavetable
// engine and the oscillator's harmonic conversion make short-lived ones of the
// size they need. One engine runs one transform at a time (its two work arrays
// serve every call); engines may be made and destroyed on any thread, since
// planning is serialised inside. A transform allocates nothing and takes no
// lock, so forward/inverse are fit for the audio thread.

#include <fftw3.h>

// Cosine and sine parts per harmonic index (k = 0 is the constant term;
// sine[0] means nothing). A plain pair of pointers passed by value: whoever
// calls allocspectrum frees the arrays with freespectrum.
struct Spectrum {
    float* sine = nullptr;
    float* cosine = nullptr;
};

// m lines, all zero. Allocates: never on the audio thread.
void allocspectrum(Spectrum* s, int m);
// Frees both arrays and clears both pointers; safe on an empty record.
void freespectrum(Spectrum* s);

class FFTengine {
  public:
    explicit FFTengine(int n);
    ~FFTengine();
    FFTengine(const FFTengine&) = delete;
    FFTengine& operator=(const FFTengine&) = delete;

    // N samples -> lines 0..N/2-1 (unscaled sums; the Nyquist term is
    // dropped and freqs.sine[0] is left as it was).
    void forward(const float* smps, Spectrum freqs);
    // Lines 0..N/2-1 -> N samples, unnormalised: forward then inverse gives
    // N times a signal that has no Nyquist component.
    void inverse(Spectrum freqs, float* smps);

    const int size;

  private:
    float* forwardData;
    float* inverseData;
    fftwf_plan forwardPlan;
    fftwf_plan inversePlan;
};
