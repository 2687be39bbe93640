/*
 * Checks how text lines for notes, controllers and bends become timed MIDI bytes, and how bad
 * input is refused. The good phrase is compared event by event, while the table of bad lines looks
 * for a fragment of the reason and for an event list of unchanged size. Loading by path is tried
 * on a file that does not exist.
 */
#include "tools/NoteList.h"

#include <gtest/gtest.h>

#include <string>

using mrv::host::NoteList;
using mrv::host::TimedMidiEvent;

TEST(NoteListTest, ParsesNotesControllersAndBends)
{
    const std::string text = "# a phrase\n"
                             "note 0 0.5 57 100\n"
                             "\n"
                             "  note 0.25\t1 64 90 3   # fifth, channel 3\r\n"
                             "cc 0.1 7 127 15\n"
                             "bend 2 -8192\n"
                             "bend 2.5 8191 1\n";
    std::vector<TimedMidiEvent> events;
    std::string error;
    ASSERT_TRUE(NoteList::parse(text, events, error)) << error;
    // One note line gives two events, the note-off at start plus length: 0.25 + 1 puts it at 1.25.
    // Events keep the order of the lines, not of time, so 0.5 stands before 0.25. A bend travels
    // with 8192 added, low seven bits first: -8192 gives 0, 0 and 8191 gives 16383, hence 0x7F,
    // 0x7F.
    struct {
        double seconds;
        std::array<std::uint8_t, 3> bytes;
    } expected[] = {
        {0.0, {0x90, 57, 100}}, {0.5, {0x80, 57, 0}}, {0.25, {0x93, 64, 90}},    {1.25, {0x83, 64, 0}},
        {0.1, {0xBF, 7, 127}},  {2.0, {0xE0, 0, 0}},  {2.5, {0xE1, 0x7F, 0x7F}},
    };
    ASSERT_EQ(events.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(events[i].seconds, expected[i].seconds);
        EXPECT_EQ(events[i].bytes, expected[i].bytes);
    }
}

TEST(NoteListTest, BadLinesNameTheLineAndChangeNothing)
{
    struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"chord 0 1 60 100", "line 1: unknown event"},
        {"note 0 1 128 100", "key must be 0..127"},
        {"note 0 1 60 0", "velocity must be 1..127"},
        {"note 0 1 60 100 16", "channel must be 0..15"},
        {"note -1 1 60 100", "start must be"},
        {"note 0 nan 60 100", "length must be"},
        {"note 0,5 1 60 100", "start must be"},
        {"note 0 1 60", "expected: note"},
        {"note 0 1 60 100 0 0", "expected: note"},
        {"\n\ncc 0 7 128", "line 3: controller and value"},
        {"bend 0 8192", "bend must be"},
        {"note 0 1 60 100x", "velocity must be"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // One event is there beforehand, so a failed parse that cleared or extended the list would
        // show in the size.
        std::vector<TimedMidiEvent> events(1);
        std::string error;
        EXPECT_FALSE(NoteList::parse(c.text, events, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(events.size(), 1u);
    }
}

TEST(NoteListTest, MissingFileFails)
{
    std::vector<TimedMidiEvent> events;
    std::string error;
    EXPECT_FALSE(NoteList::load("/nonexistent/phrase.txt", events, error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}
