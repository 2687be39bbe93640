#pragma once
// VSTSynth: the VST 2 instrument object that a host instantiates through the
// library's entry. It keeps the effect record the host sees, answers the
// dispatcher, and turns the host's audio buffers, MIDI events, parameter
// automation and chunks into calls on its Master and its learn table. It
// owns the Master and the MidiLearn table (from open to close) and the
// editor panel (for its whole life), and deletes itself on the host's close.
//
// Threads: the host's audio thread calls process, processReplacing,
// processEvents and usually the parameter entries; they never wait on the
// lock cell: they try it and take the busy path (or keep the events for the
// next call) when a change holds it. Rendering a block allocates nothing.
// What does allocate on the audio thread: MIDI that starts notes (each
// note-on builds its notes on the heap, a note-off or a note's end frees
// them), and a thread's first process call, which makes that thread's
// oscillator scratch before anything renders (it also takes the FFT
// planner's lock, once per thread). The other dispatcher requests come from
// the host's other threads and may block and allocate; a host save keeps
// out of the cell (it parks the GUI thread and shuts loads out instead), so
// it turns no block to the busy path.
// The GUI thread calls buildinterface, hideinterface, dropinterface and
// refreshinterface. While the windows are up (or being built), setChunk
// first parks the GUI thread (waiting up to 5 s, without the cell) so that
// no window touches the objects the load deletes; the thread refreshes the
// windows before it handles or draws anything again. Without windows, an
// editor opened during the load waits for it. When the park does not come
// in time (the thread is in a long computation, or in a callback into the
// host that may wait for the loading thread), setChunk hands the load to
// the GUI thread, which runs it back at its own loop, and returns 1 at once;
// until then the old state plays and getChunk gives back the handed text.
// No C++ exception leaves the effect record's entries:
// they report it on standard error and answer the request's failure value.
// Every entry of the record goes through the effect's CallGate: the host's
// close waits until the calls under way on its other threads (a load, a
// save, an editor request, a block) have returned before anything is
// freed, and every call that arrives once the close has begun answers its
// failure value (0, nothing written, the host's buffers untouched).

#include "engine/core/AutomationHost.h"
#include "platform/VstInterface.h"
#include "plugin/CallGate.h"
#include "plugin/GuiThread.h"

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <list>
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
    // The record's entries pass through it: the host's close waits for the
    // calls under way on other threads and refuses later ones.
    CallGate& callgate() { return callgate_; }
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
    // the calling thread until its next request or close. Blocks (for the
    // GUI thread's park and a load under way) and allocates, but reads
    // without the cell: the audio thread renders on.
    std::intptr_t getChunk(void** data);
    // 1 when the text loaded or was handed to the GUI thread to load; 0,
    // with the state unchanged, when it is no state. Host thread, not the
    // audio thread: it blocks for the load's pause, the cell and the GUI
    // thread's park.
    std::intptr_t setChunk(const void* data, std::intptr_t size);
    // Tries the cell, never waits for it: with it the events reach the
    // engine at once (a note-on allocates its notes here, on the calling
    // thread), without it they are kept for the next call that gets it.
    std::intptr_t processEvents(const vst::Events* events);
    bool getInputProperties(int index, vst::PinProperties* properties);
    bool getOutputProperties(int index, vst::PinProperties* properties);
    std::intptr_t canDo(const char* text) const;

    // --- process entries (audio thread)
    // Renders into the outputs, or attenuates what they hold while a
    // whole-state change is under way. Allocates on the calling thread's
    // first call (its oscillator scratch) and for the note-ons kept from a
    // busy call that it delivers first (their notes); rendering never does.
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
    void loadhandedover() override;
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
    // loadstate under the cell, the state as it was put back when it
    // throws (then rethrown). No editor may write meanwhile.
    void applystate(XMLwrapper* xml);
    // The text handed to the GUI thread and not loaded yet; empty if none.
    std::string handedstate() const;
    // The whole state as a save gives it: the handed text, or the engine's
    // read without the cell while the GUI thread is parked and loads wait
    // (with the cell when the park does not come). Length with terminator.
    std::string savestate(int* length);
    // The GUI thread parked for one load, on the loading host thread: made
    // without the cell, it waits up to kParkWait for the park (no waiting
    // when the effect has no windows, whose builds it holds instead); its end
    // lets the thread refresh the windows and go on. When mayload is false
    // the load must not run on this thread.
    class ParkedWindows {
      public:
        explicit ParkedWindows(VSTSynth* effect);
        ~ParkedWindows();
        ParkedWindows(const ParkedWindows&) = delete;
        ParkedWindows& operator=(const ParkedWindows&) = delete;
        bool mayload() const { return park_.mayload; }

      private:
        GuiThread::Park park_;
    };
    // Loads and saves of the whole state one at a time; taken after the
    // park and before the cell.
    std::mutex statemutex_;
    // The last state a load handed to the GUI thread, until it loads it.
    mutable std::mutex handedmutex_;
    std::string handed_;

    vst::Effect record_{};
    CallGate callgate_;
    vst::HostCallback host_;
    std::unique_ptr<VSTSynthEditor> editor_;
    std::atomic<bool> interfaceopen_{false};
    // The text last handed to each host thread by getChunk: it stays valid
    // until that thread asks again (two threads may save at once) or the
    // effect closes, and no other thread's request moves or frees it (list
    // nodes stay put). There is one per thread number that ever saved. A
    // host that saves from ever new threads mostly reuses numbers: the C
    // library hands an ended thread's number (its cached stack) to a later
    // thread, which then takes over that text, whose holder is gone; until
    // close, one text per number stays.
    // Guarded by chunkmutex_.
    struct ChunkHolder {
        std::thread::id thread;
        std::string text;
    };
    std::mutex chunkmutex_;
    std::list<ChunkHolder> chunks_;

    // MIDI that arrived while a whole-state change held the lock cell, kept
    // for the next call that gets the cell (fixed room, audio thread only;
    // nothing here allocates or waits). Past the queue's room the stream is
    // kept as where it leaves each channel, applied after the queue: the
    // note-offs by key, the last value of every controller, the last pitch
    // bend and channel pressure, and the channel-wide commands (all notes
    // off, all sound off, reset all controllers). Still dropped past the
    // room: note-ons (a late note would start long after it was played),
    // every value but the last of a controller, and the parameter-number
    // messages (controllers 98 and 99 with the data entry 6 and 38): only
    // as a sequence do they name a parameter and a value, and the last of
    // each byte could join a value to a parameter it was never sent for.
    struct PendingMidi {
        unsigned char status, data1, data2;
    };
    static constexpr int kPendingMidi = 1024;
    static constexpr int kChannels = 16;
    struct LateChannel {
        std::bitset<128> offs;
        // Value + 1 by controller number; 0: none came.
        std::array<unsigned char, 128> controls{};
        // The controllers that came after the last reset of all
        // controllers (the others came before it), and so the bend.
        std::bitset<128> afterreset;
        bool bendafterreset = false;
        bool bent = false;
        unsigned char bend[2] = {0, 0}; // the message's data bytes
        int pressure = -1;
        bool reset = false;
        bool allnotesoff = false;
        bool allsoundoff = false;
    };
    std::array<PendingMidi, kPendingMidi> pending_{};
    int pendingcount_ = 0;
    bool overflowed_ = false;
    std::array<LateChannel, kChannels> late_{};
    // A parameter-number or data-entry byte was dropped: the half-received
    // parameter number is forgotten, so that no later data entry completes
    // it with a value meant for another parameter.
    bool latenrpn_ = false;
    void keepmidi(unsigned status, unsigned data1, unsigned data2);
    void flushmidi();
    // Output pairs the busy path attenuates: 1, or 17 in multi-output mode.
    // The mode as of the last rendered block or loaded chunk (a busy block
    // must not read the master's fields while a load writes them); written
    // by the audio thread and by setChunk under the cell.
    std::atomic<int> busypairs_{1};
};
