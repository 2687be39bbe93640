/*
 * Gives the process-wide settings their storage and starting values.
 */
#include "engine/core/globals.h"

// Null until assigned, so readers need a fallback.
Config* synth_config = nullptr;
int synth_sample_rate = 44100;
int synth_buffer_size = 256;
int synth_oscil_size = 1024;
int synth_swap_stereo = 0;
float synth_min_envelope_db = 0.0f;
float synth_attack_start_db = 0.0f;
int synth_dump_notes = 0;
int windows_on_top = 0;
