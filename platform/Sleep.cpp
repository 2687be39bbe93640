/*
 * Suspends the calling thread; a zero or negative count returns at once.
 */
#include "platform/Sleep.h"

#include <chrono>
#include <thread>

namespace mrv {

void sleepMs(int milliseconds)
{
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace mrv
