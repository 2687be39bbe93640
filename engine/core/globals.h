#pragma once
// Process-wide settings. The plug-in entry copies them from the one `Config`
// when the first effect is made; the sample rate follows the effect's and the
// host's rate. Plain values: written by the host's threads, read by every
// thread, as the engine's other shared parameter fields.

class Config;

extern Config* synth_config;
extern int synth_sample_rate;
extern int synth_buffer_size;
extern int synth_oscil_size;
extern int synth_swap_stereo;
extern float synth_min_envelope_db;
extern float synth_attack_start_db;
extern int synth_dump_notes;
extern int windows_on_top;

// The engine's two forms of π (kept to these digits so that rendered values
// match across builds).
constexpr float PI = 3.1415926536f;
constexpr float TWOPI = 6.2831853072f;
