#pragma once
// MidiLearnParam: one small record with two uses. As a location descriptor,
// every envelope, LFO, filter and oscillator parameter object and every effect
// owns one (`learn_location`) telling which part, engine, voice and group it
// sits in and the prefix of its learnable controls' names. As a learn item it
// is one entry of the learn and automation table: the user interface builds a
// temporary record for a moved control from the owner's descriptor plus the
// control's code, and the table finds or copies it. Plain data, copyable;
// built and read on the GUI thread and the host's threads, never allocated on
// the audio thread.

#include <memory>
#include <string>

// Engine or owner that a record addresses (field `type`).
struct LearnType {
    enum Value : int { addsynth = 0, subsynth = 1, padsynth = 2, part = 3, effect = 4 };
};

// Where inside the owner (field `location`); 2 and 3 are not used.
struct LearnLocation {
    enum Value : int { global = 0, voice = 1, oscillator = 4, effect = 5, modoscillator = 6, dynfilter = 7 };
};

// Which parameter group (field `group`); 5 is not used. A learn item of an
// effect holds the effect type 1..8 here instead.
struct LearnGroup {
    enum Value : int {
        ampenv = 0,
        amplfo = 1,
        filter = 2,
        filterenv = 3,
        filterlfo = 4,
        freqenv = 6,
        freqlfo = 7,
        global = 8,
        effect = 9,
        bandwidthenv = 10,
        harmonicmag = 11,
        harmonicphase = 12,
        fmampenv = 13,
        fmfreqenv = 14
    };
};

// Codes of the groups of parameter objects (field `code`).
// `ampenv` and `fmampenv`:
struct AmpEnvCode {
    enum Value : int { A_dt = 1, D_dt = 2, R_dt = 3, S_val = 4, Str = 5 };
};
// `freqenv`, `bandwidthenv` and `fmfreqenv`:
struct FreqEnvCode {
    enum Value : int { A_val = 1, A_dt = 2, R_val = 3, R_dt = 4, Str = 5 };
};
// `filterenv`:
struct FilterEnvCode {
    enum Value : int { A_val = 1, A_dt = 2, D_val = 3, D_dt = 4, R_dt = 5, R_val = 6, Str = 7 };
};
// `amplfo`, `freqlfo` and `filterlfo` (Freq has the natural range 0..1):
struct LFOCode {
    enum Value : int { Freq = 1, Depth = 2, Start = 3, Delay = 4, Str = 5, A_Rand = 6, F_Rand = 7 };
};
// `filter`, also at location `dynfilter`:
struct FilterCode {
    enum Value : int { Freq = 1, Q = 2, VelAmp = 3, VelSns = 4, Freq_tr = 5, Gain = 6 };
};
// `harmonicmag` uses code 1 and `harmonicphase` code 2; `index` is the
// harmonic number (0-based).
struct HarmonicCode {
    enum Value : int { mag = 1, phase = 2 };
};

// Codes of the single parameters (group `global`, `index` -1).
struct AddGlobalCode { // type addsynth, location global
    enum Value : int { Vol = 1, VelSns = 2, Pan = 3 };
};
struct AddVoiceCode { // type addsynth, location voice
    enum Value : int { Vol = 1, VelSns = 2, Pan = 3, Delay = 4 };
};
struct SubGlobalCode { // type subsynth, location global
    enum Value : int { Vol = 1, VelSns = 2, Pan = 3, Bwd = 4, BwdScale = 5 };
};
struct PadGlobalCode { // type padsynth, location global
    enum Value : int { Vol = 1, VelSns = 2, Pan = 3 };
};
struct PartCode { // type part, location global
    enum Value : int { Volume = 1, Pan = 2, VelSns = 3, VelOfs = 4 };
};

// The code name of `code` in `group` ("A_dt", "Freq", ...), as it stands in a
// learn item's name suffix; null for a group or code without one (the
// harmonic groups, single parameters and effects name their controls
// otherwise).
const char* learncodename(int group, int code);

// The whole-name pattern of a single parameter ("AddNote[Global:Vol:p%d]"),
// one %d for the part number; null when (type, location, code) names none.
const char* learnsinglename(int type, int location, int code);

class MidiLearnParam {
  public:
    // Longest name, in characters (a 100-character buffer with its end mark).
    static constexpr size_t kMaxName = 99;
    // Longest suffix that a control appends to a descriptor's prefix.
    static constexpr size_t kMaxSuffix = 49;

    MidiLearnParam() = default;

    // A new descriptor of a parameter object: `code` 0, `index` as given (0
    // unless an effect slot), natural range 0..0, name = `prefix`.
    static std::unique_ptr<MidiLearnParam> makelocation(const char* prefix, int type, int location, int group,
                                                        int nPart, int nvoice = -1, int index = 0);

    // The learn item of control `code` of the object described by `location`:
    // the descriptor's place, the code, the natural range (0..1 for an LFO
    // frequency, else 0..127) and the name prefix + "[:" + code name +
    // ":p%d]" (":p%d:v%d]" inside a voice). An unknown code gives the bare
    // prefix.
    static MidiLearnParam controlitem(const MidiLearnParam& location, int code);
    // The magnitude (group `harmonicmag`) or phase (`harmonicphase`) of
    // harmonic `harmonic` (0-based) of the oscillator that `location`
    // describes: suffix "[:mag(%d):p%d]" with the 1-based harmonic number.
    static MidiLearnParam harmonicitem(const MidiLearnParam& location, int group, int harmonic);
    // A single parameter of an engine, a voice or the part, named from the
    // single-parameter table; `nvoice` only for additive voice parameters.
    static MidiLearnParam singleitem(int type, int location, int code, int nPart, int nvoice = -1);
    // Parameter `code` of the effect that `location` describes (slot in
    // `index`): `group` = the effect type, natural range 0..127, name = the
    // descriptor's prefix + `suffixformat` formatted with `nPart`
    // ("[:Reverb:D/W:p%d]").
    static MidiLearnParam effectitem(const MidiLearnParam& location, int effecttype, int code,
                                     const char* suffixformat);

    // Replaces the name by a copy of `text` cut to kMaxName characters; null
    // clears it.
    void setname(const char* text);
    // Appends text, keeping the whole name within kMaxName characters.
    void appendname(const std::string& text);
    // "[:" + codename + ":p%d]", or ":p%d:v%d]" with the voice when `nvoice`
    // is not negative; cut to kMaxSuffix characters.
    std::string suffix(const char* codename) const;

    int nPart = 0;
    int index = 0;
    int code = 0;
    int nvoice = -1;
    int type = 0;
    float minval = 0.0f;
    float maxval = 0.0f;
    // Display name; empty when none.
    std::string strName;
    // Last value 0..127 from the user interface; never stored in files.
    unsigned char value = 0;
    int location = 0;
    int group = 0;
    int enabled = 1;
    int ch = 1;
    // 0 or less: not bound to a MIDI controller.
    int ctrl = 1;
    float min = 0.0f;
    float max = 0.0f;
};
