#pragma once
// Resonance: a user-drawn gain curve of 256 points over a logarithmic
// frequency span, laid over the oscillator spectrum of the additive voices
// that enable it and over every wavetable sample the wavetable engine builds.
// Owned by ADnoteParameters and PADnoteParameters (field `resonance`).
// The resonance editor edits it on the GUI thread; notes read it on the
// thread that starts them; `Part` sets the two controller factors from the
// host's thread. No locks: every field is a byte or a float written whole.
// Nothing here allocates, so `applytospectrum` and `responseat` are fit for
// the audio thread.

#include "engine/parameters/Presets.h"

class Resonance : public Presets {
  public:
    static constexpr int kPoints = 256;
    // `setcontroller` code of the centre factor; any other code sets the
    // bandwidth factor.
    static constexpr int kCenterController = 77;

    Resonance();
    ~Resonance() override;

    void setdefaults() override;
    void writexml(XMLwrapper* xml) override;
    void readxml(XMLwrapper* xml) override;

    // Stores point n when n is 0..255; any other n is ignored.
    void setpoint(int n, unsigned char value);
    // Two one-pole passes, forward then backward (the backward one rounds up).
    void smooth();
    // Random plateaus, then smoothed: kind 0 long ones, 1 shorter, 2 a new
    // level at every point. Draws from the calling thread's generator.
    void randomize(int kind);
    // Ramps between the points that differ from 64 (point 255 always
    // counts): kind 0 cosine ramps, any other kind straight lines.
    void joinpeaks(int kind);

    // Hz at the span's centre: 100 at 0, 10 kHz at 127.
    float centerfreq() const;
    // Width of the span in octaves: 0.25 .. 10.25.
    float octavesfreq() const;
    // Hz at position x of the span (0 lowest, 1 highest; above 1 taken as 1).
    float freqatpos(float x) const;
    // Position of a frequency on the span (inverse of freqatpos within 0..1).
    float posoffreq(float freq) const;
    // Controller 77 sets the centre factor, any other the bandwidth factor.
    void setcontroller(int ctl, float value);

    // Multiplies lines 1..n-1 of the spectrum (c, s; line i at i·freq Hz) by
    // the curve when enabled.
    void applytospectrum(int n, float* c, float* s, float freq) const;
    // Linear gain of the curve at one frequency, enabled or not.
    float responseat(float freq) const;

    // Saved fields, named after their keys.
    unsigned char enabled;
    unsigned char respoint[kPoints];
    // Depth in dB between the highest point and a point 127 steps below it.
    unsigned char max_db;
    unsigned char center_freq;
    unsigned char octaves_freq;
    // Harmonic 1 is never changed by applytospectrum when set.
    unsigned char protect_fundamental_frequency;
    // Controller factors on the span's start frequency and width (not saved).
    float ctl_center;
    float ctl_bandwidth;

  private:
    // Gain at the frequency whose log is lf, with l1, l2 and the peak point
    // precomputed by the caller.
    float gainat(double lf, double l1, double l2, int peak) const;
    int peakpoint() const;
};
