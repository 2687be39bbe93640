#pragma once
// VSTSynth: the VST 2 instrument object that a host instantiates through the
// library's entry. It keeps the effect record the host sees, answers the
// dispatcher, and turns the host's audio buffers, MIDI events, parameter
// automation and chunks into calls on its Master and its learn table. It
// owns the Master and the MidiLearn table (from open to close) and the
// editor panel (for its whole life), and deletes itself on the host's close.
//
// Threads: the host's audio thread calls process, processReplacing,
// processEvents and usually the parameter entries; they never wait on a
// lock or allocate: they try the master's lock cell and take the busy path
// (or keep the events for the next call) when a whole-state change holds
// it. The other dispatcher requests come from the host's other threads and
// may block and allocate. The GUI thread calls buildinterface,
// hideinterface, dropinterface and refreshinterface.

#include "platform/VstInterface.h"
#include "plugin/AutomationHost.h"
#include "plugin/GuiThread.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace vst = mrv::vst;
#include <memory>
#include <string>

class Master;
class MasterUI;
class MidiLearn;
class VSTSynthEditor;

class VSTSynth : public AutomationHost, public GuiClient {
  public:
    static constexpr int kPrograms = 1;
    static constexpr int kParameters = 100;
    static constexpr int kInputs = 8;
    static constexpr int kOutputs = 34;
    static constexpr std::int32_t kUniqueId = vst::fourCharCode('M', 'V', 'T', 'L');
    static constexpr std::int32_t kVstVersion = 2300;
    // Largest chunk a host may hand over, the cap of whole-state files.
    static constexpr std::size_t kMaxChunk = 64u << 20;

    // The library's entry: asks the host's version (0 shows "old vst
    // version" and gives no effect), loads the configuration once per
    // process and makes an effect. Null when the host is too old.
    static vst::Effect* create(vst::HostCallback host);

    explicit VSTSynth(vst::HostCallback host);
    ~VSTSynth() override;
    VSTSynth(const VSTSynth&) = delete;
    VSTSynth& operator=(const VSTSynth&) = delete;

    vst::Effect* record() { return &record_; }
    static VSTSynth* of(vst::Effect* effect);
    // Live effect objects of the process.
    static int instances();

    // --- dispatcher requests
    std::intptr_t dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                           float opt);
    void open();
    void close();
    void suspend();
    void resume();
    void getProgramName(char* text);
    void getParameterName(int index, char* text);
    void getParameterDisplay(int index, char* text);
    std::intptr_t getChunk(void** data);
    // 1 when the text loaded; 0, with the state unchanged, otherwise.
    std::intptr_t setChunk(const void* data, std::intptr_t size);
    std::intptr_t processEvents(const vst::Events* events);
    bool getInputProperties(int index, vst::PinProperties* properties);
    bool getOutputProperties(int index, vst::PinProperties* properties);
    std::intptr_t canDo(const char* text) const;

    // --- process entries (audio thread)
    void process(float** inputs, float** outputs, std::int32_t frames);
    void setParameter(int index, float value);
    float getParameter(int index);

    // --- host callbacks, for the learn table and the knobs
    bool beginEdit(int index) override;
    bool endEdit(int index) override;
    void setParameterAutomated(int index, float value) override;
    bool updateDisplay();

    // --- GUI thread
    void buildinterface() override;
    void dropinterface() override;
    void hideinterface() override;
    void refreshinterface() override;

    // The user interface's side, installed by the module that links it (the
    // shell's library does not): make the main windows for a Master and show
    // them (null when no display can be opened), re-read them after a
    // whole-state change, hide and delete them. GUI thread only.
    struct InterfaceHooks {
        MasterUI* (*build)(Master* master);
        void (*refresh)(MasterUI* ui);
        void (*drop)(MasterUI* ui);
        // After the learn table is attached and its window filled: sets the
        // window's option boxes and shows the main window.
        void (*show)(MasterUI* ui);
        // Hides every window and answers open dialogs and menus as
        // cancelled, deleting nothing (it runs inside their loops).
        void (*hide)(MasterUI* ui);
    };
    static inline InterfaceHooks interfacehooks{nullptr, nullptr, nullptr, nullptr, nullptr};
    bool hasinterface() const { return interfaceopen_.load(std::memory_order_acquire); }

    Master* master = nullptr;
    MidiLearn* midilearn = nullptr;
    // The main windows join here with the user interface; null until then.
    MasterUI* masterui = nullptr;
    float samplerate = 44100.0f;
    int blocksize = 1024;

  private:
    std::intptr_t callhost(vst::HostOpcode opcode, std::int32_t index = 0, std::intptr_t value = 0,
                           void* ptr = nullptr, float opt = 0.0f);
    void handlemidi(unsigned status, unsigned data1, unsigned data2);
    void busypath(float** outputs, std::int32_t frames);

    vst::Effect record_{};
    vst::HostCallback host_;
    std::unique_ptr<VSTSynthEditor> editor_;
    std::atomic<bool> interfaceopen_{false};
    // The text last handed to the host by getChunk; replaced on the next
    // request, freed on close.
    std::string chunk_;

    // MIDI that arrived while a whole-state change held the lock cell, kept
    // for the next call (fixed room; beyond it events are dropped).
    struct PendingMidi {
        unsigned char status, data1, data2;
    };
    static constexpr int kPendingMidi = 1024;
    std::array<PendingMidi, kPendingMidi> pending_{};
    int pendingcount_ = 0;
    // Output pairs the busy path attenuates: 1, or 17 in multi-output mode.
    // Audio thread only.
    int busypairs_ = 1;
};
