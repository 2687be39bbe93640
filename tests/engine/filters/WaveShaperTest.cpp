/*
 * Checks waveshape, which rewrites a block of floats in place, given a sample count, a curve type
 * and a drive. Hand-worked points pin single values of the curves for types 1 to 14, and two
 * sweeps then test properties that need no reference values: sign symmetry and independence of
 * neighbouring samples. Because the call overwrites its input, the tests keep the original samples
 * apart and shape copies.
 */
#include "engine/filters/WaveShaper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Shapes a single sample as a block of length 1. x is passed by value, so the in-place write
// changes only this local copy.
float shapeOne(unsigned char type, unsigned char drive, float x)
{
    waveshape(1, &x, type, drive);
    return x;
}

} // namespace

TEST(WaveShaperTest, NoShapingCases)
{
    const std::vector<float> input = {-2.0f, -0.5f, 0.0f, 0.25f, 3.0f};
    struct Case {
        int n;
        unsigned char type;
    };
    // The first three cases give a full count with types outside 1 to 14; the last two give a real
    // curve but no samples to shape. Drive 127 makes a wrongly applied curve visible: type 7 would
    // turn 0.25 into 1.
    for (const Case c : {Case{5, 0}, Case{5, 15}, Case{5, 255}, Case{0, 7}, Case{-3, 7}}) {
        // The cast prints the type as a number; an unsigned char would be streamed as a character.
        SCOPED_TRACE(testing::Message() << "n " << c.n << " type " << int(c.type));
        std::vector<float> v = input;
        waveshape(c.n, v.data(), c.type, 127);
        EXPECT_EQ(v, input);
    }
}

// Values worked out by hand from each curve's definition (constants at the
// given drive: w = drive/127).
TEST(WaveShaperTest, CurveValues)
{
    struct Case {
        const char* name;
        unsigned char type, drive;
        float x, y;
    };
    // Limits are probed on both sides of their edge. Type 10 at drive 127 has its threshold at
    // 63/64: 0.9 and 63/64 itself give 0, while 1.0 leaves the excess, 1 - 63/64 = 1/64.
    const Case cases[] = {
        {"Atan drive 0 is almost the identity", 1, 0, 0.5f, 0.50000012f},
        {"Atan drive 127 at 0.01", 1, 127, 0.01f, 0.93708307f},
        {"Atan drive 127 at full scale", 1, 127, 1.0f, 1.0f},
        {"Asym1 drive 0", 2, 0, 0.5f, 0.49954184f},
        {"Pow drive 0 divides by a", 3, 0, 0.5f, 1.5f},
        {"Pow drive 127 inside", 3, 127, 0.01f, 0.57600264f},
        {"Pow drive 127 reaches 1: gap", 3, 127, 0.05f, 0.0f},
        {"Pow drive 127 loud negative: gap", 3, 127, -0.8f, 0.0f},
        {"Sine drive 127", 4, 127, 0.05f, 0.99957346f},
        {"Qnts drive 127 rounds down", 5, 127, 0.4f, 0.0f},
        {"Qnts drive 127 rounds up", 5, 127, 0.6f, 1.000001f},
        {"Qnts drive 64 one step", 5, 64, 0.3f, 0.25395351f},
        {"Zigzg drive 127 folds back", 6, 127, 0.1f, -0.05841735f},
        {"Lmt drive 0 passes inside", 7, 0, 0.5f, 0.5f},
        {"Lmt drive 0 passes at the edge", 7, 0, 1.0f, 1.0f},
        {"Lmt drive 0 limits above", 7, 0, 1.5f, 1.0f},
        {"Lmt drive 0 limits below", 7, 0, -3.0f, -1.0f},
        {"Lmt drive 127 scales by 256", 7, 127, 1.0f / 512, 0.5f},
        {"Lmt drive 127 beyond 1/256", 7, 127, 0.01f, 1.0f},
        {"Lmt drive 127 beyond -1/256", 7, 127, -0.01f, -1.0f},
        {"LmtU drive 0 doubles", 8, 0, 0.7f, 1.4f},
        {"LmtU drive 0 cuts at 2", 8, 0, 1.5f, 2.0f},
        {"LmtU drive 0 keeps negatives", 8, 0, -3.0f, -6.0f},
        {"LmtU drive 127 cuts at 2/256", 8, 127, 0.5f, 2.0f / 256},
        {"LmtL drive 0 cuts at -2", 9, 0, -1.5f, -2.0f},
        {"LmtL drive 0 keeps positives", 9, 0, 3.0f, 6.0f},
        {"ILmt drive 0 is the identity", 10, 0, 0.3f, 0.3f},
        {"ILmt drive 127 inside is silent", 10, 127, 0.9f, 0.0f},
        {"ILmt drive 127 at the edge is silent", 10, 127, 63.0f / 64, 0.0f},
        {"ILmt drive 127 above", 10, 127, 1.0f, 1.0f / 64},
        {"ILmt drive 127 below", 10, 127, -1.0f, -1.0f / 64},
        {"Clip drive 0 inside", 11, 0, 1.0f, 0.49995f},
        {"Clip drive 0 folds", 11, 0, 1.2f, -0.40006f},
        {"Asym2 drive 127 outside is silent", 12, 127, 0.1f, 0.0f},
        {"Asym2 drive 127 negative lobe", 12, 127, -0.05f, -1.87491249f},
        {"Pow2 large positive", 13, 127, 1.0f, -1.0f},
        {"Pow2 large negative", 13, 127, -1.0f, -2.0f},
        {"Pow2 zero", 13, 127, 0.0f, 0.0f},
        {"Sgm drive 0 is almost the identity", 14, 0, 0.025f, 0.025f},
        {"Sgm drive 127 limited at v = 10", 14, 127, 1.0f, 0.99990920f},
        {"Sgm drive 127 uses k = 0.5", 14, 127, 0.01f, 0.37994939f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tolerance is absolute up to magnitude 1 and relative above it: 2e-5 for 0.5, but
        // 1.2e-4 for -6.
        EXPECT_NEAR(shapeOne(c.type, c.drive, c.x), c.y, 2e-5f * std::max(1.0f, std::fabs(c.y)));
    }
}

// Odd curves must map -x to -y exactly, at every drive; a sign slip in one
// branch shows up here.
TEST(WaveShaperTest, OddCurvesAreSymmetric)
{
    // Only odd curves belong here. Type 9, for one, does not: at drive 0 it cuts -1.5 to -2 but
    // lets 3 through as 6.
    const unsigned char oddTypes[] = {1, 3, 4, 6, 7, 10, 14};
    std::vector<float> pos, neg;
    // Gives 0.005 to 1.995 in steps of 0.01, which stays off zero and off the limit edge at 1.0.
    for (int i = 1; i <= 200; ++i)
        pos.push_back(i / 100.0f - 0.005f);
    for (unsigned char type : oddTypes)
        for (unsigned char drive : {0, 1, 40, 64, 100, 127}) {
            SCOPED_TRACE(testing::Message() << "type " << int(type) << " drive " << int(drive));
            std::vector<float> p = pos, n;
            for (float v : pos)
                n.push_back(-v);
            waveshape(static_cast<int>(p.size()), p.data(), type, drive);
            waveshape(static_cast<int>(n.size()), n.data(), type, drive);
            for (size_t i = 0; i < p.size(); ++i) {
                // Needed beside the symmetry check, since a pair of opposite infinities would pass
                // that one.
                ASSERT_TRUE(std::isfinite(p[i])) << pos[i];
                ASSERT_EQ(n[i], -p[i]) << "x " << pos[i];
            }
        }
}

// Every curve at every drive gives finite output for full-scale input, and
// each sample is shaped on its own (a block equals sample-by-sample calls).
TEST(WaveShaperTest, BlockMatchesSamplesAndStaysFinite)
{
    // Runs from -2 to 2 in steps of 1/16, which floats hold exactly, so 0 and both full-scale
    // points are hit.
    std::vector<float> input;
    for (int i = 0; i <= 64; ++i)
        input.push_back(-2.0f + i / 16.0f);
    for (unsigned char type = 1; type <= 14; ++type)
        for (int drive = 0; drive <= 127; drive += 9) {
            SCOPED_TRACE(testing::Message() << "type " << int(type) << " drive " << drive);
            std::vector<float> block = input;
            waveshape(static_cast<int>(block.size()), block.data(), type, static_cast<unsigned char>(drive));
            for (size_t i = 0; i < input.size(); ++i) {
                ASSERT_TRUE(std::isfinite(block[i]));
                // Compares for exact equality, so state carried from one sample to the next would
                // fail here.
                ASSERT_EQ(block[i], shapeOne(type, static_cast<unsigned char>(drive), input[i]));
            }
        }
}
