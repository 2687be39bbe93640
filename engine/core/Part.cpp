/*
 * Turns key events into sounding notes and mixes them, block by block, into the part's stereo
 * output. NoteOn picks a slot, works out velocity and pitch, and has the kit items build their
 * notes there; renderblock adds those notes into effect-input pairs, runs the effect chain and
 * frees slots whose notes have ended. Slots, held keys, the controller and the kit are shared
 * between these paths, so note events, kit changes and loading take the cell lock. They call one
 * another while holding it, which means CellLock has to tolerate nesting on one thread.
 */
#include "engine/core/Part.h"

#include "engine/core/CellLock.h"
#include "engine/core/HostInputSource.h"
#include "engine/core/Microtonal.h"
#include "engine/core/Util.h"
#include "engine/core/XMLwrapper.h"
#include "engine/core/globals.h"
#include "engine/effects/EffectMgr.h"
#include "engine/notes/ADnote.h"
#include "engine/notes/PADnote.h"
#include "engine/notes/Resonance.h"
#include "engine/notes/SUBnote.h"
#include "engine/parameters/ADnoteParameters.h"
#include "engine/parameters/PADnoteParameters.h"
#include "engine/parameters/SUBnoteParameters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kTooManyNotes = "NOTES TOO MANY (> POLIPHONY) - (Part::NoteOn(..))\n";
constexpr const char* kPolyLegatoWarning =
    "Morvantelis WARNING: Poly and Legato modes are both On, that should "
    "not happen ! ... Disabling Legato mode ! - (Part::NoteOn(..))\n";
constexpr const char* kDefaultName = "[Default]";
constexpr int kUnlimitedKeys = 59; // what a key limit of 0 stands for
// The input pair after the last effect's. What is sent here passes no effect, and renderblock
// copies this pair to the part's output.
constexpr int kOutputPair = Part::kEffects;

// Cuts a name that is too long to size - 1 characters and still terminates it, so the target is a
// valid string.
void copyname(char* to, const char* from, int size)
{
    std::snprintf(to, (size_t)size, "%s", from);
}

void addblock(float* to, const float* from, int n)
{
    for (int i = 0; i < n; ++i)
        to[i] += from[i];
}

// Looks at the switches, while hasparameters looks at the objects: an item can own parameters with
// its three engines off, and then it makes no notes.
bool anyengine(const InstrumentKitItem& item)
{
    return item.add_enabled || item.sub_enabled || item.pad_enabled;
}

// The three engines' parameter objects exist together (enablekititem).
bool hasparameters(const InstrumentKitItem& item)
{
    return item.addsynth || item.subsynth || item.padsynth;
}

// Calls f on each note of an entry, in the order they render: additive,
// subtractive, wavetable.
template <class F> void eachnote(NoteSlot::Item& entry, F f)
{
    f(entry.adnote);
    f(entry.subnote);
    f(entry.padnote);
}

// Legato restart of the notes that both slots' entries hold, for each engine
// the item plays.
void restartpair(const InstrumentKitItem& item, NoteSlot::Item& a, NoteSlot::Item& b, float freq, float vel,
                 int portamento, int key)
{
    if (item.add_enabled && item.addsynth && a.adnote && b.adnote) {
        a.adnote->legatorestart(freq, vel, portamento, key, true);
        b.adnote->legatorestart(freq, vel, portamento, key, true);
    }
    if (item.sub_enabled && item.subsynth && a.subnote && b.subnote) {
        a.subnote->legatorestart(freq, vel, portamento, key, true);
        b.subnote->legatorestart(freq, vel, portamento, key, true);
    }
    if (item.pad_enabled && item.padsynth && a.padnote && b.padnote) {
        a.padnote->legatorestart(freq, vel, portamento, key, true);
        b.padnote->legatorestart(freq, vel, portamento, key, true);
    }
}

// denormal_noise has to hold at least n floats; without that table the block becomes plain zeros.
void fillnoise(float* to, int n)
{
    if (denormal_noise)
        std::memcpy(to, denormal_noise, sizeof(float) * (size_t)n);
    else
        std::fill(to, to + n, 0.0f);
}

} // namespace

// Defaulted here, where the parameter and note classes are complete types: a unique_ptr needs the
// full type to delete what it owns.
InstrumentKitItem::InstrumentKitItem() = default;
InstrumentKitItem::~InstrumentKitItem() = default;
NoteSlot::NoteSlot() = default;
NoteSlot::~NoteSlot() = default;

// The order matters: silence() fills the blocks, so the buffers must be assigned first, and
// setdefaults() reaches into kit[0] and the effects without a null check, so both must exist by
// then.
Part::Part(Microtonal* microtonal_, FFTengine* fft_, std::mutex* lockcell_, int partindex_,
           HostInputSource* hostinput_)
    : microtonal(microtonal_), fft(fft_), hostinput(hostinput_), lockcell(lockcell_), partindex(partindex_)
{
    controller.setdefaults();
    controller.resetall();

    const int n = synth_buffer_size;
    // partout, tmpout and the 7 effect-input pairs: 18 blocks
    buffers.assign((size_t)n * 18, 0.0f);
    // One allocation is cut into consecutive blocks. The 18 above must stay 4 + 2 * (kEffects +
    // 1); with more effects and the same count the last pointers would run past the end.
    float* p = buffers.data();
    partoutl = p, p += n;
    partoutr = p, p += n;
    tmpoutl = p, p += n;
    tmpoutr = p, p += n;
    for (int k = 0; k <= kEffects; ++k) {
        partfxinputl[k] = p, p += n;
        partfxinputr[k] = p, p += n;
    }

    kit[0].enabled = 1;
    kit[0].addsynth = std::make_unique<ADnoteParameters>(fft, partindex);
    kit[0].subsynth = std::make_unique<SUBnoteParameters>(partindex);
    kit[0].padsynth = std::make_unique<PADnoteParameters>(fft, lockcell, partindex);
    for (int k = 0; k < kEffects; ++k)
        partefx[k] = std::make_unique<EffectMgr>(1, lockcell, partindex, k);
    // Reserved once so that addheldkey never has to allocate during a note-on.
    heldkeys.reserve(256);

    silence();
    copyname(name, kDefaultName, kNameLength);
    setdefaults();
}

// Notes keep raw pointers to the kit's parameters and to the controller. Killing them in the body,
// while the members still exist, keeps a note from outliving what it points to.
Part::~Part()
{
    silence();
}

// ---------------------------------------------------------------------------
// notes

bool Part::itemcovers(const InstrumentKitItem& item, int key) const
{
    return !item.muted && key >= item.min_key && key <= item.max_key;
}

// Ignores the key when the list is full, since growing the vector would allocate. The order of the
// list is the order of pressing, with the newest key at the back.
void Part::addheldkey(int key)
{
    if (heldkeys.size() < heldkeys.capacity())
        heldkeys.push_back(key);
}

// Removes every copy of the key, so one note-off is enough even if the key was pressed twice
// without a release.
void Part::removeheldkey(int key)
{
    heldkeys.erase(std::remove(heldkeys.begin(), heldkeys.end(), key), heldkeys.end());
}

// Starts a note in one of three ways: plainly in a free slot, as the first legato note in a slot
// plus a silent twin, or by restarting the pair that already sounds. A key outside the part's
// range, or a part with note_on off, changes nothing.
void Part::NoteOn(unsigned char key, unsigned char velocity, int masterkeyshift)
{
    if (!note_on || key < min_key || key > max_key)
        return;
    CellLock hold(lockcell);

    bool ismonofirstnote = false;
    // Held keys matter only in mono mode, where monoretrigger goes back to them. Velocity and
    // shift are remembered per key because a note-off brings neither.
    if (poly_mode) {
        heldkeys.clear();
    } else {
        addheldkey(key);
        keymemory[key].velocity = velocity;
        keymemory[key].masterkeyshift = masterkeyshift;
        // Must be read before the slots are released below. If the last note's slot is neither
        // playing nor sustained, this note opens a new phrase: it does not glide, and legato needs
        // a new pair.
        const int s = slots[lastpos].status;
        ismonofirstnote = s != NoteSlot::playing && s != NoteSlot::sustained;
    }

    // Kept for a legato restart, which needs the old key to find the kit items that cover both,
    // and to put lastkey back if there are none.
    const int previouskey = lastkey;
    lastkey = key;

    // Free means the notes are gone; a released slot still fades and is not taken. The search
    // comes before the releases below, which free nothing at once.
    int pos = -1;
    for (int i = 0; i < kSlots; ++i)
        if (slots[i].status == NoteSlot::free) {
            pos = i;
            break;
        }

    int posb = -1;
    bool legato = false, continuing = false;
    // Drum mode goes this way even with legato on, so drum notes are built anew. In mono, the
    // notes still sounding are released to make way for the new one.
    if (!legato_mode || drum_mode) {
        if (!poly_mode) {
            for (int i = 0; i < kSlots; ++i)
                if (slots[i].status == NoteSlot::playing)
                    releaseslot(i);
            // lastkey is already the new key, which is also at the back of heldkeys, so this call
            // just releases. With lastkey set later it would see a differing held key and
            // retrigger.
            releasesustained();
        }
    } else if (poly_mode) {
        std::fputs(kPolyLegatoWarning, stderr);
        legato_mode = 0;
    } else if (ismonofirstnote || !lastlegatomodevalid) {
        // First note of a legato phrase: older notes fade out, and the new one takes pos and, for
        // its twin, the next free slot after it.
        for (int i = 0; i < kSlots; ++i)
            if (slots[i].status == NoteSlot::playing || slots[i].status == NoteSlot::sustained)
                releaseslot(i);
        for (int i = 0; i < kSlots; ++i)
            if (slots[i].status == NoteSlot::free && i != pos) {
                posb = i;
                break;
            }
        // The silent twin needs a slot of its own: taking a busy one would
        // drop the notes sounding there. Without one the note starts plainly.
        if (posb >= 0) {
            lastposb = posb;
            legato = true;
        }
    } else {
        // Continues the phrase in the two slots already sounding, so this path works even when no
        // slot is free.
        pos = lastpos;
        posb = lastposb;
        legato = continuing = true;
    }
    // Tells the next note-on whether lastpos and lastposb form a usable pair. A plain start clears
    // it, so legato then has to begin with a new pair.
    lastlegatomodevalid = legato ? 1 : 0;

    // The new note is dropped, but the limit is still applied: if too many notes are held, the
    // oldest is released and its slot can serve a later key.
    if (pos < 0) {
        std::fputs(kTooManyNotes, stderr);
        applykeylimit(key_limit);
        return;
    }

    // The slot is claimed before the pitch is known. If the pitch is refused below, a fresh slot
    // stays without notes, and the next renderblock finds it empty and frees it.
    slots[pos].status = NoteSlot::playing;
    slots[pos].note = key;
    if (legato) {
        slots[posb].status = NoteSlot::playing;
        slots[posb].note = key;
    }

    // An offset of 64 adds nothing, 96 adds 0.5 and 32 takes 0.5 away. A curve result of 0.8 with
    // offset 96 gives 1.3, which the clamp brings back to 1.
    float vel = velocitycurve(velocity / 127.0f, velocity_sensing) + (velocity_offset - 64.0f) / 64.0f;
    vel = std::clamp(vel, 0.0f, 1.0f);

    // Drum mode ignores the scale and the key shifts: key 69 is 440 Hz and key 57 is 220 Hz.
    // Otherwise 64 is the neutral key_shift, so 76 with a master shift of 0 passes 12.
    float freq;
    if (drum_mode)
        freq = 440.0f * std::pow(2.0f, (key - 69.0f) / 12.0f);
    else
        freq = microtonal->notefrequency(key, key_shift + masterkeyshift - 64);
    // Negative is a key the mapping leaves out. Extreme scales and shifts
    // overflow or underflow the float (inf, 0 or NaN): such a note would
    // render non-finite samples and leave portamento gliding from NaN.
    if (!(freq > 0.0f) || !std::isfinite(freq))
        return;

    // No earlier pitch yet, so a glide would start and end on the same frequency.
    if (oldfreq < 1.0f)
        oldfreq = freq;
    int portamento = 0;
    // The first note of a mono phrase starts without a glide. The gliding slot is noted so that
    // killslot can end the portamento when that slot goes.
    if (poly_mode || !ismonofirstnote) {
        portamento = controller.startportamento(oldfreq, freq, continuing);
        if (portamento)
            controller.portamento_noteusing = pos;
    }
    // The next note glides from this pitch, and the mono and legato checks look at this slot.
    oldfreq = freq;
    lastpos = pos;

    if (continuing) {
        // On failure no kit item covers both keys, so the sounding notes keep their pitch. The key
        // pushed at the top is taken off again and lastkey goes back, as if it had not been
        // pressed.
        if (!restartnotes(pos, posb, previouskey, freq, vel, portamento, key)) {
            if (!heldkeys.empty())
                heldkeys.pop_back();
            lastkey = previouskey;
        }
        return;
    }

    // The limit comes after the start so that the new note is counted. Its time is still 0, so an
    // older note is chosen for release before it.
    startnotes(pos, legato ? posb : -1, legato, freq, vel, portamento, key);
    applykeylimit(key_limit);
}

// Gives the sounding notes of a slot and its twin a new pitch without building new ones. With a
// kit, an item takes part if it covers both the old and the new key; the result is false when no
// such item with parameters was found.
bool Part::restartnotes(int pos, int posb, int previouskey, float freq, float vel, int portamento, int key)
{
    NoteSlot& a = slots[pos];
    NoteSlot& b = slots[posb];
    if (kit_mode == 0) {
        restartpair(kit[0], a.items[0], b.items[0], freq, vel, portamento, key);
        return true;
    }

    int ci = 0;
    for (int i = 0; i < kKitItems && ci < NoteSlot::kItems; ++i) {
        InstrumentKitItem& item = kit[i];
        if (!itemcovers(item, key) || !itemcovers(item, previouskey))
            continue;
        // The stored value can be as large as 127, but it indexes the effect-input pairs. Anything
        // above kOutputPair is treated as kOutputPair, straight to the output.
        const int send = std::min<int>(item.send_to_instrument_effect, kOutputPair);
        a.items[ci].sendtoparteffect = send;
        b.items[ci].sendtoparteffect = send;
        restartpair(item, a.items[ci], b.items[ci], freq, vel, portamento, key);
        // An item without parameters uses up no entry. In kit mode 2 the first item with an engine
        // on is the last one handled, just as in startnotes.
        if (hasparameters(item)) {
            ++ci;
            if (kit_mode == 2 && anyengine(item))
                break;
        }
    }
    return ci > 0;
}

// Builds up to three notes in one entry, one for each engine that is switched on and has
// parameters. Notes get raw pointers to the parameters and the controller, so neither may go
// before them. silent is true for the legato twin.
void Part::makenotes(InstrumentKitItem& item, NoteSlot::Item& entry, float freq, float vel, int portamento,
                     int key, bool silent)
{
    if (item.add_enabled && item.addsynth)
        entry.adnote =
            std::make_unique<ADnote>(item.addsynth.get(), &controller, freq, vel, portamento, key, silent);
    if (item.sub_enabled && item.subsynth)
        entry.subnote =
            std::make_unique<SUBnote>(item.subsynth.get(), &controller, freq, vel, portamento, key, silent);
    if (item.pad_enabled && item.padsynth)
        entry.padnote =
            std::make_unique<PADnote>(item.padsynth.get(), &controller, freq, vel, portamento, key, silent);
}

// Fills the entries of a slot and, for legato, the same entries of its twin, from the kit items
// that cover the key. itemsplaying ends up as the number of entries that renderblock will visit.
void Part::startnotes(int pos, int posb, bool legato, float freq, float vel, int portamento, int key)
{
    NoteSlot& a = slots[pos];
    NoteSlot* b = legato ? &slots[posb] : nullptr;
    a.itemsplaying = 0;
    if (b)
        b->itemsplaying = 0;

    // Without a kit, item 0 plays whatever its own key range or mute says, and it goes to the
    // first effect.
    if (kit_mode == 0) {
        InstrumentKitItem& item = kit[0];
        a.items[0].sendtoparteffect = 0;
        makenotes(item, a.items[0], freq, vel, portamento, key, false);
        if (b) {
            b->items[0].sendtoparteffect = 0;
            makenotes(item, b->items[0], freq, vel, portamento, key, true);
        }
        if (anyengine(item)) {
            a.itemsplaying = 1;
            if (b)
                b->itemsplaying = 1;
        }
        return;
    }

    for (int i = 0; i < kKitItems && a.itemsplaying < NoteSlot::kItems; ++i) {
        InstrumentKitItem& item = kit[i];
        if (!itemcovers(item, key))
            continue;
        const int send = std::min<int>(item.send_to_instrument_effect, kOutputPair);
        // The next unused entry; items that don't cover the key leave no gap in the list.
        NoteSlot::Item& ea = a.items[a.itemsplaying];
        ea.sendtoparteffect = send;
        makenotes(item, ea, freq, vel, portamento, key, false);
        if (b) {
            NoteSlot::Item& eb = b->items[b->itemsplaying];
            eb.sendtoparteffect = send;
            makenotes(item, eb, freq, vel, portamento, key, true);
        }
        // Both counts advance together, so entry e of the slot and of its twin come from the same
        // item. An item with parameters but no engine on takes an entry without notes, and single
        // mode looks on past it.
        if (hasparameters(item)) {
            ++a.itemsplaying;
            if (b)
                ++b->itemsplaying;
            if (kit_mode == 2 && anyengine(item))
                break;
        }
    }
}

// Sustain keeps the note sounding under a status of its own until the pedal is lifted. In mono,
// with 60 held and 64 pressed after it, letting go of 64 leaves 60 in heldkeys and retriggers it;
// letting go of 60 instead finds no playing slot and changes nothing heard.
void Part::noteoff(unsigned char key)
{
    CellLock hold(lockcell);
    removeheldkey(key);
    for (int i = kSlots - 1; i >= 0; --i) {
        if (slots[i].status != NoteSlot::playing || slots[i].note != key)
            continue;
        if (controller.sustain_on)
            slots[i].status = NoteSlot::sustained;
        else if (poly_mode || heldkeys.empty())
            releaseslot(i);
        else
            monoretrigger();
    }
}

// Goes back to the newest key still held, with the velocity and shift it was pressed with. The key
// is popped first because NoteOn pushes it again; otherwise it would be listed twice.
void Part::monoretrigger()
{
    if (heldkeys.empty())
        return;
    const int key = heldkeys.back();
    heldkeys.pop_back();
    // With note_on off, NoteOn would return at once and leave the old note hanging, so it is
    // released instead.
    if (note_on)
        NoteOn((unsigned char)key, keymemory[key].velocity, keymemory[key].masterkeyshift);
    else
        releaseslot(lastpos);
}

// In mono, a note held by the pedal may have ended while an older key is still down; that key then
// takes over. The nested call from NoteOn finds lastkey equal to the newest held key, which ends
// the recursion.
void Part::releasesustained()
{
    CellLock hold(lockcell);
    if (!poly_mode && !heldkeys.empty() && heldkeys.back() != lastkey)
        monoretrigger();
    for (int i = 0; i < kSlots; ++i)
        if (slots[i].status == NoteSlot::sustained)
            releaseslot(i);
}

// Asks the notes to fade and leaves them in place. The slot becomes free later, when renderblock
// finds that its notes are gone. The caller must hold the cell, as no lock is taken here.
void Part::releaseslot(int i)
{
    for (NoteSlot::Item& item : slots[i].items)
        eachnote(item, [](auto& note) {
            if (note)
                note->release();
        });
    slots[i].status = NoteSlot::released;
}

// Slots already released are left alone, so their notes are not told to release a second time.
void Part::releaseallkeys()
{
    CellLock hold(lockcell);
    for (int i = 0; i < kSlots; ++i)
        if (slots[i].status == NoteSlot::playing || slots[i].status == NoteSlot::sustained)
            releaseslot(i);
}

// Destroys the notes at once, without a fade, and makes the slot free for NoteOn. Setting time to
// 0 here is what gives the next note its age of 0. A glide led by this slot ends too, or the
// controller would go on naming a slot without its note.
void Part::killslot(int i)
{
    NoteSlot& s = slots[i];
    s.status = NoteSlot::free;
    s.note = -1;
    s.itemsplaying = 0;
    s.time = 0;
    for (NoteSlot::Item& item : s.items)
        eachnote(item, [](auto& note) { note.reset(); });
    if (controller.portamento_noteusing == i) {
        controller.portamento_noteusing = -1;
        controller.portamento_used = 0;
    }
}

// Releases at most one slot per call: the playing or sustained one with the highest time. That is
// enough because each plain note-on adds one note. With a limit of 15 and 16 notes held, the
// oldest fades; after a big cut in the limit, it takes several calls to get down to it.
void Part::applykeylimit(unsigned char limit)
{
    CellLock hold(lockcell);
    // Each note-on applies the part's own limit again: stored only when it
    // changes, so the audio thread does not write a field that saves and
    // window builds read without the cell.
    if (key_limit != limit)
        key_limit = limit;
    if (!poly_mode)
        return;
    const int most = limit == 0 ? kUnlimitedKeys : limit;
    int count = 0, oldest = -1;
    for (int i = 0; i < kSlots; ++i) {
        const int s = slots[i].status;
        if (s != NoteSlot::playing && s != NoteSlot::sustained)
            continue;
        ++count;
        if (oldest < 0 || slots[i].time > slots[oldest].time)
            oldest = i;
    }
    if (count > most && oldest >= 0)
        releaseslot(oldest);
}

// Counts notes, not keys: one key with two engines on in one item gives 2, a legato twin doubles
// that, and fading notes count until they are destroyed.
int Part::activenotes() const
{
    int n = 0;
    for (const NoteSlot& s : slots)
        for (const NoteSlot::Item& item : s.items)
            n += (item.adnote != nullptr) + (item.subnote != nullptr) + (item.padnote != nullptr);
    return n;
}

// ---------------------------------------------------------------------------
// rendering

void Part::renderblock()
{
    // Changes the same slots as NoteOn but takes no cell, so keeping the two apart is up to the
    // caller.
    const int n = synth_buffer_size;
    // Without notes, input or an effect (which may have a tail) the part is
    // silent: an idle synthesizer then costs next to nothing.
    bool quiet = !killallnotes && external_mode == 0;
    for (int i = 0; quiet && i < kSlots; ++i)
        quiet = slots[i].status == NoteSlot::free;
    for (int k = 0; quiet && k < kEffects; ++k)
        quiet = partefx[k]->effecttype() == 0;
    // Portamento still advances by one step, as in a full block, so time passes for it whether or
    // not the part sounds.
    if (quiet) {
        std::fill(partoutl, partoutl + n, 0.0f);
        std::fill(partoutr, partoutr + n, 0.0f);
        controller.stepportamento();
        return;
    }
    // Notes, host input and effects add into these pairs, so what the last block left must go
    // first.
    for (int k = 0; k <= kEffects; ++k) {
        std::fill(partfxinputl[k], partfxinputl[k] + n, 0.0f);
        std::fill(partfxinputr[k], partfxinputr[k] + n, 0.0f);
    }

    for (int i = 0; i < kSlots; ++i) {
        NoteSlot& s = slots[i];
        if (s.status == NoteSlot::free)
            continue;
        // The age in blocks, by which applykeylimit finds the oldest note.
        ++s.time;
        bool anynote = false;
        for (int e = 0; e < s.itemsplaying && e < NoteSlot::kItems; ++e) {
            NoteSlot::Item& item = s.items[e];
            // The index is bounded once more here, as a value outside the range would write beyond
            // the input pairs.
            const int to = std::clamp(item.sendtoparteffect, 0, kOutputPair);
            eachnote(item, [&](auto& note) {
                if (!note)
                    return;
                anynote = true;
                // A note that is not built yet stays silent; one that can
                // never become ready says so by being finished, and goes.
                if (note->ready.load(std::memory_order_acquire)) {
                    note->renderblock(tmpoutl, tmpoutr);
                    addblock(partfxinputl[to], tmpoutl, n);
                    addblock(partfxinputr[to], tmpoutr, n);
                }
                if (note->isfinished())
                    note.reset();
            });
        }
        // A note that finished in this block has already set anynote, so its slot is freed one
        // block later.
        if (!anynote)
            killslot(i);
    }

    // Host audio is added where notes with send 0 go, so it runs through the chain from the first
    // effect. A mode out of range, no source or a false result adds nothing.
    if (external_mode >= 1 && external_mode <= kMaxExternalMode && hostinput &&
        hostinput->readhostinput(external_mode, tmpoutl, tmpoutr)) {
        addblock(partfxinputl[0], tmpoutl, n);
        addblock(partfxinputr[0], tmpoutr, n);
    }

    // Effects run in index order because one may feed the next, whose input has to be complete by
    // then. Route 0 passes the pair on, 1 sends it to the output, and 2 sends the pair to the
    // output and the wet signal on. For the last effect the next pair is already the output pair.
    // A bypassed effect leaves its pair as it came, and the route still applies.
    for (int k = 0; k < kEffects; ++k) {
        EffectMgr& fx = *partefx[k];
        if (!bypass[k]) {
            fx.process(partfxinputl[k], partfxinputr[k]);
            if (route[k] == 2) {
                addblock(partfxinputl[k + 1], fx.wetleft, n);
                addblock(partfxinputr[k + 1], fx.wetright, n);
            }
        }
        if (route[k] == 1 || route[k] == 2) {
            addblock(partfxinputl[kOutputPair], partfxinputl[k], n);
            addblock(partfxinputr[kOutputPair], partfxinputr[k], n);
        } else if (route[k] == 0) {
            addblock(partfxinputl[k + 1], partfxinputl[k], n);
            addblock(partfxinputr[k + 1], partfxinputr[k], n);
        }
    }

    std::copy(partfxinputl[kOutputPair], partfxinputl[kOutputPair] + n, partoutl);
    std::copy(partfxinputr[kOutputPair], partfxinputr[kOutputPair] + n, partoutr);

    // Checked before the output leaves the part and before the fade, which would turn neither NaN
    // nor infinity into a usable sample.
    if (!finiteblock(partoutl, n) || !finiteblock(partoutr, n))
        resetafterfault();

    // Fades this one block to near silence to avoid a click, then drops the notes and effect
    // tails. With n = 256 the factor runs from 1 down to 1/256. The flag also keeps the part from
    // being taken as quiet above, so the request is always carried out.
    if (killallnotes) {
        for (int j = 0; j < n; ++j) {
            const float f = (float)(n - j) / (float)n;
            partoutl[j] *= f;
            partoutr[j] *= f;
        }
        std::fill(tmpoutl, tmpoutl + n, 0.0f);
        std::fill(tmpoutr, tmpoutr + n, 0.0f);
        for (int i = 0; i < kSlots; ++i)
            killslot(i);
        killallnotes = 0;
        for (auto& fx : partefx)
            fx->clear();
    }
    controller.stepportamento();
}

// 0 times an infinity or a NaN is NaN, and NaN stays in the sum.
bool Part::finiteblock(const float* smp, int n)
{
    // Relies on IEEE arithmetic: built with fast-math options, the product could be folded to 0
    // and the test would always pass.
    float sum = 0.0f;
    for (int i = 0; i < n; ++i)
        sum += smp[i] * 0.0f;
    return sum == 0.0f;
}

// The last line against a sound that is no longer a number (a host's input,
// an engine or effect at an edge nobody foresaw): whatever made it would go
// on making it, and NaN stays in every recursion it reaches. The notes go,
// the effects and blocks start again from silence; nothing is allocated.
void Part::resetafterfault()
{
    // Clears the output too, so the faulty block itself is heard as silence, and the next block
    // starts from clean inputs.
    const int n = synth_buffer_size;
    for (int i = 0; i < kSlots; ++i)
        killslot(i);
    for (auto& fx : partefx)
        fx->clear();
    std::fill(partoutl, partoutl + n, 0.0f);
    std::fill(partoutr, partoutr + n, 0.0f);
    std::fill(tmpoutl, tmpoutl + n, 0.0f);
    std::fill(tmpoutr, tmpoutr + n, 0.0f);
    for (int k = 0; k <= kEffects; ++k) {
        std::fill(partfxinputl[k], partfxinputl[k] + n, 0.0f);
        std::fill(partfxinputr[k], partfxinputr[k] + n, 0.0f);
    }
}

// ---------------------------------------------------------------------------
// controllers and setters

void Part::setcontroller(int code, int value)
{
    // The controller object keeps the incoming value; the cases below then carry it on to whatever
    // was computed from the old one.
    CellLock hold(lockcell);
    switch (code) {
    case ctl_pitchwheel:
        controller.setpitchwheel(value);
        break;
    case ctl_modwheel:
        controller.setmodwheel(value);
        break;
    case ctl_volume:
        // When volume messages are received, the controller's gain replaces the part's. Otherwise
        // the gain is worked out again from the part's own volume.
        controller.setvolume(value);
        if (controller.volume_receive)
            gain = controller.volume_gain;
        else
            setvolume(volume);
        break;
    case ctl_panning:
        controller.setpanning(value);
        setpanning(panning);
        break;
    case ctl_expression:
        // Expression is a factor inside gain, so the gain must be computed again for the change to
        // be heard.
        controller.setexpression(value);
        setvolume(volume);
        break;
    case ctl_sustain:
        controller.setsustain(value);
        if (!controller.sustain_on)
            releasesustained();
        break;
    case ctl_portamento:
        controller.setportamento(value);
        break;
    case ctl_filterq:
        controller.setfilterq(value);
        break;
    case ctl_filtercutoff:
        controller.setfiltercutoff(value);
        break;
    case ctl_bandwidth:
        controller.setbandwidth(value);
        break;
    case ctl_fmamp:
        controller.setfmamp(value);
        break;
    case ctl_resonancecenter:
        // Resonance belongs to the parameters, not the notes, so the value goes to every item that
        // has an additive engine's parameters, even a muted one.
        controller.setresonancecenter(value);
        for (InstrumentKitItem& item : kit)
            if (item.addsynth)
                item.addsynth->resonance->setcontroller(ctl_resonancecenter,
                                                        controller.resonance_center_relcenter);
        break;
    case ctl_resonancebandwidth:
        controller.setresonancebw(value);
        for (InstrumentKitItem& item : kit)
            if (item.addsynth)
                item.addsynth->resonance->setcontroller(ctl_resonancebandwidth,
                                                        controller.resonance_bandwidth_relbw);
        break;
    case ctl_allsoundsoff:
        // Just a request: the next renderblock does the fade and destroys the notes.
        killallnotes = 1;
        break;
    case ctl_resetallcontrollers:
        // The controller is reset first, since setvolume and setpanning read its expression and
        // pan; called earlier they would keep the old values in gain and pan.
        controller.resetall();
        releasesustained();
        setvolume(volume);
        setpanning(panning);
        for (InstrumentKitItem& item : kit)
            if (item.addsynth) {
                item.addsynth->resonance->setcontroller(ctl_resonancecenter, 1.0f);
                item.addsynth->resonance->setcontroller(ctl_resonancebandwidth, 1.0f);
            }
        break;
    case ctl_allnotesoff:
        releaseallkeys();
        break;
    default:
        break;
    }
}

// Expression is multiplied in here, so a change of either has to come through this method. 127
// gives about +12.9 dB, and 0 is a gain of 0.01, which is quiet but not mute.
void Part::setvolume(unsigned char value)
{
    volume = value;
    // (v - 96)/96 * 40 dB: 96 is unity, 0 is -40 dB
    gain = std::pow(10.0f, ((value - 96.0f) / 96.0f * 40.0f) / 20.0f) * controller.expression_relvolume;
}

// The part's own position plus the controller's offset, held to 0..1: 64 is about 0.504, and an
// offset of 0.6 would make 1.104, so pan becomes 1.
void Part::setpanning(unsigned char value)
{
    panning = value;
    pan = std::clamp(value / 127.0f + controller.panning_pan, 0.0f, 1.0f);
}

// Creates or destroys an item's three parameter objects as a set. Switching on an item that has
// them keeps them with their settings. An index outside the kit is ignored.
void Part::enablekititem(int n, int flag)
{
    if (n < 0 || n >= kKitItems)
        return;
    CellLock hold(lockcell);
    InstrumentKitItem& item = kit[n];
    item.enabled = flag ? 1 : 0;
    if (flag) {
        if (!item.addsynth)
            item.addsynth = std::make_unique<ADnoteParameters>(fft, partindex);
        if (!item.subsynth)
            item.subsynth = std::make_unique<SUBnoteParameters>(partindex);
        if (!item.padsynth)
            item.padsynth = std::make_unique<PADnoteParameters>(fft, lockcell, partindex);
        return;
    }
    // Sounding notes point into these parameters, and an entry doesn't record which item it came
    // from, so all slots are killed first. Resetting the parameters before that would leave notes
    // with dangling pointers.
    if (hasparameters(item))
        for (int i = 0; i < kSlots; ++i)
            killslot(i);
    item.addsynth.reset();
    item.subsynth.reset();
    item.padsynth.reset();
    item.name[0] = 0;
}

// Resets the part's own settings, then the instrument through instrumentdefaults. 64 is the
// neutral value for key_shift and velocity_offset: NoteOn subtracts it from both.
void Part::setdefaults()
{
    CellLock hold(lockcell);
    enabled = 0;
    setvolume(96);
    min_key = 0;
    max_key = 127;
    key_shift = 64;
    rcv_chn = 0;
    setpanning(64);
    velocity_sensing = 64;
    velocity_offset = 64;
    note_on = 1;
    poly_mode = 1;
    legato_mode = 0;
    key_limit = 15;
    instrumentdefaults();
    controller.setdefaults();
}

// Resets what belongs to the instrument and leaves volume, key range and play modes as they are.
// Items above 0 lose their parameters, which also kills the sounding notes if one of them had any.
void Part::instrumentdefaults()
{
    CellLock hold(lockcell);
    copyname(name, kDefaultName, kNameLength);
    type = 0;
    author[0] = 0;
    comments[0] = 0;
    kit_mode = 0;
    drum_mode = 0;
    for (int n = 0; n < kKitItems; ++n) {
        InstrumentKitItem& item = kit[n];
        item.enabled = 0;
        item.muted = 0;
        item.min_key = 0;
        item.max_key = 127;
        item.add_enabled = item.sub_enabled = item.pad_enabled = 0;
        item.send_to_instrument_effect = 0;
        item.name[0] = 0;
        if (n > 0)
            enablekititem(n, 0);
    }
    // Item 0 keeps the parameter objects it has, so they have to be set to their defaults one by
    // one. The call must come first, as it creates them if they are missing.
    enablekititem(0, 1);
    kit[0].add_enabled = 1;
    kit[0].addsynth->setdefaults();
    kit[0].subsynth->setdefaults();
    kit[0].padsynth->setdefaults();
    for (int k = 0; k < kEffects; ++k) {
        partefx[k]->setdefaults();
        // The route and the effect's dry mode belong together: dry mode is on just for route 2,
        // where the wet signal goes on separately.
        route[k] = 0;
        partefx[k]->setdrymode(false);
    }
}

// Stops everything at once, without the fades of releaseallkeys: notes and effect tails are
// dropped, controllers reset and blocks refilled.
void Part::silence()
{
    CellLock hold(lockcell);
    const int n = synth_buffer_size;
    for (int i = 0; i < kSlots; ++i)
        killslot(i);
    fillnoise(partoutl, n);
    fillnoise(partoutr, n);
    std::fill(tmpoutl, tmpoutl + n, 0.0f);
    std::fill(tmpoutr, tmpoutr + n, 0.0f);
    controller.resetall();
    for (auto& fx : partefx)
        if (fx)
            fx->clear();
    for (int k = 0; k <= kEffects; ++k) {
        fillnoise(partfxinputl[k], n);
        fillnoise(partfxinputr[k], n);
    }
}

// The cell stays held for the whole loop, so anything else that takes it waits until the samples
// of all items in use are made. Items with this engine off are skipped.
void Part::applypadparams()
{
    CellLock hold(lockcell);
    for (InstrumentKitItem& item : kit)
        if (item.pad_enabled && item.padsynth)
            item.padsynth->generatesamples(true);
}

// ---------------------------------------------------------------------------
// file forms

void Part::writexml(XMLwrapper* xml)
{
    // In a minimal file a part that is off is just this flag. The names here have to match those
    // in readxml, where an unknown one falls back to the present value.
    xml->putbool("enabled", enabled);
    if (!enabled && xml->minimal)
        return;
    xml->putint("volume", volume);
    xml->putint("panning", panning);
    xml->putint("min_key", min_key);
    xml->putint("max_key", max_key);
    xml->putint("key_shift", key_shift);
    xml->putint("rcv_chn", rcv_chn);
    xml->putint("velocity_sensing", velocity_sensing);
    xml->putint("velocity_offset", velocity_offset);
    xml->putbool("note_on", note_on);
    xml->putbool("poly_mode", poly_mode);
    xml->putint("legato_mode", legato_mode);
    xml->putint("external_mode", external_mode);
    xml->putint("key_limit", key_limit);

    // The same branch that saveinstrument puts at the top of its file, so both forms are read by
    // readinstrumentxml.
    xml->openbranch("INSTRUMENT");
    writeinstrumentxml(xml);
    xml->closebranch();

    xml->openbranch("CONTROLLER");
    controller.writexml(xml);
    xml->closebranch();
}

void Part::writeinstrumentxml(XMLwrapper* xml)
{
    xml->openbranch("INFO");
    xml->putstring("name", name);
    xml->putstring("author", author);
    xml->putstring("comments", comments);
    xml->putint("type", type);
    xml->closebranch();

    xml->openbranch("INSTRUMENT_KIT");
    xml->putint("kit_mode", kit_mode);
    xml->putbool("drum_mode", drum_mode);
    for (int i = 0; i < kKitItems; ++i) {
        InstrumentKitItem& item = kit[i];
        // Every item gets a numbered branch, even when it is off, so that a load can switch off an
        // item that is on now.
        xml->openbranchid("INSTRUMENT_KIT_ITEM", i);
        xml->putbool("enabled", item.enabled);
        if (item.enabled) {
            xml->putstring("name", item.name);
            xml->putbool("muted", item.muted);
            xml->putint("min_key", item.min_key);
            xml->putint("max_key", item.max_key);
            xml->putint("send_to_instrument_effect", item.send_to_instrument_effect);
            xml->putbool("add_enabled", item.add_enabled);
            // An engine that is off leaves out its parameters, which keeps the file small; its
            // settings are not saved.
            if (item.add_enabled && item.addsynth) {
                xml->openbranch("ADD_SYNTH_PARAMETERS");
                item.addsynth->writexml(xml);
                xml->closebranch();
            }
            xml->putbool("sub_enabled", item.sub_enabled);
            if (item.sub_enabled && item.subsynth) {
                xml->openbranch("SUB_SYNTH_PARAMETERS");
                item.subsynth->writexml(xml);
                xml->closebranch();
            }
            xml->putbool("pad_enabled", item.pad_enabled);
            if (item.pad_enabled && item.padsynth) {
                xml->openbranch("PAD_SYNTH_PARAMETERS");
                item.padsynth->writexml(xml);
                xml->closebranch();
            }
        }
        xml->closebranch();
    }
    xml->closebranch();

    xml->openbranch("INSTRUMENT_EFFECTS");
    for (int k = 0; k < kEffects; ++k) {
        xml->openbranchid("INSTRUMENT_EFFECT", k);
        xml->openbranch("EFFECT");
        partefx[k]->writexml(xml);
        xml->closebranch();
        xml->putint("route", route[k]);
        partefx[k]->setdrymode(route[k] == 2);
        xml->putbool("bypass", bypass[k]);
        xml->closebranch();
    }
    xml->closebranch();
}

// Each field's present value serves as the fallback, so an entry the file lacks changes nothing.
// Volume and panning go through their setters, which also work out gain and pan.
void Part::readxml(XMLwrapper* xml)
{
    CellLock hold(lockcell);
    enabled = xml->getbool("enabled", enabled) ? 1 : 0;
    setvolume((unsigned char)xml->getint127("volume", volume));
    setpanning((unsigned char)xml->getint127("panning", panning));
    min_key = (unsigned char)xml->getint127("min_key", min_key);
    max_key = (unsigned char)xml->getint127("max_key", max_key);
    key_shift = (unsigned char)xml->getint127("key_shift", key_shift);
    rcv_chn = (unsigned char)xml->getint("rcv_chn", rcv_chn, 0, 15);
    velocity_sensing = (unsigned char)xml->getint127("velocity_sensing", velocity_sensing);
    velocity_offset = (unsigned char)xml->getint127("velocity_offset", velocity_offset);
    note_on = xml->getbool("note_on", note_on) ? 1 : 0;
    poly_mode = xml->getbool("poly_mode", poly_mode) ? 1 : 0;
    // stored as a par_bool by some versions and as a par by others
    legato_mode = xml->getbool("legato_mode", legato_mode) ? 1 : 0;
    if (!legato_mode)
        legato_mode = (unsigned char)xml->getint127("legato_mode", 0);
    external_mode = (unsigned char)xml->getint("external_mode", external_mode, 0, kMaxExternalMode);
    key_limit = (unsigned char)xml->getint127("key_limit", key_limit);

    // leave() belongs inside the branch that was entered; called after a failed enter it would
    // step out of the parent.
    if (xml->enter("INSTRUMENT")) {
        readinstrumentxml(xml);
        xml->leave();
    }
    if (xml->enter("CONTROLLER")) {
        controller.readxml(xml);
        xml->leave();
    }
}

void Part::readinstrumentxml(XMLwrapper* xml)
{
    CellLock hold(lockcell);
    if (xml->enter("INFO")) {
        xml->getstring("name", name, kNameLength);
        xml->getstring("author", author, kInfoLength);
        xml->getstring("comments", comments, kInfoLength);
        type = (unsigned char)xml->getint("type", type, 0, kMaxType);
        xml->leave();
    }

    if (xml->enter("INSTRUMENT_KIT")) {
        // Only the modes that exist: 0 off, 1 multi, 2 single.
        kit_mode = (unsigned char)xml->getint("kit_mode", kit_mode, 0, kMaxKitMode);
        drum_mode = xml->getbool("drum_mode", drum_mode) ? 1 : 0;
        // Drops item 0's parameters and its notes first, so a file that enables the item fills new
        // parameter objects instead of mixing with old settings.
        enablekititem(0, 0);
        for (int i = 0; i < kKitItems; ++i) {
            if (!xml->enterid("INSTRUMENT_KIT_ITEM", i))
                continue;
            InstrumentKitItem& item = kit[i];
            // Has to come before the engine sections: it creates the parameter objects they read
            // into. For an item that is switched off, it destroys them and the fields below are
            // skipped.
            enablekititem(i, xml->getbool("enabled", item.enabled) ? 1 : 0);
            if (item.enabled) {
                xml->getstring("name", item.name, InstrumentKitItem::kNameLength);
                item.muted = xml->getbool("muted", item.muted) ? 1 : 0;
                item.min_key = (unsigned char)xml->getint127("min_key", item.min_key);
                item.max_key = (unsigned char)xml->getint127("max_key", item.max_key);
                item.send_to_instrument_effect = (unsigned char)xml->getint127(
                    "send_to_instrument_effect", item.send_to_instrument_effect);
                item.add_enabled = xml->getbool("add_enabled", item.add_enabled) ? 1 : 0;
                // Depends on the object, not on the switch just read, so settings stored for an
                // engine that is off are still loaded.
                if (item.addsynth && xml->enter("ADD_SYNTH_PARAMETERS")) {
                    item.addsynth->readxml(xml);
                    xml->leave();
                }
                item.sub_enabled = xml->getbool("sub_enabled", item.sub_enabled) ? 1 : 0;
                if (item.subsynth && xml->enter("SUB_SYNTH_PARAMETERS")) {
                    item.subsynth->readxml(xml);
                    xml->leave();
                }
                item.pad_enabled = xml->getbool("pad_enabled", item.pad_enabled) ? 1 : 0;
                if (item.padsynth && xml->enter("PAD_SYNTH_PARAMETERS")) {
                    item.padsynth->readxml(xml);
                    xml->leave();
                }
            }
            xml->leave();
        }
        xml->leave();
    }

    if (xml->enter("INSTRUMENT_EFFECTS")) {
        for (int k = 0; k < kEffects; ++k) {
            if (!xml->enterid("INSTRUMENT_EFFECT", k))
                continue;
            if (xml->enter("EFFECT")) {
                partefx[k]->readxml(xml);
                xml->leave();
            }
            route[k] = (unsigned char)xml->getint("route", route[k], 0, kEffects);
            // Follows the route just read, since renderblock uses the wet signal separately for
            // route 2.
            partefx[k]->setdrymode(route[k] == 2);
            bypass[k] = xml->getbool("bypass", bypass[k]) ? 1 : 0;
            xml->leave();
        }
        xml->leave();
    }
}

// Writes the instrument without the part's volume, key range or controllers, and returns what
// savefile reports.
int Part::saveinstrument(const char* filename)
{
    XMLwrapper xml;
    xml.openbranch("INSTRUMENT");
    writeinstrumentxml(&xml);
    xml.closebranch();
    return xml.savefile(filename);
}

// Returns 0 on success, -1 if the file can't be loaded and -10 if it holds no instrument. Both
// failures come before the part is touched, so the present instrument stays. The cell is taken in
// readinstrumentxml, after the file has been read, so loading from disk doesn't hold up the others
// that need it.
int Part::loadinstrument(const char* filename)
{
    XMLwrapper xml;
    if (xml.loadfile(filename) < 0)
        return -1;
    if (!xml.enter("INSTRUMENT"))
        return -10;
    readinstrumentxml(&xml);
    xml.leave();
    return 0;
}
