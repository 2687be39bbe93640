// Recorder: file preparation without replacing what exists, the wait for the
// first note, pause, the 16-bit stereo data and the 44-byte header written
// when recording stops or the recorder goes away, and the audio thread
// feeding it while the user interface stops and starts files.

#include "engine/core/Recorder.h"

#include "engine/core/CellLock.h"
#include "engine/core/globals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A file that cannot be opened gives an empty vector, which the size checks of the callers then
// report.
std::vector<unsigned char> readall(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Puts the bytes together lowest first, as the header stores them. There is no bounds check: the
// caller must know that four bytes follow.
uint32_t u32(const std::vector<unsigned char>& b, size_t at)
{
    // The top byte is made unsigned before the shift, because a byte of 0x80 or more shifted by 24
    // does not fit an int.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | ((uint32_t)b[at + 3] << 24);
}
unsigned u16(const std::vector<unsigned char>& b, size_t at)
{
    return b[at] | (b[at + 1] << 8);
}
int16_t s16(const std::vector<unsigned char>& b, size_t at)
{
    // The cast restores the sign: the bytes 01 80 give 0x8001, which becomes -32767.
    return (int16_t)u16(b, at);
}

class RecorderTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Rate and block size are globals of the whole test program, so they are saved here and
        // put back in TearDown.
        savedrate = synth_sample_rate;
        savedsize = synth_buffer_size;
        synth_sample_rate = 48000;
        synth_buffer_size = kN;
        // mkdtemp writes the final name into this array, so it has to be writable memory and not a
        // pointer to a literal.
        char pattern[] = "/tmp/mrv-recorder-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        std::string cmd = "rm -rf '" + dir + "'";
        (void)std::system(cmd.c_str());
        synth_sample_rate = savedrate;
        synth_buffer_size = savedsize;
    }
    std::string path(const char* name) const { return dir + "/" + name; }

    // Checks the header against the frame count and the file's size.
    static void expectheader(const std::vector<unsigned char>& b, uint32_t frames, uint32_t rate)
    {
        // Comes first and returns on failure, so that the fixed offsets read below lie inside the
        // data.
        ASSERT_EQ(b.size(), 44u + 4u * frames);
        EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
        // This size leaves out the first 8 bytes of the file. For 64 frames it is 256 + 36 = 292
        // in a file of 300 bytes.
        EXPECT_EQ(u32(b, 4), frames * 4 + 36);
        EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(u32(b, 16), 16u);
        EXPECT_EQ(u16(b, 20), 1u);
        EXPECT_EQ(u16(b, 22), 2u);
        EXPECT_EQ(u32(b, 24), rate);
        // A frame is two channels of two bytes, so 48000 frames a second make 192000 bytes.
        EXPECT_EQ(u32(b, 28), rate * 4);
        EXPECT_EQ(u16(b, 32), 4u);
        EXPECT_EQ(u16(b, 34), 16u);
        EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
        EXPECT_EQ(u32(b, 40), frames * 4);
    }

    // Frames per block. SetUp makes it the global block size, and the tests feed the recorder
    // mostly in this unit.
    static constexpr int kN = 64;
    std::string dir;
    int savedrate = 0, savedsize = 0;
};

TEST_F(RecorderTest, PrepareCreatesAPlaceholderAndNeverReplacesWithoutOverwrite)
{
    Recorder rec;
    const std::string file = path("take.wav");
    ASSERT_EQ(rec.preparefile(file.c_str(), false), Recorder::ready);
    EXPECT_EQ(rec.getstatus(), Recorder::prepared);
    // The header's place is filled with 44 zero bytes first; the real values can be written only
    // when the number of frames is known.
    EXPECT_EQ(readall(file), std::vector<unsigned char>(44, 0));
    rec.stop();

    {
        // The braces close the stream, so the bytes are on disk before the recorder looks at the
        // file.
        std::ofstream(path("keep.wav"), std::ios::binary) << "precious";
    }
    Recorder other;
    EXPECT_EQ(other.preparefile(path("keep.wav").c_str(), false), Recorder::exists);
    EXPECT_EQ(other.getstatus(), Recorder::idle);
    EXPECT_FALSE(other.isopen());
    const std::vector<unsigned char> kept = readall(path("keep.wav"));
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "precious");

    EXPECT_EQ(other.preparefile(path("keep.wav").c_str(), true), Recorder::ready);
    EXPECT_EQ(readall(path("keep.wav")).size(), 44u); // truncated, then the placeholder
    other.stop();
}

TEST_F(RecorderTest, PrepareFailures)
{
    mkdir(path("folder").c_str(), 0755);
    // The ways to fail: a parent folder that does not exist, with and without overwriting, a
    // folder in place of the file, and an empty name.
    const struct {
        std::string file;
        bool overwrite;
    } cases[] = {
        {path("missing/take.wav"), false},
        {path("missing/take.wav"), true},
        {path("folder"), true},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + (c.overwrite ? " overwrite" : ""));
        Recorder rec;
        EXPECT_EQ(rec.preparefile(c.file.c_str(), c.overwrite), Recorder::failed);
        EXPECT_EQ(rec.getstatus(), Recorder::idle);
        EXPECT_FALSE(rec.isopen());
    }
    Recorder rec;
    EXPECT_EQ(rec.preparefile(nullptr, false), Recorder::failed);
}

// A prepare that fails (the file exists and may not be replaced, or cannot
// be made) leaves the recording that was open going: same status, same
// file, nothing lost. One that succeeds finishes the old file first.
TEST_F(RecorderTest, FailedPrepareKeepsTheOpenRecording)
{
    {
        // Written once for all six rounds; each of them checks that it is still intact.
        std::ofstream(path("keep.wav"), std::ios::binary) << "precious";
    }
    std::vector<float> left(kN, 0.25f), right(kN, -0.25f);
    const struct {
        std::string file;
        bool overwrite;
        int result;
    } cases[] = {
        {path("keep.wav"), false, Recorder::exists},
        {path("missing/take.wav"), false, Recorder::failed},
        {path("missing/take.wav"), true, Recorder::failed},
    };
    // A prepared recorder has written no frames, an armed one has already taken a block, and both
    // must survive the failed call.
    for (const Recorder::Status status : {Recorder::prepared, Recorder::armed}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.file + (c.overwrite ? " overwrite" : "") + " status " + std::to_string(status));
            const std::string take = path("take.wav");
            // Removes the take of the round before, which would otherwise make the prepare below
            // answer that the file exists.
            std::remove(take.c_str());
            Recorder rec;
            ASSERT_EQ(rec.preparefile(take.c_str(), false), Recorder::ready);
            // The status stays armed while blocks are being written, so armed covers both the wait
            // for a note and the recording itself.
            if (status == Recorder::armed) {
                rec.start();
                rec.notearrived();
                rec.feed(left.data(), right.data(), kN);
            }
            const uint32_t before = rec.frameswritten();
            EXPECT_EQ(rec.preparefile(c.file.c_str(), c.overwrite), c.result);
            EXPECT_EQ(rec.getstatus(), status);
            EXPECT_TRUE(rec.isopen());
            EXPECT_EQ(rec.frameswritten(), before);
            // Shows that the old recording still runs: the armed one grows to two blocks, while
            // the merely prepared one ignores the data and ends with none.
            rec.feed(left.data(), right.data(), kN);
            ASSERT_TRUE(rec.stop());
            expectheader(readall(take), status == Recorder::armed ? 2 * kN : 0, 48000);
            const std::vector<unsigned char> kept = readall(path("keep.wav"));
            EXPECT_EQ(std::string(kept.begin(), kept.end()), "precious");
        }
    }
}

TEST_F(RecorderTest, PreparingAnotherFileFinishesTheOpenOne)
{
    std::vector<float> left(kN, 0.5f), right(kN, 0.5f);
    Recorder rec;
    ASSERT_EQ(rec.preparefile(path("one.wav").c_str(), false), Recorder::ready);
    rec.start();
    rec.notearrived();
    rec.feed(left.data(), right.data(), kN);
    // The successful prepare finishes one.wav with its real header, then counts frames from 0 for
    // the new file.
    ASSERT_EQ(rec.preparefile(path("two.wav").c_str(), false), Recorder::ready);
    EXPECT_EQ(rec.getstatus(), Recorder::prepared);
    EXPECT_EQ(rec.frameswritten(), 0u);
    expectheader(readall(path("one.wav")), kN, 48000);
    // The open file itself, replaced: the old take is finished, then the
    // file starts again.
    rec.start();
    rec.notearrived();
    rec.feed(left.data(), right.data(), kN);
    ASSERT_EQ(rec.preparefile(path("two.wav").c_str(), true), Recorder::ready);
    // The block just recorded is gone: the file is back to its empty header, and as it is not
    // started again it ends with 0 frames.
    EXPECT_EQ(readall(path("two.wav")), std::vector<unsigned char>(44, 0));
    ASSERT_TRUE(rec.stop());
    expectheader(readall(path("two.wav")), 0, 48000);
}

TEST_F(RecorderTest, RecordingStartsAtTheFirstNoteAndHoldsTheClippedOutput)
{
    Recorder rec;
    const std::string file = path("phrase.wav");
    ASSERT_EQ(rec.preparefile(file.c_str(), false), Recorder::ready);

    // A block spanning the range, beyond it and a NaN; fed in uneven pieces
    // larger and smaller than the recorder's block.
    const int frames = 3 * kN + 7;
    std::vector<float> l(frames), r(frames);
    for (int i = 0; i < frames; ++i) {
        // The left channel swings to 1.5 and so gets clipped in places, while the right one climbs
        // from -0.75 to just under 0.75 and stays in range.
        l[i] = std::sin(i * 0.1f) * 1.5f;
        r[i] = -0.75f + 1.5f * i / frames;
    }
    l[5] = NAN;
    r[6] = -3.0f;
    l[7] = 1.0f;
    r[7] = -1.0f;

    rec.notearrived(); // prepared, not armed: no trigger
    rec.start();
    // This block is dropped and not kept for later: after the note, the file has to begin with
    // l[0] and r[0] from the next call.
    rec.feed(l.data(), r.data(), kN); // armed, but no note yet
    EXPECT_EQ(rec.frameswritten(), 0u);
    rec.notearrived();
    // The pieces are 131 and 68 frames, one larger and one smaller than the block of 64, and
    // together make the 199.
    rec.feed(l.data(), r.data(), 2 * kN + 3);
    rec.feed(l.data() + 2 * kN + 3, r.data() + 2 * kN + 3, kN + 4);
    EXPECT_EQ(rec.frameswritten(), (uint32_t)frames);
    EXPECT_TRUE(rec.stop());
    EXPECT_EQ(rec.getstatus(), Recorder::idle);
    EXPECT_FALSE(rec.isopen());

    const std::vector<unsigned char> b = readall(file);
    expectheader(b, frames, 48000);
    // The conversion the file must show: NaN becomes silence, the rest is limited to -1..1, scaled
    // by 32767 and rounded. For example, -3 becomes -1 and then -32767.
    auto expected = [](float x) -> int {
        if (std::isnan(x))
            return 0;
        x = std::fmax(-1.0f, std::fmin(1.0f, x));
        return (int)std::lrint(x * 32767.0);
    };
    // Stops at the first wrong frame, so that one fault does not print hundreds of failures.
    for (int i = 0; i < frames && !HasFailure(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s16(b, 44 + 4 * i), expected(l[i]));
        EXPECT_EQ(s16(b, 46 + 4 * i), expected(r[i]));
    }
    EXPECT_EQ(s16(b, 44 + 4 * 7), 32767);
    // Both ends use the same scale, so -1 gives -32767 and the value -32768 does not occur.
    EXPECT_EQ(s16(b, 46 + 4 * 7), -32767);
}

TEST_F(RecorderTest, PauseStopsWritingAndResumingWaitsForTheNextNote)
{
    Recorder rec;
    ASSERT_EQ(rec.preparefile(path("pause.wav").c_str(), false), Recorder::ready);
    std::vector<float> l(kN, 0.5f), r(kN, -0.5f);
    rec.start();
    rec.notearrived();
    rec.feed(l.data(), r.data(), kN);
    // Pausing makes the recorder idle but keeps the file open, so a later start goes on in the
    // same file.
    rec.pause();
    EXPECT_EQ(rec.getstatus(), Recorder::idle);
    EXPECT_TRUE(rec.isopen());
    rec.feed(l.data(), r.data(), kN);
    rec.notearrived(); // not armed: ignored
    rec.start();
    // Armed again but still without a note, so the count stays at one block.
    rec.feed(l.data(), r.data(), kN);
    EXPECT_EQ(rec.frameswritten(), (uint32_t)kN);
    rec.notearrived();
    rec.feed(l.data(), r.data(), kN);
    EXPECT_EQ(rec.frameswritten(), (uint32_t)(2 * kN));
    rec.stop();
    expectheader(readall(path("pause.wav")), 2 * kN, 48000);
}

TEST_F(RecorderTest, OpenFilesAreFinishedWhenReplacedOrDestroyed)
{
    std::vector<float> l(kN, 0.25f), r(kN, 0.25f);
    {
        // The recorder lives in this inner scope so that its destructor has finished second.wav
        // before the files are read below.
        Recorder rec;
        ASSERT_EQ(rec.preparefile(path("first.wav").c_str(), false), Recorder::ready);
        rec.start();
        rec.notearrived();
        rec.feed(l.data(), r.data(), kN);
        // A second file while the first is open: the first is finished.
        ASSERT_EQ(rec.preparefile(path("second.wav").c_str(), false), Recorder::ready);
        EXPECT_EQ(rec.getstatus(), Recorder::prepared);
        EXPECT_EQ(rec.frameswritten(), 0u);
        rec.start();
        rec.feed(l.data(), r.data(), kN); // a new arming waits for a new note
        rec.notearrived();
        rec.feed(l.data(), r.data(), kN);
        rec.feed(l.data(), r.data(), kN);
    } // destroyed while recording
    expectheader(readall(path("first.wav")), kN, 48000);
    // Two blocks, not three: the one fed before the note arrived is left out.
    expectheader(readall(path("second.wav")), 2 * kN, 48000);

    {
        Recorder rec; // prepared and never armed: still a valid, empty file
        ASSERT_EQ(rec.preparefile(path("empty.wav").c_str(), false), Recorder::ready);
    }
    expectheader(readall(path("empty.wav")), 0, 48000);

    Recorder idle;
    EXPECT_TRUE(idle.stop()); // nothing open: nothing to do
    idle.start();             // and nothing to arm
    EXPECT_EQ(idle.getstatus(), Recorder::idle);
}

TEST_F(RecorderTest, AudioThreadFeedsWhileFilesAreStoppedAndStarted)
{
    std::mutex cell;
    // The recorder is given the same mutex that the audio thread holds while it feeds.
    Recorder rec(&cell);
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<float> l(kN, 0.1f), r(kN, -0.1f);
        while (!done.load()) {
            // The audio side tries the lock and skips the block if it is taken; it does not wait
            // for the thread that handles files.
            CellLock block(&cell, std::try_to_lock);
            if (block.owns())
                rec.feed(l.data(), r.data(), kN);
        }
    });

    constexpr int kFiles = 20;
    for (int i = 0; i < kFiles; ++i) {
        // A new name for each round, because the prepare below may not replace a file.
        const std::string file = path(("take" + std::to_string(i) + ".wav").c_str());
        ASSERT_EQ(rec.preparefile(file.c_str(), false), Recorder::ready);
        rec.start();
        rec.notearrived();
        // Leaves the audio thread time to feed some blocks. How many varies from run to run, so
        // the checks below take the frame count from the file size.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Files 0, 3, 6 and so on are paused before the stop, the others are stopped while
        // recording; both ways must finish the file.
        if (i % 3 == 0)
            rec.pause();
        ASSERT_TRUE(rec.stop());
    }
    done.store(true);
    // The thread uses rec and cell by reference, so it has to end before they go out of scope.
    audio.join();

    // Every file is whole: its header describes exactly the frames it holds.
    for (int i = 0; i < kFiles; ++i) {
        SCOPED_TRACE(i);
        const std::vector<unsigned char> b = readall(path(("take" + std::to_string(i) + ".wav").c_str()));
        ASSERT_GE(b.size(), 44u);
        // Data arrives in blocks of 64 * 4 = 256 bytes, so a remainder would mean that a block was
        // cut by a stop.
        ASSERT_EQ((b.size() - 44) % (4 * kN), 0u);
        expectheader(b, (uint32_t)((b.size() - 44) / 4), 48000);
    }
}

} // namespace
