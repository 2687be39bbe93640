// Wavetable sample generation: the whole rebuild that "Apply Changes", an
// export and every instrument load ask for, at the default quality (eight
// samples of 2^17 values) and at the sizes around it, in each spectrum mode.
// A sawtooth-like oscillator of 32 harmonics gives the bandwidth builder
// real work.

#include "engine/core/globals.h"
#include "engine/filters/FFTengine.h"
#include "engine/parameters/PADnoteParameters.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct BenchPad {
    BenchPad(int samplesize, int mode)
    {
        fft = std::make_unique<FFTengine>(synth_oscil_size);
        pars = std::make_unique<PADnoteParameters>(fft.get(), nullptr, 0);
        for (int k = 0; k < 32; ++k)
            pars->oscil->mag[k] = static_cast<unsigned char>(127 - k);
        pars->samplesize = static_cast<unsigned char>(samplesize);
        pars->mode = static_cast<unsigned char>(mode);
    }
    std::unique_ptr<FFTengine> fft;
    std::unique_ptr<PADnoteParameters> pars;
};

// range(0): samplesize (length 2^(14 + samplesize)); range(1): mode.
void BM_PadGenerateSamples(benchmark::State& state)
{
    BenchPad b(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state)
        b.pars->generatesamples(true);
    state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(BM_PadGenerateSamples)
    ->ArgsProduct({{0, 3, 6}, {0, 1, 2}})
    ->ArgNames({"samplesize", "mode"})
    ->Unit(benchmark::kMillisecond);

// The editor's profile graph redraws at its own width on every knob move.
void BM_PadHarmonicProfile(benchmark::State& state)
{
    BenchPad b(3, 0);
    const int n = static_cast<int>(state.range(0));
    std::unique_ptr<float[]> p(new float[n]);
    for (auto _ : state) {
        benchmark::DoNotOptimize(b.pars->harmonicprofile(p.get(), n));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PadHarmonicProfile)->Arg(PADnoteParameters::kProfileSize)->Unit(benchmark::kMicrosecond);

} // namespace
