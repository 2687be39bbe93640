#include "engine/core/MidiLearn.h"

#include "engine/core/AutomationHost.h"
#include "engine/core/CellLock.h"
#include "engine/core/Part.h"
#include "engine/core/Util.h"
#include "engine/core/XMLwrapper.h"
#include "engine/effects/EffectMgr.h"
#include "engine/notes/OscilGen.h"
#include "engine/parameters/ADnoteParameters.h"
#include "engine/parameters/EnvelopeParams.h"
#include "engine/parameters/FilterParams.h"
#include "engine/parameters/LFOParams.h"
#include "engine/parameters/PADnoteParameters.h"
#include "engine/parameters/SUBnoteParameters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr char kUnused[] = "[Unused]";
// The table's keys in the "MIDIRL" branch.
constexpr char kCountKey[] = "nComp";
constexpr char kItemBranch[] = "Param";
constexpr char kOptionsBranch[] = "CheckButtons";

constexpr int kVoices = 8;
constexpr int kPartEffects = 6;

// 1/127 in single precision: the step of a user range (see scale). The host's
// 0..1 values are converted apart from it (fromhost, tohost).
constexpr float kStep = 1.0f / 127.0f;

// The low 8 bits of the value truncated toward zero, as byte parameters take
// a scaled value; values past any integer range (a damaged user range) keep
// the limit.
unsigned char tobyte(double value)
{
    const double t = std::trunc(std::clamp(value, -2147483648.0, 2147483647.0));
    return static_cast<unsigned char>(static_cast<long long>(t) & 0xFF);
}

// lo + (hi - lo)·v·(1/127); v counts down from the top of an inverted range
// (max below min). The product is rounded to single precision: 1/127 as a
// float is a little below the true step, and only the float product brings
// 64 of 0..127 back to exactly 64 (in double it truncates to 63).
double scale(int v, float min, float max)
{
    const float lo = std::min(min, max);
    const float hi = std::max(min, max);
    const int vv = max >= min ? v : MidiLearn::kMaxValue - v;
    const float step = (hi - lo) * static_cast<float>(vv) * kStep;
    return static_cast<double>(lo) + static_cast<double>(step);
}

// Where an item's value lands, found the same way for a write and for the
// read that tells the host the current setting: one byte, the LFO frequency,
// a part's volume or panning (through its setters, which do their own
// work), or an effect parameter (through the slot). Null everywhere when the
// item names nothing of this engine.
struct Target {
    unsigned char* byte = nullptr;
    float* real = nullptr;
    // The part whose setter `code` writes `byte`.
    Part* part = nullptr;
    // The slot whose parameter `code` is read and written.
    EffectMgr* effect = nullptr;
    int code = 0;
    // Set to 10 after a write, so that sounding notes re-read the value.
    std::atomic<int>* countdown = nullptr;
    // Set to 1 after a write: the dynamic filter rebuilds its filter.
    unsigned char* changed = nullptr;

    bool found() const { return byte || real || effect; }
    bool operator==(const Target& o) const
    {
        return byte == o.byte && real == o.real && effect == o.effect && (!effect || code == o.code);
    }
};

Target bytetarget(unsigned char& field, std::atomic<int>* countdown = nullptr)
{
    Target t;
    t.byte = &field;
    t.countdown = countdown;
    return t;
}

// The envelope field that code `code` of envelope group `group` names.
Target envelopetarget(EnvelopeParams* env, int group, int code)
{
    if (!env)
        return {};
    switch (group) {
    case LearnGroup::ampenv:
    case LearnGroup::fmampenv:
        switch (code) {
        case AmpEnvCode::A_dt:
            return bytetarget(env->A_dt);
        case AmpEnvCode::D_dt:
            return bytetarget(env->D_dt);
        case AmpEnvCode::R_dt:
            return bytetarget(env->R_dt);
        case AmpEnvCode::S_val:
            return bytetarget(env->S_val);
        case AmpEnvCode::Str:
            return bytetarget(env->env_stretch);
        default:
            return {};
        }
    case LearnGroup::freqenv:
    case LearnGroup::bandwidthenv:
    case LearnGroup::fmfreqenv:
        switch (code) {
        case FreqEnvCode::A_val:
            return bytetarget(env->A_val);
        case FreqEnvCode::A_dt:
            return bytetarget(env->A_dt);
        case FreqEnvCode::R_val:
            return bytetarget(env->R_val);
        case FreqEnvCode::R_dt:
            return bytetarget(env->R_dt);
        case FreqEnvCode::Str:
            return bytetarget(env->env_stretch);
        default:
            return {};
        }
    case LearnGroup::filterenv:
        switch (code) {
        case FilterEnvCode::A_val:
            return bytetarget(env->A_val);
        case FilterEnvCode::A_dt:
            return bytetarget(env->A_dt);
        case FilterEnvCode::D_val:
            return bytetarget(env->D_val);
        case FilterEnvCode::D_dt:
            return bytetarget(env->D_dt);
        case FilterEnvCode::R_dt:
            return bytetarget(env->R_dt);
        case FilterEnvCode::R_val:
            return bytetarget(env->R_val);
        case FilterEnvCode::Str:
            return bytetarget(env->env_stretch);
        default:
            return {};
        }
    default:
        return {};
    }
}

Target lfotarget(LFOParams* lfo, int code)
{
    if (!lfo)
        return {};
    // Sounding notes re-read frequency, depth, delay and stretch only.
    std::atomic<int>* countdown = &lfo->refresh_count;
    switch (code) {
    case LFOCode::Freq: {
        Target t;
        t.real = &lfo->freq;
        t.countdown = countdown;
        return t;
    }
    case LFOCode::Depth:
        return bytetarget(lfo->intensity, countdown);
    case LFOCode::Start:
        return bytetarget(lfo->start_phase);
    case LFOCode::Delay:
        return bytetarget(lfo->delay, countdown);
    case LFOCode::Str:
        return bytetarget(lfo->stretch, countdown);
    case LFOCode::A_Rand:
        return bytetarget(lfo->randomness_amplitude);
    case LFOCode::F_Rand:
        return bytetarget(lfo->randomness_frequency);
    default:
        return {};
    }
}

// The filter fields an item of the filter group writes (codes 1, 2, 5, 6);
// null for the other codes.
unsigned char* filterfield(FilterParams& filter, int code)
{
    switch (code) {
    case FilterCode::Freq:
        return &filter.freq;
    case FilterCode::Q:
        return &filter.q;
    case FilterCode::Freq_tr:
        return &filter.freq_track;
    case FilterCode::Gain:
        return &filter.gain;
    default:
        return nullptr;
    }
}

// An engine's filter group: codes 3 and 4 are the engine's own velocity
// bytes of the filter, named only by items of the engine's global place;
// the other codes write the filter, whose countdown sounding notes follow.
Target enginefiltertarget(FilterParams* filter, unsigned char& velocityamplitude,
                          unsigned char& velocitysensing, const MidiLearnParam& item)
{
    if (item.code == FilterCode::VelAmp || item.code == FilterCode::VelSns) {
        if (item.location != LearnLocation::global)
            return {};
        return bytetarget(item.code == FilterCode::VelAmp ? velocityamplitude : velocitysensing);
    }
    if (!filter)
        return {};
    unsigned char* field = filterfield(*filter, item.code);
    return field ? bytetarget(*field, &filter->refresh_count) : Target{};
}

Target filtertarget(FilterParams* filter, int code)
{
    unsigned char* field = filter ? filterfield(*filter, code) : nullptr;
    return field ? bytetarget(*field, &filter->refresh_count) : Target{};
}

Target locatesubsynth(Master& master, const MidiLearnParam& item)
{
    // The subtractive engine has one place: every location addresses it.
    SUBnoteParameters* pars = master.part[item.nPart]->kit[0].subsynth.get();
    if (!pars)
        return {};
    const int group = item.group;
    switch (group) {
    case LearnGroup::ampenv:
        return envelopetarget(pars->amplitude_envelope.get(), group, item.code);
    case LearnGroup::freqenv:
        return envelopetarget(pars->frequency_envelope.get(), group, item.code);
    case LearnGroup::bandwidthenv:
        return envelopetarget(pars->bandwidth_envelope.get(), group, item.code);
    case LearnGroup::filterenv:
        return envelopetarget(pars->filter_envelope.get(), group, item.code);
    case LearnGroup::filter:
        return enginefiltertarget(pars->filter.get(), pars->filter_velocity_sensing_amplitude,
                                  pars->filter_velocity_sensing, item);
    case LearnGroup::global:
        switch (item.code) {
        case SubGlobalCode::Vol:
            return bytetarget(pars->volume, &pars->amp_refresh_count);
        case SubGlobalCode::VelSns:
            return bytetarget(pars->velocity_sensing);
        case SubGlobalCode::Pan:
            return bytetarget(pars->panning, &pars->amp_refresh_count);
        case SubGlobalCode::Bwd:
            return bytetarget(pars->bandwidth, &pars->bandwidth_refresh_count);
        case SubGlobalCode::BwdScale:
            return bytetarget(pars->bandwidth_scale, &pars->bandwidth_refresh_count);
        default:
            return {};
        }
    default:
        // The engine has no LFOs and no harmonic items.
        return {};
    }
}

Target locatepadsynth(Master& master, const MidiLearnParam& item)
{
    // Harmonics of the wavetable engine's source are listed and saved but
    // move nothing.
    if (item.location != LearnLocation::global)
        return {};
    PADnoteParameters* pars = master.part[item.nPart]->kit[0].padsynth.get();
    if (!pars)
        return {};
    const int group = item.group;
    switch (group) {
    case LearnGroup::ampenv:
        return envelopetarget(pars->amplitude_envelope.get(), group, item.code);
    case LearnGroup::freqenv:
        return envelopetarget(pars->frequency_envelope.get(), group, item.code);
    case LearnGroup::filterenv:
        return envelopetarget(pars->filter_envelope.get(), group, item.code);
    case LearnGroup::amplfo:
        return lfotarget(pars->amplitude_lfo.get(), item.code);
    case LearnGroup::freqlfo:
        return lfotarget(pars->frequency_lfo.get(), item.code);
    case LearnGroup::filterlfo:
        return lfotarget(pars->filter_lfo.get(), item.code);
    case LearnGroup::filter:
        return enginefiltertarget(pars->filter.get(), pars->velocity_sensing_amplitude,
                                  pars->filter_velocity_sensing, item);
    case LearnGroup::global:
        switch (item.code) {
        case PadGlobalCode::Vol:
            return bytetarget(pars->volume, &pars->amp_refresh_count);
        case PadGlobalCode::VelSns:
            return bytetarget(pars->velocity_sensing);
        case PadGlobalCode::Pan:
            return bytetarget(pars->panning, &pars->amp_refresh_count);
        default:
            return {};
        }
    default:
        return {};
    }
}

Target locateaddsynth(Master& master, const MidiLearnParam& item)
{
    ADnoteParameters* pars = master.part[item.nPart]->kit[0].addsynth.get();
    if (!pars)
        return {};
    const int group = item.group;
    const int code = item.code;
    if (item.location == LearnLocation::global) {
        switch (group) {
        case LearnGroup::ampenv:
            return envelopetarget(pars->amplitude_envelope.get(), group, code);
        case LearnGroup::freqenv:
            return envelopetarget(pars->frequency_envelope.get(), group, code);
        case LearnGroup::filterenv:
            return envelopetarget(pars->filter_envelope.get(), group, code);
        case LearnGroup::amplfo:
            return lfotarget(pars->amplitude_lfo.get(), code);
        case LearnGroup::freqlfo:
            return lfotarget(pars->frequency_lfo.get(), code);
        case LearnGroup::filterlfo:
            return lfotarget(pars->filter_lfo.get(), code);
        case LearnGroup::filter:
            return enginefiltertarget(pars->filter.get(), pars->velocity_sensing_amplitude,
                                      pars->filter_velocity_sensing, item);
        case LearnGroup::global:
            switch (code) {
            case AddGlobalCode::Vol:
                return bytetarget(pars->volume, &pars->amp_refresh_count);
            case AddGlobalCode::VelSns:
                return bytetarget(pars->velocity_sensing);
            case AddGlobalCode::Pan:
                return bytetarget(pars->panning, &pars->amp_refresh_count);
            default:
                return {};
            }
        default:
            return {};
        }
    }
    ADvoiceParameters& voice = pars->voice[item.nvoice];
    if (item.location == LearnLocation::voice) {
        switch (group) {
        case LearnGroup::ampenv:
            return envelopetarget(voice.amplitude_envelope.get(), group, code);
        case LearnGroup::freqenv:
            return envelopetarget(voice.frequency_envelope.get(), group, code);
        case LearnGroup::filterenv:
            return envelopetarget(voice.filter_envelope.get(), group, code);
        case LearnGroup::fmampenv:
            return envelopetarget(voice.fm_amplitude_envelope.get(), group, code);
        case LearnGroup::fmfreqenv:
            return envelopetarget(voice.fm_frequency_envelope.get(), group, code);
        case LearnGroup::amplfo:
            return lfotarget(voice.amplitude_lfo.get(), code);
        case LearnGroup::freqlfo:
            return lfotarget(voice.frequency_lfo.get(), code);
        case LearnGroup::filterlfo:
            return lfotarget(voice.filter_lfo.get(), code);
        case LearnGroup::filter:
            return filtertarget(voice.filter.get(), code);
        case LearnGroup::global:
            switch (code) {
            case AddVoiceCode::Vol:
                return bytetarget(voice.volume, &voice.amp_refresh_count);
            case AddVoiceCode::VelSns:
                return bytetarget(voice.velocity_sensing);
            case AddVoiceCode::Pan:
                return bytetarget(voice.panning, &voice.amp_refresh_count);
            case AddVoiceCode::Delay:
                return bytetarget(voice.delay);
            default:
                return {};
            }
        default:
            return {};
        }
    }
    if (item.location == LearnLocation::oscillator && voice.oscil && item.index >= 0 &&
        item.index < OscilGen::kHarmonics) {
        // The harmonic's number is the item's index, whatever its code.
        if (group == LearnGroup::harmonicmag)
            return bytetarget(voice.oscil->mag[item.index], &voice.oscil->refresh_count);
        if (group == LearnGroup::harmonicphase)
            return bytetarget(voice.oscil->phase[item.index], &voice.oscil->refresh_count);
    }
    // Harmonics of the modulator oscillator are listed and saved but move
    // nothing.
    return {};
}

Target locatepart(Master& master, const MidiLearnParam& item)
{
    if (item.location != LearnLocation::global || item.group != LearnGroup::global)
        return {};
    Part& part = *master.part[item.nPart];
    Target t;
    switch (item.code) {
    case PartCode::Volume:
        t.byte = &part.volume;
        break;
    case PartCode::Pan:
        t.byte = &part.panning;
        break;
    case PartCode::VelSns:
        return bytetarget(part.velocity_sensing);
    case PartCode::VelOfs:
        return bytetarget(part.velocity_offset);
    default:
        return {};
    }
    t.part = &part;
    t.code = item.code;
    return t;
}

Target locateeffect(Master& master, const MidiLearnParam& item)
{
    if (item.index < 0)
        return {};
    // Part -1: the master's own slots, by the index their descriptors carry.
    EffectMgr& fx = item.nPart >= 0 ? *master.part[item.nPart]->partefx[item.index]
                    : item.index < Master::kInsertionLearnIndex
                        ? *master.sysefx[item.index]
                        : *master.insefx[item.index - Master::kInsertionLearnIndex];
    if (item.location == LearnLocation::dynfilter) {
        if (!fx.filter || item.code == FilterCode::Freq_tr)
            return {};
        unsigned char* field = filterfield(*fx.filter, item.code);
        if (!field)
            return {};
        Target t = bytetarget(*field);
        t.changed = &fx.filter->changed;
        return t;
    }
    Target t;
    t.effect = &fx;
    t.code = item.code;
    return t;
}

// The parameter a valid item names.
Target locate(Master& master, const MidiLearnParam& item)
{
    switch (item.type) {
    case LearnType::addsynth:
        return locateaddsynth(master, item);
    case LearnType::subsynth:
        return locatesubsynth(master, item);
    case LearnType::padsynth:
        return locatepadsynth(master, item);
    case LearnType::part:
        return locatepart(master, item);
    case LearnType::effect:
        return locateeffect(master, item);
    default:
        return {};
    }
}

void write(const Target& t, double value)
{
    const unsigned char b = tobyte(value);
    if (t.part) {
        if (t.code == PartCode::Volume)
            t.part->setvolume(b);
        else
            t.part->setpanning(b);
    } else if (t.effect) {
        t.effect->setparam(t.code, b);
    } else if (t.real) {
        *t.real = static_cast<float>(value);
    } else if (t.byte) {
        *t.byte = b;
    } else {
        return;
    }
    if (t.countdown)
        *t.countdown = 10;
    if (t.changed)
        *t.changed = 1;
}

// The target's setting as a number, and what writing v over [lo, hi] would
// make of it, so that the two compare exactly.
double setting(const Target& t)
{
    if (t.effect)
        return t.effect->getparam(t.code);
    if (t.real)
        return *t.real;
    return *t.byte;
}

double written(const Target& t, int v, float lo, float hi)
{
    const double value = scale(v, lo, hi);
    if (t.real)
        return static_cast<float>(value);
    return tobyte(value);
}

// The value 0..127 that writes the target's current setting over [lo, hi]:
// `set` (the value last set through the table) or else `shown` (what the
// host reads now) when it does, so that a value set stays what it was;
// else the lowest that does; else (a setting outside the range, a
// frequency between two steps) the one that comes nearest, the lowest of
// equals.
int readback(const Target& t, float lo, float hi, int set, int shown)
{
    const double now = setting(t);
    for (int hint : {set, shown})
        if (hint >= 0 && hint <= MidiLearn::kMaxValue && written(t, hint, lo, hi) == now)
            return hint;
    int best = 0;
    double nearest = std::numeric_limits<double>::infinity();
    for (int v = 0; v <= MidiLearn::kMaxValue; ++v) {
        const double distance = std::fabs(written(t, v, lo, hi) - now);
        if (distance < nearest) {
            nearest = distance;
            best = v;
            if (distance == 0.0)
                break;
        }
    }
    return best;
}

// A user range or natural range read from a chunk or file: within 0..127,
// so that no stored range scales a value past what a byte parameter holds.
float storedrange(float value)
{
    return std::clamp(value, 0.0f, static_cast<float>(MidiLearn::kMaxValue));
}

} // namespace

MidiLearn::MidiLearn(AutomationHost* host) : host(host)
{
    for (int i = 0; i < kMaxItems; ++i)
        publishname(i, kUnused);
    // What the host reads before it was told anything.
    displaypending.store(false, std::memory_order_relaxed);
    for (int i = 0; i < kMaxItems; ++i)
        readname(i, toldnames[i].data());
}

MidiLearn::~MidiLearn() = default;

void MidiLearn::attach(Master* newmaster, MasterUI* newmasterui)
{
    // The engine is attached once, before other threads use the table; the
    // GUI thread's later attaches change only the window. Storing the same
    // pointers again would race with the host's readers.
    if (master != newmaster) {
        master = newmaster;
        learnmode = master ? &master->learnmode : nullptr;
    }
    masterui.store(newmasterui, std::memory_order_release);
    // Refreshes asked for before this interface existed are not its own.
    pendingrefresh.store(0, std::memory_order_relaxed);
    if (masterui && windowhere())
        windowhooks.rebuild(masterui);
}

bool MidiLearn::windowhere() const
{
    return windowhooks.rebuild && windowhooks.onuithread && windowhooks.onuithread(masterui);
}

void MidiLearn::refreshwindow()
{
    if (!masterui)
        return;
    if (!windowhere()) {
        postwindow();
        return;
    }
    // Copies, so that the rows are made without holding the cell that the
    // audio thread tries.
    std::vector<MidiLearnParam> items;
    {
        CellLock hold(master ? &master->lockcell : nullptr);
        const int n = count();
        items.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            items.push_back(*params[i]);
    }
    windowhooks.rebuild(masterui);
    if (windowhooks.addstoredrow)
        for (const MidiLearnParam& item : items)
            windowhooks.addstoredrow(masterui, item);
}

void MidiLearn::clearwindow()
{
    if (!masterui)
        return;
    if (windowhere())
        windowhooks.rebuild(masterui);
    else
        postwindow();
}

void MidiLearn::clear()
{
    CellLock hold(master ? &master->lockcell : nullptr);
    const int n = nComp.load(std::memory_order_acquire);
    nComp.store(0, std::memory_order_release);
    for (int i = 0; i < n; ++i) {
        params[i].reset();
        publishname(i, kUnused);
        if (views[i].value.exchange(0, std::memory_order_relaxed) != 0)
            displaypending.store(true, std::memory_order_release);
    }
}

void MidiLearn::hostname(const char* name, char* text)
{
    constexpr std::size_t kRoom = kHostNameSize - 1;
    const std::size_t length = std::strlen(name);
    if (length <= kRoom) {
        std::memcpy(text, name, length + 1);
        return;
    }
    // The bracketed end says which control of which part and voice: it is
    // kept whole when it leaves room for a head of the lead, the mark and a
    // few bytes of the head's end.
    constexpr std::size_t kLead = 3; // the engine's first letters
    constexpr std::size_t kMinHead = kLead + 1 + 4;
    const char* bracket = std::strrchr(name, '[');
    std::size_t split = length;
    if (bracket && length - static_cast<std::size_t>(bracket - name) <= kRoom - kMinHead)
        split = static_cast<std::size_t>(bracket - name);
    const std::size_t budget = kRoom - (length - split);
    const std::size_t lead = utf8cut(name, kLead);
    // The head's end that fits after the lead and the mark, from a
    // character start, and from the start of its last ':'-separated parts
    // when one begins inside it (no word is shown cut in two).
    std::size_t tail = split - (budget - lead - 1);
    while (tail < split && (static_cast<unsigned char>(name[tail]) & 0xC0) == 0x80)
        ++tail;
    if (name[tail - 1] != ':')
        for (std::size_t i = tail; i + 1 < split; ++i)
            if (name[i] == ':') {
                tail = i + 1;
                break;
            }
    char* out = text;
    out = std::copy(name, name + lead, out);
    *out++ = kShortened;
    out = std::copy(name + tail, name + length, out);
    *out = '\0';
}

void MidiLearn::publishname(int n, const char* name)
{
    char text[HostView::kWords * 8] = {};
    hostname(name, text);
    HostView& view = views[n];
    // The one writer compares with what it wrote last: an unchanged name is
    // neither rewritten nor told to the host.
    bool same = true;
    for (std::size_t w = 0; w < HostView::kWords && same; ++w) {
        std::uint64_t word;
        std::memcpy(&word, text + 8 * w, 8);
        same = view.name[w].load(std::memory_order_relaxed) == word;
    }
    if (same)
        return;
    displaypending.store(true, std::memory_order_release);
    const unsigned sequence = view.sequence.load(std::memory_order_relaxed);
    view.sequence.store(sequence + 1, std::memory_order_relaxed);
    // Release stores: a reader that sees any new word sees the odd number
    // before it, so its second look at the number tells it to read again.
    for (std::size_t w = 0; w < HostView::kWords; ++w) {
        std::uint64_t word;
        std::memcpy(&word, text + 8 * w, 8);
        view.name[w].store(word, std::memory_order_release);
    }
    view.sequence.store(sequence + 2, std::memory_order_release);
}

void MidiLearn::publish(int n)
{
    publishname(n, params[n]->strName.c_str());
    publishvalue(n, true);
}

void MidiLearn::publishvalue(int n, bool tellhost)
{
    const MidiLearnParam& item = *params[n];
    std::atomic<int>& shown = views[n].value;
    const int before = shown.load(std::memory_order_relaxed);
    int now = 0;
    if (item.enabled) {
        now = item.value;
        if (master && isvalid(item)) {
            const Target target = locate(*master, item);
            if (target.found())
                now = readback(target, item.min, item.max, item.value, before);
        }
    }
    if (now == before)
        return;
    shown.store(now, std::memory_order_relaxed);
    if (tellhost)
        displaypending.store(true, std::memory_order_release);
}

void MidiLearn::publishvalues(int except)
{
    const int n = count();
    for (int i = 0; i < n; ++i)
        publishvalue(i, i != except);
}

void MidiLearn::follow()
{
    if (!master)
        return;
    CellLock hold(&master->lockcell, std::try_to_lock);
    const int n = count();
    if (!hold.owns() || n == 0)
        return;
    // A few items a block: each costs one comparison while its parameter
    // stands still, so the whole table is looked at within some blocks.
    constexpr int kPerBlock = 16;
    for (int k = 0; k < std::min(kPerBlock, n); ++k) {
        if (followed >= n)
            followed = 0;
        publishvalue(followed++, true);
    }
}

unsigned MidiLearn::takerefresh()
{
    tellhost();
    return pendingrefresh.exchange(0, std::memory_order_acq_rel);
}

bool MidiLearn::takedisplay()
{
    if (!displaypending.exchange(false, std::memory_order_acq_rel))
        return false;
    // A change raised after the exchange raises the flag again.
    std::lock_guard<std::mutex> hold(toldmutex);
    bool changed = false;
    for (int i = 0; i < kMaxItems; ++i) {
        std::array<char, kHostNameSize> name;
        readname(i, name.data());
        const int value = views[i].value.load(std::memory_order_relaxed);
        if (name != toldnames[i] || value != toldvalues[i]) {
            toldnames[i] = name;
            toldvalues[i] = value;
            changed = true;
        }
    }
    return changed;
}

void MidiLearn::tellhost()
{
    if (!host || (master && CellLock::heldbythisthread(&master->lockcell)))
        return;
    if (takedisplay())
        host->updateDisplay();
}

void MidiLearn::readname(int n, char* text) const
{
    const HostView& view = views[n];
    char words[HostView::kWords * 8];
    for (int attempt = 0;; ++attempt) {
        const unsigned before = view.sequence.load(std::memory_order_acquire);
        if ((before & 1) == 0) {
            // Acquire loads keep the second look at the number after them.
            for (std::size_t w = 0; w < HostView::kWords; ++w) {
                const std::uint64_t word = view.name[w].load(std::memory_order_acquire);
                std::memcpy(words + 8 * w, &word, 8);
            }
            if (view.sequence.load(std::memory_order_relaxed) == before)
                break;
        }
        // The writer is inside its few stores; a preempted one gets the
        // processor back.
        if (attempt >= 16)
            std::this_thread::yield();
    }
    std::memcpy(text, words, kHostNameSize);
    text[kHostNameSize - 1] = '\0';
}

int MidiLearn::fromhost(float x)
{
    if (!(x >= 0.0f))
        return 0;
    // x·127 truncated toward zero. v/127 in single precision is up to half
    // a float step off, so its product may fall just short of v: a
    // tolerance far below one step (and far above that error, some 1e-5)
    // brings it back to v, while 0.5 still gives 63.
    constexpr double kTolerance = 1e-3;
    const double product = static_cast<double>(std::min(x, 1.0f)) * kMaxValue + kTolerance;
    return std::min(static_cast<int>(product), static_cast<int>(kMaxValue));
}

float MidiLearn::tohost(int v)
{
    return static_cast<float>(v) / static_cast<float>(kMaxValue);
}

MidiLearnParam MidiLearn::learned(const MidiLearnParam& record)
{
    MidiLearnParam item = record;
    item.ch = -1;
    item.ctrl = -1;
    item.enabled = 1;
    item.min = record.minval;
    item.max = record.maxval;
    item.setname(record.strName.c_str());
    return item;
}

int MidiLearn::addparam(const MidiLearnParam& record)
{
    CellLock hold(master ? &master->lockcell : nullptr);
    const int n = nComp.load(std::memory_order_acquire);
    if (replacemode) {
        const int i = replaceindex - 1;
        if (i < 0 || i >= n)
            return -1;
        *params[i] = learned(record);
        publish(i);
        // The learn window ends replace mode when it shows the new row.
        if (masterui && windowhere() && windowhooks.replacerow)
            windowhooks.replacerow(masterui, record, i);
        return i;
    }
    if (n >= kMaxItems)
        return -1;
    params[n] = std::make_unique<MidiLearnParam>(learned(record));
    publish(n);
    nComp.store(n + 1, std::memory_order_release);
    if (masterui && windowhere() && windowhooks.addlearnedrow)
        windowhooks.addlearnedrow(masterui, record);
    return n;
}

int MidiLearn::findparam(const MidiLearnParam& record) const
{
    CellLock hold(master ? &master->lockcell : nullptr);
    const int n = count();
    for (int i = 0; i < n; ++i) {
        const MidiLearnParam& p = *params[i];
        if (p.code == record.code && p.enabled == record.enabled && p.group == record.group &&
            p.index == record.index && p.maxval == record.maxval && p.minval == record.minval &&
            p.nPart == record.nPart && p.nvoice == record.nvoice && p.type == record.type)
            return i;
    }
    return -1;
}

void MidiLearn::setvalue(int n, int value, int notify)
{
    if (n < 0 || n >= kMaxItems)
        return;
    const auto v = static_cast<unsigned char>(value);
    float shown = 0.0f;
    {
        CellLock hold(master ? &master->lockcell : nullptr);
        if (n >= count())
            return;
        MidiLearnParam& item = *params[n];
        item.value = v;
        if (item.ctrl > 0) {
            // A control bound to a MIDI controller is not the host's to
            // record; it moves its parameter over the natural range.
            apply(item, v, item.minval, item.maxval);
            publishvalues();
            return;
        }
        if (item.enabled)
            // The change comes from the editor that shows it.
            apply(item, v, item.min, item.max, false);
        const bool told = notify == 1 && host;
        publishvalues(told ? n : -1);
        if (!told)
            return;
        shown = automationvalue(n);
    }
    // The host's callbacks may take their time: the audio thread must not
    // find the cell held meanwhile.
    if (master && master->editingparam == -1) {
        master->editingparam = n;
        host->beginEdit(n);
    }
    host->setParameterAutomated(n, shown);
}

void MidiLearn::setautomation(int n, float x, int fromhost)
{
    if (n < 0 || n >= kMaxItems || !master)
        return;
    // A host may send anything: NaN and values outside 0..1 land on the
    // nearest end instead of an undefined conversion.
    const int v = MidiLearn::fromhost(x);
    CellLock hold(&master->lockcell, std::try_to_lock);
    if (!hold.owns() || n >= count())
        return; // a whole-state change is replacing the table
    MidiLearnParam& item = *params[n];
    if (fromhost && !item.enabled)
        return;
    // What the host set is what it reads back, unless that value does not
    // write the parameter over the item's range (the interface's road).
    item.value = static_cast<unsigned char>(v);
    if (fromhost)
        apply(item, v, item.min, item.max);
    else
        apply(item, v, item.minval, item.maxval);
    // Items that name the same parameter follow within some blocks
    // (follow): on the audio thread a set costs one item, not the table.
    publishvalue(n, !fromhost);
}

float MidiLearn::automationvalue(int n) const
{
    if (n < 0 || n >= kMaxItems)
        return 0.0f;
    return tohost(views[n].value.load(std::memory_order_relaxed));
}

void MidiLearn::getname(int n, char* text, std::size_t size) const
{
    if (n > kLastIndex || !text || size == 0)
        return;
    char name[kHostNameSize];
    if (n < 0 || n >= kMaxItems)
        std::memcpy(name, kUnused, sizeof kUnused);
    else
        readname(n, name);
    copyutf8(text, size, name);
}

void MidiLearn::setbinding(int n, int ch, int ctrl, float min, float max, int enabled)
{
    if (n < 0)
        return;
    CellLock hold(master ? &master->lockcell : nullptr);
    if (n >= count())
        return;
    MidiLearnParam& item = *params[n];
    item.ch = ch;
    item.ctrl = ctrl;
    item.min = min;
    item.max = max;
    item.enabled = enabled;
    publishvalue(n, true);
}

void MidiLearn::processcontroller(int channel, int controller, int value)
{
    if (!master)
        return;
    CellLock hold(&master->lockcell, std::try_to_lock);
    if (!hold.owns())
        return;
    const int n = count();
    for (int i = 0; i < n; ++i) {
        MidiLearnParam& item = *params[i];
        if (item.ctrl == controller && item.enabled != 0 && item.ch == channel) {
            item.value = static_cast<unsigned char>(value);
            apply(item, value, item.min, item.max);
            // Others that name the same parameter follow (follow).
            publishvalue(i, true);
        }
    }
}

double MidiLearn::scalevalue(int v, const MidiLearnParam& item)
{
    return scale(v, item.min, item.max);
}

const MidiLearnParam* MidiLearn::item(int n) const
{
    return (n < 0 || n >= count()) ? nullptr : params[n].get();
}

bool MidiLearn::isvalid(const MidiLearnParam& item)
{
    // Part -1 with an effect: one of the master's own slots.
    const bool mastereffect = item.type == LearnType::effect && item.nPart == -1;
    if (!mastereffect && (item.nPart < 0 || item.nPart >= Master::kParts))
        return false;
    if (!std::isfinite(item.min) || !std::isfinite(item.max))
        return false;
    // The subtractive engine has one place: its items' location and voice
    // select nothing.
    if (item.type == LearnType::subsynth)
        return item.group >= 0 && item.group <= LearnGroup::fmfreqenv;
    switch (item.location) {
    case LearnLocation::global:
    case LearnLocation::effect:
    case LearnLocation::dynfilter:
        break;
    case LearnLocation::voice:
    case LearnLocation::oscillator:
    case LearnLocation::modoscillator:
        if (item.nvoice < 0 || item.nvoice >= kVoices)
            return false;
        break;
    default:
        return false;
    }
    switch (item.type) {
    case LearnType::addsynth:
    case LearnType::subsynth:
    case LearnType::padsynth:
    case LearnType::part:
        return item.group >= 0 && item.group <= LearnGroup::fmfreqenv;
    case LearnType::effect:
        if (mastereffect)
            return item.index >= 0 && item.index < Master::kInsertionLearnIndex + Master::kInsertionEffects;
        return item.index < kPartEffects;
    default:
        return false;
    }
}

unsigned MidiLearn::refreshof(const MidiLearnParam& item)
{
    switch (item.type) {
    case LearnType::addsynth:
        if (item.location == LearnLocation::global)
            return kRefreshAddGlobal;
        if (item.location == LearnLocation::voice)
            return kRefreshAddVoice;
        if (item.location == LearnLocation::oscillator)
            return kRefreshAddOscil;
        return 0;
    case LearnType::subsynth:
        return kRefreshSub;
    case LearnType::padsynth:
        // Its harmonic items move nothing, so no editor has to re-read.
        if (item.location != LearnLocation::global)
            return 0;
        return kRefreshPad;
    case LearnType::part:
        return kRefreshPart;
    case LearnType::effect:
        return kRefreshPartFx;
    default:
        return 0;
    }
}

void MidiLearn::apply(const MidiLearnParam& item, int v, float lo, float hi, bool refresh)
{
    if (!master || !isvalid(item))
        return;
    if (refresh)
        pendingrefresh.fetch_or(refreshof(item), std::memory_order_release);
    write(locate(*master, item), scale(v, lo, hi));
}

void MidiLearn::writexml(XMLwrapper* xml)
{
    const int n = count();
    xml->putint(kCountKey, n);
    for (int i = 0; i < n; ++i) {
        const MidiLearnParam& p = *params[i];
        xml->openbranchid(kItemBranch, i);
        xml->putint("ch", p.ch);
        xml->putint("code", p.code);
        xml->putint("ctrl", p.ctrl);
        xml->putint("enabled", p.enabled);
        xml->putint("group", p.group);
        xml->putint("index", p.index);
        xml->putint("location", p.location);
        xml->putreal("max", p.max);
        xml->putreal("maxval", p.maxval);
        xml->putreal("min", p.min);
        xml->putreal("minval", p.minval);
        xml->putint("nPart", p.nPart);
        xml->putint("nvoice", p.nvoice);
        xml->putstring("strName", p.strName.c_str());
        xml->putint("type", p.type);
        xml->closebranch();
    }
    xml->openbranch(kOptionsBranch);
    xml->putint("turbo", master ? master->turbo : 0);
    xml->putint("multich", master ? master->multich : 0);
    xml->closebranch();
}

void MidiLearn::readxml(XMLwrapper* xml)
{
    CellLock hold(master ? &master->lockcell : nullptr);
    clear();
    // The rows are made once the items are in (see the end).
    const int n = xml->getint(kCountKey, 0, 0, kMaxItems);
    for (int i = 0; i < n; ++i) {
        auto p = std::make_unique<MidiLearnParam>();
        const bool entered = xml->enterid(kItemBranch, i);
        p->ch = xml->getint("ch", -1, -1, 127);
        p->code = xml->getint("code", -1, -1, 127);
        p->ctrl = xml->getint("ctrl", -1, -1, 127);
        p->enabled = xml->getint("enabled", -1, -1, 127);
        p->index = xml->getint("index", -1, -1, 127);
        p->nPart = xml->getint("nPart", -1, -1, 127);
        p->nvoice = xml->getint("nvoice", -1, -1, 127);
        p->group = xml->getint127("group", 0);
        p->location = xml->getint127("location", 0);
        p->type = xml->getint127("type", 0);
        p->max = storedrange(xml->getreal("max", 0.0f));
        p->maxval = storedrange(xml->getreal("maxval", 0.0f));
        p->min = storedrange(xml->getreal("min", 0.0f));
        p->minval = storedrange(xml->getreal("minval", 0.0f));
        char name[MidiLearnParam::kMaxName + 1] = {};
        xml->getstring("strName", name, sizeof name);
        p->setname(name);
        if (entered)
            xml->leave();
        params[i] = std::move(p);
        publish(i);
    }
    nComp.store(n, std::memory_order_release);
    if (master && xml->enter(kOptionsBranch)) {
        master->turbo = xml->getint("turbo", 0, 0, 1);
        master->multich = xml->getint("multich", 0, 0, 1);
        xml->leave();
    }
    // Always a posted rebuild: a whole-state load holds the cell, and on
    // the GUI thread the rows follow at its next turn.
    if (masterui)
        postwindow();
}
