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
// it. The one exception is a thread's first process call, which makes that
// thread's oscillator scratch before anything renders (it allocates and
// takes the FFT planner's lock, once per thread). The other dispatcher
// requests come from the host's other threads and may block and allocate.
// The GUI thread calls buildinterface, hideinterface, dropinterface and
// refreshinterface. While the windows are up (or being built), setChunk
// first parks the GUI thread (waiting up to 5 s, without the cell) so that
// no window touches the objects the load deletes; the thread refreshes the
// windows before it handles or draws anything again. When the park does not
// come in time, setChunk says so on standard error, loads anyway and posts
// the refresh, as it does when the load fails. No C++ exception leaves the effect record's entries:
// they report it on standard error and answer the request's failure value.

#include "engine/core/AutomationHost.h"
#include "platform/VstInterface.h"
#include "plugin/GuiThread.h"

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <mutex>
#include <thread>

namespace vst = mrv::vst;
#include <memory>
#include <string>
#include <vector>

class Master;
class MasterUI;
class MidiLearn;
class VSTSynthEditor;
class XMLwrapper;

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
    // process and makes an effect. Null when the host is too old or the
    // effect could not be made (what threw is reported on stderr).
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
    // Any thread, the audio thread too: they read the learn table's
    // published copies and never take the lock cell, nor allocate.
    void getParameterName(int index, char* text);
    void getParameterDisplay(int index, char* text);
    // The whole state as text in *data, its length with the terminator as
    // the result. Any host thread, several at once: the text stays valid for
    // the calling thread until its next request or close. Blocks, allocates.
    std::intptr_t getChunk(void** data);
    // 1 when the text loaded; 0, with the state unchanged, otherwise. Host
    // thread, not the audio thread: it blocks for the load's pause, the
    // cell and the GUI thread's park.
    std::intptr_t setChunk(const void* data, std::intptr_t size);
    std::intptr_t processEvents(const vst::Events* events);
    bool getInputProperties(int index, vst::PinProperties* properties);
    bool getOutputProperties(int index, vst::PinProperties* properties);
    std::intptr_t canDo(const char* text) const;

    // --- process entries (audio thread)
    // Renders into the outputs, or attenuates what they hold while a
    // whole-state change is under way. Allocates only on the calling
    // thread's first call (its oscillator scratch), never in a block.
    void process(float** inputs, float** outputs, std::int32_t frames);
    void setParameter(int index, float value);
    float getParameter(int index);

    // --- host callbacks, for the learn table and the knobs
    bool beginEdit(int index) override;
    bool endEdit(int index) override;
    void setParameterAutomated(int index, float value) override;
    // Tells the host that names or values changed (audioMasterUpdateDisplay).
    // Not on the audio thread, not with the cell held.
    bool updateDisplay() override;

    // --- GUI thread
    void buildinterface() override;
    void dropinterface() override;
    void hideinterface() override;
    void refreshinterface() override;
    bool haswindows() const override { return hasinterface(); }

    // The user interface's side, installed by the module that links it (the
    // shell's library does not): make the main windows for a Master and show
    // them (null when no display can be opened), re-read them after a
    // whole-state change, hide and delete them. The windows report to the
    // host through the effect given to build, until drop. GUI thread only.
    struct InterfaceHooks {
        MasterUI* (*build)(Master* master, VSTSynth* effect);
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
    // Replaces the whole state by the document's "MASTER" branch; the cell
    // is held. May throw (allocation), leaving a partly read state.
    void loadstate(XMLwrapper* xml);
    // The GUI thread parked for one load, on the loading host thread: made
    // without the cell, it waits up to kParkWait for the park (no waiting
    // when the effect has no windows); its end lets the thread refresh the
    // windows and go on. refreshlater posts the refresh when no park was
    // had.
    class ParkedWindows {
      public:
        explicit ParkedWindows(VSTSynth* effect);
        ~ParkedWindows();
        ParkedWindows(const ParkedWindows&) = delete;
        ParkedWindows& operator=(const ParkedWindows&) = delete;
        void refreshlater();

      private:
        VSTSynth* effect_;
        std::uint64_t number_ = 0;
    };

    vst::Effect record_{};
    vst::HostCallback host_;
    std::unique_ptr<VSTSynthEditor> editor_;
    std::atomic<bool> interfaceopen_{false};
    // The text last handed to each host thread by getChunk: it stays valid
    // until that thread asks again (two threads may save at once), and all
    // are freed on close. A host that saves from ever new threads would make
    // them pile up: past kChunkHolders threads, the text served longest ago
    // goes (its thread has long copied it). Guarded by chunkmutex_.
    struct ChunkHolder {
        std::thread::id thread;
        std::string text;
        std::uint64_t served = 0;
    };
    static constexpr std::size_t kChunkHolders = 16;
    std::mutex chunkmutex_;
    std::vector<ChunkHolder> chunks_;
    std::uint64_t chunkserial_ = 0;

    // MIDI that arrived while a whole-state change held the lock cell, kept
    // for the next call that gets the cell (fixed room, audio thread only).
    // Past the room, note-ons and other messages are dropped, but what
    // releases is remembered and applied after the queue, so that no note
    // is left hanging: each note-off by channel and key, the last sustain
    // value of each channel, and all-notes-off / all-sound-off.
    struct PendingMidi {
        unsigned char status, data1, data2;
    };
    static constexpr int kPendingMidi = 1024;
    static constexpr int kChannels = 16;
    std::array<PendingMidi, kPendingMidi> pending_{};
    int pendingcount_ = 0;
    bool overflowed_ = false;
    std::array<std::bitset<128>, kChannels> lateoffs_{};
    std::array<unsigned char, kChannels> latesustain_{}; // value + 1; 0: none
    std::bitset<kChannels> lateallnotesoff_;
    std::bitset<kChannels> lateallsoundoff_;
    void keepmidi(unsigned status, unsigned data1, unsigned data2);
    void flushmidi();
    // Output pairs the busy path attenuates: 1, or 17 in multi-output mode.
    // The mode as of the last rendered block or loaded chunk (a busy block
    // must not read the master's fields while a load writes them); written
    // by the audio thread and by setChunk under the cell.
    std::atomic<int> busypairs_{1};
};
