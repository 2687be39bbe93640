// Cost of the whole synthesizer per rendered second of audio: an idle Master
// (16 parts, no notes), one note and a 16-note chord of the default
// instrument. The counter "core" is the fraction of one core that real time
// at 44100 Hz needs. Targets: idle below 0.002; the chord below 16 times the
// single note plus the idle cost.

#include "engine/core/Master.h"

#include "engine/core/Part.h"
#include "engine/core/Util.h"
#include "engine/core/globals.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

void render(benchmark::State& state, int notes)
{
    allocprocessbuffers();
    Master master;
    for (int i = 0; i < Master::kParts; ++i)
        master.setpartenabled(i, 1);
    master.part[0]->key_limit = 0;
    for (int k = 0; k < notes; ++k)
        master.noteon(0, (unsigned char)(48 + k), 100);

    const int n = synth_buffer_size;
    std::vector<float> l((size_t)n), r((size_t)n);
    float* outs[2] = {l.data(), r.data()};
    long long samples = 0;
    double seconds = 0.0;
    for (auto _ : state) {
        // Notes that end are struck again, so the count stays.
        if (master.part[0]->activenotes() < notes) {
            state.PauseTiming();
            master.part[0]->releaseallkeys();
            for (int k = 0; k < notes; ++k)
                master.noteon(0, (unsigned char)(48 + k), 100);
            state.ResumeTiming();
        }
        const auto start = std::chrono::steady_clock::now();
        master.pullsamples(n, synth_sample_rate, outs);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        samples += n;
        benchmark::DoNotOptimize(l.data());
    }
    state.counters["core"] = seconds / ((double)samples / synth_sample_rate);
}

void BM_MasterIdle(benchmark::State& state)
{
    render(state, 0);
}
void BM_MasterOneNote(benchmark::State& state)
{
    render(state, 1);
}
void BM_MasterChord16(benchmark::State& state)
{
    render(state, 16);
}

BENCHMARK(BM_MasterIdle);
BENCHMARK(BM_MasterOneNote);
BENCHMARK(BM_MasterChord16);

} // namespace
