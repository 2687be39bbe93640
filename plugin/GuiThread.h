#pragma once
// GuiThread: the one thread per loaded library that owns every toolkit
// window of the plug-in. It starts with the first effect object (acquire)
// and is joined when the last one is deleted (release), so a host that
// scans the library in a short-lived process or unloads it never leaves a
// thread running in unmapped code.
//
// Requests are per effect: an editor asks for its effect's user interface to
// be built (requestopen, no waiting) or dropped (requesthide, requestclose),
// and the thread runs them in order on itself. Closing one effect never
// disturbs the requests of the others. Any host thread may call these; none
// of them is for the audio thread (they lock and may wait).
//
// A dialog, a prompt, a file chooser or a menu runs a toolkit loop of its
// own inside a callback, and the thread gets back to its queue only when
// that loop ends. So a close is also served from inside such loops
// (servenested, called by a toolkit timer there): the client hides its
// windows and answers its dialogs as cancelled, and the drop that deletes
// the windows runs once the stack has unwound back to the thread's own
// loop. A close is never given up: the client stays alive until it ran.
//
// A host load deletes engine objects the windows point into, so the host's
// thread first parks the thread (requestpark): the thread, at its own loop,
// says so and waits, drawing and handling nothing, until the host thread
// ends the park after the load (endpark); then it refreshes the client's
// windows from the new state before it turns to any event. A dialog's loop
// cannot park (a refresh there would delete widgets its callbacks still
// use): while a park is asked for, the dialogs and menus are answered as
// cancelled (modal windows without a loop hidden), the loops return on the
// old state, and the park is served once the stack is back at the thread's
// loop. When the client has no windows, the park is a hold instead: no
// build of its windows starts until endpark, so an editor opened during the
// load waits for it.
//
// The host thread waits for the park a bounded time. When it does not come
// (the thread is in a long computation, or in a callback into the host that
// waits for the very thread that loads), the load must not run there: the
// windows and the handler on the thread's stack still use what it would
// free. The host thread hands the load over instead (requestload): the
// thread runs it itself once it is back at its own loop, before any event,
// and the host thread returns at once.
//
// A host save parks the thread as well, so that no edit deletes what it
// reads, but briefly and without the refresh.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// What the GUI thread does for one effect; all but haswindows run on the
// GUI thread.
class GuiClient {
  public:
    virtual ~GuiClient() = default;
    virtual void buildinterface() = 0;
    virtual void dropinterface() = 0;
    // Hides the interface's windows and cancels open dialogs, deleting
    // nothing: it may run inside a dialog's loop, under callbacks that still
    // use the windows. Called again at every nested turn until the drop.
    virtual void hideinterface() {}
    // Re-reads the open interface after a whole-state change.
    virtual void refreshinterface() {}
    // Runs the load a host thread handed over (requestload), at the
    // thread's own loop: nothing of the windows is on the stack.
    virtual void loadhandedover() {}
    // Whether the client has windows (built and not yet hidden). Any thread.
    virtual bool haswindows() const { return false; }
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
    // Drops `client`'s queued builds and refreshes and queues the drop of
    // its interface; waits up to `timeout` for its windows to be hidden (or
    // dropped). Giving up is harmless: the drop stays queued and runs. True
    // when the windows were hidden in time.
    bool requesthide(GuiClient* client, std::chrono::milliseconds timeout);
    // As requesthide, but waits until the drop has run, however deep in
    // dialogs the thread was: no time-out. Afterwards no request of `client`
    // runs or waits, so the client may be deleted. Returns at once when the
    // thread does not run. Never call it on the GUI thread.
    void requestclose(GuiClient* client);
    // Queues a refresh of `client`'s interface (no waiting); dropped with the
    // client's other requests by requestclose.
    bool requestrefresh(GuiClient* client);

    // Host thread, before a load that deletes engine objects. `mayload`
    // says whether the load may run on the caller's thread now: the thread
    // does not run; `client` has no windows, none is being built or waits
    // for its drop, and builds of it are held until endpark; or the thread
    // parked within `timeout` for windows that are up. Not when the caller is
    // the GUI thread itself, or the park did not come in time: then the park
    // is taken back and the caller hands the load over (requestload).
    // `number`, when not 0, must go to endpark whatever the load does. Never
    // with the cell held: the thread may need it to get back to its loop.
    struct Park {
        bool mayload = false;
        std::uint64_t number = 0;
    };
    // A park for a save (`refresh` false) ends without the refresh, and
    // does not end the open dialogs: in one, it just does not come in time.
    Park requestpark(GuiClient* client, std::chrono::milliseconds timeout, bool refresh = true);
    // Lets park or hold `number` go: a parked thread refreshes the client's
    // windows and returns to its loop. No waiting.
    void endpark(std::uint64_t number);
    // Queues a run of client->loadhandedover() at the thread's own loop (no
    // waiting); dropped with the client's other requests by requestclose.
    // False when the thread does not run.
    bool requestload(GuiClient* client);

    // One turn of the toolkit's event loop (its wait of up to 10 ms), run on
    // the GUI thread between requests; the module that brings the user
    // interface sets it before the first effect exists. Null: no toolkit.
    using EventLoop = void (*)();
    static inline EventLoop eventloop = nullptr;

    // GUI thread, from a toolkit timer that fires inside every loop of the
    // toolkit (nested ones too): has every client with a queued close hide
    // its interface (hideinterface), and wakes the closes that wait for it;
    // while a load's park or a handed-over load waits, ends the open
    // dialogs (enddialogs); a save's park does not.
    void servenested();
    // Answers every open dialog and menu as cancelled, deleting nothing;
    // set by the module that brings the user interface. GUI thread.
    using EndDialogs = void (*)();
    static inline EndDialogs enddialogs = nullptr;

    ~GuiThread();

  private:
    GuiThread() = default;
    GuiThread(const GuiThread&) = delete;
    GuiThread& operator=(const GuiThread&) = delete;

    enum class Kind { open, close, refresh, park, load };
    struct Request {
        Kind kind;
        GuiClient* client;
        std::uint64_t number;
        bool hidden = false; // closes: the client's windows are hidden
        bool refresh = true; // parks: the windows are re-read at the end
    };

    void loop();
    // The first request the thread may run now: builds of a held client
    // wait. queue_.end() when none.
    std::deque<Request>::iterator runnable();
    // Serves a park taken out of the queue; `lock` holds mutex_.
    void park(std::unique_lock<std::mutex>& lock, const Request& request);
    void stopandjoin();
    // Queues a close of `client` (its queued builds and refreshes go) and
    // returns its number; 0 when the thread does not run.
    std::uint64_t queueclose(GuiClient* client);
    // Whether close `number` is hidden or done.
    bool hiddenordone(std::uint64_t number) const;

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
    std::thread::id threadid_;
    // The park the thread waits in (0: none) and the last park let go.
    std::uint64_t parked_ = 0;
    std::uint64_t unparked_ = 0;
    // Loads under way for clients without windows: their builds wait.
    struct Hold {
        GuiClient* client;
        std::uint64_t number;
    };
    std::vector<Hold> holds_;
    // GUI thread only: servenested is running (a hide must not recurse).
    bool innested_ = false;
};
