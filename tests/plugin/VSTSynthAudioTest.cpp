// What the host hears from the real library: the first note of a fresh
// instance, rates far below the usual ones, and host input taken by a part.

#include "tests/plugin/PluginLibrary.h"
#include "tests/tools/ZeroCrossings.h"
#include "tools/PluginModule.h"
#include "tools/VstHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace mrv::host;

namespace {

using mrvtest::plugin;

using mrvtest::Running;

// `frames` of output pair 0 in host blocks of `block`.
std::vector<float> renderleft(VstHost& host, int frames, int block)
{
    std::vector<float> out;
    for (int done = 0; done < frames; done += block) {
        const int n = std::min(block, frames - done);
        host.processReplacing(n);
        out.insert(out.end(), host.output(0), host.output(0) + n);
    }
    return out;
}

float largeststep(const std::vector<float>& x, size_t from, size_t to)
{
    float s = 0.0f;
    for (size_t i = std::max<size_t>(from, 1); i < to && i < x.size(); ++i)
        s = std::max(s, std::fabs(x[i] - x[i - 1]));
    return s;
}

// The first note of an instance starts in the block it was sent in, with the
// fade-in every later note has: a deferred fade of the instance's start used
// to wipe its first block and leave it starting at full level after it.
TEST(VSTSynthAudio, FirstNoteOfAFreshInstanceFadesInInItsOwnBlock)
{
    for (int block : {512, 64, 1000}) {
        SCOPED_TRACE("host block " + std::to_string(block));
        Running r(44100.0f, block);
        r.host.noteOn(0, 60, 100);
        const std::vector<float> first = renderleft(r.host, 44100 / 2, block);
        r.host.noteOff(0, 60);
        renderleft(r.host, 44100, block);
        r.host.noteOn(0, 60, 100);
        const std::vector<float> later = renderleft(r.host, 44100 / 2, block);

        const auto sounding = [](const std::vector<float>& x) {
            return std::find_if(x.begin(), x.end(), [](float v) { return std::fabs(v) > 1e-6f; }) - x.begin();
        };
        EXPECT_LT(sounding(first), 64) << "the note sounds at once";
        // The onset climbs no faster than a later note's does, and no faster
        // than the note moves once it sounds.
        const float onset = largeststep(first, 0, 2048);
        EXPECT_LE(onset, largeststep(later, 0, 2048) * 1.5f);
        EXPECT_LE(onset, largeststep(first, 2048, first.size()) * 1.5f);
    }
}

// Rates far below the usual ones are the host's to choose: the engine runs
// at them and a key keeps its pitch.
TEST(VSTSynthAudio, LowHostRatesAreTakenAndKeepThePitch)
{
    for (float rate : {4000.0f, 6000.0f, 7999.5f}) {
        SCOPED_TRACE(rate);
        Running r(rate, 256);
        r.host.noteOn(0, 69, 100);
        const std::vector<float> out = renderleft(r.host, static_cast<int>(rate), 256);
        EXPECT_NEAR(zeroCrossingFrequency(out, std::floor(rate), out.size() / 4), 440.0, 2.0);
    }
    // Down to a fraction of a hertz nothing breaks and nothing but finite
    // samples come out.
    for (float rate : {1000.0f, 100.0f, 1.0f, 0.25f}) {
        SCOPED_TRACE(rate);
        Running r(rate, 256);
        r.host.noteOn(0, 69, 100);
        for (float v : renderleft(r.host, 4096, 256))
            ASSERT_TRUE(std::isfinite(v));
    }
}

// Input pair p of a host that feeds all four: a signal of its own per pair
// and channel.
float pairsample(int pair, int right, long t)
{
    return (right ? -0.3f : 0.4f) *
           std::sin(0.011f * static_cast<float>(pair * 7 + right * 3) * static_cast<float>(t) + 1.0f);
}

// A part on external mode 1..4 plays its own pair of the host's inputs, one
// internal block late, through the part's and the master's gains.
TEST(VSTSynthAudio, ExternalModeTakesItsHostInputPair)
{
    constexpr float kMasterGain80 = 0.46415888f; // 10^((80 - 96)/96 * 40/20)
    constexpr float kRightAt64 = (1.0f - 64.0f / 127.0f) * 2.0f;
    for (int mode = 1; mode <= 4; ++mode) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        Running r(44100.0f, 300);
        std::string state = mrvtest::chunktext(r.host);
        const std::string from = "<par name=\"external_mode\" value=\"0\"/>";
        const auto at = state.find(from);
        ASSERT_NE(at, std::string::npos);
        state.replace(at, from.size(),
                      "<par name=\"external_mode\" value=\"" + std::to_string(mode) + "\"/>");
        ASSERT_EQ(r.host.setChunk(state.c_str(), state.size() + 1), 1);
        ASSERT_GE(r.host.inputCount(), 8);

        std::vector<float> l, right;
        const int total = 20000;
        for (int done = 0; done < total; done += 300) {
            for (int p = 1; p <= 4; ++p)
                for (int i = 0; i < 300; ++i) {
                    r.host.input(2 * p - 2)[i] = pairsample(p, 0, done + i);
                    r.host.input(2 * p - 1)[i] = pairsample(p, 1, done + i);
                }
            r.host.processReplacing(300);
            l.insert(l.end(), r.host.output(0), r.host.output(0) + 300);
            right.insert(right.end(), r.host.output(1), r.host.output(1) + 300);
        }
        // The first block has no input yet: its length is the delay.
        const long delay = std::find_if(l.begin(), l.end(), [](float v) { return v != 0.0f; }) - l.begin();
        ASSERT_GT(delay, 0);
        ASSERT_LT(delay, total / 4);
        for (long t = 3 * delay; t < total; ++t) {
            ASSERT_NEAR(pairsample(mode, 0, t - delay) * kMasterGain80, l[t], 1e-5) << t;
            ASSERT_NEAR(pairsample(mode, 1, t - delay) * kMasterGain80 * kRightAt64, right[t], 1e-5) << t;
        }
    }
}

} // namespace
