/*
 * Drives the part window through its real widgets and checks the engine fields behind them. The
 * fixture builds a synthesizer with a learn table, and build() puts a panel for one part into a
 * host window. Each test sets the part up, builds the panel, runs widget callbacks through pick,
 * set and click, then compares the part's fields and what the widgets show. Engine editors and
 * prompts are replaced by fakes that write to global logs, which SetUp clears and whose hooks
 * TearDown puts back. State the panel reads while it is being built must be set before build() is
 * called.
 */
#include "ui/PartUI.h"

#include "UiTestDisplay.h"
#include "engine/core/Master.h"
#include "engine/core/MidiLearn.h"
#include "engine/core/Part.h"
#include "engine/effects/EffectMgr.h"
#include "engine/parameters/ADnoteParameters.h"
#include "ui/PartKitItem.h"
#include "ui/PartPrompts.h"
#include "ui/PartSysEffSend.h"
#include "ui/WidgetPDial.h"
#include "ui/editors/ADnoteUI.h"
#include "ui/editors/PADnoteUI.h"
#include "ui/editors/SUBnoteUI.h"
#include "ui/toolkit/OnTopWindow.h"

#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Scroll.H>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// What the fake engine editors did, in order: "make 3/0", "show 3/0",
// "drop 3/0" for kit item 3's additive editor.
std::vector<std::string> engineevents;

// Records its creation, showing and destruction in engineevents, so a test can compare the whole
// life of an editor, order included, with a list of strings.
class FakeEngineEditor : public PartEngineEditor {
  public:
    // Creation is logged here and not in fakemaker, so the log follows the lifetime of the object
    // itself.
    explicit FakeEngineEditor(std::string name_) : name(std::move(name_))
    {
        engineevents.push_back("make " + name);
    }
    ~FakeEngineEditor() override { engineevents.push_back("drop " + name); }
    void showwindow() override { engineevents.push_back("show " + name); }
    // Returns null because no real editor stands behind the fake; tests that need one install
    // makepartengineeditor instead.
    PresetsUI_* editor() override { return nullptr; }
    std::string name;
};

// Finds the index of a kit item by comparing addresses over the parts and their items. Only the
// item's index is returned, so the log names don't tell parts apart. An item outside this master
// gives -1 and would show up as "-1/0" in the log.
int kititemof(Master* master, InstrumentKitItem& item)
{
    for (int p = 0; p < Master::kParts; ++p)
        for (int n = 0; n < Part::kKitItems; ++n)
            if (&master->part[p]->kit[n] == &item)
                return n;
    return -1;
}

// The synthesizer that fakemaker searches. It is a global because the maker is a plain function
// with no access to the fixture; SetUp points it at the new master before each test.
Master* makermaster = nullptr;

// Names the fake after item and engine, so engine 1 of kit item 3 becomes "3/1". The maker's own
// Master argument is ignored in favour of makermaster.
std::unique_ptr<PartEngineEditor> fakemaker(int engine, InstrumentKitItem& item, Master*)
{
    return std::make_unique<FakeEngineEditor>(std::to_string(kititemof(makermaster, item)) + "/" +
                                              std::to_string(engine));
}

// Answers of the scripted prompts.
int askanswer = 0;
// Texts of both kinds of prompt in the order they were asked. Its size also proves that an action
// asked nothing.
std::vector<std::string> questions;
// Logs the question and answers with askanswer at once, so no dialog blocks the test. In the
// delete prompt 1 means yes and 0 means no.
int scriptedask(const char* question)
{
    questions.push_back(question);
    return askanswer;
}
// Null plays a cancelled prompt, which must leave the old text in place.
const char* inputanswer = nullptr;
// The second argument is ignored, so a test sees only the label and not the suggested text.
const char* scriptedinput(const char* label, const char*)
{
    questions.push_back(label);
    return inputanswer;
}

// The part window of part 2 of a synthesizer with a learn table, inside a
// shown host window as the main window embeds it.
class PartUITest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        master = std::make_unique<Master>();
        table = std::make_unique<MidiLearn>();
        // The link is needed both ways: the master points to the table and the table is attached
        // to the master. Learnable knobs depend on it.
        master->learntable = table.get();
        table->attach(master.get(), nullptr);
        makermaster = master.get();
        engineevents.clear();
        questions.clear();
        // setenginemaker hands back the maker it replaces, which TearDown needs to restore it for
        // other tests in the same process.
        oldmaker = PartUI::setenginemaker(fakemaker);
        oldask = PartPrompts::ask;
        oldinput = PartPrompts::input;
        PartPrompts::ask = scriptedask;
        PartPrompts::input = scriptedinput;
    }
    // Undoes SetUp in an order that matters: the widgets go first, then the hooks are restored,
    // then the table is unlinked.
    void TearDown() override
    {
        // Without a master SetUp ended before it replaced any hook, so there is nothing to
        // restore, and the saved pointers are still null and must not be installed.
        if (!master)
            return;
        // Deletes the panel too, as a child of the window, while the part it shows still exists. A
        // test that deleted the window itself must have set the pointer to null.
        delete window;
        PartUI::setenginemaker(oldmaker);
        PartPrompts::ask = oldask;
        PartPrompts::input = oldinput;
        // Members are destroyed in reverse order of declaration, so the table goes before the
        // master. Clearing the pointer keeps the master from holding a dead table while it is
        // destroyed.
        master->learntable = nullptr;
    }
    // Builds the window after the test has set the part up.
    PartUI& build()
    {
        // An FLTK group collects widgets created until end() is called, so the panel becomes a
        // child of this window and is owned by it.
        window = new OnTopWindow(400, 200, "part");
        ui = new PartUI(5, 5, PartUI::kWidth, PartUI::kHeight);
        ui->init(&part(), master.get(), kPart, nullptr);
        window->end();
        return *ui;
    }
    Part& part() { return *master->part[kPart]; }
    // In FLTK, value() changes the widget but doesn't run its callback, so do_callback() is needed
    // to play the user's action.
    static void pick(Fl_Choice* choice, int item)
    {
        choice->value(item);
        choice->do_callback();
    }
    // Fl_Valuator::value() doesn't clamp to the widget's range, so the callback sees exactly the
    // number given here.
    static void set(Fl_Valuator* valuator, double value)
    {
        valuator->value(value);
        valuator->do_callback();
    }
    // Sets the box first and then runs the callback, the state a callback finds after a real
    // click.
    static void click(Fl_Button* button, int value)
    {
        button->value(value);
        button->do_callback();
    }

    // Index counted from 0. As it isn't the first part, a callback that writes to part 0 by
    // mistake fails the tests.
    static constexpr int kPart = 2;
    std::unique_ptr<Master> master;
    std::unique_ptr<MidiLearn> table;
    // Owns ui. After deleting it a test must set it to null, or TearDown deletes it a second time;
    // ui is then invalid until the next build().
    OnTopWindow* window = nullptr;
    PartUI* ui = nullptr;
    PartUI::EngineMaker oldmaker = nullptr;
    PartPrompts::Ask oldask = nullptr;
    PartPrompts::Input oldinput = nullptr;
};

// The choice spreads one item over three fields. Items 0 to 2 are the internal modes, and the
// external ones store the item number minus 2, so item 6, "Ext4", gives external_mode 4.
TEST_F(PartUITest, ModeChoiceSetsThePolyLegatoAndExternalFieldsAndTheNoteOnBox)
{
    struct Case {
        int item;
        const char* text;
        int poly, legato, external, noteon;
    };
    // The order jumps between external and internal modes, so each step must also clear what the
    // previous one set. After "Ext2", "Poly" has to bring external_mode back to 0 and note_on back
    // to 1.
    const Case cases[] = {
        {4, "Ext2", 0, 0, 2, 0}, {0, "Poly", 1, 0, 0, 1},   {1, "Mono", 0, 0, 0, 1},
        {6, "Ext4", 0, 0, 4, 0}, {2, "Legato", 0, 1, 0, 1}, {3, "Ext1", 0, 0, 1, 0},
    };
    PartUI& ui = build();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        pick(ui.modechoice, c.item);
        EXPECT_STREQ(ui.modechoice->text(), c.text);
        EXPECT_EQ(part().poly_mode, c.poly);
        EXPECT_EQ(part().legato_mode, c.legato);
        EXPECT_EQ(part().external_mode, c.external);
        EXPECT_EQ(part().note_on, c.noteon);
        EXPECT_EQ(ui.noteoncheck->value(), c.noteon);
        // An external mode clears the box and greys it as well; an internal mode sets and enables
        // it.
        EXPECT_EQ(ui.noteoncheck->active() ? 1 : 0, c.noteon);
    }
}

// Building the panel shows the mode and "NoteOn" as stored and changes
// nothing: the host would save any change.
TEST_F(PartUITest, BuildingThePanelShowsTheStoredModeAndChangesNothing)
{
    struct Case {
        int poly, legato, external;
        const char* shown;
        bool noteonactive;
    };
    // The last row sets all three fields at once: external mode 3 wins the display over poly and
    // legato, yet both stored flags must survive.
    const Case cases[] = {
        {1, 0, 0, "Poly", true},
        {0, 0, 0, "Mono", true},
        {0, 1, 0, "Legato", true},
        {1, 1, 3, "Ext3", false},
    };
    for (const Case& c : cases) {
        // Both values are tried in each mode. With "Ext3" and note_on 1 the box shows 1 although
        // it is greyed, since only picking a mode rewrites the field.
        for (const int noteon : {0, 1}) {
            SCOPED_TRACE(std::string(c.shown) + (noteon ? ", NoteOn on" : ", NoteOn off"));
            part().poly_mode = static_cast<unsigned char>(c.poly);
            part().legato_mode = static_cast<unsigned char>(c.legato);
            part().external_mode = static_cast<unsigned char>(c.external);
            part().note_on = static_cast<unsigned char>(noteon);
            PartUI& ui = build();
            EXPECT_STREQ(ui.modechoice->text(), c.shown);
            EXPECT_EQ(ui.noteoncheck->value(), noteon);
            EXPECT_EQ(ui.noteoncheck->active() != 0, c.noteonactive);
            EXPECT_EQ(part().note_on, noteon);
            EXPECT_EQ(part().poly_mode, c.poly);
            EXPECT_EQ(part().legato_mode, c.legato);
            EXPECT_EQ(part().external_mode, c.external);
            delete window;
            // Each pass builds a new window, and the null pointer keeps TearDown from deleting the
            // last one again.
            window = nullptr;
        }
    }
}

TEST_F(PartUITest, AnEmptyKeyRangeTurnsBothCountersRedAndThePartPlaysNothing)
{
    PartUI& ui = build();
    // The part is switched on so that the silence below comes from the key range and not from a
    // disabled part.
    master->setpartenabled(kPart, 1);
    set(ui.maxkcounter, 60);
    set(ui.minkcounter, 80);
    // Limits that cross are stored as entered, here 80 to 60; they are neither swapped nor
    // corrected.
    EXPECT_EQ(part().min_key, 80);
    EXPECT_EQ(part().max_key, 60);
    EXPECT_EQ(ui.minkcounter->textcolor(), FL_RED);
    EXPECT_EQ(ui.maxkcounter->textcolor(), FL_RED);
    // Key 70 lies between the two limits, so it would sound if the part took them in either order.
    part().NoteOn(70, 100, 0);
    EXPECT_EQ(part().activenotes(), 0);

    set(ui.maxkcounter, 80);
    // 80 to 80 is a range of one key and not empty, so changing one counter turns both black
    // again.
    EXPECT_EQ(ui.minkcounter->textcolor(), FL_BLACK);
    EXPECT_EQ(ui.maxkcounter->textcolor(), FL_BLACK);
}

TEST_F(PartUITest, KeyButtonsTakeTheLastPressedKeyOnlyWhenThereIsOne)
{
    PartUI& ui = build();
    // -1 stands for no key pressed yet; the buttons must then leave the full range of 0 to 127
    // alone.
    part().lastkey = -1;
    ui.setminbutton->do_callback();
    ui.setmaxbutton->do_callback();
    EXPECT_EQ(part().min_key, 0);
    EXPECT_EQ(part().max_key, 127);

    part().lastkey = 90;
    ui.setminbutton->do_callback();
    EXPECT_EQ(part().min_key, 90);
    // 90 to 127 is still a valid range, so the colour stays black.
    EXPECT_EQ(ui.maxkcounter->textcolor(), FL_BLACK);
    part().lastkey = 30;
    ui.setmaxbutton->do_callback();
    EXPECT_EQ(part().max_key, 30);
    // The maximum of 30 is now below the minimum of 90. The buttons have to update the colours
    // just as the counters do.
    EXPECT_EQ(ui.maxkcounter->textcolor(), FL_RED);

    ui.resetkeysbutton->do_callback();
    EXPECT_EQ(part().min_key, 0);
    EXPECT_EQ(part().max_key, 127);
    EXPECT_EQ(ui.minkcounter->textcolor(), FL_BLACK);
}

// Needs neither display nor fixture because both functions are called on the class without a
// panel.
TEST(PartUIKeyLimit, ItemIsTheLargestListedLimitNotAboveTheValue)
{
    struct Case {
        int limit, item, value;
    };
    // The last column is the limit that the item stands for. A limit between two entries goes down
    // to the lower one: 12 gives item 10, 29 gives item 12 with value 20, and 255 ends at the last
    // item, 15, with value 100.
    const Case cases[] = {{0, 0, 0},    {1, 1, 1},    {10, 10, 10}, {12, 10, 10},   {15, 11, 15},
                          {29, 12, 20}, {49, 13, 30}, {99, 14, 50}, {100, 15, 100}, {255, 15, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        EXPECT_EQ(PartUI::keylimititem(c.limit), c.item);
        EXPECT_EQ(PartUI::keylimitvalue(c.item), c.value);
    }
}

TEST_F(PartUITest, KeyLimitChoiceShowsThePartsLimitAndAppliesTheChosenOne)
{
    // 25 isn't in the list, so the choice shows the next lower entry, 20.
    part().key_limit = 25;
    PartUI& ui = build();
    EXPECT_STREQ(ui.keylimitlist->text(), "20");
    pick(ui.keylimitlist, 13);
    EXPECT_EQ(part().key_limit, 30);
    pick(ui.keylimitlist, 0);
    EXPECT_EQ(part().key_limit, 0);
}

TEST_F(PartUITest, ChannelChoiceNamesTheDrumChannelAndWritesTheIndex)
{
    PartUI& ui = build();
    // An FLTK menu counts its terminator in size(), hence the minus 1 for 16 channels.
    ASSERT_EQ(ui.rcvchn->size() - 1, 16);
    EXPECT_STREQ(ui.rcvchn->menu()[0].label(), "Chn1");
    EXPECT_STREQ(ui.rcvchn->menu()[9].label(), "Drms10");
    EXPECT_STREQ(ui.rcvchn->menu()[15].label(), "Chn16");
    // The field holds the index from 0, so the item labelled with channel 10 stores 9.
    pick(ui.rcvchn, 9);
    EXPECT_EQ(part().rcv_chn, 9);
}

// The field keeps the shift with an offset of 64, so -12 becomes 52 and 64 becomes 128.
TEST_F(PartUITest, KeyShiftCounterStoresTheShiftPlus64)
{
    PartUI& ui = build();
    set(ui.keyshiftcounter, -12);
    EXPECT_EQ(part().key_shift, 52);
    set(ui.keyshiftcounter, 64);
    EXPECT_EQ(part().key_shift, 128);
}

TEST_F(PartUITest, EnabledBoxSwitchesThePartAndGreysTheControls)
{
    PartUI& ui = build();
    // A new part with index 2 is disabled, so the panel must already be grey after it is built.
    EXPECT_FALSE(ui.partcontrols->active());
    click(ui.partenabled, 1);
    EXPECT_EQ(part().enabled, 1);
    EXPECT_TRUE(ui.partcontrols->active());
    click(ui.partenabled, 0);
    EXPECT_EQ(part().enabled, 0);
    EXPECT_FALSE(ui.partcontrols->active());
}

// Goes through three stages: plain writes with learn mode off, learning each knob, then writing
// through the table and reading changed fields back.
TEST_F(PartUITest, LearnableKnobsWriteDirectlyUntilLearnedAndNameThePart)
{
    PartUI& ui = build();
    set(ui.partvolume, 100);
    EXPECT_EQ(part().volume, 100);
    set(ui.partpan, 20);
    EXPECT_EQ(part().panning, 20);
    set(ui.partvelsns, 30);
    EXPECT_EQ(part().velocity_sensing, 30);
    set(ui.partveloffs, 40);
    EXPECT_EQ(part().velocity_offset, 40);

    struct Case {
        WidgetPDial* knob;
        const char* name;
    };
    // The expected names end in "p2", the part index as stored, without adding 1.
    const Case cases[] = {{ui.partvolume, "Global[:Volume:p2]"},
                          {ui.partpan, "Global[:Pan:p2]"},
                          {ui.partvelsns, "Global[:Vel.Sns:p2]"},
                          {ui.partveloffs, "Global[:Vel.Ofs:p2]"}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(cases[i].name);
        // Learn mode is on only while the callback runs, so each pass learns exactly one knob and
        // entry i of the table belongs to case i.
        master->learnmode = 1;
        set(cases[i].knob, 64);
        master->learnmode = 0;
        // The zeroed buffer makes a name that was never written compare as an empty string instead
        // of stray memory.
        char name[128] = {};
        table->getname(i, name, sizeof(name));
        EXPECT_STREQ(name, cases[i].name);
    }
    // Learned now: the table writes the volume over the item's range.
    set(ui.partvolume, 90);
    // The value still arrives unchanged after the detour through the table.
    EXPECT_EQ(part().volume, 90);
    // The volume knob was learned first, so its entry has index 0.
    EXPECT_EQ(table->findparam(MidiLearnParam::singleitem(LearnType::part, LearnLocation::global,
                                                          PartCode::Volume, kPart)),
              0);

    // Writes the fields without the widgets, as a learned controller does, so the knobs are stale
    // until refreshlearned() reads them again.
    part().volume = 11;
    part().panning = 12;
    part().velocity_sensing = 13;
    part().velocity_offset = 14;
    ui.refreshlearned();
    EXPECT_EQ(ui.partvolume->value(), 11);
    EXPECT_EQ(ui.partpan->value(), 12);
    EXPECT_EQ(ui.partvelsns->value(), 13);
    EXPECT_EQ(ui.partveloffs->value(), 14);
}

TEST_F(PartUITest, SystemEffectSendsShowAndSetTheMastersSendOfThisPart)
{
    // The setter takes part, effect and value, while the array below is indexed by effect and then
    // part.
    master->setsysefxvol(kPart, 3, 77);
    PartUI& ui = build();
    for (int k = 0; k < PartUI::kSystemEffects; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(ui.psyef[k]->syseffsend->label(), std::to_string(k + 1));
    }
    EXPECT_EQ(ui.psyef[3]->syseffsend->value(), 77);
    set(ui.psyef[1]->syseffsend, 50);
    EXPECT_EQ(master->sysefxvol[1][kPart], 50);
    // The neighbouring part must stay at 0, which catches swapped indices.
    EXPECT_EQ(master->sysefxvol[1][kPart + 1], 0);
}

TEST_F(PartUITest, NameButtonButtonsAskForTheNameOrOpenTheWindows)
{
    PartUI& ui = build();
    inputanswer = "A name longer than twenty-nine characters";
    ui.namebuttonclicked(FL_RIGHT_MOUSE);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "Instrument name:");
    // The stored name is cut to 29 characters, and the button shows the stored text, not the typed
    // one.
    EXPECT_STREQ(part().name, "A name longer than twenty-nin");
    EXPECT_STREQ(ui.namebutton->label(), part().name);

    // A cancelled prompt returns null, which must not clear the name or be copied.
    inputanswer = nullptr;
    ui.namebuttonclicked(FL_RIGHT_MOUSE);
    EXPECT_STREQ(part().name, "A name longer than twenty-nin");

    ui.namebuttonclicked(FL_MIDDLE_MOUSE);
    EXPECT_TRUE(ui.instrumenteditwindow->shown());
    // No bank window given: the left button does nothing.
    ui.namebuttonclicked(FL_LEFT_MOUSE);
}

TEST_F(PartUITest, SustainOffReleasesThePedalsNotes)
{
    PartUI& ui = build();
    // A pedal value of 127 sets sustain_on, giving the box something to release.
    part().controller.setsustain(127);
    ASSERT_EQ(part().controller.sustain_on, 1);
    click(ui.sustainrcv, 0);
    EXPECT_EQ(part().controller.sustain_receive, 0);
    // Once receiving is off the pedal's release can't arrive any more, so the callback has to
    // clear the held state itself.
    EXPECT_EQ(part().controller.sustain_on, 0);
    click(ui.sustainrcv, 1);
    EXPECT_EQ(part().controller.sustain_receive, 1);
}

TEST_F(PartUITest, ControllersWindowWritesItsFields)
{
    PartUI& ui = build();
    Controller& ctl = part().controller;
    // Member pointers let one table pair each widget with its field. The second table below uses
    // the same struct but ignores value.
    struct Case {
        Fl_Widget* widget;
        double value;
        unsigned char Controller::*field;
        const char* name;
    };
    // Each row has its own number, so two widgets wired to each other's fields can't pass.
    const Case cases[] = {
        {ui.modwheeldepth, 33, &Controller::mod_wheel_depth, "ModWh"},
        {ui.bandwidthdepth, 34, &Controller::bandwidth_depth, "BwDpth"},
        {ui.panningdepth, 35, &Controller::panning_depth, "PanDpth"},
        {ui.filterqdepth, 36, &Controller::filter_q_depth, "FltQ"},
        {ui.filtercutoffdepth, 37, &Controller::filter_cutoff_depth, "FltCut"},
        {ui.portamentotime, 38, &Controller::portamento_time, "time"},
        {ui.portamentothresh, 39, &Controller::portamento_pitchthresh, "thresh"},
        {ui.portamentoupdown, 40, &Controller::portamento_updowntimestretch, "t.dn/up"},
        {ui.portamentoproprate, 41, &Controller::portamento_proprate, "Prp.Rate"},
        {ui.portamentopropdepth, 42, &Controller::portamento_propdepth, "Prp.Dpth"},
        {ui.resonancecenter, 43, &Controller::resonance_center_depth, "CFdpth"},
        {ui.resonancebandwidth, 44, &Controller::resonance_bandwidth_depth, "BWdpth"},
    };
    // The widgets are stored as Fl_Widget, and the cast to Fl_Valuator holds only because this
    // table lists nothing else.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set(static_cast<Fl_Valuator*>(c.widget), c.value);
        EXPECT_EQ(ctl.*c.field, c.value);
    }
    const Case checks[] = {
        {ui.modwheelexp, 0, &Controller::mod_wheel_exponential, "Exp MWh"},
        {ui.bandwidthexp, 0, &Controller::bandwidth_exponential, "Exp BW"},
        {ui.expressionrcv, 0, &Controller::expression_receive, "Expr"},
        {ui.fmamprcv, 0, &Controller::fm_amp_receive, "FMamp"},
        {ui.volumercv, 0, &Controller::volume_receive, "Vol"},
        {ui.portamentorcv, 0, &Controller::portamento_receive, "Rcv"},
        {ui.portamentothreshtype, 0, &Controller::portamento_pitchthreshtype, "th.type"},
        {ui.portamentocheck, 0, &Controller::portamento_portamento, "Portamento"},
    };
    for (const Case& c : checks) {
        SCOPED_TRACE(c.name);
        // The sequence 1, 0, 1 checks both directions whatever the field's starting value was.
        for (int v : {1, 0, 1}) {
            click(static_cast<Fl_Button*>(c.widget), v);
            EXPECT_EQ(ctl.*c.field, v);
        }
    }
    set(ui.bendrange, -2400);
    EXPECT_EQ(ctl.pitchwheel_bendrange, -2400);

    // Kept out of the table because this box also enables the two dials that matter only in
    // proportional mode.
    click(ui.portamentoproportional, 1);
    EXPECT_EQ(ctl.portamento_proportional, 1);
    EXPECT_TRUE(ui.portamentoproprate->active());
    EXPECT_TRUE(ui.portamentopropdepth->active());
    click(ui.portamentoproportional, 0);
    EXPECT_EQ(ctl.portamento_proportional, 0);
    EXPECT_FALSE(ui.portamentoproprate->active());
    EXPECT_FALSE(ui.portamentopropdepth->active());
}

TEST_F(PartUITest, EffectsWindowEditsTheChosenPartEffect)
{
    PartUI& ui = build();
    set(ui.inseffnocounter, 3);
    // The counter starts at 1 and ninseff at 0, so 3 on the counter edits index 2.
    EXPECT_EQ(ui.ninseff, 2);
    pick(ui.insefftype, 2);
    EXPECT_EQ(part().partefx[2]->effecttype(), 2);
    EXPECT_EQ(part().partefx[0]->effecttype(), 0);
    // Item 2 sets passdry along with the route, and item 1 clears it again; the two fields have to
    // change together.
    pick(ui.sendtochoice, 2);
    EXPECT_EQ(part().route[2], 2);
    EXPECT_EQ(part().partefx[2]->passdry, 1);
    pick(ui.sendtochoice, 1);
    EXPECT_EQ(part().route[2], 1);
    EXPECT_EQ(part().partefx[2]->passdry, 0);
    click(ui.bypasseff, 1);
    EXPECT_EQ(part().bypass[2], 1);
    EXPECT_EQ(part().bypass[0], 0);

    // Another effect shows its own settings.
    set(ui.inseffnocounter, 1);
    // The first effect was never touched, so any other value here would be left over from the
    // third.
    EXPECT_EQ(ui.insefftype->value(), 0);
    EXPECT_EQ(ui.sendtochoice->value(), 0);
    EXPECT_EQ(ui.bypasseff->value(), 0);
    set(ui.inseffnocounter, 3);
    EXPECT_STREQ(ui.insefftype->text(), "Echo");
    EXPECT_STREQ(ui.sendtochoice->text(), "Part Out");
    EXPECT_EQ(ui.bypasseff->value(), 1);
}

TEST_F(PartUITest, UncheckingAKitItemAsksAndOnlyYesDeletesIt)
{
    // Kit mode and item are set before build(), so the row starts out active.
    part().kit_mode = 1;
    part().enablekititem(5, 1);
    PartUI& ui = build();
    PartKitItem& row = *ui.partkititem[5];
    ASSERT_TRUE(row.partkititemgroup->active());

    askanswer = 0;
    click(row.enabledcheck, 0);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "Delete the item?");
    // The click has already cleared the box when the question comes, so a refusal must set it
    // again as well as keep the item.
    EXPECT_EQ(row.enabledcheck->value(), 1);
    EXPECT_EQ(part().kit[5].enabled, 1);
    EXPECT_NE(part().kit[5].addsynth, nullptr);

    askanswer = 1;
    click(row.enabledcheck, 0);
    EXPECT_EQ(part().kit[5].enabled, 0);
    // Deleting frees the engine parameters, not just the enabled flag, which is why the action
    // asks first.
    EXPECT_EQ(part().kit[5].addsynth, nullptr);
    EXPECT_EQ(part().kit[5].padsynth, nullptr);
    EXPECT_FALSE(row.partkititemgroup->active());

    // Switching on asks nothing.
    click(row.enabledcheck, 1);
    // Still the two questions from the two attempts to switch off.
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_EQ(part().kit[5].enabled, 1);
    EXPECT_NE(part().kit[5].subsynth, nullptr);
    EXPECT_TRUE(row.partkititemgroup->active());
}

TEST_F(PartUITest, DeletingAKitItemKillsItsNotes)
{
    part().kit_mode = 1;
    part().enablekititem(5, 1);
    part().kit[5].add_enabled = 1;
    // Item 0 is silenced so the note can come only from item 5.
    part().kit[0].add_enabled = 0;
    master->setpartenabled(kPart, 1);
    PartUI& ui = build();
    part().NoteOn(60, 100, 0);
    // Without a sounding note the final check for 0 would prove nothing.
    ASSERT_GT(part().activenotes(), 0);
    askanswer = 1;
    click(ui.partkititem[5]->enabledcheck, 0);
    EXPECT_EQ(part().activenotes(), 0);
}

TEST_F(PartUITest, EngineEditorsExistForOneKitItemAtATime)
{
    part().enablekititem(3, 1);
    part().enablekititem(4, 1);
    PartUI& ui = build();

    // The first call for an item makes the editors of all three engines but shows only the one
    // asked for.
    ui.showengine(3, 0);
    EXPECT_EQ(engineevents, (std::vector<std::string>{"make 3/0", "make 3/1", "make 3/2", "show 3/0"}));
    EXPECT_EQ(ui.lastkititem, 3);
    engineevents.clear();
    // The same item again reuses the existing editors, so the log holds a single show.
    ui.showengine(3, 2);
    EXPECT_EQ(engineevents, (std::vector<std::string>{"show 3/2"}));

    // Another item switched: this item's editors stay.
    engineevents.clear();
    // Engine -1 names no editor to show, so the editors of item 3 aren't replaced.
    ui.showengine(4, -1);
    EXPECT_TRUE(engineevents.empty());

    engineevents.clear();
    ui.showengine(4, 1);
    // The old item's three editors are all gone before the first new one is made.
    EXPECT_EQ(engineevents, (std::vector<std::string>{"drop 3/0", "drop 3/1", "drop 3/2", "make 4/0",
                                                      "make 4/1", "make 4/2", "show 4/1"}));
}

TEST_F(PartUITest, SwitchingOffAKitItemClosesItsOpenEditors)
{
    part().kit_mode = 1;
    part().enablekititem(3, 1);
    part().kit[3].add_enabled = 1;
    PartUI& ui = build();
    // Brings the row's buttons in line with the fields set above.
    ui.partkititem[3]->refresh();
    ASSERT_TRUE(ui.partkititem[3]->adeditbutton->active());
    ui.partkititem[3]->adeditbutton->do_callback();
    ASSERT_EQ(ui.lastkititem, 3);
    engineevents.clear();
    askanswer = 1;
    click(ui.partkititem[3]->enabledcheck, 0);
    // The editors point at the item's parameters, so they have to go when those are deleted.
    EXPECT_EQ(engineevents, (std::vector<std::string>{"drop 3/0", "drop 3/1", "drop 3/2"}));
    EXPECT_EQ(ui.lastkititem, -1);
    EXPECT_EQ(ui.adnoteui, nullptr);
}

TEST_F(PartUITest, KitItemWithoutParametersGetsNoEditors)
{
    PartUI& ui = build();
    // Item 7 was never enabled and has no parameters to edit. It still becomes lastkititem, but no
    // editor is made or shown.
    ui.showengine(7, 0);
    EXPECT_TRUE(engineevents.empty());
    EXPECT_EQ(ui.lastkititem, 7);
    EXPECT_EQ(ui.adnoteui, nullptr);
}

TEST_F(PartUITest, KitRowEffectChoiceStores127ForOff)
{
    part().kit_mode = 1;
    part().enablekititem(1, 1);
    // 127 is the stored mark for no effect. Otherwise the field is the item number minus 1, so
    // item 3, "FX3", is stored as 2.
    part().kit[1].send_to_instrument_effect = 127;
    PartUI& ui = build();
    PartKitItem& row = *ui.partkititem[1];
    EXPECT_STREQ(row.sendtoeffect->text(), "OFF");
    pick(row.sendtoeffect, 3);
    EXPECT_EQ(part().kit[1].send_to_instrument_effect, 2);
    // Reading the field back checks the mapping in the other direction too.
    row.refresh();
    EXPECT_STREQ(row.sendtoeffect->text(), "FX3");
    pick(row.sendtoeffect, 0);
    EXPECT_EQ(part().kit[1].send_to_instrument_effect, 127);
    row.refresh();
    EXPECT_STREQ(row.sendtoeffect->text(), "OFF");
}

TEST_F(PartUITest, KitRowControlsWriteTheItem)
{
    part().kit_mode = 1;
    part().enablekititem(2, 1);
    PartUI& ui = build();
    PartKitItem& row = *ui.partkititem[2];
    click(row.mutedcheck, 1);
    EXPECT_EQ(part().kit[2].muted, 1);
    set(row.minkcounter, 40);
    set(row.maxkcounter, 128);
    EXPECT_EQ(part().kit[2].min_key, 40);
    // The upper limit can be 128, one above the highest MIDI key.
    EXPECT_EQ(part().kit[2].max_key, 128);
    part().lastkey = 70;
    row.setmaxbutton->do_callback();
    EXPECT_EQ(part().kit[2].max_key, 70);
    row.resetbutton->do_callback();
    EXPECT_EQ(part().kit[2].min_key, 0);
    // The reset goes back to 127, not to the 128 entered above.
    EXPECT_EQ(part().kit[2].max_key, 127);

    struct Case {
        Fl_Check_Button* check;
        Fl_Button* edit;
        unsigned char InstrumentKitItem::*field;
    };
    // Each engine's box, edit button and field belong together; the button may be used only while
    // its engine is on.
    const Case cases[] = {{row.adcheck, row.adeditbutton, &InstrumentKitItem::add_enabled},
                          {row.subcheck, row.subeditbutton, &InstrumentKitItem::sub_enabled},
                          {row.padcheck, row.padeditbutton, &InstrumentKitItem::pad_enabled}};
    for (int e = 0; e < 3; ++e) {
        SCOPED_TRACE(e);
        click(cases[e].check, 1);
        EXPECT_EQ(part().kit[2].*cases[e].field, 1);
        EXPECT_TRUE(cases[e].edit->active());
        click(cases[e].check, 0);
        EXPECT_EQ(part().kit[2].*cases[e].field, 0);
        EXPECT_FALSE(cases[e].edit->active());
    }

    inputanswer = "Snare";
    row.labelbutton->do_callback();
    EXPECT_EQ(questions.back(), "Kit item name:");
    EXPECT_STREQ(part().kit[2].name, "Snare");
}

TEST_F(PartUITest, KitItemZeroIsAlwaysOnAndSwitchesItsEnginesElsewhere)
{
    PartUI& ui = build();
    PartKitItem& row = *ui.partkititem[0];
    // Item 0 can't be switched off, so its box is checked but greyed.
    EXPECT_FALSE(row.enabledcheck->active());
    EXPECT_EQ(row.enabledcheck->value(), 1);
    // The row hides its engine controls for item 0; the boxes and edit buttons on the main panel
    // take their place.
    EXPECT_FALSE(row.adcheck->visible());
    EXPECT_FALSE(row.padeditbutton->visible());

    click(ui.subsynenabled, 1);
    EXPECT_EQ(part().kit[0].sub_enabled, 1);
    EXPECT_TRUE(ui.subeditbutton->active());
    ui.subeditbutton->do_callback();
    // Engine 1 is the subtractive one, so the panel's button leads to the same showengine path as
    // a row's button.
    EXPECT_EQ(engineevents.back(), "show 0/1");
    click(ui.subsynenabled, 0);
    EXPECT_FALSE(ui.subeditbutton->active());
}

TEST_F(PartUITest, KitModeMakesTheListActive)
{
    PartUI& ui = build();
    // Kit mode 0 means no kit, so the list is greyed until another mode is picked.
    EXPECT_FALSE(ui.kititemsgroup->active());
    pick(ui.kitmode, 2);
    EXPECT_EQ(part().kit_mode, 2);
    EXPECT_TRUE(ui.kititemsgroup->active());
    pick(ui.kitmode, 0);
    EXPECT_FALSE(ui.kititemsgroup->active());
    click(ui.drummode, 1);
    EXPECT_EQ(part().drum_mode, 1);
}

TEST_F(PartUITest, InstrumentWindowWritesTypeAuthorAndComments)
{
    PartUI& ui = build();
    pick(ui.typechoice, 2);
    EXPECT_EQ(part().type, 2);
    EXPECT_STREQ(ui.typechoice->text(), "Chromatic Percussion");
    // Item 0 is a row of dashes, so the real types start at index 1 and are stored without an
    // offset.
    EXPECT_STREQ(ui.typechoice->menu()[0].label(), "--------------------------");

    const std::string longtext(1200, 'a');
    ui.authorinput->value("Someone, 2026");
    ui.authorinput->do_callback();
    EXPECT_STREQ(part().author, "Someone, 2026");
    ui.commentsinput->value(longtext.c_str());
    ui.commentsinput->do_callback();
    // 999 of the 1200 characters are kept.
    EXPECT_EQ(std::string(part().comments), longtext.substr(0, 999));
}

TEST_F(PartUITest, AuthorAndCommentsLongerThanTheirFieldsEndOnAWholeCharacter)
{
    PartUI& ui = build();
    std::string accented;
    for (int i = 0; i < 600; ++i)
        accented += "\xC3\xA9"; // e acute: 1200 bytes, the field holds 999
    for (Fl_Input* input : {ui.authorinput, ui.commentsinput}) {
        input->value(accented.c_str());
        input->do_callback();
    }
    // Each character takes two bytes, so 999 bytes would end in the middle of one. The text stops
    // after 499 whole characters, 998 bytes.
    EXPECT_EQ(std::string(part().author), accented.substr(0, 998));
    EXPECT_EQ(std::string(part().comments), accented.substr(0, 998));
}

TEST_F(PartUITest, DeletingThePartWindowDropsItsEditorsAndWindows)
{
    PartUI& ui = build();
    ui.showengine(0, 0);
    // A second window is open too, so the deletion also runs with a shown window that belongs to
    // the panel.
    ui.ctlwindow->show();
    engineevents.clear();
    delete window;
    window = nullptr;
    EXPECT_EQ(engineevents, (std::vector<std::string>{"drop 0/0", "drop 0/1", "drop 0/2"}));
}

TEST_F(PartUITest, TheRealEditorsAreMadeForTheEditedItemAndDeletedWithIt)
{
    // TearDown puts back the maker saved by SetUp, so this change doesn't reach other tests.
    PartUI::setenginemaker(makepartengineeditor);
    part().kit_mode = 1;
    part().enablekititem(1, 1);
    PartUI& ui = build();
    ui.showengine(0, 1);
    SUBnoteUI* sub = ui.subnoteeditor();
    ASSERT_NE(sub, nullptr);
    // The editor works on the item's own parameter object, not on a copy.
    EXPECT_EQ(sub->pars, part().kit[0].subsynth.get());
    ASSERT_NE(sub->window, nullptr);
    EXPECT_TRUE(sub->window->shown());
    EXPECT_STREQ(sub->window->label(), SUBnoteUI::kTitle);

    ui.showengine(0, 0);
    ADnoteUI* add = ui.adnoteeditor();
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->pars, part().kit[0].addsynth.get());
    ASSERT_NE(add->globalwindow, nullptr);
    EXPECT_TRUE(add->globalwindow->shown());

    ui.showengine(0, 2);
    PADnoteUI* pad = ui.padnoteeditor();
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(pad->pars, part().kit[0].padsynth.get());
    ASSERT_NE(pad->window, nullptr);
    EXPECT_TRUE(pad->window->shown());
    // The same pointer shows that opening the other engines of item 0 didn't rebuild this editor.
    EXPECT_EQ(ui.subnoteeditor(), sub);

    // Moving to item 1 replaces all three editors, so sub, add and pad mustn't be used from here
    // on.
    ui.showengine(1, 1);
    EXPECT_EQ(ui.padnoteeditor()->pars, part().kit[1].padsynth.get());
    ASSERT_NE(ui.subnoteeditor(), nullptr);
    EXPECT_EQ(ui.subnoteeditor()->pars, part().kit[1].subsynth.get());
    // Item 1 goes while its editor is open: the editor goes first.
    askanswer = 1;
    click(ui.partkititem[1]->enabledcheck, 0);
    EXPECT_EQ(ui.subnoteeditor(), nullptr);
    EXPECT_EQ(ui.padnoteeditor(), nullptr);
    EXPECT_EQ(ui.adnoteeditor(), nullptr);
    EXPECT_EQ(part().kit[1].subsynth, nullptr);
}

} // namespace
