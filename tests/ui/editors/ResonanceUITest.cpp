/*
 * Drives the resonance editor without a user and checks both directions: what a gesture or
 * callback writes into the edited Resonance, and what the widgets show once its fields have
 * changed. Gestures are made by placing the mouse and passing events straight to handle(); other
 * controls get a value and then have their callback run, so each step acts on the state left by
 * the one before it. The fixture tests work on an editor over a bare Resonance, while the last
 * test opens the editor through its two owners and lets the event loop run before touching it.
 */
#include "ui/editors/ResonanceUI.h"

#include "EditorTestDisplay.h"
#include "engine/core/Master.h"
#include "engine/core/Part.h"
#include "engine/notes/Resonance.h"
#include "engine/parameters/ADnoteParameters.h"
#include "engine/parameters/PADnoteParameters.h"
#include "ui/WidgetPDial.h"
#include "ui/editors/ADnoteUI.h"
#include "ui/editors/PADnoteUI.h"
#include "ui/editors/ResonanceGraph.h"
#include "ui/toolkit/OnTopWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Roller.H>
#include <FL/Fl_Value_Output.H>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

namespace {

// Colours of an apply button: kIdle when nothing waits to be applied, kPending after a change. The
// grid test also counts kIdle pixels, as the grid is drawn in that grey.
constexpr Fl_Color kIdle = 49;
constexpr Fl_Color kPending = 88;

// gtest builds a new fixture object for every test, so points and fields changed by one test do
// not reach the next.
class ResonanceUITest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The display check has to come before the first widget is built.
        REQUIRE_EDITOR_DISPLAY();
        ui = std::make_unique<ResonanceUI>(nullptr, &res);
        // Borrowed from the editor, so it is valid only as long as ui is.
        graph = ui->graph;
    }

    // A press, drag steps and the release on the graph, in graph pixels.
    void strokeby(int button, std::initializer_list<std::pair<int, int>> path)
    {
        // The first position is sent as a push and the later ones as drags. A path with one
        // position is therefore a plain click: push, then release at the same place.
        int event = FL_PUSH;
        for (const auto& [mx, my] : path) {
            editortest::mouse(graph->x() + mx, graph->y() + my, button);
            graph->handle(event);
            event = FL_DRAG;
        }
        graph->handle(FL_RELEASE);
    }

    // Declared before ui, so it is destroyed after it: the editor holds a pointer to this object.
    Resonance res;
    std::unique_ptr<ResonanceUI> ui;
    ResonanceGraph* graph = nullptr;
};

// A right-button stroke writes 64 whatever the height of the mouse, which is why the path jumps
// between heights 10, 200 and 50.
TEST_F(ResonanceUITest, RightButtonDragResetsEveryPointPassedOver)
{
    // The start value has to differ from the reset value 64, or untouched points could not be told
    // from reset ones.
    std::memset(res.respoint, 100, sizeof(res.respoint));
    // 768 pixels for 256 points: three columns a point.
    strokeby(3, {{30, 10}, {90, 200}, {300, 50}});
    // Column 30 is point 10 and column 300 is point 100. Points 10 to 99 are reset, although only
    // three positions were sent, and point 100, where the stroke ends, keeps its 100.
    for (int k = 0; k < Resonance::kPoints; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(res.respoint[k], k >= 10 && k < 100 ? 64 : 100);
    }
    // The release forgets the last column, so the next stroke does not continue from the end of
    // this one.
    EXPECT_EQ(graph->lastx, -1);
}

TEST_F(ResonanceUITest, FastDragAcrossTheGraphDrawsAStraightLine)
{
    // 200 cannot be drawn, so any point still holding it was skipped.
    std::memset(res.respoint, 200, sizeof(res.respoint));
    const int w = graph->w(), h = graph->h();
    // One push and one drag cover the whole width. The drag ends 40 pixels beyond the lower right
    // corner, so the position also has to be limited to the graph.
    strokeby(1, {{0, 0}, {w + 40, h + 40}});
    EXPECT_EQ(res.respoint[0], 127);
    for (int k = 1; k < Resonance::kPoints; ++k) {
        SCOPED_TRACE(k);
        // The line falls by about 127 levels over 255 steps, roughly half a level a point, so
        // neighbours are equal or one apart. A skipped point would hold 200 and break the first
        // check, since its left neighbour is at most 127.
        EXPECT_LE(res.respoint[k], res.respoint[k - 1]);
        EXPECT_GE(res.respoint[k], res.respoint[k - 1] - 1);
    }
    EXPECT_LE(res.respoint[255], 2);
}

TEST_F(ResonanceUITest, PressesWriteTheLevelUnderTheMouseAndShowIt)
{
    res.max_db = 20;
    strokeby(1, {{384, 64}});
    // Column 384 is point 128; a quarter down is 127 - 31.
    EXPECT_EQ(res.respoint[128], 127 - 31);
    // The middle of the graph is 0 dB and the top edge is max_db, so a quarter down is half of 20
    // dB. Column 384 of 768 is likewise position 0.5 on the frequency axis, shown in kHz.
    EXPECT_NEAR(ui->dbvalue->value(), 10.0, 1e-9);
    EXPECT_NEAR(ui->khzvalue->value(), res.freqatpos(0.5f) / 1000.0, 1e-6);
    // Outside the graph the read-outs keep their values.
    editortest::mouse(graph->x() - 5, graph->y() + 10, 1);
    graph->handle(FL_MOVE);
    EXPECT_NEAR(ui->dbvalue->value(), 10.0, 1e-9);
}

TEST_F(ResonanceUITest, InterpolatePeaksByButton)
{
    struct Case {
        const char* name;
        int button;
        int kind;
    };
    for (const Case& c : {Case{"left: cosine", 1, 0}, Case{"right: straight", 3, 1}}) {
        SCOPED_TRACE(c.name);
        std::memset(res.respoint, 64, sizeof(res.respoint));
        res.respoint[40] = 120;
        res.respoint[160] = 10;
        // The expected curve comes from calling joinpeaks directly on a copy of the points, so
        // this checks which kind each button selects and not the shape of the interpolation.
        Resonance expected;
        std::memcpy(expected.respoint, res.respoint, sizeof(res.respoint));
        expected.joinpeaks(c.kind);
        // do_callback carries no button, so the mouse state has to be set first; the position is
        // of no interest here.
        editortest::mouse(0, 0, c.button);
        ui->interppeaks->do_callback();
        EXPECT_EQ(0, std::memcmp(res.respoint, expected.respoint, sizeof(res.respoint)));
    }
}

TEST_F(ResonanceUITest, ControlsWriteTheirFields)
{
    ui->refresh();
    // Setting a value on an FLTK widget does not run its callback, so each control needs both
    // calls.
    ui->cfknob->value(100);
    ui->cfknob->do_callback();
    EXPECT_EQ(res.center_freq, 100);
    EXPECT_NEAR(ui->centerfreqvo->value(), res.centerfreq() / 1000.0, 1e-6);
    ui->octknob->value(20);
    ui->octknob->do_callback();
    EXPECT_EQ(res.octaves_freq, 20);
    EXPECT_NEAR(ui->octavesfreqvo->value(), res.octavesfreq(), 1e-6);
    ui->maxdb->value(55);
    ui->maxdb->do_callback();
    EXPECT_EQ(res.max_db, 55);
    EXPECT_EQ(ui->maxdbvo->value(), 55);
    ui->enabled->value(1);
    ui->enabled->do_callback();
    EXPECT_EQ(res.enabled, 1);
    ui->p1st->value(1);
    ui->p1st->do_callback();
    EXPECT_EQ(res.protect_fundamental_frequency, 1);
    // Any value other than 64 will do here; it shows that "Zero" writes the whole array.
    std::memset(res.respoint, 3, sizeof(res.respoint));
    ui->zero->do_callback();
    for (unsigned char p : res.respoint)
        EXPECT_EQ(p, 64);

    // A paste replaces the fields; refresh shows them.
    res.max_db = 12;
    res.center_freq = 7;
    res.octaves_freq = 9;
    res.enabled = 0;
    ui->refresh();
    EXPECT_EQ(ui->maxdb->value(), 12);
    EXPECT_EQ(ui->maxdbvo->value(), 12);
    EXPECT_EQ(ui->cfknob->value(), 7);
    EXPECT_EQ(ui->octknob->value(), 9);
    EXPECT_EQ(ui->enabled->value(), 0);
    EXPECT_NEAR(ui->centerfreqvo->value(), res.centerfreq() / 1000.0, 1e-6);
}

// The owner's side of the link: a widget told of every change and its own
// apply button.
struct Owner {
    Owner()
    {
        // FLTK callbacks are plain function pointers, so the lambdas capture nothing and get the
        // Owner as user data. That address is fixed here, so an Owner must not be copied or moved.
        changed.callback([](Fl_Widget*, void* v) { ++static_cast<Owner*>(v)->changes; }, this);
        apply.callback([](Fl_Widget*, void* v) { ++static_cast<Owner*>(v)->applies; }, this);
        // Starts out pending so that the check for kIdle after applying proves that the editor
        // changed the colour.
        apply.color(kPending);
    }
    Fl_Button changed{0, 0, 10, 10};
    Fl_Button apply{0, 0, 10, 10};
    int changes = 0;
    int applies = 0;
};

// With a link, every change must colour the editor's own apply button and notify the owner once.
// Applying must then clear the colour on both sides and run the owner's apply callback.
TEST_F(ResonanceUITest, ChangesFlagTheLinkedApplyButton)
{
    // Without a link nothing is coloured and "Apply" stays hidden.
    ui->zero->do_callback();
    strokeby(1, {{10, 10}});
    EXPECT_FALSE(ui->applyresbutton->visible());
    EXPECT_EQ(ui->applyresbutton->color(), kIdle);

    Owner owner;
    ui->linkapplywidget(&owner.changed, &owner.apply);
    EXPECT_TRUE(ui->applyresbutton->visible());
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"Enable", [&] { ui->enabled->do_callback(); }},
        {"roller", [&] { ui->maxdb->do_callback(); }},
        {"C.f.", [&] { ui->cfknob->do_callback(); }},
        {"Oct.", [&] { ui->octknob->do_callback(); }},
        {"InterpP", [&] { ui->interppeaks->do_callback(); }},
        {"P.1st", [&] { ui->p1st->do_callback(); }},
        {"Zero", [&] { ui->zero->do_callback(); }},
        {"Smooth", [&] { ui->smoothbutton->do_callback(); }},
        {"RND1", [&] { ui->rnd[0]->do_callback(); }},
        {"RND2", [&] { ui->rnd[1]->do_callback(); }},
        {"RND3", [&] { ui->rnd[2]->do_callback(); }},
        {"stroke", [&] { strokeby(1, {{10, 10}, {50, 60}}); }},
    };
    // The colour is put back before each case, otherwise the first change would satisfy all later
    // ones. The count must rise by exactly one, so the stroke, with its push, drag and release,
    // has to report once and not per event.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui->applyresbutton->color(kIdle);
        const int before = owner.changes;
        c.change();
        EXPECT_EQ(owner.changes, before + 1);
        EXPECT_EQ(ui->applyresbutton->color(), kPending);
    }

    ui->applyresbutton->do_callback();
    EXPECT_EQ(ui->applyresbutton->color(), kIdle);
    EXPECT_EQ(owner.applies, 1);
    EXPECT_EQ(owner.apply.color(), kIdle);
}

// The limit lies between 29 and 30 pixels of height, and the cases sit directly on both sides of
// it.
TEST_F(ResonanceUITest, LowGraphsHaveNoHorizontalGrid)
{
    struct Case {
        int h;
        bool grid;
    };
    for (const Case& c : {Case{25, false}, Case{29, false}, Case{30, true}, Case{60, true}}) {
        SCOPED_TRACE(c.h);
        std::memset(res.respoint, 0, sizeof(res.respoint)); // the curve along the bottom edge
        Fl_Double_Window win(320, c.h + 10);
        // Created while the window is the current group, so it becomes the window's child and is
        // deleted with it. end() then stops later widgets from being added there.
        auto* small = new ResonanceGraph(10, 5, 300, c.h);
        win.end();
        small->init(&res, nullptr, nullptr);
        // The window must be shown before its pixels can be grabbed.
        win.show();
        const std::vector<unsigned char> rgb = editortest::grabpixels(small);
        // The limits of 100 and 30 leave a gap instead of asking for exact counts, so a few grey
        // pixels from elsewhere do not decide the result.
        const int grey = editortest::countcolour(rgb, 300, c.h, kIdle, c.h / 10);
        if (c.grid)
            EXPECT_GT(grey, 100);
        else
            EXPECT_LT(grey, 30);
        win.hide();
    }
}

// The two owners show the window from their own "Resonance" button; the
// window must then show the curve, and a touch of a control must start from
// what it shows.
TEST(ResonanceUIShownTest, ShowsTheCurveAndTouchesWriteOnlyWhatIsShown)
{
    REQUIRE_EDITOR_DISPLAY();
    // Each builds its owner (kept alive by `owner`), sets the curve and
    // presses the owner's "Resonance".
    struct Case {
        const char* name;
        std::function<ResonanceUI*(Master&, std::shared_ptr<void>&, Resonance*&)> build;
    };
    // These values are set after the owner's editor is built but before its button is pressed, so
    // they can appear only if opening the window reads the fields again.
    const auto setcurve = [](Resonance* res) {
        res->enabled = 1;
        res->max_db = 40;
        res->center_freq = 80;
        res->octaves_freq = 70;
    };
    const Case cases[] = {
        {"additive",
         [&](Master& m, std::shared_ptr<void>& owner, Resonance*& res) {
             ADnoteParameters* pars = m.part[0]->kit[0].addsynth.get();
             auto ui = std::make_shared<ADnoteUI>(pars, &m);
             owner = ui;
             res = pars->resonance.get();
             setcurve(res);
             ui->resonancebutton->do_callback();
             return ui->resui;
         }},
        {"wavetable",
         [&](Master& m, std::shared_ptr<void>& owner, Resonance*& res) {
             PADnoteParameters* pars = m.part[0]->kit[0].padsynth.get();
             pars->samplesize = 0;
             pars->octaves = 0;
             pars->samples_per_octave = 0;
             auto ui = std::make_shared<PADnoteUI>(pars, &m);
             owner = ui;
             res = pars->resonance.get();
             setcurve(res);
             ui->resonancebutton->do_callback();
             return ui->resui;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto master = std::make_unique<Master>();
        // A shared_ptr<void> can hold either editor type and still deletes it as what it is. It is
        // declared after master, so even a failed assertion destroys the editor before the
        // parameters it points to.
        std::shared_ptr<void> owner;
        Resonance* res = nullptr;
        ResonanceUI* ui = c.build(*master, owner, res);
        // Fatal on failure, since the rest of the case works on a shown window.
        ASSERT_TRUE(ui->window->shown());
        // Lets FLTK handle the pending show and draw events, waiting up to 0.01 seconds each time.
        for (int i = 0; i < 20; ++i)
            Fl::wait(0.01);

        EXPECT_EQ(ui->enabled->value(), 1);
        EXPECT_EQ(ui->maxdb->value(), 40);
        EXPECT_EQ(ui->maxdbvo->value(), 40);
        EXPECT_EQ(ui->cfknob->value(), 80);
        EXPECT_EQ(ui->octknob->value(), 70);
        EXPECT_NEAR(ui->centerfreqvo->value(), res->centerfreq() / 1000.0, 1e-6);
        EXPECT_NEAR(ui->octavesfreqvo->value(), res->octavesfreq(), 1e-6);

        // A press and release at the knob's centre moves it by nothing.
        WidgetPDial* knob = ui->cfknob;
        editortest::mouse(knob->x() + knob->w() / 2, knob->y() + knob->h() / 2, 1);
        knob->handle(FL_PUSH);
        knob->handle(FL_RELEASE);
        EXPECT_EQ(res->center_freq, 80);
        // Two pixels to the right on the roller are two decibels.
        const int ry = ui->maxdb->y() + ui->maxdb->h() / 2;
        // The roller measures a drag from where it was pushed, so the start position has to be set
        // before FL_PUSH. From 40, two pixels give 42.
        editortest::mouse(ui->maxdb->x() + 50, ry, 1);
        ui->maxdb->handle(FL_PUSH);
        editortest::mouse(ui->maxdb->x() + 52, ry, 1);
        ui->maxdb->handle(FL_DRAG);
        ui->maxdb->handle(FL_RELEASE);
        EXPECT_EQ(res->max_db, 42);
        EXPECT_EQ(ui->maxdbvo->value(), 42);
        // A click on "Enable" turns the shown state over.
        Fl_Check_Button* enable = ui->enabled;
        // The box shows 1, so one click must write 0. Had it shown 0 while the field held 1, the
        // click would have written 1 again.
        editortest::mouse(enable->x() + 5, enable->y() + enable->h() / 2, 1);
        enable->handle(FL_PUSH);
        enable->handle(FL_RELEASE);
        EXPECT_EQ(res->enabled, 0);
        ui->window->hide();
        owner.reset();
    }
}

} // namespace
