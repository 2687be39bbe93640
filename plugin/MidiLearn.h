#pragma once
// MidiLearn: the learn and automation table of one effect. Each item is a
// MidiLearnParam naming one engine parameter; items 0..99 are also the VST
// parameters (item index = parameter index). Three roads drive an item: the
// host's automation (setautomation), MIDI controllers bound to it
// (processcontroller) and the learned controls of the user interface
// (setvalue, which also reports the change to the host). Each scales a 0..127
// value into the item's range and writes the parameter with its change
// countdown, so sounding notes pick it up. Saved with the whole state as the
// content of the "MIDIRL" branch.
//
// Owned by the effect object (one per effect), attached to its Master, which
// calls writexml, readxml, clear and clearwindow through MasterLearnTable.
// Threads: processcontroller and setautomation run on the host's threads
// (the audio thread too): they only try the master's lock cell and drop the
// value while a whole-state change holds it, so they never wait. addparam,
// setvalue and setbinding (GUI thread) and clear/readxml (inside a
// whole-state change) hold the cell, so no item is replaced or deleted while
// another thread applies it. No allocation on the audio-thread roads.

#include "engine/core/Master.h"
#include "engine/parameters/MidiLearnParam.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>

class AutomationHost;
class MasterUI;
class XMLwrapper;

class MidiLearn : public MasterLearnTable {
  public:
    // The learn window's side, installed by the module that links the user
    // interface; each runs on the GUI thread and is given the attached
    // MasterUI. `onuithread` tells whether the calling thread is that one:
    // from any other thread the window is not touched, a rebuild is posted
    // instead (kRefreshWindow).
    struct WindowHooks {
        void (*rebuild)(MasterUI* ui);
        void (*addstoredrow)(MasterUI* ui, const MidiLearnParam& item);
        void (*addlearnedrow)(MasterUI* ui, const MidiLearnParam& record);
        void (*replacerow)(MasterUI* ui, const MidiLearnParam& record, int row);
        bool (*onuithread)(MasterUI* ui);
    };
    static inline WindowHooks windowhooks{nullptr, nullptr, nullptr, nullptr, nullptr};

    // The editors an applied item asks to be refreshed, as bits of
    // takerefresh(). The applying thread (the audio thread too) only sets
    // bits; the GUI thread takes and runs them, so no toolkit call, wait or
    // allocation happens on the host's threads.
    enum Refresh : unsigned {
        kRefreshAddGlobal = 1u << 0,
        kRefreshAddVoice = 1u << 1,
        kRefreshAddOscil = 1u << 2,
        kRefreshSub = 1u << 3,
        kRefreshPad = 1u << 4,
        kRefreshPart = 1u << 5,
        kRefreshPartFx = 1u << 6,
        // The learn window is rebuilt from the items.
        kRefreshWindow = 1u << 7,
    };
    // The bits asked for since the last call, cleared. GUI thread.
    unsigned takerefresh() { return pendingrefresh.exchange(0, std::memory_order_acq_rel); }
    // The editor bits an applied item asks for (0 for none).
    static unsigned refreshof(const MidiLearnParam& item);

    static constexpr int kMaxItems = 255;
    // Indexes above this are ignored by every request (the slot array's
    // last index).
    static constexpr int kLastIndex = 256;
    static constexpr int kMaxValue = 127;

    // `host` receives the edit notifications of setvalue; may be null.
    explicit MidiLearn(AutomationHost* host = nullptr);
    ~MidiLearn() override;
    MidiLearn(const MidiLearn&) = delete;
    MidiLearn& operator=(const MidiLearn&) = delete;

    void attach(Master* master, MasterUI* masterui);
    void refreshwindow();
    void clearwindow() override;
    void clear() override;

    // Appends a copy of `record` (or, in replace mode, overwrites item
    // replaceindex - 1) with no MIDI binding and the natural range as the
    // user range. Returns the item index, or -1 when the table is full or
    // the replace index names no item.
    int addparam(const MidiLearnParam& record);
    // The first item whose place and natural range equal the record's; -1
    // when none. Location, name, user range, binding and value do not count.
    int findparam(const MidiLearnParam& record) const;
    // A learned control's new value 0..127 from the user interface.
    void setvalue(int n, int value, int notify);
    // A value 0..1; from the host (fromhost 1) over the item's own switch
    // and user range, otherwise always over its natural range.
    void setautomation(int n, float x, int fromhost);
    // 0..1: the last value set from the user interface, 0 for a disabled or
    // missing item.
    float automationvalue(int n) const;
    // The item's name, "[Unused]" past the table, nothing past kLastIndex;
    // at most `size` bytes written, terminator included.
    void getname(int n, char* text, std::size_t size) const;
    void setbinding(int n, int ch, int ctrl, float min, float max, int enabled);
    // A MIDI controller: channel 1..16, raw controller number and value.
    void processcontroller(int channel, int controller, int value);

    // The item's user range applied to v 0..127 (an inverted range when max
    // is below min).
    static double scalevalue(int v, const MidiLearnParam& item);

    void writexml(XMLwrapper* xml) override;
    void readxml(XMLwrapper* xml) override;

    int count() const { return nComp.load(std::memory_order_acquire); }
    // The item at n, null past the table. For the learn window (GUI thread)
    // and tests; valid until the table is cleared or reloaded.
    const MidiLearnParam* item(int n) const;

    int* learnmode = nullptr;
    int replacemode = 0;
    int replaceindex = 0;
    Master* master = nullptr;
    // The learn window's owner while the GUI thread shows one, else null.
    // Written by the GUI thread (attach), read by the host's threads too (a
    // load posts a window rebuild when there is one): atomic.
    std::atomic<MasterUI*> masterui{nullptr};

  private:
    // Writes v 0..127 over [lo, hi] (inverted when hi < lo) into the
    // parameter the item names. Items that do not name a parameter of this
    // engine (from a damaged file) write nothing.
    // `refresh`: ask for the editors that show the parameter to be re-read
    // (not when the change comes from the editor itself).
    void apply(const MidiLearnParam& item, int v, float lo, float hi, bool refresh = true);
    // Runs a learn-window call now on the GUI thread, or posts a rebuild
    // from any other thread.
    bool windowhere() const;
    void postwindow() { pendingrefresh.fetch_or(kRefreshWindow, std::memory_order_release); }
    void applyaddsynth(const MidiLearnParam& item, double value);
    void applysubsynth(const MidiLearnParam& item, double value);
    void applypadsynth(const MidiLearnParam& item, double value);
    void applypart(const MidiLearnParam& item, double value);
    void applyeffect(const MidiLearnParam& item, double value);
    static bool isvalid(const MidiLearnParam& item);
    static MidiLearnParam learned(const MidiLearnParam& record);

    AutomationHost* host;
    // Items are published before the count grows, so a reader that loads
    // the count with acquire order sees them complete.
    std::atomic<int> nComp{0};
    std::atomic<unsigned> pendingrefresh{0};
    std::array<std::unique_ptr<MidiLearnParam>, kLastIndex> params;
};
