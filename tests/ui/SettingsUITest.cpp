/*
 * Drives the settings window the way a user would, without an event loop: a test sets a widget's
 * value, runs its callback by hand and reads the result from a Config. The fixture makes that
 * Config from a temporary folder and installs it as synth_config, the global the process shares.
 * Fixture tests fill in the Config fields they care about first and call build() afterwards,
 * because the window takes its opening state from them. Plain controls write their field as soon
 * as the callback runs, while the folder lists are checked in the Config after the window has been
 * closed.
 */
#include "ui/SettingsUI.h"

#include "UiTestDisplay.h"
#include "engine/core/Config.h"
#include "engine/core/globals.h"
#include "ui/toolkit/OnTopWindow.h"

#include <gtest/gtest.h>

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_File_Input.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Int_Input.H>
#include <FL/Fl_Light_Button.H>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// The next answer of the scripted folder chooser. Empty makes the chooser return null, which is
// how a cancelled dialog looks to the window; SetUp clears it so that no answer carries over from
// an earlier test.
std::string nextfolder;
const char* scriptedchooser(const char*)
{
    return nextfolder.empty() ? nullptr : nextfolder.c_str();
}

// A configuration of defaults (from a folder of its own) as the process's.
class SettingsUITest : public ::testing::Test {
  protected:
    // Skipping returns from here at once, and the test framework still runs TearDown afterwards,
    // so TearDown has to cope with members that were never filled.
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        // mkdtemp writes the chosen name over the six X's, so this must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/mrv-settingsui-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        // The temporary stream closes at the end of this statement, so the file is complete on
        // disk before init() is given the folder.
        std::ofstream(folder + "/morvantelis.cfg")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<Morvantelis-data><CONFIGURATION/></Morvantelis-data>\n";
        saved = synth_config;
        config = std::make_unique<Config>();
        config->init(folder + "/");
        // Root lists start empty, so that a test can compare whole lists with just the entries it
        // put in itself.
        config->clearbankroots();
        config->clearpresetroots();
        synth_config = config.get();
        nextfolder.clear();
        SettingsUI::choosefolder = scriptedchooser;
    }
    // The window goes first, while its Config is still installed and alive; the Config itself is
    // freed later, with the fixture.
    void TearDown() override
    {
        ui.reset();
        synth_config = saved;
        SettingsUI::choosefolder = SettingsUI::toolkitchooser;
        // The name is still empty when SetUp skipped or could not make the folder, and then there
        // is nothing to remove.
        if (!folder.empty())
            std::system(("rm -rf '" + folder + "'").c_str());
    }
    void build() { ui = std::make_unique<SettingsUI>(); }
    // Hands the slot a new[] buffer of the full stringsize; longer text is cut to fit. The slot's
    // old pointer is overwritten without being freed, so use this on empty slots.
    static void setroot(char** roots, int i, const char* text)
    {
        roots[i] = new char[Config::stringsize];
        std::snprintf(roots[i], Config::stringsize, "%s", text);
    }
    // Setting value() from code does not run an FLTK widget's callback, so it is called
    // explicitly. The number means what the widget makes of it: a menu index from 0, a button's 0
    // or 1, or a counter's value.
    template <class W> void choose(W* w, int item)
    {
        w->value(item);
        w->do_callback();
    }
    void type(Fl_Input_* input, const char* text)
    {
        input->value(text);
        input->do_callback();
    }
    // FLTK browsers number their lines from 1, hence the loop from 1 up to and including size().
    std::vector<std::string> lines(Fl_Hold_Browser* list) const
    {
        std::vector<std::string> out;
        for (int i = 1; i <= list->size(); ++i)
            out.emplace_back(list->text(i));
        return out;
    }

    std::string folder;
    Config* saved = nullptr;
    std::unique_ptr<Config> config;
    std::unique_ptr<SettingsUI> ui;
};

// Needs neither the fixture nor a display, as the function is static. Rates that are not in the
// list, 0 among them, give item 0, which is "Custom" in the window.
TEST(SettingsUIRates, ChoiceItemOfEachRate)
{
    struct Case {
        int rate, item;
    } cases[] = {{16000, 1}, {22050, 2}, {32000, 3}, {44100, 4}, {48000, 5},
                 {88200, 6}, {96000, 7}, {11025, 0}, {0, 0},     {192000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(SettingsUI::sampleratechoiceindex(c.rate), c.item);
    }
}

TEST_F(SettingsUITest, RateChoiceAndCustomNumber)
{
    config->sample_rate = 48000;
    build();
    EXPECT_STREQ(ui->ratechoice->text(), "48000Hz");
    EXPECT_FALSE(ui->customrateinput->active());

    // Going to "Custom" does not keep the previous 48000: the rate falls back to 44100 and the
    // number field opens for typing.
    choose(ui->ratechoice, 0); // "Custom"
    EXPECT_EQ(config->sample_rate, 44100);
    EXPECT_TRUE(ui->customrateinput->active());
    EXPECT_STREQ(ui->customrateinput->value(), "44100");

    // Leading digits count and the rest is dropped, so "22050Hz" stores 22050. Text without digits
    // stores 0, and 999999 shows that large numbers are not limited.
    struct Case {
        const char* typed;
        int stored;
    } cases[] = {{"12345", 12345}, {"22050Hz", 22050}, {"abc", 0}, {"999999", 999999}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        type(ui->customrateinput, c.typed);
        EXPECT_EQ(config->sample_rate, c.stored);
    }

    // A listed rate locks the number field again, yet the field still follows the choice and shows
    // 96000.
    choose(ui->ratechoice, 7);
    EXPECT_EQ(config->sample_rate, 96000);
    EXPECT_FALSE(ui->customrateinput->active());
    EXPECT_STREQ(ui->customrateinput->value(), "96000");
}

TEST_F(SettingsUITest, RateOutsideTheListOpensOnCustom)
{
    config->sample_rate = 11025;
    build();
    EXPECT_STREQ(ui->ratechoice->text(), "Custom");
    EXPECT_TRUE(ui->customrateinput->active());
    EXPECT_STREQ(ui->customrateinput->value(), "11025");
}

TEST_F(SettingsUITest, OscilSizeChoice)
{
    config->oscil_size = 4096;
    build();
    EXPECT_STREQ(ui->oscilsizechoice->text(), "4096");
    // The first and last items fit 128 << item: item 0 is 128 and item 7 is 128 << 7 = 16384.
    choose(ui->oscilsizechoice, 0);
    EXPECT_EQ(config->oscil_size, 128);
    choose(ui->oscilsizechoice, 7);
    EXPECT_EQ(config->oscil_size, 16384);

    // A size past the list shows no item.
    ui.reset();
    config->oscil_size = 65536;
    build();
    EXPECT_EQ(ui->oscilsizechoice->mvalue(), nullptr);
}

TEST_F(SettingsUITest, EveryOtherControlWritesItsField)
{
    build();
    type(ui->buffersizeinput, "512");
    EXPECT_EQ(config->sound_buffer_size, 512);
    type(ui->dumpfileinput, "/tmp/notes.txt");
    EXPECT_STREQ(config->dump_file, "/tmp/notes.txt");
    type(ui->ossseqinput, "/dev/sequencer2");
    EXPECT_STREQ(config->linux_oss_seq_in_dev, "/dev/sequencer2");
    type(ui->osswaveinput, "/dev/dsp1");
    EXPECT_STREQ(config->linux_oss_wave_out_dev, "/dev/dsp1");
    // Text longer than the field is cut to stringsize - 1 characters, which leaves room for the
    // terminating zero.
    const std::string huge(Config::stringsize + 50, 'p');
    type(ui->dumpfileinput, huge.c_str());
    EXPECT_EQ(std::string(config->dump_file), huge.substr(0, Config::stringsize - 1));

    // The table holds pointers to live widgets and Config fields, so it can only be filled after
    // build().
    struct Toggle {
        const char* what;
        Fl_Button* button;
        int* field;
    } toggles[] = {
        {"Swap Stereo", ui->swapstereobutton, &config->swap_stereo},
        {"[Unused]", ui->dumpnotescheck, &config->dump_notes_to_file},
        {"On Top", ui->ontopcheck, &config->ontop},
    };
    for (const Toggle& t : toggles) {
        SCOPED_TRACE(t.what);
        // Both directions are tried, since a callback that only ever stored 1 would pass the first
        // half.
        choose(t.button, 1);
        EXPECT_EQ(*t.field, 1);
        choose(t.button, 0);
        EXPECT_EQ(*t.field, 0);
    }

    choose(ui->compressioncounter, 9);
    EXPECT_EQ(config->gzip_compression, 9);
    choose(ui->interpolationchoice, 1);
    EXPECT_EQ(config->interpolation, 1);
    choose(ui->layoutchoice, 4);
    EXPECT_EQ(config->virtual_keyboard_layout, 4);
    EXPECT_STREQ(ui->layoutchoice->text(), "AZERTY");
}

TEST_F(SettingsUITest, MidiInputCounterShowsTheDevicesName)
{
    build();
    EXPECT_STREQ(ui->midinamebox->label(), "Midi input device name");
    choose(ui->midiincounter, 0);
    EXPECT_EQ(config->windows_midi_in_id, 0);
    // Must stop the test here when it fails, because the next check reads element 0.
    ASSERT_FALSE(config->midiinnames.empty());
    EXPECT_EQ(std::string(ui->midinamebox->label()), config->midiinnames[0]);
}

TEST_F(SettingsUITest, RootsWithGapsCloseUp)
{
    // Slots 3 to 6 stay null. The window lists the four entries without blank lines, and closing
    // writes them back from slot 0 on, so "/banks/7" moves from slot 7 to slot 3 and the slots
    // from 4 up end as null.
    for (int i : {0, 1, 2, 7})
        setroot(config->bank_root, i, ("/banks/" + std::to_string(i)).c_str());
    build();
    EXPECT_EQ(lines(ui->bankrootlist),
              (std::vector<std::string>{"/banks/0", "/banks/1", "/banks/2", "/banks/7"}));
    ui->show();
    ui->closebutton->do_callback();
    EXPECT_FALSE(ui->settingswindow->shown());
    for (int i = 0; i < 4; ++i)
        ASSERT_NE(config->bank_root[i], nullptr);
    EXPECT_STREQ(config->bank_root[3], "/banks/7");
    for (int i = 4; i < Config::kMaxRoots; ++i)
        EXPECT_EQ(config->bank_root[i], nullptr);
}

TEST_F(SettingsUITest, MakeDefaultMovesTheLineToTheTop)
{
    for (int i = 0; i < 3; ++i)
        setroot(config->bank_root, i, ("@line" + std::to_string(i + 1)).c_str());
    build();
    EXPECT_FALSE(ui->bankremovebutton->active());
    // Selecting a line from code does not run the callback, and it is the callback that enables
    // the two buttons.
    ui->bankrootlist->select(3);
    ui->bankrootlist->do_callback();
    EXPECT_TRUE(ui->bankdefaultbutton->active());
    ui->bankdefaultbutton->do_callback();
    EXPECT_EQ(lines(ui->bankrootlist), (std::vector<std::string>{"@line3", "@line1", "@line2"}));
    // The selection moves along with the line, so the remove button below acts on "@line3" in its
    // new place at the top.
    EXPECT_EQ(ui->bankrootlist->value(), 1);
    EXPECT_TRUE(ui->bankremovebutton->active());

    ui->bankremovebutton->do_callback();
    EXPECT_EQ(lines(ui->bankrootlist), (std::vector<std::string>{"@line1", "@line2"}));
    // Removal leaves no line selected, so both buttons are disabled again.
    EXPECT_FALSE(ui->bankremovebutton->active());
    EXPECT_FALSE(ui->bankdefaultbutton->active());

    ui->close();
    EXPECT_STREQ(config->bank_root[0], "@line1");
    // Three roots went in and two lines are left, so closing must also clear the slot that is no
    // longer used.
    EXPECT_EQ(config->bank_root[2], nullptr);
}

TEST_F(SettingsUITest, WindowManagerCloseStoresAnAddedPresetFolder)
{
    setroot(config->presets_root, 0, "/presets/a");
    build();
    ui->presetaddbutton->do_callback(); // cancelled: nothing
    EXPECT_EQ(ui->presetrootlist->size(), 1);
    nextfolder = "/presets/b";
    ui->presetaddbutton->do_callback();
    EXPECT_EQ(lines(ui->presetrootlist), (std::vector<std::string>{"/presets/a", "/presets/b"}));

    ui->show();
    // FLTK runs a window's own callback when the window manager asks it to close, so this takes
    // that path instead of the Close button's.
    ui->settingswindow->do_callback();
    EXPECT_FALSE(ui->settingswindow->shown());
    ASSERT_NE(config->presets_root[1], nullptr);
    EXPECT_STREQ(config->presets_root[1], "/presets/b");
}

TEST_F(SettingsUITest, ListsPastTheConfigurationsEntriesKeepTheFirstHundred)
{
    build();
    // Fills the browser directly, without the add button and its chooser. The lines run from
    // "/b/0" to five past the last slot; closing stores them in order up to the last slot, which
    // holds "/b/99", and drops the rest.
    for (int i = 0; i < Config::kMaxRoots + 5; ++i)
        ui->bankrootlist->add(("/b/" + std::to_string(i)).c_str());
    ui->close();
    EXPECT_STREQ(config->bank_root[Config::kMaxRoots - 1], "/b/99");
}

} // namespace
