// One block through the distortion, the EQ and the dynamic filter at each
// of their presets, in an insertion slot, so that per-sample cost can be
// compared across changes. The EQ's presets leave every band off, so it is
// also run with all eight bands on as peaks of five sections. The slot's
// own mixing is included, as it runs with every effect.

#include "engine/core/globals.h"
#include "engine/effects/Distorsion.h"
#include "engine/effects/DynamicFilter.h"
#include "engine/effects/EQ.h"
#include "engine/effects/EffectMgr.h"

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

void runSlot(benchmark::State& state, EffectMgr& slot)
{
    const std::vector<float> inl = noiseBlock(3), inr = noiseBlock(4);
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

// Args: preset.
void runPreset(benchmark::State& state, int type)
{
    EffectMgr slot(1, nullptr);
    slot.selecteffect(type);
    slot.selectpreset(static_cast<unsigned char>(state.range(0)));
    runSlot(state, slot);
}

void BM_Distorsion(benchmark::State& state)
{
    runPreset(state, 6);
}
BENCHMARK(BM_Distorsion)->ArgName("preset")->DenseRange(0, Distorsion::kPresets - 1);

void BM_EQ(benchmark::State& state)
{
    runPreset(state, 7);
}
BENCHMARK(BM_EQ)->ArgName("preset")->DenseRange(0, EQ::kPresets - 1);

void BM_EQAllBands(benchmark::State& state)
{
    EffectMgr slot(1, nullptr);
    slot.selecteffect(7);
    for (int b = 0; b < EQ::kBands; ++b) {
        const int base = EQ::kFirstBandParam + EQ::kBandParams * b;
        slot.setparam(base + 0, 7);                                       // peak
        slot.setparam(base + 1, static_cast<unsigned char>(20 + 12 * b)); // spread over the range
        slot.setparam(base + 2, 90);
        slot.setparam(base + 4, EQ::kMaxStages);
    }
    runSlot(state, slot);
}
BENCHMARK(BM_EQAllBands);

void BM_DynamicFilter(benchmark::State& state)
{
    runPreset(state, 8);
}
BENCHMARK(BM_DynamicFilter)->ArgName("preset")->DenseRange(0, DynamicFilter::kPresets - 1);

} // namespace
