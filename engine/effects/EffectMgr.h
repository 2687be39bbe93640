#pragma once
// EffectMgr: one effect slot — one of the 8 insertion and 4 system effects of
// `Master` or one of the 6 effects of a `Part`. It holds at most one effect of
// the eight types, owns the effect's two output blocks, runs the effect on a
// stereo block and mixes dry and wet by the slot's kind, and stores the effect
// as a type, a preset number and its numbered parameters ("Peffect" presets).
//
// Threads: `process` runs on the audio thread with the owner's lock cell held
// (the owner try-locks it per block). selecteffect, selectpreset, setparam,
// clear, setdefaults and readxml create, delete or reallocate what `process`
// reads, so they take the cell themselves through CellLock — callers that
// already hold it must hold it through CellLock too (see CellLock.h). They
// may allocate and block; never call them from inside a rendered block.
// effecttype, outvolume and setdrymode only read or write plain fields.
// getparam, presetindex and eqresponse read the effect, which a type change
// or a load on another thread deletes: they hold the cell for their short
// read (not for the audio thread, which reads the effect inside its block).

#include "engine/parameters/Presets.h"

#include <memory>
#include <mutex>

class Effect;
class FilterParams;
class MidiLearnParam;
class XMLwrapper;

class EffectMgr : public Presets {
  public:
    // The types 0 (no effect) to 8 (DynamicFilter).
    static constexpr int kMaxType = 8;
    // The types a stored slot may name.
    static constexpr int kMaxStoredType = 127;
    // Parameter numbers that the stored form covers.
    static constexpr int kMaxParams = 128;

    // insertion: 1 for an insertion or part-effect slot, 0 for a system slot.
    // lock: the owner's cell, may be null. part_index, effect_index: where
    // the slot sits, for the learn descriptors (-1, -1 for the Master's).
    EffectMgr(int insertion, std::mutex* lock, int part_index = -1, int effect_index = -1);
    ~EffectMgr() override;

    // Replaces the effect by a new one of type n (0..8; any other value is
    // 0, no effect) that holds its preset 0 and a clear state; with the
    // current type it only clears. A type 9..127 (a newer version's) is kept
    // for writexml while the slot acts as no effect.
    void selecteffect(int n);
    int effecttype() const { return type; }
    void selectpreset(unsigned char npreset);
    unsigned char presetindex() const;
    void setparam(int npar, unsigned char value);
    unsigned char getparam(int npar) const;
    void clear();
    // One block of synth_buffer_size samples, in place; audio thread.
    void process(float* smpsl, float* smpsr);
    // The level at which the mix adds a system slot's output; 1 when empty.
    float outvolume() const;
    // The EQ's response in dB at freq Hz; 0 for any other type.
    float eqresponse(float freq) const;
    // The same at `count` frequencies, into db, under one hold of the cell
    // (a graph reads a whole curve at once).
    void eqresponse(const float* freqs, float* db, int count) const;
    // Route 2 of a part effect: process leaves the wet signal in the output
    // blocks for the part to route and scales only the dry signal in place.
    void setdrymode(bool passdry_) { passdry = passdry_ ? 1 : 0; }

    void setdefaults() override;
    // Inside the branch the owner opened ("EFFECT"). writexml only reads;
    // an owner that saves while another thread may change the effect holds
    // the cell around it.
    void writexml(XMLwrapper* xml) override;
    void readxml(XMLwrapper* xml) override;

    unsigned char insertion;
    // The effect's output blocks, owned.
    float* wetleft;
    float* wetright;
    // The dynamic filter's parameters (owned by that effect), else null.
    FilterParams* filter = nullptr;
    std::unique_ptr<Effect> effect;
    int type = 0;
    // The number of an unknown type that the slot was given, 0 for none.
    int unknowntype = 0;
    int part_index;
    int effect_index;
    std::mutex* lock;
    unsigned char passdry = 0;

  protected:
    // Makes the effect of type n (1..8) with this slot's output blocks,
    // taking the descriptors it keeps; null for a type without an effect.
    // Runs before the new effect is published, outside the cell unless the
    // caller holds it.
    virtual std::unique_ptr<Effect> createeffect(int n, std::unique_ptr<MidiLearnParam>& descriptor,
                                                 std::unique_ptr<MidiLearnParam>& filterdescriptor);

  private:
    int buffersize; // samples in each output block
};
