#include "plugin/GuiThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Counts what the GUI thread does for it; a build can be held until the test
// lets it go, so that requests pile up behind it.
struct Client : GuiClient {
    void buildinterface() override
    {
        started = true;
        if (hold)
            gate.get_future().wait();
        builds.fetch_add(1);
        onthread = std::this_thread::get_id();
    }
    void dropinterface() override { drops.fetch_add(1); }

    bool hold = false;
    std::atomic<bool> started{false};
    std::promise<void> gate;
    std::atomic<int> builds{0};
    std::atomic<int> drops{0};
    std::thread::id onthread;
};

// Until the GUI thread has taken the client's build.
void waitstarted(Client& c)
{
    while (!c.started)
        std::this_thread::sleep_for(1ms);
}

// `c`'s build started on the GUI thread and held there, so that what is
// asked next waits behind it. False when the thread does not take it.
bool occupy(GuiThread& gui, Client& c)
{
    c.hold = true;
    if (!gui.requestopen(&c))
        return false;
    waitstarted(c);
    return true;
}

// Lets `c`'s held build end `after` from now, from another thread.
std::future<void> letgo(Client& c, std::chrono::milliseconds after = 50ms)
{
    return std::async(std::launch::async, [&c, after] {
        std::this_thread::sleep_for(after);
        c.gate.set_value();
    });
}

// One user of the process-wide thread for the test's length.
class GuiThreadTest : public ::testing::Test {
  protected:
    void SetUp() override { GuiThread::instance().acquire(); }
    void TearDown() override { GuiThread::instance().release(); }
    GuiThread& gui = GuiThread::instance();
};

} // namespace

TEST_F(GuiThreadTest, BuildsAndDropsOnItsOwnThread)
{
    Client c;
    EXPECT_TRUE(gui.requestopen(&c));
    waitstarted(c);
    gui.requestclose(&c);
    EXPECT_EQ(c.builds, 1);
    EXPECT_EQ(c.drops, 1);
    EXPECT_NE(c.onthread, std::this_thread::get_id());
}

TEST_F(GuiThreadTest, ASecondOpenWhileOneWaitsIsNotQueued)
{
    Client blocker;
    ASSERT_TRUE(occupy(gui, blocker));
    Client c;
    EXPECT_TRUE(gui.requestopen(&c));
    EXPECT_FALSE(gui.requestopen(&c));
    blocker.gate.set_value();
    waitstarted(c);
    gui.requestclose(&c);
    EXPECT_EQ(c.builds, 1);
    gui.requestclose(&blocker);
}

TEST_F(GuiThreadTest, CloseTakesBackABuildNotYetStarted)
{
    Client blocker;
    ASSERT_TRUE(occupy(gui, blocker));
    Client c;
    ASSERT_TRUE(gui.requestopen(&c));
    auto release = letgo(blocker);
    gui.requestclose(&c);
    EXPECT_EQ(c.builds, 0);
    EXPECT_EQ(c.drops, 1);
    release.get();
    gui.requestclose(&blocker);
}

TEST_F(GuiThreadTest, AHideThatGivesUpLeavesTheDropQueued)
{
    Client blocker;
    ASSERT_TRUE(occupy(gui, blocker));
    Client c;
    ASSERT_TRUE(gui.requestopen(&c));
    // The thread is busy: the hide gives up, its build is taken back, and
    // the drop still runs once the thread gets there.
    EXPECT_FALSE(gui.requesthide(&c, 20ms));
    blocker.gate.set_value();
    gui.requestclose(&c);
    EXPECT_EQ(c.builds, 0);
    EXPECT_EQ(c.drops, 2);
    gui.requestclose(&blocker);
}

namespace {

// A client whose build opens a "dialog": a loop of its own that ends only
// when the dialog is cancelled, turning the nested service as the toolkit's
// timer does inside a dialog's loop.
struct DialogClient : Client {
    void buildinterface() override
    {
        started = true;
        while (!cancelled)
            GuiThread::instance().servenested();
        dialogended = true;
    }
    void hideinterface() override
    {
        cancelled = true;
        hidesbeforeend += dialogended ? 0 : 1;
    }
    void dropinterface() override
    {
        if (dialogended)
            drops.fetch_add(1);
    }
    std::atomic<bool> cancelled{false};
    std::atomic<bool> dialogended{false};
    std::atomic<int> hidesbeforeend{0};
};

} // namespace

TEST_F(GuiThreadTest, ACloseReachesTheThreadInsideADialogAndDropsAfterItEnds)
{
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        DialogClient c;
        ASSERT_TRUE(gui.requestopen(&c));
        waitstarted(c);
        EXPECT_TRUE(gui.requesthide(&c, 2000ms));
        gui.requestclose(&c);
        EXPECT_GE(c.hidesbeforeend, 1);
        // Both closes dropped, each only after the dialog's loop had ended.
        EXPECT_EQ(c.drops, 2);
    }
}

TEST_F(GuiThreadTest, CloseWaitsForARunningRequestOfTheSameClient)
{
    Client c;
    ASSERT_TRUE(occupy(gui, c));
    auto release = letgo(c, 100ms);
    gui.requestclose(&c);
    // The build had started, so the close returned only after it ended.
    EXPECT_EQ(c.builds, 1);
    release.get();
}

namespace {

// A client with windows up; counts the refreshes a park ends with.
struct WindowsClient : Client {
    bool haswindows() const override { return windows; }
    void refreshinterface() override { refreshes.fetch_add(1); }
    bool windows = true;
    std::atomic<int> refreshes{0};
};

bool eventually(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    return done();
}

} // namespace

TEST_F(GuiThreadTest, AParkHoldsTheThreadUntilItEndsAndThenRefreshes)
{
    WindowsClient c;
    const GuiThread::Park park = gui.requestpark(&c, 2000ms);
    ASSERT_TRUE(park.mayload);
    ASSERT_NE(park.number, 0u);
    // Parked: the thread runs nothing else, and refreshes only once let go.
    WindowsClient other;
    ASSERT_TRUE(gui.requestopen(&other));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(other.builds, 0);
    EXPECT_EQ(c.refreshes, 0);
    gui.endpark(park.number);
    EXPECT_TRUE(eventually([&] { return c.refreshes == 1 && other.builds == 1; }));
    gui.requestclose(&other);
    gui.requestclose(&c);
}

TEST_F(GuiThreadTest, WithoutWindowsALoadHoldsBuildsInsteadOfParking)
{
    WindowsClient c;
    c.windows = false;
    const GuiThread::Park held = gui.requestpark(&c, 2000ms);
    ASSERT_TRUE(held.mayload);
    ASSERT_NE(held.number, 0u);
    // An editor opened during the load builds only after it; other
    // clients' requests go on meanwhile.
    ASSERT_TRUE(gui.requestopen(&c));
    Client other;
    ASSERT_TRUE(gui.requestopen(&other));
    EXPECT_TRUE(eventually([&] { return other.builds == 1; }));
    EXPECT_EQ(c.builds, 0);
    gui.endpark(held.number);
    EXPECT_TRUE(eventually([&] { return c.builds == 1; }));
    EXPECT_EQ(c.refreshes, 0);
    gui.requestclose(&other);
    gui.requestclose(&c);
    // A build on its way counts as windows.
    WindowsClient d;
    d.windows = false;
    ASSERT_TRUE(occupy(gui, d));
    auto release = letgo(d);
    const GuiThread::Park park = gui.requestpark(&d, 2000ms);
    EXPECT_TRUE(park.mayload);
    EXPECT_EQ(d.builds, 1);
    gui.endpark(park.number);
    release.get();
    gui.requestclose(&d);
    EXPECT_EQ(d.refreshes, 1);
    // Hidden windows whose drop waits behind a busy thread count too.
    Client blocker;
    ASSERT_TRUE(occupy(gui, blocker));
    EXPECT_FALSE(gui.requesthide(&d, 1ms));
    auto unblock = letgo(blocker);
    const GuiThread::Park afterdrop = gui.requestpark(&d, 2000ms);
    EXPECT_TRUE(afterdrop.mayload);
    EXPECT_EQ(d.drops, 2);
    gui.endpark(afterdrop.number);
    unblock.get();
    gui.requestclose(&blocker);
}

namespace {

// A client that counts the loads handed to it and notes their thread.
struct LoadingClient : WindowsClient {
    void loadhandedover() override
    {
        onthread = std::this_thread::get_id();
        loads.fetch_add(1);
    }
    std::atomic<int> loads{0};
};

} // namespace

TEST_F(GuiThreadTest, AParkThatTimesOutIsTakenBackAndTheLoadIsHandedOver)
{
    // The thread is held in a callback (a host that waits for the loading
    // thread): the park gives up, never runs later, and the load may not
    // run on the host's thread.
    Client blocker;
    ASSERT_TRUE(occupy(gui, blocker));
    LoadingClient c;
    const GuiThread::Park park = gui.requestpark(&c, 50ms);
    EXPECT_FALSE(park.mayload);
    EXPECT_EQ(park.number, 0u);
    ASSERT_TRUE(gui.requestload(&c));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(c.loads, 0);
    blocker.gate.set_value();
    EXPECT_TRUE(eventually([&] { return c.loads == 1; }));
    EXPECT_EQ(c.onthread, blocker.onthread);
    gui.requestclose(&blocker);
    gui.requestclose(&c);
    EXPECT_EQ(c.refreshes, 0);
}

TEST_F(GuiThreadTest, ALoadAskedOnTheThreadItselfIsHandedOver)
{
    struct Asking : Client {
        void buildinterface() override
        {
            answer = GuiThread::instance().requestpark(&target, 2000ms);
            Client::buildinterface();
        }
        LoadingClient target;
        GuiThread::Park answer{true, 1};
    } c;
    ASSERT_TRUE(gui.requestopen(&c));
    EXPECT_TRUE(eventually([&] { return c.builds == 1; }));
    EXPECT_FALSE(c.answer.mayload);
    EXPECT_EQ(c.answer.number, 0u);
    gui.requestclose(&c);
}

TEST_F(GuiThreadTest, AHandedOverLoadIsDroppedByTheClose)
{
    Client blocker;
    ASSERT_TRUE(occupy(gui, blocker));
    LoadingClient c;
    ASSERT_TRUE(gui.requestload(&c));
    auto unblock = letgo(blocker);
    gui.requestclose(&c);
    unblock.get();
    gui.requestclose(&blocker);
    EXPECT_EQ(c.loads, 0);
}

TEST_F(GuiThreadTest, ClosesWhileParkedOrAskedToParkReturnAfterThePark)
{
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        WindowsClient c;
        Client blocker;
        blocker.hold = true;
        GuiThread::Park park;
        std::future<GuiThread::Park> asked;
        if (round == 0) {
            park = gui.requestpark(&c, 2000ms);
            ASSERT_TRUE(park.mayload);
        } else {
            // The park is still queued behind a busy thread.
            ASSERT_TRUE(gui.requestopen(&blocker));
            waitstarted(blocker);
            asked = std::async(std::launch::async, [&] { return gui.requestpark(&c, 2000ms); });
            std::this_thread::sleep_for(20ms);
        }
        std::atomic<bool> closed{false};
        auto close = std::async(std::launch::async, [&] {
            EXPECT_FALSE(gui.requesthide(&c, 20ms));
            gui.requestclose(&c);
            closed = true;
        });
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(closed);
        if (round == 1) {
            blocker.gate.set_value();
            park = asked.get();
            ASSERT_TRUE(park.mayload);
        }
        gui.endpark(park.number);
        EXPECT_TRUE(eventually([&] { return closed.load(); }));
        close.get();
        EXPECT_EQ(c.refreshes, 1);
        EXPECT_EQ(c.drops, 2);
        gui.requestclose(&blocker);
    }
}

namespace {

std::atomic<bool> dialogsended{false};

void enddialogs()
{
    dialogsended = true;
}

// A build that waits in a "dialog" loop, ended only by the dialogs' end.
struct ParkedDialogClient : WindowsClient {
    void buildinterface() override
    {
        started = true;
        while (!dialogsended)
            GuiThread::instance().servenested();
        dialogended = true;
    }
    void refreshinterface() override
    {
        // The park runs once the dialog's loop has returned.
        if (dialogended)
            refreshes.fetch_add(1);
    }
    std::atomic<bool> dialogended{false};
};

} // namespace

TEST_F(GuiThreadTest, AParkEndsTheDialogsAndIsServedAfterTheirLoopsReturn)
{
    dialogsended = false;
    // Set before the request that the thread takes under the same mutex.
    GuiThread::enddialogs = enddialogs;
    ParkedDialogClient c;
    ASSERT_TRUE(gui.requestopen(&c));
    waitstarted(c);
    const GuiThread::Park park = gui.requestpark(&c, 2000ms);
    EXPECT_TRUE(park.mayload);
    EXPECT_TRUE(c.dialogended);
    gui.endpark(park.number);
    gui.requestclose(&c);
    EXPECT_EQ(c.refreshes, 1);
    GuiThread::enddialogs = nullptr;
}

TEST(GuiThreadLife, RunsWhileAnyUserRemains)
{
    GuiThread& gui = GuiThread::instance();
    gui.acquire();
    gui.acquire();
    gui.release();
    EXPECT_TRUE(gui.running());
    Client c;
    EXPECT_TRUE(gui.requestopen(&c));
    gui.release();
    // The last release ran what was asked before it and joined the thread.
    EXPECT_FALSE(gui.running());
    EXPECT_EQ(c.builds, 1);
    EXPECT_FALSE(gui.requestopen(&c));
    gui.requestclose(&c); // returns at once without a thread
    // A new first user starts it again.
    gui.acquire();
    EXPECT_TRUE(gui.running());
    gui.release();
}
