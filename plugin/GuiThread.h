#pragma once
// GuiThread: the one thread per loaded library that owns every toolkit
// window of the plug-in. It starts with the first effect object (acquire)
// and is joined when the last one is deleted (release), so a host that
// scans the library in a short-lived process or unloads it never leaves a
// thread running in unmapped code.
//
// Requests are per effect: an editor asks for its effect's user interface to
// be built (requestopen, no waiting) or dropped (requestclose, waited for
// with a time-out), and the thread runs them in order on itself. Closing one
// effect never disturbs the requests of the others. Any host thread may call
// these; none of them is for the audio thread (they lock and may wait).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

// What the GUI thread does for one effect; both run on the GUI thread.
class GuiClient {
  public:
    virtual ~GuiClient() = default;
    virtual void buildinterface() = 0;
    virtual void dropinterface() = 0;
    // Re-reads the open interface after a whole-state change.
    virtual void refreshinterface() {}
};

class GuiThread {
  public:
    static GuiThread& instance();

    // The effect objects' count; the first acquire starts the thread, the
    // last release stops and joins it after the requests already made.
    void acquire();
    void release();
    bool running();

    // Queues a build of `client`'s interface unless one is already queued.
    // False when the thread does not run or a build was queued before.
    bool requestopen(GuiClient* client);
    // Drops `client`'s queued builds and has its interface dropped; waits up
    // to `timeout` for that. Whatever happens, no request of `client` runs
    // after this returns, so the client may then be deleted. True when the
    // drop ran.
    bool requestclose(GuiClient* client, std::chrono::milliseconds timeout);
    // Queues a refresh of `client`'s interface (no waiting); dropped with the
    // client's other requests by requestclose.
    bool requestrefresh(GuiClient* client);

    // One turn of the toolkit's event loop (its wait of up to 10 ms), run on
    // the GUI thread between requests; the module that brings the user
    // interface sets it before the first effect exists. Null: no toolkit.
    using EventLoop = void (*)();
    static inline EventLoop eventloop = nullptr;

    ~GuiThread();

  private:
    GuiThread() = default;
    GuiThread(const GuiThread&) = delete;
    GuiThread& operator=(const GuiThread&) = delete;

    enum class Kind { open, close, refresh };
    struct Request {
        Kind kind;
        GuiClient* client;
        std::uint64_t number;
    };

    void loop();
    void stopandjoin();

    std::mutex lifecycle_; // acquire/release: start and join
    int users_ = 0;
    std::thread thread_;

    std::mutex mutex_; // the fields below
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Request> queue_;
    GuiClient* current_ = nullptr;
    std::uint64_t nextnumber_ = 1;
    std::uint64_t lastdone_ = 0;
    bool stop_ = false;
    bool running_ = false;
};
