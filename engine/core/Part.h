#pragma once
// Part: one of the 16 MIDI parts of `Master`. It holds one instrument (a kit
// of 16 items, each sounding through the note engines, six part effects with
// their routes) and the part's own Controller, turns note-on and note-off
// events into engine notes in 64 note slots (poly, mono or legato, kit modes,
// drum mode), applies MIDI controllers and renders one stereo block per call
// into partoutl/partoutr, which Master mixes.
//
// Owned by Master. renderblock runs on the audio thread while it holds the
// master's lock cell (Master::mixblock). NoteOn, noteoff and setcontroller
// come through Master, which holds the cell; they, releaseallkeys,
// releasesustained and applykeylimit take the cell themselves as well, since
// the part window calls some of them directly and a release must not meet
// the audio thread deleting the finished note it releases. enablekititem, setdefaults,
// instrumentdefaults, silence, readxml, readinstrumentxml and loadinstrument
// create or delete what renderblock reads and take the cell themselves
// (through CellLock, so they nest inside a whole-state load); they allocate
// and must not be called from inside a rendered block. Plain fields are
// written by the user interface directly, as the engine's other parameters.

#include "engine/core/Controller.h"

#include <array>
#include <memory>
#include <mutex>
#include <vector>

class ADnote;
class ADnoteParameters;
class EffectMgr;
class FFTengine;
class HostInputSource;
class Microtonal;
class PADnote;
class PADnoteParameters;
class SUBnote;
class SUBnoteParameters;
class XMLwrapper;

// One kit item of an instrument: the switches and parameter objects of the
// three engines. An enabled item holds all three parameter objects, a
// disabled one none.
struct InstrumentKitItem {
    static constexpr int kNameLength = 30; // with the terminating zero

    unsigned char enabled = 0;
    unsigned char muted = 0;
    unsigned char min_key = 0, max_key = 127;
    char name[kNameLength] = {};
    unsigned char add_enabled = 0, sub_enabled = 0, pad_enabled = 0;
    // Part effect 0..5 that takes the item's notes; 6 or more: the part output.
    unsigned char send_to_instrument_effect = 0;
    std::unique_ptr<ADnoteParameters> addsynth;
    std::unique_ptr<SUBnoteParameters> subsynth;
    std::unique_ptr<PADnoteParameters> padsynth;

    InstrumentKitItem();
    ~InstrumentKitItem();
    InstrumentKitItem(const InstrumentKitItem&) = delete;
    InstrumentKitItem& operator=(const InstrumentKitItem&) = delete;
};

// One of a part's 64 note slots: the notes that one key started in every
// matching kit item.
struct NoteSlot {
    enum Status : int { free = 0, playing = 1, sustained = 2, released = 3 };
    static constexpr int kItems = 16;

    struct Item {
        std::unique_ptr<ADnote> adnote;
        std::unique_ptr<SUBnote> subnote;
        std::unique_ptr<PADnote> padnote;
        int sendtoparteffect = 0; // 0..5 a part effect, 6 the part output
    };

    int status = free;
    int note = -1;
    int itemsplaying = 0;
    std::array<Item, kItems> items;
    int time = 0; // blocks since the slot was taken

    NoteSlot();
    ~NoteSlot();
    NoteSlot(const NoteSlot&) = delete;
    NoteSlot& operator=(const NoteSlot&) = delete;
};

class Part {
  public:
    static constexpr int kKitItems = 16;
    static constexpr int kSlots = 64;
    static constexpr int kEffects = 6;
    static constexpr int kMaxKitMode = 2;
    static constexpr int kMaxExternalMode = 4;
    static constexpr int kNameLength = 30;
    static constexpr int kInfoLength = 1001;
    static constexpr int kMaxType = 16;

    // hostinput: where external_mode 1..4 reads the host's input; may be null
    // (no input).
    Part(Microtonal* microtonal, FFTengine* fft, std::mutex* lockcell, int partindex,
         HostInputSource* hostinput);
    ~Part();
    Part(const Part&) = delete;
    Part& operator=(const Part&) = delete;

    // --- MIDI: each takes the cell (nesting inside a holder); not the audio
    // thread's block render
    void NoteOn(unsigned char key, unsigned char velocity, int masterkeyshift);
    void noteoff(unsigned char key);
    void setcontroller(int code, int value);
    void releaseallkeys();
    void releasesustained();
    // Releases the oldest held note when more than `limit` are held (poly
    // mode only; 0 counts as 59). One note per call.
    void applykeylimit(unsigned char limit);

    // --- audio thread, cell held: one block into partoutl/partoutr
    void renderblock();

    // --- setters and whole-object changes
    void setvolume(unsigned char value);
    void setpanning(unsigned char value);
    void enablekititem(int n, int flag);
    void setdefaults();
    void instrumentdefaults();
    void silence();
    // Rebuilds the wavetable samples of every kit item that plays the
    // wavetable engine (after loads). Holds the cell for the whole rebuild,
    // so the audio thread renders the busy path meanwhile; allocates; not
    // the audio thread.
    void applypadparams();

    // --- file forms
    void writexml(XMLwrapper* xml);
    void writeinstrumentxml(XMLwrapper* xml);
    void readxml(XMLwrapper* xml);
    void readinstrumentxml(XMLwrapper* xml);
    int saveinstrument(const char* filename);
    // 0 loaded, -1 unreadable or unparsable, -10 no "INSTRUMENT"; on failure
    // the part is unchanged.
    int loadinstrument(const char* filename);

    // Notes in the slots (entries holding a note), for meters and tests.
    int activenotes() const;

    std::array<InstrumentKitItem, kKitItems> kit;

    unsigned char enabled = 0;
    unsigned char volume = 96;
    unsigned char min_key = 0, max_key = 127;
    unsigned char key_shift = 64;
    unsigned char rcv_chn = 0;
    unsigned char panning = 64;
    unsigned char velocity_sensing = 64;
    unsigned char velocity_offset = 64;
    unsigned char note_on = 1;
    unsigned char kit_mode = 0;
    unsigned char drum_mode = 0;
    unsigned char poly_mode = 1;
    unsigned char legato_mode = 0;
    unsigned char key_limit = 15;
    unsigned char external_mode = 0;

    char name[kNameLength] = {};
    unsigned char type = 0;
    char author[kInfoLength] = {};
    char comments[kInfoLength] = {};

    Controller controller;
    std::array<std::unique_ptr<EffectMgr>, kEffects> partefx;
    unsigned char route[kEffects] = {};
    unsigned char bypass[kEffects] = {};

    float gain = 1.0f;
    float pan = 64.0f / 127.0f;
    float oldgainl = 0.5f, oldgainr = 0.5f;

    float* partoutl;
    float* partoutr;
    float* partfxinputl[kEffects + 1];
    float* partfxinputr[kEffects + 1];
    float* tmpoutl;
    float* tmpoutr;

    std::array<NoteSlot, kSlots> slots;
    int killallnotes = 0;
    int lastkey = -1;
    int lastpos = 0, lastposb = 0;
    int lastlegatomodevalid = 0;
    float oldfreq = -1.0f;
    std::vector<int> heldkeys; // oldest first; capacity for every key, reserved once

    struct KeyMemory {
        unsigned char velocity = 0;
        int masterkeyshift = 0;
    };
    std::array<KeyMemory, 256> keymemory;

    Microtonal* microtonal;
    FFTengine* fft;
    HostInputSource* hostinput;
    std::mutex* lockcell;
    int partindex;

  private:
    void releaseslot(int i);
    void killslot(int i);
    static bool finiteblock(const float* smp, int n);
    void resetafterfault();
    void monoretrigger();
    void addheldkey(int key);
    void removeheldkey(int key);
    bool itemcovers(const InstrumentKitItem& item, int key) const;
    void makenotes(InstrumentKitItem& item, NoteSlot::Item& entry, float freq, float vel, int portamento,
                   int key, bool silent);
    void startnotes(int pos, int posb, bool legato, float freq, float vel, int portamento, int key);
    bool restartnotes(int pos, int posb, int previouskey, float freq, float vel, int portamento, int key);

    std::vector<float> buffers; // every block of the part, in one allocation
};
