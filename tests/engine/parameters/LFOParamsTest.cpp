/*
 * Checks the parameter object of an LFO: what its constructor arguments set, what setdefaults
 * restores, and how the values travel through XML. The round-trip test writes one object into a
 * branch, parses the text with a second XMLwrapper and reads it into an object that started with
 * other values. Another test reads a data file with out-of-range and absent entries. Constructing
 * an LFOParams also resets the global rendered_blocks, so the tests share that state.
 */
#include "engine/parameters/LFOParams.h"

#include "engine/core/XMLwrapper.h"
#include "engine/notes/LFO.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Wraps the entries in a branch named LFO, the name the round-trip test enters before it calls
// readxml.
std::string written(LFOParams& lfo)
{
    XMLwrapper xml;
    xml.openbranch("LFO");
    lfo.writexml(&xml);
    xml.closebranch();
    return xml.savestring();
}

TEST(LFOParams, KindSetsThePresetTypeAndDefaultsApply)
{
    struct Case {
        int kind;
        const char* type;
    };
    for (const Case& c : {Case{0, "Plfofrequency"}, Case{1, "Plfoamplitude"}, Case{2, "Plfofilter"}}) {
        SCOPED_TRACE(c.type);
        // The frequency arrives as a 0..127 step and is stored as a fraction, so 70 becomes about
        // 0.551. The randomness of the frequency and the stretch have no argument here and start
        // at 0 and 64.
        LFOParams lfo(70, 40, 30, 2, 50, 60, 1, c.kind, nullptr);
        EXPECT_STREQ(lfo.presettype, c.type);
        EXPECT_EQ(lfo.lfo_kind, c.kind);
        EXPECT_FLOAT_EQ(lfo.freq, 70 / 127.0f);
        EXPECT_EQ(lfo.intensity, 40);
        EXPECT_EQ(lfo.start_phase, 30);
        EXPECT_EQ(lfo.lfo_type, 2);
        EXPECT_EQ(lfo.randomness_amplitude, 50);
        EXPECT_EQ(lfo.randomness_frequency, 0);
        EXPECT_EQ(lfo.delay, 60);
        EXPECT_EQ(lfo.continous, 1);
        EXPECT_EQ(lfo.stretch, 64);
        EXPECT_EQ(lfo.refresh_count.load(), 0);
        ASSERT_NE(lfo.learn_location, nullptr);
    }
}

TEST(LFOParams, SetdefaultsUndoesEdits)
{
    LFOParams lfo(70, 40, 30, 2, 50, 60, 1, 1, nullptr);
    lfo.freq = 0.1f;
    lfo.intensity = lfo.start_phase = lfo.lfo_type = lfo.randomness_amplitude = 1;
    lfo.randomness_frequency = lfo.delay = lfo.stretch = 1;
    lfo.continous = 0;
    lfo.setdefaults();
    EXPECT_FLOAT_EQ(lfo.freq, 70 / 127.0f);
    EXPECT_EQ(lfo.intensity, 40);
    EXPECT_EQ(lfo.randomness_frequency, 0);
    EXPECT_EQ(lfo.stretch, 64);
    EXPECT_EQ(lfo.continous, 1);
}

TEST(LFOParams, ConstructionRestartsTheCommonClock)
{
    // A nonzero start value shows that the 0 comes from the constructor.
    rendered_blocks = 1234;
    LFOParams lfo(70, 40, 30, 2, 50, 60, 1, 1, nullptr);
    EXPECT_EQ(rendered_blocks.load(), 0);
}

TEST(LFOParams, WrittenInOrderAndReadBackEqual)
{
    LFOParams source(70, 40, 30, 2, 50, 60, 1, 0, nullptr);
    // 0.328125 is 21/64, exact in binary, so the written digits can be compared as text.
    source.freq = 0.328125f;
    source.randomness_frequency = 17;
    source.stretch = 100;
    const std::string text = written(source);
    const char* keys[] = {
        "freq",  "intensity", "start_phase", "lfo_type", "randomness_amplitude", "randomness_frequency",
        "delay", "stretch",   "continous"};
    size_t last = 0;
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        // The search starts at the beginning for each key, so a misplaced key is still found and
        // then fails the order check. The quotes keep freq from matching inside
        // randomness_frequency.
        const size_t at = text.find(std::string("name=\"") + key + "\"");
        ASSERT_NE(at, std::string::npos);
        EXPECT_GT(at, last);
        last = at;
    }
    EXPECT_NE(text.find("<par_real name=\"freq\" value=\"0.328125\"/>"), std::string::npos);
    EXPECT_NE(text.find("<par_bool name=\"continous\" value=\"yes\"/>"), std::string::npos);

    LFOParams target(1, 1, 1, 1, 1, 1, 0, 0, nullptr);
    XMLwrapper xml;
    ASSERT_TRUE(xml.loadstring(text.c_str()));
    ASSERT_TRUE(xml.enter("LFO"));
    target.readxml(&xml);
    EXPECT_FLOAT_EQ(target.freq, source.freq);
    EXPECT_EQ(target.intensity, source.intensity);
    EXPECT_EQ(target.start_phase, source.start_phase);
    EXPECT_EQ(target.lfo_type, source.lfo_type);
    EXPECT_EQ(target.randomness_amplitude, source.randomness_amplitude);
    EXPECT_EQ(target.randomness_frequency, source.randomness_frequency);
    EXPECT_EQ(target.delay, source.delay);
    EXPECT_EQ(target.stretch, source.stretch);
    EXPECT_EQ(target.continous, source.continous);
}

TEST(LFOParams, FileValuesAreClampedAndMissingOnesKept)
{
    XMLwrapper xml;
    ASSERT_EQ(xml.loadfile(MRV_TEST_DATA "/lfo-out-of-range.mvp"), 0);
    ASSERT_TRUE(xml.enter("AMPLITUDE_LFO"));
    // continous starts at 0 so that the 1 expected below has to come from the file, while 50 and
    // 60 are constructor values that must survive the read.
    LFOParams lfo(70, 40, 30, 2, 50, 60, 0, 1, nullptr);
    lfo.readxml(&xml);
    EXPECT_FLOAT_EQ(lfo.freq, 1.0f);
    EXPECT_EQ(lfo.intensity, 127);
    EXPECT_EQ(lfo.start_phase, 0);
    EXPECT_EQ(lfo.lfo_type, 127);
    EXPECT_EQ(lfo.randomness_frequency, 127);
    EXPECT_EQ(lfo.randomness_amplitude, 50); // absent
    EXPECT_EQ(lfo.delay, 60);                // a real is not an integer entry
    EXPECT_EQ(lfo.stretch, 0);
    EXPECT_EQ(lfo.continous, 1);
}

} // namespace
