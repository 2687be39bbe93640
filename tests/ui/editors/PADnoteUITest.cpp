/*
 * Drives the wavetable editor of a real synthesizer and checks what reaches the engine: controls
 * write their fields, those that alter the samples turn the apply button to its pending colour,
 * and applying, exporting or a refresh after a paste rebuilds the samples. A scripted function
 * takes the place of the file dialog. Some tests call the graph helpers directly and check the
 * numbers behind the drawing. The last two let another thread load whole states under
 * master->lockcell while the editor builds or waits in a prompt, so parameters have to be looked
 * up anew after a load.
 */
#include "ui/editors/PADnoteUI.h"

#include "EditorTestDisplay.h"
#include "engine/core/CellLock.h"
#include "engine/core/Master.h"
#include "engine/core/MidiLearn.h"
#include "engine/core/Part.h"
#include "engine/core/globals.h"
#include "engine/parameters/PADnoteParameters.h"
#include "ui/WidgetPDial.h"
#include "ui/editors/OscilEditor.h"
#include "ui/editors/PADnoteHarmonicProfile.h"
#include "ui/editors/PADnoteOvertonePosition.h"
#include "ui/editors/ResonanceUI.h"
#include "ui/toolkit/MessageDialogs.h"
#include "ui/toolkit/OnTopWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Value_Output.H>
#include <FL/Fl_Value_Slider.H>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

// The answer of the scripted file dialog; null stands for a cancelled one. It is a plain pointer,
// so the string behind it must live until the export callback has returned.
const char* chosenfile = nullptr;
int asked = 0;
const char* scriptedask(const char*, const char*)
{
    // The count proves that the editor asked at all; after a null answer nothing else would show
    // it.
    ++asked;
    return chosenfile;
}

// The wavetable engine of part 1's first kit item, with the smallest samples
// so that rebuilding them stays quick.
class PADnoteUITest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        REQUIRE_EDITOR_DISPLAY();
        // The setting is global, so the old value is kept for TearDown to put back.
        savedontop = windows_on_top;
        windows_on_top = 1;
        master = std::make_unique<Master>();
        table = std::make_unique<MidiLearn>();
        master->learntable = table.get();
        table->attach(master.get(), nullptr);
        // Set before the editor is constructed, so that it is built over the reduced sizes from
        // the start.
        pars()->samplesize = 0;
        pars()->octaves = 0;
        pars()->samples_per_octave = 0;
        ui = std::make_unique<PADnoteUI>(pars(), master.get());
        savedask = PADnoteUI::setfileask(scriptedask);
    }
    void TearDown() override
    {
        // With no synthesizer, SetUp did not reach the line that fills savedask, so there is
        // nothing to undo; going on would install a null file chooser and dereference a null
        // master.
        if (!master)
            return;
        PADnoteUI::setfileask(savedask);
        // The editor works on the synthesizer's parameters and so goes first. The table pointer is
        // cleared afterwards because the table member is destroyed before master.
        ui.reset();
        master->learntable = nullptr;
        windows_on_top = savedontop;
    }

    // Looks the parameters up on each call and keeps no copy of the pointer: a state load deletes
    // the object and puts a new one into the kit item.
    PADnoteParameters* pars() { return master->part[0]->kit[0].padsynth.get(); }
    Fl_Color apply() const { return ui->applybutton->color(); }

    template <class W> static void set(W* widget, double x)
    {
        // Setting a value by code does not run an FLTK callback, so the callback is run by hand to
        // make this count as a user's move.
        widget->value(x);
        widget->do_callback();
    }

    int savedontop = 0;
    PADnoteUI::FileAsk savedask = nullptr;
    std::unique_ptr<Master> master;
    std::unique_ptr<MidiLearn> table;
    std::unique_ptr<PADnoteUI> ui;
};

TEST_F(PADnoteUITest, HarmonicStructureControlsWriteAndFlagTheSamples)
{
    // field returns int so that bytes, words and flags fit one table. Both functions capture by
    // reference and run while the fixture's editor is alive.
    struct Case {
        const char* name;
        std::function<void()> move;
        std::function<int()> field;
        int expect;
    };
    PADnoteParameters& p = *pars();
    const Case cases[] = {
        {"Width", [&] { set(ui->widthknob, 12); }, [&] { return p.base_par1; }, 12},
        {"Base Type", [&] { set(ui->basetype, 2); }, [&] { return p.base_type; }, 2},
        {"Size", [&] { set(ui->sizeknob, 7); }, [&] { return p.width; }, 7},
        {"AmpMode", [&] { set(ui->ampmode, 3); }, [&] { return p.amplitude_multiplier_mode; }, 3},
        {"autoscale", [&] { set(ui->autoscale, 0); }, [&] { return p.autoscale; }, 0},
        {"half", [&] { set(ui->onehalf, 2); }, [&] { return p.one_half; }, 2},
        {"ForceH over 127", [&] { set(ui->overtoneforceh, 255); }, [&] { return p.parameter3; }, 255},
        {"OvertonesPosition", [&] { set(ui->overtonepos, 6); }, [&] { return p.type; }, 6},
        {"Bandwidth Scale", [&] { set(ui->bwscale, 7); }, [&] { return p.bandwidth_scale; }, 7},
        {"Sample Size", [&] { set(ui->samplesize, 1); }, [&] { return p.samplesize; }, 1},
        {"base G-6", [&] { set(ui->basenote, 8); }, [&] { return p.basenote; }, 8},
        {"BandWidth", [&] { set(ui->bwdial, 1000); }, [&] { return p.bandwidth; }, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Put back before each row; otherwise the pending colour left by the row before would hide
        // a control that fails to flag the samples.
        ui->applybutton->color(PADnoteUI::kAppliedColour);
        c.move();
        EXPECT_EQ(c.field(), c.expect);
        EXPECT_EQ(apply(), static_cast<Fl_Color>(PADnoteUI::kPendingColour));
    }
    // "cents" follows the engine's own conversion of the new bandwidth.
    EXPECT_FLOAT_EQ(static_cast<float>(ui->bwcents->value()), pars()->setbandwidth(1000));
}

TEST_F(PADnoteUITest, EnvelopeSideControlsDoNotFlagTheSamples)
{
    // Starting from the applied colour lets the check further down tell whether one of these
    // controls changed it.
    ui->applybutton->color(PADnoteUI::kAppliedColour);
    pars()->amp_refresh_count = 0;
    set(ui->volume, 100);
    EXPECT_EQ(pars()->volume, 100);
    EXPECT_EQ(pars()->amp_refresh_count, 10);
    // Reset so that the next check sees velocity sensing alone: it writes its field but starts no
    // countdown, while the volume starts one of 10.
    pars()->amp_refresh_count = 0;
    set(ui->vsns, 3);
    EXPECT_EQ(pars()->velocity_sensing, 3);
    EXPECT_EQ(pars()->amp_refresh_count, 0);
    set(ui->punchtime, 5);
    EXPECT_EQ(pars()->punch_time, 5);
    set(ui->detunetype, 3);
    // The stored type is one higher than the menu index: item 3 becomes type 4.
    EXPECT_EQ(pars()->detune_type, 4);
    set(ui->hz440, 0);
    EXPECT_FALSE(ui->fixedfreqet->active());
    EXPECT_EQ(apply(), static_cast<Fl_Color>(PADnoteUI::kAppliedColour));

    master->learnmode = 1;
    set(ui->pan, 0);
    master->learnmode = 0;
    ASSERT_EQ(table->count(), 1);
    EXPECT_EQ(table->item(0)->strName, "PadNote[Global:Pan:p0]");
    EXPECT_EQ(table->item(0)->type, LearnType::padsynth);
    // The count was last reset before the velocity sensing move, so this 10 comes from the pan: a
    // move that is being learned still has its normal effect on sounding notes.
    EXPECT_EQ(pars()->amp_refresh_count, 10);
}

TEST_F(PADnoteUITest, SpectrumModeGreysTheProfileOutsideBandwidthMode)
{
    // Five widgets have to agree with the mode, and the group's colour must change along with its
    // state, since both are set separately in FLTK.
    auto expectactive = [&](bool on) {
        EXPECT_EQ(ui->profileparams->active() != 0, on);
        EXPECT_EQ(ui->bwdial->active() != 0, on);
        EXPECT_EQ(ui->bwcents->active() != 0, on);
        EXPECT_EQ(ui->bwscale->active() != 0, on);
        EXPECT_EQ(ui->profilegroup->active() != 0, on);
        EXPECT_EQ(ui->profilegroup->color(),
                  static_cast<Fl_Color>(on ? PADnoteUI::kProfileOnColour : PADnoteUI::kProfileOffColour));
    };
    expectactive(true);
    set(ui->spectrummode, 1);
    EXPECT_EQ(pars()->mode, 1);
    expectactive(false);
    set(ui->spectrummode, 0);
    expectactive(true);

    // A paste of a "Continous" instrument.
    pars()->mode = 2;
    // No callback ran for the field written above, so refresh() alone has to bring the menu and
    // the greyed widgets into line with it.
    ui->refresh();
    expectactive(false);
    EXPECT_EQ(ui->spectrummode->value(), 2);
}

TEST_F(PADnoteUITest, RefreshAfterPasteReadsBackAndRebuildsTheSamples)
{
    // Written straight into the parameters, as a paste does, so the widgets are out of date until
    // refresh() runs. 200 is above 127 on purpose: the overtone control must show the upper half
    // of the byte range too.
    pars()->bandwidth = 123;
    pars()->fixed_freq = 1;
    pars()->parameter2 = 200;
    pars()->basenote = 8;
    ui->refresh();
    EXPECT_FLOAT_EQ(static_cast<float>(ui->bwcents->value()), pars()->setbandwidth(123));
    EXPECT_EQ(ui->bwdial->value(), 123);
    EXPECT_TRUE(ui->fixedfreqet->active());
    EXPECT_EQ(ui->overtonepar2->value(), 200);
    EXPECT_EQ(ui->basenote->value(), 8);
    // refresh() rebuilds the samples by itself, hence the applied colour and a filled first sample
    // without a press of the button.
    EXPECT_EQ(apply(), static_cast<Fl_Color>(PADnoteUI::kAppliedColour));
    EXPECT_TRUE(pars()->samples()->sample[0].smp);

    // The way back matters as well: a refresh must be able to grey the control that the one before
    // enabled.
    pars()->fixed_freq = 0;
    ui->refresh();
    EXPECT_FALSE(ui->fixedfreqet->active());
}

TEST_F(PADnoteUITest, ApplyButtonFollowsTheTabsAndKeepsItsColour)
{
    // A new editor counts as pending until something builds the samples.
    EXPECT_EQ(apply(), static_cast<Fl_Color>(PADnoteUI::kPendingColour));
    EXPECT_TRUE(ui->applybutton->visible());
    // Choosing a tab by code does not notify the editor; the callback of the tabs is what hides or
    // shows the button.
    ui->tabs->value(ui->envelopetab);
    ui->tabs->do_callback();
    EXPECT_FALSE(ui->applybutton->visible());
    ui->tabs->value(ui->harmonictab);
    ui->tabs->do_callback();
    EXPECT_TRUE(ui->applybutton->visible());
    EXPECT_EQ(apply(), static_cast<Fl_Color>(PADnoteUI::kPendingColour));
}

TEST_F(PADnoteUITest, LinkedEditorsFlagAndApplyClearsAllThreeButtons)
{
    // Both linked editors are opened first. The press of the apply button that follows gives a
    // known applied state, from which each later change can be seen.
    ui->resonancebutton->do_callback();
    ui->changebutton->do_callback();
    ASSERT_NE(ui->oscui, nullptr);
    ui->applybutton->do_callback();
    EXPECT_EQ(apply(), static_cast<Fl_Color>(PADnoteUI::kAppliedColour));

    // A change in the resonance editor and one in the oscillator editor.
    ui->resui->zero->do_callback();
    EXPECT_EQ(apply(), static_cast<Fl_Color>(PADnoteUI::kPendingColour));
    ui->applybutton->do_callback();
    // Calls the editor's change hook directly, in place of moving one of its controls.
    ui->oscui->afterchange();
    EXPECT_EQ(apply(), static_cast<Fl_Color>(PADnoteUI::kPendingColour));

    // The buttons inside the two linked editors are coloured by hand, so this step does not depend
    // on which edits would flag them. One press has to clear all three.
    ui->resui->applyresbutton->color(PADnoteUI::kPendingColour);
    ui->oscui->oscilapply->color(PADnoteUI::kPendingColour);
    ui->applybutton->do_callback();
    EXPECT_EQ(apply(), static_cast<Fl_Color>(PADnoteUI::kAppliedColour));
    EXPECT_EQ(ui->resui->applyresbutton->color(), static_cast<Fl_Color>(PADnoteUI::kAppliedColour));
    EXPECT_EQ(ui->oscui->oscilapply->color(), static_cast<Fl_Color>(PADnoteUI::kAppliedColour));

    // A second "Change" replaces the oscillator editor.
    ui->changebutton->do_callback();
    EXPECT_NE(ui->oscui, nullptr);
}

TEST_F(PADnoteUITest, ExportWritesFilesNamedWithoutTheChosenExtension)
{
    // The process id keeps parallel runs apart, and remove_all() clears whatever an earlier run
    // with the same id left behind.
    const fs::path dir = fs::temp_directory_path() / ("padexport" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);

    // The cancelled dialog comes first, while the directory is still empty: one question, no
    // files.
    chosenfile = nullptr;
    asked = 0;
    ui->exportbutton->do_callback();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(fs::is_empty(dir));

    // Kept in a named string because chosenfile merely points into it.
    const std::string chosen = (dir / "strings.wav").string();
    chosenfile = chosen.c_str();
    ui->exportbutton->do_callback();
    int files = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
        ++files;
        // rfind() with start position 0 can match only at the beginning, so this is a prefix test.
        // For strings.wav the names must start with strings_PADsynth_, which fails if the
        // extension is still in front of the suffix.
        EXPECT_EQ(e.path().filename().string().rfind("strings_PADsynth_", 0), 0u) << e.path();
    }
    // Without this, an empty directory would pass the loop above unchecked.
    EXPECT_GT(files, 0);
    // Exporting rebuilds but leaves the apply button as it was.
    EXPECT_EQ(apply(), static_cast<Fl_Color>(PADnoteUI::kPendingColour));
    fs::remove_all(dir);
}

TEST_F(PADnoteUITest, OvertoneLevelsOfSilenceStayBelowTheScale)
{
    // Silence is 64 in each slot, not 0. The test that needs all harmonics sounding fills the
    // slots with 127.
    for (unsigned char& m : pars()->oscil->mag)
        m = 64;
    // The levels come from the spectrum, which does not follow the magnitudes until it is rebuilt.
    pars()->oscil->buildspectrum();
    const std::vector<float> d = PADnoteOvertonePosition::levels(*pars(), 525);
    // One level per column, even when nothing sounds, so callers can index by column.
    ASSERT_EQ(d.size(), 525u);
    for (float v : d)
        EXPECT_LE(v, 0.001f);
}

TEST_F(PADnoteUITest, ContinuousModeJoinsOvertonesDiscreteDoesNot)
{
    // The default sine: harmonic 1 alone, at column trunc(w / 64).
    const int w = 640;
    pars()->mode = 1;
    const std::vector<float> discrete = PADnoteOvertonePosition::levels(*pars(), w);
    // With 640 columns, harmonic 1 stands at 640 / 64 = 10. Its level is 1 / 1.05, about 0.952, so
    // the highest peak stays a little below full scale. Columns 5 and 15 are empty because this
    // mode draws nothing between harmonics.
    EXPECT_NEAR(discrete[10], 1.0f / 1.05f, 1e-3f);
    EXPECT_LT(discrete[15], 1e-6f);
    EXPECT_LT(discrete[5], 1e-6f);

    pars()->mode = 2;
    // Harmonic 2 is silent and stands at column 20, so the line falls from 0.952 at column 10 to 0
    // there and passes 0.476 at column 15. Column 5 has the same level on the way up.
    const std::vector<float> joined = PADnoteOvertonePosition::levels(*pars(), w);
    EXPECT_NEAR(joined[15], discrete[10] * 0.5f, 1e-3f); // halfway to harmonic 2
    EXPECT_NEAR(joined[5], discrete[10] * 0.5f, 1e-3f);  // from column 0
    EXPECT_GT(PADnoteOvertonePosition::barheight(joined[15], 45), 0);
}

TEST_F(PADnoteUITest, OvertonesOutsideTheGraphAreNotDrawn)
{
    // Every harmonic sounding; a discrete graph of 640 columns, 10 per harmonic.
    for (unsigned char& m : pars()->oscil->mag)
        m = 127;
    pars()->oscil->buildspectrum();
    pars()->mode = 1;
    struct Case {
        const char* name;
        unsigned char type, par1, par2;
        int drawn;
    };
    // In the first row harmonic 7 stands at 9 * 7 - 8 = 55, which is column 550, and harmonic 8 at
    // 64, which is column 640. The last valid column is 639, so seven remain.
    const Case cases[] = {
        // Harmonic i at 9i - 8: the eighth lands on column 640, one past the end.
        {"ShiftU, widest", 1, 255, 0, 7},
        // Harmonic 2 near 5, from the third on the positions overflow to
        // infinity and NaN.
        {"Power, steepest", 6, 255, 255, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pars()->type = c.type;
        pars()->parameter1 = c.par1;
        pars()->parameter2 = c.par2;
        pars()->parameter3 = 0;
        const std::vector<float> d = PADnoteOvertonePosition::levels(*pars(), 640);
        // The size must not depend on the positions: one that is infinite, NaN or past the end has
        // to be dropped before it is used as an index.
        ASSERT_EQ(d.size(), 640u);
        int drawn = 0;
        for (float v : d)
            drawn += v > 0.001f ? 1 : 0;
        EXPECT_EQ(drawn, c.drawn);
        EXPECT_GT(d[10], 0.001f); // harmonic 1 always stands at its place
    }
}

TEST(PADnoteHarmonicProfileTest, BandRadiusTruncatesAndVanishesWithTheWidth)
{
    struct Case {
        int w;
        float b;
        int r;
    };
    // The expected radii fit trunc((w - 1) * b / 2). For w 430 and b 0.5 that is 107.25, so 107.
    // For w 11, b 0.19 gives 0.95 and so 0, while 0.2 just reaches 1.
    const Case cases[] = {{430, 0.0f, 0}, {430, 1.0f, 214}, {430, 0.5f, 107}, {11, 0.19f, 0}, {11, 0.2f, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "w " << c.w << " b " << c.b);
        EXPECT_EQ(PADnoteHarmonicProfile::bandradius(c.w, c.b), c.r);
    }
}

TEST_F(PADnoteUITest, WindowShowsBothTabsAndCloseOnlyHidesIt)
{
    EXPECT_STREQ(ui->window->label(), "PAD synth Parameters");
    EXPECT_EQ(ui->window->w(), 535);
    EXPECT_EQ(ui->window->h(), 450);
    ui->window->show();
    // The pixels are not compared; grabbing them once per tab is meant to take both through their
    // drawing code.
    editortest::grabpixels(ui->tabs);
    ui->tabs->value(ui->envelopetab);
    ui->tabs->do_callback();
    editortest::grabpixels(ui->tabs);
    // The editor object stays valid after closing, so its window can still be asked whether it is
    // shown.
    ui->closebutton->do_callback();
    EXPECT_FALSE(ui->window->shown());
}

} // namespace

// "Apply Changes" and "Export" while another thread loads whole states, as a
// host's chunk load does: the load deletes the kit item's wavetable
// parameters and makes new ones, so the editor's parameters may be gone
// before or during a build. The editor must never build from or swap into
// freed parameters, and while they live its builds must land.
TEST_F(PADnoteUITest, ApplyAndExportAgainstHostLoadsOnAnotherThread)
{
    pars()->samplesize = 1;
    master->part[0]->kit[0].pad_enabled = 1;
    // The load's state, taken before any thread runs.
    const std::string state = master->savetext(nullptr);

    // While nothing replaces them, both buttons swap a new set in.
    const auto before = pars()->samples();
    ui->applybutton->do_callback();
    EXPECT_NE(pars()->samples(), before);

    const fs::path dir = fs::temp_directory_path() / ("padrace" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string chosen = (dir / "race.wav").string();
    chosenfile = chosen.c_str();

    // Both are shared between the threads and therefore atomic. loads counts finished loads and
    // ends both loops at 6; stop ends the loader early when the main thread has run out of time.
    std::atomic<bool> stop{false};
    std::atomic<int> loads{0};
    std::thread loader([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!stop && std::chrono::steady_clock::now() < deadline && loads < 6) {
            {
                // One hold covers both calls, so no other holder of lockcell can meet the state
                // between the reset to defaults and the load.
                CellLock hold(&master->lockcell);
                master->setdefaults();
                master->loadtext(state.c_str());
            }
            loads.fetch_add(1);
            // Leaves lockcell free for a while, so the builds on the main thread get a turn
            // between loads.
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // The buttons take turns for as long as loads go on, so presses can fall before, during or
    // after one. All widget callbacks stay on this thread; only the loads run on the other.
    for (int i = 0; loads < 6 && std::chrono::steady_clock::now() < deadline; ++i) {
        if (i % 2 == 0)
            ui->applybutton->do_callback();
        else
            ui->exportbutton->do_callback();
    }
    stop = true;
    loader.join();
    // Fewer than six means the deadline cut the run short, for example because one side held the
    // other up.
    EXPECT_EQ(loads, 6);
    fs::remove_all(dir);
}

namespace {

// Inside the value prompt's own loop: a host thread loads a whole state
// (which deletes the wavetable parameters the knob writes), then the prompt
// is answered "30" with its OK button.
struct LoadThenAnswer {
    Master* master = nullptr;
    std::string state;
    bool answered = false;
    // Static because an FLTK timeout takes a plain function and a void pointer; the object comes
    // back through self.
    static void tick(void* self)
    {
        auto* me = static_cast<LoadThenAnswer*>(self);
        Fl_Window* dialog = MessageDialogs::window();
        // The prompt may not be up yet, and an FLTK timeout fires once, so tick queues itself
        // again every 0.02 seconds until the dialog is shown.
        if (!dialog || !dialog->shown()) {
            Fl::repeat_timeout(0.02, tick, self);
            return;
        }
        // The load has a thread of its own but is joined at once, so it is complete before the
        // answer is given. If the waiting prompt held lockcell, join() would never return.
        std::thread host([me] {
            CellLock hold(&me->master->lockcell);
            me->master->setdefaults();
            me->master->loadtext(me->state.c_str());
        });
        host.join();
        for (int i = 0; i < dialog->children(); ++i) {
            if (auto* input = dynamic_cast<Fl_Input*>(dialog->child(i)); input && input->visible())
                input->value("30");
        }
        for (int i = 0; i < dialog->children(); ++i) {
            auto* b = dynamic_cast<Fl_Button*>(dialog->child(i));
            // The OK button is found by its callback argument of 1, not by its label or position.
            if (b && b->visible() && b->argument() == 1) {
                me->answered = true;
                b->do_callback();
                return;
            }
        }
    }
};

} // namespace

// The knob's value prompt is a toolkit loop of its own; a host load can run
// while it waits. Its answer must not be written through the knob into the
// parameters the load deleted.
TEST_F(PADnoteUITest, KnobPromptAnsweredAfterAHostLoadWritesNothing)
{
    MessageDialogs::install();
    LoadThenAnswer script;
    script.master = master.get();
    script.state = master->savetext(nullptr);
    const auto savedprompt = WidgetPDial::setprompt(nullptr); // the toolkit's own prompt
    // Queued before the push, because handle() does not return until the prompt is answered, and
    // it is this timeout, run by the prompt's own loop, that answers it.
    Fl::add_timeout(0.02, LoadThenAnswer::tick, &script);
    editortest::mouse(ui->widthknob->x() + 5, ui->widthknob->y() + 5, 1);
    // A push with Ctrl held opens the value prompt. The flag is added after the mouse position and
    // button have been set up.
    Fl::e_state |= FL_CTRL;
    ui->widthknob->handle(FL_PUSH);
    // script is a local variable, so a timeout that is still queued must not outlive this
    // function.
    Fl::remove_timeout(LoadThenAnswer::tick, &script);
    WidgetPDial::setprompt(savedprompt);
    // If the script never reached the button, the check below would pass without having tested
    // anything.
    EXPECT_TRUE(script.answered);
    // The kit item holds the loaded parameters, untouched by the answer.
    EXPECT_NE(pars()->base_par1, 30);
}
