/*
 * Checks an LFO by stepping it block by block and comparing its output with values worked out by
 * hand. The tests fill an LFOParams, build an LFO from it and a note frequency, then call
 * output(), which gives the value at the current phase and moves on by one block. The step per
 * block depends on the globals synth_sample_rate and synth_buffer_size, so a test that needs other
 * values sets them before building the LFO. The random draws come from one seeded stream, which
 * makes the order of construction and of calls part of the expected result.
 */
#include "engine/notes/LFO.h"

#include "engine/core/globals.h"
#include "engine/parameters/LFOParams.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

enum Kind { kFrequency = 0, kAmplitude = 1, kFilter = 2 };
enum Shape { kSine = 0, kTriangle, kSquare, kRampUp, kRampDown, kExp1, kExp2 };

class LFOTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Three tests depend on the block length and one on a seed of its own, so each starts from
        // the same globals whatever ran before.
        synth_sample_rate = 44100;
        synth_buffer_size = 256;
        mrv::seedRandom(1);
    }
    void TearDown() override
    {
        // Some tests change the rate or the block size; putting them back here keeps the change
        // from reaching code that runs after this fixture.
        synth_sample_rate = 44100;
        synth_buffer_size = 256;
    }

    // An amplitude LFO of depth 1 without randomness: its ramp-up output is
    // 2*phase - 1, which makes the phase visible.
    static LFOParams* ramp(int kind = kAmplitude)
    {
        auto* p = new LFOParams(0, 127, 64, kRampUp, 0, 0, 0, kind, nullptr);
        // With freq at 0 the phase stands still, so output() keeps showing the start phase until a
        // test sets another frequency.
        p->freq = 0.0f;
        return p;
    }
    // Reads the globals at each call; with the fixture's values a block lasts 256/44100 s, about
    // 5.8 ms.
    static float blocktime() { return float(synth_buffer_size) / float(synth_sample_rate); }
};

TEST_F(LFOTest, EveryShapeAtItsQuarterPoints)
{
    // freq 1 is (2^10 - 1)/12 = 85.25 Hz; with 256-sample blocks at 87296 Hz
    // that is exactly a quarter period per block.
    synth_sample_rate = 87296;
    struct Case {
        const char* name;
        int shape;
        float at[4]; // phase 0, 0.25, 0.5, 0.75
    };
    const Case cases[] = {
        {"sine", kSine, {1.0f, 0.0f, -1.0f, 0.0f}},
        {"triangle", kTriangle, {0.0f, 1.0f, 0.0f, -1.0f}},
        {"square", kSquare, {-1.0f, -1.0f, 1.0f, 1.0f}},
        {"ramp up", kRampUp, {-1.0f, -0.5f, 0.0f, 0.5f}},
        {"ramp down", kRampDown, {1.0f, 0.5f, 0.0f, -0.5f}},
        // 2*b^x - 1 with b = 0.05 and 0.001 rounded to single precision
        {"exponential 1", kExp1, {1.0f, -0.0542584f, -0.5527864f, -0.7885257f}},
        {"exponential 2", kExp2, {1.0f, -0.6443441f, -0.9367544f, -0.9887532f}},
        {"unknown type acts as sine", 9, {1.0f, 0.0f, -1.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Start phase 64 means phase 0 for the amplitude kind, so the four outputs fall on the
        // columns of at[]. Shape 9 lies outside the enum and has to give the sine row.
        LFOParams pars(127, 127, 64, static_cast<unsigned char>(c.shape), 0, 0, 0, kAmplitude, nullptr);
        LFO lfo(&pars, 440.0f);
        for (int round = 0; round < 2; ++round) // the second period repeats the first
            for (int q = 0; q < 4; ++q) {
                SCOPED_TRACE(q);
                EXPECT_NEAR(lfo.output(), c.at[q], 1e-5);
            }
    }
}

TEST_F(LFOTest, StartPhaseByKind)
{
    struct Case {
        const char* name;
        int kind;
        unsigned char start;
        float phase;
        float depth;
    };
    // The start phase is (start - 64)/127, wrapped into one period. Start 1 gives -63/127, which
    // wraps to 0.504.
    const Case cases[] = {
        {"amplitude, centre", kAmplitude, 64, 0.0f, 1.0f},
        {"amplitude, a quarter on", kAmplitude, 96, 32 / 127.0f, 1.0f},
        {"amplitude, near half", kAmplitude, 1, 1 - 63 / 127.0f, 1.0f},
        {"filter, centre", kFilter, 64, 0.0f, 4.0f}, // octaves
        // A frequency LFO starts a quarter period back.
        {"frequency, centre", kFrequency, 64, 0.75f, 2047.0f}, // cents: 2^11 - 1
        {"frequency, a quarter on", kFrequency, 96, 32 / 127.0f - 0.25f + 1.0f, 2047.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<LFOParams> pars(ramp(c.kind));
        pars->start_phase = c.start;
        LFO lfo(pars.get(), 440.0f);
        // Inverts the ramp, output = depth*(2*phase - 1). For the centred frequency case an output
        // of 1023.5 gives 1023.5/2047/2 + 0.5 = 0.75.
        const float phase = lfo.output() / c.depth / 2.0f + 0.5f;
        // The last case adds 1 to stay positive and comes to 1.002, so fmod brings it back to
        // 0.002.
        EXPECT_NEAR(phase, std::fmod(c.phase, 1.0f), 1e-4);
    }
}

TEST_F(LFOTest, FrequencySineStartsAtItsCentreRising)
{
    // The sine is 1 at phase 0 and falls from there; the quarter period taken off for this kind
    // puts the start at phase 0.75, where it crosses zero upwards.
    LFOParams pars(40, 127, 64, kSine, 0, 0, 0, kFrequency, nullptr);
    LFO lfo(&pars, 440.0f);
    const float first = lfo.output();
    EXPECT_NEAR(first, 0.0f, 1e-3f);
    EXPECT_GT(lfo.output(), first);
}

TEST_F(LFOTest, RandomStartPhaseAndAmplitudeFactorsDrawInOrder)
{
    // Draws: the start phase, the two amplitude factors, then the frequency
    // factors. With a ramp-up, random amplitude and no delay the first output
    // is (2*phase - 1)*(next amplitude factor).
    std::unique_ptr<LFOParams> pars(ramp());
    // A start phase of 0 asks for a random one instead of an offset from 64.
    pars->start_phase = 0;
    pars->randomness_amplitude = 127;
    pars->randomness_frequency = 50;
    mrv::seedRandom(77);
    const double u1 = mrv::random() / 32768.0;
    // Skips the first amplitude factor, which the first output of a ramp does not use.
    mrv::random();
    const double u3 = mrv::random() / 32768.0;
    // Rewinds the stream so that the LFO draws the same numbers as u1 and u3.
    mrv::seedRandom(77);
    LFO lfo(pars.get(), 440.0f);
    EXPECT_NEAR(lfo.output(), (2 * u1 - 1) * u3, 1e-5);
}

TEST_F(LFOTest, DelayHoldsTheStartValue)
{
    std::unique_ptr<LFOParams> pars(ramp());
    pars->freq = 0.5f;
    pars->delay = 10; // 10*4/127 s
    LFO lfo(pars.get(), 440.0f);
    const float start = lfo.output();
    // The output stored in start is already the first held block. The delay is 0.315 s or 54.3
    // blocks, so 55 + 1 = 56 are expected.
    int held = 1;
    while (held < 1000 && lfo.output() == start)
        ++held;
    const double expected = std::ceil(10 * 4.0 / 127.0 / blocktime()) + 1; // and the first moved block
    EXPECT_NEAR(held, expected, 1.0);
}

TEST_F(LFOTest, ZeroFrequencyStaysAndFullFrequencyIsHeldToHalfAPeriodPerBlock)
{
    std::unique_ptr<LFOParams> pars(ramp());
    pars->start_phase = 80;
    LFO still(pars.get(), 440.0f);
    const float first = still.output();
    for (int k = 0; k < 20; ++k)
        EXPECT_EQ(still.output(), first);

    // 85.25 Hz at 512-sample blocks would pass 0.99 of a period per block.
    synth_buffer_size = 512;
    // Held to half a period, the phase alternates between 0 and 0.5 and the square between -1 and
    // +1. An unlimited step of 0.99 would give +1 twice running, at blocks 1 and 2.
    LFOParams square(127, 127, 64, kSquare, 0, 0, 0, kAmplitude, nullptr);
    LFO fast(&square, 440.0f);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(fast.output(), k % 2 == 0 ? -1.0f : 1.0f) << "block " << k;
}

TEST_F(LFOTest, StretchSetsHowTheFrequencyFollowsTheNote)
{
    struct Case {
        unsigned char stretch;
        float note;
        float factor; // phase step against the same LFO at 440 Hz
    };
    // The factors fit (note/440)^((stretch - 64)/63), with a stretch of 0 acting like 1.
    const Case cases[] = {{64, 880.0f, 1.0f}, {127, 880.0f, 2.0f}, {127, 220.0f, 0.5f},
                          {1, 880.0f, 0.5f},  {0, 880.0f, 0.5f},   {1, 220.0f, 2.0f}};
    // The ramp rises by 2 over a period, hence the halving. This holds only while the ramp does
    // not wrap between the two outputs.
    auto step = [](LFOParams* p, float note) {
        LFO lfo(p, note);
        const float a = lfo.output();
        const float b = lfo.output();
        return (b - a) / 2.0f; // ramp-up of depth 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.stretch) << " at " << c.note);
        std::unique_ptr<LFOParams> pars(ramp());
        pars->freq = 0.4f;
        pars->stretch = c.stretch;
        const float reference = step(pars.get(), 440.0f);
        EXPECT_NEAR(step(pars.get(), c.note) / reference, c.factor, 0.02);
        // The shared parameters are never written by a note.
        EXPECT_EQ(pars->stretch, c.stretch);
    }
}

TEST_F(LFOTest, ContinuousLFOsOfNotesStartedApartShareTheirPhase)
{
    std::unique_ptr<LFOParams> pars(ramp());
    pars->freq = 0.37f;
    pars->start_phase = 80;
    pars->continous = 1;
    // The fixture does not reset this counter, so nothing in the process may have advanced it
    // before this test.
    ASSERT_EQ(rendered_blocks.load(), 0);

    LFO early(pars.get(), 440.0f);
    for (int k = 0; k < 37; ++k) {
        early.output();
        // The test stands in for the engine here: the counter moves once per block, after the
        // block's output.
        ++rendered_blocks;
    }
    LFO late(pars.get(), 660.0f); // a stretch of 64 ignores the note
    for (int k = 0; k < 100; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(late.output(), early.output(), 1e-4);
        // Advanced once for both LFOs, since they render the same block.
        ++rendered_blocks;
    }

    // Without the continuous mode the late note starts at its own start phase.
    pars->continous = 0;
    LFO own(pars.get(), 440.0f);
    EXPECT_NEAR(own.output(), 2 * (16 / 127.0f) - 1, 1e-5);
}

TEST_F(LFOTest, FrequencyRandomnessDiffersPerNoteAndRepeatsWithTheSeed)
{
    LFOParams pars(90, 127, 64, kSine, 0, 0, 0, kAmplitude, nullptr);
    pars.randomness_frequency = 100;
    // Both LFOs draw from one stream, so they get different factors, and a rerun matches only if
    // construction and calls keep this order.
    auto play = [&pars](unsigned seed) {
        mrv::seedRandom(seed);
        LFO first(&pars, 440.0f);
        LFO second(&pars, 440.0f);
        std::vector<float> a, b;
        for (int k = 0; k < 300; ++k) {
            a.push_back(first.output());
            b.push_back(second.output());
        }
        return std::make_pair(a, b);
    };
    const auto run1 = play(5);
    const auto run2 = play(5);
    EXPECT_NE(run1.first, run1.second);
    EXPECT_EQ(run1.first, run2.first);
    EXPECT_EQ(run1.second, run2.second);
    // Without randomness the same LFO runs another course.
    pars.randomness_frequency = 0;
    LFO plain(&pars, 440.0f);
    std::vector<float> steady;
    for (int k = 0; k < 300; ++k)
        steady.push_back(plain.output());
    EXPECT_NE(run1.first, steady);
}

TEST_F(LFOTest, AmplitudeRandomnessRange)
{
    std::unique_ptr<LFOParams> pars(ramp());
    pars->lfo_type = kSquare;
    pars->start_phase = 1; // phase 0.504: the square is +1 here
    pars->randomness_amplitude = 127;
    // The stream is not reseeded between rounds, so the LFOs draw new factors. As the square is +1
    // and the phase stands still, the output is the factor itself.
    for (int n = 0; n < 50; ++n) {
        LFO lfo(pars.get(), 440.0f);
        const float a = lfo.output();
        EXPECT_GE(a, 0.0f);
        EXPECT_LT(a, 1.0f);
    }
    pars->randomness_amplitude = 0;
    LFO fixed(pars.get(), 440.0f);
    EXPECT_EQ(fixed.output(), 1.0f);
}

TEST_F(LFOTest, AmplitudeOutputByDepth)
{
    // Depth 0 must leave the amplitude at exactly 1, while full depth passes the plain output
    // through; both fit 1 - depth + output().
    LFOParams none(40, 0, 64, kSine, 0, 0, 0, kAmplitude, nullptr);
    LFO flat(&none, 440.0f);
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(flat.ampoutput(), 1.0f);

    LFOParams full(40, 127, 64, kSine, 0, 0, 0, kAmplitude, nullptr);
    LFO raw(&full, 440.0f);
    // A second LFO is needed because a call moves its LFO on by a block; without randomness the
    // two stay in step.
    LFO reference(&full, 440.0f);
    for (int k = 0; k < 50; ++k)
        EXPECT_FLOAT_EQ(raw.ampoutput(), reference.output());
}

TEST_F(LFOTest, RestartKeepsThePhaseAndRestartsTheDelay)
{
    std::unique_ptr<LFOParams> pars(ramp());
    pars->freq = 0.3f;
    LFO lfo(pars.get(), 440.0f);
    float last = 0.0f;
    for (int k = 0; k < 5; ++k)
        last = lfo.output();
    // This is the sixth output, so before is its value and before + step is what the seventh would
    // be at depth 1.
    const float step = lfo.output() - last; // 2*phase step
    const float before = last + step;       // the output just given

    pars->intensity = 64; // depth 64/127
    pars->delay = 127;
    // The new depth and delay are picked up here. The phase carries on, so the next output is the
    // seventh value scaled by 64/127, and the delay then holds it.
    lfo.restart(pars.get(), 440.0f);
    const float depth = 64 / 127.0f;
    const float now = lfo.output();
    EXPECT_NEAR(now, (before + step) * depth, 1e-4);
    EXPECT_EQ(lfo.output(), now); // held by the new delay
}

} // namespace
