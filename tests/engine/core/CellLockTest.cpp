#include "engine/core/CellLock.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>

namespace {

// Whether another thread gets the cell with the audio thread's try form.
bool audiothreadgets(std::mutex& cell)
{
    return std::async(std::launch::async,
                      [&cell] {
                          CellLock hold(&cell, std::try_to_lock);
                          return hold.owns();
                      })
        .get();
}

} // namespace

// A save or a window build reads under a reader guard: whatever guards the
// code it calls makes, the audio thread still gets the cell; once the
// reader ends, the same guards lock again.
TEST(CellLock, GuardsInsideAReaderLeaveTheCellToTheAudioThread)
{
    std::mutex cell;
    {
        CellLock reading(&cell, CellLock::reading);
        EXPECT_TRUE(reading.owns());
        CellLock nested(&cell);
        EXPECT_TRUE(nested.owns());
        CellLock tried(&cell, std::try_to_lock);
        EXPECT_TRUE(tried.owns());
        EXPECT_TRUE(audiothreadgets(cell));
    }
    CellLock hold(&cell);
    EXPECT_FALSE(audiothreadgets(cell));
    // A reader inside a real hold changes nothing: the cell stays held.
    {
        CellLock reading(&cell, CellLock::reading);
        EXPECT_FALSE(audiothreadgets(cell));
    }
    EXPECT_TRUE(CellLock::heldbythisthread(&cell));
}
