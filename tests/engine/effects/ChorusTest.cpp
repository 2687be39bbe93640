// Chorus: the delay that parameters 6, 7 and 10 give, measured with an
// impulse; the feedback loop; cross-feed, panning and subtraction; the LFO's
// sweep of the delay recovered from a ramp; the presets in both slot kinds;
// and every parameter value of every preset for finite, denormal-free output.

#include "engine/effects/Chorus.h"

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

class ChorusTest : public ::testing::Test {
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

    std::unique_ptr<Chorus> make(int rate, int block, bool insertion = true)
    {
        synth_sample_rate = rate;
        synth_buffer_size = block;
        wl.assign(block, 0.0f);
        wr.assign(block, 0.0f);
        return std::make_unique<Chorus>(insertion, wl.data(), wr.data(), nullptr);
    }

    // Runs whole blocks of the two inputs (padded with silence) and returns
    // the wet outputs.
    void render(Chorus& fx, std::vector<float> inl, std::vector<float> inr, std::vector<float>& outl,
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

    // A plain delay: no LFO depth, no feedback, no cross-feed, the left
    // output at full gain; and one silent block so that the block's start
    // and end delays both hold the new setting.
    void plaindelay(Chorus& fx, int delay, int flange)
    {
        fx.setparam(1, 127);
        fx.setparam(6, 0);
        fx.setparam(7, (unsigned char)delay);
        fx.setparam(8, 64);
        fx.setparam(9, 0);
        fx.setparam(10, (unsigned char)flange);
        fx.setparam(11, 0);
        std::vector<float> l, r;
        render(fx, std::vector<float>(synth_buffer_size, 0.0f), {}, l, r);
    }

    std::vector<float> wl, wr;
    int savedrate = 0, savedsize = 0;
};

// (10^(2v/127) - 1) ms.
double delayseconds(int v)
{
    return (std::pow(10.0, 2.0 * v / 127.0) - 1.0) / 1000.0;
}
// (8^(2v/127) - 1) ms.
double depthseconds(int v)
{
    return (std::pow(8.0, 2.0 * v / 127.0) - 1.0) / 1000.0;
}
// (2^(10f/127) - 1) * 0.03 Hz.
double lfohz(int f)
{
    return (std::pow(2.0, f * 10.0 / 127.0) - 1.0) * 0.03;
}

struct DelayCase {
    int rate;
    int block;
    int delay;  // parameter 7
    int flange; // parameter 10
    double seconds;
};

TEST_F(ChorusTest, ImpulseArrivesOneSampleAfterTheSetDelay)
{
    // The write position advances before the read, so the delay heard is
    // the set one plus a sample, split linearly between two samples.
    const DelayCase cases[] = {
        {44100, 256, 0, 0, 0.0},
        {44100, 256, 30, 0, delayseconds(30)},
        {44100, 64, 64, 0, delayseconds(64)},
        {48000, 128, 100, 0, delayseconds(100)},
        {96000, 256, 127, 0, delayseconds(127)},
        {22050, 32, 77, 0, delayseconds(77)},
        {44100, 256, 127, 1, 0.0}, // flange mode: no delay whatever the setting
    };
    for (const DelayCase& c : cases) {
        SCOPED_TRACE("rate " + std::to_string(c.rate) + " block " + std::to_string(c.block) + " delay " +
                     std::to_string(c.delay) + " flange " + std::to_string(c.flange));
        auto fx = make(c.rate, c.block);
        plaindelay(*fx, c.delay, c.flange);
        if (c.flange) // flange mode ignores the depth too
            fx->setparam(6, 127);
        std::vector<float> in((size_t)(0.12 * c.rate), 0.0f), l, r;
        in[0] = 1.0f;
        render(*fx, in, in, l, r);

        const double arrival = c.seconds * c.rate + 1.0;
        const size_t k = (size_t)std::floor(arrival);
        const double frac = arrival - k;
        EXPECT_NEAR(l[k], 1.0 - frac, 2e-3);
        EXPECT_NEAR(l[k + 1], frac, 2e-3);
        double elsewhere = 0.0;
        for (size_t i = 0; i < l.size(); ++i)
            if (i != k && i != k + 1)
                elsewhere += std::fabs(l[i]);
        EXPECT_LT(elsewhere, 1e-5);
        // Panning 127 leaves nothing on the right.
        for (float v : r)
            ASSERT_EQ(v, 0.0f);
    }
}

TEST_F(ChorusTest, FeedbackRecirculatesAtTheMappedGain)
{
    // In flange mode the loop is one sample long: the k-th output sample
    // of an impulse is fb^(k-1), fb = (v - 64)/64.1.
    const struct {
        int v;
        double fb;
    } cases[] = {{64, 0.0}, {127, 63.0 / 64.1}, {0, -64.0 / 64.1}, {96, 32.0 / 64.1}};
    for (const auto& c : cases) {
        SCOPED_TRACE("feedback " + std::to_string(c.v));
        auto fx = make(44100, 64);
        plaindelay(*fx, 0, 1);
        fx->setparam(8, (unsigned char)c.v);
        std::vector<float> in(256, 0.0f), l, r;
        in[0] = 1.0f;
        render(*fx, in, {}, l, r);
        EXPECT_EQ(l[0], 0.0f);
        for (int k = 1; k < 200; ++k)
            ASSERT_NEAR(l[k], std::pow(c.fb, k - 1), 1e-4) << "sample " << k;
    }
}

TEST_F(ChorusTest, CrossFeedPanningAndSubtractionShapeTheTwoOutputs)
{
    // An impulse on the left only, one sample of delay: the left output
    // carries (1 - cross)·pan, the right cross·(1 - pan), both negated when
    // subtracting.
    const struct {
        int cross, sub, pan;
    } cases[] = {{0, 0, 127}, {127, 0, 0}, {64, 0, 64}, {64, 1, 64}, {32, 5, 100}, {0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE("cross " + std::to_string(c.cross) + " sub " + std::to_string(c.sub) + " pan " +
                     std::to_string(c.pan));
        auto fx = make(44100, 64);
        plaindelay(*fx, 0, 1);
        fx->setparam(9, (unsigned char)c.cross);
        fx->setparam(11, (unsigned char)c.sub);
        fx->setparam(1, (unsigned char)c.pan);
        EXPECT_EQ(fx->getparam(11), c.sub ? 1 : 0);
        std::vector<float> in(64, 0.0f), l, r;
        in[0] = 1.0f;
        render(*fx, in, {}, l, r);
        const double sign = c.sub ? -1.0 : 1.0;
        const double cross = c.cross / 127.0, pan = c.pan / 127.0;
        EXPECT_NEAR(l[1], sign * (1.0 - cross) * pan, 1e-6);
        EXPECT_NEAR(r[1], sign * cross * (1.0 - pan), 1e-6);
        EXPECT_EQ(l[0], 0.0f);
        EXPECT_EQ(l[2], 0.0f);
    }
}

TEST_F(ChorusTest, LfoSweepsTheDelayBetweenDelayAndDelayPlusDepthAtItsRate)
{
    // A ramp x[m] = c·m through the line comes out as c·(n - 1 - D(n)),
    // exactly under linear interpolation, so D(n) is read back sample by
    // sample. The sine LFO moves it between delay and delay + depth, with
    // the LFO's period; the right side leads by the stereo offset.
    const int rate = 44100, block = 256;
    const int delayv = 40, depthv = 80, freqv = 60, stereov = 96;
    auto fx = make(rate, block);
    plaindelay(*fx, delayv, 0);
    fx->setparam(1, 64);
    fx->setparam(2, freqv);
    fx->setparam(3, 0);
    fx->setparam(4, 0);
    fx->setparam(5, stereov);
    fx->setparam(6, depthv);

    const double c = 1e-4;
    const size_t len = (size_t)(4.0 * rate);
    std::vector<float> in(len), l, r;
    for (size_t m = 0; m < len; ++m)
        in[m] = (float)(c * m);
    render(*fx, in, in, l, r);

    const double gl = 64.0 / 127.0, gr = 63.0 / 127.0;
    const double lo = delayseconds(delayv) * rate, hi = (delayseconds(delayv) + depthseconds(depthv)) * rate;
    const double mid = (lo + hi) / 2;
    std::vector<double> upl, upr; // upward crossings of the middle delay
    double minl = 1e9, maxl = -1e9;
    double prevl = 0, prevr = 0;
    for (size_t n = (size_t)(0.1 * rate); n < len; ++n) {
        const double dl = n - 1.0 - l[n] / gl / c;
        const double dr = n - 1.0 - r[n] / gr / c;
        minl = std::min(minl, dl);
        maxl = std::max(maxl, dl);
        if (n > (size_t)(0.1 * rate)) {
            if (prevl < mid && dl >= mid)
                upl.push_back((double)n);
            if (prevr < mid && dr >= mid)
                upr.push_back((double)n);
        }
        prevl = dl;
        prevr = dr;
    }
    EXPECT_NEAR(minl, lo, 1.0);
    EXPECT_NEAR(maxl, hi, 1.0);

    const double period = rate / lfohz(freqv);
    ASSERT_GE(upl.size(), 2u);
    ASSERT_EQ(upl.size(), upr.size());
    const double measured = (upl.back() - upl.front()) / (upl.size() - 1);
    EXPECT_NEAR(measured, period, block);
    // Right phase = left phase + (stereo - 64)/127 of a cycle: it crosses
    // earlier by that fraction (modulo one period).
    const double lead = std::fmod(upl[0] - upr[0] + period, period);
    EXPECT_NEAR(lead, (stereov - 64) / 127.0 * period, 2.0 * block);
}

TEST_F(ChorusTest, PresetsKeepTheirVolumeInBothSlotKindsAndStopAtTheLast)
{
    for (bool insertion : {true, false}) {
        for (int n = 0; n < Chorus::kPresets; ++n) {
            SCOPED_TRACE(std::string(insertion ? "insertion" : "system") + " preset " + std::to_string(n));
            auto fx = make(44100, 64, insertion);
            fx->selectpreset((unsigned char)n);
            EXPECT_EQ(fx->preset, n);
            EXPECT_EQ(fx->getparam(0), 64);
            EXPECT_FLOAT_EQ(fx->outvolume, 64.0f / 127.0f);
            EXPECT_FLOAT_EQ(fx->volume, insertion ? 64.0f / 127.0f : 1.0f);
        }
    }
    auto fx = make(44100, 64);
    fx->selectpreset(200);
    EXPECT_EQ(fx->preset, Chorus::kPresets - 1);
    // "Flange 5": LFO 55, randomness 105, sine, stereo 24, subtract on.
    EXPECT_EQ(fx->getparam(2), 55);
    EXPECT_EQ(fx->getparam(3), 105);
    EXPECT_EQ(fx->getparam(5), 24);
    EXPECT_EQ(fx->getparam(11), 1);
    // Numbers the chorus does not have read 0 and ignore writes; the
    // switches and the LFO kind store 0 or 1.
    fx->setparam(12, 99);
    fx->setparam(-1, 99);
    EXPECT_EQ(fx->getparam(12), 0);
    EXPECT_EQ(fx->getparam(-1), 0);
    fx->setparam(4, 7);
    fx->setparam(10, 9);
    EXPECT_EQ(fx->getparam(4), 1);
    EXPECT_EQ(fx->getparam(10), 1);
}

TEST_F(ChorusTest, DelayBeyondTheLineAfterARateRiseIsCappedAndWarnedOnce)
{
    // The line is sized from the rate at construction (here 2000 samples);
    // a later rise makes the longest settings ask for more than it holds.
    auto fx = make(8000, 64);
    synth_sample_rate = 48000;
    testing::internal::CaptureStderr();
    plaindelay(*fx, 127, 0); // 99 ms: 4752 samples at 48 kHz
    std::vector<float> in(4096, 0.0f), l, r;
    in[0] = 1.0f;
    render(*fx, in, {}, l, r);
    const std::string err = testing::internal::GetCapturedStderr();

    const std::string warning =
        "WARNING: Chorus::getdelay(..) too big delay (see setdelay and setdepth funcs.)\n";
    EXPECT_EQ(err, warning);
    // Capped at the line length less one, heard a sample later.
    EXPECT_NEAR(l[2000], 1.0f, 1e-6);
    for (float v : l)
        ASSERT_TRUE(std::isfinite(v));
}

TEST_F(ChorusTest, EveryValueOfEveryParameterGivesFiniteOutput)
{
    auto fx = make(44100, 64);
    std::vector<float> loud(64), l, r;
    for (int i = 0; i < 64; ++i)
        loud[i] = (i % 2 ? 1.0f : -1.0f) * (i % 7 ? 1.0f : 0.5f);
    std::vector<float> loudsilence = loud;
    loudsilence.resize(3 * 64, 0.0f);
    for (int p = 0; p < Chorus::kPresets; ++p) {
        for (int npar = 0; npar < Chorus::kParams; ++npar) {
            for (int v = 0; v <= 127; ++v) {
                fx->selectpreset((unsigned char)p);
                fx->setparam(npar, (unsigned char)v);
                render(*fx, loudsilence, loud, l, r);
                for (size_t i = 0; i < l.size(); ++i) {
                    if (!std::isfinite(l[i]) || !std::isfinite(r[i]) || std::fabs(l[i]) > 100.0f ||
                        std::fabs(r[i]) > 100.0f)
                        FAIL() << "preset " << p << " parameter " << npar << " value " << v << " sample "
                               << i;
                }
            }
        }
    }
}

TEST_F(ChorusTest, SilenceAfterLoudInputDecaysToZeroWithoutDenormals)
{
    // The longest-ringing loops: one sample long at the largest feedback of
    // either sign. Without the line's flush the tail would run through the
    // denormal range on its way to zero.
    for (int fbv : {0, 127}) {
        SCOPED_TRACE("feedback " + std::to_string(fbv));
        auto fx = make(44100, 256);
        plaindelay(*fx, 0, 1);
        fx->setparam(1, 64);
        fx->setparam(8, (unsigned char)fbv);
        fx->setparam(9, 40);
        std::vector<float> in((size_t)(3.0 * 44100), 0.0f), l, r;
        for (int i = 0; i < 256; ++i)
            in[i] = (float)std::sin(i * 0.3);
        render(*fx, in, in, l, r);
        for (size_t i = 0; i < l.size(); ++i) {
            ASSERT_NE(std::fpclassify(l[i]), FP_SUBNORMAL) << i;
            ASSERT_NE(std::fpclassify(r[i]), FP_SUBNORMAL) << i;
        }
        EXPECT_EQ(l.back(), 0.0f);
        EXPECT_EQ(r.back(), 0.0f);
    }
}

TEST_F(ChorusTest, SlotMakesAChorusHoldingItsFirstPreset)
{
    synth_sample_rate = 44100;
    synth_buffer_size = 64;
    EffectMgr slot(1, nullptr);
    slot.selecteffect(3);
    ASSERT_NE(dynamic_cast<Chorus*>(slot.effect.get()), nullptr);
    EXPECT_EQ(slot.presetindex(), 0);
    EXPECT_EQ(slot.getparam(6), 40); // "Chorus 1"
    EXPECT_EQ(slot.getparam(9), 119);
    std::vector<float> l(64, 0.5f), r(64, -0.5f);
    slot.process(l.data(), r.data());
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i]));
}

TEST_F(ChorusTest, BytesAbove127ActAs127)
{
    // A learned control whose stored range reaches past 127 sends such
    // bytes; past 127 the feedback took the loop gain above unity.
    for (int npar = 0; npar < Chorus::kParams; ++npar)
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
