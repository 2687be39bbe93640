/*
 * Creates, resets, saves and loads the settings of the subtractive engine: the harmonics with
 * their magnitudes and relative bandwidths, and the amplitude, frequency and filter sections with
 * their envelopes. The constructor makes the envelope and filter objects that the other methods
 * use without a null check. Writing and reading walk the same tree of branches, so a key added to
 * one side needs its partner in the other. A minimal document leaves out silent harmonics and
 * switched-off parts, so loading is meant to follow a reset, as Presets::paste does it.
 */
#include "engine/parameters/SUBnoteParameters.h"

#include "engine/core/XMLwrapper.h"
#include "engine/parameters/MidiLearnParam.h"

namespace {

// Serves as the clipboard type, the branch name and part of the preset file name; changing it
// would cut off presets already saved.
constexpr const char* kPresetType = "Psubsyth";

// Branches.
constexpr const char* kHarmonics = "HARMONICS";
// These branch names and the keys below are the stored format. A renamed one no longer matches
// existing documents, and the value behind it is then not loaded.
constexpr const char* kHarmonic = "HARMONIC";
constexpr const char* kAmplitudeParameters = "AMPLITUDE_PARAMETERS";
constexpr const char* kAmplitudeEnvelope = "AMPLITUDE_ENVELOPE";
constexpr const char* kFrequencyParameters = "FREQUENCY_PARAMETERS";
constexpr const char* kFrequencyEnvelope = "FREQUENCY_ENVELOPE";
constexpr const char* kBandwidthEnvelope = "BANDWIDTH_ENVELOPE";
constexpr const char* kFilterParameters = "FILTER_PARAMETERS";
constexpr const char* kFilter = "FILTER";
constexpr const char* kFilterEnvelope = "FILTER_ENVELOPE";

// Keys.
constexpr const char* kNumStages = "num_stages";
constexpr const char* kHarmonicMagType = "harmonic_mag_type";
constexpr const char* kStart = "start";
constexpr const char* kMag = "mag";
constexpr const char* kRelbw = "relbw";
constexpr const char* kStereo = "stereo";
constexpr const char* kVolume = "volume";
constexpr const char* kPanning = "panning";
constexpr const char* kVelocitySensing = "velocity_sensing";
constexpr const char* kFixedFreq = "fixed_freq";
constexpr const char* kFixedFreqEt = "fixed_freq_et";
constexpr const char* kDetune = "detune";
constexpr const char* kCoarseDetune = "coarse_detune";
constexpr const char* kDetuneType = "detune_type";
constexpr const char* kBandwidth = "bandwidth";
constexpr const char* kBandwidthScale = "bandwidth_scale";
constexpr const char* kFreqEnvelopeEnabled = "freq_envelope_enabled";
constexpr const char* kBandWidthEnvelopeEnabled = "band_width_envelope_enabled";
// Written inside the filter branch, so it switches the filter section alone, not the engine.
constexpr const char* kEnabled = "enabled";
constexpr const char* kFilterVelocitySensing = "filter_velocity_sensing";
constexpr const char* kFilterVelocitySensingAmplitude = "filter_velocity_sensing_amplitude";

// Both detune words are 14 bits.
constexpr int kDetuneMax = 16383;

// release() ends the smart pointer's ownership, so the raw result must go straight to the object
// that is to hold it; this class keeps no copy.
MidiLearnParam* location(const char* name, int group, int part)
{
    return MidiLearnParam::makelocation(name, LearnType::subsynth, LearnLocation::global, group, part)
        .release();
}

unsigned short getdetune(XMLwrapper* xml, const char* key, unsigned short current)
{
    return static_cast<unsigned short>(xml->getint(key, current, 0, kDetuneMax));
}

unsigned char get127(XMLwrapper* xml, const char* key, unsigned char current)
{
    return static_cast<unsigned char>(xml->getint127(key, current));
}

// Turns any non-zero current value into true for the lookup and stores exactly 0 or 1.
unsigned char getflag(XMLwrapper* xml, const char* key, unsigned char current)
{
    return xml->getbool(key, current != 0) ? 1 : 0;
}

template <class T> void putbranch(XMLwrapper* xml, const char* name, T& object)
{
    xml->openbranch(name);
    object.writexml(xml);
    xml->closebranch();
}

// An absent branch leaves the object as it was. leave() runs only after a successful enter(),
// otherwise the reader's position would move out of the parent branch.
template <class T> void getbranch(XMLwrapper* xml, const char* name, T& object)
{
    if (xml->enter(name)) {
        object.readxml(xml);
        xml->leave();
    }
}

} // namespace

SUBnoteParameters::SUBnoteParameters(int partindex) : part_index(partindex)
{
    setpresettype(kPresetType);
    const int p = part_index;
    using G = LearnGroup;

    amplitude_envelope = std::make_unique<EnvelopeParams>(64, 1, location("SubNote:AmpEnv", G::ampenv, p));
    amplitude_envelope->initadsrdb(0, 40, 127, 25);
    frequency_envelope = std::make_unique<EnvelopeParams>(64, 0, location("SubNote:FreqEnv", G::freqenv, p));
    frequency_envelope->initasrfreq(30, 50, 64, 60);
    bandwidth_envelope =
        std::make_unique<EnvelopeParams>(64, 0, location("SubNote:BWEnv", G::bandwidthenv, p));
    bandwidth_envelope->initasrbw(100, 70, 64, 60);
    filter = std::make_unique<FilterParams>(2, 80, 40, location("SubNote:Filter", G::filter, p));
    filter_envelope = std::make_unique<EnvelopeParams>(0, 1, location("SubNote:FilterEnv", G::filterenv, p));
    filter_envelope->initadsrfilter(64, 40, 64, 70, 60, 64);

    // Has to come last, since it dereferences all five objects made above. The class name spells
    // out which version runs: a virtual call from a constructor does not reach a further derived
    // class.
    SUBnoteParameters::setdefaults();
}

SUBnoteParameters::~SUBnoteParameters() = default;

void SUBnoteParameters::setdefaults()
{
    stereo = 1;
    volume = 96;
    panning = 64;
    velocity_sensing = 90;
    // The middle of the 14-bit range 0..16383.
    detune = 8192;
    coarse_detune = 0;
    detune_type = 1;
    freq_envelope_enabled = 0;
    band_width_envelope_enabled = 0;
    enabled = 0;
    filter_velocity_sensing_amplitude = 64;
    filter_velocity_sensing = 64;
    fixed_freq = 0;
    fixed_freq_et = 0;
    num_stages = 2;
    bandwidth = 40;
    harmonic_mag_type = 0;
    for (int i = 0; i < kMaxHarmonics; ++i) {
        mag[i] = 0;
        relbw[i] = 64;
    }
    // Must follow the loop, which clears this entry as well. The default sound is thus the
    // fundamental alone.
    mag[0] = 127;
    bandwidth_scale = 64;
    start = 1;

    // The owned objects are reset in place, not replaced, so pointers to them remain valid.
    amplitude_envelope->setdefaults();
    frequency_envelope->setdefaults();
    bandwidth_envelope->setdefaults();
    filter->setdefaults();
    filter_envelope->setdefaults();
}

void SUBnoteParameters::writexml(XMLwrapper* xml)
{
    // Presets::copy sets minimal to 0 for the clipboard, which makes the document carry the
    // switched-off parts too; for a named preset it leaves the wrapper's own setting.
    const bool full = xml->minimal == 0;

    xml->putint(kNumStages, num_stages);
    xml->putint(kHarmonicMagType, harmonic_mag_type);
    xml->putint(kStart, start);

    xml->openbranch(kHarmonics);
    for (int i = 0; i < kMaxHarmonics; ++i) {
        // The relative bandwidth of a silent harmonic is dropped along with it, so after a reset
        // and a load it is back at 64.
        if (mag[i] == 0 && !full)
            continue;
        // The index is stored as the branch id, so gaps survive: with magnitudes at 0 and 4 only,
        // a minimal document holds two branches, and the reader puts them back at 0 and 4.
        xml->openbranchid(kHarmonic, i);
        xml->putint(kMag, mag[i]);
        xml->putint(kRelbw, relbw[i]);
        xml->closebranch();
    }
    xml->closebranch();

    xml->openbranch(kAmplitudeParameters);
    xml->putbool(kStereo, stereo);
    xml->putint(kVolume, volume);
    xml->putint(kPanning, panning);
    xml->putint(kVelocitySensing, velocity_sensing);
    putbranch(xml, kAmplitudeEnvelope, *amplitude_envelope);
    xml->closebranch();

    xml->openbranch(kFrequencyParameters);
    xml->putbool(kFixedFreq, fixed_freq);
    xml->putint(kFixedFreqEt, fixed_freq_et);
    xml->putint(kDetune, detune);
    xml->putint(kCoarseDetune, coarse_detune);
    xml->putint(kDetuneType, detune_type);
    xml->putint(kBandwidth, bandwidth);
    xml->putint(kBandwidthScale, bandwidth_scale);
    // The flag is written even when the envelope is not, so a reader can tell a switched-off
    // envelope from a missing setting.
    xml->putbool(kFreqEnvelopeEnabled, freq_envelope_enabled);
    if (freq_envelope_enabled || full)
        putbranch(xml, kFrequencyEnvelope, *frequency_envelope);
    xml->putbool(kBandWidthEnvelopeEnabled, band_width_envelope_enabled);
    if (band_width_envelope_enabled || full)
        putbranch(xml, kBandwidthEnvelope, *bandwidth_envelope);
    xml->closebranch();

    xml->openbranch(kFilterParameters);
    xml->putbool(kEnabled, enabled);
    // When the filter is off, a minimal document loses its velocity sensing values as well as the
    // filter and its envelope.
    if (enabled || full) {
        putbranch(xml, kFilter, *filter);
        xml->putint(kFilterVelocitySensing, filter_velocity_sensing);
        xml->putint(kFilterVelocitySensingAmplitude, filter_velocity_sensing_amplitude);
        putbranch(xml, kFilterEnvelope, *filter_envelope);
    }
    xml->closebranch();
}

void SUBnoteParameters::readxml(XMLwrapper* xml)
{
    num_stages = get127(xml, kNumStages, num_stages);
    harmonic_mag_type = get127(xml, kHarmonicMagType, harmonic_mag_type);
    start = get127(xml, kStart, start);

    if (xml->enter(kHarmonics)) {
        // Minimal files leave out unused harmonics, so a present list starts
        // from silence; only the fundamental has a non-zero default.
        mag[0] = 0;
        // Ids that are not in the list keep what the object holds. After setdefaults that is
        // magnitude 0, so stored ids 0 and 4 leave the rest silent; without the reset, earlier
        // magnitudes from index 1 up would go on sounding.
        for (int i = 0; i < kMaxHarmonics; ++i) {
            if (!xml->enterid(kHarmonic, i))
                continue;
            mag[i] = get127(xml, kMag, mag[i]);
            relbw[i] = get127(xml, kRelbw, relbw[i]);
            xml->leave();
        }
        xml->leave();
    }

    if (xml->enter(kAmplitudeParameters)) {
        stereo = getflag(xml, kStereo, stereo);
        volume = get127(xml, kVolume, volume);
        panning = get127(xml, kPanning, panning);
        velocity_sensing = get127(xml, kVelocitySensing, velocity_sensing);
        getbranch(xml, kAmplitudeEnvelope, *amplitude_envelope);
        xml->leave();
    }

    if (xml->enter(kFrequencyParameters)) {
        fixed_freq = getflag(xml, kFixedFreq, fixed_freq);
        // Unlike fixed_freq this is a number from 0 to 127, so it must not go through getflag,
        // which would reduce it to 0 or 1.
        fixed_freq_et = get127(xml, kFixedFreqEt, fixed_freq_et);
        detune = getdetune(xml, kDetune, detune);
        coarse_detune = getdetune(xml, kCoarseDetune, coarse_detune);
        detune_type = get127(xml, kDetuneType, detune_type);
        bandwidth = get127(xml, kBandwidth, bandwidth);
        bandwidth_scale = get127(xml, kBandwidthScale, bandwidth_scale);
        freq_envelope_enabled = getflag(xml, kFreqEnvelopeEnabled, freq_envelope_enabled);
        // Read whatever the flag says: a full document carries the envelope even when it is off,
        // and its settings should come back for when it is switched on.
        getbranch(xml, kFrequencyEnvelope, *frequency_envelope);
        band_width_envelope_enabled = getflag(xml, kBandWidthEnvelopeEnabled, band_width_envelope_enabled);
        getbranch(xml, kBandwidthEnvelope, *bandwidth_envelope);
        xml->leave();
    }

    // Returning early is possible because this is the last section; anything added after it would
    // be skipped for documents without a filter branch.
    if (!xml->enter(kFilterParameters))
        return;
    enabled = getflag(xml, kEnabled, enabled);
    // As with the envelopes above, not tied to the flag. When a minimal document omits the filter,
    // this finds no branch and the present settings stay.
    getbranch(xml, kFilter, *filter);
    filter_velocity_sensing = get127(xml, kFilterVelocitySensing, filter_velocity_sensing);
    filter_velocity_sensing_amplitude =
        get127(xml, kFilterVelocitySensingAmplitude, filter_velocity_sensing_amplitude);
    getbranch(xml, kFilterEnvelope, *filter_envelope);
    xml->leave();
}
