/*
 * Holds the settings of the additive engine: one global set and kVoices voices, each with its own
 * oscillators, envelopes, LFOs and filter. The constructor builds the global objects, then the
 * voices, and last fills in the defaults, which touch every object built before. Saving and
 * loading walk the same tree of branches: writexml and readxml handle the global part and pass
 * each voice's branch to writeelementxml and readelementxml. Loading changes settings in place and
 * mostly keeps the current value where a key is missing, so the state before a load matters.
 */
#include "engine/parameters/ADnoteParameters.h"

#include "engine/core/XMLwrapper.h"
#include "engine/parameters/MidiLearnParam.h"

#include <algorithm>
#include <cmath>

// Sizes must stay in ascending order, because unisonsizeindex takes the first entry that is large
// enough. The last element lies outside the kUnisonSizes entries that the lookups use.
const unsigned char ADnoteParameters::unison_sizes[kUnisonSizes + 1] = {1,  2,  3,  4,  5,  6,  8,  10,
                                                                        12, 15, 20, 25, 30, 40, 50, 0};

namespace {

constexpr const char* kPresetType = "Padsyth";

// Branches.
constexpr const char* kAmplitudeParameters = "AMPLITUDE_PARAMETERS";
constexpr const char* kAmplitudeEnvelope = "AMPLITUDE_ENVELOPE";
constexpr const char* kAmplitudeLfo = "AMPLITUDE_LFO";
// Global settings and voices use the same branch names; the voices' branches do not clash with the
// global ones because they sit inside a VOICE branch. Writer and reader share these strings, so
// changing one makes data saved under the old name unreachable.
constexpr const char* kFrequencyParameters = "FREQUENCY_PARAMETERS";
constexpr const char* kFrequencyEnvelope = "FREQUENCY_ENVELOPE";
constexpr const char* kFrequencyLfo = "FREQUENCY_LFO";
constexpr const char* kFilterParameters = "FILTER_PARAMETERS";
constexpr const char* kFilter = "FILTER";
constexpr const char* kFilterEnvelope = "FILTER_ENVELOPE";
constexpr const char* kFilterLfo = "FILTER_LFO";
constexpr const char* kResonance = "RESONANCE";
constexpr const char* kVoice = "VOICE";
constexpr const char* kOscil = "OSCIL";
constexpr const char* kFmParameters = "FM_PARAMETERS";
constexpr const char* kModulator = "MODULATOR";

// Keys.
constexpr const char* kStereo = "stereo";
constexpr const char* kVolume = "volume";
constexpr const char* kPanning = "panning";
// This key stands for several fields, told apart only by the open branch: amplitude sensing, the
// global filter's sensing and the modulator's sensing. The volume key is shared in the same way by
// a voice and its modulator.
constexpr const char* kVelocitySensing = "velocity_sensing";
constexpr const char* kPunchStrength = "punch_strength";
constexpr const char* kPunchTime = "punch_time";
constexpr const char* kPunchStretch = "punch_stretch";
constexpr const char* kPunchVelocitySensing = "punch_velocity_sensing";
constexpr const char* kHarmonicRandomnessGrouping = "harmonic_randomness_grouping";
constexpr const char* kDetune = "detune";
constexpr const char* kCoarseDetune = "coarse_detune";
constexpr const char* kDetuneType = "detune_type";
constexpr const char* kBandwidth = "bandwidth";
constexpr const char* kVelocitySensingAmplitude = "velocity_sensing_amplitude";
constexpr const char* kEnabled = "enabled";
constexpr const char* kType = "type";
constexpr const char* kUnisonSize = "unison_size";
constexpr const char* kUnisonFrequencySpread = "unison_frequency_spread";
constexpr const char* kUnisonStereoSpread = "unison_stereo_spread";
constexpr const char* kUnisonVibratto = "unison_vibratto";
constexpr const char* kUnisonVibrattoSpeed = "unison_vibratto_speed";
constexpr const char* kUnisonInvertPhase = "unison_invert_phase";
constexpr const char* kDelay = "delay";
// The lower-case key is a voice's on/off flag; the upper-case RESONANCE branch holds the shared
// resonance object itself.
constexpr const char* kResonanceKey = "resonance";
constexpr const char* kExtOscil = "ext_oscil";
constexpr const char* kExtFmOscil = "ext_fm_oscil";
constexpr const char* kOscilPhase = "oscil_phase";
constexpr const char* kOscilFmPhase = "oscil_fm_phase";
constexpr const char* kFilterEnabled = "filter_enabled";
constexpr const char* kFilterBypass = "filter_bypass";
constexpr const char* kFmEnabled = "fm_enabled";
constexpr const char* kVolumeMinus = "volume_minus";
constexpr const char* kAmpEnvelopeEnabled = "amp_envelope_enabled";
constexpr const char* kAmpLfoEnabled = "amp_lfo_enabled";
constexpr const char* kFixedFreq = "fixed_freq";
constexpr const char* kFixedFreqEt = "fixed_freq_et";
constexpr const char* kFreqEnvelopeEnabled = "freq_envelope_enabled";
constexpr const char* kFreqLfoEnabled = "freq_lfo_enabled";
constexpr const char* kFilterEnvelopeEnabled = "filter_envelope_enabled";
constexpr const char* kFilterLfoEnabled = "filter_lfo_enabled";
constexpr const char* kInputVoice = "input_voice";
constexpr const char* kVolumeDamp = "volume_damp";

// Detune values span 14 bits, 0 to 2^14 - 1, so the default of 8192 sits at the middle of the
// range.
constexpr int kDetuneMax = 16383;

// Gives up the smart pointer's hold, so the object that receives the raw pointer has to take it
// over. An nvoice of -1 marks a location that belongs to no single voice.
MidiLearnParam* location(const char* name, int loc, int group, int part, int nvoice)
{
    return MidiLearnParam::makelocation(name, LearnType::addsynth, loc, group, part, nvoice).release();
}

// The current value serves as the default, so a missing key changes nothing. The limits also keep
// the result inside what an unsigned short can hold.
unsigned short getdetune(XMLwrapper* xml, const char* key, unsigned short current)
{
    return static_cast<unsigned short>(xml->getint(key, current, 0, kDetuneMax));
}

unsigned char get127(XMLwrapper* xml, const char* key, unsigned char current)
{
    return static_cast<unsigned char>(xml->getint127(key, current));
}

// Reduces the result to 0 or 1: a field that held 5 comes back as 1 even when the key is missing.
unsigned char getflag(XMLwrapper* xml, const char* key, unsigned char current)
{
    return xml->getbool(key, current != 0) ? 1 : 0;
}

// Writes an owned object inside its branch.
template <class T> void putbranch(XMLwrapper* xml, const char* name, T& object)
{
    // Keeping open and close together here means that a caller cannot leave a branch open and
    // shift everything written after it.
    xml->openbranch(name);
    object.writexml(xml);
    xml->closebranch();
}

// Reads an owned object when its branch is there.
template <class T> void getbranch(XMLwrapper* xml, const char* name, T& object)
{
    // leave runs only after a successful enter; without that pairing a missing branch would move
    // the reader one level too far up. The object keeps its settings when the branch is absent.
    if (xml->enter(name)) {
        object.readxml(xml);
        xml->leave();
    }
}

} // namespace

// The FFT engine is kept as a plain pointer and handed to both oscillators of each voice, so it
// must outlive this object.
ADnoteParameters::ADnoteParameters(FFTengine* fft_, int partindex) : fft(fft_), part_index(partindex)
{
    setpresettype(kPresetType);
    const int p = part_index;
    using L = LearnLocation;
    using G = LearnGroup;

    frequency_envelope =
        std::make_unique<EnvelopeParams>(0, 0, location("AddNote:FreqEnv", L::global, G::freqenv, p, -1));
    frequency_envelope->initasrfreq(64, 50, 64, 60);
    // The number just before the location follows the LFO's use, here and in createvoice: 0 for
    // frequency, 1 for amplitude and 2 for filter.
    frequency_lfo = std::make_unique<LFOParams>(70, 0, 64, 0, 0, 0, 0, 0,
                                                location("AddNote:FreqLFO", L::global, G::freqlfo, p, -1));
    amplitude_envelope =
        std::make_unique<EnvelopeParams>(64, 1, location("AddNote:AmpEnv", L::global, G::ampenv, p, -1));
    amplitude_envelope->initadsrdb(0, 40, 127, 25);
    amplitude_lfo = std::make_unique<LFOParams>(80, 0, 64, 0, 0, 0, 0, 1,
                                                location("AddNote:AmpLFO", L::global, G::amplfo, p, -1));
    filter = std::make_unique<FilterParams>(2, 94, 40,
                                            location("ADDNote:GlobalFilter", L::global, G::filter, p, -1));
    filter_envelope =
        std::make_unique<EnvelopeParams>(0, 1, location("AddNote:FilterEnv", L::global, G::filterenv, p, -1));
    filter_envelope->initadsrfilter(64, 40, 64, 70, 60, 64);
    filter_lfo = std::make_unique<LFOParams>(80, 0, 64, 0, 0, 0, 0, 2,
                                             location("AddNote:FilterLFO", L::global, G::filterlfo, p, -1));
    // Has to exist before the voices are created, since createvoice hands its raw pointer to each
    // voice's oscillator.
    resonance = std::make_unique<Resonance>();

    for (int n = 0; n < kVoices; ++n) {
        createvoice(n);
        // setelementdefaults does not touch these two counters, so a later reset to defaults does
        // not put them back to 0.
        voice[n].amp_refresh_count = 0;
        voice[n].unison_refresh_count = 0;
    }
    // Must come last, because it dereferences every object built above. The qualified name fixes
    // the call to this class's own version, which is also the one a constructor would reach.
    ADnoteParameters::setdefaults();
}

ADnoteParameters::~ADnoteParameters()
{
    // Voices go in the destructor's body, before any member is destroyed, so each oscillator ends
    // while the resonance it points to still exists.
    for (int n = 0; n < kVoices; ++n)
        deletevoice(n);
}

// Builds the owned objects of voice n but sets none of its plain fields; setelementdefaults does
// that afterwards. The index is not checked here, so it must lie in 0..kVoices - 1.
void ADnoteParameters::createvoice(int n)
{
    using L = LearnLocation;
    using G = LearnGroup;
    const int p = part_index;
    ADvoiceParameters& v = voice[n];

    MidiLearnParam* osclocation = location("AddNote:Oscillator", L::oscillator, G::global, p, n);
    // The modulator oscillator's group, code and index are never read.
    MidiLearnParam* modlocation = location("AddNote:ModOsc", L::modoscillator, 0, p, n);
    // Only the voice's own oscillator is tied to the shared resonance; the modulator's oscillator
    // gets a null pointer in its place.
    v.oscil = std::make_unique<OscilGen>(fft, resonance.get(), osclocation);
    v.fm_oscil = std::make_unique<OscilGen>(fft, nullptr, modlocation);

    v.amplitude_envelope =
        std::make_unique<EnvelopeParams>(64, 1, location("AddNote:Voice:AmpEnv", L::voice, G::ampenv, p, n));
    v.amplitude_envelope->initadsrdb(0, 100, 127, 100);
    v.amplitude_lfo = std::make_unique<LFOParams>(90, 32, 64, 0, 0, 30, 0, 1,
                                                  location("AddNote:AmpLFO", L::voice, G::amplfo, p, n));
    v.frequency_envelope =
        std::make_unique<EnvelopeParams>(0, 0, location("AddNote:Voice:FreqEnv", L::voice, G::freqenv, p, n));
    v.frequency_envelope->initasrfreq(30, 40, 64, 60);
    v.frequency_lfo = std::make_unique<LFOParams>(50, 40, 0, 0, 0, 0, 0, 0,
                                                  location("AddNote:FreqLFO", L::voice, G::freqlfo, p, n));
    v.filter =
        std::make_unique<FilterParams>(2, 50, 60, location("AddNote:VoiceFilter", L::voice, G::filter, p, n));
    v.filter_envelope = std::make_unique<EnvelopeParams>(
        0, 0, location("AddNote:Voice:FilterEnv", L::voice, G::filterenv, p, n));
    v.filter_envelope->initadsrfilter(90, 70, 40, 70, 10, 40);
    v.filter_lfo = std::make_unique<LFOParams>(50, 20, 64, 0, 0, 0, 0, 2,
                                               location("AddNote:FilterLFO", L::voice, G::filterlfo, p, n));
    v.fm_frequency_envelope = std::make_unique<EnvelopeParams>(
        0, 0, location("AddNote:Voice:FMFreqEnv", L::voice, G::fmfreqenv, p, n));
    v.fm_frequency_envelope->initasrfreq(20, 90, 40, 80);
    v.fm_amplitude_envelope = std::make_unique<EnvelopeParams>(
        64, 1, location("AddNote:Voice:FMAmpEnv", L::voice, G::fmampenv, p, n));
    v.fm_amplitude_envelope->initadsr(80, 90, 127, 100);
}

// Leaves the voice's pointers null. Resetting, saving or loading the voice dereferences them, so
// createvoice has to run again before any of these.
void ADnoteParameters::deletevoice(int n)
{
    ADvoiceParameters& v = voice[n];
    v.oscil.reset();
    v.fm_oscil.reset();
    v.amplitude_envelope.reset();
    v.amplitude_lfo.reset();
    v.frequency_envelope.reset();
    v.frequency_lfo.reset();
    v.filter.reset();
    v.filter_envelope.reset();
    v.filter_lfo.reset();
    v.fm_frequency_envelope.reset();
    v.fm_amplitude_envelope.reset();
}

// Resets the global fields, the objects behind them and then every voice. Nothing is allocated for
// the parameter objects themselves: they are reset in place, so pointers to them stay valid.
void ADnoteParameters::setdefaults()
{
    stereo = 1;
    detune = 8192;
    coarse_detune = 0;
    detune_type = 1;
    // At 64 bandwidthdetunefactor returns exactly 1, so the default leaves bandwidth unscaled.
    bandwidth = 64;
    panning = 64;
    volume = 90;
    velocity_sensing = 64;
    punch_strength = 0;
    punch_time = 60;
    punch_stretch = 64;
    punch_velocity_sensing = 72;
    velocity_sensing_amplitude = 64;
    filter_velocity_sensing = 64;
    harmonic_randomness_grouping = 0;

    frequency_envelope->setdefaults();
    frequency_lfo->setdefaults();
    amplitude_envelope->setdefaults();
    amplitude_lfo->setdefaults();
    filter->setdefaults();
    filter_envelope->setdefaults();
    filter_lfo->setdefaults();
    resonance->setdefaults();

    for (int n = 0; n < kVoices; ++n)
        setelementdefaults(n);
    // Has to follow the loop, which switches every voice off; the defaults thus leave voice 0 as
    // the only one enabled.
    voice[0].enabled = 1;
}

void ADnoteParameters::setelementdefaults(int n)
{
    // An index outside the voices is ignored without notice, as in the other per-voice methods
    // that test it.
    if (n < 0 || n >= kVoices)
        return;
    ADvoiceParameters& v = voice[n];
    v.enabled = 0;
    v.unison_size = 1;
    v.unison_frequency_spread = 60;
    v.unison_stereo_spread = 64;
    v.unison_vibratto = 64;
    v.unison_vibratto_speed = 64;
    v.unison_invert_phase = 0;
    v.type = 0;
    v.delay = 0;
    v.resonance = 1;
    // No voice has index -1, so it stands for no external source, and usedasoscil and
    // usedasfmoscil find no match for a real voice.
    v.ext_oscil = -1;
    v.ext_fm_oscil = -1;
    v.oscil_phase = 64;
    v.oscil_fm_phase = 64;
    v.filter_bypass = 0;
    v.fixed_freq = 0;
    v.fixed_freq_et = 0;
    v.detune = 8192;
    v.coarse_detune = 0;
    v.detune_type = 0;
    v.freq_envelope_enabled = 0;
    v.freq_lfo_enabled = 0;
    v.panning = 64;
    v.volume = 100;
    v.volume_minus = 0;
    v.velocity_sensing = 127;
    v.amp_envelope_enabled = 0;
    v.amp_lfo_enabled = 0;
    v.filter_enabled = 0;
    v.filter_envelope_enabled = 0;
    v.filter_lfo_enabled = 0;
    v.fm_enabled = 0;
    v.input_voice = -1;
    v.fm_volume = 90;
    v.volume_damp = 64;
    v.fm_velocity_sensing = 64;
    v.fm_detune = 8192;
    v.fm_coarse_detune = 0;
    v.fm_detune_type = 0;
    v.fm_freq_envelope_enabled = 0;
    v.fm_amp_envelope_enabled = 0;

    // These calls need the objects made by createvoice, so a voice can be reset only between
    // createvoice and deletevoice.
    v.oscil->setdefaults();
    v.fm_oscil->setdefaults();
    v.amplitude_envelope->setdefaults();
    v.amplitude_lfo->setdefaults();
    v.frequency_envelope->setdefaults();
    v.frequency_lfo->setdefaults();
    v.filter->setdefaults();
    v.filter_envelope->setdefaults();
    v.filter_lfo->setdefaults();
    v.fm_frequency_envelope->setdefaults();
    v.fm_amplitude_envelope->setdefaults();
}

// Maps 0..127 to a factor that is symmetric in octaves around 64. The curve is x * |x|^0.2 * 5
// octaves: 64 gives 1, 0 gives 2^-5 = 1/32, 96 gives x = 0.5 and about 4.5, and 127 gives about
// 30. The absolute value keeps the base of the fractional power from going negative, while the x
// outside carries the sign.
float ADnoteParameters::bandwidthdetunefactor() const
{
    const float x = (bandwidth - 64.0f) / 64.0f;
    return std::pow(2.0f, x * std::pow(std::fabs(x), 0.2f) * 5.0f);
}

// The square gives finer control at small settings: the default 60 yields about 44.6 cents, 127
// yields 2 * 2 * 50 = 200. The index is used unchecked, so the caller must pass a valid voice.
float ADnoteParameters::unisonspreadcents(int n) const
{
    const float s = voice[n].unison_frequency_spread / 127.0f * 2.0f;
    return s * s * 50.0f;
}

int ADnoteParameters::unisonsizeindex(int n) const
{
    if (n < 0 || n >= kVoices)
        return 0;
    const int size = voice[n].unison_size;
    // Picks the first size not below the stored one. A loaded size of 7 is not in the table and
    // gives index 6, which stands for 8; storing that index again would therefore change the voice
    // from 7 to 8.
    for (int i = 0; i < kUnisonSizes; ++i)
        if (unison_sizes[i] >= size)
            return i;
    // Reached when the stored size exceeds every entry; the largest one then stands in for it.
    return kUnisonSizes - 1;
}

// Limits the index at both ends instead of rejecting it: below 0 selects one sub-voice, past the
// end the largest size. Only a bad voice number leaves the setting unchanged.
void ADnoteParameters::setunisonsizeindex(int n, int index)
{
    if (n < 0 || n >= kVoices)
        return;
    if (index < 0)
        voice[n].unison_size = 1;
    else if (index >= kUnisonSizes)
        voice[n].unison_size = unison_sizes[kUnisonSizes - 1];
    else
        voice[n].unison_size = unison_sizes[index];
}

// Tells whether another voice borrows this voice's oscillator. A reference from the voice to
// itself does not count, and the borrowing voice counts even when it is disabled. Pass a real
// index: -1 would match voices that borrow nothing.
bool ADnoteParameters::usedasoscil(int n) const
{
    for (int k = 0; k < kVoices; ++k)
        if (k != n && voice[k].ext_oscil == n)
            return true;
    return false;
}

// Same search for the modulator's oscillator; writeelementxml uses the answer to decide whether
// the modulator settings must be kept.
bool ADnoteParameters::usedasfmoscil(int n) const
{
    for (int k = 0; k < kVoices; ++k)
        if (k != n && voice[k].ext_fm_oscil == n)
            return true;
    return false;
}

// Writes voice n into the branch that the caller has opened. In minimal mode it drops what is
// switched off, otherwise it writes everything; each on/off flag goes out before the optional
// branch it governs.
void ADnoteParameters::writeelementxml(XMLwrapper* xml, int n)
{
    if (n < 0 || n >= kVoices)
        return;
    ADvoiceParameters& v = voice[n];
    const bool full = !xml->minimal;
    const bool fmused = usedasfmoscil(n);

    xml->putbool(kEnabled, v.enabled);
    // The flag alone is enough for an unused voice in minimal mode. If voice 0 is off but voice 2
    // has ext_oscil = 0, voice 0 must still be written, or voice 2 would lose its waveform on
    // loading.
    if (!v.enabled && xml->minimal && !usedasoscil(n) && !fmused)
        return;

    xml->putint(kType, v.type);
    xml->putint(kUnisonSize, v.unison_size);
    xml->putint(kUnisonFrequencySpread, v.unison_frequency_spread);
    xml->putint(kUnisonStereoSpread, v.unison_stereo_spread);
    xml->putint(kUnisonVibratto, v.unison_vibratto);
    xml->putint(kUnisonVibrattoSpeed, v.unison_vibratto_speed);
    xml->putint(kUnisonInvertPhase, v.unison_invert_phase);
    xml->putint(kDelay, v.delay);
    xml->putbool(kResonanceKey, v.resonance);
    xml->putint(kExtOscil, v.ext_oscil);
    xml->putint(kExtFmOscil, v.ext_fm_oscil);
    xml->putint(kOscilPhase, v.oscil_phase);
    xml->putint(kOscilFmPhase, v.oscil_fm_phase);
    xml->putbool(kFilterEnabled, v.filter_enabled);
    xml->putbool(kFilterBypass, v.filter_bypass);
    // Goes out as a number, unlike the flags around it, so values above 1 survive a save;
    // elsewhere it is only compared with 0.
    xml->putint(kFmEnabled, v.fm_enabled);

    putbranch(xml, kOscil, *v.oscil);

    xml->openbranch(kAmplitudeParameters);
    xml->putint(kPanning, v.panning);
    xml->putint(kVolume, v.volume);
    xml->putbool(kVolumeMinus, v.volume_minus);
    xml->putint(kVelocitySensing, v.velocity_sensing);
    xml->putbool(kAmpEnvelopeEnabled, v.amp_envelope_enabled);
    // The flag is already written, so the reader learns that the envelope is off even when its
    // branch is left out.
    if (v.amp_envelope_enabled || full)
        putbranch(xml, kAmplitudeEnvelope, *v.amplitude_envelope);
    xml->putbool(kAmpLfoEnabled, v.amp_lfo_enabled);
    if (v.amp_lfo_enabled || full)
        putbranch(xml, kAmplitudeLfo, *v.amplitude_lfo);
    xml->closebranch();

    xml->openbranch(kFrequencyParameters);
    xml->putbool(kFixedFreq, v.fixed_freq);
    xml->putint(kFixedFreqEt, v.fixed_freq_et);
    xml->putint(kDetune, v.detune);
    xml->putint(kCoarseDetune, v.coarse_detune);
    xml->putint(kDetuneType, v.detune_type);
    xml->putbool(kFreqEnvelopeEnabled, v.freq_envelope_enabled);
    if (v.freq_envelope_enabled || full)
        putbranch(xml, kFrequencyEnvelope, *v.frequency_envelope);
    xml->putbool(kFreqLfoEnabled, v.freq_lfo_enabled);
    if (v.freq_lfo_enabled || full)
        putbranch(xml, kFrequencyLfo, *v.frequency_lfo);
    xml->closebranch();

    // When this whole branch is skipped, the envelope and LFO flags inside it go unsaved too, and
    // a later load leaves those flags as they were.
    if (v.filter_enabled || full) {
        xml->openbranch(kFilterParameters);
        putbranch(xml, kFilter, *v.filter);
        xml->putbool(kFilterEnvelopeEnabled, v.filter_envelope_enabled);
        if (v.filter_envelope_enabled || full)
            putbranch(xml, kFilterEnvelope, *v.filter_envelope);
        xml->putbool(kFilterLfoEnabled, v.filter_lfo_enabled);
        if (v.filter_lfo_enabled || full)
            putbranch(xml, kFilterLfo, *v.filter_lfo);
        xml->closebranch();
    }

    // Another voice may use this modulator's oscillator while modulation is off here, so that case
    // also forces the branch out in minimal mode.
    if (v.fm_enabled != 0 || fmused || full) {
        xml->openbranch(kFmParameters);
        xml->putint(kInputVoice, v.input_voice);
        xml->putint(kVolume, v.fm_volume);
        xml->putint(kVolumeDamp, v.volume_damp);
        xml->putint(kVelocitySensing, v.fm_velocity_sensing);
        xml->putbool(kAmpEnvelopeEnabled, v.fm_amp_envelope_enabled);
        if (v.fm_amp_envelope_enabled || full)
            putbranch(xml, kAmplitudeEnvelope, *v.fm_amplitude_envelope);
        // The nested branch keeps the modulator's detune and envelope flag in a place of their
        // own; the amplitude settings stay one level up, and readelementxml expects the same
        // split.
        xml->openbranch(kModulator);
        xml->putint(kDetune, v.fm_detune);
        xml->putint(kCoarseDetune, v.fm_coarse_detune);
        xml->putint(kDetuneType, v.fm_detune_type);
        xml->putbool(kFreqEnvelopeEnabled, v.fm_freq_envelope_enabled);
        if (v.fm_freq_envelope_enabled || full)
            putbranch(xml, kFrequencyEnvelope, *v.fm_frequency_envelope);
        putbranch(xml, kOscil, *v.fm_oscil);
        xml->closebranch();
        xml->closebranch();
    }
}

// Reads voice n from the branch that the caller has entered. Missing keys and branches mostly keep
// the current settings, which suits the gaps that minimal saves leave.
void ADnoteParameters::readelementxml(XMLwrapper* xml, int n)
{
    if (n < 0 || n >= kVoices)
        return;
    ADvoiceParameters& v = voice[n];

    // An exception to keeping the current value: a voice branch without this key switches the
    // voice off.
    v.enabled = xml->getbool(kEnabled, false) ? 1 : 0;
    v.type = get127(xml, kType, v.type);
    // The note holds at most kMaxUnison sub-voices, whatever a file says.
    v.unison_size = static_cast<unsigned char>(xml->getint(kUnisonSize, v.unison_size, 1, v.kMaxUnison));
    v.unison_frequency_spread = get127(xml, kUnisonFrequencySpread, v.unison_frequency_spread);
    v.unison_stereo_spread = get127(xml, kUnisonStereoSpread, v.unison_stereo_spread);
    v.unison_vibratto = get127(xml, kUnisonVibratto, v.unison_vibratto);
    v.unison_vibratto_speed = get127(xml, kUnisonVibrattoSpeed, v.unison_vibratto_speed);
    v.unison_invert_phase = get127(xml, kUnisonInvertPhase, v.unison_invert_phase);
    v.delay = get127(xml, kDelay, v.delay);
    v.resonance = getflag(xml, kResonanceKey, v.resonance);
    // These two also ignore the current value: without a key the voice goes back to -1 and borrows
    // nothing.
    v.ext_oscil = static_cast<short>(xml->getint(kExtOscil, -1, -1, n));
    v.ext_fm_oscil = static_cast<short>(xml->getint(kExtFmOscil, -1, -1, n));
    v.oscil_phase = get127(xml, kOscilPhase, v.oscil_phase);
    v.oscil_fm_phase = get127(xml, kOscilFmPhase, v.oscil_fm_phase);
    v.filter_enabled = getflag(xml, kFilterEnabled, v.filter_enabled);
    v.filter_bypass = getflag(xml, kFilterBypass, v.filter_bypass);
    v.fm_enabled = get127(xml, kFmEnabled, v.fm_enabled);

    getbranch(xml, kOscil, *v.oscil);

    if (xml->enter(kAmplitudeParameters)) {
        v.panning = get127(xml, kPanning, v.panning);
        v.volume = get127(xml, kVolume, v.volume);
        v.volume_minus = getflag(xml, kVolumeMinus, v.volume_minus);
        v.velocity_sensing = get127(xml, kVelocitySensing, v.velocity_sensing);
        v.amp_envelope_enabled = getflag(xml, kAmpEnvelopeEnabled, v.amp_envelope_enabled);
        // Read whenever the branch exists, whatever the flag says, because a full save also stores
        // the settings of an envelope that is off.
        getbranch(xml, kAmplitudeEnvelope, *v.amplitude_envelope);
        v.amp_lfo_enabled = getflag(xml, kAmpLfoEnabled, v.amp_lfo_enabled);
        getbranch(xml, kAmplitudeLfo, *v.amplitude_lfo);
        xml->leave();
    }

    if (xml->enter(kFrequencyParameters)) {
        v.fixed_freq = getflag(xml, kFixedFreq, v.fixed_freq);
        v.fixed_freq_et = get127(xml, kFixedFreqEt, v.fixed_freq_et);
        v.detune = getdetune(xml, kDetune, v.detune);
        // Coarse detune shares the fine detune's limits, 0..16383, so it does not go through
        // get127.
        v.coarse_detune = getdetune(xml, kCoarseDetune, v.coarse_detune);
        v.detune_type = get127(xml, kDetuneType, v.detune_type);
        v.freq_envelope_enabled = getflag(xml, kFreqEnvelopeEnabled, v.freq_envelope_enabled);
        getbranch(xml, kFrequencyEnvelope, *v.frequency_envelope);
        v.freq_lfo_enabled = getflag(xml, kFreqLfoEnabled, v.freq_lfo_enabled);
        getbranch(xml, kFrequencyLfo, *v.frequency_lfo);
        xml->leave();
    }

    // A minimal save omits this branch when the filter is off. filter_enabled was read earlier,
    // outside it, and so is restored either way.
    if (xml->enter(kFilterParameters)) {
        getbranch(xml, kFilter, *v.filter);
        v.filter_envelope_enabled = getflag(xml, kFilterEnvelopeEnabled, v.filter_envelope_enabled);
        getbranch(xml, kFilterEnvelope, *v.filter_envelope);
        v.filter_lfo_enabled = getflag(xml, kFilterLfoEnabled, v.filter_lfo_enabled);
        getbranch(xml, kFilterLfo, *v.filter_lfo);
        xml->leave();
    }

    if (xml->enter(kFmParameters)) {
        v.input_voice = static_cast<short>(xml->getint(kInputVoice, v.input_voice, -1, n));
        v.fm_volume = get127(xml, kVolume, v.fm_volume);
        v.volume_damp = get127(xml, kVolumeDamp, v.volume_damp);
        v.fm_velocity_sensing = get127(xml, kVelocitySensing, v.fm_velocity_sensing);
        v.fm_amp_envelope_enabled = getflag(xml, kAmpEnvelopeEnabled, v.fm_amp_envelope_enabled);
        getbranch(xml, kAmplitudeEnvelope, *v.fm_amplitude_envelope);
        // The modulator's branch must be left before FM_PARAMETERS; each leave goes with the enter
        // that encloses it.
        if (xml->enter(kModulator)) {
            v.fm_detune = getdetune(xml, kDetune, v.fm_detune);
            v.fm_coarse_detune = getdetune(xml, kCoarseDetune, v.fm_coarse_detune);
            v.fm_detune_type = get127(xml, kDetuneType, v.fm_detune_type);
            v.fm_freq_envelope_enabled = getflag(xml, kFreqEnvelopeEnabled, v.fm_freq_envelope_enabled);
            getbranch(xml, kFrequencyEnvelope, *v.fm_frequency_envelope);
            getbranch(xml, kOscil, *v.fm_oscil);
            xml->leave();
        }
        xml->leave();
    }
}

// Writes the global settings in full whatever the minimal setting, then one branch for each voice;
// trimming happens only inside writeelementxml.
void ADnoteParameters::writexml(XMLwrapper* xml)
{
    xml->putbool(kStereo, stereo);

    xml->openbranch(kAmplitudeParameters);
    xml->putint(kVolume, volume);
    xml->putint(kPanning, panning);
    xml->putint(kVelocitySensing, velocity_sensing);
    xml->putint(kPunchStrength, punch_strength);
    xml->putint(kPunchTime, punch_time);
    xml->putint(kPunchStretch, punch_stretch);
    xml->putint(kPunchVelocitySensing, punch_velocity_sensing);
    xml->putint(kHarmonicRandomnessGrouping, harmonic_randomness_grouping);
    putbranch(xml, kAmplitudeEnvelope, *amplitude_envelope);
    putbranch(xml, kAmplitudeLfo, *amplitude_lfo);
    xml->closebranch();

    xml->openbranch(kFrequencyParameters);
    xml->putint(kDetune, detune);
    xml->putint(kCoarseDetune, coarse_detune);
    xml->putint(kDetuneType, detune_type);
    xml->putint(kBandwidth, bandwidth);
    putbranch(xml, kFrequencyEnvelope, *frequency_envelope);
    putbranch(xml, kFrequencyLfo, *frequency_lfo);
    xml->closebranch();

    xml->openbranch(kFilterParameters);
    // Two separate settings lie side by side here: the first key has a name of its own, the second
    // reuses the general sensing key for filter_velocity_sensing.
    xml->putint(kVelocitySensingAmplitude, velocity_sensing_amplitude);
    xml->putint(kVelocitySensing, filter_velocity_sensing);
    putbranch(xml, kFilter, *filter);
    putbranch(xml, kFilterEnvelope, *filter_envelope);
    putbranch(xml, kFilterLfo, *filter_lfo);
    xml->closebranch();

    putbranch(xml, kResonance, *resonance);

    // Every voice gets its branch, even one cut down to its flag. Loading then switches that voice
    // off explicitly instead of leaving it as it was.
    for (int n = 0; n < kVoices; ++n) {
        xml->openbranchid(kVoice, n);
        writeelementxml(xml, n);
        xml->closebranch();
    }
}

// Loads over the present settings without resetting them first. A caller that wants missing
// entries to take their defaults must run setdefaults before this.
void ADnoteParameters::readxml(XMLwrapper* xml)
{
    stereo = getflag(xml, kStereo, stereo);

    if (xml->enter(kAmplitudeParameters)) {
        volume = get127(xml, kVolume, volume);
        panning = get127(xml, kPanning, panning);
        velocity_sensing = get127(xml, kVelocitySensing, velocity_sensing);
        punch_strength = get127(xml, kPunchStrength, punch_strength);
        punch_time = get127(xml, kPunchTime, punch_time);
        punch_stretch = get127(xml, kPunchStretch, punch_stretch);
        punch_velocity_sensing = get127(xml, kPunchVelocitySensing, punch_velocity_sensing);
        harmonic_randomness_grouping = get127(xml, kHarmonicRandomnessGrouping, harmonic_randomness_grouping);
        getbranch(xml, kAmplitudeEnvelope, *amplitude_envelope);
        getbranch(xml, kAmplitudeLfo, *amplitude_lfo);
        xml->leave();
    }

    if (xml->enter(kFrequencyParameters)) {
        detune = getdetune(xml, kDetune, detune);
        coarse_detune = getdetune(xml, kCoarseDetune, coarse_detune);
        detune_type = get127(xml, kDetuneType, detune_type);
        bandwidth = get127(xml, kBandwidth, bandwidth);
        getbranch(xml, kFrequencyEnvelope, *frequency_envelope);
        getbranch(xml, kFrequencyLfo, *frequency_lfo);
        xml->leave();
    }

    if (xml->enter(kFilterParameters)) {
        velocity_sensing_amplitude = get127(xml, kVelocitySensingAmplitude, velocity_sensing_amplitude);
        filter_velocity_sensing = get127(xml, kVelocitySensing, filter_velocity_sensing);
        getbranch(xml, kFilter, *filter);
        getbranch(xml, kFilterEnvelope, *filter_envelope);
        getbranch(xml, kFilterLfo, *filter_lfo);
        xml->leave();
    }

    getbranch(xml, kResonance, *resonance);

    for (int n = 0; n < kVoices; ++n) {
        // Without a branch for this number the voice stays wholly unchanged, including whether it
        // is enabled; that differs from a branch that is present but lacks the enabled key.
        if (xml->enterid(kVoice, n)) {
            readelementxml(xml, n);
            xml->leave();
        }
    }
}
