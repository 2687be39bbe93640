/*
 * Checks the resonance curve from the outside: how its 256 points become gains, how they are
 * edited, and how they survive saving. A point's value is read relative to the highest point of
 * the curve, and the difference, scaled by max_db/127, is the attenuation in dB. The same curve is
 * reached by two paths, applytospectrum for a whole array of harmonics and responseat for a single
 * frequency, and the tests hold them to the same expected gains. Each test builds its own
 * Resonance objects. The random generator is shared by the whole program, so the tests that depend
 * on its draws seed it first.
 */
#include "engine/notes/Resonance.h"

#include "engine/core/XMLwrapper.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int kLines = 64;

// A spectrum of kLines lines, every line (1, 0.5) so gains are easy to read.
struct Lines {
    Lines() : c(kLines, 1.0f), s(kLines, 0.5f) {}
    float gain(int i) const { return c[i]; }
    std::vector<float> c, s;
};

// Amplitude decibels, so 20 dB is a factor of ten: -20 gives 0.1 and -10 gives about 0.316.
float dbToGain(float db)
{
    return std::pow(10.0f, db / 20.0f);
}

// A curve of 0 with one point at 127.
void spike(Resonance& r, int point)
{
    // Clearing comes first, or it would wipe the spike. With the peak at 127 and the rest at 0, a
    // frequency away from the spike drops by the full max_db.
    for (int k = 0; k < Resonance::kPoints; ++k)
        r.setpoint(k, 0);
    r.setpoint(point, 127);
}

} // namespace

TEST(ResonanceTest, FreshCurveIsUnityEnabledOrNot)
{
    // A fresh curve has all its points equal, so each sits at the peak and the gain is exactly 1.
    // That is why exact comparison works here, even with the curve enabled.
    for (int enabled : {0, 1}) {
        SCOPED_TRACE(enabled);
        Resonance r;
        r.enabled = enabled;
        Lines l;
        r.applytospectrum(kLines, l.c.data(), l.s.data(), 110.0f);
        for (int i = 0; i < kLines; ++i) {
            ASSERT_EQ(l.c[i], 1.0f) << i;
            ASSERT_EQ(l.s[i], 0.5f) << i;
        }
        for (float f : {20.0f, 440.0f, 20000.0f})
            EXPECT_EQ(r.responseat(f), 1.0f) << f;
    }
}

TEST(ResonanceTest, DisabledCurveLeavesTheSpectrum)
{
    // The enabled flag is left at its default, which has to be off: with the spike applied, most
    // lines would fall by max_db.
    Resonance r;
    spike(r, 100);
    Lines l;
    r.applytospectrum(kLines, l.c.data(), l.s.data(), 110.0f);
    for (int i = 0; i < kLines; ++i)
        ASSERT_EQ(l.c[i], 1.0f) << i;
}

// An all-zero curve: the peak counts as 1, so every line drops by
// max_db/127 dB instead of staying at unity.
TEST(ResonanceTest, FlatZeroCurveStillAttenuates)
{
    Resonance r;
    r.enabled = 1;
    for (int k = 0; k < Resonance::kPoints; ++k)
        r.setpoint(k, 0);
    Lines l;
    r.applytospectrum(kLines, l.c.data(), l.s.data(), 55.0f);
    // With the peak taken as 1, the difference is 0 - 1, so the default depth of 20 dB gives
    // -20/127 = -0.157 dB, a gain of about 0.982.
    const float expected = dbToGain(-20.0f / 127.0f);
    EXPECT_EQ(l.c[0], 1.0f); // line 0 untouched
    for (int i = 1; i < kLines; ++i) {
        ASSERT_NEAR(l.c[i], expected, 1e-6f) << i;
        ASSERT_NEAR(l.s[i], 0.5f * expected, 1e-6f) << i;
    }
}

// A line landing on the one high point keeps its level; lines elsewhere fall
// by max_db. Line 3 is placed exactly on point 100.
TEST(ResonanceTest, LineOnThePeakKeepsItsLevel)
{
    for (int maxdb : {20, 60}) {
        SCOPED_TRACE(maxdb);
        Resonance r;
        r.enabled = 1;
        r.max_db = maxdb;
        spike(r, 100);
        const float fundamental = r.freqatpos(100.0f / 256.0f) / 3.0f;
        Lines l;
        r.applytospectrum(kLines, l.c.data(), l.s.data(), fundamental);
        // The tolerance is wider than for the other lines because the curve drops from 127 to 0
        // within one point, so a tiny rounding error in the frequency already costs some level.
        // Away from the spike both neighbouring points are 0 and rounding has no such effect.
        EXPECT_NEAR(l.gain(3), 1.0f, 1e-3f);
        for (int i : {1, 2, 5, 20, 63}) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(l.gain(i), dbToGain(-float(maxdb)), 1e-6f);
        }
        EXPECT_NEAR(r.responseat(fundamental * 3.0f), 1.0f, 1e-3f);
    }
}

// Halfway between points 100 (127) and 101 (0) the curve reads 63.5: the
// gain falls by half the depth.
TEST(ResonanceTest, GainInterpolatesBetweenPoints)
{
    Resonance r;
    r.enabled = 1;
    spike(r, 100);
    // (63.5 - 127) / 127 * 20 dB = -10 dB.
    EXPECT_NEAR(r.responseat(r.freqatpos(100.5f / 256.0f)), dbToGain(-10.0f), 1e-4f);
}

// Frequencies below the span read point 0, those above it point 255.
TEST(ResonanceTest, OutsideTheSpanTakesTheEndPoints)
{
    // The curve stays disabled here and responseat still attenuates: the enabled flag governs
    // applytospectrum, not this query.
    Resonance r;
    // The middle value tells a wrong point apart from the right one: reading 64 would give (64 -
    // 127) / 127 * 20 = -9.9 dB, neither unity nor -20 dB.
    for (int k = 0; k < Resonance::kPoints; ++k)
        r.setpoint(k, 64);
    r.setpoint(0, 127);
    r.setpoint(255, 0);
    EXPECT_NEAR(r.responseat(r.freqatpos(0.0f) / 4.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(r.responseat(r.freqatpos(1.0f) * 4.0f), dbToGain(-20.0f), 1e-6f);
    EXPECT_NEAR(r.responseat(0.0f), 1.0f, 1e-6f); // log of 0: below the span
}

TEST(ResonanceTest, ProtectedFundamentalKeepsItsLevel)
{
    Resonance r;
    r.enabled = 1;
    r.protect_fundamental_frequency = 1;
    spike(r, 200);
    Lines l;
    r.applytospectrum(kLines, l.c.data(), l.s.data(), 110.0f);
    EXPECT_EQ(l.c[1], 1.0f);
    EXPECT_EQ(l.s[1], 0.5f);
    EXPECT_NEAR(l.gain(2), dbToGain(-20.0f), 1e-6f);
    // responseat gets only a frequency and cannot know that it is a fundamental, so the protection
    // does not show in its result.
    EXPECT_NEAR(r.responseat(110.0f), dbToGain(-20.0f), 1e-6f);
}

// ctl_center multiplies the span's start frequency; ctl_bandwidth stretches
// its width in octaves.
TEST(ResonanceTest, ControllerFactorsMoveAndStretchTheSpan)
{
    Resonance r;
    r.enabled = 1;
    spike(r, 128);
    // Both frequencies are taken while the controller factors are still 1, and serve as the fixed
    // reference for the moved and stretched spans below. Position 0.5 is point 128, where the
    // spike is.
    const float start = r.freqatpos(0.0f);
    const float onPeak = r.freqatpos(0.5f);
    ASSERT_NEAR(r.responseat(onPeak), 1.0f, 1e-3f);

    r.setcontroller(77, 2.0f);
    EXPECT_FLOAT_EQ(r.ctl_center, 2.0f);
    EXPECT_NEAR(r.responseat(onPeak * 2.0f), 1.0f, 1e-3f);
    EXPECT_NEAR(r.responseat(onPeak), dbToGain(-20.0f), 1e-6f);

    // The centre factor goes back to 1 first, so that only the stretch acts on the next check.
    r.setcontroller(77, 1.0f);
    r.setcontroller(78, 2.0f);
    EXPECT_FLOAT_EQ(r.ctl_bandwidth, 2.0f);
    // Point 128 now sits a whole span width (not half of it) above the start.
    EXPECT_NEAR(r.responseat(start * (onPeak / start) * (onPeak / start)), 1.0f, 1e-3f);

    r.setdefaults();
    EXPECT_EQ(r.ctl_center, 1.0f);
    EXPECT_EQ(r.ctl_bandwidth, 1.0f);
}

TEST(ResonanceTest, SpanFacts)
{
    Resonance r;
    r.center_freq = 0;
    // The two ends of the centre range are 100 Hz and 10 kHz. Both tolerances amount to the same
    // relative error, 1e-5.
    EXPECT_NEAR(r.centerfreq(), 100.0f, 1e-3f);
    r.center_freq = 127;
    EXPECT_NEAR(r.centerfreq(), 10000.0f, 1e-1f);
    r.octaves_freq = 0;
    EXPECT_FLOAT_EQ(r.octavesfreq(), 0.25f);
    r.octaves_freq = 127;
    EXPECT_FLOAT_EQ(r.octavesfreq(), 10.25f);

    for (int centre : {0, 64, 127}) {
        for (int octaves : {0, 64, 127}) {
            SCOPED_TRACE(::testing::Message() << "centre " << centre << " octaves " << octaves);
            r.center_freq = centre;
            r.octaves_freq = octaves;
            // Positions above 1 are held at 1, so 1.5 gives the very same frequency.
            EXPECT_EQ(r.freqatpos(1.5f), r.freqatpos(1.0f));
            EXPECT_NEAR(r.freqatpos(0.5f), r.centerfreq(), r.centerfreq() * 1e-5f);
            // posoffreq undoes freqatpos over the whole span, including its ends, for narrow and
            // wide spans alike.
            for (float x : {0.0f, 0.25f, 0.5f, 1.0f})
                EXPECT_NEAR(r.posoffreq(r.freqatpos(x)), x, 1e-5f) << x;
        }
    }
}

TEST(ResonanceTest, SetpointIgnoresIndicesOutsideTheCurve)
{
    Resonance r;
    // 256 is the first index past the end. The rejected writes carry 0, so one that got through
    // would show against the initial 64.
    r.setpoint(256, 0);
    r.setpoint(-1, 0);
    r.setpoint(1 << 20, 0);
    for (int k = 0; k < Resonance::kPoints; ++k)
        ASSERT_EQ(r.respoint[k], 64) << k;
    r.setpoint(255, 3);
    EXPECT_EQ(r.respoint[255], 3);
}

// The backward pass adds 1 after truncating even where the weighted value
// is exact, and never touches point 0.
TEST(ResonanceTest, SmoothingAFlatCurveRaisesAllButPointZero)
{
    Resonance r;
    r.smooth();
    EXPECT_EQ(r.respoint[0], 64);
    for (int k = 1; k < Resonance::kPoints; ++k)
        ASSERT_EQ(r.respoint[k], 65) << k;
}

TEST(ResonanceTest, SmoothingSpreadsAStepAndStaysInRange)
{
    Resonance r;
    // The step lies between points 127 and 128. Smoothing runs over the curve in both directions,
    // so the change must reach points on either side of it, and the result must still never fall
    // from one point to the next.
    for (int k = 0; k < Resonance::kPoints; ++k)
        r.setpoint(k, k < 128 ? 0 : 127);
    r.smooth();
    for (int k = 0; k < Resonance::kPoints; ++k)
        ASSERT_LE(r.respoint[k], 127) << k;
    EXPECT_EQ(r.respoint[0], 0);
    EXPECT_EQ(r.respoint[255], 127); // clamped from 128
    // The step now takes several points on each side.
    EXPECT_GT(r.respoint[126], 0);
    EXPECT_LT(r.respoint[129], 127);
    for (int k = 1; k < Resonance::kPoints; ++k)
        ASSERT_GE(r.respoint[k], r.respoint[k - 1]) << k;
}

TEST(ResonanceTest, JoinPeaksRampsBetweenPeaks)
{
    const double pi = 3.1415926536;
    const struct {
        const char* name;
        int kind;
    } cases[] = {{"cosine", 0}, {"linear", 1}, {"linear (other button)", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No point but 0 differs from 64: one ramp from point 0 to point 255.
        Resonance r;
        // Points that differ from 64 count as peaks, and joinpeaks overwrites what lies between
        // them.
        r.setpoint(0, 0);
        r.setpoint(255, 127);
        r.joinpeaks(c.kind);
        for (int k = 0; k < 255; ++k) {
            double t = k / 255.0;
            if (c.kind == 0)
                t = (1.0 - std::cos(pi * t)) / 2.0;
            // The ramp is truncated, not rounded. At k = 100 the linear ramp gives 127 * 100 / 255
            // = 49.8, stored as 49; the cosine ramp gives 42.4, stored as 42.
            ASSERT_EQ(r.respoint[k], static_cast<int>(127.0 * t)) << k;
        }
        EXPECT_EQ(r.respoint[255], 127);

        // A peak at 100 splits the ramp in two.
        Resonance split;
        split.setpoint(0, 0);
        split.setpoint(100, 10);
        split.setpoint(255, 0);
        split.joinpeaks(c.kind);
        EXPECT_EQ(split.respoint[100], 10);
        EXPECT_EQ(split.respoint[255], 0);
        // Both ramps run between 0 and 10, so a point left at its initial 64 would break this
        // limit.
        for (int k = 1; k < 100; ++k)
            ASSERT_LE(split.respoint[k], 10) << k;
        for (int k = 101; k < 255; ++k)
            ASSERT_LE(split.respoint[k], 10) << k;
        EXPECT_GT(split.respoint[150], 0);
    }
}

TEST(ResonanceTest, RandomizeGivesShorterPlateausForHigherKinds)
{
    int changes[3] = {};
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        Resonance a, b;
        mrv::seedRandom(2024);
        a.randomize(kind);
        mrv::seedRandom(2024);
        b.randomize(kind);
        for (int k = 0; k < Resonance::kPoints; ++k) {
            ASSERT_EQ(a.respoint[k], b.respoint[k]) << k; // same seed, same curve
            ASSERT_LE(a.respoint[k], 127) << k;
        }
        // Counts jumps of more than 4 between neighbours, which leaves out the small steps made by
        // smoothing. Higher kinds redraw the level more often, so they must produce more such
        // jumps.
        for (int k = 1; k < Resonance::kPoints; ++k)
            changes[kind] += std::abs(a.respoint[k] - a.respoint[k - 1]) > 4;
    }
    EXPECT_LT(changes[0], changes[1]);
    EXPECT_LT(changes[1], changes[2]);
}

// Two test draws are made at every point whatever the kind, each in its
// place: the curve and the generator's position afterwards both follow the
// draw sequence below, replayed from the same seed.
TEST(ResonanceTest, RandomizeDrawsTwiceAtEveryPointInOrder)
{
    // Scales a draw to a point value and truncates: 16384 gives 63.5, stored as 63.
    auto level = [] { return static_cast<int>(mrv::random() / 32768.0 * 127.0); };
    auto unit = [] { return mrv::random() / 32768.0; };
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        mrv::seedRandom(7);
        Resonance expected;
        int r = level();
        for (int k = 0; k < Resonance::kPoints; ++k) {
            // The point is stored before the draws, so a new level first shows at the next point.
            // A level drawn at the last point is never stored, yet it still advances the
            // generator.
            expected.setpoint(k, static_cast<unsigned char>(r));
            // unit() has to stand on the left of &&. With the kind tested first, short-circuiting
            // would skip the draw for other kinds and shift all the later ones.
            if (unit() < 0.1 && kind == 0)
                r = level();
            if (unit() < 0.3 && kind == 1)
                r = level();
            else if (kind == 2)
                r = level();
        }
        expected.smooth();
        // Drawn after the replay, this number marks the generator's position. If randomize made
        // one draw more or fewer, the value compared at the end would differ.
        const int next = mrv::random();

        mrv::seedRandom(7);
        Resonance got;
        got.randomize(kind);
        for (int k = 0; k < Resonance::kPoints; ++k)
            ASSERT_EQ(got.respoint[k], expected.respoint[k]) << k;
        EXPECT_EQ(mrv::random(), next);
    }
}

namespace {

// The caller opens the branch and writexml only fills it, so a reader must enter RESONANCE before
// calling readxml. The minimal flag is set before writing because it decides what gets written.
std::string writeResonance(Resonance& r, bool minimal)
{
    XMLwrapper xml;
    xml.minimal = minimal;
    xml.openbranch("RESONANCE");
    r.writexml(&xml);
    xml.closebranch();
    return xml.savestring();
}

} // namespace

TEST(ResonanceTest, XmlRoundTrip)
{
    Resonance r;
    r.enabled = 1;
    r.max_db = 45;
    r.center_freq = 10;
    r.octaves_freq = 100;
    r.protect_fundamental_frequency = 1;
    // 37 and 128 share no factor, so the values run through all of 0 to 127 before repeating, and
    // neighbours always differ. An entry lost or shifted by one place is therefore noticed.
    for (int k = 0; k < Resonance::kPoints; ++k)
        r.setpoint(k, static_cast<unsigned char>((k * 37) % 128));
    r.ctl_center = 3.0f; // controller state is not saved
    // Minimal mode shortens only a disabled curve; this one is enabled and must be written with
    // all its points.
    const std::string text = writeResonance(r, true);
    EXPECT_NE(text.find("<par name=\"resonance_points\" value=\"256\"/>"), std::string::npos);

    XMLwrapper xml;
    ASSERT_TRUE(xml.loadstring(text.c_str()));
    ASSERT_TRUE(xml.enter("RESONANCE"));
    Resonance back;
    back.readxml(&xml);
    EXPECT_EQ(back.enabled, 1);
    EXPECT_EQ(back.max_db, 45);
    EXPECT_EQ(back.center_freq, 10);
    EXPECT_EQ(back.octaves_freq, 100);
    EXPECT_EQ(back.protect_fundamental_frequency, 1);
    EXPECT_EQ(back.ctl_center, 1.0f);
    for (int k = 0; k < Resonance::kPoints; ++k)
        ASSERT_EQ(back.respoint[k], r.respoint[k]) << k;
}

TEST(ResonanceTest, DisabledCurveIsMinimalInMinimalMode)
{
    Resonance r;
    r.max_db = 45;
    const std::string minimal = writeResonance(r, true);
    // The flag itself is still written, so a reader learns that the curve is off even though its
    // depth and points are left out.
    EXPECT_NE(minimal.find("\"enabled\" value=\"no\""), std::string::npos);
    EXPECT_EQ(minimal.find("max_db"), std::string::npos);
    EXPECT_EQ(minimal.find("RESPOINT"), std::string::npos);

    const std::string full = writeResonance(r, false);
    EXPECT_NE(full.find("<par name=\"max_db\" value=\"45\"/>"), std::string::npos);
    EXPECT_NE(full.find("<RESPOINT id=\"255\">"), std::string::npos);
}

// Absent entries keep the current values; out-of-range bytes are clamped.
TEST(ResonanceTest, ReadingKeepsWhatTheFileLacks)
{
    // max_db and point 7 lie beyond the two ends of the byte range and come back as 127 and 0. Id
    // 300 names no point of the curve, and the other entries must load as if it were absent. Point
    // 8 and the centre frequency are missing on purpose.
    const char* text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<Morvantelis-data><RESONANCE>"
                       "<par_bool name=\"enabled\" value=\"yes\"/>"
                       "<par name=\"max_db\" value=\"300\"/>"
                       "<RESPOINT id=\"7\"><par name=\"val\" value=\"-4\"/></RESPOINT>"
                       "<RESPOINT id=\"9\"><par name=\"val\" value=\"100\"/></RESPOINT>"
                       "<RESPOINT id=\"300\"><par name=\"val\" value=\"1\"/></RESPOINT>"
                       "</RESONANCE></Morvantelis-data>";
    XMLwrapper xml;
    ASSERT_TRUE(xml.loadstring(text));
    ASSERT_TRUE(xml.enter("RESONANCE"));
    Resonance r;
    // Set by hand so that keeping the current value can be told from falling back to a default.
    r.center_freq = 33;
    r.readxml(&xml);
    EXPECT_EQ(r.enabled, 1);
    EXPECT_EQ(r.max_db, 127);
    EXPECT_EQ(r.center_freq, 33);
    EXPECT_EQ(r.respoint[7], 0);
    EXPECT_EQ(r.respoint[9], 100);
    EXPECT_EQ(r.respoint[8], 64);
}
