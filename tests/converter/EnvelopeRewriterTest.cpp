/*
 * Tests the rewriting of whole instrument texts, from a text and two minimum levels in dB to the
 * Result with its new text, count and problems. The inputs come from pluginBlock and
 * instrumentText, whose lines end in LF, while rewritten blocks come back with CR LF, so the two
 * can be told apart. The tests separate three outcomes: a block that is converted, a block that is
 * skipped with a report, and a file that is refused as a whole.
 */
#include "converter/EnvelopeRewriter.h"

#include "ConverterTestFiles.h"

#include <gtest/gtest.h>

using namespace mrvconv;
using convtest::BlockSpec;
using convtest::instrumentText;
using convtest::pluginBlock;

namespace {

// Returns the characters between the quotes after the key, up to the next quote. The block must
// hold S_val with its name before its value.
std::string sustainOf(const std::string& block)
{
    const std::string key = "name=\"S_val\" value=\"";
    const std::size_t at = block.find(key);
    return block.substr(at + key.size(), block.find('"', at + key.size()) - at - key.size());
}

} // namespace

TEST(EnvelopeRewriterTest, EveryBlockIsRewrittenAndTheRestKeepsItsBytes)
{
    BlockSpec a, b, c;
    a.sval = 64;
    b.sval = 0;
    c.sval = 127;
    const std::string blocks[] = {pluginBlock(a), pluginBlock(b), pluginBlock(c)};
    const std::string text = instrumentText({blocks[0], blocks[1], blocks[2]});

    const EnvelopeRewriter::Result result = EnvelopeRewriter::UpdateFileEnvelopes(text, -40, -100);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(3, result.count);
    EXPECT_TRUE(result.problems.empty());

    // Put the original blocks back in place of the new ones: the rest must be
    // the input byte for byte.
    std::string restored = result.text;
    // 64 is -40·(1 - 64/127) = -19.84 dB, which is 127·(1 - 0.1984) = 101.8 against -100 dB. 0 is
    // -40 dB and gives 76.2; 127 is 0 dB and stays.
    const char* expectedSustain[] = {"102", "76", "127"};
    std::size_t from = 0;
    for (int i = 0; i < 3; ++i) {
        const std::size_t open = restored.find("<AMPLITUDE_ENVELOPE>", from);
        // 21 is the length of the closing tag, so the block includes it.
        const std::size_t close = restored.find("</AMPLITUDE_ENVELOPE>", open) + 21;
        const std::string block = restored.substr(open, close - open);
        EXPECT_EQ(expectedSustain[i], sustainOf(block)) << "block " << i;
        EXPECT_EQ(std::count(block.begin(), block.end(), '\n'), 14) << "15 lines";
        for (std::size_t at = block.find('\n'); at != std::string::npos; at = block.find('\n', at + 1))
            EXPECT_EQ('\r', block[at - 1]) << "lines are joined by CR LF";
        EXPECT_NE('\n', block.back());
        restored.replace(open, close - open, blocks[i]);
        // The search goes on behind the block just put back, whose length differs from the new
        // one; otherwise it would be found again.
        from = open + blocks[i].size();
    }
    EXPECT_EQ(text, restored);
}

TEST(EnvelopeRewriterTest, UnreadableBlockStaysAsItWasAndIsReported)
{
    BlockSpec good;
    std::string bad = pluginBlock(good);
    // The new name has the same length, so only the name makes the block unreadable.
    bad.replace(bad.find("\"D_val\""), 7, "\"D_vol\"");
    const std::string text = instrumentText({pluginBlock(good), bad, pluginBlock(good)});

    const EnvelopeRewriter::Result result = EnvelopeRewriter::UpdateFileEnvelopes(text, -40, -100);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(2, result.count);
    EXPECT_NE(std::string::npos, result.text.find(bad));
    ASSERT_EQ(1u, result.problems.size());
    // The line expected in the message is that of the block's opening tag in the input, counted
    // from 1.
    const std::size_t badLine = std::count(text.begin(), text.begin() + text.find(bad), '\n') + 1;
    EXPECT_NE(std::string::npos, result.problems[0].find("line " + std::to_string(badLine) + ":"))
        << result.problems[0];
    EXPECT_NE(std::string::npos, result.problems[0].find("left as it was"));
}

TEST(EnvelopeRewriterTest, BlockWithoutItsClosingTagStopsTheWholeFile)
{
    const std::string text =
        instrumentText({pluginBlock(BlockSpec{})}) + "<AMPLITUDE_ENVELOPE>\n<par_bool name=\"free_mode\"";
    const EnvelopeRewriter::Result result = EnvelopeRewriter::UpdateFileEnvelopes(text, -40, -100);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(0, result.count);
    // The first block is sound, yet it too stays unconverted: the text comes back whole and the
    // count is 0.
    EXPECT_EQ(text, result.text);
    ASSERT_EQ(1u, result.problems.size());
    EXPECT_NE(std::string::npos, result.problems[0].find("no closing"));
}

TEST(EnvelopeRewriterTest, OpeningTagIsFoundInAnyCase)
{
    std::string block = pluginBlock(BlockSpec{});
    block.replace(0, 20, "<Amplitude_Envelope>");
    const EnvelopeRewriter::Result result =
        EnvelopeRewriter::UpdateFileEnvelopes(instrumentText({block}), -40, -100);
    EXPECT_EQ(1, result.count);
    EXPECT_NE(std::string::npos, result.text.find("<AMPLITUDE_ENVELOPE>\r\n"));
}

TEST(EnvelopeRewriterTest, LevelsSetToZeroAreWarnedAboutButWritten)
{
    BlockSpec spec;
    spec.sval = 0;
    const EnvelopeRewriter::Result result =
        EnvelopeRewriter::UpdateFileEnvelopes(instrumentText({pluginBlock(spec)}), -100, -40);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(1, result.count);
    ASSERT_EQ(1u, result.problems.size());
    // S_val 0 means -100 dB here, below -40. A_val and D_val of 64 would be about -49.6 dB and
    // also too low, so a count of 1 shows that a non-free block converts only its sustain level.
    EXPECT_NE(std::string::npos, result.problems[0].find("1 level(s) below the new minimum of -40 dB"));
    EXPECT_NE(std::string::npos, result.text.find("<par name=\"S_val\" value=\"0\"/>"));
}

TEST(EnvelopeRewriterTest, TextWithoutBlocksIsReturnedAsItIs)
{
    // The line ends are mixed on purpose, to show that nothing is normalised when there is no
    // block to convert.
    const std::string text = "<INSTRUMENT>\r\n<FREQUENCY_ENVELOPE>\n</FREQUENCY_ENVELOPE>\r\n</INSTRUMENT>";
    const EnvelopeRewriter::Result result = EnvelopeRewriter::UpdateFileEnvelopes(text, -40, -100);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(0, result.count);
    EXPECT_EQ(text, result.text);
}
