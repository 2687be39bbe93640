/*
 * Builds standard MIDI files byte by byte in memory, has MidiFile parse them and compares the
 * events, their times in seconds and the error texts. A file is put together in order: header()
 * starts it, then track() appends finished track bodies. formatZero() gives the sound file that
 * the first test parses, the damage test cuts and patches, and the disk test writes out and loads.
 * Expected times are worked out by hand from ticks, division and tempo.
 */
#include "tools/MidiFile.h"

#include "tools/FileBytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

using mrv::host::MidiFile;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes ints so that characters, constants and computed values mix without narrowing errors. Just
// the low 8 bits of a value are kept, so larger ones must be split first.
void append(Bytes& out, std::initializer_list<int> bytes)
{
    for (int b : bytes)
        out.push_back(static_cast<std::uint8_t>(b));
}

// Most significant byte first, as MIDI files need: 480 becomes 00 00 01 E0.
void append32(Bytes& out, std::uint32_t v)
{
    append(out, {int(v >> 24), int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF)});
}

// Gives 14 bytes, an offset the tests below rely on. The high bytes of format and track count are
// fixed at 0, so both must stay below 256. `tracks` is just a claim; the caller has to append that
// many.
Bytes header(int format, int tracks, int division)
{
    Bytes out;
    append(out, {'M', 'T', 'h', 'd'});
    append32(out, 6);
    append(out, {0, format, 0, tracks, (division >> 8) & 0xFF, division & 0xFF});
    return out;
}

// The length is taken from `body`, so the body must be complete, end-of-track event included,
// before this call.
void track(Bytes& out, const Bytes& body)
{
    append(out, {'M', 'T', 'r', 'k'});
    append32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
}

// Format 0, 480 ticks per quarter: note on at 0, a tempo change to 60 bpm
// at tick 480 (0.5 s at the default 120 bpm), note off by running status at
// tick 960 (0.5 s + 1 s), a two-byte pitch bend in between, and a sysex
// that must be skipped. 0x83 0x60 is the variable-length 480.
Bytes formatZero()
{
    Bytes body;
    append(body, {0x00, 0x90, 60, 100});
    // The 3 is the sysex length and counts the closing 0xF7. A parser that misjudged it would read
    // the next delta time from the wrong place.
    append(body, {0x00, 0xF0, 0x03, 0x7E, 0x01, 0xF7});
    append(body, {0x83, 0x60, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}); // 1 000 000 µs per quarter
    append(body, {0x00, 0xE0, 0x00, 0x40});
    append(body, {0x83, 0x60, 0x90, 60, 0}); // note on, velocity 0
    append(body, {0x00, 64, 0});             // running status: a second note on
    append(body, {0x00, 0xFF, 0x2F, 0x00});
    Bytes file = header(0, 1, 480);
    track(file, body);
    return file;
}

} // namespace

TEST(MidiFileTest, FormatZeroWithTempoChangeRunningStatusAndSysex)
{
    MidiFile file;
    std::string error;
    ASSERT_TRUE(MidiFile::parse(formatZero(), file, error)) << error;
    EXPECT_EQ(file.format, 0);
    EXPECT_EQ(file.trackCount, 1);
    // Three note-on messages and the pitch bend. The tempo change, the sysex and the end of track
    // leave no entry, and velocity 0 stays a note on instead of becoming a note off.
    ASSERT_EQ(file.events.size(), 4u);
    EXPECT_DOUBLE_EQ(file.events[0].seconds, 0.0);
    EXPECT_EQ(file.events[0].bytes, (std::array<std::uint8_t, 3>{0x90, 60, 100}));
    EXPECT_DOUBLE_EQ(file.events[1].seconds, 0.5);
    EXPECT_EQ(file.events[1].size, 3);
    EXPECT_EQ(file.events[1].bytes, (std::array<std::uint8_t, 3>{0xE0, 0x00, 0x40}));
    EXPECT_DOUBLE_EQ(file.events[2].seconds, 1.5);
    EXPECT_EQ(file.events[3].bytes, (std::array<std::uint8_t, 3>{0x90, 64, 0}));
    EXPECT_DOUBLE_EQ(file.lengthSeconds, 1.5);
}

// Format 1: the tempo track sets 240 bpm (0.25 s per quarter, 96 ticks);
// two note tracks interleave and are merged in time order, a program change
// keeps its single data byte.
TEST(MidiFileTest, FormatOneMergesTracksUnderTheTempoTrack)
{
    Bytes file = header(1, 3, 96);
    Bytes tempo, a, b;
    append(tempo, {0x00, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90, 0x00, 0xFF, 0x2F, 0x00}); // 250 000 µs
    // 0x60 is 96 ticks, one quarter: the note starts at tick 96 (0.25 s) and ends at tick 192 (0.5
    // s).
    append(a, {0x00, 0xC1, 5, 0x60, 0x91, 60, 90, 0x60, 0x81, 60, 0, 0x00, 0xFF, 0x2F, 0x00});
    // 0x30 is tick 48 (0.125 s). 0x81 0x40 is 1 * 128 + 64 = 192 more, so the note ends at tick
    // 240 (0.625 s), after the other track's last event.
    append(b, {0x30, 0x92, 72, 80, 0x81, 0x40, 0x82, 72, 0, 0x00, 0xFF, 0x2F, 0x00});
    track(file, tempo);
    track(file, a);
    track(file, b);
    // An unknown chunk between tracks is skipped.
    Bytes withJunk(file.begin(), file.begin() + 14);
    // Goes in right behind the 14-byte header. Its length field says 2, the bytes to step over,
    // and it must not count as one of the three tracks.
    append(withJunk, {'X', 'Y', 'Z', 'W', 0, 0, 0, 2, 1, 2});
    withJunk.insert(withJunk.end(), file.begin() + 14, file.end());

    MidiFile parsed;
    std::string error;
    ASSERT_TRUE(MidiFile::parse(withJunk, parsed, error)) << error;
    EXPECT_EQ(parsed.trackCount, 3);
    struct {
        double seconds;
        int status, key;
    } expected[] = {{0.0, 0xC1, 5}, {0.125, 0x92, 72}, {0.25, 0x91, 60}, {0.5, 0x81, 60}, {0.625, 0x82, 72}};
    // Must stop the test on a mismatch, because the loop indexes both lists by the same i.
    ASSERT_EQ(parsed.events.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(parsed.events[i].seconds, expected[i].seconds, 1e-12);
        EXPECT_EQ(parsed.events[i].bytes[0], expected[i].status);
        EXPECT_EQ(parsed.events[i].bytes[1], expected[i].key);
    }
    // Status and one data byte; the third element of `bytes` is not part of the message.
    EXPECT_EQ(parsed.events[0].size, 2);
}

// A negative high byte in the division selects SMPTE time: 0xE7 is 231 - 256 = -25. With 25 * 40 =
// 1000 ticks per second, no tempo enters the sum.
TEST(MidiFileTest, SmpteDivisionCountsRealTime)
{
    // -25 frames per second, 40 ticks per frame: one tick is 1 ms.
    Bytes file = header(0, 1, (0xE7 << 8) | 40);
    Bytes body;
    // 0x87 0x68 is 7 * 128 + 104 = 1000.
    append(body, {0x87, 0x68, 0x90, 60, 100, 0x00, 0xFF, 0x2F, 0x00}); // 1000 ticks
    track(file, body);
    MidiFile parsed;
    std::string error;
    ASSERT_TRUE(MidiFile::parse(file, parsed, error)) << error;
    ASSERT_EQ(parsed.events.size(), 1u);
    EXPECT_NEAR(parsed.events[0].seconds, 1.0, 1e-12);
}

TEST(MidiFileTest, DamagedFilesFailWithAReasonAndChangeNothing)
{
    const Bytes good = formatZero();
    // The good file has 56 bytes: 14 of header, 8 of track header and 34 of body. Without the last
    // 5, the track still claims 34 bytes but has 29; cut to 14, the header promises a track that
    // never comes.
    auto truncated = [&](std::size_t n) { return Bytes(good.begin(), good.begin() + n); };
    auto patched = [&](std::size_t at, std::uint8_t value) {
        Bytes b = good;
        b[at] = value;
        return b;
    };
    Bytes format2 = header(2, 1, 480);
    track(format2, {0x00, 0xFF, 0x2F, 0x00});
    Bytes noStatus = header(0, 1, 480);
    // 60 is a data byte right after the first delta time, so there is no earlier status to carry
    // on.
    track(noStatus, {0x00, 60, 100});
    Bytes longQuantity = header(0, 1, 480);
    // Four bytes with the high bit set ask for a fifth, but a variable-length quantity ends after
    // four at most.
    track(longQuantity, {0x80, 0x80, 0x80, 0x80, 0x00, 0x90, 60, 100});
    Bytes dataByteHigh = header(0, 1, 480);
    // Data bytes must be below 0x80, so the second 0x90 can't be a key.
    track(dataByteHigh, {0x00, 0x90, 0x90, 100});
    Bytes zeroDivision = header(0, 1, 0);
    track(zeroDivision, {0x00, 0xFF, 0x2F, 0x00});

    struct {
        const char* name;
        Bytes bytes;
        const char* reason;
    } cases[] = {
        {"empty", {}, "not a standard MIDI file"},
        {"wrong magic", patched(0, 'X'), "not a standard MIDI file"},
        {"format 2", format2, "format 2"},
        {"zero division", zeroDivision, "division"},
        {"track cut short", truncated(good.size() - 5), "truncated chunk"},
        {"missing track", truncated(14), "holds 0"},
        {"data byte without status", noStatus, "without a status"},
        {"five-byte quantity", longQuantity, "bad delta time"},
        {"status where a data byte belongs", dataByteHigh, "bad channel message"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MidiFile file;
        // A marker that no parsed file would leave here; finding 7 again shows that the failed
        // parse did not touch the caller's object.
        file.format = 7;
        std::string error;
        EXPECT_FALSE(MidiFile::parse(c.bytes, file, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(file.format, 7);
        EXPECT_TRUE(file.events.empty());
    }
}

TEST(MidiFileTest, LoadsAFileFromDisk)
{
    // The process id keeps test programs that run at the same time out of each other's files.
    const std::string path = testing::TempDir() + "mrv-midi-" + std::to_string(getpid()) + ".mid";
    const Bytes bytes = formatZero();
    std::string error;
    ASSERT_TRUE(mrv::host::writeFileBytes(path, bytes.data(), bytes.size(), error)) << error;
    MidiFile file;
    EXPECT_TRUE(MidiFile::load(path, file, error)) << error;
    EXPECT_EQ(file.events.size(), 4u);
    std::remove(path.c_str());
    // The same path now has no file behind it, and the message must say which file was meant.
    EXPECT_FALSE(MidiFile::load(path, file, error));
    EXPECT_NE(error.find(path), std::string::npos);
}
