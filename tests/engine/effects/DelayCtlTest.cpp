// DelayCtl: the echo's delay byte and its seconds.

#include "engine/effects/DelayCtl.h"

#include <gtest/gtest.h>

TEST(DelayCtlTest, EveryByteSurvivesTheTripThroughSeconds)
{
    // The stored form keeps the byte that midivalue gives back, so a byte
    // that read back one lower would drift down on every save and load.
    DelayCtl ctl;
    for (int v = 0; v <= 127; ++v) {
        ctl.setmidivalue((char)v);
        EXPECT_EQ(ctl.midivalue(), v) << "byte " << v;
        EXPECT_NEAR(ctl.seconds(), v * 1.5 / 127.0, 1e-6) << "byte " << v;
    }
}

TEST(DelayCtlTest, TextShowsSixSignificantDigitsAndTheUnit)
{
    DelayCtl ctl;
    EXPECT_EQ(ctl.midivalue(), 64);
    EXPECT_EQ(ctl.text(), "0.755906 Seconds");
    ctl.setmidivalue(127);
    EXPECT_FLOAT_EQ(ctl.seconds(), 1.5f);
    EXPECT_EQ(ctl.text(), "1.5 Seconds");
    ctl.setmidivalue(0);
    EXPECT_EQ(ctl.text(), "0 Seconds");
}
