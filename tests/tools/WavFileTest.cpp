/*
 * Writes WAV data in both sample formats and reads it back, compares a small encoded file byte by
 * byte, and feeds the decoder damaged headers. One generated signal, with extreme samples at its
 * end, serves the round trip. The failure tests also check what must survive: the caller's WavFile
 * when decoding fails, and the old file on disk when writing fails.
 */
#include "tools/WavFile.h"

#include "tools/FileBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <unistd.h>

using mrv::host::WavFile;
using mrv::host::WavSampleFormat;

namespace {

// A stereo ramp from -1 to 1 on the left and its mirror on the right, with
// out-of-range and non-finite samples at the end.
WavFile testSignal()
{
    // 201 ramp frames and two special ones make 203. The test relies on this order: frame count
    // minus 2 is the out-of-range pair, frame count minus 1 the NaN on the left with 0 on the
    // right.
    WavFile wav;
    wav.sampleRate = 48000;
    wav.channels.assign(2, {});
    for (int i = 0; i <= 200; ++i) {
        const float x = -1.0f + i / 100.0f;
        wav.channels[0].push_back(x);
        wav.channels[1].push_back(-x * 0.5f);
    }
    wav.channels[0].push_back(1.5f);
    wav.channels[1].push_back(-3.0f);
    wav.channels[0].push_back(std::numeric_limits<float>::quiet_NaN());
    wav.channels[1].push_back(0.0f);
    return wav;
}

std::string tempPath(const char* name)
{
    // The process id keeps test runs going on at the same time from writing to each other's files.
    return testing::TempDir() + "mrv-" + std::to_string(getpid()) + name;
}

} // namespace

// 16-bit samples are written as x × 32767 and read as s / 32768, so a round
// trip may differ by one step plus the scale difference.
TEST(WavFileTest, RoundTripBothFormats)
{
    const WavFile original = testSignal();
    const std::size_t frames = original.frameCount();
    for (WavSampleFormat format : {WavSampleFormat::pcm16, WavSampleFormat::float32}) {
        const bool isFloat = format == WavSampleFormat::float32;
        SCOPED_TRACE(isFloat ? "float32" : "pcm16");
        const std::string path = tempPath(isFloat ? "-f.wav" : "-i.wav");
        std::string error;
        ASSERT_TRUE(original.write(path, format, error)) << error;
        WavFile back;
        ASSERT_TRUE(WavFile::read(path, back, error)) << error;
        // Removed before the comparisons, because a failing ASSERT below would leave the function
        // and the file behind.
        std::remove(path.c_str());
        EXPECT_EQ(back.sampleRate, 48000);
        ASSERT_EQ(back.channels.size(), 2u);
        ASSERT_EQ(back.frameCount(), frames);
        // The last two frames are left out, as clipping and NaN make them differ by design in 16
        // bits. Float samples must come back exactly, hence the tolerance of 0.
        for (std::size_t c = 0; c < 2; ++c)
            for (std::size_t i = 0; i + 2 < frames; ++i)
                ASSERT_NEAR(back.channels[c][i], original.channels[c][i], isFloat ? 0.0 : 2.0 / 32768)
                    << c << " " << i;
        if (isFloat) {
            EXPECT_EQ(back.channels[1][frames - 2], -3.0f);
            EXPECT_TRUE(std::isnan(back.channels[0][frames - 1]));
        } else {
            // Clipped to full scale; NaN written as silence.
            EXPECT_FLOAT_EQ(back.channels[0][frames - 2], 32767.0f / 32768.0f);
            // Clipping happens before scaling, so -3.0 becomes -1.0 and is stored as -32767, not
            // -32768.
            EXPECT_FLOAT_EQ(back.channels[1][frames - 2], -32767.0f / 32768.0f);
            EXPECT_EQ(back.channels[0][frames - 1], 0.0f);
        }
    }
}

TEST(WavFileTest, PcmHeaderIsTheCanonical44Bytes)
{
    WavFile wav;
    wav.sampleRate = 44100;
    wav.channels = {{0.0f, 0.5f}, {1.0f, -1.0f}};
    std::vector<std::uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(wav.encode(WavSampleFormat::pcm16, bytes, error)) << error;
    // Two frames of two channels at two bytes each give the 8 bytes after the header.
    ASSERT_EQ(bytes.size(), 44u + 8u);
    // Little-endian throughout. The RIFF size is 52 - 8 = 44, the rate 0xAC44 is 44100, and the
    // byte rate 0x2B110 is 44100 × 4 = 176400. The sample 0.5 × 32767 = 16383.5 is rounded up to
    // 16384, stored as 0x00, 0x40.
    const std::uint8_t expected[] = {'R', 'I', 'F', 'F', 44, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                     16, 0, 0, 0, 1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0,
                                     'd', 'a', 't', 'a', 8, 0, 0, 0,
                                     // frames interleaved: 0, 32767, 16384, -32767
                                     0, 0, 0xFF, 0x7F, 0x00, 0x40, 0x01, 0x80};
    EXPECT_EQ(std::memcmp(bytes.data(), expected, sizeof expected), 0);
}

TEST(WavFileTest, UnusableInputFailsWithAReason)
{
    std::vector<std::uint8_t> good;
    std::string error;
    WavFile signal;
    signal.channels = {{0.25f, -0.25f}};
    ASSERT_TRUE(signal.encode(WavSampleFormat::pcm16, good, error));
    // Changes one byte in a copy of a valid file, so a case fails for that byte alone. The offsets
    // follow the 44-byte header: 20 format tag, 22 channel count, 32 block size, 34 bits per
    // sample, 40 data size. A block size of 3 contradicts mono 16-bit, which needs 2, and cutting
    // at 36 ends the file right after the format chunk.
    auto patched = [&](std::size_t at, std::uint8_t value) {
        auto b = good;
        b[at] = value;
        return b;
    };
    struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {"empty", {}, "not a WAV file"},
        {"wrong magic", patched(8, 'X'), "not a WAV file"},
        {"data past the end", patched(40, 200), "truncated chunk"},
        {"12-bit samples", patched(34, 12), "not supported"},
        {"A-law", patched(20, 6), "not supported"},
        {"zero channels", patched(22, 0), "bad channel count"},
        {"block size disagrees", patched(32, 3), "bad channel count"},
        {"no data chunk", std::vector<std::uint8_t>(good.begin(), good.begin() + 36),
         "without format or data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WavFile file;
        // A recognisable value that must still be there after the failed decode.
        file.sampleRate = 1;
        EXPECT_FALSE(WavFile::decode(c.bytes, file, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(file.sampleRate, 1);
    }

    // Channels of different length cannot be interleaved into frames, and a file without channels
    // has nothing to describe; both are refused at encoding.
    WavFile uneven;
    uneven.channels = {{0.0f, 0.0f}, {0.0f}};
    EXPECT_FALSE(uneven.encode(WavSampleFormat::pcm16, good, error));
    WavFile none;
    EXPECT_FALSE(none.encode(WavSampleFormat::float32, good, error));
}

// A write that cannot be completed leaves the file that was there.
TEST(WavFileTest, FailedWriteKeepsTheOldFile)
{
    const std::string path = tempPath("-keep.wav");
    const char old[] = "old contents";
    std::string error;
    ASSERT_TRUE(mrv::host::writeFileBytes(path, old, sizeof old, error)) << error;
    WavFile uneven;
    uneven.channels = {{0.0f, 0.0f}, {0.0f}};
    EXPECT_FALSE(uneven.write(path, WavSampleFormat::pcm16, error));
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(mrv::host::readFileBytes(path, 1024, bytes, error));
    // The count is 13, since sizeof includes the terminating zero of the literal.
    EXPECT_EQ(bytes.size(), sizeof old);
    std::remove(path.c_str());

    EXPECT_FALSE(testSignal().write("/nonexistent/dir/out.wav", WavSampleFormat::pcm16, error));
    EXPECT_NE(error.find("/nonexistent/dir/out.wav"), std::string::npos) << error;
}
