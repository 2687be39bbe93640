// What the host hears from the real library: the first note of a fresh
// instance, rates far below the usual ones, and host input taken by a part.

#include "tests/plugin/PluginLibrary.h"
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

struct Running {
    explicit Running(float rate = 44100.0f, int block = 512) : host(plugin())
    {
        std::string error;
        EXPECT_TRUE(host.instantiate(error)) << error;
        host.open();
        host.setSampleRate(rate);
        host.setBlockSize(block);
        host.resume();
    }
    VstHost host;
};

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

double risingcrossingfrequency(const std::vector<float>& x, double rate, size_t begin)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = begin + 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    return crossings < 2 ? 0.0 : (crossings - 1) * rate / (last - first);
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
        EXPECT_NEAR(risingcrossingfrequency(out, std::floor(rate), out.size() / 4), 440.0, 2.0);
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

} // namespace
