// Echo: repeat times read off impulse responses, the alternating feedback,
// cross-feed and damping against their closed forms, what delay changes do
// to pending repeats, presets, the stored form through a slot, and the
// parameter sweep for finite, denormal-free output.

#include "engine/effects/Echo.h"

#include "engine/core/Util.h"
#include "engine/core/XMLwrapper.h"
#include "engine/core/globals.h"
#include "engine/effects/EffectMgr.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int kN = 256;

constexpr int kVolume = 0, kPanning = 1, kDelay = 2, kLrdelay = 3, kLrcross = 4, kFb = 5, kHidamp = 6;

class EchoTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        savedrate = synth_sample_rate;
        savedsize = synth_buffer_size;
        synth_sample_rate = 44100;
        synth_buffer_size = kN;
        freeprocessbuffers();
        mrv::seedRandom(1);
    }
    void TearDown() override
    {
        synth_sample_rate = savedrate;
        synth_buffer_size = savedsize;
    }

    struct Rig {
        explicit Rig(bool insertion)
            : wl(kN, 0.0f), wr(kN, 0.0f), fx(insertion, wl.data(), wr.data(), nullptr)
        {
        }

        // Renders `blocks` blocks; a unit impulse at the first sample of the
        // first one on the left and/or right input.
        void run(int blocks, bool left, bool right)
        {
            std::vector<float> inl(kN), inr(kN);
            for (int b = 0; b < blocks; ++b) {
                std::fill(inl.begin(), inl.end(), 0.0f);
                std::fill(inr.begin(), inr.end(), 0.0f);
                if (b == 0 && pendingimpulse) {
                    inl[0] = left ? 1.0f : 0.0f;
                    inr[0] = right ? 1.0f : 0.0f;
                    pendingimpulse = false;
                }
                fx.process(inl.data(), inr.data());
                l.insert(l.end(), wl.begin(), wl.end());
                r.insert(r.end(), wr.begin(), wr.end());
            }
        }

        std::vector<float> wl, wr;
        Echo fx;
        std::vector<float> l, r; // everything rendered so far
        bool pendingimpulse = true;
    };

    // Plain repeats: no cross-feed, feedback or damping.
    static void plain(Echo& fx)
    {
        fx.setparam(kLrcross, 0);
        fx.setparam(kFb, 0);
        fx.setparam(kHidamp, 0);
        fx.setparam(kPanning, 64);
    }

    static int firstnonzero(const std::vector<float>& v)
    {
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i] != 0.0f)
                return (int)i;
        return -1;
    }

    int savedrate = 0;
    int savedsize = 0;
};

TEST_F(EchoTest, FirstRepeatComesOneLineLengthLater)
{
    // delay * SR + 1 samples, the L/R offset (2^(|v-64| * 9/64) - 1 ms:
    // 511 ms at 0, 463 ms at 127) added to one side and taken from the other, never
    // below one sample.
    struct Case {
        int rate, delay, lrdelay;
        int left, right;
    };
    for (const Case c : {Case{44100, 127, 64, 66151, 66151}, Case{44100, 0, 64, 1, 1},
                         Case{44100, 64, 64, 33336, 33336}, Case{44100, 64, 0, 33336 + 22535, 33336 - 22535},
                         Case{44100, 64, 127, 33336 - 20438, 33336 + 20438},
                         Case{44100, 20, 0, 10418 + 22535, 1}, Case{48000, 127, 64, 72001, 72001}}) {
        SCOPED_TRACE("rate " + std::to_string(c.rate) + " delay " + std::to_string(c.delay) + " L/R " +
                     std::to_string(c.lrdelay));
        synth_sample_rate = c.rate;
        Rig rig(true);
        plain(rig.fx);
        rig.fx.setparam(kDelay, c.delay);
        rig.fx.setparam(kLrdelay, c.lrdelay);
        EXPECT_EQ(rig.fx.leftdelay(), c.left);
        EXPECT_EQ(rig.fx.rightdelay(), c.right);
        rig.run(std::max(c.left, c.right) / kN + 2, true, true);
        EXPECT_EQ(firstnonzero(rig.l), c.left);
        EXPECT_EQ(firstnonzero(rig.r), c.right);
        const float pan = 64.5f / 127.0f;
        EXPECT_FLOAT_EQ(rig.l[c.left], 2.0f * pan);
        EXPECT_FLOAT_EQ(rig.r[c.right], 2.0f * (1.0f - pan));
    }
}

TEST_F(EchoTest, RepeatsAlternateInSignAndDecayByTheFeedback)
{
    // Repeat k is 2 p (-fb)^(k-1), fb = v/128: the repeat is subtracted.
    for (int fb : {127, 90, 1, 0}) {
        SCOPED_TRACE("feedback " + std::to_string(fb));
        Rig rig(true);
        plain(rig.fx);
        rig.fx.setparam(kDelay, 1);
        rig.fx.setparam(kFb, fb);
        const int length = rig.fx.leftdelay();
        ASSERT_EQ(length, 521);
        const int repeats = 40;
        rig.run(repeats * length / kN + 2, true, false);
        const double pan = 64.5 / 127.0;
        for (int k = 1; k <= repeats; ++k)
            EXPECT_NEAR(rig.l[k * length], 2.0 * pan * std::pow(-fb / 128.0, k - 1), 1e-5) << "repeat " << k;
        EXPECT_EQ(rig.l[length + 1], 0.0f);
        for (float s : rig.r)
            ASSERT_EQ(s, 0.0f);
    }
}

TEST_F(EchoTest, FullCrossFeedBouncesBetweenTheSides)
{
    Rig rig(true);
    plain(rig.fx);
    rig.fx.setparam(kDelay, 1);
    rig.fx.setparam(kLrcross, 127);
    rig.fx.setparam(kFb, 64);
    const int length = rig.fx.leftdelay();
    rig.run(6 * length / kN + 2, true, false);
    const double pan = 64.5 / 127.0;
    for (int k = 1; k <= 6; ++k) {
        SCOPED_TRACE("repeat " + std::to_string(k));
        const double expect = 2.0 * pan * std::pow(-0.5, k - 1);
        const bool right = k % 2 == 1; // the first repeat crosses over
        EXPECT_NEAR(rig.r[k * length], right ? expect : 0.0, 1e-6);
        EXPECT_NEAR(rig.l[k * length], right ? 0.0 : expect, 1e-6);
    }
}

TEST_F(EchoTest, HighDampSmoothsTheRepeatWithAOnePoleFilter)
{
    // The line holds s[n] = h x[n] + (1-h) s[n-1], h = 1 - v/127: the
    // repeat starts at 2 p h and falls by 1 - h per sample.
    for (int v : {0, 32, 64, 100, 127}) {
        SCOPED_TRACE("high damp " + std::to_string(v));
        Rig rig(true);
        plain(rig.fx);
        rig.fx.setparam(kDelay, 1);
        rig.fx.setparam(kHidamp, v);
        const int length = rig.fx.leftdelay();
        rig.run(length / kN + 2, true, false);
        const double h = 1.0 - v / 127.0;
        const double pan = 64.5 / 127.0;
        for (int i = 0; i < 8; ++i)
            EXPECT_NEAR(rig.l[length + i], 2.0 * pan * h * std::pow(1.0 - h, i), 1e-6) << "sample " << i;
    }
}

TEST_F(EchoTest, DelayChangesKeepPendingRepeatsOffsetChangesDropThem)
{
    // The impulse sits at the start of the line. Growing the line moves its
    // repeat to the new length; shrinking it below the write position sends
    // the position back to the start, where the impulse waits.
    {
        SCOPED_TRACE("longer");
        Rig rig(true);
        plain(rig.fx);
        rig.fx.setparam(kDelay, 40);
        rig.run(1, true, false);
        rig.fx.setparam(kDelay, 80);
        const int grown = rig.fx.leftdelay();
        rig.run(grown / kN + 2, true, false);
        EXPECT_EQ(firstnonzero(rig.l), grown);
    }
    {
        SCOPED_TRACE("shorter than the write position");
        Rig rig(true);
        plain(rig.fx);
        rig.fx.setparam(kDelay, 80);
        rig.run(3, true, false);
        rig.fx.setparam(kDelay, 1);
        ASSERT_LT(rig.fx.leftdelay(), 3 * kN);
        rig.run(1, true, false);
        EXPECT_EQ(firstnonzero(rig.l), 3 * kN);
    }
    struct Case {
        const char* name;
        int npar, value;
    };
    for (const Case c : {Case{"same L/R delay", kLrdelay, 64}, Case{"volume 0", kVolume, 0}}) {
        SCOPED_TRACE(c.name);
        Rig rig(true);
        plain(rig.fx);
        rig.fx.setparam(kDelay, 10);
        rig.fx.setparam(kFb, 100);
        rig.run(1, true, true);
        rig.fx.setparam(c.npar, c.value);
        rig.fx.setparam(kVolume, 67);
        rig.run(rig.fx.leftdelay() * 4 / kN + 2, true, true);
        EXPECT_EQ(firstnonzero(rig.l), -1);
        EXPECT_EQ(firstnonzero(rig.r), -1);
    }
}

TEST_F(EchoTest, VolumeAndPresetsBySlotKind)
{
    struct Case {
        bool insertion;
        int preset;
        int volume;
    };
    for (const Case c : {Case{true, 3, 33}, Case{false, 3, 67}, Case{true, 6, 40}, Case{false, 8, 62},
                         Case{false, 99, 62}}) {
        SCOPED_TRACE(std::string(c.insertion ? "insertion" : "system") + " preset " +
                     std::to_string(c.preset));
        Rig rig(c.insertion);
        rig.fx.selectpreset((unsigned char)c.preset);
        EXPECT_EQ(rig.fx.preset, std::min(c.preset, 8));
        EXPECT_EQ(rig.fx.getparam(kVolume), c.volume);
        if (c.insertion) {
            EXPECT_NEAR(rig.fx.volume, c.volume / 127.0f, 1e-6f);
            EXPECT_EQ(rig.fx.outvolume, rig.fx.volume);
        } else {
            EXPECT_EQ(rig.fx.volume, 1.0f);
            EXPECT_NEAR(rig.fx.outvolume, 4.0f * std::pow(0.01f, 1.0f - c.volume / 127.0f), 1e-5f);
        }
    }
    Rig rig(false);
    rig.fx.selectpreset(4); // Canyon
    const int row[7] = {67, 60, 102, 50, 30, 82, 48};
    for (int n = 0; n < 7; ++n)
        EXPECT_EQ(rig.fx.getparam(n), row[n]) << "parameter " << n;
    EXPECT_EQ(rig.fx.getparam(7), 0);
    EXPECT_EQ(rig.fx.getparam(-1), 0);
}

std::string savebranch(EffectMgr& slot)
{
    XMLwrapper xml;
    xml.openbranch("EFFECT");
    slot.writexml(&xml);
    xml.closebranch();
    return xml.savestring();
}

TEST_F(EchoTest, SlotStoresAndRestoresEveryPresetAndDelay)
{
    // The delay byte lives as seconds; it must come back as the same byte
    // so that saving a loaded file changes nothing.
    for (int preset = 0; preset < Echo::kPresets; ++preset) {
        for (int delay : {-1, 0, 11, 47, 95, 127}) {
            SCOPED_TRACE("preset " + std::to_string(preset) + " delay " + std::to_string(delay));
            EffectMgr source(1, nullptr);
            source.selecteffect(2);
            ASSERT_NE(dynamic_cast<Echo*>(source.effect.get()), nullptr);
            source.selectpreset((unsigned char)preset);
            if (delay >= 0)
                source.setparam(kDelay, (unsigned char)delay);
            const std::string text = savebranch(source);

            EffectMgr target(1, nullptr);
            XMLwrapper xml;
            ASSERT_TRUE(xml.loadstring(text.c_str()));
            ASSERT_TRUE(xml.enter("EFFECT"));
            target.readxml(&xml);
            xml.leave();
            ASSERT_EQ(target.effecttype(), 2);
            for (int n = 0; n < Echo::kParams; ++n)
                EXPECT_EQ(target.getparam(n), source.getparam(n)) << "parameter " << n;
            EXPECT_EQ(savebranch(target), text);
        }
    }
}

// Loud noise, then silence: every output sample finite, and in silence
// either 0 or a normal number.
void expectsane(Echo& fx, std::vector<float>& wl, std::vector<float>& wr, int loudblocks, int silentblocks)
{
    std::vector<float> inl(kN), inr(kN);
    for (int b = 0; b < loudblocks + silentblocks; ++b) {
        const bool loud = b < loudblocks;
        for (int i = 0; i < kN; ++i) {
            inl[i] = loud ? (mrv::random() & 1 ? 1.0f : -1.0f) : 0.0f;
            inr[i] = loud ? -inl[i] : 0.0f;
        }
        fx.process(inl.data(), inr.data());
        for (int i = 0; i < kN; ++i) {
            ASSERT_TRUE(std::isfinite(wl[i]) && std::isfinite(wr[i])) << "block " << b << " sample " << i;
            if (!loud) {
                ASSERT_NE(std::fpclassify(wl[i]), FP_SUBNORMAL) << "block " << b << " sample " << i;
                ASSERT_NE(std::fpclassify(wr[i]), FP_SUBNORMAL) << "block " << b << " sample " << i;
            }
        }
    }
}

TEST_F(EchoTest, EveryParameterValueOfEveryPresetGivesFiniteOutput)
{
    for (bool insertion : {true, false}) {
        for (int preset = 0; preset < Echo::kPresets; ++preset) {
            Rig rig(insertion);
            for (int npar = 0; npar < Echo::kParams; ++npar) {
                rig.fx.selectpreset((unsigned char)preset);
                for (int v = 0; v <= 127; ++v) {
                    SCOPED_TRACE(std::string(insertion ? "insertion" : "system") + " preset " +
                                 std::to_string(preset) + " parameter " + std::to_string(npar) + " = " +
                                 std::to_string(v));
                    rig.fx.setparam(npar, (unsigned char)v);
                    expectsane(rig.fx, rig.wl, rig.wr, 1, 2);
                    if (HasFatalFailure())
                        return;
                }
            }
        }
    }
}

TEST_F(EchoTest, SustainedFeedbackDecaysToZeroWithoutDenormals)
{
    // Feedback 127 loses 0.07 dB a repeat; with one-sample lines the
    // repeats run down through the denormal range within the test.
    for (int hidamp : {0, 64, 126}) {
        SCOPED_TRACE("high damp " + std::to_string(hidamp));
        Rig rig(true);
        rig.fx.setparam(kDelay, 0);
        rig.fx.setparam(kFb, 127);
        rig.fx.setparam(kLrcross, 30);
        rig.fx.setparam(kHidamp, hidamp);
        expectsane(rig.fx, rig.wl, rig.wr, 2, 400);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(rig.wl[kN - 1], 0.0f);
        EXPECT_EQ(rig.wr[kN - 1], 0.0f);
    }
}

TEST_F(EchoTest, BytesAbove127ActAs127)
{
    // A learned control whose stored range reaches past 127 sends such
    // bytes. At 255 the L/R offset overflowed the line lengths, and the
    // feedback and the high damp took the loop gain above unity.
    for (int npar = 0; npar < Echo::kParams; ++npar)
        for (int big : {128, 255}) {
            SCOPED_TRACE("parameter " + std::to_string(npar) + " = " + std::to_string(big));
            std::vector<float> out[2];
            int stored[2];
            for (int run = 0; run < 2; ++run) {
                mrv::seedRandom(1);
                Rig rig(true);
                rig.fx.setparam(kDelay, 0); // short lines: many trips round the loop
                rig.fx.setparam(npar, (unsigned char)(run == 0 ? 127 : big));
                stored[run] = rig.fx.getparam(npar);
                std::vector<float> inl(kN), inr(kN);
                for (int b = 0; b < 16; ++b) {
                    for (int i = 0; i < kN; ++i) {
                        inl[i] = mrv::random() / 16384.0f - 1.0f;
                        inr[i] = -inl[i] * 0.5f;
                    }
                    rig.fx.process(inl.data(), inr.data());
                    out[run].insert(out[run].end(), rig.wl.begin(), rig.wl.end());
                    out[run].insert(out[run].end(), rig.wr.begin(), rig.wr.end());
                }
            }
            EXPECT_EQ(stored[1], stored[0]);
            for (size_t i = 0; i < out[0].size(); ++i)
                ASSERT_EQ(out[1][i], out[0][i]) << "sample " << i;
        }
}

} // namespace
