/*
 * Reads a POSIX clock and returns it as seconds in a double; the wall clock is monotonic with an
 * arbitrary start, so only differences between its readings mean anything.
 */
#include "tools/CpuClock.h"

#include <time.h>

namespace mrv::host {

namespace {

double clockSeconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

} // namespace

double CpuClock::threadSeconds()
{
    return clockSeconds(CLOCK_THREAD_CPUTIME_ID);
}

double CpuClock::processSeconds()
{
    return clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

double CpuClock::wallSeconds()
{
    return clockSeconds(CLOCK_MONOTONIC);
}

} // namespace mrv::host
