#pragma once
// Effect: the audio-effect interface that the eight effect types implement.
// An effect owns its parameters (bytes 0..127 addressed by number; 0 is the
// volume and, for all but EQ, 1 the panning) and its built-in presets, and
// writes its wet signal only, into the two output blocks of the `EffectMgr`
// slot that owns it; the slot does the dry/wet mixing. Created and deleted by
// that slot under its owner's lock cell. `process` and `clear` run on the
// audio thread (or with the cell held); `setparam` and `selectpreset` come
// from the editors, the learn table and the NRPN path through the slot,
// which holds the cell, so an effect may reallocate its buffers there.

#include <memory>

class FilterParams;
class MidiLearnParam;

class Effect {
  public:
    // `wetleft`/`wetright`: the slot's output blocks of synth_buffer_size
    // floats. `filterparams`: the dynamic filter's own parameters, else null.
    // The effect takes ownership of `learn_location`.
    Effect(bool insertion, float* wetleft, float* wetright, FilterParams* filterparams, unsigned char preset,
           MidiLearnParam* learn_location);
    virtual ~Effect();
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    // Applies built-in preset npreset (limited to the effect's last one) by
    // setting each of its parameters, and stores `preset`.
    virtual void selectpreset(unsigned char npreset) = 0;
    // Numbers the effect does not have are ignored (setparam) or read as 0.
    virtual void setparam(const int& npar, const unsigned char& value) = 0;
    virtual unsigned char getparam(const int& npar) const = 0;
    // Reads one stereo block and writes the wet result to wetleft/wetright;
    // may change the input blocks. No allocation.
    virtual void process(float* smpsl, float* smpsr) = 0;
    // Empties delay lines and filter states.
    virtual void clear() {}
    // The same on the audio thread, without allocating: EffectMgr calls it
    // when a non-finite sample got into the effect. An effect whose clear
    // allocates overrides it.
    virtual void resetstate() { clear(); }
    // Response in dB at freq Hz; only EQ has one.
    virtual float response(float freq) const;

    unsigned char preset;
    float* wetleft;
    float* wetright;
    // Level at which the mix adds a system effect's output.
    float outvolume = 1.0f;
    // Wet level that EffectMgr::process applies (0..1).
    float volume = 1.0f;
    FilterParams* filterparams;
    unsigned char insertion;
    // Where the effect sits, the template of its learnable controls. Owned
    // here: derived effects must not delete it.
    std::unique_ptr<MidiLearnParam> learn_location;
};
