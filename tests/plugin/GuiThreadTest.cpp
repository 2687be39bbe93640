#include "plugin/GuiThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

// One user of the process-wide thread for the test's length.
class GuiThreadTest : public ::testing::Test {
  protected:
    void SetUp() override { GuiThread::instance().acquire(); }
    void TearDown() override { GuiThread::instance().release(); }
    GuiThread& gui = GuiThread::instance();
};

// Until the GUI thread has taken the client's build.
void waitstarted(Client& c)
{
    while (!c.started)
        std::this_thread::sleep_for(1ms);
}

} // namespace

TEST_F(GuiThreadTest, BuildsAndDropsOnItsOwnThread)
{
    Client c;
    EXPECT_TRUE(gui.requestopen(&c));
    waitstarted(c);
    EXPECT_TRUE(gui.requestclose(&c, 2000ms));
    EXPECT_EQ(c.builds, 1);
    EXPECT_EQ(c.drops, 1);
    EXPECT_NE(c.onthread, std::this_thread::get_id());
}

TEST_F(GuiThreadTest, ASecondOpenWhileOneWaitsIsNotQueued)
{
    Client blocker;
    blocker.hold = true;
    ASSERT_TRUE(gui.requestopen(&blocker));
    waitstarted(blocker);
    Client c;
    EXPECT_TRUE(gui.requestopen(&c));
    EXPECT_FALSE(gui.requestopen(&c));
    blocker.gate.set_value();
    waitstarted(c);
    EXPECT_TRUE(gui.requestclose(&c, 2000ms));
    EXPECT_EQ(c.builds, 1);
    EXPECT_TRUE(gui.requestclose(&blocker, 2000ms));
}

TEST_F(GuiThreadTest, CloseTakesBackABuildNotYetStarted)
{
    Client blocker;
    blocker.hold = true;
    ASSERT_TRUE(gui.requestopen(&blocker));
    waitstarted(blocker);
    Client c;
    ASSERT_TRUE(gui.requestopen(&c));
    auto release = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(50ms);
        blocker.gate.set_value();
    });
    EXPECT_TRUE(gui.requestclose(&c, 5000ms));
    EXPECT_EQ(c.builds, 0);
    EXPECT_EQ(c.drops, 1);
    release.get();
    EXPECT_TRUE(gui.requestclose(&blocker, 2000ms));
}

TEST_F(GuiThreadTest, NothingOfAClosedClientRunsAfterTheCloseReturns)
{
    Client blocker;
    blocker.hold = true;
    ASSERT_TRUE(gui.requestopen(&blocker));
    waitstarted(blocker);
    Client c;
    ASSERT_TRUE(gui.requestopen(&c));
    // The thread is busy: the close times out and takes its requests back.
    EXPECT_FALSE(gui.requestclose(&c, 20ms));
    blocker.gate.set_value();
    EXPECT_TRUE(gui.requestclose(&blocker, 2000ms));
    EXPECT_EQ(c.builds, 0);
    EXPECT_EQ(c.drops, 0);
}

TEST_F(GuiThreadTest, CloseWaitsForARunningRequestOfTheSameClient)
{
    Client c;
    c.hold = true;
    ASSERT_TRUE(gui.requestopen(&c));
    waitstarted(c);
    auto release = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(100ms);
        c.gate.set_value();
    });
    gui.requestclose(&c, 10ms);
    // The build had started, so the close returned only after it ended.
    EXPECT_EQ(c.builds, 1);
    release.get();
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
    gui.requestclose(&c, 10ms); // returns at once without a thread
    // A new first user starts it again.
    gui.acquire();
    EXPECT_TRUE(gui.running());
    gui.release();
}
