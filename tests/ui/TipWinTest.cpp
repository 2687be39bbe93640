/*
 * Checks the small tip window that shows either a formatted value or a stored tooltip text, with
 * textmode telling which. Showing either one resizes the window to fit, and a value leaves the
 * stored text in place so that it can be shown again.
 */
#include "ui/TipWin.h"

#include "UiTestDisplay.h"

#include <gtest/gtest.h>

#include <FL/fl_draw.H>

#include <string>

TEST(TipWin, StartsAsAHiddenBorderlessValueTip)
{
    TipWin tip;
    EXPECT_STREQ(tip.valuetext(), "X.XX");
    EXPECT_EQ(tip.textmode, 0);
    EXPECT_EQ(tip.border(), 0);
    EXPECT_TRUE(tip.override());
    EXPECT_FALSE(tip.shown());
}

TEST(TipWin, SizesItselfToTheShownText)
{
    REQUIRE_DISPLAY();
    TipWin tip;
    tip.position(40, 50);
    struct Case {
        double value;
        const char* text;
    };
    // Values are rounded to two decimals and keep their sign, so -0.004 reads "-0.00".
    const Case cases[] = {{69.05, "69.05"}, {-0.004, "-0.00"}, {12345.678, "12345.68"}, {0, "0.00"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        tip.showvalue(c.value);
        EXPECT_STREQ(tip.valuetext(), c.text);
        EXPECT_EQ(tip.textmode, 0);
        // fl_measure works with the current font, so the tip's font must be set first. The tip is
        // 8 pixels wider than the text and exactly as high.
        fl_font(tip.labelfont(), tip.labelsize());
        int w = 0, h = 0;
        fl_measure(c.text, w, h, 0);
        EXPECT_EQ(tip.w(), w + 8);
        EXPECT_EQ(tip.h(), h);
        EXPECT_EQ(tip.x(), 40) << "resizing keeps the position";
        EXPECT_EQ(tip.y(), 50);
    }
}

TEST(TipWin, TooltipTextIsKeptAndShownAgain)
{
    REQUIRE_DISPLAY();
    TipWin tip;
    tip.settext("Panning");
    EXPECT_EQ(tip.textmode, 1);
    const int textwidth = tip.w();
    tip.showvalue(3);
    EXPECT_EQ(tip.textmode, 0);
    tip.showtext();
    EXPECT_EQ(tip.textmode, 1);
    EXPECT_EQ(tip.tooltext(), "Panning");
    EXPECT_EQ(tip.w(), textwidth);

    // Words wrap at the tip's width, so a long text grows downwards.
    tip.settext("a long tooltip text of several words");
    EXPECT_GT(tip.h(), 0);
    // Text beyond kMaxText characters is cut instead of refused.
    const std::string huge(1000, 'x');
    tip.settext(huge.c_str());
    EXPECT_EQ(tip.tooltext().size(), TipWin::kMaxText);
}
