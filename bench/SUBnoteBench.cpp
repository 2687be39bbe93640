// One block of a subtractive note: the cost grows with harmonics x sections
// x channels, and with whatever moves the bands (an envelope, the pitch wheel)
// since every section's coefficients are then recomputed each block. A note
// that ends is replaced outside the timed region.

#include "engine/core/Controller.h"
#include "engine/core/Util.h"
#include "engine/core/globals.h"
#include "engine/notes/SUBnote.h"
#include "engine/parameters/SUBnoteParameters.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// Args: harmonics, sections, stereo, moving bands.
void BM_SUBnoteBlock(benchmark::State& state)
{
    allocprocessbuffers();
    SUBnoteParameters pars(0);
    Controller ctl;
    const int harmonics = static_cast<int>(state.range(0));
    for (int i = 0; i < SUBnoteParameters::kMaxHarmonics; ++i)
        pars.mag[i] = i < harmonics ? 100 : 0;
    pars.num_stages = static_cast<unsigned char>(state.range(1));
    pars.stereo = static_cast<unsigned char>(state.range(2));
    pars.freq_envelope_enabled = static_cast<unsigned char>(state.range(3));
    // A long sustain so that the note lasts through the run.
    pars.amplitude_envelope->S_val = 127;

    // 110 Hz keeps 64 harmonics below Nyquist at 44.1 kHz.
    auto note = std::make_unique<SUBnote>(&pars, &ctl, 110.0f, 0.9f, 0, 45, false);
    std::vector<float> l(synth_buffer_size), r(synth_buffer_size);
    for (auto _ : state) {
        if (note->isfinished()) {
            state.PauseTiming();
            note = std::make_unique<SUBnote>(&pars, &ctl, 110.0f, 0.9f, 0, 45, false);
            state.ResumeTiming();
        }
        note->renderblock(l.data(), r.data());
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
    }
    state.SetItemsProcessed(state.iterations() * synth_buffer_size);
}
BENCHMARK(BM_SUBnoteBlock)
    ->ArgNames({"harmonics", "sections", "stereo", "moving"})
    ->Args({1, 2, 1, 0})
    ->Args({16, 2, 1, 0})
    ->Args({64, 2, 1, 0})
    ->Args({64, 5, 1, 0})
    ->Args({64, 5, 0, 0})
    ->Args({16, 2, 1, 1})
    ->Args({64, 5, 1, 1});

} // namespace
