#include "engine/filters/SVFilter.h"

#include "FilterTestSupport.h"

#include <cmath>
#include <memory>
#include <vector>

namespace {

enum Output { LP = 0, HP, BP, NF };

// A tolerance that marks the expected value as an upper bound (nulls).
constexpr double kAtMost = -1.0;

class SVFilterTest : public FilterTestBase {
  protected:
    // DC gain of the low-pass output: in the steady state band = high = 0 and
    // low = sqrt(damping)*input, damping = 1 - 2 atan(sqrt q)/pi.
    static double lowPassDcDb(float q)
    {
        const double damping = 1.0 - 2.0 * std::atan(std::sqrt(q)) / M_PI;
        return 10.0 * std::log10(damping);
    }
    // The section resonates where f = 2 sin(pi fc/SR), with f = 4 freq/SR.
    static double resonance(float freq) { return kRate / M_PI * std::asin(2.0 * freq / kRate); }
    static double gainOf(int type, float freq, float q, int stages, double at)
    {
        SVFilter f(static_cast<unsigned char>(type), freq, q, static_cast<unsigned char>(stages));
        return gainDb(f, at);
    }
};

TEST_F(SVFilterTest, OutputsAtOnePointEach)
{
    const float freq = 1000.0f, q = 1.0f;
    const double fc = resonance(freq);
    struct Case {
        const char* name;
        int type;
        double at, expectedDb, tolerance;
    };
    const Case cases[] = {
        {"low-pass DC", LP, 0, lowPassDcDb(q), 0.05},
        {"low-pass two poles, three octaves up", LP, fc * 8, lowPassDcDb(q) - 36.0, 3.0},
        {"high-pass blocks DC", HP, 0, -100.0, kAtMost},
        {"high-pass passes the top", HP, 15000, lowPassDcDb(q), 1.0},
        {"band-pass blocks DC", BP, 0, -100.0, kAtMost},
        {"notch null at resonance", NF, fc, -60.0, kAtMost},
        {"notch passes DC", NF, 0, lowPassDcDb(q), 0.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double g = gainOf(c.type, freq, q, 0, c.at);
        if (c.tolerance == kAtMost) {
            EXPECT_LT(g, c.expectedDb);
        } else {
            EXPECT_NEAR(g, c.expectedDb, c.tolerance);
        }
    }
    // The band-pass output peaks at the resonance.
    const double peak = gainOf(BP, freq, q, 0, fc);
    EXPECT_GT(peak, gainOf(BP, freq, q, 0, fc / 2) + 3.0);
    EXPECT_GT(peak, gainOf(BP, freq, q, 0, fc * 2) + 3.0);
}

// The damping per stage is the (stages+1)th root, so the DC level of the
// cascade stays that of one section while the slope steepens by section.
TEST_F(SVFilterTest, StagesKeepDcLevelAndSteepenTheSlope)
{
    const double dc = gainOf(LP, 1000, 1.0f, 0, 0);
    const double far = gainOf(LP, 1000, 1.0f, 0, 8000) - dc;
    for (int stages = 1; stages <= 3; ++stages) {
        SCOPED_TRACE(stages);
        EXPECT_NEAR(gainOf(LP, 1000, 1.0f, stages, 0), dc, 0.05);
        EXPECT_LT(gainOf(LP, 1000, 1.0f, stages, 8000) - dc, far * (stages + 0.5));
    }
}

// At or above a quarter of the sample rate the frequency coefficient is
// capped at 0.99999: every such frequency sounds the same.
TEST_F(SVFilterTest, FrequencyAtOrAboveAQuarterOfTheRateIsCapped)
{
    const std::vector<float> input = noise(kBlock);
    SVFilter quarter(LP, 11025, 1, 0), above(LP, 15000, 1, 0);
    std::vector<float> a = input, b = input;
    quarter.process(a.data());
    above.process(b.data());
    EXPECT_EQ(a, b);
}

// The cross-fade runs the block with the previous coefficients through the
// stage states first, then with the new ones from the states that pass left,
// and blends the two across the block.
TEST_F(SVFilterTest, CrossFadeRunsOldThenNewThroughTheSameStates)
{
    const std::vector<float> warm = noise(kBlock * 6, 7), next = noise(kBlock, 8), after = noise(kBlock, 9);
    auto warmed = [&]() {
        auto f = std::make_unique<SVFilter>(BP, 200, 2.0f, 1);
        std::vector<float> w = warm;
        for (int b = 0; b < 6; ++b)
            f->process(w.data() + b * kBlock);
        return f;
    };
    auto jumped = warmed(), reference = warmed();
    jumped->setfrequency(4000); // ratio 20
    std::vector<float> a = next;
    jumped->process(a.data());

    // The reference does the same by hand: old pass, a retune in small steps
    // (no cross-fade), new pass.
    std::vector<float> oldPass = next, newPass = next;
    reference->process(oldPass.data());
    for (float f : {500.0f, 1200.0f, 3000.0f, 4000.0f})
        reference->setfrequency(f);
    reference->process(newPass.data());
    for (int i = 0; i < kBlock; ++i) {
        const float w = static_cast<float>(i) / kBlock;
        ASSERT_NEAR(a[i], oldPass[i] * (1 - w) + newPass[i] * w, 1e-5) << i;
    }
    std::vector<float> x = after, y = after;
    jumped->process(x.data());
    reference->process(y.data());
    EXPECT_EQ(x, y);
}

TEST_F(SVFilterTest, BadQAndUnknownTypeStayFinite)
{
    const std::vector<float> input = noise(kBlock);
    for (float q : {0.0f, -1.0f, NAN, 1e9f})
        for (int type : {0, 1, 2, 3, 7}) {
            SCOPED_TRACE(testing::Message() << "q " << q << " type " << type);
            SVFilter f(static_cast<unsigned char>(type), 1000, q, 2);
            std::vector<float> out = input;
            for (int b = 0; b < 20; ++b) {
                out = input;
                f.process(out.data());
            }
            for (float v : out)
                ASSERT_TRUE(std::isfinite(v));
        }
    // An analog type number reads the low-pass output.
    SVFilter odd(7, 1000, 1, 0), lp(LP, 1000, 1, 0);
    std::vector<float> a = input, b = input;
    odd.process(a.data());
    lp.process(b.data());
    EXPECT_EQ(a, b);
}

TEST_F(SVFilterTest, SilenceAfterLoudInputNeverGoesSubnormal)
{
    for (int type : {0, 1, 2, 3})
        for (float freq : {30.0f, 1000.0f, 15000.0f}) {
            SCOPED_TRACE(testing::Message() << "type " << type << " freq " << freq);
            SVFilter f(static_cast<unsigned char>(type), freq, 8.0f, 2);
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
