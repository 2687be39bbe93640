#include "plugin/VSTSynth.h"

#include "engine/core/CellLock.h"
#include "engine/core/Config.h"
#include "engine/core/Controller.h"
#include "engine/core/Master.h"
#include "engine/core/MidiLearn.h"
#include "engine/core/Part.h"
#include "engine/core/Util.h"
#include "engine/core/XMLwrapper.h"
#include "engine/core/globals.h"
#include "engine/notes/OscilGen.h"
#include "platform/MessageBox.h"
#include "platform/Random.h"
#include "platform/Sleep.h"
#include "plugin/MidiIn.h"
#include "plugin/VSTSynthEditor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <limits>
#include <mutex>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

using vst::HostOpcode;
using vst::PluginOpcode;

constexpr char kEffectName[] = "Morvantelis_16x";
constexpr char kVendor[] = "Velkra Q. Tesh";
constexpr char kUnloaded[] = "[Unloaded]";
constexpr char kOldHost[] = "old vst version";

// The pauses of the whole-state changes (ms): they let a block that is being
// rendered finish before the state changes under the busy flag.
constexpr int kOpenPause = 200;
constexpr int kSuspendPause = 50;
constexpr int kChunkPause = 500;
// How long a load waits for the GUI thread to park; past it (the thread is
// held in a callback into the host, or in a long computation) the load is
// handed to the GUI thread, which runs it back at its own loop.
constexpr std::chrono::milliseconds kParkWait{5000};
// How long a save waits for the GUI thread to park before it takes the cell
// instead (which turns blocks to the busy path while it reads).
constexpr std::chrono::milliseconds kSaveParkWait{200};
// A busy block leaves the host's samples at 0.3 of what they were, and
// nothing above full scale (NaN counts as above).
constexpr float kBusyGain = 0.3f;

// The highest rate taken. Above it the engine's sizes (delay lines made from
// the rate) stop making sense: at 2.1 GHz one Echo asks for gigabytes, and
// beyond 2^31 the rate no longer fits an int. Any lower rate above 0 is the
// host's to choose.
constexpr float kMaxSampleRate = 768000.0f;

// The engine counts its rate in whole hertz; a rate below 1 Hz runs at 1.
int enginerate(float rate)
{
    return std::max(1, static_cast<int>(rate));
}

std::atomic<int> live_effects{0};
// Effects made on two host threads at once must not both make the shared
// buffers.
std::mutex creation_mutex;

// The process-wide configuration, made on the first entry call, and the
// engine's shared buffers, made with the first effect: both given back when
// the library goes (the module stays mapped, so at the end of the process).
struct ConfigurationHolder {
    std::once_flag once;
    std::unique_ptr<Config> config;

    void load()
    {
        std::call_once(once, [this] {
            config = std::make_unique<Config>();
            config->init();
            synth_config = config.get();
            synth_sample_rate = config->sample_rate;
            synth_buffer_size = config->sound_buffer_size;
            synth_oscil_size = config->oscil_size;
            windows_on_top = config->ontop;
            synth_min_envelope_db = static_cast<float>(config->min_envelope_db);
            synth_attack_start_db = static_cast<float>(config->attack_start_db);
            synth_swap_stereo = config->swap_stereo;
            synth_dump_notes = config->dump_notes_to_file;
        });
    }

    ~ConfigurationHolder()
    {
        if (config) {
            config->save();
            synth_config = nullptr;
        }
        if (live_effects.load() == 0)
            freeprocessbuffers();
    }
};

ConfigurationHolder& configuration()
{
    static ConfigurationHolder holder;
    return holder;
}

// Copies `text` into a host buffer of `size` bytes, cut to fit.
void puttext(char* buffer, std::size_t size, const char* text)
{
    if (!buffer || size == 0)
        return;
    const std::size_t length = std::min(std::strlen(text), size - 1);
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

// While the engine renders, float results too small to be normal become 0
// (flush to zero, denormal inputs read as 0): decaying tails and fades then
// never reach the host as denormals, nor slow the processor down. The host's
// own mode is restored afterwards.
class FlushDenormals {
  public:
#if defined(__SSE__)
    FlushDenormals() : saved_(_mm_getcsr())
    {
        _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero);
    }
    ~FlushDenormals()
    {
        _mm_setcsr(saved_);
    }

  private:
    static constexpr unsigned kFlushToZero = 0x8000;
    static constexpr unsigned kDenormalsAreZero = 0x0040;
    unsigned saved_;
#endif
};

// No C++ exception may reach a host through the effect record: a C host
// cannot catch it and the process ends. Each entry runs its request under
// this; what throws is reported and answered with the request's failure
// value (the request itself keeps or puts back the state it had).
template <typename Result, typename Request>
Result guarded(const char* entry, Result failure, Request&& request) noexcept
{
    try {
        return request();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s failed: %s\n", kEffectName, entry, e.what());
    } catch (...) {
        std::fprintf(stderr, "%s: %s failed\n", kEffectName, entry);
    }
    return failure;
}

std::intptr_t dispatcherentry(vst::Effect* effect, std::int32_t opcode, std::int32_t index,
                              std::intptr_t value, void* ptr, float opt)
{
    VSTSynth* synth = VSTSynth::of(effect);
    if (!synth)
        return 0;
    if (opcode == static_cast<std::int32_t>(PluginOpcode::close)) {
        // Another host thread may still be inside a request (a load in its
        // pause, a save, an editor request): the effect goes only once that
        // has returned, and what comes meanwhile is refused.
        if (!synth->callgate().close())
            return 0;
        guarded("close", 0, [synth] {
            synth->close();
            return 0;
        });
        guarded("delete", 0, [synth] {
            delete synth;
            return 0;
        });
        return 0;
    }
    CallGate::Pass pass(synth->callgate());
    if (!pass)
        return 0;
    return guarded("dispatcher", std::intptr_t{0},
                   [&] { return synth->dispatch(opcode, index, value, ptr, opt); });
}

void processentry(vst::Effect* effect, float** inputs, float** outputs, std::int32_t frames)
{
    VSTSynth* synth = VSTSynth::of(effect);
    if (!synth)
        return;
    CallGate::Pass pass(synth->callgate());
    if (pass)
        guarded("process", 0, [&] {
            synth->process(inputs, outputs, frames);
            return 0;
        });
}

void setparameterentry(vst::Effect* effect, std::int32_t index, float value)
{
    VSTSynth* synth = VSTSynth::of(effect);
    if (!synth)
        return;
    CallGate::Pass pass(synth->callgate());
    if (pass)
        guarded("setParameter", 0, [&] {
            synth->setParameter(index, value);
            return 0;
        });
}

float getparameterentry(vst::Effect* effect, std::int32_t index)
{
    VSTSynth* synth = VSTSynth::of(effect);
    if (!synth)
        return 0.0f;
    CallGate::Pass pass(synth->callgate());
    return pass ? guarded("getParameter", 0.0f, [&] { return synth->getParameter(index); }) : 0.0f;
}

} // namespace

vst::Effect* VSTSynth::create(vst::HostCallback host)
{
    if (!host)
        return nullptr;
    return guarded("create", static_cast<vst::Effect*>(nullptr), [host]() -> vst::Effect* {
        if (host(nullptr, static_cast<std::int32_t>(HostOpcode::version), 0, 0, nullptr, 0.0f) == 0) {
            mrv::showMessageBox("", kOldHost);
            return nullptr;
        }
        configuration().load();
        auto* synth = new VSTSynth(host);
        synth_sample_rate = enginerate(synth->samplerate);
        return synth->record();
    });
}

VSTSynth* VSTSynth::of(vst::Effect* effect)
{
    return effect ? static_cast<VSTSynth*>(effect->object) : nullptr;
}

int VSTSynth::instances()
{
    return live_effects.load();
}

VSTSynth::VSTSynth(vst::HostCallback host) : host_(host)
{
    record_.magic = vst::kEffectMagic;
    record_.dispatcher = dispatcherentry;
    record_.process = processentry;
    record_.processReplacing = processentry;
    record_.setParameter = setparameterentry;
    record_.getParameter = getparameterentry;
    record_.numPrograms = kPrograms;
    record_.numParams = kParameters;
    record_.ioRatio = 1.0f;
    record_.object = this;
    record_.version = 1;
    if (host_) {
        record_.numInputs = kInputs;
        record_.numOutputs = kOutputs;
        record_.uniqueId = kUniqueId;
        record_.flags = vst::kFlagCanReplacing | vst::kFlagIsSynth | vst::kFlagProgramChunks;
        callhost(HostOpcode::needIdle);
    }
    {
        std::lock_guard<std::mutex> hold(creation_mutex);
        if (live_effects.fetch_add(1) == 0)
            mrv::seedRandom(static_cast<unsigned>(std::time(nullptr)));
        // Only those of the buffers that do not exist yet.
        allocprocessbuffers();
    }
    editor_ = std::make_unique<VSTSynthEditor>(this);
    record_.flags |= vst::kFlagHasEditor;
    GuiThread::instance().acquire();
}

VSTSynth::~VSTSynth()
{
    editor_.reset();
    // Nothing of this effect may still wait in the GUI thread's queue.
    GuiThread::instance().requestclose(this);
    GuiThread::instance().release();
    record_.object = nullptr;
    live_effects.fetch_sub(1);
}

std::intptr_t VSTSynth::callhost(HostOpcode opcode, std::int32_t index, std::intptr_t value, void* ptr,
                                 float opt)
{
    return host_ ? host_(&record_, static_cast<std::int32_t>(opcode), index, value, ptr, opt) : 0;
}

std::intptr_t VSTSynth::dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                                 float opt)
{
    switch (static_cast<PluginOpcode>(opcode)) {
    case PluginOpcode::open:
        open();
        return 0;
    case PluginOpcode::close:
        close();
        return 0;
    case PluginOpcode::getProgramName:
        getProgramName(static_cast<char*>(ptr));
        return 0;
    case PluginOpcode::getParamLabel:
        puttext(static_cast<char*>(ptr), vst::kParamTextSize, "");
        return 0;
    case PluginOpcode::getParamDisplay:
        getParameterDisplay(index, static_cast<char*>(ptr));
        return 0;
    case PluginOpcode::getParamName:
        getParameterName(index, static_cast<char*>(ptr));
        return 0;
    case PluginOpcode::setSampleRate:
        // A rate a host should not send keeps the current one (NaN
        // fails both tests).
        if (opt > 0.0f && opt <= kMaxSampleRate)
            samplerate = opt;
        return 0;
    case PluginOpcode::setBlockSize:
        if (value > 0)
            blocksize = static_cast<int>(std::min<std::intptr_t>(value, 1 << 30));
        return 0;
    case PluginOpcode::mainsChanged:
        if (value)
            resume();
        else
            suspend();
        return 0;
    case PluginOpcode::editGetRect:
        return editor_->getRect(static_cast<vst::EditorRect**>(ptr)) ? 1 : 0;
    case PluginOpcode::editOpen:
        return editor_->open(ptr);
    case PluginOpcode::editClose:
        editor_->close();
        return 0;
    case PluginOpcode::editIdle:
        editor_->idle();
        // The host's own thread, with the cell free: what changed in the
        // learn table meanwhile (a bound controller) is told here.
        if (midilearn)
            midilearn->tellhost();
        return 0;
    case PluginOpcode::idle:
        // Asked for with needIdle; 1: the host may go on calling.
        if (midilearn)
            midilearn->tellhost();
        return 1;
    case PluginOpcode::getChunk:
        return getChunk(static_cast<void**>(ptr));
    case PluginOpcode::setChunk: {
        const std::intptr_t loaded = setChunk(ptr, value);
        // Once the load is over and the cell free: a host that read the
        // names and values before reads the loaded ones.
        if (midilearn)
            midilearn->tellhost();
        return loaded;
    }
    case PluginOpcode::processEvents:
        return processEvents(static_cast<const vst::Events*>(ptr));
    case PluginOpcode::canBeAutomated:
        // Every host parameter is a learn-table item that automation drives.
        return index >= 0 && index < kParameters ? 1 : 0;
    case PluginOpcode::getInputProperties:
        return getInputProperties(index, static_cast<vst::PinProperties*>(ptr)) ? 1 : 0;
    case PluginOpcode::getOutputProperties:
        return getOutputProperties(index, static_cast<vst::PinProperties*>(ptr)) ? 1 : 0;
    case PluginOpcode::getPlugCategory:
        return static_cast<std::intptr_t>(vst::PlugCategory::synth);
    case PluginOpcode::getEffectName:
        puttext(static_cast<char*>(ptr), vst::kEffectNameSize, kEffectName);
        return 1;
    case PluginOpcode::getVendorString:
        puttext(static_cast<char*>(ptr), vst::kVendorStringSize, kVendor);
        return 1;
    case PluginOpcode::getProductString:
        puttext(static_cast<char*>(ptr), vst::kProductStringSize, kEffectName);
        return 1;
    case PluginOpcode::canDo:
        return canDo(static_cast<const char*>(ptr));
    case PluginOpcode::getVstVersion:
        return kVstVersion;
    }
    return 0;
}

void VSTSynth::open()
{
    if (master)
        return;
    auto table = std::make_unique<MidiLearn>(this);
    auto synth = std::make_unique<Master>();
    synth->busy = 1;
    synth->learntable = table.get();
    table->attach(synth.get(), masterui);
    midilearn = table.release();
    master = synth.release();
    mrv::sleepMs(kOpenPause);
    master->allsoundoff();
    master->swapstereo = synth_swap_stereo;
}

void VSTSynth::close()
{
    editor_->close();
    // The engine goes only once the windows that use it are gone, however
    // deep in dialogs the GUI thread was (it cancels them and unwinds).
    GuiThread::instance().requestclose(this);
    if (Master* m = master) {
        master = nullptr;
        m->learntable = nullptr;
        delete m;
    }
    if (MidiLearn* table = midilearn) {
        midilearn = nullptr;
        delete table;
    }
    {
        std::lock_guard<std::mutex> hold(handedmutex_);
        handed_.clear();
    }
    std::lock_guard<std::mutex> hold(chunkmutex_);
    chunks_.clear();
}

void VSTSynth::suspend()
{
    if (!master)
        return;
    master->busy = 1;
    mrv::sleepMs(kSuspendPause);
}

void VSTSynth::resume()
{
    if (!master)
        return;
    master->allsoundoff();
    callhost(HostOpcode::wantMidi, 0, 1);
}

void VSTSynth::getProgramName(char* text)
{
    if (!master) {
        puttext(text, vst::kProgramNameSize, kUnloaded);
        return;
    }
    char name[Part::kNameLength + 1] = {};
    std::memcpy(name, master->part[0]->name, Part::kNameLength);
    puttext(text, vst::kProgramNameSize, name);
}

void VSTSynth::getParameterName(int index, char* text)
{
    if (index > MidiLearn::kLastIndex || !text)
        return;
    if (!midilearn) {
        puttext(text, vst::kParamNameSize, "[Unused]");
        return;
    }
    midilearn->getname(index, text, vst::kParamNameSize);
}

void VSTSynth::getParameterDisplay(int index, char* text)
{
    const float value = midilearn ? midilearn->automationvalue(index) : 0.0f;
    // "%d" of the value times 127, truncated as a host set takes it: the
    // byte the item holds.
    char display[16];
    std::snprintf(display, sizeof display, "%d", MidiLearn::fromhost(value));
    puttext(text, vst::kParamTextSize, display);
}

std::intptr_t VSTSynth::getChunk(void** data)
{
    if (!master || !data)
        return 0;
    std::lock_guard<std::mutex> hold(chunkmutex_);
    if (synth_sample_rate != enginerate(samplerate))
        synth_sample_rate = enginerate(samplerate);
    const std::thread::id self = std::this_thread::get_id();
    auto mine = std::find_if(chunks_.begin(), chunks_.end(),
                             [self](const ChunkHolder& h) { return h.thread == self; });
    if (mine == chunks_.end())
        mine = chunks_.insert(chunks_.end(), ChunkHolder{self, {}});
    int length = 0;
    mine->text = savestate(&length);
    *data = mine->text.data();
    return length;
}

std::intptr_t VSTSynth::setChunk(const void* data, std::intptr_t size)
{
    if (!master || !data || size <= 0 || static_cast<std::size_t>(size) > kMaxChunk)
        return 0;
    // The host's bytes are copied by their size and read as text up to the
    // first terminator; nothing past them is touched. The text is parsed
    // before anything is reset, so a chunk that does not load changes
    // nothing.
    std::string text(static_cast<const char*>(data), static_cast<std::size_t>(size));
    text.resize(std::strlen(text.c_str()));
    XMLwrapper xml;
    if (!xml.loadstring(text.c_str()) || !xml.enter("MASTER"))
        return 0;
    master->busy = 1;
    mrv::sleepMs(kChunkPause);
    // The open windows point into the objects the load deletes: the GUI
    // thread waits, touching none of them, until it has refreshed them from
    // the new state. Asked for without the cell, which the GUI thread may
    // need to get back to its loop.
    ParkedWindows parked(this);
    std::lock_guard<std::mutex> state(statemutex_);
    if (!parked.mayload()) {
        // The GUI thread is somewhere the load must not run under (a long
        // build, a callback into the host that may wait for this very
        // thread): it loads the state itself back at its own loop, and the
        // old state plays on until then.
        {
            std::lock_guard<std::mutex> hold(handedmutex_);
            handed_ = std::move(text);
        }
        master->busy = 0;
        if (GuiThread::instance().requestload(this))
            return 1;
        // The thread stopped meanwhile: no windows are left to protect.
        {
            std::lock_guard<std::mutex> hold(handedmutex_);
            handed_.clear();
        }
        master->busy = 1;
    }
    applystate(&xml);
    xml.leave();
    return 1;
}

void VSTSynth::applystate(XMLwrapper* xml)
{
    // What is there now, to be put back should the load fail half way (an
    // allocation that fails throws out of the readers); taken while no
    // editor writes the fields.
    int length = 0;
    const std::string previous = master->savetext(&length);
    CellLock hold(&master->lockcell);
    try {
        loadstate(xml);
    } catch (...) {
        XMLwrapper old;
        if (old.loadstring(previous.c_str()) && old.enter("MASTER")) {
            try {
                loadstate(&old);
            } catch (...) {
                // What was read stays; the engine plays on.
            }
        }
        master->allsoundoff();
        throw;
    }
}

void VSTSynth::loadhandedover()
{
    std::string text;
    {
        std::lock_guard<std::mutex> hold(handedmutex_);
        text.swap(handed_);
    }
    if (text.empty() || !master)
        return;
    XMLwrapper xml;
    if (!xml.loadstring(text.c_str()) || !xml.enter("MASTER"))
        return;
    master->busy = 1;
    try {
        std::lock_guard<std::mutex> state(statemutex_);
        applystate(&xml);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: a handed-over load failed: %s\n", kEffectName, e.what());
    } catch (...) {
        std::fprintf(stderr, "%s: a handed-over load failed\n", kEffectName);
    }
    // The thread is at its own loop: the windows are re-read before any of
    // them handles or draws anything.
    refreshinterface();
}

std::string VSTSynth::handedstate() const
{
    std::lock_guard<std::mutex> hold(handedmutex_);
    return handed_;
}

std::string VSTSynth::savestate(int* length)
{
    // The windows' edits are kept out by the park (without a refresh at its
    // end: nothing changed), the loads by statemutex_; no other thread
    // creates or deletes what a save reads. So the save reads without the
    // cell and the audio thread renders on: the plain parameter fields it
    // writes meanwhile (controllers, learned moves) are read as they are.
    const GuiThread::Park park = GuiThread::instance().requestpark(this, kSaveParkWait, false);
    struct EndPark {
        std::uint64_t number;
        ~EndPark() { GuiThread::instance().endpark(number); }
    } endpark{park.number};
    std::lock_guard<std::mutex> state(statemutex_);
    // A state handed to the GUI thread and not loaded yet is what the host
    // set last, so it is what a save gives back.
    std::string text = handedstate();
    if (!text.empty()) {
        *length = static_cast<int>(text.size()) + 1;
        return text;
    }
    if (park.mayload) {
        CellLock reading(&master->lockcell, CellLock::reading);
        return master->savetext(length);
    }
    // The GUI thread is busy or is the caller (a save from inside a host
    // callback): its edits take the cell, so the save does too.
    CellLock hold(&master->lockcell);
    return master->savetext(length);
}

VSTSynth::ParkedWindows::ParkedWindows(VSTSynth* effect)
{
    park_ = GuiThread::instance().requestpark(effect, kParkWait);
    if (!park_.mayload && effect->hasinterface())
        std::fprintf(stderr,
                     "%s: the user interface did not stop for the load within %d ms; it loads the "
                     "state itself once it can\n",
                     kEffectName, static_cast<int>(kParkWait.count()));
}

VSTSynth::ParkedWindows::~ParkedWindows()
{
    GuiThread::instance().endpark(park_.number);
}

// Runs with the master's cell held by this thread.
void VSTSynth::loadstate(XMLwrapper* xml)
{
    master->setdefaults();
    master->readxml(xml);
    master->applyparams();
    // A busy block from here on treats the outputs of the new mode, even
    // before the first block renders in it.
    busypairs_.store(master->multich ? Master::kOutputPairs : 1, std::memory_order_relaxed);
    master->allsoundoff();
}

std::intptr_t VSTSynth::processEvents(const vst::Events* events)
{
    if (!master)
        return 0;
    CellLock hold(&master->lockcell, std::try_to_lock);
    if (hold.owns())
        flushmidi();
    if (!events)
        return 1;
    for (std::int32_t i = 0; i < events->numEvents; ++i) {
        const vst::Event* event = vst::eventAt(*events, i);
        if (!event || event->type != vst::kEventTypeMidi)
            continue;
        const auto& midi = *reinterpret_cast<const vst::MidiEvent*>(event);
        const unsigned status = vst::midiByte(midi, 0);
        const unsigned data1 = vst::midiByte(midi, 1);
        const unsigned data2 = vst::midiByte(midi, 2);
        if (hold.owns())
            handlemidi(status, data1, data2);
        else
            keepmidi(status, data1, data2);
    }
    return 1;
}

namespace {

// The channel-wide commands among the controllers: kept past the queue as
// commands, not as values.
bool iscommand(unsigned number)
{
    return number == ctl_allsoundsoff || number == ctl_resetallcontrollers || number == ctl_allnotesoff;
}

} // namespace

void VSTSynth::keepmidi(unsigned status, unsigned data1, unsigned data2)
{
    if (!overflowed_ && pendingcount_ < kPendingMidi) {
        pending_[pendingcount_++] = {static_cast<unsigned char>(status), static_cast<unsigned char>(data1),
                                     static_cast<unsigned char>(data2)};
        return;
    }
    // Everything from here on comes after the whole queue, so what is kept
    // aside is applied after it.
    overflowed_ = true;
    LateChannel& late = late_[status & 0x0F];
    const unsigned number = data1 & 0x7F;
    const unsigned value = data2 & 0x7F;
    switch (status >> 4) {
    case 0x8:
        late.offs.set(number);
        break;
    case 0x9:
        if (value == 0)
            late.offs.set(number);
        break;
    case 0xB:
        if (number == ctl_nrpnhi || number == ctl_nrpnlo || number == ctl_dataentryhi ||
            number == ctl_dataentrylo) {
            latenrpn_ = true;
            break;
        }
        late.controls[number] = static_cast<unsigned char>(value + 1);
        if (number == ctl_resetallcontrollers) {
            late.reset = true;
            late.afterreset.reset();
            late.bendafterreset = false;
        } else if (number == ctl_allnotesoff) {
            late.allnotesoff = true;
        } else if (number == ctl_allsoundsoff) {
            late.allsoundoff = true;
        } else {
            late.afterreset.set(number, late.reset);
        }
        break;
    case 0xD:
        late.pressure = static_cast<int>(number);
        break;
    case 0xE:
        late.bent = true;
        late.bend[0] = static_cast<unsigned char>(data1);
        late.bend[1] = static_cast<unsigned char>(data2);
        late.bendafterreset = late.reset;
        break;
    default:
        break;
    }
}

// Runs with the master's cell held by this thread.
void VSTSynth::flushmidi()
{
    for (int i = 0; i < pendingcount_; ++i)
        handlemidi(pending_[i].status, pending_[i].data1, pending_[i].data2);
    pendingcount_ = 0;
    if (!overflowed_)
        return;
    overflowed_ = false;
    // Each channel in this order: the note-offs, while the pedal is as the
    // queue left it (a release wins over a pedal pressed meanwhile, so that
    // no note hangs); the controllers in rising number and the bend, first
    // those last sent before the last reset of all controllers, then the
    // reset, then those sent after it (the pedal's last position among
    // them); the channel pressure (which the engine skips, as it skips a
    // queued one); then all notes off and all sound off.
    // Between different controllers the order they came in is not kept.
    for (unsigned c = 0; c < kChannels; ++c) {
        LateChannel& late = late_[c];
        const unsigned control = 0xB0 | c;
        if (late.offs.any())
            for (unsigned key = 0; key < 128; ++key)
                if (late.offs.test(key))
                    handlemidi(0x80 | c, key, 0);
        for (const bool after : {false, true}) {
            if (after && late.reset)
                handlemidi(control, ctl_resetallcontrollers, late.controls[ctl_resetallcontrollers] - 1u);
            for (unsigned n = 0; n < 128; ++n)
                if (late.controls[n] != 0 && !iscommand(n) && late.afterreset.test(n) == after)
                    handlemidi(control, n, late.controls[n] - 1u);
            if (late.bent && late.bendafterreset == after)
                handlemidi(0xE0 | c, late.bend[0], late.bend[1]);
        }
        if (late.pressure >= 0)
            handlemidi(0xD0 | c, static_cast<unsigned>(late.pressure), 0);
        if (late.allnotesoff)
            handlemidi(control, ctl_allnotesoff, late.controls[ctl_allnotesoff] - 1u);
        if (late.allsoundoff)
            handlemidi(control, ctl_allsoundsoff, late.controls[ctl_allsoundsoff] - 1u);
        late = LateChannel{};
    }
    if (latenrpn_) {
        master->controller.feednrpn(ctl_nrpnhi, -1);
        master->controller.feednrpn(ctl_nrpnlo, -1);
        latenrpn_ = false;
    }
}

// Runs with the master's cell held by this thread.
void VSTSynth::handlemidi(unsigned status, unsigned data1, unsigned data2)
{
    const auto channel = static_cast<unsigned char>(status & 0x0F);
    switch (status >> 4) {
    case 0x9:
        if ((data2 & 0x7F) != 0) {
            master->noteon(channel, data1 & 0x7F, data2 & 0x7F);
            break;
        }
        [[fallthrough]];
    case 0x8:
        master->noteoff(channel, data1 & 0x7F);
        break;
    case 0xB:
        master->setcontroller(channel, MidiIn::mapcontroller(data1 & 0x7F), data2 & 0x7F);
        if (midilearn)
            midilearn->processcontroller(channel + 1, data1 & 0x7F, data2 & 0x7F);
        break;
    case 0xE:
        // 14 bits around the centre 8192: -8192..8191.
        master->setcontroller(channel, ctl_pitchwheel, static_cast<int>(data2 * 128 + data1) - 8192);
        break;
    default:
        break;
    }
}

bool VSTSynth::getInputProperties(int index, vst::PinProperties* properties)
{
    if (!master || !properties || index < 0 || index >= kInputs)
        return false;
    std::snprintf(properties->label, sizeof properties->label, "My %1d In", index + 1);
    properties->flags = vst::kPinIsActive | vst::kPinIsStereo;
    return true;
}

bool VSTSynth::getOutputProperties(int index, vst::PinProperties* properties)
{
    if (!master || !properties || index < 0 || index >= kOutputs)
        return false;
    properties->flags = vst::kPinIsActive;
    if (index % 2 == 0) {
        std::snprintf(properties->label, sizeof properties->label, "Out %d+%d", index + 1, index + 2);
        properties->flags |= vst::kPinIsStereo;
        properties->arrangementType = vst::kSpeakerArrangementMono;
    }
    return true;
}

std::intptr_t VSTSynth::canDo(const char* text) const
{
    if (text && (std::strcmp(text, "receiveVstEvents") == 0 || std::strcmp(text, "receiveVstMidiEvent") == 0))
        return 1;
    return -1;
}

void VSTSynth::process(float** inputs, float** outputs, std::int32_t frames)
{
    if (!master || !outputs || frames <= 0)
        return;
    // A sounding note rebuilds its oscillator in the block after a live
    // edit, in this thread's scratch: made here on this thread's first call,
    // never inside a block.
    OscilGen::preparethread();
    FlushDenormals flush;
    const int rate = enginerate(samplerate);
    if (inputs)
        for (int pair = 1; pair <= Master::kHostInputs; ++pair)
            master->sethostinput(pair, frames, rate, inputs[2 * pair - 2], inputs[2 * pair - 1]);
    CellLock hold(&master->lockcell, std::try_to_lock);
    if (master->busy || !hold.owns()) {
        busypath(outputs, frames);
        return;
    }
    // Written under the cell and only when it changes: a load reads it
    // while it holds the cell (delay lines, wavetable samples).
    if (synth_sample_rate != rate)
        synth_sample_rate = rate;
    // The output mode as of the last rendered block: a busy block must not
    // read the master's fields while a whole-state load writes them.
    busypairs_.store(master->multich ? Master::kOutputPairs : 1, std::memory_order_relaxed);
    flushmidi();
    // What the host reads of learned parameters follows changes made around
    // the table (the windows, instrument loads).
    if (midilearn)
        midilearn->follow();
    master->pullsamples(frames, rate, outputs);
}

void VSTSynth::busypath(float** outputs, std::int32_t frames)
{
    const int pairs = busypairs_.load(std::memory_order_relaxed);
    for (std::int32_t i = 0; i < frames; ++i)
        for (int p = 0; p < pairs; ++p)
            for (int c = 0; c < 2; ++c) {
                float* out = outputs[2 * p + c];
                if (!out)
                    continue;
                // Repeated busy blocks over a host's reused buffers would
                // shrink a sample into the denormal range: that goes to 0
                // with what is above full scale.
                const float x = out[i] * kBusyGain;
                const float magnitude = std::fabs(x);
                out[i] = magnitude <= 1.0f && magnitude >= std::numeric_limits<float>::min() ? x : 0.0f;
            }
}

void VSTSynth::setParameter(int index, float value)
{
    if (midilearn)
        midilearn->setautomation(index, value, 1);
}

float VSTSynth::getParameter(int index)
{
    return midilearn ? midilearn->automationvalue(index) : 0.0f;
}

bool VSTSynth::beginEdit(int index)
{
    return callhost(HostOpcode::beginEdit, index) != 0;
}

bool VSTSynth::endEdit(int index)
{
    return callhost(HostOpcode::endEdit, index) != 0;
}

void VSTSynth::setParameterAutomated(int index, float value)
{
    callhost(HostOpcode::automate, index, 0, nullptr, value);
}

bool VSTSynth::updateDisplay()
{
    callhost(HostOpcode::updateDisplay);
    return true;
}

void VSTSynth::buildinterface()
{
    if (!master || !midilearn)
        return;
    // The windows read the whole engine while they are made and filled. A
    // host load waits for the build (it parks this thread, holds the build
    // back or hands itself over), and every other change that deletes what
    // they read comes from this thread: they read without the cell, and the
    // audio thread renders on, writing only plain parameter fields
    // meanwhile. The learn window's option boxes set plain fields of the
    // master that a rendered block reads.
    CellLock reading(&master->lockcell, CellLock::reading);
    if (!masterui && interfacehooks.build)
        masterui = interfacehooks.build(master, this);
    midilearn->attach(master, masterui);
    midilearn->refreshwindow();
    if (masterui && interfacehooks.show)
        interfacehooks.show(masterui);
    interfaceopen_.store(true, std::memory_order_release);
}

void VSTSynth::refreshinterface()
{
    if (masterui && interfacehooks.refresh && master) {
        {
            // As for the build: the whole engine is read, so no load
            // meanwhile.
            CellLock hold(&master->lockcell);
            interfacehooks.refresh(masterui);
        }
        // The learn window's rows, from copies of the loaded table.
        if (midilearn)
            midilearn->refreshwindow();
    }
}

void VSTSynth::hideinterface()
{
    if (!masterui)
        return;
    // From here on the learn table calls no window, and a new editor open
    // asks for fresh windows (built after the drop).
    if (midilearn && master)
        midilearn->attach(master, nullptr);
    interfaceopen_.store(false, std::memory_order_release);
    if (interfacehooks.hide)
        interfacehooks.hide(masterui);
}

void VSTSynth::dropinterface()
{
    if (!masterui && !interfaceopen_.load(std::memory_order_acquire))
        return;
    if (midilearn && master)
        midilearn->attach(master, nullptr);
    MasterUI* ui = masterui;
    masterui = nullptr;
    if (ui && interfacehooks.drop)
        interfacehooks.drop(ui);
    interfaceopen_.store(false, std::memory_order_release);
}
