/*
 * Checks the records that tie a MIDI controller to a synth parameter: their defaults, their
 * printed names, their numeric codes and their value ranges. The usual path has two steps:
 * makelocation builds a descriptor from a name prefix, type, location, group, part and optional
 * voice or slot, and then controlitem, harmonicitem or effectitem combines it with a code and
 * returns a separate record. singleitem skips the descriptor and takes type, location, code and
 * part directly. The finished name is the display prefix followed by a bracketed suffix, and
 * setname limits its length. The tests share no state, so they can run in any order.
 */
#include "engine/parameters/MidiLearnParam.h"

#include <gtest/gtest.h>

namespace {

TEST(MidiLearnParam, ConstructorLeavesAnUnboundEnabledRecord)
{
    MidiLearnParam p;
    EXPECT_EQ(p.value, 0);
    EXPECT_TRUE(p.strName.empty());
    EXPECT_EQ(p.enabled, 1);
    EXPECT_EQ(p.ch, 1);
    EXPECT_EQ(p.ctrl, 1);
    // These two are distinct from minval and maxval, which the builders fill with the parameter's
    // own range.
    EXPECT_EQ(p.min, 0.0f);
    EXPECT_EQ(p.max, 0.0f);
}

TEST(MidiLearnParam, VoiceEnvelopeControlNamesPartAndVoice)
{
    auto loc = MidiLearnParam::makelocation("AddNote:Voice:AmpEnv", LearnType::addsynth, LearnLocation::voice,
                                            LearnGroup::ampenv, 2, 3);
    MidiLearnParam item = MidiLearnParam::controlitem(*loc, AmpEnvCode::A_dt);
    // Part and voice are printed as passed, without adding one: part 2 and voice 3 give p2 and v3.
    EXPECT_EQ(item.strName, "AddNote:Voice:AmpEnv[:A_dt:p2:v3]");
    // Literal numbers stand here instead of the named constants, so renumbering LearnType,
    // LearnLocation, LearnGroup or AmpEnvCode makes this test fail.
    EXPECT_EQ(item.type, 0);
    EXPECT_EQ(item.location, 1);
    EXPECT_EQ(item.group, 0);
    EXPECT_EQ(item.code, 1);
    EXPECT_EQ(item.nPart, 2);
    EXPECT_EQ(item.nvoice, 3);
    EXPECT_EQ(item.minval, 0.0f);
    EXPECT_EQ(item.maxval, 127.0f);
    // The descriptor itself stays a bare location.
    EXPECT_EQ(loc->code, 0);
    EXPECT_EQ(loc->maxval, 0.0f);
    EXPECT_EQ(loc->strName, "AddNote:Voice:AmpEnv");
}

TEST(MidiLearnParam, ControlNamesOfEveryGroup)
{
    // A voice of -1 means the item belongs to no voice, and the name then has no v field. Voice 0
    // is a real voice and prints as v0.
    struct Case {
        const char* prefix;
        int type, location, group, part, voice, code;
        const char* name;
        float maxval;
    };
    // The group decides how a code is read, and several groups share one code set: bandwidthenv
    // and fmfreqenv rows use FreqEnvCode, as freqenv does. The prefix is copied verbatim, so its
    // spelling and capitals matter. The LFO Freq row is the one with an upper limit of 1.0 instead
    // of 127.
    const Case cases[] = {
        {"SubNote:AmpEnv", 1, 0, LearnGroup::ampenv, 0, -1, AmpEnvCode::Str, "SubNote:AmpEnv[:Str:p0]", 127},
        {"AddNote:Voice:FMAmpEnv", 0, 1, LearnGroup::fmampenv, 4, 7, AmpEnvCode::S_val,
         "AddNote:Voice:FMAmpEnv[:S_val:p4:v7]", 127},
        {"PadNote:FreqEnv", 2, 0, LearnGroup::freqenv, 9, -1, FreqEnvCode::R_val,
         "PadNote:FreqEnv[:R_val:p9]", 127},
        {"SubNote:BWEnv", 1, 0, LearnGroup::bandwidthenv, 1, -1, FreqEnvCode::A_dt, "SubNote:BWEnv[:A_dt:p1]",
         127},
        {"AddNote:Voice:FMFreqEnv", 0, 1, LearnGroup::fmfreqenv, 0, 0, FreqEnvCode::R_dt,
         "AddNote:Voice:FMFreqEnv[:R_dt:p0:v0]", 127},
        {"AddNote:FilterEnv", 0, 0, LearnGroup::filterenv, 3, -1, FilterEnvCode::R_val,
         "AddNote:FilterEnv[:R_val:p3]", 127},
        {"AddNote:AmpLFO", 0, 0, LearnGroup::amplfo, 5, -1, LFOCode::Freq, "AddNote:AmpLFO[:Freq:p5]", 1.0f},
        {"PadNote:FilterLFO", 2, 0, LearnGroup::filterlfo, 6, -1, LFOCode::F_Rand,
         "PadNote:FilterLFO[:F_Rand:p6]", 127},
        {"AddNote:FreqLFO", 0, 1, LearnGroup::freqlfo, 1, 2, LFOCode::Depth, "AddNote:FreqLFO[:Depth:p1:v2]",
         127},
        {"ADDNote:GlobalFilter", 0, 0, LearnGroup::filter, 8, -1, FilterCode::Freq_tr,
         "ADDNote:GlobalFilter[:Freq_tr:p8]", 127},
        {"FX:DynFilter", 4, 7, LearnGroup::filter, 2, -1, FilterCode::Gain, "FX:DynFilter[:Gain:p2]", 127},
    };
    for (const Case& c : cases) {
        // EXPECT failures don't stop the loop, so the trace tells which row failed.
        SCOPED_TRACE(c.name);
        auto loc = MidiLearnParam::makelocation(c.prefix, c.type, c.location, c.group, c.part, c.voice);
        MidiLearnParam item = MidiLearnParam::controlitem(*loc, c.code);
        EXPECT_EQ(item.strName, c.name);
        EXPECT_EQ(item.maxval, c.maxval);
        EXPECT_EQ(item.code, c.code);
        EXPECT_EQ(item.group, c.group);
    }
}

TEST(MidiLearnParam, HarmonicsNameTheOneBasedNumberAndKeepTheZeroBasedIndex)
{
    auto loc = MidiLearnParam::makelocation("PADNote:Oscillator", LearnType::padsynth,
                                            LearnLocation::oscillator, LearnGroup::global, 0);
    // The index counts from zero but the name counts from one: index 4 prints as mag(5), while the
    // record keeps 4.
    MidiLearnParam mag = MidiLearnParam::harmonicitem(*loc, LearnGroup::harmonicmag, 4);
    EXPECT_EQ(mag.strName, "PADNote:Oscillator[:mag(5):p0]");
    // The group passed to harmonicitem replaces the descriptor's global group, and it also settles
    // the code: 1 for magnitude, 2 for phase.
    EXPECT_EQ(mag.group, 11);
    EXPECT_EQ(mag.code, 1);
    EXPECT_EQ(mag.index, 4);

    auto voice = MidiLearnParam::makelocation("AddNote:Oscillator", LearnType::addsynth,
                                              LearnLocation::oscillator, LearnGroup::global, 12, 6);
    MidiLearnParam phase = MidiLearnParam::harmonicitem(*voice, LearnGroup::harmonicphase, 0);
    EXPECT_EQ(phase.strName, "AddNote:Oscillator[:phase(1):p12:v6]");
    EXPECT_EQ(phase.group, 12);
    EXPECT_EQ(phase.code, 2);
    EXPECT_EQ(phase.index, 0);
}

TEST(MidiLearnParam, SingleParametersUseTheirWholeNames)
{
    struct Case {
        int type, location, code, part;
        const char* name;
    };
    // No prefix is supplied, so type, location and code together must select the complete text,
    // and the part number is filled in. The Voice:Delay row names a part but no voice, because
    // singleitem takes none.
    const Case cases[] = {
        {LearnType::part, LearnLocation::global, PartCode::Volume, 15, "Global[:Volume:p15]"},
        {LearnType::part, LearnLocation::global, PartCode::VelOfs, 0, "Global[:Vel.Ofs:p0]"},
        {LearnType::addsynth, LearnLocation::global, AddGlobalCode::VelSns, 3, "AddNote[Global:Vel.Sns:p3]"},
        {LearnType::addsynth, LearnLocation::voice, AddVoiceCode::Delay, 1, "AddNote[Voice:Delay:p1]"},
        {LearnType::subsynth, LearnLocation::global, SubGlobalCode::BwdScale, 7,
         "SubNote[Global:Bwd.Scale:p7]"},
        {LearnType::padsynth, LearnLocation::global, PadGlobalCode::Pan, 10, "PadNote[Global:Pan:p10]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MidiLearnParam item = MidiLearnParam::singleitem(c.type, c.location, c.code, c.part);
        EXPECT_EQ(item.strName, c.name);
        EXPECT_EQ(item.group, LearnGroup::global);
        // -1 marks a record with no harmonic number or effect slot.
        EXPECT_EQ(item.index, -1);
        EXPECT_EQ(item.maxval, 127.0f);
        EXPECT_EQ(item.type, c.type);
    }
}

TEST(MidiLearnParam, EffectItemsCarryTheEffectTypeAndSlot)
{
    // The trailing 2 is the effect slot, which ends up in the item's index; the -1 before it means
    // no voice.
    auto loc = MidiLearnParam::makelocation("FX", LearnType::effect, LearnLocation::effect,
                                            LearnGroup::effect, 4, -1, 2);
    // The effect type 1 becomes the item's group in place of LearnGroup::effect, and 0 becomes its
    // code. The %d in the suffix receives the descriptor's part, 4.
    MidiLearnParam item = MidiLearnParam::effectitem(*loc, 1, 0, "[:Reverb:D/W:p%d]");
    EXPECT_EQ(item.strName, "FX[:Reverb:D/W:p4]");
    EXPECT_EQ(item.group, 1);
    EXPECT_EQ(item.index, 2);
    EXPECT_EQ(item.code, 0);
    EXPECT_EQ(item.maxval, 127.0f);
}

TEST(MidiLearnParam, NamesNeverPassNinetyNineCharacters)
{
    const std::string longprefix(120, 'x');
    MidiLearnParam p;
    p.setname(longprefix.c_str());
    EXPECT_EQ(p.strName.size(), MidiLearnParam::kMaxName);

    // The limit covers prefix and suffix together. With 95 characters of prefix, four remain of
    // the 99, so the suffix is cut to "[:A_" and the part and voice drop out of the name.
    auto loc = MidiLearnParam::makelocation(std::string(95, 'y').c_str(), LearnType::addsynth,
                                            LearnLocation::voice, LearnGroup::filterenv, 15, 7);
    MidiLearnParam item = MidiLearnParam::controlitem(*loc, FilterEnvCode::A_val);
    EXPECT_EQ(item.strName.size(), MidiLearnParam::kMaxName);
    EXPECT_EQ(item.strName.substr(95), "[:A_");

    // A null pointer clears the name left by the earlier call instead of keeping it.
    p.setname(nullptr);
    EXPECT_TRUE(p.strName.empty());

    // Cut where a character begins, whatever the parity of the cut.
    for (const char* lead : {"", "x"}) {
        SCOPED_TRACE(lead);
        std::string accented = lead;
        // Each pass adds one two-byte UTF-8 character. With no lead, characters start at even
        // offsets, so a cut at 99 would split the one at 98 and the name must end at 98 bytes.
        // With "x" in front they start at odd offsets, and all 99 bytes fit.
        while (accented.size() < 120)
            accented += "\xc3\xa9";
        p.setname(accented.c_str());
        EXPECT_LE(p.strName.size(), MidiLearnParam::kMaxName);
        EXPECT_GE(p.strName.size(), MidiLearnParam::kMaxName - 1);
        EXPECT_EQ(accented.compare(0, p.strName.size(), p.strName), 0);
        // UTF-8 continuation bytes have the top bits 10, so the first dropped byte must not match
        // that pattern. The source has at least 120 bytes, which keeps this index in range.
        EXPECT_NE(static_cast<unsigned char>(accented[p.strName.size()]) & 0xc0, 0x80)
            << "cut inside a character";
    }
}

TEST(MidiLearnParam, UnknownCodesHaveNoName)
{
    // A null result means there is no name, so callers have to test for it before using the text.
    // Codes 0 and 6 miss within a known group, group 5 misses even with code 1, and padsynth has
    // no single names for the voice location with that code.
    EXPECT_EQ(learncodename(LearnGroup::ampenv, 0), nullptr);
    EXPECT_EQ(learncodename(LearnGroup::ampenv, 6), nullptr);
    EXPECT_EQ(learncodename(5, 1), nullptr);
    EXPECT_EQ(learnsinglename(LearnType::part, LearnLocation::global, 5), nullptr);
    EXPECT_EQ(learnsinglename(LearnType::padsynth, LearnLocation::voice, 1), nullptr);
}

} // namespace
