// Master: the mix of parts through their gains and the master volume, host
// block sizes that do not match the internal block, host input reaching a
// part one block later, multi-channel output, all sound off, the whole state
// as text and files, and the recorder fed with the clipped output.
//
// Host input pair 1 fed into part 0 gives a signal that the tests control
// exactly, so the mix and the effects in it can be checked sample by sample;
// the notes of the default instrument show pitch, gains and note ends.

#include "engine/core/Master.h"

#include "engine/core/Part.h"
#include "engine/core/Util.h"
#include "engine/core/XMLwrapper.h"
#include "engine/core/globals.h"
#include "engine/effects/EffectMgr.h"
#include "engine/parameters/ADnoteParameters.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr float kMasterGain80 = 0.46415888f; // 10^((80 - 96)/96 * 40/20)
constexpr float kRightAt64 = (1.0f - 64.0f / 127.0f) * 2.0f;

float inputsample(long long t)
{
    return 0.5f * std::sin(0.05f * (float)t) + 0.25f * std::sin(0.0137f * (float)t);
}

struct Pulled {
    std::vector<float> l, r;
};

// Pulls `total` samples in host blocks of `hostblock`, handing over the same
// number of input samples on pair 1 before each pull, as a host does.
Pulled pull(Master& m, int total, int hostblock, float inputgain = 1.0f, int pairs = 1)
{
    Pulled out;
    out.l.resize((size_t)total);
    out.r.resize((size_t)total);
    std::vector<std::vector<float>> outs((size_t)pairs * 2, std::vector<float>((size_t)hostblock));
    std::vector<float*> ptrs(outs.size());
    std::vector<float> inl((size_t)hostblock), inr((size_t)hostblock);
    for (int done = 0; done < total; done += hostblock) {
        const int c = std::min(hostblock, total - done);
        for (int i = 0; i < c; ++i) {
            inl[(size_t)i] = inputgain * inputsample(done + i);
            inr[(size_t)i] = -inputgain * inputsample(done + i);
        }
        EXPECT_EQ(1, m.sethostinput(1, c, synth_sample_rate, inl.data(), inr.data()));
        for (size_t k = 0; k < outs.size(); ++k)
            ptrs[k] = outs[k].data();
        m.pullsamples(c, synth_sample_rate, ptrs.data());
        std::copy(outs[0].begin(), outs[0].begin() + c, out.l.begin() + done);
        std::copy(outs[1].begin(), outs[1].begin() + c, out.r.begin() + done);
    }
    return out;
}

class MasterTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        allocprocessbuffers();
        master = std::make_unique<Master>();
        master->part[0]->external_mode = 1;
    }
    std::unique_ptr<Master> master;
};

TEST_F(MasterTest, DefaultsAsTheWholeSynthesizerStarts)
{
    EXPECT_NEAR(kMasterGain80, master->volumegain, 1e-5);
    EXPECT_EQ(0, master->masterkeyshift);
    for (int i = 0; i < Master::kParts; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(i == 0 ? 1 : 0, master->part[i]->enabled);
        EXPECT_EQ(i, master->part[i]->rcv_chn);
    }
    for (int i = 0; i < Master::kInsertionEffects; ++i)
        EXPECT_EQ(Master::kInsertOff, master->insefxpart[i]);
    EXPECT_NEAR(0.01f, master->sysefxvolgain[2][5], 1e-6);
}

TEST_F(MasterTest, HostInputReachesTheMixOneBlockLaterWithPartAndMasterGains)
{
    const int n = synth_buffer_size;
    const Pulled out = pull(*master, 6 * n, 100);
    // The first block has no input yet; the part's gains ramp from 0.5 in the
    // block the input first reaches.
    for (int t = 0; t < n; ++t)
        ASSERT_EQ(0.0f, out.l[(size_t)t]) << t;
    for (int t = 3 * n; t < 6 * n; ++t) {
        SCOPED_TRACE(t);
        ASSERT_NEAR(inputsample(t - n) * kMasterGain80, out.l[(size_t)t], 1e-5);
        ASSERT_NEAR(-inputsample(t - n) * kMasterGain80 * kRightAt64, out.r[(size_t)t], 1e-5);
    }
}

TEST_F(MasterTest, HostBlockSizeDoesNotChangeTheOutput)
{
    const int total = 7 * synth_buffer_size + 37;
    const Pulled ref = pull(*master, total, 1);
    for (int hostblock : {100, 256, 512, 1000}) {
        SCOPED_TRACE(hostblock);
        Master m;
        m.part[0]->external_mode = 1;
        const Pulled out = pull(m, total, hostblock);
        ASSERT_EQ(ref.l, out.l);
        ASSERT_EQ(ref.r, out.r);
    }
}

// Input pair p of a host that feeds all four: a signal of its own per pair
// and channel, so that a part shows which pair and which samples it took.
float pairsample(int pair, int right, long long t)
{
    return (right ? -0.3f : 0.4f) * std::sin(0.011f * (float)(pair * 7 + right * 3) * (float)(t % 100000));
}

// Pulls `total` samples in host blocks of `hostblock`, all four input pairs
// handed over before each pull; `before` runs before each host block.
Pulled pullpairs(Master& m, int total, int hostblock, const std::function<void(int)>& before = nullptr)
{
    Pulled out;
    std::vector<float> in[Master::kHostInputs + 1][2];
    for (auto& pair : in)
        for (auto& ch : pair)
            ch.resize((size_t)hostblock);
    std::vector<float> l((size_t)hostblock), r((size_t)hostblock);
    float* outs[2] = {l.data(), r.data()};
    for (int done = 0; done < total; done += hostblock) {
        if (before)
            before(done);
        const int c = std::min(hostblock, total - done);
        for (int p = 1; p <= Master::kHostInputs; ++p) {
            for (int i = 0; i < c; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    in[p][ch][(size_t)i] = pairsample(p, ch, done + i);
            EXPECT_EQ(1, m.sethostinput(p, c, synth_sample_rate, in[p][0].data(), in[p][1].data()));
        }
        m.pullsamples(c, synth_sample_rate, outs);
        out.l.insert(out.l.end(), l.begin(), l.begin() + c);
        out.r.insert(out.r.end(), r.begin(), r.begin() + c);
    }
    return out;
}

// A part on external mode 1..4 hears its own pair, one block late, sample for
// sample, whatever the host's block length; the other pairs stay out.
TEST_F(MasterTest, EachExternalModeTakesItsOwnPairOneBlockLater)
{
    const int n = synth_buffer_size, total = 8 * n + 51;
    for (int mode = 1; mode <= Master::kHostInputs; ++mode)
        for (int hostblock : {100, n, 1000}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " host block " << hostblock);
            Master m;
            m.part[0]->external_mode = (unsigned char)mode;
            const Pulled out = pullpairs(m, total, hostblock);
            for (int t = 0; t < n; ++t)
                ASSERT_EQ(0.0f, out.l[(size_t)t]) << t;
            for (int t = 3 * n; t < total; ++t) {
                ASSERT_NEAR(pairsample(mode, 0, t - n) * kMasterGain80, out.l[(size_t)t], 1e-5) << t;
                ASSERT_NEAR(pairsample(mode, 1, t - n) * kMasterGain80 * kRightAt64, out.r[(size_t)t], 1e-5)
                    << t;
            }
        }
}

// A part that changes its pair while the host runs hears the new pair's
// current input, or silence while it arrives (at most a host block and a
// block), never samples kept from the last time it took that pair.
TEST_F(MasterTest, SwitchingPairsNeverPlaysStaleInput)
{
    const int n = synth_buffer_size, segment = 8000;
    const int modes[] = {2, 0, 3, 2, 0, 0, 2, 1, 2};
    const int total = segment * 9;
    for (int hostblock : {100, n, 1000}) {
        SCOPED_TRACE(hostblock);
        Master m;
        const Pulled out = pullpairs(m, total, hostblock, [&](int done) {
            m.part[0]->external_mode = (unsigned char)modes[done / segment];
        });
        for (int t = n; t < total; ++t) {
            const float l = out.l[(size_t)t];
            if (std::fabs(l) < 1e-6f)
                continue;
            bool fits = false;
            for (int p = 1; p <= Master::kHostInputs && !fits; ++p)
                fits = std::fabs(pairsample(p, 0, t - n) * kMasterGain80 - l) < 1e-5f;
            ASSERT_TRUE(fits) << "sample " << t << " is no pair's input of one block before";
        }
        for (int k = 0; k < 9; ++k) {
            const int mode = modes[k];
            for (int t = k * segment + segment / 2; t < (k + 1) * segment; ++t) {
                const float want = mode == 0 ? 0.0f : pairsample(mode, 0, t - n) * kMasterGain80;
                ASSERT_NEAR(want, out.l[(size_t)t], 1e-5f) << "segment " << k << " sample " << t;
            }
        }
    }
}

TEST_F(MasterTest, PullRendersOnlyWhenTheReadPositionWraps)
{
    std::vector<float> l(100), r(100);
    float* outs[2] = {l.data(), r.data()};
    EXPECT_EQ(-1, master->outpos);
    EXPECT_EQ(100, master->pullsamples(100, synth_sample_rate, outs));
    EXPECT_EQ(200, master->pullsamples(100, synth_sample_rate, outs));
    EXPECT_EQ(300 - synth_buffer_size, master->pullsamples(100, synth_sample_rate, outs));
}

TEST_F(MasterTest, HostInputOfOtherPairsOrNoBuffersIsRefused)
{
    float buf[4] = {};
    EXPECT_EQ(0, master->sethostinput(0, 4, 44100, buf, buf));
    EXPECT_EQ(0, master->sethostinput(5, 4, 44100, buf, buf));
    EXPECT_EQ(0, master->sethostinput(2, 4, 44100, nullptr, buf));
    std::vector<float> l((size_t)synth_buffer_size, 1.0f), r(l);
    EXPECT_EQ(0, master->readhostinput(5, l.data(), r.data()));
    // A pair that never received anything reads as silence.
    EXPECT_EQ(1, master->readhostinput(3, l.data(), r.data()));
    EXPECT_EQ(0.0f, l[0]);
    EXPECT_EQ(0.0f, r[(size_t)synth_buffer_size - 1]);
}

// A host that hands over a few non-finite input samples: the part that takes
// them is silenced and reset, a note it plays and the reverb it feeds
// included, so the host's buffers stay finite and the part plays again with
// the next finite input.
TEST_F(MasterTest, NonFiniteHostInputSilencesThePartAndThenPlaysOn)
{
    const int n = synth_buffer_size;
    for (int type = 0; type <= EffectMgr::kMaxType; ++type) {
        SCOPED_TRACE("part effect type " + std::to_string(type));
        master = std::make_unique<Master>();
        master->part[0]->external_mode = 1;
        master->part[0]->partefx[0]->selecteffect(type);
        master->noteon(0, 60, 100);
        const int total = 40 * n, bad = 5 * n + 17;
        std::vector<float> inl((size_t)n), inr((size_t)n), l((size_t)n), r((size_t)n);
        float* outs[2] = {l.data(), r.data()};
        float later = 0.0f;
        for (int done = 0; done < total; done += n) {
            for (int i = 0; i < n; ++i) {
                const int t = done + i;
                inl[(size_t)i] = t == bad ? NAN : inputsample(t);
                inr[(size_t)i] = t == bad + 3 ? -INFINITY : -inputsample(t);
            }
            ASSERT_EQ(1, master->sethostinput(1, n, synth_sample_rate, inl.data(), inr.data()));
            master->pullsamples(n, synth_sample_rate, outs);
            for (int i = 0; i < n; ++i)
                ASSERT_TRUE(std::isfinite(l[(size_t)i]) && std::isfinite(r[(size_t)i])) << done + i;
            if (done >= 30 * n)
                for (int i = 0; i < n; ++i)
                    later = std::max(later, std::fabs(l[(size_t)i]));
        }
        // Without an effect the fault reaches the part's output; the EQ's
        // slot gives only its wet signal, which the slot itself resets.
        if (type == 0) {
            EXPECT_EQ(0, master->part[0]->activenotes()) << "the note went with the fault";
        }
        EXPECT_GT(later, 0.01f) << "the input is heard again";
    }
}

TEST_F(MasterTest, MultiChannelModeGivesEachPartItsPairAndSilenceElsewhere)
{
    const int n = synth_buffer_size;
    master->multich = 1;
    const int pairs = Master::kOutputPairs;
    std::vector<std::vector<float>> outs((size_t)pairs * 2, std::vector<float>((size_t)n, 7.0f));
    std::vector<float*> ptrs(outs.size());
    std::vector<float> inl((size_t)n), inr((size_t)n);
    for (int b = 0; b < 4; ++b) {
        for (int i = 0; i < n; ++i)
            inl[(size_t)i] = inr[(size_t)i] = inputsample(b * n + i);
        master->sethostinput(1, n, 44100, inl.data(), inr.data());
        for (size_t k = 0; k < outs.size(); ++k)
            ptrs[k] = outs[k].data();
        master->pullsamples(n, 44100, ptrs.data());
    }
    // The fourth block out carries the third block of input.
    for (int i = 0; i < n; ++i) {
        ASSERT_NEAR(inputsample(2 * n + i) * kMasterGain80, outs[2][(size_t)i], 1e-5);
        ASSERT_EQ(0.0f, outs[0][(size_t)i]);
        ASSERT_EQ(0.0f, outs[1][(size_t)i]);
        ASSERT_EQ(0.0f, outs[4][(size_t)i]); // part 1 is disabled
    }
}

TEST_F(MasterTest, AllSoundOffFadesThePartWithinTheBlock)
{
    const int n = synth_buffer_size;
    std::vector<float> one((size_t)n, 1.0f), l((size_t)n), r((size_t)n);
    float* outs[2] = {l.data(), r.data()};
    for (int b = 0; b < 4; ++b) {
        master->sethostinput(1, n, 44100, one.data(), one.data());
        master->pullsamples(n, 44100, outs);
    }
    // Controller 120 on another channel reaches part 0 not; on its own it does.
    master->setcontroller(3, ctl_allsoundsoff, 0);
    master->sethostinput(1, n, 44100, one.data(), one.data());
    master->pullsamples(n, 44100, outs);
    EXPECT_NEAR(kMasterGain80, l[(size_t)n - 1], 1e-5);

    master->setcontroller(0, ctl_allsoundsoff, 0);
    master->sethostinput(1, n, 44100, one.data(), one.data());
    master->pullsamples(n, 44100, outs); // hands out the block rendered before
    master->sethostinput(1, n, 44100, one.data(), one.data());
    master->pullsamples(n, 44100, outs);
    for (int j = 0; j < n; ++j)
        ASSERT_NEAR(kMasterGain80 * (float)(n - j) / (float)n, l[(size_t)j], 1e-5) << j;
}

TEST_F(MasterTest, AllSoundOffMidBlockFadesTheRestWithoutDenormals)
{
    const int n = synth_buffer_size;
    std::vector<float> in((size_t)n), l((size_t)n), r((size_t)n);
    float* outs[2] = {l.data(), r.data()};
    // Levels whose fade passes through the denormal range at different
    // samples; cut at several read positions of the pending block.
    for (float level : {1.0f, 1e-3f, 3e-7f})
        for (int at : {0, 1, 5, 100}) {
            SCOPED_TRACE(testing::Message() << level << " at " << at);
            Master m;
            m.part[0]->external_mode = 1;
            std::fill(in.begin(), in.end(), level);
            for (int b = 0; b < 3; ++b) {
                m.sethostinput(1, n, 44100, in.data(), in.data());
                m.pullsamples(n, 44100, outs);
            }
            m.sethostinput(1, n, 44100, in.data(), in.data());
            m.pullsamples(at, 44100, outs);
            m.allsoundoff();
            m.pullsamples(n - at, 44100, outs);
            for (int i = 0; i < n - at; ++i) {
                for (float v : {l[(size_t)i], r[(size_t)i]})
                    ASSERT_TRUE(v == 0.0f || std::fabs(v) >= std::numeric_limits<float>::min())
                        << i << ": " << v;
            }
            // Gone within a few samples.
            EXPECT_EQ(0.0f, l[(size_t)(n - at - 1)]);
            EXPECT_LT(std::fabs(l[std::min<size_t>(8, (size_t)(n - at - 1))]), 1e-20f);
        }
}

TEST_F(MasterTest, MetersFollowTheOutputUnlessTurbo)
{
    const int n = synth_buffer_size;
    pull(*master, 4 * n, n, 5.0f);
    const float peak = master->meterpeakl;
    EXPECT_GT(peak, 1.0f);
    EXPECT_EQ(1, master->meterclip);
    EXPECT_GE(master->meterholdl, peak);
    EXPECT_GT(master->meterpart[0], 0.0f);

    master->turbo = 1;
    master->setvolume(0);
    pull(*master, 4 * n, n, 3.0f);
    EXPECT_EQ(peak, master->meterpeakl);
    master->resetpeaks();
    EXPECT_EQ(0, master->meterclip);
}

TEST_F(MasterTest, NoteActivityFollowsVelocityForEveryPartOnTheChannel)
{
    master->noteon(4, 60, 50);
    EXPECT_EQ(100, master->meteractivity[4]); // disabled, still shown
    EXPECT_EQ(0, master->meteractivity[0]);
    master->setpartenabled(4, 1);
    EXPECT_EQ(0, master->meteractivity[4]);
}

// --- whole state

TEST_F(MasterTest, WholeStateTextRoundTripsThroughAFreshMaster)
{
    master->setvolume(100);
    master->setkeyshift(70);
    master->setpartenabled(3, 1);
    master->part[3]->setvolume(50);
    master->part[3]->kit_mode = 1;
    master->setsysefxvol(3, 1, 90);
    master->setsysefxsend(0, 2, 96);
    master->insefxpart[5] = Master::kInsertMaster;
    master->insefxpart[6] = 3;
    const std::string text = master->savetext();

    Master fresh;
    ASSERT_TRUE(fresh.loadtext(text.c_str()));
    EXPECT_EQ(100, fresh.volume);
    EXPECT_EQ(6, fresh.masterkeyshift);
    EXPECT_EQ(1, fresh.part[3]->enabled);
    EXPECT_EQ(50, fresh.part[3]->volume);
    EXPECT_EQ(90, fresh.sysefxvol[1][3]);
    EXPECT_NEAR(1.0f, fresh.sysefxsendgain[0][2], 1e-6);
    EXPECT_EQ(Master::kInsertMaster, fresh.insefxpart[5]);
    EXPECT_EQ(3, fresh.insefxpart[6]);
    EXPECT_EQ(text, fresh.savetext());
}

TEST_F(MasterTest, WholeStateHoldsTheBranchesOfTheSynthesizer)
{
    int length = 0;
    const std::string text = master->savetext(&length);
    EXPECT_EQ((int)text.size() + 1, length);

    XMLwrapper xml;
    ASSERT_TRUE(xml.loadstring(text.c_str()));
    ASSERT_TRUE(xml.enter("MASTER"));
    EXPECT_EQ(80, xml.getint127("volume", -1));
    EXPECT_EQ(64, xml.getint127("key_shift", -1));
    for (const char* branch : {"MICROTONAL", "SYSTEM_EFFECTS", "INSERTION_EFFECTS", "MIDIRL"}) {
        SCOPED_TRACE(branch);
        ASSERT_TRUE(xml.enter(branch));
        xml.leave();
    }
    for (int i = 0; i < Master::kParts; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(xml.enterid("PART", i));
        EXPECT_EQ(i == 0, xml.getbool("enabled", i != 0));
        // minimal: a disabled part writes nothing but its switch
        EXPECT_EQ(i == 0, xml.enter("INSTRUMENT"));
        if (i == 0)
            xml.leave();
        xml.leave();
    }
    ASSERT_TRUE(xml.enter("SYSTEM_EFFECTS"));
    ASSERT_TRUE(xml.enterid("SYSTEM_EFFECT", 1));
    EXPECT_TRUE(xml.enterid("VOLUME", 15));
    xml.leave();
    EXPECT_FALSE(xml.enterid("SENDTO", 1)); // only to later effects
    EXPECT_TRUE(xml.enterid("SENDTO", 3));
}

TEST_F(MasterTest, ReadingClampsWhatTheArraysCannotHold)
{
    XMLwrapper xml;
    xml.openbranch("MASTER");
    xml.putint("volume", 300);
    xml.openbranchid("PART", 2);
    xml.putbool("enabled", 1);
    xml.putint("rcv_chn", 40);
    xml.putint("external_mode", 9);
    xml.closebranch();
    xml.openbranch("INSERTION_EFFECTS");
    xml.openbranchid("INSERTION_EFFECT", 1);
    xml.putint("part", 99);
    xml.closebranch();
    xml.openbranchid("INSERTION_EFFECT", 2);
    xml.putint("part", -7);
    xml.closebranch();
    xml.closebranch();
    xml.closebranch();
    ASSERT_TRUE(master->loadtext(xml.savestring().c_str()));
    EXPECT_EQ(127, master->volume);
    EXPECT_EQ(0, master->part[0]->enabled); // the reader switches part 0 off first
    EXPECT_EQ(1, master->part[2]->enabled);
    EXPECT_EQ(15, master->part[2]->rcv_chn);
    EXPECT_EQ(Part::kMaxExternalMode, master->part[2]->external_mode);
    EXPECT_EQ(15, master->insefxpart[1]);
    EXPECT_EQ(Master::kInsertMaster, master->insefxpart[2]);
}

TEST_F(MasterTest, EffectOfAnUnknownTypeLoadsAsNoEffectAndKeepsItsNumber)
{
    // A state whose system, insertion and part effects name types this build
    // does not have (as a newer version might write): each slot comes back
    // empty, not as the last type it knows.
    for (const char* type : {"9", "42", "127", "1000"}) {
        SCOPED_TRACE(type);
        Master source;
        source.sysefx[1]->selecteffect(8);
        source.insefx[2]->selecteffect(8);
        source.part[0]->partefx[3]->selecteffect(8);
        std::string text = source.savetext();
        const std::string from = "<par name=\"type\" value=\"8\"/>";
        const std::string to = std::string("<par name=\"type\" value=\"") + type + "\"/>";
        int replaced = 0;
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
            text.replace(at, from.size(), to);
            ++replaced;
        }
        ASSERT_EQ(3, replaced);

        master->sysefx[1]->selecteffect(2);
        master->insefx[2]->selecteffect(2);
        master->part[0]->partefx[3]->selecteffect(2);
        ASSERT_TRUE(master->loadtext(text.c_str()));
        EXPECT_EQ(0, master->sysefx[1]->effecttype());
        EXPECT_EQ(0, master->insefx[2]->effecttype());
        EXPECT_EQ(0, master->part[0]->partefx[3]->effecttype());
        EXPECT_EQ(nullptr, master->sysefx[1]->effect);
        EXPECT_EQ(nullptr, master->insefx[2]->effect);
        EXPECT_EQ(nullptr, master->part[0]->partefx[3]->effect);
        // Saved again, each slot keeps the number it was read with (the
        // reader's range ends at 127).
        const std::string kept = std::string("<par name=\"type\" value=\"") +
                                 (std::string(type) == "1000" ? "127" : type) + "\"/>";
        const std::string saved = master->savetext();
        int found = 0;
        for (size_t at = saved.find(kept); at != std::string::npos; at = saved.find(kept, at + 1))
            ++found;
        EXPECT_EQ(3, found);
    }
}

TEST_F(MasterTest, FilesRoundTripAndBadOnesChangeNothing)
{
    char dir[] = "/tmp/mrv-master-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    const std::string good = std::string(dir) + "/state.mvm";
    const std::string other = std::string(dir) + "/other.mvi";
    const std::string text = "not a document at all";

    master->setvolume(33);
    ASSERT_EQ(0, master->savefile(good.c_str()));
    Part p(&master->microtonal, master->fft.get(), &master->lockcell, 0, master.get());
    ASSERT_EQ(0, p.saveinstrument(other.c_str()));

    Master fresh;
    EXPECT_EQ(-1, fresh.loadfile((std::string(dir) + "/missing.mvm").c_str()));
    EXPECT_EQ(-10, fresh.loadfile(other.c_str()));
    EXPECT_FALSE(fresh.loadtext(text.c_str()));
    EXPECT_FALSE(fresh.loadtext(nullptr));
    EXPECT_EQ(80, fresh.volume);
    EXPECT_EQ(1, fresh.part[0]->enabled);

    EXPECT_EQ(0, fresh.loadfile(good.c_str()));
    EXPECT_EQ(33, fresh.volume);
    EXPECT_EQ(master->savetext(), fresh.savetext());
    std::remove(good.c_str());
    std::remove(other.c_str());
    rmdir(dir);
}

TEST_F(MasterTest, DefaultsUndoAWholeState)
{
    master->setvolume(10);
    master->setpartenabled(7, 1);
    master->setsysefxvol(7, 0, 50);
    master->insefxpart[0] = 7;
    master->busy = 1;
    master->setdefaults();
    EXPECT_EQ(80, master->volume);
    EXPECT_EQ(0, master->part[7]->enabled);
    EXPECT_EQ(0, master->sysefxvol[0][7]);
    EXPECT_EQ(Master::kInsertOff, master->insefxpart[0]);
    EXPECT_EQ(0, master->busy.load());
}

// --- recorder

std::vector<unsigned char> readfile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t u32(const std::vector<unsigned char>& b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | ((uint32_t)b[at + 3] << 24);
}

TEST_F(MasterTest, RecordingHoldsTheClippedOutputFromTheFirstNote)
{
    char dir[] = "/tmp/mrv-rec-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    const std::string file = std::string(dir) + "/take.wav";
    const int n = synth_buffer_size;

    ASSERT_EQ(Recorder::ready, master->recorder.preparefile(file.c_str(), false));
    master->recorder.start();
    // Armed, but nothing is written before the first note.
    pull(*master, 2 * n, n, 3.0f);
    EXPECT_EQ(0u, master->recorder.frameswritten());

    master->noteon(9, 60, 100); // channel 9: no enabled part, the note still counts
    const Pulled out = pull(*master, 5 * n, n, 3.0f);
    ASSERT_TRUE(master->recorder.stop());

    const std::vector<unsigned char> wav = readfile(file);
    ASSERT_GE(wav.size(), 44u);
    const uint32_t frames = u32(wav, 40) / 4;
    EXPECT_EQ(36 + 4 * frames, u32(wav, 4));
    EXPECT_EQ((uint32_t)synth_sample_rate, u32(wav, 24));
    EXPECT_EQ(44u + 4u * frames, wav.size());
    // The block pending when the note came was rendered before it: the
    // recording starts with the block after it.
    ASSERT_EQ((uint32_t)(5 * n), frames);
    int clipped = 0;
    for (uint32_t f = 0; f + n < frames; ++f) {
        const float expect = std::max(-1.0f, std::min(1.0f, out.l[f + n]));
        const int16_t s = (int16_t)(wav[44 + 4 * f] | (wav[45 + 4 * f] << 8));
        ASSERT_NEAR(expect * 32767.0f, (float)s, 1.0f) << f;
        clipped += std::fabs(out.l[f + n]) > 1.0f;
    }
    EXPECT_GT(clipped, 0);
    std::remove(file.c_str());
    rmdir(dir);
}

// ---------------------------------------------------------------------------
// Effects in the mix. Echo (type 2) is deterministic: a second slot of the
// same kind fed the same blocks gives the reference.

constexpr int kEcho = 2;

void makeecho(EffectMgr& fx)
{
    fx.selecteffect(kEcho);
    fx.setparam(2, 10); // a short delay, so that the repeats fall inside the test
}

// The part's output after its gains: the host input one block late, the
// right side inverted and scaled by the panning (the ramp from the gains'
// start values falls in block 0, which holds no input yet).
void partblock(int block, std::vector<float>& l, std::vector<float>& r)
{
    const int n = synth_buffer_size;
    for (int i = 0; i < n; ++i) {
        const long long t = (long long)block * n + i;
        l[(size_t)i] = block == 0 ? 0.0f : inputsample(t - n);
        r[(size_t)i] = block == 0 ? 0.0f : -kRightAt64 * inputsample(t - n);
    }
}

TEST_F(MasterTest, NrpnReachesTheEffectThatItsParameterHighNames)
{
    struct Case {
        const char* name;
        int parhi, parlo;
        int sysvalue[Master::kSystemEffects];
        int insvalue[Master::kInsertionEffects];
    };
    // Parameter 5 of every effect starts at 20; the message sets it to 64.
    const Case cases[] = {
        {"insertion 2", 8, 2, {20, 20, 20, 20}, {20, 20, 64, 20, 20, 20, 20, 20}},
        {"system 3", 4, 3, {20, 20, 20, 64}, {20, 20, 20, 20, 20, 20, 20, 20}},
        {"high 3", 3, 2, {20, 20, 20, 20}, {20, 20, 20, 20, 20, 20, 20, 20}},
        {"no insertion 8", 8, 8, {20, 20, 20, 20}, {20, 20, 20, 20, 20, 20, 20, 20}},
        {"no system 4", 4, 4, {20, 20, 20, 20}, {20, 20, 20, 20, 20, 20, 20, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Master m;
        for (auto& fx : m.sysefx) {
            fx->selecteffect(kEcho);
            fx->setparam(5, 20);
        }
        for (auto& fx : m.insefx) {
            fx->selecteffect(kEcho);
            fx->setparam(5, 20);
        }
        m.setcontroller(0, ctl_nrpnhi, c.parhi);
        m.setcontroller(0, ctl_nrpnlo, c.parlo);
        m.setcontroller(0, ctl_dataentryhi, 5);
        m.setcontroller(0, ctl_dataentrylo, 64);
        for (int i = 0; i < Master::kSystemEffects; ++i)
            EXPECT_EQ(c.sysvalue[i], m.sysefx[i]->getparam(5)) << "system " << i;
        for (int i = 0; i < Master::kInsertionEffects; ++i)
            EXPECT_EQ(c.insvalue[i], m.insefx[i]->getparam(5)) << "insertion " << i;
        // The parts' controllers never see the message.
        EXPECT_EQ(96, m.part[0]->volume);
    }
}

TEST_F(MasterTest, SystemEffectsTakeTheSendsAndAddTheirWetOutput)
{
    const int n = synth_buffer_size, blocks = 40;
    // Part 0 at unity into effect 0; effect 0 at unity into effect 2; effect
    // 1 has the part's send byte at 0 (gain 0.01, but skipped).
    for (int k : {0, 1, 2})
        makeecho(*master->sysefx[(size_t)k]);
    master->setsysefxvol(0, 0, 96);
    master->setsysefxvol(0, 1, 0);
    master->setsysefxsend(0, 2, 96);
    master->setvolume(96);
    const Pulled out = pull(*master, blocks * n, n);

    EffectMgr ref0(0, nullptr), ref2(0, nullptr);
    makeecho(ref0);
    makeecho(ref2);
    std::vector<float> pl((size_t)n), pr((size_t)n), bl((size_t)n), br((size_t)n);
    float wetpeak = 0.0f;
    for (int b = 0; b < blocks; ++b) {
        partblock(b, pl, pr);
        bl = pl, br = pr;
        ref0.process(bl.data(), br.data());
        std::vector<float> l2(ref0.wetleft, ref0.wetleft + n), r2(ref0.wetright, ref0.wetright + n);
        ref2.process(l2.data(), r2.data());
        for (int i = 0; i < n; ++i) {
            const size_t t = (size_t)(b * n + i);
            wetpeak = std::max(wetpeak, std::fabs(bl[(size_t)i]));
            const float l =
                pl[(size_t)i] + bl[(size_t)i] * ref0.outvolume() + l2[(size_t)i] * ref2.outvolume();
            const float r =
                pr[(size_t)i] + br[(size_t)i] * ref0.outvolume() + r2[(size_t)i] * ref2.outvolume();
            ASSERT_NEAR(l, out.l[t], 1e-5f) << t;
            ASSERT_NEAR(r, out.r[t], 1e-5f) << t;
        }
    }
    EXPECT_GT(wetpeak, 0.05f); // the repeats did arrive

    // Controller 120 on a channel without an enabled part still clears the
    // master's effects: with the input gone the output is silent at once.
    master->setcontroller(3, ctl_allsoundsoff, 0);
    const Pulled after = pull(*master, 4 * n, n, 0.0f);
    for (int t = n; t < 4 * n; ++t)
        ASSERT_NEAR(0.0f, after.l[(size_t)t], 1e-6f) << t;
}

TEST_F(MasterTest, InsertionEffectsActWhereTheyAreInserted)
{
    const int n = synth_buffer_size, blocks = 40;
    struct Case {
        const char* name;
        short where;
    };
    for (const Case& c : {Case{"off", Master::kInsertOff}, Case{"part 0", 0}, Case{"part 1 (disabled)", 1},
                          Case{"master output", Master::kInsertMaster}}) {
        SCOPED_TRACE(c.name);
        Master m;
        m.part[0]->external_mode = 1;
        makeecho(*m.insefx[3]);
        m.insefxpart[3] = c.where;
        const Pulled out = pull(m, blocks * n, n);

        EffectMgr ref(1, nullptr);
        makeecho(ref);
        std::vector<float> l((size_t)n), r((size_t)n);
        for (int b = 0; b < blocks; ++b) {
            if (c.where == 0) {
                // On the part: before its gains.
                for (int i = 0; i < n; ++i) {
                    const long long t = (long long)b * n + i;
                    l[(size_t)i] = b == 0 ? 0.0f : inputsample(t - n);
                    r[(size_t)i] = b == 0 ? 0.0f : -inputsample(t - n);
                }
                ref.process(l.data(), r.data());
                for (int i = 0; i < n; ++i)
                    r[(size_t)i] *= kRightAt64;
            } else {
                partblock(b, l, r);
                if (c.where == Master::kInsertMaster)
                    ref.process(l.data(), r.data());
            }
            for (int i = 0; i < n; ++i) {
                const size_t t = (size_t)(b * n + i);
                ASSERT_NEAR(l[(size_t)i] * kMasterGain80, out.l[t], 1e-5f) << t;
                ASSERT_NEAR(r[(size_t)i] * kMasterGain80, out.r[t], 1e-5f) << t;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Notes through a fresh Master: the default instrument of part 0.

struct Event {
    int at;            // sample time
    unsigned char key; // velocity 0 is a note-off
    unsigned char velocity;
};

// Pulls `total` samples in host blocks of at most `hostblock`, cut where an
// event falls so that each event reaches the Master at its sample, as a host
// that splits its blocks at event offsets does.
Pulled play(Master& m, int total, int hostblock, const std::vector<Event>& events = {})
{
    Pulled out;
    out.l.resize((size_t)total);
    out.r.resize((size_t)total);
    size_t next = 0;
    for (int done = 0; done < total;) {
        while (next < events.size() && events[next].at <= done) {
            m.noteon(0, events[next].key, events[next].velocity);
            ++next;
        }
        int c = std::min(hostblock, total - done);
        if (next < events.size())
            c = std::min(c, events[next].at - done);
        float* outs[2] = {out.l.data() + done, out.r.data() + done};
        m.pullsamples(c, synth_sample_rate, outs);
        done += c;
    }
    return out;
}

// Frequency from the rising zero crossings of [from, to), interpolated.
float crossingfrequency(const std::vector<float>& x, int from, int to)
{
    double first = -1.0, last = -1.0;
    int count = 0;
    for (int i = from + 1; i < to; ++i)
        if (x[(size_t)i - 1] < 0.0f && x[(size_t)i] >= 0.0f) {
            const double t = i - 1 + x[(size_t)i - 1] / (double)(x[(size_t)i - 1] - x[(size_t)i]);
            if (first < 0.0)
                first = t;
            last = t;
            ++count;
        }
    if (count < 2)
        return 0.0f;
    return (float)((count - 1) * synth_sample_rate / (last - first));
}

float peak(const std::vector<float>& x, int from, int to)
{
    float p = 0.0f;
    for (int i = from; i < to; ++i)
        p = std::max(p, std::fabs(x[(size_t)i]));
    return p;
}

class MasterNoteTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        allocprocessbuffers();
        // Notes draw their phases and panning from the generator: every
        // Master of a test starts from the same state.
        mrv::seedRandom(1);
        master = std::make_unique<Master>();
    }
    std::unique_ptr<Master> master;
};

TEST_F(MasterNoteTest, KeySixtyNinePlaysFourHundredFortyHertzWithPartAndMasterGains)
{
    const int total = synth_sample_rate / 2;
    const Pulled out = play(*master, total, 333, {{0, 69, 127}});
    const int from = total / 5;
    EXPECT_NEAR(440.0f, crossingfrequency(out.l, from, total), 0.5f);
    ASSERT_GT(peak(out.l, from, total), 0.01f);
    // Part panning 64 leaves the left side whole and gives the right
    // (1 - 64/127) * 2 of it.
    for (int t = from; t < total; ++t)
        ASSERT_NEAR(kRightAt64 * out.l[(size_t)t], out.r[(size_t)t], 1e-6f) << t;

    // The same note at master volume 96 (unity) against the default 80.
    mrv::seedRandom(1);
    Master unity;
    unity.setvolume(96);
    const Pulled ref = play(unity, total, 333, {{0, 69, 127}});
    for (int t = from; t < total; ++t)
        ASSERT_NEAR(kMasterGain80 * ref.l[(size_t)t], out.l[(size_t)t], 1e-6f) << t;
}

TEST_F(MasterNoteTest, VelocityZeroReleasesAndTheFinishedNoteFreesItsSlot)
{
    Part& p = *master->part[0];
    master->noteon(0, 69, 127);
    ASSERT_EQ(1, p.activenotes());
    play(*master, 4 * synth_buffer_size, 256);
    master->noteon(0, 69, 0);
    ASSERT_EQ(NoteSlot::released, p.slots[0].status);
    ASSERT_EQ(1, p.activenotes()); // still sounding its release

    // The release of the default envelope is well below five seconds.
    int blocks = 0;
    while (p.slots[0].status != NoteSlot::free && blocks < 5 * synth_sample_rate / synth_buffer_size) {
        play(*master, synth_buffer_size, synth_buffer_size);
        ++blocks;
    }
    EXPECT_EQ(NoteSlot::free, p.slots[0].status);
    EXPECT_EQ(-1, p.slots[0].note);
    EXPECT_EQ(0, p.activenotes());
    const Pulled after = play(*master, 2 * synth_buffer_size, 256);
    EXPECT_LT(peak(after.l, 0, 2 * synth_buffer_size), 1e-6f);
}

TEST_F(MasterNoteTest, HostBlockSizeDoesNotChangeTheNotes)
{
    const std::vector<Event> events = {
        {0, 69, 127}, {3000, 72, 90}, {7001, 69, 0}, {9000, 76, 64}, {14000, 72, 0}};
    const int total = 20000;
    const Pulled ref = play(*master, total, 1, events);
    ASSERT_GT(peak(ref.l, 0, total), 0.01f);
    for (int hostblock : {100, 512}) {
        SCOPED_TRACE(hostblock);
        mrv::seedRandom(1);
        Master m;
        const Pulled out = play(m, total, hostblock, events);
        ASSERT_EQ(ref.l, out.l);
        ASSERT_EQ(ref.r, out.r);
    }
}

TEST_F(MasterNoteTest, DrumModeTunesByKeyWhateverShiftAndScaleSay)
{
    Part& p = *master->part[0];
    p.key_shift = 71;        // seven semitones up
    master->setkeyshift(60); // four down
    master->microtonal.a_freq = 415.0f;
    const int total = synth_sample_rate / 2, from = total / 5;
    {
        const Pulled out = play(*master, total, 256, {{0, 69, 127}});
        EXPECT_NEAR(415.0f * std::pow(2.0f, 3.0f / 12.0f), crossingfrequency(out.l, from, total), 0.5f);
    }
    master->noteon(0, 69, 0);
    p.drum_mode = 1;
    play(*master, synth_sample_rate / 2, 256); // let the first note go
    struct Case {
        unsigned char key;
        float hz;
    };
    for (const Case& c : {Case{69, 440.0f}, Case{81, 880.0f}, Case{60, 261.6256f}}) {
        SCOPED_TRACE((int)c.key);
        const Pulled out = play(*master, total, 256, {{0, c.key, 127}});
        EXPECT_NEAR(c.hz, crossingfrequency(out.l, from, total), 0.5f);
        master->noteon(0, c.key, 0);
        play(*master, synth_sample_rate / 2, 256);
    }
}

TEST_F(MasterNoteTest, LegatoGlidesTheSoundingNoteToTheNewKeyWithoutANewOne)
{
    Part& p = *master->part[0];
    p.poly_mode = 0;
    p.legato_mode = 1;
    const int half = synth_sample_rate / 2;
    const Pulled out = play(*master, 2 * half, 256, {{0, 69, 127}, {half, 76, 127}});
    EXPECT_EQ(2, p.activenotes()); // the note and its silent twin, no more
    EXPECT_NEAR(440.0f, crossingfrequency(out.l, half / 4, half), 0.5f);
    EXPECT_NEAR(440.0f * std::pow(2.0f, 7.0f / 12.0f), crossingfrequency(out.l, half + half / 4, 2 * half),
                0.5f);
    // The 5 ms cross-fade between the two lines: the level is the sustained
    // one on both sides of it and it never drops out for longer.
    const float before = peak(out.l, half / 2, half);
    const float after = peak(out.l, half + half / 2, 2 * half);
    EXPECT_NEAR(before, after, 0.1f * before);
    const int fade = synth_sample_rate / 100;
    for (int t = half; t + fade < 2 * half; t += fade)
        ASSERT_GT(peak(out.l, t, t + 2 * fade), 0.1f * before) << t;
}

// Power of x[from, to) at `hz` (Goertzel).
double power(const std::vector<float>& x, int from, int to, double hz)
{
    const double w = 2.0 * M_PI * hz / synth_sample_rate, c = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (int i = from; i < to; ++i) {
        const double s0 = x[(size_t)i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

TEST_F(MasterNoteTest, SubtractiveAndWavetableNotesSoundThroughThePart)
{
    struct Case {
        const char* name;
        bool sub, pad;
    };
    for (const Case& c : {Case{"subtractive", true, false}, Case{"wavetable", false, true}}) {
        SCOPED_TRACE(c.name);
        mrv::seedRandom(1);
        Master m;
        InstrumentKitItem& item = m.part[0]->kit[0];
        item.add_enabled = 0;
        item.sub_enabled = c.sub ? 1 : 0;
        item.pad_enabled = c.pad ? 1 : 0;
        // The wavetable engine plays only samples built on request, as
        // after a load.
        m.applyparams();
        const int total = synth_sample_rate / 2, from = total / 5;
        const Pulled out = play(m, total, 256, {{0, 69, 127}});
        EXPECT_EQ(1, m.part[0]->activenotes());
        const double at = power(out.l, from, total, 440.0);
        EXPECT_GT(at, 1.0);
        // The fundamental stands well above its neighbours a fourth away.
        for (double hz : {330.0, 587.3})
            EXPECT_GT(at, 20.0 * power(out.l, from, total, hz)) << hz;
        EXPECT_GT(at, 20.0 * power(out.r, from, total, 587.3));

        m.noteon(0, 69, 0);
        for (int b = 0;
             b < 10 * synth_sample_rate / synth_buffer_size && m.part[0]->slots[0].status != NoteSlot::free;
             ++b)
            play(m, synth_buffer_size, synth_buffer_size);
        EXPECT_EQ(0, m.part[0]->activenotes());
        EXPECT_EQ(NoteSlot::free, m.part[0]->slots[0].status);
    }
}

// ---------------------------------------------------------------------------
// Edge tunings and edge pitches: what the windows and files allow must neither
// poison the mix nor hold the note slots.

bool finite(const Pulled& p)
{
    for (size_t i = 0; i < p.l.size(); ++i)
        if (!std::isfinite(p.l[i]) || !std::isfinite(p.r[i]))
            return false;
    return true;
}

enum class EdgeTuning { invertedOctaveOfEight, scalaHugeDegree };
enum class EdgeEngine { subtractive, additivePhaseModulation };

void setedgetuning(Master& m, EdgeTuning tuning)
{
    Microtonal& t = m.microtonal;
    if (tuning == EdgeTuning::invertedOctaveOfEight) {
        // One degree of 8/1, mirrored, with the master shift 64 degrees down:
        // 8^51 overflows while 8^-64 underflows.
        ASSERT_EQ(-1, t.parsetunings("8/1"));
        t.enabled = 1;
        t.invert_up_down = 1;
        m.setkeyshift(0);
        return;
    }
    // A Scala scale of one 150000-cent degree with a keyboard map whose
    // reference key sits nine mapped keys above the middle note.
    const std::string scl = ::testing::TempDir() + "mrv_master_huge.scl";
    const std::string kbm = ::testing::TempDir() + "mrv_master_huge.kbm";
    std::ofstream(scl) << "! huge\nOne degree far beyond hearing\n1\n150000.0\n";
    std::ofstream(kbm) << "! map\n1\n0\n127\n60\n69\n440.0\n1\n0\n";
    ASSERT_EQ(0, t.loadscalafile(scl.c_str()));
    ASSERT_EQ(0, t.loadkeymapfile(kbm.c_str()));
    t.enabled = 1;
    std::remove(scl.c_str());
    std::remove(kbm.c_str());
}

TEST_F(MasterNoteTest, NoteWithoutAFiniteFrequencyStartsNothingAndLeavesTheMixClean)
{
    struct Case {
        const char* name;
        EdgeTuning tuning;
        EdgeEngine engine;
        unsigned char key;
    };
    const Case cases[] = {
        {"8/1 inverted, subtractive", EdgeTuning::invertedOctaveOfEight, EdgeEngine::subtractive, 0},
        {"8/1 inverted, additive PM", EdgeTuning::invertedOctaveOfEight, EdgeEngine::additivePhaseModulation,
         0},
        {"Scala 150000 cents, subtractive", EdgeTuning::scalaHugeDegree, EdgeEngine::subtractive, 100},
        {"Scala 150000 cents, additive PM", EdgeTuning::scalaHugeDegree, EdgeEngine::additivePhaseModulation,
         100},
    };
    const int n = synth_buffer_size, fifth = synth_sample_rate / 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mrv::seedRandom(1);
        Master m;
        Part& p = *m.part[0];
        InstrumentKitItem& item = p.kit[0];
        if (c.engine == EdgeEngine::subtractive) {
            item.add_enabled = 0;
            item.sub_enabled = 1;
        } else {
            ADvoiceParameters& v = item.addsynth->voice[0];
            v.fm_enabled = 3; // phase modulation
            v.fm_volume = 127;
        }
        m.sysefx[0]->selecteffect(1); // Reverb
        m.setsysefxvol(0, 0, 127);
        m.setcontroller(0, ctl_portamento, 127);

        // A normal note first, so that portamento has a note to glide from.
        Pulled out = play(m, fifth, n, {{0, 69, 127}, {fifth / 2, 69, 0}});
        ASSERT_TRUE(finite(out));

        setedgetuning(m, c.tuning);
        const float hz = m.microtonal.notefrequency(c.key, p.key_shift + m.key_shift - 128);
        ASSERT_FALSE(std::isfinite(hz) && hz > 0.0f) << hz;
        out = play(m, fifth, n, {{0, c.key, 127}});
        EXPECT_TRUE(finite(out));
        m.noteon(0, c.key, 0);
        m.setcontroller(0, ctl_allnotesoff, 0);
        out = play(m, fifth, n);
        EXPECT_TRUE(finite(out));
        EXPECT_TRUE(std::isfinite(p.oldfreq));

        // Back to the plain tuning: the next note glides from the first one
        // and sounds at its own pitch once the glide is over.
        m.microtonal.setdefaults();
        m.setkeyshift(64);
        out = play(m, synth_sample_rate, n, {{0, 76, 127}});
        EXPECT_TRUE(finite(out));
        EXPECT_GT(peak(out.l, synth_sample_rate / 2, synth_sample_rate), 0.01f);
        if (c.engine == EdgeEngine::subtractive) {
            EXPECT_GT(power(out.l, synth_sample_rate / 2, synth_sample_rate, 659.26),
                      20.0 * power(out.l, synth_sample_rate / 2, synth_sample_rate, 587.3));
        }
    }
}

TEST_F(MasterNoteTest, NotesFarOutsideHearingStillFinishAndFreeTheirSlots)
{
    struct Case {
        const char* name;
        unsigned char partshift, mastershift; // 128 is each counter's +64
        const char* scale;                    // null: twelve-tone
        unsigned char firstkey;
    };
    const Case cases[] = {
        // Tens of megahertz, where the stretched release segments last
        // minutes.
        {"both key shifts at the top", 128, 128, nullptr, 120},
        // One 8/1 degree per octave: keys 24..31 sit between 1e-38 and
        // 1e-32 Hz, where the stretch overflows the float.
        {"octaves of 8/1, low keys", 64, 64, "8/1", 24},
    };
    const int n = synth_buffer_size;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mrv::seedRandom(1);
        Master m;
        Part& p = *m.part[0];
        p.key_shift = c.partshift;
        m.setkeyshift(c.mastershift);
        if (c.scale) {
            ASSERT_EQ(-1, m.microtonal.parsetunings(c.scale));
            m.microtonal.enabled = 1;
        }
        for (int i = 0; i < 70; ++i) {
            const unsigned char key = (unsigned char)(c.firstkey + i % 8);
            ASSERT_GT(m.microtonal.notefrequency(key, c.partshift + c.mastershift - 128), 0.0f);
            play(m, n, n, {{0, key, 127}, {n / 2, key, 0}});
        }
        play(m, 3 * synth_sample_rate, n);
        int held = 0;
        for (const NoteSlot& s : p.slots)
            held += s.status != NoteSlot::free;
        EXPECT_EQ(0, held);
        EXPECT_EQ(0, p.activenotes());

        p.key_shift = 64;
        m.setkeyshift(64);
        m.microtonal.setdefaults();
        const Pulled out = play(m, synth_sample_rate / 2, n, {{0, 69, 127}});
        EXPECT_EQ(1, p.activenotes());
        EXPECT_NEAR(440.0f, crossingfrequency(out.l, synth_sample_rate / 10, synth_sample_rate / 2), 0.5f);
    }
}

} // namespace
