/*
 * Checks that octave and coarse detune share one word, coarse in the low ten bits and octave in
 * the four above, and that each reads back signed.
 */
#include "ui/editors/CoarseDetune.h"

#include <gtest/gtest.h>

namespace {

TEST(CoarseDetuneTest, HalvesPackIntoTheWordAndReadBack)
{
    // Negative halves wrap: octave -8 is stored as 8, giving 8 * 1024 = 8192, and coarse -64 as
    // 960, together 9152.
    struct Case {
        int octave, coarse;
        unsigned short word;
    };
    const Case cases[] = {
        {0, 0, 0}, {-1, -1, 16383}, {7, 63, 7231}, {-8, 0, 8192}, {-8, -64, 9152}, {1, -64, 1024 + 960},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "octave " << c.octave << " coarse " << c.coarse);
        unsigned short word = CoarseDetune::setoctave(0, c.octave);
        word = CoarseDetune::setcoarse(word, c.coarse);
        EXPECT_EQ(word, c.word);
        EXPECT_EQ(CoarseDetune::octave(word), c.octave);
        EXPECT_EQ(CoarseDetune::coarse(word), c.coarse);
        // The other order of writing gives the same word.
        EXPECT_EQ(CoarseDetune::setoctave(CoarseDetune::setcoarse(0, c.coarse), c.octave), c.word);
    }
}

TEST(CoarseDetuneTest, WritingOneHalfKeepsTheOtherAndTheOctaveClearsTheTopBits)
{
    // Octave -3 is stored as 13, so the word is 13 * 1024 + 17 = 13329.
    const unsigned short word = CoarseDetune::setcoarse(CoarseDetune::setoctave(0, -3), 17);
    EXPECT_EQ(CoarseDetune::coarse(CoarseDetune::setoctave(word, 5)), 17);
    EXPECT_EQ(CoarseDetune::octave(CoarseDetune::setcoarse(word, -40)), -3);
    // Bits 14 and 15 from a damaged file go with an octave write.
    EXPECT_EQ(CoarseDetune::setoctave(0xC000 | 5, 2), 2 * 1024 + 5);
}

} // namespace
