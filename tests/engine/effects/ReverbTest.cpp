// Reverb: line lengths, decay and gains read off impulse responses; the
// initial delay, filters, clearing, presets, readbacks and the parameter
// sweep for finite, denormal-free output. The comb and all-pass topology
// makes an impulse response sparse: with no filter or diffuser in the way,
// the only non-zero samples before the second pass through the shortest
// comb lie at one comb length plus any sum of all-pass lengths.

#include "engine/effects/Reverb.h"

#include "engine/core/Util.h"
#include "engine/core/globals.h"
#include "engine/effects/EffectMgr.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kN = 256;

// Parameter numbers.
constexpr int kVolume = 0, kPan = 1, kTime = 2, kIdelay = 3, kIdelayfb = 4, kLpf = 7, kHpf = 8, kDamp = 9,
              kType = 10, kRoom = 11, kBandwidth = 12;

class ReverbTest : public ::testing::Test {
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
        std::vector<float> wl, wr;
        Reverb fx;
    };

    // A plain tank: no initial delay, no filters, no damping, comb tunings.
    static void plain(Reverb& fx, int room = 64)
    {
        fx.setparam(kIdelay, 0);
        fx.setparam(kLpf, 127);
        fx.setparam(kHpf, 0);
        fx.setparam(kDamp, 64);
        fx.setparam(kType, 1);
        fx.setparam(kRoom, room);
    }

    // The wet response to a unit impulse on both inputs, `total` samples.
    static void impulse(Rig& rig, int total, std::vector<float>& l, std::vector<float>& r)
    {
        l.assign(0, 0.0f);
        r.assign(0, 0.0f);
        std::vector<float> inl(kN), inr(kN);
        for (int at = 0; at < total; at += kN) {
            std::fill(inl.begin(), inl.end(), 0.0f);
            std::fill(inr.begin(), inr.end(), 0.0f);
            if (at == 0)
                inl[0] = inr[0] = 1.0f;
            std::fill(rig.wl.begin(), rig.wl.end(), 0.0f);
            std::fill(rig.wr.begin(), rig.wr.end(), 0.0f);
            rig.fx.process(inl.data(), inr.data());
            l.insert(l.end(), rig.wl.begin(), rig.wl.end());
            r.insert(r.end(), rig.wr.begin(), rig.wr.end());
        }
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

// Arrival times below `limit`: one comb length plus any sum of all-pass
// lengths (each all-pass passes an impulse at once and after every
// multiple of its length).
std::set<int> arrivals(const std::vector<int>& combs, const std::vector<int>& allpasses, int limit)
{
    std::set<int> sums = {0};
    for (int a : allpasses) {
        std::set<int> next;
        for (int s : sums)
            for (int t = s; t < limit; t += a)
                next.insert(t);
        sums = next;
    }
    std::set<int> out;
    for (int c : combs)
        for (int s : sums)
            if (c + s < limit)
                out.insert(c + s);
    return out;
}

std::set<int> nonzeros(const std::vector<float>& v, int limit)
{
    std::set<int> out;
    for (int i = 0; i < limit && i < (int)v.size(); ++i)
        if (v[i] != 0.0f)
            out.insert(i);
    return out;
}

TEST_F(ReverbTest, CombAndAllpassLengthsShowInTheImpulseResponse)
{
    struct Case {
        int rate;
        int room;
        std::vector<int> leftcombs, leftallpasses;
    };
    // Room 64 at 44.1 kHz holds the tunings themselves; the right side is
    // 23 samples longer. The others scale by 10^((room-64)/64), doubled
    // above 64, and by rate/44100.
    auto scaled = [](const std::vector<int>& tunings, float scale, int extra, int rate) {
        std::vector<int> out;
        for (int t : tunings)
            out.push_back(std::max(10, (int)((t * scale + extra) * (rate / 44100.0f))));
        return out;
    };
    const std::vector<int> combs = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    const std::vector<int> allpasses = {225, 341, 441, 556};
    for (const Case& c : {Case{44100, 64, combs, allpasses}, Case{48000, 64, {}, {}}, Case{44100, 40, {}, {}},
                          Case{22050, 100, {}, {}}, Case{96000, 1, {}, {}}}) {
        SCOPED_TRACE("rate " + std::to_string(c.rate) + " room " + std::to_string(c.room));
        synth_sample_rate = c.rate;
        float r = (c.room - 64) / 64.0f;
        if (r > 0)
            r *= 2.0f;
        const float scale = std::pow(10.0f, r);
        const auto lc = scaled(combs, scale, 0, c.rate), la = scaled(allpasses, scale, 0, c.rate);
        const auto rc = scaled(combs, scale, 23, c.rate), ra = scaled(allpasses, scale, 23, c.rate);
        if (!c.leftcombs.empty()) {
            EXPECT_EQ(lc, c.leftcombs);
            EXPECT_EQ(la, c.leftallpasses);
            EXPECT_EQ(ra, (std::vector<int>{248, 364, 464, 579}));
        }

        Rig rig(true);
        plain(rig.fx, c.room);
        std::vector<float> l, r2;
        const int leftlimit = 2 * lc[0], rightlimit = 2 * rc[0];
        impulse(rig, rightlimit + kN, l, r2);
        EXPECT_EQ(nonzeros(l, leftlimit), arrivals(lc, la, leftlimit));
        EXPECT_EQ(nonzeros(r2, rightlimit), arrivals(rc, ra, rightlimit));
    }
}

TEST_F(ReverbTest, FirstArrivalCarriesTheDecayPerPassAndThePanning)
{
    // The first arrival has been through comb 0 (8 on the right) once and
    // through four all-passes at their direct gain -0.7. One pass of a comb
    // of L samples loses L/SR/t of 60 dB, t = 60^(v/127) - 0.97 s. Damping
    // d scales the first pass by 1 - d; the insertion gain is 2/8, sharing
    // the sum of eight combs with panning p on the left and 1 - p right.
    struct Case {
        int time, damp, pan;
    };
    for (const Case c : {Case{0, 64, 64}, Case{30, 64, 64}, Case{64, 64, 0}, Case{127, 64, 127},
                         Case{64, 100, 64}, Case{64, 127, 90}}) {
        SCOPED_TRACE("time " + std::to_string(c.time) + " damp " + std::to_string(c.damp) + " pan " +
                     std::to_string(c.pan));
        Rig rig(true);
        plain(rig.fx);
        rig.fx.setparam(kTime, c.time);
        rig.fx.setparam(kDamp, c.damp);
        rig.fx.setparam(kPan, c.pan);
        std::vector<float> l, r;
        impulse(rig, 1200, l, r);

        const double t = std::pow(60.0, c.time / 127.0) - 0.97;
        const double d = c.damp == 64 ? 0.0 : std::pow((c.damp - 64) / 64.1, 2.0);
        const double p = c.pan / 127.0;
        auto pass = [&](int length) { return -std::exp(length / 44100.0 * std::log(0.001) / t) * (1.0 - d); };
        const double allpass = std::pow(-0.7, 4.0);
        EXPECT_EQ(firstnonzero(l), c.pan == 0 ? -1 : 1116);
        EXPECT_NEAR(l[1116], pass(1116) * allpass * p * 2.0 / 8.0, 1e-6);
        EXPECT_EQ(firstnonzero(r), c.pan == 127 ? -1 : 1139);
        EXPECT_NEAR(r[1139], pass(1139) * allpass * (1.0 - p) * 2.0 / 8.0, 1e-6);
    }
}

TEST_F(ReverbTest, SystemSlotHasSendLevelsAndNoInsertionGain)
{
    struct Case {
        int volume;
        float outvolume;
    };
    for (const Case c : {Case{0, 0.04f}, Case{64, 4.0f * std::pow(0.01f, 63.0f / 127.0f)}, Case{127, 4.0f}}) {
        SCOPED_TRACE("volume " + std::to_string(c.volume));
        Rig sys(false), ins(true);
        for (Rig* rig : {&sys, &ins}) {
            plain(rig->fx);
            rig->fx.setparam(kVolume, c.volume);
        }
        EXPECT_NEAR(sys.fx.outvolume, c.outvolume, 1e-5f);
        EXPECT_EQ(sys.fx.volume, 1.0f);
        EXPECT_NEAR(ins.fx.volume, c.volume / 127.0f, 1e-6f);
        EXPECT_EQ(ins.fx.outvolume, ins.fx.volume);

        std::vector<float> sl, sr, il, ir;
        impulse(sys, 1200, sl, sr);
        impulse(ins, 1200, il, ir);
        EXPECT_NE(sl[1116], 0.0f);
        if (c.volume == 0) {
            EXPECT_EQ(firstnonzero(il), -1); // a silent insertion reverb does nothing
        } else {
            EXPECT_NEAR(il[1116], 2.0f * sl[1116], 1e-7f);
        }
    }
}

TEST_F(ReverbTest, InitialDelayPostponesTheFirstArrival)
{
    // (50 v/127)^2 - 1 ms, none until the line would be 2 samples long.
    struct Case {
        int value;
        int delay;
    };
    for (const Case c : {Case{0, 0}, Case{2, 0}, Case{3, 17}, Case{20, 2690}, Case{127, 110205}}) {
        SCOPED_TRACE("initial delay " + std::to_string(c.value));
        Rig rig(true);
        plain(rig.fx);
        rig.fx.setparam(kIdelay, c.value);
        rig.fx.setparam(kIdelayfb, 0);
        std::vector<float> l, r;
        impulse(rig, c.delay + 1200, l, r);
        EXPECT_EQ(firstnonzero(l), 1116 + c.delay);
        EXPECT_EQ(firstnonzero(r), 1139 + c.delay);
    }
}

TEST_F(ReverbTest, FiltersComeAndGoAtTheEndsOfTheirRanges)
{
    // A filter smears the arrival into the samples after it; at low-pass
    // 127 and high-pass 0 there is no filter and the arrival is one sample.
    struct Case {
        int lpf, hpf;
        bool filtered;
    };
    Rig rig(true);
    plain(rig.fx);
    for (const Case c : {Case{120, 0, true}, Case{127, 0, false}, Case{127, 1, true}, Case{127, 0, false},
                         Case{60, 90, true}, Case{127, 0, false}}) {
        SCOPED_TRACE("lpf " + std::to_string(c.lpf) + " hpf " + std::to_string(c.hpf));
        rig.fx.setparam(kLpf, c.lpf);
        rig.fx.setparam(kHpf, c.hpf);
        rig.fx.clear();
        std::vector<float> l, r;
        impulse(rig, 1200, l, r);
        EXPECT_EQ(l[1117] != 0.0f, c.filtered);
        EXPECT_EQ(rig.fx.getparam(kLpf), c.lpf);
        EXPECT_EQ(rig.fx.getparam(kHpf), c.hpf);
    }
}

TEST_F(ReverbTest, LimitedParametersReadBackAsStored)
{
    struct Case {
        int npar, value, stored;
    };
    Rig rig(true);
    for (const Case c :
         {Case{kRoom, 0, 64}, Case{kRoom, 1, 1}, Case{kDamp, 10, 64}, Case{kDamp, 63, 64},
          Case{kDamp, 65, 65}, Case{kType, 7, 2}, Case{kType, 3, 2}, Case{kType, 0, 0}, Case{5, 99, 0},
          Case{6, 99, 0}, Case{13, 99, 0}, Case{-1, 99, 0}, Case{127, 99, 0}, Case{kBandwidth, 90, 90}}) {
        SCOPED_TRACE("parameter " + std::to_string(c.npar) + " = " + std::to_string(c.value));
        rig.fx.setparam(c.npar, c.value);
        EXPECT_EQ(rig.fx.getparam(c.npar), c.stored);
    }
}

TEST_F(ReverbTest, SilentInsertionReverbWritesNothingAndForgetsItsTail)
{
    // Also with the diffuser, whose line would otherwise refill the combs.
    for (int type : {1, 2}) {
        SCOPED_TRACE("type " + std::to_string(type));
        Rig rig(true);
        rig.fx.setparam(kType, type);
        rig.fx.setparam(kIdelay, 60);
        rig.fx.setparam(kLpf, 100);
        rig.fx.setparam(kHpf, 20);
        std::vector<float> inl(kN), inr(kN);
        for (int b = 0; b < 20; ++b) {
            for (int i = 0; i < kN; ++i)
                inl[i] = inr[i] = mrv::random() / 16384.0f - 1.0f;
            rig.fx.process(inl.data(), inr.data());
        }
        rig.fx.setparam(kVolume, 0);
        std::fill(rig.wl.begin(), rig.wl.end(), 9.0f);
        rig.fx.process(inl.data(), inr.data());
        for (float s : rig.wl)
            ASSERT_EQ(s, 9.0f);

        rig.fx.setparam(kVolume, 64);
        std::fill(inl.begin(), inl.end(), 0.0f);
        std::fill(inr.begin(), inr.end(), 0.0f);
        for (int b = 0; b < 400; ++b) { // past the longest initial delay
            rig.fx.process(inl.data(), inr.data());
            for (int i = 0; i < kN; ++i) {
                ASSERT_EQ(rig.wl[i], 0.0f) << "block " << b;
                ASSERT_EQ(rig.wr[i], 0.0f) << "block " << b;
            }
        }
    }
}

TEST_F(ReverbTest, PresetsSetTheirRowsAndHalveTheInsertionVolume)
{
    struct Case {
        int preset;
        std::vector<int> row; // parameters 0..12 as a system slot stores them
    };
    for (const Case& c : {Case{0, {80, 64, 63, 24, 0, 0, 0, 85, 5, 83, 1, 64, 20}},
                          Case{8, {85, 80, 84, 20, 42, 0, 0, 51, 0, 78, 1, 105, 20}},
                          Case{12, {90, 64, 111, 30, 0, 0, 0, 114, 90, 74, 1, 80, 20}},
                          Case{200, {90, 64, 111, 30, 0, 0, 0, 114, 90, 74, 1, 80, 20}}}) {
        for (bool insertion : {false, true}) {
            SCOPED_TRACE("preset " + std::to_string(c.preset) + (insertion ? " insertion" : " system"));
            Rig rig(insertion);
            rig.fx.selectpreset((unsigned char)c.preset);
            EXPECT_EQ(rig.fx.preset, std::min(c.preset, 12));
            for (int n = 0; n < 13; ++n) {
                const int expect = (n == 0 && insertion) ? c.row[0] / 2 : c.row[n];
                EXPECT_EQ(rig.fx.getparam(n), expect) << "parameter " << n;
            }
        }
    }
}

TEST_F(ReverbTest, DiffuserTakesTheBandwidthAndDensifiesTheResponse)
{
    Rig rig(true);
    plain(rig.fx);
    std::vector<float> l, r;
    impulse(rig, 2400, l, r);
    const size_t sparse = nonzeros(l, 2232).size();

    ::testing::internal::CaptureStdout();
    rig.fx.setparam(kType, 2);
    rig.fx.setparam(kBandwidth, 127); // (127/127)^2 * 200 cents
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("bandwidth 200\n"), std::string::npos) << printed;

    impulse(rig, 2400, l, r);
    EXPECT_GT(nonzeros(l, 2400).size(), 2 * sparse);
    for (float s : l)
        ASSERT_TRUE(std::isfinite(s));
}

// Loud noise, then silence: every output sample finite, and in silence
// either 0 or a normal number.
void expectsane(Reverb& fx, std::vector<float>& wl, std::vector<float>& wr, int loudblocks, int silentblocks)
{
    std::vector<float> inl(kN), inr(kN);
    for (int b = 0; b < loudblocks + silentblocks; ++b) {
        const bool loud = b < loudblocks;
        for (int i = 0; i < kN; ++i) {
            inl[i] = loud ? (mrv::random() & 1 ? 1.0f : -1.0f) : 0.0f;
            inr[i] = loud ? -inl[i] : 0.0f;
        }
        std::fill(wl.begin(), wl.end(), 0.0f);
        std::fill(wr.begin(), wr.end(), 0.0f);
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

TEST_F(ReverbTest, EveryParameterValueOfEveryPresetGivesFiniteOutput)
{
    for (int preset = 0; preset < Reverb::kPresets; ++preset) {
        Rig rig(true);
        for (int npar = 0; npar < Reverb::kParams; ++npar) {
            rig.fx.selectpreset((unsigned char)preset);
            for (int v = 0; v <= 127; ++v) {
                SCOPED_TRACE("preset " + std::to_string(preset) + " parameter " + std::to_string(npar) +
                             " = " + std::to_string(v));
                rig.fx.setparam(npar, (unsigned char)v);
                expectsane(rig.fx, rig.wl, rig.wr, 1, 1);
                if (HasFatalFailure())
                    return;
            }
        }
    }
}

TEST_F(ReverbTest, FeedbackDecaysToZeroWithoutDenormals)
{
    // Short decays and the initial delay's own feedback at its maximum run
    // down by hundreds of dB within the test.
    struct Case {
        int type, idelay, idelayfb, lpf, hpf, damp;
    };
    for (const Case c :
         {Case{1, 0, 0, 127, 0, 64}, Case{0, 3, 127, 127, 0, 127}, Case{2, 0, 0, 40, 60, 100}}) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " initial delay feedback " +
                     std::to_string(c.idelayfb));
        Rig rig(true);
        rig.fx.setparam(kType, c.type);
        rig.fx.setparam(kTime, 0);
        rig.fx.setparam(kIdelay, c.idelay);
        rig.fx.setparam(kIdelayfb, c.idelayfb);
        rig.fx.setparam(kLpf, c.lpf);
        rig.fx.setparam(kHpf, c.hpf);
        rig.fx.setparam(kDamp, c.damp);
        expectsane(rig.fx, rig.wl, rig.wr, 4, 1200);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(rig.wl[kN - 1], 0.0f);
        EXPECT_EQ(rig.wr[kN - 1], 0.0f);
    }
}

TEST_F(ReverbTest, SlotMakesAReverbAtItsFirstPreset)
{
    for (int insertion : {1, 0}) {
        SCOPED_TRACE(insertion ? "insertion" : "system");
        EffectMgr slot(insertion, nullptr);
        slot.selecteffect(1);
        ASSERT_NE(dynamic_cast<Reverb*>(slot.effect.get()), nullptr);
        EXPECT_EQ(slot.presetindex(), 0);
        EXPECT_EQ(slot.getparam(0), insertion ? 40 : 80);
        EXPECT_EQ(slot.getparam(2), 63);
        std::vector<float> l(kN, 0.5f), r(kN, -0.25f);
        for (int b = 0; b < 8; ++b) {
            slot.process(l.data(), r.data());
            for (int i = 0; i < kN; ++i)
                ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i]));
        }
    }
}

TEST_F(ReverbTest, BytesAbove127ActAs127)
{
    // A learned control whose stored range reaches past 127 sends such
    // bytes. At 255 the room size asked for lines of billions of samples,
    // and the damping and the initial delay's feedback went above unity.
    for (int npar = 0; npar < Reverb::kParams; ++npar)
        for (int big : {128, 255}) {
            SCOPED_TRACE("parameter " + std::to_string(npar) + " = " + std::to_string(big));
            std::vector<float> out[2];
            int stored[2];
            for (int run = 0; run < 2; ++run) {
                mrv::seedRandom(1);
                Rig rig(true);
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
