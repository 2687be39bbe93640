// Distorsion: the drive, panning, level and cross-feed gains measured on
// sines in the shaper's linear range; the "Lmt" curve's clipping against a
// reference computed here; filtering before or after the curve; the limits
// of the stored bytes; the presets in both slot kinds; every parameter value
// of every preset for finite output; silence after loud input.

#include "engine/effects/Distorsion.h"

#include "engine/core/globals.h"
#include "engine/effects/EffectMgr.h"
#include "engine/filters/AnalogFilter.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 96000; // keeps the fixed 20 Hz / 25 kHz corners far from the test tones
constexpr int kBlock = 256;

// Parameter numbers.
enum {
    kVolume = 0,
    kPanning,
    kCross,
    kDrive,
    kLevel,
    kType,
    kNegate,
    kLowpass,
    kHighpass,
    kStereo,
    kPrefilter
};
constexpr int kLmt = 6; // "Lmt": x/a inside |x| <= a, else +-1

std::vector<float> sine(int len, double f, double amp)
{
    std::vector<float> v(len);
    for (int i = 0; i < len; ++i)
        v[i] = (float)(amp * std::sin(2.0 * kPi * f * i / kRate));
    return v;
}

// Least-squares fit of a*sin + b*cos at f over y[from, from+len): returns
// the in-phase part a (signed, relative to a sine starting at sample 0) and
// the magnitude.
struct Fit {
    double inphase, magnitude;
};
Fit fit(const std::vector<float>& y, int from, int len, double f)
{
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (int i = from; i < from + len; ++i) {
        const double s = std::sin(2.0 * kPi * f * i / kRate), c = std::cos(2.0 * kPi * f * i / kRate);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += y[i] * s;
        yc += y[i] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    return {a, std::hypot(a, b)};
}

// "Lmt" knee for a drive byte: 2^(-8 (drive/127)^2).
double lmtknee(int drive)
{
    const double w = drive / 127.0;
    return std::pow(2.0, -8.0 * w * w);
}
double inputgain(int drive)
{
    return std::pow(5.0, (drive - 32) / 127.0);
}
double levelgain(int level)
{
    return std::pow(10.0, (60.0 * level / 127.0 - 40.0) / 20.0);
}

class DistorsionTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        savedrate = synth_sample_rate;
        savedsize = synth_buffer_size;
        synth_sample_rate = kRate;
        synth_buffer_size = kBlock;
        wl.assign(kBlock, 0.0f);
        wr.assign(kBlock, 0.0f);
        mrv::seedRandom(1);
    }
    void TearDown() override
    {
        synth_sample_rate = savedrate;
        synth_buffer_size = savedsize;
    }

    std::unique_ptr<Distorsion> make(bool insertion = true)
    {
        return std::make_unique<Distorsion>(insertion, wl.data(), wr.data(), nullptr);
    }

    // The "Lmt" curve with open filters and no cross-feed: a chain whose
    // gains can be read off sines.
    void plain(Distorsion& fx, int drive)
    {
        const unsigned char values[] = {127, 64, 0, (unsigned char)drive, 85, kLmt, 0, 127, 0, 1, 0};
        for (int n = 0; n < Distorsion::kParams; ++n)
            fx.setparam(n, values[n]);
    }

    void render(Distorsion& fx, std::vector<float> inl, std::vector<float> inr, std::vector<float>& outl,
                std::vector<float>& outr)
    {
        const size_t len = (std::max(inl.size(), inr.size()) + kBlock - 1) / kBlock * kBlock;
        inl.resize(len, 0.0f);
        inr.resize(len, 0.0f);
        outl.assign(len, 0.0f);
        outr.assign(len, 0.0f);
        for (size_t b = 0; b < len; b += kBlock) {
            fx.process(inl.data() + b, inr.data() + b);
            std::copy(wl.begin(), wl.end(), outl.begin() + b);
            std::copy(wr.begin(), wr.end(), outr.begin() + b);
        }
    }

    std::vector<float> wl, wr;
    int savedrate = 0, savedsize = 0;
};

constexpr int kLen = kRate / 2;   // half a second
constexpr int kFrom = kRate / 10; // the filters have settled
constexpr int kSpan = kLen - kFrom;
constexpr double kFl = 1000.0, kFr = 1500.0; // left and right test tones
constexpr double kPanL = 64.5 / 127.0, kPanR = 62.5 / 127.0;

TEST_F(DistorsionTest, LinearRangeGainsFollowDriveLevelPanningAndCrossFeed)
{
    // Small tones stay inside the "Lmt" knee, where the curve is x/knee:
    // each output then holds each input at a gain that the formulas give.
    const struct {
        const char* name;
        int drive, level, negate, cross, stereo;
    } cases[] = {
        {"unity input gain, about 0 dB level", 32, 85, 0, 0, 1},
        {"lowest drive", 0, 85, 0, 0, 1},
        {"middle drive, top level", 64, 127, 0, 0, 1},
        {"top drive, bottom level", 127, 0, 0, 0, 1},
        {"negated", 32, 85, 1, 0, 1},
        {"full cross-feed swaps the sides", 32, 85, 0, 127, 1},
        {"half cross-feed", 32, 85, 0, 64, 1},
        {"mono mix", 32, 85, 0, 0, 0},
        {"mono mix with cross-feed", 50, 85, 0, 100, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fx = make();
        plain(*fx, c.drive);
        fx->setparam(kLevel, (unsigned char)c.level);
        fx->setparam(kNegate, (unsigned char)c.negate);
        fx->setparam(kCross, (unsigned char)c.cross);
        fx->setparam(kStereo, (unsigned char)c.stereo);
        const double amp = 0.001;
        std::vector<float> l, r;
        render(*fx, sine(kLen, kFl, amp), sine(kLen, kFr, amp), l, r);

        const double g =
            inputgain(c.drive) / lmtknee(c.drive) * 2.0 * levelgain(c.level) * (c.negate ? -1 : 1);
        const double x = c.cross / 127.0;
        // Gains of the left tone (kFl) and the right tone (kFr) before the
        // cross-feed, on the left and right paths; mono sends both into one.
        double ll = g * kPanL, rr = g * kPanR, lr = 0.0, rl = 0.0;
        if (!c.stereo) {
            lr = ll; // left tone on the right path
            rl = rr; // right tone on the left path
        }
        const double expect[2][2] = {
            {ll * (1 - x) + lr * x, rl * (1 - x) + rr * x}, // left output: left tone, right tone
            {lr * (1 - x) + ll * x, rr * (1 - x) + rl * x}, // right output
        };
        const std::vector<float>* outs[2] = {&l, &r};
        for (int side = 0; side < 2; ++side) {
            SCOPED_TRACE(side == 0 ? "left output" : "right output");
            const double gl = fit(*outs[side], kFrom, kSpan, kFl).inphase / amp;
            const double gr = fit(*outs[side], kFrom, kSpan, kFr).inphase / amp;
            EXPECT_NEAR(gl, expect[side][0], 0.01 * std::fabs(g) + 1e-9);
            EXPECT_NEAR(gr, expect[side][1], 0.01 * std::fabs(g) + 1e-9);
        }
        if (!c.stereo) {
            for (int i = 0; i < kLen; ++i)
                ASSERT_EQ(l[i], r[i]) << i;
        }
    }
}

TEST_F(DistorsionTest, DriveThirtyTwoAndLevelEightyFiveAreUnityAndAboutZeroDecibels)
{
    EXPECT_NEAR(inputgain(32), 1.0, 1e-12);
    EXPECT_NEAR(20.0 * std::log10(levelgain(85)), 0.157, 0.01);
    // Through the effect: the "Lmt" knee at drive 32, panning and the
    // output stage's factor 2 are all that remain.
    auto fx = make();
    plain(*fx, 32);
    std::vector<float> l, r;
    render(*fx, sine(kLen, kFl, 0.01), {}, l, r);
    EXPECT_NEAR(fit(l, kFrom, kSpan, kFl).inphase, 0.01 * kPanL / lmtknee(32) * 2.0 * levelgain(85), 2e-4);
}

// Fundamental and third harmonic of the "Lmt" curve applied to a sine of
// amplitude b (in units of the knee), from a fine sampling of one period.
void lmtharmonics(double b, double& h1, double& h3)
{
    const int n = 100000;
    double s1 = 0, s3 = 0;
    for (int i = 0; i < n; ++i) {
        const double t = 2.0 * kPi * (i + 0.5) / n;
        const double y = std::clamp(b * std::sin(t), -1.0, 1.0);
        s1 += y * std::sin(t);
        s3 += y * std::sin(3 * t);
    }
    h1 = 2.0 * s1 / n;
    h3 = 2.0 * s3 / n;
}

TEST_F(DistorsionTest, LoudInputIsClippedByTheCurve)
{
    const double amps[] = {0.5, 1.5, 3.0, 8.0};
    for (double amp : amps) {
        SCOPED_TRACE(amp);
        auto fx = make();
        plain(*fx, 32);
        std::vector<float> l, r;
        render(*fx, sine(kLen, kFl, amp), {}, l, r);
        double h1, h3;
        lmtharmonics(amp * kPanL / lmtknee(32), h1, h3);
        const double out = 2.0 * levelgain(85);
        EXPECT_NEAR(fit(l, kFrom, kSpan, kFl).magnitude, h1 * out, 0.01 * out);
        EXPECT_NEAR(fit(l, kFrom, kSpan, 3 * kFl).magnitude, std::fabs(h3) * out, 0.01 * out);
    }
}

TEST_F(DistorsionTest, PreFilteringTamesTheToneBeforeTheCurveInsteadOfAfter)
{
    // A 334 Hz low pass and a loud 1 kHz tone: filtered first, the tone
    // falls inside the knee and stays a sine; shaped first, it is clipped
    // and only then attenuated.
    const int lpf = 40;
    const double corner = std::exp(std::sqrt(lpf / 127.0) * std::log(25000.0)) + 40.0;
    AnalogFilter lowpass(2, (float)corner, 1.0f, 0);
    AnalogFilter highpass(3, (float)(std::exp(0.0) + 20.0), 1.0f, 0);
    const double h = lowpass.response((float)kFl) * highpass.response((float)kFl);
    const double amp = 3.0, knee = lmtknee(32), out = 2.0 * levelgain(85);

    for (int pre = 0; pre <= 1; ++pre) {
        SCOPED_TRACE(pre ? "before the curve" : "after the curve");
        auto fx = make();
        plain(*fx, 32);
        fx->setparam(kLowpass, lpf);
        fx->setparam(kPrefilter, (unsigned char)(pre ? 77 : 0)); // any non-zero value
        std::vector<float> l, r;
        render(*fx, sine(kLen, kFl, amp), {}, l, r);
        double expected;
        if (pre) {
            ASSERT_LT(amp * kPanL * h, knee); // inside the knee: linear
            expected = amp * kPanL * h / knee * out;
        } else {
            double h1, h3;
            lmtharmonics(amp * kPanL / knee, h1, h3);
            expected = h1 * h * out;
        }
        EXPECT_NEAR(fit(l, kFrom, kSpan, kFl).magnitude, expected, 0.01 * expected);
    }
}

TEST_F(DistorsionTest, StoredBytesAreLimitedAsTheControlsAllow)
{
    const struct {
        int par, value, stored;
    } cases[] = {
        {kType, 13, 13},       {kType, 20, 13}, {kType, 127, 13},     {kNegate, 5, 1},    {kNegate, 1, 1},
        {kStereo, 2, 1},       {kStereo, 0, 0}, {kPrefilter, 77, 77}, {kDrive, 127, 127}, {kLowpass, 0, 0},
        {kHighpass, 127, 127}, {11, 50, 0},     {-1, 50, 0},          {200, 50, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "parameter " << c.par << " = " << c.value);
        auto fx = make();
        fx->setparam(c.par, (unsigned char)c.value);
        EXPECT_EQ(fx->getparam(c.par), c.stored);
    }

    // A type above the last shapes with the last curve ("Sgm").
    auto a = make(), b = make();
    a->setparam(kType, 20);
    b->setparam(kType, 13);
    std::vector<float> la, ra, lb, rb;
    render(*a, sine(4096, kFl, 0.8), sine(4096, kFr, 0.3), la, ra);
    render(*b, sine(4096, kFl, 0.8), sine(4096, kFr, 0.3), lb, rb);
    EXPECT_EQ(la, lb);
    EXPECT_EQ(ra, rb);
}

TEST_F(DistorsionTest, PresetsSetTheirRowAndTwoThirdsOfTheVolumeInASystemSlot)
{
    const unsigned char rows[Distorsion::kPresets][Distorsion::kParams] = {
        {127, 64, 35, 56, 70, 0, 0, 96, 0, 0, 0},   {127, 64, 35, 29, 75, 1, 0, 127, 0, 0, 0},
        {64, 64, 35, 75, 80, 5, 0, 127, 105, 1, 0}, {64, 64, 35, 85, 62, 1, 0, 127, 118, 1, 0},
        {127, 64, 35, 63, 75, 2, 0, 55, 0, 0, 0},   {127, 64, 35, 88, 75, 4, 0, 127, 0, 1, 0},
    };
    for (int insertion = 0; insertion <= 1; ++insertion)
        for (int asked = 0; asked <= Distorsion::kPresets; ++asked) {
            const int n = std::min(asked, Distorsion::kPresets - 1); // beyond the last: the last
            SCOPED_TRACE(::testing::Message() << (insertion ? "insertion" : "system") << " preset " << asked);
            auto fx = make(insertion != 0);
            fx->selectpreset((unsigned char)asked);
            EXPECT_EQ(fx->preset, n);
            for (int p = 1; p < Distorsion::kParams; ++p)
                EXPECT_EQ(fx->getparam(p), rows[n][p]) << "parameter " << p;
            const int v = insertion ? rows[n][0] : rows[n][0] * 2 / 3; // 127 -> 84, 64 -> 42
            EXPECT_EQ(fx->getparam(kVolume), v);
            if (insertion) {
                EXPECT_FLOAT_EQ(fx->volume, v / 127.0f);
                EXPECT_FLOAT_EQ(fx->outvolume, v / 127.0f);
            } else {
                EXPECT_FLOAT_EQ(fx->volume, 1.0f);
                EXPECT_NEAR(fx->outvolume, 4.0 * std::pow(0.01, 1.0 - v / 127.0), 1e-5);
            }
        }

    EffectMgr system(0, nullptr);
    system.selecteffect(6);
    EXPECT_EQ(system.getparam(kVolume), 84);
    EXPECT_EQ(system.getparam(kDrive), 56);
}

TEST_F(DistorsionTest, VolumeZeroEmptiesTheFilters)
{
    // A low pass rings on after the input stops; volume 0 drops that.
    for (int silence = 0; silence <= 1; ++silence) {
        SCOPED_TRACE(silence ? "volume 0 between" : "volume kept");
        auto fx = make();
        plain(*fx, 32);
        fx->setparam(kLowpass, 30);
        std::vector<float> l, r;
        render(*fx, sine(kBlock, kFl, 0.3), sine(kBlock, kFl, 0.3), l, r);
        if (silence)
            fx->setparam(kVolume, 0);
        fx->setparam(kVolume, 127);
        render(*fx, std::vector<float>(kBlock, 0.0f), std::vector<float>(kBlock, 0.0f), l, r);
        const float tail = std::fabs(l[0]) + std::fabs(r[0]);
        if (silence)
            EXPECT_EQ(tail, 0.0f);
        else
            EXPECT_GT(tail, 1e-4f);
    }
}

std::vector<float> noise(int len, float amp)
{
    std::vector<float> v(len);
    for (float& s : v)
        s = amp * (float)(mrv::random() / 16384.0 - 1.0);
    return v;
}

TEST_F(DistorsionTest, EveryValueOfEveryParameterGivesFiniteOutput)
{
    const std::vector<float> inl = noise(2 * kBlock, 1.0f), inr = noise(2 * kBlock, 1.0f);
    for (int preset = 0; preset < Distorsion::kPresets; ++preset)
        for (int par = 0; par < Distorsion::kParams; ++par) {
            auto fx = make();
            fx->selectpreset((unsigned char)preset);
            for (int v = 0; v < 128; ++v) {
                fx->setparam(par, (unsigned char)v);
                std::vector<float> l, r;
                render(*fx, inl, inr, l, r);
                for (size_t i = 0; i < l.size(); ++i)
                    if (!std::isfinite(l[i]) || !std::isfinite(r[i]) || std::fabs(l[i]) > 1e3f ||
                        std::fabs(r[i]) > 1e3f) {
                        FAIL() << "preset " << preset << " parameter " << par << " = " << v << " sample " << i
                               << ": " << l[i] << ", " << r[i];
                    }
            }
        }
}

TEST_F(DistorsionTest, SilenceAfterLoudInputDecaysToZeroWithoutDenormals)
{
    for (int preset = 0; preset < Distorsion::kPresets; ++preset)
        for (int pre = 0; pre <= 1; ++pre) {
            SCOPED_TRACE(::testing::Message() << "preset " << preset << (pre ? " pre-filtering" : ""));
            auto fx = make();
            fx->selectpreset((unsigned char)preset);
            fx->setparam(kPrefilter, (unsigned char)pre);
            std::vector<float> l, r;
            render(*fx, noise(20 * kBlock, 4.0f), noise(20 * kBlock, 4.0f), l, r);
            const int quiet = kRate * 2;
            render(*fx, std::vector<float>(quiet, 0.0f), std::vector<float>(quiet, 0.0f), l, r);
            for (int i = 0; i < quiet; ++i) {
                ASSERT_NE(std::fpclassify(l[i]), FP_SUBNORMAL) << i;
                ASSERT_NE(std::fpclassify(r[i]), FP_SUBNORMAL) << i;
            }
            for (int i = quiet - kBlock; i < quiet; ++i) {
                ASSERT_EQ(l[i], 0.0f) << i;
                ASSERT_EQ(r[i], 0.0f) << i;
            }
        }
}

TEST_F(DistorsionTest, BytesAbove127ActAs127)
{
    // A learned control whose stored range reaches past 127 sends such
    // bytes; past 127 the gains and corners left the ranges the controls show.
    for (int npar = 0; npar < Distorsion::kParams; ++npar)
        for (int big : {128, 255}) {
            SCOPED_TRACE("parameter " + std::to_string(npar) + " = " + std::to_string(big));
            std::vector<float> out[2];
            int stored[2];
            for (int run = 0; run < 2; ++run) {
                mrv::seedRandom(1);
                auto fx = make();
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
