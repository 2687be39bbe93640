#include "ui/editors/EnvelopeFreeEdit.h"

#include "EditorTestSupport.h"
#include "engine/parameters/EnvelopeParams.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A free envelope of three points whose segments last 0 ms, drawn in a
// widget whose drawing area is 100 x 100 pixels: every segment counts 1 ms,
// so the points stand at 0, 50 and 100.
class EnvelopeFreeEditTest : public ::testing::Test {
  protected:
    EnvelopeFreeEditTest() : env(64, 0, nullptr), edit(0, 0, 110, 110)
    {
        env.initadsr(0, 0, 64, 0);
        env.free_mode = 1;
        env.env_points = 3;
        env.env_sustain = 0;
        env.dt[0] = 0;
        env.val[0] = 0;
        env.dt[1] = 0;
        env.val[1] = 127;
        env.dt[2] = 0;
        env.val[2] = 0;
        edit.env = &env;
    }
    void mouse(int event, int x, int y)
    {
        Fl::e_x = x;
        Fl::e_y = y;
        Fl::e_keysym = FL_Button + 1;
        EXPECT_EQ(edit.handle(event), 1);
    }

    EnvelopeParams env;
    EnvelopeFreeEdit edit;
};

TEST_F(EnvelopeFreeEditTest, ZeroLengthSegmentsStayApartAndValuesRunTopToBottom)
{
    EXPECT_EQ(edit.pointx(0), 0);
    EXPECT_EQ(edit.pointx(1), 50);
    EXPECT_EQ(edit.pointx(2), 100);
    EXPECT_EQ(edit.pointy(1), 0);   // 127 at the top
    EXPECT_EQ(edit.pointy(2), 100); // 0 at the bottom
    env.val[1] = 64;
    EXPECT_EQ(edit.pointy(1), 49); // trunc((1 - 64/127) * 100)
}

TEST_F(EnvelopeFreeEditTest, TimeAxisFollowsSegmentDurations)
{
    // dt 64 lasts about 651 ms: point 1 moves far right of the 1 ms segment.
    env.dt[1] = 64;
    const float a1 = env.segmentms(1) + 1.0f;
    const float a2 = a1 + env.segmentms(2) + 1.0f;
    EXPECT_EQ(edit.pointx(1), static_cast<int>(a1 * 100.0f / a2));
    EXPECT_GT(edit.pointx(1), 98);
    EXPECT_EQ(edit.pointx(2), 100);
}

TEST_F(EnvelopeFreeEditTest, NearestPointByManhattanDistanceFirstWinsTie)
{
    struct Case {
        int x, y, expected;
    };
    // Points on screen (margin 5): (5, 105), (55, 5), (105, 105).
    const Case cases[] = {{0, 110, 0}, {55, 5, 1}, {60, 20, 1}, {104, 100, 2}, {30, 55, 0}, {80, 55, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(edit.nearestpoint(c.x, c.y), c.expected);
    }
}

TEST_F(EnvelopeFreeEditTest, SinglePointOrDamagedCountNeverDividesByZeroOrIndexesPast)
{
    env.env_points = 1;
    EXPECT_EQ(edit.pointx(0), 0);
    EXPECT_EQ(edit.nearestpoint(50, 50), 0);
    env.env_points = 200; // from a damaged file
    EXPECT_LT(edit.nearestpoint(109, 109), EnvelopeParams::kMaxPoints);
    EXPECT_LE(edit.pointx(39), 100);
}

TEST(EnvelopeFreeEditText, DurationsPrintInMillisecondsBelowOneSecond)
{
    struct Case {
        float ms;
        const char* text;
    };
    const Case cases[] = {
        {0.0f, "0.0ms"}, {999.9f, "999.9ms"}, {1000.0f, "1.00s"}, {1500.0f, "1.50s"}, {40950.0f, "40.95s"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char text[20];
        EnvelopeFreeEdit::timetext(c.ms, text, sizeof(text));
        EXPECT_STREQ(text, c.text);
    }
}

TEST_F(EnvelopeFreeEditTest, TotalCountsOnlySegmentsOfExistingPoints)
{
    env.dt[1] = 64;
    env.dt[2] = 64;
    env.dt[3] = 127; // beyond the last point
    EXPECT_FLOAT_EQ(edit.totalms(), 2.0f * EnvelopeParams::dtms(64));
}

TEST_F(EnvelopeFreeEditTest, PressSelectsAndDragSetsValueAndDuration)
{
    mouse(FL_PUSH, 55, 5);
    EXPECT_EQ(edit.dragpoint, 1);
    EXPECT_EQ(edit.selectedpoint, 1);
    EXPECT_EQ(edit.pressx, 55);
    // Half-way down and 25 pixels right: value 127 - 55*127/110 = 64, two
    // duration steps (25 * 0.1 truncated).
    mouse(FL_DRAG, 80, 55);
    EXPECT_EQ(env.val[1], 64);
    EXPECT_EQ(env.dt[1], 2);
    // Left of the press: steps below 0 hold at 0; above the top holds 127.
    mouse(FL_DRAG, 0, -30);
    EXPECT_EQ(env.val[1], 127);
    EXPECT_EQ(env.dt[1], 0);
    mouse(FL_RELEASE, 0, -30);
    EXPECT_EQ(edit.dragpoint, -1);
    EXPECT_EQ(edit.selectedpoint, 1);
    // A drag with no point held changes nothing.
    mouse(FL_DRAG, 55, 100);
    EXPECT_EQ(env.val[1], 127);
}

TEST_F(EnvelopeFreeEditTest, DraggingPointZeroSidewaysKeepsItsDurationZero)
{
    mouse(FL_PUSH, 5, 105);
    ASSERT_EQ(edit.dragpoint, 0);
    mouse(FL_DRAG, 105, 55);
    EXPECT_EQ(env.val[0], 64);
    EXPECT_EQ(env.dt[0], 0);
}

TEST_F(EnvelopeFreeEditTest, DurationStepsTruncateTowardZero)
{
    env.dt[2] = 50;
    mouse(FL_PUSH, 105, 105);
    ASSERT_EQ(edit.dragpoint, 2);
    mouse(FL_DRAG, 96, 105); // -9 px: -0.9 steps
    EXPECT_EQ(env.dt[2], 50);
    mouse(FL_DRAG, 94, 105); // -11 px: -1.1 steps
    EXPECT_EQ(env.dt[2], 49);
    mouse(FL_DRAG, 2000, 105);
    EXPECT_EQ(env.dt[2], 127);
}

TEST_F(EnvelopeFreeEditTest, PressRedrawsPartner)
{
    Fl_Box partner(0, 0, 10, 10);
    edit.partner = &partner;
    partner.clear_damage();
    mouse(FL_PUSH, 55, 5);
    EXPECT_NE(partner.damage(), 0);
}

} // namespace
