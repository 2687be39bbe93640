// The saved-state texts the effect hands to a host's threads: the real
// library, driven through its own record from many threads at once. A
// thread's text is its own until that thread asks again or the effect
// closes, however many other threads save meanwhile.

#include "tests/plugin/PluginLibrary.h"
#include "tools/PluginModule.h"
#include "tools/VstHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace mrv::host;
using mrv::vst::PluginOpcode;

namespace {

using mrvtest::chunktext;
using mrvtest::plugin;

std::intptr_t save(mrv::vst::Effect* effect, void** data)
{
    return effect->dispatcher(effect, static_cast<std::int32_t>(PluginOpcode::getChunk), 0, 0, data, 0.0f);
}

bool holds(const void* data, std::intptr_t size, const std::string& text)
{
    return data && size == static_cast<std::intptr_t>(text.size() + 1) &&
           std::memcmp(data, text.c_str(), text.size() + 1) == 0;
}

} // namespace

// One thread holds its text while `others` threads save a different state,
// each keeping its own text until all of them have asked.
TEST(ChunkText, HeldTextOutlivesAnyNumberOfOtherSavers)
{
    VstHost host(plugin());
    std::string error;
    ASSERT_TRUE(host.instantiate(error)) << error;
    host.open();
    host.resume();
    auto* effect = const_cast<mrv::vst::Effect*>(&host.effect());
    const std::string first = chunktext(host);
    // A longer text than the first: a held text replaced by it would also
    // move.
    const std::string second = mrvtest::withtable(first, {{"held", 1, 2, 1, 1}, {"other", 2, 3, 1, 2}});
    ASSERT_GT(second.size(), first.size());

    for (int others : {17, 40}) {
        SCOPED_TRACE(others);
        ASSERT_EQ(host.setChunk(first.c_str(), first.size() + 1), 1);
        void* mine = nullptr;
        const std::intptr_t size = save(effect, &mine);
        ASSERT_TRUE(holds(mine, size, first));
        ASSERT_EQ(host.setChunk(second.c_str(), second.size() + 1), 1);
        // What the savers get, as a thread of its own sees it.
        std::string saved;
        std::thread([&] {
            void* data = nullptr;
            const std::intptr_t n = save(effect, &data);
            if (data && n > 0)
                saved.assign(static_cast<const char*>(data), static_cast<std::size_t>(n - 1));
        }).join();
        ASSERT_NE(saved, first);

        std::atomic<int> asked{0};
        std::atomic<int> bad{0};
        std::vector<std::thread> savers;
        for (int t = 0; t < others; ++t)
            savers.emplace_back([&] {
                void* data = nullptr;
                const std::intptr_t n = save(effect, &data);
                // Every saver stays alive, and keeps its text, until all
                // have asked.
                ++asked;
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (asked.load() < others && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (!holds(data, n, saved))
                    ++bad;
            });
        for (std::thread& t : savers)
            t.join();
        EXPECT_EQ(asked.load(), others);
        EXPECT_EQ(bad.load(), 0) << "a saver's text changed while it held it";
        EXPECT_TRUE(holds(mine, size, first)) << "the held text changed while other threads saved";
    }
}
