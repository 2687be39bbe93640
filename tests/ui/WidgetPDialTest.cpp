/*
 * Feeds simulated mouse events to a knob and checks its value, tip window and callbacks; further
 * tests check the shading arithmetic and the drawn pixels. The fixture puts a knob with range 0 to
 * 127 and value 50 into a window and swaps the Ctrl-click prompt for a scripted one, so no test
 * waits for typing. An event has two parts: uitestmouse first sets the position and buttons in the
 * toolkit's shared state, then handle gets only the event's number. That state stays until it is
 * set again, so an event sent without a new position repeats the last one.
 */
#include "ui/WidgetPDial.h"

#include "UiTestDisplay.h"
#include "engine/core/globals.h"
#include "ui/TipWin.h"
#include "ui/toolkit/OnTopWindow.h"

#include <gtest/gtest.h>

#include <FL/fl_draw.H>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// The knob sits at (20, 100), 40 x 40, so its centre line is at y = 120.
constexpr int kKnobX = 20, kKnobY = 100, kKnobSize = 40;
constexpr int kCentreY = kKnobY + kKnobSize / 2;

// Answers the Ctrl-click prompt from a script and remembers what it was
// asked.
struct ScriptedPrompt {
    static const char* answer(const char* label, const char* deflt)
    {
        asked.push_back(std::string(label) + "|" + deflt);
        return reply;
    }
    // What the next prompt returns; null plays a cancelled prompt. The bare pointer is handed out,
    // so the text must outlive the click, as string literals do.
    static const char* reply;
    // One entry per prompt, label and default joined by a bar. It is static and outlives each
    // test, so SetUp clears it.
    static std::vector<std::string> asked;
};
const char* ScriptedPrompt::reply = nullptr;
std::vector<std::string> ScriptedPrompt::asked;

class WidgetPDialTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        // A program-wide switch that keeps tips from showing, so each test starts with it off.
        windows_on_top = 0;
        window = std::make_unique<OnTopWindow>(100, 200, "knob");
        // A new window is the toolkit's current group until end(), so the knob becomes its child
        // and is deleted with it. This raw pointer owns nothing.
        knob = new WidgetPDial(nullptr, kKnobX, kKnobY, kKnobSize, kKnobSize);
        knob->range(0, 127);
        knob->value(50);
        window->end();
        ScriptedPrompt::asked.clear();
        oldprompt = WidgetPDial::setprompt(ScriptedPrompt::answer);
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp stopped at the display check. No prompt was replaced then,
        // and passing on the null oldprompt would lose the real one.
        if (window)
            WidgetPDial::setprompt(oldprompt);
        windows_on_top = 0;
    }

    // Pushes in the knob's middle column at height y. state is the mask of held buttons and
    // modifiers, button the number of the one pressed, and the caller has to keep the two in step.
    // The gesture stays open until the test sends a release.
    void press(int y, int state, int button = 1)
    {
        uitestmouse(kKnobX + 20, y, state, button);
        knob->handle(FL_PUSH);
    }

    std::unique_ptr<OnTopWindow> window;
    WidgetPDial* knob = nullptr;
    WidgetPDial::Prompt oldprompt = nullptr;
};

} // namespace

// The left button moves the value by range / 200 per pixel, the other two by a tenth of that. From
// 50, 30 pixels up give 69.05 with the left button and 51.905 with the right. 400 pixels up would
// give 304 and stop at 127.
TEST_F(WidgetPDialTest, DragFollowsTheDistanceAboveTheCentreLine)
{
    struct Case {
        const char* name;
        int state, button;
        int y;
        double expected;
    };
    const Case cases[] = {
        {"left button, 30 above", FL_BUTTON1, 1, kCentreY - 30, 50 + 127.0 / 200 * 30},
        {"right button, 30 above", FL_BUTTON3, 3, kCentreY - 30, 50 + 127.0 / 2000 * 30},
        {"middle button, 30 below", FL_BUTTON2, 2, kCentreY + 30, 50 - 127.0 / 2000 * 30},
        {"left button, on the line", FL_BUTTON1, 1, kCentreY, 50},
        {"left button, far above clamps", FL_BUTTON1, 1, kCentreY - 400, 127},
        {"left button, far below clamps", FL_BUTTON1, 1, kCentreY + 400, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        knob->value(50);
        press(c.y, c.state, c.button);
        EXPECT_NEAR(knob->value(), c.expected, 1e-9);
        // The release carries no held button. It ends the gesture, so the next case measures from
        // its own start value of 50.
        uitestmouse(kKnobX + 20, c.y, 0, c.button);
        knob->handle(FL_RELEASE);
    }
    // Pins the first case to a plain number, which later tests compare with.
    EXPECT_NEAR(50 + 127.0 / 200 * 30, 69.05, 1e-9);
}

// The press 10 above the line gives 56.35, the drag to 90 above gives 107.15, and the way back
// must give 56.35 again. If a drag started from the current value, the steps would add up instead.
TEST_F(WidgetPDialTest, DragMeasuresFromTheValueAtThePress)
{
    press(kCentreY - 10, FL_BUTTON1);
    const double first = knob->value();
    // The mouse comes back to where it was pressed: the press value returns,
    // however far it went in between.
    uitestmouse(kKnobX + 20, kCentreY - 90, FL_BUTTON1);
    knob->handle(FL_DRAG);
    uitestmouse(kKnobX + 20, kCentreY - 10, FL_BUTTON1);
    knob->handle(FL_DRAG);
    EXPECT_DOUBLE_EQ(knob->value(), first);
    // The start of the gesture stays on the knob as a number and as text; neither follows the
    // drags.
    EXPECT_DOUBLE_EQ(knob->oldvalue, 50);
    EXPECT_STREQ(knob->valuetext, "50.00");
}

// With the minimum at 127 and the maximum at 0, up still means towards the maximum, so 30 pixels
// turn 100 into 80.95. 1000 pixels would give -535, and the clamp has to work although the minimum
// is the larger end.
TEST_F(WidgetPDialTest, DragOnAnInvertedRangeStaysInside)
{
    knob->range(127, 0);
    knob->value(100);
    press(kCentreY - 30, FL_BUTTON1);
    EXPECT_NEAR(knob->value(), 100 - 127.0 / 200 * 30, 1e-9);
    uitestmouse(kKnobX + 20, kCentreY - 1000, FL_BUTTON1);
    knob->handle(FL_DRAG);
    EXPECT_DOUBLE_EQ(knob->value(), 0);
}

// The number is read from the front of the reply, and a reply without one counts as 0. So "not a
// number" in the range 10 to 127 is typed as 0 and clamped to 10.
TEST_F(WidgetPDialTest, CtrlClickSetsTheTypedValueClampedIntoTheRange)
{
    struct Case {
        const char* reply;
        double min, max;
        double expected;
        // The number before clamping, which oldvalue keeps: 200 stays 200 there while the knob
        // stops at 127.
        double typed;
    };
    const Case cases[] = {
        {"99.5", 0, 127, 99.5, 99.5},     {"200", 0, 127, 127, 200},       {"-5", 0, 127, 0, -5},
        {"not a number", 10, 127, 10, 0}, {"64 and text", 0, 127, 64, 64},
    };
    int callbacks = 0;
    // A lambda without captures converts to the toolkit's plain function pointer, so the counter
    // travels through the user data argument.
    knob->callback([](Fl_Widget*, void* count) { ++*static_cast<int*>(count); }, &callbacks);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        knob->range(c.min, c.max);
        knob->value(50);
        ScriptedPrompt::reply = c.reply;
        const int before = callbacks;
        // Without Ctrl this push would drag the knob to 69.05; here the typed number has to win.
        press(kCentreY - 30, FL_BUTTON1 | FL_CTRL);
        EXPECT_DOUBLE_EQ(knob->value(), c.expected);
        EXPECT_DOUBLE_EQ(knob->oldvalue, c.typed);
        EXPECT_EQ(callbacks, before + 1);
    }
    ASSERT_FALSE(ScriptedPrompt::asked.empty());
    EXPECT_EQ(ScriptedPrompt::asked.front(), "Knob Value:|50.00");
    EXPECT_FALSE(knob->tipwin->shown()) << "a Ctrl-click shows no tip";
}

TEST_F(WidgetPDialTest, CtrlClickCancelChangesNothing)
{
    int callbacks = 0;
    knob->callback([](Fl_Widget*, void* count) { ++*static_cast<int*>(count); }, &callbacks);
    ScriptedPrompt::reply = nullptr;
    press(kCentreY - 30, FL_BUTTON1 | FL_CTRL);
    EXPECT_DOUBLE_EQ(knob->value(), 50);
    EXPECT_EQ(callbacks, 0);
}

TEST_F(WidgetPDialTest, CallbackFollowsWhen)
{
    int callbacks = 0;
    knob->callback([](Fl_Widget*, void* count) { ++*static_cast<int*>(count); }, &callbacks);
    knob->when(FL_WHEN_CHANGED);
    press(kCentreY - 30, FL_BUTTON1);
    // Same position as the push, so the value stays at 69.05, yet the drag still calls back.
    knob->handle(FL_DRAG);
    knob->handle(FL_RELEASE);
    EXPECT_EQ(callbacks, 2) << "push and drag call back; release does not";

    callbacks = 0;
    knob->when(FL_WHEN_NEVER);
    press(kCentreY - 30, FL_BUTTON1);
    knob->handle(FL_DRAG);
    knob->handle(FL_RELEASE);
    EXPECT_EQ(callbacks, 1) << "with when 0 only the release calls back";
}

TEST_F(WidgetPDialTest, TipShowsTheValueBesideTheMouseDuringADrag)
{
    window->show();
    press(kCentreY - 30, FL_BUTTON1);
    ASSERT_TRUE(knob->tipwin->shown());
    EXPECT_EQ(knob->tipshown, 1);
    // The tip opens at the mouse's screen position, 20 pixels lower.
    EXPECT_EQ(knob->tipwin->x(), Fl::e_x_root);
    EXPECT_EQ(knob->tipwin->y(), Fl::e_y_root + 20);
    // The tip was filled before the value moved; the default callback then
    // shows the new value.
    EXPECT_STREQ(knob->tipwin->valuetext(), "69.05");
    // Mode 0 shows the value, mode 1 the tooltip text.
    EXPECT_EQ(knob->tipwin->textmode, 0);

    // Later drags keep the tip where the gesture put it.
    const int tipx = knob->tipwin->x();
    uitestmouse(kKnobX + 35, kCentreY - 40, FL_BUTTON1);
    knob->handle(FL_DRAG);
    EXPECT_EQ(knob->tipwin->x(), tipx);

    knob->handle(FL_RELEASE);
    EXPECT_FALSE(knob->tipwin->shown());
    EXPECT_EQ(knob->tipshown, 0);
}

// Without a text the knob answers an enter event with 0 and opens nothing. The leave event is
// answered with 0 even when it hides a tip.
TEST_F(WidgetPDialTest, TooltipShowsOnEnterOnlyWhenGiven)
{
    window->show();
    uitestmouse(kKnobX + 20, kCentreY, 0);
    EXPECT_EQ(knob->handle(FL_ENTER), 0);
    EXPECT_FALSE(knob->tipwin->shown());

    knob->settooltip("Volume of the part");
    EXPECT_EQ(knob->textset, 1);
    EXPECT_EQ(knob->handle(FL_ENTER), 1);
    EXPECT_TRUE(knob->tipwin->shown());
    EXPECT_EQ(knob->tipwin->textmode, 1);
    EXPECT_EQ(knob->tipwin->tooltext(), "Volume of the part");

    EXPECT_EQ(knob->handle(FL_LEAVE), 0);
    EXPECT_FALSE(knob->tipwin->shown());
    EXPECT_EQ(knob->tipshown, 0);
}

TEST_F(WidgetPDialTest, OnTopShowsNoTipButTheKnobStillTurns)
{
    windows_on_top = 1;
    window->show();
    knob->settooltip("Volume");
    // The answer is 1 because a text is set, so it does not tell whether a tip appeared.
    EXPECT_EQ(knob->handle(FL_ENTER), 1);
    EXPECT_FALSE(knob->tipwin->shown());
    press(kCentreY - 30, FL_BUTTON1);
    EXPECT_NEAR(knob->value(), 69.05, 1e-9);
    EXPECT_FALSE(knob->tipwin->shown());
}

// Takes one colour component at a time and needs no display. Inactive, a component keeps a third
// of its distance from 160: 0 becomes 160 - 53 = 107 and 100 becomes 160 - 20 = 140.
TEST(WidgetPDialShade, InactiveComponentsMoveTowardsGrey)
{
    struct Case {
        int c;
        int expected;
    };
    // 160 - (160 - c) / 3 with the division truncating toward zero, so the
    // light background 224 becomes 181, not 182.
    const Case cases[] = {{224, 181}, {223, 181}, {227, 182}, {0, 107}, {160, 160}, {255, 191}, {100, 140}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.c);
        EXPECT_EQ(WidgetPDial::shade(c.c, false), c.expected);
        EXPECT_EQ(WidgetPDial::shade(c.c, true), c.c);
    }
}

namespace {

// Draws the knob at (0, 0) into an off-screen image and returns the RGB
// pixel at (px, py).
struct Pixel {
    int r, g, b;
};
// The knob must be square, as its width serves for both sides, and px and py must lie from 0 to
// width - 1.
Pixel drawnpixel(WidgetPDial& knob, int px, int py)
{
    const int size = knob.w();
    Fl_Offscreen image = fl_create_offscreen(size, size);
    fl_begin_offscreen(image);
    // A white ground makes sure that a dark pixel comes from the knob and not from what the image
    // held before.
    fl_color(FL_WHITE);
    fl_rectf(0, 0, size, size);
    knob.draw();
    std::vector<unsigned char> rgb(static_cast<size_t>(size) * size * 3);
    // Reads from the current drawing target, so it has to come before fl_end_offscreen.
    fl_read_image(rgb.data(), 0, 0, size, size);
    fl_end_offscreen();
    fl_delete_offscreen(image);
    // Three bytes per pixel, row after row: (12, 48) in a 60 wide image starts at (48 * 60 + 12) *
    // 3 = 8676.
    const unsigned char* p = &rgb[(static_cast<size_t>(py) * size + px) * 3];
    return {p[0], p[1], p[2]};
}

} // namespace

TEST(WidgetPDialDraw, PointerTurnsClockwiseFromBottomLeftToBottomRight)
{
    REQUIRE_DISPLAY();
    // An off-screen image needs a shown window to take its depth from.
    OnTopWindow holder(80, 80, "holder");
    // Declared after holder and so destroyed first; it then leaves the window, which would
    // otherwise delete a child that lives on the stack.
    WidgetPDial knob(nullptr, 0, 0, 60, 60);
    holder.end();
    holder.show();
    ASSERT_TRUE(uitestwait([&] { return holder.shown() && fl_xid(&holder); }));
    holder.make_current();
    knob.range(0, 127);

    struct Case {
        const char* name;
        double value;
        double direction; // degrees, screen y down: 90 = straight down
    };
    // The dial's default angles are 45 and 315; the pointer stands 5 pixels
    // inside the rim, the middle of its triangle.
    const Case cases[] = {{"minimum", 0, 135}, {"middle", 63.5, 270}, {"maximum", 127, 45}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        knob.value(c.value);
        // The dial counts clockwise from straight down, so its angle plus 90 is the screen
        // direction: 45 becomes 135. With centre 30 and radius 25 that is the pixel (12, 48).
        const double a = c.direction * 3.14159265358979 / 180;
        const int px = static_cast<int>(std::lround(30 + 25 * std::cos(a)));
        const int py = static_cast<int>(std::lround(30 + 25 * std::sin(a)));
        const Pixel at = drawnpixel(knob, px, py);
        EXPECT_LT(at.r + at.g + at.b, 60) << "pointer expected at (" << px << ", " << py << ")";
        // The opposite side holds no pointer.
        const Pixel opposite = drawnpixel(knob, 60 - px, 60 - py);
        EXPECT_GT(opposite.r + opposite.g + opposite.b, 300);
    }

    // Greyed while inactive: the centre of the shaded disc is drawn lighter
    // towards grey, the pointer in mid grey.
    knob.value(0);
    // At the minimum the pointer is at the bottom left, so the centre pixel shows the disc alone.
    const Pixel active = drawnpixel(knob, 30, 30);
    knob.deactivate();
    const Pixel inactive = drawnpixel(knob, 30, 30);
    EXPECT_NEAR(inactive.r, WidgetPDial::shade(active.r, false), 2);
    EXPECT_NEAR(inactive.b, WidgetPDial::shade(active.b, false), 2);
    // The pointer's place at the minimum. Black shaded as inactive is 107.
    const Pixel pointer = drawnpixel(knob, 12, 48);
    EXPECT_NEAR(pointer.r, 107, 8);
}

TEST_F(WidgetPDialTest, DeletingTheKnobUnderTheMouseIsSafe)
{
    // Deleting the tip moves the toolkit's pointer focus away from the knob,
    // which sends the knob a leave event while it is being deleted.
    window->show();
    knob->settooltip("Volume");
    uitestmouse(kKnobX + 20, kCentreY, 0);
    Fl::belowmouse(knob);
    knob->handle(FL_ENTER);
    // The knob leaves its parent while it is deleted, so the window does not delete it a second
    // time.
    delete knob;
    knob = nullptr;
    EXPECT_EQ(Fl::belowmouse(), nullptr);
}
