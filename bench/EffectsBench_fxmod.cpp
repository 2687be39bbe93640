// One block through the chorus, the phaser and the alienwah at each of their
// presets, in an insertion slot, so that per-sample cost can be compared
// across changes. The slot's own mixing is included, as it runs with every
// effect.

#include "engine/core/globals.h"
#include "engine/effects/Alienwah.h"
#include "engine/effects/Chorus.h"
#include "engine/effects/EffectMgr.h"
#include "engine/effects/Phaser.h"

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

// Args: preset.
void runEffect(benchmark::State& state, int type)
{
    EffectMgr slot(1, nullptr);
    slot.selecteffect(type);
    slot.selectpreset(static_cast<unsigned char>(state.range(0)));
    const std::vector<float> inl = noiseBlock(1), inr = noiseBlock(2);
    std::vector<float> l = inl, r = inr;
    for (auto _ : state) {
        l = inl;
        r = inr;
        slot.process(l.data(), r.data());
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
    }
    state.SetItemsProcessed(state.iterations() * synth_buffer_size);
}

void BM_Chorus(benchmark::State& state)
{
    runEffect(state, 3);
}
BENCHMARK(BM_Chorus)->ArgName("preset")->DenseRange(0, Chorus::kPresets - 1);

void BM_Phaser(benchmark::State& state)
{
    runEffect(state, 4);
}
BENCHMARK(BM_Phaser)->ArgName("preset")->DenseRange(0, Phaser::kPresets - 1);

void BM_Alienwah(benchmark::State& state)
{
    runEffect(state, 5);
}
BENCHMARK(BM_Alienwah)->ArgName("preset")->DenseRange(0, Alienwah::kPresets - 1);

} // namespace
