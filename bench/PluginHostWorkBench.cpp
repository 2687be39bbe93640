// What a host does besides rendering, measured by the blocks it silences:
// the real library under the project's host renders a held note flat out for
// 10 s of wall time while another thread saves the whole state every 100 ms
// (BM_PluginSavingHost), or opens and closes the editor once a second
// (BM_PluginEditorOpening, skipped without an X display). The counter "busy"
// is the number of blocks of 256 frames that took the busy path in those
// 10 s (the target is 0); "blocks" is how many were rendered, "saves" and
// "opens" what the other thread did.

#include "tools/PluginModule.h"
#include "tools/VstHost.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

using namespace mrv::host;
using mrv::vst::PluginOpcode;

namespace {

constexpr int kBlock = 256;
constexpr float kFill = 0.5f;
constexpr auto kRendering = std::chrono::seconds(10);

const PluginModule* library()
{
    static std::unique_ptr<PluginModule> module = [] {
        std::string error;
        auto m = PluginModule::load(MRV_PLUGIN_LIBRARY, error);
        if (!m)
            std::fprintf(stderr, "PluginHostWorkBench: %s\n", error.c_str());
        return m;
    }();
    return module.get();
}

std::unique_ptr<VstHost> started(benchmark::State& state)
{
    if (!library()) {
        state.SkipWithError("the plug-in library does not load");
        return nullptr;
    }
    auto host = std::make_unique<VstHost>(*library());
    std::string error;
    if (!host->instantiate(error)) {
        state.SkipWithError(error.c_str());
        return nullptr;
    }
    host->open();
    host->setSampleRate(44100.0f);
    host->setBlockSize(kBlock);
    host->resume();
    return host;
}

// Renders a held note for kRendering while `work` runs on another thread
// (until told to stop); sets the counters.
void busywhile(benchmark::State& state, VstHost& host,
               const std::function<void(const std::atomic<bool>&)>& work)
{
    host.noteOn(0, 60, 100);
    std::atomic<bool> done{false};
    std::thread other([&] { work(done); });
    long blocks = 0, busy = 0;
    const auto end = std::chrono::steady_clock::now() + kRendering;
    while (std::chrono::steady_clock::now() < end) {
        host.fillOutputs(kFill);
        host.processReplacing(kBlock);
        bool attenuated = true;
        for (int i = 0; i < kBlock && attenuated; ++i)
            attenuated = host.output(0)[i] == kFill * 0.3f;
        busy += attenuated ? 1 : 0;
        ++blocks;
    }
    done = true;
    other.join();
    state.counters["busy"] = static_cast<double>(busy);
    state.counters["blocks"] = static_cast<double>(blocks);
}

void BM_PluginSavingHost(benchmark::State& state)
{
    auto host = started(state);
    if (!host)
        return;
    for (auto _ : state) {
        long saves = 0;
        busywhile(state, *host, [&](const std::atomic<bool>& done) {
            auto next = std::chrono::steady_clock::now();
            while (!done) {
                void* data = nullptr;
                if (host->dispatch(PluginOpcode::getChunk, 0, 0, &data) > 0)
                    ++saves;
                next += std::chrono::milliseconds(100);
                std::this_thread::sleep_until(next);
            }
        });
        state.counters["saves"] = static_cast<double>(saves);
    }
}

void BM_PluginEditorOpening(benchmark::State& state)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        state.SkipWithError("no X display");
        return;
    }
    const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 410, 158, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);
    {
        auto host = started(state);
        if (host) {
            for (auto _ : state) {
                long opens = 0;
                busywhile(state, *host, [&](const std::atomic<bool>& done) {
                    auto next = std::chrono::steady_clock::now();
                    while (!done) {
                        if (host->dispatch(PluginOpcode::editOpen, 0, 0, reinterpret_cast<void*>(parent)) ==
                            1)
                            ++opens;
                        std::this_thread::sleep_until(next + std::chrono::milliseconds(500));
                        host->dispatch(PluginOpcode::editClose);
                        next += std::chrono::seconds(1);
                        std::this_thread::sleep_until(next);
                    }
                });
                state.counters["opens"] = static_cast<double>(opens);
            }
            host->close();
        }
    }
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
}

} // namespace

BENCHMARK(BM_PluginSavingHost)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_PluginEditorOpening)->Unit(benchmark::kSecond)->Iterations(1);
