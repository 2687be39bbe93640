// One block through each filter kind, with one and with several stages, to
// compare per-sample cost across changes. Steady tuning (no cross-fade) and a
// retune every block (a cross-fade each time) are measured apart.

#include "engine/core/globals.h"
#include "engine/filters/AnalogFilter.h"
#include "engine/filters/Filter.h"
#include "engine/filters/SVFilter.h"
#include "engine/filters/WaveShaper.h"
#include "engine/parameters/FilterParams.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

std::vector<float> noiseBlock()
{
    std::vector<float> v(synth_buffer_size);
    unsigned seed = 1;
    for (float& s : v) {
        seed = seed * 1664525u + 1013904223u;
        s = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    }
    return v;
}

void runFilter(benchmark::State& state, Filter_& f, bool retune)
{
    std::vector<float> block = noiseBlock();
    const std::vector<float> input = block;
    int n = 0;
    for (auto _ : state) {
        if (retune)
            f.setfrequency(++n % 2 ? 300.0f : 3000.0f);
        block = input;
        f.process(block.data());
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations() * synth_buffer_size);
}

// Args: type, stages, retune.
void BM_AnalogFilter(benchmark::State& state)
{
    AnalogFilter f(static_cast<unsigned char>(state.range(0)), 1000.0f, 2.0f,
                   static_cast<unsigned char>(state.range(1)));
    runFilter(state, f, state.range(2) != 0);
}
BENCHMARK(BM_AnalogFilter)
    ->ArgNames({"type", "stages", "retune"})
    ->Args({0, 0, 0})
    ->Args({2, 0, 0})
    ->Args({2, 4, 0})
    ->Args({6, 0, 0})
    ->Args({2, 0, 1})
    ->Args({2, 4, 1});

void BM_SVFilter(benchmark::State& state)
{
    SVFilter f(static_cast<unsigned char>(state.range(0)), 1000.0f, 2.0f,
               static_cast<unsigned char>(state.range(1)));
    runFilter(state, f, state.range(2) != 0);
}
BENCHMARK(BM_SVFilter)
    ->ArgNames({"type", "stages", "retune"})
    ->Args({0, 0, 0})
    ->Args({2, 4, 0})
    ->Args({0, 0, 1})
    ->Args({0, 4, 1});

// The formant kind through the wrapper, with the number of formants and
// stages given; the input position moves every block as an LFO would.
void BM_FormantFilter(benchmark::State& state)
{
    FilterParams pars(0, 64, 64, nullptr);
    pars.category = 1;
    pars.num_formants = static_cast<unsigned char>(state.range(0));
    pars.stages = static_cast<unsigned char>(state.range(1));
    pars.formant_slowness = 0;
    Filter f(&pars);
    std::vector<float> block = noiseBlock();
    const std::vector<float> input = block;
    float pos = 0.0f;
    for (auto _ : state) {
        pos += 0.01f;
        f.setfrequencyq(pos, 1.0f);
        block = input;
        f.process(block.data());
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations() * synth_buffer_size);
}
BENCHMARK(BM_FormantFilter)->ArgNames({"formants", "stages"})->Args({3, 0})->Args({12, 0})->Args({3, 4});

void BM_WaveShape(benchmark::State& state)
{
    std::vector<float> block = noiseBlock();
    const std::vector<float> input = block;
    for (auto _ : state) {
        block = input;
        waveshape(synth_buffer_size, block.data(), static_cast<unsigned char>(state.range(0)), 100);
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations() * synth_buffer_size);
}
BENCHMARK(BM_WaveShape)->ArgName("type")->DenseRange(1, 14);

} // namespace
