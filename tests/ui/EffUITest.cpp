/*
 * Tests the effect editor in both directions: edits made on its widgets must reach the effect
 * slot's parameters, and a slot changed directly must show in the widgets. A test selects an
 * effect on a slot, calls build() to put a new editor on it, and imitates the user with set().
 * After changing the slot's effect behind the editor's back it calls seteffect() to reload the
 * page. The slots belong to a Master created afresh for each test, and the learn table hangs on
 * that Master through a plain pointer, which sets the order of teardown.
 */
#include "ui/EffUI.h"

#include "UiTestDisplay.h"
#include "engine/core/Master.h"
#include "engine/core/MidiLearn.h"
#include "engine/core/Part.h"
#include "engine/effects/EffectMgr.h"
#include "ui/EQGraph.h"
#include "ui/WidgetPDial.h"
#include "ui/editors/FilterUI.h"

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Double_Window.H>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// A synthesizer with its learn table, and the full editor in a window on
// part 3's first effect (an insertion slot) or on a system slot.
class EffUITest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Stays first: if it leaves SetUp early, master is still null, and TearDown, which runs
        // even then, checks for that.
        REQUIRE_DISPLAY();
        master = std::make_unique<Master>();
        table = std::make_unique<MidiLearn>();
        master->learntable = table.get();
        table->attach(master.get(), nullptr);
    }
    void TearDown() override
    {
        // The editor goes first, while the slot and Master it was given still exist. The pointer
        // to the table is cleared next, because members die in reverse order of declaration, so
        // the table is destroyed before the Master.
        window.reset();
        if (master)
            master->learntable = nullptr;
    }
    void build(EffectMgr* slot)
    {
        // Deletes the previous editor along with its window, so widget pointers or labels taken
        // from it are invalid after a second build().
        window.reset();
        window = std::make_unique<Fl_Double_Window>(400, 115, "effect");
        // The new window is FLTK's current group until end(), so the editor becomes its child and
        // is deleted with it; ui is only a borrowed pointer.
        ui = new EffUI(10, 10, 380, 95);
        ui->init(slot, master.get());
        ui->end();
        window->end();
    }
    EffectMgr* partslot() { return master->part[3]->partefx[0].get(); }
    EffectMgr* systemslot() { return master->sysefx[0].get(); }

    // FLTK's value() neither runs the callback nor clamps a valuator to its range, so the callback
    // is called by hand and sees exactly the number given, even one out of range.
    template <class W> static void set(W* widget, double v)
    {
        widget->value(v);
        widget->do_callback();
    }
    // The pages shown, by effect type (0: "No Effect").
    int shownpages(int* which) const
    {
        // The order matters: the position in this array is the effect type that tests compare
        // with.
        Fl_Group* pages[] = {ui->nullpage,       ui->reverbpage, ui->echopage,
                             ui->choruspage,     ui->phaserpage, ui->alienwahpage,
                             ui->distorsionpage, ui->eqpage,     ui->dynfilterpage};
        int n = 0;
        for (int t = 0; t < 9; ++t)
            if (pages[t]->visible()) {
                // With no visible page *which keeps its old value, and with several it ends as the
                // highest type, so it means something only when the count is 1.
                ++n;
                *which = t;
            }
        return n;
    }

    std::unique_ptr<Master> master;
    std::unique_ptr<MidiLearn> table;
    std::unique_ptr<Fl_Double_Window> window;
    EffUI* ui = nullptr;
};

TEST_F(EffUITest, ShowsOnlyThePageOfTheSlotsEffectLoadedFromItsValues)
{
    build(partslot());
    int which = -1;
    EXPECT_EQ(shownpages(&which), 1);
    EXPECT_EQ(which, 0);

    // One control per page that must show the new effect's parameter.
    struct Case {
        int type;
        Fl_Valuator* control;
        int par;
    } cases[] = {{1, ui->revtime, 2},      {2, ui->echodelay, 2}, {3, ui->chorusdepth, 6},
                 {4, ui->phaserstages, 8}, {5, ui->awdelay, 8},   {6, ui->distdrive, 3},
                 {7, ui->eqgain, 0},       {8, ui->dflfodepth, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        partslot()->selecteffect(c.type);
        // selecteffect() changes only the slot; this call makes the editor switch pages and reread
        // the values.
        ui->seteffect(partslot());
        EXPECT_EQ(shownpages(&which), 1);
        EXPECT_EQ(which, c.type);
        EXPECT_EQ(static_cast<int>(c.control->value()), partslot()->getparam(c.par));
    }
    partslot()->selecteffect(0);
    ui->seteffect(partslot());
    EXPECT_EQ(shownpages(&which), 1);
    EXPECT_EQ(which, 0);
}

TEST_F(EffUITest, PickingAPresetReloadsThePage)
{
    partslot()->selecteffect(2);
    build(partslot());
    set(ui->echopreset, 4); // "Canyon"
    EXPECT_EQ(partslot()->presetindex(), 4);
    EXPECT_EQ(ui->echopreset->value(), 4);
    struct Row {
        Fl_Valuator* knob;
        int par;
    } rows[] = {{ui->echovolume, 0},  {ui->echopan, 1}, {ui->echodelay, 2}, {ui->echolrdelay, 3},
                {ui->echolrcross, 4}, {ui->echofb, 5},  {ui->echodamp, 6}};
    // Knobs are compared with the slot rather than with fixed numbers, so the test does not depend
    // on what the preset contains.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.par);
        EXPECT_EQ(static_cast<int>(r.knob->value()), partslot()->getparam(r.par));
    }
}

TEST_F(EffUITest, VolumeKnobReadsDryWetInInsertionSlotsOnly)
{
    partslot()->selecteffect(1);
    build(partslot());
    EXPECT_STREQ(ui->revvolume->label(), "D/W");

    systemslot()->selecteffect(1);
    build(systemslot());
    EXPECT_STREQ(ui->revvolume->label(), "Vol");
}

TEST_F(EffUITest, ReverbBandwidthKnobFollowsTheType)
{
    partslot()->selecteffect(1);
    partslot()->setparam(10, 2);
    build(partslot());
    EXPECT_TRUE(ui->revbandwidth->active());

    partslot()->setparam(10, 1);
    // The knob's state is tested on both paths: here by reloading from the slot, below by the type
    // choice's own callback without a reload. Only type 2 of the types tried enables it.
    ui->seteffect(partslot());
    EXPECT_FALSE(ui->revbandwidth->active());

    set(ui->revtype, 2);
    EXPECT_EQ(partslot()->getparam(10), 2);
    EXPECT_TRUE(ui->revbandwidth->active());
    set(ui->revtype, 0);
    EXPECT_FALSE(ui->revbandwidth->active());
    EXPECT_FALSE(ui->reverbratio->active());
}

TEST_F(EffUITest, RoomSizeTakesOnlyALeftButtonChange)
{
    partslot()->selecteffect(1);
    build(partslot());
    // FLTK keeps the mouse button state in this global, so setting it stands in for a held button.
    // It is put back to 0 at the end, or later tests would inherit it.
    Fl::e_state = FL_BUTTON1;
    set(ui->revroomsize, 100);
    EXPECT_EQ(partslot()->getparam(11), 100);

    Fl::e_state = FL_BUTTON3;
    set(ui->revroomsize, 20);
    // The 20 is discarded: any change made with the right button here resets both parameter and
    // knob to 64.
    EXPECT_EQ(partslot()->getparam(11), 64);
    EXPECT_EQ(ui->revroomsize->value(), 64);
    Fl::e_state = 0;
}

TEST_F(EffUITest, LearnedKnobRegistersOneItemAndWritesThroughTheTable)
{
    partslot()->selecteffect(4);
    build(partslot());
    master->learnmode = 1;
    set(ui->phaserfb, 90.7);
    master->learnmode = 0;
    ASSERT_EQ(table->count(), 1);
    const MidiLearnParam* item = table->item(0);
    // The item must lead back to the edited control: part 3, its effect 0, parameter 7, with the
    // group equal to the selected effect type, 4.
    EXPECT_EQ(item->nPart, 3);
    EXPECT_EQ(item->index, 0);
    EXPECT_EQ(item->code, 7);
    EXPECT_EQ(item->group, 4);
    EXPECT_EQ(item->strName, "FX[:Phaser:Fb:p3]");
    EXPECT_EQ(partslot()->getparam(7), 90);

    // A narrowed user range shows the write goes through the table.
    table->setbinding(0, item->ch, item->ctrl, 0, 64, 1);
    set(ui->phaserfb, 127);
    // A direct write would have stored 127; the upper limit of 64 set in the binding shows which
    // way the value went.
    EXPECT_EQ(partslot()->getparam(7), 64);

    // Another knob, not in the table, writes directly.
    set(ui->phaserdepth, 33);
    EXPECT_EQ(partslot()->getparam(6), 33);
    EXPECT_EQ(table->count(), 1);
}

TEST_F(EffUITest, LearnedKnobOfASystemSlotStillWritesItsEffect)
{
    systemslot()->selecteffect(1);
    build(systemslot());
    master->learnmode = 1;
    set(ui->revtime, 77);
    master->learnmode = 0;
    ASSERT_EQ(table->count(), 1);
    EXPECT_EQ(systemslot()->getparam(2), 77);
    set(ui->revtime, 12);
    // Learn mode is off by now but the knob's item is still in the table, so this covers an edit
    // of an already learned control.
    EXPECT_EQ(systemslot()->getparam(2), 12);
}

TEST_F(EffUITest, EqBandControlsFollowTheBandType)
{
    partslot()->selecteffect(7);
    build(partslot());
    for (int type = 0; type < 10; ++type) {
        SCOPED_TRACE(type);
        set(ui->bandtype, type);
        EXPECT_EQ(partslot()->getparam(10), type);
        EXPECT_EQ(ui->bandgroup->active(), type != 0);
        // active() reads the widget's own flag, not its parents', so the gain control is checked
        // apart from the group: type 5 gives an active group with inactive gain.
        EXPECT_EQ(ui->bandgain->active(), type >= 7);
        EXPECT_TRUE(ui->bandtype->active());
    }
}

TEST_F(EffUITest, SelectingABandShowsItWithoutWritingAndItsKnobsAddressIt)
{
    partslot()->selecteffect(7);
    // Each band takes five parameters from 10 on, beginning with type, frequency and gain. Band 3
    // therefore starts at 10 + 3 * 5 = 25, with its frequency at 26 and its gain at 27.
    partslot()->setparam(25, 7);
    partslot()->setparam(26, 99);
    build(partslot());
    unsigned char before[50];
    for (int i = 0; i < 50; ++i)
        before[i] = partslot()->getparam(i);
    // Clears the redraw flags, so any damage found afterwards comes from the edit under test.
    ui->eqgraph->clear_damage();
    set(ui->bandcounter, 3);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(partslot()->getparam(i), before[i]) << i;
    EXPECT_EQ(ui->eqgraph->damage(), 0);
    EXPECT_EQ(ui->eqband, 3);
    EXPECT_EQ(ui->bandtype->value(), 7);
    EXPECT_EQ(ui->bandfreq->value(), 99);

    set(ui->bandfreq, 40);
    EXPECT_EQ(partslot()->getparam(26), 40);
    // Parameter 11 is band 0's frequency; it must not move while band 3 is selected.
    EXPECT_EQ(partslot()->getparam(11), before[11]);
    EXPECT_NE(ui->eqgraph->damage(), 0);

    master->learnmode = 1;
    set(ui->bandfreq, 41);
    master->learnmode = 0;
    ASSERT_EQ(table->count(), 1);
    EXPECT_EQ(table->item(0)->code, 26);
    EXPECT_EQ(table->item(0)->strName, "FX[:EQ:Freq:p3]");

    // Choosing the shown type again re-reads the band.
    partslot()->setparam(27, 5);
    set(ui->bandtype, 7);
    EXPECT_EQ(ui->bandgain->value(), 5);

    // The next seteffect opens on band 0 again.
    ui->seteffect(partslot());
    EXPECT_EQ(ui->eqband, 0);
    EXPECT_EQ(ui->bandcounter->value(), 0);
}

TEST_F(EffUITest, EveryEqWriteRedrawsTheGraph)
{
    partslot()->selecteffect(7);
    partslot()->setparam(10, 7);
    build(partslot());
    struct Case {
        const char* name;
        Fl_Valuator* control;
        double v;
    } cases[] = {{"gain", ui->eqgain, 70},
                 {"freq", ui->bandfreq, 50},
                 {"band gain", ui->bandgain, 80},
                 {"q", ui->bandq, 60},
                 {"stages", ui->bandstages, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Damage accumulates until cleared, so without this the first redraw would let all later
        // cases pass.
        ui->eqgraph->clear_damage();
        set(c.control, c.v);
        EXPECT_NE(ui->eqgraph->damage(), 0);
    }
    ui->eqgraph->clear_damage();
    set(ui->bandtype, 8);
    EXPECT_NE(ui->eqgraph->damage(), 0);
}

TEST_F(EffUITest, CountersNeverWriteOutsideTheirRange)
{
    partslot()->selecteffect(5);
    build(partslot());
    set(ui->awdelay, 150);
    // The callback has to do the limiting, since set() hands it 150 and -3 unclamped; they must be
    // stored as 100 and 1.
    EXPECT_EQ(partslot()->getparam(8), 100);
    set(ui->awdelay, -3);
    EXPECT_EQ(partslot()->getparam(8), 1);

    partslot()->selecteffect(7);
    partslot()->setparam(10, 7);
    ui->seteffect(partslot());
    set(ui->bandstages, 9);
    EXPECT_EQ(partslot()->getparam(14), 4);
}

TEST_F(EffUITest, FilterWindowExistsOnlyWithTheDynamicFilterPage)
{
    partslot()->selecteffect(8);
    build(partslot());
    ASSERT_NE(ui->filterwindow, nullptr);
    ASSERT_NE(ui->dynfilterui, nullptr);
    EXPECT_FALSE(ui->filterwindow->shown());
    // A null parent makes it a top-level window of its own, not a child of the editor's window.
    EXPECT_EQ(ui->filterwindow->parent(), nullptr);
    EXPECT_STREQ(ui->filterwindow->label(), "Filter Parameters for DynFilter Eff.");
    EXPECT_EQ(ui->dynfilterui->pars, partslot()->filter);

    ui->dffilterbutton->do_callback();
    EXPECT_TRUE(ui->filterwindow->shown());

    // A preset replaces it by a new hidden one.
    set(ui->dfpreset, 2);
    ASSERT_NE(ui->filterwindow, nullptr);
    // The old window was open, so a hidden one here shows that the preset change did not keep it
    // as it was.
    EXPECT_FALSE(ui->filterwindow->shown());

    partslot()->selecteffect(1);
    ui->seteffect(partslot());
    // Both pointers must be null once the page is gone, not merely left pointing at a hidden
    // window.
    EXPECT_EQ(ui->filterwindow, nullptr);
    EXPECT_EQ(ui->dynfilterui, nullptr);
}

TEST_F(EffUITest, ChoicesAndChecksWriteTheirParameter)
{
    partslot()->selecteffect(6);
    build(partslot());
    set(ui->disttype, 13);
    EXPECT_EQ(partslot()->getparam(5), 13);
    set(ui->distnegate, 1);
    EXPECT_EQ(partslot()->getparam(6), 1);
    set(ui->distprefilter, 1);
    EXPECT_EQ(partslot()->getparam(10), 1);
    set(ui->distprefilter, 0);
    // Unchecking is tested too, because a callback that only ever wrote 1 would pass the step
    // before.
    EXPECT_EQ(partslot()->getparam(10), 0);
    // A knob writes its value truncated.
    set(ui->distdrive, 88.9);
    EXPECT_EQ(partslot()->getparam(3), 88);
}

} // namespace
