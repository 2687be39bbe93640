#include "engine/notes/PADnote.h"

#include "engine/core/Config.h"
#include "engine/core/Controller.h"
#include "engine/core/Util.h"
#include "engine/core/globals.h"
#include "engine/filters/FFTengine.h"
#include "engine/parameters/EnvelopeParams.h"
#include "engine/parameters/PADnoteParameters.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocation hooks (g++ ships no header for them).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#define MRV_COUNT_ALLOCATIONS 1
#endif

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 64;

#ifdef MRV_COUNT_ALLOCATIONS
// Heap allocations of this thread while counting is on, seen through the
// sanitizer's allocator (another test of this program replaces operator new).
thread_local bool counting = false;
thread_local long allocations = 0;
void mallochook(const volatile void*, size_t)
{
    if (counting)
        ++allocations;
}
void freehook(const volatile void*) {}
#endif

using Set = PADnoteParameters::SampleSet;

struct Stereo {
    std::vector<float> l, r;
};

// Frequency from upward zero crossings (interpolated), sampled at kRate.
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

double rms(const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX)
{
    to = std::min(to, x.size());
    double s = 0;
    for (size_t i = from; i < to; ++i)
        s += double(x[i]) * x[i];
    return to > from ? std::sqrt(s / (to - from)) : 0.0;
}

// Cycles in one loop of a generated sample: its upward zero crossings.
int loopcycles(const PADnoteParameters::Sample& s)
{
    int n = 0;
    for (int i = 0; i < s.size; ++i) {
        const float a = s.smp[i], b = s.smp[(i + 1) % s.size];
        if (a < 0 && b >= 0)
            ++n;
    }
    return n;
}

// Settings for the test (44.1 kHz, 64-sample blocks, a small oscillator),
// put back afterwards. The parameters start as a pure sine per sample with
// a transparent filter, flat envelopes and LFOs without depth, so that the
// note's output is the interpolated sample times a constant gain once the
// fade-in is over.
class PADnoteTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        saved = {synth_sample_rate, synth_buffer_size, synth_oscil_size};
        savedConfig = synth_config;
        synth_sample_rate = kRate;
        synth_buffer_size = kBlock;
        synth_oscil_size = 256;
        synth_config = &config;
        config.interpolation = 0;
        mrv::seedRandom(1);
        fft = std::make_unique<FFTengine>(synth_oscil_size);
        pars = std::make_unique<PADnoteParameters>(fft.get(), &cell, 0);

        pars->mode = 1; // discrete lines: a harmonic is one spectral line
        for (auto& m : pars->oscil->mag)
            m = 64;
        pars->oscil->mag[0] = 127;
        pars->samplesize = 0; // 2^14 values
        pars->octaves = 3;
        pars->samples_per_octave = 2;
        // Analog one-pole low-pass far above the limit: passes everything.
        pars->filter->category = 0;
        pars->filter->type = 0;
        pars->filter->freq = 127;
        pars->punch_strength = 0;
    }
    void TearDown() override
    {
        pars.reset();
        synth_sample_rate = saved[0];
        synth_buffer_size = saved[1];
        synth_oscil_size = saved[2];
        synth_config = savedConfig;
    }

    void generate() { ASSERT_TRUE(pars->generatesamples()); }

    std::shared_ptr<const Set> samples()
    {
        std::lock_guard<std::mutex> hold(cell);
        return pars->samples();
    }

    // Notes are built and rendered with the cell held, as the Part and the
    // audio thread do.
    std::unique_ptr<PADnote> makenote(float freq, float velocity = 1.0f, bool silent = false,
                                      int midinote = 60)
    {
        std::lock_guard<std::mutex> hold(cell);
        return std::make_unique<PADnote>(pars.get(), &ctl, freq, velocity, 0, midinote, silent);
    }

    Stereo render(PADnote& note, int blocks)
    {
        Stereo out;
        std::vector<float> l(kBlock), r(kBlock);
        std::lock_guard<std::mutex> hold(cell);
        for (int b = 0; b < blocks; ++b) {
            EXPECT_EQ(note.renderblock(l.data(), r.data()), 1);
            out.l.insert(out.l.end(), l.begin(), l.end());
            out.r.insert(out.r.end(), r.begin(), r.end());
        }
        return out;
    }

    Config config;
    std::mutex cell;
    Controller ctl;
    std::unique_ptr<FFTengine> fft;
    std::unique_ptr<PADnoteParameters> pars;
    std::array<int, 3> saved{};
    Config* savedConfig = nullptr;
};

// Nearest sample on the log scale, and the output's pitch from that sample's
// own loop: cycles in the loop × rate / size × (note / sample base).
TEST_F(PADnoteTest, PlaysTheNearestSampleAtTheNotesPitch)
{
    generate();
    const auto set = samples();
    for (float f : {55.0f, 110.0f, 261.63f, 440.0f, 987.77f, 3520.0f}) {
        SCOPED_TRACE(f);
        int nearest = 0;
        for (int i = 1; i < PADnoteParameters::kMaxSamples && set->sample[i].smp; ++i)
            if (std::fabs(std::log(f / set->sample[i].basefreq)) <
                std::fabs(std::log(f / set->sample[nearest].basefreq)))
                nearest = i;

        auto note = makenote(f);
        EXPECT_EQ(note->sampleindex(), nearest);
        const PADnoteParameters::Sample& s = set->sample[nearest];
        const double expected = double(loopcycles(s)) * kRate / s.size * (f / s.basefreq);
        const Stereo out = render(*note, 200);
        EXPECT_NEAR(crossingfrequency(out.l), expected, expected * 1e-3);
        EXPECT_NEAR(crossingfrequency(out.r), expected, expected * 1e-3);
    }
}

// Pitch wheel, detune and the fixed frequency all move the read speed.
TEST_F(PADnoteTest, PitchFollowsWheelDetuneAndFixedFrequency)
{
    generate();
    struct Case {
        const char* name;
        int bend;               // pitch wheel value
        unsigned short coarse;  // coarse detune word
        unsigned char fixed;    // fixed_freq
        unsigned char fixed_et; // fixed_freq_et
        int key;
        float freq;      // the key's frequency
        double expected; // Hz the note should sound at; 0: freq times the wheel's ratio
    };
    const Case cases[] = {
        {"wheel fully up", 8191, 0, 0, 0, 69, 440.0f, 0.0},
        {"coarse detune one octave up", 0, 1 << 10, 0, 0, 69, 440.0f, 880.0},
        {"fixed at 440 Hz whatever the key", 0, 0, 1, 0, 30, 61.7f, 440.0},
        {"fixed, an octave per octave at 64", 0, 0, 1, 64, 81, 123.0f, 880.0},
        {"fixed, three twelfths per octave at 127", 0, 0, 1, 127, 65, 123.0f, 440.0 / 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ctl.setpitchwheel(c.bend);
        pars->coarse_detune = c.coarse;
        pars->fixed_freq = c.fixed;
        pars->fixed_freq_et = c.fixed_et;
        auto note = makenote(c.freq, 1.0f, false, c.key);
        render(*note, 1);
        const double expected = c.expected != 0.0 ? c.expected : c.freq * double(ctl.pitchwheel_relfreq);
        EXPECT_NEAR(note->notefrequency(), expected, expected * 1e-4);
        const auto set = samples();
        const PADnoteParameters::Sample& s = set->sample[note->sampleindex()];
        const Stereo out = render(*note, 200);
        const double heard = double(loopcycles(s)) * kRate / s.size * (expected / s.basefreq);
        EXPECT_NEAR(crossingfrequency(out.l), heard, heard * 1e-3);
    }
}

// At the exact log midpoint of two samples the lower one plays; either side
// of it the nearer one. The midpoint is searched among the float neighbours
// of the geometric mean, with the note's own single-precision distances.
TEST_F(PADnoteTest, TieBetweenTwoSamplesPlaysTheLowerOne)
{
    pars->samples_per_octave = 6; // 12 per octave: many pairs to find ties in
    generate();
    const auto set = samples();
    int ties = 0, below = 0, above = 0;
    for (int i = 0; i + 1 < PADnoteParameters::kMaxSamples && set->sample[i + 1].smp; ++i) {
        const float lo = set->sample[i].basefreq, hi = set->sample[i + 1].basefreq;
        float f = std::sqrt(lo * hi);
        for (int k = 0; k < 100; ++k)
            f = std::nextafter(f, 0.0f);
        for (int k = 0; k < 200; ++k, f = std::nextafter(f, 1e9f)) {
            const float L = std::log(f);
            const float dl = std::fabs(L - std::log(lo + 0.0001f));
            const float dh = std::fabs(L - std::log(hi + 0.0001f));
            auto note = makenote(f);
            if (dl == dh) {
                ++ties;
                EXPECT_EQ(note->sampleindex(), i) << f;
            } else {
                EXPECT_EQ(note->sampleindex(), dl < dh ? i : i + 1) << f;
                ++(dl < dh ? below : above);
            }
        }
    }
    EXPECT_GT(ties, 0);
    EXPECT_GT(below, 0);
    EXPECT_GT(above, 0);
}

// The reader against its definition in another algebraic form: linear
// between s[p] and s[p+1], the four-point cubic (Catmull-Rom) between s[p+1]
// and s[p+2], the fraction carrying into the position, wrapping at the loop.
TEST_F(PADnoteTest, InterpolationModesReadTheSampleAsConfigured)
{
    // One sample, so that every ratio reads it.
    pars->octaves = 0;
    pars->samples_per_octave = 0;
    generate();
    const auto set = samples();
    for (int mode : {0, 1}) {
        for (float ratio : {0.37f, 1.0f, 2.618f}) {
            SCOPED_TRACE(::testing::Message() << "interpolation " << mode << " ratio " << ratio);
            config.interpolation = mode;
            const PADnoteParameters::Sample& s = set->sample[0];
            ASSERT_FALSE(set->sample[1].smp);
            auto note = makenote(s.basefreq * ratio);
            render(*note, 30); // past the fade-in and the attack

            int p[2] = {note->leftposition(), note->rightposition()};
            float fr = note->readfraction();
            const double r = double(note->notefrequency()) / s.basefreq;
            const int step = static_cast<int>(std::floor(r));
            const float frac = static_cast<float>(r - std::floor(r));
            // 4·10^(-3(1 - 90/96)) at full velocity; panning 64/128.
            const double gain = 4.0 * std::pow(10.0, -3.0 * (1.0 - 90.0 / 96.0)) * 0.5;
            const Stereo out = render(*note, 3);
            double worst = 0, scale = 0;
            for (int i = 0; i < 3 * kBlock; ++i) {
                fr += frac;
                const int carry = fr >= 1.0f ? 1 : 0;
                fr -= carry;
                for (int c = 0; c < 2; ++c) {
                    p[c] = (p[c] + step + carry) % s.size;
                    const double xm1 = s.smp[p[c]], x0 = s.smp[p[c] + 1], x1 = s.smp[p[c] + 2],
                                 x2 = s.smp[p[c] + 3];
                    double v;
                    if (mode == 0)
                        v = xm1 + (x0 - xm1) * fr;
                    else
                        v = 0.5 * (2 * x0 + (x1 - xm1) * fr + (2 * xm1 - 5 * x0 + 4 * x1 - x2) * fr * fr +
                                   (3 * x0 - xm1 - 3 * x1 + x2) * fr * fr * fr);
                    const double got = (c == 0 ? out.l : out.r)[i];
                    worst = std::max(worst, std::fabs(got - gain * v));
                    scale = std::max(scale, std::fabs(gain * v));
                }
            }
            EXPECT_LT(worst, scale * 2e-4);
        }
    }
}

// With stereo on the two channels start half a loop apart and differ; with
// it off they read the same place and come out alike (centre panning).
TEST_F(PADnoteTest, StereoStartsTheChannelsHalfASampleApart)
{
    for (unsigned char stereo : {0, 1}) {
        SCOPED_TRACE(static_cast<int>(stereo));
        pars->stereo = stereo;
        generate();
        const int size = samples()->sample[0].size;
        for (int n = 0; n < 4; ++n) {
            auto note = makenote(300.0f);
            const int l = note->leftposition();
            EXPECT_GE(l, 0);
            EXPECT_LT(l, size);
            EXPECT_EQ(note->rightposition(), stereo ? (l + size / 2) % size : l);
            const Stereo out = render(*note, 10);
            double diff = 0;
            for (size_t i = 0; i < out.l.size(); ++i)
                diff = std::max(diff, double(std::fabs(out.l[i] - out.r[i])));
            if (stereo)
                EXPECT_GT(diff, 0.1 * rms(out.l));
            else
                EXPECT_EQ(diff, 0.0);
        }
    }
}

// Panning 0 draws a balance per note, and again when an edit of volume or
// panning reaches the sounding note; a fixed panning splits as p : 1 - p.
TEST_F(PADnoteTest, RandomPanningPerNoteAndAfterEachEdit)
{
    pars->stereo = 0;
    generate();
    pars->panning = 0;
    std::vector<float> seen;
    for (int n = 0; n < 6; ++n) {
        auto note = makenote(300.0f);
        seen.push_back(note->notepanning());
        const Stereo out = render(*note, 20);
        const float p = note->notepanning();
        EXPECT_NEAR(rms(out.l, 10 * kBlock) / rms(out.r, 10 * kBlock), p / (1 - p), 1e-3 * p / (1 - p));
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());

    auto note = makenote(300.0f);
    render(*note, 1);
    float before = note->notepanning();
    for (int edit = 0; edit < 3; ++edit) {
        pars->amp_refresh_count = 10;
        render(*note, 1);
        EXPECT_EQ(pars->amp_refresh_count.load(), 9);
        EXPECT_NE(note->notepanning(), before);
        before = note->notepanning();
        render(*note, 9);
        EXPECT_EQ(pars->amp_refresh_count.load(), 0);
        before = note->notepanning();
    }
    render(*note, 5);
    EXPECT_EQ(note->notepanning(), before); // no edit, no new draw

    pars->panning = 32;
    pars->amp_refresh_count = 10;
    render(*note, 1);
    EXPECT_FLOAT_EQ(note->notepanning(), 0.25f);
}

// Every sounding note counts a shared countdown down, so two notes use it up
// in half the blocks; the filter's countdown makes the filter re-read its
// settings.
TEST_F(PADnoteTest, ChangeCountdownsAreSharedByTheSoundingNotes)
{
    generate();
    auto a = makenote(300.0f), b = makenote(450.0f);
    pars->frequency_lfo->refresh_count = 10;
    pars->filter->refresh_count = 10;
    for (int k = 0; k < 5; ++k) {
        render(*a, 1);
        render(*b, 1);
    }
    EXPECT_EQ(pars->frequency_lfo->refresh_count.load(), 0);
    EXPECT_EQ(pars->filter->refresh_count.load(), 0);

    // A low cut-off (31 Hz) read through the countdown darkens a sounding
    // note.
    pars->filter->freq = 0;
    const double open = rms(render(*a, 10).l);
    pars->filter->refresh_count = 10;
    render(*a, 20); // the one-pole filter's 5 ms settling
    const double shut = rms(render(*a, 10).l);
    EXPECT_LT(shut, open * 0.2);
}

// After the key is released the note ends when its amplitude envelope does
// (the release segment's time), fading its last block to zero.
TEST_F(PADnoteTest, ReleaseEndsTheNoteAfterTheReleaseTime)
{
    generate();
    for (unsigned char rdt : {0, 25, 60}) {
        SCOPED_TRACE(static_cast<int>(rdt));
        pars->amplitude_envelope->initadsrdb(0, 40, 127, rdt);
        pars->amplitude_envelope->env_stretch = 0;
        auto note = makenote(300.0f);
        render(*note, 50);
        EXPECT_FALSE(note->isfinished());
        note->release();
        const double ms = EnvelopeParams::dtms(rdt);
        const int limit = static_cast<int>(ms * 1e-3 * kRate / kBlock) + 4;
        int blocks = 0;
        while (!note->isfinished() && blocks < limit + 10) {
            render(*note, 1);
            ++blocks;
        }
        ASSERT_TRUE(note->isfinished());
        EXPECT_NEAR(blocks * kBlock * 1000.0 / kRate, ms, 2.0 * kBlock * 1000.0 / kRate + 0.02 * ms);
    }
}

// A note started before any sample exists is finished at once and gives
// zeros.
TEST_F(PADnoteTest, NoteWithoutSamplesIsFinishedAndSilent)
{
    auto note = makenote(440.0f);
    EXPECT_TRUE(note->ready.load());
    EXPECT_TRUE(note->isfinished());
    const Stereo out = render(*note, 3);
    EXPECT_EQ(rms(out.l), 0.0);
    EXPECT_EQ(rms(out.r), 0.0);

    generate();
    pars->deletesamples(); // takes the cell itself
    auto later = makenote(440.0f);
    EXPECT_TRUE(later->isfinished());
}

// Legato on a sounding note: a 5 ms fade-out to silence, a silent restart at
// the catch-up frequency, then the new frequency; the silent twin restarts at
// once and fades in over the same 5 ms.
TEST_F(PADnoteTest, LegatoFadesOutCatchesUpAndSnapsToTheNewPitch)
{
    generate();
    const float f1 = 300.0f, f2 = 400.0f;
    auto sounding = makenote(f1);
    auto twin = makenote(f1, 1.0f, true);
    render(*sounding, 20);
    EXPECT_EQ(rms(render(*twin, 20).l), 0.0);

    {
        std::lock_guard<std::mutex> hold(cell);
        sounding->legatorestart(f2, 1.0f, 0, 67, true);
        twin->legatorestart(f2, 1.0f, 0, 67, true);
    }
    const int fade = static_cast<int>(kRate * 0.005f); // 220 samples
    // The twin plays the new pitch from its next block, rising from silence.
    const Stereo in = render(*twin, 10);
    EXPECT_NEAR(twin->notefrequency(), f2, 1e-3);
    EXPECT_LT(rms(in.l, 0, 16), 0.2 * rms(in.l, fade, 10 * kBlock));
    EXPECT_GT(rms(in.l, fade, 10 * kBlock), 0.0);

    std::vector<float> freqs;
    Stereo out;
    for (int b = 0; b < 12; ++b) {
        const Stereo blk = render(*sounding, 1);
        freqs.push_back(sounding->notefrequency());
        out.l.insert(out.l.end(), blk.l.begin(), blk.l.end());
    }
    // Still the old pitch while fading out, silent from 5 ms on.
    EXPECT_NEAR(freqs[0], f1, 1e-3);
    EXPECT_GT(rms(out.l, 0, 64), 0.0);
    EXPECT_EQ(rms(out.l, fade, 12 * kBlock), 0.0);
    // The fade-out ends in block 3 and restarts the note at the catch-up
    // pitch; the 220-sample catch-up ends in block 7 with the new pitch.
    EXPECT_NEAR(freqs[2], f1, 1e-3);
    EXPECT_NEAR(freqs[3], f2 * f2 / f1, 1e-2);
    EXPECT_NEAR(freqs[6], f2 * f2 / f1, 1e-2);
    EXPECT_NEAR(freqs[7], f2, 1e-3);
    EXPECT_EQ(sounding->legato_state, SynthNote::kLegatoNormal);
    EXPECT_TRUE(sounding->legato_silent);
    EXPECT_FALSE(sounding->isfinished());
}

// A rebuild while notes sound never frees what they read; a legato restart
// after it takes the new set, wrapping its read positions into the new,
// shorter loop.
TEST_F(PADnoteTest, RebuildWhileSoundingKeepsTheOldSampleAlive)
{
    pars->samplesize = 2; // 2^16
    generate();
    mrv::seedRandom(77);
    std::unique_ptr<PADnote> note;
    for (int tries = 0; tries < 50; ++tries) {
        note = makenote(300.0f);
        if (note->leftposition() >= 1 << 14 && note->rightposition() >= 1 << 14)
            break;
    }
    ASSERT_GE(note->leftposition(), 1 << 14);
    ASSERT_GE(note->rightposition(), 1 << 14);
    render(*note, 5);

    pars->samplesize = 0;
    generate(); // the old set may go only when no note holds it
    const Stereo kept = render(*note, 20);
    for (float v : kept.l)
        ASSERT_TRUE(std::isfinite(v));
    EXPECT_GT(rms(kept.l), 0.0);

    // The legato line restarts the note from the audio thread's block once
    // its fade-out is over; from then on it reads the new set.
    {
        std::lock_guard<std::mutex> hold(cell);
        note->legatorestart(350.0f, 1.0f, 0, 62, true);
    }
    const Stereo after = render(*note, 12);
    for (float v : after.l)
        ASSERT_TRUE(std::isfinite(v));
    const int size = samples()->sample[0].size;
    EXPECT_EQ(size, 1 << 14);
    EXPECT_LT(note->leftposition(), size);
    EXPECT_LT(note->rightposition(), size);
}

// Punch raises the start by up to 10^1.5 and ends after its time; from then
// on the note is the same as one without punch.
TEST_F(PADnoteTest, PunchBoostsOnlyTheStart)
{
    generate();
    mrv::seedRandom(5);
    auto plain = makenote(440.0f);
    const Stereo a = render(*plain, 40);
    pars->punch_strength = 127;
    pars->punch_time = 60; // 10^(180/127)·0.1 ms ≈ 2.6 ms at 440 Hz
    mrv::seedRandom(5);
    auto punched = makenote(440.0f);
    const Stereo b = render(*punched, 40);
    EXPECT_GT(rms(b.l, kBlock, 2 * kBlock), 3.0 * rms(a.l, kBlock, 2 * kBlock));
    const size_t after = static_cast<size_t>(0.004 * kRate);
    for (size_t i = after; i < a.l.size(); ++i)
        ASSERT_FLOAT_EQ(b.l[i], a.l[i]) << i;
}

// Extreme keys, every filter kind, punch, cubic reading and wild controllers
// give finite output, and rendering allocates nothing.
TEST_F(PADnoteTest, ExtremeSettingsStayFiniteWithoutAllocation)
{
#ifdef MRV_COUNT_ALLOCATIONS
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks(mallochook, freehook) != 0;
    ASSERT_TRUE(hooked);
#endif
    pars->stereo = 1;
    pars->punch_strength = 127;
    pars->punch_time = 0;
    pars->frequency_lfo->intensity = 127;
    pars->amplitude_lfo->intensity = 127;
    pars->filter_lfo->intensity = 127;
    generate();
    ctl.setpitchwheel(8191);
    ctl.setmodwheel(127);
    config.interpolation = 1;
    for (unsigned char category : {0, 1, 2}) {
        for (float f : {0.5f, 8.0f, 440.0f, 12543.0f, 1e6f}) {
            SCOPED_TRACE(::testing::Message() << "category " << int(category) << " freq " << f);
            pars->filter->category = category;
            pars->filter->type = 2;
            pars->filter->freq = 100;
            pars->filter->q = 127;
            auto note = makenote(f, 1.0f);
            std::vector<float> l(kBlock), r(kBlock);
            std::lock_guard<std::mutex> hold(cell);
#ifdef MRV_COUNT_ALLOCATIONS
            allocations = 0;
            counting = true;
#endif
            for (int b = 0; b < 100; ++b) {
                if (b == 20)
                    pars->filter->refresh_count = 10;
                if (b == 40)
                    note->legatorestart(f * 1.5f, 0.5f, 0, 70, true);
                if (b == 70)
                    note->release();
                note->renderblock(l.data(), r.data());
                for (int i = 0; i < kBlock; ++i)
                    ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << b << " " << i;
            }
#ifdef MRV_COUNT_ALLOCATIONS
            counting = false;
            EXPECT_EQ(allocations, 0);
#endif
        }
    }
}

// Coarse words that only a file gives, read in just fifths, move the pitch by
// 2^±300: the read speed overflows to infinity or falls to zero. The note must
// still read inside its sample and give finite output, whatever it sounds like.
TEST_F(PADnoteTest, ExtremeDetuneWordsReadInsideTheSample)
{
    generate();
    for (int interpolation : {0, 1}) {
        for (unsigned short coarse : {511, 512, 513, (7 << 10) | 512, (8 << 10) | 513}) {
            SCOPED_TRACE(::testing::Message() << "interpolation " << interpolation << " coarse " << coarse);
            config.interpolation = interpolation;
            pars->detune_type = 4;
            pars->coarse_detune = coarse;
            auto note = makenote(440.0f);
            const Stereo out = render(*note, 4);
            EXPECT_GE(note->leftposition(), 0);
            EXPECT_GE(note->rightposition(), 0);
            for (size_t i = 0; i < out.l.size(); ++i)
                ASSERT_TRUE(std::isfinite(out.l[i]) && std::isfinite(out.r[i])) << "sample " << i;
        }
    }
}

} // namespace
