/*
 * Drives the MIDI learn window against a real Master and MidiLearn table and checks that the three
 * agree. The tests play both sides by hand: they start an acquire, put the learned item into the
 * table with addparam, then pass the same item to the window with addlearnedrow or replacerow.
 * Edits stay in the window until apply() sends them to the table, and the Apply button's colour
 * follows that: 1 while something is pending, 6 once sent. Table slots and ui->row() count from 0,
 * whereas nextrow, binding->row and replaceindex count from 1.
 */
#include "ui/MidiLearnUI.h"

#include "UiTestDisplay.h"
#include "engine/core/Master.h"
#include "engine/core/MidiLearn.h"
#include "engine/core/Part.h"
#include "engine/parameters/MidiLearnParam.h"
#include "ui/toolkit/OnTopWindow.h"

#include <gtest/gtest.h>

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Output.H>

#include <memory>
#include <string>
#include <vector>

namespace {

// Lives at namespace scope, outside the fixture, so SetUp has to empty it before each test.
std::vector<std::string> alerts;
// Takes the place of toolkitalert, so a message is recorded and the test carries on. The text is
// copied into a string and does not depend on the caller's buffer.
void recordalert(const char* text)
{
    alerts.emplace_back(text);
}

// A synthesizer with its learn table and the window over both; records are
// the part volume, panning and velocity sensing of part 0.
class MidiLearnUITest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        master = std::make_unique<Master>();
        table = std::make_unique<MidiLearn>();
        master->learntable = table.get();
        table->attach(master.get(), nullptr);
        alerts.clear();
        MidiLearnUI::alert = recordalert;
        ui = std::make_unique<MidiLearnUI>(master.get());
    }
    void TearDown() override
    {
        // The window goes first because it was built on the raw Master pointer.
        ui.reset();
        // gtest runs TearDown even when SetUp stopped at the display check, so master can still be
        // null here. The pointer is cleared because table is declared after master and is
        // therefore destroyed before it.
        if (master)
            master->learntable = nullptr;
        // The alert hook is static, so a recorder left in place would carry over into later tests.
        MidiLearnUI::alert = MidiLearnUI::toolkitalert;
    }

    static MidiLearnParam record(int code)
    {
        return MidiLearnParam::singleitem(LearnType::part, LearnLocation::global, code, 0);
    }
    // The table's answer to a control moved while acquiring.
    void learn(int code)
    {
        ui->acquire();
        const MidiLearnParam r = record(code);
        // A fatal assertion in a helper leaves only the helper: after a failure here the calling
        // test goes on without the row.
        ASSERT_GE(table->addparam(r), 0);
        ui->addlearnedrow(r);
    }
    void type(Fl_Input* input, const char* text)
    {
        // In FLTK, setting value() from code does not run the callback, so it is run by hand to
        // make the window notice the edit.
        input->value(text);
        input->do_callback();
    }
    bool waiting() const { return ui->acquirehint->visible() && ui->clickhint->visible(); }

    std::unique_ptr<Master> master;
    std::unique_ptr<MidiLearn> table;
    std::unique_ptr<MidiLearnUI> ui;
};

TEST_F(MidiLearnUITest, FreshWindowHasNoRowsAndApplyChangesNothing)
{
    EXPECT_EQ(ui->rows(), 0);
    EXPECT_EQ(ui->nextrow, 1);
    EXPECT_EQ(ui->applybutton->color(), 1u);
    EXPECT_FALSE(ui->acquirehint->visible());
    // Without rows the button keeps colour 1 even after Apply; the next test sees it turn to 6
    // once a row exists.
    ui->applybutton->do_callback();
    EXPECT_EQ(ui->applybutton->color(), 1u);
    EXPECT_EQ(table->count(), 0);
}

TEST_F(MidiLearnUITest, AcquireWaitsAndALearnedControlAddsARow)
{
    ui->acquirebutton->do_callback();
    EXPECT_EQ(master->learnmode, 1);
    EXPECT_TRUE(waiting());
    EXPECT_FALSE(ui->applybutton->active());
    EXPECT_FALSE(ui->acquirebutton->active());

    const MidiLearnParam r = record(PartCode::Volume);
    // The table takes the item first and returns its slot, here 0. The window then gets the same
    // item, and after both steps learn mode is off and the buttons work again.
    ASSERT_EQ(table->addparam(r), 0);
    ui->addlearnedrow(r);
    EXPECT_EQ(master->learnmode, 0);
    EXPECT_FALSE(ui->acquirehint->visible());
    EXPECT_FALSE(ui->clickhint->visible());
    EXPECT_TRUE(ui->applybutton->active());
    EXPECT_TRUE(ui->acquirebutton->active());
    ASSERT_EQ(ui->rows(), 1);
    ComponentUI* row = ui->row(0);
    EXPECT_STREQ(row->chinput->value(), "1");
    EXPECT_STREQ(row->ctrlinput->value(), "0");
    EXPECT_EQ(std::string(row->nameoutput->value()), r.strName);
    EXPECT_STREQ(row->mininput->value(), "0.000");
    EXPECT_STREQ(row->maxinput->value(), "127.000");
    EXPECT_TRUE(row->enablecheck->value());
    EXPECT_EQ(row->binding->row, 1);
    EXPECT_EQ(ui->applybutton->color(), 1u);

    ui->applybutton->do_callback();
    EXPECT_EQ(ui->applybutton->color(), 6u);
}

// Out-of-range input is pulled to the nearest bound: channel "17" becomes "16", controller "200"
// becomes "127". Text without a number ends at the channel's lower bound, 1. A value within range
// keeps the typed form, so "100" stays "100", while a corrected "150" comes back formatted as
// "127.000".
TEST_F(MidiLearnUITest, EditsAreHeldWithinTheirRanges)
{
    learn(PartCode::Volume);
    ui->apply();
    ComponentUI* row = ui->row(0);
    struct Case {
        // A pointer to member lets one loop address any of the row's input fields.
        Fl_Input* ComponentUI::*input;
        const char* typed;
        const char* shown;
    } cases[] = {
        {&ComponentUI::chinput, "0", "1"},          {&ComponentUI::chinput, "abc", "1"},
        {&ComponentUI::chinput, "17", "16"},        {&ComponentUI::chinput, "9", "9"},
        {&ComponentUI::ctrlinput, "-3", "0"},       {&ComponentUI::ctrlinput, "200", "127"},
        {&ComponentUI::ctrlinput, "128", "127"},    {&ComponentUI::ctrlinput, "74", "74"},
        {&ComponentUI::maxinput, "150", "127.000"}, {&ComponentUI::mininput, "-1", "0.000"},
        {&ComponentUI::mininput, "100", "100"}, // not compared with "Max"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Put back to the applied colour each round, so that colour 1 below can come only from
        // this edit and not from an earlier one.
        ui->applycolour(MidiLearnUI::kAppliedColour);
        type(row->*c.input, c.typed);
        EXPECT_STREQ((row->*c.input)->value(), c.shown);
        EXPECT_EQ(ui->applybutton->color(), 1u);
    }
    // Nothing reached the table yet.
    EXPECT_EQ(table->item(0)->ch, 1);
}

TEST_F(MidiLearnUITest, ApplySendsEveryRowsBinding)
{
    learn(PartCode::Volume);
    learn(PartCode::Pan);
    ComponentUI* second = ui->row(1);
    type(second->chinput, "3");
    type(second->ctrlinput, "74");
    type(second->mininput, "10");
    type(second->maxinput, "64");
    // Switching a row off greys out its fields, but the values typed before still have to reach
    // the table below.
    second->enablecheck->value(0);
    second->enablecheck->do_callback();
    EXPECT_FALSE(second->chinput->active());
    EXPECT_FALSE(second->nameoutput->active());
    EXPECT_FALSE(second->maxinput->active());
    EXPECT_TRUE(ui->row(0)->chinput->active());

    ui->apply();
    const MidiLearnParam* item = table->item(1);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->ch, 3);
    EXPECT_EQ(item->ctrl, 74);
    EXPECT_FLOAT_EQ(item->min, 10.0f);
    EXPECT_FLOAT_EQ(item->max, 64.0f);
    EXPECT_EQ(item->enabled, 0);
    EXPECT_EQ(table->item(0)->enabled, 1);
    // A switched-off item is not found, so its control writes directly.
    EXPECT_EQ(table->findparam(record(PartCode::Pan)), -1);
    EXPECT_EQ(ui->applybutton->color(), 6u);
}

TEST_F(MidiLearnUITest, ClickingANameReplacesThatRowsItem)
{
    learn(PartCode::Volume);
    learn(PartCode::Pan);
    learn(PartCode::VelSns);
    // Brings the button to the applied colour, so the click further down can be seen to make it
    // pending again.
    ui->apply();
    ComponentUI* third = ui->row(2);

    // A click on the name field, as the toolkit delivers it.
    uitestmouse(third->nameoutput->x() + 5, third->nameoutput->y() + 5, 0, 1);
    third->nameoutput->handle(FL_PUSH);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "Please select a control to replace the current one...");
    EXPECT_EQ(table->replacemode, 1);
    // Counts from 1, so 3 means the same item that addparam and replacerow call 2.
    EXPECT_EQ(table->replaceindex, 3);
    EXPECT_EQ(master->learnmode, 1);
    EXPECT_TRUE(waiting());
    EXPECT_EQ(ui->applybutton->color(), 1u);
    // Switched off between the click and the new control, to show that the replacement leaves this
    // state alone.
    third->enablecheck->value(0);
    third->enablecheck->do_callback();

    const MidiLearnParam r = record(PartCode::VelOfs);
    // Slot 2 rather than 3 shows that the item was replaced, not appended.
    ASSERT_EQ(table->addparam(r), 2);
    ui->replacerow(r, 2);
    EXPECT_EQ(ui->rows(), 3);
    EXPECT_EQ(std::string(third->nameoutput->value()), r.strName);
    EXPECT_STREQ(third->chinput->value(), "1");
    EXPECT_STREQ(third->ctrlinput->value(), "1");
    EXPECT_STREQ(third->maxinput->value(), "127.000");
    EXPECT_EQ(third->binding->row, 3);
    // The enabled state and the pending colour stay.
    EXPECT_EQ(third->enabled, 0);
    EXPECT_EQ(ui->applybutton->color(), 1u);
    EXPECT_EQ(table->replacemode, 0);
    EXPECT_EQ(master->learnmode, 0);
    EXPECT_FALSE(ui->acquirehint->visible());
    EXPECT_EQ(std::string(ui->row(0)->nameoutput->value()), record(PartCode::Volume).strName);
    EXPECT_EQ(std::string(ui->row(1)->nameoutput->value()), record(PartCode::Pan).strName);

    // A row the window does not have changes nothing.
    ui->replacerow(r, 7);
    EXPECT_EQ(ui->rows(), 3);
}

// The rows are handed straight to the window and the table stays empty, so what is shown comes
// from the items themselves. The "Max" field shows max (64), not maxval (127).
TEST_F(MidiLearnUITest, StoredRowsShowTheTableAndRebuildEmptiesTheWindow)
{
    MidiLearnParam a = record(PartCode::Volume);
    a.ch = 5;
    a.ctrl = 7;
    a.min = 0.0f;
    a.max = 64.0f;
    a.minval = 0.0f;
    a.maxval = 127.0f;
    a.enabled = 0;
    MidiLearnParam b = record(PartCode::Pan);
    b.ch = 16;
    b.ctrl = 10;
    b.min = 20.0f;
    b.max = 100.0f;
    b.maxval = 127.0f;
    // Set beforehand so that the 0 checked below proves that adding stored rows ends learn mode.
    master->learnmode = 1;
    ui->addstoredrow(a);
    ui->addstoredrow(b);
    EXPECT_EQ(master->learnmode, 0);
    ASSERT_EQ(ui->rows(), 2);
    EXPECT_STREQ(ui->row(0)->chinput->value(), "5");
    EXPECT_STREQ(ui->row(0)->ctrlinput->value(), "7");
    EXPECT_STREQ(ui->row(0)->maxinput->value(), "64.000");
    EXPECT_FALSE(ui->row(0)->chinput->active());
    EXPECT_EQ(ui->row(0)->enabled, 0);
    EXPECT_STREQ(ui->row(1)->chinput->value(), "16");
    EXPECT_STREQ(ui->row(1)->mininput->value(), "20.000");
    EXPECT_EQ(ui->row(1)->binding->row, 2);
    // Stored rows count as already applied, unlike learned ones, which leave the button at colour
    // 1.
    EXPECT_EQ(ui->applybutton->color(), 6u);

    // Shown first, otherwise the check that rebuild() hides the window would pass without it doing
    // anything.
    ui->show();
    ui->rebuild();
    EXPECT_EQ(ui->rows(), 0);
    EXPECT_EQ(ui->nextrow, 1);
    EXPECT_FALSE(ui->window->shown());
    EXPECT_EQ(ui->applybutton->color(), 1u);
}

TEST_F(MidiLearnUITest, SwitchesActAtOnce)
{
    // These options bypass the Apply step: the callback alone changes the Master.
    ui->turbocheck->value(1);
    ui->turbocheck->do_callback();
    EXPECT_EQ(master->turbo, 1);
    ui->multichcheck->value(1);
    ui->multichcheck->do_callback();
    EXPECT_EQ(master->multich, 1);
    ui->multichcheck->value(0);
    ui->multichcheck->do_callback();
    EXPECT_EQ(master->multich, 0);

    // Any value but 0 and 1 would do to show that refreshoptions() also writes back: 5 ticks the
    // box and becomes 1 in the Master.
    master->turbo = 5;
    master->multich = 0;
    ui->refreshoptions();
    EXPECT_EQ(master->turbo, 1);
    EXPECT_TRUE(ui->turbocheck->value());
    EXPECT_FALSE(ui->multichcheck->value());
}

} // namespace
