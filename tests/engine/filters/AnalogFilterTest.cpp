#include "engine/filters/AnalogFilter.h"

#include "FilterTestSupport.h"

#include <cmath>
#include <memory>
#include <vector>

namespace {

enum Type { LPF1 = 0, HPF1, LPF2, HPF2, BPF2, NF2, PkF2, LSh2, HSh2 };

// A tolerance that marks the expected value as an upper bound (nulls).
constexpr double kAtMost = -1.0;

class AnalogFilterTest : public FilterTestBase {
  protected:
    static double gainOf(int type, float freq, float q, int stages, double at, float gainDb_ = 0.0f)
    {
        AnalogFilter f(static_cast<unsigned char>(type), freq, q, static_cast<unsigned char>(stages));
        if (gainDb_ != 0.0f)
            f.setgain(gainDb_);
        return gainDb(f, at);
    }
};

TEST_F(AnalogFilterTest, LowPassPassesDcAndIsThreeDbDownAtCutoff)
{
    EXPECT_NEAR(gainOf(LPF2, 1000, 0.707f, 0, 0.0), 0.0, 0.01);
    EXPECT_NEAR(gainOf(LPF2, 1000, 0.707f, 0, 1000.0), -3.0, 0.5);
    // And the coefficient sum is exactly a DC gain of one.
    AnalogFilter f(LPF2, 1000, 0.707f, 0);
    EXPECT_NEAR(f.response(0.0f), 1.0f, 1e-5);
}

// One point per response type, measured with a sine, against the textbook
// value of the section.
TEST_F(AnalogFilterTest, ResponseTypesAtOnePoint)
{
    struct Case {
        const char* name;
        int type;
        float freq, q, gain;
        double at, expectedDb, tolerance;
    };
    const Case cases[] = {
        {"LPF1 at cut-off", LPF1, 1000, 1, 0, 1000, -3.0, 0.6},
        {"LPF1 one decade up", LPF1, 1000, 1, 0, 10000, -20.0, 2.5},
        {"HPF1 passes high", HPF1, 1000, 1, 0, 15000, 0.0, 0.5},
        {"HPF1 blocks low", HPF1, 1000, 1, 0, 100, -20.0, 1.0},
        {"HPF2 at cut-off", HPF2, 1000, 0.707f, 0, 1000, -3.0, 0.5},
        {"HPF2 two poles, a decade down", HPF2, 1000, 0.707f, 0, 100, -40.0, 1.0},
        {"BPF2 centre is sqrt(Q+1)", BPF2, 1000, 1, 0, 1000, 3.01, 0.2},
        {"BPF2 far below", BPF2, 1000, 1, 0, 50, -23.0, 0.5},
        {"NF2 centre is a null", NF2, 1000, 1, 0, 1000, -60.0, kAtMost},
        {"NF2 passes away from the centre", NF2, 1000, 1, 0, 100, 0.0, 0.3},
        // The peak and the shelves take G = 10^(dB/20) where textbook
        // sections take its square root: their lift is twice the dB set.
        {"PkF2 boosts the centre by twice the gain", PkF2, 1000, 1, 12, 1000, 24.0, 0.3},
        {"PkF2 leaves DC alone", PkF2, 1000, 1, 12, 0, 0.0, 0.1},
        {"LSh2 lifts DC by gain squared", LSh2, 1000, 0.707f, 6, 0, 12.0, 0.1},
        {"LSh2 leaves the top alone", LSh2, 1000, 0.707f, 6, 15000, 0.0, 0.5},
        {"HSh2 leaves DC alone", HSh2, 1000, 0.707f, 6, 0, 0.0, 0.1},
        {"HSh2 lifts the top", HSh2, 1000, 0.707f, 6, 18000, 12.0, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double g = gainOf(c.type, c.freq, c.q, 0, c.at, c.gain);
        if (c.tolerance == kAtMost) {
            EXPECT_LT(g, c.expectedDb);
        } else {
            EXPECT_NEAR(g, c.expectedDb, c.tolerance);
        }
        // response() is what the EQ graph draws: it must agree with the sound.
        AnalogFilter f(static_cast<unsigned char>(c.type), c.freq, c.q, 0);
        if (c.gain != 0.0f)
            f.setgain(c.gain);
        if (c.expectedDb > -30.0) {
            EXPECT_NEAR(20.0 * std::log10(f.response(static_cast<float>(c.at))), g, 0.1);
        }
    }
}

// Every extra stage repeats the section: the attenuation in dB multiplies by
// the number of sections; above Q 1 the per-stage Q is the (stages+1)th root,
// so the resonance peak of the cascade stays at Q.
TEST_F(AnalogFilterTest, StagesSteepenTheSlopeAndKeepTheResonancePeak)
{
    const double one = gainOf(LPF2, 1000, 0.707f, 0, 4000);
    ASSERT_LT(one, -15.0);
    for (int stages = 1; stages <= 4; ++stages) {
        SCOPED_TRACE(stages);
        EXPECT_NEAR(gainOf(LPF2, 1000, 0.707f, stages, 4000), one * (stages + 1), 0.1 * (stages + 1));
        AnalogFilter f(LPF2, 1000, 4.0f, static_cast<unsigned char>(stages));
        AnalogFilter single(LPF2, 1000, std::pow(4.0f, 1.0f / (stages + 1)), 0);
        EXPECT_NEAR(f.response(1000), std::pow(single.response(1000), stages + 1), 1e-3);
    }
    AnalogFilter resonant(LPF2, 1000, 4.0f, 0);
    EXPECT_NEAR(20 * std::log10(resonant.response(1000)), 20 * std::log10(4.0), 0.05);
}

// Above SR/2 - 500 Hz each type takes its fixed "limited" coefficients.
TEST_F(AnalogFilterTest, FrequencyAboveTheLimitUsesFixedCoefficients)
{
    const std::vector<float> input = noise(kBlock);
    const float G = std::pow(10.0f, 6.0f / 20.0f);
    for (int type = 0; type <= 8; ++type) {
        SCOPED_TRACE(type);
        AnalogFilter f(static_cast<unsigned char>(type), 1000, 1, 0);
        f.setgain(6.0f);
        f.setfrequency(30000.0f); // the first move after construction: no cross-fade
        std::vector<float> out = input;
        f.process(out.data());
        for (int i = 0; i < kBlock; ++i) {
            float expected;
            switch (type) {
            case HPF1:
                expected = 0.5f * (input[i] - (i > 0 ? input[i - 1] : 0.0f));
                break;
            case HPF2:
            case BPF2:
                expected = 0.0f;
                break;
            case LSh2:
                expected = G * input[i];
                break;
            default:
                expected = input[i];
            }
            ASSERT_NEAR(out[i], expected, 1e-6) << "sample " << i;
        }
    }
}

// Out-of-range settings: frequency 0 is 0.1 Hz; a Q of 0 or below (stored as
// 0) still gives finite output; 9 stages keep 6 sections, changestages(9)
// keeps 5; an unknown type is a one-pole low-pass.
TEST_F(AnalogFilterTest, OutOfRangeSettingsActAsTheirLimits)
{
    const std::vector<float> input = noise(kBlock * 4);
    auto run = [&](AnalogFilter& f) {
        std::vector<float> out = input;
        for (int b = 0; b < 4; ++b)
            f.process(out.data() + b * kBlock);
        return out;
    };
    AnalogFilter zeroFreq(LPF2, 0.0f, 1, 0), tenthHz(LPF2, 0.1f, 1, 0);
    EXPECT_EQ(run(zeroFreq), run(tenthHz));

    for (int type = 0; type <= 8; ++type)
        for (float q : {0.0f, -1.0f, NAN}) {
            SCOPED_TRACE(testing::Message() << "type " << type << " q " << q);
            AnalogFilter f(static_cast<unsigned char>(type), 1000, q, 2);
            f.setgain(6.0f);
            for (float v : run(f))
                ASSERT_TRUE(std::isfinite(v));
        }

    AnalogFilter nine(LPF2, 1000, 1, 9), five(LPF2, 1000, 1, 5), four(LPF2, 1000, 1, 4);
    const std::vector<float> sixSections = run(nine);
    EXPECT_EQ(sixSections, run(five));
    const std::vector<float> fiveSections = run(four);
    EXPECT_NE(sixSections, fiveSections);
    AnalogFilter changed(LPF2, 1000, 1, 0);
    changed.changestages(9);
    EXPECT_EQ(run(changed), fiveSections);

    AnalogFilter unknown(42, 1000, 1, 0), lpf1(LPF1, 1000, 1, 0);
    EXPECT_EQ(run(unknown), run(lpf1));
}

// A jump with a ratio above 3 blends the block from the old filter (with its
// own histories) to the new one: sample 0 is the old filter's, the weight of
// the new one grows as i/N. A smaller move, and the first move after
// construction, switch at once.
TEST_F(AnalogFilterTest, LargeJumpsCrossFadeSmallOnesDoNot)
{
    const std::vector<float> warm = noise(kBlock * 8, 1), next = noise(kBlock, 2);
    auto warmed = [&](float freq) {
        auto f = std::make_unique<AnalogFilter>(LPF2, freq, 2.0f, 1);
        f->setfrequency(freq); // past the first move, which never cross-fades
        std::vector<float> w = warm;
        for (int b = 0; b < 8; ++b)
            f->process(w.data() + b * kBlock);
        return f;
    };
    auto block = [&](AnalogFilter& f) {
        std::vector<float> out = next;
        f.process(out.data());
        return out;
    };

    auto jumped = warmed(200), stayed = warmed(200), stepped = warmed(200);
    jumped->setfrequency(700);  // ratio 3.5
    stepped->setfrequency(400); // two moves below ratio 3 reach the same tuning
    stepped->setfrequency(700);
    const std::vector<float> a = block(*jumped), old = block(*stayed), fresh = block(*stepped);
    EXPECT_EQ(a[0], old[0]);
    EXPECT_NE(fresh[0], old[0]);
    for (int i = 0; i < kBlock; ++i) {
        const float w = static_cast<float>(i) / kBlock;
        ASSERT_NEAR(a[i], old[i] * (1 - w) + fresh[i] * w, 1e-5) << i;
    }
    // The cross-fade is consumed: the next blocks are the new filter's.
    EXPECT_EQ(block(*jumped), block(*stepped));

    auto small = warmed(200), reference = warmed(200);
    small->setfrequency(500); // ratio 2.5
    reference->setfrequency(250);
    reference->setfrequency(500);
    EXPECT_EQ(block(*small), block(*reference));

    AnalogFilter firstMove(LPF2, 200, 2.0f, 1), builtThere(LPF2, 700, 2.0f, 1);
    firstMove.setfrequency(700);
    EXPECT_EQ(block(firstMove), block(builtThere));
}

// Crossing the SR/2 - 500 limit cross-fades even for a small ratio.
TEST_F(AnalogFilterTest, CrossingTheLimitCrossFades)
{
    const std::vector<float> warm = noise(kBlock * 4, 3), next = noise(kBlock, 4);
    AnalogFilter crossing(LPF2, 21000, 1, 0), stay(LPF2, 21000, 1, 0);
    for (AnalogFilter* f : {&crossing, &stay}) {
        f->setfrequency(21000);
        std::vector<float> w = warm;
        for (int b = 0; b < 4; ++b)
            f->process(w.data() + b * kBlock);
    }
    crossing.setfrequency(22000); // ratio 1.05, limit 21550
    std::vector<float> a = next, b = next;
    crossing.process(a.data());
    stay.process(b.data());
    EXPECT_EQ(a[0], b[0]);
    // By the block's end the output is (almost) the pass-through.
    EXPECT_NEAR(a[kBlock - 1], next[kBlock - 1], 0.05);
}

// Retuning every block between far-apart cut-offs (each move cross-fades)
// keeps a 440 Hz tone free of clicks: no sample-to-sample step beyond a
// small multiple of the tone's own.
TEST_F(AnalogFilterTest, BlockwiseSweepStaysFreeOfClicks)
{
    for (int type : {LPF2, HPF2, BPF2, PkF2}) {
        SCOPED_TRACE(type);
        AnalogFilter f(static_cast<unsigned char>(type), 1000, 3.0f, 0);
        f.setgain(12.0f);
        const double toneStep = 2 * M_PI * 440 / kRate * 0.5;
        double maxStep = 0.0;
        float prev = 0.0f;
        long n = 0;
        for (int b = 0; b < 400; ++b) {
            f.setfrequency(b % 2 ? 8000.0f : 150.0f);
            std::vector<float> block(kBlock);
            for (int i = 0; i < kBlock; ++i, ++n)
                block[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 440 * n / kRate));
            f.process(block.data());
            for (int i = 0; i < kBlock; ++i) {
                if (b > 4)
                    maxStep = std::max(maxStep, double(std::fabs(block[i] - prev)));
                prev = block[i];
            }
        }
        EXPECT_LT(maxStep, 8 * toneStep);
    }
}

// Tunings a few hertz or less above 0, as a low note's tracking and
// envelope reach: in float the poles of such sections round onto or outside
// the unit circle and white noise grew to infinity within seconds. Every
// type, width and cascade must stay bounded at 44.1 kHz and at the highest
// rate, where the same tuning is lower per sample.
TEST_F(AnalogFilterTest, LowestTuningsStayBounded)
{
    struct Rate {
        int rate;
        int seconds;
        std::vector<float> freqs;
        std::vector<int> stages;
    };
    const Rate rates[] = {{44100, 4, {0.1f, 1.0f, 5.0f}, {0, 4}}, {768000, 1, {0.1f, 2.0f}, {0, 2}}};
    for (const Rate& r : rates) {
        synth_sample_rate = r.rate;
        for (int type = 0; type <= 8; ++type)
            for (float q : {0.1f, 0.707f, 10.0f, 1000.0f})
                for (float freq : r.freqs)
                    for (int stages : r.stages) {
                        SCOPED_TRACE(testing::Message() << "rate " << r.rate << " type " << type << " q " << q
                                                        << " freq " << freq << " stages " << stages);
                        AnalogFilter f(static_cast<unsigned char>(type), freq, q,
                                       static_cast<unsigned char>(stages));
                        unsigned seed = 7u;
                        std::vector<float> block(kBlock);
                        float peak = 0.0f;
                        for (int b = 0; b < r.seconds * r.rate / kBlock; ++b) {
                            for (float& v : block) {
                                seed = seed * 1664525u + 1013904223u;
                                v = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
                            }
                            f.process(block.data());
                            for (float v : block)
                                peak = std::max(peak, std::isfinite(v) ? std::fabs(v) : INFINITY);
                        }
                        ASSERT_LT(peak, 100.0f);
                    }
    }
}

// Loud input, then silence: the histories must settle to (near) zero
// without ever holding subnormal numbers, which cost a hundred times the
// CPU of normal ones.
TEST_F(AnalogFilterTest, SilenceAfterLoudInputNeverGoesSubnormal)
{
    for (int type = 0; type <= 8; ++type)
        for (float freq : {30.0f, 1000.0f, 15000.0f}) {
            SCOPED_TRACE(testing::Message() << "type " << type << " freq " << freq);
            AnalogFilter f(static_cast<unsigned char>(type), freq, 8.0f, 2);
            f.setgain(12.0f);
            std::vector<float> block = noise(kBlock);
            for (float& v : block)
                v *= 1000.0f;
            f.process(block.data());
            int subnormals = 0;
            float last = 0.0f;
            for (int b = 0; b < 3000; ++b) {
                std::fill(block.begin(), block.end(), 0.0f);
                f.process(block.data());
                last = 0.0f;
                for (float v : block) {
                    subnormals += std::fpclassify(v) == FP_SUBNORMAL;
                    last = std::max(last, std::fabs(v));
                }
            }
            EXPECT_EQ(subnormals, 0);
            EXPECT_EQ(last, 0.0f);
        }
}

} // namespace
