#include "engine/notes/OscilGen.h"

#include "engine/core/XMLwrapper.h"
#include "engine/core/globals.h"
#include "engine/filters/FFTengine.h"
#include "engine/notes/Resonance.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int kN = 512;
constexpr int kHalf = kN / 2;

double db(double ratio)
{
    return 20.0 * std::log10(ratio + 1e-30);
}

// An oscillator of kN samples at 44100 Hz; the process-wide settings are put
// back afterwards.
class OscilGenTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        savedSize = synth_oscil_size;
        savedRate = synth_sample_rate;
        synth_oscil_size = kN;
        synth_sample_rate = 44100;
        fft = std::make_unique<FFTengine>(kN);
        osc = make();
    }
    void TearDown() override
    {
        osc.reset();
        synth_oscil_size = savedSize;
        synth_sample_rate = savedRate;
    }

    std::unique_ptr<OscilGen> make(Resonance* res = nullptr)
    {
        return std::make_unique<OscilGen>(fft.get(), res, new MidiLearnParam());
    }

    std::vector<float> render(OscilGen& o, float freq, int resonance = 0)
    {
        std::vector<float> out(kN);
        o.render(out.data(), freq, resonance);
        return out;
    }

    // Magnitudes of lines 0..kHalf-1 of a period.
    std::vector<float> lines(const std::vector<float>& smps)
    {
        Spectrum s;
        allocspectrum(&s, kHalf);
        fft->forward(smps.data(), s);
        std::vector<float> m(kHalf);
        for (int i = 0; i < kHalf; ++i)
            m[i] = std::hypot(s.cosine[i], s.sine[i]);
        freespectrum(&s);
        return m;
    }

    // Bar-display magnitudes of harmonics 1..kHalf-1 (index 0 = harmonic 1).
    std::vector<float> bars(OscilGen& o, int what = 0)
    {
        std::vector<float> spc(kHalf, 0.0f);
        o.harmonicspectrum(kHalf, spc.data(), what);
        return spc;
    }

    // Harmonic magnitudes of a wavetable-mode render (index 0 = harmonic 1).
    std::vector<float> padMagnitudes(OscilGen& o, float freq)
    {
        std::vector<float> out(kHalf, -1.0f);
        o.render(out.data(), freq, 0);
        EXPECT_EQ(out[kHalf - 1], -1.0f) << "wrote past N/2 - 1 magnitudes";
        out.resize(kHalf - 1);
        return out;
    }

    static double rms(const std::vector<float>& v)
    {
        double sum = 0.0;
        for (float x : v)
            sum += double(x) * x;
        return std::sqrt(sum / v.size());
    }

    int savedSize = 0, savedRate = 0;
    std::unique_ptr<FFTengine> fft;
    std::unique_ptr<OscilGen> osc;
};

} // namespace

// The defaults are one sine: harmonic 1 only, everything else below -100 dB.
TEST_F(OscilGenTest, DefaultsRenderAPureSine)
{
    EXPECT_EQ(osc->mag[0], 127);
    EXPECT_EQ(osc->rand, 64);
    const std::vector<float> m = lines(render(*osc, 440.0f));
    ASSERT_GT(m[1], 0.0f);
    for (int i = 2; i < kHalf; ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(db(m[i] / m[1]), -100.0);
    }
}

// render normalises to unit harmonic energy and scales by 0.25: the RMS is
// sqrt(2)/4 whatever the harmonic gains, base function or filter.
TEST_F(OscilGenTest, RenderNormalisesTheLevel)
{
    const double expected = std::sqrt(2.0) / 4.0;
    const struct {
        const char* name;
        unsigned char mag1, mag2, base, filter;
    } cases[] = {
        {"loud sine", 127, 64, 0, 0},      {"quiet sine", 70, 64, 0, 0}, {"inverted", 10, 64, 0, 0},
        {"two harmonics", 127, 100, 0, 0}, {"saw", 127, 64, 3, 0},       {"filtered pulse", 90, 64, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        osc->setdefaults();
        osc->mag[0] = c.mag1;
        osc->mag[1] = c.mag2;
        osc->base_function = c.base;
        osc->filter_type = c.filter;
        osc->buildspectrum();
        EXPECT_NEAR(rms(render(*osc, 220.0f)), expected, 1e-4);
    }
}

// Through the whole chain, a base function's series arrives intact, and the
// spectral filter sits in it: filter S at par1 0 raises harmonic 1 by 256
// against the rest.
TEST_F(OscilGenTest, BaseFunctionAndFilterShapeTheOutput)
{
    osc->base_function = 3; // saw
    osc->base_function_par = 127;
    osc->buildspectrum();
    const std::vector<float> saw = lines(render(*osc, 50.0f));
    for (int n = 2; n < 8; ++n)
        EXPECT_NEAR(saw[n] / saw[1], 1.0 / n, 0.05 / n) << n;

    osc->filter_type = 13;
    osc->filter_par1 = 0;
    osc->filter_par2 = 127;
    osc->buildspectrum();
    const std::vector<float> boosted = lines(render(*osc, 50.0f));
    for (int n = 2; n < 8; ++n)
        EXPECT_NEAR((boosted[1] / boosted[n]) / (saw[1] / saw[n]), 256.0, 0.5) << n;
}

// Harmonic gains by magnitude type: h = 1 - |mag/64 - 1|, linear 1 - h or
// base^h for the dB scales, negated below 64. Harmonic 1 stands at 127
// (h = 1/64) and harmonic 2 at the byte of the case. render watches the
// magnitude type, so a change of it alone is heard without a build.
TEST_F(OscilGenTest, MagnitudeTypesScaleTheHarmonics)
{
    const struct {
        unsigned char type;
        double base; // 0 for the linear scale
    } types[] = {{0, 0.0}, {1, 0.01}, {2, 0.001}, {3, 0.0001}, {4, 0.00001}};
    auto gain = [](double base, int mag) {
        const double h = 1.0 - std::fabs(mag / 64.0 - 1.0);
        return base == 0.0 ? 1.0 - h : std::pow(base, h);
    };
    // Cosine and sine of line `line` of a display render.
    auto line = [&](OscilGen& o, int n) {
        const std::vector<float> smps = render(o, -1.0f);
        Spectrum s;
        allocspectrum(&s, kHalf);
        fft->forward(smps.data(), s);
        const std::pair<float, float> v{s.cosine[n], s.sine[n]};
        freespectrum(&s);
        return v;
    };
    for (const auto& t : types) {
        for (int mag2 : {96, 32, 1, 120}) {
            SCOPED_TRACE(::testing::Message() << "type " << int(t.type) << " mag " << mag2);
            osc->setdefaults();
            osc->mag[1] = static_cast<unsigned char>(mag2);
            osc->buildspectrum();
            osc->harmonic_mag_type = t.type; // no build: render sees the change
            const std::vector<float> m = lines(render(*osc, 440.0f));
            const double want = gain(t.base, mag2) / gain(t.base, 127);
            EXPECT_NEAR(m[2] / m[1], want, 1e-4 * want + 1e-6);
        }
        // Below 64 the harmonic is inverted: the same line with both parts negated.
        SCOPED_TRACE(::testing::Message() << "type " << int(t.type) << " inversion");
        osc->setdefaults();
        osc->harmonic_mag_type = t.type;
        osc->mag[1] = 96;
        osc->buildspectrum();
        const auto up = line(*osc, 2);
        osc->mag[1] = 32;
        osc->buildspectrum();
        const auto down = line(*osc, 2);
        const float size = std::hypot(up.first, up.second);
        ASSERT_GT(size, 1e-4f);
        EXPECT_NEAR(down.first, -up.first, 1e-3f * size);
        EXPECT_NEAR(down.second, -up.second, 1e-3f * size);
    }
}

// Over a base function other than the sine, harmonic k places the base's
// whole series on the multiples of k.
TEST_F(OscilGenTest, HarmonicsStretchTheBaseSeries)
{
    for (int k : {2, 3}) {
        SCOPED_TRACE(k);
        osc->setdefaults();
        osc->base_function = 3; // saw: line j at about 1/j
        osc->base_function_par = 127;
        osc->mag[0] = 64;
        osc->mag[k - 1] = 127;
        osc->buildspectrum();
        const std::vector<float> b = bars(*osc);
        for (int h = 1; h < 40; ++h) {
            SCOPED_TRACE(h);
            if (h % k != 0)
                EXPECT_LT(b[h - 1], 1e-5f * b[k - 1]);
            else
                EXPECT_NEAR(b[h - 1] / b[k - 1], double(k) / h, 0.05 * k / h);
        }
    }
}

// Lines at and above the note's Nyquist limit are left out: 10 kHz at
// 44100 Hz keeps lines 1 and 2 only (2 + trunc(2.205) = 4, lines 1..4-2).
TEST_F(OscilGenTest, NoteNyquistLimitsTheHarmonics)
{
    osc->base_function = 3;
    osc->base_function_par = 127;
    osc->buildspectrum();
    const struct {
        float freq;
        int lastLine;
    } cases[] = {{10000.0f, 2}, {5000.0f, 4}, {22050.0f, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.freq);
        const std::vector<float> m = lines(render(*osc, c.freq));
        for (int i = 1; i <= c.lastLine; ++i)
            EXPECT_GT(m[i], 1.0f) << i;
        for (int i = c.lastLine + 1; i < kHalf; ++i)
            ASSERT_LT(m[i], 1e-3f) << i;
    }
}

TEST_F(OscilGenTest, StartPositionFollowsRand)
{
    osc->rand = 63;
    std::vector<float> out(kN);
    std::vector<int> positions;
    for (int k = 0; k < 20; ++k) {
        const int pos = osc->render(out.data(), 440.0f, 0);
        ASSERT_GE(pos, 0);
        ASSERT_LT(pos, kN);
        positions.push_back(pos);
    }
    bool varies = false;
    for (int p : positions)
        varies = varies || p != positions[0];
    EXPECT_TRUE(varies);

    for (int r : {64, 65, 127}) {
        SCOPED_TRACE(r);
        osc->rand = r;
        EXPECT_EQ(osc->render(out.data(), 440.0f, 0), 0);
    }
}

// rand 64 adds no phase change: two renders match. Above 64 every harmonic
// gets a fresh random angle: the waveform changes, the line magnitudes do not.
TEST_F(OscilGenTest, PerHarmonicPhasesAboveRand64)
{
    osc->base_function = 3;
    osc->buildspectrum();
    EXPECT_EQ(render(*osc, 440.0f), render(*osc, 440.0f));

    osc->rand = 127;
    const std::vector<float> a = render(*osc, 440.0f);
    const std::vector<float> b = render(*osc, 440.0f);
    EXPECT_NE(a, b);
    const std::vector<float> ma = lines(a), mb = lines(b);
    for (int i = 1; i < 40; ++i)
        EXPECT_NEAR(ma[i], mb[i], 1e-3f * ma[1]) << i;

    // A display render (negative frequency) never randomises.
    EXPECT_EQ(render(*osc, -1.0f), render(*osc, -1.0f));
}

// The amplitude pattern depends only on the seed; afterwards the thread's
// generator continues from the value it drew before the reseed, plus one.
TEST_F(OscilGenTest, AmplitudeRandomnessRepeatsForOneSeed)
{
    osc->base_function = 3;
    for (int type : {1, 2}) {
        SCOPED_TRACE(type);
        osc->amp_rand_type = type;
        osc->buildspectrum();
        osc->setrandomseed(1234);
        mrv::seedRandom(5);
        const std::vector<float> a = render(*osc, 440.0f);
        mrv::seedRandom(99);
        const std::vector<float> b = render(*osc, 440.0f);
        EXPECT_EQ(a, b);
        osc->setrandomseed(4321);
        EXPECT_NE(render(*osc, 440.0f), a);

        // One draw for the start position, then the value kept for resuming.
        mrv::seedRandom(77);
        mrv::random();
        const int resume = mrv::random();
        mrv::seedRandom(resume + 1);
        const int next = mrv::random();
        mrv::seedRandom(77);
        render(*osc, 440.0f);
        EXPECT_EQ(mrv::random(), next);
    }
}

// Wavetable mode: magnitudes instead of samples, no randomness, even with
// the rand 127 that its defaults bring.
TEST_F(OscilGenTest, PadsynthModeReturnsMagnitudes)
{
    osc->padsynth_mode = 1;
    osc->setdefaults();
    EXPECT_EQ(osc->rand, 127);
    osc->base_function = 3;
    osc->base_function_par = 127;
    osc->amp_rand_type = 1;
    osc->buildspectrum();
    mrv::seedRandom(1);
    const std::vector<float> a = padMagnitudes(*osc, 440.0f);
    mrv::seedRandom(2);
    const std::vector<float> b = padMagnitudes(*osc, 440.0f);
    EXPECT_EQ(a, b);
    double energy = 0.0;
    for (float v : a)
        energy += double(v) * v;
    EXPECT_NEAR(energy, 1.0, 1e-4);
    for (int n = 2; n < 8; ++n)
        EXPECT_NEAR(a[n - 1] / a[0], 1.0 / n, 0.05 / n) << n;
}

// Wave shaping and output modulation first fade lines N/2 - i (i below N/8)
// by i/(N/8). A near-identity shaper (Atan at drive 0) shows the fade alone.
TEST_F(OscilGenTest, TimeDomainStagesFadeTowardNyquist)
{
    osc->base_function = 2; // pulse: every odd line up to the top is present
    osc->buildspectrum();
    const std::vector<float> plain = bars(*osc);
    osc->wave_shaping_function = 1;
    osc->wave_shaping = 0;
    osc->buildspectrum();
    const std::vector<float> shaped = bars(*osc);
    const double scale = shaped[0] / plain[0];
    for (int i : {1, 3, 17, 31, 63}) {
        SCOPED_TRACE(i);
        const int line = kHalf - i;
        EXPECT_NEAR(shaped[line - 1] / plain[line - 1] / scale, i / 64.0, 1e-3);
    }
    EXPECT_NEAR(shaped[kHalf - 65 - 1] / plain[kHalf - 65 - 1] / scale, 1.0, 1e-3);
}

TEST_F(OscilGenTest, HarmonicShiftMovesLines)
{
    const struct {
        int shift;
        int first;
        float expected[4]; // bars of harmonics 1..4, relative to the largest
    } cases[] = {
        // harmonic 1 at 127 (63/64), harmonic 2 at 96 (1/2), harmonic 3 off
        {0, 0, {1.0f, 32.0f / 63.0f, 0.0f, 0.0f}},  {1, 0, {32.0f / 63.0f, 0.0f, 0.0f, 0.0f}},
        {-1, 0, {0.0f, 1.0f, 32.0f / 63.0f, 0.0f}}, {2, 1, {0.0f, 0.0f, 0.0f, 0.0f}},
        {-2, 1, {0.0f, 0.0f, 1.0f, 32.0f / 63.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "shift " << c.shift << " first " << c.first);
        osc->setdefaults();
        osc->mag[1] = 96;
        osc->harmonic_shift = c.shift;
        osc->harmonic_shift_first = c.first;
        osc->buildspectrum();
        const std::vector<float> b = bars(*osc);
        const float ref = 63.0f / 64.0f / 2.0f; // line magnitude of harmonic 1 at 127
        for (int h = 0; h < 4; ++h)
            EXPECT_NEAR(b[h] / ref, c.expected[h], 1e-5f) << "harmonic " << h + 1;
    }
}

// Adaptive harmonics, read from wavetable-mode magnitudes. Base 128 (300 Hz)
// and power 100 give ratio freq/300: at 300 Hz nothing moves, at 600 Hz
// harmonics move down by half, at 150 Hz up by two with interpolation.
TEST_F(OscilGenTest, AdaptiveHarmonicsMoveLines)
{
    const struct {
        const char* name;
        float freq;
        unsigned char mode, par;
        std::vector<int> harmonics;  // harmonics switched on (at 127)
        std::vector<float> expected; // magnitudes of harmonics 1..n, relative to the largest
    } cases[] = {
        {"ratio 1", 300.0f, 1, 50, {1, 3}, {1, 0, 1, 0}},
        {"down", 600.0f, 1, 50, {2, 4}, {1, 1, 0, 0}},
        {"down, between lines", 600.0f, 1, 50, {3}, {1, 1, 0}},
        {"up", 150.0f, 1, 50, {1}, {0.5f, 1, 0.5f, 0}},
        {"square keeps odd", 300.0f, 2, 100, {1, 2, 3}, {1, 0, 1, 0}},
        {"2xSub keeps even", 300.0f, 3, 100, {1, 2, 3, 4}, {0, 1, 0, 1, 0}},
        {"2xAdd doubles", 300.0f, 4, 100, {1, 3}, {0, 1, 0, 0, 0, 1, 0}},
        {"3xAdd triples", 300.0f, 6, 100, {1}, {0, 0, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        osc->padsynth_mode = 1;
        osc->setdefaults();
        osc->mag[0] = 64;
        for (int h : c.harmonics)
            osc->mag[h - 1] = 127;
        osc->adaptive_harmonics = c.mode;
        osc->adaptive_harmonics_par = c.par;
        osc->buildspectrum();
        const std::vector<float> m = padMagnitudes(*osc, c.freq);
        float top = 0.0f;
        for (float v : m)
            top = std::max(top, v);
        ASSERT_GT(top, 0.0f);
        for (size_t h = 0; h < c.expected.size(); ++h)
            EXPECT_NEAR(m[h] / top, c.expected[h], 1e-4f) << "harmonic " << h + 1;
    }
}

// The bar display applies adaptive harmonics as for a 440 Hz note, on the
// same lines as render does: at ratio 1 (base 440 Hz) it shows the plain
// harmonics, fundamental included.
TEST_F(OscilGenTest, BarDisplayShowsAdaptedHarmonics)
{
    osc->mag[2] = 127;
    osc->buildspectrum();
    const std::vector<float> plain = bars(*osc);
    osc->adaptive_harmonics = 1;
    // 30·10^(b/128) = 440 Hz
    osc->adaptive_harmonics_base_frequency =
        static_cast<unsigned char>(std::lround(128.0 * std::log10(440.0 / 30.0)));
    osc->adaptive_harmonics_power = 100;
    const std::vector<float> near1 = bars(*osc);
    EXPECT_NEAR(near1[0] / plain[0], 1.0f, 0.05f);
    EXPECT_NEAR(near1[2] / plain[2], 1.0f, 0.05f);

    osc->adaptive_harmonics = 4; // 2xAdd, everything moved at par 100
    osc->adaptive_harmonics_par = 100;
    const std::vector<float> doubled = bars(*osc);
    EXPECT_NEAR(doubled[1] / plain[0], 1.0f, 0.05f);
    EXPECT_NEAR(doubled[5] / plain[2], 1.0f, 0.05f);
    EXPECT_LT(doubled[0], 0.01f * plain[0]);

    // The base function's bars: a sine base is harmonic 1 alone.
    const std::vector<float> base = bars(*osc, 1);
    EXPECT_EQ(base[0], 1.0f);
    EXPECT_EQ(base[1], 0.0f);
}

// Parameters that render watches trigger a rebuild by themselves; after a
// load the harmonics read are heard even though render does not watch them.
TEST_F(OscilGenTest, RenderRebuildsWhenStale)
{
    const std::vector<float> sine = render(*osc, 440.0f);
    osc->base_function = 2; // no explicit buildspectrum
    EXPECT_NE(render(*osc, 440.0f), sine);

    osc->setdefaults();
    XMLwrapper xml;
    xml.openbranch("OSCIL");
    xml.openbranch("HARMONICS");
    xml.openbranchid("HARMONIC", 2);
    xml.putint("mag", 127);
    xml.putint("phase", 64);
    xml.closebranch();
    xml.closebranch();
    xml.closebranch();
    XMLwrapper in;
    ASSERT_TRUE(in.loadstring(xml.savestring().c_str()));
    ASSERT_TRUE(in.enter("OSCIL"));
    osc->readxml(&in);
    // Harmonic 1 is absent from the file: it is off, and only harmonic 2 sounds.
    EXPECT_EQ(osc->mag[0], 64);
    const std::vector<float> m = lines(render(*osc, 440.0f));
    EXPECT_LT(m[1], 1e-3f * m[2]);
}

TEST_F(OscilGenTest, BuildReturnsAtOnceWhileBusy)
{
    const std::vector<float> before = bars(*osc);
    osc->busy = 1;
    osc->mag[1] = 127;
    osc->buildspectrum();
    EXPECT_EQ(bars(*osc), before);
    osc->busy = 0;
    osc->buildspectrum();
    EXPECT_GT(bars(*osc)[1], 0.4f);
}

// A user base function made from a spectrum survives until its parameter
// changes, which replaces it by a sine.
TEST_F(OscilGenTest, UserBaseFunctionAndItsReplacement)
{
    osc->base_function = 2; // pulse
    osc->buildspectrum();
    osc->useasbasefunction();
    EXPECT_EQ(osc->base_function, OscilGen::kUserBaseFunction);
    const std::vector<float> pulse = bars(*osc, 1);
    EXPECT_GT(pulse[2], 0.2f * pulse[0]); // harmonic 3 of the pulse
    osc->buildspectrum();
    EXPECT_EQ(bars(*osc, 1), pulse);

    osc->base_function_par = 70;
    osc->buildspectrum();
    const std::vector<float> sine = bars(*osc, 1);
    for (int h = 1; h < 20; ++h)
        EXPECT_LT(sine[h], 1e-4f * sine[0]) << h + 1;
}

// Conversion to sine harmonics keeps the sound and leaves every byte in
// range (the loudest harmonic would otherwise come out at 128).
TEST_F(OscilGenTest, ConvertToSineKeepsTheSpectrum)
{
    osc->base_function = 3;
    osc->base_function_par = 127;
    osc->filter_type = 1;
    osc->buildspectrum();
    const std::vector<float> before = lines(render(*osc, -1.0f));
    osc->converttosine();
    EXPECT_EQ(osc->base_function, 0);
    EXPECT_EQ(osc->filter_type, 0);
    for (int k = 0; k < OscilGen::kHarmonics; ++k) {
        ASSERT_LE(osc->mag[k], 127) << k;
        ASSERT_LE(osc->phase[k], 127) << k;
    }
    EXPECT_EQ(osc->mag[0], 127);
    EXPECT_EQ(osc->mag[127], 64);
    const std::vector<float> after = lines(render(*osc, -1.0f));
    for (int h = 1; h < 10; ++h)
        EXPECT_NEAR(after[h] / after[1], before[h] / before[1], 0.03) << h;
}

// A sine-based oscillator converts to itself: magnitudes come back as the
// same bytes (the loudest at 127) and phases within the one step that the
// truncation may take off.
TEST_F(OscilGenTest, ConvertToSineKeepsMagnitudesAndPhases)
{
    const struct {
        int harmonic, mag, phase;
    } set[] = {{1, 127, 64}, {2, 96, 30}, {4, 110, 100}, {7, 80, 1}, {9, 127, 120}};
    for (const auto& h : set) {
        osc->mag[h.harmonic - 1] = static_cast<unsigned char>(h.mag);
        osc->phase[h.harmonic - 1] = static_cast<unsigned char>(h.phase);
    }
    osc->buildspectrum();
    osc->converttosine();
    std::vector<int> wantMag(OscilGen::kHarmonics, 64), wantPhase(OscilGen::kHarmonics, 64);
    for (const auto& h : set) {
        wantMag[h.harmonic - 1] = h.mag;
        wantPhase[h.harmonic - 1] = h.phase;
    }
    for (int k = 0; k < OscilGen::kHarmonics; ++k) {
        SCOPED_TRACE(k + 1);
        EXPECT_EQ(osc->mag[k], wantMag[k]);
        EXPECT_NEAR(osc->phase[k], wantPhase[k], 1);
    }
}

namespace {

std::string writeOscil(OscilGen& o)
{
    XMLwrapper xml;
    xml.openbranch("OSCIL");
    o.writexml(&xml);
    xml.closebranch();
    return xml.savestring();
}

void readOscil(OscilGen& o, const std::string& text)
{
    XMLwrapper xml;
    ASSERT_TRUE(xml.loadstring(text.c_str()));
    ASSERT_TRUE(xml.enter("OSCIL"));
    o.setdefaults();
    o.readxml(&xml);
}

} // namespace

TEST_F(OscilGenTest, XmlRoundTrip)
{
    osc->mag[0] = 100;
    osc->phase[0] = 30;
    osc->mag[6] = 20;
    osc->mag[127] = 127;
    osc->phase[127] = 0;
    osc->phase[40] = 90; // phase only
    osc->harmonic_mag_type = 3;
    osc->base_function = 5;
    osc->base_function_par = 12;
    osc->base_function_modulation = 2;
    osc->base_function_modulation_par1 = 1;
    osc->base_function_modulation_par2 = 2;
    osc->base_function_modulation_par3 = 3;
    osc->modulation = 3;
    osc->modulation_par1 = 4;
    osc->modulation_par2 = 5;
    osc->modulation_par3 = 6;
    osc->wave_shaping = 7;
    osc->wave_shaping_function = 14;
    osc->filter_type = 13;
    osc->filter_par1 = 8;
    osc->filter_par2 = 9;
    osc->filter_before_wave_shaping = 1;
    osc->spectrum_adjust_type = 2;
    osc->spectrum_adjust_par = 10;
    osc->rand = 11;
    osc->amp_rand_type = 2;
    osc->amp_rand_power = 12;
    osc->harmonic_shift = -64;
    osc->harmonic_shift_first = 1;
    osc->adaptive_harmonics = 8;
    osc->adaptive_harmonics_base_frequency = 255;
    osc->adaptive_harmonics_power = 200;
    osc->buildspectrum();
    const std::string text = writeOscil(*osc);
    // Harmonics left at 64/64 are not written.
    EXPECT_NE(text.find("<HARMONIC id=\"41\">"), std::string::npos);
    EXPECT_EQ(text.find("<HARMONIC id=\"2\">"), std::string::npos);
    EXPECT_EQ(text.find("BASE_FUNCTION"), std::string::npos);

    auto back = make();
    readOscil(*back, text);
    for (int k = 0; k < OscilGen::kHarmonics; ++k) {
        ASSERT_EQ(back->mag[k], osc->mag[k]) << k;
        ASSERT_EQ(back->phase[k], osc->phase[k]) << k;
    }
    const struct {
        const char* name;
        int got, want;
    } fields[] = {
        {"harmonic_mag_type", back->harmonic_mag_type, 3},
        {"base_function", back->base_function, 5},
        {"base_function_par", back->base_function_par, 12},
        {"base_function_modulation", back->base_function_modulation, 2},
        {"base_function_modulation_par1", back->base_function_modulation_par1, 1},
        {"base_function_modulation_par2", back->base_function_modulation_par2, 2},
        {"base_function_modulation_par3", back->base_function_modulation_par3, 3},
        {"modulation", back->modulation, 3},
        {"modulation_par1", back->modulation_par1, 4},
        {"modulation_par2", back->modulation_par2, 5},
        {"modulation_par3", back->modulation_par3, 6},
        {"wave_shaping", back->wave_shaping, 7},
        {"wave_shaping_function", back->wave_shaping_function, 14},
        {"filter_type", back->filter_type, 13},
        {"filter_par1", back->filter_par1, 8},
        {"filter_par2", back->filter_par2, 9},
        {"filter_before_wave_shaping", back->filter_before_wave_shaping, 1},
        {"spectrum_adjust_type", back->spectrum_adjust_type, 2},
        {"spectrum_adjust_par", back->spectrum_adjust_par, 10},
        {"rand", back->rand, 11},
        {"amp_rand_type", back->amp_rand_type, 2},
        {"amp_rand_power", back->amp_rand_power, 12},
        {"harmonic_shift", back->harmonic_shift, -64},
        {"harmonic_shift_first", back->harmonic_shift_first, 1},
        {"adaptive_harmonics", back->adaptive_harmonics, 8},
        {"adaptive_harmonics_base_frequency", back->adaptive_harmonics_base_frequency, 255},
        {"adaptive_harmonics_power", back->adaptive_harmonics_power, 200},
    };
    for (const auto& f : fields)
        EXPECT_EQ(f.got, f.want) << f.name;
    EXPECT_EQ(render(*back, 440.0f), render(*osc, 440.0f));
}

// A user base function is saved as its spectrum divided by its largest part
// and read back the same way; lines the writer left out read as silence.
TEST_F(OscilGenTest, UserBaseFunctionRoundTrip)
{
    // Harmonic 1 off, 2 and 3 on over a saw: the user function has no
    // fundamental.
    osc->base_function = 3;
    osc->mag[0] = 64;
    osc->mag[1] = 127;
    osc->mag[2] = 100;
    osc->buildspectrum();
    osc->useasbasefunction();
    std::fill(osc->mag, osc->mag + OscilGen::kHarmonics, 64);
    osc->mag[0] = 127;
    osc->buildspectrum();
    const std::string text = writeOscil(*osc);
    EXPECT_NE(text.find("<BASE_FUNCTION>"), std::string::npos);
    EXPECT_EQ(text.find("<BF_HARMONIC id=\"1\">"), std::string::npos);
    EXPECT_NE(text.find("<BF_HARMONIC id=\"2\">"), std::string::npos);

    auto back = make();
    readOscil(*back, text);
    EXPECT_EQ(back->base_function, OscilGen::kUserBaseFunction);
    const std::vector<float> want = bars(*osc, 1), got = bars(*back, 1);
    float top = 0.0f;
    for (float v : got)
        top = std::max(top, v);
    EXPECT_NEAR(top, 1.0f, 1e-5f); // normalised on read
    EXPECT_LT(got[0], 1e-4f);      // no fundamental appears
    for (int h = 1; h < 12; ++h)
        EXPECT_NEAR(got[h] / got[1], want[h] / want[1], 1e-3f) << h + 1;
    const std::vector<float> a = render(*osc, 440.0f), b = render(*back, 440.0f);
    for (int i = 0; i < kN; ++i)
        ASSERT_NEAR(a[i], b[i], 1e-3f) << i;
}

// Builds and renders on two threads at once, each of its own oscillator,
// give exactly what each gives alone: no scratch memory is shared.
TEST_F(OscilGenTest, ConcurrentBuildsDoNotDisturbEachOther)
{
    auto saw = make();
    saw->base_function = 3;
    saw->wave_shaping_function = 2;
    saw->modulation = 1;
    saw->buildspectrum();
    auto square = make();
    square->base_function = 2;
    square->filter_type = 4;
    square->buildspectrum();
    const std::vector<float> sawRef = render(*saw, 220.0f);
    const std::vector<float> squareRef = render(*square, 330.0f);

    std::atomic<int> mismatches{0};
    auto loop = [&](OscilGen& o, float freq, const std::vector<float>& ref) {
        std::vector<float> out(kN);
        for (int k = 0; k < 200; ++k) {
            o.buildspectrum();
            o.render(out.data(), freq, 0);
            if (out != ref)
                ++mismatches;
        }
    };
    std::thread a(loop, std::ref(*saw), 220.0f, std::cref(sawRef));
    std::thread b(loop, std::ref(*square), 330.0f, std::cref(squareRef));
    a.join();
    b.join();
    EXPECT_EQ(mismatches.load(), 0);
}
