// Main windows: what their controls and menus write into the Master, what
// refreshes read back, and the meter's arithmetic.

#include "ui/MasterUI.h"

#include "engine/core/Config.h"
#include "engine/core/Master.h"
#include "engine/core/Part.h"
#include "engine/core/globals.h"
#include "engine/effects/EffectMgr.h"
#include "tests/ui/UiTestDisplay.h"
#include "ui/EffUI.h"
#include "ui/MicrotonalUI.h"
#include "ui/MidiLearnUI.h"
#include "ui/Panellistitem.h"
#include "ui/PartUI.h"
#include "ui/SettingsUI.h"
#include "ui/SysEffSend.h"
#include "ui/VUMeter.h"
#include "ui/VirKeyboard.h"
#include "ui/VirKeys.h"
#include "ui/toolkit/OnTopWindow.h"

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Value_Input.H>
#include <FL/Fl_Value_Output.H>
#include <FL/Fl_Window.H>
#include <gtest/gtest.h>
// After the test framework: the drawing header brings in X, whose None and
// Bool macros clash with its names.
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Messages passed to recordalert() in call order. SetUp empties the list, so alerts[0] is the
// first message of the running test.
std::vector<std::string> alerts;
std::vector<std::string> questions;
// What recordask() returns to the interface. SetUp puts it back to 1, and tests set 0 to answer
// "No".
int answer = 1;
// Path that choose() hands out. Empty means the file dialog was cancelled.
std::string chosen;

void recordalert(const char* text)
{
    alerts.emplace_back(text);
}
int recordask(const char* question)
{
    questions.emplace_back(question);
    return answer;
}
// Ignores title and pattern. The returned pointer leads into the global string, so it holds only
// until `chosen` is next changed; tests therefore set the path before they trigger the action that
// asks for it.
const char* choose(const char*, const char*)
{
    return chosen.empty() ? nullptr : chosen.c_str();
}

} // namespace

// Only a dot after the last slash can start an extension, so "/a.dir/song" keeps its directory
// name and gets ".mvm" appended. A dot that begins the last element does not count either:
// "/a/.hidden" becomes "/a/.hidden.mvm", not "/a/.mvm".
TEST(MasterUIText, ExtensionIsReplacedOnlyInTheLastElement)
{
    struct Case {
        const char* name;
        const char* expected;
    } cases[] = {{"/a/song", "/a/song.mvm"},
                 {"/a/song.xml", "/a/song.mvm"},
                 {"/a.dir/song", "/a.dir/song.mvm"},
                 {"song.mvm", "song.mvm"},
                 {"/a/.hidden", "/a/.hidden.mvm"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MasterUI::withextension(c.name, ".mvm"), c.expected);
    }
}

// The expected bars fit a scale linear in decibels, with 0 dB at 1 and -48 dB at 0: -24 dB lies
// halfway at 0.5. Levels outside are clamped, so amplitude 4 (about +12 dB) still gives 1 and -60
// dB gives 0.
TEST(VUMeterLevels, BarAndSmoothing)
{
    EXPECT_FLOAT_EQ(VUMeter::barlevel(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(VUMeter::barlevel(4.0f), 1.0f);
    // pow(10, dB / 20) turns decibels into the linear amplitude the meter takes; -24 dB is about
    // 0.063.
    EXPECT_NEAR(VUMeter::barlevel(std::pow(10.0f, -24.0f / 20.0f)), 0.5f, 1e-5);
    EXPECT_FLOAT_EQ(VUMeter::barlevel(std::pow(10.0f, -60.0f / 20.0f)), 0.0f);
    // Silence has no finite value in decibels, so zero is a case of its own and must still give an
    // empty bar.
    EXPECT_FLOAT_EQ(VUMeter::barlevel(0.0f), 0.0f);
    // Each step covers 40 percent of the distance left to the target: 0 + 0.4 * 1 = 0.4, then 0.4
    // + 0.4 * 0.6 = 0.64, then 0.64 + 0.4 * 0.36 = 0.784.
    float s = 0.0f;
    const float expected[] = {0.4f, 0.64f, 0.784f};
    for (float e : expected) {
        s = VUMeter::smooth(s, 1.0f);
        EXPECT_NEAR(s, e, 1e-6);
    }
}

// The return value says whether there is a label to show. The text is compared only after a true
// result, so nothing here fixes what the buffer holds after false.
TEST(VUMeterLevels, HoldLabelOnlyAboveMinus68dB)
{
    char text[16];
    ASSERT_TRUE(VUMeter::holdlabel(std::pow(10.0f, -67.0f / 20.0f), text));
    EXPECT_STREQ(text, "-67dB");
    EXPECT_FALSE(VUMeter::holdlabel(std::pow(10.0f, -68.5f / 20.0f), text));
    EXPECT_FALSE(VUMeter::holdlabel(0.0f, text));
}

// Gives each test its own configuration directory, Master and MasterUI. The dialogs are replaced
// by the recording functions above, because a real one would wait for a person.
class MasterUITest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        char pattern[] = "/tmp/mrv-masterui-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // synth_config is a global pointer shared by the whole process, so its old value is kept
        // for TearDown.
        saved = synth_config;
        // The unnamed stream is destroyed at the end of this statement, which closes the file, so
        // its text is complete before init() runs on the directory.
        std::ofstream(root + "/morvantelis.cfg") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                                    "<Morvantelis-data><CONFIGURATION/></Morvantelis-data>\n";
        config = std::make_unique<Config>();
        config->init(root + "/");
        config->clearbankroots();
        // Mode 1 goes with mainwindow and mode 2 with beginnerwindow, as the button colour test
        // below uses them.
        config->user_interface_mode = 1;
        // Set before the Master and the MasterUI are built, so that whatever their constructors
        // reach through the global sees this test's configuration.
        synth_config = config.get();
        alerts.clear();
        questions.clear();
        answer = 1;
        chosen.clear();
        // These hooks are static members and so outlive the MasterUI object; they stay replaced
        // until TearDown puts the toolkit versions back.
        MasterUI::alert = recordalert;
        MasterUI::ask = recordask;
        MasterUI::choosefile = choose;
        MasterUI::loadpause = 0;
        master = std::make_unique<Master>();
        // The interface receives plain pointers to the Master and to exitflag, so both have to
        // outlive it.
        ui = std::make_unique<MasterUI>(master.get(), &exitflag);
    }
    void TearDown() override
    {
        // The interface goes first because it was built on a pointer to the Master. The global
        // configuration pointer is put back while `config` still exists, since that member is
        // destroyed only with the fixture.
        ui.reset();
        master.reset();
        synth_config = saved;
        MasterUI::alert = MasterUI::toolkitalert;
        MasterUI::ask = MasterUI::toolkitask;
        MasterUI::choosefile = MasterUI::toolkitchooser;
        MasterUI::loadpause = 200;
        // root is still empty if SetUp ended before the directory was made, and then there is
        // nothing to remove.
        if (!root.empty())
            std::system(("rm -rf '" + root + "'").c_str());
    }

    std::string root;
    Config* saved = nullptr;
    std::unique_ptr<Config> config;
    std::unique_ptr<Master> master;
    std::unique_ptr<MasterUI> ui;
    int exitflag = 0;
};

// The slot counter starts at 1 while insefx and insefxpart start at 0, so counter value 3 edits
// index 2. An effect type is set first so that the editor has a real effect whose active state can
// change.
TEST_F(MasterUITest, InsertToOffDeactivatesTheEditorAndOtherTargetsActivateIt)
{
    ui->inseffnocounter->value(3);
    ui->inseffnocounter->do_callback();
    ui->insefftype->value(1);
    ui->insefftype->do_callback();
    ASSERT_EQ(master->insefx[2]->effecttype(), 1);

    // The target list puts Master at item 0 and Off at item 1, with the parts after them, so item
    // 5 means part index 5 - 2 = 3. The last case also shows that leaving Off activates the
    // controls again.
    struct Case {
        int item;
        short part;
        bool active;
    } cases[] = {{0, Master::kInsertMaster, true}, {1, Master::kInsertOff, false}, {5, 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        ui->inseffpart->value(c.item);
        ui->inseffpart->do_callback();
        EXPECT_EQ(master->insefxpart[2], c.part);
        EXPECT_EQ(ui->inseffui->active() != 0, c.active);
        EXPECT_EQ(ui->insefftype->active() != 0, c.active);
    }
    // Another slot shows its own target and state.
    ui->inseffnocounter->value(1);
    ui->inseffnocounter->do_callback();
    // The same offset of 2 in the other direction: the stored target of slot 1 has to select its
    // own item, not the one left from slot 3.
    EXPECT_EQ(ui->inseffpart->value(), master->insefxpart[0] + 2);
}

// Both part counters show numbers from 1, while npart and the part array count from 0: 5 on the
// counter is part[4]. The editor is read through ui->partui after each change, as a pointer kept
// from before could refer to a replaced editor.
TEST_F(MasterUITest, PartCounterRebuildsThePartEditorAndMarksThePanelRow)
{
    ui->partcounter->value(5);
    ui->partcounter->do_callback();
    EXPECT_EQ(ui->npart, 4);
    ASSERT_NE(ui->partui, nullptr);
    EXPECT_EQ(ui->partui->npart, 4);
    EXPECT_EQ(ui->partui->part, master->part[4].get());
    EXPECT_EQ(ui->simplepartcounter->value(), 5);
    // The row of the shown part is green and the others grey; row 0 must have lost the mark when
    // part 4 took over.
    EXPECT_EQ(ui->panellistitem[4]->panellistitemgroup->color(), fl_rgb_color(50, 191, 112));
    EXPECT_EQ(ui->panellistitem[0]->panellistitemgroup->color(), fl_rgb_color(160, 160, 160));
    // "edit" on a row shows that part.
    ui->panellistitem[9]->editbutton->do_callback();
    EXPECT_EQ(ui->npart, 9);
    EXPECT_EQ(ui->partui->npart, 9);
}

// Key shift is stored with 64 added, so -12 becomes 52, and a stored 70 is shown as 6. Fine detune
// is stored as the slider shows it, with 64 as its reset value.
TEST_F(MasterUITest, MasterControlsWriteTheMaster)
{
    ui->masterkeyshiftcounter->value(-12);
    ui->masterkeyshiftcounter->do_callback();
    EXPECT_EQ(master->key_shift, 52);
    ui->globalfinedetuneslider->value(20);
    ui->globalfinedetuneslider->do_callback();
    EXPECT_EQ(master->microtonal.global_fine_detune, 20);
    ui->finedetunereset->do_callback();
    EXPECT_EQ(master->microtonal.global_fine_detune, 64);
    ui->nrpncheck->value(0);
    ui->nrpncheck->do_callback();
    EXPECT_EQ(master->controller.nrpn_receive, 0);

    // From here the data runs the other way: the fields are changed behind the widgets' back, and
    // refreshall() has to bring both the advanced and the beginner controls up to date.
    master->key_shift = 70;
    master->volume = 33;
    ui->refreshall();
    EXPECT_EQ(ui->masterkeyshiftcounter->value(), 6);
    EXPECT_EQ(ui->mastervolumedial->value(), 33);
    EXPECT_EQ(ui->simplemasterkeyshiftcounter->value(), 6);
}

// An instrument file is a valid file of the wrong kind. The volume of 10 makes the reset visible:
// it ends at the default 80, so a refused open does not bring back the state from before, and the
// title carries no file name.
TEST_F(MasterUITest, OpeningAnInstrumentAsWholeStateLeavesDefaults)
{
    master->part[0]->saveinstrument((root + "/inst.mvi").c_str());
    master->volume = 10;
    chosen = root + "/inst.mvi";
    ui->openall();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "Error: Could not load the file\nbecause it is not a morvantelis parameters file.");
    EXPECT_EQ(master->volume, 80);
    EXPECT_STREQ(ui->title, "Morvantelis");
}

// The chosen path has no extension, so the title also proves that ".mvm" was added before the name
// was used. The first save meets no existing file and must not ask.
TEST_F(MasterUITest, SaveAskFormsAndTitle)
{
    chosen = root + "/song";
    ui->saveall();
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(std::string(ui->title), "song.mvm - Morvantelis");
    EXPECT_EQ(std::string(ui->mainwindow->label()), ui->title);
    EXPECT_EQ(std::string(ui->beginnerwindow->label()), ui->title);

    // Existing files: the whole-state save asks on one line, the others with
    // a line break; "No" leaves the file alone.
    answer = 0;
    // `chosen` is unchanged, so this save runs into the song.mvm written just before.
    ui->saveall();
    chosen = root + "/inst";
    std::ofstream(root + "/inst.mvi") << "x";
    ui->saveinstrument();
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0], "The file exists. Overwrite it?");
    EXPECT_EQ(questions[1], "The file exists. \nOverwrite it?");
    std::ifstream in(root + "/inst.mvi");
    std::string content;
    in >> content;
    EXPECT_EQ(content, "x");
}

// Choosing a file only prepares the recorder; Record then starts it and Stop ends it. After Stop
// the Record button is off too, since a new file has to be chosen before the next take.
TEST_F(MasterUITest, RecordButtonsFollowTheRecorder)
{
    chosen = root + "/take";
    ui->choosewavfile();
    EXPECT_TRUE(ui->recordbutton->active());
    EXPECT_FALSE(ui->stopbutton->active());
    ui->recordbutton->do_callback();
    EXPECT_FALSE(ui->recordbutton->active());
    EXPECT_TRUE(ui->stopbutton->active());
    EXPECT_TRUE(ui->pausebutton->active());
    // The menu entry is relabelled while a recording is under way. find_item() compares the raw
    // label, so the "&" and the "(*)" both have to be in the text searched for.
    EXPECT_NE(ui->mastermenu->find_item("&Record(*)"), nullptr);
    ui->stopbutton->do_callback();
    EXPECT_FALSE(ui->recordbutton->active());
    EXPECT_FALSE(ui->pausebutton->active());
    EXPECT_NE(ui->mastermenu->find_item("&Record"), nullptr);
    // access() returns 0 when the file exists. The name chosen was "take", so the ".wav" came from
    // the interface.
    EXPECT_EQ(::access((root + "/take.wav").c_str(), F_OK), 0);

    // The same name again asks before overwriting; "No" leaves the buttons off.
    answer = 0;
    // `chosen` still names the take recorded above, so take.wav exists now and the question has to
    // come.
    ui->choosewavfile();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_FALSE(ui->recordbutton->active());

    // A prepared file survives a cancelled or refused second choice, and can
    // still be started.
    const struct {
        const char* what;
        // This member has the same name as the global path; the loop copies it there before each
        // choice.
        std::string chosen;
    } keeps[] = {{"cancelled", ""}, {"refused overwrite", root + "/take"}};
    // A new name, so the recorder gets prepared without a question although `answer` is still 0.
    chosen = root + "/second";
    ui->choosewavfile();
    ASSERT_TRUE(ui->recordbutton->active());
    for (const auto& k : keeps) {
        SCOPED_TRACE(k.what);
        chosen = k.chosen;
        ui->choosewavfile();
        EXPECT_EQ(master->recorder.getstatus(), Recorder::prepared);
        EXPECT_TRUE(ui->recordbutton->active());
    }
    // Starting now proves that the prepared file itself was kept, not just the look of the button.
    ui->recordbutton->do_callback();
    EXPECT_TRUE(ui->stopbutton->active());
    ui->stopbutton->do_callback();
}

// An effect can send only to a later one, which leaves 6 knobs out of 16 pairs: 1->2, 1->3, 1->4,
// 2->3, 2->4 and 3->4. The other entries are null, so code that walks the whole table has to check
// before using one.
TEST_F(MasterUITest, SendKnobsWriteOnlyForwardSends)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(ui->syseffsend[i][j] != nullptr, j > i) << i << "->" << j;
    // Indices count from 0 and labels from 1, so [1][3] reads "2->4".
    EXPECT_STREQ(ui->syseffsend[1][3]->label(), "2->4");
    master->sysefxsend[0][2] = 90;
    ui->refreshsendwindow();
    EXPECT_EQ(ui->syseffsend[0][2]->value(), 90);
}

// A minimum above the maximum is accepted and stored as entered, neither swapped nor clamped; the
// counters only turn to colour 88 as a warning. A range in order is drawn in colour 56.
TEST_F(MasterUITest, BeginnerKeyRangeColours)
{
    ui->minkcounter->value(100);
    ui->minkcounter->do_callback();
    ui->maxkcounter->value(50);
    ui->maxkcounter->do_callback();
    EXPECT_EQ(master->part[0]->min_key, 100);
    EXPECT_EQ(master->part[0]->max_key, 50);
    // The range was still in order when the minimum was set. Lowering the maximum to 50 made it
    // cross, so its counter is the one that has to show it at once.
    EXPECT_EQ(ui->maxkcounter->textcolor(), 88u);

    // "m" without a played key keeps the values and refreshes both colours.
    master->part[0]->lastkey = -1;
    ui->setminkey->do_callback();
    EXPECT_EQ(master->part[0]->min_key, 100);
    EXPECT_EQ(ui->minkcounter->textcolor(), 88u);
    EXPECT_EQ(ui->maxkcounter->textcolor(), 88u);

    ui->resetkeys->do_callback();
    EXPECT_EQ(master->part[0]->min_key, 0);
    EXPECT_EQ(master->part[0]->max_key, 127);
    EXPECT_EQ(ui->minkcounter->textcolor(), 56u);
    EXPECT_EQ(ui->maxkcounter->textcolor(), 56u);

    // With a key remembered, the button takes it as the new limit: lastkey 60 becomes max_key 60.
    master->part[0]->lastkey = 60;
    ui->setmaxkey->do_callback();
    EXPECT_EQ(master->part[0]->max_key, 60);
}

// The beginner window edits whichever part is selected, so the part counter is moved first and the
// later writes must land in part[2], not in part[0].
TEST_F(MasterUITest, BeginnerChannelAndPartControls)
{
    ui->simplepartcounter->value(3);
    ui->simplepartcounter->do_callback();
    EXPECT_EQ(ui->npart, 2);
    EXPECT_EQ(ui->partcounter->value(), 3);
    ui->partrcv->value(9);
    ui->partrcv->do_callback();
    EXPECT_EQ(master->part[2]->rcv_chn, 9);
    // The list counts from 0, so channel value 9 is the tenth entry, labelled as the drum channel.
    EXPECT_STREQ(ui->partrcv->text(), "Dr10");
    // An empty name makes the button fall back to its prompt. The comparison is exact, so the
    // label in the interface and this text have to change together.
    master->part[2]->name[0] = '\0';
    ui->refreshbeginnerwindow();
    EXPECT_STREQ(ui->partname->label(), "Click here to load a instrument");

    ui->partenabled->value(1);
    ui->partenabled->do_callback();
    EXPECT_EQ(master->part[2]->enabled, 1);
    EXPECT_TRUE(ui->simplelistitemgroup->active());
}

// Switching a part on from its row also selects it: npart becomes 6 although the edit button was
// not used. The channel and enable writes have to reach the row's own part.
TEST_F(MasterUITest, PanelRowWritesItsPart)
{
    Panellistitem* row = ui->panellistitem[6];
    row->enabledcheck->value(1);
    row->enabledcheck->do_callback();
    EXPECT_EQ(master->part[6]->enabled, 1);
    EXPECT_TRUE(row->panellistitemgroup->active());
    EXPECT_EQ(ui->npart, 6);
    row->partrcv->value(4);
    row->partrcv->do_callback();
    EXPECT_EQ(master->part[6]->rcv_chn, 4);
    row->enabledcheck->value(0);
    row->enabledcheck->do_callback();
    EXPECT_EQ(master->part[6]->enabled, 0);
    EXPECT_FALSE(row->panellistitemgroup->active());
}

// The panel window as "Panel Window" shows it: the row of the part in the
// part editor is painted in its colour, every other row is not.
TEST_F(MasterUITest, PanelPaintsTheShownPartsRowInItsColour)
{
    // The row of a disabled part is inactive, and FLTK fades the boxes of inactive widgets, so the
    // part is enabled to get the plain colour on screen.
    master->part[3]->enabled = 1;
    ui->partcounter->value(4);
    ui->partcounter->do_callback();
    ui->panelbutton->do_callback();
    Fl_Window* panel = ui->panelwindow;
    ASSERT_TRUE(uitestwait([&] { return panel->visible() != 0; }, 500));
    // The condition stays false, so this is a plain wait that lets the window settle before
    // flush() draws what is still pending.
    uitestwait([] { return false; }, 20);
    Fl::flush();
    // A point of the row's own face, clear of its widgets.
    const auto pixel = [&](int row) {
        Panellistitem* item = ui->panellistitem[row];
        // fl_read_image() reads from the current window, in that window's coordinates, so the
        // panel has to be made current before every read.
        panel->make_current();
        unsigned char rgb[3] = {0, 0, 0};
        fl_read_image(rgb, item->x() + 6, item->y() + 120, 1, 1);
        return std::vector<int>{rgb[0], rgb[1], rgb[2]};
    };
    EXPECT_EQ(pixel(3), (std::vector<int>{50, 191, 112}));
    for (int row : {0, 2, 4}) {
        SCOPED_TRACE(row);
        EXPECT_NE(pixel(row), (std::vector<int>{50, 191, 112}));
    }
    // Another part in the editor moves the colour.
    ui->partcounter->value(1);
    ui->partcounter->do_callback();
    uitestwait([] { return false; }, 20);
    Fl::flush();
    EXPECT_EQ(pixel(0), (std::vector<int>{50, 191, 112}));
    EXPECT_NE(pixel(3), (std::vector<int>{50, 191, 112}));
    panel->hide();
}

// The user interface closed and opened again (a new MasterUI, as the editor
// makes one each time) comes back where the user left it; one opened while
// another is up is set 30 pixels right and below, so it does not hide it.
TEST_F(MasterUITest, ReopenedInterfaceComesBackInPlaceAndASecondOneIsSetOff)
{
    // These globals outlive every MasterUI, so the test puts them back at its end; otherwise later
    // tests would start from its window position.
    const int savedx = main_window_x, savedy = main_window_y;
    ui->showmainwindow();
    ASSERT_TRUE(ui->mainwindow->shown());
    ui->mainwindow->position(140, 90);
    ui->hideallwindows();
    EXPECT_FALSE(ui->mainwindow->shown());
    ui.reset();

    // The second round catches drift. In the first, another interface was open at 170, 120; if its
    // shifted place had been remembered as the user's, this one would not return to 140, 90.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ui = std::make_unique<MasterUI>(master.get(), &exitflag);
        ui->showmainwindow();
        EXPECT_EQ(ui->mainwindow->x(), 140);
        EXPECT_EQ(ui->mainwindow->y(), 90);

        // The second interface needs a Master of its own and is reset before that Master goes out
        // of scope at the end of the round.
        Master othermaster;
        auto other = std::make_unique<MasterUI>(&othermaster, &exitflag);
        other->showmainwindow();
        EXPECT_EQ(other->mainwindow->x(), 170);
        EXPECT_EQ(other->mainwindow->y(), 120);
        other->hideallwindows();
        other.reset();
        ui->hideallwindows();
        ui.reset();
    }
    main_window_x = savedx;
    main_window_y = savedy;
}

namespace {

// WCAG relative luminance of an sRGB colour, and the contrast of two.
double luminance(const unsigned char* rgb)
{
    double l[3];
    for (int i = 0; i < 3; ++i) {
        const double c = rgb[i] / 255.0;
        // Undoes the sRGB curve, so the weights below apply to linear light. A channel value of
        // 128 gives about 0.216, not 0.5.
        l[i] = c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    return 0.2126 * l[0] + 0.7152 * l[1] + 0.0722 * l[2];
}
double contrast(const unsigned char* a, const unsigned char* b)
{
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour goes on top, so the order of arguments does not matter and the result is
    // at least 1. The 0.05 keeps black from dividing by zero: white on black gives 1.05 / 0.05 =
    // 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

// Buttons whose colour carries meaning, as they are drawn on the screen: the
// text stands out from the button's face, which is the named colour.
TEST_F(MasterUITest, ColouredButtonTextsCanBeRead)
{
    std::snprintf(master->part[0]->name, Part::kNameLength, "Readable Name");
    // The widget pointers are taken once, before the loop calls refreshall(), so the table relies
    // on refreshall() leaving these buttons and windows in place.
    const struct {
        const char* what;
        int mode;
        Fl_Widget* button;
        Fl_Window* window;
        Fl_Color face;
    } cases[] = {
        {"beginner instrument name", 2, ui->partname, ui->beginnerwindow, 247},
        {"beginner Stop ALL sounds!", 2, ui->simplepanicbutton, ui->beginnerwindow, 231},
        {"advanced Panic!", 1, ui->panicbutton, ui->mainwindow, 231},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The mode has to be set before showmainwindow(), because it decides which of the two
        // windows comes up.
        config->user_interface_mode = c.mode;
        ui->refreshall();
        ui->showmainwindow();
        Fl_Window* window = c.window;
        ASSERT_TRUE(uitestwait([&] { return window->visible() != 0; }, 500));
        uitestwait([] { return false; }, 20);
        Fl::flush();
        Fl_Widget* button = c.button;
        // Inside the box's edge: the face and the letters.
        const int w = button->w() - 6, h = button->h() - 6;
        // Three bytes per pixel, red, green and blue, row after row, with no alpha byte.
        std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
        window->make_current();
        fl_read_image(rgb.data(), button->x() + 3, button->y() + 3, w, h);

        unsigned char face[3];
        Fl::get_color(c.face, face[0], face[1], face[2]);
        int facepixels = 0;
        // 1 is the contrast of a colour with itself, the lowest possible, so a button drawn
        // without any text would fail.
        double best = 1.0;
        for (size_t i = 0; i < rgb.size(); i += 3) {
            if (rgb[i] == face[0] && rgb[i + 1] == face[1] && rgb[i + 2] == face[2])
                ++facepixels;
            // Smoothed letter edges are blends of text and face and contrast less than the full
            // text colour, so the maximum over all pixels stands for the letters themselves.
            best = std::max(best, contrast(&rgb[i], face));
        }
        // The face has to match exactly in more than half of the area; otherwise the contrast
        // would be measured against a colour that is not really behind the text.
        EXPECT_GT(facepixels, w * h / 2) << "the face is not colour " << c.face;
        // The letters' own colour against the face, as a reader needs it.
        EXPECT_GE(best, 4.5);
        // The first two cases share the beginner window, so hiding it makes each case start from a
        // fresh showing.
        ui->hideallwindows();
    }
}

TEST_F(MasterUITest, ButtonsAndMenusOpenTheirWindows)
{
    struct Case {
        const char* name;
        Fl_Widget* trigger;
        Fl_Window* window;
    };
    const Case cases[] = {
        {"Scales", ui->scalesbutton, ui->microtonalui->scaleswindow},
        {"vK", ui->vkbutton, ui->virkeyboard->virkeyboardwindow},
        {"Midi", ui->midibutton, ui->midilearnui->window},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.trigger->do_callback();
        EXPECT_TRUE(c.window->shown());
    }
    // The path names the submenu and the entry with their "&" marks, as find_item() matches the
    // labels as written.
    ui->mastermenu->find_item("&File/&Settings...")->do_callback(ui->mastermenu);
    EXPECT_TRUE(ui->settingsui->settingswindow->shown());
    // One call has to close the windows owned by the separate editors too, not just the main
    // window.
    ui->hideallwindows();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.window->shown());
    }
    EXPECT_FALSE(ui->settingsui->settingswindow->shown());
}

TEST_F(MasterUITest, RefreshAllRemakesTheScaleEditorFromTheTuning)
{
    master->microtonal.invert_up_down = 1;
    ui->refreshall();
    ASSERT_NE(ui->microtonalui, nullptr);
    EXPECT_EQ(ui->microtonalui->invertcheck->value(), 1);
    // Any non-zero turbo ticks the box, but the refresh also writes back: 5 in the Master becomes
    // the plain 1 of a check button.
    master->turbo = 5;
    ui->refreshall();
    EXPECT_EQ(ui->midilearnui->turbocheck->value(), 1);
    EXPECT_EQ(master->turbo, 1);
}

// The scale editor is open while a file with another tuning loads; it must
// show the loaded tuning, and "Retune" must keep it.
TEST_F(MasterUITest, ScaleEditorShowsATuningLoadedWhileItIsOpen)
{
    // A separate Master produces the two files, so the tuning in the Master under test can come
    // only from loading them.
    Master source;
    source.microtonal.enabled = 1;
    source.microtonal.a_freq = 432.0f;
    std::snprintf(reinterpret_cast<char*>(source.microtonal.name), sizeof source.microtonal.name, "Tuned432");
    // parsetunings() reports success as -1, unlike the two saves below, which give 0 and a value
    // not below 0. The four lines make a scale of four degrees.
    ASSERT_EQ(source.microtonal.parsetunings("150.0\n400.0\n700.0\n2/1"), -1);
    ASSERT_EQ(source.microtonal.savefile((root + "/tuned.mvs").c_str()), 0);
    ASSERT_GE(source.savefile((root + "/tuned.mvm").c_str()), 0);
    struct Case {
        const char* entry;
        const char* file;
    };
    for (const Case& c : {Case{"&File/&Load Scale Settings...", "/tuned.mvs"},
                          Case{"&File/&Open Parameters...", "/tuned.mvm"}}) {
        SCOPED_TRACE(c.entry);
        // Back to the default tuning before each load, so the second round cannot pass on values
        // left by the first.
        master->microtonal.setdefaults();
        ui->refreshall();
        ui->scalesbutton->do_callback();
        ASSERT_TRUE(ui->microtonalui->scaleswindow->shown());
        chosen = root + c.file;
        ui->mastermenu->find_item(c.entry)->do_callback(ui->mastermenu);
        ASSERT_FLOAT_EQ(master->microtonal.a_freq, 432.0f);

        // Fetched after the load, since refreshing may have put a new editor in place of the one
        // that was open.
        MicrotonalUI* scales = ui->microtonalui;
        EXPECT_TRUE(scales->scaleswindow->shown()) << "the open editor went away";
        EXPECT_DOUBLE_EQ(scales->afreqinput->value(), 432.0);
        EXPECT_STREQ(scales->nameinput->value(), "Tuned432");
        EXPECT_EQ(scales->octavesizeoutput->value(), 4);
        // Retune writes the editor's texts into the tuning. Had the editor kept the old scale,
        // this click would replace the four loaded degrees with it.
        scales->retunebutton->do_callback();
        EXPECT_EQ(master->microtonal.octavesize(), 4);
        EXPECT_FLOAT_EQ(master->microtonal.a_freq, 432.0f);
        ui->hideallwindows();
    }
    EXPECT_TRUE(alerts.empty());
}

// There are two on-screen keyboards: ui->virkeys in the beginner window and the one inside
// virkeyboard. The first follows the selected part's channel, both when another part is chosen and
// when the channel itself is changed.
TEST_F(MasterUITest, BeginnerKeyboardFollowsPartChannelAndOctaveAndPanicReleasesIt)
{
    master->part[3]->rcv_chn = 5;
    ui->simplepartcounter->value(4);
    ui->simplepartcounter->do_callback();
    EXPECT_EQ(ui->virkeys->midich, 5);
    ui->partrcv->value(9);
    ui->partrcv->do_callback();
    EXPECT_EQ(master->part[3]->rcv_chn, 9);
    EXPECT_EQ(ui->virkeys->midich, 9);
    ui->keyboardoctave->value(4);
    ui->keyboardoctave->do_callback();
    EXPECT_EQ(ui->virkeys->midioct, 4);

    // One key is held on each keyboard, with different numbers, so that Panic has to clear both
    // and not just the visible one.
    ui->virkeys->presskey(10, 0, VirKeys::kMouse);
    ui->virkeyboard->virkeys->presskey(12, 0, VirKeys::kMouse);
    ui->panicbutton->do_callback();
    EXPECT_EQ(ui->virkeys->pressed[10], VirKeys::kUp);
    EXPECT_EQ(ui->virkeyboard->virkeys->pressed[12], VirKeys::kUp);
}
