#pragma once
// MidiLearn: the learn and automation table of one effect. Each item is a
// MidiLearnParam naming one engine parameter; items 0..99 are also the VST
// parameters (item index = parameter index). Three roads drive an item: the
// host's automation (setautomation), MIDI controllers bound to it
// (processcontroller) and the learned controls of the user interface
// (setvalue, which also reports the change to the host). Each scales a 0..127
// value into the item's range and writes the parameter with its change
// countdown, so sounding notes pick it up. Saved with the whole state as the
// content of the "MIDIRL" branch. What the host reads of an item is the value
// that writes its parameter as it is now, whatever changed it; the host is
// told (updateDisplay) when names or values change other than by its sets.
//
// Owned by the effect object (one per effect), attached to its Master, which
// calls writexml, readxml, clear and clearwindow through MasterLearnTable.
//
// Threads. The master's lock cell guards the items: every entry point that
// reads or writes an item (item() aside, see there) takes it around both the
// index check and the use, so no item is replaced or deleted under another
// thread.
// - processcontroller and setautomation run on the host's threads (the audio
//   thread too): they only try the cell and drop the value while another
//   thread holds it, so they never wait. No allocation.
// - getname and automationvalue answer the host's queries from any thread
//   and never take the cell: they read a copy of each item's name and value
//   that the writers publish while they hold it (see HostView). They never
//   wait on a lock and never allocate, so a query cannot silence a block.
// - addparam, findparam, setvalue and setbinding (GUI thread) wait for the
//   cell; setvalue tells the host after it has let the cell go.
// - clear and readxml run inside a whole-state change, which holds the cell.
// - follow runs on the audio thread inside its block's hold of the cell.
// - takedisplay and tellhost run on the host's other threads and the GUI
//   thread, outside the cell; tellhost calls the host there.

#include "engine/core/Master.h"
#include "engine/parameters/MidiLearnParam.h"
#include "platform/VstInterface.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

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
    // The bits asked for since the last call, cleared. GUI thread, at its
    // timer: it also tells the host of names and values that changed
    // (tellhost) unless this thread holds the cell.
    unsigned takerefresh();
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
    // A learned control's new value 0..127 from the user interface: stored
    // as the item's value and applied over the user range, or over the
    // natural range when the item is bound to a MIDI controller. With
    // `notify` 1 and no controller binding the host is told (begin edit once
    // per gesture, then automate), outside the cell. GUI thread; waits for
    // the cell.
    void setvalue(int n, int value, int notify);
    // A value 0..1 as x·127 truncated (fromhost); from the host
    // (fromhost 1) over the item's own switch and user range, otherwise
    // always over its natural range. An applied value becomes the item's
    // value. Any thread; never waits (dropped while the cell is held
    // elsewhere).
    void setautomation(int n, float x, int fromhost);
    // 0..1: the value that writes the item's parameter as it is now over the
    // user range, over 127; 0 for a disabled or missing item. Of several
    // values that write the same setting: the one last set through the
    // table or else the one answered so far, when it is among them, else
    // the lowest; the nearest when none does (a setting outside the user
    // range, a frequency between two steps). Items that move nothing answer
    // the value last set. Any thread; takes no lock.
    float automationvalue(int n) const;
    // Audio thread, once per rendered block, with the cell held: looks at a
    // few items in turn and republishes the value of any whose parameter
    // was changed by a road that does not pass through the table (the
    // windows, an instrument or preset load) or through another item (a
    // host set or a controller, which republish only their own item), so
    // that the host reads the sound's current setting. No allocation, no
    // waiting.
    void follow();
    // True, once, when names or values that the host reads differ from what
    // they were at the last call that answered true, other than by the
    // host's own sets: the host is to be told (audioMasterUpdateDisplay). A
    // load that puts back what was there answers false. Any thread but the
    // audio thread; it takes a lock of its own, never the cell.
    bool takedisplay();
    // Tells the host through AutomationHost::updateDisplay when takedisplay
    // says so. Not on the audio thread; does nothing while the calling
    // thread holds the cell (the flag stays for the next call).
    void tellhost();
    // The item's host name (hostname), "[Unused]" past
    // the table, nothing past kLastIndex; at most `size` bytes written,
    // terminator included. Any thread; takes no lock.
    void getname(int n, char* text, std::size_t size) const;
    // The learn window's "Apply". GUI thread; waits for the cell.
    void setbinding(int n, int ch, int ctrl, float min, float max, int enabled);
    // A MIDI controller: channel 1..16, raw controller number and value;
    // the value becomes the value of every item it applies to. Host's
    // threads; never waits.
    void processcontroller(int channel, int controller, int value);

    // The longest name the host is given, terminator included.
    static constexpr std::size_t kHostNameSize = mrv::vst::kParamNameSize;
    // The name a host is shown for an item named `name`, into
    // kHostNameSize bytes: the name itself when it fits; else its first
    // three bytes, kShortened, and as much of the rest of its head as fits
    // before the bracketed end (which says control, part and voice, and is
    // kept whole), so that items the learn record names apart keep apart.
    // Cut only at UTF-8 character starts. The stored name stays whole.
    static void hostname(const char* name, char* text);
    static constexpr char kShortened = '~';
    // x 0..1 as x·127 truncated toward zero (NaN and values outside land on
    // the ends), and back: every v survives tohost then fromhost exactly.
    static int fromhost(float x);
    static float tohost(int v);

    // The item's user range applied to v 0..127 (an inverted range when max
    // is below min).
    static double scalevalue(int v, const MidiLearnParam& item);

    void writexml(XMLwrapper* xml) override;
    void readxml(XMLwrapper* xml) override;

    int count() const { return nComp.load(std::memory_order_acquire); }
    // The item at n, null past the table. For the learn window (GUI thread)
    // and tests; valid until the table is cleared or reloaded, and read
    // without the cell: no other thread may change the table meanwhile.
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
    static bool isvalid(const MidiLearnParam& item);
    static MidiLearnParam learned(const MidiLearnParam& record);

    // What the host's queries read of one item slot. Only the constructor
    // and a thread that holds the cell write it (publishname, publishvalue),
    // so there is one writer at a time; readers take no lock. The name is a
    // sequence lock: the sequence number is odd while the writer changes the
    // words, and a reader that finds it odd or changed reads again. Every
    // word is atomic, so a torn read is never used and is no data race;
    // nothing here is ever freed while the table lives.
    struct HostView {
        static constexpr std::size_t kWords = (kHostNameSize + 7) / 8;
        std::atomic<unsigned> sequence{0};
        std::array<std::atomic<std::uint64_t>, kWords> name{};
        // The value the host is answered, 0..127: 0 for a disabled item or
        // an empty slot. Not stored in files.
        std::atomic<int> value{0};
    };
    void publishname(int n, const char* name);
    // The item's name and value, after it was made or replaced. Cell held.
    void publish(int n);
    // The value that writes the item's parameter as it is now (see
    // automationvalue), or 0 when it is switched off; a change is to be
    // told to the host when `tellhost`. Cell held.
    void publishvalue(int n, bool tellhost);
    // publishvalue for every item; `except` is the one the host itself set
    // (its change is not told back). Cell held.
    void publishvalues(int except = -1);
    // The slot's name as the host sees it, into kHostNameSize bytes.
    void readname(int n, char* text) const;

    AutomationHost* host;
    // Items are published before the count grows, so a reader that loads
    // the count with acquire order sees them complete.
    std::atomic<int> nComp{0};
    std::atomic<unsigned> pendingrefresh{0};
    // Raised by every change of what the host reads; takedisplay compares
    // with what the host was last told.
    std::atomic<bool> displaypending{false};
    std::mutex toldmutex;
    std::array<std::array<char, kHostNameSize>, kMaxItems> toldnames{};
    std::array<int, kMaxItems> toldvalues{};
    // The next item follow looks at; the audio thread's.
    int followed = 0;
    std::array<std::unique_ptr<MidiLearnParam>, kLastIndex> params;
    std::array<HostView, kMaxItems> views;
};
