/*
 * Checks the legato crossfade of SynthNote by rendering a constant signal, so each output sample
 * equals the gain applied to it. A test builds one or two notes, calls legatorestart, renders
 * enough blocks for the fades to finish, then compares the samples and the recorded restart
 * frequencies. Sample rate and block size are globals shared by the notes and the helper, and the
 * fixture sets them before a test body runs.
 */
#include "engine/notes/SynthNote.h"

#include "engine/core/globals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A note that plays a constant 1 on both channels, so the legato gains show
// directly in its output, and records every restart.
class ConstantNote : public SynthNote {
  public:
    ConstantNote(float freq, bool silent) : SynthNote(freq, 1.0f, 0, 69, silent) { ready = true; }
    int renderblock(float* left, float* right) override
    {
        // Refilled on every call because applylegato scales the buffers in place; leftovers would
        // multiply the gains of successive blocks.
        for (int i = 0; i < synth_buffer_size; ++i)
            left[i] = right[i] = 1.0f;
        applylegato(left, right);
        return 1;
    }
    void release() override {}
    bool isfinished() const override { return false; }

    std::vector<float> restarts;

  protected:
    // Reached through the base class, not called by the tests, so the order and number of entries
    // show when the note really changed pitch.
    void legatoreinit(float freq, float, int, int) override { restarts.push_back(freq); }
};

// Renders `blocks` blocks and returns the left channel (the right is checked
// to match).
std::vector<float> play(ConstantNote& note, int blocks)
{
    std::vector<float> out;
    std::vector<float> l(synth_buffer_size), r(synth_buffer_size);
    for (int k = 0; k < blocks; ++k) {
        note.renderblock(l.data(), r.data());
        for (int i = 0; i < synth_buffer_size; ++i) {
            // EXPECT rather than ASSERT, since a fatal assertion needs a function returning void.
            EXPECT_EQ(l[i], r[i]);
            out.push_back(l[i]);
        }
    }
    return out;
}

struct Setting {
    int rate;
    int block;
};

class SynthNoteLegatoTest : public ::testing::TestWithParam<Setting> {
  protected:
    // Notes must be constructed after this, as their fade length follows the sample rate.
    void SetUp() override
    {
        savedRate = synth_sample_rate;
        savedBlock = synth_buffer_size;
        synth_sample_rate = GetParam().rate;
        synth_buffer_size = GetParam().block;
    }
    // The globals outlive the test, so they are put back for whichever test runs next.
    void TearDown() override
    {
        synth_sample_rate = savedRate;
        synth_buffer_size = savedBlock;
    }
    int savedRate = 0, savedBlock = 0;
};

TEST_P(SynthNoteLegatoTest, SoundingNoteFadesOutOverFiveMillisecondsThenMovesInSilence)
{
    ConstantNote note(440.0f, false);
    // The cast truncates: 44100 Hz gives 220.5, hence 220 samples.
    const int fade = static_cast<int>(synth_sample_rate * 0.005f);
    ASSERT_EQ(note.legato_fade_length, fade);

    note.legatorestart(660.0f, 1.0f, 0, 76, true);
    EXPECT_TRUE(note.restarts.empty()) << "the audible note keeps its pitch while it fades";

    // Leaves room for the fade, the catch-up and rounding to whole blocks. With fade 220 and block
    // 256 this is 660 / 256 + 3 = 5 blocks, or 1280 samples.
    const int blocks = 3 * fade / synth_buffer_size + 3;
    const std::vector<float> out = play(note, blocks);
    // Linear fall by 1/fade per sample over fade - 1 samples, then silence.
    for (int i = 0; i < fade - 1; ++i)
        ASSERT_NEAR(out[i], 1.0f - (i + 1.0f) / fade, 1e-4) << "sample " << i;
    for (size_t i = fade - 1; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.0f) << "sample " << i;

    // Once silent it moved by the interval of the line (660^2/440), then to
    // the line's pitch after a catch-up of the fade's length.
    ASSERT_EQ(note.restarts.size(), 2u);
    // 660 * 660 / 440 = 990 Hz, one more step of the same ratio above the new key.
    EXPECT_FLOAT_EQ(note.restarts[0], 660.0f * 660.0f / 440.0f);
    EXPECT_FLOAT_EQ(note.restarts[1], 660.0f);
    EXPECT_TRUE(note.legato_silent);
    EXPECT_EQ(note.legato_state, SynthNote::kLegatoNormal);
}

TEST_P(SynthNoteLegatoTest, SilentTwinRestartsAtOnceAndFadesIn)
{
    ConstantNote twin(440.0f, true);
    const int fade = twin.legato_fade_length;
    EXPECT_EQ(play(twin, 2), std::vector<float>(2 * synth_buffer_size, 0.0f));

    twin.legatorestart(660.0f, 1.0f, 0, 76, true);
    // Checked before any rendering, so the restart must happen inside legatorestart itself.
    ASSERT_EQ(twin.restarts, std::vector<float>{660.0f});

    const std::vector<float> out = play(twin, fade / synth_buffer_size + 3);
    // With fade 220 the ramp runs from 1/220 at sample 0 to 219/220 at sample 218, and is exactly
    // 1 from sample 219.
    for (int i = 0; i < fade - 1; ++i)
        ASSERT_NEAR(out[i], (i + 1.0f) / fade, 1e-4) << "sample " << i;
    for (size_t i = fade - 1; i < out.size(); ++i)
        ASSERT_EQ(out[i], 1.0f) << "sample " << i;
    EXPECT_FALSE(twin.legato_silent);
    EXPECT_EQ(twin.legato_state, SynthNote::kLegatoNormal);
}

TEST_P(SynthNoteLegatoTest, TwoNotesSwapRolesOnEachLegatoKey)
{
    ConstantNote a(440.0f, false), b(440.0f, true);
    // Both notes must be back in the normal state before the next key, so the wait covers the
    // longer path, fade-out plus catch-up.
    const int settle = 3 * a.legato_fade_length / synth_buffer_size + 3;
    const float keys[] = {550.0f, 660.0f, 330.0f};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE("key " + std::to_string(k));
        a.legatorestart(keys[k], 1.0f, 0, 70 + k, true);
        b.legatorestart(keys[k], 1.0f, 0, 70 + k, true);
        const std::vector<float> oa = play(a, settle), ob = play(b, settle);
        // b starts silent, so it takes over on key 0, a on key 1 and b again on key 2.
        ConstantNote& loud = (k % 2 == 0) ? b : a;
        ConstantNote& quiet = (k % 2 == 0) ? a : b;
        const std::vector<float>& ol = (k % 2 == 0) ? ob : oa;
        const std::vector<float>& oq = (k % 2 == 0) ? oa : ob;
        EXPECT_EQ(ol.back(), 1.0f);
        EXPECT_EQ(oq.back(), 0.0f);
        // The pair's sum never exceeds one note, so the change cannot click
        // upwards.
        for (size_t i = 0; i < ol.size(); ++i)
            ASSERT_LE(ol[i] + oq[i], 1.0f + 1e-5) << "sample " << i;
        EXPECT_FLOAT_EQ(loud.restarts.back(), keys[k]);
        // Only the last entry counts, because the fading note also records an intermediate pitch
        // for each key.
        EXPECT_FLOAT_EQ(quiet.restarts.back(), keys[k]);
    }
}

// The blocks cover a fade that ends inside one block (240 of 1000 samples) and one that spans
// several (40 samples in blocks of 16).
INSTANTIATE_TEST_SUITE_P(RatesAndBlocks, SynthNoteLegatoTest,
                         ::testing::Values(Setting{44100, 256}, Setting{44100, 64}, Setting{48000, 1000},
                                           Setting{8000, 16}, Setting{96000, 128}),
                         [](const ::testing::TestParamInfo<Setting>& p) {
                             // Gives names such as 44100Hz_256; test names must be unique, and two
                             // settings share a rate.
                             return std::to_string(p.param.rate) + "Hz_" + std::to_string(p.param.block);
                         });

} // namespace
