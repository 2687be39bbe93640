// The plug-in as a host runs it: the real library loaded by the project's
// host. The counter "core" of the note benchmarks is the fraction of one core
// that real time at 44100 Hz needs for no note, one note and a 16-note chord
// of the default instrument, blocks of 256 frames. The chunk benchmarks time a
// whole-state save and restore; the restore includes the effect's fixed
// 500 ms pause before it changes the state. The polled benchmark renders a
// held note flat out for 10 s of wall time while another thread asks name,
// display and value of all 100 parameters every millisecond, as a host's
// generic editor does; its counter "busy" is the number of blocks that took
// the busy path in those 10 s (the target is 0).

#include "tools/PluginModule.h"
#include "tools/VstHost.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace mrv::host;

namespace {

constexpr int kBlock = 256;
constexpr float kRate = 44100.0f;

const PluginModule* plugin()
{
    static std::unique_ptr<PluginModule> module = [] {
        std::string error;
        auto m = PluginModule::load(MRV_PLUGIN_LIBRARY, error);
        if (!m)
            std::fprintf(stderr, "PluginBench: %s\n", error.c_str());
        return m;
    }();
    return module.get();
}

std::unique_ptr<VstHost> start(benchmark::State& state)
{
    if (!plugin()) {
        state.SkipWithError("the plug-in library does not load");
        return nullptr;
    }
    auto host = std::make_unique<VstHost>(*plugin());
    std::string error;
    if (!host->instantiate(error)) {
        state.SkipWithError(error.c_str());
        return nullptr;
    }
    host->open();
    host->setSampleRate(kRate);
    host->setBlockSize(kBlock);
    host->resume();
    return host;
}

void notes(benchmark::State& state, int count)
{
    auto host = start(state);
    if (!host)
        return;
    auto strike = [&] {
        for (int k = 0; k < count; ++k)
            host->noteOn(0, 48 + k, 100);
    };
    strike();
    long long frames = 0;
    double seconds = 0.0;
    // Notes are struck again every two seconds, so the count stays.
    const long long restrike = static_cast<long long>(2 * kRate);
    for (auto _ : state) {
        if (frames > 0 && frames % restrike < kBlock) {
            for (int k = 0; k < count; ++k)
                host->noteOff(0, 48 + k);
            strike();
        }
        const auto begin = std::chrono::steady_clock::now();
        host->processReplacing(kBlock);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        frames += kBlock;
        benchmark::DoNotOptimize(host->output(0));
    }
    state.counters["core"] = frames > 0 ? seconds / (static_cast<double>(frames) / kRate) : 0.0;
}

// No note: what an idle instance costs the host, its eight inputs handed
// over on every call as hosts do.
void BM_PluginIdle(benchmark::State& state)
{
    notes(state, 0);
}
void BM_PluginOneNote(benchmark::State& state)
{
    notes(state, 1);
}
void BM_PluginChord16(benchmark::State& state)
{
    notes(state, 16);
}

void BM_PluginChunkGet(benchmark::State& state)
{
    auto host = start(state);
    if (!host)
        return;
    for (auto _ : state) {
        std::vector<char> chunk = host->getChunk();
        benchmark::DoNotOptimize(chunk.data());
    }
}

void BM_PluginChunkSet(benchmark::State& state)
{
    auto host = start(state);
    if (!host)
        return;
    const std::vector<char> chunk = host->getChunk();
    for (auto _ : state)
        benchmark::DoNotOptimize(host->setChunk(chunk.data(), chunk.size()));
}

void BM_PluginPolledParameters(benchmark::State& state)
{
    auto host = start(state);
    if (!host)
        return;
    // A busy block leaves 0.3 of what the host's buffer held.
    constexpr float kFill = 0.5f;
    const auto kRendering = std::chrono::seconds(10);
    const auto kPollPeriod = std::chrono::milliseconds(1);
    host->noteOn(0, 60, 100);
    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::atomic<long> polls{0};
        std::thread editor([&] {
            auto next = std::chrono::steady_clock::now();
            while (!done.load()) {
                for (int i = 0; i < 100; ++i) {
                    TextReply name = host->parameterName(i);
                    TextReply display = host->parameterDisplay(i);
                    float value = host->getParameter(i);
                    benchmark::DoNotOptimize(name);
                    benchmark::DoNotOptimize(display);
                    benchmark::DoNotOptimize(value);
                }
                polls.fetch_add(1);
                next += kPollPeriod;
                std::this_thread::sleep_until(next);
            }
        });
        long blocks = 0;
        long busy = 0;
        const auto end = std::chrono::steady_clock::now() + kRendering;
        while (std::chrono::steady_clock::now() < end) {
            host->fillOutputs(kFill);
            host->processReplacing(kBlock);
            bool attenuated = true;
            for (int i = 0; i < kBlock && attenuated; ++i)
                attenuated = host->output(0)[i] == kFill * 0.3f;
            busy += attenuated ? 1 : 0;
            ++blocks;
        }
        done = true;
        editor.join();
        state.counters["busy"] = static_cast<double>(busy);
        state.counters["blocks"] = static_cast<double>(blocks);
        state.counters["polls"] = static_cast<double>(polls.load());
    }
}

} // namespace

BENCHMARK(BM_PluginIdle);
BENCHMARK(BM_PluginOneNote);
BENCHMARK(BM_PluginChord16);
BENCHMARK(BM_PluginChunkGet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PluginChunkSet)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PluginPolledParameters)->Unit(benchmark::kSecond)->Iterations(1);
