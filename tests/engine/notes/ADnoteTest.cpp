#include "engine/notes/ADnote.h"

#include "engine/core/Controller.h"
#include "engine/core/Microtonal.h"
#include "engine/core/Util.h"
#include "engine/core/globals.h"
#include "engine/filters/FFTengine.h"
#include "engine/notes/OscilGen.h"
#include "engine/parameters/ADnoteParameters.h"
#include "engine/parameters/EnvelopeParams.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

// Heap allocations of this thread while counting is on: the real-time rule
// says rendering a block allocates nothing.
namespace {
thread_local bool counting = false;
thread_local long allocations = 0;
} // namespace

void* operator new(std::size_t size)
{
    if (counting)
        ++allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Not inlined: the compiler would otherwise pair the free() it sees with
// the call sites' operator new and warn of a mismatch.
__attribute__((noinline)) void operator delete(void* p) noexcept
{
    std::free(p);
}
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 256;
constexpr int kOscil = 1024;

struct Stereo {
    std::vector<float> l, r;
};

// Amplitude of the component at f Hz (Hann-windowed single-bin DFT; a unit
// sine reads as 1).
double tone(const std::vector<float>& x, double f)
{
    double re = 0, im = 0, w = 0;
    const size_t n = x.size();
    for (size_t i = 0; i < n; ++i) {
        const double h = 0.5 - 0.5 * std::cos(2 * M_PI * i / (n - 1));
        const double ph = 2 * M_PI * f * i / kRate;
        re += x[i] * h * std::cos(ph);
        im -= x[i] * h * std::sin(ph);
        w += h;
    }
    return 2 * std::sqrt(re * re + im * im) / w;
}

// Frequency from upward zero crossings (interpolated).
double crossingfrequency(const std::vector<float>& x)
{
    double first = -1, last = -1;
    int count = 0;
    for (size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            const double t = (i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0)
                first = t;
            last = t;
            ++count;
        }
    }
    return count > 1 ? (count - 1) * kRate / (last - first) : 0.0;
}

double rms(const std::vector<float>& x)
{
    double s = 0;
    for (float v : x)
        s += double(v) * v;
    return std::sqrt(s / x.size());
}

double peak(const std::vector<float>& x)
{
    double p = 0;
    for (float v : x)
        p = std::max(p, double(std::fabs(v)));
    return p;
}

class ADnoteTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        saved = {synth_sample_rate, synth_buffer_size, synth_oscil_size};
        savedDb = {synth_min_envelope_db, synth_attack_start_db};
        synth_min_envelope_db = -100.0f;
        synth_attack_start_db = -40.0f;
        synth_sample_rate = kRate;
        synth_buffer_size = kBlock;
        synth_oscil_size = kOscil;
        freeprocessbuffers();
        allocprocessbuffers();
        mrv::seedRandom(1);
        fft = std::make_unique<FFTengine>(kOscil);
        pars = std::make_unique<ADnoteParameters>(fft.get(), 0);
    }
    void TearDown() override
    {
        pars.reset();
        freeprocessbuffers();
        synth_sample_rate = saved[0];
        synth_buffer_size = saved[1];
        synth_oscil_size = saved[2];
        synth_min_envelope_db = savedDb[0];
        synth_attack_start_db = savedDb[1];
    }

    std::unique_ptr<ADnote> note(float freq = 440.0f, float vel = 1.0f, bool silent = false)
    {
        return std::make_unique<ADnote>(pars.get(), &ctl, freq, vel, 0, 69, silent);
    }

    // Appends `blocks` blocks of the note's output.
    static void render(ADnote& n, int blocks, Stereo& out)
    {
        std::vector<float> l(kBlock), r(kBlock);
        for (int b = 0; b < blocks; ++b) {
            n.renderblock(l.data(), r.data());
            out.l.insert(out.l.end(), l.begin(), l.end());
            out.r.insert(out.r.end(), r.begin(), r.end());
        }
    }
    static Stereo render(ADnote& n, int blocks)
    {
        Stereo s;
        render(n, blocks, s);
        return s;
    }
    static std::vector<float> tail(const std::vector<float>& x, size_t n)
    {
        return std::vector<float>(x.end() - n, x.end());
    }

    // Voice 0 as a clean sine that skips the global filter.
    void plainvoice() { pars->voice[0].filter_bypass = 1; }

    std::vector<int> saved;
    std::vector<float> savedDb;
    Controller ctl;
    std::unique_ptr<FFTengine> fft;
    std::unique_ptr<ADnoteParameters> pars;
};

TEST_F(ADnoteTest, SingleVoicePlaysItsTableAtTheNoteFrequencyWithTheStatedGains)
{
    plainvoice();
    Microtonal tuning;
    const float f = tuning.notefrequency(69, 0);
    ASSERT_NEAR(f, 440.0f, 1e-3);
    std::vector<float> table(kOscil);
    pars->voice[0].oscil->render(table.data(), 440.0f, 0);
    // Velocity 1: every velocity curve is 1. Voice volume 100 of 127 is
    // 10^(-3*27/127); global 90 of 96 is 4*10^(-3*6/96). Stereo: panning 64
    // gives 0.5 twice, the voice stage's 2*0.5 = 1 and the global 0.5; mono
    // skips the voice panning and keeps the global 0.5.
    const double voice = std::pow(10.0, -3.0 * (1.0 - 100.0 / 127.0));
    const double global = 4.0 * std::pow(10.0, -3.0 * (1.0 - 90.0 / 96.0));
    const double gain = voice * global * 0.5;
    for (int stereo : {1, 0}) {
        SCOPED_TRACE(stereo ? "stereo" : "mono");
        pars->stereo = static_cast<unsigned char>(stereo);
        auto n = note(f);
        const Stereo s = render(*n, kRate / kBlock);
        const std::vector<float> l = tail(s.l, kRate / 2), r = tail(s.r, kRate / 2);

        EXPECT_NEAR(crossingfrequency(l), 440.0, 0.1);
        EXPECT_NEAR(peak(l), gain * peak(table), gain * 2e-3);
        EXPECT_NEAR(tone(l, 440.0), gain * tone(table, kRate / double(kOscil)), gain * 5e-3);
        for (size_t i = 0; i < l.size(); ++i)
            ASSERT_FLOAT_EQ(l[i], r[i]) << i;
    }
}

TEST_F(ADnoteTest, DetunesAndPitchBendMoveTheFrequency)
{
    struct Case {
        const char* name;
        unsigned short voicecoarse, globalcoarse;
        float wheel;
        double expected;
    };
    const Case cases[] = {
        {"none", 0, 0, 1.0f, 440.0},
        {"voice octave up", 1 << 10, 0, 1.0f, 880.0},
        {"voice octave down", 15 << 10, 0, 1.0f, 220.0},
        {"global octave up", 0, 1 << 10, 1.0f, 880.0},
        {"voice up, global down", 1 << 10, 15 << 10, 1.0f, 440.0},
        {"pitch wheel two semitones", 0, 0, std::pow(2.0f, 2.0f / 12.0f), 440.0 * std::pow(2.0, 2.0 / 12.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pars->setdefaults();
        plainvoice();
        pars->voice[0].coarse_detune = c.voicecoarse;
        pars->coarse_detune = c.globalcoarse;
        ctl.pitchwheel_relfreq = c.wheel;
        auto n = note();
        EXPECT_NEAR(crossingfrequency(tail(render(*n, 100).l, 16384)), c.expected, c.expected * 2e-4);
    }
    ctl.pitchwheel_relfreq = 1.0f;
}

TEST_F(ADnoteTest, PanningZeroDrawsAPositionPerNote)
{
    plainvoice();
    pars->panning = 0;
    std::vector<float> seen;
    for (int k = 0; k < 6; ++k) {
        auto n = note();
        const float p = n->notepanning();
        EXPECT_GE(p, 0.0f);
        EXPECT_LT(p, 1.0f);
        const Stereo s = render(*n, 20);
        EXPECT_NEAR(rms(tail(s.l, 2048)), rms(tail(s.r, 2048)) * p / (1 - p),
                    1e-3 * rms(tail(s.l, 2048)) + 1e-9);
        for (float q : seen)
            EXPECT_NE(p, q);
        seen.push_back(p);
    }
    pars->panning = 64;
    EXPECT_EQ(note()->notepanning(), 0.5f);
}

TEST_F(ADnoteTest, VoiceDelayKeepsTheVoiceSilentForItsBlocks)
{
    plainvoice();
    for (int d : {0, 1, 20, 64, 100}) {
        SCOPED_TRACE("delay " + std::to_string(d));
        pars->voice[0].delay = static_cast<unsigned char>(d);
        const int D = static_cast<int>((std::pow(50.0, d / 127.0) - 1) * 0.1 * kRate / kBlock);
        const int silent = std::max(0, D - 1);
        auto n = note();
        const Stereo s = render(*n, silent + 2);
        int first = -1;
        for (size_t i = 0; i < s.l.size(); ++i)
            if (std::fabs(s.l[i]) > 1e-6f) {
                first = static_cast<int>(i);
                break;
            }
        EXPECT_EQ(first / kBlock, silent);
    }
}

TEST_F(ADnoteTest, UnisonOfTwoSitsHalfTheSpreadEitherSideAndSpreadsHardLeftAndRight)
{
    plainvoice();
    ADvoiceParameters& v = pars->voice[0];
    v.unison_size = 2;
    v.unison_frequency_spread = 127; // 200 cents
    v.unison_vibratto = 0;
    const float s = pars->unisonspreadcents(0);

    v.unison_stereo_spread = 127;
    auto n = note();
    const Stereo out = render(*n, kRate / kBlock);
    ASSERT_EQ(n->unisoncount(0), 2);
    EXPECT_NEAR(1200 * std::log2(n->subvoices(0)[0].ratio), -s / 2, 1e-2);
    EXPECT_NEAR(1200 * std::log2(n->subvoices(0)[1].ratio), s / 2, 1e-2);
    // Hard left and right: each channel holds one sub-voice only.
    const std::vector<float> l = tail(out.l, kRate / 2), r = tail(out.r, kRate / 2);
    EXPECT_NEAR(crossingfrequency(l), 440.0 * std::pow(2.0, -s / 2400), 0.2);
    EXPECT_NEAR(crossingfrequency(r), 440.0 * std::pow(2.0, s / 2400), 0.2);

    // Unison gain 1/sqrt(2) on each channel's single sub-voice, against
    // a note without unison.
    v.unison_size = 1;
    auto single = note();
    const double one = peak(tail(render(*single, kRate / kBlock).l, kRate / 2));
    EXPECT_NEAR(peak(l), one / std::sqrt(2.0), one * 5e-3);

    v.unison_size = 2;
    v.unison_stereo_spread = 0;
    auto centred = note();
    const Stereo c = render(*centred, 40);
    for (size_t i = 0; i < c.l.size(); ++i)
        ASSERT_FLOAT_EQ(c.l[i], c.r[i]) << i;
}

TEST_F(ADnoteTest, UnisonNoiseKeepsItsLevelWhateverTheCount)
{
    // Independent sub-voices add in power; the 1/sqrt(c) gain holds the
    // level.
    pars->stereo = 0;
    pars->voice[0].type = 1;
    pars->voice[0].filter_bypass = 1;
    pars->voice[0].unison_size = 1;
    const double one = rms(tail(render(*note(), 200).l, 40000));
    for (int c : {2, 8, 50}) {
        SCOPED_TRACE("unison " + std::to_string(c));
        pars->voice[0].unison_size = static_cast<unsigned char>(c);
        EXPECT_NEAR(rms(tail(render(*note(), 200).l, 40000)), one, one * 0.03);
    }
}

TEST_F(ADnoteTest, FirstBlockFadesIn)
{
    plainvoice();
    pars->voice[0].oscil_phase = 96; // start a quarter period in, at the peak
    auto n = note();
    const Stereo s = render(*n, 1);
    EXPECT_LT(std::fabs(s.l[0]), 1e-9f);
    // 440 Hz crosses zero upwards once or twice in 256 samples: the fade is
    // (255/(z+1))/3 samples long, 28 to 42.
    EXPECT_LT(std::fabs(s.l[4]), 0.2 * peak(s.l));
    EXPECT_GT(std::fabs(s.l[60]), 0.0f);
}

TEST_F(ADnoteTest, ReleaseRunsTheEnvelopeThenFadesTheLastBlockAndFinishes)
{
    plainvoice();
    auto n = note();
    Stereo s = render(*n, 50);
    EXPECT_FALSE(n->isfinished());
    n->release();
    const size_t start = s.l.size();
    int blocks = 0;
    std::vector<float> l(kBlock), r(kBlock);
    while (!n->isfinished() && blocks < 10000) {
        ASSERT_EQ(n->renderblock(l.data(), r.data()), 1);
        ++blocks;
    }
    ASSERT_TRUE(n->isfinished());
    // The release time R_dt 25 of the global amplitude envelope.
    const double ms = EnvelopeParams::dtms(pars->amplitude_envelope->R_dt);
    EXPECT_NEAR(blocks * kBlock * 1000.0 / kRate, ms, 2 * kBlock * 1000.0 / kRate);
    // The last block ends at zero.
    EXPECT_LT(std::fabs(l[kBlock - 1]), 1e-6f);
    (void)start;
    // Finished notes return 0 and leave only the anti-denormal noise.
    EXPECT_EQ(n->renderblock(l.data(), r.data()), 0);
    EXPECT_LE(peak(l), 1e-15);
}

TEST_F(ADnoteTest, LegatoMovesTheSoundingNoteToItsTwinsNewPitch)
{
    plainvoice();
    auto a = note(440.0f);
    auto b = note(440.0f, 1.0f, true);
    render(*a, 20);
    render(*b, 20);
    a->legatorestart(660.0f, 1.0f, 0, 76, true);
    b->legatorestart(660.0f, 1.0f, 0, 76, true);
    const Stereo oa = render(*a, 60), ob = render(*b, 60);
    const int fade = static_cast<int>(kRate * 0.005);
    // The old note is silent from the end of its fade on.
    EXPECT_GT(std::fabs(oa.l[10]), 0.0f);
    EXPECT_EQ(peak(std::vector<float>(oa.l.begin() + fade, oa.l.end())), 0.0);
    // The twin fades in from silence and sounds at the new pitch.
    EXPECT_LE(std::fabs(ob.l[0]), 1.5 * peak(ob.l) / fade);
    EXPECT_NEAR(crossingfrequency(tail(ob.l, 8192)), 660.0, 0.5);
}

TEST_F(ADnoteTest, LiveOscillatorEditsReachTheTableOnlyOnceTheyPause)
{
    plainvoice();
    auto n = note();
    render(*n, 2);
    const std::vector<float> before = n->voicestate(0).table;
    OscilGen& osc = *pars->voice[0].oscil;
    osc.mag[1] = 127; // add a second harmonic
    // The editor keeps resetting the countdown while the user drags.
    for (int b = 0; b < 8; ++b) {
        osc.refresh_count = 10;
        render(*n, 1);
        EXPECT_EQ(n->voicestate(0).table, before) << "block " << b;
    }
    // Released: 9 .. 5 leave the table, 4 rebuilds it.
    for (int b = 0; b < 5; ++b)
        render(*n, 1);
    EXPECT_EQ(n->voicestate(0).table, before);
    render(*n, 1);
    EXPECT_NE(n->voicestate(0).table, before);
    EXPECT_TRUE(n->ready.load());
}

TEST_F(ADnoteTest, RenderingAllocatesNothing)
{
    // A busy note: every voice, unison, modulation of every kind, filters,
    // envelopes and LFOs.
    for (int v = 0; v < ADnoteParameters::kVoices; ++v) {
        ADvoiceParameters& p = pars->voice[v];
        p.enabled = 1;
        p.unison_size = 8;
        p.fm_enabled = static_cast<unsigned char>(v % 6);
        p.input_voice = static_cast<short>(v >= 4 ? v - 4 : -1);
        p.filter_enabled = p.filter_envelope_enabled = p.filter_lfo_enabled = 1;
        p.amp_envelope_enabled = p.amp_lfo_enabled = 1;
        p.freq_envelope_enabled = p.freq_lfo_enabled = 1;
        p.fm_amp_envelope_enabled = p.fm_freq_envelope_enabled = 1;
        p.type = v == 7 ? 1 : 0;
        p.delay = v == 6 ? 10 : 0;
    }
    pars->punch_strength = 80;
    auto n = note();
    std::vector<float> l(kBlock), r(kBlock);
    n->renderblock(l.data(), r.data()); // the thread's first render warms its scratch
    counting = true;
    allocations = 0;
    for (int b = 0; b < 200; ++b) {
        if (b == 100)
            n->release();
        pars->amp_refresh_count = 10;
        pars->voice[2].filter->refresh_count = 10;
        if (b % 50 == 0)
            pars->voice[1].oscil->refresh_count = 10;
        n->renderblock(l.data(), r.data());
    }
    counting = false;
    EXPECT_EQ(allocations, 0);
}

TEST_F(ADnoteTest, FirstBlockAfterALiveOscillatorEditOnAPreparedThreadAllocatesNothing)
{
    // The note starts on this thread; another thread renders it, as the
    // host's audio thread renders notes that the GUI thread started. That
    // thread prepares itself once before its first block, as the effect's
    // process call does.
    auto n = note();
    long inblock = -1;
    std::thread audio([&] {
        OscilGen::preparethread();
        std::vector<float> l(kBlock), r(kBlock);
        pars->voice[0].oscil->mag[1] = 100;
        pars->voice[0].oscil->refresh_count = 10;
        counting = true;
        allocations = 0;
        for (int b = 0; b < 12; ++b)
            n->renderblock(l.data(), r.data());
        counting = false;
        inblock = allocations;
    });
    audio.join();
    EXPECT_EQ(inblock, 0);
}

// Per-sample gain of `with` relative to `plain`, two renders of the same
// sine; samples near the sine's zeros are marked NaN.
std::vector<double> gainprofile(const std::vector<float>& with, const std::vector<float>& plain)
{
    const double p = peak(plain);
    std::vector<double> g(with.size());
    for (size_t i = 0; i < with.size(); ++i)
        g[i] = std::fabs(plain[i]) > 0.05 * p ? with[i] / double(plain[i]) : NAN;
    return g;
}

TEST_F(ADnoteTest, VoiceWhoseEnvelopeEndsFadesItsLastBlockThenFallsSilent)
{
    // A free envelope that holds full level and ends without a release: the
    // voice stops at full level, so only the fade of its last block keeps
    // the cut from clicking. The note itself sounds on.
    plainvoice();
    mrv::seedRandom(3);
    const Stereo plain = render(*note(), 40);
    ADvoiceParameters& v = pars->voice[0];
    v.amp_envelope_enabled = 1;
    EnvelopeParams& e = *v.amplitude_envelope;
    e.free_mode = 1;
    e.env_points = 2;
    e.env_sustain = 0;
    e.val[0] = e.val[1] = 127;
    e.dt[1] = 40; // about 80 ms
    mrv::seedRandom(3);
    auto n = note();
    const Stereo ended = render(*n, 40);
    ASSERT_FALSE(n->isfinished());
    EXPECT_EQ(n->voicestate(0).on, 0);

    const std::vector<double> r = gainprofile(ended.l, plain.l);
    // The last block in which the voice is heard (above the anti-denormal
    // noise).
    int last = -1;
    for (int b = 0; b < 40; ++b)
        if (peak(std::vector<float>(ended.l.begin() + b * kBlock, ended.l.begin() + (b + 1) * kBlock)) > 1e-6)
            last = b;
    ASSERT_GT(last, 1);
    ASSERT_LT(last, 39);
    // The envelope's level, read in the block before.
    double level = NAN;
    for (int i = (last - 1) * kBlock; i < last * kBlock && std::isnan(level); ++i)
        level = r[i];
    ASSERT_NEAR(level, 1.0, 0.05);
    for (int i = 0; i < kBlock; ++i) {
        const double g = r[last * kBlock + i];
        if (!std::isnan(g)) {
            ASSERT_NEAR(g, level * (1.0 - double(i) / kBlock), 2e-3) << "sample " << i;
        }
    }
}

TEST_F(ADnoteTest, PunchBoostsTheStartAndEndsMidBlock)
{
    plainvoice();
    const Stereo plain = render(*note(), 2);
    pars->punch_strength = 64;
    pars->punch_time = 60;
    auto n = note();
    const Stereo punched = render(*n, 2);
    const double g = std::pow(10.0, 64 * 1.5 / 127) - 1;
    const double samples = std::pow(10.0, 60 * 3.0 / 127) * 0.0001 * kRate; // about 115
    ASSERT_LT(samples, kBlock);
    const std::vector<double> r = gainprofile(punched.l, plain.l);
    for (int i = 1; i < 2 * kBlock; ++i) {
        if (std::isnan(r[i]))
            continue;
        const double expected = i < samples - 1 ? 1 + g * (1 - i / samples) : 1.0;
        if (std::fabs(i - samples) < 2)
            continue; // the step where the punch stops
        ASSERT_NEAR(r[i], expected, 1e-3 * (1 + g)) << "sample " << i;
    }
}

TEST_F(ADnoteTest, AmplitudeEnvelopeAttackTakesItsTime)
{
    plainvoice();
    for (unsigned char a : {40, 60, 80}) {
        SCOPED_TRACE("A_dt " + std::to_string(a));
        pars->amplitude_envelope->A_dt = a;
        pars->amplitude_envelope->D_dt = 0;
        pars->amplitude_envelope->tofreemode();
        const double ms = EnvelopeParams::dtms(a);
        const int blocks = static_cast<int>(ms / 1000 * kRate / kBlock) + 8;
        auto n = note();
        const Stereo s = render(*n, blocks + 20);
        const double top = peak(tail(s.l, 20 * kBlock));
        // The attack is linear in gain: half way at half the time, full at
        // the end.
        auto levelat = [&](double t) {
            const size_t at = static_cast<size_t>(t / 1000 * kRate);
            return peak(std::vector<float>(s.l.begin() + at, s.l.begin() + at + 110)) / top;
        };
        EXPECT_NEAR(levelat(ms / 2), 0.5, 0.08);
        EXPECT_NEAR(levelat(ms + 2 * kBlock * 1000.0 / kRate), 1.0, 0.02);
        EXPECT_LT(levelat(ms / 4), 0.35);
    }
}

TEST_F(ADnoteTest, SharpRiseHoldsTheOldLevelUntilTheLastTenSamples)
{
    plainvoice();
    constexpr int kBlocks = 400; // more than one LFO period
    const Stereo plain = render(*note(), kBlocks);
    ADvoiceParameters& v = pars->voice[0];
    v.amp_lfo_enabled = 1;
    v.amplitude_lfo->lfo_type = 2; // square: the gain jumps between -1 and 1
    v.amplitude_lfo->intensity = 127;
    v.amplitude_lfo->delay = 0;
    v.amplitude_lfo->start_phase = 64;
    v.amplitude_lfo->freq = 0.3f;
    const Stereo lfo = render(*note(), kBlocks);
    const std::vector<double> r = gainprofile(lfo.l, plain.l);
    int rises = 0, falls = 0;
    for (int b = 1; b < kBlocks; ++b) {
        const int o = b * kBlock;
        // The first and last readable gains of the block.
        double first = NAN, last = NAN;
        for (int i = 1; i < 12 && std::isnan(first); ++i)
            first = r[o + i];
        last = r[o + kBlock - 1];
        if (std::isnan(first) || std::isnan(last))
            continue;
        if (first < -0.9 && last > 0.5) {
            ++rises;
            SCOPED_TRACE("rising block " + std::to_string(b));
            for (int i = 0; i < kBlock; ++i) {
                if (std::isnan(r[o + i]))
                    continue;
                const double expected = i < kBlock - 10 ? -1.0 : -1.0 + 2.0 * (i - (kBlock - 10)) / 10;
                ASSERT_NEAR(r[o + i], expected, 2e-3) << "sample " << i;
            }
        } else if (first > 0.9 && last < -0.9) {
            ++falls;
            SCOPED_TRACE("falling block " + std::to_string(b));
            for (int i = 0; i < kBlock; ++i) {
                if (!std::isnan(r[o + i])) {
                    ASSERT_NEAR(r[o + i], 1.0 - 2.0 * i / kBlock, 2e-3) << "sample " << i;
                }
            }
        }
    }
    EXPECT_GT(rises, 0);
    EXPECT_GT(falls, 0);
}

TEST_F(ADnoteTest, VolumeAndPanningEditsReachSoundingNotes)
{
    plainvoice();
    pars->panning = 0;
    auto n = note();
    render(*n, 4);
    const float before = n->notepanning();
    const double level = peak(tail(render(*n, 4).l, kBlock)) + peak(tail(render(*n, 1).r, kBlock));
    pars->volume = 60;
    pars->amp_refresh_count = 1;
    render(*n, 4);
    EXPECT_NE(n->notepanning(), before) << "a new random position at the re-read";
    const double after = peak(tail(render(*n, 1).l, kBlock)) + peak(tail(render(*n, 1).r, kBlock));
    EXPECT_NEAR(after / level, std::pow(10.0, -3.0 * (30.0 / 96.0)), 0.02);
    EXPECT_EQ(pars->amp_refresh_count.load(), 0);
}

TEST_F(ADnoteTest, FixedFrequencyVoices)
{
    struct Case {
        unsigned char fixed, et;
        int midinote;
        float freq, expected;
    };
    const Case cases[] = {
        {0, 0, 57, 220.0f, 220.0f},                                     // follows the note
        {1, 0, 81, 880.0f, 440.0f},                                     // fixed at 440 Hz
        {1, 64, 81, 880.0f, 880.0f},                                    // base 2, one octave per 12 keys
        {1, 64, 57, 220.0f, 220.0f}, {1, 127, 81, 880.0f, 440.0f * 27}, // base 3, 2^2 - 1 = 3 per 12 keys
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("fixed " + std::to_string(c.fixed) + " et " + std::to_string(c.et) + " key " +
                     std::to_string(c.midinote));
        pars->voice[0].fixed_freq = c.fixed;
        pars->voice[0].fixed_freq_et = c.et;
        ADnote n(pars.get(), &ctl, c.freq, 1.0f, 0, c.midinote, false);
        EXPECT_NEAR(n.voicebasefreq(0), c.expected, c.expected * 1e-5);
    }
}

// Random settings of every voice field, fixed seed: nothing renders a NaN,
// an infinity or a denormal.
TEST_F(ADnoteTest, RandomSettingsRenderFiniteNormalOutput)
{
    std::srand(1234);
    auto byte = [] { return static_cast<unsigned char>(std::rand() % 128); };
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        auto p = std::make_unique<ADnoteParameters>(fft.get(), 0);
        p->stereo = std::rand() % 2;
        p->volume = byte();
        p->panning = byte();
        p->bandwidth = byte();
        p->punch_strength = byte();
        p->punch_time = byte();
        p->punch_stretch = byte();
        p->detune = static_cast<unsigned short>(std::rand() % 16384);
        p->filter->freq = byte();
        p->filter->q = byte();
        p->filter->category = static_cast<unsigned char>(std::rand() % 3);
        p->filter->type = static_cast<unsigned char>(std::rand() % 9);
        for (int v = 0; v < ADnoteParameters::kVoices; ++v) {
            ADvoiceParameters& q = p->voice[v];
            q.enabled = std::rand() % 3 == 0;
            q.unison_size = static_cast<unsigned char>(1 + std::rand() % 12);
            q.unison_frequency_spread = byte();
            q.unison_stereo_spread = byte();
            q.unison_vibratto = byte();
            q.unison_vibratto_speed = byte();
            q.unison_invert_phase = static_cast<unsigned char>(std::rand() % 4);
            q.type = std::rand() % 6 == 0;
            q.delay = static_cast<unsigned char>(std::rand() % 20);
            q.ext_oscil = static_cast<short>(std::rand() % 9 - 1);
            q.ext_fm_oscil = static_cast<short>(std::rand() % 9 - 1);
            q.oscil_phase = byte();
            q.oscil_fm_phase = byte();
            q.filter_bypass = std::rand() % 2;
            q.fixed_freq = std::rand() % 4 == 0;
            q.fixed_freq_et = byte();
            q.detune = static_cast<unsigned short>(std::rand() % 16384);
            q.coarse_detune = static_cast<unsigned short>(std::rand() % 16384);
            q.detune_type = static_cast<unsigned char>(std::rand() % 5);
            q.freq_envelope_enabled = std::rand() % 2;
            q.freq_lfo_enabled = std::rand() % 2;
            q.panning = byte();
            q.volume = byte();
            q.volume_minus = std::rand() % 2;
            q.amp_envelope_enabled = std::rand() % 2;
            q.amp_lfo_enabled = std::rand() % 2;
            q.filter_enabled = std::rand() % 2;
            q.filter->freq = byte();
            q.filter->q = byte();
            q.filter->category = static_cast<unsigned char>(std::rand() % 3);
            q.filter_envelope_enabled = std::rand() % 2;
            q.filter_lfo_enabled = std::rand() % 2;
            q.fm_enabled = static_cast<unsigned char>(std::rand() % 6);
            q.input_voice = static_cast<short>(std::rand() % 9 - 1);
            q.fm_volume = byte();
            q.volume_damp = byte();
            q.fm_detune = static_cast<unsigned short>(std::rand() % 16384);
            q.fm_coarse_detune = static_cast<unsigned short>(std::rand() % 16384);
            q.fm_detune_type = static_cast<unsigned char>(std::rand() % 5);
            q.fm_freq_envelope_enabled = std::rand() % 2;
            q.fm_amp_envelope_enabled = std::rand() % 2;
            q.oscil->base_function = static_cast<unsigned char>(std::rand() % 14);
            q.fm_oscil->base_function = static_cast<unsigned char>(std::rand() % 14);
        }
        const float freq = 8.0f * std::pow(2.0f, (std::rand() % 1000) / 100.0f); // 8 Hz .. 8 kHz
        const float vel = (1 + std::rand() % 127) / 127.0f;
        ADnote n(p.get(), &ctl, freq, vel, 0, 60, false);
        std::vector<float> l(kBlock), r(kBlock);
        for (int b = 0; b < 120 && !n.isfinished(); ++b) {
            if (b == 60)
                n.release();
            n.renderblock(l.data(), r.data());
            for (int i = 0; i < kBlock; ++i) {
                for (float x : {l[i], r[i]}) {
                    ASSERT_TRUE(std::isfinite(x)) << "block " << b << " sample " << i;
                    ASSERT_TRUE(x == 0.0f || std::fabs(x) >= FLT_MIN) << "denormal, block " << b;
                }
            }
        }
    }
}

// --- modulation -----------------------------------------------------------

class ADnoteModulationTest : public ADnoteTest {
  protected:
    // Voice 0: a 440 Hz sine, unfiltered, modulated in `mode` by its
    // modulator sine `octaves` above.
    void modulated(int mode, int octaves, unsigned char depth)
    {
        plainvoice();
        ADvoiceParameters& v = pars->voice[0];
        v.fm_enabled = static_cast<unsigned char>(mode);
        v.fm_coarse_detune = static_cast<unsigned short>(octaves << 10);
        v.fm_volume = depth;
    }
    std::vector<float> steady()
    {
        auto n = note();
        return tail(render(*n, kRate / kBlock).l, 16384);
    }
};

TEST_F(ADnoteModulationTest, FrequencyModulationAtRatioTwoAddsOddSidebands)
{
    modulated(4, 1, 60);
    const std::vector<float> x = steady();
    const double carrier = tone(x, 440);
    // Sidebands at 440 + k*880 Hz: odd multiples of the carrier only.
    EXPECT_GT(tone(x, 1320), 0.05 * carrier);
    EXPECT_LT(tone(x, 880), 0.01 * carrier);
    EXPECT_LT(tone(x, 1760), 0.01 * carrier);

    // Depth 0 leaves the carrier alone: e^0 - 1 = 0.
    modulated(4, 1, 0);
    const std::vector<float> y = steady();
    EXPECT_LT(tone(y, 1320), 1e-3 * tone(y, 440));
}

TEST_F(ADnoteModulationTest, PhaseModulationAlsoAddsSidebands)
{
    modulated(3, 1, 80);
    const std::vector<float> x = steady();
    EXPECT_GT(tone(x, 1320), 0.05 * tone(x, 440));
    EXPECT_LT(tone(x, 880), 0.01 * tone(x, 440));
}

TEST_F(ADnoteModulationTest, RingModulationGivesSumAndDifference)
{
    // Full depth: carrier times modulator, 440 x 1760 -> 1320 and 2200.
    modulated(2, 2, 127);
    const std::vector<float> x = steady();
    const double sum = tone(x, 2200), diff = tone(x, 1320);
    EXPECT_NEAR(sum, diff, 0.05 * sum);
    EXPECT_LT(tone(x, 440), 0.01 * sum);
    EXPECT_LT(tone(x, 1760), 0.01 * sum);
}

TEST_F(ADnoteModulationTest, MorphCrossFadesFromCarrierToModulator)
{
    struct Case {
        unsigned char depth;
        double carrier, modulator; // shares of the carrier's full level
    };
    modulated(1, 2, 0);
    const double full = tone(steady(), 440);
    for (const Case c : {Case{0, 1.0, 0.0}, Case{127, 0.0, 1.0}, Case{64, 1 - 64 / 127.0, 64 / 127.0}}) {
        SCOPED_TRACE("depth " + std::to_string(c.depth));
        modulated(1, 2, c.depth);
        const std::vector<float> x = steady();
        EXPECT_NEAR(tone(x, 440), c.carrier * full, 0.01 * full);
        EXPECT_NEAR(tone(x, 1760), c.modulator * full, 0.01 * full);
    }
}

TEST_F(ADnoteModulationTest, FrequencyAndPhaseModulationIndexGivesTheBesselSidebands)
{
    // A sine carrier at 440 Hz modulated by a sine two octaves below: the
    // sidebands at 440 +- k*110 Hz stand to the carrier as J_k(b)/J_0(b),
    // b the modulation index in radians. Phase modulation: the table offset
    // is depth*m*N/262144 samples, b = depth*2pi/262144. Frequency
    // modulation: the phase runs at depth*m*N*(44100/262144)/R samples per
    // sample, b = depth*(44100/262144)/f_m. depth = (e^(v*k) - 1)*4 here
    // (carrier at 440 Hz, damping 64).
    std::vector<float> mod(kOscil);
    pars->voice[0].fm_oscil->render(mod.data(), 1.0f, 0);
    const double m = peak(mod);
    const double k = 14.71280603 / 127;
    struct Case {
        const char* name;
        int mode;
        unsigned char volume;
        double index_per_depth;
    };
    const Case cases[] = {
        {"phase", 3, 86, 2 * M_PI / 262144},
        {"frequency", 4, 50, 44100.0 / 262144 / 110},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        modulated(c.mode, 0, c.volume);
        pars->voice[0].fm_coarse_detune = 14 << 10; // two octaves down
        const double b = (std::exp(c.volume * k) - 1) * 4 * m * c.index_per_depth;
        ASSERT_GT(b, 0.5) << "table peak " << m;
        ASSERT_LT(b, 1.5);
        const std::vector<float> x = steady();
        const double j0 = std::cyl_bessel_j(0.0, b);
        const double carrier = tone(x, 440);
        for (int s = 1; s <= 2; ++s) {
            SCOPED_TRACE("sideband " + std::to_string(s));
            const double expected = std::cyl_bessel_j(double(s), b) / j0;
            EXPECT_NEAR(tone(x, 440 + 110 * s) / carrier, expected, 0.03 + 0.03 * expected);
            EXPECT_NEAR(tone(x, 440 - 110 * s) / carrier, expected, 0.03 + 0.03 * expected);
        }
    }
}

TEST_F(ADnoteModulationTest, MorphAndRingDepthRampsAcrossTheBlockWhereItChanges)
{
    // Voice 1 modulated by voice 0's output; the controller's FM amplitude
    // goes from 0 to 1 before block K. Both reads are linear in the depth,
    // so block K of that note must be (1 - i/B)*(depth 0) + (i/B)*(depth 1)
    // of two notes that keep one depth throughout.
    constexpr int K = 6;
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode == 1 ? "morph" : "ring");
        pars->setdefaults();
        plainvoice();
        pars->voice[0].coarse_detune = 2 << 10;
        ADvoiceParameters& v1 = pars->voice[1];
        v1.enabled = 1;
        v1.filter_bypass = 1;
        v1.fm_enabled = static_cast<unsigned char>(mode);
        v1.fm_volume = 127;
        v1.input_voice = 0;
        auto play = [&](float before, float from) {
            ctl.fm_amp_relamp = before;
            mrv::seedRandom(5);
            auto n = note();
            Stereo s = render(*n, K);
            ctl.fm_amp_relamp = from;
            render(*n, 2, s);
            return s;
        };
        const Stereo off = play(0.0f, 0.0f), on = play(1.0f, 1.0f), ramp = play(0.0f, 1.0f);
        for (int i = 0; i < kBlock; ++i) {
            const int at = K * kBlock + i;
            const double w = double(i) / kBlock;
            ASSERT_NEAR(ramp.l[at], (1 - w) * off.l[at] + w * on.l[at], 1e-5 + 1e-4 * std::fabs(on.l[at]))
                << "sample " << i;
        }
        // Before it, the note sounds like the unmodulated one; after, like
        // the fully modulated one.
        for (int i = 0; i < K * kBlock; ++i)
            ASSERT_FLOAT_EQ(ramp.l[i], off.l[i]) << "sample " << i;
        for (int i = (K + 1) * kBlock; i < (K + 2) * kBlock; ++i)
            ASSERT_NEAR(ramp.l[i], on.l[i], 1e-5 + 1e-4 * std::fabs(on.l[i])) << "sample " << i;
    }
    ctl.fm_amp_relamp = 1.0f;
}

TEST_F(ADnoteModulationTest, EarlierVoiceOutputModulatesALaterVoice)
{
    plainvoice();
    ADvoiceParameters& v0 = pars->voice[0];
    v0.coarse_detune = 2 << 10; // voice 0 at 1760 Hz
    ADvoiceParameters& v1 = pars->voice[1];
    v1.enabled = 1;
    v1.filter_bypass = 1;
    v1.fm_enabled = 2;
    v1.fm_volume = 127;
    v1.input_voice = 0;
    auto n = note();
    EXPECT_EQ(n->voicestate(1).mod_input, 0);
    EXPECT_FALSE(n->voicestate(0).output.empty());
    const std::vector<float> x = tail(render(*n, kRate / kBlock).l, 16384);
    // Voice 0 itself, and voice 1's 440 Hz ring-modulated by it.
    EXPECT_GT(tone(x, 1760), 0.0);
    EXPECT_GT(tone(x, 1320), 0.05 * tone(x, 1760));
    EXPECT_GT(tone(x, 2200), 0.05 * tone(x, 1760));
    EXPECT_LT(tone(x, 440), 0.01 * tone(x, 1760));
}

TEST_F(ADnoteModulationTest, LegatoAfterAnInputVoiceEditKeepsAReadableModulator)
{
    // Voice 1 listens to voice 0, so it was built without a table of its
    // own; the editor then points it at its modulator oscillator, or at a
    // later voice, before a legato key re-reads the setting.
    for (short edit : {short(-1), short(5), short(0)}) {
        SCOPED_TRACE("input edited to " + std::to_string(edit));
        pars->voice[1].enabled = 1;
        pars->voice[1].fm_enabled = 2;
        pars->voice[1].input_voice = 0;
        auto n = note();
        render(*n, 2);
        pars->voice[1].input_voice = edit;
        n->legatorestart(660.0f, 1.0f, 0, 76, true);
        render(*n, 20);
        EXPECT_EQ(n->voicestate(1).mod_input, 0);
    }
    // With a table of its own, it may switch to an earlier voice's output
    // (voice 0 has one, as voice 2 listens to it).
    pars->voice[1].input_voice = -1;
    pars->voice[2].enabled = 1;
    pars->voice[2].input_voice = 0;
    auto n = note();
    pars->voice[1].input_voice = 0;
    n->legatorestart(660.0f, 1.0f, 0, 76, true);
    render(*n, 20); // the restart comes once the fade-out is over
    EXPECT_EQ(n->voicestate(1).mod_input, 0);
}

TEST_F(ADnoteModulationTest, InputVoiceMustBeAnEarlierVoice)
{
    pars->voice[2].enabled = 1;
    pars->voice[2].fm_enabled = 2;
    for (short input : {short(2), short(3), short(7)}) {
        SCOPED_TRACE("input " + std::to_string(input));
        pars->voice[2].input_voice = input;
        auto n = note();
        EXPECT_EQ(n->voicestate(2).mod_input, -1);
        EXPECT_EQ(n->voicestate(2).mod_table.size(), static_cast<size_t>(kOscil + 5));
    }
}

TEST_F(ADnoteModulationTest, PitchModeSoundsLikeNoModulation)
{
    modulated(0, 1, 90);
    mrv::seedRandom(7);
    auto plain = note();
    const Stereo a = render(*plain, 30);
    modulated(5, 1, 90);
    mrv::seedRandom(7);
    auto pitch = note();
    const Stereo b = render(*pitch, 30);
    // The modulator's set-up draws from the generator after the carrier's
    // table and positions are made, so the sound is the same.
    for (size_t i = 0; i < a.l.size(); ++i)
        ASSERT_FLOAT_EQ(a.l[i], b.l[i]) << i;
}

} // namespace
