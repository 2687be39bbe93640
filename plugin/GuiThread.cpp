#include "plugin/GuiThread.h"

#include <algorithm>
#include <vector>

namespace {

// How long the thread sleeps between two looks at the toolkit when nothing
// is asked of it: the toolkit's own wait of 10 ms.
constexpr std::chrono::milliseconds kIdle{10};

} // namespace

GuiThread& GuiThread::instance()
{
    static GuiThread thread;
    return thread;
}

GuiThread::~GuiThread()
{
    // Only reached when the library is unloaded while effects still exist.
    std::lock_guard<std::mutex> hold(lifecycle_);
    stopandjoin();
}

void GuiThread::acquire()
{
    std::lock_guard<std::mutex> hold(lifecycle_);
    if (users_++ == 0) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = false;
            running_ = true;
        }
        thread_ = std::thread(&GuiThread::loop, this);
        std::lock_guard<std::mutex> lock(mutex_);
        threadid_ = thread_.get_id();
    }
}

void GuiThread::release()
{
    std::lock_guard<std::mutex> hold(lifecycle_);
    if (users_ > 0 && --users_ == 0)
        stopandjoin();
}

bool GuiThread::running()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return running_;
}

void GuiThread::stopandjoin()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

bool GuiThread::requestopen(GuiClient* client)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_ || stop_)
        return false;
    const bool queued = std::any_of(queue_.begin(), queue_.end(), [client](const Request& r) {
        return r.client == client && r.kind == Kind::open;
    });
    if (queued)
        return false;
    queue_.push_back({Kind::open, client, nextnumber_++});
    wake_.notify_all();
    return true;
}

bool GuiThread::requestrefresh(GuiClient* client)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_ || stop_)
        return false;
    queue_.push_back({Kind::refresh, client, nextnumber_++});
    wake_.notify_all();
    return true;
}

std::uint64_t GuiThread::queueclose(GuiClient* client)
{
    // Builds, refreshes and handed-over loads not yet started are taken
    // back (the state goes with the effect); closes and parks stay, as a
    // host thread waits for each.
    queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                                [client](const Request& r) {
                                    return r.client == client &&
                                           (r.kind == Kind::open || r.kind == Kind::refresh ||
                                            r.kind == Kind::load);
                                }),
                 queue_.end());
    if (!running_ || stop_)
        return 0;
    const std::uint64_t number = nextnumber_++;
    queue_.push_back({Kind::close, client, number});
    wake_.notify_all();
    return number;
}

bool GuiThread::hiddenordone(std::uint64_t number) const
{
    if (lastdone_ >= number)
        return true;
    return std::any_of(queue_.begin(), queue_.end(),
                       [number](const Request& r) { return r.number == number && r.hidden; });
}

bool GuiThread::requesthide(GuiClient* client, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex_);
    const std::uint64_t number = queueclose(client);
    if (number == 0)
        return false;
    return done_.wait_for(lock, timeout, [&] { return !running_ || hiddenordone(number); });
}

void GuiThread::requestclose(GuiClient* client)
{
    std::unique_lock<std::mutex> lock(mutex_);
    const std::uint64_t number = queueclose(client);
    if (number != 0)
        done_.wait(lock, [&] { return !running_ || lastdone_ >= number; });
    // The thread stopped with requests of this client left: they never run.
    queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                                [client](const Request& r) { return r.client == client; }),
                 queue_.end());
    done_.wait(lock, [&] { return current_ != client; });
}

GuiThread::Park GuiThread::requestpark(GuiClient* client, std::chrono::milliseconds timeout, bool refresh)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!running_ || stop_)
        return {true, 0};
    // On the thread itself the windows' handlers are on the stack, under
    // whatever called the host.
    if (std::this_thread::get_id() == threadid_)
        return {false, 0};
    // A build that is queued or under way shows windows soon; one that
    // ended set the client's flag before the thread let go of current_.
    // Hidden windows stay until their queued drop has run.
    const bool windows =
        current_ == client || std::any_of(queue_.begin(), queue_.end(), [client](const Request& r) {
            return r.client == client && (r.kind == Kind::open || r.kind == Kind::close);
        });
    const std::uint64_t number = nextnumber_++;
    if (!windows && !client->haswindows()) {
        // Decided under the mutex that a build takes out of the queue under:
        // an editor opened from here on waits for endpark.
        holds_.push_back({client, number});
        return {true, number};
    }
    Request park{Kind::park, client, number};
    park.refresh = refresh;
    queue_.push_back(park);
    wake_.notify_all();
    done_.wait_for(lock, timeout, [&] { return !running_ || parked_ == number; });
    if (running_ && parked_ == number)
        return {true, number};
    // The thread takes a park out of the queue and parks in one hold of
    // the mutex: not parked means not begun.
    queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                                [number](const Request& r) { return r.number == number; }),
                 queue_.end());
    return {!running_, 0};
}

void GuiThread::endpark(std::uint64_t number)
{
    if (number == 0)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto hold = std::find_if(holds_.begin(), holds_.end(),
                                       [number](const Hold& h) { return h.number == number; });
        if (hold != holds_.end())
            holds_.erase(hold);
        else
            unparked_ = std::max(unparked_, number);
    }
    wake_.notify_all();
}

bool GuiThread::requestload(GuiClient* client)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_ || stop_)
        return false;
    queue_.push_back({Kind::load, client, nextnumber_++});
    wake_.notify_all();
    return true;
}

std::deque<GuiThread::Request>::iterator GuiThread::runnable()
{
    return std::find_if(queue_.begin(), queue_.end(), [this](const Request& r) {
        return r.kind != Kind::open || std::none_of(holds_.begin(), holds_.end(),
                                                    [&r](const Hold& h) { return h.client == r.client; });
    });
}

void GuiThread::servenested()
{
    if (innested_)
        return;
    std::vector<GuiClient*> closing;
    bool parking = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Request& r : queue_) {
            if (r.kind == Kind::close && std::find(closing.begin(), closing.end(), r.client) == closing.end())
                closing.push_back(r.client);
            // A save's park (no refresh) gives up instead: a host that saves
            // often must not cancel every dialog a person opens.
            parking = parking || (r.kind == Kind::park && r.refresh) || r.kind == Kind::load;
        }
    }
    // The dialogs' loops return, their callbacks end on the state as it
    // still is, and the park or the load is served at the thread's own loop.
    if (parking && enddialogs) {
        innested_ = true;
        enddialogs();
        innested_ = false;
    }
    if (closing.empty())
        return;
    // The clients stay alive: each one's close waits in the queue, and only
    // this thread takes requests out of it.
    innested_ = true;
    for (GuiClient* client : closing)
        client->hideinterface();
    innested_ = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (Request& r : queue_)
            if (r.kind == Kind::close && std::find(closing.begin(), closing.end(), r.client) != closing.end())
                r.hidden = true;
    }
    done_.notify_all();
}

void GuiThread::park(std::unique_lock<std::mutex>& lock, const Request& request)
{
    // Nothing is drawn or handled from here until the windows are refreshed:
    // the thread is out of the toolkit's loop. The host thread always ends
    // the park after its load.
    current_ = request.client;
    parked_ = request.number;
    done_.notify_all();
    wake_.wait(lock, [&] { return stop_ || unparked_ >= request.number; });
    parked_ = 0;
    lock.unlock();
    if (request.refresh)
        request.client->refreshinterface();
    lock.lock();
    current_ = nullptr;
    lastdone_ = std::max(lastdone_, request.number);
    done_.notify_all();
}

void GuiThread::loop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait_for(lock, kIdle, [this] { return stop_ || runnable() != queue_.end(); });
        for (auto next = runnable(); next != queue_.end(); next = runnable()) {
            const Request request = *next;
            queue_.erase(next);
            if (request.kind == Kind::park) {
                park(lock, request);
                continue;
            }
            current_ = request.client;
            lock.unlock();
            switch (request.kind) {
            case Kind::open:
                request.client->buildinterface();
                break;
            case Kind::close:
                request.client->dropinterface();
                break;
            case Kind::load:
                request.client->loadhandedover();
                break;
            default:
                request.client->refreshinterface();
                break;
            }
            lock.lock();
            current_ = nullptr;
            lastdone_ = std::max(lastdone_, request.number);
            done_.notify_all();
        }
        if (stop_)
            break;
        if (EventLoop turn = eventloop) {
            lock.unlock();
            turn();
            lock.lock();
        }
    }
    running_ = false;
    done_.notify_all();
}
