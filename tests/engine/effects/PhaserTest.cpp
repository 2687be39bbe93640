// Phaser: the all-pass chain against its closed-form impulse response (stage
// count and coefficient from depth and phase), the LFO's sweep of the
// coefficient recovered block by block, feedback and cross-feed without
// stages, the stage change that empties the chain, the presets, and every
// parameter value of every preset for finite, denormal-free output.

#include "engine/effects/Phaser.h"

#include "engine/core/globals.h"
#include "engine/effects/EffectMgr.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

class PhaserTest : public ::testing::Test {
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

    std::unique_ptr<Phaser> make(int rate, int block, bool insertion = true)
    {
        synth_sample_rate = rate;
        synth_buffer_size = block;
        wl.assign(block, 0.0f);
        wr.assign(block, 0.0f);
        return std::make_unique<Phaser>(insertion, wl.data(), wr.data(), nullptr);
    }

    void render(Phaser& fx, std::vector<float> inl, std::vector<float> inr, std::vector<float>& outl,
                std::vector<float>& outr)
    {
        const int n = synth_buffer_size;
        const size_t len = (std::max(inl.size(), inr.size()) + n - 1) / n * n;
        inl.resize(len, 0.0f);
        inr.resize(len, 0.0f);
        outl.assign(len, 0.0f);
        outr.assign(len, 0.0f);
        for (size_t b = 0; b < len; b += n) {
            fx.process(inl.data() + b, inr.data() + b);
            std::copy(wl.begin(), wl.end(), outl.begin() + b);
            std::copy(wr.begin(), wr.end(), outr.begin() + b);
        }
    }

    // A fixed coefficient 1 - phase/127 (depth 0), no feedback or cross-feed,
    // the left input at full gain; one silent block so that the previous
    // block's coefficient is the new one too.
    void fixedgain(Phaser& fx, int phase, int stages)
    {
        fx.setparam(1, 127);
        fx.setparam(6, 0);
        fx.setparam(7, 64);
        fx.setparam(8, (unsigned char)stages);
        fx.setparam(9, 0);
        fx.setparam(10, 0);
        fx.setparam(11, (unsigned char)phase);
        std::vector<float> l, r;
        render(fx, std::vector<float>(synth_buffer_size, 0.0f), {}, l, r);
    }

    std::vector<float> wl, wr;
    int savedrate = 0, savedsize = 0;
};

// Impulse response of `sections` first-order all-passes (z^-1 - g)/(1 - g z^-1),
// each h[0] = -g, h[n] = (1 - g^2) g^(n-1), convolved.
std::vector<double> allpasschain(double g, int sections, size_t len)
{
    std::vector<double> one(len, 0.0), h(len, 0.0);
    one[0] = -g;
    for (size_t n = 1; n < len; ++n)
        one[n] = (1.0 - g * g) * std::pow(g, (double)n - 1.0);
    h[0] = 1.0;
    for (int s = 0; s < sections; ++s) {
        std::vector<double> next(len, 0.0);
        for (size_t n = 0; n < len; ++n)
            for (size_t k = 0; k <= n; ++k)
                next[n] += h[k] * one[n - k];
        h.swap(next);
    }
    return h;
}

double lfohz(int f)
{
    return (std::pow(2.0, f * 10.0 / 127.0) - 1.0) * 0.03;
}

TEST_F(PhaserTest, ChainMatchesTheClosedFormAllPassResponse)
{
    // Two all-pass sections per stage, at most 11 stages; phase 127 with
    // depth 0 is a coefficient of 0, a pure delay of 2·stages samples, and
    // phase 0 a coefficient of 1, which passes the impulse unchanged.
    const struct {
        int phase;
        int stages;
        int stored;
    } cases[] = {{127, 0, 0}, {127, 1, 1}, {127, 5, 5}, {127, 20, 11}, {127, 127, 11},
                 {64, 1, 1},  {32, 3, 3},  {100, 2, 2}, {0, 4, 4},     {90, 11, 11}};
    for (const auto& c : cases) {
        SCOPED_TRACE("phase " + std::to_string(c.phase) + " stages " + std::to_string(c.stages));
        auto fx = make(44100, 128);
        fixedgain(*fx, c.phase, c.stages);
        EXPECT_EQ(fx->getparam(8), c.stored);
        std::vector<float> in(512, 0.0f), l, r;
        in[0] = 1.0f;
        render(*fx, in, {}, l, r);
        const std::vector<double> ref = allpasschain(1.0 - c.phase / 127.0, 2 * c.stored, 256);
        for (size_t n = 0; n < ref.size(); ++n)
            ASSERT_NEAR(l[n], ref[n], 2e-5) << "sample " << n;
    }
}

TEST_F(PhaserTest, LfoSweepsTheCoefficientAtItsRate)
{
    // One stage, an impulse at the start of each long block: the first
    // output sample of block k is pan·g², g being block k-1's coefficient
    // 1 - phase·(1 - depth) - (1 - phase)·depth·e^(2·lfo - 2). Inverting it
    // gives the LFO value, which must follow (cos(2π·k·step) + 1)/2 with
    // step = f·N/SR, the right side shifted by (stereo - 64)/127 cycle.
    const int rate = 44100, block = 4096, freqv = 54, stereov = 96;
    const struct {
        int depth, phase;
    } cases[] = {{127, 0}, {90, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE("depth " + std::to_string(c.depth) + " phase " + std::to_string(c.phase));
        mrv::seedRandom(1);
        auto fx = make(rate, block);
        fx->setparam(1, 64);
        fx->setparam(2, freqv);
        fx->setparam(3, 0);
        fx->setparam(4, 0);
        fx->setparam(5, stereov);
        fx->setparam(6, (unsigned char)c.depth);
        fx->setparam(7, 64);
        fx->setparam(8, 1);
        fx->setparam(9, 0);
        fx->setparam(10, 0);
        fx->setparam(11, (unsigned char)c.phase);

        const int blocks = 40;
        std::vector<float> in((size_t)blocks * block, 0.0f), l, r;
        for (int k = 0; k < blocks; ++k)
            in[(size_t)k * block] = 1.0f;
        render(*fx, in, in, l, r);

        const double d = c.depth / 127.0, p = c.phase / 127.0;
        const double step = lfohz(freqv) * block / rate;
        const double offset = (stereov - 64) / 127.0;
        auto lfoof = [&](double out, double pan) {
            const double g = std::sqrt(std::max(out / pan, 0.0));
            const double e = (1.0 - p * (1.0 - d) - g) / ((1.0 - p) * d);
            return (std::log(e) + 2.0) / 2.0;
        };
        for (int k = 1; k < blocks; ++k) {
            SCOPED_TRACE("block " + std::to_string(k));
            const double lfol = lfoof(l[(size_t)k * block], 64.0 / 127.0);
            const double lfor = lfoof(r[(size_t)k * block], 63.0 / 127.0);
            EXPECT_NEAR(lfol, (std::cos(2.0 * M_PI * (k - 1) * step) + 1.0) / 2.0, 2e-3);
            EXPECT_NEAR(lfor, (std::cos(2.0 * M_PI * ((k - 1) * step + offset)) + 1.0) / 2.0, 2e-3);
        }
    }
}

TEST_F(PhaserTest, WithoutStagesFeedbackAndCrossFeedShapeTheInput)
{
    // No all-pass stages: y[n] = x[n]·pan + fb·y[n-1] before the cross-feed;
    // an impulse on the left gives (1 - cross)·pan·fb^n on the left and
    // cross·pan·fb^n on the right, negated when subtracting.
    const struct {
        int fb, cross, sub, pan;
    } cases[] = {{64, 0, 0, 127}, {127, 0, 0, 127}, {0, 0, 0, 127}, {96, 127, 0, 100}, {30, 40, 1, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE("fb " + std::to_string(c.fb) + " cross " + std::to_string(c.cross) + " sub " +
                     std::to_string(c.sub) + " pan " + std::to_string(c.pan));
        auto fx = make(44100, 64);
        fixedgain(*fx, 127, 0);
        fx->setparam(1, (unsigned char)c.pan);
        fx->setparam(7, (unsigned char)c.fb);
        fx->setparam(9, (unsigned char)c.cross);
        fx->setparam(10, (unsigned char)c.sub);
        std::vector<float> in(256, 0.0f), l, r;
        in[0] = 1.0f;
        render(*fx, in, {}, l, r);
        // Feedback is taken after the cross-feed, so the loop gain on a side
        // is fb·(1 - cross) plus what returns from the other side; with an
        // impulse on one side the pair (left, right) evolves by the matrix
        // fb·[[1 - c, c], [c, 1 - c]] on the fed-back values.
        const double fb = (c.fb - 64) / 64.1, cross = c.cross / 127.0, pan = c.pan / 127.0;
        const double sign = c.sub ? -1.0 : 1.0;
        double inl = pan, inr = 0.0;
        for (int n = 0; n < 200; ++n) {
            const double yl = inl * (1.0 - cross) + inr * cross;
            const double yr = inr * (1.0 - cross) + inl * cross;
            ASSERT_NEAR(l[n], sign * yl, 1e-5) << "sample " << n;
            ASSERT_NEAR(r[n], sign * yr, 1e-5) << "sample " << n;
            inl = yl * fb;
            inr = yr * fb;
        }
    }
}

TEST_F(PhaserTest, StageChangeEmptiesTheChainAndTheFeedback)
{
    auto fx = make(44100, 64);
    fixedgain(*fx, 20, 6);
    fx->setparam(7, 120);
    std::vector<float> loud(256), l, r;
    for (size_t i = 0; i < loud.size(); ++i)
        loud[i] = (float)std::sin(i * 0.2);
    render(*fx, loud, loud, l, r);
    ASSERT_GT(std::fabs(l.back()), 1e-3f);

    fx->setparam(8, 3);
    render(*fx, std::vector<float>(256, 0.0f), {}, l, r);
    for (size_t i = 0; i < l.size(); ++i) {
        ASSERT_EQ(l[i], 0.0f) << i;
        ASSERT_EQ(r[i], 0.0f) << i;
    }
}

TEST_F(PhaserTest, PresetsKeepTheirVolumeInBothSlotKindsAndStopAtTheLast)
{
    const int volumes[Phaser::kPresets] = {64, 64, 64, 39, 64, 64};
    for (bool insertion : {true, false}) {
        for (int n = 0; n < Phaser::kPresets; ++n) {
            SCOPED_TRACE(std::string(insertion ? "insertion" : "system") + " preset " + std::to_string(n));
            auto fx = make(44100, 64, insertion);
            fx->selectpreset((unsigned char)n);
            EXPECT_EQ(fx->preset, n);
            EXPECT_EQ(fx->getparam(0), volumes[n]);
            EXPECT_FLOAT_EQ(fx->outvolume, volumes[n] / 127.0f);
            EXPECT_FLOAT_EQ(fx->volume, insertion ? volumes[n] / 127.0f : 1.0f);
        }
    }
    auto fx = make(44100, 64);
    fx->selectpreset(99);
    EXPECT_EQ(fx->preset, Phaser::kPresets - 1);
    EXPECT_EQ(fx->getparam(3), 100); // "Phaser 6"
    EXPECT_EQ(fx->getparam(8), 3);
    fx->setparam(12, 50);
    EXPECT_EQ(fx->getparam(12), 0);
    fx->setparam(10, 4);
    EXPECT_EQ(fx->getparam(10), 1);
}

TEST_F(PhaserTest, EveryValueOfEveryParameterGivesFiniteOutput)
{
    auto fx = make(44100, 64);
    std::vector<float> loud(64), l, r;
    for (int i = 0; i < 64; ++i)
        loud[i] = (i % 2 ? 1.0f : -1.0f) * (i % 7 ? 1.0f : 0.5f);
    std::vector<float> loudsilence = loud;
    loudsilence.resize(3 * 64, 0.0f);
    for (int p = 0; p < Phaser::kPresets; ++p) {
        for (int npar = 0; npar < Phaser::kParams; ++npar) {
            for (int v = 0; v <= 127; ++v) {
                fx->selectpreset((unsigned char)p);
                fx->setparam(npar, (unsigned char)v);
                render(*fx, loudsilence, loud, l, r);
                for (size_t i = 0; i < l.size(); ++i) {
                    if (!std::isfinite(l[i]) || !std::isfinite(r[i]) || std::fabs(l[i]) > 1000.0f ||
                        std::fabs(r[i]) > 1000.0f)
                        FAIL() << "preset " << p << " parameter " << npar << " value " << v << " sample "
                               << i;
                }
            }
        }
    }
}

TEST_F(PhaserTest, SilenceAfterLoudInputDecaysToZeroWithoutDenormals)
{
    // The strongest feedback of either sign through all stages and through
    // one, with a fixed and a moving coefficient: the tail must reach zero
    // without passing through the denormal range.
    const struct {
        int fb, stages, depth, phase;
    } cases[] = {{0, 11, 64, 127}, {127, 11, 64, 127}, {127, 1, 110, 20}, {0, 2, 127, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE("feedback " + std::to_string(c.fb) + " stages " + std::to_string(c.stages) + " depth " +
                     std::to_string(c.depth) + " phase " + std::to_string(c.phase));
        auto fx = make(44100, 256);
        fx->selectpreset(0);
        fx->setparam(6, (unsigned char)c.depth);
        fx->setparam(7, (unsigned char)c.fb);
        fx->setparam(8, (unsigned char)c.stages);
        fx->setparam(9, 30);
        fx->setparam(11, (unsigned char)c.phase);
        std::vector<float> loud(256), silence(256, 0.0f), l, r;
        for (int i = 0; i < 256; ++i)
            loud[i] = (float)std::sin(i * 0.3);
        render(*fx, loud, loud, l, r);
        // Up to a minute of silence, until a whole block is zero.
        bool silent = false;
        for (int b = 0; b < 60 * 44100 / 256 && !silent; ++b) {
            render(*fx, silence, silence, l, r);
            silent = true;
            for (size_t i = 0; i < l.size(); ++i) {
                ASSERT_NE(std::fpclassify(l[i]), FP_SUBNORMAL) << "block " << b << " sample " << i;
                ASSERT_NE(std::fpclassify(r[i]), FP_SUBNORMAL) << "block " << b << " sample " << i;
                silent = silent && l[i] == 0.0f && r[i] == 0.0f;
            }
        }
        EXPECT_TRUE(silent);
    }
}

TEST_F(PhaserTest, SlotMakesAPhaserHoldingItsFirstPreset)
{
    synth_sample_rate = 44100;
    synth_buffer_size = 64;
    EffectMgr slot(0, nullptr);
    slot.selecteffect(4);
    ASSERT_NE(dynamic_cast<Phaser*>(slot.effect.get()), nullptr);
    EXPECT_EQ(slot.presetindex(), 0);
    EXPECT_EQ(slot.getparam(6), 110); // "Phaser 1"
    EXPECT_EQ(slot.getparam(11), 20);
    std::vector<float> l(64, 0.5f), r(64, -0.5f);
    slot.process(l.data(), r.data());
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i]));
}

TEST_F(PhaserTest, BytesAbove127ActAs127)
{
    // A learned control whose stored range reaches past 127 sends such
    // bytes; past 127 the feedback, and the cross-feed inside the loop, took the
    // loop gain above unity.
    for (int npar = 0; npar < Phaser::kParams; ++npar)
        for (int big : {128, 255}) {
            SCOPED_TRACE("parameter " + std::to_string(npar) + " = " + std::to_string(big));
            std::vector<float> out[2];
            int stored[2];
            for (int run = 0; run < 2; ++run) {
                mrv::seedRandom(1);
                auto fx = make(44100, 256);
                fx->setparam(npar, (unsigned char)(run == 0 ? 127 : big));
                stored[run] = fx->getparam(npar);
                std::vector<float> inl(16 * synth_buffer_size), inr(inl.size()), l, r;
                for (size_t i = 0; i < inl.size(); ++i) {
                    inl[i] = mrv::random() / 16384.0f - 1.0f;
                    inr[i] = -inl[i] * 0.5f;
                }
                render(*fx, inl, inr, l, r);
                out[run] = l;
                out[run].insert(out[run].end(), r.begin(), r.end());
            }
            EXPECT_EQ(stored[1], stored[0]);
            for (size_t i = 0; i < out[0].size(); ++i)
                ASSERT_EQ(out[1][i], out[0][i]) << "sample " << i;
        }
}

} // namespace
