/*
 * Checks the compact effect panel against the effect slot it edits, for insertion and system
 * slots. A test selects an effect in a slot, calls build() to put a panel on it, then moves
 * controls and compares the slot's numbered parameters. The slots belong to the master, so the
 * window with the panel has to be destroyed before it. After a slot changes its effect outside the
 * panel, seteffect() has to be called to show it.
 */
#include "ui/SimpleEffUI.h"

#include "UiTestDisplay.h"
#include "engine/core/Master.h"
#include "engine/core/MidiLearn.h"
#include "engine/core/Part.h"
#include "engine/effects/EffectMgr.h"
#include "ui/EQGraph.h"
#include "ui/WidgetPDial.h"

#include <FL/Fl_Choice.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Double_Window.H>

#include <gtest/gtest.h>

#include <memory>

namespace {

class SimpleEffUITest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        master = std::make_unique<Master>();
        table = std::make_unique<MidiLearn>();
        master->learntable = table.get();
        table->attach(master.get(), nullptr);
    }
    void TearDown() override
    {
        // The panel refers to a slot inside the master, so it goes first.
        window.reset();
        if (master)
            master->learntable = nullptr;
    }
    // Can be called again in one test to move to another slot; the old panel is then deleted and
    // earlier widget pointers are invalid. The window owns the new panel, and ui only borrows it.
    void build(EffectMgr* slot)
    {
        window.reset();
        window = std::make_unique<Fl_Double_Window>(250, 115, "compact");
        ui = new SimpleEffUI(5, 5, 234, 95);
        ui->init(slot, master.get());
        // Closes the panel's own group, so widgets created later don't end up inside it.
        ui->end();
        window->end();
    }
    EffectMgr* insertionslot() { return master->insefx[0].get(); }
    EffectMgr* systemslot() { return master->sysefx[0].get(); }
    // Uses the widget type's own value(), so no common base class is needed, and runs the
    // callback, which value() alone doesn't do.
    template <class W> static void set(W* widget, double v)
    {
        widget->value(v);
        widget->do_callback();
    }

    std::unique_ptr<Master> master;
    std::unique_ptr<MidiLearn> table;
    std::unique_ptr<Fl_Double_Window> window;
    SimpleEffUI* ui = nullptr;
};

TEST_F(SimpleEffUITest, ControlsWriteDirectlyAndNeverLearn)
{
    insertionslot()->selecteffect(1);
    build(insertionslot());
    master->learnmode = 1;
    set(ui->revtime, 90);
    set(ui->revdamp, 100);
    // Learn mode is on, yet the table stays empty and the mode stays set: the controls write to
    // the slot without going through the table.
    EXPECT_EQ(table->count(), 0);
    EXPECT_EQ(insertionslot()->getparam(2), 90);
    EXPECT_EQ(insertionslot()->getparam(9), 100);
    EXPECT_EQ(master->learnmode, 1);
}

TEST_F(SimpleEffUITest, ParametersWithoutACompactControlKeepTheirValues)
{
    insertionslot()->selecteffect(1);
    insertionslot()->setparam(11, 30); // room size, full editor only
    build(insertionslot());
    set(ui->revvolume, 50);
    set(ui->revidelay, 10);
    EXPECT_EQ(insertionslot()->getparam(11), 30);

    // A preset sets every parameter, those without a compact control too.
    set(ui->revpreset, 5);
    EXPECT_EQ(insertionslot()->presetindex(), 5);
    // A separate manager with the same effect and preset supplies the expected values, so the test
    // holds no copy of the preset's numbers.
    EffectMgr reference(1, nullptr);
    reference.selecteffect(1);
    reference.selectpreset(5);
    for (int par = 0; par < 13; ++par)
        EXPECT_EQ(insertionslot()->getparam(par), reference.getparam(par)) << par;
    // The controls have to be read again after a preset, or they would show the old values.
    EXPECT_EQ(static_cast<int>(ui->revtime->value()), insertionslot()->getparam(2));
}

TEST_F(SimpleEffUITest, VolumeLabelFollowsTheSlotKind)
{
    insertionslot()->selecteffect(2);
    build(insertionslot());
    EXPECT_STREQ(ui->echovolume->label(), "D/W");
    systemslot()->selecteffect(2);
    build(systemslot());
    EXPECT_STREQ(ui->echovolume->label(), "Vol");
}

TEST_F(SimpleEffUITest, EqPageLeavesTheOverallGainAlone)
{
    insertionslot()->selecteffect(7);
    insertionslot()->setparam(0, 20);
    build(insertionslot());
    set(ui->bandtype, 7);
    set(ui->bandcounter, 2);
    // Type 7 was given to the first band. After the switch to band 2 the choice must show that
    // band's own type, parameter 20, and not the 7 left in the widget.
    EXPECT_EQ(ui->bandtype->value(), insertionslot()->getparam(20));
    EXPECT_FALSE(ui->bandgroup->active() && insertionslot()->getparam(20) == 0);
    set(ui->bandtype, 8);
    set(ui->bandfreq, 70);
    set(ui->bandgain, 90);
    set(ui->bandstages, 7);
    // Band 2 keeps its type in parameter 20, frequency in 21, gain in 22 and stages in 24. The 7
    // stages asked for are stored as 4.
    EXPECT_EQ(insertionslot()->getparam(20), 8);
    EXPECT_EQ(insertionslot()->getparam(21), 70);
    EXPECT_EQ(insertionslot()->getparam(22), 90);
    EXPECT_EQ(insertionslot()->getparam(24), 4);
    EXPECT_TRUE(ui->bandgain->active());
    // Parameter 0 still has the 20 set before the panel was built.
    EXPECT_EQ(insertionslot()->getparam(0), 20);

    ui->seteffect(insertionslot());
    // Setting an effect, even the same one, returns to the first band.
    EXPECT_EQ(ui->eqband, 0);
}

TEST_F(SimpleEffUITest, EveryTypeShowsItsOwnPage)
{
    build(systemslot());
    // The order follows the effect type numbers, so pages[t] is the page of type t.
    Fl_Group* pages[] = {ui->nullpage,     ui->reverbpage,     ui->echopage, ui->choruspage,   ui->phaserpage,
                         ui->alienwahpage, ui->distorsionpage, ui->eqpage,   ui->dynfilterpage};
    for (int t = 0; t <= 8; ++t) {
        SCOPED_TRACE(t);
        systemslot()->selecteffect(t);
        ui->seteffect(systemslot());
        // Checks all nine pages for each type, so the previous page must also be hidden.
        for (int p = 0; p <= 8; ++p)
            EXPECT_EQ(pages[p]->visible() != 0, p == t) << p;
    }
}

} // namespace
