// The bank window telling the bank's state: the list shows the open bank,
// a new bank is listed at once, and a save that fails is reported.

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
#include <FL/Fl_Choice.H>
#include <FL/Fl_Light_Button.H>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <vector>

namespace {

// Filled by recordalert and emptied in SetUp, so the counts a test checks are its own alerts only.
std::vector<std::string> alerts;
// The answer typedinput gives. SetUp leaves it as it was, so a test that opens an input prompt
// must set it first.
std::string typed;

const char* typedinput(const char*, const char*)
{
    return typed.c_str();
}
int yes(const char*)
{
    return 1;
}
void recordalert(const char* text)
{
    alerts.emplace_back(text);
}

// A bank root under a fresh folder, the configuration naming `current` as
// the open bank (empty: none), the synthesizer and its bank window.
class BankUIState : public ::testing::Test {
  protected:
    // The dialog hooks are static members of BankUI, so what is replaced here outlasts the fixture
    // until TearDown puts it back.
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        char pattern[] = "/tmp/mrv-bankstate-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        saved = synth_config;
        alerts.clear();
        BankUI::input = typedinput;
        BankUI::ask = yes;
        BankUI::alert = recordalert;
        BankUI::loadpause = 0;
    }
    // The window goes before the master it was given a pointer to, and both go while `config`
    // still exists, since that member is destroyed only with the fixture.
    void TearDown() override
    {
        ui.reset();
        master.reset();
        synth_config = saved;
        BankUI::input = BankUI::toolkitinput;
        BankUI::ask = BankUI::toolkitask;
        BankUI::alert = BankUI::toolkitalert;
        BankUI::loadpause = 400;
        // The mount has to be gone before the removal below, as a mount point cannot be deleted;
        // MNT_DETACH lets go of it even while a file in it is still open.
        if (mounted)
            ::umount2(banks.c_str(), MNT_DETACH);
        if (!root.empty())
            std::system(("rm -rf '" + root + "'").c_str());
    }

    // A failed assertion here leaves only this helper; the calling test runs on, though it is
    // marked as failed.
    static void makebank(const std::string& folder)
    {
        ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
        std::ofstream(folder + "/.bankdir") << "";
    }

    // The bank root `banks` holds "Alpha" and "Beta"; the configuration
    // opens `current` at start.
    void build(const std::string& current)
    {
        std::ofstream(root + "/morvantelis.cfg") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                                    "<Morvantelis-data><CONFIGURATION/></Morvantelis-data>\n";
        config = std::make_unique<Config>();
        config->init(root + "/");
        // With the list emptied first, entry 0 is the one root set here. Its buffer has the full
        // Config::stringsize and is handed over to the configuration.
        config->clearbankroots();
        config->bank_root[0] = new char[Config::stringsize];
        std::snprintf(config->bank_root[0], Config::stringsize, "%s/", banks.c_str());
        ASSERT_NE(config->bank_current, nullptr);
        std::snprintf(config->bank_current, Config::stringsize, "%s", current.c_str());
        config->bank_window_auto_close = 0;
        config->user_interface_mode = 1;
        // The global must point to this configuration before the master and the window are
        // constructed, so that neither starts from the saved one.
        synth_config = config.get();
        master = std::make_unique<Master>();
        ui = std::make_unique<BankUI>(master.get(), &currentpart);
        ui->init(nullptr);
    }

    // Name of the selected entry. With nothing selected FLTK returns null, which must not reach
    // the std::string constructor.
    std::string shownbank() const
    {
        const char* text = ui->bankchoice->text();
        return text ? text : "";
    }

    // SetUp fills `root` alone; each test sets `banks` before it calls build, which writes it into
    // the configuration.
    std::string root, banks;
    bool mounted = false;
    Config* saved = nullptr;
    std::unique_ptr<Config> config;
    std::unique_ptr<Master> master;
    std::unique_ptr<BankUI> ui;
    // The window keeps working on part 0, the same part the failed write test renames and saves.
    int currentpart = 0;
};

TEST_F(BankUIState, TheListShowsTheOpenBank)
{
    banks = root + "/banks";
    ASSERT_EQ(mkdir(banks.c_str(), 0777), 0);
    makebank(banks + "/Alpha");
    makebank(banks + "/Beta");
    build(banks + "/Beta/");
    ASSERT_FALSE(master->bank.islocked());
    ui->show();
    EXPECT_EQ(shownbank(), "Beta") << "with the bank open at start";

    // Entry 0 stands for no open bank, so 1 is Alpha and 2 is Beta. Setting value() does not run
    // the callback in FLTK, hence the explicit call.
    ui->bankchoice->value(1);
    ui->bankchoice->do_callback();
    EXPECT_EQ(shownbank(), "Alpha") << "after choosing it";
    ui->refreshbutton->do_callback();
    EXPECT_EQ(shownbank(), "Alpha") << "after refreshing the list";

    // A bank that cannot be opened leaves none open: the list says so.
    ui->bankchoice->value(2);
    // Beta is deleted after it was selected but before the callback runs, so the list still offers
    // a folder that is no longer there.
    std::system(("rm -rf '" + banks + "/Beta'").c_str());
    ui->bankchoice->do_callback();
    EXPECT_EQ(alerts.size(), 1u);
    EXPECT_EQ(ui->bankchoice->value(), 0);
    ui->hide();
}

TEST_F(BankUIState, ANewBankIsListedAndShownAtOnce)
{
    banks = root + "/banks";
    ASSERT_EQ(mkdir(banks.c_str(), 0777), 0);
    makebank(banks + "/Alpha");
    build("");
    ui->show();
    EXPECT_EQ(ui->bankchoice->value(), 0) << "no bank open";
    typed = "Fresh";
    ui->newbankbutton->do_callback();
    ASSERT_TRUE(alerts.empty());
    EXPECT_EQ(shownbank(), "Fresh");
    // find_index gives -1 for a missing name and 0 is the entry for no bank, so a listed bank is
    // at 1 or above.
    EXPECT_GE(ui->bankchoice->find_index("Fresh"), 1) << "listed without a refresh";
    // Chosen from the list, it opens as any other.
    ui->bankchoice->value(ui->bankchoice->find_index("Alpha"));
    ui->bankchoice->do_callback();
    ui->bankchoice->value(ui->bankchoice->find_index("Fresh"));
    ui->bankchoice->do_callback();
    EXPECT_TRUE(alerts.empty());
    EXPECT_NE(std::string(ui->bankwindow->label()).find("Fresh"), std::string::npos);
    ui->hide();
}

// WRITE over a used slot whose save fails: the old file stays, the user is
// told why, and the window goes back to READ as after any save.
struct FailedWrite {
    // Becomes the end of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    bool fulldisk; // else the bank's folder is gone
    // The system's error text without the full stop, which the test adds when it compares.
    const char* cause;
};

class BankUIFailedWrite : public BankUIState, public ::testing::WithParamInterface<FailedWrite> {};

TEST_P(BankUIFailedWrite, IsReportedWithItsCause)
{
    const FailedWrite& c = GetParam();
    banks = root + "/banks";
    ASSERT_EQ(mkdir(banks.c_str(), 0777), 0);
    if (c.fulldisk) {
        // A small file system of its own, filled up below.
        if (::mount("tmpfs", banks.c_str(), "tmpfs", 0, "size=64k") != 0)
            GTEST_SKIP() << "no small file system can be mounted here";
        // Set only once the mount has succeeded, so that a skipped test does not make TearDown
        // unmount anything.
        mounted = true;
    }
    const std::string bankdir = banks + "/Alpha";
    makebank(bankdir);
    build(bankdir + "/");
    Part* part = master->part[0].get();
    std::snprintf(part->name, Part::kNameLength, "%s", "Old");
    // This first save must succeed: it makes slot 2 a used one and gives the old file that the
    // failed save has to leave alone.
    ASSERT_EQ(master->bank.saveslot(2, part), 0);
    const std::string oldfile = master->bank.instruments[2].filename;
    ui->reloadview();
    // Copied into a string, because the label is compared again after the window has redrawn its
    // slots.
    const std::string before = ui->slots[2]->label();

    if (c.fulldisk) {
        std::FILE* filler = std::fopen((banks + "/filler").c_str(), "wb");
        ASSERT_NE(filler, nullptr);
        const std::vector<char> block(4096, 'x');
        // Each block is flushed because fwrite may only fill the stdio buffer; the full disk then
        // shows up in fflush. At 64k, fewer than seventeen blocks of 4096 bytes fit.
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
               std::fflush(filler) == 0) {
        }
        std::fclose(filler);
    } else {
        std::system(("rm -rf '" + bankdir + "'").c_str());
    }
    // A name other than the stored one, so an unchanged label shows that the failed save did not
    // reach the slot.
    std::snprintf(part->name, Part::kNameLength, "%s", "New");
    ui->show();
    // setonly selects WRITE and clears the other radio buttons without running the callback, which
    // is therefore called by hand.
    ui->writebutton->setonly();
    ui->writebutton->do_callback();
    BankSlot* slot = ui->slots[2];
    // The slot is handed its events directly, so the pointer position is set before each one, 3
    // pixels inside the slot's corner.
    uitestmouse(slot->x() + 3, slot->y() + 3, 0, 1);
    slot->handle(FL_PUSH);
    uitestmouse(slot->x() + 3, slot->y() + 3, 0, 1);
    slot->handle(FL_RELEASE);

    ASSERT_EQ(alerts.size(), 1u);
    // Slots count from 0 in the code and from 1 in the message: index 2 is reported as no. 3.
    EXPECT_EQ(alerts[0], std::string("Error: Could not save the slot no. 3:\n") + c.cause + ".");
    EXPECT_EQ(ui->slots[2]->label(), before);
    EXPECT_EQ(ui->mode, BankUI::READ);
    // Checked for the full disk only; in the other case the old file was deleted along with its
    // folder.
    if (c.fulldisk) {
        struct stat info {};
        EXPECT_EQ(::stat(oldfile.c_str(), &info), 0) << "the old file stays";
    }
    ui->hide();
}

// The last argument names each case by its `name` field, giving for example
// IsReportedWithItsCause/DiskFull instead of a bare index.
INSTANTIATE_TEST_SUITE_P(Causes, BankUIFailedWrite,
                         ::testing::Values(FailedWrite{"FolderGone", false, "No such file or directory"},
                                           FailedWrite{"DiskFull", true, "No space left on device"}),
                         [](const ::testing::TestParamInfo<FailedWrite>& info) { return info.param.name; });

} // namespace
