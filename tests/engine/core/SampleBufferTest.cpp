/*
 * Checks how sample buffers take their size, keep it and copy it. Sizes below one are raised to
 * one, resizing keeps the common start, and copies own their samples, which is shown by changing
 * one buffer and reading the other. The stereo buffer is built from such copies.
 */
#include "engine/core/SampleBuffer.h"
#include "engine/core/StereoBuffer.h"

#include <gtest/gtest.h>

TEST(SampleBufferTest, SizesBelowOneHoldOneSample)
{
    const float values[3] = {1, 2, 3};
    for (int n : {0, -1, -1000}) {
        SCOPED_TRACE(n);
        SampleBuffer filled(n, 7.0f);
        EXPECT_EQ(filled.size, 1);
        EXPECT_EQ(filled[0], 7.0f);
        // The source is not read for a size below one: the single sample is 0, not the 1 that
        // values starts with.
        SampleBuffer copied(n, values);
        EXPECT_EQ(copied.size, 1);
        EXPECT_EQ(copied[0], 0.0f);
        SampleBuffer resized(4, 1.0f);
        resized.resize(n);
        EXPECT_EQ(resized.size, 1);
        EXPECT_EQ(resized[0], 1.0f);
    }
}

TEST(SampleBufferTest, ResizeKeepsTheCommonStartAndZeroesTheRest)
{
    const float values[4] = {1, 2, 3, 4};
    SampleBuffer b(4, values);
    b.resize(6);
    const float grown[6] = {1, 2, 3, 4, 0, 0};
    ASSERT_EQ(b.size, 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(b[i], grown[i]) << i;
    b.resize(2);
    ASSERT_EQ(b.size, 2);
    EXPECT_EQ(b[0], 1.0f);
    EXPECT_EQ(b[1], 2.0f);
}

TEST(SampleBufferTest, CopiesAreIndependentAndAssignmentTakesTheOtherSize)
{
    const float values[3] = {1, 2, 3};
    SampleBuffer a(3, values);
    SampleBuffer b(a);
    b[0] = 9.0f;
    EXPECT_EQ(a[0], 1.0f);

    SampleBuffer small(1, 0.0f), large(10, 0.5f);
    small = a;
    ASSERT_EQ(small.size, 3);
    EXPECT_EQ(small[2], 3.0f);
    large = a;
    ASSERT_EQ(large.size, 3);
    EXPECT_EQ(large[1], 2.0f);
    // Assigning a buffer to itself must keep its samples.
    large = large;
    EXPECT_EQ(large[1], 2.0f);

    a.clear();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(a[i], 0.0f);
    EXPECT_EQ(large[0], 1.0f);
}

TEST(SampleBufferTest, StereoBufferChannelsAreCopies)
{
    SampleBuffer one(2, 1.0f);
    StereoBuffer shared(one);
    shared.left[0] = 5.0f;
    EXPECT_EQ(shared.right[0], 1.0f);
    EXPECT_EQ(one[0], 1.0f);

    // The two channels keep their own lengths; they are not made equal.
    StereoBuffer pair(SampleBuffer(3, 0.25f), SampleBuffer(5, -0.25f));
    EXPECT_EQ(pair.left.size, 3);
    EXPECT_EQ(pair.right.size, 5);
    EXPECT_EQ(pair.right[4], -0.25f);
}
