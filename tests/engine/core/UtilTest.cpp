/*
 * Checks pure conversions against tables of hand-worked values, and the helpers with state by
 * driving that state directly. Two kinds of state outlive a single test: the random generator,
 * which starts at state 1 in a fresh thread, and the global buffer sizes and pointers. Tests that
 * depend on either first bring it to a known point, through a new thread, a seed or a free, and
 * the buffer test restores the sizes it changes.
 */
#include "engine/core/Util.h"

#include "engine/core/globals.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

TEST(UtilTest, DetunecentsByType)
{
    struct Case {
        const char* name;
        unsigned char type;
        unsigned short coarse, fine;
        float cents;
    };
    // Coarse holds the octave from bit 10 up and the step in the low 10 bits. Both wrap to
    // negative: octave 8 reads as -8, so 8192 gives -8 * 1200 = -9600, and step 513 reads as 513 -
    // 1024 = -511, while 512 stays positive. Fine is centred on 8192, which adds nothing.
    const Case cases[] = {
        {"octave bits 8 are -8 octaves", 1, 8192, 8192, -9600.0f},
        {"raw type 0 with nothing set", 0, 0, 8192, 0.0f},
        {"L35 fine at the top", 1, 0, 16383, 35.0f * 8191.0f / 8192.0f},
        {"L10 step 1023 is -1", 2, 1023, 8192, -10.0f},
        {"L10 step 512 stays positive", 2, 512, 8192, 5120.0f},
        {"L10 step 513 wraps to -511", 2, 513, 8192, -5110.0f},
        {"E1200 fifth minus full fine", 4, 1, 0, 701.95500087f - 4095.0f * 0.29304029304029305f},
        {"E100 full negative fine", 3, 0, 0, -99.9f},
        {"E100 step and octave 7", 3, (7 << 10) | 2, 8192, 7 * 1200.0f + 200.0f},
        {"unknown type acts as L35", 9, 3, 8192, 150.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(detunecents(c.type, c.coarse, c.fine), c.cents, 1e-3);
    }
}

TEST(UtilTest, VelocitycurveShapes)
{
    struct Case {
        float velocity;
        unsigned char sensing;
        float expected;
    };
    // The expected exponent is 8^((64 - sensing) / 64): 8 at sensing 0, 1 at 64. Two rows leave
    // that curve: sensing 127 gives full level even for velocity 0, and 0.995 at sensing 0 gives
    // 1, where the power alone would give about 0.961.
    const Case cases[] = {
        {0.5f, 64, 0.5f},
        {0.5f, 0, std::pow(0.5f, 8.0f)},
        {0.995f, 0, 1.0f},
        {0.0f, 127, 1.0f},
        {0.5f, 126, std::pow(0.5f, std::pow(8.0f, -62.0f / 64.0f))},
        {0.0f, 64, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "velocity " << c.velocity << " sensing " << int(c.sensing));
        EXPECT_NEAR(velocitycurve(c.velocity, c.sensing), c.expected, 1e-6);
    }
}

// From a fresh thread (state 1) the draws are 41, 18467, 6334 over 32768.
TEST(UtilTest, RandunitFromStateOne)
{
    // A new thread has its own generator state, so draws made by earlier tests cannot shift the
    // expected sequence.
    std::thread([] {
        EXPECT_DOUBLE_EQ(randunit(), 41.0 / 32768.0);
        EXPECT_DOUBLE_EQ(randunit(), 18467.0 / 32768.0);
        EXPECT_DOUBLE_EQ(randunit(), 6334.0 / 32768.0);
    }).join();
    mrv::seedRandom(1);
    for (int i = 0; i < 100000; ++i) {
        const double r = randunit();
        // ASSERT ends the test at the first bad draw instead of reporting up to 100000 of them.
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
    }
}

TEST(UtilTest, PathexistsForFileFolderAndMissing)
{
    const std::string folder = testing::TempDir();
    const std::string file = folder + "/utiltest_exists.txt";
    std::FILE* f = std::fopen(file.c_str(), "w");
    // Must stop here on failure, since fclose on a null pointer is undefined.
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(pathexists(file));
    EXPECT_TRUE(pathexists(folder.c_str()));
    std::remove(file.c_str());
    EXPECT_FALSE(pathexists(file));
    // The cast settles the argument's type; a bare nullptr could also convert to std::string,
    // which must not be built from null.
    EXPECT_FALSE(pathexists(static_cast<const char*>(nullptr)));
}

// The buffers are made once, sized from the settings, the noise drawn in
// index order; freeing clears the pointers and a new make starts afresh.
TEST(UtilTest, ProcessBuffersMadeOnceFreedOnce)
{
    // Allocation keeps buffers that already exist, so any left over must go before the small sizes
    // below can take effect.
    freeprocessbuffers();
    const int savedBuffer = synth_buffer_size, savedOscil = synth_oscil_size;
    synth_buffer_size = 16;
    synth_oscil_size = 64;
    std::thread([] {
        allocprocessbuffers();
        // Rewinds to the state the allocation started from, so the loop replays the same draws.
        // The first, 41, gives (41 / 32768 - 0.5) * 1e-16, about -4.99e-17.
        mrv::seedRandom(1);
        for (int i = 0; i < 16; ++i) {
            const double r = mrv::random();
            EXPECT_FLOAT_EQ(denormal_noise[i], static_cast<float>((r / 32768.0 - 0.5) * 1e-16)) << i;
        }
    }).join();
    ASSERT_NE(oscil_scratch, nullptr);
    ASSERT_NE(oscil_scratch_spectrum.sine, nullptr);
    // The spectrum has half as many entries as the oscillator size, 64 / 2 = 32, and starts
    // zeroed.
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(oscil_scratch_spectrum.cosine[i], 0.0f);
    oscil_scratch[63] = 5.0f; // the sanitizer build checks the size

    float* const noise = denormal_noise;
    float* const scratch = oscil_scratch;
    allocprocessbuffers();
    EXPECT_EQ(denormal_noise, noise);
    EXPECT_EQ(oscil_scratch, scratch);

    freeprocessbuffers();
    EXPECT_EQ(denormal_noise, nullptr);
    EXPECT_EQ(oscil_scratch, nullptr);
    EXPECT_EQ(oscil_scratch_spectrum.cosine, nullptr);
    // A second free in a row must do nothing, as the pointers are already null.
    freeprocessbuffers();
    synth_buffer_size = savedBuffer;
    synth_oscil_size = savedOscil;
}

// A cut name must not end in part of a character: the writer would store the
// stray lead byte as a Latin-1 letter and the name would change on every save.
TEST(UtilTest, Utf8cutEndsAtACharacterStart)
{
    struct Case {
        const char* name;
        const char* text;
        size_t limit;
        size_t expected;
    };
    // Limits and results count bytes. With two 3-byte characters, limit 5 falls inside the second,
    // which starts at byte 3, so 3 bytes stay. Bytes that form no valid, complete sequence count
    // as one character each, so a cut may fall right after them.
    const Case cases[] = {
        {"ASCII cut anywhere", "abcdef", 4, 4},
        {"shorter than the limit", "ab", 10, 2},
        {"exactly the limit", "abcd", 4, 4},
        {"limit 0", "abc", 0, 0},
        {"after a whole 3-byte character", "\xE6\x97\xA5\xE6\x9C\xAC", 3, 3},
        {"inside a 3-byte character, one byte in", "\xE6\x97\xA5\xE6\x9C\xAC", 4, 3},
        {"inside a 3-byte character, two bytes in", "\xE6\x97\xA5\xE6\x9C\xAC", 5, 3},
        {"both characters", "\xE6\x97\xA5\xE6\x9C\xAC", 6, 6},
        {"inside a 2-byte character", "caf\xC3\xA9", 4, 3},
        {"inside a 4-byte character", "a\xF0\x9F\x8E\xB5", 4, 1},
        {"a 4-byte character one byte short", "a\xF0\x9F\x8E\xB5", 2, 1},
        {"Latin-1 lead byte is a character of its own", "caf\xE9s", 4, 4},
        {"stray continuation bytes are characters", "\xB0\xB0\xB0\xB0", 2, 2},
        {"overlong form is not a sequence", "a\xC0\xAF", 2, 2},
        {"a lead byte cut off by the text's end", "ab\xE6\x97", 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8cut(c.text, c.limit), c.expected);
        char buffer[16];
        // The filler exposes a missing terminator: the string read back would then run on into the
        // x bytes.
        std::memset(buffer, 'x', sizeof buffer);
        // The size passed includes the terminator, so limit + 1 leaves room for exactly limit
        // bytes of text.
        copyutf8(buffer, c.limit + 1, c.text);
        EXPECT_EQ(std::string(buffer), std::string(c.text, c.expected));
    }
    char buffer[4] = {'x', 'x', 'x', 'x'};
    copyutf8(buffer, sizeof buffer, nullptr);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(utf8cut(nullptr, 5), 0u);
}
