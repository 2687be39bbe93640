/*
 * Steps a linear congruential generator held per thread.
 */
#include "platform/Random.h"

#include <cstdint>

namespace mrv {

namespace {
thread_local std::uint32_t generatorState = 1;
}

int random()
{
    // Unsigned arithmetic wraps modulo 2^32; state 1 becomes 2745024, which yields 41.
    generatorState = generatorState * 214013u + 2531011u;
    return static_cast<int>((generatorState >> 16) & 0x7FFFu);
}

void seedRandom(unsigned int seed) { generatorState = seed; }

} // namespace mrv
