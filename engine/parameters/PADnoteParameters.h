#pragma once
// PADnoteParameters: every parameter of the wavetable engine of one kit item
// (the harmonic profile, the overtone positions and bandwidth, the sample
// quality, the amplitude, frequency and filter settings with their envelopes
// and LFOs, the oscillator and resonance that give the harmonic content) and
// the set of long looped samples built from them. Owned by the kit item of a
// Part that uses the wavetable engine; it must outlive every note built from
// it. The GUI thread and the learn table write fields directly while notes
// read them on the audio thread; sounding notes follow volume and panning
// through `amp_refresh_count`. Construction, XML, sample generation and
// export allocate: GUI or loading thread only.
//
// The sample set. Samples are rebuilt only on request (`generatesamples`),
// which is heavy (one inverse FFT of up to 2^20 points per sample), so it
// runs without the owner's lock cell: it builds a complete new SampleSet and
// then swaps it in under the cell. A set never changes once published. Notes
// take shared ownership of the set current when they start (`samples()`), so
// a rebuild or a reset can never free a buffer a sounding note reads. The
// last reference must not drop on the audio thread (a free of up to 256 MB
// there would stall it): every set that was ever current stays referenced
// here, in a retired list, until this object finds itself its only holder,
// which it checks off the audio thread at each swap; only then is it freed.
// A note dropping its reference on the audio thread therefore never frees.
// Concurrent rebuilds (editor and a load) are serialised; a build that
// finishes after a later-started build or reset discards its result, so the
// set always matches the newest request.

#include "engine/filters/FFTengine.h"
#include "engine/notes/OscilGen.h"
#include "engine/notes/Resonance.h"
#include "engine/parameters/EnvelopeParams.h"
#include "engine/parameters/FilterParams.h"
#include "engine/parameters/LFOParams.h"
#include "engine/parameters/Presets.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class PADnoteParameters : public Presets {
  public:
    // Entries of the sample table. The quality settings allow up to 96
    // samples; a larger count is limited to this, spread over the same span
    // of octaves.
    static constexpr int kMaxSamples = 64;
    // Points of the profile that the sample builder spreads each harmonic by.
    static constexpr int kProfileSize = 512;
    // Values copied past the end of every sample, so that an interpolating
    // reader at position p may read up to p + 3 without wrapping.
    static constexpr int kGuardValues = 5;

    struct Sample {
        int size = 0; // values in the loop, 0 when the entry holds no sample
        float basefreq = 440.0f;
        // size + kGuardValues values; null when the entry holds no sample.
        std::unique_ptr<float[]> smp;
    };
    // One generation's samples; immutable once published.
    struct SampleSet {
        std::array<Sample, kMaxSamples> sample;
    };

    // fft: the Master's engine (not owned), handed to the oscillator.
    // lockcell: the owner's cell (not owned, may be null) under which a new
    // sample set is swapped in. partindex goes into every learn descriptor.
    PADnoteParameters(FFTengine* fft, std::mutex* lockcell, int partindex);
    ~PADnoteParameters() override;

    // Every field back to its default and the samples freed.
    void setdefaults() override;
    void writexml(XMLwrapper* xml) override;
    void readxml(XMLwrapper* xml) override;

    // Swaps in an empty set: notes started from now on find no sample.
    // Takes the lock cell; not the audio thread.
    void deletesamples();

    // The profile of one harmonic over n points (normalised to a peak of 1)
    // and its relative width: 0.5 without autoscale, else 1 - 2k/n where k
    // points from both edges hold a squared sum of 4. No allocation; any
    // thread.
    float harmonicprofile(float* profile, int n) const;
    // Stores `bandwidth` and returns it in cents: 10^((value/1000)^1.1*4)/4.
    float setbandwidth(int value);
    // Position of overtone n (1-based) as a multiple of the fundamental.
    float overtonepos(int n) const;

    // Rebuilds every sample from the current parameters and swaps the new
    // set in under the lock cell (the argument is kept for callers and
    // changes nothing). False, with the old set kept and a warning on
    // standard error, when memory for the samples cannot be had. GUI or
    // loading thread; blocks for the length of the build; allocates.
    bool generatesamples(bool lock = true);
    // Rebuilds, then writes each sample as base + "_PADsynth_" + "_%02d"
    // (entry number from 1) + ".wav", a 16-bit mono file at the process
    // sample rate, through a temporary file renamed over the target. A file
    // that cannot be written is skipped. Returns the number of files written.
    // GUI thread; file I/O.
    int exportwav(const std::string& base);

    // Building on a copy, for a thread that must not hold the cell for the
    // length of a build while a host load may delete this object: with the
    // cell held, take copyforbuild() and startbuild(); build on the copy
    // without the cell (buildsamples); then, with the cell held again and
    // this object found still in its kit item, adoptsamples(). The sets it
    // returns are freed by the caller once the cell is given back.
    //
    // A copy of every parameter (oscillator and resonance too) with no cell
    // and no samples. Allocates; call with the cell held.
    std::unique_ptr<PADnoteParameters> copyforbuild();
    // A build ticket of this object (the build order; see install).
    std::uint64_t startbuild() { return buildticket.fetch_add(1) + 1; }
    // A new sample set from this object's parameters, swapped in nowhere;
    // null when memory cannot be had. Blocks; allocates; not the audio
    // thread.
    std::shared_ptr<const SampleSet> buildsamples();
    // Makes `fresh` (built by a copy, `ticket` from startbuild) current as
    // generatesamples does; returns the sets to free after the cell is
    // given back. Call with the cell held.
    [[nodiscard]] std::vector<std::shared_ptr<const SampleSet>>
    adoptsamples(std::shared_ptr<const SampleSet> fresh, std::uint64_t ticket);
    // Writes the samples of `set` as exportwav does; the number of files
    // written. File I/O; any thread but audio.
    static int writewav(const SampleSet& set, const std::string& base);
    // A number no other PADnoteParameters of the process had: tells an
    // editor whether the object at its pointer is still the one it edits.
    std::uint64_t serial() const { return serialnumber; }

    // The current set (never null). Shared ownership: the holder may read it
    // for as long as it keeps the pointer. Call with the lock cell held (note
    // start, and the audio thread inside its block lock) or, with a null
    // cell, from the one thread that also rebuilds. Never allocates or frees.
    std::shared_ptr<const SampleSet> samples() const { return current; }

    // Fields named after their keys; bytes 0..127 unless said.
    unsigned char mode = 0; // 0 Bandwidth, 1 Discrete, 2 Continous

    // Harmonic profile.
    unsigned char base_type = 0; // 0 Gauss, 1 Square, 2 DoubleExp
    unsigned char base_par1 = 80;
    unsigned char frequency_multiplier = 0;
    unsigned char modulator_par1 = 0;
    unsigned char modulator_frequency = 30;
    unsigned char width = 127;
    unsigned char amplitude_multiplier_mode = 0; // 0 Sum, 1 Mult, 2 Div1, 3 Div2
    unsigned char amplitude_multiplier_type = 0; // 0 OFF, 1 Gauss, 2 Sine, 3 Flat
    unsigned char amplitude_multiplier_par1 = 80;
    unsigned char amplitude_multiplier_par2 = 64;
    unsigned char autoscale = 1;
    unsigned char one_half = 0; // 0 Full, 1 Upper Half, 2 Lower Half

    int bandwidth = 500; // 0..1000
    // 0 Normal, 1 EqualHz, 2 Quater, 3 Half, 4 75%, 5 150%, 6 Double, 7 Inv.Half
    unsigned char bandwidth_scale = 0;

    // Overtone positions: 0 Harmonic, 1 ShiftU, 2 ShiftL, 3 PowerU, 4 PowerL,
    // 5 Sine, 6 Power; the parameters are 0..255.
    unsigned char type = 0;
    unsigned char parameter1 = 64;
    unsigned char parameter2 = 64;
    unsigned char parameter3 = 0;

    // Sample quality.
    unsigned char samplesize = 3; // 2^(samplesize + 14) values: 0..6
    unsigned char basenote = 4;   // 65.406 Hz * 2^(basenote div 2), *1.5 when odd: 0..8
    unsigned char octaves = 3;    // octaves covered minus one: 0..7
    // 0.5, 1, 2, 3, 4, 6, 12 samples per octave.
    unsigned char samples_per_octave = 2;

    unsigned char fixed_freq = 0;
    unsigned char fixed_freq_et = 0;
    unsigned short detune = 8192; // 14-bit fine word
    unsigned short coarse_detune = 0;
    unsigned char detune_type = 1;
    std::unique_ptr<EnvelopeParams> frequency_envelope;
    std::unique_ptr<LFOParams> frequency_lfo;

    unsigned char stereo = 1;   // left and right start half a sample apart
    unsigned char panning = 64; // 0 random per note
    unsigned char volume = 90;
    unsigned char velocity_sensing = 64;
    std::unique_ptr<EnvelopeParams> amplitude_envelope;
    std::unique_ptr<LFOParams> amplitude_lfo;
    unsigned char punch_strength = 0;
    unsigned char punch_time = 60;
    unsigned char punch_stretch = 64;
    unsigned char punch_velocity_sensing = 72;

    std::unique_ptr<FilterParams> filter;
    unsigned char velocity_sensing_amplitude = 64;
    unsigned char filter_velocity_sensing = 64;
    std::unique_ptr<EnvelopeParams> filter_envelope;
    std::unique_ptr<LFOParams> filter_lfo;

    // Declared before `oscil`, which keeps a pointer to it.
    std::unique_ptr<Resonance> resonance;
    std::unique_ptr<OscilGen> oscil;

    FFTengine* fft;
    std::mutex* lockcell;
    int part_index;
    // Set to 10 after an edit of volume, velocity sensing or panning.
    std::atomic<int> amp_refresh_count{0};

  private:
    // The spectrum of one sample: `size` lines (line k at k*rate/(2*size)
    // Hz) for a sample at basefreq Hz. harmonics: synth_oscil_size/2 scratch.
    void bandwidthspectrum(float* spectrum, int size, float basefreq, const float* profile,
                           float profilewidth, float* harmonics);
    void discretespectrum(float* spectrum, int size, float basefreq, float* harmonics);
    // The oscillator's harmonic magnitudes for basefreq, divided by the
    // largest; returns their count.
    int normalisedharmonics(float basefreq, float* harmonics);
    // Makes `fresh` current unless a build that started later was installed
    // already; frees, outside the cell, the retired sets no note holds.
    // Returns the sets to free once the caller holds no lock.
    [[nodiscard]] std::vector<std::shared_ptr<const SampleSet>>
    install(std::shared_ptr<const SampleSet> fresh, std::uint64_t ticket);

    const std::uint64_t serialnumber;

    // synth_oscil_size when made: the size the oscillator renders with.
    const int oscilsize;
    std::shared_ptr<const SampleSet> current;
    // Sets that were current once and may still be held by notes.
    std::vector<std::shared_ptr<const SampleSet>> retired;
    // Serialises builds (they share the oscillator); never held while the
    // cell is awaited, never taken by notes.
    std::mutex buildmutex;
    // Start order of builds and resets: a set installs only when no set of a
    // later ticket is current, so the newest request wins.
    std::atomic<std::uint64_t> buildticket{0};
    std::uint64_t installedticket = 0; // under the cell and swapmutex
    // Guards `current` swaps and `retired` against other swapping threads
    // when the cell is null; taken after the cell, never by notes.
    std::mutex swapmutex;
};
