// One wavetable note rendering blocks at the process settings (44.1 kHz,
// 256-sample blocks unless the configuration says otherwise), with the
// linear and the cubic reader, through each filter kind. The key is never
// released, so the note sustains for the whole run.

#include "engine/core/Config.h"
#include "engine/core/Controller.h"
#include "engine/core/globals.h"
#include "engine/filters/FFTengine.h"
#include "engine/notes/PADnote.h"
#include "engine/parameters/PADnoteParameters.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// range(0): interpolation (0 linear, 1 cubic); range(1): filter category.
void BM_PadNoteRenderBlock(benchmark::State& state)
{
    Config config;
    Config* saved = synth_config;
    config.interpolation = static_cast<int>(state.range(0));
    synth_config = &config;

    FFTengine fft(synth_oscil_size);
    PADnoteParameters pars(&fft, nullptr, 0);
    pars.samplesize = 3;
    pars.filter->category = static_cast<unsigned char>(state.range(1));
    pars.generatesamples(true);
    Controller ctl;
    PADnote note(&pars, &ctl, 261.63f, 0.8f, 0, 60, false);
    std::vector<float> l(synth_buffer_size), r(synth_buffer_size);
    for (auto _ : state) {
        note.renderblock(l.data(), r.data());
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
    }
    state.SetItemsProcessed(state.iterations() * synth_buffer_size);
    synth_config = saved;
}
BENCHMARK(BM_PadNoteRenderBlock)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->ArgNames({"cubic", "category"})
    ->Unit(benchmark::kMicrosecond);

} // namespace
