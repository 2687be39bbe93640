// Instrument files and a part's branch of the whole state: round trips in
// minimal and full mode with the three engines' branches, what a disabled
// kit item writes, the two stored
// forms of the legato switch, clamping of indices, kits without item 0 and
// files that must change nothing.

#include "engine/core/Part.h"

#include "engine/core/Microtonal.h"
#include "engine/core/Util.h"
#include "engine/core/XMLwrapper.h"
#include "engine/core/globals.h"
#include "engine/effects/EffectMgr.h"
#include "engine/filters/FFTengine.h"
#include "engine/parameters/ADnoteParameters.h"
#include "engine/parameters/PADnoteParameters.h"
#include "engine/parameters/SUBnoteParameters.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives each test a part with its surroundings and a temporary folder. Most tests write one part,
// read the result into a second part from makepart() and compare the two.
class InstrumentFileTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The buffers come first, before the FFT engine and the part are constructed.
        allocprocessbuffers();
        fft = std::make_unique<FFTengine>(synth_oscil_size);
        part = makepart();
        ASSERT_NE(nullptr, mkdtemp(dir));
    }
    void TearDown() override
    {
        // rmdir() removes an empty folder only, so every file a test creates in it has to be named
        // through file().
        for (const std::string& f : files)
            std::remove(f.c_str());
        rmdir(dir);
    }
    std::unique_ptr<Part> makepart()
    {
        // Every part made here shares the fixture's tuning, FFT engine and mutex by pointer, so
        // none may outlive the fixture.
        return std::make_unique<Part>(&microtonal, fft.get(), &cell, 0, nullptr);
    }
    std::string file(const char* name)
    {
        // Records the path for removal and returns it without creating anything, so it also serves
        // for a file that is meant to be missing.
        files.push_back(std::string(dir) + "/" + name);
        return files.back();
    }
    // The part's branch as a whole-state document holds it.
    static std::string parttext(Part& p, bool minimal)
    {
        XMLwrapper xml;
        // Set before the part is written, since the part decides while writing what it may leave
        // out in minimal mode. The id 0 used here must match the one readpart() enters.
        xml.minimal = minimal ? 1 : 0;
        xml.openbranchid("PART", 0);
        p.writexml(&xml);
        xml.closebranch();
        return xml.savestring();
    }
    // A failed ASSERT leaves only this helper, not the calling test, which then goes on with a
    // part that was not read. The same holds for readinstrument().
    static void readpart(Part& p, const std::string& text)
    {
        XMLwrapper xml;
        ASSERT_TRUE(xml.loadstring(text.c_str()));
        ASSERT_TRUE(xml.enterid("PART", 0));
        p.readxml(&xml);
    }
    // Reads an "INSTRUMENT" document built by `build` into the part.
    template <class F> void readinstrument(F build)
    {
        XMLwrapper w;
        w.openbranch("INSTRUMENT");
        build(w);
        w.closebranch();
        // Goes through text and a second wrapper, so the part reads a parsed document as it would
        // from a file, not the tree built in memory. It reads into the member part, so a test that
        // wants another part has to swap it in.
        XMLwrapper r;
        ASSERT_TRUE(r.loadstring(w.savestring().c_str()));
        ASSERT_TRUE(r.enter("INSTRUMENT"));
        part->readinstrumentxml(&r);
    }

    // Members are destroyed in reverse order, so the part goes before the mutex, the FFT engine
    // and the tuning it points to. Keep it declared after them.
    Microtonal microtonal;
    std::unique_ptr<FFTengine> fft;
    std::mutex cell;
    std::unique_ptr<Part> part;
    // An array and not a literal, because mkdtemp() writes the final name into it.
    char dir[32] = "/tmp/mrv-instrument-XXXXXX";
    std::vector<std::string> files;
};

// Moves settings of every level away from a new part's state: the part itself, the instrument's
// info, one kit item and the effect routing. The tests repeat these numbers in their checks, so a
// change here has to be carried over.
void customise(Part& p)
{
    p.enabled = 1;
    p.setvolume(70);
    p.setpanning(20);
    p.key_shift = 60;
    p.poly_mode = 0;
    p.legato_mode = 1;
    p.key_limit = 7;
    std::snprintf(p.name, sizeof p.name, "Bright pad");
    std::snprintf(p.author, sizeof p.author, "someone");
    p.type = 5;
    p.kit_mode = 1;
    p.drum_mode = 1;
    // Enabling creates the item's parameter objects. Tests that go on to set values through
    // kit[2].subsynth or kit[2].padsynth depend on this call.
    p.enablekititem(2, 1);
    p.kit[2].add_enabled = 1;
    p.kit[2].min_key = 30;
    p.kit[2].max_key = 50;
    p.kit[2].send_to_instrument_effect = 3;
    std::snprintf(p.kit[2].name, sizeof p.kit[2].name, "low");
    p.route[1] = 2;
    p.bypass[4] = 1;
}

TEST_F(InstrumentFileTest, PartBranchRoundTripsInMinimalAndFullMode)
{
    customise(*part);
    for (bool minimal : {true, false}) {
        SCOPED_TRACE(minimal ? "minimal" : "full");
        const std::string text = parttext(*part, minimal);
        auto fresh = makepart();
        readpart(*fresh, text);
        // Writing the part that was read must give the same text again. A setting missing from
        // both the writer and the reader would not show up that way, so some fields are also
        // checked directly.
        EXPECT_EQ(text, parttext(*fresh, minimal));
        EXPECT_EQ(1, fresh->legato_mode);
        EXPECT_EQ(2, fresh->route[1]);
        // customise() sets only route[1]; passdry of the same effect is expected to be 1 after
        // reading.
        EXPECT_EQ(1, fresh->partefx[1]->passdry);
        EXPECT_EQ(1, fresh->kit[2].enabled);
        EXPECT_NE(nullptr, fresh->kit[2].addsynth);
        EXPECT_STREQ("low", fresh->kit[2].name);
    }
}

TEST_F(InstrumentFileTest, DisabledPartWritesOnlyItsSwitchInMinimalMode)
{
    part->enabled = 0;
    XMLwrapper xml;
    ASSERT_TRUE(xml.loadstring(parttext(*part, true).c_str()));
    ASSERT_TRUE(xml.enterid("PART", 0));
    // The fallback is true, so false can only come from a stored switch.
    EXPECT_FALSE(xml.getbool("enabled", true));
    // The range starts at -1, one below a real volume, so the result -1 means that the entry is
    // absent.
    EXPECT_EQ(-1, xml.getint("volume", -1, -1, 127));
    EXPECT_FALSE(xml.enter("INSTRUMENT"));
}

TEST_F(InstrumentFileTest, InstrumentFileRoundTripsAndLoadsIntoAnotherPart)
{
    customise(*part);
    const std::string f = file("pad.mvi");
    ASSERT_EQ(0, part->saveinstrument(f.c_str()));
    auto fresh = makepart();
    ASSERT_EQ(0, fresh->loadinstrument(f.c_str()));
    EXPECT_STREQ("Bright pad", fresh->name);
    EXPECT_EQ(5, fresh->type);
    EXPECT_EQ(1, fresh->drum_mode);
    EXPECT_EQ(3, fresh->kit[2].send_to_instrument_effect);
    EXPECT_EQ(1, fresh->bypass[4]);
    // Part settings are not in an instrument file.
    EXPECT_EQ(96, fresh->volume);
    const std::string g = file("again.mvi");
    ASSERT_EQ(0, fresh->saveinstrument(g.c_str()));
    std::string a, b;
    ASSERT_TRUE(XMLwrapper::readfile(f.c_str(), a));
    ASSERT_TRUE(XMLwrapper::readfile(g.c_str(), b));
    // The second file comes from the part that loaded the first, so equal contents mean nothing
    // was lost or altered on the way.
    EXPECT_EQ(a, b);
}

// Names longer than their fields (a file from another program, or names
// typed in full) are cut where a character begins: a cut inside one leaves a
// stray lead byte that the writer stores as a Latin-1 letter, and the name
// then changes on every save.
TEST_F(InstrumentFileTest, LongUtf8NamesAreByteStableAcrossSaveAndLoad)
{
    // 150 characters of three bytes each make 450 bytes.
    const std::string japanese = [] {
        const char* const syllables[] = {"\xE6\x97\xA5", "\xE6\x9C\xAC", "\xE8\xAA\x9E",
                                         "\xE3\x81\xAE", "\xE6\xA5\xBD", "\xE5\x99\xA8"};
        std::string text;
        for (int i = 0; i < 150; ++i)
            text += syllables[i % 6];
        return text;
    }();
    // Three characters take 2 + 1 + 2 = 5 bytes, so 700 of them come to 1167 bytes.
    std::string accented; // two-byte characters after one ASCII letter: every cut parity
    for (int i = 0; i < 700; ++i)
        accented += i % 3 == 0 ? "\xC3\xA9" : (i % 3 == 1 ? "a" : "\xC3\xBC");
    const std::string f = file("long.mvi");
    {
        XMLwrapper w;
        w.openbranch("INSTRUMENT");
        w.openbranch("INFO");
        w.putstring("name", japanese.c_str());
        w.putstring("author", accented.c_str());
        // One ASCII letter in front, here and in the kit item's name, moves all later characters
        // by a byte, so that the field's end meets a different byte of a character.
        w.putstring("comments", (std::string("x") + accented).c_str());
        w.closebranch();
        w.openbranch("INSTRUMENT_KIT");
        w.openbranchid("INSTRUMENT_KIT_ITEM", 0);
        w.putbool("enabled", 1);
        w.putstring("name", (std::string("k") + japanese).c_str());
        w.closebranch();
        w.closebranch();
        w.closebranch();
        ASSERT_EQ(0, w.savefile(f.c_str()));
    }
    ASSERT_EQ(0, part->loadinstrument(f.c_str()));
    struct Field {
        const char* what;
        const char* value;
        std::string source;
    };
    // The values point into the part's own fields, so these checks have to finish before something
    // else is loaded into it.
    const Field fields[] = {{"name", part->name, japanese},
                            {"author", part->author, accented},
                            {"comments", part->comments, std::string("x") + accented},
                            {"kit item name", part->kit[0].name, std::string("k") + japanese}};
    for (const Field& field : fields) {
        SCOPED_TRACE(field.what);
        const std::string value = field.value;
        EXPECT_FALSE(value.empty());
        // A start of the original that ends on a whole character.
        EXPECT_EQ(field.source.compare(0, value.size(), value), 0);
        // The first byte left out must not be a continuation byte, which has the top bits 10: 0x97
        // & 0xC0 is 0x80, while the lead byte 0xE6 gives 0xC0. Had the whole text fitted, the
        // index would reach the string's terminating zero, which passes as well.
        EXPECT_NE(static_cast<unsigned char>(field.source[value.size()]) & 0xC0, 0x80);
    }
    const std::string g = file("long-again.mvi");
    const std::string h = file("long-third.mvi");
    // The part already holds the shortened names, so from here on nothing may change: the file
    // saved from it and the one saved after loading that must be equal.
    ASSERT_EQ(0, part->saveinstrument(g.c_str()));
    auto fresh = makepart();
    ASSERT_EQ(0, fresh->loadinstrument(g.c_str()));
    EXPECT_STREQ(part->name, fresh->name);
    EXPECT_STREQ(part->author, fresh->author);
    EXPECT_STREQ(part->kit[0].name, fresh->kit[0].name);
    ASSERT_EQ(0, fresh->saveinstrument(h.c_str()));
    std::string a, b;
    ASSERT_TRUE(XMLwrapper::readfile(g.c_str(), a));
    ASSERT_TRUE(XMLwrapper::readfile(h.c_str(), b));
    EXPECT_TRUE(a == b) << "the second save differs from the first";
}

// An instrument linked into a bank from a library of sounds: saving it
// changes the sound in the library and keeps the link, its mode included.
TEST_F(InstrumentFileTest, LinkedInstrumentIsSavedThroughTheLink)
{
    const std::string real = file("library.mvi");
    ASSERT_EQ(0, part->saveinstrument(real.c_str()));
    // An unusual mode, readable by others but not by the group, so that a file newly created with
    // common permissions would be told apart.
    ASSERT_EQ(0, chmod(real.c_str(), 0604));
    const std::string link = file("0001-linked.mvi");
    // The target is relative and is looked up from the folder that holds the link, so the bare
    // file name is enough.
    ASSERT_EQ(0, symlink("library.mvi", link.c_str()));

    // Changed only after the first save, so the new name can reach the library file through the
    // second save alone.
    customise(*part);
    ASSERT_EQ(0, part->saveinstrument(link.c_str()));
    struct stat info {};
    // lstat() examines the link itself, and the stat() below follows a path to the file. The mask
    // 07777 drops the file type and leaves the permission bits.
    ASSERT_EQ(0, lstat(link.c_str(), &info));
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(0, stat(real.c_str(), &info));
    EXPECT_EQ(0604u, info.st_mode & 07777);
    auto fresh = makepart();
    ASSERT_EQ(0, fresh->loadinstrument(real.c_str()));
    EXPECT_STREQ("Bright pad", fresh->name);
}

TEST_F(InstrumentFileTest, AllThreeEnginesRoundTripInTheirOwnBranches)
{
    // Has to run first: it enables item 2, and the pointers used below are null while an item is
    // disabled.
    customise(*part);
    InstrumentKitItem& item = part->kit[2];
    item.sub_enabled = 1;
    item.pad_enabled = 1;
    item.subsynth->num_stages = 4;
    item.subsynth->mag[3] = 99;
    item.padsynth->bandwidth = 733;
    item.padsynth->base_type = 2;
    // Item 0 plays the subtractive engine alone: only its branch is written.
    part->kit[0].add_enabled = 0;
    part->kit[0].sub_enabled = 1;
    part->kit[0].subsynth->bandwidth = 77;

    for (bool minimal : {true, false}) {
        SCOPED_TRACE(minimal ? "minimal" : "full");
        const std::string text = parttext(*part, minimal);
        auto fresh = makepart();
        readpart(*fresh, text);
        EXPECT_EQ(text, parttext(*fresh, minimal));
        EXPECT_EQ(4, fresh->kit[2].subsynth->num_stages);
        EXPECT_EQ(99, fresh->kit[2].subsynth->mag[3]);
        EXPECT_EQ(733, fresh->kit[2].padsynth->bandwidth);
        EXPECT_EQ(2, fresh->kit[2].padsynth->base_type);
        EXPECT_EQ(77, fresh->kit[0].subsynth->bandwidth);

        XMLwrapper xml;
        ASSERT_TRUE(xml.loadstring(text.c_str()));
        ASSERT_TRUE(xml.enterid("PART", 0));
        ASSERT_TRUE(xml.enter("INSTRUMENT"));
        ASSERT_TRUE(xml.enter("INSTRUMENT_KIT"));
        struct Branches {
            int item;
            bool add, sub, pad;
        };
        // Item 0 has only the subtractive engine switched on, and item 2 has all three, so each
        // branch must appear exactly where its engine is on.
        for (const Branches& b : {Branches{0, false, true, false}, Branches{2, true, true, true}}) {
            SCOPED_TRACE(b.item);
            ASSERT_TRUE(xml.enterid("INSTRUMENT_KIT_ITEM", b.item));
            EXPECT_EQ(b.add, xml.enter("ADD_SYNTH_PARAMETERS"));
            // A successful enter() moves into the branch and needs its own leave(). Calling
            // leave() after a failed one would step out of the kit item and spoil the checks that
            // follow.
            if (b.add)
                xml.leave();
            EXPECT_EQ(b.sub, xml.enter("SUB_SYNTH_PARAMETERS"));
            if (b.sub)
                xml.leave();
            EXPECT_EQ(b.pad, xml.enter("PAD_SYNTH_PARAMETERS"));
            if (b.pad)
                xml.leave();
            xml.leave();
        }
    }

    // And as an instrument file.
    const std::string f = file("three.mvi");
    ASSERT_EQ(0, part->saveinstrument(f.c_str()));
    auto fresh = makepart();
    ASSERT_EQ(0, fresh->loadinstrument(f.c_str()));
    EXPECT_EQ(733, fresh->kit[2].padsynth->bandwidth);
    EXPECT_EQ(4, fresh->kit[2].subsynth->num_stages);
}

TEST_F(InstrumentFileTest, EnabledKitItemsHoldAllThreeParameterObjects)
{
    // Which engines are switched on makes no difference: enabling an item creates all three
    // objects and disabling it resets all three pointers to null. Pointers taken from an item must
    // not be used after it is disabled.
    part->enablekititem(5, 1);
    EXPECT_NE(nullptr, part->kit[5].addsynth);
    EXPECT_NE(nullptr, part->kit[5].subsynth);
    EXPECT_NE(nullptr, part->kit[5].padsynth);
    part->enablekititem(5, 0);
    EXPECT_EQ(nullptr, part->kit[5].addsynth);
    EXPECT_EQ(nullptr, part->kit[5].subsynth);
    EXPECT_EQ(nullptr, part->kit[5].padsynth);
}

TEST_F(InstrumentFileTest, DisabledKitItemWritesOnlyItsSwitch)
{
    XMLwrapper w;
    w.openbranch("INSTRUMENT");
    part->writeinstrumentxml(&w);
    w.closebranch();
    XMLwrapper r;
    ASSERT_TRUE(r.loadstring(w.savestring().c_str()));
    ASSERT_TRUE(r.enter("INSTRUMENT"));
    ASSERT_TRUE(r.enter("INSTRUMENT_KIT"));
    for (int i = 0; i < Part::kKitItems; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(r.enterid("INSTRUMENT_KIT_ITEM", i));
        // The fallback is the opposite of the expected value, so a missing switch fails: item 0
        // falls back to false but must read true, the others fall back to true but must read
        // false.
        EXPECT_EQ(i == 0, r.getbool("enabled", i != 0));
        // A new part's item 0 stores the lowest key 0; for the others -1 means that no entry was
        // written.
        EXPECT_EQ(i == 0 ? 0 : -1, r.getint("min_key", -1, -1, 127));
        EXPECT_EQ(i == 0, r.enter("ADD_SYNTH_PARAMETERS"));
        if (i == 0)
            r.leave();
        r.leave();
    }
}

TEST_F(InstrumentFileTest, LegatoSwitchReadsInBothStoredForms)
{
    // The switch may be stored as a yes/no entry or as a number, and the reader has to accept
    // both.
    struct Case {
        const char* name;
        bool asbool;
    };
    for (const Case& c : {Case{"par_bool yes", true}, Case{"par 1", false}}) {
        SCOPED_TRACE(c.name);
        auto p = makepart();
        XMLwrapper w;
        w.openbranchid("PART", 0);
        if (c.asbool)
            w.putbool("legato_mode", 1);
        else
            w.putint("legato_mode", 1);
        w.closebranch();
        readpart(*p, w.savestring());
        EXPECT_EQ(1, p->legato_mode);
    }
}

TEST_F(InstrumentFileTest, IndicesAreClampedToWhatExists)
{
    // Stores numbers beyond their ranges: type 40 is expected as 16, kit mode 9 as the highest
    // mode and route 9 as 6.
    readinstrument([](XMLwrapper& w) {
        w.openbranch("INFO");
        w.putint("type", 40);
        w.closebranch();
        w.openbranch("INSTRUMENT_KIT");
        w.putint("kit_mode", 9);
        w.openbranchid("INSTRUMENT_KIT_ITEM", 0);
        w.putbool("enabled", 1);
        w.putint("send_to_instrument_effect", 9);
        w.closebranch();
        w.closebranch();
        w.openbranch("INSTRUMENT_EFFECTS");
        w.openbranchid("INSTRUMENT_EFFECT", 3);
        w.putint("route", 9);
        w.closebranch();
        w.closebranch();
    });
    EXPECT_EQ(16, part->type);
    EXPECT_EQ(Part::kMaxKitMode, part->kit_mode);
    EXPECT_EQ(6, part->route[3]);
    // 9 sends the item straight to the part output.
    EXPECT_EQ(9, part->kit[0].send_to_instrument_effect);
    part->NoteOn(60, 100, 0);
    for (const NoteSlot& s : part->slots) {
        if (s.status == NoteSlot::playing) {
            // The stored 9 lies beyond the last effect, so for a sounding note it becomes
            // Part::kEffects, one past the last effect index.
            EXPECT_EQ(Part::kEffects, s.items[0].sendtoparteffect);
        }
    }
}

TEST_F(InstrumentFileTest, KitBranchWithoutItemZeroLeavesItDisabled)
{
    part->enablekititem(1, 1);
    // The kit branch is present but names no items. Item 0 is then disabled and its objects are
    // dropped, while item 1 keeps the state it had.
    readinstrument([](XMLwrapper& w) {
        w.openbranch("INSTRUMENT_KIT");
        w.putint("kit_mode", 1);
        w.closebranch();
    });
    EXPECT_EQ(0, part->kit[0].enabled);
    EXPECT_EQ(nullptr, part->kit[0].addsynth);
    EXPECT_EQ(1, part->kit[1].enabled); // no branch: kept

    auto untouched = makepart();
    // readinstrument() works on the member part, so the new part is swapped in; the earlier one
    // stays alive in the local variable until the test ends.
    std::swap(part, untouched);
    // With no kit branch at all, item 0 is left alone, unlike the case above.
    readinstrument([](XMLwrapper& w) { w.putint("nothing", 1); });
    EXPECT_EQ(1, part->kit[0].enabled);
}

TEST_F(InstrumentFileTest, BadFilesChangeNothing)
{
    customise(*part);
    // Taken in full mode, which doesn't leave out what minimal mode may skip, so an unwanted
    // change is more likely to show.
    const std::string before = parttext(*part, false);

    const std::string state = file("state.mvm");
    {
        // A well-formed document of the right family but without an instrument in it, which must
        // give a different code from a file that can't be parsed.
        XMLwrapper xml;
        xml.openbranch("MASTER");
        xml.putint("volume", 3);
        xml.closebranch();
        ASSERT_EQ(0, xml.savefile(state.c_str()));
    }
    const std::string junk = file("junk.mvi");
    {
        std::FILE* f = std::fopen(junk.c_str(), "w");
        ASSERT_NE(nullptr, f);
        std::fputs("<INSTRUMENT><oops", f);
        std::fclose(f);
    }
    // -10 stands for a readable document with no instrument, -1 for a file that is broken or
    // missing. One comparison at the end covers all three attempts, since none of them may touch
    // the part.
    EXPECT_EQ(-10, part->loadinstrument(state.c_str()));
    EXPECT_EQ(-1, part->loadinstrument(junk.c_str()));
    EXPECT_EQ(-1, part->loadinstrument(file("missing.mvi").c_str()));
    EXPECT_EQ(before, parttext(*part, false));
}

} // namespace
