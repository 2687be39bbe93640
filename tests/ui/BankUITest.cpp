/*
 * Drives the bank window as a user would, with synthetic clicks on slots and direct widget
 * callbacks, and checks labels, colours, mode and the parts and banks behind them. Every test
 * starts from a temporary bank root with a freshly saved bank, a configuration and a Master of its
 * own. The window's dialogs are static function pointers, replaced here by scripted ones that
 * record what was asked and return a prepared answer. TearDown puts the global configuration and
 * the dialogs back, since they outlive the test.
 */
#include "ui/BankUI.h"

#include "UiTestDisplay.h"
#include "engine/core/Bank.h"
#include "engine/core/Config.h"
#include "engine/core/Master.h"
#include "engine/core/Part.h"
#include "engine/core/globals.h"
#include "ui/toolkit/OnTopWindow.h"

#include <gtest/gtest.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Light_Button.H>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Answers of the scripted dialogs, and what they were asked.
struct Script {
    // Label and default text joined by '|' for input dialogs, the plain question for yes/no
    // dialogs.
    std::vector<std::string> questions;
    std::vector<std::string> alerts;
    // Yes unless a test says otherwise; 0 means no.
    int answer = 1;
    std::string text;
    bool cancel = false;
};
// The dialog hooks are plain functions without a context argument, so they reach the running
// test's answers through this pointer. It is set in SetUp and null between tests.
Script* script = nullptr;

const char* scriptedinput(const char* label, const char* deflt)
{
    script->questions.push_back(std::string(label) + "|" + deflt);
    // Null stands for a cancelled dialog. Otherwise the pointer leads into the script's own text
    // and holds until a test changes that text.
    return script->cancel ? nullptr : script->text.c_str();
}
int scriptedask(const char* question)
{
    script->questions.emplace_back(question);
    return script->answer;
}
void scriptedalert(const char* text)
{
    script->alerts.emplace_back(text);
}

// A bank root with one open bank holding "Alpha" in slot 0 and "Beta" in
// slot 5, and the window over it for part 0.
class BankUITest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        char pattern[] = "/tmp/mrv-bankui-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // Kept for TearDown, which must put the global back before this test's configuration is
        // destroyed.
        saved = synth_config;
        // A configuration file of defaults, so that none is reported missing.
        std::ofstream(root + "/morvantelis.cfg") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                                    "<Morvantelis-data><CONFIGURATION/></Morvantelis-data>\n";
        config = std::make_unique<Config>();
        config->init(root + "/");
        // Leaves the temporary directory as the only bank root, so that the tests neither list nor
        // change banks installed on the machine.
        config->clearbankroots();
        config->bank_root[0] = new char[Config::stringsize];
        std::snprintf(config->bank_root[0], Config::stringsize, "%s/", root.c_str());
        config->bank_window_auto_close = 0;
        config->check_pad_synth = 0;
        config->user_interface_mode = 1;
        // The global points to the test's configuration before Master and BankUI are made, so both
        // are built and destroyed under it.
        synth_config = config.get();
        script = &answers;
        BankUI::input = scriptedinput;
        BankUI::ask = scriptedask;
        BankUI::alert = scriptedalert;
        BankUI::loadpause = 0;

        master = std::make_unique<Master>();
        ASSERT_EQ(master->bank.newbank("Test"), 0);
        // Both saves go through part 0, which therefore ends up named "Beta". Tests that must tell
        // a load from no load give the part another name first.
        saveas(0, "Alpha");
        saveas(5, "Beta");
        ui = std::make_unique<BankUI>(master.get(), &currentpart);
        ui->init(&afterload);
        // The window fires this button's callback after loading an instrument. The callback is a
        // plain function pointer, so the counter travels as its user data.
        afterload.callback([](Fl_Widget*, void* count) { ++*static_cast<int*>(count); }, &loads);
        // The bank was filled behind the window's back, so the slots are refreshed once here.
        ui->reloadview();
    }
    void TearDown() override
    {
        // The window goes first, because it was given raw pointers to the Master and to
        // currentpart.
        ui.reset();
        master.reset();
        synth_config = saved;
        BankUI::input = BankUI::toolkitinput;
        BankUI::ask = BankUI::toolkitask;
        BankUI::alert = BankUI::toolkitalert;
        BankUI::loadpause = 400;
        script = nullptr;
        // TearDown also runs when SetUp stopped early; an empty root means no directory was made
        // and nothing may be removed.
        if (!root.empty())
            std::system(("rm -rf '" + root + "'").c_str());
    }

    void saveas(int slot, const char* name)
    {
        // A slot takes its name from the saved part, so renaming part 0 is enough to name the
        // slot.
        Part* p = master->part[0].get();
        std::snprintf(p->name, Part::kNameLength, "%s", name);
        ASSERT_EQ(master->bank.saveslot(slot, p), 0);
    }

    // A release of `button` (1 left, 2 middle, 3 right) over slot n, as the
    // toolkit delivers it to the slot button.
    void click(int n, int button)
    {
        // Three pixels in from the corner lies inside the button. Push and release are handed to
        // the slot directly, so no event loop is needed and the window need not be shown.
        BankSlot* slot = ui->slots[n];
        uitestmouse(slot->x() + 3, slot->y() + 3, 0, button);
        slot->handle(FL_PUSH);
        uitestmouse(slot->x() + 3, slot->y() + 3, 0, button);
        slot->handle(FL_RELEASE);
    }
    void choose(Fl_Light_Button* modebutton)
    {
        // setonly switches this radio button on and its neighbours off but does not run the
        // callback, so the mode change has to be triggered separately.
        modebutton->setonly();
        modebutton->do_callback();
    }
    std::string label(int n) const { return ui->slots[n]->label(); }
    Fl_Color colour(int n) const { return ui->slots[n]->color(); }

    std::string root;
    Config* saved = nullptr;
    std::unique_ptr<Config> config;
    std::unique_ptr<Master> master;
    std::unique_ptr<BankUI> ui;
    Script answers;
    // The window holds the address of this number, so a test can pick another target part after
    // the window was built.
    int currentpart = 0;
    Fl_Button afterload{0, 0, 10, 10};
    int loads = 0;
};

TEST_F(BankUITest, SlotsShowTheBankInTheirColours)
{
    // Labels count from 1 while slots count from 0, and an empty slot is labelled with a single
    // space.
    EXPECT_EQ(label(0), "1. Alpha");
    EXPECT_EQ(colour(0), static_cast<Fl_Color>(BankSlot::kUsedColour));
    EXPECT_EQ(label(1), " ");
    EXPECT_EQ(colour(1), static_cast<Fl_Color>(BankSlot::kEmptyColour));
    EXPECT_EQ(label(5), "6. Beta");
    EXPECT_EQ(ui->mode, BankUI::READ);
    EXPECT_TRUE(ui->readbutton->value());
    EXPECT_TRUE(ui->writebutton->active());
    // Slots 0..31 form the first column, 32.. the second.
    EXPECT_EQ(ui->slots[31]->x(), ui->slots[0]->x());
    EXPECT_GT(ui->slots[32]->x(), ui->slots[0]->x());
    EXPECT_EQ(ui->slots[1]->y() - ui->slots[0]->y(), 15);
}

TEST_F(BankUITest, LeftClickInReadModeLoadsIntoTheCurrentPart)
{
    currentpart = 3;
    config->bank_window_auto_close = 1;
    // Shown first, otherwise the check that loading closes the window would hold without any
    // closing.
    ui->show();
    click(5, 1);
    EXPECT_STREQ(master->part[3]->name, "Beta");
    EXPECT_STREQ(master->part[0]->name, "Beta"); // the last one saved, untouched
    EXPECT_EQ(loads, 1);
    // The load must give back whatever it took of the busy count; a value left above 0 would mean
    // the Master is still marked busy.
    EXPECT_EQ(master->busy.load(), 0);
    EXPECT_FALSE(ui->bankwindow->shown());
}

TEST_F(BankUITest, ClicksThatDoNothing)
{
    // Differs from both stored instruments, so an unwanted load would show in the part's name.
    std::snprintf(master->part[0]->name, Part::kNameLength, "Mine");
    struct Case {
        const char* what;
        int slot;
        int button;
    } cases[] = {
        {"middle click on a used slot", 0, 2},
        {"right click on an empty slot", 1, 3},
        {"left click on an empty slot", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        click(c.slot, c.button);
        EXPECT_TRUE(answers.questions.empty());
        EXPECT_EQ(loads, 0);
        EXPECT_STREQ(master->part[0]->name, "Mine");
        EXPECT_EQ(label(1), " ");
        EXPECT_EQ(ui->mode, BankUI::READ);
    }
}

TEST_F(BankUITest, RightClickRenamesAUsedSlot)
{
    answers.text = "Gamma";
    click(0, 3);
    ASSERT_EQ(answers.questions.size(), 1u);
    // The dialog offers the current name as default, without the slot number that the label
    // carries.
    EXPECT_EQ(answers.questions[0], "Slot (instrument) name:|Alpha");
    EXPECT_EQ(label(0), "1. Gamma");
    EXPECT_EQ(loads, 0);

    // A cancelled dialog returns null, and the name from the first rename must stay although the
    // text is still prepared.
    answers.cancel = true;
    click(0, 3);
    EXPECT_EQ(label(0), "1. Gamma");
}

TEST_F(BankUITest, WriteLastsOneSave)
{
    std::snprintf(master->part[0]->name, Part::kNameLength, "Delta");
    choose(ui->writebutton);
    EXPECT_EQ(ui->mode, BankUI::WRITE);
    click(2, 1); // empty: no question
    EXPECT_TRUE(answers.questions.empty());
    // The slot is named after the current part, and the window falls back to reading by itself, so
    // a second click cannot write again by accident.
    EXPECT_EQ(label(2), "3. Delta");
    EXPECT_EQ(ui->mode, BankUI::READ);
    EXPECT_TRUE(ui->readbutton->value());
    EXPECT_FALSE(ui->writebutton->value());

    // The next click loads.
    currentpart = 1;
    click(2, 1);
    EXPECT_STREQ(master->part[1]->name, "Delta");
}

TEST_F(BankUITest, OverwriteAndClearAskFirst)
{
    std::snprintf(master->part[0]->name, Part::kNameLength, "Epsilon");
    struct Case {
        // A pointer to member, so the table can name a button without holding a widget of one
        // particular window.
        Fl_Light_Button* BankUI::*button;
        int answer;
        const char* question;
        const char* label;
    } cases[] = {
        {&BankUI::writebutton, 0, "Overwrite the slot no. 1 ?", "1. Alpha"},
        {&BankUI::writebutton, 1, "Overwrite the slot no. 1 ?", "1. Epsilon"},
        {&BankUI::clearbutton, 0, "Clear the slot no. 1 ?", "1. Epsilon"},
        {&BankUI::clearbutton, 1, "Clear the slot no. 1 ?", " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.question + std::string(c.answer ? " yes" : " no"));
        answers.questions.clear();
        answers.answer = c.answer;
        // unique_ptr offers no ->* operator, hence get().
        choose(ui.get()->*c.button);
        click(0, 1);
        ASSERT_EQ(answers.questions.size(), 1u);
        EXPECT_EQ(answers.questions[0], c.question);
        EXPECT_EQ(label(0), c.label);
        // The mode returns to reading after a refusal too, not only after the action was carried
        // out.
        EXPECT_EQ(ui->mode, BankUI::READ);
    }
}

TEST_F(BankUITest, SwapSelectsThenExchanges)
{
    choose(ui->swapbutton);
    click(0, 3); // a right click selects instead of renaming
    EXPECT_TRUE(answers.questions.empty());
    EXPECT_EQ(ui->selectedslot, 0);
    EXPECT_EQ(colour(0), static_cast<Fl_Color>(BankSlot::kSelectedColour));

    click(7, 3); // moving the selection redraws slot 0 in its own colour
    EXPECT_EQ(ui->selectedslot, 7);
    EXPECT_EQ(colour(0), static_cast<Fl_Color>(BankSlot::kUsedColour));
    EXPECT_EQ(colour(7), static_cast<Fl_Color>(BankSlot::kSelectedColour));

    // The left click exchanges slot 5 with the selected slot 7. As 7 was empty, "Beta" moves there
    // and slot 5 becomes empty, and the number in the label follows the slot: "6. Beta" turns into
    // "8. Beta".
    click(5, 1);
    EXPECT_EQ(ui->selectedslot, -1);
    EXPECT_EQ(label(7), "8. Beta");
    EXPECT_EQ(label(5), " ");
    EXPECT_EQ(colour(7), static_cast<Fl_Color>(BankSlot::kUsedColour));
    // Unlike writing and clearing, swapping stays on after the exchange, so several swaps can
    // follow one another.
    EXPECT_EQ(ui->mode, BankUI::SWAP);

    // The selected slot clicked again: both stay as they were.
    click(0, 3);
    click(0, 1);
    EXPECT_EQ(ui->selectedslot, -1);
    EXPECT_EQ(label(0), "1. Alpha");
    EXPECT_EQ(colour(0), static_cast<Fl_Color>(BankSlot::kUsedColour));

    // Choosing a mode clears a selection.
    click(0, 3);
    choose(ui->readbutton);
    EXPECT_EQ(ui->selectedslot, -1);
    EXPECT_EQ(colour(0), static_cast<Fl_Color>(BankSlot::kUsedColour));
}

// The window as it is built and shown, with no refresh of its own first:
// built while no bank is open, or shown after the bank was closed.
TEST_F(BankUITest, WithoutABankOnlyReadRemains)
{
    for (const bool rebuild : {true, false}) {
        SCOPED_TRACE(rebuild ? "built without a bank" : "bank closed while hidden");
        // The bank is opened anew in each pass, because the pass before ended with it closed.
        ASSERT_EQ(master->bank.loadbankdir((root + "/Test").c_str()), 0);
        ui = std::make_unique<BankUI>(master.get(), &currentpart);
        ui->init(&afterload);
        if (rebuild) {
            // Closed before the second window is built, so this window has never seen an open
            // bank.
            master->bank.clearbank();
            ui = std::make_unique<BankUI>(master.get(), &currentpart);
            ui->init(&afterload);
        } else {
            // Shown once with the bank open, so the window has had the chance to display it.
            // Closing the bank while hidden leaves that display out of date, and the next show has
            // to correct it.
            ui->show();
            ui->hide();
            master->bank.clearbank();
        }
        ui->show();
        EXPECT_FALSE(ui->writebutton->active());
        EXPECT_FALSE(ui->clearbutton->active());
        EXPECT_FALSE(ui->swapbutton->active());
        EXPECT_TRUE(ui->readbutton->active());
        // Slots 0 and 5 held instruments, so they would reveal labels left over from the closed
        // bank.
        for (int n : {0, 5, 159}) {
            SCOPED_TRACE(n);
            EXPECT_EQ(label(n), " ");
            EXPECT_EQ(colour(n), static_cast<Fl_Color>(BankSlot::kEmptyColour));
        }
        ui->hide();
    }
}

// The editor reopened while a bank is open: the new window shows it at once.
TEST_F(BankUITest, ABankOpenWhenTheWindowIsBuiltIsShown)
{
    ASSERT_EQ(master->bank.loadbankdir((root + "/Test").c_str()), 0);
    // Replaces the window from SetUp, which was refreshed by hand. No reloadview follows here:
    // building, init and show have to fill the slots on their own.
    ui = std::make_unique<BankUI>(master.get(), &currentpart);
    ui->init(&afterload);
    ui->show();
    EXPECT_TRUE(ui->writebutton->active());
    EXPECT_TRUE(ui->clearbutton->active());
    EXPECT_TRUE(ui->swapbutton->active());
    // Compared with the bank's own label text, so the window must show what the bank reports and
    // not a form of its own.
    EXPECT_EQ(label(0), master->bank.slotlabel(0));
    EXPECT_EQ(label(5), master->bank.slotlabel(5));
    EXPECT_EQ(colour(0), static_cast<Fl_Color>(BankSlot::kUsedColour));
    EXPECT_EQ(colour(1), static_cast<Fl_Color>(BankSlot::kEmptyColour));
    EXPECT_STREQ(ui->bankwindow->label(), master->bank.title);
    ui->hide();
}

TEST_F(BankUITest, BankListChoosesAndReportsFolders)
{
    // A bank folder made outside the window, named with a menu's special
    // character.
    const std::string other = root + "/Other & more";
    ASSERT_EQ(mkdir(other.c_str(), 0777), 0);
    // The empty .bankdir file marks the folder as a bank even though it holds no instruments.
    std::ofstream(other + "/.bankdir") << "";
    ui->rescanbanks();
    // FLTK counts the terminating entry in size(), so three visible lines give 4.
    ASSERT_EQ(ui->bankchoice->size(), 4); // " ", two banks and the end mark
    EXPECT_STREQ(ui->bankchoice->text(0), " ");
    // A single & in a menu text would mark a shortcut letter and vanish, so the folder name has it
    // doubled.
    EXPECT_STREQ(ui->bankchoice->text(1), "Other && more");

    // Setting the value does not run the callback, so the choice is followed by an explicit call.
    // Entry 2 is "Test", sorted after "Other & more".
    ui->bankchoice->value(2);
    ui->bankchoice->do_callback();
    EXPECT_EQ(label(0), "1. Alpha");
    EXPECT_TRUE(answers.alerts.empty());

    // A listed bank whose folder went away.
    ui->bankchoice->value(1);
    // The folder is removed without a rescan, so the list still offers it when the callback runs.
    std::system(("rm -rf '" + other + "'").c_str());
    ui->bankchoice->do_callback();
    ASSERT_EQ(answers.alerts.size(), 1u);
    // rfind with position 0 tests for a prefix; the directory named after it depends on the
    // temporary path.
    EXPECT_EQ(answers.alerts[0].rfind("Error: Could not load the bank from the directory\n", 0), 0u);
    // The failed load leaves no bank open: "Test" was showing before, yet writing is now disabled
    // and slot 0 is empty.
    EXPECT_FALSE(ui->writebutton->active());
    EXPECT_EQ(label(0), " ");
}

TEST_F(BankUITest, NewBankOpensItOrAlerts)
{
    answers.text = "Fresh";
    ui->newbankbutton->do_callback();
    EXPECT_TRUE(answers.alerts.empty());
    // The new bank is open at once, so "Alpha" from the bank before must be gone from slot 0.
    EXPECT_EQ(label(0), " ");
    EXPECT_NE(std::string(ui->bankwindow->label()).find("Fresh"), std::string::npos);

    // The same name again makes the directory creation fail, which is reported by one alert.
    answers.text = "Fresh"; // exists now
    ui->newbankbutton->do_callback();
    ASSERT_EQ(answers.alerts.size(), 1u);
    EXPECT_EQ(answers.alerts[0], "Error: Could not make a new bank (directory)..");
}

TEST_F(BankUITest, SimpleModeHidesTheModes)
{
    // The value changes while the window is hidden, after a setup made with 1, and takes effect
    // when the window is shown.
    config->user_interface_mode = 2;
    choose(ui->swapbutton);
    // Selects slot 0 for a swap. With the mode buttons hidden the user could not leave this mode,
    // so show has to return to reading and drop the selection along with its colour.
    click(0, 3);
    ui->show();
    EXPECT_FALSE(ui->modegroup->visible());
    EXPECT_EQ(ui->mode, BankUI::READ);
    EXPECT_EQ(ui->selectedslot, -1);
    EXPECT_EQ(colour(0), static_cast<Fl_Color>(BankSlot::kUsedColour));
    ui->hide();
}

TEST_F(BankUITest, ChecksWriteTheConfiguration)
{
    // Setting the value from code does not run the callback, so the copy into the configuration is
    // triggered by hand. Both settings start at 0 in SetUp, so a 1 can come from the callback
    // alone.
    ui->autoclosecheck->value(1);
    ui->autoclosecheck->do_callback();
    EXPECT_EQ(config->bank_window_auto_close, 1);
    ui->padstatuscheck->value(1);
    ui->padstatuscheck->do_callback();
    EXPECT_EQ(config->check_pad_synth, 1);
}

} // namespace
