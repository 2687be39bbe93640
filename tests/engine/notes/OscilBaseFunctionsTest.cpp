#include "engine/notes/OscilBaseFunctions.h"

#include "engine/filters/FFTengine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kN = 512;
constexpr int kLines = kN / 2;

// Owns a spectrum of kLines lines for one test.
struct SpectrumBuffer {
    SpectrumBuffer() { allocspectrum(&s, kLines); }
    ~SpectrumBuffer() { freespectrum(&s); }
    SpectrumBuffer(const SpectrumBuffer&) = delete;
    SpectrumBuffer& operator=(const SpectrumBuffer&) = delete;
    float mag(int i) const { return std::hypot(s.cosine[i], s.sine[i]); }
    Spectrum s;
};

// Magnitudes of lines 0..kLines-1 of one period of a base function.
std::vector<float> baseSpectrum(unsigned char function, unsigned char par)
{
    std::vector<float> smps(kN);
    samplebasefunction(kN, smps.data(), function, par, 0, 64, 64, 32);
    FFTengine fft(kN);
    SpectrumBuffer spec;
    fft.forward(smps.data(), spec.s);
    std::vector<float> mags(kLines);
    for (int i = 0; i < kLines; ++i)
        mags[i] = spec.mag(i);
    return mags;
}

double db(double ratio)
{
    return 20.0 * std::log10(ratio + 1e-30);
}

} // namespace

TEST(OscilBaseFunctionsTest, ShapeParameterMapping)
{
    const struct {
        unsigned char par;
        float a;
    } cases[] = {{64, 0.5f}, {63, 0.49609375f}, {65, 0.51171875f}, {0, 0.00390625f}, {127, 0.99609375f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.par));
        EXPECT_FLOAT_EQ(basefunctionparameter(c.par), c.a);
    }
}

TEST(OscilBaseFunctionsTest, SineHasOnlyTheFundamental)
{
    const std::vector<float> m = baseSpectrum(0, 64);
    EXPECT_NEAR(m[1], kN / 2.0f, 0.01f);
    for (int i = 2; i < kLines; ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(db(m[i] / m[1]), -100.0);
    }
}

// Classic series: square (pulse at a = 0.5) odd harmonics at 1/n, even ones
// absent; triangle (shape 0, nearly no clipping) odd harmonics at 1/n^2; saw
// (shape 127, fall over 1/256 of the period) every harmonic near 1/n.
TEST(OscilBaseFunctionsTest, ClassicWaveformsFollowTheirSeries)
{
    const struct {
        const char* name;
        unsigned char function, par;
        bool oddOnly;
        double exponent;
        double tolerance; // relative, on harmonics 2..9
    } cases[] = {
        {"square", 2, 64, true, 1.0, 0.03},
        {"triangle", 1, 0, true, 2.0, 0.03},
        {"saw", 3, 127, false, 1.0, 0.05},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> m = baseSpectrum(c.function, c.par);
        ASSERT_GT(m[1], 1.0f);
        for (int n = 2; n < 10; ++n) {
            SCOPED_TRACE(n);
            const double rel = m[n] / m[1];
            if (c.oddOnly && n % 2 == 0) {
                EXPECT_LT(rel, 1e-3);
            } else {
                EXPECT_NEAR(rel, std::pow(n, -c.exponent), c.tolerance * std::pow(n, -c.exponent));
            }
        }
    }
}

TEST(OscilBaseFunctionsTest, PulseAtHalfIsLowThenHigh)
{
    std::vector<float> s(kN);
    samplebasefunction(kN, s.data(), 2, 64, 0, 64, 64, 32);
    for (int i = 0; i < kN; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s[i], i < kN / 2 ? -1.0f : 1.0f);
    }
}

TEST(OscilBaseFunctionsTest, SawAtTopIsARampWithAShortFall)
{
    std::vector<float> s(kN);
    samplebasefunction(kN, s.data(), 3, 127, 0, 64, 64, 32);
    // a = 0.99609375 = 510/512: the ramp peaks at sample 510 and falls back
    // to -1 over the last 2 samples of the period.
    for (int i = 1; i <= 510; ++i)
        ASSERT_GT(s[i], s[i - 1]) << i;
    EXPECT_FLOAT_EQ(s[0], -1.0f);
    EXPECT_FLOAT_EQ(s[510], 1.0f);
    EXPECT_FLOAT_EQ(s[511], 0.0f);
}

// The sine follows the sample index: modulation must not reach it. Every
// other function must follow the modulated phase.
TEST(OscilBaseFunctionsTest, ModulationReachesEveryFunctionButTheSine)
{
    for (unsigned char modulation = 1; modulation <= 3; ++modulation) {
        for (unsigned char function = 0; function <= 13; ++function) {
            SCOPED_TRACE(::testing::Message()
                         << "modulation " << int(modulation) << " function " << int(function));
            std::vector<float> plain(kN), bent(kN);
            samplebasefunction(kN, plain.data(), function, 40, 0, 100, 30, 60);
            samplebasefunction(kN, bent.data(), function, 40, modulation, 100, 30, 60);
            double diff = 0.0;
            for (int i = 0; i < kN; ++i) {
                ASSERT_TRUE(std::isfinite(bent[i])) << i;
                diff = std::max(diff, double(std::fabs(plain[i] - bent[i])));
            }
            if (function == 0) {
                EXPECT_EQ(diff, 0.0);
            } else {
                EXPECT_GT(diff, 0.01);
            }
        }
    }
}

TEST(OscilBaseFunctionsTest, EveryFunctionStaysFiniteAndBounded)
{
    for (int function : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 127}) {
        for (int par : {0, 1, 64, 126, 127}) {
            SCOPED_TRACE(::testing::Message() << "function " << function << " par " << par);
            std::vector<float> s(kN);
            samplebasefunction(kN, s.data(), function, par, 0, 64, 64, 32);
            // Sqr is an arctangent: its peak approaches pi/2; the rest stay in [-1, 1].
            const float bound = function == 13 ? 1.5708f : 1.0001f;
            for (float v : s) {
                ASSERT_TRUE(std::isfinite(v));
                ASSERT_LE(std::fabs(v), bound);
            }
        }
    }
}

TEST(OscilBaseFunctionsTest, UnknownFunctionSamplesTheSine)
{
    std::vector<float> sine(kN), user(kN);
    samplebasefunction(kN, sine.data(), 0, 64, 0, 64, 64, 32);
    samplebasefunction(kN, user.data(), 127, 10, 2, 90, 10, 50);
    EXPECT_EQ(sine, user);
    EXPECT_NEAR(sine[kN / 4], -1.0f, 1e-6f);
}

// --- spectral filter

namespace {

// A flat spectrum: every line 1..kLines-1 has cosine 1 and sine 0.
void fillFlat(Spectrum s)
{
    for (int i = 0; i < kLines; ++i) {
        s.cosine[i] = 1.0f;
        s.sine[i] = 0.0f;
    }
}

} // namespace

// The S filter raises exactly one line: 1 at par1 0, 12 at 64, 141 at 127; at
// par2 127 by 256 before renormalisation, so the others end at 1/256.
TEST(OscilBaseFunctionsTest, SFilterBoostsOneLine)
{
    const struct {
        unsigned char par1;
        int line;
    } cases[] = {{0, 1}, {64, 12}, {127, 141}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.par1));
        SpectrumBuffer spec;
        fillFlat(spec.s);
        spectralfilter(spec.s, kN, 13, c.par1, 127);
        EXPECT_FLOAT_EQ(spec.s.cosine[0], 1.0f); // line 0 untouched
        for (int i = 1; i < kLines; ++i) {
            SCOPED_TRACE(i);
            EXPECT_FLOAT_EQ(spec.mag(i), i == c.line ? 1.0f : 1.0f / 256.0f);
        }
    }
}

// Gains that leave the shape alone: HP2 at par1 0 and the brick-wall family
// at strength 0 only renormalise.
TEST(OscilBaseFunctionsTest, NeutralSettingsOnlyRenormalise)
{
    const struct {
        unsigned char type, par1, par2;
    } cases[] = {{7, 0, 127}, {6, 30, 0}, {7, 30, 0}, {8, 30, 0}, {9, 30, 0}, {14, 64, 64}, {200, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "type " << int(c.type) << " par1 " << int(c.par1) << " par2 " << int(c.par2));
        SpectrumBuffer spec;
        for (int i = 1; i < kLines; ++i) {
            spec.s.cosine[i] = 2.0f / i;
            spec.s.sine[i] = 1.0f / i;
        }
        spectralfilter(spec.s, kN, c.type, c.par1, c.par2);
        const float norm = std::hypot(2.0f, 1.0f);
        for (int i = 1; i < kLines; ++i) {
            ASSERT_NEAR(spec.s.cosine[i], 2.0f / i / norm, 1e-6f) << i;
            ASSERT_NEAR(spec.s.sine[i], 1.0f / i / norm, 1e-6f) << i;
        }
    }
}

// Each filter family shapes a flat spectrum the way its name says: a low
// pass keeps line 1 well above line 100, a high pass the reverse, a band pass
// peaks near 2^((1-p)·7.5) (line 11 at par1 64) and a band stop dips there.
TEST(OscilBaseFunctionsTest, FilterFamiliesShapeAFlatSpectrum)
{
    enum Shape { kLow, kHigh, kPeak, kDip };
    const struct {
        const char* name;
        unsigned char type;
        Shape shape;
    } cases[] = {
        {"LP1", 1, kLow}, {"HP1a", 2, kHigh}, {"HP1b", 3, kHigh}, {"BP1", 4, kPeak}, {"BS1", 5, kDip},
        {"LP2", 6, kLow}, {"HP2", 7, kHigh},  {"BP2", 8, kPeak},  {"BS2", 9, kDip},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpectrumBuffer spec;
        fillFlat(spec.s);
        spectralfilter(spec.s, kN, c.type, 64, 127);
        float peak = 0.0f;
        for (int i = 1; i < kLines; ++i) {
            ASSERT_TRUE(std::isfinite(spec.mag(i))) << i;
            peak = std::max(peak, spec.mag(i));
        }
        EXPECT_NEAR(peak, 1.0f, 1e-5f);
        const float low = spec.mag(1), mid = spec.mag(11), high = spec.mag(100);
        switch (c.shape) {
        case kLow:
            EXPECT_GT(low, 3.0f * high);
            break;
        case kHigh:
            EXPECT_GT(high, 3.0f * low);
            break;
        case kPeak:
            EXPECT_GT(mid, 3.0f * low);
            EXPECT_GT(mid, 3.0f * high);
            break;
        case kDip:
            EXPECT_LT(3.0f * mid, low);
            EXPECT_LT(3.0f * mid, high);
            break;
        }
    }
}

TEST(OscilBaseFunctionsTest, SilentSpectrumPassesEveryFilterUnchanged)
{
    for (unsigned char type = 1; type <= 14; ++type) {
        SCOPED_TRACE(int(type));
        SpectrumBuffer spec;
        spectralfilter(spec.s, kN, type, 0, 0);
        for (int i = 0; i < kLines; ++i) {
            ASSERT_EQ(spec.s.cosine[i], 0.0f) << i;
            ASSERT_EQ(spec.s.sine[i], 0.0f) << i;
        }
    }
}

// --- spectrum adjust

namespace {

// Line i has magnitude amps[i] at phase 0.3·i.
void fillLines(Spectrum s, const std::vector<float>& amps)
{
    for (int i = 0; i < kLines; ++i) {
        const float a = i < int(amps.size()) ? amps[i] : 0.0f;
        s.cosine[i] = a * std::cos(0.3f * i);
        s.sine[i] = a * std::sin(0.3f * i);
    }
}

} // namespace

// Magnitudes are normalised so that the strongest line stands at N/2 (a
// full-scale sine), then reshaped; phases survive.
TEST(OscilBaseFunctionsTest, AdjustReshapesMagnitudesAndKeepsPhases)
{
    // Line 1 is the strongest (N/2 after normalising), line 2 a tenth of it,
    // line 3 a thousandth.
    const std::vector<float> amps = {0.0f, 4.0f, 0.4f, 0.004f};
    const float top = kN / 2.0f;
    const struct {
        const char* name;
        unsigned char type, par;
        float expected[3]; // lines 1..3
    } cases[] = {
        // Pow at par 0: k = 5.
        {"Pow", 1, 0, {std::pow(top, 5.0f), std::pow(top * 0.1f, 5.0f), std::pow(top * 0.001f, 5.0f)}},
        // ThrsD at par 127: threshold 0.25 removes line 3 (0.256 stays).
        {"ThrsD high", 2, 127, {top, top * 0.1f, top * 0.001f}},
        // ThrsD at par 0: threshold 250 keeps only line 1.
        {"ThrsD low", 2, 0, {top, 0.0f, 0.0f}},
        // ThrsU at par 127: divide by 0.25, at most 1.
        {"ThrsU", 3, 127, {1.0f, 1.0f, 1.0f}},
        // ThrsU at par 0: divide by 250.
        {"ThrsU low", 3, 0, {1.0f, top * 0.1f / 250.0f, top * 0.001f / 250.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpectrumBuffer spec;
        fillLines(spec.s, amps);
        adjustspectrum(spec.s, kN, c.type, c.par);
        for (int i = 1; i <= 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(spec.mag(i), c.expected[i - 1], 1e-4f * c.expected[i - 1] + 1e-6f);
            if (c.expected[i - 1] > 0.0f) {
                EXPECT_NEAR(std::atan2(spec.s.sine[i], spec.s.cosine[i]), 0.3f * i, 1e-4f);
            }
        }
    }
}

TEST(OscilBaseFunctionsTest, AdjustTypeZeroAndSilenceChangeNothing)
{
    SpectrumBuffer spec;
    fillLines(spec.s, {0.0f, 4.0f, 0.4f});
    const float c1 = spec.s.cosine[1], s2 = spec.s.sine[2];
    adjustspectrum(spec.s, kN, 0, 0);
    EXPECT_EQ(spec.s.cosine[1], c1);
    EXPECT_EQ(spec.s.sine[2], s2);

    SpectrumBuffer silent;
    for (unsigned char type = 1; type <= 3; ++type) {
        adjustspectrum(silent.s, kN, type, 64);
        for (int i = 0; i < kLines; ++i)
            EXPECT_EQ(silent.mag(i), 0.0f) << int(type) << " " << i;
    }
}
