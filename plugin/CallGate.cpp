#include "plugin/CallGate.h"

#include <chrono>
#include <thread>

CallGate::Pass::Pass(CallGate& gate) noexcept : gate_(gate), entered_(true)
{
    gate_.calls_.fetch_add(1);
    if (gate_.closing_.load()) {
        gate_.calls_.fetch_sub(1);
        entered_ = false;
    }
}

CallGate::Pass::~Pass()
{
    if (entered_)
        gate_.calls_.fetch_sub(1);
}

bool CallGate::close() noexcept
{
    calls_.fetch_add(1);
    if (closing_.exchange(true)) {
        calls_.fetch_sub(1);
        return false;
    }
    // A load under way may take seconds (its pause, the GUI thread's park,
    // the reading): a short poll costs nothing beside it and keeps the
    // callers' side free of any lock.
    while (calls_.load() > 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}
