#include "engine/notes/NoteEnvelope.h"

#include "engine/core/globals.h"
#include "engine/parameters/EnvelopeParams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Golden values: a double-precision model of the envelope equations (segment
// time (2^(12 dt/127) - 1)*10 ms, per-block increment = block time / segment
// time, levels by kind) at 44100 Hz and 256-sample blocks; dt 40 is 127.33 ms,
// an increment of 0.0455917 per block.
struct Golden {
    int block;
    double value;
};

class NoteEnvelopeTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        synth_sample_rate = 44100;
        synth_buffer_size = 256;
        synth_min_envelope_db = -100.0f;
        synth_attack_start_db = -40.0f;
    }

    // Runs `blocks` blocks, releasing the key before block `release`, and
    // returns every block's value.
    static std::vector<float> render(NoteEnvelope& env, int blocks, int release, bool db)
    {
        std::vector<float> out;
        for (int k = 0; k < blocks; ++k) {
            if (k == release)
                env.release();
            out.push_back(db ? env.outputdb() : env.output());
        }
        return out;
    }
    static void expectgolden(const std::vector<float>& out, const std::vector<Golden>& golden)
    {
        for (const Golden& g : golden) {
            SCOPED_TRACE(testing::Message() << "block " << g.block);
            EXPECT_NEAR(out[g.block], g.value, 1e-4 * std::fabs(g.value) + 1e-7);
        }
    }
};

TEST_F(NoteEnvelopeTest, LinearADSR)
{
    EnvelopeParams pars(0, 0, nullptr);
    pars.initadsr(40, 40, 64, 40);
    pars.linear_envelope = 1;
    NoteEnvelope env(&pars, 440.0f);
    const auto out = render(env, 80, 50, true);
    expectgolden(out, {{0, 0.0},
                       {1, 0.0455917236657435},
                       {10, 0.45591723665743494},
                       {20, 0.9118344733148699},
                       {27, 0.8869181657109512},
                       {40, 0.5929053965594242},
                       {50, 64 / 127.0}, // held at the sustain level
                       {51, 0.480961651066082},
                       {65, 0.1593066557550098},
                       {70, 0.044429871715341185}});
    EXPECT_TRUE(env.isfinished());
    EXPECT_EQ(env.outputdb(), 0.0f);
}

TEST_F(NoteEnvelopeTest, DecibelADSRWithForcedRelease)
{
    EnvelopeParams pars(0, 1, nullptr);
    pars.initadsrdb(40, 40, 64, 40);
    NoteEnvelope env(&pars, 440.0f);
    const auto out = render(env, 80, 50, true);
    expectgolden(out, {{0, 0.009820327790631267}, // point 0 at val 76: -40.16 dB
                       {1, 0.054964325785437286}, // the attack is a straight line in gain
                       {13, 0.5966923017231095},
                       {20, 0.9127002876867515},
                       {28, 0.2096568199900045},
                       {40, 0.00921567144094755},
                       {50, 0.003308910644196496},
                       {51, 0.0025398510923293123},
                       {60, 0.00023491848909926237},
                       {70, 1.667820695535324e-05}});
    EXPECT_TRUE(env.isfinished());
}

TEST_F(NoteEnvelopeTest, FreeModeHoldsAtItsSustainPoint)
{
    // A filter envelope of five free points with the sustain on point 3;
    // levels (val - 64)*0.09375 octaves.
    EnvelopeParams pars(0, 0, nullptr);
    pars.initadsrfilter(64, 64, 64, 64, 64, 64);
    pars.free_mode = 1;
    pars.env_points = 5;
    pars.env_sustain = 3;
    const unsigned char dt[] = {0, 30, 50, 20, 60};
    const unsigned char val[] = {20, 100, 30, 90, 64};
    for (int i = 0; i < 5; ++i) {
        pars.dt[i] = dt[i];
        pars.val[i] = val[i];
    }
    NoteEnvelope env(&pars, 440.0f);
    const auto out = render(env, 200, 150, false);
    expectgolden(out, {{0, -4.125},
                       {3, -1.9955714593739202},
                       {10, 2.9730951354202633},
                       {20, 2.027057273734846},
                       {40, -0.9683710068543876},
                       {60, 2.4375},
                       {150, 2.4375},
                       {151, 2.4091379045409327},
                       {170, 1.8702580908186528},
                       {190, 1.303016181637306}});
    EXPECT_FALSE(env.isfinished());
    // The free points survive: a note never turns them back into an ADSR.
    EXPECT_EQ(pars.val[1], 100);
}

TEST_F(NoteEnvelopeTest, ReleaseDuringTheAttackStartsFromTheCurrentLevel)
{
    EnvelopeParams pars(0, 1, nullptr);
    pars.initadsrdb(40, 40, 64, 40);
    NoteEnvelope env(&pars, 440.0f);
    const auto out = render(env, 40, 5, true);
    EXPECT_FLOAT_EQ(out[5], out[4]);
    expectgolden(out, {{4, 0.19039631976985535},
                       {6, 0.1214902818340452},
                       {10, 0.02014065079776652},
                       {20, 0.00022537378576838326}});
}

TEST_F(NoteEnvelopeTest, ReleaseFromASilentAttackStartsAtMinusFortyDecibels)
{
    // The attack starts at the minimum level (-100 dB): its first output, 1e-5,
    // is below 0.001, so the release runs from a fixed -40 dB.
    synth_attack_start_db = -100.0f;
    EnvelopeParams pars(0, 1, nullptr);
    pars.initadsrdb(127, 40, 64, 40);
    NoteEnvelope env(&pars, 440.0f);
    const auto out = render(env, 30, 1, true);
    expectgolden(out, {{0, 1e-5}, {1, 0.01}, {2, 0.007298352393531267}, {10, 0.0005875210901530089}});
}

TEST_F(NoteEnvelopeTest, ForcedReleaseWithoutSustainRunsToTheLastPointAndFinishes)
{
    EnvelopeParams pars(0, 1, nullptr);
    pars.initadsr(64, 64, 64, 64);
    pars.linear_envelope = 1;
    pars.free_mode = 1;
    pars.env_points = 3;
    pars.env_sustain = 0;
    pars.dt[1] = 50;
    pars.val[1] = 127;
    pars.dt[2] = 50;
    pars.val[2] = 0;
    NoteEnvelope env(&pars, 440.0f);
    const auto out = render(env, 54, 10, true);
    expectgolden(out, {{9, 0.20540079638326156},
                       {10, 0.20540079638326156},
                       {11, 0.2007130755882751},
                       {30, 0.11164638048353251},
                       {40, 0.06476917253366787}});
    EXPECT_TRUE(env.isfinished());
    EXPECT_EQ(env.outputdb(), 0.0f);
}

TEST_F(NoteEnvelopeTest, AFinishedDecibelEnvelopeStaysAtItsLastLevel)
{
    // A forced release without a sustain point ends back on point 1; the dB
    // form must not take that for a new attack.
    EnvelopeParams pars(0, 1, nullptr);
    pars.initadsrdb(40, 40, 64, 40);
    pars.free_mode = 1;
    pars.env_points = 3;
    pars.env_sustain = 0;
    NoteEnvelope env(&pars, 440.0f);
    int k = 0;
    for (; k < 200 && !env.isfinished(); ++k) {
        if (k == 10)
            env.release();
        env.outputdb();
    }
    ASSERT_TRUE(env.isfinished());
    const float last = std::exp(0.11512925465f * (1.0f - pars.val[2] / 127.0f) * -100.0f);
    for (int n = 0; n < 20; ++n) {
        SCOPED_TRACE(n);
        EXPECT_FLOAT_EQ(env.outputdb(), last);
    }
}

TEST_F(NoteEnvelopeTest, PointsPastTheCountAreNeverReached)
{
    // Free points keep what an earlier form left past env_points (no file
    // stores them): here a level of 0 reached in 651 ms. The used points are
    // all at 100 or more, so any output below 100/127 (or its dB gain) comes
    // from a point the envelope does not have.
    struct Case {
        const char* name;
        bool linear;
        int points, sustain;
        int release; // block before which the key is released
        int forced;
    };
    const Case cases[] = {
        {"one point", true, 1, 0, 100, 0},
        {"one point in dB", false, 1, 0, 100, 0},
        {"attack only in dB", false, 2, 0, 100, 0},
        {"sustain on the last point in dB", false, 2, 1, 30, 0},
        {"forced release to a sustain on the last point", true, 3, 2, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnvelopeParams pars(0, static_cast<unsigned char>(c.forced), nullptr);
        pars.initadsrdb(40, 40, 64, 40);
        pars.free_mode = 1;
        pars.linear_envelope = c.linear ? 1 : 0;
        pars.env_points = static_cast<unsigned char>(c.points);
        pars.env_sustain = static_cast<unsigned char>(c.sustain);
        for (int i = 0; i < NoteEnvelope::kMaxPoints; ++i) {
            pars.dt[i] = 64;
            pars.val[i] = i < c.points ? static_cast<unsigned char>(100 + 10 * i) : 0;
        }
        const float floor =
            c.linear ? 100 / 127.0f : std::exp(0.11512925465f * (1.0f - 100 / 127.0f) * -100.0f);
        NoteEnvelope env(&pars, 440.0f);
        const auto out = render(env, 200, c.release, true);
        const auto lowest = std::min_element(out.begin(), out.end());
        EXPECT_GE(*lowest, floor * 0.9999f) << "at block " << (lowest - out.begin());
        EXPECT_TRUE(env.isfinished());
    }
}

TEST_F(NoteEnvelopeTest, SegmentsShorterThanABlockArePassedAtOnce)
{
    EnvelopeParams pars(0, 0, nullptr);
    pars.initadsr(0, 64, 64, 64);
    pars.linear_envelope = 1;
    NoteEnvelope env(&pars, 440.0f);
    EXPECT_EQ(env.outputdb(), 1.0f); // the attack's target at once

    EnvelopeParams db(0, 0, nullptr);
    db.initadsrdb(0, 64, 64, 64);
    NoteEnvelope dbenv(&db, 440.0f);
    EXPECT_FLOAT_EQ(dbenv.outputdb(), 1.0f);
}

TEST_F(NoteEnvelopeTest, StretchFollowsThePitch)
{
    struct Case {
        unsigned char stretch;
        float freq;
        float timefactor; // segment time against 440 Hz
    };
    const Case cases[] = {
        {0, 220.0f, 1.0f}, {0, 1760.0f, 1.0f}, {64, 220.0f, 2.0f}, {64, 880.0f, 0.5f}, {32, 110.0f, 2.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.stretch) << " at " << c.freq);
        EnvelopeParams pars(c.stretch, 0, nullptr);
        pars.initadsr(64, 64, 64, 64);
        pars.linear_envelope = 1;
        NoteEnvelope env(&pars, c.freq);
        // The attack is linear in time: after 10 blocks it stands at 10
        // increments of block time over its stretched duration.
        float out = 0.0f;
        for (int k = 0; k <= 10; ++k)
            out = env.output();
        const double expected = 10 * (256.0 / 44100.0) / (EnvelopeParams::dtms(64) * 0.001 * c.timefactor);
        EXPECT_NEAR(out, expected, 1e-4);
    }
}

// Blocks from the key release until the envelope has finished (at most
// `cap`), after holding at the sustain point.
int releaseblocks(EnvelopeParams& pars, float freq, int cap)
{
    NoteEnvelope env(&pars, freq);
    for (int k = 0; k < 2000; ++k)
        env.outputdb();
    env.release();
    int blocks = 0;
    while (!env.isfinished() && blocks < cap) {
        env.outputdb();
        ++blocks;
    }
    return blocks;
}

TEST_F(NoteEnvelopeTest, ForcedReleaseAboveHearingTakesNoLongerThanAtTheTopOfHearing)
{
    const double blocktime = 256.0 / 44100.0;
    for (unsigned char stretch : {32, 64, 127})
        for (unsigned char rdt : {0, 25, 64, 127}) {
            EnvelopeParams pars(stretch, 1, nullptr);
            pars.initadsrdb(0, 40, 100, rdt);
            // Audible pitches keep the stretched-increment timing: a segment
            // passed in one block advances 2.0 times the stretch per block,
            // a longer one its unstretched time.
            for (float freq : {440.0f, 5000.0f, 20000.0f}) {
                SCOPED_TRACE(testing::Message()
                             << "stretch " << int(stretch) << " R_dt " << int(rdt) << " at " << freq);
                const double s = std::pow(440.0 / freq, stretch / 64.0);
                const double seconds = EnvelopeParams::dtms(rdt) * 0.001 * s;
                const double advance = seconds > blocktime ? blocktime / seconds * s : 2.0 * s;
                EXPECT_NEAR(releaseblocks(pars, freq, 1000000), std::ceil(1.0 / advance), 1.0);
            }
            const int top = releaseblocks(pars, 20000.0f, 1000000);
            for (float freq : {20001.0f, 1e5f, 2e7f, 1e9f, 1e30f, std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN()}) {
                SCOPED_TRACE(testing::Message()
                             << "stretch " << int(stretch) << " R_dt " << int(rdt) << " at " << freq);
                EXPECT_LE(releaseblocks(pars, freq, 1000000), top);
            }
        }
}

TEST_F(NoteEnvelopeTest, ForcedReleaseFarBelowHearingLastsItsUnstretchedTime)
{
    const double blocktime = 256.0 / 44100.0;
    for (unsigned char stretch : {64, 127})
        for (unsigned char rdt : {0, 25, 64, 127}) {
            EnvelopeParams pars(stretch, 1, nullptr);
            pars.initadsrdb(0, 40, 100, rdt);
            const double ms = EnvelopeParams::dtms(rdt);
            const double expected = ms * 0.001 > blocktime ? std::ceil(ms * 0.001 / blocktime) : 1.0;
            for (float freq : {20.0f, 1e-3f, 1e-20f, 1e-38f, 1e-44f}) {
                SCOPED_TRACE(testing::Message()
                             << "stretch " << int(stretch) << " R_dt " << int(rdt) << " at " << freq);
                EXPECT_NEAR(releaseblocks(pars, freq, 1000000), expected, 1.0);
            }
        }
}

TEST_F(NoteEnvelopeTest, LevelsOfTheFrequencyAndBandwidthKinds)
{
    struct Case {
        int kind;
        unsigned char value;
        float level;
        float tolerance;
    };
    const Case cases[] = {{3, 0, -6300.0f, 0.1f},  {3, 64, 0.0f, 1e-4f},  {3, 127, 5897.0f, 1.0f},
                          {3, 32, -700.0f, 0.01f}, {5, 0, -10.0f, 1e-5f}, {5, 127, 9.84375f, 1e-5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " value " << int(c.value));
        EnvelopeParams pars(0, 0, nullptr);
        if (c.kind == 3)
            pars.initasrfreq(c.value, 64, 64, 64);
        else
            pars.initasrbw(c.value, 64, 64, 64);
        NoteEnvelope env(&pars, 440.0f);
        EXPECT_NEAR(env.output(), c.level, c.tolerance); // point 0
    }
}

TEST_F(NoteEnvelopeTest, HandMadePointCountsStayInsideTheArrays)
{
    // A sustain point on the last of 40 points, released with forced release,
    // and a point count of 0: neither may read past the 40 points.
    EnvelopeParams pars(0, 1, nullptr);
    pars.initadsr(10, 10, 64, 10);
    pars.linear_envelope = 1;
    pars.free_mode = 1;
    pars.env_points = 40;
    pars.env_sustain = 39;
    for (int i = 1; i < 40; ++i)
        pars.dt[i] = 0;
    NoteEnvelope env(&pars, 440.0f);
    for (int k = 0; k < 45; ++k)
        env.output();
    env.release();
    for (int k = 0; k < 5; ++k)
        EXPECT_TRUE(std::isfinite(env.output()));
    EXPECT_TRUE(env.isfinished());

    pars.env_points = 0;
    NoteEnvelope empty(&pars, 440.0f);
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(std::isfinite(empty.outputdb()));
    EXPECT_TRUE(empty.isfinished());
}

} // namespace
