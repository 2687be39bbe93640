/*
 * Checks the envelope parameters: the points their initialisers lay out, the time curve, the
 * reset, and what passes through XML. The fixture fixes two global dB levels from which the
 * decibel form's attack start is computed. An envelope has two forms, and the XML tests turn on
 * the difference: in the simple form the points follow from the stored values and are remade on
 * reading, while in free mode the points are data of their own and are written out.
 */
#include "engine/parameters/EnvelopeParams.h"

#include "engine/core/XMLwrapper.h"
#include "engine/core/globals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class EnvelopeParamsTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        synth_min_envelope_db = -100.0f;
        synth_attack_start_db = -40.0f;
    }
    // One test changes both levels, so they are put back to the same fixed numbers for code that
    // runs later in the program.
    void TearDown() override
    {
        synth_min_envelope_db = -100.0f;
        synth_attack_start_db = -40.0f;
    }

    // The envelope's branch as text, written as a file (minimal) or as the
    // clipboard (not minimal) writes it.
    static std::string written(EnvelopeParams& env, bool minimal)
    {
        XMLwrapper xml;
        xml.minimal = minimal ? 1 : 0;
        xml.openbranch("ENVELOPE");
        env.writexml(&xml);
        xml.closebranch();
        return xml.savestring();
    }
    static void readback(EnvelopeParams& env, const std::string& text)
    {
        XMLwrapper xml;
        ASSERT_TRUE(xml.loadstring(text.c_str()));
        ASSERT_TRUE(xml.enter("ENVELOPE"));
        env.readxml(&xml);
        xml.leave();
    }
    static size_t count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
};

TEST_F(EnvelopeParamsTest, InitialisersMakeThePointsOfEachForm)
{
    struct Case {
        const char* form;
        int kind;
        const char* type;
        int points, sustain;
        std::vector<int> dt, val; // points 0..points-1 (dt[0] unused)
    };
    // Arguments go by position: initadsr(11, 22, 33, 44) is attack time, decay time, sustain value
    // and release time, giving times 11, 22, 44 and values 0, 127, 33, 0. The filter form takes
    // its release time before its release value, the asr forms the other way round. The 64 in
    // those three forms is fixed, as no argument supplies it.
    const Case cases[] = {
        {"adsr", 1, "Penvamplitude", 4, 2, {0, 11, 22, 44}, {0, 127, 33, 0}},
        {"adsr in dB", 2, "Penvamplitude", 4, 2, {0, 11, 22, 44}, {76, 127, 33, 0}},
        {"asr frequency", 3, "Penvfrequency", 3, 1, {0, 11, 44}, {20, 64, 90}},
        {"adsr filter", 4, "Penvfilter", 4, 2, {0, 11, 22, 44}, {20, 100, 64, 90}},
        {"asr bandwidth", 5, "Penvbandwidth", 3, 1, {0, 11, 44}, {20, 64, 90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        EnvelopeParams env(0, 1, nullptr);
        switch (c.kind) {
        case 1:
            env.initadsr(11, 22, 33, 44);
            break;
        case 2:
            env.initadsrdb(11, 22, 33, 44);
            break;
        case 3:
            env.initasrfreq(20, 11, 90, 44);
            break;
        case 4:
            env.initadsrfilter(20, 11, 100, 22, 44, 90);
            break;
        case 5:
            env.initasrbw(20, 11, 90, 44);
            break;
        }
        EXPECT_STREQ(env.presettype, c.type);
        EXPECT_EQ(env.envelope_kind, c.kind);
        EXPECT_EQ(env.free_mode, 0);
        EXPECT_EQ(env.env_points, c.points);
        EXPECT_EQ(env.env_sustain, c.sustain);
        for (int i = 0; i < c.points; ++i) {
            SCOPED_TRACE(i);
            // Point 0 starts the envelope, so no segment leads to it and its time is not compared.
            if (i > 0) {
                EXPECT_EQ(env.dt[i], c.dt[i]);
            }
            EXPECT_EQ(env.val[i], c.val[i]);
        }
    }
}

// The first point is (1 - start/minimum) * 127, held to 0 to 127 and cut to an integer. With -110
// over -100 the quotient is 1.1 and the result -12.7, so 0; with 20 over -100 it is 152.4, so 127.
// A zero minimum divides by zero: a start of -40 then gives infinity and so 127, while 0/0 is not
// a number and gives 0.
TEST_F(EnvelopeParamsTest, AttackStartOfADecibelADSRStaysInTheByteRange)
{
    struct Case {
        float start, minimum;
        int val0;
    };
    const Case cases[] = {
        {-40.0f, -100.0f, 76}, // (1 - 0.4)*127 = 76.2, about -40.16 dB
        {-60.0f, -60.0f, 0},   // at the minimum
        {-110.0f, -100.0f, 0}, // below the minimum: would be -12.7
        {20.0f, -100.0f, 127}, // above 0 dB: would be 152.4
        {-40.0f, 0.0f, 127},   // no minimum level: an infinite quotient
        {0.0f, 0.0f, 0},       // and an undefined one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " over " << c.minimum);
        // Both levels must be in place before the envelope is made and initialised, as the first
        // point is worked out from them.
        synth_attack_start_db = c.start;
        synth_min_envelope_db = c.minimum;
        EnvelopeParams env(0, 1, nullptr);
        env.initadsrdb(0, 40, 127, 25);
        EXPECT_EQ(env.val[0], c.val0);
    }
}

// The expected times fit (2^(12 * dt/127) - 1) * 10 ms: 127 gives 4095 * 10 = 40950, 64 gives
// about 651, and 0 gives no time.
TEST_F(EnvelopeParamsTest, SegmentTimesFollowTheTimeCurve)
{
    struct Case {
        unsigned char dt;
        float ms, tolerance;
    };
    const Case cases[] = {{0, 0.0f, 1e-6f}, {32, 71.3f, 0.1f}, {64, 651.0f, 1.0f}, {127, 40950.0f, 0.5f}};
    EnvelopeParams env(0, 0, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.dt));
        EXPECT_NEAR(EnvelopeParams::dtms(c.dt), c.ms, c.tolerance);
        env.dt[5] = c.dt;
        EXPECT_EQ(env.segmentms(5), EnvelopeParams::dtms(c.dt));
    }
}

// What comes back are the arguments given earlier, not fixed numbers: stretch 20 and forced
// release 1 are from the constructor, A_val 20 and D_val 100 from the initialiser.
TEST_F(EnvelopeParamsTest, SetdefaultsRestoresTheInitialisersValues)
{
    EnvelopeParams env(20, 1, nullptr);
    env.initadsrfilter(20, 11, 100, 22, 44, 90);
    env.free_mode = 1;
    env.env_points = 9;
    env.env_stretch = 99;
    env.forced_release = 0;
    env.linear_envelope = 1;
    env.A_val = env.A_dt = env.D_val = env.D_dt = env.R_dt = env.R_val = env.S_val = 1;
    env.val[1] = 3;

    env.setdefaults();
    EXPECT_EQ(env.free_mode, 0);
    EXPECT_EQ(env.env_points, 4);
    EXPECT_EQ(env.env_stretch, 20);
    EXPECT_EQ(env.forced_release, 1);
    EXPECT_EQ(env.linear_envelope, 0);
    EXPECT_EQ(env.A_val, 20);
    EXPECT_EQ(env.A_dt, 11);
    EXPECT_EQ(env.D_val, 100);
    EXPECT_EQ(env.R_val, 90);
    // The points are remade as well: val[1] is D_val again, not the 3 stored above.
    EXPECT_EQ(env.val[1], 100);
}

TEST_F(EnvelopeParamsTest, SimpleFormInAFileHasThirteenElementsAndNoPoints)
{
    EnvelopeParams env(0, 1, nullptr);
    env.initadsrdb(0, 40, 127, 25);
    const std::string text = written(env, true);
    EXPECT_EQ(count(text, "<POINT"), 0u);
    const char* keys[] = {"free_mode",       "env_points", "env_sustain", "env_stretch", "forced_release",
                          "linear_envelope", "A_dt",       "D_dt",        "R_dt",        "A_val",
                          "D_val",           "S_val",      "R_val"};
    // Each key must start further on than the one before, so the loop checks the order of the
    // elements and not just their presence.
    size_t last = 0;
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        const size_t at = text.find(std::string("name=\"") + key + "\"");
        ASSERT_NE(at, std::string::npos);
        EXPECT_GT(at, last); // in this order
        last = at;
    }
    EXPECT_NE(text.find("<par_bool name=\"free_mode\" value=\"no\"/>"), std::string::npos);
    EXPECT_NE(text.find("<par_bool name=\"forced_release\" value=\"yes\"/>"), std::string::npos);

    // The clipboard form carries the points all the same.
    EXPECT_EQ(count(written(env, false), "<POINT"), 4u);
}

TEST_F(EnvelopeParamsTest, FreeModeWritesItsPointsTheFirstWithoutTime)
{
    EnvelopeParams env(0, 1, nullptr);
    env.initadsr(0, 40, 127, 25);
    env.free_mode = 1;
    env.env_points = 6;
    const std::string text = written(env, true);
    EXPECT_EQ(count(text, "<POINT"), 6u);
    // Six points but five times: point 0 has no dt. In a point that has one, dt comes before val,
    // which the last search checks for point 5.
    EXPECT_EQ(count(text, "name=\"dt\""), 5u);
    EXPECT_NE(text.find("<POINT id=\"0\">\n<par name=\"val\""), std::string::npos);
    EXPECT_NE(text.find("<POINT id=\"5\">\n<par name=\"dt\""), std::string::npos);
}

TEST_F(EnvelopeParamsTest, WrittenAndReadBackEqual)
{
    EnvelopeParams source(0, 1, nullptr);
    source.initadsrfilter(20, 11, 100, 22, 44, 90);
    source.free_mode = 1;
    source.env_points = 7;
    source.env_sustain = 5;
    source.env_stretch = 3;
    source.forced_release = 0;
    source.linear_envelope = 1;
    source.A_dt = 1;
    source.D_dt = 2;
    source.R_dt = 3;
    source.A_val = 4;
    source.D_val = 5;
    source.S_val = 6;
    source.R_val = 7;
    // The points disagree with the values above: A_dt is 1 but dt[1] is 126. A reader that remade
    // the points in free mode would fail the comparison.
    for (int i = 0; i < 7; ++i) {
        source.dt[i] = static_cast<unsigned char>(127 - i);
        source.val[i] = static_cast<unsigned char>(i * 18);
    }

    EnvelopeParams target(0, 0, nullptr);
    // 64 occurs nowhere in the source, so a time or value left unread shows.
    target.initadsrfilter(64, 64, 64, 64, 64, 64);
    readback(target, written(source, true));
    EXPECT_EQ(target.free_mode, 1);
    EXPECT_EQ(target.env_points, 7);
    EXPECT_EQ(target.env_sustain, 5);
    EXPECT_EQ(target.env_stretch, 3);
    EXPECT_EQ(target.forced_release, 0);
    EXPECT_EQ(target.linear_envelope, 1);
    EXPECT_EQ(target.A_dt, 1);
    EXPECT_EQ(target.D_dt, 2);
    EXPECT_EQ(target.R_dt, 3);
    EXPECT_EQ(target.A_val, 4);
    EXPECT_EQ(target.D_val, 5);
    EXPECT_EQ(target.S_val, 6);
    EXPECT_EQ(target.R_val, 7);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        if (i > 0) {
            EXPECT_EQ(target.dt[i], source.dt[i]);
        }
        EXPECT_EQ(target.val[i], source.val[i]);
    }
}

TEST_F(EnvelopeParamsTest, ReadingASimpleFormRemakesItsPoints)
{
    // A saved ADSR has no points: they follow from the values read.
    EnvelopeParams source(0, 1, nullptr);
    source.initadsr(5, 6, 7, 8);
    EnvelopeParams target(0, 1, nullptr);
    target.initadsr(60, 60, 60, 60);
    readback(target, written(source, true));
    EXPECT_EQ(target.dt[1], 5);
    EXPECT_EQ(target.dt[2], 6);
    EXPECT_EQ(target.val[2], 7);
    EXPECT_EQ(target.dt[3], 8);
}

TEST_F(EnvelopeParamsTest, MissingKeysKeepTheCurrentValues)
{
    EnvelopeParams env(0, 1, nullptr);
    env.initadsr(5, 6, 7, 8);
    readback(env,
             "<Morvantelis-data><ENVELOPE><par name=\"D_dt\" value=\"99\"/></ENVELOPE></Morvantelis-data>");
    EXPECT_EQ(env.A_dt, 5);
    EXPECT_EQ(env.D_dt, 99);
    // The single key in the text changes D_dt and the points are then remade, so dt[2] follows,
    // while A_dt and S_val keep what initadsr gave.
    EXPECT_EQ(env.dt[2], 99);
    EXPECT_EQ(env.S_val, 7);
    EXPECT_EQ(env.forced_release, 1);
}

TEST_F(EnvelopeParamsTest, FileValuesAreHeldToTheArrays)
{
    XMLwrapper xml;
    ASSERT_EQ(xml.loadfile(MRV_TEST_DATA "/envelope-out-of-range.mvp"), 0);

    ASSERT_TRUE(xml.enter("AMPLITUDE_ENVELOPE"));
    EnvelopeParams amp(0, 0, nullptr);
    amp.initadsr(5, 6, 7, 8);
    amp.readxml(&xml);
    // Leaving the first branch puts the reader back at the level where FREQUENCY_ENVELOPE can be
    // entered.
    xml.leave();
    EXPECT_EQ(amp.free_mode, 1);
    EXPECT_EQ(amp.env_points, 40); // 90 read as 127, held to the 40 points
    EXPECT_EQ(amp.env_sustain, 0); // past the last point: no sustain point
    EXPECT_EQ(amp.env_stretch, 0);
    EXPECT_EQ(amp.forced_release, 0); // "1" is not a yes
    EXPECT_EQ(amp.linear_envelope, 1);
    EXPECT_EQ(amp.A_dt, 127);
    EXPECT_EQ(amp.D_dt, 0);
    EXPECT_EQ(amp.S_val, 127);
    EXPECT_EQ(amp.R_dt, 8);
    EXPECT_EQ(amp.val[0], 127);
    EXPECT_EQ(amp.dt[0], 0); // point 0 has no time
    EXPECT_EQ(amp.dt[39], 7);
    EXPECT_EQ(amp.val[39], 0);

    ASSERT_TRUE(xml.enter("FREQUENCY_ENVELOPE"));
    EnvelopeParams freq(0, 0, nullptr);
    // Starts with 3 points and sustain point 1, so both numbers checked below come from reading.
    // With a single point left, 0 is the one sustain index in range.
    freq.initasrfreq(30, 50, 90, 60);
    freq.readxml(&xml);
    xml.leave();
    EXPECT_EQ(freq.env_points, 1); // no points at all make one
    EXPECT_EQ(freq.env_sustain, 0);
}

} // namespace
