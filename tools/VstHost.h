#pragma once
// One effect of a loaded plug-in, driven the way a VST 2 host drives it: the
// entry call, the dispatcher requests, MIDI events at sample offsets, blocks
// rendered from the host's input buffers into its output buffers, chunks,
// parameters and the editor. It also answers the plug-in's callbacks and keeps
// a record of them for tests.
//
// The VstHost is made, driven and destroyed on one thread (the "host thread",
// which is also its audio thread). Only the callback records may be touched
// from the plug-in's own threads: they are kept under a mutex. The parameter
// queries (getParameter, parameterName, parameterLabel, parameterDisplay) use
// no state of the host but the effect, so a second thread may ask them while
// the host thread renders, as a host's generic editor does. The module must
// outlive the host.

#include "platform/VstInterface.h"
#include "tools/PluginModule.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace mrv::host {

// The host's answer to the plug-in's version query: a VST 2.4 host.
constexpr std::intptr_t kDefaultHostVersion = 2400;

// One callback of the plug-in to the host, as it came.
struct HostCall {
    vst::HostOpcode opcode;
    std::int32_t index;
    std::intptr_t value;
    float opt;
};

// A text request's answer. The host hands over a buffer far larger than the
// documented size; `overran` tells that the plug-in wrote past that size.
struct TextReply {
    std::string text;
    bool overran = false;
};

class VstHost {
  public:
    explicit VstHost(const PluginModule& module);
    // Closes the effect if it is still there.
    ~VstHost();
    VstHost(const VstHost&) = delete;
    VstHost& operator=(const VstHost&) = delete;

    // The value answered to the plug-in's version query; set before
    // instantiate (0 plays a host too old for the plug-in).
    void setHostVersion(std::intptr_t version) { hostVersion_ = version; }

    // Calls the entry. False, with the reason in `error`, when it gives no
    // effect or a record that is not a VST 2 effect.
    bool instantiate(std::string& error);
    bool hasEffect() const { return effect_ != nullptr; }
    // The plug-in's record; only while hasEffect().
    const vst::Effect& effect() const { return *effect_; }

    // Any dispatcher request; 0 without an effect.
    std::intptr_t dispatch(vst::PluginOpcode opcode, std::int32_t index = 0, std::intptr_t value = 0,
                           void* ptr = nullptr, float opt = 0.0f);

    void open();
    // The close request; the plug-in deletes its effect in it, so the record
    // is gone afterwards.
    void close();
    void setSampleRate(float rate);
    // Also sizes the host's input and output buffers to `frames`.
    void setBlockSize(int frames);
    void resume();
    void suspend();
    float sampleRate() const { return sampleRate_; }
    int blockSize() const { return blockSize_; }

    // MIDI for the next rendered block, `offset` frames into it. Channels are
    // 0..15; pitch bend is -8192..8191 around the centre.
    void queueMidi(int offset, std::uint8_t status, std::uint8_t data1 = 0, std::uint8_t data2 = 0);
    void noteOn(int channel, int key, int velocity, int offset = 0);
    void noteOff(int channel, int key, int offset = 0);
    void controller(int channel, int number, int value, int offset = 0);
    void pitchBend(int channel, int value, int offset = 0);
    // Sends what is queued at once, without rendering.
    void flushEvents();

    // Renders `frames` (at most the block size) through processReplacing,
    // or through the accumulating process entry. Queued events go first.
    void processReplacing(int frames);
    void processAccumulating(int frames);
    int inputCount() const { return static_cast<int>(inputs_.size()); }
    int outputCount() const { return static_cast<int>(outputs_.size()); }
    float* input(int channel) { return inputs_[channel].data(); }
    const float* output(int channel) const { return outputs_[channel].data(); }
    float* output(int channel) { return outputs_[channel].data(); }
    void fillInputs(float value);
    void fillOutputs(float value);

    // The bank chunk (or the program chunk), copied out of the plug-in.
    std::vector<char> getChunk(bool program = false);
    std::intptr_t setChunk(const void* data, std::size_t size, bool program = false);

    void setParameter(int index, float value);
    float getParameter(int index);
    TextReply parameterName(int index);
    TextReply parameterLabel(int index);
    TextReply parameterDisplay(int index);
    TextReply programName();
    TextReply effectName();
    TextReply vendorString();
    TextReply productString();
    std::intptr_t canDo(const std::string& capability);
    std::optional<vst::PinProperties> inputProperties(int index);
    std::optional<vst::PinProperties> outputProperties(int index);
    std::intptr_t vstVersion();
    std::intptr_t plugCategory();

    std::optional<vst::EditorRect> editorRect();
    // `window` is the parent window id; the plug-in's answer is returned.
    std::intptr_t editorOpen(void* window);
    void editorClose();
    void editorIdle();

    // Runs on the calling thread at each of the plug-in's callbacks, after
    // it is recorded and before it is answered: a host that answers some
    // callbacks late (one that hands them to its main thread) is played by
    // waiting here. Set it while the plug-in cannot call back (before the
    // editor opens) and leave it until the effect is closed.
    std::function<void(vst::HostOpcode opcode, std::int32_t index)> onCallback;

    // The plug-in's callbacks so far, in order.
    std::vector<HostCall> hostCalls() const;
    int countCalls(vst::HostOpcode opcode) const;
    void clearHostCalls();

  private:
    static std::intptr_t callback(vst::Effect* effect, std::int32_t opcode, std::int32_t index,
                                  std::intptr_t value, void* ptr, float opt);
    std::intptr_t answer(vst::HostOpcode opcode, std::int32_t index, std::intptr_t value, float opt);
    TextReply textRequest(vst::PluginOpcode opcode, std::int32_t index, std::size_t documentedSize);
    std::optional<vst::PinProperties> pinRequest(vst::PluginOpcode opcode, int index);
    void sizeBuffers();

    const PluginModule& module_;
    vst::Effect* effect_ = nullptr;
    std::intptr_t hostVersion_ = kDefaultHostVersion;
    float sampleRate_ = 44100.0f;
    int blockSize_ = 512;

    std::vector<std::vector<float>> inputs_;
    std::vector<std::vector<float>> outputs_;
    std::vector<float*> inputPointers_;
    std::vector<float*> outputPointers_;

    std::vector<vst::MidiEvent> queued_;
    // Storage of the vst::Events list handed to the plug-in (pointer aligned).
    std::vector<std::intptr_t> eventList_;

    mutable std::mutex callsMutex_;
    std::vector<HostCall> calls_;
};

} // namespace mrv::host
