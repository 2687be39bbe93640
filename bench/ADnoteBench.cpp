// Cost of additive notes per rendered block at 44100 Hz with 256-sample
// blocks: one note of the default instrument, one note with all 8 voices at
// unison 8, and 64 default notes. Counters: "ns_per_sample" (per output
// sample of the whole set of notes) and "core" (the fraction of one core that
// real time needs). Target: one default note below 0.001 of a core.

#include "engine/notes/ADnote.h"

#include "engine/core/Controller.h"
#include "engine/core/Util.h"
#include "engine/core/globals.h"
#include "engine/filters/FFTengine.h"
#include "engine/parameters/ADnoteParameters.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

void render(benchmark::State& state, int notes, bool busy)
{
    synth_sample_rate = 44100;
    synth_buffer_size = 256;
    synth_min_envelope_db = -100.0f;
    allocprocessbuffers();
    FFTengine fft(synth_oscil_size);
    ADnoteParameters pars(&fft, 0);
    if (busy) {
        for (int v = 0; v < ADnoteParameters::kVoices; ++v) {
            pars.voice[v].enabled = 1;
            pars.voice[v].unison_size = 8;
        }
    }
    Controller ctl;
    std::vector<std::unique_ptr<ADnote>> playing;
    for (int k = 0; k < notes; ++k)
        playing.push_back(
            std::make_unique<ADnote>(&pars, &ctl, 110.0f * (1.0f + 0.05f * k), 0.8f, 0, 45 + k, false));

    const int n = synth_buffer_size;
    std::vector<float> l((size_t)n), r((size_t)n);
    long long samples = 0;
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (auto& note : playing)
            note->renderblock(l.data(), r.data());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        samples += n;
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
    }
    state.counters["ns_per_sample"] = seconds * 1e9 / (double)samples;
    state.counters["core"] = seconds / ((double)samples / synth_sample_rate);
    freeprocessbuffers();
}

void BM_ADnoteDefault(benchmark::State& state)
{
    render(state, 1, false);
}
void BM_ADnoteEightVoicesUnison8(benchmark::State& state)
{
    render(state, 1, true);
}
void BM_ADnote64Default(benchmark::State& state)
{
    render(state, 64, false);
}

BENCHMARK(BM_ADnoteDefault);
BENCHMARK(BM_ADnoteEightVoicesUnison8);
BENCHMARK(BM_ADnote64Default);

} // namespace
