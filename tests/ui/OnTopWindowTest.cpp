#include "ui/toolkit/OnTopWindow.h"

#include "UiTestDisplay.h"
#include "engine/core/globals.h"
#include "ui/toolkit/KeepAbove.h"
#include "ui/toolkit/MessageDialogs.h"

#include <gtest/gtest.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/fl_ask.H>

TEST(OnTopWindow, KeptAboveOnlyWhileOnTopIsSet)
{
    REQUIRE_DISPLAY();
    for (int ontop : {0, 1}) {
        SCOPED_TRACE(ontop);
        windows_on_top = ontop;
        OnTopWindow window(120, 80, "on top");
        window.end();
        window.show();
        ASSERT_TRUE(uitestwait([&] { return window.shown(); }));
        EXPECT_EQ(KeepAbove::isset(&window), ontop == 1);
        EXPECT_EQ(window.w(), 120) << "showing keeps the size";
        // Shown again (as editors do) the state is not listed twice and
        // holds.
        window.hide();
        window.show();
        EXPECT_EQ(KeepAbove::isset(&window), ontop == 1);
    }
    windows_on_top = 0;
}

TEST(KeepAbove, RefusesAWindowThatIsNotShown)
{
    OnTopWindow window(50, 50);
    window.end();
    EXPECT_FALSE(KeepAbove::apply(&window));
    EXPECT_FALSE(KeepAbove::isset(&window));
    EXPECT_FALSE(KeepAbove::apply(nullptr));
}

namespace {

// What the dialog looked like while its loop ran; then it presses a button.
struct DialogProbe {
    bool sawabove = false;
    bool sawmodal = true;
    int presses = 0;
    int button = 1;
    static void look(void* self)
    {
        auto* probe = static_cast<DialogProbe*>(self);
        Fl_Window* dialog = MessageDialogs::window();
        if (!dialog->shown() || !KeepAbove::isset(dialog)) {
            Fl::repeat_timeout(0.02, look, self);
            return;
        }
        probe->sawabove = true;
        probe->sawmodal = dialog->modal() != 0;
        // Each of the toolkit's buttons carries its answer as its argument.
        for (int i = 0; i < dialog->children(); ++i) {
            auto* b = dynamic_cast<Fl_Button*>(dialog->child(i));
            if (b && b->visible() && b->argument() == probe->button) {
                probe->presses++;
                b->do_callback();
                return;
            }
        }
        dialog->hide();
    }
};

} // namespace

TEST(MessageDialogs, AlwaysAboveAndNotModalAndAnswerByButton)
{
    REQUIRE_DISPLAY();
    windows_on_top = 0;
    MessageDialogs::install();
    MessageDialogs::install();
    ASSERT_TRUE(MessageDialogs::installed());

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        DialogProbe probe;
        probe.button = 1;
        Fl::add_timeout(0.02, DialogProbe::look, &probe);
        const int answer = fl_choice("Question %d", "No", "Yes", nullptr, round);
        Fl::remove_timeout(DialogProbe::look, &probe);
        EXPECT_TRUE(probe.sawabove) << "the dialog is above every time it is shown";
        EXPECT_FALSE(probe.sawmodal);
        EXPECT_EQ(answer, 1);
    }

    // Closing the window (the window manager's close runs the window's
    // callback) answers 0.
    struct Closer {
        static void close(void*)
        {
            Fl_Window* dialog = MessageDialogs::window();
            if (dialog->shown())
                dialog->do_callback();
            else
                Fl::repeat_timeout(0.02, close);
        }
    };
    Fl::add_timeout(0.05, Closer::close);
    EXPECT_EQ(fl_choice("Close me", "No", "Yes", nullptr), 0);
}

namespace {

// Cancels the dialogs as soon as one is up (a shown modal window or the
// message dialog) or a menu holds the grab, as a close does from inside
// their loops; counts its calls.
struct Canceller {
    int cancels = 0;
    static void tick(void* self)
    {
        auto* c = static_cast<Canceller*>(self);
        bool up = Fl::grab() != nullptr;
        for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
            up = up || (w->shown() && (w->modal() || w == MessageDialogs::window()));
        if (up) {
            c->cancels++;
            MessageDialogs::cancelall();
        }
        if (c->cancels == 0)
            Fl::repeat_timeout(0.02, tick, self);
    }
};

} // namespace

TEST(MessageDialogs, CancelAllAnswersEachDialogAsCancelledEvenAfterAYes)
{
    REQUIRE_DISPLAY();
    MessageDialogs::install();
    // The menu grabs the pointer for a window the toolkit shows.
    Fl_Window owner(200, 100, "owner");
    owner.end();
    owner.show();
    ASSERT_TRUE(uitestwait([&] { return owner.shown(); }));
    struct Case {
        const char* name;
        bool (*cancelled)();
    };
    const Case cases[] = {
        {"question", [] { return fl_choice("Clear?", "No", "Yes", nullptr) == 0; }},
        {"prompt", [] { return fl_input("Value:", "12") == nullptr; }},
        {"file chooser", [] { return fl_file_chooser("Open:", "*.mvm", nullptr, 0) == nullptr; }},
        {"menu",
         [] {
             static const Fl_Menu_Item items[] = {{"one", 0, nullptr, nullptr, 0, 0, 0, 14, 0},
                                                  {"two", 0, nullptr, nullptr, 0, 0, 0, 14, 0},
                                                  {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0}};
             return items->popup(10, 10) == nullptr;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The question box keeps its last answer: it was "Yes" just now.
        DialogProbe probe;
        probe.button = 1;
        Fl::add_timeout(0.02, DialogProbe::look, &probe);
        ASSERT_EQ(fl_choice("Yes first", "No", "Yes", nullptr), 1);
        Fl::remove_timeout(DialogProbe::look, &probe);

        Canceller canceller;
        Fl::add_timeout(0.02, Canceller::tick, &canceller);
        EXPECT_TRUE(c.cancelled());
        Fl::remove_timeout(Canceller::tick, &canceller);
        EXPECT_EQ(canceller.cancels, 1);
        EXPECT_EQ(Fl::grab(), nullptr);
    }
}
