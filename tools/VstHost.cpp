/*
 * Drives one VST 2 effect through its whole life: the entry call makes it, dispatcher requests
 * configure and query it, blocks are rendered through it, and the close request ends it. MIDI is
 * collected in a queue and handed over as one sorted list just before a block is rendered, or on
 * an explicit flush. Buffers follow the effect's channel counts and the block size, so they are
 * rebuilt whenever either may have changed. Callbacks from the plug-in arrive at a static
 * function, which finds the host through the effect's record, or through a thread-local pointer
 * while the entry call is still running.
 */
#include "tools/VstHost.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace mrv::host {

namespace {

using vst::HostOpcode;
using vst::PluginOpcode;

// The effect being made on this thread: during the entry call the plug-in's
// record does not carry the host's pointer yet.
thread_local VstHost* creatingHost = nullptr;

// Text buffers are this large, whatever the documented size, and filled with
// kGuard so that writes past the documented size show.
constexpr std::size_t kTextBufferSize = 1024;
// A value other than zero, so that a terminator or zero padding written too far counts as an
// overrun as well.
constexpr char kGuard = 0x55;
// No plug-in declares more pins than this; a record that does is not trusted
// with buffers.
constexpr int kMaxChannels = 256;

} // namespace

VstHost::VstHost(const PluginModule& module) : module_(module) {}

VstHost::~VstHost()
{
    if (effect_)
        close();
}

// Needs a host without an effect; after close() it may be called again. On failure effect_ stays
// null, so the other methods go on treating the host as empty.
bool VstHost::instantiate(std::string& error)
{
    if (effect_) {
        error = "an effect already exists";
        return false;
    }
    // Plug-ins commonly ask for the host version inside the entry call, so the pointer must be set
    // before it. It is cleared straight afterwards, so that a later callback without a record is
    // not credited to this host.
    creatingHost = this;
    vst::Effect* made = module_.entry()(&VstHost::callback);
    creatingHost = nullptr;
    if (!made) {
        error = module_.path() + " made no effect";
        return false;
    }
    if (made->magic != vst::kEffectMagic || !made->dispatcher) {
        // Not a VST 2 record: nothing in it can be trusted, not even its close.
        error = module_.path() + " returned something that is not a VST 2 effect";
        return false;
    }
    effect_ = made;
    // From here on callbacks find this host through the record, on whichever thread they come.
    effect_->hostReserved1 = reinterpret_cast<std::intptr_t>(this);
    // The channel counts are known only now; a block size set earlier is used here.
    sizeBuffers();
    return true;
}

std::intptr_t VstHost::dispatch(PluginOpcode opcode, std::int32_t index, std::intptr_t value, void* ptr,
                                float opt)
{
    // This check lets the simple requests below be called without an effect; they then do nothing
    // or report 0.
    if (!effect_)
        return 0;
    return effect_->dispatcher(effect_, static_cast<std::int32_t>(opcode), index, value, ptr, opt);
}

void VstHost::open()
{
    dispatch(PluginOpcode::open);
}

void VstHost::close()
{
    dispatch(PluginOpcode::close);
    // The record may no longer be read after the close request. Clearing the pointer also keeps
    // the destructor from closing a second time.
    effect_ = nullptr;
    // Events meant for this effect must not reach one instantiated later.
    queued_.clear();
}

// The rate is kept even without an effect, but only an existing effect is told of it, so call this
// after instantiate.
void VstHost::setSampleRate(float rate)
{
    sampleRate_ = rate;
    dispatch(PluginOpcode::setSampleRate, 0, 0, nullptr, rate);
}

void VstHost::setBlockSize(int frames)
{
    // At least one frame, so 0 or a negative size becomes 1 and the buffers are never empty.
    blockSize_ = std::max(frames, 1);
    dispatch(PluginOpcode::setBlockSize, 0, blockSize_);
    sizeBuffers();
}

void VstHost::resume()
{
    dispatch(PluginOpcode::mainsChanged, 0, 1);
}

void VstHost::suspend()
{
    dispatch(PluginOpcode::mainsChanged, 0, 0);
}

// Rebuilds the buffers as silence. Earlier contents are lost and pointers obtained from input() or
// output() become invalid.
void VstHost::sizeBuffers()
{
    // The counts come from the plug-in, so they are limited before memory is reserved: -1 gives no
    // buffers and 300 gives 256.
    const int inputs = effect_ ? std::clamp(effect_->numInputs, 0, kMaxChannels) : 0;
    const int outputs = effect_ ? std::clamp(effect_->numOutputs, 0, kMaxChannels) : 0;
    inputs_.assign(inputs, std::vector<float>(blockSize_, 0.0f));
    outputs_.assign(outputs, std::vector<float>(blockSize_, 0.0f));
    // The pointer arrays must be refilled after the buffers are assigned, since the old addresses
    // may be gone.
    inputPointers_.clear();
    outputPointers_.clear();
    for (auto& buffer : inputs_)
        inputPointers_.push_back(buffer.data());
    for (auto& buffer : outputs_)
        outputPointers_.push_back(buffer.data());
}

void VstHost::queueMidi(int offset, std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    vst::MidiEvent event{};
    event.type = vst::kEventTypeMidi;
    // The size field of a VST 2 event leaves out the type and the size field themselves, two
    // 32-bit values.
    event.byteSize = static_cast<std::int32_t>(sizeof(vst::MidiEvent) - 8);
    event.deltaFrames = std::max(offset, 0);
    event.midiData[0] = static_cast<char>(status);
    event.midiData[1] = static_cast<char>(data1);
    event.midiData[2] = static_cast<char>(data2);
    queued_.push_back(event);
}

// The masks keep a number in its MIDI range by wrapping, not clamping: key 128 becomes 0. Velocity
// 0 is passed on, and by MIDI convention means a note-off.
void VstHost::noteOn(int channel, int key, int velocity, int offset)
{
    queueMidi(offset, static_cast<std::uint8_t>(0x90 | (channel & 0x0F)),
              static_cast<std::uint8_t>(key & 0x7F), static_cast<std::uint8_t>(velocity & 0x7F));
}

void VstHost::noteOff(int channel, int key, int offset)
{
    queueMidi(offset, static_cast<std::uint8_t>(0x80 | (channel & 0x0F)),
              static_cast<std::uint8_t>(key & 0x7F), 0);
}

void VstHost::controller(int channel, int number, int value, int offset)
{
    queueMidi(offset, static_cast<std::uint8_t>(0xB0 | (channel & 0x0F)),
              static_cast<std::uint8_t>(number & 0x7F), static_cast<std::uint8_t>(value & 0x7F));
}

void VstHost::pitchBend(int channel, int value, int offset)
{
    // 14 bits, least significant 7 first, 8192 = centre.
    const int word = std::clamp(value, -8192, 8191) + 8192;
    // A bend of 0 gives the word 8192, sent as 0 and 64; 8191 gives 16383, sent as 127 and 127. A
    // value beyond the range is held at its end.
    queueMidi(offset, static_cast<std::uint8_t>(0xE0 | (channel & 0x0F)),
              static_cast<std::uint8_t>(word & 0x7F), static_cast<std::uint8_t>(word >> 7));
}

void VstHost::flushEvents()
{
    if (!effect_ || queued_.empty())
        return;
    // Events go out in time order whatever order they were queued in. The sort is stable, so a
    // note-off queued before a note-on at the same frame stays before it.
    std::stable_sort(queued_.begin(), queued_.end(), [](const vst::MidiEvent& a, const vst::MidiEvent& b) {
        return a.deltaFrames < b.deltaFrames;
    });
    const std::size_t bytes = vst::eventsStorageSize(queued_.size());
    // Rounds the byte count up to whole pointer-sized words: with 8-byte words, 20 bytes take (20
    // + 7) / 8 = 3 words. Using such words gives the list the alignment its pointers need.
    eventList_.assign((bytes + sizeof(std::intptr_t) - 1) / sizeof(std::intptr_t), 0);
    auto* list = new (eventList_.data()) vst::Events{};
    list->numEvents = static_cast<std::int32_t>(queued_.size());
    vst::Event** slots = list->events;
    // The slots point into queued_ itself, so nothing may be added to the queue between here and
    // the end of the request.
    for (std::size_t i = 0; i < queued_.size(); ++i)
        slots[i] = reinterpret_cast<vst::Event*>(&queued_[i]);
    dispatch(PluginOpcode::processEvents, 0, 0, list);
    queued_.clear();
}

void VstHost::processReplacing(int frames)
{
    if (!effect_)
        return;
    // The buffers hold blockSize_ frames, so a larger request is cut down and a negative one
    // becomes 0.
    frames = std::clamp(frames, 0, blockSize_);
    flushEvents();
    if (effect_->processReplacing) {
        effect_->processReplacing(effect_, inputPointers_.data(), outputPointers_.data(), frames);
    } else if (effect_->process) {
        // The accumulating entry adds to what the buffers hold, so they are cleared first to get
        // the same result as replacing.
        for (auto& buffer : outputs_)
            std::fill(buffer.begin(), buffer.begin() + frames, 0.0f);
        effect_->process(effect_, inputPointers_.data(), outputPointers_.data(), frames);
    }
}

// Adds to the present contents of the output buffers, which the caller prepares, for instance with
// fillOutputs. Without an accumulating entry it returns before the flush, so queued events wait
// for a later call.
void VstHost::processAccumulating(int frames)
{
    if (!effect_ || !effect_->process)
        return;
    frames = std::clamp(frames, 0, blockSize_);
    flushEvents();
    effect_->process(effect_, inputPointers_.data(), outputPointers_.data(), frames);
}

void VstHost::fillInputs(float value)
{
    for (auto& buffer : inputs_)
        std::fill(buffer.begin(), buffer.end(), value);
}

void VstHost::fillOutputs(float value)
{
    for (auto& buffer : outputs_)
        std::fill(buffer.begin(), buffer.end(), value);
}

std::vector<char> VstHost::getChunk(bool program)
{
    void* data = nullptr;
    // The plug-in stores the address of its own memory in `data` and returns the byte count. A
    // size of 0 or less, or no address, gives an empty result.
    const std::intptr_t size = dispatch(PluginOpcode::getChunk, program ? 1 : 0, 0, &data);
    if (size <= 0 || !data)
        return {};
    const char* bytes = static_cast<const char*>(data);
    return std::vector<char>(bytes, bytes + size);
}

std::intptr_t VstHost::setChunk(const void* data, std::size_t size, bool program)
{
    return dispatch(PluginOpcode::setChunk, program ? 1 : 0, static_cast<std::intptr_t>(size),
                    const_cast<void*>(data));
}

void VstHost::setParameter(int index, float value)
{
    // Parameters go through the record's own function pointers, not the dispatcher, and either may
    // be absent; reading then gives 0.
    if (effect_ && effect_->setParameter)
        effect_->setParameter(effect_, index, value);
}

float VstHost::getParameter(int index)
{
    return effect_ && effect_->getParameter ? effect_->getParameter(effect_, index) : 0.0f;
}

TextReply VstHost::textRequest(PluginOpcode opcode, std::int32_t index, std::size_t documentedSize)
{
    std::vector<char> buffer(kTextBufferSize, kGuard);
    // Nothing written reads as the empty text.
    buffer.front() = '\0';
    // The last byte ends the text even when the plug-in writes no terminator; the overrun test
    // leaves it out because it is not a guard byte.
    buffer.back() = '\0';
    dispatch(opcode, index, 0, buffer.data());
    TextReply reply;
    // The text is taken up to its first zero byte, past the documented size if need be, so an
    // overlong answer can still be seen in full.
    reply.text.assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
    reply.overran =
        std::any_of(buffer.begin() + documentedSize, buffer.end() - 1, [](char c) { return c != kGuard; });
    return reply;
}

TextReply VstHost::parameterName(int index)
{
    return textRequest(PluginOpcode::getParamName, index, vst::kParamNameSize);
}

TextReply VstHost::parameterLabel(int index)
{
    return textRequest(PluginOpcode::getParamLabel, index, vst::kParamTextSize);
}

TextReply VstHost::parameterDisplay(int index)
{
    return textRequest(PluginOpcode::getParamDisplay, index, vst::kParamTextSize);
}

TextReply VstHost::programName()
{
    return textRequest(PluginOpcode::getProgramName, 0, vst::kProgramNameSize);
}

TextReply VstHost::effectName()
{
    return textRequest(PluginOpcode::getEffectName, 0, vst::kEffectNameSize);
}

TextReply VstHost::vendorString()
{
    return textRequest(PluginOpcode::getVendorString, 0, vst::kVendorStringSize);
}

TextReply VstHost::productString()
{
    return textRequest(PluginOpcode::getProductString, 0, vst::kProductStringSize);
}

std::intptr_t VstHost::canDo(const std::string& capability)
{
    return dispatch(PluginOpcode::canDo, 0, 0, const_cast<char*>(capability.c_str()));
}

std::optional<vst::PinProperties> VstHost::pinRequest(PluginOpcode opcode, int index)
{
    vst::PinProperties pin{};
    if (dispatch(opcode, index, 0, &pin) == 0)
        return std::nullopt;
    // A label that fills its array completely has no terminator, so one is forced before the
    // record is read as text.
    pin.label[sizeof pin.label - 1] = '\0';
    pin.shortLabel[sizeof pin.shortLabel - 1] = '\0';
    return pin;
}

std::optional<vst::PinProperties> VstHost::inputProperties(int index)
{
    return pinRequest(PluginOpcode::getInputProperties, index);
}

std::optional<vst::PinProperties> VstHost::outputProperties(int index)
{
    return pinRequest(PluginOpcode::getOutputProperties, index);
}

std::intptr_t VstHost::vstVersion()
{
    return dispatch(PluginOpcode::getVstVersion);
}

std::intptr_t VstHost::plugCategory()
{
    return dispatch(PluginOpcode::getPlugCategory);
}

std::optional<vst::EditorRect> VstHost::editorRect()
{
    vst::EditorRect* rect = nullptr;
    // The plug-in hands out a pointer to its own rectangle. The pointer, not the return value,
    // decides whether there is one, and the caller gets a copy.
    dispatch(PluginOpcode::editGetRect, 0, 0, &rect);
    if (!rect)
        return std::nullopt;
    return *rect;
}

std::intptr_t VstHost::editorOpen(void* window)
{
    return dispatch(PluginOpcode::editOpen, 0, 0, window);
}

void VstHost::editorClose()
{
    dispatch(PluginOpcode::editClose);
}

void VstHost::editorIdle()
{
    dispatch(PluginOpcode::editIdle);
}

std::vector<HostCall> VstHost::hostCalls() const
{
    // The copy is made under the lock, so the caller can go through it while plug-in threads add
    // further records.
    std::lock_guard<std::mutex> lock(callsMutex_);
    return calls_;
}

int VstHost::countCalls(HostOpcode opcode) const
{
    std::lock_guard<std::mutex> lock(callsMutex_);
    return static_cast<int>(std::count_if(calls_.begin(), calls_.end(),
                                          [opcode](const HostCall& c) { return c.opcode == opcode; }));
}

void VstHost::clearHostCalls()
{
    std::lock_guard<std::mutex> lock(callsMutex_);
    calls_.clear();
}

std::intptr_t VstHost::callback(vst::Effect* effect, std::int32_t opcode, std::int32_t index,
                                std::intptr_t value, void* /*ptr*/, float opt)
{
    // Before the record carries the host's pointer, only a callback on the thread that runs the
    // entry can be matched, since creatingHost is thread-local.
    VstHost* host =
        effect && effect->hostReserved1 ? reinterpret_cast<VstHost*>(effect->hostReserved1) : nullptr;
    if (!host)
        host = creatingHost;
    // With no host to ask, the version query still gets the default answer, because a plug-in that
    // reads 0 may refuse to load.
    if (!host)
        return opcode == static_cast<std::int32_t>(HostOpcode::version) ? kDefaultHostVersion : 0;
    return host->answer(static_cast<HostOpcode>(opcode), index, value, opt);
}

std::intptr_t VstHost::answer(HostOpcode opcode, std::int32_t index, std::intptr_t value, float opt)
{
    {
        // The lock ends with this block. onCallback may wait or read hostCalls(), and holding the
        // mutex during it would deadlock or stall other threads.
        std::lock_guard<std::mutex> lock(callsMutex_);
        calls_.push_back({opcode, index, value, opt});
    }
    if (onCallback)
        onCallback(opcode, index);
    switch (opcode) {
    case HostOpcode::version:
        return hostVersion_;
    case HostOpcode::wantMidi:
    case HostOpcode::needIdle:
    case HostOpcode::updateDisplay:
    case HostOpcode::beginEdit:
    case HostOpcode::endEdit:
        return 1;
    case HostOpcode::automate:
        return 0;
    }
    // Reached by opcodes without a case above: they are recorded all the same and answered as
    // unsupported.
    return 0;
}

} // namespace mrv::host
