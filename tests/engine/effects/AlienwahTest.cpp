// Alienwah: the comb of rotating echoes that an impulse makes (delay,
// feedback and phase), the rotation that depth and stereo give a still LFO,
// the LFO's sweep of the rotation recovered block by block, cross-feed, the
// delay change that empties the lines, the presets' halved volume in a
// system slot, and every parameter value of every preset for finite,
// denormal-free output.

#include "engine/effects/Alienwah.h"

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

class AlienwahTest : public ::testing::Test {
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

    std::unique_ptr<Alienwah> make(int block, bool insertion = true)
    {
        synth_sample_rate = 44100;
        synth_buffer_size = block;
        wl.assign(block, 0.0f);
        wr.assign(block, 0.0f);
        return std::make_unique<Alienwah>(insertion, wl.data(), wr.data(), nullptr);
    }

    void render(Alienwah& fx, std::vector<float> inl, std::vector<float> inr, std::vector<float>& outl,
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

    // A still LFO (frequency 0: both sides hold their starting value), no
    // cross-feed; one silent block so that the previous block's rotation is
    // the new one too.
    void still(Alienwah& fx, int pan, int depth, int stereo, int fb, int delay, int phase)
    {
        const unsigned char row[Alienwah::kParams] = {127,
                                                      (unsigned char)pan,
                                                      0,
                                                      0,
                                                      0,
                                                      (unsigned char)stereo,
                                                      (unsigned char)depth,
                                                      (unsigned char)fb,
                                                      (unsigned char)delay,
                                                      0,
                                                      (unsigned char)phase};
        for (int n = 0; n < Alienwah::kParams; ++n)
            fx.setparam(n, row[n]);
        std::vector<float> l, r;
        render(fx, std::vector<float>(synth_buffer_size, 0.0f), {}, l, r);
    }

    std::vector<float> wl, wr;
    int savedrate = 0, savedsize = 0;
};

// sqrt(|v - 64|/64.1), at least 0.4, negative below 64.
double feedback(int v)
{
    double fb = std::sqrt(std::fabs((v - 64) / 64.1));
    fb = std::max(fb, 0.4);
    return v < 64 ? -fb : fb;
}

double lfohz(int f)
{
    return (std::pow(2.0, f * 10.0 / 127.0) - 1.0) * 0.03;
}

TEST_F(AlienwahTest, ImpulseMakesEchoesEveryDelayRotatedByThePhase)
{
    // Echo k of an impulse, D samples apart: the real part of
    // (1 - |fb|)·(fb·e^(iφ))^k, lifted by 10·(fb + 0.1); nothing between.
    const struct {
        int delay, fb, phase;
        int length; // samples per echo
    } cases[] = {{25, 105, 64, 25}, {1, 64, 96, 1},  {127, 0, 0, 100}, {100, 0, 127, 100},
                 {17, 30, 42, 17},  {0, 127, 80, 1}, {47, 11, 86, 47}};
    for (const auto& c : cases) {
        SCOPED_TRACE("delay " + std::to_string(c.delay) + " fb " + std::to_string(c.fb) + " phase " +
                     std::to_string(c.phase));
        auto fx = make(128);
        still(*fx, 127, 0, 64, c.fb, c.delay, c.phase);
        EXPECT_EQ(fx->getparam(8), std::min(c.delay, 100));
        std::vector<float> in(40 * 100 + 128, 0.0f), l, r;
        in[0] = 1.0f;
        render(*fx, in, {}, l, r);

        const double fb = feedback(c.fb), phi = (c.phase - 64) / 64.0 * M_PI;
        const double lift = 10.0 * (fb + 0.1);
        for (int n = 0; n < 40 * c.length; ++n) {
            double expected = 0.0;
            if (n % c.length == 0) {
                const int k = n / c.length;
                expected = (1.0 - std::fabs(fb)) * std::pow(fb, k) * std::cos(k * phi) * lift;
            }
            ASSERT_NEAR(l[n], expected, 2e-5) << "sample " << n;
            ASSERT_EQ(r[n], 0.0f) << "sample " << n; // panning 127: nothing enters on the right
        }
    }
}

TEST_F(AlienwahTest, DepthAndStereoSetTheRotationOfEachSide)
{
    // A still LFO sits at phase 0 on the left (value 1) and at the stereo
    // offset on the right; the rotation angle is lfo·depth·2π (phase 64
    // adds nothing), so the first echo carries cos of that angle.
    const struct {
        int depth, stereo;
    } cases[] = {{127, 64}, {64, 96}, {32, 0}, {100, 127}, {0, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE("depth " + std::to_string(c.depth) + " stereo " + std::to_string(c.stereo));
        const int delay = 10, fbv = 120;
        auto fx = make(64);
        still(*fx, 64, c.depth, c.stereo, fbv, delay, 64);
        std::vector<float> in(256, 0.0f), l, r;
        in[0] = 1.0f;
        render(*fx, in, in, l, r);

        const double fb = feedback(fbv), lift = 10.0 * (fb + 0.1), d = c.depth / 127.0;
        const double lfor = (std::cos(2.0 * M_PI * (c.stereo - 64) / 127.0) + 1.0) / 2.0;
        const double anglel = d * 2.0 * M_PI, angler = lfor * d * 2.0 * M_PI;
        for (int k = 0; k < 5; ++k) {
            SCOPED_TRACE("echo " + std::to_string(k));
            const double el = (1.0 - fb) * (64.0 / 127.0) * std::pow(fb, k) * std::cos(k * anglel) * lift;
            const double er = (1.0 - fb) * (63.0 / 127.0) * std::pow(fb, k) * std::cos(k * angler) * lift;
            EXPECT_NEAR(l[k * delay], el, 1e-5);
            EXPECT_NEAR(r[k * delay], er, 1e-5);
        }
    }
}

TEST_F(AlienwahTest, LfoTurnsTheRotationAtItsRate)
{
    // One-sample line, an impulse at the start of each long block: the
    // second output sample carries cos(lfo·depth·2π) of block k-1's LFO value
    // (the rotation glides from it by 1/N per sample). With depth under 64
    // the angle stays below π, so the LFO value is read back through acos and
    // must follow (cos(2π·k·step) + 1)/2, step = f·N/SR.
    const int block = 4096, freqv = 54, depthv = 63, fbv = 64;
    auto fx = make(block);
    still(*fx, 127, depthv, 64, fbv, 1, 64);
    fx->setparam(2, freqv);
    const int blocks = 40;
    std::vector<float> in((size_t)blocks * block, 0.0f), l, r;
    for (int k = 0; k < blocks; ++k)
        in[(size_t)k * block] = 1.0f;
    render(*fx, in, {}, l, r);

    const double fb = feedback(fbv), lift = 10.0 * (fb + 0.1), d = depthv / 127.0;
    const double step = lfohz(freqv) * block / 44100.0;
    for (int k = 2; k < blocks; ++k) {
        SCOPED_TRACE("block " + std::to_string(k));
        const double c = l[(size_t)k * block + 1] / ((1.0 - fb) * fb * lift);
        const double lfo = std::acos(std::clamp(c, -1.0, 1.0)) / (d * 2.0 * M_PI);
        // The warm-up block took the LFO's first value, so block k shows k-1.
        const double expected = (std::cos(2.0 * M_PI * (k - 1) * step) + 1.0) / 2.0;
        EXPECT_NEAR(lfo, expected, 5e-3);
    }
}

TEST_F(AlienwahTest, CrossFeedMixesTheTwoSides)
{
    const int delay = 5, fbv = 64;
    for (int cross : {0, 40, 127}) {
        SCOPED_TRACE("cross " + std::to_string(cross));
        auto fx = make(64);
        still(*fx, 127, 0, 64, fbv, delay, 64);
        fx->setparam(9, (unsigned char)cross);
        std::vector<float> in(64, 0.0f), l, r;
        in[0] = 1.0f;
        render(*fx, in, {}, l, r);
        const double fb = feedback(fbv), c = cross / 127.0;
        const double first = (1.0 - fb) * 10.0 * (fb + 0.1);
        EXPECT_NEAR(l[0], first * (1.0 - c), 1e-6);
        EXPECT_NEAR(r[0], first * c, 1e-6);
        EXPECT_NEAR(l[delay], first * fb * (1.0 - c), 1e-6);
        EXPECT_NEAR(r[delay], first * fb * c, 1e-6);
    }
}

TEST_F(AlienwahTest, DelayChangeEmptiesTheLines)
{
    auto fx = make(64);
    still(*fx, 64, 60, 80, 120, 60, 50);
    std::vector<float> loud(256), l, r;
    for (size_t i = 0; i < loud.size(); ++i)
        loud[i] = (float)std::sin(i * 0.2);
    render(*fx, loud, loud, l, r);
    ASSERT_GT(std::fabs(l.back()) + std::fabs(r.back()), 1e-3f);

    fx->setparam(8, 20);
    render(*fx, std::vector<float>(256, 0.0f), {}, l, r);
    for (size_t i = 0; i < l.size(); ++i) {
        ASSERT_EQ(l[i], 0.0f) << i;
        ASSERT_EQ(r[i], 0.0f) << i;
    }
}

TEST_F(AlienwahTest, PresetsHalveTheirVolumeInASystemSlot)
{
    const int volumes[Alienwah::kPresets] = {127, 127, 127, 93};
    for (bool insertion : {true, false}) {
        for (int n = 0; n < Alienwah::kPresets; ++n) {
            SCOPED_TRACE(std::string(insertion ? "insertion" : "system") + " preset " + std::to_string(n));
            auto fx = make(64, insertion);
            fx->selectpreset((unsigned char)n);
            const int v = insertion ? volumes[n] : volumes[n] / 2;
            EXPECT_EQ(fx->preset, n);
            EXPECT_EQ(fx->getparam(0), v);
            EXPECT_FLOAT_EQ(fx->outvolume, v / 127.0f);
            EXPECT_FLOAT_EQ(fx->volume, insertion ? v / 127.0f : 1.0f);
        }
    }
    auto fx = make(64, false);
    fx->selectpreset(255);
    EXPECT_EQ(fx->preset, Alienwah::kPresets - 1);
    EXPECT_EQ(fx->getparam(0), 46);
    EXPECT_EQ(fx->getparam(8), 47); // "Alienwah 4"
    fx->setparam(11, 50);
    EXPECT_EQ(fx->getparam(11), 0);
}

TEST_F(AlienwahTest, EveryValueOfEveryParameterGivesFiniteOutput)
{
    auto fx = make(64);
    std::vector<float> loud(64), l, r;
    for (int i = 0; i < 64; ++i)
        loud[i] = (i % 2 ? 1.0f : -1.0f) * (i % 7 ? 1.0f : 0.5f);
    std::vector<float> loudsilence = loud;
    loudsilence.resize(3 * 64, 0.0f);
    for (int p = 0; p < Alienwah::kPresets; ++p) {
        for (int npar = 0; npar < Alienwah::kParams; ++npar) {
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

TEST_F(AlienwahTest, SilenceAfterLoudInputDecaysToZeroWithoutDenormals)
{
    // The strongest feedback of either sign on the shortest and the longest
    // line, with a moving rotation.
    const struct {
        int fb, delay;
    } cases[] = {{0, 1}, {127, 1}, {0, 8}, {20, 100}, {127, 37}};
    for (const auto& c : cases) {
        SCOPED_TRACE("fb " + std::to_string(c.fb) + " delay " + std::to_string(c.delay));
        auto fx = make(256);
        fx->selectpreset(0);
        fx->setparam(7, (unsigned char)c.fb);
        fx->setparam(8, (unsigned char)c.delay);
        fx->setparam(9, 30);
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

TEST_F(AlienwahTest, SlotMakesAnAlienwahHoldingItsFirstPreset)
{
    synth_sample_rate = 44100;
    synth_buffer_size = 64;
    EffectMgr slot(0, nullptr);
    slot.selecteffect(5);
    ASSERT_NE(dynamic_cast<Alienwah*>(slot.effect.get()), nullptr);
    EXPECT_EQ(slot.presetindex(), 0);
    EXPECT_EQ(slot.getparam(0), 63); // "Alienwah 1", halved in a system slot
    EXPECT_EQ(slot.getparam(8), 25);
    std::vector<float> l(64, 0.5f), r(64, -0.5f);
    slot.process(l.data(), r.data());
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i]));
}

TEST_F(AlienwahTest, BytesAbove127ActAs127)
{
    // A learned control whose stored range reaches past 127 sends such
    // bytes; past 127 the feedback took the loop gain above unity.
    for (int npar = 0; npar < Alienwah::kParams; ++npar)
        for (int big : {128, 255}) {
            SCOPED_TRACE("parameter " + std::to_string(npar) + " = " + std::to_string(big));
            std::vector<float> out[2];
            int stored[2];
            for (int run = 0; run < 2; ++run) {
                mrv::seedRandom(1);
                auto fx = make(256);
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
