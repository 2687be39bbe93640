#pragma once
// OscilGen: the oscillator waveform generator and its parameters. From a
// base function and 128 harmonic weights it builds, in the frequency domain,
// one period of N = synth_oscil_size samples through a fixed chain (spectral
// filter, wave shaping, output modulation, spectrum adjust, harmonic shift),
// caches the result as the oscillator spectrum, and at note time renders it
// for one note frequency (Nyquist limit, adaptive harmonics, randomness,
// resonance, normalisation). Each additive voice owns two (carrier and
// modulator) and the wavetable parameters own one in spectrum-only mode.
//
// Threads: the oscillator editor edits the fields and rebuilds on the GUI
// thread; notes render (and may rebuild) on the thread that starts them and
// on the audio thread; the wavetable engine renders where it builds samples.
// `buildspectrum` is guarded by `busy`: a build that finds another one
// running returns at once. The work buffers, the work spectra and the FFT
// engine that builds and renders use belong to the calling thread (made on
// its first use, at its first note start or edit), so builds and renders on
// different threads never share scratch memory. Nothing else allocates:
// `render` and `buildspectrum` are fit for the audio thread once the thread
// has rendered before or called `preparethread`.

#include "engine/filters/FFTengine.h"
#include "engine/parameters/MidiLearnParam.h"
#include "engine/parameters/Presets.h"

#include <atomic>
#include <memory>

class Resonance;

class OscilGen : public Presets {
  public:
    static constexpr int kHarmonics = 128;
    // `base_function` value of the user base function (held as a spectrum).
    static constexpr unsigned char kUserBaseFunction = 127;

    // Keeps fft (not owned), resonance (not owned, may be null) and location
    // (owned). Allocates: GUI or loading thread only.
    OscilGen(FFTengine* fft, Resonance* resonance, MidiLearnParam* location);
    ~OscilGen() override;

    void setdefaults() override;
    void writexml(XMLwrapper* xml) override;
    void readxml(XMLwrapper* xml) override;

    // Rebuilds the oscillator spectrum from the parameters; returns at once
    // when another build of this oscillator is running. Any thread; never
    // waits; allocates only on a thread's first build or render.
    void buildspectrum();
    // N samples into out, or, in padsynth_mode with freq above 0.1, the
    // N/2 - 1 magnitudes of harmonics 1..N/2-1; the resonance curve is laid
    // over the spectrum when `resonance` is non-zero. Returns the random start
    // position (0..N-1) when `rand` is below 64, else 0. freq -1 renders for
    // display (no randomness, adaptive harmonics as for 440 Hz). Any thread,
    // the audio thread included; rebuilds first when a watched parameter
    // changed; allocates only on a thread's first build or render.
    int render(float* out, float freq, int resonance);
    int renderplain(float* out, float freq) { return render(out, freq, 0); }
    // Makes the calling thread's work buffers and FFT engine for the
    // process's oscillator size now, so that its later builds and renders
    // allocate nothing. The audio thread calls it before its first block: a
    // sounding note rebuilds there after a live edit. Allocates and takes
    // the FFT planner's lock the first time on each thread; after that only
    // checks. Any thread.
    static void preparethread();
    // Seed of the next render's harmonic-amplitude randomness.
    void setrandomseed(int seed) { randseed = seed; }
    // Magnitudes of harmonics 1..n-1 (n at most N/2) into spc[0..n-2] for the
    // editors' bar displays: of the oscillator spectrum with adaptive
    // harmonics as for 440 Hz (what 0), or of the base function (what != 0).
    void harmonicspectrum(int n, float* spc, int what);
    // The base function's N samples.
    void basefunctionsamples(float* out);
    // The current oscillator spectrum becomes the user base function.
    void useasbasefunction();
    // Re-expresses the current output as harmonics of a sine base function,
    // every other parameter back to its default. GUI thread: allocates.
    void converttosine();

    // Saved fields, named after their keys; bytes are 0..127 unless said.
    unsigned char mag[kHarmonics];   // 64 off, above positive, below inverted
    unsigned char phase[kHarmonics]; // 64 = 0
    unsigned char harmonic_mag_type; // 0 linear, 1..4: -40, -60, -80, -100 dB
    unsigned char base_function;     // 0..13, 127 user
    unsigned char base_function_par;
    unsigned char base_function_modulation; // 0 None, 1 Rev, 2 Sine, 3 Pow
    unsigned char base_function_modulation_par1;
    unsigned char base_function_modulation_par2;
    unsigned char base_function_modulation_par3;
    // Below 64 a random start position, above 64 a random phase per harmonic.
    unsigned char rand;
    unsigned char wave_shaping;
    unsigned char wave_shaping_function; // 0 off, 1..14
    unsigned char filter_type;           // 0 off, 1..13
    unsigned char filter_par1;
    unsigned char filter_par2;
    unsigned char filter_before_wave_shaping;
    unsigned char spectrum_adjust_type; // 0 None, 1 Pow, 2 ThrsD, 3 ThrsU
    unsigned char spectrum_adjust_par;
    unsigned char amp_rand_power;
    unsigned char amp_rand_type; // 0 None, 1 Pow, 2 Sin
    int harmonic_shift;          // -64..64
    int harmonic_shift_first;
    // 0 OFF, 1 ON, 2 Square, 3 2xSub, 4 2xAdd, 5 3xSub, 6 3xAdd, 7 4xSub, 8 4xAdd
    unsigned char adaptive_harmonics;
    unsigned char adaptive_harmonics_base_frequency; // 0..255
    unsigned char adaptive_harmonics_power;          // 0..200
    unsigned char adaptive_harmonics_par;            // 0..100, not saved
    unsigned char modulation;                        // output modulation: None, Rev, Sine, Pow
    unsigned char modulation_par1;
    unsigned char modulation_par2;
    unsigned char modulation_par3;

    // Set by the wavetable parameters: spectrum-only rendering, no randomness.
    unsigned char padsynth_mode = 0;
    // Change countdown for sounding notes (editors set 10, harmonic sliders
    // 50; every note that sees it non-zero rebuilds and decrements it).
    std::atomic<int> refresh_count{0};
    std::unique_ptr<MidiLearnParam> learn_location;
    // 1 while a build runs; taken and released by `buildspectrum` alone.
    // Callers must not hold it around `render`: a render that finds the
    // spectrum stale rebuilds through `buildspectrum`, which would then
    // return at once and leave the stale spectrum in place.
    std::atomic<int> busy{0};

  private:
    void rebuildbase();
    void harmonicshift(Spectrum s) const;
    void applywaveshaping(Spectrum s);
    void applymodulation(Spectrum s);
    void adaptharmonics(Spectrum s, float freq) const;
    void adaptharmonicspost(float* f, int size) const;
    int filterkey() const;
    int adjustkey() const;
    int harmonicshiftkey() const;

    // N, fixed when the oscillator is made: both spectra are sized from it.
    const int oscilsize;
    // The owner's engine of size N. Kept for the owner's sake only: one
    // engine runs one transform at a time, so transforms run on the calling
    // thread's own engine of the same size.
    FFTengine* fft;
    Resonance* res;
    // 1 when the oscillator spectrum matches the parameters.
    std::atomic<int> prepared{0};
    float hmag[kHarmonics] = {};
    float hphase[kHarmonics] = {};

    // Values the spectrum was last built from.
    unsigned char oldbasefunc = 0, oldbasepar = 64, oldhmagtype = 0;
    unsigned char oldwaveshapingfunction = 0, oldwaveshaping = 64;
    int oldfilterkey = 0, oldadjustkey = 0;
    int oldbasefuncmodulation = 0, oldbasefuncmodulationpar1 = 0, oldbasefuncmodulationpar2 = 0,
        oldbasefuncmodulationpar3 = 0;
    int oldharmonicshiftkey = 0;
    int oldmodulation = 0, oldmodulationpar1 = 0, oldmodulationpar2 = 0, oldmodulationpar3 = 0;

    Spectrum basefuncspectrum;
    Spectrum oscilspectrum;
    int randseed = 1;
};
