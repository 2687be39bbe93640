/*
 * Runs parameter objects through copy and paste, both through preset files on disk and through the
 * clipboard held in the global presets_catalog, and checks what arrives and what stays untouched.
 * The fixture gives each test a temporary folder as preset root 0, points synth_config at its own
 * Config and collects message texts instead of showing them. A typical test edits a source, copies
 * it with a name (file) or null (clipboard), then pastes into a second object and compares the
 * two. Pasting a file needs a rescan first, because paste takes a position in the catalog's list:
 * 0 means the clipboard and 1 the first entry. The failure tests compare against a twin object
 * built by the same calls.
 */
#include "engine/parameters/Presets.h"

#include "engine/core/Config.h"
#include "engine/core/XMLwrapper.h"
#include "engine/core/globals.h"
#include "engine/parameters/EnvelopeParams.h"
#include "engine/parameters/LFOParams.h"
#include "engine/parameters/PresetsCatalog.h"
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A parameter object with eight elements of two values each, as the engines
// have voices: shows that an element copy touches that element only.
class ElementParams : public Presets {
  public:
    ElementParams()
    {
        // The type names both the clipboard content and the file suffix. With an element selected,
        // an "n" follows it, giving "Ptestelementsn", so element data and whole-object data never
        // match each other.
        setpresettype("Ptestelements");
        setdefaults();
    }
    void writexml(XMLwrapper* xml) override
    {
        xml->putint("whole", whole);
        for (int n = 0; n < kElements; ++n) {
            // A branch per element keeps the repeated names "a" and "b" apart. The element methods
            // open no branch themselves, so the same code serves the whole object and a single
            // copied element.
            xml->openbranchid("ELEMENT", n);
            writeelementxml(xml, n);
            xml->closebranch();
        }
    }
    void readxml(XMLwrapper* xml) override
    {
        // The current value is handed over as the fallback, so a parameter absent from the
        // document leaves the field as it was.
        whole = xml->getint127("whole", whole);
        for (int n = 0; n < kElements; ++n) {
            // leave() belongs only to a successful enterid(). An element missing from the document
            // is skipped and keeps its values.
            if (xml->enterid("ELEMENT", n)) {
                readelementxml(xml, n);
                xml->leave();
            }
        }
    }
    void setdefaults() override
    {
        whole = 1;
        for (int n = 0; n < kElements; ++n)
            setelementdefaults(n);
    }
    void setelementdefaults(int n) override { a[n] = b[n] = 0; }
    void writeelementxml(XMLwrapper* xml, int n) override
    {
        xml->putint("a", a[n]);
        xml->putint("b", b[n]);
    }
    void readelementxml(XMLwrapper* xml, int n) override
    {
        a[n] = xml->getint127("a", a[n]);
        b[n] = xml->getint127("b", b[n]);
    }

    static constexpr int kElements = 8;
    int whole = 1;
    int a[kElements] = {};
    int b[kElements] = {};
};

// Compares points only up to x.env_points; anything stored beyond the active points may differ.
// The checks are non-fatal, so one run reports all differing fields.
void expectsameenvelope(const EnvelopeParams& x, const EnvelopeParams& y)
{
    EXPECT_EQ(x.free_mode, y.free_mode);
    EXPECT_EQ(x.env_points, y.env_points);
    EXPECT_EQ(x.env_sustain, y.env_sustain);
    EXPECT_EQ(x.env_stretch, y.env_stretch);
    EXPECT_EQ(x.forced_release, y.forced_release);
    EXPECT_EQ(x.linear_envelope, y.linear_envelope);
    EXPECT_EQ(x.A_dt, y.A_dt);
    EXPECT_EQ(x.D_dt, y.D_dt);
    EXPECT_EQ(x.R_dt, y.R_dt);
    EXPECT_EQ(x.A_val, y.A_val);
    EXPECT_EQ(x.D_val, y.D_val);
    EXPECT_EQ(x.S_val, y.S_val);
    EXPECT_EQ(x.R_val, y.R_val);
    for (int i = 0; i < x.env_points; ++i) {
        SCOPED_TRACE(i);
        if (i > 0) { // dt[0] is never used nor stored
            EXPECT_EQ(x.dt[i], y.dt[i]);
        }
        EXPECT_EQ(x.val[i], y.val[i]);
    }
}

void expectsamelfo(const LFOParams& x, const LFOParams& y)
{
    // The frequency is a float that goes through the document, so it is compared within a few
    // units of the last place; the other fields are compared exactly.
    EXPECT_FLOAT_EQ(x.freq, y.freq);
    EXPECT_EQ(x.intensity, y.intensity);
    EXPECT_EQ(x.start_phase, y.start_phase);
    EXPECT_EQ(x.lfo_type, y.lfo_type);
    EXPECT_EQ(x.randomness_amplitude, y.randomness_amplitude);
    EXPECT_EQ(x.randomness_frequency, y.randomness_frequency);
    EXPECT_EQ(x.delay, y.delay);
    EXPECT_EQ(x.continous, y.continous);
    EXPECT_EQ(x.stretch, y.stretch);
}

// An amplitude envelope in free mode with every field moved off its default.
void editenvelope(EnvelopeParams& env)
{
    env.free_mode = 1;
    env.env_points = 6;
    env.env_sustain = 4;
    env.env_stretch = 77;
    env.forced_release = 0;
    env.linear_envelope = 1;
    env.A_dt = 1;
    env.D_dt = 2;
    env.R_dt = 3;
    env.A_val = 4;
    env.D_val = 5;
    env.S_val = 6;
    env.R_val = 7;
    // Gives each point its own values, so swapped or shifted points would show: dt runs 10, 30, up
    // to 110 and val runs 120, 105, down to 45.
    for (int i = 0; i < 6; ++i) {
        env.dt[i] = static_cast<unsigned char>(10 + i * 20);
        env.val[i] = static_cast<unsigned char>(120 - i * 15);
    }
}

void editlfo(LFOParams& lfo)
{
    // 0.8125 is 13/16, which a binary float holds exactly.
    lfo.freq = 0.8125f;
    lfo.intensity = 99;
    lfo.start_phase = 17;
    lfo.lfo_type = 5;
    lfo.randomness_amplitude = 33;
    lfo.randomness_frequency = 44;
    lfo.delay = 55;
    lfo.continous = 1;
    lfo.stretch = 12;
}

class PresetsTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/mrv-presets-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        setroot(0, dir);
        synth_config = &config;
        synth_min_envelope_db = -100.0f;
        synth_attack_start_db = -40.0f;
        // The catalog is global and outlives each test. Clearing it here and again in TearDown
        // keeps one test's clipboard or list from reaching the next.
        presets_catalog.clearclipboard();
        presets_catalog.clearpresets();
        // The sink captures this, so TearDown has to remove it before the fixture is destroyed.
        // Only the second string of a message is kept.
        mrv::setMessageSink(
            [this](const std::string&, const std::string& text) { messages.push_back(text); });
    }
    void TearDown() override
    {
        mrv::setMessageSink({});
        // config is a member of the fixture and dies with it, so the global pointer must not
        // outlast the test.
        synth_config = nullptr;
        presets_catalog.clearclipboard();
        presets_catalog.clearpresets();
        std::string command = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        for (const std::string& extra : extradirs) {
            command = "rm -rf '" + extra + "'";
            EXPECT_EQ(std::system(command.c_str()), 0);
        }
    }

    // Each root slot holds an array from new[] or null. delete[] accepts null, so a slot can be
    // set for the first time or replaced; a longer path would be cut to Config::stringsize.
    void setroot(int i, const std::string& folder)
    {
        delete[] config.presets_root[i];
        config.presets_root[i] = new char[Config::stringsize];
        std::snprintf(config.presets_root[i], Config::stringsize, "%s", folder.c_str());
    }
    void clearroot(int i)
    {
        delete[] config.presets_root[i];
        config.presets_root[i] = nullptr;
    }
    // Makes a further folder and records it in extradirs, which TearDown removes. EXPECT is used
    // because ASSERT macros return without a value and so cannot stand in a function that returns
    // a string.
    std::string newdir()
    {
        char pattern[] = "/tmp/mrv-presets-XXXXXX";
        EXPECT_NE(mkdtemp(pattern), nullptr);
        extradirs.push_back(pattern);
        return pattern;
    }
    // The temporary stream closes at the end of the statement, so the file is on disk when touch
    // returns. Its content, "x", is no parameter document; that suffices where only file names
    // matter.
    static void touch(const std::string& path) { std::ofstream(path) << "x"; }
    static bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

    Config config;
    std::string dir;
    std::vector<std::string> extradirs;
    std::vector<std::string> messages;
};

// The caller owns the result; the tests put it in a unique_ptr. Its preset type is
// "Penvamplitude", which the expected file names rely on.
EnvelopeParams* newampenvelope()
{
    auto* env = new EnvelopeParams(0, 1, nullptr);
    env->initadsrdb(0, 40, 127, 25);
    return env;
}

TEST_F(PresetsTest, SavedPresetFileNameIsCleanedAndTyped)
{
    std::unique_ptr<EnvelopeParams> env(newampenvelope());
    ASSERT_TRUE(env->copy("My/Lead:1"));
    // The slash and the colon each become an underscore, then the type and ".mvp" are appended.
    EXPECT_TRUE(exists(dir + "/My_Lead_1.Penvamplitude.mvp"));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(env->selectedelement, -1);
}

TEST_F(PresetsTest, PresetFileRestoresEveryFieldOfAnEnvelope)
{
    std::unique_ptr<EnvelopeParams> source(newampenvelope());
    editenvelope(*source);
    ASSERT_TRUE(source->copy("lead"));

    std::unique_ptr<EnvelopeParams> target(newampenvelope());
    // The rescan lists files of the target's own type. The list is indexed from 0 but paste counts
    // from 1, so entries[0] is what paste(1) reads.
    target->rescanpresets();
    ASSERT_EQ(presets_catalog.count(), 1);
    EXPECT_EQ(presets_catalog.entries[0].name, "lead");
    EXPECT_EQ(presets_catalog.entries[0].file, dir + "/lead.Penvamplitude.mvp");
    ASSERT_TRUE(target->paste(1));
    expectsameenvelope(*source, *target);
}

TEST_F(PresetsTest, PresetFileRestoresEveryFieldOfAnLFO)
{
    LFOParams source(80, 0, 64, 0, 0, 0, 0, 2, nullptr);
    editlfo(source);
    ASSERT_TRUE(source.copy("wobble"));
    // The file suffix names the LFO kind, here from the constructor argument 2, while the
    // clipboard uses the common type "Plfo" for all kinds tested.
    EXPECT_TRUE(exists(dir + "/wobble.Plfofilter.mvp"));

    LFOParams target(80, 0, 64, 0, 0, 0, 0, 2, nullptr);
    target.rescanpresets();
    ASSERT_TRUE(target.paste(1));
    expectsamelfo(source, target);
}

TEST_F(PresetsTest, RescanSortsCaseInsensitivelyAcrossFolders)
{
    const std::string second = newdir() + "/";
    setroot(3, second);
    touch(dir + "/Bright.Pfilter.mvp");
    touch(dir + "/bass.Pfilter.mvp");
    touch(dir + "/pad.Penvfilter.mvp"); // another type
    touch(dir + "/Pfilter.mvp");        // no name before the type
    touch(second + "/Alpha.Pfilter.mvp");
    // This one is listed too, as "choir": text after ".mvp" does not exclude a file. Together with
    // Alpha, bass and Bright it makes the four expected entries.
    touch(second + "/choir.Pfilter.mvp.bak");

    ASSERT_EQ(presets_catalog.rescan("Pfilter"), 4);
    // Plain byte order would put "Bright" before "bass", since capitals sort first; this order
    // shows that case is ignored and that both folders are merged.
    const std::vector<std::string> expected = {"Alpha", "bass", "Bright", "choir"};
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(presets_catalog.entries[i].name, expected[i]);
    }
    // A folder ending in "/" gets no second separator.
    EXPECT_EQ(presets_catalog.entries[0].file, second + "Alpha.Pfilter.mvp");
    EXPECT_EQ(presets_catalog.entries[1].file, dir + "/bass.Pfilter.mvp");
    // The slot after the last of the four entries holds no file.
    EXPECT_TRUE(presets_catalog.entries[4].file.empty());
}

// One folder named by several roots (the defaults name the folder beside the
// library both by its full path and as the relative "presets") lists each
// preset once.
TEST_F(PresetsTest, RescanReadsEachFolderOnceHoweverItIsNamed)
{
    touch(dir + "/lead.Pfilter.mvp");
    const std::string other = newdir();
    touch(other + "/pad.Pfilter.mvp");
    ASSERT_EQ(symlink(dir.c_str(), (other + "/link").c_str()), 0);
    // Roots 0 to 4 all reach the same folder: plainly, with a trailing slash, through "/.",
    // through the parent of a sibling folder, and through a symbolic link. Comparing path strings
    // would list "lead" five times. Root 5 is a different folder and adds "pad".
    setroot(1, dir + "/");
    setroot(2, dir + "/.");
    setroot(3, other + "/../" + dir.substr(dir.rfind('/') + 1));
    setroot(4, other + "/link");
    setroot(5, other);
    ASSERT_EQ(presets_catalog.rescan("Pfilter"), 2);
    EXPECT_EQ(presets_catalog.entries[0].name, "lead");
    EXPECT_EQ(presets_catalog.entries[0].file, dir + "/lead.Pfilter.mvp") << "found under the first root";
    EXPECT_EQ(presets_catalog.entries[1].name, "pad");
}

TEST_F(PresetsTest, DefaultConfigurationListsEachPresetOnce)
{
    const std::string library = newdir() + "/";
    // The user folders of the defaults go to the test's folder, never home.
    struct Environment {
        // Holds the previous values for the destructor to put back. "\x01" marks a variable that
        // was not set, because an empty string is a possible real value and must be restored as
        // such.
        std::vector<std::pair<std::string, std::string>> saved;
        explicit Environment(const std::string& base)
        {
            for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
                const char* old = std::getenv(name);
                // The old value is copied into a string before setenv runs, since setenv may
                // invalidate the pointer getenv returned.
                saved.emplace_back(name, old != nullptr ? old : "\x01");
                setenv(name, (base + name).c_str(), 1);
            }
        }
        ~Environment()
        {
            for (const auto& [name, value] : saved) {
                if (value == "\x01")
                    unsetenv(name.c_str());
                else
                    setenv(name.c_str(), value.c_str(), 1);
            }
        }
    } environment(library);
    // Declared after the environment object, so init() sees the redirected variables and they are
    // restored only once this configuration is gone.
    Config defaults;
    defaults.init(library);
    synth_config = &defaults;
    ASSERT_EQ(mkdir((library + "presets").c_str(), 0755), 0);
    touch(library + "presets/warm.Pfilter.mvp");
    EXPECT_EQ(presets_catalog.rescan("Pfilter"), 1);
    // defaults is local to this test, so the global goes back to the fixture's configuration
    // before it is destroyed.
    synth_config = &config;
}

TEST_F(PresetsTest, RescanStopsAtOneThousandEntries)
{
    for (int i = 0; i < 1005; ++i)
        touch(dir + "/p" + std::to_string(i) + ".Pfilter.mvp");
    // With 1005 matching files the scan reports the limit itself, not the number found, and the
    // stored count agrees.
    EXPECT_EQ(presets_catalog.rescan("Pfilter"), PresetsCatalog::kMaxEntries);
    EXPECT_EQ(presets_catalog.count(), PresetsCatalog::kMaxEntries);
}

TEST_F(PresetsTest, ClipboardRestoresEveryFieldOfAnEnvelope)
{
    std::unique_ptr<EnvelopeParams> source(newampenvelope());
    editenvelope(*source);
    // A null name sends the copy to the clipboard instead of a file.
    ASSERT_TRUE(source->copy(nullptr));
    std::unique_ptr<EnvelopeParams> target(newampenvelope());
    EXPECT_TRUE(target->clipboardmatches());
    ASSERT_TRUE(target->paste(0));
    expectsameenvelope(*source, *target);
}

TEST_F(PresetsTest, ClipboardCarriesThePointsOfASimpleFormEnvelope)
{
    // The clipboard is written in full: even the points of an ADSR travel.
    std::unique_ptr<EnvelopeParams> source(newampenvelope());
    // newampenvelope leaves free mode alone, yet the fourth point, id 3, is expected in the
    // clipboard text.
    ASSERT_TRUE(source->copy(nullptr));
    EXPECT_NE(presets_catalog.clipboarddata.find("<POINT id=\"3\">"), std::string::npos);
}

TEST_F(PresetsTest, AnyLFOKindPastesIntoAnyOther)
{
    LFOParams amplitude(80, 0, 64, 0, 0, 0, 0, 1, nullptr);
    editlfo(amplitude);
    ASSERT_TRUE(amplitude.copy(nullptr));
    EXPECT_STREQ(presets_catalog.clipboardtype, "Plfo");

    LFOParams filter(80, 0, 64, 0, 0, 0, 0, 2, nullptr);
    EXPECT_TRUE(filter.clipboardmatches());
    ASSERT_TRUE(filter.paste(0));
    expectsamelfo(amplitude, filter);
}

TEST_F(PresetsTest, ClipboardOfAnotherTypeChangesNothing)
{
    std::unique_ptr<EnvelopeParams> amplitude(newampenvelope());
    editenvelope(*amplitude);
    ASSERT_TRUE(amplitude->copy(nullptr));

    EnvelopeParams frequency(0, 0, nullptr);
    frequency.initasrfreq(30, 50, 90, 60);
    // A twin built by the same calls serves as the record of the state before the refused paste.
    EnvelopeParams before(0, 0, nullptr);
    before.initasrfreq(30, 50, 90, 60);
    EXPECT_FALSE(frequency.clipboardmatches());
    EXPECT_FALSE(frequency.paste(0));
    expectsameenvelope(frequency, before);
}

TEST_F(PresetsTest, ClipboardTextThatDoesNotParseChangesNothing)
{
    std::unique_ptr<EnvelopeParams> source(newampenvelope());
    ASSERT_TRUE(source->copy(nullptr));
    // Only the text is replaced; the clipboard type set by the copy still matches, so the paste
    // gets past the type check and fails on the text, which breaks off inside a tag.
    presets_catalog.clipboarddata = "<Morvantelis-data><Penvamplitude><par name=";

    std::unique_ptr<EnvelopeParams> target(newampenvelope());
    // The target is moved off its initial values so that a failed paste that reset it would be
    // noticed.
    editenvelope(*target);
    std::unique_ptr<EnvelopeParams> before(newampenvelope());
    editenvelope(*before);
    EXPECT_FALSE(target->paste(0));
    expectsameenvelope(*target, *before);
}

TEST_F(PresetsTest, EmptyClipboardPastesNothing)
{
    std::unique_ptr<EnvelopeParams> target(newampenvelope());
    EXPECT_FALSE(target->clipboardmatches());
    EXPECT_FALSE(target->paste(0));
}

TEST_F(PresetsTest, OneElementTravelsThroughClipboardAndFile)
{
    ElementParams source;
    source.whole = 9;
    source.a[2] = 21;
    source.b[2] = 22;
    source.a[3] = 31;

    struct Road {
        const char* name;
        const char* presetname; // null: the clipboard
    };
    // Both roads run the same checks; a fresh target each time keeps the first result from hiding
    // a failure of the second.
    for (const Road& road : {Road{"clipboard", nullptr}, Road{"file", "voice"}}) {
        SCOPED_TRACE(road.name);
        ElementParams target;
        // Each element starts with its own number, 100 to 107, so a write to the wrong element is
        // visible.
        for (int n = 0; n < ElementParams::kElements; ++n)
            target.a[n] = target.b[n] = 100 + n;
        target.whole = 50;

        // copy and paste both drop the selection back to -1, so it has to be made again in each
        // round.
        source.selectelement(2);
        ASSERT_TRUE(source.copy(road.presetname));
        EXPECT_EQ(source.selectedelement, -1);

        // Selected before the rescan, because the selection decides which type is searched for.
        // The element was copied from index 2 and lands in 5, so the source index does not bind
        // the target.
        target.selectelement(5);
        if (road.presetname) {
            target.rescanpresets();
            ASSERT_EQ(presets_catalog.count(), 1);
            EXPECT_EQ(presets_catalog.entries[0].file, dir + "/voice.Ptestelementsn.mvp");
            ASSERT_TRUE(target.paste(1));
        } else {
            EXPECT_STREQ(presets_catalog.clipboardtype, "Ptestelementsn");
            ASSERT_TRUE(target.paste(0));
        }
        EXPECT_EQ(target.selectedelement, -1);
        EXPECT_EQ(target.a[5], 21);
        EXPECT_EQ(target.b[5], 22);
        // The other elements and the whole object's own values stay.
        EXPECT_EQ(target.whole, 50);
        EXPECT_EQ(target.a[0], 100);
        EXPECT_EQ(target.a[2], 102);
        // The source's a[3] is 31; finding 103 here shows that only the selected element
        // travelled.
        EXPECT_EQ(target.a[3], 103);
        EXPECT_EQ(target.b[4], 104);
    }
}

TEST_F(PresetsTest, ElementClipboardDoesNotMatchTheWholeObject)
{
    ElementParams source;
    source.selectelement(0);
    ASSERT_TRUE(source.copy(nullptr));
    ElementParams target;
    EXPECT_FALSE(target.clipboardmatches());
    // 77 differs from the 1 that the source holds, so a paste that went through would change it.
    target.whole = 77;
    EXPECT_FALSE(target.paste(0));
    EXPECT_EQ(target.whole, 77);
}

TEST_F(PresetsTest, RefusedNamesShowAMessageAndWriteNothing)
{
    struct Case {
        const char* what;
        std::string name;
    };
    // The suffix ".Penvamplitude.mvp" adds 18 characters: the 220-character name would make a file
    // name of 238 and is refused, while the 200-character one below makes 218 and is accepted.
    const Case cases[] = {
        {"empty", ""},
        {"blanks only", "   "},
        {"too long for a file name", std::string(220, 'a')},
    };
    std::unique_ptr<EnvelopeParams> env(newampenvelope());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case so that exactly one message is counted per refused name.
        messages.clear();
        EXPECT_FALSE(env->copy(c.name.c_str()));
        EXPECT_EQ(messages.size(), 1u);
        EXPECT_EQ(presets_catalog.rescan("Penvamplitude"), 0);
    }
    // The longest name that still fits is taken.
    const std::string longest(200, 'b');
    EXPECT_TRUE(env->copy(longest.c_str()));
    EXPECT_TRUE(exists(dir + "/" + longest + ".Penvamplitude.mvp"));
}

TEST_F(PresetsTest, SavingWithoutPresetFolderIsReported)
{
    clearroot(0);
    const std::string other = newdir();
    // A usable folder in another slot must not be taken as a substitute; the final rescan would
    // find a file written there.
    setroot(1, other); // only folder 0 receives new presets
    std::unique_ptr<EnvelopeParams> env(newampenvelope());
    EXPECT_FALSE(env->copy("lead"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("preset folder"), std::string::npos);
    EXPECT_EQ(presets_catalog.rescan("Penvamplitude"), 0);
}

TEST_F(PresetsTest, DeleteRemovesTheListedFileOnly)
{
    touch(dir + "/a.Pfilter.mvp");
    touch(dir + "/b.Pfilter.mvp");
    ASSERT_EQ(presets_catalog.rescan("Pfilter"), 2);
    // Positions count from 1 as in paste, so 2 is "b". Position 0, which means the clipboard in
    // paste, is refused here, as are positions past the list.
    EXPECT_TRUE(presets_catalog.deletepreset(2));
    EXPECT_FALSE(exists(dir + "/b.Pfilter.mvp"));
    EXPECT_TRUE(exists(dir + "/a.Pfilter.mvp"));
    EXPECT_FALSE(presets_catalog.deletepreset(3));
    EXPECT_FALSE(presets_catalog.deletepreset(0));
    EXPECT_FALSE(presets_catalog.deletepreset(1001));
}

TEST_F(PresetsTest, PastingAMissingOrForeignPresetChangesNothing)
{
    // A listed file that is not a parameter document, and one without the
    // type's branch.
    touch(dir + "/broken.Penvamplitude.mvp");
    XMLwrapper other;
    // A well-formed document of another type under a matching file name. Its A_dt of 5 differs
    // from the 1 set by editenvelope, so reading the wrong branch would show.
    other.openbranch("Pfilter");
    other.putint("A_dt", 5);
    other.closebranch();
    ASSERT_EQ(other.savefile((dir + "/foreign.Penvamplitude.mvp").c_str()), 0);

    std::unique_ptr<EnvelopeParams> env(newampenvelope());
    editenvelope(*env);
    std::unique_ptr<EnvelopeParams> before(newampenvelope());
    editenvelope(*before);
    env->rescanpresets();
    // Listing goes by file name alone, so both bad files count: "broken" is 1 and "foreign" is 2.
    // Position 3 has no entry.
    ASSERT_EQ(presets_catalog.count(), 2);
    EXPECT_FALSE(env->paste(1));
    EXPECT_FALSE(env->paste(2));
    EXPECT_FALSE(env->paste(3));
    expectsameenvelope(*env, *before);
}

} // namespace
