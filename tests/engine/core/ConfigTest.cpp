/*
 * Exercises loading, clamping, saving and folder resolving of Config against real files in a
 * throwaway folder. The fixture builds a library folder and points the two XDG variables into the
 * same folder, so a test places a file at cfgPath(), runs init() on a new Config and then checks
 * its fields, the recorded message boxes or the bytes on disk. The kNumbers table ties each
 * numeric key to its field and default, and the helpers walk it to check that one entry changes
 * nothing else. Most saving tests run init() again on a second object, because init() settles
 * which file save() writes to.
 */
#include "engine/core/Config.h"

#include "engine/core/XMLwrapper.h"
#include "engine/core/globals.h"
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Binary mode keeps the bytes as stored, which the gzip and backup checks rely on. A file that
// can't be opened gives an empty string and no error, so a test that needs content has to check
// for it.
std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

bool exists(const std::string& path)
{
    // stat() follows links, so a link whose target is gone counts as not existing.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Runs each test against a temporary library folder and temporary user
// folders, never the real home, and records the message boxes shown.
class ConfigTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // mkdtemp() replaces the six X characters in place, so it needs a writable string that
        // ends in them. The returned path has no trailing slash; the slash added next lets the
        // tests build paths by plain concatenation.
        std::string pattern = ::testing::TempDir() + "mrvcfg-XXXXXX";
        base = mkdtemp(&pattern[0]);
        base += "/";
        module = base + "lib/";
        ASSERT_EQ(::mkdir(module.c_str(), 0755), 0);
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            const char* old = std::getenv(name);
            // The byte \x01 stands for "was not set", because a variable may also be set to an
            // empty text and the two must be restored differently. The value is copied, as the
            // pointer from getenv() may not survive the setenv() calls that follow.
            savedEnv.emplace_back(name, old != nullptr ? std::string(old) : std::string("\x01"));
        }
        // Neither folder is created here, so whatever a test finds below them was made by the code
        // it runs.
        setenv("XDG_CONFIG_HOME", (base + "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (base + "data").c_str(), 1);
        // The sink captures the fixture, so it has to be removed before the fixture is destroyed;
        // TearDown does that first. Title and text are joined with "|" so that one string
        // comparison covers both.
        mrv::setMessageSink([this](const std::string& title, const std::string& text) {
            messages.push_back(title + "|" + text);
        });
    }

    void TearDown() override
    {
        mrv::setMessageSink(nullptr);
        for (const auto& [name, value] : savedEnv) {
            if (value == "\x01")
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
        // Deletes the library folder, both user folders and whatever a test left in them. The
        // quotes keep a temporary path with spaces together as one argument.
        const std::string command = "rm -rf '" + base + "'";
        (void)std::system(command.c_str());
    }

    std::string cfgPath() const { return module + "morvantelis.cfg"; }

    // A configuration file holding `entries` inside "CONFIGURATION".
    void writeConfig(const std::string& entries)
    {
        // The entries go in as raw XML, so a caller must escape special characters itself. A key
        // that is left out is simply absent, which is how the tests reach the default for it.
        writeBytes(cfgPath(),
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Morvantelis-data>\n<CONFIGURATION>\n" +
                       entries + "\n</CONFIGURATION>\n</Morvantelis-data>\n");
    }

    // Ends with a slash, as module does; paths are formed by appending names directly.
    std::string base;
    std::string module;
    // Grows over a whole test: a second init() that stays quiet is seen by the size not changing.
    // Tests that look at a later start alone clear it first.
    std::vector<std::string> messages;
    std::vector<std::pair<std::string, std::string>> savedEnv;
};

// Must equal what the sink records byte for byte, so it holds the title, the "|" separator and the
// text.
const char* const kWarning =
    "Warning!|Searched for [morvantelisXML.cfg] in the directory where the dll file is... Failed to find "
    "appropriate cfg file. Loading defaults! Writing config file now. Please unload and then reload the "
    "plugin, "
    "and then check the settings tab!";

// One numeric setting, reached through a pointer to member so that a loop can read or write it on
// whichever Config object it is given.
struct NumberField {
    const char* key;
    int Config::*field;
    int defaultValue;
    // Differing from the default matters in the round trip: a value that was never stored would
    // load as the default and be noticed.
    int other; // in range, not the default
};

// A new numeric setting needs a row here to be covered by the default and round-trip checks. Key
// and field names may differ: "dump_append" is held in Config::ontop.
const NumberField kNumbers[] = {
    {"sample_rate", &Config::sample_rate, 44100, 96000},
    {"sound_buffer_size", &Config::sound_buffer_size, 512, 64},
    {"oscil_size", &Config::oscil_size, 512, 2048},
    {"swap_stereo", &Config::swap_stereo, 0, 1},
    {"bank_window_auto_close", &Config::bank_window_auto_close, 0, 1},
    {"min_envelope_db", &Config::min_envelope_db, -100, -60},
    {"attack_start_db", &Config::attack_start_db, -40, -30},
    {"dump_notes_to_file", &Config::dump_notes_to_file, 0, 1},
    {"dump_append", &Config::ontop, 1, 0},
    {"gzip_compression", &Config::gzip_compression, 3, 9},
    {"check_pad_synth", &Config::check_pad_synth, 1, 0},
    {"user_interface_mode", &Config::user_interface_mode, 1, 2},
    {"virtual_keyboard_layout", &Config::virtual_keyboard_layout, 1, 10},
    {"interpolation", &Config::interpolation, 0, 1},
    {"windows_wave_out_id", &Config::windows_wave_out_id, 0, 1},
    {"windows_midi_in_id", &Config::windows_midi_in_id, 0, 1},
};

int valueOf(const Config& config, const char* key)
{
    for (const NumberField& n : kNumbers)
        if (std::strcmp(n.key, key) == 0)
            return config.*n.field;
    // Marks the test as failed but goes on, so a misspelt key shows up under its own name besides
    // the comparison with 0 that follows.
    ADD_FAILURE() << "no field " << key;
    return 0;
}

// Pass an empty key to check every row, since no row has an empty name. The four text settings are
// checked whatever key is given, so this doesn't suit a test that changes one of them.
void expectDefaultsExcept(const Config& config, const char* changedKey)
{
    for (const NumberField& n : kNumbers) {
        if (std::strcmp(n.key, changedKey) == 0)
            continue;
        EXPECT_EQ(config.*n.field, n.defaultValue) << n.key;
    }
    EXPECT_STREQ(config.dump_file, "morvantelis_dump.txt");
    EXPECT_STREQ(config.bank_current, "./testbnk");
    EXPECT_STREQ(config.linux_oss_wave_out_dev, "/dev/dsp");
    EXPECT_STREQ(config.linux_oss_seq_in_dev, "/dev/sequencer");
}

} // namespace

TEST_F(ConfigTest, MissingFileGivesDefaultsTheWarningAndANewFile)
{
    Config config;
    config.init(module);
    expectDefaultsExcept(config, "");
    EXPECT_EQ(messages, std::vector<std::string>{kWarning});
    EXPECT_EQ(config.cfgfilepath(), cfgPath());

    // The new file was written before the default roots were added.
    const std::string text = readBytes(cfgPath());
    // A gzip stream would begin with the byte 0x1f. The default compression level is 3, so this
    // also shows that the level doesn't apply to the configuration file.
    EXPECT_EQ(text.compare(0, 2, "\n<"), 0) << "plain text";
    EXPECT_NE(text.find("<CONFIGURATION>"), std::string::npos);
    EXPECT_EQ(text.find("BANKROOT"), std::string::npos);

    // The expected order of the default roots: beside the library, in the user's data folder, then
    // a relative name that is kept as it is.
    const std::string banks[] = {module + "banks", base + "data/morvantelis/banks", "banks"};
    const std::string presets[] = {module + "presets", base + "data/morvantelis/presets", "presets"};
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(config.bank_root[i], nullptr);
        EXPECT_EQ(config.bank_root[i], banks[i]);
        ASSERT_NE(config.presets_root[i], nullptr);
        EXPECT_EQ(config.presets_root[i], presets[i]);
    }
    // Unused entries are null, not empty texts, so code that walks the roots must test the
    // pointer.
    for (int i = 3; i < Config::kMaxRoots; ++i) {
        EXPECT_EQ(config.bank_root[i], nullptr);
        EXPECT_EQ(config.presets_root[i], nullptr);
    }

    // A second start reads that file quietly.
    Config again;
    // The count stays at the one warning from the first start, and the defaults written to the
    // file come back unchanged.
    again.init(module);
    EXPECT_TRUE(messages.size() == 1u);
    expectDefaultsExcept(again, "");
}

TEST_F(ConfigTest, ValuesAreClampedAndTheOscillatorSizeMadeAPowerOfTwo)
{
    struct Case {
        const char* key;
        int stored;
        int expected;
    };
    // The oscillator sizes fit rounding the value less one up to a power of two: 513 gives 512,
    // while 514 gives 1024. Limits apply as well: 100 ends at 256, not 128, and 131073 at 131072.
    // The other rows step just outside a range and expect its nearest end, such as 12 to 9 for
    // compression. The last row stores a 0 that must not be taken for an absent entry.
    const Case cases[] = {
        {"oscil_size", 1000, 1024},
        {"oscil_size", 513, 512},
        {"oscil_size", 514, 1024},
        {"oscil_size", 300, 512},
        {"oscil_size", 100000, 131072},
        {"oscil_size", 131073, 131072},
        {"oscil_size", 100, 256},
        {"gzip_compression", 12, 9},
        {"gzip_compression", -1, 0},
        {"user_interface_mode", 5, 2},
        {"virtual_keyboard_layout", -1, 0},
        {"sample_rate", 1, 4000},
        {"sample_rate", 2000000, 1024000},
        {"sound_buffer_size", 8, 16},
        {"min_envelope_db", -5, -10},
        {"attack_start_db", -300, -200},
        {"windows_midi_in_id", 5, 1},
        {"windows_wave_out_id", -2, 0},
        {"dump_append", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.stored));
        // Each file holds a single entry, so every other setting has to come from the defaults,
        // which expectDefaultsExcept() then confirms.
        writeConfig("<par name=\"" + std::string(c.key) + "\" value=\"" + std::to_string(c.stored) + "\"/>");
        Config config;
        config.init(module);
        EXPECT_EQ(valueOf(config, c.key), c.expected);
        expectDefaultsExcept(config, c.key);
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(ConfigTest, DefaultRootsAreAddedOnlyWhenEntryZeroIsAbsent)
{
    // Bank entry 7 is present but entry 0 is not, so the three defaults fill entries 0 to 2 and
    // entry 7 stays. The presets have an entry 0, so they get no defaults and entries 1 and 2
    // remain null.
    writeConfig("<BANKROOT id=\"7\"><string name=\"bank_root\">/music/banks</string></BANKROOT>\n"
                "<PRESETSROOT id=\"0\"><string name=\"presets_root\">/music/presets</string></PRESETSROOT>");
    Config config;
    config.init(module);
    ASSERT_NE(config.bank_root[0], nullptr);
    EXPECT_EQ(config.bank_root[0], module + "banks");
    ASSERT_NE(config.bank_root[1], nullptr);
    ASSERT_NE(config.bank_root[2], nullptr);
    EXPECT_STREQ(config.bank_root[2], "banks");
    ASSERT_NE(config.bank_root[7], nullptr);
    EXPECT_STREQ(config.bank_root[7], "/music/banks");
    EXPECT_EQ(config.bank_root[3], nullptr);

    ASSERT_NE(config.presets_root[0], nullptr);
    EXPECT_STREQ(config.presets_root[0], "/music/presets");
    EXPECT_EQ(config.presets_root[1], nullptr);
    EXPECT_EQ(config.presets_root[2], nullptr);
}

TEST_F(ConfigTest, WriterKeepsTheOrderAndLeavesOutAbsentRoots)
{
    Config config;
    config.init(module);
    // init() has filled entries 0 to 2 with default roots; without clearing them they would be
    // written as well and the expected text would not match.
    config.clearbankroots();
    config.clearpresetroots();
    for (int i : {0, 2}) {
        // A root needs a buffer of its own with the full Config::stringsize, because entries are
        // null until set. Filling 0 and 2 leaves a gap, and the output must keep the ids instead
        // of renumbering them.
        config.bank_root[i] = new char[Config::stringsize]();
        std::snprintf(config.bank_root[i], Config::stringsize, "/b%d", i);
    }
    config.presets_root[5] = new char[Config::stringsize]();
    // The ampersand has to come out as &amp; or the file would not be valid XML.
    std::strcpy(config.presets_root[5], "/p & q");
    config.gzip_compression = 9;
    ASSERT_EQ(config.save(), 0);

    // The order and the line breaks are part of what is checked, so adding or moving an entry in
    // the writer means changing this text too. The roots stand between the keyboard layout and the
    // interpolation.
    const std::string expected = "<CONFIGURATION>\n"
                                 "<par name=\"sample_rate\" value=\"44100\"/>\n"
                                 "<par name=\"sound_buffer_size\" value=\"512\"/>\n"
                                 "<par name=\"oscil_size\" value=\"512\"/>\n"
                                 "<par name=\"swap_stereo\" value=\"0\"/>\n"
                                 "<par name=\"bank_window_auto_close\" value=\"0\"/>\n"
                                 "<par name=\"min_envelope_db\" value=\"-100\"/>\n"
                                 "<par name=\"attack_start_db\" value=\"-40\"/>\n"
                                 "<par name=\"dump_notes_to_file\" value=\"0\"/>\n"
                                 "<par name=\"dump_append\" value=\"1\"/>\n"
                                 "<string name=\"dump_file\">morvantelis_dump.txt</string>\n"
                                 "<par name=\"gzip_compression\" value=\"9\"/>\n"
                                 "<par name=\"check_pad_synth\" value=\"1\"/>\n"
                                 "<string name=\"bank_current\">./testbnk</string>\n"
                                 "<par name=\"user_interface_mode\" value=\"1\"/>\n"
                                 "<par name=\"virtual_keyboard_layout\" value=\"1\"/>\n"
                                 "<BANKROOT id=\"0\">\n<string name=\"bank_root\">/b0</string>\n</BANKROOT>\n"
                                 "<BANKROOT id=\"2\">\n<string name=\"bank_root\">/b2</string>\n</BANKROOT>\n"
                                 "<PRESETSROOT id=\"5\">\n<string name=\"presets_root\">/p &amp; q</string>\n"
                                 "</PRESETSROOT>\n"
                                 "<par name=\"interpolation\" value=\"0\"/>\n"
                                 "<string name=\"linux_oss_wave_out_dev\">/dev/dsp</string>\n"
                                 "<string name=\"linux_oss_seq_in_dev\">/dev/sequencer</string>\n"
                                 "<par name=\"windows_wave_out_id\" value=\"0\"/>\n"
                                 "<par name=\"windows_midi_in_id\" value=\"0\"/>\n"
                                 "</CONFIGURATION>\n"
                                 "</Morvantelis-data>\n";
    const std::string text = readBytes(cfgPath());
    ASSERT_GE(text.size(), expected.size());
    // Only the tail is compared, which leaves the header before the "CONFIGURATION" branch out of
    // the check. The size test above keeps the subtraction from wrapping around for a short file.
    EXPECT_EQ(text.substr(text.size() - expected.size()), expected)
        << "always plain, whatever gzip_compression";
}

TEST_F(ConfigTest, SavedValuesReadBack)
{
    Config config;
    config.init(module);
    for (const NumberField& n : kNumbers)
        config.*n.field = n.other;
    std::strcpy(config.bank_current, "/home/me/banks/Pads");
    // The default for this field is a file name, so an empty text that was treated as absent would
    // come back as that name.
    std::strcpy(config.dump_file, "");
    // Ten characters more than the buffer size: snprintf() keeps stringsize - 1 of them and the
    // terminator, the longest root a field can hold, and that length must survive saving and
    // loading.
    const std::string longRoot(Config::stringsize + 10, 'r');
    std::snprintf(config.bank_root[1], Config::stringsize, "%s", longRoot.c_str());
    ASSERT_EQ(config.save(), 0);

    Config again;
    again.init(module);
    for (const NumberField& n : kNumbers) {
        SCOPED_TRACE(n.key);
        EXPECT_EQ(again.*n.field, n.other);
    }
    EXPECT_STREQ(again.bank_current, "/home/me/banks/Pads");
    EXPECT_STREQ(again.dump_file, "") << "a stored empty text stays empty";
    EXPECT_EQ(std::strlen(again.bank_root[1]), static_cast<size_t>(Config::stringsize - 1));
    EXPECT_TRUE(messages.size() == 1u) << "only the first start warns";
}

// A bank folder's name longer than its field (written by another program,
// or typed in full) is cut where a character begins, so that it saves and
// loads back byte for byte instead of gaining a Latin-1 letter each time.
TEST_F(ConfigTest, LongAccentedBankNamesAreByteStable)
{
    std::string accented = "/bank/"; // an even field length then cuts inside a character
    while (accented.size() < Config::stringsize + 100)
        accented += "\xc3\xa9\xc3\xa0";
    {
        XMLwrapper xml;
        xml.openbranch("CONFIGURATION");
        xml.putstring("bank_current", accented.c_str());
        xml.openbranchid("BANKROOT", 0);
        // The extra "x" shifts each two-byte character by one position. The two fields therefore
        // get opposite parities, and a cut at the same byte length falls inside a character in one
        // of them.
        xml.putstring("bank_root", ("x" + accented).c_str());
        xml.closebranch();
        xml.closebranch();
        ASSERT_EQ(xml.savefile(cfgPath().c_str()), 0);
    }
    Config config;
    config.init(module);
    for (const std::string& value : {std::string(config.bank_current), std::string(config.bank_root[0])}) {
        SCOPED_TRACE(value.size());
        // Guards against cutting too much: at most a few bytes may be lost to reach the start of a
        // character.
        EXPECT_GT(value.size(), static_cast<size_t>(Config::stringsize - 4));
        const std::string& source = value[0] == 'x' ? "x" + accented : accented;
        EXPECT_EQ(source.compare(0, value.size(), value), 0) << "a start of the stored name";
        // Looks at the first byte that was dropped. Continuation bytes in UTF-8 have the top bits
        // 10: 0xa9 & 0xc0 is 0x80 and would mean a split character, while 0xc3 & 0xc0 is 0xc0 and
        // begins a new one.
        EXPECT_NE(static_cast<unsigned char>(source[value.size()]) & 0xc0, 0x80) << "cut inside a character";
    }
    ASSERT_EQ(config.save(), 0);
    const std::string first = readBytes(cfgPath());
    Config again;
    again.init(module);
    EXPECT_STREQ(config.bank_current, again.bank_current);
    EXPECT_STREQ(config.bank_root[0], again.bank_root[0]);
    ASSERT_EQ(again.save(), 0);
    EXPECT_TRUE(first == readBytes(cfgPath())) << "the second save differs from the first";
}

TEST_F(ConfigTest, BrokenFileIsKeptAsBackup)
{
    // The first text breaks off with its tags open; the second is well-formed XML with the wrong
    // root element. Both must be treated as unusable.
    for (const std::string& broken :
         {std::string("<Morvantelis-data><CONFIGURATION>"), std::string("<other/>")}) {
        SCOPED_TRACE(broken);
        messages.clear();
        // The second round would otherwise find the warning and the backup left by the first one
        // and could pass without producing its own.
        std::remove((cfgPath() + ".bak").c_str());
        writeBytes(cfgPath(), broken);
        Config config;
        config.init(module);
        EXPECT_EQ(messages, std::vector<std::string>{kWarning});
        expectDefaultsExcept(config, "");
        EXPECT_EQ(readBytes(cfgPath() + ".bak"), broken);
        XMLwrapper fresh;
        // After the broken content is set aside, a new file that loads must stand in its place, so
        // that the next start has something to read.
        EXPECT_EQ(fresh.loadfile(cfgPath().c_str()), 0);
    }
}

// A configuration kept elsewhere (under version control, shared between
// installations) and linked beside the library stays linked, and the saved
// values reach the file the link names.
TEST_F(ConfigTest, LinkedConfigurationFileIsSavedThroughTheLink)
{
    const std::string kept = base + "kept.cfg";
    {
        // This start only serves to produce a valid file, which is then moved away to become the
        // target of the link.
        Config first;
        first.init(module);
        ASSERT_EQ(std::rename(cfgPath().c_str(), kept.c_str()), 0);
    }
    ASSERT_EQ(symlink(kept.c_str(), cfgPath().c_str()), 0);
    // Drops the warning of the first start, so that an empty list shows the linked file was found
    // and accepted.
    messages.clear();
    Config config;
    config.init(module);
    EXPECT_TRUE(messages.empty());
    config.sample_rate = 48000;
    ASSERT_EQ(config.save(), 0);

    struct stat info {};
    // lstat() reports on the link itself; stat() would follow it and could not tell a link from a
    // plain file put in its place.
    ASSERT_EQ(lstat(cfgPath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link stays";
    Config again;
    again.init(module);
    EXPECT_EQ(again.sample_rate, 48000);
    XMLwrapper xml;
    ASSERT_EQ(xml.loadfile(kept.c_str()), 0);
    ASSERT_TRUE(xml.enter("CONFIGURATION"));
    // A missing entry would give the fallback 0, so 48000 can only come from the file. Opening the
    // kept file by its own path shows that the save went there.
    EXPECT_EQ(xml.getint("sample_rate", 0, 0, 1000000), 48000) << "the linked file holds the new values";
}

TEST_F(ConfigTest, UnwritableLibraryFolderUsesTheUserConfigurationFolder)
{
    // A folder that does not exist cannot be written, for every user.
    const std::string missing = base + "nowhere/";
    Config config;
    config.init(missing);
    const std::string path = base + "config/morvantelis/morvantelis.cfg";
    // The file moves to the user's folder, whose subfolders init() has to create, while the
    // default bank folder still follows the library folder that was passed in.
    EXPECT_EQ(config.cfgfilepath(), path);
    EXPECT_TRUE(exists(path));
    EXPECT_EQ(config.defaultbankdir(), missing + "banks");

    config.sample_rate = 48000;
    ASSERT_EQ(config.save(), 0);
    // Finding 48000 here means that a later start with the same unwritable folder looks in the
    // user's folder too, instead of falling back to defaults.
    Config again;
    again.init(missing);
    EXPECT_EQ(again.sample_rate, 48000);
}

TEST_F(ConfigTest, FilesFromWindowsAndRelativeFolders)
{
    // Paths that begin with a drive letter, in either case, are replaced by the matching folder
    // below the user's data folder. The doubled backslashes are C++ escapes; the file holds single
    // ones.
    writeConfig("<BANKROOT id=\"0\"><string name=\"bank_root\">C:\\Morvantelis\\banks</string></BANKROOT>\n"
                "<PRESETSROOT id=\"1\"><string name=\"presets_root\">c:\\Morvantelis\\presets</string>"
                "</PRESETSROOT>");
    Config config;
    config.init(module);
    EXPECT_EQ(config.bank_root[0], base + "data/morvantelis/banks");
    EXPECT_EQ(config.presets_root[1], base + "data/morvantelis/presets");

    struct Case {
        const char* folder;
        std::string resolved;
    };
    // A relative folder is joined to the library's folder and a leading "./" is dropped; an
    // absolute path and an empty text come back unchanged.
    for (const Case& c : {Case{"banks", module + "banks"}, Case{"./testbnk", module + "testbnk"},
                          Case{"/abs/banks", "/abs/banks"}, Case{"", ""}}) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(config.resolvefolder(c.folder), c.resolved);
    }
}

// Folders an earlier build wrote relative to the working folder of the
// program that loaded it ("lib/banks" from the library's parent) name
// folders inside the library's folder; a folder that exists beside the
// library keeps its plain meaning.
TEST_F(ConfigTest, RelativeFoldersOfEarlierBuildsNameFoldersBesideTheLibrary)
{
    // Gives the library folder, itself called "lib", a subfolder of the same name. That makes
    // "lib/kept" ambiguous, and since it exists inside the library's folder it must win over the
    // older meaning.
    ASSERT_EQ(::mkdir((module + "lib").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((module + "lib/kept").c_str(), 0755), 0);
    Config config;
    config.init(module);
    // The last part of the temporary folder's path, such as "mrvcfg-abc123/", is worked out at run
    // time because mkdtemp() picks it. It covers a stored path that starts one level higher up.
    const std::string parent = base.substr(0, base.size() - 1);
    const std::string last = parent.substr(parent.rfind('/') + 1) + "/";
    struct Case {
        std::string folder;
        std::string resolved;
    };
    // "lib/banks" loses its first part because no such folder exists inside the library's folder.
    // "lib" alone and "lib/kept" do exist and are kept. "libx/banks" shows that a folder name has
    // to match as a whole, not just by its first letters.
    for (const Case& c : {Case{"lib/banks", module + "banks"}, Case{"./lib/presets", module + "presets"},
                          Case{last + "lib/banks", module + "banks"}, Case{"lib/kept", module + "lib/kept"},
                          Case{"lib", module + "lib"}, Case{"other/banks", module + "other/banks"},
                          Case{"libx/banks", module + "libx/banks"}}) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(config.resolvefolder(c.folder.c_str()), c.resolved);
    }
}

// A library folder given relative is taken from the working folder once:
// the folders resolved later do not follow the working folder.
TEST_F(ConfigTest, RelativeLibraryFolderIsFixedAtInit)
{
    char old[4096];
    ASSERT_NE(::getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(::chdir(base.c_str()), 0);
    Config config;
    config.init("lib");
    // Going back before the checks is the point of the test: a path still resolved against the
    // working folder would now lead elsewhere. It also matters to other tests, as the working
    // folder belongs to the whole process.
    ASSERT_EQ(::chdir(old), 0);
    EXPECT_EQ(config.cfgfilepath(), module + "morvantelis.cfg");
    EXPECT_TRUE(exists(module + "morvantelis.cfg"));
    EXPECT_EQ(config.defaultbankdir(), module + "banks");
    EXPECT_EQ(config.resolvefolder("banks"), module + "banks");
    EXPECT_EQ(std::string(config.bank_root[0]), module + "banks");
}

TEST_F(ConfigTest, SavefileUsesTheConfiguredCompression)
{
    Config config;
    config.init(module);
    Config* previous = synth_config;
    // XMLwrapper::savefile() takes its level from this global, so the test points it at its own
    // Config. The former pointer is put back because that Config ends with the test.
    synth_config = &config;
    struct Case {
        int level;
        bool gzip;
    };
    // Level 0 means plain text. Level 12 is out of range and set directly on the field, past the
    // clamping done on loading, so the writer has to limit it itself.
    for (const Case c : {Case{0, false}, Case{12, true}}) {
        SCOPED_TRACE(c.level);
        config.gzip_compression = c.level;
        XMLwrapper xml;
        const std::string path = base + "doc.mvp";
        EXPECT_EQ(xml.savefile(path.c_str()), 0);
        const std::string bytes = readBytes(path);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(bytes[0] == '\x1f', c.gzip);
        if (c.gzip) {
            // Byte 8 of a gzip header holds the extra flags, where 2 marks the strongest
            // compression; that shows 12 was brought down to 9.
            EXPECT_EQ(bytes[8], 2) << "level 9";
        }
    }
    synth_config = previous;
}
