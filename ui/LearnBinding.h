#pragma once
// LearnBinding: what the callback of every learnable control does with a new
// value. The editor builds the control's learn record (a MidiLearnParam, from
// its parameter object's descriptor or as a single parameter) and hands it
// here with the new value x on the control's 0..127 scale:
// - while the learn window acquires (the shared flag is set), the control is
//   added to the learn table; otherwise it is looked up there;
// - a control that is not in the table (or whose item is switched off)
//   writes its parameter directly, then the editor's side effects run;
// - a learned control runs the side effects, then sends the value through
//   the table, which tells the host and writes the parameter over the
//   item's range.
// Every editor with learnable controls holds one, bound to its Master when
// it is built. GUI thread only; the table locks what it needs.

#include "engine/parameters/MidiLearnParam.h"

class Master;
class MidiLearn;

class LearnBinding {
  public:
    LearnBinding() = default;
    explicit LearnBinding(Master* master) { bind(master); }
    // Takes the acquire flag and the learn table from `master` (both null
    // for a null master or one without a table).
    void bind(Master* master);

    // The byte a value becomes in a byte field and in a record: truncated
    // toward zero, low 8 bits.
    static unsigned char tobyte(double x) { return static_cast<unsigned char>(static_cast<int>(x)); }

    // Fills the record's value from x and adds it (acquiring) or finds it.
    // The item index, or -1 when the control writes directly (also when no
    // table is bound).
    int route(MidiLearnParam& record, double x) const;

    // The whole protocol. `write` stores x into the parameter and runs only
    // for a control that is not in the table; `sideeffects` (change
    // countdowns, redraws, dependent widgets) runs in both cases, after the
    // direct write and before the table's write. Returns route's index.
    template <class Write, class Side>
    int set(MidiLearnParam record, double x, Write&& write, Side&& sideeffects) const
    {
        const int index = route(record, x);
        if (index < 0) {
            write();
            sideeffects();
        } else {
            sideeffects();
            send(index, x);
        }
        return index;
    }
    // A byte field receives x truncated toward zero.
    template <class Side = void (*)()>
    int setbyte(const MidiLearnParam& record, double x, unsigned char& field,
                Side&& sideeffects = nothing) const
    {
        return set(
            record, x, [&] { field = tobyte(x); }, sideeffects);
    }
    // A real field receives x unchanged.
    template <class Side = void (*)()>
    int setreal(const MidiLearnParam& record, double x, float& field, Side&& sideeffects = nothing) const
    {
        return set(
            record, x, [&] { field = static_cast<float>(x); }, sideeffects);
    }

    int* learnmode = nullptr;
    MidiLearn* midilearn = nullptr;

  private:
    static void nothing() {}
    // MidiLearn::setvalue with the byte of x and notify 1.
    void send(int index, double x) const;
};
