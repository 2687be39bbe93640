// Cost of one block's envelope and LFO values: what every sounding note pays
// per envelope and LFO on the audio thread.

#include "engine/core/globals.h"
#include "engine/notes/LFO.h"
#include "engine/notes/NoteEnvelope.h"
#include "engine/parameters/EnvelopeParams.h"
#include "engine/parameters/LFOParams.h"

#include <benchmark/benchmark.h>

namespace {

void setup()
{
    synth_sample_rate = 44100;
    synth_buffer_size = 256;
    synth_min_envelope_db = -100.0f;
    synth_attack_start_db = -40.0f;
}

// A dB envelope kept in its attack and decay (the exponentials of the dB
// form), restarted every 200 blocks.
void BM_NoteEnvelopeOutputdb(benchmark::State& state)
{
    setup();
    EnvelopeParams pars(0, 1, nullptr);
    pars.initadsrdb(64, 64, 64, 64);
    NoteEnvelope env(&pars, 440.0f);
    int blocks = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(env.outputdb());
        if (++blocks == 200) {
            state.PauseTiming();
            env = NoteEnvelope(&pars, 440.0f);
            blocks = 0;
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_NoteEnvelopeOutputdb);

void BM_NoteEnvelopeConstruction(benchmark::State& state)
{
    setup();
    EnvelopeParams pars(64, 1, nullptr);
    pars.initadsrfilter(64, 40, 90, 50, 60, 40);
    for (auto _ : state) {
        NoteEnvelope env(&pars, 261.6f);
        benchmark::DoNotOptimize(env);
    }
}
BENCHMARK(BM_NoteEnvelopeConstruction);

void BM_LFOOutput(benchmark::State& state)
{
    setup();
    LFOParams pars(80, 64, 0, static_cast<unsigned char>(state.range(0)), 64, 0, 0, 1, nullptr);
    pars.randomness_frequency = 40;
    LFO lfo(&pars, 440.0f);
    for (auto _ : state)
        benchmark::DoNotOptimize(lfo.output());
}
BENCHMARK(BM_LFOOutput)->DenseRange(0, 6);

} // namespace
