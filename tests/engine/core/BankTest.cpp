// Bank folders: how file names become slots, slot files named from the
// instrument name, saves, renames, swaps and clears that never lose another
// slot's file, new banks and the bank list under several roots. Everything
// happens in a temporary folder that stands for the library's folder.

#include "engine/core/Bank.h"

#include "engine/core/Config.h"
#include "engine/core/Microtonal.h"
#include "engine/core/Part.h"
#include "engine/core/Util.h"
#include "engine/core/XMLwrapper.h"
#include "engine/core/globals.h"
#include "engine/filters/FFTengine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Works depth first, because rmdir refuses a folder that still has entries. A path that does not
// exist is passed over quietly, so tests can call this before their bank folder has been made.
void removetree(const std::string& path)
{
    // lstat, not stat, so that a symbolic link counts as a link: it is unlinked below and the tree
    // it points to stays untouched.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return;
    if (S_ISDIR(info.st_mode)) {
        if (DIR* dir = ::opendir(path.c_str())) {
            while (const dirent* e = ::readdir(dir)) {
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    removetree(path + "/" + e->d_name);
            }
            ::closedir(dir);
        }
        ::rmdir(path.c_str());
    } else {
        ::unlink(path.c_str());
    }
}

// Hidden files are part of the result, which lets the tests notice temporaries such as
// ".moving-..." left behind. A folder that is missing or cannot be opened gives an empty list, the
// same as an empty folder.
std::vector<std::string> entries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.emplace_back(e->d_name);
        }
        ::closedir(dir);
    }
    // readdir gives no fixed order; sorting lets the tests compare the result with a literal list.
    std::sort(names.begin(), names.end());
    return names;
}

// A file that is missing gives "" just as an empty file does, so an expected "" says nothing
// unless the file's existence is checked as well.
std::string contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces whatever the file held. The folder must already exist; a failed open is not reported
// and shows up only in later checks.
void write(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The library folder, the configuration and the objects a Part needs, made anew for each test. The
// code under test reads its settings through the global synth_config, so SetUp points that at the
// fixture's own Config and TearDown puts the former pointer back. Tests must set roots or
// bank_current before they construct a Bank or call the method that reads them.
class BankTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/mrv-bank-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        base = pattern;
        // The closing slash belongs to the value: tests append names directly, as in library +
        // "banks".
        library = base + "/lib/";
        ASSERT_EQ(0, ::mkdir(library.c_str(), 0777));
        // A configuration file of defaults, so that none is reported missing.
        write(library + "morvantelis.cfg", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                           "<Morvantelis-data><CONFIGURATION/></Morvantelis-data>\n");
        previous = synth_config;
        config = std::make_unique<Config>();
        config->init(library);
        // Drops the roots that init set up, so that a test sees no bank folders but those it names
        // through setroot.
        config->clearbankroots();
        config->check_pad_synth = 0;
        synth_config = config.get();

        allocprocessbuffers();
        fft = std::make_unique<FFTengine>(synth_oscil_size);
    }
    void TearDown() override
    {
        // Done before the fixture's members are destroyed, so the global never points at a deleted
        // Config.
        synth_config = previous;
        removetree(base);
    }

    // The part is given the addresses of fixture members, so it must not outlive the test. The
    // name is cut to the size of the part's name field.
    std::unique_ptr<Part> makepart(const char* name)
    {
        auto p = std::make_unique<Part>(&microtonal, fft.get(), &cell, 0, nullptr);
        std::snprintf(p->name, sizeof p->name, "%s", name);
        return p;
    }
    // Makes a folder below base together with its missing parents and returns its path without a
    // closing slash, which is why callers add "/" before a file name.
    std::string folder(const std::string& path)
    {
        const std::string full = base + "/" + path;
        std::string sofar;
        std::stringstream parts(full);
        // The path is absolute, so the first piece is empty and sofar starts as "/", then grows to
        // "/tmp/" and so on. mkdir fails on the levels that exist already, and that result is
        // ignored on purpose.
        for (std::string piece; std::getline(parts, piece, '/');) {
            sofar += piece + "/";
            ::mkdir(sofar.c_str(), 0777);
        }
        return full;
    }
    // Roots are fixed-size character buffers that may still be null; one is allocated, zeroed, on
    // first use and overwritten in place after that. The text is stored as given, so a test can
    // choose between absolute and relative roots and between forms with and without a closing
    // slash.
    void setroot(int i, const std::string& root)
    {
        if (config->bank_root[i] == nullptr)
            config->bank_root[i] = new char[Config::stringsize]();
        std::snprintf(config->bank_root[i], Config::stringsize, "%s", root.c_str());
    }
    // A bank folder holding files with the given names, each file's text
    // its own name, so that moves can be traced.
    std::string bankwith(const std::vector<std::string>& files)
    {
        // The folder is the same on each call. A test that builds several banks in a loop has to
        // remove it first, or files of the previous round would be listed too.
        const std::string dir = folder("bank");
        for (const std::string& f : files)
            write(dir + "/" + f, f);
        return dir;
    }

    std::string base, library;
    Config* previous = nullptr;
    std::unique_ptr<Config> config;
    Microtonal microtonal;
    std::unique_ptr<FFTengine> fft;
    std::mutex cell;
};

// What one used slot must show. Slots count from 0 while the numbers in file names count from 1,
// so slot 2 goes with a file named 0003-.
struct SlotCase {
    int slot;
    const char* name;
    const char* file;
};

// Checks the whole bank, not just the given slots: the cases must name all used slots, since the
// count of used ones has to match.
void expectslots(const Bank& bank, const std::string& dir, const std::vector<SlotCase>& cases)
{
    // Counting first catches an instrument listed twice or in a slot no case mentions, which the
    // loop over the cases would not see.
    int used = 0;
    for (int i = 0; i < Bank::kSlots; ++i)
        used += bank.isslotempty(i) ? 0 : 1;
    EXPECT_EQ((int)cases.size(), used);
    for (const SlotCase& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_FALSE(bank.isslotempty(c.slot)) << c.slot;
        EXPECT_STREQ(c.name, bank.slotname(c.slot));
        EXPECT_EQ(dir + "/" + c.file, bank.instruments[c.slot].filename);
    }
}

// The numbered file 0160-Last.mvi shows the cost of the order: slot 159 has already gone to the
// displaced 0003-Lead.mvi, so Last moves to 158 and Pad, which has no number, to 157. The text
// file, the marker and the folder named like an instrument take no slot.
TEST_F(BankTest, FileNamesGiveSlotsAndDisplayNames)
{
    const std::string dir = bankwith(
        {"0003-Lead.mvi", "0003-Bass.mvi", "Pad.mvi", "12.mvi", "0005-Soft Pad.mvi", "0160-Last.mvi",
         "0009-A very long name that is cut somewhere.mvi", "0007-Old.mvi.bak", "notes.txt", ".bankdir"});
    ::mkdir((dir + "/0020-Folder.mvi").c_str(), 0777);
    Bank bank;
    ASSERT_EQ(0, bank.loadbankdir(dir.c_str()));
    EXPECT_FALSE(bank.islocked());
    EXPECT_STREQ(dir.c_str(), bank.title);
    EXPECT_STREQ(dir.c_str(), config->bank_current);
    // Listed in name order: of two files with one number the first keeps it,
    // the other, like files without a number, fills from the top down.
    expectslots(bank, dir,
                {{2, "Bass", "0003-Bass.mvi"},
                 {159, "Lead", "0003-Lead.mvi"},
                 {4, "Soft Pad", "0005-Soft Pad.mvi"},
                 {6, "Old.mvi", "0007-Old.mvi.bak"},
                 {8, "A very long name that is", "0009-A very long name that is cut somewhere.mvi"},
                 {11, "", "12.mvi"},
                 {158, "Last", "0160-Last.mvi"},
                 {157, "Pad", "Pad.mvi"}});
    // Labels carry the number counted from 1, so slot 4 shows as "5."; an empty slot gives a
    // single space.
    EXPECT_STREQ("5. Soft Pad", bank.slotlabel(4));
    EXPECT_STREQ(" ", bank.slotlabel(5));
    // Indexes outside the bank are answered like empty slots, so callers need no range check
    // before asking.
    EXPECT_STREQ(" ", bank.slotname(200));
    EXPECT_TRUE(bank.isslotempty(-1));
}

// A display name is the file name cut to its field: the cut falls where a
// character begins, so the name shows and saves back as it was spelled.
TEST_F(BankTest, AccentedFileNamesAreCutAtCharacterStarts)
{
    // Forty characters of two bytes each, 80 bytes in all, which is longer than a display name can
    // be.
    std::string accented;
    for (int i = 0; i < 40; ++i)
        accented += i % 2 == 0 ? "\xc3\xa9" : "\xc3\xbc";
    std::vector<std::string> files;
    // Leads of zero, one and two bytes shift where the characters start, so a cut at a fixed byte
    // count would split one in at least one of the names.
    for (const char* lead : {"", "a", "ab"})
        files.push_back(std::string("000") + std::to_string(files.size() + 1) + "-" + lead + accented +
                        ".mvi");
    // Without a number in front, the name starts at the first byte of the file name, which covers
    // the other way a name is taken.
    files.push_back("K" + accented + ".mvi");
    const std::string dir = bankwith(files);
    Bank bank;
    ASSERT_EQ(0, bank.loadbankdir(dir.c_str()));
    int seen = 0;
    for (int i = 0; i < Bank::kSlots; ++i) {
        if (bank.isslotempty(i))
            continue;
        ++seen;
        const std::string file = bank.instruments[i].filename;
        // Skips the folder and its slash, and the five bytes of a prefix such as "0001-" when
        // there is one. The first character tells the two kinds apart: "0" for numbered files, "K"
        // for the other.
        const std::string spelled = file.substr(dir.size() + 1 + (file[dir.size() + 1] == '0' ? 5 : 0));
        const std::string name = bank.slotname(i);
        const std::string label = bank.slotlabel(i);
        SCOPED_TRACE(spelled);
        // An empty name would pass the prefix comparison below, so a least length is asked for.
        EXPECT_GE(name.size(), 20u);
        EXPECT_EQ(spelled.compare(0, name.size(), name), 0);
        // In UTF-8 a byte of the form 10xxxxxx continues a character. The first byte left out must
        // not be one, or the name would end in half a character.
        EXPECT_NE(static_cast<unsigned char>(spelled[name.size()]) & 0xc0, 0x80) << "cut inside a character";
        EXPECT_EQ(label, std::to_string(i + 1) + ". " + name);
    }
    // Proves that the checks in the loop ran for all four files.
    EXPECT_EQ(4, seen);
}

TEST_F(BankTest, FolderThatCannotBeListedClosesTheBank)
{
    const std::string dir = bankwith({"0001-One.mvi"});
    Bank bank;
    ASSERT_EQ(0, bank.loadbankdir(dir.c_str()));
    // The failed open does not fall back to the bank that was open: its slots and title are gone,
    // and saving is refused until another bank opens.
    EXPECT_EQ(-1, bank.loadbankdir((base + "/missing").c_str()));
    EXPECT_TRUE(bank.islocked());
    EXPECT_EQ(nullptr, bank.title);
    EXPECT_TRUE(bank.isslotempty(0));
    EXPECT_STREQ(dir.c_str(), config->bank_current) << "only a bank that opens becomes the current one";
    EXPECT_EQ(-1, bank.saveslot(0, makepart("x").get()));
}

TEST_F(BankTest, FullBankLeavesTheRestUnlisted)
{
    std::vector<std::string> files;
    // Starting at 1000 keeps the numbers four digits wide, so name order equals number order. The
    // names do not begin with a digit, so no file asks for a slot of its own.
    for (int i = 0; i < Bank::kSlots + 2; ++i)
        files.push_back("Item" + std::to_string(1000 + i) + ".mvi");
    const std::string dir = bankwith(files);
    Bank bank;
    ASSERT_EQ(0, bank.loadbankdir(dir.c_str()));
    for (int i = 0; i < Bank::kSlots; ++i)
        EXPECT_FALSE(bank.isslotempty(i));
    // Slot 3 is taken, and a displaced file normally takes a free slot from the top; with none
    // left the call has to fail.
    EXPECT_EQ(-1, bank.addtoslot(3, "another.mvi", "another"));
}

TEST_F(BankTest, ConstructionOpensTheCurrentBankBesideTheLibrary)
{
    write(folder("lib/mybank") + "/0002-Two.mvi", "x");
    // Must be set before the Bank is made, because the constructor reads it. The "./" counts from
    // the library's folder, not from the working folder, and is gone from dirname.
    std::snprintf(config->bank_current, Config::stringsize, "./mybank");
    Bank bank;
    ASSERT_FALSE(bank.islocked());
    EXPECT_EQ(library + "mybank", bank.dirname);
    EXPECT_STREQ("Two", bank.slotname(1));
    EXPECT_STREQ("./mybank", config->bank_current) << "kept as the user wrote it";
}

TEST_F(BankTest, SaveNamesTheFileFromSlotNumberAndCleanedName)
{
    struct Case {
        const char* name;
        const char* file;
    };
    // Slot 4 gives 0005-. Cleaning works byte by byte: "../up" turns its two dots and the slash
    // into three underscores, and the two bytes of "\xc3\xbb" become two. Letters, digits, spaces
    // and hyphens in these names stay. An empty name is allowed and leaves just the number and the
    // hyphen.
    const Case cases[] = {{"Soft Pad", "0005-Soft Pad.mvi"},
                          {"A/B", "0005-A_B.mvi"},
                          {"../up", "0005-___up.mvi"},
                          {"Fl\xc3\xbbte-2", "0005-Fl__te-2.mvi"},
                          {"", "0005-.mvi"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        removetree(base + "/bank");
        const std::string dir = bankwith({});
        Bank bank;
        ASSERT_EQ(0, bank.loadbankdir(dir.c_str()));
        auto part = makepart(c.name);
        ASSERT_EQ(0, bank.saveslot(4, part.get()));
        EXPECT_EQ(std::vector<std::string>{c.file}, entries(dir));
        EXPECT_STREQ(c.name[0] ? c.name : "", bank.instruments[4].name) << "the slot keeps the name as typed";
        EXPECT_EQ(dir + "/" + c.file, bank.instruments[4].filename);
    }
}

TEST_F(BankTest, SaveOverAUsedSlotReplacesItsFile)
{
    const std::string dir = bankwith({"0005-Old.mvi"});
    Bank bank;
    ASSERT_EQ(0, bank.loadbankdir(dir.c_str()));
    auto part = makepart("New");
    // The new name gives a new file name, so the old file has to go as well. If it stayed, the
    // next listing would find two files numbered 0005 and show the old one in a slot at the top.
    ASSERT_EQ(0, bank.saveslot(4, part.get()));
    EXPECT_EQ(std::vector<std::string>{"0005-New.mvi"}, entries(dir));
    EXPECT_STREQ("New", bank.slotname(4));

    // Saving the same name again writes over its own file.
    ASSERT_EQ(0, bank.saveslot(4, part.get()));
    EXPECT_EQ(std::vector<std::string>{"0005-New.mvi"}, entries(dir));
}

TEST_F(BankTest, FailedSaveKeepsTheSlotAndItsFile)
{
    // A folder where the new file would go: the write cannot succeed.
    const std::string dir = bankwith({"0005-Old.mvi"});
    // Rename cannot put a file over a folder, nor can a folder be opened for writing, so the save
    // fails whichever way it writes. The folder takes no slot when the bank is listed.
    ASSERT_EQ(0, ::mkdir((dir + "/0005-New.mvi").c_str(), 0777));
    Bank bank;
    ASSERT_EQ(0, bank.loadbankdir(dir.c_str()));
    EXPECT_EQ(-1, bank.saveslot(4, makepart("New").get()));
    EXPECT_STREQ("Old", bank.slotname(4));
    EXPECT_EQ("0005-Old.mvi", contents(dir + "/0005-Old.mvi"));
    EXPECT_EQ((std::vector<std::string>{"0005-New.mvi", "0005-Old.mvi"}), entries(dir))
        << "no temporary left";
}

TEST_F(BankTest, SaveNeverWritesOverAnotherSlotsFile)
{
    // 0003-Lead.mvi lost its number to 0003-Bass.mvi and sits in slot 159.
    const std::string dir = bankwith({"0003-Bass.mvi", "0003-Lead.mvi"});
    Bank bank;
    ASSERT_EQ(0, bank.loadbankdir(dir.c_str()));
    // Slot 2 and the name "Lead" give 0003-Lead.mvi, which is slot 159's file. The save has to
    // refuse before it writes, and slot 2 must keep Bass.
    EXPECT_EQ(-1, bank.saveslot(2, makepart("Lead").get()));
    EXPECT_EQ("0003-Lead.mvi", contents(dir + "/0003-Lead.mvi"));
    EXPECT_EQ("0003-Bass.mvi", contents(dir + "/0003-Bass.mvi"));
    EXPECT_STREQ("Bass", bank.slotname(2));
    EXPECT_STREQ("Lead", bank.slotname(159));
}

TEST_F(BankTest, LoadReplacesTheInstrumentAndABadFileChangesNothing)
{
    const std::string dir = bankwith({"0002-Broken.mvi"});
    Bank bank;
    ASSERT_EQ(0, bank.loadbankdir(dir.c_str()));
    auto source = makepart("Keys");
    std::snprintf(source->author, sizeof source->author, "someone");
    ASSERT_EQ(0, bank.saveslot(0, source.get()));
    {
        // A well-formed file that holds no instrument. It is told apart from the broken file,
        // whose text is not XML: loading gives -10 here and -1 there.
        XMLwrapper other;
        other.openbranch("MASTER");
        other.closebranch();
        ASSERT_EQ(0, other.savefile((dir + "/0003-Whole.mvi").c_str()));
        // The bank was listed before this file was written, so it has to be entered by hand.
        ASSERT_EQ(0, bank.addtoslot(2, "0003-Whole.mvi", "Whole"));
    }

    auto target = makepart("Mine");
    // Settings that differ from the defaults. They must survive the failed loads below, which
    // shows that the part is not reset until the file has proved usable.
    target->enablekititem(3, 1);
    target->kit_mode = 1;
    EXPECT_EQ(-1, bank.loadslot(1, target.get()));
    EXPECT_EQ(-10, bank.loadslot(2, target.get()));
    EXPECT_EQ(-1, bank.loadslot(7, target.get())) << "empty slot";
    EXPECT_STREQ("Mine", target->name);
    EXPECT_EQ(1, target->kit[3].enabled);

    ASSERT_EQ(0, bank.loadslot(0, target.get()));
    EXPECT_STREQ("Keys", target->name);
    EXPECT_STREQ("someone", target->author);
    // The file holds no kit item 3: only the defaults before the read turn
    // it off.
    EXPECT_EQ(0, target->kit[3].enabled);
    EXPECT_EQ(0, target->kit_mode);
}

TEST_F(BankTest, WavetableFlagIsReadOnlyWhenChecked)
{
    // The text of this file is not XML: checking it must leave the flag off and must not make the
    // listing fail.
    const std::string dir = bankwith({"0003-Garbage.mvi"});
    {
        XMLwrapper pad;
        // Set before savefile, as the flag is written into the file along with the branches.
        pad.PADsynth_used = 1;
        pad.openbranch("INSTRUMENT");
        pad.closebranch();
        ASSERT_EQ(0, pad.savefile((dir + "/0001-Pad.mvi").c_str()));
        XMLwrapper plain;
        plain.openbranch("INSTRUMENT");
        plain.closebranch();
        ASSERT_EQ(0, plain.savefile((dir + "/0002-Plain.mvi").c_str()));
    }
    for (int check : {1, 0}) {
        SCOPED_TRACE(check);
        // The listing reads the files' flags, so the setting has to be in place before the bank is
        // opened.
        config->check_pad_synth = check;
        Bank bank;
        ASSERT_EQ(0, bank.loadbankdir(dir.c_str()));
        EXPECT_EQ(check == 1, bank.slotusespad(0));
        EXPECT_FALSE(bank.slotusespad(1));
        EXPECT_FALSE(bank.slotusespad(2));
        EXPECT_EQ(check, bank.instruments[0].PADsynth_used);
        // Switched on later, the flag only shows what the listing read.
        config->check_pad_synth = 1;
        EXPECT_EQ(check == 1, bank.slotusespad(0));
    }
}

TEST_F(BankTest, RenameMovesTheFileAndCleansTheName)
{
    const std::string dir = bankwith({"0005-Old.mvi"});
    Bank bank;
    ASSERT_EQ(0, bank.loadbankdir(dir.c_str()));
    // Unlike a save, which keeps the name as typed in the slot, a rename stores the cleaned one:
    // "New/Name" becomes "New_Name" in the slot and in the file name.
    ASSERT_EQ(0, bank.renameslot(4, "New/Name"));
    EXPECT_EQ(std::vector<std::string>{"0005-New_Name.mvi"}, entries(dir));
    EXPECT_EQ("0005-Old.mvi", contents(dir + "/0005-New_Name.mvi"));
    EXPECT_STREQ("New_Name", bank.slotname(4));
    EXPECT_EQ(dir + "/0005-New_Name.mvi", bank.instruments[4].filename);

    // Reopened, the bank shows the same slot.
    ASSERT_EQ(0, bank.loadbankdir(dir.c_str()));
    EXPECT_STREQ("New_Name", bank.slotname(4));

    EXPECT_EQ(-1, bank.renameslot(7, "Nothing")) << "empty slot";
    // The third argument is the slot whose number the new file name gets. Slots run from 0 to
    // kSlots - 1, so kSlots is the first value to be refused.
    EXPECT_EQ(-1, bank.renameslot(4, "x", Bank::kSlots)) << "no such slot number";
    EXPECT_EQ(std::vector<std::string>{"0005-New_Name.mvi"}, entries(dir));
}

TEST_F(BankTest, RenameNeverReplacesAnotherFile)
{
    struct Case {
        const char* what;
        int slot;
        const char* name;
    };
    // Slot 2 is 0003-Bass, slot 159 is 0003-Lead; 0011-Spare.mvi is not a
    // bank file's name but any file there must survive.
    const Case cases[] = {{"another slot's file", 2, "Lead"}, {"a file no slot lists", 159, "Spare"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        removetree(base + "/bank");
        const std::string dir = bankwith({"0003-Bass.mvi", "0003-Lead.mvi"});
        Bank bank;
        ASSERT_EQ(0, bank.loadbankdir(dir.c_str()));
        // Written after the listing, so the bank does not know of it: the rename has to look in
        // the folder, not just at its own slots. Slot 159 and "Spare" give exactly this name.
        write(dir + "/0160-Spare.mvi", "spare");
        const std::string before = bank.instruments[c.slot].filename;
        EXPECT_EQ(-1, bank.renameslot(c.slot, c.name));
        EXPECT_EQ(before, bank.instruments[c.slot].filename);
        EXPECT_EQ("0003-Bass.mvi", contents(dir + "/0003-Bass.mvi"));
        EXPECT_EQ("0003-Lead.mvi", contents(dir + "/0003-Lead.mvi"));
        EXPECT_EQ("spare", contents(dir + "/0160-Spare.mvi"));
    }
}

TEST_F(BankTest, SwapMovesFilesToEachOthersNumbers)
{
    // The vector contents is a flat list of pairs, a file name followed by the text it must hold.
    // As bankwith fills each file with its first name, the text tells where the file came from.
    struct Case {
        const char* what;
        std::vector<std::string> files;
        int a, b;
        std::vector<SlotCase> after;
        std::vector<std::string> contents; // file name, then its text
    };
    // In the last case both instruments are called Piano. The one moving to slot 0 becomes Piano2,
    // so its new file 0001-Piano2.mvi does not clash with 0001-Piano.mvi, which is still to be
    // moved to 0002-Piano.mvi.
    const Case cases[] = {
        {"used with empty",
         {"0001-Lead.mvi"},
         0,
         5,
         {{5, "Lead", "0006-Lead.mvi"}},
         {"0006-Lead.mvi", "0001-Lead.mvi"}},
        {"empty with used",
         {"0001-Lead.mvi"},
         5,
         0,
         {{5, "Lead", "0006-Lead.mvi"}},
         {"0006-Lead.mvi", "0001-Lead.mvi"}},
        {"two names",
         {"0001-Lead.mvi", "0002-Bass.mvi"},
         0,
         1,
         {{0, "Bass", "0001-Bass.mvi"}, {1, "Lead", "0002-Lead.mvi"}},
         {"0001-Bass.mvi", "0002-Bass.mvi", "0002-Lead.mvi", "0001-Lead.mvi"}},
        {"one name",
         {"0001-Piano.mvi", "0002-Piano.mvi"},
         0,
         1,
         {{0, "Piano2", "0001-Piano2.mvi"}, {1, "Piano", "0002-Piano.mvi"}},
         {"0001-Piano2.mvi", "0002-Piano.mvi", "0002-Piano.mvi", "0001-Piano.mvi"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        removetree(base + "/bank");
        const std::string dir = bankwith(c.files);
        Bank bank;
        ASSERT_EQ(0, bank.loadbankdir(dir.c_str()));
        bank.swapslots(c.a, c.b);
        expectslots(bank, dir, c.after);
        for (size_t i = 0; i + 1 < c.contents.size(); i += 2)
            EXPECT_EQ(c.contents[i + 1], contents(dir + "/" + c.contents[i])) << c.contents[i];
        // The count includes hidden files, so a file still parked under a temporary name would
        // show here.
        EXPECT_EQ(c.files.size(), entries(dir).size()) << "nothing left aside";
    }
}

// The number of a process that has ended, as a killed host's is.
int deadprocess()
{
    // The child leaves through _exit, so it neither runs the exit handlers nor flushes the output
    // buffers it inherited from the test program.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    // Waiting also reaps the child. Until then its number would still belong to a process entry,
    // and a check whether that process exists could find it.
    int status = 0;
    ::waitpid(child, &status, 0);
    return (int)child;
}

// A swap or rename killed between its renames leaves hidden files aside;
// the next opening of the bank puts each where its move was going, or back
// where it came from, so that no instrument is lost from the list.
TEST_F(BankTest, MovesThatACrashCutShortAreFinishedOrUndoneWhenTheBankOpens)
{
    const std::string dead = std::to_string(deadprocess());
    // The test's own number, which is sure to belong to a running process.
    const std::string alive = std::to_string((int)::getpid());
    // The texts in listed must be in sorted order, because the texts collected from the slots are
    // sorted before the comparison. Files in after may be hidden ones that no slot shows.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files; // name, text
        std::vector<std::string> listed;                        // texts of the listed slots' files
        std::vector<std::pair<std::string, std::string>> after; // name, text
    };
    // After the process number and a counter, a parked name holds where the file was going, then
    // "+" and where it came from. In the first case 0002-A_B is still taken by "b", so "a" returns
    // to 0001-A_B; in the second it is free, so "a" goes there. A parked name without either is
    // still listed, under a name this table leaves open.
    const Case cases[] = {
        {"two files traded names: killed with one aside",
         {{"0002-A_B.mvi", "b"}, {".moving-" + dead + "-0-0002-A_B+0001-A_B", "a"}},
         {"a", "b"},
         {{"0001-A_B.mvi", "a"}, {"0002-A_B.mvi", "b"}}},
        {"two files traded names: killed before the last rename",
         {{"0001-A_B.mvi", "b"}, {".moving-" + dead + "-0-0002-A_B+0001-A_B", "a"}},
         {"a", "b"},
         {{"0001-A_B.mvi", "b"}, {"0002-A_B.mvi", "a"}}},
        {"a move that records only where it went",
         {{".moving-" + dead + "-3-0007-Lead", "lead"}},
         {"lead"},
         {{"0007-Lead.mvi", "lead"}}},
        {"both files of a swap aside, as earlier versions named them",
         {{".moving-" + dead + "-0", "lead"}, {".moving-" + dead + "-1", "bass"}},
         {"bass", "lead"},
         {}},
        {"a move of a running program is left to it",
         {{".moving-" + alive + "-0-0003-Pad", "pad"}, {"0001-Lead.mvi", "lead"}},
         {"lead"},
         {{".moving-" + alive + "-0-0003-Pad", "pad"}}},
        {"names that are not ours stay",
         {{".moving-x-0-0003-Pad", "x"}, {".moving-" + dead + "-0-.hidden", "y"}, {".other", "z"}},
         {},
         {{".moving-x-0-0003-Pad", "x"}, {".moving-" + dead + "-0-.hidden", "y"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        removetree(base + "/bank");
        const std::string dir = folder("bank");
        for (const auto& [name, text] : c.files)
            write(dir + "/" + name, text);
        // From the second round on, bank_current already names this folder, so construction opens
        // it and the call below opens it again. A repeated opening must not disturb what the first
        // one settled.
        Bank bank;
        ASSERT_EQ(0, bank.loadbankdir(dir.c_str()));
        std::vector<std::string> listed;
        for (int i = 0; i < Bank::kSlots; ++i) {
            if (!bank.isslotempty(i))
                listed.push_back(contents(bank.instruments[i].filename));
        }
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(c.listed, listed);
        for (const auto& [name, text] : c.after)
            EXPECT_EQ(text, contents(dir + "/" + name)) << name;
        // Recovery may rename files but must neither delete one nor put one over another.
        EXPECT_EQ(c.files.size(), entries(dir).size()) << "every file is still there";
    }
}

TEST_F(BankTest, SwapOfNamesThatCleanAlikeTradesFileNames)
{
    // Each file's new name is the other's old one.
    const std::string dir = bankwith({"0001-A_B.mvi", "0002-A_B.mvi"});
    Bank bank;
    ASSERT_EQ(0, bank.loadbankdir(dir.c_str()));
    // Empties the slot without touching the file, so that the same file can be entered again under
    // a name that differs from its spelling on disk.
    bank.freeslot(0);
    // The slots are now called "A/B" and "A_B". The names differ, yet both clean to A_B, so the
    // swap needs 0001-A_B and 0002-A_B the other way round. Renaming either straight to its new
    // name would destroy the other.
    ASSERT_EQ(0, bank.addtoslot(0, "0001-A_B.mvi", "A/B"));
    bank.swapslots(0, 1);
    expectslots(bank, dir, {{0, "A_B", "0001-A_B.mvi"}, {1, "A_B", "0002-A_B.mvi"}});
    EXPECT_EQ("0002-A_B.mvi", contents(dir + "/0001-A_B.mvi"));
    EXPECT_EQ("0001-A_B.mvi", contents(dir + "/0002-A_B.mvi"));
    EXPECT_EQ(2u, entries(dir).size());
}

TEST_F(BankTest, SwapThatWouldReplaceAFileChangesNothing)
{
    // 0006-Bass.mvi lost its number to 0006-Alto.mvi and sits in slot 159:
    // swapping slot 2 (Bass) with slot 5 (Alto) would move Bass onto it.
    const std::string dir = bankwith({"0003-Bass.mvi", "0006-Alto.mvi", "0006-Bass.mvi"});
    Bank bank;
    ASSERT_EQ(0, bank.loadbankdir(dir.c_str()));
    // Slot 10 is empty, but a file the bank does not list has its name.
    write(dir + "/0011-Bass.mvi", "0011-Bass.mvi");
    const std::vector<std::string> before = entries(dir);
    // Slot 5 is a swap of two used slots, slot 10 one with an empty slot. With slot 5 the move of
    // Alto to 0003-Alto.mvi would be possible by itself, but the swap must be refused as a whole.
    for (int other : {5, 10}) {
        SCOPED_TRACE(other);
        bank.swapslots(2, other);
        EXPECT_EQ(before, entries(dir));
        // The names alone would not show that two files had traded their contents.
        for (const std::string& f : before)
            EXPECT_EQ(f, contents(dir + "/" + f));
        expectslots(
            bank, dir,
            {{2, "Bass", "0003-Bass.mvi"}, {5, "Alto", "0006-Alto.mvi"}, {159, "Bass", "0006-Bass.mvi"}});
    }
}

TEST_F(BankTest, SwapWithoutBankOrBetweenEmptySlotsDoesNothing)
{
    const std::string dir = bankwith({"0001-Lead.mvi"});
    Bank bank;
    bank.swapslots(0, 1);
    ASSERT_EQ(0, bank.loadbankdir(dir.c_str()));
    bank.swapslots(3, 4);
    // A slot has the same name as itself, so treating this as a swap of two equal names could
    // rename Lead to Lead2.
    bank.swapslots(0, 0);
    EXPECT_EQ(std::vector<std::string>{"0001-Lead.mvi"}, entries(dir));
    EXPECT_STREQ("Lead", bank.slotname(0));
}

TEST_F(BankTest, ClearDeletesTheFile)
{
    const std::string dir = bankwith({"0001-Lead.mvi", "0002-Bass.mvi"});
    Bank bank;
    ASSERT_EQ(0, bank.loadbankdir(dir.c_str()));
    EXPECT_EQ(0, bank.clearslot(0));
    EXPECT_TRUE(bank.isslotempty(0));
    EXPECT_EQ(std::vector<std::string>{"0002-Bass.mvi"}, entries(dir));
    // The slot is empty by now, and clearing an empty slot is an error, whereas a used slot whose
    // file has vanished clears normally.
    EXPECT_EQ(-1, bank.clearslot(0));

    // A file already gone only frees the slot.
    ::unlink((dir + "/0002-Bass.mvi").c_str());
    EXPECT_EQ(0, bank.clearslot(1));
    EXPECT_TRUE(bank.isslotempty(1));
}

TEST_F(BankTest, NewBankMakesAMarkedFolderUnderRootZero)
{
    setroot(0, "banks"); // beside the library, not there yet
    Bank bank;
    ASSERT_EQ(0, bank.newbank("My.Bank"));
    const std::string made = library + "banks/My.Bank";
    // The marker lets a rescan recognise a bank that holds no instruments yet. This check also has
    // to come first, since contents gives "" for a missing file too.
    EXPECT_EQ(std::vector<std::string>{".bankdir"}, entries(made));
    EXPECT_EQ("", contents(made + "/.bankdir"));
    EXPECT_FALSE(bank.islocked());
    EXPECT_EQ(made, bank.dirname);
    // Stored with the root as it was written, relative to the library, and not as the full path
    // that dirname holds.
    EXPECT_STREQ("banks/My.Bank", config->bank_current);

    bank.rescanbanks();
    // Entry 0 stays unused: the list starts at 1 and ends at the first entry whose dir is empty.
    EXPECT_EQ("My.Bank", bank.banks[1].name);
    EXPECT_EQ("banks/My.Bank/", bank.banks[1].dir);
    EXPECT_TRUE(bank.banks[2].dir.empty());

    EXPECT_EQ(-1, bank.newbank("My.Bank")) << "exists already";
    // The refused call leaves the open bank as it was.
    EXPECT_EQ(made, bank.dirname);
    config->clearbankroots();
    EXPECT_EQ(-1, bank.newbank("Other")) << "no root 0";
}

// A bank folder keeps the name the user gave it, whatever a Linux file name
// can hold; only what would make it no name, or a path, is refused.
TEST_F(BankTest, NewBankNamesKeepEveryCharacterAFileNameCanHold)
{
    setroot(0, "banks");
    // That is 254 + 2 = 256 bytes. Cutting at 255 would keep half of the last character, so the
    // whole character goes and 254 bytes remain.
    const std::string longName = std::string(254, 'x') + "\xc3\xa4"; // "ä" would pass 255 bytes
    struct Case {
        std::string name;
        std::string folder; // empty: refused
    };
    const Case cases[] = {
        {"My.Bank", "My.Bank"},
        {"Kl\xc3\xa4nge", "Kl\xc3\xa4nge"},
        {"Drums & Percussion (old)", "Drums & Percussion (old)"},
        {"a-b_c d", "a-b_c d"},
        {"more...", "more..."},
        {"\\back\\slash", "\\back\\slash"},
        {longName, std::string(254, 'x')},
        {"", ""},
        {".", ""},
        {"..", ""},
        {"...more", ""},
        {".hidden", ""},
        {"a/b", ""},
        {"/abs", ""},
        {"My/../Bank", ""},
        {"tab\there", ""},
        {"line\nend", ""},
        {"del\x7f", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        removetree(library + "banks");
        Bank bank;
        // Taken after the old banks folder is removed, for comparison with the top of the
        // temporary folder once a name such as "My/../Bank" has been refused.
        const std::vector<std::string> before = entries(base);
        if (c.folder.empty()) {
            EXPECT_EQ(-1, bank.newbank(c.name.c_str()));
            // Holds whether root 0 was never made or was made and left empty, as entries gives an
            // empty list for both.
            EXPECT_TRUE(entries(library + "banks").empty());
            EXPECT_EQ(before, entries(base)) << "nothing made outside root 0";
            continue;
        }
        ASSERT_EQ(0, bank.newbank(c.name.c_str()));
        EXPECT_EQ(std::vector<std::string>{c.folder}, entries(library + "banks"));
        EXPECT_EQ(library + "banks/" + c.folder, bank.dirname);
    }
}

TEST_F(BankTest, BankListUnderSeveralRoots)
{
    // The same folder name under three roots forces the list to tell the banks apart. The hidden
    // folders hold an instrument as well, so it is their leading dot that keeps them out.
    for (const char* root : {"one", "two", "three"}) {
        write(folder(std::string(root) + "/Strings") + "/0001-Violin.mvi", "x");
        write(folder(std::string(root) + "/.hidden") + "/0001-x.mvi", "x");
    }
    // A folder counts as a bank through its marker or through an instrument file, numbered or not:
    // beta has just the marker, Alpha just Pad.mvi. The folder Empty has neither and is left out,
    // as is the file lying directly in root one.
    write(folder("one/beta") + "/.bankdir", "");
    write(folder("two/Alpha") + "/Pad.mvi", "x");
    write(folder("two/Gamma") + "/0001-Pad.mvi", "x");
    write(folder("three/Empty") + "/readme.txt", "x");
    write(base + "/one/file.mvi", "x");
    setroot(0, base + "/one");
    setroot(1, base + "/two/");
    setroot(5, base + "/three");
    setroot(6, base + "/one/"); // the same folder again
    setroot(7, base + "/missing");

    Bank bank;
    bank.rescanbanks();
    struct Entry {
        std::string name, dir;
    };
    // The order ignores case, or "beta" would come after "Gamma" and "Strings". Equal names get a
    // number in the order of their roots, and the repeated root 6 adds no fourth Strings.
    const Entry expected[] = {
        {"Alpha", base + "/two/Alpha/"},        {"beta", base + "/one/beta/"},
        {"Gamma", base + "/two/Gamma/"},        {"Strings[1]", base + "/one/Strings/"},
        {"Strings[2]", base + "/two/Strings/"}, {"Strings[3]", base + "/three/Strings/"}};
    EXPECT_TRUE(bank.banks[0].dir.empty());
    for (size_t i = 0; i < sizeof expected / sizeof expected[0]; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(expected[i].name, bank.banks[i + 1].name);
        EXPECT_EQ(expected[i].dir, bank.banks[i + 1].dir);
    }
    EXPECT_TRUE(bank.banks[7].dir.empty());

    // A list entry opens as a bank; rescanning starts the list afresh.
    ASSERT_EQ(0, bank.loadbankdir(bank.banks[4].dir.c_str()));
    EXPECT_STREQ("Violin", bank.slotname(0));
    config->clearbankroots();
    bank.rescanbanks();
    EXPECT_TRUE(bank.banks[1].dir.empty());
}

TEST_F(BankTest, RelativeRootsResolveBesideTheLibrary)
{
    write(folder("lib/banks/Drums") + "/0001-Kick.mvi", "x");
    setroot(0, library + "banks");
    setroot(2, "banks"); // the same folder, as the default roots have it
    Bank bank;
    bank.rescanbanks();
    EXPECT_EQ("Drums", bank.banks[1].name);
    EXPECT_TRUE(bank.banks[2].dir.empty());

    config->clearbankroots();
    setroot(0, "./banks");
    bank.rescanbanks();
    // The twelve characters are "banks/Drums/". What stands before them is left open, so the entry
    // may keep the root's "./".
    ASSERT_EQ("banks/Drums/", bank.banks[1].dir.substr(bank.banks[1].dir.size() - 12));
    ASSERT_EQ(0, bank.loadbankdir(bank.banks[1].dir.c_str()));
    // Opening resolves the entry against the library and drops the "./", but keeps the closing
    // slash that list entries carry.
    EXPECT_EQ(library + "banks/Drums/", bank.dirname);
    EXPECT_STREQ("Kick", bank.slotname(0));
}

// An earlier build, loaded by a relative path, wrote its roots relative to
// the working folder of the program that loaded it ("lib/banks" from the
// library's parent): they still name the folders beside the library, from
// wherever the library is loaded now, as do roots relative to the library.
TEST_F(BankTest, RootsAnEarlierBuildWroteRelativeToItsWorkingFolderStillFindTheirBanks)
{
    write(folder("lib/banks/Drums") + "/0001-Kick.mvi", "x");
    write(folder("lib/mine/Pads") + "/0001-Pad.mvi", "x");
    // Replaces the fixture's configuration with roots of both kinds: root 0 and bank_current start
    // with the library folder's own name, "lib", while root 3 is plainly relative to the library.
    write(library + "morvantelis.cfg",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Morvantelis-data><CONFIGURATION>\n"
          "<string name=\"bank_current\">lib/banks/Drums</string>\n"
          "<BANKROOT id=\"0\"><string name=\"bank_root\">lib/banks</string></BANKROOT>\n"
          "<BANKROOT id=\"3\"><string name=\"bank_root\">mine</string></BANKROOT>\n"
          "</CONFIGURATION></Morvantelis-data>\n");
    Config older;
    older.init(library);
    synth_config = &older;

    // Construction alone has to find the current bank: "lib/banks/Drums" must become library +
    // "banks/Drums".
    Bank bank;
    EXPECT_EQ(library + "banks/Drums", bank.dirname);
    EXPECT_STREQ("Kick", bank.slotname(0));
    bank.rescanbanks();
    struct Entry {
        std::string name, dir;
    };
    for (const Entry& e : {Entry{"Drums", library + "banks/Drums/"}, Entry{"Pads", library + "mine/Pads/"}}) {
        SCOPED_TRACE(e.name);
        // Looked up by name, so the test does not depend on where in the list the two banks stand.
        const auto found = std::find_if(bank.banks.begin(), bank.banks.end(),
                                        [&](const BankListEntry& b) { return b.name == e.name; });
        ASSERT_NE(found, bank.banks.end());
        ASSERT_EQ(0, bank.loadbankdir(found->dir.c_str()));
        EXPECT_EQ(e.dir, bank.dirname);
    }
    // A new bank goes beside the others, not into a copy of the path.
    ASSERT_EQ(0, bank.newbank("New"));
    EXPECT_EQ(library + "banks/New", bank.dirname);
    // Taking root 0 literally from the library's folder would have made lib/lib/banks; no such
    // second "lib" may appear.
    EXPECT_NE(0, ::access((library + "lib").c_str(), F_OK));
    // The older configuration is local to this test, so the global must not keep pointing at it.
    synth_config = config.get();
}

} // namespace
