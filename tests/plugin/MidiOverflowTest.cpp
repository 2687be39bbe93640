// MIDI that a host keeps sending while a long whole-state load holds the
// engine: the real library under the project's host, the load on another
// host thread. Far more arrives than the effect's queue holds; afterwards
// the engine must stand where the stream left it.

#include "tests/plugin/PluginLibrary.h"
#include "tests/tools/ZeroCrossings.h"
#include "tools/PluginModule.h"
#include "tools/VstHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

using namespace mrv::host;
using namespace std::chrono_literals;
using mrv::vst::PluginOpcode;

namespace {

using mrvtest::chunktext;
using mrvtest::plugin;

// Learned items of part 1, which plays nothing here (the notes go to part
// 0's channel): item 0 on
// controller 2 (which the engine itself ignores) tells whether a message
// reached the engine at once; item 1 follows the modulation wheel.
constexpr int kProbe = 2;
constexpr int kProbeItem = 0;
constexpr int kWheelItem = 1;

int learned(VstHost& host, int item)
{
    return static_cast<int>(std::lround(host.getParameter(item) * 127.0f));
}

} // namespace

// 3000 pitch bends, all far off the centre but the last, and a modulation
// wheel sweep ending at 45, while the load holds the engine: afterwards key
// 57 sounds at 220 Hz and the wheel's learned item shows 45.
TEST(MidiOverflow, LastBendAndControllerValuesSurviveALongLoad)
{
    VstHost host(plugin());
    std::string error;
    ASSERT_TRUE(mrvtest::start(host, error, 44100.0f, 256)) << error;
    // The table is there before the long load, which keeps it.
    const std::vector<mrvtest::Learned> items = {{"probe", 1, kProbe, 1, 1}, {"wheel", 1, 1, 1, 2}};
    const std::string base = chunktext(host);
    const std::string plain = mrvtest::withtable(base, items);
    ASSERT_EQ(host.setChunk(plain.c_str(), plain.size() + 1), 1);
    const std::string state = mrvtest::withtable(mrvtest::withlongload(base), items);
    ASSERT_TRUE(state.find("samplesize") != std::string::npos);
    auto* effect = const_cast<mrv::vst::Effect*>(&host.effect());
    std::atomic<bool> done{false};
    std::atomic<std::intptr_t> loaded{-1};
    std::thread loader([&] {
        loaded = effect->dispatcher(effect, static_cast<std::int32_t>(PluginOpcode::setChunk), 0,
                                    static_cast<std::intptr_t>(state.size() + 1),
                                    const_cast<char*>(state.c_str()), 0.0f);
        done = true;
    });
    // Through the load's pause each probe takes at once; once the load holds
    // the engine it waits in the queue. The cell is also held for a moment
    // before that (the state kept to fall back on is read under it): a
    // probe that still waits 100 ms later tells the long hold.
    bool holding = false;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (int i = 0; !holding && !done && std::chrono::steady_clock::now() < deadline; ++i) {
        const int value = i % 2 ? 100 : 20;
        host.controller(0, kProbe, value);
        host.flushEvents();
        if (learned(host, kProbeItem) == value)
            continue;
        std::this_thread::sleep_for(100ms);
        const int again = value == 100 ? 20 : 100;
        host.controller(0, kProbe, again);
        host.flushEvents();
        holding = learned(host, kProbeItem) != again;
    }
    ASSERT_TRUE(holding || done) << "the load did not begin";

    constexpr int kBends = 3000;
    int wheel = 0;
    for (int i = 0; i < kBends; ++i) {
        const int bend = i == kBends - 1 ? 0 : (i % 2 ? 1 : -1) * (2000 + (i * 7) % 6000);
        host.pitchBend(0, bend);
        if (i % 8 == 0) {
            wheel = i == kBends - 8 ? 45 : (i / 8) % 128;
            host.controller(0, 1, wheel);
        }
        if (i % 100 == 99 || i == kBends - 1) {
            host.processReplacing(256);
        }
    }
    ASSERT_EQ(wheel, 45);
    const bool sentduringload = holding && !done;
    loader.join();
    ASSERT_EQ(loaded.load(), 1);
    if (!sentduringload)
        GTEST_SKIP() << "the load ended before the stream was sent";

    // The next block plays what waited.
    host.processReplacing(256);
    EXPECT_EQ(learned(host, kWheelItem), 45);
    host.noteOn(0, 57, 100);
    std::vector<float> left;
    for (int done = 0; done < 44100 * 6 / 10; done += 256) {
        host.processReplacing(256);
        left.insert(left.end(), host.output(0), host.output(0) + 256);
    }
    EXPECT_NEAR(zeroCrossingFrequency(left, 44100.0, 4410), 220.0, 0.3);
}
