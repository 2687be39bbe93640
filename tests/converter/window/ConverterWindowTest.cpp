// A smoke test of the real window; it needs a display (run it under Xvfb)
// and skips itself without one.

#include "converter/ConverterWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace mrvconv;

// The font configuration library keeps its caches until the process ends;
// the leak checker of sanitizer builds would report them as ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

TEST(ConverterWindowTest, OpensWithTheFormsCaptionSizeAndStartState)
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        GTEST_SKIP() << "no display";
    ConverterWindow window(ConverterPresenter::Setup{"/nonexistent", "", "/tmp/banks"});
    window.show();
    for (int i = 0; i < 20 && !window.window()->shown(); ++i)
        Fl::wait(0.05);
    ASSERT_TRUE(window.window()->shown());
    Fl::check();

    EXPECT_STREQ("Morvantelis patch updater [Envelopes] by Kwo", window.window()->label());
    EXPECT_EQ(ConverterWindow::kWidth, window.window()->w());
    EXPECT_EQ(ConverterWindow::kHeight, window.window()->h());
    EXPECT_EQ("/tmp/banks", window.folderText());
    EXPECT_EQ("-40", window.oldDBText());
    EXPECT_EQ("-100", window.newDBText());
    EXPECT_FALSE(window.oldDBEnabled());
    EXPECT_TRUE(window.oldStandardTicked());
    EXPECT_TRUE(window.ignoreZipTicked());
    EXPECT_EQ("Update Patches", window.updateCaption());
    EXPECT_TRUE(window.updateEnabled());
    EXPECT_EQ("[Processing Idle]", window.statusText());

    // The hidden test buttons lie below the visible area; every visible control fits inside it.
    int hidden = 0;
    for (int i = 0; i < window.window()->children(); ++i) {
        const Fl_Widget* child = window.window()->child(i);
        if (child->y() >= window.window()->h())
            ++hidden;
        else
            EXPECT_LE(child->x() + child->w(), window.window()->w())
                << (child->label() ? child->label() : "");
    }
    EXPECT_EQ(4, hidden);

    // A path with toolkit symbol characters shows as typed.
    window.setStatus("[50%] Processing file: /banks/a@b.mvi");
    Fl::check();
    EXPECT_EQ("[50%] Processing file: /banks/a@b.mvi", window.statusText());
    window.window()->hide();
    Fl::check();
}
