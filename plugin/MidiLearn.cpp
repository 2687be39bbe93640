#include "plugin/MidiLearn.h"

#include "engine/core/CellLock.h"
#include "engine/core/Part.h"
#include "engine/core/XMLwrapper.h"
#include "engine/effects/EffectMgr.h"
#include "engine/parameters/EnvelopeParams.h"
#include "engine/parameters/FilterParams.h"
#include "engine/parameters/LFOParams.h"
#include "engine/parameters/PADnoteParameters.h"
#include "engine/parameters/SUBnoteParameters.h"
#include "plugin/AutomationHost.h"

// The additive engine's parameters join Part together with its notes.
#if __has_include("engine/notes/ADnote.h") && __has_include("engine/parameters/ADnoteParameters.h")
#include "engine/notes/OscilGen.h"
#include "engine/parameters/ADnoteParameters.h"
#define MRV_LEARN_ADDSYNTH 1
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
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

int toint(double value)
{
    return static_cast<int>(std::trunc(std::clamp(value, -2147483648.0, 2147483647.0)));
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

// The envelope field that code `code` of envelope group `group` names.
void writeenvelope(EnvelopeParams* env, int group, int code, double value)
{
    if (!env)
        return;
    const unsigned char b = tobyte(value);
    switch (group) {
    case LearnGroup::ampenv:
    case LearnGroup::fmampenv:
        switch (code) {
        case AmpEnvCode::A_dt:
            env->A_dt = b;
            break;
        case AmpEnvCode::D_dt:
            env->D_dt = b;
            break;
        case AmpEnvCode::R_dt:
            env->R_dt = b;
            break;
        case AmpEnvCode::S_val:
            env->S_val = b;
            break;
        case AmpEnvCode::Str:
            env->env_stretch = b;
            break;
        default:
            break;
        }
        break;
    case LearnGroup::freqenv:
    case LearnGroup::bandwidthenv:
    case LearnGroup::fmfreqenv:
        switch (code) {
        case FreqEnvCode::A_val:
            env->A_val = b;
            break;
        case FreqEnvCode::A_dt:
            env->A_dt = b;
            break;
        case FreqEnvCode::R_val:
            env->R_val = b;
            break;
        case FreqEnvCode::R_dt:
            env->R_dt = b;
            break;
        case FreqEnvCode::Str:
            env->env_stretch = b;
            break;
        default:
            break;
        }
        break;
    case LearnGroup::filterenv:
        switch (code) {
        case FilterEnvCode::A_val:
            env->A_val = b;
            break;
        case FilterEnvCode::A_dt:
            env->A_dt = b;
            break;
        case FilterEnvCode::D_val:
            env->D_val = b;
            break;
        case FilterEnvCode::D_dt:
            env->D_dt = b;
            break;
        case FilterEnvCode::R_dt:
            env->R_dt = b;
            break;
        case FilterEnvCode::R_val:
            env->R_val = b;
            break;
        case FilterEnvCode::Str:
            env->env_stretch = b;
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
}

void writelfo(LFOParams* lfo, int code, double value)
{
    if (!lfo)
        return;
    switch (code) {
    case LFOCode::Freq:
        lfo->freq = static_cast<float>(value);
        break;
    case LFOCode::Depth:
        lfo->intensity = tobyte(value);
        break;
    case LFOCode::Start:
        lfo->start_phase = tobyte(value);
        break;
    case LFOCode::Delay:
        lfo->delay = tobyte(value);
        break;
    case LFOCode::Str:
        lfo->stretch = tobyte(value);
        break;
    case LFOCode::A_Rand:
        lfo->randomness_amplitude = tobyte(value);
        break;
    case LFOCode::F_Rand:
        lfo->randomness_frequency = tobyte(value);
        break;
    default:
        return;
    }
    // Sounding notes re-read frequency, depth, delay and stretch only.
    if (code == LFOCode::Freq || code == LFOCode::Depth || code == LFOCode::Delay || code == LFOCode::Str)
        lfo->refresh_count = 10;
}

// The filter fields an item of the filter group writes (codes 1, 2, 5, 6);
// false for the other codes.
bool writefilter(FilterParams& filter, int code, double value)
{
    switch (code) {
    case FilterCode::Freq:
        filter.freq = tobyte(value);
        break;
    case FilterCode::Q:
        filter.q = tobyte(value);
        break;
    case FilterCode::Freq_tr:
        filter.freq_track = tobyte(value);
        break;
    case FilterCode::Gain:
        filter.gain = tobyte(value);
        break;
    default:
        return false;
    }
    return true;
}

// An engine's filter group: codes 3 and 4 are the engine's own velocity
// bytes of the filter, named only by items of the engine's global place;
// the other codes write the filter, whose countdown sounding notes follow.
void writeenginefilter(FilterParams* filter, unsigned char& velocityamplitude, unsigned char& velocitysensing,
                       const MidiLearnParam& item, double value)
{
    if (item.code == FilterCode::VelAmp || item.code == FilterCode::VelSns) {
        if (item.location != LearnLocation::global)
            return;
        (item.code == FilterCode::VelAmp ? velocityamplitude : velocitysensing) = tobyte(value);
        return;
    }
    if (filter && writefilter(*filter, item.code, value))
        filter->refresh_count = 10;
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
        views[i].value.store(0, std::memory_order_relaxed);
    }
}

namespace {

// At most `most` bytes of `name`, shortened so that no UTF-8 character is
// split: a host shows a cut sequence as a broken glyph.
std::size_t utf8cut(const char* name, std::size_t most)
{
    std::size_t length = std::min(std::strlen(name), most);
    if (name[length] != '\0')
        while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
            --length;
    return length;
}

} // namespace

void MidiLearn::publishname(int n, const char* name)
{
    char text[HostView::kWords * 8] = {};
    const std::size_t length = utf8cut(name, kHostNameSize - 1);
    std::memcpy(text, name, length);
    HostView& view = views[n];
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
    publishvalue(n);
}

void MidiLearn::publishvalue(int n)
{
    const MidiLearnParam& item = *params[n];
    views[n].value.store(item.enabled ? item.value : 0, std::memory_order_relaxed);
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
    // In double, so that x = v/127 in single precision comes back as v: its
    // error times 127 stays far below one half.
    return static_cast<int>(std::lround(static_cast<double>(std::min(x, 1.0f)) * kMaxValue));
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
        publishvalue(n);
        if (item.ctrl > 0) {
            // A control bound to a MIDI controller is not the host's to
            // record; it moves its parameter over the natural range.
            apply(item, v, item.minval, item.maxval);
            return;
        }
        if (item.enabled)
            // The change comes from the editor that shows it.
            apply(item, v, item.min, item.max, false);
        if (notify != 1 || !host)
            return;
        shown = item.enabled ? tohost(v) : 0.0f;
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
    // What the host set is what it reads back.
    item.value = static_cast<unsigned char>(v);
    publishvalue(n);
    if (fromhost)
        apply(item, v, item.min, item.max);
    else
        apply(item, v, item.minval, item.maxval);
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
    const std::size_t length = utf8cut(name, size - 1);
    std::memcpy(text, name, length);
    text[length] = '\0';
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
    publishvalue(n);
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
            publishvalue(i);
            apply(item, value, item.min, item.max);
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
    const double value = scale(v, lo, hi);
    switch (item.type) {
    case LearnType::addsynth:
        applyaddsynth(item, value);
        break;
    case LearnType::part:
        applypart(item, value);
        break;
    case LearnType::subsynth:
        applysubsynth(item, value);
        break;
    case LearnType::padsynth:
        applypadsynth(item, value);
        break;
    case LearnType::effect:
        applyeffect(item, value);
        break;
    default:
        break;
    }
}

void MidiLearn::applysubsynth(const MidiLearnParam& item, double value)
{
    // The subtractive engine has one place: every location addresses it.
    SUBnoteParameters* pars = master->part[item.nPart]->kit[0].subsynth.get();
    if (!pars)
        return;
    const int group = item.group;
    switch (group) {
    case LearnGroup::ampenv:
        writeenvelope(pars->amplitude_envelope.get(), group, item.code, value);
        break;
    case LearnGroup::freqenv:
        writeenvelope(pars->frequency_envelope.get(), group, item.code, value);
        break;
    case LearnGroup::bandwidthenv:
        writeenvelope(pars->bandwidth_envelope.get(), group, item.code, value);
        break;
    case LearnGroup::filterenv:
        writeenvelope(pars->filter_envelope.get(), group, item.code, value);
        break;
    case LearnGroup::filter:
        writeenginefilter(pars->filter.get(), pars->filter_velocity_sensing_amplitude,
                          pars->filter_velocity_sensing, item, value);
        break;
    case LearnGroup::global:
        switch (item.code) {
        case SubGlobalCode::Vol:
            pars->volume = tobyte(value);
            pars->amp_refresh_count = 10;
            break;
        case SubGlobalCode::VelSns:
            pars->velocity_sensing = tobyte(value);
            break;
        case SubGlobalCode::Pan:
            pars->panning = tobyte(value);
            pars->amp_refresh_count = 10;
            break;
        case SubGlobalCode::Bwd:
            pars->bandwidth = tobyte(value);
            pars->bandwidth_refresh_count = 10;
            break;
        case SubGlobalCode::BwdScale:
            pars->bandwidth_scale = tobyte(value);
            pars->bandwidth_refresh_count = 10;
            break;
        default:
            break;
        }
        break;
    default:
        // The engine has no LFOs and no harmonic items.
        break;
    }
}

void MidiLearn::applypadsynth(const MidiLearnParam& item, double value)
{
    // Harmonics of the wavetable engine's source are listed and saved but
    // move nothing.
    if (item.location != LearnLocation::global)
        return;
    PADnoteParameters* pars = master->part[item.nPart]->kit[0].padsynth.get();
    if (!pars)
        return;
    const int group = item.group;
    switch (group) {
    case LearnGroup::ampenv:
        writeenvelope(pars->amplitude_envelope.get(), group, item.code, value);
        break;
    case LearnGroup::freqenv:
        writeenvelope(pars->frequency_envelope.get(), group, item.code, value);
        break;
    case LearnGroup::filterenv:
        writeenvelope(pars->filter_envelope.get(), group, item.code, value);
        break;
    case LearnGroup::amplfo:
        writelfo(pars->amplitude_lfo.get(), item.code, value);
        break;
    case LearnGroup::freqlfo:
        writelfo(pars->frequency_lfo.get(), item.code, value);
        break;
    case LearnGroup::filterlfo:
        writelfo(pars->filter_lfo.get(), item.code, value);
        break;
    case LearnGroup::filter:
        writeenginefilter(pars->filter.get(), pars->velocity_sensing_amplitude, pars->filter_velocity_sensing,
                          item, value);
        break;
    case LearnGroup::global:
        switch (item.code) {
        case PadGlobalCode::Vol:
            pars->volume = tobyte(value);
            pars->amp_refresh_count = 10;
            break;
        case PadGlobalCode::VelSns:
            pars->velocity_sensing = tobyte(value);
            break;
        case PadGlobalCode::Pan:
            pars->panning = tobyte(value);
            pars->amp_refresh_count = 10;
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
}

#ifdef MRV_LEARN_ADDSYNTH
void MidiLearn::applyaddsynth(const MidiLearnParam& item, double value)
{
    ADnoteParameters* pars = master->part[item.nPart]->kit[0].addsynth.get();
    if (!pars)
        return;
    const int group = item.group;
    const int code = item.code;
    if (item.location == LearnLocation::global) {
        switch (group) {
        case LearnGroup::ampenv:
            writeenvelope(pars->amplitude_envelope.get(), group, code, value);
            break;
        case LearnGroup::freqenv:
            writeenvelope(pars->frequency_envelope.get(), group, code, value);
            break;
        case LearnGroup::filterenv:
            writeenvelope(pars->filter_envelope.get(), group, code, value);
            break;
        case LearnGroup::amplfo:
            writelfo(pars->amplitude_lfo.get(), code, value);
            break;
        case LearnGroup::freqlfo:
            writelfo(pars->frequency_lfo.get(), code, value);
            break;
        case LearnGroup::filterlfo:
            writelfo(pars->filter_lfo.get(), code, value);
            break;
        case LearnGroup::filter:
            if (code == FilterCode::VelAmp)
                pars->velocity_sensing_amplitude = tobyte(value);
            else if (code == FilterCode::VelSns)
                pars->filter_velocity_sensing = tobyte(value);
            else if (pars->filter && writefilter(*pars->filter, code, value))
                pars->filter->refresh_count = 10;
            break;
        case LearnGroup::global:
            switch (code) {
            case AddGlobalCode::Vol:
                pars->volume = tobyte(value);
                break;
            case AddGlobalCode::VelSns:
                pars->velocity_sensing = tobyte(value);
                break;
            case AddGlobalCode::Pan:
                pars->panning = tobyte(value);
                break;
            default:
                return;
            }
            if (code != AddGlobalCode::VelSns)
                pars->amp_refresh_count = 10;
            break;
        default:
            break;
        }
        return;
    }
    ADvoiceParameters& voice = pars->voice[item.nvoice];
    if (item.location == LearnLocation::voice) {
        switch (group) {
        case LearnGroup::ampenv:
            writeenvelope(voice.amplitude_envelope.get(), group, code, value);
            break;
        case LearnGroup::freqenv:
            writeenvelope(voice.frequency_envelope.get(), group, code, value);
            break;
        case LearnGroup::filterenv:
            writeenvelope(voice.filter_envelope.get(), group, code, value);
            break;
        case LearnGroup::fmampenv:
            writeenvelope(voice.fm_amplitude_envelope.get(), group, code, value);
            break;
        case LearnGroup::fmfreqenv:
            writeenvelope(voice.fm_frequency_envelope.get(), group, code, value);
            break;
        case LearnGroup::amplfo:
            writelfo(voice.amplitude_lfo.get(), code, value);
            break;
        case LearnGroup::freqlfo:
            writelfo(voice.frequency_lfo.get(), code, value);
            break;
        case LearnGroup::filterlfo:
            writelfo(voice.filter_lfo.get(), code, value);
            break;
        case LearnGroup::filter:
            if (voice.filter && writefilter(*voice.filter, code, value))
                voice.filter->refresh_count = 10;
            break;
        case LearnGroup::global:
            switch (code) {
            case AddVoiceCode::Vol:
                voice.volume = tobyte(value);
                break;
            case AddVoiceCode::VelSns:
                voice.velocity_sensing = tobyte(value);
                break;
            case AddVoiceCode::Pan:
                voice.panning = tobyte(value);
                break;
            case AddVoiceCode::Delay:
                voice.delay = tobyte(value);
                break;
            default:
                return;
            }
            if (code == AddVoiceCode::Vol || code == AddVoiceCode::Pan)
                voice.amp_refresh_count = 10;
            break;
        default:
            break;
        }
        return;
    }
    if (item.location == LearnLocation::oscillator && voice.oscil && item.index >= 0 &&
        item.index < OscilGen::kHarmonics) {
        // The harmonic's number is the item's index, whatever its code.
        if (group == LearnGroup::harmonicmag)
            voice.oscil->mag[item.index] = tobyte(value);
        else if (group == LearnGroup::harmonicphase)
            voice.oscil->phase[item.index] = tobyte(value);
        else
            return;
        voice.oscil->refresh_count = 10;
    }
    // Harmonics of the modulator oscillator are listed and saved but move
    // nothing.
}
#else
void MidiLearn::applyaddsynth(const MidiLearnParam&, double)
{
    // The additive engine's parameters are not in this engine build.
}
#endif

void MidiLearn::applypart(const MidiLearnParam& item, double value)
{
    if (item.location != LearnLocation::global || item.group != LearnGroup::global)
        return;
    Part& part = *master->part[item.nPart];
    switch (item.code) {
    case PartCode::Volume:
        part.setvolume(static_cast<unsigned char>(toint(value)));
        break;
    case PartCode::Pan:
        part.setpanning(static_cast<unsigned char>(toint(value)));
        break;
    case PartCode::VelSns:
        part.velocity_sensing = tobyte(value);
        break;
    case PartCode::VelOfs:
        part.velocity_offset = tobyte(value);
        break;
    default:
        break;
    }
}

void MidiLearn::applyeffect(const MidiLearnParam& item, double value)
{
    if (item.index < 0)
        return;
    // Part -1: the master's own slots, by the index their descriptors carry.
    EffectMgr& fx = item.nPart >= 0 ? *master->part[item.nPart]->partefx[item.index]
                    : item.index < Master::kInsertionLearnIndex
                        ? *master->sysefx[item.index]
                        : *master->insefx[item.index - Master::kInsertionLearnIndex];
    if (item.location == LearnLocation::dynfilter) {
        if (!fx.filter || item.code == FilterCode::Freq_tr)
            return;
        if (writefilter(*fx.filter, item.code, value))
            fx.filter->changed = 1; // the dynamic filter rebuilds its filter
        return;
    }
    fx.setparam(item.code, tobyte(value));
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
