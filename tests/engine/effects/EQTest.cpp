// EQ: the gain heard at a frequency, measured on sines, against the
// response the graph draws and against the peak filter's analytic centre
// gain; how parameter numbers address the bands; the volume in both slot
// kinds; the presets; every parameter value for finite output; silence
// after loud input.

#include "engine/effects/EQ.h"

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

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 48000;
// 48000 / 128 is exactly 375, so a second of sound is a whole number of blocks. measure() relies
// on that: with a remainder, its last copy would run past the end of the output vectors.
constexpr int kBlock = 128;

// Band b's value k.
int bandpar(int b, int k)
{
    // Each band owns five consecutive numbers from 10 on, so band 7's stages are 10 + 5 * 7 + 4 =
    // 49.
    return 10 + 5 * b + k;
}
// Offsets within a band, in the order bandpar() adds them.
enum { kType = 0, kFreq, kGain, kQ, kStages };
// The values are the bytes stored in a band's type parameter. kHSh must stay the last, because the
// sweeps over types run up to it.
enum { kOff = 0, kLp1, kHp1, kLp2, kHp2, kBp2, kN2, kPk, kLSh, kHSh };

// 600*30^((v - 64)/64) Hz.
double bandhz(int v)
{
    // Byte 0 gives 20 Hz, 64 gives 600 Hz and 127 about 17 kHz.
    return 600.0 * std::pow(30.0, (v - 64) / 64.0);
}
// 10*0.005^(1 - v/127).
double volumegain(int v)
{
    // Byte 127 gives 10 (+20 dB), 0 gives 0.05 (-26 dB), and the default 67 gives about 0.818
    // (-1.74 dB).
    return 10.0 * std::pow(0.005, 1.0 - v / 127.0);
}

// Magnitude of the sine at f in y[from, from+len) by least squares.
double magnitude(const std::vector<float>& y, int from, int len, double f)
{
    // Fits y = a sin + b cos through the sums of the 2x2 normal equations. The cross term sc is
    // kept, so the window need not hold a whole number of cycles.
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (int i = from; i < from + len; ++i) {
        const double s = std::sin(2.0 * kPi * f * i / kRate), c = std::cos(2.0 * kPi * f * i / kRate);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += y[i] * s;
        yc += y[i] * c;
    }
    // The determinant vanishes where the sine is zero at every sample, as at f = 0, so f must lie
    // strictly between 0 and half the rate. The hypotenuse of a and b is the amplitude whatever
    // phase the filters added.
    const double det = ss * cc - sc * sc;
    return std::hypot((ys * cc - yc * sc) / det, (yc * ss - ys * sc) / det);
}

// Puts a fixed rate and block size in the engine's globals for the length of a test and owns the
// buffers the effect renders into. A test builds an effect with make(), sets parameters, calls
// process() with its input, and then reads wl and wr, which the next process() call overwrites.
class EQTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        savedrate = synth_sample_rate;
        savedsize = synth_buffer_size;
        synth_sample_rate = kRate;
        synth_buffer_size = kBlock;
        wl.assign(kBlock, 0.0f);
        wr.assign(kBlock, 0.0f);
        // Seeded afresh for each test, so the noise does not depend on which tests ran before.
        mrv::seedRandom(1);
    }
    // The rate and block size are process-wide, so other tests would otherwise inherit these
    // values.
    void TearDown() override
    {
        synth_sample_rate = savedrate;
        synth_buffer_size = savedsize;
    }

    std::unique_ptr<EQ> make(bool insertion = true)
    {
        // The effect is given raw pointers into wl and wr, so these vectors must not be resized
        // while it is in use.
        return std::make_unique<EQ>(insertion, wl.data(), wr.data(), nullptr);
    }

    // dB heard at f on each side: a second of sine, measured after the
    // filters have settled.
    void measure(EQ& fx, double f, double& left, double& right)
    {
        const int len = kRate;
        std::vector<float> outl(len), outr(len), l(kBlock), r(kBlock);
        for (int b = 0; b < len; b += kBlock) {
            for (int i = 0; i < kBlock; ++i) {
                // The phase counts from b + i, not from i, so the sine runs on unbroken across
                // blocks. A jump at each border would add other frequencies to the measurement.
                l[i] = (float)(0.01 * std::sin(2.0 * kPi * f * (b + i) / kRate));
                r[i] = l[i];
            }
            fx.process(l.data(), r.data());
            std::copy(wl.begin(), wl.end(), outl.begin() + b);
            std::copy(wr.begin(), wr.end(), outr.begin() + b);
        }
        // Only the second half is measured. The first half second also lets the tail of the
        // previous frequency die out when one effect is measured several times.
        const int from = len / 2;
        // Dividing by the input amplitude 0.01 leaves the gain alone: a sine heard at 0.02 reads
        // as 6.02 dB.
        left = 20.0 * std::log10(magnitude(outl, from, len - from, f) / 0.01);
        right = 20.0 * std::log10(magnitude(outr, from, len - from, f) / 0.01);
    }

    std::vector<float> wl, wr;
    int savedrate = 0, savedsize = 0;
};

// Raw parameter bytes for one band. An initializer lists them in the order of the offsets kType to
// kStages, after the band number.
struct BandSetting {
    int band, type, freq, gain, q, stages;
};

TEST_F(EQTest, GainHeardAtAFrequencyIsTheDrawnResponse)
{
    // The notch is probed only beside its centre: at the centre almost nothing is left to measure,
    // and a comparison in decibels would mean little.
    const struct {
        const char* name;
        std::vector<BandSetting> bands;
        std::vector<double> freqs;
    } cases[] = {
        {"peak", {{0, kPk, 64, 96, 64, 0}}, {bandhz(64), 200.0, 3000.0}},
        {"narrow cut in three stages", {{2, kPk, 80, 20, 100, 2}}, {bandhz(80), 1000.0, 8000.0}},
        {"low shelf", {{1, kLSh, 40, 110, 64, 0}}, {40.0, 150.0, 2000.0}},
        {"high shelf", {{7, kHSh, 90, 30, 80, 1}}, {500.0, 3000.0, 12000.0}},
        {"one-pole low pass", {{3, kLp1, 64, 64, 64, 3}}, {100.0, 600.0, 4000.0}},
        {"one-pole high pass", {{4, kHp1, 64, 64, 64, 0}}, {100.0, 600.0, 4000.0}},
        {"two-pole low pass", {{5, kLp2, 70, 64, 90, 0}}, {300.0, bandhz(70), 5000.0}},
        {"two-pole high pass", {{6, kHp2, 50, 64, 40, 1}}, {100.0, bandhz(50), 2000.0}},
        {"band pass", {{0, kBp2, 64, 64, 64, 0}}, {300.0, 600.0, 1200.0}},
        {"notch off its centre", {{0, kN2, 64, 64, 64, 0}}, {300.0, 1200.0}},
        {"four bands in series",
         {{0, kPk, 64, 100, 70, 0},
          {3, kHSh, 100, 40, 64, 0},
          {5, kHp1, 20, 64, 64, 0},
          {7, kLSh, 30, 80, 64, 1}},
         {50.0, 300.0, 600.0, 2500.0, 9000.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two volumes show that the drawn curve contains the volume: 127 must lift both the heard
        // and the drawn level by about 21.7 dB over 67.
        for (int vol : {67, 127}) {
            // A fresh effect for each volume, so no filter memory or band setting carries over.
            auto fx = make();
            fx->setparam(0, (unsigned char)vol);
            for (const BandSetting& b : c.bands) {
                fx->setparam(bandpar(b.band, kType), (unsigned char)b.type);
                fx->setparam(bandpar(b.band, kFreq), (unsigned char)b.freq);
                fx->setparam(bandpar(b.band, kGain), (unsigned char)b.gain);
                fx->setparam(bandpar(b.band, kQ), (unsigned char)b.q);
                fx->setparam(bandpar(b.band, kStages), (unsigned char)b.stages);
            }
            for (double f : c.freqs) {
                SCOPED_TRACE(::testing::Message() << "volume " << vol << " at " << f << " Hz");
                double left, right;
                measure(*fx, f, left, right);
                const double drawn = fx->response((float)f);
                // 0.05 dB is about 0.6 % in amplitude.
                EXPECT_NEAR(left, drawn, 0.05);
                EXPECT_NEAR(right, drawn, 0.05);
            }
        }
    }
}

TEST_F(EQTest, PeakCentreGainAndVolumeMatchTheirFormulas)
{
    // At its centre the peak section's gain is G^2, G the band's linear
    // gain; shared out over the stages, the cascade keeps that.
    const struct {
        int freq, gain, q, stages, vol;
    } cases[] = {
        {64, 96, 64, 0, 67}, {64, 32, 64, 0, 67}, {40, 110, 90, 2, 127},
        {90, 10, 50, 4, 30}, {64, 64, 64, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "freq " << c.freq << " gain " << c.gain << " stages " << c.stages);
        auto fx = make();
        fx->setparam(0, (unsigned char)c.vol);
        fx->setparam(bandpar(0, kType), kPk);
        fx->setparam(bandpar(0, kFreq), (unsigned char)c.freq);
        fx->setparam(bandpar(0, kGain), (unsigned char)c.gain);
        fx->setparam(bandpar(0, kQ), (unsigned char)c.q);
        fx->setparam(bandpar(0, kStages), (unsigned char)c.stages);
        // The gain byte moves the band's gain by 30/64 dB a step around 64, doubled because the
        // centre gain is G^2. For gain 96 at volume 67 that is 2 * 32 * 30 / 64 = 30 dB, less 1.74
        // dB. The number of stages does not enter.
        const double expected = 2.0 * (c.gain - 64) * 30.0 / 64.0 + 20.0 * std::log10(volumegain(c.vol));
        double left, right;
        measure(*fx, bandhz(c.freq), left, right);
        EXPECT_NEAR(left, expected, 0.05);
        EXPECT_NEAR(right, expected, 0.05);
        // The tolerance is tighter than for the measured levels, since the drawn value is computed
        // without rendering a sine.
        EXPECT_NEAR(fx->response((float)bandhz(c.freq)), expected, 0.01);
    }
}

TEST_F(EQTest, WithEveryBandOffTheResponseIsTheVolume)
{
    for (int vol : {0, 50, 67, 127}) {
        SCOPED_TRACE(vol);
        auto fx = make();
        fx->setparam(0, (unsigned char)vol);
        // A band that was set up and then turned off counts for nothing.
        fx->setparam(bandpar(4, kType), kPk);
        fx->setparam(bandpar(4, kGain), 127);
        // Turned off last, after the gain was at its highest, so a leftover of the peak would show
        // in the response.
        fx->setparam(bandpar(4, kType), kOff);
        const double expected = 20.0 * std::log10(volumegain(vol));
        for (float f : {20.0f, 1000.0f, 20000.0f})
            EXPECT_NEAR(fx->response(f), expected, 1e-4);
    }
    // Checks the helper itself: 1 - 67/127 is 60/127.
    EXPECT_NEAR(volumegain(67), 10.0 * std::pow(0.005, 60.0 / 127.0), 1e-12);

    // The same through a slot: effect number 7 is the EQ, and a newly selected one starts at
    // volume 67.
    EffectMgr slot(1, nullptr);
    slot.selecteffect(7);
    EXPECT_NEAR(slot.eqresponse(1000.0f), 20.0 * std::log10(volumegain(67)), 1e-4);
}

TEST_F(EQTest, NotchCentreDrawsFiniteDecibels)
{
    // The notch's zero lies on the unit circle: exactly no signal there,
    // which the graph gets as a very low but finite level.
    auto fx = make();
    fx->setparam(bandpar(0, kType), kN2);
    // Four extra stages put five notches in series, which makes the null as deep as the parameters
    // allow.
    fx->setparam(bandpar(0, kStages), 4);
    float lowest = 0.0f;
    for (int i = 0; i <= 2000; ++i) {
        // Steps from about 560 to 643 Hz, a tenth of an octave to each side, and meets the centre
        // of 600 Hz exactly at i = 1000, where the logarithm of a bare zero would be minus
        // infinity.
        const float db = fx->response((float)(bandhz(64) * std::pow(2.0, (i - 1000) / 10000.0)));
        ASSERT_TRUE(std::isfinite(db)) << i;
        lowest = std::min(lowest, db);
    }
    // Proves that the sweep really reached the null; finite values alone would also come from a
    // band that did nothing.
    EXPECT_LT(lowest, -100.0f);
}

TEST_F(EQTest, ParameterNumbersAddressTheBandsAndNothingElse)
{
    // Numbers between the volume and band 0, past band 7, or below zero must ignore the write and
    // read back as 0.
    const struct {
        int par, value, stored;
    } cases[] = {
        {10, 7, 7},              // band 0 a peak
        {10, 12, 0},             // beyond "HSh": off
        {10, 9, 9},  {14, 9, 4}, // at most four extra stages
        {14, 4, 4},  {49, 3, 3}, // band 7's stages
        {45, 9, 9},  {46, 0, 0}, {47, 127, 127}, {48, 1, 1},   {1, 90, 0},
        {5, 90, 0},  {9, 90, 0}, {50, 90, 0},    {127, 90, 0}, {-5, 90, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "parameter " << c.par << " = " << c.value);
        auto fx = make();
        fx->setparam(c.par, (unsigned char)c.value);
        EXPECT_EQ(fx->getparam(c.par), c.stored);
        // No other number moved.
        auto fresh = make();
        // Comparing with an untouched effect catches a write that lands on a neighbouring
        // parameter or another band.
        for (int n = 0; n < 128; ++n) {
            if (n != c.par) {
                EXPECT_EQ(fx->getparam(n), fresh->getparam(n)) << "parameter " << n;
            }
        }
    }

    // Parameter 10 = 7 makes band 0 a peak: heard, and drawn.
    auto fx = make();
    fx->setparam(10, 7);
    fx->setparam(12, 100);
    // Gain 100 makes 2 * 36 * 30 / 64 = 33.75 dB at the centre, while 20 Hz lies nearly five
    // octaves below and is hardly lifted, so a difference of 20 dB leaves ample room.
    EXPECT_GT(fx->response((float)bandhz(64)) - fx->response(20.0f), 20.0f);
    fx->setparam(10, 12); // off again
    EXPECT_NEAR(fx->response((float)bandhz(64)), fx->response(20.0f), 1e-4);
}

TEST_F(EQTest, SystemSlotPassesAtUnityWhateverTheVolume)
{
    for (int vol : {0, 67, 127}) {
        SCOPED_TRACE(vol);
        auto sys = make(false);
        sys->setparam(0, (unsigned char)vol);
        // In a system slot the volume byte goes to outvolume and the effect's own volume stays 1;
        // in an insertion slot, volume follows the byte.
        EXPECT_FLOAT_EQ(sys->volume, 1.0f);
        EXPECT_NEAR(sys->outvolume, volumegain(vol), 1e-5);
        auto ins = make(true);
        ins->setparam(0, (unsigned char)vol);
        EXPECT_NEAR(ins->volume, volumegain(vol), 1e-5);

        EffectMgr slot(0, nullptr);
        slot.selecteffect(7);
        slot.setparam(0, (unsigned char)vol);
        std::vector<float> l(kBlock), r(kBlock);
        for (int i = 0; i < kBlock; ++i) {
            // The two sides get different signals, so swapped or mixed channels would fail the
            // comparison.
            l[i] = 0.5f * std::sin(0.1f * i);
            r[i] = -0.25f;
        }
        // The slot returns its result in l and r, so the input has to be copied first.
        std::vector<float> inl = l, inr = r;
        slot.process(l.data(), r.data());
        for (int i = 0; i < kBlock; ++i) {
            ASSERT_NEAR(l[i], inl[i], 1e-6) << i;
            ASSERT_NEAR(r[i], inr[i], 1e-6) << i;
        }
    }
}

TEST_F(EQTest, PresetsSetOnlyTheVolume)
{
    for (int asked : {0, 1, 2, 200}) {
        SCOPED_TRACE(asked);
        auto fx = make();
        // Moved away from the default 67, so that reading 67 later proves the preset wrote it.
        fx->setparam(0, 10);
        fx->setparam(bandpar(2, kType), kLSh);
        fx->setparam(bandpar(2, kGain), 100);
        fx->selectpreset((unsigned char)asked);
        // Numbers past the last preset are clamped to it: 200 selects preset 1.
        EXPECT_EQ(fx->preset, std::min(asked, 1));
        EXPECT_EQ(fx->getparam(0), 67);
        EXPECT_EQ(fx->getparam(bandpar(2, kType)), kLSh);
        EXPECT_EQ(fx->getparam(bandpar(2, kGain)), 100);
    }
    auto fresh = make();
    EXPECT_EQ(fresh->getparam(0), 67);
    for (int b = 0; b < EQ::kBands; ++b) {
        EXPECT_EQ(fresh->getparam(bandpar(b, kType)), kOff);
        EXPECT_EQ(fresh->getparam(bandpar(b, kFreq)), 64);
        EXPECT_EQ(fresh->getparam(bandpar(b, kGain)), 64);
        EXPECT_EQ(fresh->getparam(bandpar(b, kQ)), 64);
        EXPECT_EQ(fresh->getparam(bandpar(b, kStages)), 0);
    }
}

// A generator value of 0 becomes -amp and 16384 becomes 0. Each call advances the shared
// generator, so equal noise needs a new seed first.
std::vector<float> noise(int len, float amp)
{
    std::vector<float> v(len);
    for (float& s : v)
        s = amp * (float)(mrv::random() / 16384.0 - 1.0);
    return v;
}

// Every band set to the same type and the other values at their middle,
// then one parameter of the first or the last band swept (the others
// address the same code): the loudest the bands can stack.
TEST_F(EQTest, EveryValueOfEveryParameterGivesFiniteOutput)
{
    const std::vector<float> inl = noise(2 * kBlock, 1.0f), inr = noise(2 * kBlock, 1.0f);
    std::vector<float> l(kBlock), r(kBlock);
    // The volume, then the five values of band 0 and of band 7.
    const int swept[] = {0, 10, 11, 12, 13, 14, 45, 46, 47, 48, 49};
    for (int type = 0; type <= kHSh; ++type)
        for (int par : swept) {
            auto fx = make();
            for (int b = 0; b < EQ::kBands; ++b)
                fx->setparam(bandpar(b, kType), (unsigned char)type);
            for (int v = 0; v < 128; ++v) {
                // The effect is kept through all 128 values, so filter memory built up under one
                // setting meets the coefficients of the next.
                fx->setparam(par, (unsigned char)v);
                for (int b = 0; b < 2; ++b) {
                    // Here b counts blocks, not bands. The input is copied anew each time, so
                    // whatever process() does to l and r never reaches the stored noise.
                    std::copy(inl.begin() + b * kBlock, inl.begin() + (b + 1) * kBlock, l.begin());
                    std::copy(inr.begin() + b * kBlock, inr.begin() + (b + 1) * kBlock, r.begin());
                    fx->process(l.data(), r.data());
                    for (int i = 0; i < kBlock; ++i)
                        if (!std::isfinite(wl[i]) || !std::isfinite(wr[i]))
                            FAIL() << "band type " << type << " parameter " << par << " = " << v;
                }
                ASSERT_TRUE(std::isfinite(fx->response(1000.0f)));
            }
        }
}

TEST_F(EQTest, SilenceAfterLoudInputDecaysToZeroWithoutDenormals)
{
    // Starts at 1 because a band that is off has no filter memory to decay.
    for (int type = 1; type <= kHSh; ++type) {
        SCOPED_TRACE(type);
        auto fx = make();
        for (int b = 0; b < EQ::kBands; ++b) {
            fx->setparam(bandpar(b, kType), (unsigned char)type);
            // Spreads the bands from byte 10 to 108, about 34 Hz to 6.2 kHz, so slow and fast
            // decays are both covered.
            fx->setparam(bandpar(b, kFreq), (unsigned char)(10 + 14 * b));
            fx->setparam(bandpar(b, kGain), 100);
            fx->setparam(bandpar(b, kQ), 100);
            fx->setparam(bandpar(b, kStages), 2);
        }
        std::vector<float> l(kBlock), r(kBlock);
        for (int blk = 0; blk < 40; ++blk) {
            l = noise(kBlock, 4.0f);
            r = noise(kBlock, 4.0f);
            fx->process(l.data(), r.data());
        }
        // 4 * 48000 / 128 = 1500 blocks, four seconds of silence.
        for (int blk = 0; blk < 4 * kRate / kBlock; ++blk) {
            std::fill(l.begin(), l.end(), 0.0f);
            std::fill(r.begin(), r.end(), 0.0f);
            fx->process(l.data(), r.data());
            for (int i = 0; i < kBlock; ++i) {
                // Checked on every sample of the decay, since subnormal values would appear only
                // on the way down, and arithmetic on them can be very slow.
                ASSERT_NE(std::fpclassify(wl[i]), FP_SUBNORMAL) << blk;
                ASSERT_NE(std::fpclassify(wr[i]), FP_SUBNORMAL) << blk;
            }
        }
        for (int i = 0; i < kBlock; ++i) {
            // wl and wr still hold the last block, which must be exactly zero and not merely
            // small.
            EXPECT_EQ(wl[i], 0.0f);
            EXPECT_EQ(wr[i], 0.0f);
        }
    }
}

TEST_F(EQTest, BytesAbove127ActAs127)
{
    // A learned control whose stored range reaches past 127 sends such
    // bytes; past 127 the volume, gains, Q and frequencies left the ranges
    // the controls show. Every band is a peak, so that its values count.
    std::vector<int> pars = {0};
    for (int b = 0; b < EQ::kBands; ++b)
        for (int k = 0; k < 5; ++k)
            pars.push_back(bandpar(b, k));
    for (int npar : pars)
        for (int big : {128, 255}) {
            SCOPED_TRACE("parameter " + std::to_string(npar) + " = " + std::to_string(big));
            std::vector<float> out[2];
            int stored[2];
            for (int run = 0; run < 2; ++run) {
                // Both runs need the same noise, or the exact comparison below could not hold.
                mrv::seedRandom(1);
                auto fx = make();
                for (int b = 0; b < EQ::kBands; ++b)
                    fx->setparam(bandpar(b, kType), kPk);
                // Written after the types, so it has the last word. Where npar is itself a type,
                // both runs turn that band off, because 127 is beyond the last type.
                fx->setparam(npar, (unsigned char)(run == 0 ? 127 : big));
                stored[run] = fx->getparam(npar);
                std::vector<float> l(kBlock), r(kBlock);
                for (int blk = 0; blk < 16; ++blk) {
                    l = noise(kBlock, 1.0f);
                    r = noise(kBlock, 1.0f);
                    fx->process(l.data(), r.data());
                    out[run].insert(out[run].end(), wl.begin(), wl.end());
                    out[run].insert(out[run].end(), wr.begin(), wr.end());
                }
                // The drawn level joins the samples, so the loop below compares it exactly too.
                out[run].push_back(fx->response(1000.0f));
            }
            // Run 0 sent 127, so this asks for the same stored value, not for 127 itself: a stages
            // parameter holds 4 in both runs.
            EXPECT_EQ(stored[1], stored[0]);
            for (size_t i = 0; i < out[0].size(); ++i)
                ASSERT_EQ(out[1][i], out[0][i]) << "sample " << i;
        }
}

} // namespace
