// One block through the reverb and the echo at each of their presets, in an
// insertion slot, fed with steady noise so the lines stay full. The reverb's
// diffusing type (50 interpolated voices) is measured on its own as well.

#include "engine/core/globals.h"
#include "engine/effects/Echo.h"
#include "engine/effects/Reverb.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

std::vector<float> noiseBlock(unsigned seed)
{
    std::vector<float> v(synth_buffer_size);
    for (float& s : v) {
        seed = seed * 1664525u + 1013904223u;
        s = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    }
    return v;
}

template <class Fx> void runEffect(benchmark::State& state, int diffusedType = -1)
{
    std::vector<float> wl(synth_buffer_size), wr(synth_buffer_size);
    Fx fx(true, wl.data(), wr.data(), nullptr);
    fx.selectpreset(static_cast<unsigned char>(state.range(0)));
    if (diffusedType >= 0)
        fx.setparam(10, static_cast<unsigned char>(diffusedType));
    const std::vector<float> inl = noiseBlock(1), inr = noiseBlock(2);
    std::vector<float> l = inl, r = inr;
    for (auto _ : state) {
        l = inl;
        r = inr;
        fx.process(l.data(), r.data());
        benchmark::DoNotOptimize(wl.data());
        benchmark::DoNotOptimize(wr.data());
    }
    state.SetItemsProcessed(state.iterations() * synth_buffer_size);
}

void BM_Reverb(benchmark::State& state)
{
    runEffect<Reverb>(state);
}
BENCHMARK(BM_Reverb)->DenseRange(0, Reverb::kPresets - 1);

void BM_ReverbDiffused(benchmark::State& state)
{
    runEffect<Reverb>(state, 2);
}
BENCHMARK(BM_ReverbDiffused)->Arg(0);

void BM_Echo(benchmark::State& state)
{
    runEffect<Echo>(state);
}
BENCHMARK(BM_Echo)->DenseRange(0, Echo::kPresets - 1);

} // namespace
