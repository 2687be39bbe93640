/*
 * Prints each message to standard error, then passes it to the installed sink, if there is one.
 */
#include "platform/MessageBox.h"

#include <cstdio>
#include <mutex>

namespace mrv {

namespace {
std::mutex sinkMutex;
MessageSink& sinkSlot()
{
    static MessageSink sink;
    return sink;
}
} // namespace

void showMessageBox(const std::string& title, const std::string& text)
{
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    std::fflush(stderr);
    MessageSink sink;
    {
        // The sink is copied under the lock but called after its release, so it may call
        // setMessageSink without deadlock.
        std::lock_guard<std::mutex> lock(sinkMutex);
        sink = sinkSlot();
    }
    if (sink)
        sink(title, text);
}

void setMessageSink(MessageSink sink)
{
    std::lock_guard<std::mutex> lock(sinkMutex);
    sinkSlot() = std::move(sink);
}

} // namespace mrv
