// Unison: the multi-voice modulated delay that diffuses the reverb's input.
// A ramp input (sample i holds the value i) turns the single voice's output
// into its delay, so the sweep's depth and period can be read directly.

#include "engine/effects/Unison.h"

#include "engine/core/globals.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

class UnisonTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        savedrate = synth_sample_rate;
        synth_sample_rate = 44100;
        mrv::seedRandom(1);
    }
    void TearDown() override { synth_sample_rate = savedrate; }

    // Runs `in` through u in blocks of 256 samples, in place.
    static void run(Unison& u, std::vector<float>& in)
    {
        for (size_t at = 0; at < in.size(); at += 256)
            u.process((int)std::min<size_t>(256, in.size() - at), in.data() + at);
    }

    int savedrate = 0;
};

TEST_F(UnisonTest, VoicesWithoutSpreadSumWithAlternatingSigns)
{
    // With no spread every voice reads the same sample two back; the signs
    // alternate, so an even count cancels and an odd one leaves 1/sqrt(n).
    for (int voices : {1, 2, 3, 4, 7, 50}) {
        SCOPED_TRACE("voices " + std::to_string(voices));
        Unison u(65, 0.01f);
        u.setspreadcents(0.0f);
        u.setvoicecount(voices); // new voices start at their delays, with no glide
        std::vector<float> in(64, 0.0f), out(64, -9.0f);
        in[0] = 1.0f;
        u.process(64, in.data(), out.data());
        const float expect = (voices % 2) ? 1.0f / std::sqrt((float)voices) : 0.0f;
        for (int i = 0; i < 64; ++i)
            EXPECT_NEAR(out[i], i == 2 ? expect : 0.0f, 1e-6f) << "sample " << i;
        EXPECT_EQ(in[0], 1.0f); // a separate output leaves the input alone
    }
}

TEST_F(UnisonTest, SpreadIsLimitedAndReported)
{
    struct Case {
        float cents;
        float used;
    };
    for (const Case c : {Case{1500.0f, 1200.0f}, Case{-5.0f, 0.0f}, Case{600.0f, 600.0f}}) {
        SCOPED_TRACE("cents " + std::to_string(c.cents));
        Unison u(65, 2.0f);
        ::testing::internal::CaptureStdout();
        u.setspreadcents(c.cents);
        const std::string printed = ::testing::internal::GetCapturedStdout();
        char line[64];
        std::snprintf(line, sizeof line, "bandwidth %g\n", c.used);
        EXPECT_EQ(printed.rfind(line, 0), 0u) << printed;
        // 1/8 of the ratio's excess over one, in samples at 1 Hz.
        EXPECT_NEAR(u.amplitudesamples(), 0.125 * (std::pow(2.0, c.used / 1200.0) - 1.0) * 44100.0, 0.01);
    }
}

TEST_F(UnisonTest, VoiceDelaySweepsWithinItsDepthAtItsPeriod)
{
    // One voice: the delay swings by amplitude * a samples over a period
    // of a / basefrequency seconds, a being the voice's random factor
    // 0.5..2. Voice updates come every updateperiod + 1 samples, which
    // lengthens the period by 1/65.
    const float base = 20.0f;
    Unison u(65, 2.0f);
    u.setvoicecount(1);
    u.setbasefrequency(base);
    u.setspreadcents(600.0f);
    const float amplitude = u.amplitudesamples();
    ASSERT_NEAR(amplitude, 0.125 * (std::sqrt(2.0) - 1.0) * 44100.0 / base, 0.01);

    std::vector<float> ramp(44100);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (float)i;
    std::vector<float> out = ramp;
    run(u, out);

    std::vector<double> delay;
    for (size_t i = 4410; i < out.size(); ++i)
        delay.push_back((double)i - out[i]);
    const auto [lo, hi] = std::minmax_element(delay.begin(), delay.end());
    EXPECT_GE(*lo, 2.0 - 0.01); // one sample of line plus the shortest delay of 1
    const double a = (*hi - *lo) / amplitude;
    EXPECT_GE(a, 0.5 - 0.01);
    EXPECT_LE(a, 2.0 + 0.01);

    // Period by the upward crossings of the middle delay.
    const double mid = (*hi + *lo) / 2.0;
    std::vector<size_t> ups;
    for (size_t i = 1; i < delay.size(); ++i)
        if (delay[i - 1] < mid && delay[i] >= mid)
            ups.push_back(i);
    ASSERT_GE(ups.size(), 3u);
    const double period = (double)(ups.back() - ups.front()) / (ups.size() - 1) / 44100.0;
    EXPECT_NEAR(period, a / base * 66.0 / 65.0, 0.02 * a / base);
}

TEST_F(UnisonTest, DelayNeverReadsPastTheLine)
{
    // A low base frequency asks for a swing longer than a 10 ms line; the
    // amplitude is limited to the line and a voice's depth factor up to 2
    // on top of it must still read inside.
    Unison u(65, 0.01f);
    u.setvoicecount(5);
    u.setbasefrequency(0.5f);
    u.setspreadcents(1200.0f);
    EXPECT_EQ(u.amplitudesamples(), (float)(u.linelength() - 2));

    std::vector<float> noise(44100);
    for (float& s : noise)
        s = mrv::random() / 16384.0f - 1.0f;
    run(u, noise);
    const float bound = 5.0f / std::sqrt(5.0f);
    for (float s : noise) {
        ASSERT_TRUE(std::isfinite(s));
        ASSERT_LE(std::fabs(s), bound + 1e-4f);
    }
}

TEST_F(UnisonTest, ClearEmptiesTheLine)
{
    Unison u(65, 0.1f);
    u.setvoicecount(3);
    u.setspreadcents(50.0f);
    std::vector<float> noise(4096);
    for (float& s : noise)
        s = mrv::random() / 16384.0f - 1.0f;
    run(u, noise);
    u.clear();
    std::vector<float> silence(4096, 0.0f);
    run(u, silence);
    for (float s : silence)
        ASSERT_EQ(s, 0.0f);
}

} // namespace
