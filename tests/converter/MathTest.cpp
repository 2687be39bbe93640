/*
 * Checks the conversions between stored bytes and milliseconds or decibels, and the reading and
 * writing of numbers as text. Many values sit right at a rounding or range boundary, since a small
 * error there changes the stored byte or decides whether ConversionError is thrown.
 */
#include "converter/Math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace mrvconv;

TEST(MathTest, TimeScaleRoundTripsEveryByte)
{
    for (int m = 0; m <= 127; ++m)
        EXPECT_EQ(m, Math::MsToMidi(Math::MidiToMs(m))) << "byte " << m;
    EXPECT_DOUBLE_EQ(0.0, Math::MidiToMs(0));
    EXPECT_NEAR(40950.0, Math::MidiToMs(127), 1e-6);
}

TEST(MathTest, TimesBeyondTheFileScaleStayBytesUntil255)
{
    // Tripling the longest time lands above 127; the plug-in limits it when reading.
    EXPECT_EQ(144, Math::MsToMidi(Math::MidiToMs(127) * 3.0));
    EXPECT_THROW(Math::MsToMidi(1e12), ConversionError);
}

TEST(MathTest, LevelScaleAgainstMinimum)
{
    // The scale is a straight line from the minimum at byte 0 up to 0 dB at byte 127. Byte 64 on a
    // -40 dB scale is about -19.84 dB, and on a -100 dB scale that is 127 * (1 - 0.1984) = 101.8.
    EXPECT_DOUBLE_EQ(0.0, Math::MidiToDB(127, -40));
    EXPECT_DOUBLE_EQ(-40.0, Math::MidiToDB(0, -40));
    EXPECT_EQ(102, Math::DBToMidi(Math::MidiToDB(64, -40), -100)); // 101.8
    EXPECT_EQ(76, Math::DBToMidi(-40, -100));                      // 76.2
    // -100 dB against a -40 dB minimum lies below it: -190.5.
    EXPECT_THROW(Math::DBToMidi(-100, -40), ConversionError);
    bool clamped = false;
    EXPECT_EQ(0, Math::DBToMidiAtLeastZero(-100, -40, clamped));
    EXPECT_TRUE(clamped);
    // Reset so that the last check speaks of the second call alone.
    clamped = false;
    EXPECT_EQ(127, Math::DBToMidiAtLeastZero(0, -40, clamped));
    EXPECT_FALSE(clamped);
}

TEST(MathTest, ByteConversionRoundsHalvesToEvenAndRefusesOverflow)
{
    // Halves go to the even neighbour before the range is checked: -0.5 becomes 0 and passes,
    // while 255.5 becomes 256 and is refused.
    struct Case {
        double value;
        int expected; // -1: ConversionError
    } cases[] = {{0.5, 0},   {1.5, 2},     {2.5, 2},     {63.5, 64},  {101.8, 102}, {-0.4, 0},   {-0.5, 0},
                 {-0.6, -1}, {254.5, 254}, {255.4, 255}, {255.5, -1}, {1e300, -1},  {-1e300, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        if (c.expected < 0)
            EXPECT_THROW(Math::toByte(c.value), ConversionError);
        else
            EXPECT_EQ(c.expected, Math::toByte(c.value));
    }
    // NaN compares false with any bound, so it needs its own case.
    EXPECT_THROW(Math::toByte(std::numeric_limits<double>::quiet_NaN()), ConversionError);
    EXPECT_THROW(Math::toByte(std::numeric_limits<double>::infinity()), ConversionError);
    EXPECT_EQ(-2147483648LL, Math::toInt(-2147483648.0));
    EXPECT_THROW(Math::toInt(2147483647.5), ConversionError); // rounds to the even 2^31
}

TEST(MathTest, NumberAtTheStartOfAText)
{
    // Reading stops at the first character that cannot continue the number: the e of "1e" has no
    // digits after it and is left out, and "1,5" ends at the comma. Text without digits gives 0.
    struct Case {
        const char* text;
        double expected;
    } cases[] = {{"64", 64},  {"-40", -40}, {"  -100", -100}, {"-40dB", -40}, {"+3", 3},      {"1.5", 1.5},
                 {".5", 0.5}, {"5.", 5},    {"1.5e2", 150},   {"1e", 1},      {"2e-1x", 0.2}, {"abc", 0},
                 {"", 0},     {"-", 0},     {"-.", 0},        {"7e-999", 0},  {"1,5", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(c.expected, Math::numberOf(c.text));
    }
    EXPECT_TRUE(std::isinf(Math::numberOf("1e999")));
}

TEST(MathTest, NumbersAreWrittenInTheirShortestForm)
{
    EXPECT_EQ("-40", Math::formatNumber(-40));
    EXPECT_EQ("-62.5", Math::formatNumber(-62.5));
    EXPECT_EQ("-100", Math::formatNumber(-100));
}
