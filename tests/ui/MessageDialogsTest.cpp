// The text prompts as a person uses them: the prompt comes up with its
// default, a key is typed on the keyboard (through the X server) and Return
// confirms. The answer is the typed text alone: the default was selected, so
// the key replaced it.

#include "ui/toolkit/MessageDialogs.h"

#include "UiTestDisplay.h"
#include "engine/core/Bank.h"
#include "engine/core/Config.h"
#include "engine/core/Master.h"
#include "engine/core/Part.h"
#include "engine/core/globals.h"
#include "ui/BankUI.h"
#include "ui/WidgetPDial.h"
#include "ui/toolkit/KeepAbove.h"
#include "ui/toolkit/OnTopWindow.h"

#include <gtest/gtest.h>

#include <FL/Fl_Window.H>
#include <FL/fl_ask.H>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace {

constexpr unsigned long kReturnKey = 0xff0d;

// Types `keys` (X key symbols of letters and digits) and Return into the
// prompt once it is shown, from inside the prompt's own loop.
struct Typist {
    std::string keys;
    bool typed = false;
    static void tick(void* self)
    {
        auto* t = static_cast<Typist*>(self);
        Fl_Window* dialog = MessageDialogs::window();
        if (!dialog || !dialog->shown()) {
            Fl::repeat_timeout(0.02, tick, self);
            return;
        }
        for (char c : t->keys)
            uitestkey(dialog, static_cast<unsigned char>(c));
        uitestkey(dialog, kReturnKey);
        t->typed = true;
    }
};

class TextPrompt : public ::testing::Test {
  protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        MessageDialogs::install();
    }
    void TearDown() override { Fl::remove_timeout(Typist::tick, &typist); }

    // Runs `open` (which puts a prompt up and waits for its answer) with
    // `keys` typed into the prompt.
    void typeinto(const std::string& keys, const std::function<void()>& open)
    {
        typist.keys = keys;
        typist.typed = false;
        Fl::add_timeout(0.05, Typist::tick, &typist);
        open();
        EXPECT_TRUE(typist.typed) << "the prompt never came up";
    }

    Typist typist;
};

TEST_F(TextPrompt, TheTypedTextReplacesTheDefault)
{
    std::string answer;
    typeinto("7", [&] {
        const char* a = MessageDialogs::input("Value:", "12");
        answer = a ? a : "(cancelled)";
    });
    EXPECT_EQ(answer, "7");
    // Twice: the second prompt selects its default too.
    typeinto("5", [&] {
        const char* a = MessageDialogs::input("Value:", "12");
        answer = a ? a : "(cancelled)";
    });
    EXPECT_EQ(answer, "5");
}

// The toolkit makes the dialog's window anew at every showing: a question
// right after a confirmed prompt is put above again.
TEST_F(TextPrompt, AQuestionRightAfterAPromptIsKeptAbove)
{
    typeinto("1", [] { MessageDialogs::input("Value:", "12"); });
    struct Probe {
        int turns = 0;
        bool above = false;
        static void look(void* self)
        {
            auto* p = static_cast<Probe*>(self);
            Fl_Window* dialog = MessageDialogs::window();
            p->above = dialog->shown() && KeepAbove::isset(dialog);
            if (!p->above && ++p->turns < 50) {
                Fl::repeat_timeout(0.02, look, self);
                return;
            }
            dialog->do_callback();
        }
    } probe;
    Fl::add_timeout(0.02, Probe::look, &probe);
    fl_choice("Clear?", "No", "Yes", nullptr);
    Fl::remove_timeout(Probe::look, &probe);
    EXPECT_TRUE(probe.above);
}

// Ctrl-click on a knob at 50: "Knob Value:" shows "50.00"; 7 typed sets 7.
TEST_F(TextPrompt, KnobValuePromptTakesTheTypedValue)
{
    OnTopWindow window(100, 100, "knob");
    auto* knob = new WidgetPDial(nullptr, 20, 20, 40, 40);
    knob->range(0, 127);
    knob->value(50);
    window.end();
    window.show();
    const WidgetPDial::Prompt old = WidgetPDial::setprompt(nullptr);
    typeinto("7", [&] {
        uitestmouse(40, 30, FL_BUTTON1 | FL_CTRL);
        knob->handle(FL_PUSH);
    });
    WidgetPDial::setprompt(old);
    EXPECT_DOUBLE_EQ(knob->value(), 7.0);
    window.hide();
}

// A right click on a used slot asks for its name with the name as default.
TEST_F(TextPrompt, BankRenamePromptTakesTheTypedName)
{
    char pattern[] = "/tmp/mrv-prompt-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    Config* saved = synth_config;
    auto config = std::make_unique<Config>();
    std::ofstream(root + "/morvantelis.cfg") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                                "<Morvantelis-data><CONFIGURATION/></Morvantelis-data>\n";
    config->init(root + "/");
    config->clearbankroots();
    config->bank_root[0] = new char[Config::stringsize];
    std::snprintf(config->bank_root[0], Config::stringsize, "%s/", root.c_str());
    synth_config = config.get();
    {
        Master master;
        ASSERT_EQ(master.bank.newbank("Test"), 0);
        Part* part = master.part[0].get();
        std::snprintf(part->name, Part::kNameLength, "%s", "Alpha");
        ASSERT_EQ(master.bank.saveslot(0, part), 0);
        int currentpart = 0;
        BankUI ui(&master, &currentpart);
        ui.init(nullptr);
        ui.show();
        BankSlot* slot = ui.slots[0];
        typeinto("z", [&] {
            uitestmouse(slot->x() + 3, slot->y() + 3, 0, 3);
            slot->handle(FL_PUSH);
            uitestmouse(slot->x() + 3, slot->y() + 3, 0, 3);
            slot->handle(FL_RELEASE);
        });
        EXPECT_STREQ(master.bank.slotname(0), "z");
        ui.hide();
    }
    synth_config = saved;
    std::system(("rm -rf '" + root + "'").c_str());
}

} // namespace
