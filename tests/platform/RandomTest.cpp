#include "platform/Random.h"

#include <gtest/gtest.h>

#include <thread>

// First draws of x = x*214013 + 2531011 from state 1, (x >> 16) & 0x7FFF:
// the same sequence the system has always produced from an unseeded state.
TEST(RandomTest, FirstValuesFromStateOne)
{
    std::thread([] {
        const int expected[] = {41, 18467, 6334, 26500, 19169};
        for (int value : expected)
            EXPECT_EQ(mrv::random(), value);
    }).join();
}

TEST(RandomTest, ReseedRepeatsTheSequence)
{
    mrv::seedRandom(12345);
    const int a = mrv::random(), b = mrv::random();
    mrv::seedRandom(12345);
    EXPECT_EQ(mrv::random(), a);
    EXPECT_EQ(mrv::random(), b);
}

TEST(RandomTest, EachThreadHasItsOwnState)
{
    mrv::seedRandom(99);
    for (int i = 0; i < 10; ++i)
        mrv::random();
    int fromOtherThread = -1;
    std::thread([&] { fromOtherThread = mrv::random(); }).join();
    EXPECT_EQ(fromOtherThread, 41);
}
