#include "engine/effects/DynamicFilter.h"

#include "engine/core/globals.h"
#include "engine/filters/Filter.h"
#include "engine/parameters/FilterParams.h"

#include <cmath>

namespace {

// Parameter bytes are 0..127. A learned control whose stored range reaches
// beyond that sends larger bytes (the learn table keeps the low 8 bits);
// past 127 the depth and sensing sweep the filter far beyond the ranges
// the controls show. Larger bytes act as 127.
inline unsigned char limitbyte(unsigned char value)
{
    return value > 127 ? 127 : value;
}

// Parameters 0..9 of each preset, applied in column order.
constexpr unsigned char kPresetRows[DynamicFilter::kPresets][DynamicFilter::kParams] = {
    {110, 64, 80, 0, 0, 64, 0, 90, 0, 60}, // WahWah
    {110, 64, 70, 0, 0, 80, 70, 0, 0, 60}, // AutoWah
    {100, 64, 30, 0, 0, 50, 80, 0, 0, 60}, // Sweep
    {110, 64, 80, 0, 0, 64, 0, 64, 0, 60}, // VocalMorph1
    {127, 64, 50, 0, 0, 96, 64, 0, 0, 60}, // VocalMorph2
};

// FilterParams categories.
constexpr unsigned char kAnalog = 0;
constexpr unsigned char kFormant = 1;
constexpr unsigned char kStateVariable = 2;

struct PresetFormant {
    unsigned char freq, amp, q;
};

// The FilterParams fields each preset sets after the defaults.
struct PresetFilter {
    unsigned char category, type, freq, q, stages;
    // Formant presets only (sequencesize 0 leaves the defaults).
    unsigned char sequencesize;
    int formants;    // formants written per vowel
    int numformants; // 0 keeps the default count
    int clearness;   // -1 keeps the default
    PresetFormant vowels[2][3];
};

constexpr PresetFilter kPresetFilters[DynamicFilter::kPresets] = {
    {kAnalog, 2, 45, 64, 1, 0, 0, 0, -1, {}},
    {kStateVariable, 0, 72, 64, 0, 0, 0, 0, -1, {}},
    {kAnalog, 4, 64, 64, 2, 0, 0, 0, -1, {}},
    {kFormant,
     0,
     50,
     70,
     1,
     2,
     3,
     0,
     -1,
     {{{34, 127, 64}, {99, 122, 64}, {108, 112, 64}}, {{61, 127, 64}, {71, 121, 64}, {99, 117, 64}}}},
    {kFormant,
     0,
     64,
     70,
     1,
     2,
     2,
     2,
     0,
     {{{70, 127, 64}, {80, 122, 64}, {0, 0, 0}}, {{20, 127, 64}, {100, 121, 64}, {0, 0, 0}}}},
};

// The filter every preset starts from: low pass, middle frequency and Q.
constexpr unsigned char kDefaultType = 0;
constexpr unsigned char kDefaultFreq = 64;
constexpr unsigned char kDefaultQ = 64;

} // namespace

DynamicFilter::DynamicFilter(bool insertion_, float* wetleft_, float* wetright_,
                             MidiLearnParam* learn_location_, MidiLearnParam* filter_location)
    : Effect(insertion_, wetleft_, wetright_,
             new FilterParams(kDefaultType, kDefaultFreq, kDefaultQ, filter_location), 0, learn_location_),
      ownedparams(filterparams)
{
    selectpreset(0);
    // selectpreset built the filters and the follower starts empty.
    follow1 = follow2 = follow3 = follow4 = 0.0f;
}

DynamicFilter::~DynamicFilter() = default;

void DynamicFilter::setpresetfilter(int npreset)
{
    const PresetFilter& p = kPresetFilters[npreset];
    FilterParams& fp = *filterparams;
    fp.setdefaults();
    fp.category = p.category;
    fp.type = p.type;
    fp.freq = p.freq;
    fp.q = p.q;
    fp.stages = p.stages;
    fp.gain = 64;
    if (p.sequencesize)
        fp.sequence_size = p.sequencesize;
    if (p.numformants)
        fp.num_formants = (unsigned char)p.numformants;
    if (p.clearness >= 0)
        fp.vowel_clearness = (unsigned char)p.clearness;
    for (int v = 0; v < 2; ++v)
        for (int f = 0; f < p.formants; ++f) {
            fp.vowel[v].formant[f].freq = p.vowels[v][f].freq;
            fp.vowel[v].formant[f].amp = p.vowels[v][f].amp;
            fp.vowel[v].formant[f].q = p.vowels[v][f].q;
        }
}

void DynamicFilter::selectpreset(unsigned char npreset)
{
    if (npreset >= kPresets)
        npreset = kPresets - 1;
    for (int n = 0; n < kParams; ++n)
        setparam(n, kPresetRows[npreset][n]);
    setpresetfilter(npreset);
    // A system slot adds its output to the whole mix: half the level.
    if (!insertion)
        setparam(0, (unsigned char)(kPresetRows[npreset][0] / 2));
    preset = npreset;
    rebuildfilters();
}

void DynamicFilter::setvolume(unsigned char value)
{
    Pvolume = value;
    outvolume = value / 127.0f;
    volume = insertion ? outvolume : 1.0f;
}

void DynamicFilter::setampsns(unsigned char value)
{
    Pampsns = value;
    // (v/127)^2.5 * 10 octaves per unit of amplitude; inverted sensing
    // closes the filter as the input grows.
    sensefactor = std::pow(value / 127.0f, 2.5f) * 10.0f;
    if (Pampsnsinv)
        sensefactor = -sensefactor;
    // e^(-10 p9/127) * 0.99: 0.99 (fast) down to about 4.5e-5 per sample.
    smoothfactor = std::exp(-10.0f * Pampsmooth / 127.0f) * 0.99f;
}

void DynamicFilter::setparam(const int& npar, const unsigned char& value)
{
    const unsigned char v = limitbyte(value);
    switch (npar) {
    case 0:
        setvolume(v);
        break;
    case 1:
        Ppanning = v;
        panning = v / 127.0f;
        break;
    case 2:
        lfo.freq = v;
        lfo.refreshparams();
        break;
    case 3:
        lfo.randomness = v;
        lfo.refreshparams();
        break;
    case 4:
        lfo.lfokind = v;
        lfo.refreshparams();
        break;
    case 5:
        lfo.stereo = v;
        lfo.refreshparams();
        break;
    case 6:
        Pdepth = v;
        depth = (v / 127.0f) * (v / 127.0f);
        break;
    case 7:
        setampsns(v);
        break;
    case 8:
        Pampsnsinv = v;
        setampsns(Pampsns);
        break;
    case 9:
        Pampsmooth = v;
        setampsns(Pampsns);
        break;
    default:
        break;
    }
}

unsigned char DynamicFilter::getparam(const int& npar) const
{
    switch (npar) {
    case 0:
        return Pvolume;
    case 1:
        return Ppanning;
    case 2:
        return lfo.freq;
    case 3:
        return lfo.randomness;
    case 4:
        return lfo.lfokind;
    case 5:
        return lfo.stereo;
    case 6:
        return Pdepth;
    case 7:
        return Pampsns;
    case 8:
        return Pampsnsinv;
    case 9:
        return Pampsmooth;
    default:
        return 0;
    }
}

void DynamicFilter::rebuildfilters()
{
    // Both are built before either is replaced, so a failed allocation
    // leaves the working pair in place.
    auto left = std::make_unique<Filter>(filterparams);
    auto right = std::make_unique<Filter>(filterparams);
    leftfilter = std::move(left);
    rightfilter = std::move(right);
}

void DynamicFilter::process(float* smpsl, float* smpsr)
{
    const int n = synth_buffer_size;
    if (filterparams->changed) {
        // The filter editor changed the category, type, stages, gain or the
        // formants: only a new pair of filters takes those.
        filterparams->changed = 0;
        clear();
    }

    float lfoleft, lforight;
    lfo.nextvalues(&lfoleft, &lforight);
    // Up to 5 octaves of sweep.
    lfoleft *= depth * 5.0f;
    lforight *= depth * 5.0f;

    const float freq = filterparams->freqoctaves();
    const float q = filterparams->qvalue();

    for (int i = 0; i < n; ++i) {
        wetleft[i] = smpsl[i];
        wetright[i] = smpsr[i];
        // 1e-10 keeps the follower off denormal numbers in silence.
        follow1 = (std::fabs(smpsl[i]) + std::fabs(smpsr[i])) * 0.5f * smoothfactor +
                  follow1 * (1.0f - smoothfactor) + 1e-10f;
    }

    const float a = std::pow(smoothfactor, 0.2f) * 0.3f;
    follow2 = a * follow1 + (1.0f - a) * follow2;
    follow3 = a * follow2 + (1.0f - a) * follow3;
    follow4 = a * follow3 + (1.0f - a) * follow4;

    const float rms = std::sqrt(follow4) * sensefactor;
    const float frl = leftfilter->pitchtofrequency(freq + lfoleft + rms);
    const float frr = rightfilter->pitchtofrequency(freq + lforight + rms);

    leftfilter->setfrequencyq(frl, q);
    rightfilter->setfrequencyq(frr, q);
    leftfilter->process(wetleft);
    rightfilter->process(wetright);

    for (int i = 0; i < n; ++i) {
        wetleft[i] *= panning;
        wetright[i] *= 1.0f - panning;
    }
}

void DynamicFilter::clear()
{
    rebuildfilters();
    follow1 = follow2 = follow3 = follow4 = 0.0f;
}

void DynamicFilter::resetstate()
{
    if (leftfilter)
        leftfilter->resetstate();
    if (rightfilter)
        rightfilter->resetstate();
    follow1 = follow2 = follow3 = follow4 = 0.0f;
}
