#include "engine/core/XMLwrapper.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Everything before the first entry of a new document, including the leading newline. The third
// attribute stands on its own line because it would pass the wrap column.
const std::string kPrefix = "\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<!DOCTYPE Morvantelis-data>\n"
                            "<Morvantelis-data version-major=\"1\" version-minor=\"1\"\n"
                            "Morvantelis-author=\"Velkra Quendril Tesh\">\n<INFORMATION>\n";

// The limits that a new document carries right after its information branch, before anything the
// caller adds.
const std::string kBase = "<BASE_PARAMETERS>\n"
                          "<par name=\"max_midi_parts\" value=\"16\"/>\n"
                          "<par name=\"max_kit_items_per_instrument\" value=\"16\"/>\n"
                          "<par name=\"max_system_effects\" value=\"4\"/>\n"
                          "<par name=\"max_insertion_effects\" value=\"8\"/>\n"
                          "<par name=\"max_instrument_effects\" value=\"6\"/>\n"
                          "<par name=\"max_addsynth_voices\" value=\"8\"/>\n"
                          "</BASE_PARAMETERS>\n";

// Gives the bytes as stored, without unpacking, so that the tests can look at the gzip header. A
// file that cannot be opened gives an empty string.
std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces what the file held. The stream closes on return, so the bytes can be read at once.
void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A fresh folder under the test's temporary directory, removed afterwards.
class TempFolder {
  public:
    TempFolder()
    {
        std::string pattern = ::testing::TempDir() + "mrvxml-XXXXXX";
        // mkdtemp replaces the X's in the string itself. The slash added next lets the tests
        // append a file name directly to path.
        path = mkdtemp(&pattern[0]);
        path += "/";
    }
    ~TempFolder()
    {
        // A test may have made the folder read-only, and then rm could not remove what is in it.
        chmod(path.c_str(), 0755);
        std::string command = "rm -rf '" + path + "'";
        (void)std::system(command.c_str());
    }
    std::string path;
};

// A small instrument-like document written through the public writers.
void writeSample(XMLwrapper& xml)
{
    // Each branch is closed again, so anything written afterwards lands in the root.
    xml.openbranch("INSTRUMENT");
    xml.putint("volume", 80);
    xml.putreal("detune", 0.5f);
    xml.putbool("enabled", 1);
    // The & and the angle brackets have to be escaped in the file and come back unchanged.
    xml.putstring("name", "Bells & <Pads>");
    xml.openbranchid("KIT_ITEM", 3);
    xml.putint("muted", 0);
    xml.closebranch();
    xml.closebranch();
}

// Reads back what writeSample wrote, so that every load path can be compared.
std::string readSample(XMLwrapper& xml)
{
    // Each branch that was entered is left again, so a document can be read more than once. The
    // defaults passed below differ from the written values, for instance 9 for a muted of 0, so a
    // lost entry shows up in the summary.
    std::ostringstream out;
    if (!xml.enter("INSTRUMENT"))
        return "no INSTRUMENT";
    char name[64];
    xml.getstring("name", name, sizeof name);
    out << xml.getint127("volume", 0) << "|" << xml.getreal("detune", 0) << "|"
        << xml.getbool("enabled", false) << "|" << name;
    if (xml.enterid("KIT_ITEM", 3)) {
        out << "|" << xml.getint127("muted", 9);
        xml.leave();
    }
    xml.leave();
    return out.str();
}

// Volume, detune, enabled, name and the kit item's muted, in the order in which readSample joins
// them.
const char* const kSampleSummary = "80|0.5|1|Bells & <Pads>|0";

// Leaves out "." and "..", and counts hidden files, so a leftover temporary file is noticed. A
// folder that cannot be opened counts as 0.
int countEntries(const std::string& folder)
{
    int count = 0;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir))
            count += std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0;
        closedir(dir);
    }
    return count;
}

// The file's content as zlib's own reader unpacks it (plain files pass
// through unchanged), independent of the wrapper's reader.
std::string gunzip(const std::string& path)
{
    std::string out;
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr)
        return out;
    char buffer[4096];
    int got;
    // gzread gives 0 at the end and a negative number on an error, so both end the loop.
    while ((got = gzread(file, buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<size_t>(got));
    gzclose(file);
    return out;
}

bool gzipLevelIs(const std::string& bytes, int xfl)
{
    // Header byte 8 (XFL): 2 for level 9, 4 for level 1, 0 in between.
    return bytes.size() > 10 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
           static_cast<unsigned char>(bytes[1]) == 0x8b && bytes[8] == xfl;
}

} // namespace

TEST(XMLwrapperLayout, NewDocumentSavesTheStoredLayoutByteForByte)
{
    XMLwrapper xml;
    writeSample(xml);
    // The order is fixed: the information branch, the limits, then the caller's branches in the
    // order they were written. The KIT_ITEM gets its number as an id attribute.
    const std::string expected = kPrefix +
                                 "<par_bool name=\"PADsynth_used\" value=\"no\"/>\n</INFORMATION>\n" + kBase +
                                 "<INSTRUMENT>\n"
                                 "<par name=\"volume\" value=\"80\"/>\n"
                                 "<par_real name=\"detune\" value=\"0.5\"/>\n"
                                 "<par_bool name=\"enabled\" value=\"yes\"/>\n"
                                 "<string name=\"name\">Bells &amp; &lt;Pads&gt;</string>\n"
                                 "<KIT_ITEM id=\"3\">\n"
                                 "<par name=\"muted\" value=\"0\"/>\n"
                                 "</KIT_ITEM>\n"
                                 "</INSTRUMENT>\n"
                                 "</Morvantelis-data>\n";
    EXPECT_EQ(xml.savestring(), expected);
}

TEST(XMLwrapperLayout, AttributesWrapPastColumn72)
{
    // "<par" takes 4 columns, name="…" 7 + n more and value="7" 9 more, each
    // after a blank: an attribute moves to a new line when it would end
    // past column 72.
    struct Case {
        size_t nameLength;
        const char* beforeName;
        const char* beforeValue;
    };
    // For 51 letters the name ends at 4 + 1 + 58 = 63, and 63 + 9 = 72 still fits; 52 letters make
    // 73, so the value moves down. The name itself fits at 61 letters (4 + 68 = 72) and moves at
    // 62. The blank before the attribute being placed is not counted.
    for (const Case c :
         {Case{51, " ", " "}, Case{52, " ", "\n"}, Case{61, " ", "\n"}, Case{62, "\n", "\n"}}) {
        SCOPED_TRACE(c.nameLength);
        XMLwrapper xml;
        const std::string name(c.nameLength, 'n');
        xml.putint(name.c_str(), 7);
        // The leading newline also checks that the element starts on a line of its own.
        const std::string element = "\n<par" + std::string(c.beforeName) + "name=\"" + name + "\"" +
                                    c.beforeValue + "value=\"7\"/>\n";
        EXPECT_NE(xml.savestring().find(element), std::string::npos) << element;
    }
}

TEST(XMLwrapperLayout, RealsUseSixSignificantDigits)
{
    struct Case {
        float value;
        const char* text;
    };
    // The rounding follows printf's %g: 1234567 has seven digits, so it is rounded to 1.23457e+06,
    // and trailing zeros are dropped, which gives "-64" and "0".
    for (const Case c : {Case{0.5f, "0.5"}, Case{1.0f / 3.0f, "0.333333"}, Case{1234567.0f, "1.23457e+06"},
                         Case{1e-5f, "1e-05"}, Case{-64.0f, "-64"}, Case{0.0f, "0"}}) {
        SCOPED_TRACE(c.text);
        XMLwrapper xml;
        xml.putreal("x", c.value);
        EXPECT_NE(xml.savestring().find("<par_real name=\"x\" value=\"" + std::string(c.text) + "\"/>"),
                  std::string::npos);
    }
}

TEST(XMLwrapperLayout, TextIsValidUtf8AndLoadsBack)
{
    // Some literals below are split because a hexadecimal escape takes all the hex digits after
    // it: "\x9Fe" would be read as one escape. The bytes ED A0 80 stand for a surrogate, which
    // UTF-8 does not allow, so each byte is converted by itself, ED to C3 AD and so on.
    struct Case {
        const char* written;
        const char* readBack;
    };
    // Latin-1 bytes from old names become their UTF-8 form; control
    // characters, which the parser rejects, are dropped.
    for (const Case c : {Case{"Gr\xC3\xBC\xC3\x9F"
                              "e",
                              "Gr\xC3\xBC\xC3\x9F"
                              "e"},
                         Case{"Caf\xE9", "Caf\xC3\xA9"},
                         Case{"a\x01"
                              "b\x1F"
                              "c",
                              "abc"},
                         Case{"tab\tline\nend", "tab\tline\nend"},
                         Case{"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"}, Case{"q\"uo'te", "q\"uo'te"}}) {
        SCOPED_TRACE(c.readBack);
        XMLwrapper out;
        // The same text serves as name and as content, so both the escaping of attributes and that
        // of element text are covered.
        out.putstring(c.written, c.written);
        const std::string text = out.savestring();
        XMLwrapper in;
        ASSERT_TRUE(in.loadstring(text.c_str())) << text;
        char buffer[64];
        // The lookup uses the converted name, since that is what the document now holds.
        EXPECT_TRUE(in.getstring(c.readBack, buffer, sizeof buffer));
        EXPECT_STREQ(buffer, c.readBack);
    }
}

TEST(XMLwrapperLayout, EverySaveAddsOnePadsynthEntryAndReadersTakeTheFirst)
{
    XMLwrapper xml;
    xml.PADsynth_used = 1;
    // Called for its effect: saving adds the entry to the document itself, and the next save adds
    // another one behind it.
    xml.savestring();
    xml.PADsynth_used = 0;
    const std::string text = xml.savestring();
    EXPECT_NE(text.find("<INFORMATION>\n<par_bool name=\"PADsynth_used\" value=\"yes\"/>\n"
                        "<par_bool name=\"PADsynth_used\" value=\"no\"/>\n</INFORMATION>"),
              std::string::npos);
    XMLwrapper in;
    ASSERT_TRUE(in.loadstring(text.c_str()));
    ASSERT_TRUE(in.enter("INFORMATION"));
    // The search stops at the first entry, so the reader sees the "yes" of the first save,
    // although the field was 0 at the last one.
    EXPECT_TRUE(in.getbool("PADsynth_used", false));
}

TEST(XMLwrapperFiles, CompressionLevels)
{
    TempFolder folder;
    XMLwrapper xml;
    writeSample(xml);
    const std::string text = xml.savestring();
    struct Case {
        int level;
        int xfl; // -1: plain text
    };
    // Levels out of range are limited: 12 is marked like 9, and -3 like 1. Level 0 means no
    // compression, and the file holds the plain text.
    for (const Case c : {Case{0, -1}, Case{12, 2}, Case{9, 2}, Case{5, 0}, Case{1, 4}, Case{-3, 4}}) {
        SCOPED_TRACE(c.level);
        const std::string path = folder.path + "doc.mvi";
        ASSERT_EQ(XMLwrapper::writefile(path.c_str(), c.level, text), 0);
        const std::string bytes = readBytes(path);
        if (c.xfl < 0)
            EXPECT_EQ(bytes, text);
        else
            EXPECT_TRUE(gzipLevelIs(bytes, c.xfl));
        EXPECT_EQ(gunzip(path), text) << "the stored layout, byte for byte, inside the compression";
        // The reader is not told the level; it has to recognise plain and compressed files by
        // itself.
        XMLwrapper in;
        ASSERT_EQ(in.loadfile(path.c_str()), 0);
        EXPECT_EQ(readSample(in), kSampleSummary);
        EXPECT_EQ(in.version_major, 1);
        EXPECT_EQ(in.version_minor, 1);
    }
}

TEST(XMLwrapperFiles, SavefileWithoutConfigurationWritesToExactlyThatName)
{
    TempFolder folder;
    XMLwrapper xml;
    writeSample(xml);
    const std::string path = folder.path + "noext";
    ASSERT_EQ(xml.savefile(path.c_str()), 0);
    // Without a configuration the file is still compressed, at a level between the two extremes,
    // and no extension is added to the name.
    EXPECT_TRUE(gzipLevelIs(readBytes(path), 0));
    XMLwrapper in;
    ASSERT_EQ(in.loadfile(path.c_str()), 0);
    EXPECT_EQ(readSample(in), kSampleSummary);
}

TEST(XMLwrapperFiles, FileAndStringLoadsAgree)
{
    XMLwrapper xml;
    writeSample(xml);
    const std::string text = xml.savestring();
    XMLwrapper fromString;
    ASSERT_TRUE(fromString.loadstring(text.c_str()));
    EXPECT_EQ(readSample(fromString), kSampleSummary);
    // The text as a host or a hand edit may leave it: no leading newline,
    // or blanks and tabs before the declaration.
    for (const std::string& variant : {text.substr(1), "  \t" + text}) {
        XMLwrapper in;
        ASSERT_TRUE(in.loadstring(variant.c_str()));
        EXPECT_EQ(readSample(in), kSampleSummary);
    }
}

TEST(XMLwrapperFiles, LoadFailuresGiveTheirCodes)
{
    TempFolder folder;
    struct Case {
        const char* label;
        std::string content; // empty label content written as is
        int code;
    };
    // The codes tell the failures apart: -1 if the file cannot be read, -2 if its content is no
    // complete document, -3 if the root element has another name. A root without versions loads,
    // and its versions stay 0.
    const Case cases[] = {
        {"empty file", "", -2},
        {"blanks only", "  \n\t", -2},
        {"mismatched tags", "<Morvantelis-data><a></b></Morvantelis-data>", -2},
        {"unclosed root", "<?xml version=\"1.0\"?>\n<Morvantelis-data>\n<INFORMATION>\n", -2},
        {"other root", "<?xml version=\"1.0\"?>\n<other-data/>\n", -3},
        {"root without versions", "<Morvantelis-data/>", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = folder.path + "f.mvi";
        writeBytes(path, c.content);
        XMLwrapper in;
        EXPECT_EQ(in.loadfile(path.c_str()), c.code);
        EXPECT_EQ(in.version_major, 0);
        // The string loader reports success or failure only, so it must agree with the file
        // loader's 0.
        EXPECT_EQ(in.loadstring(c.content.c_str()), c.code == 0);
    }
    XMLwrapper in;
    EXPECT_EQ(in.loadfile((folder.path + "missing.mvi").c_str()), -1);
    EXPECT_EQ(in.loadfile(folder.path.c_str()), -1) << "a folder is not a document";
    EXPECT_FALSE(in.loadstring(nullptr));
    // After a failed load nothing is held: searches find nothing.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(in.enter("INFORMATION"));
    EXPECT_EQ(in.getint127("x", 5), 5);
    testing::internal::GetCapturedStdout();
}

// An element with many attributes costs the parser time in their square (a
// crafted chunk of 1 MB held a load for most of a minute); no stored element
// has more than three, so one with more than 16 is refused before parsing.
TEST(XMLwrapperFiles, ElementsWithTooManyAttributesAreRefusedBeforeParsing)
{
    // For n = 2 this gives a0="0" a1="1", or a0 a1 without values; the names differ from each
    // other.
    auto attributes = [](int n, bool values) {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += " a" + std::to_string(i) + (values ? "=\"" + std::to_string(i) + "\"" : std::string());
        return text;
    };
    // The same pairs with blanks around the equals sign, which must be counted the same way.
    auto spaced = [](int n) {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += " a" + std::to_string(i) + " = \"" + std::to_string(i) + "\"";
        return text;
    };
    // Attribute-like text inside values, text, comments and sections.
    const std::string many = attributes(40, true);
    // The double quotes are written as entities, so that the text can stand inside a double-quoted
    // value.
    std::string quoted;
    for (char c : many)
        quoted += c == '"' ? std::string("&quot;") : std::string(1, c);
    struct Case {
        const char* label;
        std::string inside; // the content of the root
        bool loads;
    };
    // Cases come in pairs around the limit. In the last two the value a>b counts as one attribute,
    // which makes 16 and then 17; a count that ended the tag at the quoted > would see just one
    // and accept both.
    const Case cases[] = {
        {"16 attributes", "<e" + attributes(16, true) + "/>", true},
        {"17 attributes", "<e" + attributes(17, true) + "/>", false},
        {"17 without values", "<e" + attributes(17, false) + "/>", false},
        {"17 in single quotes",
         "<e a0='0' a1='1' a2='2' a3='3' a4='4' a5='5' a6='6' a7='7' a8='8' a9='9' b0='0' "
         "b1='1' b2='2' b3='3' b4='4' b5='5' b6='6'/>",
         false},
        {"17 on an opening tag", "<e" + attributes(17, true) + "></e>", false},
        {"pairs inside a double-quoted value", "<par name=\"x\" value='" + many + "'/>", true},
        {"escaped pairs inside a value", "<par name=\"x\" value=\"" + quoted + "\"/>", true},
        {"pairs as text", "<string name=\"n\">" + many + " &gt; x</string>", true},
        {"pairs in a comment", "<!-- <e" + many + "/> -->", true},
        {"pairs in a section", "<![CDATA[<e" + many + "/>]]>", true},
        {"16 with blanks around =", "<e" + spaced(16) + "/>", true},
        {"17 with blanks around =", "<e" + spaced(17) + "/>", false},
        {"a quoted > inside a value", "<par name=\"a>b\"" + attributes(15, true) + "/>", true},
        {"a quoted > hiding more", "<par name=\"a>b\"" + attributes(16, true) + "/>", false},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The root's own attribute does not count towards those of the element inside it.
        const std::string text = "<?xml version=\"1.0\"?>\n<Morvantelis-data version-major=\"1\">" +
                                 c.inside + "</Morvantelis-data>\n";
        XMLwrapper in;
        EXPECT_EQ(in.loadstring(text.c_str()), c.loads);
        const std::string path = folder.path + "f.mvi";
        writeBytes(path, text);
        // The refusal uses the same code as a document that cannot be parsed.
        EXPECT_EQ(in.loadfile(path.c_str()), c.loads ? 0 : -2);
    }
}

// The parser's own reading of a text: the most attributes any element
// holds, or -1 when it refuses the text.
int parserMostAttributes(const std::string& text)
{
    mxmlSetErrorCallback([](const char*) {});
    mxml_node_t* tree = mxmlLoadString(MXML_NO_PARENT, text.c_str(), MXML_OPAQUE_CALLBACK);
    mxmlSetErrorCallback(nullptr);
    if (tree == nullptr)
        return -1;
    int most = 0;
    for (mxml_node_t* n = tree; n != nullptr; n = mxmlWalkNext(n, tree, MXML_DESCEND)) {
        if (mxmlGetType(n) == MXML_ELEMENT)
            most = std::max(most, mxmlElementGetAttrCount(n));
    }
    mxmlDelete(tree);
    return most;
}

std::string documentAround(const std::string& inside)
{
    return "<?xml version=\"1.0\"?>\n<Morvantelis-data version-major=\"1\">" + inside +
           "</Morvantelis-data>\n";
}

// Whatever the spelling, a document that loads never hands the parser an
// element of more than 16 attributes as the parser counts them; the
// spellings our writer makes still load up to that bound.
TEST(XMLwrapperFiles, AttributeBoundCountsAsTheParserReads)
{
    struct Spelling {
        const char* label;
        std::string (*make)(int i);
        bool plain; // name="…" or name='…': the bound applies as the parser counts
    };
    const Spelling spellings[] = {
        {"double quotes", [](int i) { return " a" + std::to_string(i) + "=\"1\""; }, true},
        {"single quotes", [](int i) { return " a" + std::to_string(i) + "='1'"; }, true},
        {"blanks and line ends around =",
         [](int i) { return "\n\ta" + std::to_string(i) + " \r\n= \t\"1\""; }, true},
        {"no blank after the quote", [](int i) { return "a" + std::to_string(i) + "=\"1\""; }, true},
        {"the other quote inside", [](int i) { return " a" + std::to_string(i) + "='x\"y'"; }, true},
        {"an entity inside", [](int i) { return " a" + std::to_string(i) + "=\"&amp;&#34;\""; }, true},
        {"unquoted", [](int i) { return " a" + std::to_string(i) + "=1"; }, false},
        {"unquoted holding a quote", [](int i) { return " x" + std::to_string(i) + "=y\""; }, false},
        {"unquoted after a blank", [](int i) { return " a" + std::to_string(i) + "= 1\""; }, false},
        {"unquoted from an ampersand", [](int i) { return " a" + std::to_string(i) + "=&1\""; }, false},
        {"name starting with =", [](int i) { return " =a" + std::to_string(i) + "=1"; }, false},
        {"name holding a quote", [](int i) { return " a\"" + std::to_string(i) + "=\"1\""; }, false},
        {"byte order mark before the quote",
         [](int i) { return " a" + std::to_string(i) + "=\xEF\xBB\xBF\"1\" x=\""; }, false},
        {"byte order mark before a name",
         [](int i) {
             return " \xEF\xBB\xBF"
                    "a" +
                    std::to_string(i) + "='1'";
         },
         true},
    };
    for (const Spelling& spelling : spellings) {
        for (const int n : {1, 16, 17, 40}) {
            SCOPED_TRACE(std::string(spelling.label) + ", " + std::to_string(n));
            std::string tag = "<e";
            for (int i = 0; i < n; ++i)
                tag += spelling.make(i);
            tag += "/>";
            const std::string text = documentAround(tag);
            const int most = parserMostAttributes(text);
            XMLwrapper in;
            const bool loads = in.loadstring(text.c_str());
            if (loads) {
                EXPECT_LE(most, 16) << "the parser met an element of " << most << " attributes";
            }
            if (spelling.plain) {
                EXPECT_EQ(loads, most >= 0 && most <= 16) << "the parser counts " << most;
            }
        }
    }

    // Markup the parser reads otherwise than it looks: a byte order mark is
    // dropped wherever it stands, an entity can open a comment.
    std::string many;
    for (int i = 0; i < 40; ++i)
        many += " b" + std::to_string(i) + "='1'";
    struct Trick {
        const char* label;
        std::string inside;
    };
    const Trick tricks[] = {
        {"comment ended through a byte order mark", "<!-- x -\xEF\xBB\xBF-> <f" + many + "/> -->"},
        {"section ended through a byte order mark", "<![CDATA[ ]\xEF\xBB\xBF]> <f" + many + "/> ]]>"},
        {"comment opened through an entity", "<&#33;-- a=\" --> <f" + many + "/> \"/>"},
        {"comment opened through an entity after !", "<!&#45;- a=\" --> <f" + many + "/> \"/>"},
        {"comment the parser closes later", "<!----> <g a=\" --> <f" + many + "/> \"/>"},
        {"comment that ends in three dashes", "<!-- a---> <g a=\" --> <f" + many + "/> \"/>"},
        {"a switch to UTF-16", std::string("\xFF\xFE<\0f\0", 6)},
    };
    for (const Trick& trick : tricks) {
        SCOPED_TRACE(trick.label);
        const std::string text = documentAround(trick.inside);
        const int most = parserMostAttributes(text);
        XMLwrapper in;
        if (in.loadstring(text.c_str())) {
            EXPECT_LE(most, 16) << "the parser met an element of " << most << " attributes";
        }
    }
}

// Random tags built of every spelling above, and of stray quotes, marks
// and ends: the pass and the parser agree wherever the parser would meet
// more attributes than the bound.
TEST(XMLwrapperFiles, GeneratedTagsNeverPassTheBoundUnseen)
{
    // Spellings the parser takes, the dodging ones among them, and now and
    // then a stray character that may shift how the rest reads.
    const char* const spellings[] = {" a%=\"1\"",  " a%='1'",       "a%=\"1\"",     " a%=1",
                                     " x%=y\"",    " x%=y'",        " a%= 1\"",     " a%=&1\"",
                                     " =a%=1",     " a%\n=\n'1'",   "\xEF\xBB\xBF", " a%=\"x'y\"",
                                     " a%='x\"y'", " a%=\"&#62;\"", " a%='>'",      " a%=\xEF\xBB\xBF'1'"};
    const char* const strays[] = {"\"", "'", " ", "\t", " a%", "&amp;", "=", "/"};
    std::mt19937 random(21);
    int refusedAtTheBound = 0;
    int agreed = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string tag = "<e";
        const int length = 10 + static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i) {
            std::string piece = random() % 10 != 0
                                    ? spellings[random() % (sizeof spellings / sizeof spellings[0])]
                                    : strays[random() % (sizeof strays / sizeof strays[0])];
            const auto mark = piece.find('%');
            if (mark != std::string::npos)
                piece.replace(mark, 1, std::to_string(i));
            tag += piece;
        }
        tag += random() % 2 == 0 ? "/>" : "></e>";
        const std::string text = documentAround(tag);
        const int most = parserMostAttributes(text);
        XMLwrapper in;
        const bool loads = in.loadstring(text.c_str());
        if (loads) {
            ASSERT_LE(most, 16) << text;
        }
        refusedAtTheBound += most > 16 ? 1 : 0;
        agreed += loads == (most >= 0 && most <= 16) ? 1 : 0;
    }
    // The generator reaches past the bound often enough to mean something.
    EXPECT_GT(refusedAtTheBound, 100);
    EXPECT_GT(agreed, 0);
}

// Whole documents of markup pieces around tags of many attributes: the
// pieces can open, close or hide comments, sections and values, where the
// pass must end them as the parser does.
TEST(XMLwrapperFiles, GeneratedMarkupNeverHidesATagFromTheBound)
{
    std::mt19937 random(12);
    const char* const markup[] = {"<!--",     "-->",       "<!---->", "-\xEF\xBB\xBF->",
                                  "<&#33;--", "<!&#45;-",  "]]>",     "<![CDATA[",
                                  "<?x",      "?>",        "\"",      "'",
                                  "<!x ",     ">",         "</e>",    " text ",
                                  "&amp;",    "<f a='1'/>"};
    std::string many;
    for (int i = 0; i < 30; ++i)
        many += " b" + std::to_string(i) + "='1'";
    int passedOverTheBound = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string inside;
        const int length = 2 + static_cast<int>(random() % 10);
        for (int i = 0; i < length; ++i) {
            inside += random() % 4 == 0 ? "<g" + many + "/>"
                                        : std::string(markup[random() % (sizeof markup / sizeof markup[0])]);
        }
        const std::string text = documentAround(inside);
        const int most = parserMostAttributes(text);
        XMLwrapper in;
        if (in.loadstring(text.c_str())) {
            ASSERT_LE(most, 16) << text;
        }
        passedOverTheBound += most > 16 ? 1 : 0;
    }
    EXPECT_GT(passedOverTheBound, 100);
}

// The library keeps the element it was building when the first element of a
// text holds a bad attribute; every refusal must give it back.
TEST(XMLwrapperFiles, RefusedDocumentsKeepNoMemory)
{
    const char* const refused[] = {
        "<Morvantelis-data a=\"1\" a=\"1\"></Morvantelis-data>",
        "<Morvantelis-data a=\"&bad;\"></Morvantelis-data>",
        "<Morvantelis-data a=\"1\"/ ></Morvantelis-data>",
        "<Morvantelis-data a=\"1\"><x a=\"1\" a=\"1\"/></Morvantelis-data>",
        "<Morvantelis-data a=\"1\"></Other>",
        "\xEF\xBB\xBF<Morvantelis-data a=\"1\" a=\"1\"></Morvantelis-data>",
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        XMLwrapper in;
        EXPECT_FALSE(in.loadstring(text));
    }
    // Heap in use before and after many refusals (ASan's allocator reports
    // none: its leak check at exit covers those builds).
    mxmlSetErrorCallback([](const char*) {});
    const size_t before = mallinfo2().uordblks;
    for (int round = 0; round < 2000; ++round) {
        for (const char* text : refused) {
            XMLwrapper in;
            in.loadstring(text);
        }
    }
    const size_t after = mallinfo2().uordblks;
    mxmlSetErrorCallback(nullptr);
    EXPECT_LT(after, before + 16384) << "about " << (after - before) / 10000 << " bytes kept per refusal";
}

TEST(XMLwrapperFiles, TruncatedGzipIsRefused)
{
    TempFolder folder;
    XMLwrapper xml;
    writeSample(xml);
    const std::string path = folder.path + "t.mvi";
    ASSERT_EQ(XMLwrapper::writefile(path.c_str(), 9, xml.savestring()), 0);
    const std::string whole = readBytes(path);
    // A gzip file ends with a four-byte checksum and a four-byte length. The first cut removes
    // just the length, so all the text could still be unpacked; the second cut falls in the middle
    // of the data.
    for (const size_t cut : {whole.size() - 4, whole.size() / 2}) {
        SCOPED_TRACE(cut);
        writeBytes(path, whole.substr(0, cut));
        XMLwrapper in;
        // Reported as a file that could not be read, not as a bad document: a partial text must
        // not reach the parser.
        EXPECT_EQ(in.loadfile(path.c_str()), -1);
        std::string content;
        EXPECT_FALSE(XMLwrapper::readfile(path.c_str(), content));
    }
}

TEST(XMLwrapperFiles, DocumentsPastTheCapAreRefused)
{
    TempFolder folder;
    // A valid document padded with blanks inside the root: gzip holds it in
    // a few hundred kilobytes, but it unpacks past the cap.
    const std::string head = "<Morvantelis-data>";
    const std::string tail = "</Morvantelis-data>\n";
    struct Case {
        size_t size;
        bool loads;
    };
    // The cap itself is still allowed; a single byte more is refused.
    for (const Case c :
         {Case{XMLwrapper::kMaxDocumentBytes, true}, Case{XMLwrapper::kMaxDocumentBytes + 1, false}}) {
        SCOPED_TRACE(c.size);
        std::string text = head;
        // The padding fills the gap between head and tail, so that the whole text has exactly the
        // wanted size.
        text.append(c.size - head.size() - tail.size(), ' ');
        text += tail;
        ASSERT_EQ(text.size(), c.size);
        const std::string path = folder.path + "big.mvm";
        // Writing does not apply the cap, so the file that is too large can be made with the class
        // itself.
        ASSERT_EQ(XMLwrapper::writefile(path.c_str(), 1, text), 0);
        std::string content;
        EXPECT_EQ(XMLwrapper::readfile(path.c_str(), content), c.loads);
        // On refusal the caller's string is left empty, without the part already unpacked.
        EXPECT_EQ(content.size(), c.loads ? c.size : 0u);
    }
}

TEST(XMLwrapperFiles, FailedSaveKeepsTheOldFile)
{
    TempFolder folder;
    const std::string path = folder.path + "keep.mvi";
    writeBytes(path, "old content");
    XMLwrapper xml;
    writeSample(xml);
    // The blanks push the text past the 4096 bytes allowed below.
    const std::string text = xml.savestring() + std::string(100000, ' ');

    // A file size limit makes the write itself fail part way, as a full disk
    // does; this works whoever runs the test.
    struct rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    // Going past the limit raises this signal, which ends the process by default. When it is
    // ignored, the write returns an error instead.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered; the hard one stays, so an ordinary user can raise it again
    // afterwards.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // Level 0, because the padded text would shrink to less than the limit if it were compressed.
    const int plain = XMLwrapper::writefile(path.c_str(), 0, text);
    // Limit and signal are put back before the results are checked, so that the limit does not hit
    // anything the test framework writes.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(plain, -1);
    EXPECT_EQ(readBytes(path), "old content");

    // No temporary file is left behind beside the old one.
    EXPECT_EQ(countEntries(folder.path), 1);

    // A folder that does not exist is an error; the save does not create it.
    EXPECT_EQ(XMLwrapper::writefile((folder.path + "no/such/folder.mvi").c_str(), 3, text), -1);
}

constexpr uid_t kNobody = 65534;
// Exit codes of an unprivileged child beyond what its body returns.
constexpr int kCannotDropRights = 99;
constexpr int kKilled = 100; // plus the signal's number

// Runs `body` in a child as an unprivileged user: as user and group
// "nobody" (with `groups` as its supplementary groups) when the test runs as
// the superuser, else as the test's own user. Its exit code, kKilled plus
// the signal that ended it, or kCannotDropRights.
template <class Body> int runUnprivileged(Body body, const std::vector<gid_t>& groups = {})
{
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (geteuid() == 0 &&
            (setgroups(groups.size(), groups.data()) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
            _exit(kCannotDropRights);
        _exit(body());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return -1;
    if (WIFSIGNALED(status))
        return kKilled + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Hands a path to the unprivileged user when the test runs as the superuser.
bool giveToNobody(const std::string& path)
{
    return geteuid() != 0 || chown(path.c_str(), kNobody, kNobody) == 0;
}

// A document whose "which" entry tells the saves apart; `padding` blanks
// make it longer.
std::string numberedDocument(int which, size_t padding = 0)
{
    XMLwrapper xml;
    xml.putint("which", which);
    xml.putstring("padding", std::string(padding, 'p').c_str());
    return xml.savestring();
}

// The "which" entry of the file, -1 when it does not load.
int whichDocument(const std::string& path)
{
    XMLwrapper in;
    if (in.loadfile(path.c_str()) != 0)
        return -1;
    return in.getint("which", -2, -100, 100);
}

// The Part's plain write needs only the file's own permission: a writable
// file in a folder the user cannot write is saved in place, the same file,
// and no temporary file can be left behind.
TEST(XMLwrapperFiles, SaveIntoReadOnlyFolderWritesInPlace)
{
    TempFolder folder;
    const std::string path = folder.path + "keep.mvi";
    ASSERT_EQ(XMLwrapper::writefile(path.c_str(), 3, numberedDocument(1)), 0);
    ASSERT_TRUE(giveToNobody(folder.path) && giveToNobody(path));
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    ASSERT_EQ(chmod(folder.path.c_str(), 0555), 0);
    for (const int level : {3, 0, 9}) {
        SCOPED_TRACE(level);
        const int result = runUnprivileged([&] {
            return XMLwrapper::writefile(path.c_str(), level, numberedDocument(10 + level, 5000)) == 0 ? 0
                                                                                                       : 1;
        });
        if (result == kCannotDropRights)
            GTEST_SKIP() << "cannot give up the superuser's rights here";
        EXPECT_EQ(result, 0) << "the save reports success";
        EXPECT_EQ(whichDocument(path), 10 + level);
        struct stat after {};
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "the same file";
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(countEntries(folder.path), 1) << "nothing beside it";
    }
    // A write that fails part way (a full disk) reports -1 and gives back
    // the old bytes exactly.
    const std::string oldBytes = readBytes(path);
    const int failed = runUnprivileged([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small {};
        small.rlim_cur = small.rlim_max = static_cast<rlim_t>(oldBytes.size() + 4096 + 100);
        if (setrlimit(RLIMIT_FSIZE, &small) != 0)
            return 3;
        return XMLwrapper::writefile(path.c_str(), 0, numberedDocument(8, 20000)) == -1 ? 0 : 1;
    });
    EXPECT_EQ(failed, 0) << "the failed save reports -1";
    EXPECT_TRUE(readBytes(path) == oldBytes) << "the old bytes, nothing after them";
    // A shorter text leaves nothing of the longer one behind it.
    ASSERT_EQ(runUnprivileged([&] { return XMLwrapper::writefile(path.c_str(), 0, numberedDocument(7)); }),
              0);
    EXPECT_EQ(readBytes(path), numberedDocument(7));
    // A new file needs the folder.
    EXPECT_NE(
        runUnprivileged([&] { return XMLwrapper::writefile((folder.path + "new.mvi").c_str(), 3, "x"); }), 0);
    EXPECT_EQ(countEntries(folder.path), 1);
}

// Killed at any write of the in-place road (a file size limit ends the
// saver at the write that passes it), the file still loads as the old
// document, and every later save completes.
TEST(XMLwrapperFiles, InPlaceSaveKilledAtAnyWriteKeepsTheOldDocument)
{
    for (const int level : {3, 0}) {
        SCOPED_TRACE(level);
        TempFolder folder;
        const std::string path = folder.path + "keep.mvi";
        const std::string oldText = numberedDocument(1, 300);
        const std::string newText = numberedDocument(2, 9000);
        ASSERT_EQ(XMLwrapper::writefile(path.c_str(), level, oldText), 0);
        ASSERT_TRUE(giveToNobody(folder.path) && giveToNobody(path));
        ASSERT_EQ(chmod(folder.path.c_str(), 0555), 0);
        const std::string oldBytes = readBytes(path);
        const off_t oldSize = static_cast<off_t>(oldBytes.size());
        const off_t end = 2 * 4096 + static_cast<off_t>(newText.size()) + 4096;
        int killed = 0;
        int saved = 0;
        for (off_t limit = oldSize; limit <= end; limit += limit < oldSize + 8 ? 1 : 331) {
            SCOPED_TRACE(limit);
            // The old file back, as the owner has it.
            ASSERT_EQ(chmod(folder.path.c_str(), 0755), 0);
            ASSERT_EQ(XMLwrapper::writefile(path.c_str(), level, oldText), 0);
            ASSERT_TRUE(giveToNobody(path));
            ASSERT_EQ(chmod(folder.path.c_str(), 0555), 0);
            const int result = runUnprivileged([&] {
                std::signal(SIGXFSZ, SIG_DFL);
                struct rlimit small {};
                small.rlim_cur = small.rlim_max = static_cast<rlim_t>(limit);
                if (setrlimit(RLIMIT_FSIZE, &small) != 0)
                    return 3;
                return XMLwrapper::writefile(path.c_str(), level, newText) == 0 ? 0 : 1;
            });
            if (result == kCannotDropRights)
                GTEST_SKIP() << "cannot give up the superuser's rights here";
            if (result == kKilled + SIGXFSZ) {
                ++killed;
                EXPECT_EQ(whichDocument(path), 1) << "killed part way: the old document";
            } else {
                ASSERT_EQ(result, 0);
                ++saved;
                EXPECT_EQ(whichDocument(path), 2);
            }
            EXPECT_EQ(countEntries(folder.path), 1);
        }
        EXPECT_GT(killed, 5);
        EXPECT_GT(saved, 0);
        // After a kill, a later save completes and leaves exactly the new
        // bytes.
        ASSERT_EQ(runUnprivileged([&] { return XMLwrapper::writefile(path.c_str(), 0, newText); }), 0);
        EXPECT_TRUE(readBytes(path) == newText);
    }
}

// The set-user-id and set-group-id bits stay where the saver may set them:
// writing clears them, so they are set again once the text is written.
TEST(XMLwrapperFiles, SaveKeepsSetIdBits)
{
    for (const mode_t mode : {04755, 02755, 06750, 04644}) {
        for (const bool readOnlyFolder : {false, true}) {
            SCOPED_TRACE(std::to_string(mode) + (readOnlyFolder ? " read-only folder" : ""));
            TempFolder folder;
            const std::string path = folder.path + "tool.mvi";
            ASSERT_EQ(XMLwrapper::writefile(path.c_str(), 3, numberedDocument(1)), 0);
            ASSERT_TRUE(giveToNobody(folder.path) && giveToNobody(path));
            ASSERT_EQ(chmod(path.c_str(), mode), 0);
            if (readOnlyFolder) {
                ASSERT_EQ(chmod(folder.path.c_str(), 0555), 0);
            }
            const int result =
                runUnprivileged([&] { return XMLwrapper::writefile(path.c_str(), 3, numberedDocument(2)); });
            if (result == kCannotDropRights)
                GTEST_SKIP() << "cannot give up the superuser's rights here";
            EXPECT_EQ(result, 0);
            EXPECT_EQ(whichDocument(path), 2);
            struct stat info {};
            ASSERT_EQ(stat(path.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, mode);
        }
    }
}

// A member of the file's group may write it, but cannot give a new file
// away: the save then writes in place, and the file stays its owner's.
TEST(XMLwrapperFiles, GroupMembersSaveKeepsTheOwner)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs a second user to own the file";
    constexpr uid_t kOwner = 1;
    constexpr gid_t kGroup = 4242;
    TempFolder folder;
    ASSERT_EQ(chmod(folder.path.c_str(), 0777), 0);
    const std::string path = folder.path + "shared.mvi";
    ASSERT_EQ(XMLwrapper::writefile(path.c_str(), 3, numberedDocument(1)), 0);
    ASSERT_EQ(chown(path.c_str(), kOwner, kGroup), 0);
    ASSERT_EQ(chmod(path.c_str(), 0664), 0);
    const int result = runUnprivileged(
        [&] { return XMLwrapper::writefile(path.c_str(), 3, numberedDocument(2)); }, {kGroup});
    if (result == kCannotDropRights)
        GTEST_SKIP() << "cannot give up the superuser's rights here";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(whichDocument(path), 2);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kOwner);
    EXPECT_EQ(info.st_gid, kGroup);
    EXPECT_EQ(info.st_mode & 07777, 0664u);
    EXPECT_EQ(countEntries(folder.path), 1);
}

// ------------------------------------------------- saves respect the target

// What a save does to the file it replaces: a link stays a link and its
// target gets the text, the mode (and owner where we may set it) stay.
TEST(XMLwrapperFiles, SaveWritesThroughLinksAndKeepsTheTarget)
{
    struct Case {
        const char* what;
        const char* link;   // the name the save is given
        const char* target; // the link's text; "" for no link
    };
    // A leading "@" stands for the test's folder, whose name is known only at run time; it is
    // replaced below to make an absolute link.
    const Case cases[] = {
        {"plain file", "song.mvi", ""},
        {"absolute link", "song.mvi", "@real/song.mvi"},
        {"relative link", "song.mvi", "real/song.mvi"},
        {"link to a link", "song.mvi", "hop.mvi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        ASSERT_EQ(mkdir((folder.path + "real").c_str(), 0755), 0);
        // Made in every case, also for the plain file, so the count at the end of the loop is 1
        // throughout.
        const std::string real = folder.path + "real/song.mvi";
        writeBytes(real, "old content");
        // Differs from the 0644 that a new file usually gets, so a save that did not carry the
        // mode over would be noticed.
        ASSERT_EQ(chmod(real.c_str(), 0640), 0);
        const std::string name = folder.path + c.link;
        std::string linktext = c.target;
        if (!linktext.empty() && linktext[0] == '@')
            linktext = folder.path + linktext.substr(1);
        // Here song.mvi points to hop.mvi, and that one to real/song.mvi, so the save has to
        // follow two links.
        if (linktext == "hop.mvi") {
            ASSERT_EQ(symlink("real/song.mvi", (folder.path + "hop.mvi").c_str()), 0);
        }
        const bool linked = !linktext.empty();
        if (linked) {
            ASSERT_EQ(symlink(linktext.c_str(), name.c_str()), 0);
        }
        // The file that has to receive the text: the one behind the link, or the name itself if
        // there is none.
        const std::string file = linked ? real : name;
        if (!linked) {
            writeBytes(file, "old content");
            ASSERT_EQ(chmod(file.c_str(), 0640), 0);
        }
        // Owned by another user, as a shared bank may be: a superuser's save
        // must not make it the superuser's.
        const bool chowned = geteuid() == 0 && chown(file.c_str(), 65534, 65534) == 0;

        XMLwrapper xml;
        writeSample(xml);
        ASSERT_EQ(xml.savefile(name.c_str()), 0);

        struct stat info {};
        // lstat looks at the name itself; stat further down follows the link to the file that
        // holds the text.
        ASSERT_EQ(lstat(name.c_str(), &info), 0);
        EXPECT_EQ(S_ISLNK(info.st_mode), linked) << "the link stays a link";
        XMLwrapper in;
        ASSERT_EQ(in.loadfile(file.c_str()), 0) << "the file behind the name holds the new text";
        EXPECT_EQ(readSample(in), kSampleSummary);
        ASSERT_EQ(stat(file.c_str(), &info), 0);
        // The mask keeps the permission bits and drops the file type.
        EXPECT_EQ(info.st_mode & 07777, 0640u);
        if (chowned) {
            EXPECT_EQ(info.st_uid, 65534u);
            EXPECT_EQ(info.st_gid, 65534u);
        }
        EXPECT_EQ(countEntries(folder.path + "real"), 1) << "no temporary file is left beside it";
    }
}

// A file without write permission is refused, as a plain write refuses it;
// the superuser's plain write passes every permission, and so does its save
// (the file keeps its mode).
TEST(XMLwrapperFiles, SaveRefusesAReadOnlyFile)
{
    for (const mode_t mode : {0444, 0400, 0044}) {
        SCOPED_TRACE(mode);
        TempFolder folder;
        const std::string path = folder.path + "keep.mvi";
        writeBytes(path, "old content");
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        const std::string link = folder.path + "link.mvi";
        ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
        ASSERT_TRUE(giveToNobody(folder.path) && giveToNobody(path));
        for (const std::string& name : {path, link}) {
            const int result = runUnprivileged([&] {
                XMLwrapper xml;
                writeSample(xml);
                return xml.savefile(name.c_str()) == -1 ? 0 : 1;
            });
            if (result == kCannotDropRights)
                GTEST_SKIP() << "cannot give up the superuser's rights here";
            EXPECT_EQ(result, 0) << "refused";
            EXPECT_TRUE(readBytes(path) == "old content") << "the old file is intact";
            struct stat info {};
            ASSERT_EQ(lstat(link.c_str(), &info), 0);
            EXPECT_TRUE(S_ISLNK(info.st_mode));
        }
        EXPECT_EQ(countEntries(folder.path), 2);
        if (geteuid() == 0) {
            XMLwrapper xml;
            writeSample(xml);
            EXPECT_EQ(xml.savefile(link.c_str()), 0) << "the superuser writes it, as a plain write does";
            XMLwrapper in;
            ASSERT_EQ(in.loadfile(path.c_str()), 0);
            EXPECT_EQ(readSample(in), kSampleSummary);
            struct stat info {};
            ASSERT_EQ(stat(path.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, mode);
            EXPECT_EQ(info.st_uid, kNobody);
        }
    }
}

void setAge(const std::string& path, int seconds)
{
    // The first entry is the access time and the second the modification time; both are moved back
    // by the same number of seconds.
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    // Not following links matters for the entry that is a link: the link itself has to look old,
    // not the file it points to.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

bool exists(const std::string& path)
{
    struct stat info {};
    // lstat sees the link itself, so a link whose target is gone still counts as existing.
    return lstat(path.c_str(), &info) == 0;
}

// A save killed part way leaves its hidden temporary file; the next save in
// that folder removes such leftovers, and nothing else.
TEST(XMLwrapperFiles, NextSaveRemovesStaleTemporaryFilesOfOurOwn)
{
    TempFolder folder;
    TempFolder elsewhere;
    const std::string victim = elsewhere.path + "precious.mvi";
    writeBytes(victim, "precious");
    // One name in the folder before the save, and whether it must still be there afterwards.
    struct Entry {
        const char* name;
        int age;   // seconds
        bool link; // a link to `victim` instead of a file
        bool stays;
    };
    // To be removed, a name must consist of .mrvsave-, a number, a dash, a number and .tmp with
    // nothing after it, and it must also be old. The near misses each break one part of this rule.
    const Entry entries[] = {
        {".mrvsave-4242-7.tmp", 3600, false, false},
        {".mrvsave-1-0.tmp", 86400, false, false},
        // Young: another save may be writing it right now.
        {".mrvsave-4243-8.tmp", 0, false, true},
        // Not our naming.
        {".mrvsave-x-8.tmp", 3600, false, true},
        {".mrvsave-12-8.tmp.mvi", 3600, false, true},
        {"mrvsave-12-8.tmp", 3600, false, true},
        {".mrvsave-12-8", 3600, false, true},
        {"song.mvi", 3600, false, true},
        // Our naming, but a link: it goes, what it points at stays.
        {".mrvsave-4244-9.tmp", 3600, true, false},
    };
    for (const Entry& e : entries) {
        const std::string path = folder.path + e.name;
        if (e.link) {
            ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
        } else {
            writeBytes(path, "half written");
        }
        // Set after the file is written, since writing would make it look new again.
        setAge(path, e.age);
    }
    // Name and age both fit, so what protects this entry is that it is a folder.
    ASSERT_EQ(mkdir((folder.path + ".mrvsave-5-5.tmp").c_str(), 0755), 0);
    setAge(folder.path + ".mrvsave-5-5.tmp", 3600);

    XMLwrapper xml;
    writeSample(xml);
    // A normal save; the clean-up happens as part of it.
    ASSERT_EQ(xml.savefile((folder.path + "new.mvi").c_str()), 0);
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(exists(folder.path + e.name), e.stays);
    }
    EXPECT_TRUE(exists(folder.path + ".mrvsave-5-5.tmp")) << "a folder is never ours";
    // Removing the link must not touch the file behind it, which lies in another folder.
    EXPECT_EQ(readBytes(victim), "precious");
    EXPECT_TRUE(exists(folder.path + "new.mvi"));
}

// ---------------------------------------------------------------- readers

class XMLwrapperReaders : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // A document with the awkward cases the readers have to settle: numbers out of range, text
        // in place of numbers, names that occur twice or in two kinds of element, and ids that
        // look alike. Its version 2.7 differs from the 1.1 that new documents get, so the version
        // fields must come from the text.
        static const char* const document = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE Morvantelis-data>
<Morvantelis-data version-major="2" version-minor="7">
<par name="volume" value="300"/>
<par name="negative" value="-5"/>
<par name="letters" value="abc"/>
<par name="blanks" value="  42"/>
<par name="trailing" value="12abc"/>
<par name="huge" value="4294967297"/>
<par name="hugeneg" value="-4294967297"/>
<par name="novalue"/>
<par name="twice" value="1"/>
<par name="twice" value="2"/>
<par name="flag" value="yes"/>
<par_bool name="Yes" value="Yes"/>
<par_bool name="y" value="y"/>
<par_bool name="one" value="1"/>
<par_bool name="true" value="true"/>
<par_bool name="empty" value=""/>
<par_real name="half" value="0.5"/>
<par_real name="exp" value=" -1.5e2"/>
<par_real name="junk" value="x1"/>
<par_real name="nan" value="nan"/>
<par_real name="inf" value="-inf"/>
<par_real name="overflow" value="1e999"/>
<par_real name="volume" value="0.25"/>
<string name="text">a &amp; b</string>
<string name="empty"></string>
<string name="long">0123456789</string>
<PART id="05"/>
<PART id=" 5"/>
<PART id="5"><par name="which" value="3"/></PART>
<PART id="5"><par name="which" value="4"/></PART>
<BRANCH><par name="which" value="1"/></BRANCH>
<BRANCH><par name="which" value="2"/></BRANCH>
</Morvantelis-data>
)";
        ASSERT_TRUE(xml.loadstring(document));
    }
    XMLwrapper xml;
};

TEST_F(XMLwrapperReaders, Integers)
{
    struct Case {
        const char* name;
        int defaultValue, min, max, expected;
    };
    // A missing entry gives the default as it is, even the 200 outside the range. A value that is
    // present is limited: 4294967297 would be 1 if it were cut to 32 bits, but gives the maximum.
    // Text without a leading number reads as 0, not as the default.
    const Case cases[] = {
        {"volume", 96, 0, 127, 127},   {"negative", 96, 0, 127, 0},      {"letters", 96, 0, 127, 0},
        {"missing", 96, 0, 127, 96},   {"missing", 200, 0, 127, 200},    {"novalue", 200, 0, 127, 200},
        {"blanks", 0, 0, 127, 42},     {"trailing", 0, 0, 127, 12},      {"huge", 0, 0, 127, 127},
        {"hugeneg", 0, -10, 127, -10}, {"huge", 0, 0, INT_MAX, INT_MAX}, {"twice", 0, 0, 127, 1},
        {"flag", 9, 0, 127, 0},        {"half", 9, 0, 127, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(xml.getint(c.name, c.defaultValue, c.min, c.max), c.expected);
    }
    EXPECT_EQ(xml.getint127("volume", 96), 127);
    EXPECT_EQ(xml.version_major, 2);
    EXPECT_EQ(xml.version_minor, 7);
}

TEST_F(XMLwrapperReaders, Booleans)
{
    struct Case {
        const char* name;
        bool defaultValue, expected;
    };
    // "flag" is a "par", not a "par_bool": not found.
    const Case cases[] = {{"Yes", false, true},  {"y", false, true},     {"one", true, false},
                          {"true", true, false}, {"empty", true, false}, {"missing", true, true},
                          {"flag", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(xml.getbool(c.name, c.defaultValue), c.expected);
    }
}

TEST_F(XMLwrapperReaders, Reals)
{
    struct Case {
        const char* name;
        float defaultValue, expected;
    };
    // Infinite, overflowing and NaN values give the default, while text that is no number gives 0.
    // "volume" finds the par_real entry 0.25 and not the par entry of the same name.
    const Case cases[] = {{"half", 9, 0.5f},    {"exp", 9, -150.0f}, {"junk", 9, 0.0f},
                          {"nan", 9, 9.0f},     {"inf", 9, 9.0f},    {"overflow", 9, 9.0f},
                          {"missing", 9, 9.0f}, {"volume", 9, 0.25f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(xml.getreal(c.name, c.defaultValue), c.expected);
    }
    // -150 is raised to the lower limit of -100; the next line lowers 0.5 to an upper limit of
    // 0.25.
    EXPECT_EQ(xml.getrealrange("exp", 0, -100, 100), -100.0f);
    EXPECT_EQ(xml.getrealrange("half", 0, 0, 0.25f), 0.25f);
    EXPECT_EQ(xml.getrealrange("half", 0, 0, 1), 0.5f);
}

TEST_F(XMLwrapperReaders, Strings)
{
    char buffer[8];
    // Filled with x so that a missing end marker would show in the comparison.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_TRUE(xml.getstring("text", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "a & b");
    EXPECT_TRUE(xml.getstring("long", buffer, sizeof buffer));
    // Eight bytes hold seven characters and the end marker, so the text is cut but the call still
    // succeeds.
    EXPECT_STREQ(buffer, "0123456");
    EXPECT_TRUE(xml.getstring("empty", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "");
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_FALSE(xml.getstring("missing", buffer, sizeof buffer));
    // A failed search empties the buffer, so the caller does not go on with the text of an earlier
    // read.
    EXPECT_STREQ(buffer, "");
    EXPECT_FALSE(xml.getstring("volume", buffer, sizeof buffer)) << "a par is not a string";
}

TEST_F(XMLwrapperReaders, BranchesMatchFirstAndIdsAsText)
{
    // Ids are compared as text: the first two PART elements hold 05 and 5 after a blank, and
    // neither matches.
    ASSERT_TRUE(xml.enterid("PART", 5));
    EXPECT_EQ(xml.getint127("which", 0), 3) << "\"05\" and \" 5\" are not 5; the first \"5\" wins";
    xml.leave();
    EXPECT_FALSE(xml.enterid("PART", 6));
    EXPECT_FALSE(xml.enter("NOWHERE"));
    // A failed enter pushes nothing: reads stay in the root.
    EXPECT_EQ(xml.getint127("volume", 0), 127);
    // Of two branches with the same name the first is entered, which holds 1.
    ASSERT_TRUE(xml.enter("BRANCH"));
    EXPECT_EQ(xml.getint127("which", 0), 1);
    EXPECT_EQ(xml.getint127("volume", 96), 96) << "searches look at direct children only";
    xml.leave();
    EXPECT_EQ(xml.getint127("volume", 0), 127);
}

TEST(XMLwrapperStack, HoldsAtMost99Levels)
{
    XMLwrapper xml;
    testing::internal::CaptureStdout();
    for (int i = 0; i < 99; ++i)
        xml.openbranch("L");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "root plus 98 branches fill 99 slots";
    // Captured separately, so that the message is tied to the hundredth openbranch; the 99 before
    // it print nothing.
    testing::internal::CaptureStdout();
    xml.openbranch("L");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "BUG!: XMLwrapper::push() - full parentstack\n");
}

TEST(XMLwrapperStack, UnderflowReportsAndFallsBackToTheRoot)
{
    XMLwrapper xml;
    testing::internal::CaptureStdout();
    xml.openbranch("A");
    xml.closebranch();
    // One branch was opened, so this second close finds the stack empty. It reports that and
    // leaves the document usable.
    xml.closebranch();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "BUG!: XMLwrapper::pop() - empty parentstack\n");
    xml.putint("after", 1); // lands in the root
    EXPECT_NE(xml.savestring().find("<A/>\n<par name=\"after\" value=\"1\"/>\n</Morvantelis-data>\n"),
              std::string::npos);

    XMLwrapper in;
    ASSERT_TRUE(in.loadstring("<Morvantelis-data><par name=\"v\" value=\"3\"/></Morvantelis-data>"));
    in.leave(); // the root, pushed by the load
    testing::internal::CaptureStdout();
    // The stack is empty now, so this reports a pop. The read after it reports a peek and then
    // searches the root, where it finds 3.
    in.leave();
    EXPECT_EQ(in.getint127("v", 0), 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "BUG!: XMLwrapper::pop() - empty parentstack\n"
                                                      "BUG!: XMLwrapper::peek() - empty parentstack\n");
}

TEST(XMLwrapperLocale, NumbersIgnoreTheProcessLocale)
{
    const char* found = nullptr;
    // Takes the first installed locale that writes numbers with a decimal comma. The setting
    // applies to the whole process, so every way out of the test must undo it.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE", "nl_NL.UTF-8"}) {
        if (std::setlocale(LC_ALL, name) != nullptr) {
            found = name;
            break;
        }
    }
    // Without an installed one, compile German into a private folder.
    TempFolder folder;
    const char* oldLocpath = std::getenv("LOCPATH");
    // A copy, because the pointer from getenv may no longer be valid after the setenv below.
    const std::string savedLocpath = oldLocpath != nullptr ? oldLocpath : "";
    if (found == nullptr && access("/usr/bin/localedef", X_OK) == 0 &&
        access("/usr/share/i18n/locales/de_DE", R_OK) == 0) {
        // The name contains a slash, so localedef writes the compiled locale to that folder and
        // does not need rights to the system's archive.
        const std::string command =
            "/usr/bin/localedef -i de_DE -f UTF-8 '" + folder.path + "de_DE.UTF-8' >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0) {
            setenv("LOCPATH", folder.path.c_str(), 1);
            if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr)
                found = "de_DE.UTF-8";
        }
    }
    // Returns to the "C" locale, in which a program starts, and to the old LOCPATH, which is
    // removed if it was not set before.
    auto restore = [&] {
        std::setlocale(LC_ALL, "C");
        if (oldLocpath != nullptr)
            setenv("LOCPATH", savedLocpath.c_str(), 1);
        else
            unsetenv("LOCPATH");
    };
    if (found == nullptr) {
        // Must come before the skip, which returns from the test.
        restore();
        GTEST_SKIP() << "no locale with a decimal comma is available";
    }
    char probe[16];
    // Proves that the comma is really in use; without it the checks below would pass even if the
    // class followed the locale.
    std::snprintf(probe, sizeof probe, "%g", 1.25);
    EXPECT_STREQ(probe, "1,25") << "the locale is in effect";
    XMLwrapper out;
    out.putreal("r", 1.25f);
    out.putint("i", -1234567);
    const std::string text = out.savestring();
    XMLwrapper in;
    // The results are collected first and checked after the restore, because a failing ASSERT
    // returns at once and would leave the locale switched for later tests.
    const bool loaded = in.loadstring(text.c_str());
    const float r = in.getreal("r", 0);
    // The full int range, so that the value is not limited on the way back.
    const int i = in.getint("i", 0, INT_MIN, INT_MAX);
    restore();
    EXPECT_NE(text.find("value=\"1.25\""), std::string::npos);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(r, 1.25f);
    EXPECT_EQ(i, -1234567);
}
