#pragma once
// Master: the whole synthesizer — 16 parts, 8 insertion and 4 system effects
// with their sends, the tuning shared by the parts, the recorder, a
// controller that assembles NRPN messages, and one FFTengine shared by all
// parameter objects. It renders fixed blocks of synth_buffer_size samples
// and hands them out sample by sample (pullsamples), so host block sizes need
// not match, and it writes and reads the whole state ("MASTER") for ".mvm"
// files and the host chunk.
//
// Owned by the plug-in's effect object, one per effect. Threads: pullsamples
// and sethostinput run on the host's audio thread; mixblock try-locks
// `lockcell` once per block and renders silence when it cannot (a whole-state
// change holds the cell), so the audio thread never waits; a block allocates
// nothing. The MIDI entry points, setpartenabled, setdefaults, allsoundoff,
// the loads and the saves hold the cell (through CellLock, blocking): they
// may be called from any thread but the audio thread's block render, and
// they may allocate. The audio thread calls the MIDI entry points too, with
// the cell already tried for the block's events, so they do not wait there;
// a note-on then builds its notes on the heap on the audio thread. A save
// under a reader guard (CellLock::reading) takes no lock at all. Plain
// parameter fields are written by the user interface directly.

#include "engine/core/Bank.h"
#include "engine/core/Controller.h"
#include "engine/core/HostInputSource.h"
#include "engine/core/Microtonal.h"
#include "engine/core/Recorder.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class EffectMgr;
class FFTengine;
class Part;
class XMLwrapper;

// The learn table's side of the whole state (its "MIDIRL" branch) and of the
// defaults. The plug-in attaches its table; without one the branch is empty.
class MasterLearnTable {
  public:
    virtual ~MasterLearnTable() = default;
    // Inside the "MIDIRL" branch that Master opened.
    virtual void writexml(XMLwrapper* xml) = 0;
    virtual void readxml(XMLwrapper* xml) = 0;
    virtual void clear() = 0;
    virtual void clearwindow() = 0;
};

class Master : public HostInputSource {
  public:
    static constexpr int kParts = 16;
    static constexpr int kInsertionEffects = 8;
    static constexpr int kSystemEffects = 4;
    static constexpr int kOutputPairs = kParts + 1;
    static constexpr int kHostInputs = 4;
    static constexpr int kInsertOff = -1;
    static constexpr int kInsertMaster = -2;
    // The learn descriptors of the master's effect slots (part -1) name the
    // slot in their index: system slot k is k, insertion slot k is
    // kSystemEffects + k, so that learned controls reach their own slot.
    static constexpr int kInsertionLearnIndex = kSystemEffects;

    Master();
    ~Master() override;
    Master(const Master&) = delete;
    Master& operator=(const Master&) = delete;

    // --- MIDI
    void noteon(unsigned char channel, unsigned char key, unsigned char velocity);
    void noteoff(unsigned char channel, unsigned char key);
    void setcontroller(unsigned char channel, int code, int value);

    // --- setters
    void setpartenabled(int n, int flag);
    void setvolume(unsigned char v);
    void setkeyshift(unsigned char v);
    void setsysefxvol(int part, int effect, unsigned char v);
    void setsysefxsend(int from, int to, unsigned char v);
    void resetpeaks();
    void allsoundoff();
    void setdefaults();
    void applyparams();

    // --- audio
    // Copies `count` samples of the rendered pairs to the host pairs
    // (outputs[2p] left and outputs[2p + 1] right of pair p: pair 0 only, or
    // all 17 in multi-channel mode), rendering a new block whenever the read
    // position wraps. Returns the read position. No allocation, no waiting.
    int pullsamples(int count, int rate, float** outputs);
    // Renders one block into outl/outr.
    void mixblock();
    // Hands over `count` samples of host input pair 1..4; 1 accepted, 0
    // refused. The samples reach the parts one block later, so any host
    // block length arrives without gaps or repeats. Only a pair that an
    // enabled part took in the last rendered block is copied (all four
    // before the first block); the others only count, and read as silence.
    int sethostinput(int pair, int count, int rate, const float* left, const float* right);
    // One block of host input pair 1..4 into left/right; 0 for another pair.
    // Missing samples read as silence. Audio thread, inside mixblock.
    int readhostinput(int pair, float* left, float* right) override;

    // --- whole state
    void writexml(XMLwrapper* xml);
    void readxml(XMLwrapper* xml);
    int savefile(const char* filename);
    // 0 loaded, -1 unreadable, -10 no "MASTER"; nothing changes on failure.
    int loadfile(const char* filename);
    // The whole state as document text (the host chunk); its length counting
    // the terminator goes to *length.
    std::string savetext(int* length = nullptr);
    // True when the text held a "MASTER" branch and was read.
    bool loadtext(const char* text);

    // Parts, effects and the recorder share this cell.
    std::mutex lockcell;

    int learnmode = 0;
    int turbo = 0;
    int multich = 0;
    int editingparam = -1;
    std::atomic<int> busy{0};
    MasterLearnTable* learntable = nullptr;

    std::array<std::unique_ptr<Part>, kParts> part;
    unsigned char volume = 80;
    unsigned char key_shift = 64;
    unsigned char sysefxvol[kSystemEffects][kParts] = {};
    unsigned char sysefxsend[kSystemEffects][kSystemEffects] = {};
    std::array<std::unique_ptr<EffectMgr>, kSystemEffects> sysefx;
    std::array<std::unique_ptr<EffectMgr>, kInsertionEffects> insefx;
    short insefxpart[kInsertionEffects];

    Recorder recorder;

    // The level meters' values: written by the rendering thread each block
    // and by note-ons and resets on the host's threads, read by the meters
    // on the GUI thread. Relaxed atomics: a meter may show a value one block
    // old, but never a torn one.
    std::atomic<float> meterpeakl{1e-9f}, meterpeakr{1e-9f};
    std::atomic<float> meterholdl{1e-9f}, meterholdr{1e-9f};
    std::atomic<float> meterrmsl{0.0f}, meterrmsr{0.0f};
    std::atomic<int> meterclip{0};
    std::array<std::atomic<float>, kParts> meterpart;
    std::array<std::atomic<unsigned char>, kParts> meteractivity{};

    Controller controller;
    int swapstereo = 0;
    // Whole-state changes so far (defaults and loads, which delete and
    // remake parameter objects), counted under the cell before anything
    // changes. A GUI callback that waits in a modal box, while a host load
    // may run, compares it before and after and then drops what it was
    // about to write through pointers it took before the box.
    std::atomic<unsigned> statechanges{0};
    Microtonal microtonal;
    // The instrument banks; the bank window loads and saves parts through it.
    Bank bank;
    std::unique_ptr<FFTengine> fft;

    float volumegain = 1.0f;
    int masterkeyshift = 0;
    float sysefxvolgain[kSystemEffects][kParts];
    float sysefxsendgain[kSystemEffects][kSystemEffects];

    float* tmpmixl;
    float* tmpmixr;
    float* outl[kOutputPairs];
    float* outr[kOutputPairs];
    int outpos = -1;

  private:
    void renderunlocked();
    void renderbusy();
    void applypartgains(Part& p);
    void updatemeters();
    void fadependingblock();

    std::atomic<bool> fadepending{false};

    std::vector<float> blocks; // tmpmix and the 17 output pairs

    // Host input: a ring per pair that sethostinput fills. Block b of the
    // output reads input samples [(b - 1)N, bN) counted from the pair's first
    // sample: a fixed delay of one block, which every host block length can
    // meet when it hands over its input before it pulls.
    struct HostInput {
        std::vector<float> left, right;
        long long readpos = 0, writepos = 0; // running sample counts
        long long validfrom = 0;             // samples before it were not kept
        bool registered = false;
    };
    void advancehostinput();
    std::array<HostInput, kHostInputs + 1> hostin; // entry 0 not used
    // Bit p: an enabled part took pair p in the last rendered block. Written
    // under the cell by the render, read by sethostinput on the audio thread.
    std::atomic<unsigned> hostpairstaken{~0u};
};
