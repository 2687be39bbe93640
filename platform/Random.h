#pragma once
// The system's own random generator: x = x*214013 + 2531011 (mod 2^32),
// result (x >> 16) & 0x7FFF. Every thread has its own state, starting at 1, so
// that the GUI thread and the audio thread never disturb each other's
// sequences and a reseed repeats exactly the same draws on the calling thread.
// Engine code never calls the C library's rand().

namespace mrv {

constexpr int kRandMax = 32767;

// Next value of the calling thread's generator, 0..32767. Lock-free, no
// allocation: safe on the audio thread.
int random();

// Sets the calling thread's state.
void seedRandom(unsigned int seed);

} // namespace mrv
