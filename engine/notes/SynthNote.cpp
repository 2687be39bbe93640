/*
 * Carries the legato state machine that the derived engines share. An external restart records the
 * new target, then either starts a fade-out and leaves the pitch alone, or arms a fade-in and goes
 * straight on to legatoreinit. applylegato advances the state sample by sample and calls
 * legatorestart itself when a fade-out or a catch-up wait ends. The state must be set before each
 * of those internal calls, because it decides which branch runs.
 */
#include "engine/notes/SynthNote.h"

#include "engine/core/globals.h"

#include <algorithm>

// The lower limit of 1 keeps the step's division away from zero; at 44100 Hz the length is 220
// samples and the step 1/220. The step reads the length, so the length must stay declared before
// it in the class.
SynthNote::SynthNote(float freq, float velocity, int portamento, int midinote, bool silent)
    : legato_silent(silent), legato_last_freq(freq),
      legato_fade_length(std::max(1, static_cast<int>(synth_sample_rate * 0.005f))),
      legato_fade_step(1.0f / static_cast<float>(legato_fade_length)), legato_freq(freq),
      legato_velocity(velocity), legato_portamento(portamento), legato_midinote(midinote),
      note_block_size(synth_buffer_size)
{
}

SynthNote::~SynthNote() = default;

void SynthNote::legatorestart(float freq, float velocity, int portamento, int midinote, bool external)
{
    if (external)
        legato_state = kLegatoNormal;

    // Catch-up leaves the record alone, so legato_freq keeps the real target while the note
    // restarts at a shifted pitch: a move from 220 to 330 Hz first restarts at 330 * 330 / 220 =
    // 495 Hz.
    if (legato_state != kLegatoCatchUp) {
        legato_last_freq = legato_freq;
        legato_freq = freq;
        legato_velocity = velocity;
        legato_portamento = portamento;
        legato_midinote = midinote;
        if (legato_state == kLegatoNormal) {
            if (!legato_silent) {
                // The sounding note fades out first; it moves to the new
                // pitch only once it is silent.
                legato_state = kLegatoFadeOut;
                legato_fade_level = 1.0f;
                return;
            }
            legato_state = kLegatoFadeIn;
            legato_fade_level = 0.0f;
        }
        // This state marks the final restart, which must not pass through the normal branch and
        // start another fade-in.
        if (legato_state == kLegatoBackToNormal)
            legato_state = kLegatoNormal;
    }

    legatoreinit(freq, velocity, portamento, midinote);
}

void SynthNote::applylegato(float* left, float* right)
{
    const int b = note_block_size;

    // A fade-in needs the rendered samples, so it is the one state in which a silent note's block
    // is not cleared.
    if (legato_silent && legato_state != kLegatoFadeIn) {
        std::fill(left, left + b, 0.0f);
        std::fill(right, right + b, 0.0f);
    }

    switch (legato_state) {
    case kLegatoFadeIn:
        if (legato_countdown == kLegatoIdle)
            legato_countdown = legato_fade_length;
        legato_silent = false;
        for (int i = 0; i < b; ++i) {
            --legato_countdown;
            // The countdown drops before the test, so a length of 220 scales 219 samples and the
            // rest of the block stays at full level.
            if (legato_countdown < 1) {
                legato_countdown = kLegatoIdle;
                legato_state = kLegatoNormal;
                break;
            }
            legato_fade_level += legato_fade_step;
            left[i] *= legato_fade_level;
            right[i] *= legato_fade_level;
        }
        break;
    case kLegatoFadeOut:
        if (legato_countdown == kLegatoIdle)
            legato_countdown = legato_fade_length;
        for (int i = 0; i < b; ++i) {
            --legato_countdown;
            if (legato_countdown < 1) {
                std::fill(left + i, left + b, 0.0f);
                std::fill(right + i, right + b, 0.0f);
                legato_countdown = legato_fade_length;
                legato_silent = true;
                legato_state = kLegatoCatchUp;
                // The silent note moves by the same interval the line moved,
                // then catches up with the twin's pitch in the next state.
                legatorestart(legato_freq * legato_freq / legato_last_freq, legato_velocity,
                              legato_portamento, legato_midinote, false);
                break;
            }
            legato_fade_level -= legato_fade_step;
            left[i] *= legato_fade_level;
            right[i] *= legato_fade_level;
        }
        break;
    case kLegatoCatchUp:
        if (legato_countdown == kLegatoIdle)
            legato_countdown = legato_fade_length;
        for (int i = 0; i < b; ++i) {
            --legato_countdown;
            if (legato_countdown < 1) {
                legato_countdown = kLegatoIdle;
                legato_state = kLegatoBackToNormal;
                legatorestart(legato_freq, legato_velocity, legato_portamento, legato_midinote, false);
                break;
            }
        }
        break;
    default:
        break;
    }
}
