/*
 * Drives the filter editor through its own widgets and checks what arrives in the filter
 * parameters, in their refresh_count and changed markers, and in the learn table. Data runs both
 * ways: set() moves a control and runs its callback so that a parameter changes, while other tests
 * write parameters directly and call refresh() or build() so that the controls show them. The
 * fixture gives each test a fresh Master, learn table and owner window. Tests that check drawing
 * show a window and count pixels of one colour. Parameters must be in place before the call that
 * reads them, and markers must be cleared before the move being measured.
 */
#include "ui/editors/FilterUI.h"

#include "EditorTestDisplay.h"
#include "engine/core/Master.h"
#include "engine/core/MidiLearn.h"
#include "engine/core/Part.h"
#include "engine/core/globals.h"
#include "engine/parameters/ADnoteParameters.h"
#include "ui/WidgetPDial.h"
#include "ui/editors/FormantFilterGraph.h"
#include "ui/toolkit/OnTopWindow.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Slider.H>
#include <FL/Fl_Value_Output.H>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Colours counted in the grabbed graph pixels: yellow for the formant line, grey for the grid.
// They have to match what the graph draws with, or the counts mean nothing.
constexpr Fl_Color kYellow = 95;
constexpr Fl_Color kGrey = 49;

// An additive part's global filter edited the way the additive editor does,
// with the synthesizer's learn table attached.
class FilterUITest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Comes first, before any widget is made, since everything after it needs a display.
        REQUIRE_EDITOR_DISPLAY();
        savedontop = windows_on_top;
        // No value tip pops up while the tests drive the knobs.
        windows_on_top = 1;
        master = std::make_unique<Master>();
        table = std::make_unique<MidiLearn>();
        // The master gets only a raw pointer; the fixture keeps ownership of the table. Both are
        // linked before build(), which hands the master to the editor.
        master->learntable = table.get();
        table->attach(master.get(), nullptr);
        // The velocity bytes belong to the additive parameters and not to the filter object, so
        // the editor receives them as separate pointers.
        build(&adpars()->velocity_sensing_amplitude, &adpars()->filter_velocity_sensing);
    }
    void TearDown() override
    {
        // The widgets hold pointers into the master's parameters, so the window goes before the
        // master does.
        owner.reset();
        // GoogleTest runs TearDown even when SetUp ended early, so master can still be null. The
        // table is declared after the master and therefore destroyed before it; clearing the
        // pointer keeps the master from being left with a dangling one.
        if (master)
            master->learntable = nullptr;
        windows_on_top = savedontop;
    }

    ADnoteParameters* adpars() { return master->part[0]->kit[0].addsynth.get(); }
    FilterParams* pars() { return adpars()->filter.get(); }

    // Replaces the whole editor, which also makes init() read the current parameters again. Either
    // pointer may be null, which stands for an owner without velocity bytes. Any widget pointer
    // taken from the earlier ui is invalid afterwards.
    void build(unsigned char* amp, unsigned char* fun)
    {
        owner.reset();
        owner = std::make_unique<Fl_Double_Window>(300, 100, "owner");
        // FLTK adds a new widget to the group that is open, here the window just constructed,
        // until end() closes it. The window then owns the editor and deletes it, so ui is never
        // deleted by hand.
        ui = new FilterUI(10, 10, 275, 75, "ADsynth Global - Filter");
        ui->init(pars(), amp, fun, master.get());
        owner->end();
    }

    // Moves a widget to x and runs its callback, as the toolkit does.
    template <class W> static void set(W* widget, double x)
    {
        // In FLTK value() changes the widget without running its callback, hence the separate
        // call. W has to be the concrete widget type because value() is not virtual: a choice
        // converts x to an integer index, while a dial keeps the fraction.
        widget->value(x);
        widget->do_callback();
    }

    // Zeroes both markers so that what is read after a move comes from that move alone and not
    // from an earlier case.
    void clearflags()
    {
        pars()->refresh_count = 0;
        pars()->changed = 0;
    }

    int savedontop = 0;
    // Destruction runs upwards from the last member, so the window goes first, then the table,
    // then the master they both refer to.
    std::unique_ptr<Master> master;
    std::unique_ptr<MidiLearn> table;
    std::unique_ptr<Fl_Double_Window> owner;
    // Owned by the owner window; dangling after owner.reset() until a new editor is assigned.
    FilterUI* ui = nullptr;
};

TEST_F(FilterUITest, CategoryChangeResetsGainAndTypeOnlyWhenItDiffers)
{
    // One category change: from and to are category values, gain and type are the values expected
    // afterwards, and edit tells whether the edit button is shown.
    struct Case {
        const char* name;
        int from, to;
        int gain, type;
        bool edit;
        const char* freqlabel;
    };
    const Case cases[] = {
        {"analog to state-variable", 0, 2, 64, 0, false, "C.freq"},
        {"analog to formant", 0, 1, 64, 0, true, "BS.pos"},
        {"analog kept", 0, 0, 90, 3, false, "C.freq"},
        {"state-variable kept", 2, 2, 90, 3, false, "C.freq"},
        {"formant to analog", 1, 0, 64, 0, false, "C.freq"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pars()->category = static_cast<unsigned char>(c.from);
        // Type 3 and gain 90 differ from the reset values 0 and 64, so a reset can be told from a
        // kept value. Going from 0 to 2 must give 64 and 0, while choosing 0 again must leave 90
        // and 3.
        pars()->type = 3;
        pars()->gain = 90;
        // The parameters were written behind the editor's back; refresh() brings the controls to
        // the starting category before the choice is moved.
        ui->refresh();
        set(ui->categorychoice, c.to);
        EXPECT_EQ(pars()->category, c.to);
        EXPECT_EQ(pars()->gain, c.gain);
        EXPECT_EQ(pars()->type, c.type);
        EXPECT_EQ(ui->gaindial->value(), c.gain);
        EXPECT_EQ(pars()->changed, 1);
        EXPECT_EQ(ui->editbutton->visible() != 0, c.edit);
        // Each type list belongs to one category. For formant (1) both comparisons are false, so
        // both lists must be hidden and only the edit button remains.
        EXPECT_EQ(ui->analogfiltertypechoice->visible() != 0, c.to == 0);
        EXPECT_EQ(ui->svfiltertypechoice->visible() != 0, c.to == 2);
        EXPECT_STREQ(ui->cfreqdial->label(), c.freqlabel);
    }
}

TEST_F(FilterUITest, PanelControlsWriteTheirFieldAndCountdowns)
{
    // The refresh and changed columns hold the expected markers. The dials here start the
    // countdown at 10, the counter and the type choice set changed instead, and gain does both.
    struct Case {
        const char* name;
        std::function<void()> move;
        std::function<int()> field;
        int expect;
        int refresh, changed;
    };
    // The lambdas capture by reference and run only in the loop, after clearflags(). The first
    // case also shows the conversion to a byte: 99.7 is stored as 99, cut off and not rounded.
    const Case cases[] = {
        {"C.Freq", [&] { set(ui->cfreqdial, 99.7); }, [&] { return pars()->freq; }, 99, 10, 0},
        {"Q", [&] { set(ui->qdial, 12); }, [&] { return pars()->q; }, 12, 10, 0},
        {"V.SnsA.", [&] { set(ui->vsnsadial, 20); }, [&] { return adpars()->velocity_sensing_amplitude; }, 20,
         10, 0},
        {"V.Sns.", [&] { set(ui->vsnsdial, 30); }, [&] { return adpars()->filter_velocity_sensing; }, 30, 10,
         0},
        {"freq.tr.", [&] { set(ui->freqtrdial, 5); }, [&] { return pars()->freq_track; }, 5, 10, 0},
        {"gain", [&] { set(ui->gaindial, 127); }, [&] { return pars()->gain; }, 127, 10, 1},
        {"St", [&] { set(ui->stcounter, 3); }, [&] { return pars()->stages; }, 3, 0, 1},
        {"FilterType", [&] { set(ui->analogfiltertypechoice, 8); }, [&] { return pars()->type; }, 8, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearflags();
        c.move();
        EXPECT_EQ(c.field(), c.expect);
        EXPECT_EQ(pars()->refresh_count.load(), c.refresh);
        EXPECT_EQ(pars()->changed, c.changed);
    }
}

TEST_F(FilterUITest, FormantWindowWritesTheEditedVowelAndFormant)
{
    set(ui->vowelnumber, 2);
    set(ui->formantnumber, 1);
    struct Case {
        const char* name;
        std::function<void()> move;
        std::function<int()> field;
        int expect;
        int refresh, changed;
    };
    // Bound to the vowel and formant selected just above. Both numbers count from zero, and the
    // selection must stay put while the cases run, since the formant dials write to whatever is
    // selected.
    const FilterParams::Formant& edited = pars()->vowel[2].formant[1];
    const Case cases[] = {
        {"freq", [&] { set(ui->formantfreqdial, 11); }, [&] { return edited.freq; }, 11, 10, 1},
        {"Q", [&] { set(ui->formantqdial, 22); }, [&] { return edited.q; }, 22, 10, 1},
        {"amp", [&] { set(ui->formantampdial, 33); }, [&] { return edited.amp; }, 33, 10, 1},
        {"Fr.Sl.", [&] { set(ui->frsldial, 44); }, [&] { return pars()->formant_slowness; }, 44, 10, 1},
        {"Vw.Cl.", [&] { set(ui->vwcldial, 55); }, [&] { return pars()->vowel_clearness; }, 55, 10, 1},
        {"Strch", [&] { set(ui->strchdial, 66); }, [&] { return pars()->sequence_stretch; }, 66, 10, 1},
        {"centre slider", [&] { set(ui->centerfreqslider, 77); }, [&] { return pars()->center_freq; }, 77, 10,
         1},
        // The octaves slider leaves the dynamic filter's flag alone.
        {"octaves slider", [&] { set(ui->octavesfreqslider, 88); }, [&] { return pars()->octaves_freq; }, 88,
         10, 0},
        {"Num.Formants", [&] { set(ui->numformants, 7); }, [&] { return pars()->num_formants; }, 7, 0, 1},
        {"Seq.Size", [&] { set(ui->seqsize, 6); }, [&] { return pars()->sequence_size; }, 6, 0, 1},
        {"Neg.Input", [&] { set(ui->negateinput, 1); }, [&] { return pars()->sequence_reversed; }, 1, 0, 1},
    };
    // The cases build on each other: only the markers are cleared between them, so the slider
    // positions and the sequence size of 6 are still in force after the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearflags();
        c.move();
        EXPECT_EQ(c.field(), c.expect);
        EXPECT_EQ(pars()->refresh_count.load(), c.refresh);
        EXPECT_EQ(pars()->changed, c.changed);
    }
    // Only the edited formant changed.
    EXPECT_NE(pars()->vowel[1].formant[1].freq, 11);
    EXPECT_NE(pars()->vowel[2].formant[0].q, 22);

    // The read-outs follow their sliders.
    EXPECT_FLOAT_EQ(static_cast<float>(ui->centerfreqvo->value()), pars()->formantcenter() / 1000.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(ui->octavesfreqvo->value()), pars()->formantoctaves());

    // The sequence vowel goes to the chosen position.
    set(ui->seqpos, 4);
    set(ui->vowelid, 5);
    // Position 4 lies within the sequence size of 6 set above. Position 0 is checked as well to
    // show that the write went to the chosen place only.
    EXPECT_EQ(pars()->sequence[4].vowel_id, 5);
    EXPECT_EQ(pars()->sequence[0].vowel_id, 0);
}

TEST_F(FilterUITest, ControlsBeyondTheFormantCountAndSequenceSizeAreInactive)
{
    set(ui->numformants, 3);
    set(ui->formantnumber, 5);
    // With three formants the usable numbers are 0 to 2, so 5 greys out the group and 2, the last
    // one in use, wakes it again.
    EXPECT_FALSE(ui->formantparsgroup->active());
    set(ui->formantnumber, 2);
    EXPECT_TRUE(ui->formantparsgroup->active());

    // Stored directly, before seqpos is moved, because moving the position is what loads the vowel
    // into the control. With size 3, position 4 is out of use yet still shows its stored 3, while
    // position 2 is active and shows 1.
    pars()->sequence[4].vowel_id = 3;
    pars()->sequence[2].vowel_id = 1;
    set(ui->seqsize, 3);
    set(ui->seqpos, 4);
    EXPECT_FALSE(ui->vowelid->active());
    EXPECT_EQ(ui->vowelid->value(), 3);
    set(ui->seqpos, 2);
    EXPECT_TRUE(ui->vowelid->active());
    EXPECT_EQ(ui->vowelid->value(), 1);

    // The counters stop at seven positions, one short of the parameters.
    EXPECT_EQ(ui->seqpos->maximum(), 6);
    EXPECT_EQ(ui->seqsize->maximum(), 7);
}

TEST_F(FilterUITest, WithoutVelocityBytesBothVelocityKnobsAreInactiveAt127)
{
    // Null pointers for both bytes: the editor has nowhere to read or write velocity sensing, so
    // it disables the knobs and shows a fixed 127.
    build(nullptr, nullptr);
    EXPECT_FALSE(ui->vsnsadial->active());
    EXPECT_FALSE(ui->vsnsdial->active());
    EXPECT_EQ(ui->vsnsadial->value(), 127);
    EXPECT_EQ(ui->vsnsdial->value(), 127);
    const unsigned char amp = adpars()->velocity_sensing_amplitude;
    // do_callback() runs even on an inactive widget, so the moves below do reach the callbacks
    // with null pointers. They must neither write a byte nor start the refresh countdown.
    clearflags();
    set(ui->vsnsadial, 3);
    set(ui->vsnsdial, 3);
    EXPECT_EQ(adpars()->velocity_sensing_amplitude, amp);
    EXPECT_EQ(pars()->refresh_count.load(), 0);
}

TEST_F(FilterUITest, InitAndRefreshShowTheParameters)
{
    // Nearly every field gets a value of its own, so a control wired to the wrong field shows up.
    // They are written before build() because init() is what reads them.
    pars()->category = 2;
    pars()->type = 3;
    pars()->freq = 10;
    pars()->q = 20;
    pars()->freq_track = 30;
    pars()->gain = 40;
    pars()->stages = 4;
    adpars()->velocity_sensing_amplitude = 50;
    build(&adpars()->velocity_sensing_amplitude, &adpars()->filter_velocity_sensing);
    EXPECT_EQ(ui->categorychoice->value(), 2);
    EXPECT_EQ(ui->svfiltertypechoice->value(), 3);
    EXPECT_EQ(ui->cfreqdial->value(), 10);
    EXPECT_EQ(ui->qdial->value(), 20);
    EXPECT_EQ(ui->freqtrdial->value(), 30);
    EXPECT_EQ(ui->gaindial->value(), 40);
    EXPECT_EQ(ui->stcounter->value(), 4);
    EXPECT_EQ(ui->vsnsadial->value(), 50);
    // The label given to the constructor becomes the formant window's title, and the panel keeps
    // the constructor's width of 275.
    EXPECT_STREQ(ui->formantwindow->label(), "ADsynth Global - Filter");
    EXPECT_EQ(ui->filterparamswindow->w(), 275);

    // A paste replaces the object; refresh reads it back and a non-formant
    // category closes the formant window.
    pars()->category = 1;
    ui->refresh();
    // The edit button opens the formant window, which has to be open first for the later switch to
    // category 0 to prove that refresh() closes it.
    ui->editbutton->do_callback();
    EXPECT_TRUE(ui->formantwindow->shown());
    pars()->category = 0;
    pars()->type = 6;
    ui->refresh();
    EXPECT_FALSE(ui->formantwindow->visible());
    EXPECT_EQ(ui->analogfiltertypechoice->value(), 6);
}

TEST_F(FilterUITest, RefreshReadsTheFormantWindowAndVelocityBytesBack)
{
    // What a paste of the whole object (and a learned velocity change)
    // leaves behind; a control still showing the old value would write it
    // back at the next touch.
    pars()->num_formants = 7;
    // The values from 11 to 17 are all different, so two controls swapped in refresh() could not
    // pass unnoticed.
    pars()->formant_slowness = 11;
    pars()->vowel_clearness = 12;
    pars()->sequence_size = 5;
    pars()->sequence_reversed = 1;
    pars()->sequence_stretch = 13;
    pars()->center_freq = 14;
    pars()->octaves_freq = 15;
    adpars()->velocity_sensing_amplitude = 16;
    adpars()->filter_velocity_sensing = 17;
    ui->refresh();

    struct Case {
        const char* name;
        double shown;
        double expected;
    };
    // The shown values are read while this array is built, so refresh() must already have run; the
    // loop merely compares stored numbers. The two read-outs are expected to show derived values
    // and not the raw slider bytes.
    const Case cases[] = {
        {"Num.Formants", ui->numformants->value(), 7},
        {"Fr.Sl.", ui->frsldial->value(), 11},
        {"Vw.Cl.", ui->vwcldial->value(), 12},
        {"Seq.Size", ui->seqsize->value(), 5},
        {"Neg.Input", static_cast<double>(ui->negateinput->value()), 1},
        {"Strch", ui->strchdial->value(), 13},
        {"centre slider", ui->centerfreqslider->value(), 14},
        {"octaves slider", ui->octavesfreqslider->value(), 15},
        {"C.f.", ui->centerfreqvo->value(), pars()->formantcenter() / 1000.0},
        {"Oct.", ui->octavesfreqvo->value(), pars()->formantoctaves()},
        {"V.SnsA.", ui->vsnsadial->value(), 16},
        {"V.Sns.", ui->vsnsdial->value(), 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(c.shown, c.expected);
    }

    // Without the owner's bytes the velocity knobs stay at 127.
    build(nullptr, nullptr);
    // A refresh must not try to read through the null pointers, and must leave the fixed display
    // as init() set it.
    ui->refresh();
    EXPECT_EQ(ui->vsnsadial->value(), 127);
    EXPECT_EQ(ui->vsnsdial->value(), 127);
}

TEST_F(FilterUITest, EditorLabelTitlesTheFormantWindowButDrawsNothingAboveThePanel)
{
    // The owner's controls above the editor, as in the engine editors.
    owner.reset();
    owner = std::make_unique<Fl_Double_Window>(300, 110, "owner");
    // Fills the strip from y 0 to 25, right up to the editor's top edge. FLTK draws a group's
    // label above its box by default, so a label left on the editor would be painted over this
    // white area, as the editor is drawn after it.
    auto* above = new Fl_Box(0, 0, 300, 25);
    above->box(FL_FLAT_BOX);
    above->color(FL_WHITE);
    ui = new FilterUI(10, 25, 275, 75, "ADsynth Global - Filter");
    ui->init(pars(), nullptr, nullptr, master.get());
    owner->end();
    owner->show();
    EXPECT_STREQ(ui->formantwindow->label(), "ADsynth Global - Filter");
    const std::vector<unsigned char> rgb = editortest::grabpixels(above);
    // All 300 x 25 = 7500 pixels have to be white; a single pixel of text would fail this.
    EXPECT_EQ(editortest::countcolour(rgb, above->w(), above->h(), FL_WHITE), above->w() * above->h());
}

TEST_F(FilterUITest, KnobsReachTheLearnTableWithTheirNames)
{
    // While learnmode is on, moving a knob adds it to the table. It is switched off again right
    // after, so that later moves do not add entries.
    master->learnmode = 1;
    set(ui->cfreqdial, 100);
    master->learnmode = 0;
    ASSERT_EQ(table->count(), 1);
    const MidiLearnParam* item = table->item(0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->code, FilterCode::Freq);
    EXPECT_EQ(item->group, LearnGroup::filter);
    // The name is the filter's own location followed by the control and the part number, here p0
    // for part 0.
    EXPECT_EQ(item->strName, pars()->learn_location->strName + "[:Freq:p0]");

    // Learned and limited to 0..64, the knob at its top writes 64.
    table->setbinding(0, 1, 0, 0.0f, 64.0f, 1);
    // Cleared so that the 10 below shows that a write going through the learn table starts the
    // countdown just as a direct one does.
    clearflags();
    set(ui->cfreqdial, 127);
    EXPECT_EQ(pars()->freq, 64);
    EXPECT_EQ(pars()->refresh_count.load(), 10);

    // Switched off in the learn window, it writes directly again.
    table->setbinding(0, 1, 0, 0.0f, 64.0f, 0);
    set(ui->cfreqdial, 127);
    EXPECT_EQ(pars()->freq, 127);
}

TEST_F(FilterUITest, VoiceFilterNamesCarryTheVoice)
{
    ADvoiceParameters& voice = adpars()->voice[1];
    // A voice's filter is held by pointer and is dereferenced below, so the test stops here if
    // there is none.
    ASSERT_TRUE(voice.filter);
    owner.reset();
    owner = std::make_unique<Fl_Double_Window>(300, 100);
    ui = new FilterUI(10, 10, 275, 75, "ADsynth Voice - Filter");
    // The voice filter goes to init() directly, so no velocity bytes are passed. Its names get the
    // voice index on top of the part, ":p0:v1" for voice[1].
    ui->init(voice.filter.get(), nullptr, nullptr, master.get());
    owner->end();
    master->learnmode = 1;
    set(ui->qdial, 5);
    master->learnmode = 0;
    ASSERT_EQ(table->count(), 1);
    EXPECT_EQ(table->item(0)->strName, voice.filter->learn_location->strName + "[:Q:p0:v1]");
}

TEST_F(FilterUITest, DynamicFilterKnobsWriteOnlyOnRelease)
{
    // Turns off frequency tracking and makes the controls report on release instead of during the
    // drag.
    ui->usefordynamicfilter();
    EXPECT_FALSE(ui->freqtrdial->active());
    EXPECT_EQ(ui->octavesfreqslider->when(), FL_WHEN_RELEASE);
    pars()->gain = 64;
    clearflags();
    WidgetPDial* k = ui->gaindial;
    const int centre = k->y() + k->h() / 2;
    // Sets the pointer position that handle() will read, so it has to precede each event. set() is
    // of no use here, since it would run the callback regardless of when the widget is meant to.
    editortest::mouse(k->x() + 5, centre, 1);
    k->handle(FL_PUSH);
    // Screen y grows downwards, so 100 pixels less is an upward drag, which raises the value.
    editortest::mouse(k->x() + 5, centre - 100, 1);
    k->handle(FL_DRAG);
    EXPECT_GT(k->value(), 64);
    // Halfway through the drag the knob has moved on but the parameter and its marker must still
    // be untouched; the release below delivers both.
    EXPECT_EQ(pars()->gain, 64);
    EXPECT_EQ(pars()->changed, 0);
    k->handle(FL_RELEASE);
    EXPECT_EQ(pars()->gain, static_cast<int>(k->value()));
    EXPECT_EQ(pars()->changed, 1);
}

TEST_F(FilterUITest, GraphShowsTheFormantOnlyWhileItSounds)
{
    set(ui->categorychoice, 1);
    // Opens the formant window, so that the graph is on screen when its pixels are grabbed.
    ui->editbutton->do_callback();
    set(ui->numformants, 3);
    set(ui->formantnumber, 1);
    std::vector<unsigned char> rgb = editortest::grabpixels(ui->formantgraph);
    const int w = ui->formantgraph->w(), h = ui->formantgraph->h();
    // Formant 1 is among the three in use, so its line appears. Formant 5 is not, and then no
    // yellow may be left at all.
    EXPECT_GT(editortest::countcolour(rgb, w, h, kYellow), 20);
    set(ui->formantnumber, 5);
    rgb = editortest::grabpixels(ui->formantgraph);
    EXPECT_EQ(editortest::countcolour(rgb, w, h, kYellow), 0);
    ui->closebutton->do_callback();
    EXPECT_FALSE(ui->formantwindow->visible());
}

TEST_F(FilterUITest, LowGraphsHaveNoHorizontalGrid)
{
    // Given to the graph by address, so they are declared outside the loop and outlive each graph.
    int vowel = 0, formant = 20; // no formant line
    struct Case {
        int h;
        bool grid;
    };
    // 29 and 30 sit on either side of the height at which the horizontal grid begins.
    for (const Case& c : {Case{25, false}, Case{29, false}, Case{30, true}, Case{60, true}}) {
        SCOPED_TRACE(c.h);
        Fl_Double_Window win(320, c.h + 10);
        // Made while win is the open group, so win owns it and deletes it at the end of each pass.
        auto* graph = new FormantFilterGraph(10, 5, 300, c.h);
        win.end();
        graph->init(pars(), &vowel, &formant);
        win.show();
        const std::vector<unsigned char> rgb = editortest::grabpixels(graph);
        // Row of the first horizontal line: only the vertical lines cross it
        // when there is no grid.
        const int grey = editortest::countcolour(rgb, 300, c.h, kGrey, c.h / 10);
        if (c.grid)
            EXPECT_GT(grey, 100);
        else
            EXPECT_LT(grey, 30);
        win.hide();
    }
}

} // namespace
