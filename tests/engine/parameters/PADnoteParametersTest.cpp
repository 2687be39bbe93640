/*
 * Checks the PADsynth parameters from single formulas up to the built samples, their XML form and
 * their WAV export. Tests set public fields, call generatesamples and take the current set through
 * samples(); spectral tests then transform a sample back and measure where its energy lies. Sets
 * are shared pointers: a holder keeps an old set readable while a rebuild swaps in a new one under
 * the mutex handed to the constructor. The fixture changes global rate and oscillator size, so
 * both must be set before the objects are built and restored afterwards.
 */
#include "engine/parameters/PADnoteParameters.h"

#include "engine/core/XMLwrapper.h"
#include "engine/core/globals.h"
#include "engine/filters/FFTengine.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Set = PADnoteParameters::SampleSet;

constexpr int kRate = 44100;
constexpr float kF0 = 261.624f; // basenote 4: 65.406 * 4

// Process-wide settings for the test, put back afterwards: 44.1 kHz and a
// small oscillator (enough harmonics for every case here).
class PADnoteParametersTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The old values are saved before they are overwritten, and the new ones are in place
        // before the FFT and the parameters are constructed, since the FFT is sized from them.
        savedSize = synth_oscil_size;
        savedRate = synth_sample_rate;
        synth_oscil_size = 256;
        synth_sample_rate = kRate;
        fft = std::make_unique<FFTengine>(synth_oscil_size);
        // The parameters get the address of the cell mutex and part number 3, which the learn
        // locations report later.
        pars = std::make_unique<PADnoteParameters>(fft.get(), &cell, 3);
    }
    void TearDown() override
    {
        // The parameters go first, while the globals still hold the values they were built with
        // and the FFT they were given still exists.
        pars.reset();
        synth_oscil_size = savedSize;
        synth_sample_rate = savedRate;
    }

    // One sample at kF0 of 2^(14 + size) values.
    void onesample(int size)
    {
        // Zero in both fields asks for half a sample per octave over one octave, which gives a
        // single sample at the base note. Size 0 makes it 16384 values long and size 4 makes it
        // 262144.
        pars->octaves = 0;
        pars->samples_per_octave = 0;
        pars->samplesize = static_cast<unsigned char>(size);
    }

    // Only the given harmonics (1-based), at full level.
    void harmonics(std::initializer_list<int> list)
    {
        // 64 is the stored level of a silent harmonic. The numbers in the list start at 1, so a 0
        // would write in front of the array.
        for (auto& m : pars->oscil->mag)
            m = 64;
        for (int h : list)
            pars->oscil->mag[h - 1] = 127;
    }

    // Declared before pars, which receives pointers to the mutex and the FFT: members are
    // destroyed in reverse order, so both outlive it.
    std::mutex cell;
    std::unique_ptr<FFTengine> fft;
    std::unique_ptr<PADnoteParameters> pars;
    int savedSize = 0, savedRate = 0;
};

// Line magnitudes of a sample (line k at k*rate/size Hz). The inverse FFT
// of the builder keeps every line's magnitude, so these are the built
// spectrum up to one common factor.
std::vector<double> magnitudes(const PADnoteParameters::Sample& s)
{
    // The transform has the length of the sample, not that of the oscillator, so one line of the
    // result is one line of the built spectrum.
    FFTengine f(s.size);
    Spectrum sp;
    allocspectrum(&sp, s.size / 2);
    f.forward(s.smp.get(), sp);
    std::vector<double> m(s.size / 2);
    // Combining cosine and sine removes the phase, so tests can compare levels whatever phase a
    // line was given.
    for (int k = 0; k < s.size / 2; ++k)
        m[k] = std::hypot(sp.cosine[k], sp.sine[k]);
    freespectrum(&sp);
    return m;
}

struct Moments {
    double centre, spread; // in lines
};

// Power-weighted mean and standard deviation of lines [a, b).
Moments moments(const std::vector<double>& m, int a, int b)
{
    double w = 0, s1 = 0, s2 = 0;
    for (int k = a; k < b; ++k) {
        const double p = m[k] * m[k];
        w += p;
        s1 += p * k;
        s2 += p * k * k;
    }
    const double c = s1 / w;
    // Rounding can push the variance of a very narrow band slightly below 0, and the max keeps the
    // square root defined.
    return {c, std::sqrt(std::max(0.0, s2 / w - c * c))};
}

int lineof(double hz, int size)
{
    return static_cast<int>(hz / (0.5 * kRate) * (size / 2));
}

TEST_F(PADnoteParametersTest, OwnedObjectsCarryTheirLearnLocations)
{
    struct Case {
        const MidiLearnParam* loc;
        int group, location;
        const char* name;
    } cases[] = {
        {pars->oscil->learn_location.get(), LearnGroup::global, LearnLocation::oscillator,
         "PADNote:Oscillator"},
        {pars->frequency_envelope->learn_location.get(), LearnGroup::freqenv, 0, "PadNote:FreqEnv"},
        {pars->frequency_lfo->learn_location.get(), LearnGroup::freqlfo, 0, "PadNote:FreqLFO"},
        {pars->amplitude_envelope->learn_location.get(), LearnGroup::ampenv, 0, "PadNote:AmpEnv"},
        {pars->amplitude_lfo->learn_location.get(), LearnGroup::amplfo, 0, "PadNote:AmpLFO"},
        {pars->filter->learn_location.get(), LearnGroup::filter, 0, "PadNote:Filter"},
        {pars->filter_envelope->learn_location.get(), LearnGroup::filterenv, 0, "PadNote:FilterEnv"},
        {pars->filter_lfo->learn_location.get(), LearnGroup::filterlfo, 0, "PadNote:FilterLFO"},
    };
    // Part 3 is the fixture's constructor argument. Voice -1 and code 0 mark bare descriptors,
    // from which the records of single controls are derived. Names are compared with their case,
    // and the oscillator's prefix is spelled PADNote where the others use PadNote.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.loc, nullptr);
        EXPECT_EQ(c.loc->strName, c.name);
        EXPECT_EQ(c.loc->type, LearnType::padsynth);
        EXPECT_EQ(c.loc->group, c.group);
        EXPECT_EQ(c.loc->location, c.location);
        EXPECT_EQ(c.loc->nPart, 3);
        EXPECT_EQ(c.loc->nvoice, -1);
        EXPECT_EQ(c.loc->code, 0);
    }
}

TEST_F(PADnoteParametersTest, DefaultsOfTheOwnedObjects)
{
    EXPECT_STREQ(pars->presettype, "Ppadsyth");
    EXPECT_EQ(pars->oscil->padsynth_mode, 1);
    EXPECT_EQ(pars->oscil->rand, 127);
    EXPECT_EQ(pars->frequency_envelope->envelope_kind, 3);
    EXPECT_EQ(pars->amplitude_envelope->envelope_kind, 2);
    EXPECT_EQ(pars->amplitude_envelope->forced_release, 1);
    EXPECT_EQ(pars->amplitude_envelope->env_stretch, 64);
    EXPECT_EQ(pars->filter_envelope->envelope_kind, 4);
    // Kinds 0, 1 and 2 select the frequency, amplitude and filter preset types that the LFO tests
    // check.
    EXPECT_EQ(pars->frequency_lfo->lfo_kind, 0);
    EXPECT_EQ(pars->amplitude_lfo->lfo_kind, 1);
    EXPECT_EQ(pars->filter_lfo->lfo_kind, 2);
    EXPECT_EQ(pars->filter->type, 2);
    EXPECT_EQ(pars->filter->freq, 94);
    EXPECT_EQ(pars->filter->q, 40);
}

TEST_F(PADnoteParametersTest, BandwidthInCents)
{
    // 10^((v/1000)^1.1*4)/4, evaluated in double precision.
    const struct {
        // For 500 the exponent is 0.5^1.1 * 4 = 1.866, so the result is 73.46 / 4 = 18.37 cents.
        // Inputs outside 0..1000 are clamped before both the result and the stored value, so -20
        // behaves as 0 and 4000 as 1000.
        int value;
        float cents;
        int stored;
    } cases[] = {{0, 0.25f, 0},         {250, 1.855627f, 250}, {500, 18.365637f, 500},
                 {1000, 2500.0f, 1000}, {-20, 0.25f, 0},       {4000, 2500.0f, 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_NEAR(pars->setbandwidth(c.value), c.cents, c.cents * 1e-5);
        EXPECT_EQ(pars->bandwidth, c.stored);
    }
}

TEST_F(PADnoteParametersTest, OvertonePositions)
{
    // From the position formulas in double precision.
    const struct {
        // p3 pulls a position towards the nearest whole number. Type 1 puts overtone 10 at
        // 10.135879 with p3 at 0; p3 at 128 keeps 127/255 of the 0.135879 and gives 10.067673, and
        // 255 removes the fraction completely.
        unsigned char type, p1, p2, p3;
        int n;
        float expected;
    } cases[] = {
        {0, 64, 64, 0, 5, 5.0f},          {1, 64, 64, 0, 3, 3.0f}, // below the shift threshold
        {1, 64, 64, 0, 10, 10.135879f},   {2, 200, 64, 0, 10, 9.391438f}, {3, 128, 100, 0, 6, 5.735759f},
        {4, 128, 128, 0, 8, 7.906756f},   {5, 255, 180, 0, 4, 2.000441f}, {6, 100, 60, 0, 5, 5.027851f},
        {1, 64, 64, 128, 10, 10.067673f}, {6, 100, 60, 255, 5, 5.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << int(c.type) << " n " << c.n);
        pars->type = c.type;
        pars->parameter1 = c.p1;
        pars->parameter2 = c.p2;
        pars->parameter3 = c.p3;
        // The tolerance grows with the position, since float precision is relative.
        EXPECT_NEAR(pars->overtonepos(c.n), c.expected, 2e-5f * c.expected);
    }
}

TEST_F(PADnoteParametersTest, FullSnapMakesSineOvertonesWhole)
{
    pars->type = 5;
    pars->parameter1 = 200;
    pars->parameter2 = 150;
    pars->parameter3 = 255;
    bool moved = false;
    for (int n = 1; n <= 60; ++n) {
        SCOPED_TRACE(n);
        // With the full snap no fraction may remain, so the comparison with floor is exact.
        const float p = pars->overtonepos(n);
        EXPECT_EQ(p, std::floor(p));
        moved = moved || p != static_cast<float>(n);
    }
    EXPECT_TRUE(moved); // the type does move them before the snap
}

TEST_F(PADnoteParametersTest, ProfileWithoutAutoscaleIsHalfWide)
{
    float p[PADnoteParameters::kProfileSize];
    pars->autoscale = 0;
    for (int base = 0; base < 3; ++base) {
        // Without autoscale the returned width does not depend on the shape, so an exact 0.5 is
        // expected for each of the nine combinations of base type and parameter.
        for (int par1 : {0, 80, 127}) {
            SCOPED_TRACE(::testing::Message() << "base " << base << " par1 " << par1);
            pars->base_type = static_cast<unsigned char>(base);
            pars->base_par1 = static_cast<unsigned char>(par1);
            EXPECT_EQ(pars->harmonicprofile(p, PADnoteParameters::kProfileSize), 0.5f);
        }
    }
}

TEST_F(PADnoteParametersTest, GaussProfileFollowsItsCurve)
{
    // width 127: the shape spans (150/149)^2 of the profile; y = 2x - 1 at
    // the default multiplier, so point x holds exp(-((2x-1)*w)^2*base).
    const int n = 256;
    std::vector<float> p(n);
    pars->base_par1 = 100;
    const float b = pars->harmonicprofile(p.data(), n);
    // For parameter 100 the exponent is 27/127 * 12 = 2.55, so base is about 5.86. Parameter 127
    // would give 1, the widest curve.
    const double base = std::pow(2.0, (1.0 - 100 / 127.0) * 12.0);
    const double w = std::pow(150.0 / 149.0, 2.0);
    double peak = 0;
    std::vector<double> ref(n);
    for (int i = 0; i < n; ++i) {
        double acc = 0;
        // Each profile point is the mean of 16 finer positions. Positions with |y| above 1 lie
        // outside the shape and add 0: point 0 is wholly outside, and point 1 gets its first
        // contribution at s = 12.
        for (int s = 0; s < 16; ++s) {
            const double x0 = (i * 16 + s) / (16.0 * n);
            const double y = (x0 - 0.5) * w * 2.0;
            acc += std::fabs(y) <= 1.0 ? std::exp(-y * y * base) / 16 : 0.0;
        }
        ref[i] = acc;
        // The profile is scaled so that its largest point is 1, so the reference is divided by its
        // own peak before comparing.
        peak = std::max(peak, acc);
    }
    for (int i = 0; i < n; i += 8) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(p[i], ref[i] / peak, 1e-3);
    }
    EXPECT_GT(b, 0.0f);
    EXPECT_LT(b, 1.0f);
}

TEST_F(PADnoteParametersTest, NarrowerShapeGivesSmallerWidth)
{
    float p[PADnoteParameters::kProfileSize];
    // Starting from 0 makes the first comparison demand a positive width too.
    float last = 0.0f;
    // The rising parameter lowers the factor in the Gauss exponent from about 1105 at 20 to 1 at
    // 127, so the curve and the reported width grow from step to step.
    for (int par1 : {20, 60, 100, 127}) {
        SCOPED_TRACE(par1);
        pars->base_par1 = static_cast<unsigned char>(par1);
        const float b = pars->harmonicprofile(p, PADnoteParameters::kProfileSize);
        EXPECT_GT(b, last);
        last = b;
    }
}

TEST_F(PADnoteParametersTest, HalfChoicesMoveThePeak)
{
    const int n = 128;
    std::vector<float> p(n);
    const struct {
        unsigned char half;
        int lo, hi; // where the largest point lies
    } cases[] = {{0, n / 2 - 2, n / 2 + 1}, {1, 0, 2}, {2, n - 3, n - 1}};
    // With 128 points the full shape peaks between points 62 and 65, choice 1 moves the peak to
    // the first three points and choice 2 to the last three.
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.half));
        pars->one_half = c.half;
        pars->harmonicprofile(p.data(), n);
        int at = 0;
        // The strict comparison keeps the first of several equal maxima.
        for (int i = 1; i < n; ++i)
            if (p[i] > p[at])
                at = i;
        EXPECT_GE(at, c.lo);
        EXPECT_LE(at, c.hi);
        EXPECT_FLOAT_EQ(p[at], 1.0f);
        for (float v : p)
            ASSERT_GE(v, 0.0f);
    }
}

TEST_F(PADnoteParametersTest, SampleCountsAndFrequencies)
{
    // The octaves field is one less than the range, and perOctave 0, 1, 5 and 6 stand for a half,
    // 1, 6 and 12 samples per octave. Octaves 2 with perOctave 0 is 3 * 0.5 = 1.5, which becomes 2
    // samples. Samples are spread evenly around the base note: 12 over two octaves are 1/6 octave
    // apart, so the outer ones lie 11/12 octave away from it.
    const struct {
        unsigned char basenote, octaves, perOctave;
        int count;
        double first, last;
    } cases[] = {
        {4, 0, 0, 1, kF0, kF0},           // half a sample per octave over one octave
        {8, 0, 0, 1, 1046.496, 1046.496}, // 4 doublings, no 1.5
        {7, 0, 0, 1, 784.872, 784.872},   // 3 doublings and 1.5
        {0, 0, 0, 1, 65.406, 65.406},     //
        {4, 2, 0, 2, kF0 / std::pow(2.0, 0.75), kF0 * std::pow(2.0, 0.75)},
        {4, 1, 5, 12, kF0 / std::pow(2.0, 11 / 12.0), kF0 * std::pow(2.0, 11 / 12.0)},
        // 96 wanted, 64 kept over the same eight octaves.
        {4, 7, 6, 64, kF0 / std::pow(2.0, 4 * 63 / 64.0), kF0 * std::pow(2.0, 4 * 63 / 64.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "basenote " << int(c.basenote) << " octaves " << int(c.octaves)
                                          << " per octave " << int(c.perOctave));
        // The shortest length keeps the many rebuilds quick; count and frequencies do not depend
        // on it.
        pars->samplesize = 0;
        pars->basenote = c.basenote;
        pars->octaves = c.octaves;
        pars->samples_per_octave = c.perOctave;
        ASSERT_TRUE(pars->generatesamples(true));
        const auto set = pars->samples();
        int count = 0;
        // Filled slots come first, so the first empty one ends the count. The bound is tested
        // before the slot is read, because a full table of 64 has no empty slot.
        while (count < PADnoteParameters::kMaxSamples && set->sample[count].smp)
            ++count;
        EXPECT_EQ(count, c.count);
        for (int k = count; k < PADnoteParameters::kMaxSamples; ++k) {
            // Unused slots hold a defined state of size 0 and 440 Hz instead of leftovers from an
            // earlier, larger set.
            EXPECT_EQ(set->sample[k].size, 0);
            EXPECT_EQ(set->sample[k].basefreq, 440.0f);
        }
        EXPECT_NEAR(set->sample[0].basefreq, c.first, c.first * 1e-5);
        EXPECT_NEAR(set->sample[count - 1].basefreq, c.last, c.last * 1e-5);
        for (int k = 1; k < count; ++k)
            EXPECT_GT(set->sample[k].basefreq, set->sample[k - 1].basefreq);
    }
}

TEST_F(PADnoteParametersTest, QualityBeyondItsChoicesStaysBounded)
{
    // A file may hold any byte in these fields: the length stops at 2^20 and
    // the count at the table's 64, and samples whose whole spectrum lies
    // outside 20 Hz..Nyquist are silent rather than broken.
    pars->samplesize = 127;
    pars->octaves = 0;
    pars->samples_per_octave = 0;
    ASSERT_TRUE(pars->generatesamples(true));
    // Without the limit the length would be 2^(14 + 127), far beyond an int.
    EXPECT_EQ(pars->samples()->sample[0].size, 1 << 20);

    pars->samplesize = 0;
    pars->octaves = 127;
    pars->samples_per_octave = 127;
    ASSERT_TRUE(pars->generatesamples(true));
    const auto set = pars->samples();
    for (int k = 0; k < PADnoteParameters::kMaxSamples; ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(set->sample[k].smp);
        // Every 101st value is enough to notice a NaN, such as scaling a silent sample by its own
        // zero level would spread over the whole sample.
        for (int i = 0; i < set->sample[k].size; i += 101)
            ASSERT_TRUE(std::isfinite(set->sample[k].smp[i]));
    }
}

TEST_F(PADnoteParametersTest, DefaultSamplesAreLevelledLoopsWithGuardValues)
{
    ASSERT_TRUE(pars->generatesamples(true));
    const auto set = pars->samples();
    // Eight samples half an octave apart, centred on 261.6 Hz: the first lies 1.75 octaves below
    // it and the last 1.75 octaves above.
    const double freqs[] = {77.78, 110.00, 155.56, 220.00, 311.13, 440.00, 622.25, 880.00};
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        const auto& s = set->sample[k];
        ASSERT_EQ(s.size, 131072);
        EXPECT_NEAR(s.basefreq, freqs[k], 0.01);
        double sum = 0;
        for (int i = 0; i < s.size; ++i)
            sum += double(s.smp[i]) * s.smp[i];
        EXPECT_NEAR(std::sqrt(sum / s.size), 50.0 / 512.0, 1e-4); // fixed RMS whatever the length
        // The values after the end repeat the start of the loop, so a reader that runs a little
        // past the end continues smoothly.
        for (int i = 0; i < PADnoteParameters::kGuardValues; ++i)
            EXPECT_EQ(s.smp[s.size + i], s.smp[i]);
        // The fundamental's band sits at the sample's frequency.
        const auto m = magnitudes(s);
        const int line = lineof(s.basefreq, s.size);
        const Moments mo = moments(m, 1, line + line / 2);
        EXPECT_NEAR(mo.centre, line, line * 0.01);
    }
    EXPECT_FALSE(set->sample[8].smp);
}

TEST_F(PADnoteParametersTest, BandwidthWidensTheBand)
{
    // Bandwidth 600 gives 47.6 cents, 800 gives 337 cents: bands of
    // 2^(c/1200) - 1 times F, 0.0279 and 0.2149, so 7.70 times wider.
    onesample(4);
    double spread[2];
    const int values[] = {600, 800};
    for (int i = 0; i < 2; ++i) {
        pars->setbandwidth(values[i]);
        ASSERT_TRUE(pars->generatesamples(true));
        const auto set = pars->samples();
        const auto m = magnitudes(set->sample[0]);
        const int line = lineof(kF0, set->sample[0].size);
        // The range is symmetric around the fundamental, so a wide band is not cut on one side
        // more than on the other.
        spread[i] = moments(m, 1, 2 * line).spread;
    }
    // 10 * 10^x / 40 is the cents value of setbandwidth, and dividing by 1200 turns it into
    // octaves. The common factor of the FFT and the shape of the profile cancel in the ratio.
    const double expected = (std::pow(2.0, 10 * std::pow(10.0, std::pow(0.8, 1.1) * 4) / 40 / 1200) - 1) /
                            (std::pow(2.0, 10 * std::pow(10.0, std::pow(0.6, 1.1) * 4) / 40 / 1200) - 1);
    EXPECT_NEAR(spread[1] / spread[0], expected, expected * 0.05);
}

TEST_F(PADnoteParametersTest, BandwidthScaleSetsHowHigherBandsGrow)
{
    // Harmonics 1 and 4: the band of the 4th is 4^e times as wide.
    const struct {
        unsigned char scale;
        double ratio;
    } cases[] = {{0, 4.0}, {1, 1.0}, {3, 2.0}, {6, 16.0}, {7, 0.5}};
    onesample(4);
    harmonics({1, 4});
    pars->setbandwidth(600);
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.scale));
        pars->bandwidth_scale = c.scale;
        ASSERT_TRUE(pars->generatesamples(true));
        const auto set = pars->samples();
        const int size = set->sample[0].size;
        const auto m = magnitudes(set->sample[0]);
        const int line = lineof(kF0, size);
        // Splitting at 2.5 times the fundamental puts harmonic 1 in the lower range and harmonic 4
        // in the upper one, with room for the widest case.
        const double low = moments(m, 1, line * 5 / 2).spread;
        const double high = moments(m, line * 5 / 2, line * 6).spread;
        EXPECT_NEAR(high / low, c.ratio, c.ratio * 0.1);
    }
}

TEST_F(PADnoteParametersTest, QuietHarmonicsPerMode)
{
    // Magnitudes in -100 dB steps: mag 65 is 1.45e-5 of mag 127 (below the
    // 0.0001 that the bandwidth builder drops), mag 80 is 2.1e-4 of it.
    const struct {
        unsigned char mode, mag2;
        double lo, hi; // relative level of the second harmonic's lines
    } cases[] = {
        {0, 65, 0.0, 1e-6},
        {0, 80, 1.5e-4, 3e-4},
        {1, 65, 1.2e-5, 1.7e-5},
        {1, 80, 1.5e-4, 3e-4},
    };
    onesample(0);
    // The narrowest band, 0.25 cents or about 0.04 Hz at this note, is far smaller than the 2.7 Hz
    // between lines, so a harmonic's energy stays next to its line.
    pars->setbandwidth(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << int(c.mode) << " mag " << int(c.mag2));
        // Resets the levels for each case, since the previous one left its own value in the second
        // harmonic.
        harmonics({1});
        pars->oscil->harmonic_mag_type = 4;
        pars->oscil->mag[1] = c.mag2;
        pars->mode = c.mode;
        ASSERT_TRUE(pars->generatesamples(true));
        const auto set = pars->samples();
        const int size = set->sample[0].size;
        const auto m = magnitudes(set->sample[0]);
        const int l1 = lineof(kF0, size), l2 = lineof(2 * kF0, size);
        double first = 0, second = 0;
        // Seven lines around each harmonic are summed, because truncating to a line index and the
        // width of the band can put energy beside the computed line. With harmonics at 97 and 194
        // the two windows do not overlap.
        for (int k = -3; k <= 3; ++k) {
            first += m[l1 + k];
            second += m[l2 + k];
        }
        EXPECT_GE(second / first, c.lo);
        EXPECT_LE(second / first, c.hi);
    }
}

TEST_F(PADnoteParametersTest, DiscreteAndContinousLines)
{
    onesample(0);
    harmonics({1});
    pars->mode = 1;
    ASSERT_TRUE(pars->generatesamples(true));
    auto set = pars->samples();
    const int size = set->sample[0].size;
    const int line = lineof(kF0, size);
    auto m = magnitudes(set->sample[0]);
    const double peak = m[line];
    for (int k = 1; k < size / 2; ++k) {
        if (k == line)
            continue;
        ASSERT_LT(m[k], peak * 1e-5) << "line " << k;
    }

    // Continous: straight from 0 at line 0 to the harmonic, then down to
    // the next marked line (harmonic 2 at 1e-9).
    pars->mode = 2;
    ASSERT_TRUE(pars->generatesamples(true));
    set = pars->samples();
    m = magnitudes(set->sample[0]);
    for (int k : {line / 4, line / 2, 3 * line / 4}) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(m[k] / m[line], double(k) / line, 2e-3);
    }
    const int l2 = lineof(2 * kF0, size);
    const int mid = (line + l2) / 2;
    EXPECT_NEAR(m[mid] / m[line], 1.0 - double(mid - line) / (l2 - line), 2e-3);
}

TEST_F(PADnoteParametersTest, HarmonicBelow20HzEndsThePlacement)
{
    // basenote 0 over eight octaves: the lowest sample sits at 5.78 Hz, so
    // harmonics 1..3 fall below 20 Hz; harmonic 4 and up would be audible,
    // but placement stops at the first one below.
    pars->samplesize = 0;
    pars->basenote = 0;
    pars->octaves = 7;
    pars->samples_per_octave = 1;
    // Harmonic 1 at 5.78 Hz is the one that ends the placement. Harmonics 4 to 6 have full level,
    // so any sound from them would show up as energy.
    harmonics({1, 4, 5, 6});
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        pars->mode = static_cast<unsigned char>(mode);
        ASSERT_TRUE(pars->generatesamples(true));
        const auto set = pars->samples();
        const auto energy = [](const PADnoteParameters::Sample& s) {
            double e = 0;
            for (int i = 0; i < s.size; ++i)
                e += double(s.smp[i]) * s.smp[i];
            return e;
        };
        const auto& low = set->sample[0];
        // These two checks prove that the setup is the intended one, with harmonic 3 below 20 Hz
        // and harmonic 4 above it.
        ASSERT_LT(low.basefreq * 3, 20.0f);
        ASSERT_GT(low.basefreq * 4, 20.0f);
        // Exactly 0 is expected, since no line is filled in any of the three modes.
        EXPECT_EQ(energy(low), 0.0);
        // Two octaves up (23.1 Hz) the fundamental itself is placed.
        ASSERT_GT(set->sample[2].basefreq, 20.0f);
        EXPECT_GT(energy(set->sample[2]), 0.0);
    }
}

TEST_F(PADnoteParametersTest, ResetFreesSamplesAndKeepsHeldOnesAlive)
{
    onesample(0);
    ASSERT_TRUE(pars->generatesamples(true));
    auto held = pars->samples();
    // A weak pointer sees when the set is freed without keeping it alive itself.
    std::weak_ptr<const Set> watch = held;
    // The values are copied so that a later change in the held set can be told apart from a set
    // that is merely still allocated.
    const std::vector<float> copy(held->sample[0].smp.get(),
                                  held->sample[0].smp.get() + held->sample[0].size);

    // A rebuild and a reset while a "note" holds the set: it stays readable
    // and unchanged (the sanitizer build catches any read of freed memory).
    ASSERT_TRUE(pars->generatesamples(true));
    pars->setdefaults();
    EXPECT_FALSE(pars->samples()->sample[0].smp);
    EXPECT_EQ(pars->samples()->sample[0].basefreq, 440.0f);
    ASSERT_FALSE(watch.expired());
    for (int i = 0; i < held->sample[0].size; ++i)
        ASSERT_EQ(held->sample[0].smp[i], copy[i]);

    // Dropped by the note, it is freed at the next swap, not by the drop.
    held.reset();
    // The parameters keep their own reference to a replaced set, so the note's release is not the
    // last one. The memory is given back by the thread that swaps, not by the one that plays.
    EXPECT_FALSE(watch.expired());
    pars->deletesamples();
    EXPECT_TRUE(watch.expired());
}

TEST_F(PADnoteParametersTest, RebuildsSwapUnderTheCellWhileNotesRead)
{
    // A reader standing in for the audio thread takes the cell with try_lock
    // per "block", picks the current set as a note start would and reads its
    // first sample through; a builder rebuilds and resets meanwhile.
    onesample(0);
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread audio([&] {
        std::shared_ptr<const Set> note;
        while (!stop.load()) {
            // When a swap holds the cell, the reader does not wait but goes on with the set it
            // already has.
            if (cell.try_lock()) {
                // Replacing note may drop a reference to the previous set, which the parameters
                // still hold until a later swap.
                note = pars->samples();
                cell.unlock();
            }
            if (note && note->sample[0].smp) {
                // volatile keeps the compiler from removing a loop whose sum is not used.
                volatile float acc = 0;
                for (int i = 0; i < note->sample[0].size + PADnoteParameters::kGuardValues; ++i)
                    acc = acc + note->sample[0].smp[i];
                reads.fetch_add(1);
            }
            std::this_thread::yield();
        }
    });
    for (int round = 0; round < 6; ++round) {
        ASSERT_TRUE(pars->generatesamples(true));
        // Waits until the total number of reads reaches the round number, so the reader has
        // finished at least one read before the test goes on. This comes before the deletion,
        // because an empty set adds no reads.
        while (reads.load() < round + 1)
            std::this_thread::yield();
        // Rounds 2 and 5 remove the samples, so round 3 rebuilds from an empty set and the loop
        // ends with one.
        if (round % 3 == 2)
            pars->deletesamples();
    }
    stop = true;
    // The thread uses the local atomics and the fixture by reference, so it has to end before they
    // do.
    audio.join();
}

TEST_F(PADnoteParametersTest, ConcurrentRebuildsEndWithACompleteSet)
{
    onesample(0);
    // Two builders run against each other with unchanged parameters, so whichever swaps last must
    // leave the same complete set: one sample of 16384 values and an empty slot after it.
    std::thread other([&] {
        for (int i = 0; i < 3; ++i)
            pars->generatesamples(true);
    });
    for (int i = 0; i < 3; ++i)
        pars->generatesamples(true);
    // Both builders must be done before the set is judged.
    other.join();
    const auto set = pars->samples();
    ASSERT_TRUE(set->sample[0].smp);
    EXPECT_EQ(set->sample[0].size, 16384);
    EXPECT_FALSE(set->sample[1].smp);
}

// ---------------------------------------------------------------------------
// XML

std::string written(PADnoteParameters& p, XMLwrapper& xml)
{
    // The caller supplies the wrapper because writexml also sets a flag in it, which the caller
    // can read afterwards.
    xml.openbranch("PAD_SYNTH_PARAMETERS");
    p.writexml(&xml);
    xml.closebranch();
    return xml.savestring();
}

TEST_F(PADnoteParametersTest, WriterFlagsTheDocumentAndKeepsTheOrder)
{
    XMLwrapper xml;
    // The flag is 0 until the parameters are written, so the 1 below comes from writexml.
    EXPECT_EQ(xml.PADsynth_used, 0);
    const std::string text = written(*pars, xml);
    EXPECT_EQ(xml.PADsynth_used, 1);
    EXPECT_NE(text.find("<par_bool name=\"PADsynth_used\" value=\"yes\"/>"), std::string::npos);
    const char* marks[] = {"name=\"stereo\"",
                           "name=\"mode\"",
                           "name=\"bandwidth\"",
                           "<HARMONIC_PROFILE>",
                           "name=\"autoscale\"",
                           "name=\"one_half\"",
                           "<OSCIL>",
                           "<RESONANCE>",
                           "<HARMONIC_POSITION>",
                           "<SAMPLE_QUALITY>",
                           "<AMPLITUDE_PARAMETERS>",
                           "<AMPLITUDE_ENVELOPE>",
                           "<AMPLITUDE_LFO>",
                           "<FREQUENCY_PARAMETERS>",
                           "<FREQUENCY_ENVELOPE>",
                           "<FREQUENCY_LFO>",
                           "<FILTER_PARAMETERS>",
                           "name=\"velocity_sensing_amplitude\"",
                           "<FILTER>",
                           "<FILTER_ENVELOPE>",
                           "<FILTER_LFO>"};
    size_t last = 0;
    for (const char* mark : marks) {
        SCOPED_TRACE(mark);
        // The search goes on from the previous mark, so a mark that appears only earlier is not
        // found. The closing bracket in a tag keeps <FILTER> from matching <FILTER_PARAMETERS>.
        const size_t at = text.find(mark, last);
        ASSERT_NE(at, std::string::npos);
        last = at;
    }
}

TEST_F(PADnoteParametersTest, RoundTripOfEveryField)
{
    // Neighbouring fields get different numbers where their range allows it, so two swapped
    // entries would be noticed. 777, 16000 and 12345 do not fit into a byte, and parameter1 to
    // parameter3 lie above 127, so a range that is too small would be noticed too.
    PADnoteParameters& s = *pars;
    s.stereo = 0;
    s.mode = 2;
    s.bandwidth = 777;
    s.bandwidth_scale = 5;
    s.base_type = 2;
    s.base_par1 = 11;
    s.frequency_multiplier = 12;
    s.modulator_par1 = 13;
    s.modulator_frequency = 14;
    s.width = 15;
    s.amplitude_multiplier_type = 3;
    s.amplitude_multiplier_mode = 2;
    s.amplitude_multiplier_par1 = 16;
    s.amplitude_multiplier_par2 = 17;
    s.autoscale = 0;
    s.one_half = 1;
    s.oscil->mag[5] = 99;
    s.resonance->enabled = 1;
    s.resonance->respoint[7] = 3;
    s.type = 6;
    s.parameter1 = 250;
    s.parameter2 = 201;
    s.parameter3 = 202;
    s.samplesize = 6;
    s.basenote = 8;
    s.octaves = 7;
    s.samples_per_octave = 6;
    s.volume = 21;
    s.panning = 22;
    s.velocity_sensing = 23;
    s.punch_strength = 24;
    s.punch_time = 25;
    s.punch_stretch = 26;
    s.punch_velocity_sensing = 27;
    s.amplitude_envelope->A_dt = 28;
    s.amplitude_lfo->intensity = 29;
    s.fixed_freq = 1;
    s.fixed_freq_et = 30;
    s.detune = 16000;
    s.coarse_detune = 12345;
    s.detune_type = 3;
    s.frequency_envelope->A_val = 31;
    s.frequency_lfo->intensity = 32;
    s.velocity_sensing_amplitude = 33;
    s.filter_velocity_sensing = 34;
    s.filter->freq = 35;
    s.filter_envelope->D_val = 36;
    s.filter_lfo->intensity = 37;

    XMLwrapper out;
    const std::string text = written(s, out);
    // The target is a fresh object with defaults, no mutex and another part, so the values
    // expected below can come from the text alone.
    PADnoteParameters t(fft.get(), nullptr, 0);
    XMLwrapper in;
    ASSERT_TRUE(in.loadstring(text.c_str()));
    ASSERT_TRUE(in.enter("PAD_SYNTH_PARAMETERS"));
    t.readxml(&in);

    EXPECT_EQ(t.stereo, 0);
    EXPECT_EQ(t.mode, 2);
    EXPECT_EQ(t.bandwidth, 777);
    EXPECT_EQ(t.bandwidth_scale, 5);
    EXPECT_EQ(t.base_type, 2);
    EXPECT_EQ(t.base_par1, 11);
    EXPECT_EQ(t.frequency_multiplier, 12);
    EXPECT_EQ(t.modulator_par1, 13);
    EXPECT_EQ(t.modulator_frequency, 14);
    EXPECT_EQ(t.width, 15);
    EXPECT_EQ(t.amplitude_multiplier_type, 3);
    EXPECT_EQ(t.amplitude_multiplier_mode, 2);
    EXPECT_EQ(t.amplitude_multiplier_par1, 16);
    EXPECT_EQ(t.amplitude_multiplier_par2, 17);
    EXPECT_EQ(t.autoscale, 0);
    EXPECT_EQ(t.one_half, 1);
    EXPECT_EQ(t.oscil->mag[5], 99);
    EXPECT_EQ(t.resonance->enabled, 1);
    EXPECT_EQ(t.resonance->respoint[7], 3);
    EXPECT_EQ(t.type, 6);
    EXPECT_EQ(t.parameter1, 250);
    EXPECT_EQ(t.parameter2, 201);
    EXPECT_EQ(t.parameter3, 202);
    EXPECT_EQ(t.samplesize, 6);
    EXPECT_EQ(t.basenote, 8);
    EXPECT_EQ(t.octaves, 7);
    EXPECT_EQ(t.samples_per_octave, 6);
    EXPECT_EQ(t.volume, 21);
    EXPECT_EQ(t.panning, 22);
    EXPECT_EQ(t.velocity_sensing, 23);
    EXPECT_EQ(t.punch_strength, 24);
    EXPECT_EQ(t.punch_time, 25);
    EXPECT_EQ(t.punch_stretch, 26);
    EXPECT_EQ(t.punch_velocity_sensing, 27);
    EXPECT_EQ(t.amplitude_envelope->A_dt, 28);
    EXPECT_EQ(t.amplitude_lfo->intensity, 29);
    EXPECT_EQ(t.fixed_freq, 1);
    EXPECT_EQ(t.fixed_freq_et, 30);
    EXPECT_EQ(t.detune, 16000);
    EXPECT_EQ(t.coarse_detune, 12345);
    EXPECT_EQ(t.detune_type, 3);
    EXPECT_EQ(t.frequency_envelope->A_val, 31);
    EXPECT_EQ(t.frequency_lfo->intensity, 32);
    EXPECT_EQ(t.velocity_sensing_amplitude, 33);
    EXPECT_EQ(t.filter_velocity_sensing, 34);
    EXPECT_EQ(t.filter->freq, 35);
    EXPECT_EQ(t.filter_envelope->D_val, 36);
    EXPECT_EQ(t.filter_lfo->intensity, 37);
    // Reading never builds samples: that waits for a request.
    EXPECT_FALSE(t.samples()->sample[0].smp);
}

TEST_F(PADnoteParametersTest, ReadingClampsAndLeavesMissingBranches)
{
    // A hand-made branch: values out of range, no mode, and only the
    // amplitude branch among the optional ones (without its LFO).
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<Morvantelis-data>\n<PAD_SYNTH_PARAMETERS>\n"
        "<par name=\"bandwidth\" value=\"5000\"/>\n"
        "<par name=\"bandwidth_scale\" value=\"300\"/>\n"
        "<AMPLITUDE_PARAMETERS>\n"
        "<par name=\"volume\" value=\"-4\"/>\n"
        "<AMPLITUDE_ENVELOPE>\n<par name=\"A_dt\" value=\"77\"/>\n</AMPLITUDE_ENVELOPE>\n"
        "</AMPLITUDE_PARAMETERS>\n"
        "<HARMONIC_POSITION>\n<par name=\"parameter1\" value=\"300\"/>\n"
        "<par name=\"parameter2\" value=\"-1\"/>\n</HARMONIC_POSITION>\n"
        "</PAD_SYNTH_PARAMETERS>\n</Morvantelis-data>\n";
    // These values differ from what a reset would leave. mode has no entry in the branch being
    // read, the other fields belong to absent branches, and the amplitude LFO is missing inside a
    // branch that does exist.
    pars->mode = 2;
    pars->width = 10;
    pars->samplesize = 5;
    pars->amplitude_lfo->intensity = 50;
    pars->frequency_envelope->A_val = 40;
    XMLwrapper in;
    ASSERT_TRUE(in.loadstring(text.c_str()));
    ASSERT_TRUE(in.enter("PAD_SYNTH_PARAMETERS"));
    pars->readxml(&in);
    EXPECT_EQ(pars->mode, 0); // absent: the reader's own default, not the current value
    // 5000 stops at 1000, the largest bandwidth, while 300 stops at 127 for the scale and at 255
    // for parameter1. The negative entries become 0.
    EXPECT_EQ(pars->bandwidth, 1000);
    EXPECT_EQ(pars->bandwidth_scale, 127);
    EXPECT_EQ(pars->volume, 0);
    EXPECT_EQ(pars->amplitude_envelope->A_dt, 77);
    EXPECT_EQ(pars->amplitude_lfo->intensity, 50);
    EXPECT_EQ(pars->parameter1, 255);
    EXPECT_EQ(pars->parameter2, 0);
    EXPECT_EQ(pars->width, 10);
    EXPECT_EQ(pars->samplesize, 5);
    EXPECT_EQ(pars->frequency_envelope->A_val, 40);
}

// ---------------------------------------------------------------------------
// export

class PADnoteExportTest : public PADnoteParametersTest {
  protected:
    // The base fixture comes first, so the samples can be built before the export folder is used.
    void SetUp() override
    {
        PADnoteParametersTest::SetUp();
        // mkdtemp replaces the X characters in place, so the template has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/padexportXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        // Removal is recursive because one test creates a folder inside this one.
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        PADnoteParametersTest::TearDown();
    }

    std::vector<std::string> listing() const
    {
        std::vector<std::string> names;
        if (DIR* d = opendir(dir.c_str())) {
            // Skips the entries for the folder itself and its parent. The order of readdir is not
            // defined, hence the sort before names are compared by position.
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.')
                    names.push_back(e->d_name);
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Reads the whole file unchanged. A file that cannot be opened gives an empty vector, which
    // then fails the size check of the caller.
    static std::vector<unsigned char> bytes(const std::string& path)
    {
        std::ifstream f(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }

    // Reads n bytes, at most 4, with the lowest byte first, starting from the highest. The bytes
    // 0x44 0xAC give 0xAC44 = 44100. The caller must have checked that the range lies inside the
    // vector.
    static std::uint32_t le(const std::vector<unsigned char>& b, size_t at, int n)
    {
        std::uint32_t v = 0;
        for (int i = n - 1; i >= 0; --i)
            v = v << 8 | b[at + i];
        return v;
    }

    std::string dir;
};

TEST_F(PADnoteExportTest, EightMonoFilesOfTheRebuiltSamples)
{
    pars->samplesize = 0; // 16384 values each
    EXPECT_EQ(pars->exportwav(dir + "/pad"), 8);
    const auto names = listing();
    ASSERT_EQ(names.size(), 8u);
    // Taken after the export, which builds the samples itself, so this is the set whose values
    // went into the files.
    const auto set = pars->samples();
    for (int k = 0; k < 8; ++k) {
        char want[64];
        // File numbers start at 1 and have two digits, so the sorted listing follows the order of
        // the samples.
        std::snprintf(want, sizeof want, "pad_PADsynth__%02d.wav", k + 1);
        SCOPED_TRACE(want);
        EXPECT_EQ(names[k], want);
        const auto b = bytes(dir + "/" + want);
        const int L = 16384;
        // 44 bytes of header and two bytes per value make 32812 bytes. The guard values after the
        // loop are not exported.
        ASSERT_EQ(b.size(), 44u + 2u * L);
        EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
        // The length field leaves out the first 8 bytes of the file: 32812 - 8 = 32804.
        EXPECT_EQ(le(b, 4, 4), 36u + 2u * L);
        EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(le(b, 16, 4), 16u);
        EXPECT_EQ(le(b, 20, 2), 1u);
        EXPECT_EQ(le(b, 22, 2), 1u);
        EXPECT_EQ(le(b, 24, 4), unsigned(kRate));
        EXPECT_EQ(le(b, 28, 4), unsigned(kRate) * 2u);
        EXPECT_EQ(le(b, 32, 2), 2u);
        EXPECT_EQ(le(b, 34, 2), 16u);
        EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
        EXPECT_EQ(le(b, 40, 4), 2u * L);
        // Values are the current samples * 32767, truncated.
        const auto& s = set->sample[k];
        for (int i = 0; i < L; i += 997) {
            // le returns an unsigned number, and the cast brings the sign back: 0xFFFF becomes -1.
            const auto v = static_cast<std::int16_t>(le(b, 44 + 2 * i, 2));
            EXPECT_EQ(v, static_cast<std::int16_t>(s.smp[i] * 32767.0f)) << "value " << i;
        }
    }
}

TEST_F(PADnoteExportTest, AFileThatCannotBeWrittenIsSkipped)
{
    onesample(0);
    // Three octaves at half a sample each ask for 1.5 samples, which becomes two.
    pars->octaves = 2; // two samples
    // A folder where the first file should go: that rename fails, the
    // second file is still written, and no temporary file stays behind.
    ASSERT_EQ(mkdir((dir + "/x_PADsynth__01.wav").c_str(), 0755), 0);
    // The result counts the files written, not the samples, so the failed one is left out.
    EXPECT_EQ(pars->exportwav(dir + "/x"), 1);
    const auto names = listing();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "x_PADsynth__01.wav");
    EXPECT_EQ(names[1], "x_PADsynth__02.wav");
    struct stat st;
    // The folder must still be there as a folder, neither removed nor replaced by the export.
    ASSERT_EQ(stat((dir + "/x_PADsynth__01.wav").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));

    // Into a folder that does not exist nothing is written, and nothing fails.
    EXPECT_EQ(pars->exportwav(dir + "/missing/x"), 0);
}

TEST_F(PADnoteExportTest, ExportReplacesAnOlderFile)
{
    onesample(0);
    const std::string path = dir + "/old_PADsynth__01.wav";
    {
        // The inner block closes the stream, so the old text is on disk before the export starts.
        std::ofstream f(path);
        f << "not a wav";
    }
    EXPECT_EQ(pars->exportwav(dir + "/old"), 1);
    const auto b = bytes(path);
    // The full size shows that the old 9 bytes were replaced by a complete file.
    ASSERT_EQ(b.size(), 44u + 2u * 16384u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(listing().size(), 1u);
}

} // namespace
