#pragma once
// Small numeric helpers shared by the note engines, the effects and the
// editors, and the process-wide work buffers. The helpers keep no state and
// may be called from any thread; `randunit` draws from the calling thread's
// generator. The buffers are made once per loaded library by the effect
// object (allocprocessbuffers) and freed once by the unload hook
// (freeprocessbuffers), never while audio renders.

#include "engine/filters/FFTengine.h"

#include <string>

// The next draw of the calling thread's generator times 2^-15: in [0, 1),
// never 1. Double, so that products with it are formed in double precision
// and rounded only when stored.
double randunit();

// velocity in 0..1 shaped by a sensing byte (64 linear, 127 insensitive):
// velocity^(8^((64 - sensing)/64)), 1 at sensing 127 or velocity above 0.99.
float velocitycurve(float velocity, unsigned char sensing);

// Cents from a detune type (1 L35cents, 2 L10cents, 3 E100cents,
// 4 E1200cents; anything else acts as 1), a coarse word (bits 0..9 steps,
// bits 10..13 a signed octave) and a 14-bit fine word (8192 = none).
float detunecents(unsigned char type, unsigned short coarse, unsigned short fine);

// Length of the well-formed UTF-8 sequence at s (1..4), or 0 when it is not
// one (bad lead byte, missing or wrong continuation, overlong form,
// surrogate, beyond U+10FFFF). Reads no further than the first byte that
// ends the sequence, so a terminating 0 is never passed.
size_t utf8sequence(const unsigned char* s);

// The length of the longest start of `text` that has at most `limit` bytes
// and ends where a character begins, so that a cut never leaves part of
// one: a well-formed UTF-8 sequence is never split, any other byte counts
// as a character of its own (older files hold Latin-1 names).
size_t utf8cut(const char* text, size_t limit);
// snprintf(to, size, "%s", from) that cuts at a character start as
// utf8cut does; null `from` gives an empty text. Nothing for size 0.
void copyutf8(char* to, size_t size, const char* from);

// True when a file or folder of that name exists.
bool pathexists(const char* path);
bool pathexists(const std::string& path);

// Tiny noise (|v| <= 0.5e-16) of synth_buffer_size values that signal blocks
// start from or add, so that decaying feedback never reaches denormal numbers.
extern float* denormal_noise;
// The oscillator generator's work buffer (synth_oscil_size samples) and work
// spectrum (synth_oscil_size/2 lines).
extern float* oscil_scratch;
extern Spectrum oscil_scratch_spectrum;

// Makes whichever of the three buffers does not exist yet, sized from the
// current settings; the noise is drawn in index order from the calling
// thread's generator. Call with no audio running.
void allocprocessbuffers();
// Frees the three buffers and clears their pointers; safe to repeat.
void freeprocessbuffers();
