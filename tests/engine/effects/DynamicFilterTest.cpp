// DynamicFilter: the filter held at its parameter frequency without LFO or
// sensing (the gain of a low pass at its corner is its Q); the frequency
// that the smoothed input amplitude adds or takes away; the LFO's sweep
// period; an edit of the filter's kind taking effect only when flagged;
// the presets with their filters in both slot kinds; a slot's stored form
// read back sounding the same; every parameter value of every preset for
// finite output; hot input; silence after loud input.

#include "engine/effects/DynamicFilter.h"

#include "engine/core/XMLwrapper.h"
#include "engine/core/globals.h"
#include "engine/effects/EffectMgr.h"
#include "engine/parameters/FilterParams.h"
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
constexpr int kBlock = 256;

enum {
    kVolume = 0,
    kPanning,
    kLfoFreq,
    kLfoRandom,
    kLfoType,
    kLfoStereo,
    kDepth,
    kSense,
    kSenseInverted,
    kSmooth
};

// Analog filter types of FilterParams.
constexpr unsigned char kLp2 = 2, kHp2 = 3;

// Magnitude of the sine at f in y[from, from+len) by least squares.
double magnitude(const std::vector<float>& y, int from, int len, double f)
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
    return std::hypot((ys * cc - yc * sc) / det, (yc * ss - ys * sc) / det);
}

// FilterParams' mappings: octaves from 1000 Hz, and the Q factor.
double octaves(int freq)
{
    return (freq / 64.0 - 1.0) * 5.0;
}
double qfactor(int q)
{
    return std::pow(1000.0, (q / 127.0) * (q / 127.0)) - 0.9;
}

std::vector<float> sine(int len, double f, double amp)
{
    std::vector<float> v(len);
    for (int i = 0; i < len; ++i)
        v[i] = (float)(amp * std::sin(2.0 * kPi * f * i / kRate));
    return v;
}

std::vector<float> noise(int len, float amp)
{
    std::vector<float> v(len);
    for (float& s : v)
        s = amp * (float)(mrv::random() / 16384.0 - 1.0);
    return v;
}

class DynamicFilterTest : public ::testing::Test {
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

    std::unique_ptr<DynamicFilter> make(bool insertion = true)
    {
        return std::make_unique<DynamicFilter>(insertion, wl.data(), wr.data(), nullptr, nullptr);
    }

    // A plain analog filter, full volume, centre panning, no LFO depth, no
    // sensing; filter edits flagged as the filter editor does.
    void plain(DynamicFilter& fx, unsigned char type, int freq, int q)
    {
        const unsigned char values[] = {127, 64, 40, 0, 0, 64, 0, 0, 0, 60};
        for (int n = 0; n < DynamicFilter::kParams; ++n)
            fx.setparam(n, values[n]);
        FilterParams& fp = *fx.filterparams;
        fp.category = 0;
        fp.type = type;
        fp.freq = (unsigned char)freq;
        fp.q = (unsigned char)q;
        fp.stages = 0;
        fp.gain = 64;
        fp.changed = 1;
    }

    void render(DynamicFilter& fx, std::vector<float> inl, std::vector<float> inr, std::vector<float>& outl,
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

constexpr double kPanL = 64.0 / 127.0, kPanR = 63.0 / 127.0;

TEST_F(DynamicFilterTest, WithoutDepthOrSensingTheFilterHoldsItsParameterFrequency)
{
    // An analog two-pole low pass passes a sine at its own corner with a
    // gain of Q: sharp enough (Q up to 11) to show a corner that moved.
    const struct {
        int freq, q;
        double amp;
        int lfofreq;
    } cases[] = {
        {64, 64, 0.01, 40}, {64, 64, 2.0, 127}, {77, 80, 0.3, 80}, {40, 50, 0.5, 10}, {90, 70, 0.05, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "freq " << c.freq << " q " << c.q << " amplitude " << c.amp);
        auto fx = make();
        plain(*fx, kLp2, c.freq, c.q);
        fx->setparam(kLfoFreq, (unsigned char)c.lfofreq);
        const double corner = 1000.0 * std::pow(2.0, octaves(c.freq));
        const int len = kRate / 2;
        std::vector<float> l, r;
        render(*fx, sine(len, corner, c.amp), sine(len, corner, c.amp), l, r);
        const double gl = magnitude(l, len / 2, len / 2, corner) / c.amp;
        const double gr = magnitude(r, len / 2, len / 2, corner) / c.amp;
        EXPECT_NEAR(gl, qfactor(c.q) * kPanL, 0.01 * qfactor(c.q));
        EXPECT_NEAR(gr, qfactor(c.q) * kPanR, 0.01 * qfactor(c.q));
    }
}

TEST_F(DynamicFilterTest, SmoothedAmplitudeMovesTheFrequencyBySensingOctaves)
{
    // A steady sine of amplitude A on both sides: the follower settles at
    // the mean of |x|, 2A/pi, and the corner moves by sqrt(2A/pi) times
    // (sense/127)^2.5*10 octaves, up, or down when inverted. The tone sits
    // where the moved corner should be, so it comes out at a gain of Q.
    const struct {
        int sense, inverted;
        double amp;
    } cases[] = {
        {127, 0, 0.01}, {127, 1, 0.01}, {100, 0, 0.04}, {90, 1, 0.2}, {127, 0, 0.0005},
    };
    const int freq = 64, q = 64;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "sense " << c.sense << (c.inverted ? " inverted" : "") << " amplitude " << c.amp);
        auto fx = make();
        plain(*fx, kLp2, freq, q);
        fx->setparam(kSense, (unsigned char)c.sense);
        fx->setparam(kSenseInverted, (unsigned char)c.inverted);
        fx->setparam(kSmooth, 90);
        const double factor = std::pow(c.sense / 127.0, 2.5) * 10.0 * (c.inverted ? -1 : 1);
        const double moved = octaves(freq) + std::sqrt(2.0 * c.amp / kPi) * factor;
        const double corner = 1000.0 * std::pow(2.0, moved);
        const int len = kRate * 2;
        std::vector<float> l, r;
        render(*fx, sine(len, corner, c.amp), sine(len, corner, c.amp), l, r);
        const double gl = magnitude(l, len * 3 / 4, len / 4, corner) / c.amp;
        EXPECT_NEAR(gl, qfactor(q) * kPanL, 0.02 * qfactor(q));
    }
}

TEST_F(DynamicFilterTest, LfoSweepsTheFilterAtItsRate)
{
    // A steady tone under a low pass whose corner the LFO sweeps over five
    // octaves: the level of each block rises and falls once per LFO cycle,
    // (2^(10f/127) - 1)*0.03 Hz.
    for (int lfofreq : {60, 80, 100}) {
        SCOPED_TRACE(lfofreq);
        auto fx = make();
        plain(*fx, kLp2, 40, 30);
        fx->setparam(kLfoFreq, (unsigned char)lfofreq);
        fx->setparam(kDepth, 127);
        const double hz = (std::pow(2.0, lfofreq * 10.0 / 127.0) - 1.0) * 0.03;
        const double blocksperperiod = kRate / (double)kBlock / hz;
        const int blocks = (int)(blocksperperiod * 10.5);
        std::vector<float> l, r;
        render(*fx, sine(blocks * kBlock, 1000.0, 0.1), sine(blocks * kBlock, 1000.0, 0.1), l, r);
        std::vector<double> level(blocks);
        double mean = 0.0;
        for (int b = 0; b < blocks; ++b) {
            double e = 0.0;
            for (int i = 0; i < kBlock; ++i)
                e += (double)l[b * kBlock + i] * l[b * kBlock + i];
            level[b] = std::sqrt(e / kBlock);
            mean += level[b] / blocks;
        }
        std::vector<int> rises;
        for (int b = 1; b < blocks; ++b)
            if (level[b - 1] < mean && level[b] >= mean)
                rises.push_back(b);
        ASSERT_GE(rises.size(), 9u);
        const double measured = (rises.back() - rises.front()) / (double)(rises.size() - 1);
        EXPECT_NEAR(measured, blocksperperiod, 0.02 * blocksperperiod);
    }
}

TEST_F(DynamicFilterTest, FilterKindChangesOnlyWhenTheEditFlagsIt)
{
    // Low pass at 1 kHz, a 100 Hz tone passes; turned into a high pass, the
    // tone is stopped, but only once `changed` asks for new filters.
    auto fx = make();
    plain(*fx, kLp2, 64, 20);
    const int len = kRate / 4;
    std::vector<float> l, r;
    render(*fx, sine(len, 100.0, 0.5), sine(len, 100.0, 0.5), l, r);
    EXPECT_EQ(fx->filterparams->changed, 0);
    EXPECT_NEAR(magnitude(l, len / 2, len / 2, 100.0) / 0.5, kPanL, 0.05);

    fx->filterparams->type = kHp2;
    render(*fx, sine(len, 100.0, 0.5), sine(len, 100.0, 0.5), l, r);
    EXPECT_NEAR(magnitude(l, len / 2, len / 2, 100.0) / 0.5, kPanL, 0.05); // still the low pass

    fx->filterparams->changed = 1;
    render(*fx, sine(len, 100.0, 0.5), sine(len, 100.0, 0.5), l, r);
    EXPECT_EQ(fx->filterparams->changed, 0);
    EXPECT_LT(magnitude(l, len / 2, len / 2, 100.0) / 0.5, 0.02);

    // Frequency and Q are read every block, without the flag.
    fx->filterparams->freq = 10; // about 54 Hz: the tone passes the high pass at about -6 dB
    render(*fx, sine(len, 100.0, 0.5), sine(len, 100.0, 0.5), l, r);
    EXPECT_NEAR(magnitude(l, len / 2, len / 2, 100.0) / 0.5, 0.5 * kPanL, 0.03);
}

struct PresetFilter {
    unsigned char category, type, freq, q, stages;
};

TEST_F(DynamicFilterTest, PresetsSetTheirRowTheirFilterAndHalfTheVolumeInASystemSlot)
{
    const unsigned char rows[DynamicFilter::kPresets][DynamicFilter::kParams] = {
        {110, 64, 80, 0, 0, 64, 0, 90, 0, 60}, {110, 64, 70, 0, 0, 80, 70, 0, 0, 60},
        {100, 64, 30, 0, 0, 50, 80, 0, 0, 60}, {110, 64, 80, 0, 0, 64, 0, 64, 0, 60},
        {127, 64, 50, 0, 0, 96, 64, 0, 0, 60},
    };
    const PresetFilter filters[DynamicFilter::kPresets] = {
        {0, 2, 45, 64, 1}, {2, 0, 72, 64, 0}, {0, 4, 64, 64, 2}, {1, 0, 50, 70, 1}, {1, 0, 64, 70, 1},
    };
    for (int insertion = 0; insertion <= 1; ++insertion)
        for (int asked = 0; asked <= DynamicFilter::kPresets; ++asked) {
            const int n = std::min(asked, DynamicFilter::kPresets - 1);
            SCOPED_TRACE(::testing::Message() << (insertion ? "insertion" : "system") << " preset " << asked);
            auto fx = make(insertion != 0);
            fx->filterparams->gain = 100; // the defaults come back first
            fx->filterparams->freq_track = 10;
            fx->selectpreset((unsigned char)asked);
            EXPECT_EQ(fx->preset, n);
            for (int p = 1; p < DynamicFilter::kParams; ++p)
                EXPECT_EQ(fx->getparam(p), rows[n][p]) << "parameter " << p;
            const int v = insertion ? rows[n][0] : rows[n][0] / 2; // 110 -> 55, 127 -> 63
            EXPECT_EQ(fx->getparam(kVolume), v);
            EXPECT_FLOAT_EQ(fx->outvolume, v / 127.0f);
            EXPECT_FLOAT_EQ(fx->volume, insertion ? v / 127.0f : 1.0f);

            const FilterParams& fp = *fx->filterparams;
            EXPECT_EQ(fp.category, filters[n].category);
            EXPECT_EQ(fp.type, filters[n].type);
            EXPECT_EQ(fp.freq, filters[n].freq);
            EXPECT_EQ(fp.q, filters[n].q);
            EXPECT_EQ(fp.stages, filters[n].stages);
            EXPECT_EQ(fp.gain, 64);
            EXPECT_EQ(fp.freq_track, 64);
        }
}

TEST_F(DynamicFilterTest, VocalPresetsCarryTheirVowels)
{
    struct F {
        unsigned char freq, amp, q;
    };
    const struct {
        int preset, sequence, formants, clearness;
        F vowels[2][3];
    } cases[] = {
        {3,
         2,
         3,
         64,
         {{{34, 127, 64}, {99, 122, 64}, {108, 112, 64}}, {{61, 127, 64}, {71, 121, 64}, {99, 117, 64}}}},
        {4, 2, 2, 0, {{{70, 127, 64}, {80, 122, 64}, {0, 0, 0}}, {{20, 127, 64}, {100, 121, 64}, {0, 0, 0}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preset);
        auto fx = make();
        fx->selectpreset((unsigned char)c.preset);
        const FilterParams& fp = *fx->filterparams;
        EXPECT_EQ(fp.sequence_size, c.sequence);
        EXPECT_EQ(fp.num_formants, c.formants);
        EXPECT_EQ(fp.vowel_clearness, c.clearness);
        for (int v = 0; v < 2; ++v)
            for (int f = 0; f < c.formants; ++f) {
                SCOPED_TRACE(::testing::Message() << "vowel " << v << " formant " << f);
                EXPECT_EQ(fp.vowel[v].formant[f].freq, c.vowels[v][f].freq);
                EXPECT_EQ(fp.vowel[v].formant[f].amp, c.vowels[v][f].amp);
                EXPECT_EQ(fp.vowel[v].formant[f].q, c.vowels[v][f].q);
            }
    }
}

std::string savebranch(EffectMgr& slot)
{
    XMLwrapper xml;
    xml.openbranch("EFFECT");
    slot.writexml(&xml);
    xml.closebranch();
    return xml.savestring();
}

TEST_F(DynamicFilterTest, StoredSlotReadsBackSoundingTheSame)
{
    // A slot whose filter differs from every preset's (a formant filter
    // with edited vowels) must come back with that filter, not preset 0's.
    EffectMgr source(1, nullptr);
    source.selecteffect(8);
    source.selectpreset(3);
    source.setparam(kDepth, 90);
    source.setparam(kSense, 40);
    ASSERT_NE(source.filter, nullptr);
    source.filter->vowel[1].formant[2].freq = 5;
    source.filter->q = 90;
    source.filter->changed = 1;
    const std::string text = savebranch(source);

    EffectMgr target(1, nullptr);
    {
        XMLwrapper xml;
        ASSERT_TRUE(xml.loadstring(text.c_str()));
        ASSERT_TRUE(xml.enter("EFFECT"));
        target.readxml(&xml);
        xml.leave();
    }
    ASSERT_EQ(target.effecttype(), 8);
    ASSERT_NE(target.filter, nullptr);
    EXPECT_EQ(target.filter->category, 1);
    EXPECT_EQ(target.filter->vowel[1].formant[2].freq, 5);
    EXPECT_EQ(savebranch(target), text);

    source.clear(); // both from a clear state
    std::vector<float> a = noise(kBlock, 0.5f), b = noise(kBlock, 0.5f);
    for (int blk = 0; blk < 50; ++blk) {
        std::vector<float> l1 = a, r1 = b, l2 = a, r2 = b;
        source.process(l1.data(), r1.data());
        target.process(l2.data(), r2.data());
        for (int i = 0; i < kBlock; ++i) {
            ASSERT_FLOAT_EQ(l1[i], l2[i]) << blk << ":" << i;
            ASSERT_FLOAT_EQ(r1[i], r2[i]) << blk << ":" << i;
        }
    }
}

TEST_F(DynamicFilterTest, EveryValueOfEveryParameterGivesFiniteOutput)
{
    const std::vector<float> inl = noise(2 * kBlock, 1.0f), inr = noise(2 * kBlock, 1.0f);
    for (int preset = 0; preset < DynamicFilter::kPresets; ++preset)
        for (int par = 0; par < DynamicFilter::kParams; ++par) {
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

TEST_F(DynamicFilterTest, HotInputAtFullSensingStaysFinite)
{
    // Full sensing turns a very loud input into hundreds of octaves; every
    // filter kind must take a corner far above the audio band.
    for (int preset = 0; preset < DynamicFilter::kPresets; ++preset)
        for (int inverted = 0; inverted <= 1; ++inverted) {
            SCOPED_TRACE(::testing::Message() << "preset " << preset << (inverted ? " inverted" : ""));
            auto fx = make();
            fx->selectpreset((unsigned char)preset);
            fx->setparam(kSense, 127);
            fx->setparam(kSenseInverted, (unsigned char)inverted);
            fx->setparam(kSmooth, 0);
            std::vector<float> l, r;
            render(*fx, noise(20 * kBlock, 3000.0f), noise(20 * kBlock, 3000.0f), l, r);
            render(*fx, noise(4 * kBlock, 0.5f), noise(4 * kBlock, 0.5f), l, r);
            for (size_t i = 0; i < l.size(); ++i) {
                ASSERT_TRUE(std::isfinite(l[i])) << i;
                ASSERT_TRUE(std::isfinite(r[i])) << i;
            }
        }
}

TEST_F(DynamicFilterTest, SilenceAfterLoudInputDecaysWithoutDenormals)
{
    for (int preset = 0; preset < DynamicFilter::kPresets; ++preset) {
        SCOPED_TRACE(preset);
        auto fx = make();
        fx->selectpreset((unsigned char)preset);
        std::vector<float> l, r;
        render(*fx, noise(20 * kBlock, 4.0f), noise(20 * kBlock, 4.0f), l, r);
        const int quiet = kRate * 3;
        render(*fx, std::vector<float>(quiet, 0.0f), std::vector<float>(quiet, 0.0f), l, r);
        for (int i = 0; i < quiet; ++i) {
            ASSERT_NE(std::fpclassify(l[i]), FP_SUBNORMAL) << i;
            ASSERT_NE(std::fpclassify(r[i]), FP_SUBNORMAL) << i;
        }
        for (int i = quiet - kBlock; i < quiet; ++i) {
            ASSERT_LT(std::fabs(l[i]), 1e-12f) << i;
            ASSERT_LT(std::fabs(r[i]), 1e-12f) << i;
        }
    }
}

TEST_F(DynamicFilterTest, BytesAbove127ActAs127)
{
    // A learned control whose stored range reaches past 127 sends such
    // bytes; past 127 the depth and sensing swept the filter far past the ranges
    // the controls show.
    for (int npar = 0; npar < DynamicFilter::kParams; ++npar)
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
