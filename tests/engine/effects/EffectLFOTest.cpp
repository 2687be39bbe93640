// EffectLFO: its shapes, its rate from the frequency byte (and the half-cycle
// limit per block), the stereo phase offset and the per-cycle random
// amplitude.

#include "engine/effects/EffectLFO.h"

#include "engine/core/globals.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

class EffectLFOTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        savedrate = synth_sample_rate;
        savedsize = synth_buffer_size;
        mrv::seedRandom(1);
    }
    void TearDown() override
    {
        synth_sample_rate = savedrate;
        synth_buffer_size = savedsize;
    }
    int savedrate = 0, savedsize = 0;
};

// The rate that the frequency byte stands for: (2^(f*10/127) - 1) * 0.03 Hz.
double lfohz(int f)
{
    return (std::pow(2.0, f * 10.0 / 127.0) - 1.0) * 0.03;
}

TEST_F(EffectLFOTest, ShapesAtPhaseZeroAndAtTheStereoOffset)
{
    synth_sample_rate = 44100;
    synth_buffer_size = 256;
    // Right phase = (stereo - 64)/127 ahead of the left one; 96 puts it at
    // 32/127, just past the triangle's peak at 0.25.
    const double x = 32.0 / 127.0;
    const struct {
        int kind;
        double left, right; // outputs (shape + 1)/2
    } cases[] = {
        {0, 1.0, (std::cos(2 * 3.1415926536 * x) + 1) / 2},
        {1, 0.5, (2 - 4 * x + 1) / 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind ? "triangle" : "sine");
        EffectLFO lfo;
        lfo.lfokind = (unsigned char)c.kind;
        lfo.stereo = 96;
        lfo.refreshparams();
        float l = -1, r = -1;
        lfo.nextvalues(&l, &r);
        EXPECT_NEAR(l, c.left, 1e-6);
        EXPECT_NEAR(r, c.right, 1e-6);
    }

    EffectLFO centred; // stereo 64: both sides in phase
    centred.stereo = 64;
    centred.refreshparams();
    for (int i = 0; i < 50; ++i) {
        float l, r;
        centred.nextvalues(&l, &r);
        ASSERT_EQ(l, r) << "block " << i;
    }
}

TEST_F(EffectLFOTest, TriangleReachesItsPeakAtAQuarterCycle)
{
    // Find the block at which the triangle's phase passes 0.25 by walking at
    // a known step; its output there is 1 (within one step's slope).
    synth_sample_rate = 44100;
    synth_buffer_size = 64;
    EffectLFO lfo;
    lfo.lfokind = 1;
    lfo.freq = 80;
    lfo.refreshparams();
    const double step = lfohz(80) * 64 / 44100.0;
    float peak = 0, trough = 1;
    int peakblock = -1;
    const int blocks = (int)(1.0 / step);
    for (int i = 0; i < blocks; ++i) {
        float l, r;
        lfo.nextvalues(&l, &r);
        if (l > peak) {
            peak = l;
            peakblock = i;
        }
        trough = std::min(trough, l);
    }
    EXPECT_NEAR(peak, 1.0, 4 * step);
    EXPECT_NEAR(trough, 0.0, 4 * step);
    EXPECT_NEAR(peakblock * step, 0.25, 1.5 * step);
}

TEST_F(EffectLFOTest, RateFollowsTheFrequencyByteAndTheBlockSize)
{
    const struct {
        int freq, rate, block;
    } cases[] = {{40, 44100, 256}, {64, 48000, 128}, {100, 96000, 512}, {10, 22050, 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE("freq " + std::to_string(c.freq) + " rate " + std::to_string(c.rate) + " block " +
                     std::to_string(c.block));
        synth_sample_rate = c.rate;
        synth_buffer_size = c.block;
        EffectLFO lfo;
        lfo.freq = (unsigned char)c.freq;
        lfo.refreshparams();
        const double step = lfohz(c.freq) * c.block / c.rate;
        // The sine after k blocks sits at phase k*step.
        for (int k = 0; k < 2000; ++k) {
            float l, r;
            lfo.nextvalues(&l, &r);
            const double expected = (std::cos(2 * 3.1415926536 * std::fmod(k * step, 1.0)) + 1) / 2;
            ASSERT_NEAR(l, expected, 2e-3) << "block " << k;
        }
    }
}

TEST_F(EffectLFOTest, FastRateIsLimitedToHalfACyclePerBlock)
{
    // At byte 127 (about 30.7 Hz) with a small rate and a large block the raw
    // step is many cycles; limited to half a cycle the sine alternates
    // between its peak and its trough.
    const struct {
        int rate, block;
    } cases[] = {{8000, 4096}, {22050, 8192}, {4000, 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, block " + std::to_string(c.block));
        synth_sample_rate = c.rate;
        synth_buffer_size = c.block;
        EffectLFO lfo;
        lfo.freq = 127;
        lfo.refreshparams();
        for (int k = 0; k < 8; ++k) {
            float l, r;
            lfo.nextvalues(&l, &r);
            EXPECT_NEAR(l, (k % 2) ? 0.0 : 1.0, 1e-5) << "block " << k;
        }
    }
}

TEST_F(EffectLFOTest, KindAboveTriangleIsStoredAsTriangle)
{
    EffectLFO lfo;
    lfo.lfokind = 9;
    lfo.refreshparams();
    EXPECT_EQ(lfo.lfokind, 1);
    float l, r;
    lfo.nextvalues(&l, &r);
    EXPECT_NEAR(l, 0.5, 1e-6); // the triangle's value at phase 0
}

std::vector<float> run(int randomness, int blocks)
{
    EffectLFO lfo;
    lfo.randomness = (unsigned char)randomness;
    lfo.freq = 127; // half a cycle per block: a new amplitude every 2 blocks
    lfo.refreshparams();
    std::vector<float> out;
    for (int k = 0; k < blocks; ++k) {
        float l, r;
        lfo.nextvalues(&l, &r);
        out.push_back(l);
        out.push_back(r);
    }
    return out;
}

TEST_F(EffectLFOTest, RandomAmplitudeStaysInRangeAndRepeatsWithTheSeed)
{
    synth_sample_rate = 8000;
    synth_buffer_size = 4096;

    const std::vector<float> steady = run(0, 200);
    for (size_t i = 0; i < steady.size(); i += 2)
        ASSERT_NEAR(steady[i], (i / 2) % 2 ? 0.0 : 1.0, 1e-5) << i;

    mrv::seedRandom(77);
    const std::vector<float> a = run(127, 200);
    mrv::seedRandom(77);
    const std::vector<float> b = run(127, 200);
    EXPECT_EQ(a, b);

    // Full randomness: each cycle's amplitude is a fresh factor in [0, 1), so
    // a peak reads (1 + factor)/2 and the outputs stay within 0..1.
    float lowest = 1, highest = 0;
    for (float v : a) {
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
    }
    for (size_t i = 4; i < a.size(); i += 4) { // left peaks at phase 1 ≡ 0
        lowest = std::min(lowest, a[i]);
        highest = std::max(highest, a[i]);
    }
    EXPECT_LT(lowest, 0.75f);
    EXPECT_GT(highest, 0.75f);
}

} // namespace
