/*
 * Checks the recursive search for instrument files: which names match by extension, and in which
 * order a folder tree is listed. The tree is built for real in a temporary folder, and the
 * expected list is in sorted order, so the order in which the file system returns names must not
 * show in the result.
 */
#include "converter/InstrumentFinder.h"

#include "ConverterTestFiles.h"

#include <gtest/gtest.h>

using namespace mrvconv;

TEST(InstrumentFinderTest, ExtensionsBeginningWithThePrefixInAnyCase)
{
    // Only the text after the last dot counts, and it has to begin with the prefix: h.tar.mvi and
    // d.mvix match, e.mvi.bak does not.
    struct Case {
        const char* name;
        bool found;
    } cases[] = {{"a.mvi", true},      {"B.MVI", true}, {"c.Mvi", true}, {"d.mvix", true},
                 {"e.mvi.bak", false}, {"f.mv", false}, {"mvi", false},  {"g.xmvi", false},
                 {"h.tar.mvi", true},  {".mvi", true},  {"i.", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.found, InstrumentFinder::extensionMatches(c.name, "mvi"));
    }
}

TEST(InstrumentFinderTest, FilesOfAFolderComeBeforeItsSubfoldersAtEveryDepth)
{
    convtest::TempDir root;
    convtest::makeFolder(root / "Pads");
    convtest::makeFolder(root / "Pads/old ones");
    convtest::makeFolder(root / "Strings");
    convtest::makeFolder(root / ".mrvconv-left");
    for (const char* name : {"z.mvi", "a b.MVI", "notes.txt", "Pads/p.mvi", "Pads/old ones/q.mvix",
                             "Pads/old ones/r.xmz", "Strings/s.Mvi", ".mrvconv-left/work.mvi"})
        convtest::writeBytes(root / name, "x");
    // Links to a folder and to a file are both passed over; followed, they would list p.mvi and
    // z.mvi twice.
    ASSERT_EQ(0, symlink((root / "Pads").c_str(), (root / "link").c_str()));
    ASSERT_EQ(0, symlink((root / "z.mvi").c_str(), (root / "link.mvi").c_str()));

    std::vector<std::size_t> progress;
    InstrumentFinder finder([&](std::size_t found) { progress.push_back(found); });
    // The slash added to the root must not appear doubled in the paths found.
    ASSERT_TRUE(finder.FindFiles(root.path() + "/", "mvi"));
    const std::vector<std::string> expected = {root / "a b.MVI", root / "z.mvi", root / "Pads/p.mvi",
                                               root / "Pads/old ones/q.mvix", root / "Strings/s.Mvi"};
    EXPECT_EQ(expected, finder.files());
    // The callback receives the running total, once for each file found.
    EXPECT_EQ((std::vector<std::size_t>{1, 2, 3, 4, 5}), progress);
    EXPECT_TRUE(finder.problems().empty());
}

TEST(InstrumentFinderTest, MissingFolderIsRefused)
{
    convtest::TempDir root;
    InstrumentFinder finder;
    EXPECT_FALSE(finder.FindFiles(root / "missing", "mvi"));
    convtest::writeBytes(root / "file.mvi", "x");
    EXPECT_FALSE(finder.FindFiles(root / "file.mvi", "mvi"));
    EXPECT_TRUE(finder.files().empty());
}
