/*
 * Pairs each Master with one host in a process-wide list, which closing a gesture searches for the
 * host to notify.
 */
#include "ui/EditGesture.h"

#include "engine/core/AutomationHost.h"
#include "engine/core/Master.h"

#include <mutex>
#include <utility>
#include <vector>

namespace {

std::mutex registrylock;
// Few effects live at once; a list is enough.
std::vector<std::pair<const Master*, AutomationHost*>>& registry()
{
    // Built on the first call, so registration works even during static initialization.
    static std::vector<std::pair<const Master*, AutomationHost*>> entries;
    return entries;
}

} // namespace

void EditGesture::attach(Master* master, AutomationHost* host)
{
    if (!master)
        return;
    std::lock_guard<std::mutex> guard(registrylock);
    auto& entries = registry();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->first == master) {
            // Replacing in place keeps one entry per Master; erase invalidates the iterator, so
            // the loop must not continue past it.
            if (host)
                it->second = host;
            else
                entries.erase(it);
            return;
        }
    }
    if (host)
        entries.emplace_back(master, host);
}

AutomationHost* EditGesture::host(const Master* master)
{
    std::lock_guard<std::mutex> guard(registrylock);
    for (const auto& entry : registry())
        if (entry.first == master)
            return entry.second;
    return nullptr;
}

void EditGesture::end(Master* master)
{
    if (!master || master->editingparam == -1)
        return;
    const int index = master->editingparam;
    // The lookup has released the registry lock by now, so endEdit may itself call attach or host
    // without deadlocking.
    if (AutomationHost* target = host(master))
        target->endEdit(index);
    master->editingparam = -1;
}
