// Spectrum build and note render of the oscillator generator at three
// oscillator sizes, with a waveform that runs every stage of the chain.

#include "engine/core/globals.h"
#include "engine/filters/FFTengine.h"
#include "engine/notes/OscilGen.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

struct BenchOscil {
    explicit BenchOscil(int n)
    {
        saved = synth_oscil_size;
        synth_oscil_size = n;
        fft = std::make_unique<FFTengine>(n);
        osc = std::make_unique<OscilGen>(fft.get(), nullptr, new MidiLearnParam());
        osc->base_function = 3;
        osc->base_function_par = 100;
        for (int k = 0; k < 16; ++k)
            osc->mag[k] = static_cast<unsigned char>(127 - 3 * k);
        osc->filter_type = 1;
        osc->wave_shaping_function = 1;
        osc->wave_shaping = 80;
        osc->modulation = 2;
        osc->spectrum_adjust_type = 1;
        osc->buildspectrum();
    }
    ~BenchOscil()
    {
        osc.reset();
        synth_oscil_size = saved;
    }
    int saved;
    std::unique_ptr<FFTengine> fft;
    std::unique_ptr<OscilGen> osc;
};

// The whole chain; the base-function spectrum stays cached, as it does for
// edits of harmonics, filter, shaper and modulation.
void BM_OscilBuildSpectrum(benchmark::State& state)
{
    BenchOscil b(static_cast<int>(state.range(0)));
    for (auto _ : state)
        b.osc->buildspectrum();
}

// A base-function change: its sampling and transform come on top.
void BM_OscilBuildWithBase(benchmark::State& state)
{
    BenchOscil b(static_cast<int>(state.range(0)));
    int flip = 0;
    for (auto _ : state) {
        b.osc->base_function_par = static_cast<unsigned char>(100 + (flip ^= 1));
        b.osc->buildspectrum();
    }
}

// A note start with a cached spectrum: what the note-on thread pays.
void BM_OscilRender(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    BenchOscil b(n);
    b.osc->rand = 100;
    b.osc->amp_rand_type = 1;
    std::vector<float> out(n);
    for (auto _ : state) {
        b.osc->render(out.data(), 440.0f, 0);
        benchmark::DoNotOptimize(out.data());
    }
}

} // namespace

BENCHMARK(BM_OscilBuildSpectrum)->Arg(256)->Arg(1024)->Arg(4096);
BENCHMARK(BM_OscilBuildWithBase)->Arg(256)->Arg(1024)->Arg(4096);
BENCHMARK(BM_OscilRender)->Arg(256)->Arg(1024)->Arg(4096);
