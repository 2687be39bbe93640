/*
 * Builds the records that identify learnable controls and gives each its display name. The item
 * builders for controls, harmonics and effects start from a copy of the owner's place and name
 * prefix, then add code, range and a suffix; single parameters start from a blank record and take
 * a whole name from a pattern table. All names pass through one append routine that enforces the
 * length limit. The name tables are indexed directly by the code enums in the header, so the two
 * must change together.
 */
#include "engine/parameters/MidiLearnParam.h"

#include "engine/core/Util.h"

#include <cstdio>

namespace {

// Code names by group, indexed by code (entry 0 unused).
const char* const kAmpEnvNames[] = {nullptr, "A_dt", "D_dt", "R_dt", "S_val", "Str"};
const char* const kFreqEnvNames[] = {nullptr, "A_val", "A_dt", "R_val", "R_dt", "Str"};
const char* const kFilterEnvNames[] = {nullptr, "A_val", "A_dt", "D_val", "D_dt", "R_dt", "R_val", "Str"};
const char* const kLFONames[] = {nullptr, "Freq", "Depth", "Start", "Delay", "Str", "A_Rand", "F_Rand"};
const char* const kFilterNames[] = {nullptr, "Freq", "Q", "VelAmp", "VelSns", "Freq_tr", "Gain"};

// These entries are used as printf formats with the part number as the sole argument, so each must
// hold exactly one %d.
const char* const kAddGlobalSingle[] = {nullptr, "AddNote[Global:Vol:p%d]", "AddNote[Global:Vel.Sns:p%d]",
                                        "AddNote[Global:Pan:p%d]"};
const char* const kAddVoiceSingle[] = {nullptr, "AddNote[Voice:Vol:p%d]", "AddNote[Voice:VelSns:p%d]",
                                       "AddNote[Voice:Pan:p%d]", "AddNote[Voice:Delay:p%d]"};
const char* const kSubGlobalSingle[] = {nullptr,
                                        "SubNote[Global:Vol:p%d]",
                                        "SubNote[Global:Vel.Sns:p%d]",
                                        "SubNote[Global:Pan:p%d]",
                                        "SubNote[Global:Bwd:p%d]",
                                        "SubNote[Global:Bwd.Scale:p%d]"};
const char* const kPadGlobalSingle[] = {nullptr, "PadNote[Global:Vol:p%d]", "PadNote[Global:Vel.Sns:p%d]",
                                        "PadNote[Global:Pan:p%d]"};
const char* const kPartSingle[] = {nullptr, "Global[:Volume:p%d]", "Global[:Pan:p%d]", "Global[:Vel.Sns:p%d]",
                                   "Global[:Vel.Ofs:p%d]"};

// The table size is deduced from the array and counts the unused entry 0: kAmpEnvNames has 6
// entries, so codes 1 to 5 are valid and 0, 6 or a negative code give null.
template <size_t N> const char* pick(const char* const (&table)[N], int code)
{
    if (code < 1 || code >= static_cast<int>(N))
        return nullptr;
    return table[code];
}

// The fields that a learn item takes from its owner's descriptor.
MidiLearnParam placedat(const MidiLearnParam& location)
{
    // Everything not copied keeps its default, so the code, range, last value and controller
    // binding of the descriptor do not pass into the item.
    MidiLearnParam item;
    item.nPart = location.nPart;
    item.nvoice = location.nvoice;
    item.location = location.location;
    item.group = location.group;
    item.index = location.index;
    item.type = location.type;
    item.strName = location.strName;
    return item;
}

} // namespace

// Groups that share a table also share a code numbering. The group must be that of a parameter
// object: effect items keep an effect type in the same field, and those numbers overlap, 2 being
// filter here.
const char* learncodename(int group, int code)
{
    switch (group) {
    case LearnGroup::ampenv:
    case LearnGroup::fmampenv:
        return pick(kAmpEnvNames, code);
    case LearnGroup::freqenv:
    case LearnGroup::bandwidthenv:
    case LearnGroup::fmfreqenv:
        return pick(kFreqEnvNames, code);
    case LearnGroup::filterenv:
        return pick(kFilterEnvNames, code);
    case LearnGroup::amplfo:
    case LearnGroup::freqlfo:
    case LearnGroup::filterlfo:
        return pick(kLFONames, code);
    case LearnGroup::filter:
        return pick(kFilterNames, code);
    default:
        return nullptr;
    }
}

// Only the additive engine has names for voice parameters.
const char* learnsinglename(int type, int location, int code)
{
    switch (type) {
    case LearnType::addsynth:
        if (location == LearnLocation::global)
            return pick(kAddGlobalSingle, code);
        if (location == LearnLocation::voice)
            return pick(kAddVoiceSingle, code);
        return nullptr;
    case LearnType::subsynth:
        // The subtractive engine has one level only: every location is global.
        return pick(kSubGlobalSingle, code);
    case LearnType::padsynth:
        return location == LearnLocation::global ? pick(kPadGlobalSingle, code) : nullptr;
    case LearnType::part:
        return location == LearnLocation::global ? pick(kPartSingle, code) : nullptr;
    default:
        return nullptr;
    }
}

std::unique_ptr<MidiLearnParam> MidiLearnParam::makelocation(const char* prefix, int type, int location,
                                                             int group, int nPart, int nvoice, int index)
{
    auto loc = std::make_unique<MidiLearnParam>();
    loc->type = type;
    loc->location = location;
    loc->group = group;
    loc->nPart = nPart;
    loc->nvoice = nvoice;
    loc->index = index;
    // Going through setname() means a null prefix gives an empty name and a long one is cut.
    loc->setname(prefix);
    return loc;
}

// The place is copied first because suffix() reads the item's own part and voice. For prefix "X",
// group ampenv, code 1, part 2 and no voice, the name becomes "X[:A_dt:p2]".
MidiLearnParam MidiLearnParam::controlitem(const MidiLearnParam& location, int code)
{
    MidiLearnParam item = placedat(location);
    item.code = code;
    item.minval = 0.0f;
    // The group has to be tested along with the code, since code 1 is also A_dt, A_val or the
    // filter frequency in other groups, and those run to 127.
    const bool lfo = location.group == LearnGroup::amplfo || location.group == LearnGroup::freqlfo ||
                     location.group == LearnGroup::filterlfo;
    // The LFO frequency is a float parameter of range 0..1; all others are bytes.
    item.maxval = (lfo && code == LFOCode::Freq) ? 1.0f : 127.0f;
    // An unknown code adds no suffix, but the item still carries that code and its range.
    if (const char* name = learncodename(location.group, code))
        item.appendname(item.suffix(name));
    return item;
}

// Any group other than harmonicphase is treated as a magnitude. The index stays 0-based while the
// name counts from 1: harmonic 0 of part 3 outside a voice gets "[:mag(1):p3]" after the prefix.
MidiLearnParam MidiLearnParam::harmonicitem(const MidiLearnParam& location, int group, int harmonic)
{
    MidiLearnParam item = placedat(location);
    item.group = group;
    item.index = harmonic;
    item.code = group == LearnGroup::harmonicphase ? HarmonicCode::phase : HarmonicCode::mag;
    item.minval = 0.0f;
    item.maxval = 127.0f;
    char name[32];
    std::snprintf(name, sizeof(name), group == LearnGroup::harmonicphase ? "phase(%d)" : "mag(%d)",
                  harmonic + 1);
    // The finished "mag(1)" takes the place of a code name, so an oscillator inside a voice gets
    // the voice number as well.
    item.appendname(item.suffix(name));
    return item;
}

// The patterns carry only the part number, so the same control of two voices has the same display
// name; nvoice tells the items apart.
MidiLearnParam MidiLearnParam::singleitem(int type, int location, int code, int nPart, int nvoice)
{
    MidiLearnParam item;
    item.type = type;
    item.location = location;
    item.group = LearnGroup::global;
    item.code = code;
    item.index = -1;
    item.nPart = nPart;
    item.nvoice = nvoice;
    item.minval = 0.0f;
    item.maxval = 127.0f;
    // Without a pattern the name stays empty while the other fields are still filled in.
    if (const char* pattern = learnsinglename(type, location, code)) {
        char name[kMaxName + 1];
        std::snprintf(name, sizeof(name), pattern, nPart);
        item.setname(name);
    }
    return item;
}

// The descriptor's group is replaced by the effect type, while index, copied with the place, still
// tells the slot. The format receives the part number as its one int argument; a null format
// leaves the bare prefix.
MidiLearnParam MidiLearnParam::effectitem(const MidiLearnParam& location, int effecttype, int code,
                                          const char* suffixformat)
{
    MidiLearnParam item = placedat(location);
    item.group = effecttype;
    item.code = code;
    item.minval = 0.0f;
    item.maxval = 127.0f;
    if (suffixformat) {
        char text[kMaxSuffix + 1];
        std::snprintf(text, sizeof(text), suffixformat, location.nPart);
        item.appendname(text);
    }
    return item;
}

// The old name is cleared before the text is read, so text must not point into this record's own
// strName.
void MidiLearnParam::setname(const char* text)
{
    strName.clear();
    if (text)
        appendname(text);
}

void MidiLearnParam::appendname(const std::string& text)
{
    // Also protects the subtraction below, which is unsigned and would wrap to a huge length if
    // the name were over the limit. With 95 bytes in place, at most 4 more are added.
    if (strName.size() >= kMaxName)
        return;
    // Cut where a character begins: a stray lead byte would be saved back
    // as a Latin-1 letter and shown as a broken glyph.
    strName.append(text, 0, utf8cut(text.c_str(), kMaxName - strName.size()));
}

// snprintf cuts an overlong result and still ends it with a null, so a long code name can lose the
// closing part and voice numbers.
std::string MidiLearnParam::suffix(const char* codename) const
{
    char text[kMaxSuffix + 1];
    // Voice 0 is a real voice and gets ":v0"; only negative numbers mean no voice.
    if (nvoice < 0)
        std::snprintf(text, sizeof(text), "[:%s:p%d]", codename, nPart);
    else
        std::snprintf(text, sizeof(text), "[:%s:p%d:v%d]", codename, nPart, nvoice);
    // The buffer is copied into the returned string, so nothing refers to the local array
    // afterwards.
    return text;
}
