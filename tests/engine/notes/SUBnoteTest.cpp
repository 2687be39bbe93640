#include "engine/notes/SUBnote.h"

#include "engine/core/Controller.h"
#include "engine/core/Util.h"
#include "engine/core/globals.h"
#include "engine/filters/FFTengine.h"
#include "engine/parameters/SUBnoteParameters.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MRV_SANITIZER_HOOKS 1
// From the sanitizer runtime's public interface.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

// Heap allocations while counting is on: the real-time rule says rendering a
// block allocates nothing. Counted at the malloc level, since this test
// program already replaces operator new elsewhere: through the sanitizer's
// hook in sanitizer builds, by interposing malloc otherwise.
namespace {
std::atomic<bool> countingMallocs{false};
std::atomic<long> mallocs{0};
} // namespace

#if defined(MRV_SANITIZER_HOOKS)
namespace {
void mallochook(const volatile void*, size_t)
{
    if (countingMallocs.load(std::memory_order_relaxed))
        mallocs.fetch_add(1, std::memory_order_relaxed);
}
void freehook(const volatile void*) {}
void installhooks()
{
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(mallochook, freehook) != 0;
    (void)installed;
}
} // namespace
#else
extern "C" void* __libc_malloc(size_t size) noexcept;
extern "C" void* malloc(size_t size) noexcept
{
    if (countingMallocs.load(std::memory_order_relaxed))
        mallocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
namespace {
void installhooks() {}
} // namespace
#endif

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 256;

// Centre frequency (Hz) and alpha of a band-pass section, recovered from its
// coefficients: a2 = (1 - a)/(1 + a), a1 = -2 cos w/(1 + a).
double sectionalpha(const SUBnote::BandPass& b)
{
    return (1.0 - b.a2) / (1.0 + b.a2);
}
double sectionfreq(const SUBnote::BandPass& b, int rate)
{
    const double c = -b.a1 * (1.0 + sectionalpha(b)) / 2.0;
    return std::acos(std::clamp(c, -1.0, 1.0)) * rate / (2.0 * M_PI);
}

bool isdenormal(float v)
{
    return v != 0.0f && std::fabs(v) < FLT_MIN;
}

double rms(const std::vector<float>& x, size_t from, size_t to)
{
    double s = 0.0;
    for (size_t i = from; i < to; ++i)
        s += double(x[i]) * x[i];
    return std::sqrt(s / double(to - from));
}

class SUBnoteTest : public ::testing::Test {
  protected:
    void SetUp() override { setup(kRate, kBlock); }
    void TearDown() override
    {
        pars.reset();
        freeprocessbuffers();
        synth_sample_rate = saved[0];
        synth_buffer_size = saved[1];
        synth_min_envelope_db = savedDb;
    }
    void setup(int rate, int block)
    {
        if (!pars) {
            saved[0] = synth_sample_rate;
            saved[1] = synth_buffer_size;
            savedDb = synth_min_envelope_db;
        }
        synth_min_envelope_db = -100.0f;
        synth_sample_rate = rate;
        synth_buffer_size = block;
        freeprocessbuffers();
        allocprocessbuffers();
        mrv::seedRandom(1);
        pars = std::make_unique<SUBnoteParameters>(0);
    }

    std::unique_ptr<SUBnote> note(float freq = 440.0f, float vel = 1.0f, int midinote = 69,
                                  bool silent = false)
    {
        return std::make_unique<SUBnote>(pars.get(), &ctl, freq, vel, 0, midinote, silent);
    }

    // A high-pass at 31 Hz: the global filter out of the way of the bands.
    void openfilter()
    {
        pars->filter->type = 3;
        pars->filter->freq = 0;
    }

    // Renders `blocks` blocks of both channels, one optional action before
    // each block.
    void play(SUBnote& n, int blocks, std::vector<float>& l, std::vector<float>& r,
              const std::function<void(int)>& before = nullptr)
    {
        const int B = synth_buffer_size;
        std::vector<float> bl(B), br(B);
        for (int k = 0; k < blocks; ++k) {
            if (before)
                before(k);
            n.renderblock(bl.data(), br.data());
            l.insert(l.end(), bl.begin(), bl.end());
            r.insert(r.end(), br.begin(), br.end());
        }
    }
    std::vector<float> left(SUBnote& n, int blocks)
    {
        std::vector<float> l, r;
        play(n, blocks, l, r);
        return l;
    }

    int saved[2] = {};
    float savedDb = 0.0f;
    Controller ctl;
    std::unique_ptr<SUBnoteParameters> pars;
};

// Power spectrum (Hann window) of N samples from `from`.
std::vector<double> powerspectrum(const std::vector<float>& x, size_t from, int N)
{
    FFTengine fft(N);
    std::vector<float> w(N);
    for (int i = 0; i < N; ++i)
        w[i] = x[from + i] * static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * i / N));
    Spectrum s;
    allocspectrum(&s, N / 2);
    fft.forward(w.data(), s);
    std::vector<double> p(N / 2);
    for (int k = 1; k < N / 2; ++k)
        p[k] = double(s.cosine[k]) * s.cosine[k] + double(s.sine[k]) * s.sine[k];
    freespectrum(&s);
    return p;
}

// Power-weighted mean frequency within f +- 3 %.
double centroid(const std::vector<double>& p, double f, int N, int rate)
{
    const double bin = double(rate) / N;
    const int lo = std::max(1, int((f * 0.97) / bin));
    const int hi = std::min(int(p.size()) - 1, int((f * 1.03) / bin) + 1);
    double s = 0.0, sf = 0.0;
    for (int k = lo; k <= hi; ++k) {
        s += p[k];
        sf += p[k] * k * bin;
    }
    return s > 0.0 ? sf / s : 0.0;
}

double powerbetween(const std::vector<double>& p, double f0, double f1, int N, int rate)
{
    const double bin = double(rate) / N;
    double s = 0.0;
    for (int k = std::max(1, int(f0 / bin)); k <= int(f1 / bin) && k < int(p.size()); ++k)
        s += p[k];
    return s;
}

// Each band sits on its harmonic of the base frequency (detune, fixed
// frequency and pitch wheel applied), measured by FFT of the rendered note.
TEST_F(SUBnoteTest, BandPeaksSitOnTheHarmonicsOfTheBaseFrequency)
{
    struct Case {
        const char* name;
        std::function<void(SUBnoteParameters&, Controller&)> set;
        float freq;
        int midinote;
        std::vector<double> peaks;
    };
    const double bend = std::pow(2.0, 200.0 * 8191.0 / 8192.0 / 1200.0);
    const std::vector<Case> cases = {
        {"default", [](SUBnoteParameters&, Controller&) {}, 440.0f, 69, {440.0}},
        {"coarse detune one octave up",
         [](SUBnoteParameters& p, Controller&) { p.coarse_detune = 1 << 10; },
         220.0f,
         57,
         {440.0}},
        {"fixed frequency",
         [](SUBnoteParameters& p, Controller&) { p.fixed_freq = 1; },
         1000.0f,
         83,
         {440.0}},
        {"fixed frequency with equal temperament",
         [](SUBnoteParameters& p, Controller&) {
             p.fixed_freq = 1;
             p.fixed_freq_et = 64;
         },
         1000.0f,
         81,
         {880.0}},
        {"harmonics 1 and 3",
         [](SUBnoteParameters& p, Controller&) { p.mag[2] = 127; },
         300.0f,
         62,
         {300.0, 900.0}},
        {"10 kHz, the third band held below Nyquist",
         [](SUBnoteParameters& p, Controller&) { p.mag[1] = p.mag[2] = p.mag[3] = 127; },
         10000.0f,
         123,
         {10000.0, 20000.0, 21850.0}},
        {"pitch wheel up",
         [](SUBnoteParameters&, Controller& c) { c.setpitchwheel(8191); },
         440.0f,
         69,
         {440.0 * bend}},
    };
    constexpr int N = 32768;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pars->setdefaults();
        ctl.setdefaults();
        openfilter();
        c.set(*pars, ctl);
        auto n = note(c.freq, 1.0f, c.midinote);
        ASSERT_EQ(n->harmoniccount(), int(c.peaks.size()));
        const std::vector<float> l = left(*n, 20 + N / kBlock);
        const std::vector<double> p = powerspectrum(l, 20 * kBlock, N);
        const double total = powerbetween(p, 20.0, kRate / 2.0, N, kRate);
        double inbands = 0.0;
        for (double f : c.peaks) {
            EXPECT_NEAR(centroid(p, f, N, kRate), f, std::max(2.0, 0.005 * f)) << "band at " << f;
            inbands += powerbetween(p, f * 0.97, f * 1.03, N, kRate);
        }
        EXPECT_GT(inbands / total, 0.99) << "the noise outside the bands is filtered away";
    }
}

// Default settings: one harmonic of gain 1 in two sections, each
// 2*10^(-348/127) octaves wide whatever the frequency.
TEST_F(SUBnoteTest, DefaultNoteHasOneNarrowBandInTwoSections)
{
    for (float f : {55.0f, 440.0f, 5000.0f}) {
        SCOPED_TRACE(f);
        auto n = note(f);
        ASSERT_EQ(n->harmoniccount(), 1);
        EXPECT_EQ(n->harmonicindex(0), 0);
        EXPECT_EQ(n->stagecount(), 2);
        EXPECT_FLOAT_EQ(n->gainsum(), 1.0f);
        const float bw = 2.0f * std::pow(10.0f, -348.0f / 127.0f);
        EXPECT_NEAR(n->section(0, 0).bw, 0.00364, 1e-5);
        EXPECT_FLOAT_EQ(n->section(0, 1).bw, bw);
        EXPECT_FLOAT_EQ(n->section(0, 1).amp, 1.0f);
        EXPECT_FLOAT_EQ(n->section(0, 0).amp, std::sqrt(1500.0f / (bw * f)));
        EXPECT_NEAR(sectionfreq(n->section(0, 1, true), kRate), f, f * 1e-3);
    }
}

// The magnitude scales: hg from the magnitude byte by type; gain sums below
// 0.001 count as 1 (a lone, nearly silent band still sounds at the volume).
TEST_F(SUBnoteTest, MagnitudeTypesGiveTheHarmonicGain)
{
    struct Case {
        unsigned char type, mag;
        float hg;
    };
    const Case cases[] = {
        {0, 64, 64.0f / 127.0f},
        {1, 64, std::pow(0.01f, 63.0f / 127.0f)},
        {2, 64, std::pow(0.001f, 63.0f / 127.0f)},
        {3, 64, std::pow(0.0001f, 63.0f / 127.0f)},
        {4, 100, std::pow(0.00001f, 27.0f / 127.0f)},
        {7, 64, 64.0f / 127.0f}, // beyond 4: linear
        {0, 127, 1.0f},
        {1, 127, 1.0f},
        {4, 127, 1.0f},
        {4, 1, 1.0f}, // 1e-5^(126/127) is below 0.001
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " mag " + std::to_string(c.mag));
        pars->harmonic_mag_type = c.type;
        pars->mag[0] = c.mag;
        auto n = note();
        EXPECT_NEAR(n->gainsum(), c.hg, c.hg * 1e-5);
    }
}

// Whatever the settings, a band is at most 25 octaves wide and alpha stays at
// most 1 and at most the bandwidth, so every section is stable.
TEST_F(SUBnoteTest, BandwidthAndAlphaAreLimited)
{
    struct Case {
        const char* name;
        unsigned char bandwidth, relbw, scale, stages;
        float freq;
    };
    const Case cases[] = {
        {"widest everything, low note", 127, 127, 0, 5, 20.0f},
        {"widest, high note", 127, 127, 127, 5, 15000.0f},
        {"narrowest", 0, 0, 64, 1, 440.0f},
        {"narrow at a high harmonic", 0, 0, 127, 1, 3000.0f},
        {"default width near Nyquist", 40, 64, 64, 2, 21000.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pars->bandwidth = c.bandwidth;
        pars->bandwidth_scale = c.scale;
        pars->num_stages = c.stages;
        for (int i = 0; i < SUBnoteParameters::kMaxHarmonics; ++i) {
            pars->mag[i] = 127;
            pars->relbw[i] = c.relbw;
        }
        auto n = note(c.freq);
        ASSERT_GT(n->harmoniccount(), 0);
        for (int h = 0; h < n->harmoniccount(); ++h) {
            for (int s = 0; s < n->stagecount(); ++s) {
                const SUBnote::BandPass& b = n->section(h, s);
                EXPECT_LE(b.bw, 25.0f);
                EXPECT_LE(sectionalpha(b), 1.0 + 1e-6);
                // (alpha from a float a2 is good to about 1e-7)
                EXPECT_LE(sectionalpha(b), b.bw * (1.0 + 1e-4) + 2e-7);
                EXPECT_GE(b.a2, -1e-6f);
                EXPECT_LE(b.a2, 1.0f);
            }
        }
        std::vector<float> l, r;
        play(*n, 20, l, r);
        for (size_t i = 0; i < l.size(); ++i)
            ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << "sample " << i;
    }
}

// The harmonic list ends at the first used index i with i*f above R/2; index
// 0 never ends it. No harmonic at all: the note is finished at once, owns
// nothing and renders only the anti-denormal noise.
TEST_F(SUBnoteTest, HarmonicListAndNotesWithoutHarmonics)
{
    struct Case {
        const char* name;
        std::vector<int> used;
        float freq;
        std::vector<int> expected;
    };
    const std::vector<Case> cases = {
        {"10 kHz, harmonics 1-4", {0, 1, 2, 3}, 10000.0f, {0, 1, 2}},
        {"gaps are skipped", {0, 4, 9}, 1000.0f, {0, 4, 9}},
        {"every harmonic at 100 Hz", {}, 100.0f, {}},
        {"fundamental above Nyquist still plays", {0, 1}, 30000.0f, {0}},
        {"second harmonic above Nyquist", {1}, 30000.0f, {}},
        {"nothing used", {-1}, 440.0f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(std::begin(pars->mag), std::end(pars->mag), c.used.empty() ? 127 : 0);
        for (int i : c.used)
            if (i >= 0)
                pars->mag[i] = 127;
        auto n = note(c.freq);
        std::vector<int> got;
        for (int k = 0; k < n->harmoniccount(); ++k)
            got.push_back(n->harmonicindex(k));
        if (c.used.empty())
            EXPECT_EQ(got.size(), 64u); // 63*100 Hz is below 22050
        else
            EXPECT_EQ(got, c.expected);

        if (!c.used.empty() && c.expected.empty()) {
            EXPECT_TRUE(n->isfinished());
            EXPECT_FALSE(n->ready.load());
            n->release();
            std::vector<float> l(kBlock, 5.0f), r(kBlock, 5.0f);
            EXPECT_EQ(n->renderblock(l.data(), r.data()), 0);
            EXPECT_TRUE(std::equal(l.begin(), l.end(), denormal_noise));
            EXPECT_TRUE(std::equal(r.begin(), r.end(), denormal_noise));
        } else {
            EXPECT_FALSE(n->isfinished());
            EXPECT_TRUE(n->ready.load());
        }
    }
}

// Start states: zero, a random share of 0.1*hg, or 0.1*hg itself, at a
// random phase; zero for a band above 0.96 R. The level of a section's
// ringing follows from its last two outputs: y1^2 + y2^2 - 2 y1 y2 cos w =
// level^2 sin^2 w.
TEST_F(SUBnoteTest, StartModesSetTheInitialRinging)
{
    struct Case {
        const char* name;
        unsigned char start;
        float freq;
        float low, high; // of level/(0.1 hg)
    };
    const Case cases[] = {
        {"Zero", 0, 440.0f, 0.0f, 0.0f},           {"RND", 1, 440.0f, 0.0f, 1.0f},
        {"Max.", 2, 440.0f, 1.0f, 1.0f},           {"beyond Max.", 9, 440.0f, 1.0f, 1.0f},
        {"above 0.96 R", 2, 43000.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pars->start = c.start;
        pars->harmonic_mag_type = 1;
        pars->mag[0] = 90;
        const float hg = std::pow(0.01f, 37.0f / 127.0f);
        auto n = note(c.freq);
        ASSERT_EQ(n->harmoniccount(), 1);
        bool spread = false;
        float first = -1.0f;
        for (int s = 0; s < n->stagecount(); ++s) {
            for (bool right : {false, true}) {
                const SUBnote::BandPass& b = n->section(0, s, right);
                EXPECT_EQ(b.x1, 0.0f);
                EXPECT_EQ(b.x2, 0.0f);
                const double w = 2.0 * M_PI * c.freq / kRate;
                const double l2 =
                    (double(b.y1) * b.y1 + double(b.y2) * b.y2 - 2.0 * b.y1 * b.y2 * std::cos(w)) /
                    (std::sin(w) * std::sin(w));
                const double level = std::sqrt(std::max(0.0, l2)) / (0.1 * hg);
                EXPECT_GE(level, c.low - 1e-3);
                EXPECT_LE(level, c.high + 1e-3);
                if (first >= 0.0f && std::fabs(b.y1 - first) > 1e-9f)
                    spread = true;
                first = b.y1;
            }
        }
        if (c.high > 0.0f) {
            EXPECT_TRUE(spread) << "each section draws its own phase";
        }
    }
}

// Mono: the right channel is the left before panning. Stereo: each channel
// has its own noise, so the two are nearly uncorrelated.
TEST_F(SUBnoteTest, StereoDecorrelatesAndMonoCopiesTheLeftChannel)
{
    pars->bandwidth = 127; // wide bands: many independent samples per second
    pars->panning = 40;
    const float p = 40.0f / 127.0f;
    for (int stereo : {0, 1}) {
        SCOPED_TRACE(stereo ? "stereo" : "mono");
        pars->stereo = stereo;
        auto n = note();
        std::vector<float> l, r;
        play(*n, 2 * kRate / kBlock, l, r);
        double sl = 0, sr = 0, slr = 0, worst = 0;
        for (size_t i = 0; i < l.size(); ++i) {
            sl += double(l[i]) * l[i];
            sr += double(r[i]) * r[i];
            slr += double(l[i]) * r[i];
            worst = std::max(worst, std::fabs(double(l[i]) * (1.0 - p) - double(r[i]) * p));
        }
        const double rho = slr / std::sqrt(sl * sr);
        if (stereo) {
            EXPECT_LT(std::fabs(rho), 0.1);
        } else {
            EXPECT_LT(worst, 1e-6 * std::sqrt(sl / l.size()) * 100);
            EXPECT_NEAR(rho, 1.0, 1e-9);
        }
    }
}

// Panning 0 draws a position for each note, and a new one at every re-read
// of volume and panning; otherwise the position is panning/127.
TEST_F(SUBnoteTest, PanningZeroIsRandomPerNoteAndPerReread)
{
    pars->panning = 127;
    EXPECT_FLOAT_EQ(note()->notepanning(), 1.0f);
    pars->panning = 0;
    auto a = note();
    auto b = note();
    EXPECT_NE(a->notepanning(), b->notepanning());
    for (float p : {a->notepanning(), b->notepanning()}) {
        EXPECT_GE(p, 0.0f);
        EXPECT_LT(p, 1.0f);
    }
    const float before = a->notepanning();
    pars->amp_refresh_count = 1;
    std::vector<float> l, r;
    play(*a, 1, l, r);
    EXPECT_NE(a->notepanning(), before);
    EXPECT_EQ(pars->amp_refresh_count.load(), 0);
}

// The first samples fade in with a raised cosine over min(B, 10) samples, so
// the first sample is silent even when every band rings from the start.
TEST_F(SUBnoteTest, FirstBlockStartsFromSilence)
{
    for (int block : {4, 10, 64, 256}) {
        SCOPED_TRACE("block " + std::to_string(block));
        setup(kRate, block);
        pars->start = 2;
        pars->mag[1] = pars->mag[2] = 127;
        auto n = note();
        std::vector<float> l, r;
        play(*n, 2, l, r);
        EXPECT_EQ(l[0], 0.0f);
        EXPECT_EQ(r[0], 0.0f);
        EXPECT_NE(l[block], 0.0f) << "only the first block fades in";
    }
}

// Release: the note ends when the amplitude envelope's release segment has
// run. Its segments are stretched by (440/e)^(stretch/64) with e the base
// frequency (for a fixed frequency: key frequency * base frequency / 440);
// a forced release lasts its unstretched time.
TEST_F(SUBnoteTest, ReleaseEndsTheNoteAfterTheReleaseTime)
{
    struct Case {
        const char* name;
        float freq;
        bool fixed, forced;
        float stretch;
    };
    const Case cases[] = {
        {"440 Hz", 440.0f, false, false, 1.0f},
        {"110 Hz: four times as long", 110.0f, false, false, 4.0f},
        {"fixed frequency, key 880 Hz: half as long", 880.0f, true, false, 0.5f},
        {"forced release at 110 Hz: unstretched", 110.0f, false, true, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pars->setdefaults();
        pars->amplitude_envelope->R_dt = 60;
        pars->amplitude_envelope->forced_release = c.forced;
        pars->fixed_freq = c.fixed;
        auto n = note(c.freq);
        std::vector<float> l, r;
        play(*n, 120, l, r); // past the (stretched) decay
        ASSERT_FALSE(n->isfinished()) << "the sustain holds until the key is released";
        n->release();
        const float blocktime = float(kBlock) / kRate;
        const float expected = EnvelopeParams::dtms(60) * 0.001f * c.stretch / blocktime;
        int blocks = 0;
        std::vector<float> bl(kBlock), br(kBlock);
        while (!n->isfinished() && blocks < 2000) {
            ASSERT_EQ(n->renderblock(bl.data(), br.data()), 1);
            ++blocks;
        }
        EXPECT_NEAR(blocks, expected, 2.0);
        EXPECT_LT(std::fabs(bl[kBlock - 1]), 1e-6f) << "the last block fades to zero";
        EXPECT_EQ(n->renderblock(bl.data(), br.data()), 0);
        EXPECT_TRUE(std::equal(bl.begin(), bl.end(), denormal_noise));
    }
}

// Volume, velocity and live re-reads: notes built from the same random draws
// differ only by their gain, so the ratio of their outputs is the gain ratio.
TEST_F(SUBnoteTest, VolumeFollowsTheAmpCountdownOnly)
{
    auto render = [&](const std::function<void(int)>& edit) {
        pars->setdefaults();
        mrv::seedRandom(7);
        auto n = note();
        std::vector<float> l, r;
        play(*n, 60, l, r, edit);
        return l;
    };
    const std::vector<float> ref = render(nullptr);
    const std::vector<float> edited = render([&](int k) {
        if (k == 30) {
            pars->volume = 48;
            pars->amp_refresh_count = 10;
        }
    });
    const std::vector<float> silentedit = render([&](int k) {
        if (k == 30)
            pars->volume = 48;
    });
    EXPECT_EQ(pars->amp_refresh_count.load(), 0);
    // The block that reads the change is ramped; the blocks after it carry
    // the new gain, 10^(-3*48/96) = 10^-1.5.
    const size_t from = 33 * kBlock, to = 60 * kBlock;
    EXPECT_NEAR(rms(edited, from, to) / rms(ref, from, to), std::pow(10.0, -1.5), 1e-4);
    EXPECT_NEAR(rms(silentedit, from, to) / rms(ref, from, to), 1.0, 1e-6)
        << "without the countdown a sounding note keeps its volume";
    EXPECT_NEAR(rms(edited, 0, 30 * kBlock) / rms(ref, 0, 30 * kBlock), 1.0, 1e-6);
}

// Two sounding notes share one countdown: together they bring it to zero,
// never below.
TEST_F(SUBnoteTest, CountdownsStopAtZero)
{
    auto a = note(), b = note(330.0f);
    pars->bandwidth_refresh_count = 10;
    pars->amp_refresh_count = 3;
    pars->filter->refresh_count = 7;
    std::vector<float> l, r;
    for (int k = 0; k < 8; ++k) {
        play(*a, 1, l, r);
        play(*b, 1, l, r);
    }
    EXPECT_EQ(pars->bandwidth_refresh_count.load(), 0);
    EXPECT_EQ(pars->amp_refresh_count.load(), 0);
    EXPECT_EQ(pars->filter->refresh_count.load(), 0);
}

// A bandwidth edit reaches sounding notes through its countdown: the bands in
// the list take the new width and magnitudes; the list itself is not rebuilt.
TEST_F(SUBnoteTest, BandwidthEditRebuildsTheBandsOfSoundingNotes)
{
    pars->mag[1] = 127;
    auto n = note();
    std::vector<float> l, r;
    play(*n, 2, l, r);
    const float oldbw = n->section(1, 0).bw;
    const double oldalpha = sectionalpha(n->section(1, 0));

    pars->bandwidth = 127;
    pars->mag[1] = 0; // magnitude 0 on a listed harmonic: gain 0, band stays
    pars->mag[5] = 127;
    play(*n, 1, l, r);
    EXPECT_FLOAT_EQ(n->section(1, 0).bw, oldbw) << "no countdown, no change";

    pars->bandwidth_refresh_count = 10;
    play(*n, 1, l, r);
    EXPECT_EQ(n->harmoniccount(), 2);
    EXPECT_GT(n->section(1, 0).bw, oldbw * 100.0f);
    EXPECT_GT(sectionalpha(n->section(1, 0)), oldalpha * 10.0);
    EXPECT_FLOAT_EQ(n->section(1, 0).amp, 0.0f);
    EXPECT_FLOAT_EQ(n->gainsum(), 1.0f);
    EXPECT_EQ(pars->bandwidth_refresh_count.load(), 9);
}

// The global filter shapes every note, also with its switch off; its edits
// reach sounding notes through the filter's countdown.
TEST_F(SUBnoteTest, GlobalFilterAlwaysAppliesAndFollowsItsCountdown)
{
    auto level = [&](unsigned char freq, const std::function<void(int)>& edit) {
        pars->setdefaults();
        pars->filter->freq = freq;
        mrv::seedRandom(3);
        auto n = note(3000.0f);
        std::vector<float> l, r;
        play(*n, 100, l, r, edit);
        // The jump of the cut-off rings for a few blocks: measure after it.
        return std::make_pair(rms(l, 10 * kBlock, 40 * kBlock), rms(l, 80 * kBlock, 100 * kBlock));
    };
    ASSERT_EQ(pars->enabled, 0);
    const auto open = level(127, nullptr);
    const auto closed = level(0, nullptr);
    EXPECT_LT(closed.first, open.first * 0.01) << "a 31 Hz low-pass silences a 3 kHz band";

    const auto refreshed = level(127, [&](int k) {
        if (k == 45) {
            pars->filter->freq = 0;
            pars->filter->refresh_count = 10;
        }
    });
    EXPECT_NEAR(refreshed.first / open.first, 1.0, 1e-6);
    EXPECT_LT(refreshed.second, open.second * 0.01);
}

// The frequency envelope, the pitch wheel and the bandwidth controller move
// every band, and the level is kept by 1/sqrt(eb*ef).
TEST_F(SUBnoteTest, EnvelopesAndControllersMoveTheBands)
{
    pars->mag[2] = 127;
    pars->freq_envelope_enabled = 1;
    pars->frequency_envelope->A_val = 127; // starts high, glides to the note
    auto n = note(440.0f);
    std::vector<float> l, r;
    play(*n, 1, l, r);
    EXPECT_GT(sectionfreq(n->section(0, 0), kRate), 460.0);
    EXPECT_GT(sectionfreq(n->section(1, 1, true), kRate), 3 * 460.0);
    play(*n, 100, l, r);
    EXPECT_NEAR(sectionfreq(n->section(0, 0), kRate), 440.0, 0.5);
    EXPECT_NEAR(sectionfreq(n->section(1, 0), kRate), 1320.0, 1.5);

    const double alpha = sectionalpha(n->section(0, 1));
    ctl.setbandwidth(127);
    play(*n, 1, l, r);
    EXPECT_GT(sectionalpha(n->section(0, 1)), alpha * 2.0);
    ctl.setpitchwheel(-8192);
    play(*n, 1, l, r);
    EXPECT_NEAR(sectionfreq(n->section(0, 0), kRate), 440.0 * std::pow(2.0, -200.0 / 1200.0), 0.5);
    // The cookbook band-pass peaks at b0 (1 + alpha)/alpha: the first section
    // at amp*g, the others at 1.
    const double g = 1.0 / std::sqrt(double(ctl.bandwidth_relbw) * ctl.pitchwheel_relfreq);
    for (int h = 0; h < 2; ++h) {
        const SUBnote::BandPass& s0 = n->section(h, 0);
        const SUBnote::BandPass& s1 = n->section(h, 1);
        EXPECT_NEAR(s0.b0 * (1.0 + sectionalpha(s0)) / sectionalpha(s0), s0.amp * g, s0.amp * g * 1e-3);
        EXPECT_NEAR(s1.b0 * (1.0 + sectionalpha(s1)) / sectionalpha(s1), 1.0, 1e-3);
    }
    for (float v : l)
        ASSERT_TRUE(std::isfinite(v));
}

// Legato: the restart keeps the banks of construction; a lower key never
// adds harmonics, and a key that leaves none ends the note.
TEST_F(SUBnoteTest, LegatoRestartNeverOutgrowsTheBanks)
{
    pars->mag[1] = pars->mag[2] = pars->mag[3] = 127;
    auto twin = note(10000.0f, 1.0f, 123, true);
    ASSERT_EQ(twin->harmoniccount(), 3);
    twin->legatorestart(2000.0f, 0.5f, 0, 95, true);
    EXPECT_EQ(twin->harmoniccount(), 3);
    EXPECT_FLOAT_EQ(twin->basefrequency(), 2000.0f);
    EXPECT_NEAR(sectionfreq(twin->section(2, 1), kRate), 6000.0, 6.0);
    std::vector<float> l, r;
    play(*twin, 20, l, r);
    for (float v : l)
        ASSERT_TRUE(std::isfinite(v));
    EXPECT_GT(rms(l, 10 * kBlock, 20 * kBlock), 0.0) << "the twin fades in";

    // Only the second harmonic: 30 kHz leaves nothing to play.
    pars->mag[0] = pars->mag[2] = pars->mag[3] = 0;
    auto other = note(440.0f, 1.0f, 69, true);
    other->legatorestart(30000.0f, 1.0f, 0, 127, true);
    EXPECT_TRUE(other->isfinished());
    std::vector<float> bl(kBlock), br(kBlock);
    EXPECT_EQ(other->renderblock(bl.data(), br.data()), 0);
}

// A sounding note fades out, then moves to the new pitch in silence.
TEST_F(SUBnoteTest, SoundingNoteMovesItsBandsAfterTheFadeOut)
{
    auto n = note(440.0f);
    std::vector<float> l, r;
    play(*n, 4, l, r);
    n->legatorestart(660.0f, 1.0f, 0, 76, true);
    EXPECT_FLOAT_EQ(n->basefrequency(), 440.0f);
    play(*n, 4, l, r);
    EXPECT_TRUE(n->legato_silent);
    EXPECT_NEAR(n->basefrequency(), 660.0f, 1e-3f);
}

// Rendering allocates nothing, whatever moves: envelopes, controllers,
// countdowns, legato, release and the end of the note.
TEST_F(SUBnoteTest, RenderingDoesNotAllocate)
{
    installhooks();
    for (int i = 0; i < 8; ++i)
        pars->mag[i] = 100;
    pars->num_stages = 3;
    pars->freq_envelope_enabled = pars->band_width_envelope_enabled = 1;
    pars->filter->category = 2;
    auto n = note(300.0f);
    auto twin = note(300.0f, 1.0f, 62, true);
    std::vector<float> l(kBlock), r(kBlock);
    n->renderblock(l.data(), r.data());
    countingMallocs = true;
    mallocs = 0;
    delete new std::vector<float>(3);
    ASSERT_GT(mallocs.load(), 0) << "the counter sees allocations";
    mallocs = 0;
    for (int b = 0; b < 400 && !n->isfinished(); ++b) {
        if (b % 20 == 0) {
            pars->amp_refresh_count = 10;
            pars->bandwidth_refresh_count = 10;
            pars->filter->refresh_count = 10;
            ctl.setpitchwheel(b * 10);
            ctl.setbandwidth(b % 128);
        }
        if (b == 50) {
            n->legatorestart(200.0f, 0.8f, 0, 55, true);
            twin->legatorestart(200.0f, 0.8f, 0, 55, true);
        }
        if (b == 100)
            n->release();
        n->renderblock(l.data(), r.data());
        twin->renderblock(l.data(), r.data());
    }
    countingMallocs = false;
    EXPECT_TRUE(n->isfinished());
    EXPECT_EQ(mallocs.load(), 0);
}

// Coarse words that only a file gives, read in just fifths, move the pitch by
// 2^±300: the base frequency is held to a range that renders finite sound.
TEST_F(SUBnoteTest, ExtremeDetuneWordsRenderFiniteOutput)
{
    for (unsigned short coarse : {511, 513, (7 << 10) | 511, (8 << 10) | 513}) {
        SCOPED_TRACE("coarse " + std::to_string(coarse));
        pars->detune_type = 4;
        pars->coarse_detune = coarse;
        pars->mag[1] = pars->mag[5] = 127;
        auto n = note();
        EXPECT_GT(n->basefrequency(), 0.0f);
        EXPECT_TRUE(std::isfinite(n->basefrequency()));
        std::vector<float> l, r;
        play(*n, 10, l, r);
        for (size_t i = 0; i < l.size(); ++i)
            ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << "sample " << i;
    }
}

// Bases far below hearing, as the octave knob and the key shifts reach, held
// for ten seconds with bands of every shape: float coefficients put the poles
// of such narrow, low bands on or outside the unit circle, and the note grew
// by over 100 dB a second. Each band must stay finite and bounded, at high
// rates too, where the same frequency is lower per sample.
TEST_F(SUBnoteTest, BandsFarBelowHearingStayBoundedForTenSeconds)
{
    struct Case {
        const char* name;
        int rate;
        float freq;
        unsigned char stages, bandwidth, relbw, scale, harmonics;
        float ceiling; // of |sample|
    };
    const Case cases[] = {
        {"default band, 0.1 Hz", 44100, 0.1f, 2, 40, 64, 64, 1, 2.0f},
        {"default band, lowest base", 44100, 0.01f, 2, 40, 64, 64, 1, 2.0f},
        {"narrowest bands, five stages", 44100, 0.08f, 5, 0, 0, 64, 4, 2.0f},
        {"narrowest, scaled narrower still low", 44100, 0.12f, 3, 0, 0, 0, 4, 2.0f},
        // The section gain sqrt(1500/(bw f)) makes wide bands at a low base
        // loud, as it always did: bounded, not quiet.
        {"widest bands", 44100, 0.1f, 1, 127, 127, 127, 4, 30.0f},
        {"every harmonic, 0.16 Hz", 44100, 0.16f, 1, 40, 64, 64, 64, 2.0f},
        {"1 Hz, ten harmonics", 44100, 1.0f, 2, 40, 64, 64, 10, 2.0f},
        {"0.1 Hz at 192 kHz", 192000, 0.1f, 2, 40, 64, 64, 1, 2.0f},
        {"lowest base at 768 kHz", 768000, 0.01f, 2, 0, 0, 64, 1, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setup(c.rate, kBlock);
        pars->num_stages = c.stages;
        pars->bandwidth = c.bandwidth;
        pars->bandwidth_scale = c.scale;
        for (int i = 0; i < SUBnoteParameters::kMaxHarmonics; ++i) {
            pars->mag[i] = i < c.harmonics ? 127 : 0;
            pars->relbw[i] = c.relbw;
        }
        auto n = note(c.freq, 1.0f, 0);
        ASSERT_TRUE(n->ready.load());
        std::vector<float> l(kBlock), r(kBlock);
        const int blocks = 10 * c.rate / kBlock;
        float peak = 0.0f;
        for (int b = 0; b < blocks; ++b) {
            n->renderblock(l.data(), r.data());
            for (int i = 0; i < kBlock; ++i) {
                ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << "block " << b << " sample " << i;
                peak = std::max({peak, std::fabs(l[i]), std::fabs(r[i])});
            }
        }
        EXPECT_LT(peak, c.ceiling);
    }
}

// Random settings, fixed seed: no NaN, infinity or denormal, whatever a file
// or a controller can set (0 stages, extreme widths, every filter kind).
TEST_F(SUBnoteTest, RandomSettingsRenderFiniteOutput)
{
    mrv::seedRandom(12345);
    auto byte = [] { return static_cast<unsigned char>(mrv::random() % 128); };
    for (int trial = 0; trial < 120; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        pars->setdefaults();
        ctl.setdefaults();
        pars->stereo = byte() & 1;
        pars->volume = byte();
        pars->panning = byte();
        pars->velocity_sensing = byte();
        pars->detune = static_cast<unsigned short>(mrv::random() % 16384);
        pars->coarse_detune = static_cast<unsigned short>(mrv::random() % 16384);
        pars->detune_type = byte() % 6;
        pars->freq_envelope_enabled = byte() & 1;
        pars->band_width_envelope_enabled = byte() & 1;
        pars->frequency_envelope->A_val = byte();
        pars->bandwidth_envelope->A_val = byte();
        pars->filter->category = byte() % 3;
        pars->filter->type = byte() % 9;
        pars->filter->freq = byte();
        pars->filter->q = byte();
        pars->filter->stages = byte() % 5;
        pars->filter_velocity_sensing_amplitude = byte();
        pars->fixed_freq = byte() & 1;
        pars->fixed_freq_et = byte();
        pars->num_stages = byte() % 7;
        pars->bandwidth = byte();
        pars->harmonic_mag_type = byte() % 6;
        pars->bandwidth_scale = byte();
        pars->start = byte() % 4;
        for (int i = 0; i < SUBnoteParameters::kMaxHarmonics; ++i) {
            pars->mag[i] = (byte() % 4 == 0) ? byte() : 0;
            pars->relbw[i] = byte();
        }
        ctl.setpitchwheel(mrv::random() % 16384 - 8192);
        ctl.setbandwidth(byte());
        ctl.setfiltercutoff(byte());
        ctl.setfilterq(byte());
        const float freq = 440.0f * std::pow(2.0f, (byte() - 69) / 12.0f);
        const float vel = byte() / 127.0f;
        const int key = byte();
        SCOPED_TRACE(testing::Message()
                     << "freq " << freq << " vel " << vel << " stages " << int(pars->num_stages) << " bw "
                     << int(pars->bandwidth) << " scale " << int(pars->bandwidth_scale) << " filter "
                     << int(pars->filter->category) << "/" << int(pars->filter->type) << "/"
                     << int(pars->filter->freq) << "/" << int(pars->filter->q) << " fixed "
                     << int(pars->fixed_freq) << "/" << int(pars->fixed_freq_et) << " envs "
                     << int(pars->freq_envelope_enabled) << int(pars->band_width_envelope_enabled)
                     << " detune " << pars->coarse_detune << "/" << pars->detune << "/"
                     << int(pars->detune_type));
        auto n = note(freq, vel, key);
        std::vector<float> l(kBlock), r(kBlock);
        for (int b = 0; b < 30 && !n->isfinished(); ++b) {
            if (b == 15) {
                n->release();
                pars->bandwidth_refresh_count = 1;
                pars->amp_refresh_count = 1;
            }
            n->renderblock(l.data(), r.data());
            for (int i = 0; i < kBlock; ++i) {
                ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << "block " << b << " sample " << i;
                ASSERT_FALSE(isdenormal(l[i]) || isdenormal(r[i])) << "block " << b << " sample " << i;
            }
        }
    }
}

} // namespace
