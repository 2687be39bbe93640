#pragma once
// The names the learn record gives the items of every learnable control:
// each descriptor's controls, harmonics, single parameters and effect
// controls, over all parts and voices, built by the record's own functions.

#include "engine/parameters/MidiLearnParam.h"

#include <algorithm>
#include <string>
#include <vector>

namespace mrvtest {

namespace learnnamesdetail {

inline constexpr int kParts = 16;
inline constexpr int kVoices = 8;
inline constexpr int kHarmonics = 128;

struct Descriptor {
    const char* prefix;
    int type, location, group;
    bool voiced;
};

// Every descriptor the parameter classes make, as the learn record lists
// them; the oscillators' come below with their harmonics.
inline const Descriptor kDescriptors[] = {
    {"AddNote:FreqEnv", 0, 0, 6, false},
    {"AddNote:FreqLFO", 0, 0, 7, false},
    {"AddNote:AmpEnv", 0, 0, 0, false},
    {"AddNote:AmpLFO", 0, 0, 1, false},
    {"ADDNote:GlobalFilter", 0, 0, 2, false},
    {"AddNote:FilterEnv", 0, 0, 3, false},
    {"AddNote:FilterLFO", 0, 0, 4, false},
    {"AddNote:Voice:AmpEnv", 0, 1, 0, true},
    {"AddNote:AmpLFO", 0, 1, 1, true},
    {"AddNote:Voice:FreqEnv", 0, 1, 6, true},
    {"AddNote:FreqLFO", 0, 1, 7, true},
    {"AddNote:VoiceFilter", 0, 1, 2, true},
    {"AddNote:Voice:FilterEnv", 0, 1, 3, true},
    {"AddNote:FilterLFO", 0, 1, 4, true},
    {"AddNote:Voice:FMFreqEnv", 0, 1, 14, true},
    {"AddNote:Voice:FMAmpEnv", 0, 1, 13, true},
    {"SubNote:AmpEnv", 1, 0, 0, false},
    {"SubNote:FreqEnv", 1, 0, 6, false},
    {"SubNote:BWEnv", 1, 0, 10, false},
    {"SubNote:Filter", 1, 0, 2, false},
    {"SubNote:FilterEnv", 1, 0, 3, false},
    {"PadNote:FreqEnv", 2, 0, 6, false},
    {"PadNote:FreqLFO", 2, 0, 7, false},
    {"PadNote:AmpEnv", 2, 0, 0, false},
    {"PadNote:AmpLFO", 2, 0, 1, false},
    {"PadNote:Filter", 2, 0, 2, false},
    {"PadNote:FilterEnv", 2, 0, 3, false},
    {"PadNote:FilterLFO", 2, 0, 4, false},
    {"FX:DynFilter", 4, 7, 2, false},
};

inline const Descriptor kOscillators[] = {
    {"AddNote:Oscillator", 0, 4, 8, true},
    {"AddNote:ModOsc", 0, 6, 8, true},
    {"PADNote:Oscillator", 2, 4, 8, false},
};

// Effect controls: the longest suffixes the effect editors give, and a
// short one, over the part effects and the master's own slots (part -1).
inline const char* const kEffectSuffixes[] = {"[:Distorsion:Level:p%d]", "[:Reverb:L.delfb:p%d]",
                                              "[:EQ:Gain:p%d]", "[D/W:p%d]"};

} // namespace learnnamesdetail

// With `harmonics` 0 no harmonic items; otherwise all 128 harmonics of
// every oscillator when `harmonics` is negative, else only harmonic numbers
// of each length of digits (1, 9, 10, 99, 100, 128) at the first and last
// part and voice.
inline std::vector<std::string> learnnames(int harmonics)
{
    using namespace learnnamesdetail;
    std::vector<std::string> names;
    for (int part = 0; part < kParts; ++part) {
        for (const Descriptor& d : kDescriptors) {
            for (int voice = 0; voice < (d.voiced ? kVoices : 1); ++voice) {
                auto location = MidiLearnParam::makelocation(d.prefix, d.type, d.location, d.group, part,
                                                             d.voiced ? voice : -1);
                for (int code = 1; code <= 7; ++code)
                    if (learncodename(d.group, code))
                        names.push_back(MidiLearnParam::controlitem(*location, code).strName);
            }
        }
        for (int type = 0; type <= 3; ++type)
            for (int code = 1; code <= 5; ++code)
                if (learnsinglename(type, 0, code))
                    names.push_back(MidiLearnParam::singleitem(type, 0, code, part).strName);
        // Only the additive engine's voices have single parameters.
        for (int code = 1; code <= 5; ++code)
            if (learnsinglename(0, 1, code))
                for (int voice = 0; voice < kVoices; ++voice)
                    names.push_back(MidiLearnParam::singleitem(0, 1, code, part, voice).strName);
    }
    for (int part = -1; part < kParts; ++part) {
        auto location = MidiLearnParam::makelocation("FX", 4, 5, 9, part, -1, 0);
        for (const char* suffix : kEffectSuffixes)
            names.push_back(MidiLearnParam::effectitem(*location, 1, 0, suffix).strName);
    }
    if (harmonics == 0)
        return names;
    const std::vector<int> someharmonics{0, 8, 9, 98, 99, 127};
    for (const Descriptor& d : kOscillators)
        for (int part = 0; part < kParts; ++part) {
            if (harmonics > 0 && part != 0 && part != kParts - 1)
                continue;
            for (int voice = 0; voice < (d.voiced ? kVoices : 1); ++voice) {
                if (harmonics > 0 && voice != 0 && voice != kVoices - 1)
                    continue;
                auto location = MidiLearnParam::makelocation(d.prefix, d.type, d.location, d.group, part,
                                                             d.voiced ? voice : -1);
                for (int group : {11, 12})
                    for (int h = 0; h < kHarmonics; ++h) {
                        if (harmonics > 0 &&
                            std::find(someharmonics.begin(), someharmonics.end(), h) == someharmonics.end())
                            continue;
                        names.push_back(MidiLearnParam::harmonicitem(*location, group, h).strName);
                    }
            }
        }
    return names;
}

// True when `text` is well-formed UTF-8 (no cut or stray sequence).
inline bool validutf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t size = lead < 0x80           ? 1
                                 : (lead >> 5) == 0x6  ? 2
                                 : (lead >> 4) == 0xE  ? 3
                                 : (lead >> 3) == 0x1E ? 4
                                                       : 0;
        if (size == 0 || i + size > text.size())
            return false;
        for (std::size_t k = 1; k < size; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += size;
    }
    return true;
}

} // namespace mrvtest
