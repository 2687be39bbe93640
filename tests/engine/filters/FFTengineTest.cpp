#include "engine/filters/FFTengine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {

class SpectrumHolder {
  public:
    explicit SpectrumHolder(int m) { allocspectrum(&s, m); }
    ~SpectrumHolder() { freespectrum(&s); }
    Spectrum s;
};

} // namespace

// The Nyquist term of the forward result is not carried back: an impulse of
// N = 8 returns as 8*x_j - (-1)^j.
TEST(FFTengineTest, ImpulseRoundTripDropsNyquist)
{
    FFTengine fft(8);
    SpectrumHolder spec(4);
    const float impulse[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    float out[8];
    fft.forward(impulse, spec.s);
    fft.inverse(spec.s, out);
    const float expected[8] = {7, 1, -1, 1, -1, 1, -1, 1};
    for (int j = 0; j < 8; ++j)
        EXPECT_NEAR(out[j], expected[j], 1e-5) << "sample " << j;
}

// Sign and scale of the halfcomplex mapping: cos(2 pi k j/N) lands on
// cosine[k] = N/2, sin(2 pi k j/N) on sine[k] = -N/2; no other line moves.
TEST(FFTengineTest, HarmonicsLandOnTheirLinesUnscaled)
{
    const int n = 64;
    FFTengine fft(n);
    SpectrumHolder spec(n / 2);
    std::vector<float> x(n);
    for (int k : {1, 5, 31}) {
        SCOPED_TRACE(k);
        for (int j = 0; j < n; ++j)
            x[j] = std::cos(2 * M_PI * k * j / n) + 0.5 * std::sin(2 * M_PI * k * j / n);
        fft.forward(x.data(), spec.s);
        for (int i = 0; i < n / 2; ++i) {
            EXPECT_NEAR(spec.s.cosine[i], i == k ? n / 2.0 : 0.0, 1e-4) << "cosine " << i;
            if (i > 0) {
                EXPECT_NEAR(spec.s.sine[i], i == k ? -n / 4.0 : 0.0, 1e-4) << "sine " << i;
            }
        }
    }
}

TEST(FFTengineTest, RoundTripScalesByNAndLeavesSineZeroAlone)
{
    const int n = 256;
    FFTengine fft(n);
    SpectrumHolder spec(n / 2);
    spec.s.sine[0] = 123.0f;
    // A signal with no Nyquist component: lines 0..N/2-1 only.
    std::vector<float> x(n), y(n);
    for (int j = 0; j < n; ++j)
        x[j] = 0.3f + std::sin(2 * M_PI * 3 * j / n) - 0.2f * std::cos(2 * M_PI * 100 * j / n + 0.4);
    fft.forward(x.data(), spec.s);
    EXPECT_EQ(spec.s.sine[0], 123.0f);
    fft.inverse(spec.s, y.data());
    for (int j = 0; j < n; ++j)
        ASSERT_NEAR(y[j], n * x[j], 1e-3) << "sample " << j;
}

TEST(FFTengineTest, AllocspectrumZeroesAndFreespectrumClears)
{
    Spectrum s;
    allocspectrum(&s, 16);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(s.cosine[i], 0.0f);
        EXPECT_EQ(s.sine[i], 0.0f);
    }
    freespectrum(&s);
    EXPECT_EQ(s.cosine, nullptr);
    EXPECT_EQ(s.sine, nullptr);
    freespectrum(&s); // a second release is harmless
}

// Engines are made on the host's threads and the GUI thread at once; the
// planner must not be entered twice (the sanitizer build catches a race that
// corrupts its state).
TEST(FFTengineTest, EnginesMadeOnSeveralThreadsAllWork)
{
    std::vector<std::thread> threads;
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &failures] {
            for (int round = 0; round < 20; ++round) {
                const int n = 64 << (round % 4);
                auto fft = std::make_unique<FFTengine>(n);
                SpectrumHolder spec(n / 2);
                std::vector<float> x(n, 0.0f), y(n);
                x[1] = 1.0f;
                fft->forward(x.data(), spec.s);
                fft->inverse(spec.s, y.data());
                if (std::fabs(y[1] - (n - 1)) > 1e-3)
                    ++failures[t];
            }
        });
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}
