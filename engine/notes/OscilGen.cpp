/*
 * Turns an oscillator's parameter bytes into a spectrum, then turns that spectrum into a waveform,
 * or a list of harmonic magnitudes, for a note. The build runs base function, harmonics, shift,
 * wave shaping, filter, modulation and adjustment in a per-thread buffer and copies the result
 * into the object at the end. Rendering first compares parameters with the values recorded earlier
 * and rebuilds when they differ, then works on its own copy for the note's pitch, random phases
 * and levels. Loading and conversion only set parameters and the base spectrum, and leave the rest
 * to the same build.
 */
#include "engine/notes/OscilGen.h"

#include "engine/core/Util.h"
#include "engine/core/XMLwrapper.h"
#include "engine/core/globals.h"
#include "engine/filters/WaveShaper.h"
#include "engine/notes/OscilBaseFunctions.h"
#include "engine/notes/Resonance.h"
#include "platform/Random.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kPresetType = "Poscilgen";
constexpr const char* kHarmonicMagType = "harmonic_mag_type";
constexpr const char* kBaseFunction = "base_function";
constexpr const char* kBaseFunctionPar = "base_function_par";
constexpr const char* kBaseFunctionModulation = "base_function_modulation";
constexpr const char* kBaseFunctionModulationPar1 = "base_function_modulation_par1";
constexpr const char* kBaseFunctionModulationPar2 = "base_function_modulation_par2";
constexpr const char* kBaseFunctionModulationPar3 = "base_function_modulation_par3";
constexpr const char* kModulation = "modulation";
constexpr const char* kModulationPar1 = "modulation_par1";
constexpr const char* kModulationPar2 = "modulation_par2";
constexpr const char* kModulationPar3 = "modulation_par3";
constexpr const char* kWaveShaping = "wave_shaping";
constexpr const char* kWaveShapingFunction = "wave_shaping_function";
constexpr const char* kFilterType = "filter_type";
constexpr const char* kFilterPar1 = "filter_par1";
constexpr const char* kFilterPar2 = "filter_par2";
constexpr const char* kFilterBeforeWaveShaping = "filter_before_wave_shaping";
constexpr const char* kSpectrumAdjustType = "spectrum_adjust_type";
constexpr const char* kSpectrumAdjustPar = "spectrum_adjust_par";
constexpr const char* kRand = "rand";
constexpr const char* kAmpRandType = "amp_rand_type";
constexpr const char* kAmpRandPower = "amp_rand_power";
constexpr const char* kHarmonicShift = "harmonic_shift";
constexpr const char* kHarmonicShiftFirst = "harmonic_shift_first";
constexpr const char* kAdaptiveHarmonics = "adaptive_harmonics";
constexpr const char* kAdaptiveHarmonicsBaseFrequency = "adaptive_harmonics_base_frequency";
constexpr const char* kAdaptiveHarmonicsPower = "adaptive_harmonics_power";
constexpr const char* kHarmonicsBranch = "HARMONICS";
constexpr const char* kHarmonicBranch = "HARMONIC";
constexpr const char* kMag = "mag";
constexpr const char* kPhase = "phase";
constexpr const char* kBaseFunctionBranch = "BASE_FUNCTION";
constexpr const char* kBaseHarmonicBranch = "BF_HARMONIC";
constexpr const char* kCos = "cos";
constexpr const char* kSin = "sin";

// Zero gain in a magnitude byte and zero rotation in a phase byte; a harmonic with 64 in both is
// treated as unused when saving.
constexpr unsigned char kOff = 64;
// π/64: one phase step of the harmonic phase bytes.
constexpr double kPhaseStep = 0.0490873852125;
// 1/π with the digits the sine conversion has always used.
constexpr double kInvPi = 0.3183098861827565;

// The scratch memory of one thread's builds and renders. Every thread that
// builds or renders an oscillator gets its own on first use, so that the
// GUI thread's rebuilds and a note's render never share buffers or an FFT
// engine's work arrays (one engine serves one transform at a time).
struct OscilWork {
    explicit OscilWork(int n) : size(n), fft(n), samples(n + 2), modulated(n + 2), removed(n / 2)
    {
        allocspectrum(&build, n / 2);
        allocspectrum(&scratch, n / 2);
        allocspectrum(&adapt, n / 2);
    }
    ~OscilWork()
    {
        freespectrum(&build);
        freespectrum(&scratch);
        freespectrum(&adapt);
    }
    // A copy would hold the same spectrum pointers, and the two destructors would free them twice.
    OscilWork(const OscilWork&) = delete;
    OscilWork& operator=(const OscilWork&) = delete;

    const int size;
    FFTengine fft;
    std::vector<float> samples;   // time-domain work buffer (N, with room for N + 2)
    std::vector<float> modulated; // the output modulation's copy, N + 2 with wrap-around
    std::vector<float> removed;   // the adaptive post-processing's removed parts
    Spectrum build;               // the spectrum being built, published when complete
    Spectrum scratch;             // render's and the bar display's work spectrum
    Spectrum adapt;               // adaptive harmonics' copy of its input
};

// Returns the calling thread's work area, creating it on first use. A call with another n destroys
// the old area, so a reference must not be kept across such a call.
OscilWork& work(int n)
{
    thread_local std::unique_ptr<OscilWork> w;
    if (!w || w->size != n)
        w = std::make_unique<OscilWork>(n);
    return *w;
}

void zerospectrum(Spectrum s, int lines)
{
    std::fill(s.cosine, s.cosine + lines, 0.0f);
    std::fill(s.sine, s.sine + lines, 0.0f);
}

void copyspectrum(Spectrum from, Spectrum to, int lines)
{
    std::memcpy(to.cosine, from.cosine, sizeof(float) * lines);
    std::memcpy(to.sine, from.sine, sizeof(float) * lines);
}

// Lines N/2 - i, i = 1..N/8 - 1, scaled by i/(N/8): a ramp down to the
// Nyquist line, so the time-domain stages do not see a hard top edge.
void fadetonyquist(Spectrum s, int n)
{
    const int half = n / 2;
    const int eighth = n / 8;
    for (int i = 1; i < eighth; ++i) {
        const float gain = static_cast<float>(i) / eighth;
        s.cosine[half - i] *= gain;
        s.sine[half - i] *= gain;
    }
}

// Divides by the largest absolute sample (left alone when it is below 1e-5).
void normalisepeak(float* smps, int n)
{
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
        peak = std::max(peak, std::fabs(smps[i]));
    if (peak < 0.00001f)
        peak = 1.0f;
    for (int i = 0; i < n; ++i)
        smps[i] /= peak;
}

// Zero for a part whose magnitude is below 1e-6, so that shifted and
// adapted spectra carry no dust into the empty lines.
float dropdust(float v)
{
    return std::fabs(v) < 0.000001f ? 0.0f : v;
}

} // namespace

// Creates the calling thread's work area ahead of time, so that its first build or render does not
// have to allocate one.
void OscilGen::preparethread()
{
    work(synth_oscil_size);
}

// The two spectra must be allocated before setdefaults runs, because it clears them and then
// builds into them.
OscilGen::OscilGen(FFTengine* fft_, Resonance* resonance, MidiLearnParam* location)
    : learn_location(location), oscilsize(synth_oscil_size), fft(fft_), res(resonance)
{
    setpresettype(kPresetType);
    allocspectrum(&basefuncspectrum, oscilsize / 2);
    allocspectrum(&oscilspectrum, oscilsize / 2);
    randseed = 1;
    setdefaults();
}

OscilGen::~OscilGen()
{
    freespectrum(&basefuncspectrum);
    freespectrum(&oscilspectrum);
}

// Resets the parameters and the recorded copies, then builds at once, so the object can be
// rendered as soon as this returns. converttosine also starts from here.
void OscilGen::setdefaults()
{
    std::fill(mag, mag + kHarmonics, kOff);
    std::fill(phase, phase + kHarmonics, kOff);
    // Only the first harmonic sounds: 127 on the linear scale gives a gain of 63/64.
    mag[0] = 127;
    harmonic_mag_type = 0;
    base_function = 0;
    base_function_par = 64;
    base_function_modulation = 0;
    base_function_modulation_par1 = 64;
    base_function_modulation_par2 = 64;
    base_function_modulation_par3 = 32;
    modulation = 0;
    modulation_par1 = 64;
    modulation_par2 = 64;
    modulation_par3 = 32;
    wave_shaping = 64;
    wave_shaping_function = 0;
    filter_type = 0;
    filter_par1 = 64;
    filter_par2 = 64;
    filter_before_wave_shaping = 0;
    spectrum_adjust_type = 0;
    spectrum_adjust_par = 64;
    // The wavetable engine gives every line a random phase of its own, so its
    // oscillator starts with per-harmonic phases on.
    rand = padsynth_mode ? 127 : 64;
    amp_rand_power = 64;
    amp_rand_type = 0;
    harmonic_shift = 0;
    harmonic_shift_first = 0;
    adaptive_harmonics = 0;
    // 128 stands for 30 * 10^(128/128) = 300 Hz in adaptharmonics, and the power of 100 below
    // gives an exponent of exactly 1.
    adaptive_harmonics_base_frequency = 128;
    adaptive_harmonics_power = 100;
    adaptive_harmonics_par = 50;

    std::fill(hmag, hmag + kHarmonics, 0.0f);
    std::fill(hphase, hphase + kHarmonics, 0.0f);
    oldbasefunc = 0;
    oldbasepar = 64;
    oldhmagtype = 0;
    oldwaveshapingfunction = 0;
    oldwaveshaping = 64;
    // Zero is not the key of the defaults (their filter key is 64 * 65536 + 64 = 4194368), so the
    // next render sees a change and rebuilds.
    oldfilterkey = oldadjustkey = 0;
    // These zeros differ from the modulation defaults 64, 64 and 32, which makes the build below
    // call rebuildbase and record the real values.
    oldbasefuncmodulation = oldbasefuncmodulationpar1 = oldbasefuncmodulationpar2 =
        oldbasefuncmodulationpar3 = 0;
    oldharmonicshiftkey = 0;
    oldmodulation = oldmodulationpar1 = oldmodulationpar2 = oldmodulationpar3 = 0;
    zerospectrum(basefuncspectrum, oscilsize / 2);
    zerospectrum(oscilspectrum, oscilsize / 2);
    prepared.store(0, std::memory_order_relaxed);
    buildspectrum();
}

// Packs the four filter settings into separate bytes of one int, so one comparison in render
// notices a change in any of them. With bytes up to 127 the sum stays within 32 bits.
int OscilGen::filterkey() const
{
    return filter_before_wave_shaping * (1 << 24) + filter_par2 * (1 << 16) + filter_type * 256 + filter_par1;
}

int OscilGen::adjustkey() const
{
    return spectrum_adjust_type * 256 + spectrum_adjust_par;
}

// The shift lies between -64 and 64 when read from a file, far less than 256 wide, so the flag
// cannot be confused with it: -1 with the flag set gives 255.
int OscilGen::harmonicshiftkey() const
{
    return harmonic_shift + 256 * harmonic_shift_first;
}

// Recomputes the base spectrum and records the parameters it came from, so buildspectrum does not
// repeat the work. It only marks the oscillator as stale; the caller still has to build.
void OscilGen::rebuildbase()
{
    const int half = oscilsize / 2;
    if (base_function != 0) {
        OscilWork& w = work(oscilsize);
        // The user function (127) samples as a sine: changing its parameter
        // or modulation replaces it.
        samplebasefunction(oscilsize, w.samples.data(), base_function, base_function_par,
                           base_function_modulation, base_function_modulation_par1,
                           base_function_modulation_par2, base_function_modulation_par3);
        w.fft.forward(w.samples.data(), basefuncspectrum);
        // Shapes such as an uneven pulse have a mean value; it is dropped here so that it never
        // reaches the harmonics.
        basefuncspectrum.cosine[0] = 0.0f;
    } else {
        // A sine base needs no stored lines, since buildspectrum writes its harmonics directly.
        zerospectrum(basefuncspectrum, half);
    }
    oldbasefunc = base_function;
    oldbasepar = base_function_par;
    oldbasefuncmodulation = base_function_modulation;
    oldbasefuncmodulationpar1 = base_function_modulation_par1;
    oldbasefuncmodulationpar2 = base_function_modulation_par2;
    oldbasefuncmodulationpar3 = base_function_modulation_par3;
    prepared.store(0, std::memory_order_relaxed);
}

// Runs the stages in order and publishes the result. A caller that finds another build in progress
// returns at once instead of waiting, so the flag must be released on the way out after a
// completed build.
void OscilGen::buildspectrum()
{
    int idle = 0;
    if (!busy.compare_exchange_strong(idle, 1, std::memory_order_acquire))
        return;

    OscilWork& w = work(oscilsize);
    const int half = oscilsize / 2;

    if (oldbasefunc != base_function || oldbasepar != base_function_par ||
        oldbasefuncmodulation != base_function_modulation ||
        oldbasefuncmodulationpar1 != base_function_modulation_par1 ||
        oldbasefuncmodulationpar2 != base_function_modulation_par2 ||
        oldbasefuncmodulationpar3 != base_function_modulation_par3)
        rebuildbase();

    // Divided by the harmonic number because the angle is multiplied by it again below. For
    // harmonic 2 a phase byte of 96 is stored as π/4, and its first base line then turns by π/4 *
    // 2 = π/2.
    for (int i = 0; i < kHarmonics; ++i)
        hphase[i] = static_cast<float>((phase[i] - 64.0) * kPhaseStep / (i + 1));

    for (int i = 0; i < kHarmonics; ++i) {
        // h runs from 0 at the extremes (0, 128) to 1 at the centre 64.
        const double h = 1.0 - std::fabs(mag[i] / 64.0 - 1.0);
        double gain;
        switch (harmonic_mag_type) {
        case 1:
            gain = std::pow(0.01, h); // -40 dB at the quietest step
            break;
        case 2:
            gain = std::pow(0.001, h);
            break;
        case 3:
            gain = std::pow(0.0001, h);
            break;
        case 4:
            gain = std::pow(0.00001, h);
            break;
        default:
            gain = 1.0 - h;
            break;
        }
        // Bytes on either side of 64 mirror each other: 1 and 127 have the same size of gain, but
        // 1 inverts the harmonic.
        if (mag[i] < kOff)
            gain = -gain;
        // The exponential curves end at a small value such as 0.01, not at zero, so the centre has
        // to be silenced explicitly.
        if (mag[i] == kOff)
            gain = 0.0;
        hmag[i] = static_cast<float>(gain);
    }

    Spectrum s = w.build;
    // The buffer still holds the previous build of this thread, and the general case below adds
    // into it.
    zerospectrum(s, half);
    if (base_function == 0) {
        // A sine base: harmonic k is one line of half the gain.
        for (int k = 1; k <= kHarmonics && k < half; ++k) {
            const double g = hmag[k - 1];
            const double off = hphase[k - 1] * k;
            s.cosine[k] = static_cast<float>(-g * std::sin(off) / 2.0);
            s.sine[k] = static_cast<float>(g * std::cos(off) / 2.0);
        }
    } else {
        // Harmonic k gets a copy of the base spectrum stretched by k, each
        // base line j rotated by the harmonic's phase times j.
        for (int k = 1; k <= kHarmonics; ++k) {
            if (mag[k - 1] == kOff)
                continue;
            const double g = hmag[k - 1];
            for (int j = 1; j < half && j * k < half; ++j) {
                const double a = basefuncspectrum.cosine[j];
                const double b = basefuncspectrum.sine[j];
                const double off = hphase[k - 1] * j * k;
                // c and d form a complex factor of size g and angle off; the next two lines are
                // the complex product with the base line a + ib.
                const double c = g * std::cos(off);
                const double d = g * std::sin(off);
                s.cosine[j * k] += static_cast<float>(a * c - b * d);
                s.sine[j * k] += static_cast<float>(b * c + a * d);
            }
        }
    }

    if (harmonic_shift_first)
        harmonicshift(s);
    // Order matters here, because wave shaping creates new lines: a filter placed before it shapes
    // what is distorted, one placed after it also removes lines the distortion added.
    if (filter_before_wave_shaping) {
        spectralfilter(s, oscilsize, filter_type, filter_par1, filter_par2);
        applywaveshaping(s);
    } else {
        applywaveshaping(s);
        spectralfilter(s, oscilsize, filter_type, filter_par1, filter_par2);
    }
    applymodulation(s);
    adjustspectrum(s, oscilsize, spectrum_adjust_type, spectrum_adjust_par);
    if (!harmonic_shift_first)
        harmonicshift(s);
    s.cosine[0] = 0.0f;

    // The stages above worked in this thread's own buffer, so the object's spectrum is overwritten
    // only once the result is complete.
    copyspectrum(s, oscilspectrum, half);
    oldhmagtype = harmonic_mag_type;
    oldharmonicshiftkey = harmonicshiftkey();
    // The release pairs with the acquire load in render: a thread that reads 1 also sees the
    // spectrum copied before it.
    prepared.store(1, std::memory_order_release);
    busy.store(0, std::memory_order_release);
}

void OscilGen::harmonicshift(Spectrum s) const
{
    const int shift = harmonic_shift;
    if (shift == 0)
        return;
    const int half = oscilsize / 2;
    if (shift > 0) {
        // Ascending order, because each line reads from a higher one that must not have been
        // overwritten yet.
        for (int h = 1; h < half; ++h) {
            if (h + shift < half) {
                s.cosine[h] = dropdust(s.cosine[h + shift]);
                s.sine[h] = dropdust(s.sine[h + shift]);
            } else {
                s.cosine[h] = s.sine[h] = 0.0f;
            }
        }
    } else {
        // Descending order for the same reason, since the source now lies below the target.
        for (int h = half - 1; h > 0; --h) {
            if (h + shift >= 1) {
                s.cosine[h] = s.cosine[h + shift];
                s.sine[h] = s.sine[h + shift];
            } else {
                s.cosine[h] = s.sine[h] = 0.0f;
            }
        }
    }
    s.cosine[0] = 0.0f;
}

// Shapes the waveform in the time domain and transforms it back. The settings are recorded before
// the early return, otherwise changing the amount while shaping is off would make every render
// rebuild.
void OscilGen::applywaveshaping(Spectrum s)
{
    oldwaveshapingfunction = wave_shaping_function;
    oldwaveshaping = wave_shaping;
    if (wave_shaping_function == 0)
        return;
    OscilWork& w = work(oscilsize);
    s.cosine[0] = 0.0f;
    fadetonyquist(s, oscilsize);
    w.fft.inverse(s, w.samples.data());
    // With the peak brought to 1, the strength of the distortion depends on the amount byte and
    // not on how many harmonics add up.
    normalisepeak(w.samples.data(), oscilsize);
    waveshape(oscilsize, w.samples.data(), wave_shaping_function, wave_shaping);
    w.fft.forward(w.samples.data(), s);
}

// Reads the finished waveform at positions bent by the chosen modulation, then transforms the
// result back. As in applywaveshaping, the settings are recorded even when the stage is off.
void OscilGen::applymodulation(Spectrum s)
{
    oldmodulation = modulation;
    oldmodulationpar1 = modulation_par1;
    oldmodulationpar2 = modulation_par2;
    oldmodulationpar3 = modulation_par3;
    if (modulation == 0)
        return;

    double p1 = modulation_par1 / 127.0;
    // The offset is centred: 0 gives +0.5 period, 127 gives -0.5, and 64 is almost zero.
    const double p2 = 0.5 - modulation_par2 / 127.0;
    double p3 = modulation_par3 / 127.0;
    switch (modulation) {
    case 1: // Rev
        // The depth, in periods, runs from 0 to 1.27; the middle byte 64 gives about 0.105.
        p1 = (std::pow(2.0, p1 * 7.0) - 1.0) / 100.0;
        p3 = std::floor(std::pow(2.0, p3 * 5.0) - 1.0);
        if (p3 < 0.9999)
            p3 = -1.0;
        break;
    case 2: // Sine
        p1 = (std::pow(2.0, p1 * 7.0) - 1.0) / 100.0;
        p3 = 1.0 + std::floor(std::pow(2.0, p3 * 5.0) - 1.0);
        break;
    case 3: // Pow
        p1 = (std::pow(2.0, p1 * 9.0) - 1.0) / 100.0;
        p3 = 0.01 + (std::pow(2.0, p3 * 16.0) - 1.0) / 10.0;
        break;
    default:
        break;
    }

    OscilWork& w = work(oscilsize);
    const int n = oscilsize;
    s.cosine[0] = 0.0f;
    fadetonyquist(s, n);
    w.fft.inverse(s, w.samples.data());

    // The period with two samples of wrap-around, so that interpolation at
    // the last position reads samples 0 and 1 again.
    float* buf = w.modulated.data();
    // The loop below writes its results into samples while it reads from arbitrary positions, so
    // it needs this separate copy as its source.
    std::copy(w.samples.begin(), w.samples.begin() + n, buf);
    normalisepeak(buf, n);
    buf[n] = buf[0];
    buf[n + 1] = buf[1];

    for (int i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / n;
        switch (modulation) {
        case 1:
            t = t * p3 + std::sin((t + p2) * TWOPI) * p1;
            break;
        case 2:
            t = t + std::sin((t * p3 + p2) * TWOPI) * p1;
            break;
        case 3:
            t = t + std::pow((1.0 - std::cos((t + p2) * TWOPI)) * 0.5, p3) * p1;
            break;
        default:
            break;
        }
        // Subtracting the floor also folds negative positions, which a reversed or deeply
        // modulated phase produces.
        const float x = static_cast<float>((t - std::floor(t)) * n);
        // x may round up to n itself; buf[n] and buf[n + 1] cover it.
        const int j = std::min(static_cast<int>(x), n);
        const float f = x - std::floor(x);
        // Linear interpolation: with n = 1024, a position of 1023.5 averages the last sample and
        // buf[1024], which is the first one again.
        w.samples[i] = buf[j] * (1.0f - f) + buf[j + 1] * f;
    }
    w.fft.forward(w.samples.data(), s);
}

// Moves harmonics to other lines as the pitch changes, so that they stay near fixed frequencies.
// The source is copied first because the target is cleared and refilled in place.
void OscilGen::adaptharmonics(Spectrum s, float freq) const
{
    if (adaptive_harmonics == 0)
        return;
    // converttosine renders with a frequency of -1, and a negative base in the power below would
    // give NaN.
    if (freq < 1.0f)
        freq = 440.0f;
    const int half = oscilsize / 2;
    OscilWork& w = work(oscilsize);
    Spectrum copy = w.adapt;
    copyspectrum(s, copy, half);
    zerospectrum(s, half);
    copy.cosine[0] = copy.sine[0] = 0.0f;

    const double basefreq = 30.0 * std::pow(10.0, adaptive_harmonics_base_frequency / 128.0);
    const double ratio = std::pow(freq / basefreq, (adaptive_harmonics_power + 1) / 101.0);

    if (ratio > 1.0) {
        // Higher notes than the base: harmonics move down, spread over the
        // two nearest lines.
        const double r = 1.0 / ratio;
        // The limit of half - 2 leaves room for the write to line j + 1.
        for (int i = 0; i < half - 2; ++i) {
            const double x = i * r;
            const int j = static_cast<int>(x);
            const float f = static_cast<float>(std::fmod(x, 1.0));
            if (j >= half - 2)
                break;
            s.cosine[j] += copy.cosine[i] * (1.0f - f);
            s.sine[j] += copy.sine[i] * (1.0f - f);
            s.cosine[j + 1] += copy.cosine[i] * f;
            s.sine[j + 1] += copy.sine[i] * f;
        }
    } else {
        // Lower notes: harmonics move up, each line read between two lines.
        const double r = ratio;
        for (int i = 0; i < half - 2; ++i) {
            const double x = i * r;
            const int j = static_cast<int>(x);
            const float f = static_cast<float>(std::fmod(x, 1.0));
            if (j >= half - 2)
                break;
            s.cosine[i] = dropdust(copy.cosine[j] * (1.0f - f) + copy.cosine[j + 1] * f);
            s.sine[i] = dropdust(copy.sine[j] * (1.0f - f) + copy.sine[j + 1] * f);
            if (i == 0) {
                s.cosine[i] *= static_cast<float>(r);
                s.sine[i] *= static_cast<float>(r);
            }
        }
    }
    s.cosine[1] += s.cosine[0];
    s.sine[1] += s.sine[0];
    s.cosine[0] = s.sine[0] = 0.0f;
}

// Takes a share out of every harmonic and gives it back to a selection of them. render calls it
// once for the cosine and once for the sine parts; the weights are the same, so both parts stay
// consistent. Types 0 and 1 do nothing here.
void OscilGen::adaptharmonicspost(float* f, int size) const
{
    if (adaptive_harmonics <= 1 || size <= 0)
        return;
    OscilWork& w = work(oscilsize);
    float* removed = w.removed.data();
    size = std::min(size, static_cast<int>(w.removed.size()));
    // The share removed rises with the parameter: 50 gives 1 - 0.5^1.5, about 0.65, so the
    // harmonics keep 0.35 of their level.
    const float q = static_cast<float>(1.0 - std::pow(1.0 - adaptive_harmonics_par * 0.01, 1.5));
    for (int i = 0; i < size; ++i) {
        removed[i] = f[i] * q;
        f[i] *= 1.0f - q;
    }

    if (adaptive_harmonics == 2) {
        // Square: f[i] is harmonic i + 1, so even i are the odd harmonics.
        for (int i = 0; i < size; i += 2)
            f[i] += removed[i];
        return;
    }
    // Types come in pairs with the same step: 3 and 4 use every second harmonic, 5 and 6 every
    // third.
    const int m = (adaptive_harmonics - 3) / 2 + 2;
    // Odd types only restore harmonics in place, while even types move the removed shares; for
    // type 4 the share of harmonic 3 is added to harmonic 6.
    if (adaptive_harmonics % 2 == 1) {
        // Sub: the multiples of m take back their part, the rest lose it.
        for (int i = 0; i < size; ++i)
            if ((i + 1) % m == 0)
                f[i] += removed[i];
    } else {
        // Add: the part removed from harmonic k goes to harmonic k·m.
        for (int i = 0; i < size / m - 1; ++i)
            f[(i + 1) * m - 1] += removed[i];
    }
}

// Writes one period for a note, or its harmonic magnitudes in wavetable mode, and returns the
// sample offset at which the note may start. A null buffer does nothing and returns 0. The checks
// at the start compare the parameters with the recorded copies and rebuild on a difference; the
// rest changes only this thread's scratch spectrum.
int OscilGen::render(float* out, float freq, int resonance)
{
    if (out == nullptr)
        return 0;

    if (oldbasepar != base_function_par || oldbasefunc != base_function || oldhmagtype != harmonic_mag_type ||
        oldwaveshaping != wave_shaping || oldwaveshapingfunction != wave_shaping_function)
        prepared.store(0, std::memory_order_relaxed);
    const int fkey = filterkey();
    // Unlike the other copies, the filter and adjustment keys are recorded here and not in the
    // build stages.
    if (oldfilterkey != fkey) {
        oldfilterkey = fkey;
        prepared.store(0, std::memory_order_relaxed);
    }
    const int akey = adjustkey();
    if (oldadjustkey != akey) {
        oldadjustkey = akey;
        prepared.store(0, std::memory_order_relaxed);
    }
    if (oldbasefuncmodulation != base_function_modulation ||
        oldbasefuncmodulationpar1 != base_function_modulation_par1 ||
        oldbasefuncmodulationpar2 != base_function_modulation_par2 ||
        oldbasefuncmodulationpar3 != base_function_modulation_par3)
        prepared.store(0, std::memory_order_relaxed);
    if (oldmodulation != modulation || oldmodulationpar1 != modulation_par1 ||
        oldmodulationpar2 != modulation_par2 || oldmodulationpar3 != modulation_par3)
        prepared.store(0, std::memory_order_relaxed);
    if (oldharmonicshiftkey != harmonicshiftkey())
        prepared.store(0, std::memory_order_relaxed);
    if (prepared.load(std::memory_order_acquire) != 1)
        buildspectrum();

    const int n = oscilsize;
    const int half = n / 2;
    OscilWork& w = work(n);
    Spectrum s = w.scratch;

    const double r = randunit();
    // The offset is within ±n; adding 2n before the remainder keeps it from being negative. With
    // rand = 32 and n = 1024 it covers up to half a period either way.
    const int pos = (static_cast<int>((2.0 * r - 1.0) * (rand - 64.0) * n / 64.0) + 2 * n) % n;

    zerospectrum(s, half);
    // Lines from the note's Nyquist frequency up are left out (2 + the number
    // of fundamentals below half the sample rate).
    int nyquist = half;
    if (!padsynth_mode) {
        const double below = 0.5 * synth_sample_rate / std::fabs(static_cast<double>(freq));
        if (below < half)
            nyquist = std::min(2 + static_cast<int>(below), half);
    }
    const int realnyquist = nyquist;
    // Adaptive harmonics can bring high lines down into the audible range, so they need the full
    // spectrum as input; the real limit is applied again afterwards.
    if (adaptive_harmonics != 0)
        nyquist = half;
    for (int i = 1; i < nyquist - 1; ++i) {
        s.cosine[i] = oscilspectrum.cosine[i];
        s.sine[i] = oscilspectrum.sine[i];
    }

    adaptharmonics(s, freq);
    adaptharmonicspost(s.cosine + 1, half - 1);
    adaptharmonicspost(s.sine + 1, half - 1);

    nyquist = realnyquist;
    if (adaptive_harmonics != 0) {
        for (int i = nyquist; i < half; ++i)
            s.cosine[i] = s.sine[i] = 0.0f;
    }

    // Needs a frequency of at least 0, so the conversion to sines, which passes -1, gets unchanged
    // phases.
    if (rand > 64 && freq >= 0.0f && !padsynth_mode) {
        const float depth = (rand - 64.0f) / 64.0f;
        const float range = PI * depth * depth;
        for (int i = 1; i < nyquist - 1; ++i) {
            const double angle = randunit() * i * range;
            const double c = s.cosine[i], sn = s.sine[i];
            const double ca = std::cos(angle), sa = std::sin(angle);
            s.cosine[i] = static_cast<float>(c * ca - sn * sa);
            s.sine[i] = static_cast<float>(sn * ca + c * sa);
        }
    }

    if (freq > 0.1f && !padsynth_mode) {
        // The amplitude pattern repeats for one seed: draw it from the seed,
        // then put the thread's ordinary sequence back on its course.
        const int resume = mrv::random();
        mrv::seedRandom(static_cast<unsigned int>(randseed));
        const double power = amp_rand_power / 127.0;
        // The power is at most 1, so the divisor stays at 0.2 or more.
        const double norm = 1.0 / (1.2 - power);
        switch (amp_rand_type) {
        case 1: {
            // The exponent runs from about 0.26 to 58. Small values leave the lines at similar
            // levels, large ones silence nearly all but a few.
            const double e = std::pow(15.0, power * 2.0 - 0.5);
            for (int i = 1; i < nyquist - 1; ++i) {
                const float g = static_cast<float>(std::pow(randunit(), e) * norm);
                s.cosine[i] *= g;
                s.sine[i] *= g;
            }
            break;
        }
        case 2: {
            const double e = std::pow(15.0, power * 2.0 - 0.5) * 2.0;
            // One draw decides the whole pattern: the gains follow a sine along the line numbers
            // instead of being independent as in type 1.
            const double angle = TWOPI * randunit();
            for (int i = 1; i < nyquist - 1; ++i) {
                const float g = static_cast<float>(std::pow(std::fabs(std::sin(i * angle)), e) * norm);
                s.cosine[i] *= g;
                s.sine[i] *= g;
            }
            break;
        }
        default:
            break;
        }
        mrv::seedRandom(static_cast<unsigned int>(resume + 1));
    }

    // Applied after the random levels and before the energy scaling, so a resonance changes the
    // balance of the lines but not the overall level.
    if (freq > 0.1f && resonance != 0 && res != nullptr)
        res->applytospectrum(nyquist - 1, s.cosine, s.sine, freq);

    // Unit energy over the harmonics: every waveform leaves at the same RMS.
    double sum = 0.0;
    for (int i = 1; i < half; ++i)
        sum += static_cast<double>(s.cosine[i]) * s.cosine[i] + static_cast<double>(s.sine[i]) * s.sine[i];
    // A silent spectrum would otherwise be scaled by a division by zero.
    if (sum < 0.000001)
        sum = 1.0;
    const float scale = static_cast<float>(1.0 / std::sqrt(sum));
    for (int i = 1; i < half; ++i) {
        s.cosine[i] *= scale;
        s.sine[i] *= scale;
    }

    // In this mode out receives half - 1 magnitudes, with harmonic i at index i - 1. With a
    // frequency of 0.1 or less even a wavetable oscillator yields n samples, which converttosine
    // relies on.
    if (padsynth_mode && freq > 0.1f) {
        for (int i = 1; i < half; ++i)
            out[i - 1] = std::sqrt(s.cosine[i] * s.cosine[i] + s.sine[i] * s.sine[i]);
    } else {
        w.fft.inverse(s, out);
        for (int i = 0; i < n; ++i)
            out[i] *= 0.25f;
    }
    // Below 64, rand shifts the whole period; above it, the phases were already turned line by
    // line, so the start stays at 0.
    return rand < 64 ? pos : 0;
}

// Fills spc[0] to spc[n - 2] with magnitudes, of the oscillator when what is 0 and of the base
// function otherwise. It reads the last built spectrum and does not look for changed parameters.
void OscilGen::harmonicspectrum(int n, float* spc, int what)
{
    const int half = oscilsize / 2;
    n = std::min(n, half);
    if (n < 2)
        return;
    for (int i = 1; i < n; ++i) {
        if (what == 0) {
            spc[i - 1] = std::hypot(oscilspectrum.cosine[i], oscilspectrum.sine[i]);
        } else if (base_function == 0) {
            // The stored base spectrum is empty for a sine, so its single line is supplied here.
            spc[i - 1] = i == 1 ? 1.0f : 0.0f;
        } else {
            spc[i - 1] = std::hypot(basefuncspectrum.cosine[i], basefuncspectrum.sine[i]);
        }
    }
    if (what != 0)
        return;

    // Show what a 440 Hz note would get from adaptive harmonics. Harmonic k
    // stands on line k, as in render.
    OscilWork& w = work(oscilsize);
    Spectrum s = w.scratch;
    zerospectrum(s, half);
    // Putting the magnitude in both parts sends them through identical interpolation, so reading
    // back the sine part alone is enough.
    for (int i = 1; i < n; ++i)
        s.cosine[i] = s.sine[i] = spc[i - 1];
    adaptharmonics(s, 440.0f);
    for (int i = 1; i < n; ++i)
        spc[i - 1] = s.sine[i];
    adaptharmonicspost(spc, n - 1);
}

// Gives one period of the base function alone. The sine has no stored spectrum and is sampled
// directly; the others, the user function included, come from an inverse transform.
void OscilGen::basefunctionsamples(float* out)
{
    if (base_function == 0) {
        samplebasefunction(oscilsize, out, 0, base_function_par, base_function_modulation,
                           base_function_modulation_par1, base_function_modulation_par2,
                           base_function_modulation_par3);
        return;
    }
    work(oscilsize).fft.inverse(basefuncspectrum, out);
}

// Makes the current result the new base, to which the harmonics and later stages are then applied
// again.
void OscilGen::useasbasefunction()
{
    copyspectrum(oscilspectrum, basefuncspectrum, oscilsize / 2);
    base_function = kUserBaseFunction;
    // Recorded as already built: otherwise the build would call rebuildbase, which samples a sine
    // for the user function and would overwrite the copied spectrum.
    oldbasefunc = kUserBaseFunction;
    buildspectrum();
}

// Replaces the oscillator by plain sine harmonics that approximate its waveform. It renders and
// analyses first, because setdefaults then discards every parameter the waveform came from.
void OscilGen::converttosine()
{
    const int n = oscilsize;
    const int half = n / 2;
    std::vector<float> smps(n);
    // The frequency of -1 skips random phases, random levels and resonance, and always yields a
    // waveform.
    render(smps.data(), -1.0f, 0);

    OscilWork& w = work(n);
    Spectrum s = w.scratch;
    w.fft.forward(smps.data(), s);
    const int count = std::min(kHarmonics, half - 1);
    float mags[kHarmonics] = {};
    float phases[kHarmonics] = {};
    float largest = 0.0f;
    for (int k = 1; k <= count; ++k) {
        mags[k - 1] = std::hypot(s.cosine[k], s.sine[k]);
        // buildspectrum writes -sin of the angle into the cosine part and cos into the sine part,
        // so this gives the angle with its sign reversed; the subtraction from 64 below reverses
        // it again.
        phases[k - 1] = std::atan2(s.cosine[k], s.sine[k]);
        largest = std::max(largest, mags[k - 1]);
    }
    if (largest < 0.00001f)
        largest = 1.0f;

    setdefaults();
    // Harmonic 128 keeps its defaults. The loudest harmonic would come out
    // at 128, one above what the byte may hold; it is kept at 127.
    for (int k = 1; k <= std::min(count, kHarmonics - 1); ++k) {
        // Inverts the linear scale that setdefaults selected: a harmonic half as strong as the
        // loudest becomes 96, which the build turns into a gain of 0.5. Only positive gains are
        // used, as the phase carries the sign.
        const int m = 64 + static_cast<int>(64.0f * mags[k - 1] / largest);
        mag[k - 1] = static_cast<unsigned char>(std::min(m, 127));
        const int p = 64 - static_cast<int>(64.0 * phases[k - 1] * kInvPi);
        phase[k - 1] = static_cast<unsigned char>(std::min(std::max(p, 0), 127));
        // Harmonics weaker than 1/64 of the loudest truncate to the off value; resetting their
        // phase too lets writexml leave them out.
        if (mag[k - 1] == kOff)
            phase[k - 1] = kOff;
    }
    // setdefaults has already built once, with the default harmonics, so the new ones need a
    // second build.
    buildspectrum();
}

void OscilGen::writexml(XMLwrapper* xml)
{
    xml->putint(kHarmonicMagType, harmonic_mag_type);
    xml->putint(kBaseFunction, base_function);
    xml->putint(kBaseFunctionPar, base_function_par);
    xml->putint(kBaseFunctionModulation, base_function_modulation);
    xml->putint(kBaseFunctionModulationPar1, base_function_modulation_par1);
    xml->putint(kBaseFunctionModulationPar2, base_function_modulation_par2);
    xml->putint(kBaseFunctionModulationPar3, base_function_modulation_par3);
    xml->putint(kModulation, modulation);
    xml->putint(kModulationPar1, modulation_par1);
    xml->putint(kModulationPar2, modulation_par2);
    xml->putint(kModulationPar3, modulation_par3);
    xml->putint(kWaveShaping, wave_shaping);
    xml->putint(kWaveShapingFunction, wave_shaping_function);
    xml->putint(kFilterType, filter_type);
    xml->putint(kFilterPar1, filter_par1);
    xml->putint(kFilterPar2, filter_par2);
    xml->putint(kFilterBeforeWaveShaping, filter_before_wave_shaping);
    xml->putint(kSpectrumAdjustType, spectrum_adjust_type);
    xml->putint(kSpectrumAdjustPar, spectrum_adjust_par);
    xml->putint(kRand, rand);
    xml->putint(kAmpRandType, amp_rand_type);
    xml->putint(kAmpRandPower, amp_rand_power);
    xml->putint(kHarmonicShift, harmonic_shift);
    xml->putbool(kHarmonicShiftFirst, harmonic_shift_first);
    xml->putint(kAdaptiveHarmonics, adaptive_harmonics);
    xml->putint(kAdaptiveHarmonicsBaseFrequency, adaptive_harmonics_base_frequency);
    xml->putint(kAdaptiveHarmonicsPower, adaptive_harmonics_power);

    xml->openbranch(kHarmonicsBranch);
    for (int n = 1; n <= kHarmonics; ++n) {
        // readxml falls back to 64 for a missing magnitude or phase inside an entry, and turns
        // harmonic 1 off when its entry is absent.
        if (mag[n - 1] == kOff && phase[n - 1] == kOff)
            continue;
        xml->openbranchid(kHarmonicBranch, n);
        xml->putint(kMag, mag[n - 1]);
        xml->putint(kPhase, phase[n - 1]);
        xml->closebranch();
    }
    xml->closebranch();

    // A user base cannot be recomputed from the parameters, so its lines are saved; the built-in
    // functions are sampled again on loading.
    if (base_function == kUserBaseFunction) {
        const int half = oscilsize / 2;
        float largest = 0.0f;
        for (int i = 0; i < half; ++i) {
            largest = std::max(largest, std::fabs(basefuncspectrum.cosine[i]));
            largest = std::max(largest, std::fabs(basefuncspectrum.sine[i]));
        }
        if (largest < 1e-8f)
            largest = 1.0f;
        xml->openbranch(kBaseFunctionBranch);
        for (int i = 1; i < half; ++i) {
            // Stored relative to the largest part, so the cut-off below measures 1/100000 of the
            // peak whatever the spectrum's scale.
            const float c = basefuncspectrum.cosine[i] / largest;
            const float s = basefuncspectrum.sine[i] / largest;
            if (std::fabs(c) <= 0.00001f && std::fabs(s) <= 0.00001f)
                continue;
            xml->openbranchid(kBaseHarmonicBranch, i);
            xml->putreal(kCos, c);
            xml->putreal(kSin, s);
            xml->closebranch();
        }
        xml->closebranch();
    }
}

// Passes the present value as the fallback for each parameter. Harmonics from 2 up that have no
// entry keep what they had, so the object should be at its defaults before loading.
void OscilGen::readxml(XMLwrapper* xml)
{
    harmonic_mag_type = xml->getint127(kHarmonicMagType, harmonic_mag_type);
    base_function = xml->getint127(kBaseFunction, base_function);
    base_function_par = xml->getint127(kBaseFunctionPar, base_function_par);
    base_function_modulation = xml->getint127(kBaseFunctionModulation, base_function_modulation);
    base_function_modulation_par1 =
        xml->getint127(kBaseFunctionModulationPar1, base_function_modulation_par1);
    base_function_modulation_par2 =
        xml->getint127(kBaseFunctionModulationPar2, base_function_modulation_par2);
    base_function_modulation_par3 =
        xml->getint127(kBaseFunctionModulationPar3, base_function_modulation_par3);
    modulation = xml->getint127(kModulation, modulation);
    modulation_par1 = xml->getint127(kModulationPar1, modulation_par1);
    modulation_par2 = xml->getint127(kModulationPar2, modulation_par2);
    modulation_par3 = xml->getint127(kModulationPar3, modulation_par3);
    wave_shaping = xml->getint127(kWaveShaping, wave_shaping);
    wave_shaping_function = xml->getint127(kWaveShapingFunction, wave_shaping_function);
    filter_type = xml->getint127(kFilterType, filter_type);
    filter_par1 = xml->getint127(kFilterPar1, filter_par1);
    filter_par2 = xml->getint127(kFilterPar2, filter_par2);
    filter_before_wave_shaping = xml->getint127(kFilterBeforeWaveShaping, filter_before_wave_shaping);
    spectrum_adjust_type = xml->getint127(kSpectrumAdjustType, spectrum_adjust_type);
    spectrum_adjust_par = xml->getint127(kSpectrumAdjustPar, spectrum_adjust_par);
    rand = xml->getint127(kRand, rand);
    amp_rand_type = xml->getint127(kAmpRandType, amp_rand_type);
    amp_rand_power = xml->getint127(kAmpRandPower, amp_rand_power);
    harmonic_shift = xml->getint(kHarmonicShift, harmonic_shift, -64, 64);
    harmonic_shift_first = xml->getbool(kHarmonicShiftFirst, harmonic_shift_first);
    adaptive_harmonics = xml->getint(kAdaptiveHarmonics, adaptive_harmonics, 0, 127);
    adaptive_harmonics_base_frequency =
        xml->getint(kAdaptiveHarmonicsBaseFrequency, adaptive_harmonics_base_frequency, 0, 255);
    adaptive_harmonics_power = xml->getint(kAdaptiveHarmonicsPower, adaptive_harmonics_power, 0, 200);

    if (xml->enter(kHarmonicsBranch)) {
        // A file that leaves harmonic 1 out means it off, not the default.
        mag[0] = phase[0] = kOff;
        for (int n = 1; n <= kHarmonics; ++n) {
            if (!xml->enterid(kHarmonicBranch, n))
                continue;
            mag[n - 1] = xml->getint127(kMag, kOff);
            phase[n - 1] = xml->getint127(kPhase, kOff);
            xml->leave();
        }
        xml->leave();
    }

    // Must come before the stored lines are read: it records the base parameters just loaded, so
    // the next build finds no difference and does not sample a sine over the user spectrum.
    if (base_function != 0)
        rebuildbase();

    if (xml->enter(kBaseFunctionBranch)) {
        const int half = oscilsize / 2;
        // The writer leaves out the lines that are (nearly) zero: start from
        // silence, not from the sine that rebuildbase sampled.
        zerospectrum(basefuncspectrum, half);
        for (int i = 1; i < half; ++i) {
            if (!xml->enterid(kBaseHarmonicBranch, i))
                continue;
            basefuncspectrum.cosine[i] = xml->getreal(kCos, 0.0f);
            basefuncspectrum.sine[i] = xml->getreal(kSin, 0.0f);
            xml->leave();
        }
        xml->leave();
        basefuncspectrum.cosine[0] = 0.0f;
        float largest = 0.0f;
        for (int i = 0; i < half; ++i) {
            largest = std::max(largest, std::fabs(basefuncspectrum.cosine[i]));
            largest = std::max(largest, std::fabs(basefuncspectrum.sine[i]));
        }
        // A nearly silent base is left unscaled instead of being divided by almost zero.
        if (largest >= 1e-8f) {
            for (int i = 0; i < half; ++i) {
                basefuncspectrum.cosine[i] /= largest;
                basefuncspectrum.sine[i] /= largest;
            }
        }
    }
    // Harmonic magnitudes and phases are not among the values render
    // watches: make the next render rebuild from what was read.
    prepared.store(0, std::memory_order_relaxed);
}
