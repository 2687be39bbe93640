/*
 * Turns the settings of a pad voice into a set of looped wavetable samples, and stores, loads and
 * exports them. A build shapes one band profile, takes the oscillator's harmonic strengths, lays
 * them out as a spectrum for each base pitch, gives the lines random phases and transforms the
 * result into a waveform. Finished sets are constant and go live through install, which swaps a
 * shared pointer under two locks and refuses a set whose ticket is older than the installed one.
 * Replaced sets wait in a retired list until nothing else holds them. Loading settings or changing
 * the bandwidth leaves the samples as they are until generatesamples runs or adoptsamples brings
 * in a new set.
 */
#include "engine/parameters/PADnoteParameters.h"

#include "engine/core/CellLock.h"
#include "engine/core/Util.h"
#include "engine/core/XMLwrapper.h"
#include "engine/core/globals.h"
#include "engine/parameters/MidiLearnParam.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr const char* kPresetType = "Ppadsyth";

// Branches.
constexpr const char* kHarmonicProfile = "HARMONIC_PROFILE";
// These strings are the names in the stored form. Changing one makes readxml pass over that branch
// in existing data and keep the values it had.
constexpr const char* kOscil = "OSCIL";
constexpr const char* kResonance = "RESONANCE";
constexpr const char* kHarmonicPosition = "HARMONIC_POSITION";
constexpr const char* kSampleQuality = "SAMPLE_QUALITY";
constexpr const char* kAmplitudeParameters = "AMPLITUDE_PARAMETERS";
constexpr const char* kAmplitudeEnvelope = "AMPLITUDE_ENVELOPE";
constexpr const char* kAmplitudeLfo = "AMPLITUDE_LFO";
constexpr const char* kFrequencyParameters = "FREQUENCY_PARAMETERS";
constexpr const char* kFrequencyEnvelope = "FREQUENCY_ENVELOPE";
constexpr const char* kFrequencyLfo = "FREQUENCY_LFO";
constexpr const char* kFilterParameters = "FILTER_PARAMETERS";
constexpr const char* kFilter = "FILTER";
constexpr const char* kFilterEnvelope = "FILTER_ENVELOPE";
constexpr const char* kFilterLfo = "FILTER_LFO";

// Keys.
constexpr const char* kStereo = "stereo";
constexpr const char* kMode = "mode";
constexpr const char* kBandwidth = "bandwidth";
constexpr const char* kBandwidthScale = "bandwidth_scale";
constexpr const char* kBaseType = "base_type";
constexpr const char* kBasePar1 = "base_par1";
constexpr const char* kFrequencyMultiplier = "frequency_multiplier";
constexpr const char* kModulatorPar1 = "modulator_par1";
constexpr const char* kModulatorFrequency = "modulator_frequency";
constexpr const char* kWidth = "width";
constexpr const char* kAmplitudeMultiplierType = "amplitude_multiplier_type";
constexpr const char* kAmplitudeMultiplierMode = "amplitude_multiplier_mode";
constexpr const char* kAmplitudeMultiplierPar1 = "amplitude_multiplier_par1";
constexpr const char* kAmplitudeMultiplierPar2 = "amplitude_multiplier_par2";
constexpr const char* kAutoscale = "autoscale";
constexpr const char* kOneHalf = "one_half";
constexpr const char* kType = "type";
constexpr const char* kParameter1 = "parameter1";
constexpr const char* kParameter2 = "parameter2";
constexpr const char* kParameter3 = "parameter3";
constexpr const char* kSampleSize = "samplesize";
constexpr const char* kBaseNote = "basenote";
constexpr const char* kOctaves = "octaves";
constexpr const char* kSamplesPerOctave = "samples_per_octave";
constexpr const char* kVolume = "volume";
constexpr const char* kPanning = "panning";
// Used in two branches, for velocity_sensing under the amplitude parameters and for
// filter_velocity_sensing under the filter parameters. Only the enclosing branch tells them apart.
constexpr const char* kVelocitySensing = "velocity_sensing";
constexpr const char* kPunchStrength = "punch_strength";
constexpr const char* kPunchTime = "punch_time";
constexpr const char* kPunchStretch = "punch_stretch";
constexpr const char* kPunchVelocitySensing = "punch_velocity_sensing";
constexpr const char* kFixedFreq = "fixed_freq";
constexpr const char* kFixedFreqEt = "fixed_freq_et";
constexpr const char* kDetune = "detune";
constexpr const char* kCoarseDetune = "coarse_detune";
constexpr const char* kDetuneType = "detune_type";
constexpr const char* kVelocitySensingAmplitude = "velocity_sensing_amplitude";

// The branch a copy for an outside build travels in (never stored).
constexpr const char* kCopyBranch = "PADCOPY";
// Serial numbers of the objects made so far.
std::atomic<std::uint64_t> nextserial{0};

// Export file names: base + kExportInfix + "_%02d" + kExportExtension.
constexpr const char* kExportInfix = "_PADsynth_";
constexpr const char* kExportExtension = ".wav";

// Upper limits applied when values are read. The overtone parameters run to 255, so they cannot go
// through get127 like most other fields.
constexpr int kDetuneMax = 16383;
constexpr int kBandwidthMax = 1000;
constexpr int kOvertoneParMax = 255;
constexpr int kMaxSampleSize = 6; // 2^20 values
// 65.406 Hz: C2, the lowest base note.
constexpr float kLowestBase = 65.406f;
// 1/1200 as the single-precision constant the frequency formulas use.
constexpr float kOneCent = 0.00083333335f;
// Sub-points per profile point: the profile is sampled 16 times finer and
// averaged, so narrow shapes do not alias.
constexpr int kProfileOversampling = 16;
// Harmonics are placed up to just below the Nyquist frequency and from 20 Hz.
constexpr float kHighestFraction = 0.49999f;
constexpr float kLowestHarmonic = 20.0f;
// RMS of every sample value: 50/512, set through 50/(sqrt(2^18/L)*sqrt(sum v^2)).
constexpr double kLevel = 50.0;
// 2^18, the length at which the square root in the gain formula becomes 1. It is a reference only;
// no sample has to be that long.
constexpr double kLevelLength = 262144.0;
// Phase drawn per spectrum line: randunit*6.29 (slightly over a turn).
constexpr double kPhaseSpan = 6.29;

MidiLearnParam* location(const char* name, int loc, int group, int part)
{
    // release() gives up ownership, so whoever receives the raw pointer is responsible for the
    // object.
    return MidiLearnParam::makelocation(name, LearnType::padsynth, loc, group, part).release();
}

// Passing the present value as the fallback is what makes a missing key leave a field unchanged.
unsigned char get127(XMLwrapper* xml, const char* key, unsigned char current)
{
    return static_cast<unsigned char>(xml->getint127(key, current));
}

unsigned char getflag(XMLwrapper* xml, const char* key, unsigned char current)
{
    // Normalises to exactly 0 or 1, whatever non-zero value the field held before.
    return xml->getbool(key, current != 0) ? 1 : 0;
}

template <class T> void putbranch(XMLwrapper* xml, const char* name, T& object)
{
    xml->openbranch(name);
    object.writexml(xml);
    xml->closebranch();
}

// A missing sub-branch leaves the object as it is.
template <class T> void getbranch(XMLwrapper* xml, const char* name, T& object)
{
    // leave() may only follow an enter() that succeeded, otherwise the reader would climb out of
    // the parent branch and the keys after it would be looked up in the wrong place.
    if (xml->enter(name)) {
        object.readxml(xml);
        xml->leave();
    }
}

// 10^((value/1000)^1.1*4)/4 cents: 0.25 at 0, 18.37 at 500, 2500 at 1000.
float bandwidthcents(int value)
{
    const float v = static_cast<float>(std::clamp(value, 0, kBandwidthMax)) / kBandwidthMax;
    return std::pow(10.0f, std::pow(v, 1.1f) * 4.0f) * 0.25f;
}

// Exponent of f/F that widens (or narrows) the band of higher harmonics.
float bandwidthpower(unsigned char scale)
{
    // The band of a harmonic in Hz is that of the fundamental times (f/F)^exponent. At four times
    // the base frequency an exponent of 1 gives four times the width, which is constant in cents,
    // 0.5 gives twice, 0 the same width in Hz, and -0.5 half. Scale 0 and values above 7 take the
    // default of 1.
    switch (scale) {
    case 1:
        return 0.0f;
    case 2:
        return 0.25f;
    case 3:
        return 0.5f;
    case 4:
        return 0.75f;
    case 5:
        return 1.5f;
    case 6:
        return 2.0f;
    case 7:
        return -0.5f;
    default:
        return 1.0f;
    }
}

int samplecount(unsigned char octaves, unsigned char perOctave)
{
    // The stored octave value is one less than the span, so 3 means four octaves. With 2 per
    // octave that makes 8 samples, with code 5 it makes 24, and with code 0 it makes 4 / 2 + 1 =
    // 3.
    const int o = octaves + 1;
    int count;
    switch (perOctave) {
    case 6:
        count = o * 12;
        break;
    case 5:
        count = o * 6;
        break;
    case 0:
        count = o / 2 + 1;
        break; // half a sample per octave
    default:
        // Reached for 1 to 4, where the code is the number itself, and for anything above 6 that a
        // loaded file may hold.
        count = o * perOctave;
        break;
    }
    // The count indexes the fixed array in SampleSet, so it must not pass kMaxSamples; large
    // loaded values such as 128 octaves end here. The lower bound keeps the division by count in
    // buildsamples valid.
    return std::clamp(count, 1, PADnoteParameters::kMaxSamples);
}

// Ties the spectrum's arrays to a scope, so that they are released too when an allocation in
// buildsamples throws. Copying is deleted because two owners would free the same arrays.
struct OwnedSpectrum {
    explicit OwnedSpectrum(int m) { allocspectrum(&s, m); }
    ~OwnedSpectrum() { freespectrum(&s); }
    OwnedSpectrum(const OwnedSpectrum&) = delete;
    OwnedSpectrum& operator=(const OwnedSpectrum&) = delete;
    Spectrum s;
};

// Stores the lowest byte first, as WAV requires, whatever the byte order of the machine. 44100 is
// 0xAC44 and becomes 44 AC 00 00 when four bytes are asked for.
void putle(unsigned char* at, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<unsigned char>(v >> (8 * i));
}

// WavFileWriter: a 16-bit PCM WAV file written through a temporary file in
// the target's folder, renamed over the target only when every write and the
// close succeeded, so a failed export never leaves a broken file behind nor
// destroys one that was there. The export's own helper; GUI thread.
class WavFileWriter {
  public:
    // 12 bytes of RIFF header, 24 of format chunk and 8 of data chunk header. The samples start
    // right behind it.
    static constexpr int kHeaderBytes = 44;

    WavFileWriter() = default;
    ~WavFileWriter() { abandon(); }
    WavFileWriter(const WavFileWriter&) = delete;
    WavFileWriter& operator=(const WavFileWriter&) = delete;

    bool open(const std::string& name, int samplerate, short channelcount)
    {
        // Drops a file left unfinished by an earlier open, so that one writer has at most one
        // temporary file.
        abandon();
        target = name;
        // O_EXCL so that an existing file of that name is never written into.
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            // The process number keeps two running programs apart, and the attempt number steps
            // past leftovers of the same name. Extending the full target name keeps the file in
            // the target's folder, so the later rename stays within one file system.
            temp = name + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
            fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            // Only a name that is already taken is worth another attempt. A missing folder or a
            // lack of permission would fail the same way every time.
            if (fd < 0 && errno != EEXIST)
                break;
        }
        if (fd < 0)
            return false;
        rate = samplerate;
        channels = channelcount;
        count = 0;
        failed = false;
        // The header holds sizes that are known only at the end, so zeros keep its place until
        // finish writes the real one.
        unsigned char zeros[kHeaderBytes] = {};
        put(zeros, sizeof zeros);
        return !failed;
    }

    void writesamples(int n, const short* v)
    {
        if (fd < 0 || n <= 0)
            return;
        // Converts in blocks of 1024 values through a fixed 2048-byte buffer, so a sample of a
        // million values needs no second large allocation and no system call per value.
        unsigned char bytes[2 * 1024];
        for (int done = 0; done < n;) {
            const int chunk = std::min(n - done, 1024);
            for (int i = 0; i < chunk; ++i)
                putle(bytes + 2 * i, static_cast<std::uint16_t>(v[done + i]), 2);
            put(bytes, 2 * static_cast<size_t>(chunk));
            done += chunk;
        }
        count += static_cast<std::uint32_t>(n);
    }

    // Writes the header, closes and renames over the target; true when the
    // target now holds the whole file.
    bool finish()
    {
        // Also the answer after a failed open or a second finish, since the descriptor is then -1.
        if (fd < 0)
            return false;
        const std::uint32_t datasize = count * static_cast<std::uint32_t>(channels) * 2u;
        unsigned char h[kHeaderBytes];
        std::memcpy(h, "RIFF", 4);
        // The RIFF size leaves out its own first 8 bytes, hence 44 - 8 = 36 plus the data. A mono
        // sample of 131072 values has 262144 data bytes and a RIFF size of 262180.
        putle(h + 4, 36u + datasize, 4);
        std::memcpy(h + 8, "WAVEfmt ", 8);
        putle(h + 16, 16, 4);
        putle(h + 20, 1, 2); // PCM
        putle(h + 22, static_cast<std::uint32_t>(channels), 2);
        putle(h + 24, static_cast<std::uint32_t>(rate), 4);
        putle(h + 28, static_cast<std::uint32_t>(rate) * channels * 2u, 4);
        putle(h + 32, static_cast<std::uint32_t>(channels) * 2u, 2);
        putle(h + 34, 16, 2);
        std::memcpy(h + 36, "data", 4);
        putle(h + 40, datasize, 4);
        if (::lseek(fd, 0, SEEK_SET) != 0)
            failed = true;
        put(h, sizeof h);
        // The result of close matters because some file systems report a failed write only here.
        // The descriptor is given up either way, so the destructor does not close it a second
        // time.
        if (::close(fd) != 0)
            failed = true;
        fd = -1;
        // rename replaces an existing target in one step, so a reader sees the old file or the
        // complete new one. If the rename itself fails, the temporary file is removed below.
        if (!failed && std::rename(temp.c_str(), target.c_str()) == 0)
            return true;
        ::unlink(temp.c_str());
        return false;
    }

  private:
    // Writes all n bytes or sets failed. Once failed is set, later calls do nothing, so callers
    // can write a whole sequence and check once at the end.
    void put(const unsigned char* p, size_t n)
    {
        while (!failed && n > 0) {
            // write may take fewer bytes than offered, for which the loop moves on by what was
            // taken. An interruption by a signal has written nothing and is simply repeated.
            const ssize_t w = ::write(fd, p, n);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                failed = true;
                break;
            }
            p += w;
            n -= static_cast<size_t>(w);
        }
    }

    void abandon()
    {
        // After a finish there is nothing left to abandon, so the destructor leaves the completed
        // file alone.
        if (fd < 0)
            return;
        ::close(fd);
        fd = -1;
        ::unlink(temp.c_str());
    }

    std::string target, temp;
    // -1 means that no temporary file is open; the other methods test this before they touch the
    // file.
    int fd = -1;
    int rate = 44100;
    short channels = 1;
    std::uint32_t count = 0; // 16-bit values written
    bool failed = false;
};

// value*32767 truncated, clipped to the 16-bit range (a scaled sample may
// pass full scale: its level is fixed by RMS, not by peak).
short tosample16(float v)
{
    const float x = v * 32767.0f;
    // Written as a negated comparison so that NaN, for which every comparison is false, enters
    // this branch too. Further on, 0.5 becomes 16383 and 1.2 is held at 32767. Without the limits
    // the conversion of a value outside the range of short would be undefined.
    if (!(x > -32767.0f))
        return x != x ? 0 : -32767; // NaN reads as silence
    if (x >= 32767.0f)
        return 32767;
    return static_cast<short>(x);
}

} // namespace

// The serial number is the counter's old value plus one, so the first object gets 1.
PADnoteParameters::PADnoteParameters(FFTengine* fft_, std::mutex* lockcell_, int partindex)
    : fft(fft_), lockcell(lockcell_), part_index(partindex), serialnumber(nextserial.fetch_add(1) + 1),
      oscilsize(synth_oscil_size)
{
    setpresettype(kPresetType);
    const int p = part_index;
    using L = LearnLocation;
    using G = LearnGroup;

    // Must exist before the oscillator, which is handed its raw pointer in the next statement.
    resonance = std::make_unique<Resonance>();
    oscil = std::make_unique<OscilGen>(fft, resonance.get(),
                                       location("PADNote:Oscillator", L::oscillator, G::global, p));
    oscil->padsynth_mode = 1;

    frequency_envelope =
        std::make_unique<EnvelopeParams>(0, 0, location("PadNote:FreqEnv", L::global, G::freqenv, p));
    frequency_envelope->initasrfreq(64, 50, 64, 60);
    frequency_lfo = std::make_unique<LFOParams>(70, 0, 64, 0, 0, 0, 0, 0,
                                                location("PadNote:FreqLFO", L::global, G::freqlfo, p));
    amplitude_envelope =
        std::make_unique<EnvelopeParams>(64, 1, location("PadNote:AmpEnv", L::global, G::ampenv, p));
    amplitude_envelope->initadsrdb(0, 40, 127, 25);
    amplitude_lfo = std::make_unique<LFOParams>(80, 0, 64, 0, 0, 0, 0, 1,
                                                location("PadNote:AmpLFO", L::global, G::amplfo, p));
    filter = std::make_unique<FilterParams>(2, 94, 40, location("PadNote:Filter", L::global, G::filter, p));
    filter_envelope =
        std::make_unique<EnvelopeParams>(0, 1, location("PadNote:FilterEnv", L::global, G::filterenv, p));
    filter_envelope->initadsrfilter(64, 40, 64, 70, 60, 64);
    filter_lfo = std::make_unique<LFOParams>(80, 0, 64, 0, 0, 0, 0, 2,
                                             location("PadNote:FilterLFO", L::global, G::filterlfo, p));

    // An empty set rather than a null pointer, so users of current can look at its entries without
    // testing the pointer first.
    current = std::make_shared<const SampleSet>();
    // Runs last because it calls into all the objects made above and swaps the current set. The
    // qualified name fixes which setdefaults is called while the object is still being
    // constructed.
    PADnoteParameters::setdefaults();
}

PADnoteParameters::~PADnoteParameters()
{
    // Notes are gone by now (the part kills them first); a set one still
    // held would stay alive through its own reference.
    current.reset();
    retired.clear();
}

void PADnoteParameters::setdefaults()
{
    mode = 0;
    base_type = 0;
    base_par1 = 80;
    frequency_multiplier = 0;
    modulator_par1 = 0;
    modulator_frequency = 30;
    width = 127;
    amplitude_multiplier_mode = 0;
    amplitude_multiplier_type = 0;
    amplitude_multiplier_par1 = 80;
    amplitude_multiplier_par2 = 64;
    autoscale = 1;
    one_half = 0;
    // 500 of 1000, which bandwidthcents turns into about 18.37 cents.
    bandwidth = 500;
    bandwidth_scale = 0;
    type = 0;
    parameter1 = 64;
    parameter2 = 64;
    parameter3 = 0;
    // These four give samples of 2^17 = 131072 values around 261.6 Hz, covering four octaves with
    // two samples each, 8 in all.
    samplesize = 3;
    basenote = 4;
    octaves = 3;
    samples_per_octave = 2;
    fixed_freq = 0;
    fixed_freq_et = 0;
    // The middle of the 0 to 16383 range that readxml accepts.
    detune = 8192;
    coarse_detune = 0;
    detune_type = 1;
    stereo = 1;
    panning = 64;
    volume = 90;
    velocity_sensing = 64;
    punch_strength = 0;
    punch_time = 60;
    punch_stretch = 64;
    punch_velocity_sensing = 72;
    velocity_sensing_amplitude = 64;
    filter_velocity_sensing = 64;

    resonance->setdefaults();
    oscil->setdefaults();
    frequency_envelope->setdefaults();
    frequency_lfo->setdefaults();
    amplitude_envelope->setdefaults();
    amplitude_lfo->setdefaults();
    filter->setdefaults();
    filter_envelope->setdefaults();
    filter_lfo->setdefaults();

    // The old samples no longer match the settings, so an empty set takes their place. New ones
    // come only with a later build.
    deletesamples();
}

void PADnoteParameters::deletesamples()
{
    // Taking a ticket of its own makes the deletion count as newer than a build already running.
    // If that build holds ticket 5 and the deletion gets 6, install later refuses the set with
    // ticket 5 and the samples stay deleted.
    const std::uint64_t ticket = buildticket.fetch_add(1) + 1;
    // Named so that the returned sets live until the end of the function and are freed after
    // install has let go of its locks.
    const auto freeable = install(std::make_shared<const SampleSet>(), ticket);
}

// Entry for a set that was built elsewhere, such as from a copyforbuild object. The ticket must
// come from the same counter that generatesamples and deletesamples draw on, or the comparison in
// install has no meaning. The caller receives the sets that can be freed and decides where their
// memory is released.
std::vector<std::shared_ptr<const PADnoteParameters::SampleSet>>
PADnoteParameters::adoptsamples(std::shared_ptr<const SampleSet> fresh, std::uint64_t ticket)
{
    return install(std::move(fresh), ticket);
}

std::unique_ptr<PADnoteParameters> PADnoteParameters::copyforbuild()
{
    // Through the file form, which carries every field the samples depend on.
    XMLwrapper out;
    out.minimal = 0;
    out.openbranch(kCopyBranch);
    // Any field that influences the samples has to be handled by both writexml and readxml; one
    // that is left out would be at its default in the copy, and the copy's samples would sound
    // different.
    writexml(&out);
    out.closebranch();
    // The copy is given no cell mutex, uses the same fft pointer and part index, and gets a serial
    // number of its own. It begins with an empty sample set, since the stored form carries
    // settings and not waveforms.
    auto copy = std::make_unique<PADnoteParameters>(fft, nullptr, part_index);
    XMLwrapper in;
    if (in.loadstring(out.savestring().c_str()) && in.enter(kCopyBranch)) {
        copy->readxml(&in);
        in.leave();
    }
    return copy;
}

std::vector<std::shared_ptr<const PADnoteParameters::SampleSet>>
PADnoteParameters::install(std::shared_ptr<const SampleSet> fresh, std::uint64_t ticket)
{
    // Sets to free once the locks are given back: freeing hundreds of
    // megabytes under the cell would keep the audio thread on its busy path.
    std::vector<std::shared_ptr<const SampleSet>> freeable;
    {
        // The cell lock comes first and swapmutex second, as in exportwav. Taking them in opposite
        // orders in two places could make two threads wait for each other.
        CellLock hold(lockcell);
        std::lock_guard<std::mutex> guard(swapmutex);
        // A set from an older request than the installed one is not used and goes straight to the
        // sets to be freed. Tickets settle the order by when the requests began, not by which
        // build finished first.
        if (ticket < installedticket) {
            freeable.push_back(std::move(fresh));
        } else {
            installedticket = ticket;
            // The replaced set is parked instead of dropped because notes may still be reading it.
            // One that is still held now is looked at again on the next install, so it may stay in
            // memory until then.
            retired.push_back(std::move(current));
            current = std::move(fresh);
        }
        // No note can take a retired set again, so a count of 1 (ours) stays 1.
        for (auto it = retired.begin(); it != retired.end();) {
            if (it->use_count() == 1) {
                // Moved and not copied, so the count stays at 1 and the destruction of the
                // returned vector is what frees the set.
                freeable.push_back(std::move(*it));
                it = retired.erase(it);
            } else {
                ++it;
            }
        }
        // The notes' reads of a set happen before its free without a fence
        // of ours: the set is freed by the last decrement of its count, an
        // acquire-release operation that reads the notes' release decrements.
    }
    return freeable;
}

float PADnoteParameters::setbandwidth(int value)
{
    // Stores the limited value and returns its width in cents, for display or reuse by the caller.
    // The samples keep the former width until they are built again.
    bandwidth = std::clamp(value, 0, kBandwidthMax);
    return bandwidthcents(bandwidth);
}

// Fills n points with the shape of one harmonic's band, scaled to a peak of 1, and returns the
// part of the profile the shape takes up. bandwidthspectrum divides by that part, so the result
// must stay above 0.
float PADnoteParameters::harmonicprofile(float* profile, int n) const
{
    if (n <= 0)
        return 0.5f;
    std::fill(profile, profile + n, 0.0f);
    // This stage alone takes π to eight digits.
    constexpr float pi = 3.1415926f;

    // Steepness of the shape: 1 at a parameter of 127, about 21.7 at the default of 80, and 4096
    // at 0. Larger values give a narrower peak.
    const float base = std::pow(2.0f, (1.0f - base_par1 / 127.0f) * 12.0f);
    // Rounded down to whole numbers from 1 at 0 to 32 at 127, so that a whole number of copies of
    // the shape fits into the profile. The modulator frequency is treated alike, and its default
    // of 30 gives 2.
    const float fmult = std::floor(std::pow(2.0f, frequency_multiplier / 127.0f * 5.0f) + 0.000001f);
    const float mfreq = std::floor(std::pow(2.0f, modulator_frequency / 127.0f * 5.0f) + 0.000001f);
    const float mpar = std::pow(modulator_par1 / 127.0f, 4.0f) * 5.0f / std::sqrt(mfreq);
    const float a1 = std::pow(2.0f, std::pow(amplitude_multiplier_par1 / 127.0f, 2.0f) * 10.0f) - 0.999f;
    // Runs from 0.999 at parameter 0 down to 0.001 at 127, so neither part of a mixture vanishes
    // completely.
    const float a2 = (1.0f - amplitude_multiplier_par2 / 127.0f) * 0.998f + 0.001f;
    // Squeeze factor around the centre. A width of 127 gives about 1.01, and a width of 0 gives
    // about 46, which leaves the shape only a forty-sixth of the profile.
    const float w = std::pow(150.0f / (width + 22.0f), 2.0f);
    // Added to the divisors of the two dividing modes below. It is at least 0.0001, so a shape
    // that reaches 0 does not cause a division by zero.
    const float a2floor = std::pow(a2, 4.0f) * 20.0f + 0.0001f;

    const int subpoints = kProfileOversampling * n;
    for (int i = 0; i < subpoints; ++i) {
        const float x0 = static_cast<float>(i) / subpoints;
        float x = (x0 - 0.5f) * w + 0.5f;
        bool outside = false;
        if (x < 0.0f) {
            x = 0.0f;
            outside = true;
        } else if (x > 1.0f) {
            x = 1.0f;
            outside = true;
        }
        // Runs after the limits have been applied, so x is within 0 to 1 and is mapped onto the
        // upper half of the shape for 1 or the lower half for 2.
        if (one_half == 1)
            x = x * 0.5f + 0.5f;
        else if (one_half == 2)
            x = x * 0.5f;

        // Folds the position into one repeat and maps it to -1 to 1, with the peak at 0. Adding
        // 1000 keeps the argument positive, because fmod would return a negative remainder for a
        // negative one. With a multiplier of 1 and no modulation, x = 0.5 gives y = 0, the middle
        // of the profile.
        const float y = std::fmod(std::sin(x * pi * mfreq) * mpar + x * fmult + 1000.0f, 1.0f) * 2.0f - 1.0f;
        float f;
        switch (base_type) {
        case 1:
            // A rectangle cut from the bell shape at a height of 0.4, so the same parameter
            // controls its width. At the default steepness of 21.7 it reaches to about 0.21 on
            // either side of the centre.
            f = std::exp(-y * y * base) >= 0.4f ? 1.0f : 0.0f;
            break;
        case 2:
            f = std::exp(-std::fabs(y) * std::sqrt(base));
            break;
        default:
            f = std::exp(-y * y * base);
            break;
        }
        // Points outside the squeezed shape are silent; without this they would repeat the value
        // at the edge.
        if (outside)
            f = 0.0f;

        if (amplitude_multiplier_type != 0) {
            // Taken from x0, the position before squeezing, so the width setting does not change
            // the amplitude curve. The curve therefore also covers points where f was just set to
            // 0.
            const float o = 2.0f * x0 - 1.0f;
            float a;
            switch (amplitude_multiplier_type) {
            case 1:
                a = std::exp(-o * o * 10.0f * a1);
                break;
            case 2:
                a = (1.0f + std::cos(pi * o * std::sqrt(a1 * 4.0f + 1.0f))) * 0.5f;
                break;
            case 3:
                a = 1.0f / (std::pow(o * (a1 * 2.0f + 0.8f), 14.0f) + 1.0f);
                break;
            default:
                a = 1.0f;
                break;
            }
            switch (amplitude_multiplier_mode) {
            case 1:
                f = f * (a * (1.0f - a2) + a2);
                break;
            case 2:
                f = f / (a + a2floor);
                break;
            case 3:
                f = a / (f + a2floor);
                break;
            default:
                // A weighted sum. At the default of 64 for the second parameter it is about 0.504
                // of the curve plus 0.496 of the shape.
                f = a * (1.0f - a2) + f * a2;
                break;
            }
        }
        profile[i / kProfileOversampling] += f / kProfileOversampling;
    }

    float peak = 0.0f;
    for (int i = 0; i < n; ++i) {
        profile[i] = std::max(profile[i], 0.0f);
        peak = std::max(peak, profile[i]);
    }
    // An all but silent profile is left as it is instead of being divided by almost nothing.
    if (peak < 0.00001f)
        peak = 1.0f;
    for (int i = 0; i < n; ++i)
        profile[i] /= peak;

    if (!autoscale)
        return 0.5f;
    // Width: how far in from both edges the squared profile sums to 4.
    float sum = 0.0f;
    int k = 0;
    for (; k < n / 2 - 2; ++k) {
        // Adds one point from each edge per step, so k is how far in both sides are practically
        // empty.
        sum += profile[k] * profile[k] + profile[n - k - 1] * profile[n - k - 1];
        if (sum >= 4.0f)
            break;
    }
    // A shape that is strong right at the edges gives 1, and a narrow one in the middle gives a
    // small fraction. The loop stops at n / 2 - 2 at the latest, so for an even n the result is at
    // least 4 / n and not 0.
    return 1.0f - 2.0f * k / n;
}

// Position of overtone n, counted from 1, as a multiple of the base frequency. Every type places
// the first one at 1, so the pitch of the fundamental does not depend on the overtone settings.
float PADnoteParameters::overtonepos(int n) const
{
    const float par1 = std::pow(10.0f, -(1.0f - parameter1 / 255.0f) * 3.0f);
    const float par2 = parameter2 / 255.0f;
    const float par3 = parameter3 / 255.0f;
    const float nf = static_cast<float>(n);
    const float m = nf - 1.0f;
    // First overtone that types 1 and 2 may move, from 1 to 101. The default of 64 for parameter2
    // gives 7.
    const int thresh = static_cast<int>(par2 * par2 * 100.0f) + 1;

    float result;
    switch (type) {
    case 1:
        // The shift grows from 0 at the threshold, so there is no jump. With the defaults overtone
        // 7 stays at 7 and overtone 8 goes to about 8.045.
        result = n < thresh ? nf : 1.0f + m + (m - thresh + 1.0f) * par1 * 8.0f;
        break;
    case 2:
        // The factor of 0.9 leaves the positions rising by at least a tenth per overtone even at
        // the strongest setting, so they do not cross or fall together.
        result = n < thresh ? nf : 1.0f + m - (m - thresh + 1.0f) * par1 * 0.9f;
        break;
    case 3: {
        const float s = par1 * 100.0f + 1.0f;
        result = std::pow(m / s, 1.0f - par2 * 0.8f) * s + 1.0f;
        break;
    }
    case 4:
        result = m * (1.0f - par1) + std::pow(m * 0.1f, par2 * 3.0f + 1.0f) * par1 * 10.0f + 1.0f;
        break;
    case 5:
        result = m + std::sin(m * par2 * par2 * 3.1384510609464003f) * std::sqrt(par1) * 2.0f + 1.0f;
        break;
    case 6: {
        const float e = std::pow(par2 * 2.0f, 2.0f) + 0.1f;
        result = m * std::pow(par1 * std::pow(m * 0.8f, e) + 1.0f, e) + 1.0f;
        break;
    }
    default:
        result = nf;
        break;
    }
    // parameter3 pulls each overtone towards the nearest whole harmonic.
    const float whole = std::floor(result + 0.5f);
    // At 0 the position is kept, at 255 it is fully rounded. Halfway, at 127, a position of 8.045
    // moves to about 8.023.
    return whole + (1.0f - par3) * (result - whole);
}

// Fills the buffer with harmonic strengths scaled to a peak of 1 and returns how many are usable.
// Index 0 is harmonic 1. The buffer must hold oscilsize values although fewer than half of them
// are used afterwards.
int PADnoteParameters::normalisedharmonics(float basefreq, float* harmonics)
{
    const int half = oscilsize / 2;
    // Room for a whole period: a render outside spectrum-only mode writes N.
    std::fill(harmonics, harmonics + oscilsize, 0.0f);
    oscil->render(harmonics, basefreq, 0);
    const int count = half - 1;
    float peak = 0.0f;
    for (int i = 0; i < count; ++i)
        peak = std::max(peak, harmonics[i]);
    // A silent oscillator keeps its near-zero values instead of having them blown up to full
    // strength.
    if (peak < 0.000001f)
        peak = 1.0f;
    for (int i = 0; i < count; ++i)
        harmonics[i] /= peak;
    return count;
}

// Adds one copy of the profile per harmonic to a spectrum whose lines divide the range from 0 to
// the Nyquist frequency evenly. Overlapping bands add up, which is why the array is cleared first.
// The harmonics argument is working space of oscilsize values.
void PADnoteParameters::bandwidthspectrum(float* spectrum, int size, float basefreq, const float* profile,
                                          float profilewidth, float* harmonics)
{
    std::fill(spectrum, spectrum + size, 0.0f);
    const int count = normalisedharmonics(basefreq, harmonics);
    const float nyquist = 0.5f * synth_sample_rate;
    const float cents = bandwidthcents(bandwidth);
    const float power = bandwidthpower(bandwidth_scale);
    // Band of the fundamental in Hz. With 18.37 cents at 261.6 Hz it is about 2.79 Hz, or 5.58 Hz
    // when profilewidth is 0.5. The division makes up for the empty edges of the profile, so that
    // the audible band follows the bandwidth setting and not the shape.
    const float bw0 = (std::pow(2.0f, cents * kOneCent) - 1.0f) * basefreq / profilewidth;

    for (int h = 1; h <= count; ++h) {
        const float f = overtonepos(h) * basefreq;
        if (f > kHighestFraction * synth_sample_rate || f < kLowestHarmonic)
            break;
        // Saves the work for harmonics below a ten-thousandth of the strongest. It is a skip and
        // not an end, since stronger ones may follow.
        if (harmonics[h - 1] < 0.0001f)
            continue;
        const float bw = bw0 * std::pow(f / basefreq, power);
        // Bands wider than 2^40 lines (absurd settings) are held there so the
        // width stays an integer; every line of the sample lies inside anyway.
        const double lines = std::min(static_cast<double>(bw) / nyquist * size, 1099511627776.0);
        // The added 1 makes a band at least one line wide, so the divisions and square roots below
        // do not meet a width of 0. At 44100 Hz with 65536 lines, a band of 5.58 Hz is 16.6 lines
        // and becomes 17.
        const long long w = static_cast<long long>(lines) + 1;
        float amp = harmonics[h - 1];
        if (resonance->enabled)
            amp *= resonance->responseat(f);

        if (w > kProfileSize) {
            // Wider than the profile: each line takes the nearest profile point.
            const float r = std::sqrt(static_cast<float>(kProfileSize) / static_cast<float>(w));
            // Profile points per line. The amplitude factor r is the square root of the same
            // ratio, so spreading a band over more lines lowers each one while the energy of the
            // band stays about equal.
            const double step = static_cast<double>(r) * r;
            const long long c = static_cast<long long>(f / nyquist * size) - w / 2;
            // Limits the loop to lines that exist, because a wide band may begin below 0 or end
            // past the last line. If c is -10, j starts at 10 and the first line written is 0.
            const long long first = std::max(0LL, -c);
            const long long last = std::min(w, static_cast<long long>(size) - c);
            for (long long j = first; j < last; ++j) {
                const int p =
                    static_cast<int>(std::min<long long>(static_cast<long long>(j * step), kProfileSize - 1));
                spectrum[c + j] += amp * profile[p] * r;
            }
        } else {
            // Narrower: every profile point is shared between two lines.
            const float r = std::sqrt(static_cast<float>(w) / kProfileSize);
            // Centre of the band as a fractional line number. Keeping the fraction places narrow
            // bands between lines, so closely tuned harmonics do not snap to the same one.
            const float g = f / nyquist * size;
            for (int j = 0; j < kProfileSize; ++j) {
                const float x = (static_cast<float>(j) / kProfileSize - 0.5f) * static_cast<float>(w) + g;
                const int line = static_cast<int>(x);
                const float frac = std::fmod(x, 1.0f);
                if (line <= 0)
                    continue;
                if (line >= size - 1)
                    break;
                spectrum[line] += amp * profile[j] * r * (1.0f - frac);
                spectrum[line + 1] += amp * profile[j] * r * frac;
            }
        }
    }
}

// Used for the modes other than 0, where harmonics have no band. Each is placed on a single line;
// mode 1 leaves it at that, and the others join the lines into a continuous curve. The profile and
// the bandwidth play no part.
void PADnoteParameters::discretespectrum(float* spectrum, int size, float basefreq, float* harmonics)
{
    std::fill(spectrum, spectrum + size, 0.0f);
    const int count = normalisedharmonics(basefreq, harmonics);
    const float nyquist = 0.5f * synth_sample_rate;
    for (int h = 1; h <= count; ++h) {
        const float f = overtonepos(h) * basefreq;
        if (f > kHighestFraction * synth_sample_rate || f < kLowestHarmonic)
            break;
        float amp = harmonics[h - 1];
        if (resonance->enabled)
            amp *= resonance->responseat(f);
        const int line = static_cast<int>(f / nyquist * size);
        if (line >= 0 && line < size)
            spectrum[line] = amp + 1e-9f; // set, so even a silent harmonic marks its line
    }
    if (mode == 1)
        return;
    // Continous: straight lines between successive marked lines.
    int old = 0;
    for (int k = 1; k < size; ++k) {
        // The threshold lies below the 1e-9 added above, so every placed harmonic counts as a mark
        // while untouched lines of 0 do not. The last line also counts, so that the stretch after
        // the highest harmonic is filled.
        if (spectrum[k] > 1e-10f || k == size - 1) {
            const int delta = k - old;
            const float from = spectrum[old], to = spectrum[k];
            const float idelta = 1.0f / delta;
            // Fills from the old mark up to the line before k, and leaves k intact as the start of
            // the next stretch. From 0.8 to 0.4 over four lines this writes 0.8, 0.7, 0.6 and 0.5.
            for (int i = 0; i < delta; ++i) {
                const float x = idelta * i;
                spectrum[old + i] = from * (1.0f - x) + to * x;
            }
            old = k;
        }
    }
}

bool PADnoteParameters::generatesamples(bool /*lock*/)
{
    // Lets one build run at a time on this object, since a build works with the shared oscillator.
    // The locks that the notes depend on are not held during this long part.
    std::unique_lock<std::mutex> build(buildmutex);
    // Drawn before the build and not after it, so that a deletion or a newer request made in the
    // meantime has the higher ticket and wins.
    const std::uint64_t ticket = buildticket.fetch_add(1) + 1;
    std::shared_ptr<const SampleSet> fresh = buildsamples();
    build.unlock();
    // The build ran out of memory. Nothing is installed, and the unused ticket does no harm
    // because install only compares for order.
    if (!fresh)
        return false;
    // As in deletesamples, the old sets are held here until the function returns, so their memory
    // is released outside the locks.
    const auto freeable = install(std::move(fresh), ticket);
    return true;
}

std::shared_ptr<const PADnoteParameters::SampleSet> PADnoteParameters::buildsamples()
{
    std::shared_ptr<SampleSet> fresh;
    try {
        // From 2^14 = 16384 values at size 0 to 2^20 = 1048576 at size 6. A loaded file may hold
        // up to 127, which has to be limited before the shift.
        const int length = 1 << (std::min<int>(samplesize, kMaxSampleSize) + 14);
        const int lines = length / 2;

        // The oscillator rebuilds by itself only for some of its fields (not
        // the harmonic weights, say); samples are made on request, so make
        // sure they start from what the parameters say now.
        oscil->buildspectrum();

        float profile[kProfileSize];
        // The profile does not depend on the pitch, so one is made for the whole set.
        const float profilewidth = harmonicprofile(profile, kProfileSize);

        // Two steps of basenote make an octave and an odd value adds a fifth: 4 gives 261.6 Hz and
        // 5 gives 392.4 Hz.
        float f0 = kLowestBase * std::pow(2.0f, static_cast<float>(basenote / 2));
        if (basenote % 2 == 1)
            f0 *= 1.5f;
        const int count = samplecount(octaves, samples_per_octave);
        const float span = octaves + 1.0f;
        // With the default 8 samples over 4 octaves this is 3.5. The first sample then lies 1.75
        // octaves below f0, at about 77.8 Hz, the last 1.75 above, at about 880 Hz, and neighbours
        // are half an octave apart.
        const float top = span * (count - 1) / count; // octave offset of the last sample

        // A transform of the build's own, because its length follows the sample size and differs
        // from that of the oscillator's fft.
        FFTengine transform(length);
        OwnedSpectrum freqs(lines);
        std::vector<float> spectrum(lines);
        std::vector<float> harmonics(oscilsize);
        fresh = std::make_shared<SampleSet>();

        for (int j = 0; j < count; ++j) {
            const float a = span * j / count;
            // Centred on f0 in octaves.
            const float freq = f0 * std::pow(2.0f, a - top * 0.5f);
            if (mode == 0)
                bandwidthspectrum(spectrum.data(), lines, freq, profile, profilewidth, harmonics.data());
            else
                discretespectrum(spectrum.data(), lines, freq, harmonics.data());

            std::unique_ptr<float[]> smp(new float[length + kGuardValues]);
            // No constant part, which would only shift the waveform away from zero and use up
            // headroom.
            freqs.s.cosine[0] = 0.0f;
            freqs.s.sine[0] = 0.0f;
            // A random phase per line makes one seamless loop out of the
            // whole spectrum.
            for (int k = 1; k < lines; ++k) {
                const float phase = static_cast<float>(randunit() * kPhaseSpan);
                freqs.s.cosine[k] = spectrum[k] * std::cos(phase);
                freqs.s.sine[k] = spectrum[k] * std::sin(phase);
            }
            // Each line completes a whole number of cycles within the sample's length, which is
            // why the end runs into the beginning without a step.
            transform.inverse(freqs.s, smp.get());

            double sum = 0.0;
            for (int i = 0; i < length; ++i)
                sum += static_cast<double>(smp[i]) * smp[i];
            double rms = std::sqrt(sum);
            // A silent spectrum would lead to a division by zero; a divisor of 1 keeps it silent.
            if (rms < 0.000001)
                rms = 1.0;
            // The variable rms is the root of the plain sum, not of the mean, so the length has to
            // enter here. For 131072 values the scaled squares add up to 1250, whose mean has a
            // root of 0.0977, the same 50/512 as at any other length.
            const float gain = static_cast<float>(kLevel / (std::sqrt(kLevelLength / length) * rms));
            for (int i = 0; i < length; ++i)
                smp[i] *= gain;
            // Repeats the start of the loop behind its end, so that interpolation between
            // neighbouring values can read past the last one without wrapping its index.
            for (int i = 0; i < kGuardValues; ++i)
                smp[length + i] = smp[i];

            // Entries from count upwards keep an empty smp pointer, which is how writewav
            // recognises unused places.
            Sample& entry = fresh->sample[j];
            entry.size = length;
            entry.basefreq = freq;
            entry.smp = std::move(smp);
        }
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "Not enough memory for the wavetable samples; the old samples are kept.\n");
        // Whatever was built so far is released with the local objects. The null result tells
        // generatesamples to leave the installed set alone.
        return nullptr;
    }
    return fresh;
}

int PADnoteParameters::exportwav(const std::string& base)
{
    // Builds first so that the files match the present settings. When that fails no older samples
    // are exported in their place.
    if (!generatesamples(true))
        return 0;
    std::shared_ptr<const SampleSet> set;
    {
        CellLock hold(lockcell);
        std::lock_guard<std::mutex> guard(swapmutex);
        // The extra reference keeps this set alive while the files are written, even if another
        // one is installed meanwhile. The locks cover just the copying of the pointer, so slow
        // disk access does not hold up the notes.
        set = current;
    }
    return writewav(*set, base);
}

// Writes one mono file per filled entry and returns how many were completed. An entry whose file
// cannot be written is left out, and the rest are still tried.
int PADnoteParameters::writewav(const SampleSet& set, const std::string& base)
{
    int written = 0;
    std::vector<short> data;
    for (int k = 0; k < kMaxSamples; ++k) {
        const Sample& entry = set.sample[k];
        if (!entry.smp)
            continue;
        char number[8];
        // Numbered from 1, so a base of pad gives pad_PADsynth__01.wav for the first entry.
        std::snprintf(number, sizeof number, "_%02d", k + 1);
        const std::string name = base + kExportInfix + number + kExportExtension;
        WavFileWriter writer;
        // If opening fails after the temporary file was created, the writer's destructor removes
        // it at the end of this pass.
        if (!writer.open(name, synth_sample_rate, 1))
            continue;
        data.resize(static_cast<size_t>(entry.size));
        for (int i = 0; i < entry.size; ++i)
            data[static_cast<size_t>(i)] = tosample16(entry.smp[i]);
        writer.writesamples(entry.size, data.data());
        if (writer.finish())
            ++written;
    }
    return written;
}

// ---------------------------------------------------------------------------
// file forms

void PADnoteParameters::writexml(XMLwrapper* xml)
{
    xml->PADsynth_used = 1;

    xml->putbool(kStereo, stereo);
    xml->putint(kMode, mode);
    xml->putint(kBandwidth, bandwidth);
    xml->putint(kBandwidthScale, bandwidth_scale);

    // The profile settings have a branch of their own, and readxml has to open the same nesting to
    // find them. A key moved to another level here would no longer be found there.
    xml->openbranch(kHarmonicProfile);
    xml->putint(kBaseType, base_type);
    xml->putint(kBasePar1, base_par1);
    xml->putint(kFrequencyMultiplier, frequency_multiplier);
    xml->putint(kModulatorPar1, modulator_par1);
    xml->putint(kModulatorFrequency, modulator_frequency);
    xml->putint(kWidth, width);
    xml->putint(kAmplitudeMultiplierType, amplitude_multiplier_type);
    xml->putint(kAmplitudeMultiplierMode, amplitude_multiplier_mode);
    xml->putint(kAmplitudeMultiplierPar1, amplitude_multiplier_par1);
    xml->putint(kAmplitudeMultiplierPar2, amplitude_multiplier_par2);
    xml->putbool(kAutoscale, autoscale);
    xml->putint(kOneHalf, one_half);
    xml->closebranch();

    putbranch(xml, kOscil, *oscil);
    putbranch(xml, kResonance, *resonance);

    xml->openbranch(kHarmonicPosition);
    xml->putint(kType, type);
    xml->putint(kParameter1, parameter1);
    xml->putint(kParameter2, parameter2);
    xml->putint(kParameter3, parameter3);
    xml->closebranch();

    xml->openbranch(kSampleQuality);
    xml->putint(kSampleSize, samplesize);
    xml->putint(kBaseNote, basenote);
    xml->putint(kOctaves, octaves);
    xml->putint(kSamplesPerOctave, samples_per_octave);
    xml->closebranch();

    xml->openbranch(kAmplitudeParameters);
    xml->putint(kVolume, volume);
    xml->putint(kPanning, panning);
    xml->putint(kVelocitySensing, velocity_sensing);
    xml->putint(kPunchStrength, punch_strength);
    xml->putint(kPunchTime, punch_time);
    xml->putint(kPunchStretch, punch_stretch);
    xml->putint(kPunchVelocitySensing, punch_velocity_sensing);
    putbranch(xml, kAmplitudeEnvelope, *amplitude_envelope);
    putbranch(xml, kAmplitudeLfo, *amplitude_lfo);
    xml->closebranch();

    xml->openbranch(kFrequencyParameters);
    xml->putint(kFixedFreq, fixed_freq);
    xml->putint(kFixedFreqEt, fixed_freq_et);
    xml->putint(kDetune, detune);
    xml->putint(kCoarseDetune, coarse_detune);
    xml->putint(kDetuneType, detune_type);
    putbranch(xml, kFrequencyEnvelope, *frequency_envelope);
    putbranch(xml, kFrequencyLfo, *frequency_lfo);
    xml->closebranch();

    xml->openbranch(kFilterParameters);
    xml->putint(kVelocitySensingAmplitude, velocity_sensing_amplitude);
    xml->putint(kVelocitySensing, filter_velocity_sensing);
    putbranch(xml, kFilter, *filter);
    putbranch(xml, kFilterEnvelope, *filter_envelope);
    putbranch(xml, kFilterLfo, *filter_lfo);
    xml->closebranch();
}

// Values the data does not contain stay as they are, so reading an incomplete file changes only
// what it names. The samples are not touched; a build has to follow before the new settings are
// heard in them.
void PADnoteParameters::readxml(XMLwrapper* xml)
{
    stereo = getflag(xml, kStereo, stereo);
    // The exception to that rule: without a stored mode the value becomes 0 and does not keep what
    // was set before.
    mode = static_cast<unsigned char>(xml->getint127(kMode, 0));
    bandwidth = xml->getint(kBandwidth, bandwidth, 0, kBandwidthMax);
    bandwidth_scale = get127(xml, kBandwidthScale, bandwidth_scale);

    if (xml->enter(kHarmonicProfile)) {
        base_type = get127(xml, kBaseType, base_type);
        base_par1 = get127(xml, kBasePar1, base_par1);
        frequency_multiplier = get127(xml, kFrequencyMultiplier, frequency_multiplier);
        modulator_par1 = get127(xml, kModulatorPar1, modulator_par1);
        modulator_frequency = get127(xml, kModulatorFrequency, modulator_frequency);
        width = get127(xml, kWidth, width);
        amplitude_multiplier_type = get127(xml, kAmplitudeMultiplierType, amplitude_multiplier_type);
        amplitude_multiplier_mode = get127(xml, kAmplitudeMultiplierMode, amplitude_multiplier_mode);
        amplitude_multiplier_par1 = get127(xml, kAmplitudeMultiplierPar1, amplitude_multiplier_par1);
        amplitude_multiplier_par2 = get127(xml, kAmplitudeMultiplierPar2, amplitude_multiplier_par2);
        autoscale = getflag(xml, kAutoscale, autoscale);
        one_half = get127(xml, kOneHalf, one_half);
        xml->leave();
    }

    getbranch(xml, kOscil, *oscil);
    getbranch(xml, kResonance, *resonance);

    if (xml->enter(kHarmonicPosition)) {
        type = get127(xml, kType, type);
        parameter1 = static_cast<unsigned char>(xml->getint(kParameter1, parameter1, 0, kOvertoneParMax));
        parameter2 = static_cast<unsigned char>(xml->getint(kParameter2, parameter2, 0, kOvertoneParMax));
        parameter3 = static_cast<unsigned char>(xml->getint(kParameter3, parameter3, 0, kOvertoneParMax));
        xml->leave();
    }

    if (xml->enter(kSampleQuality)) {
        // Accepted up to 127 here. buildsamples and samplecount bring the size and the number of
        // samples back into their ranges, so the stored number survives a later save unchanged.
        samplesize = get127(xml, kSampleSize, samplesize);
        basenote = get127(xml, kBaseNote, basenote);
        octaves = get127(xml, kOctaves, octaves);
        samples_per_octave = get127(xml, kSamplesPerOctave, samples_per_octave);
        xml->leave();
    }

    if (xml->enter(kAmplitudeParameters)) {
        volume = get127(xml, kVolume, volume);
        panning = get127(xml, kPanning, panning);
        velocity_sensing = get127(xml, kVelocitySensing, velocity_sensing);
        punch_strength = get127(xml, kPunchStrength, punch_strength);
        punch_time = get127(xml, kPunchTime, punch_time);
        punch_stretch = get127(xml, kPunchStretch, punch_stretch);
        punch_velocity_sensing = get127(xml, kPunchVelocitySensing, punch_velocity_sensing);
        getbranch(xml, kAmplitudeEnvelope, *amplitude_envelope);
        getbranch(xml, kAmplitudeLfo, *amplitude_lfo);
        xml->leave();
    }

    if (xml->enter(kFrequencyParameters)) {
        fixed_freq = get127(xml, kFixedFreq, fixed_freq);
        fixed_freq_et = get127(xml, kFixedFreqEt, fixed_freq_et);
        // The range goes beyond 127, so these two are read with limits of their own, which also
        // fit the unsigned short they are stored in.
        detune = static_cast<unsigned short>(xml->getint(kDetune, detune, 0, kDetuneMax));
        coarse_detune = static_cast<unsigned short>(xml->getint(kCoarseDetune, coarse_detune, 0, kDetuneMax));
        detune_type = get127(xml, kDetuneType, detune_type);
        getbranch(xml, kFrequencyEnvelope, *frequency_envelope);
        getbranch(xml, kFrequencyLfo, *frequency_lfo);
        xml->leave();
    }

    if (xml->enter(kFilterParameters)) {
        velocity_sensing_amplitude = get127(xml, kVelocitySensingAmplitude, velocity_sensing_amplitude);
        // Reads the same key as velocity_sensing above, but inside the filter branch, matching the
        // place where writexml puts it.
        filter_velocity_sensing = get127(xml, kVelocitySensing, filter_velocity_sensing);
        getbranch(xml, kFilter, *filter);
        getbranch(xml, kFilterEnvelope, *filter_envelope);
        getbranch(xml, kFilterLfo, *filter_lfo);
        xml->leave();
    }
}
