/*
 * Tests a single amplitude envelope through its three steps: LoadEnvelope parses a block,
 * UpdateEnvelope converts it to a new minimum level, GetText writes it out. The block text holds
 * no minimum of its own, so the tests set minDB between loading and converting. Expected texts are
 * built line by line with headLines and written, which lets whole blocks be compared. Refused
 * blocks are checked by a part of loadError, and a refused conversion by the envelope staying
 * unchanged.
 */
#include "converter/Envelope.h"
#include "converter/Math.h"

#include "ConverterTestFiles.h"

#include <gtest/gtest.h>

using namespace mrvconv;
using convtest::BlockSpec;
using convtest::pluginBlock;

namespace {

// Uses EXPECT_TRUE because the fatal checks need a function returning void. After a failed load
// the test still goes on with the envelope it gets.
Envelope loaded(const std::string& text)
{
    Envelope envelope;
    EXPECT_TRUE(envelope.LoadEnvelope(text)) << envelope.loadError() << "\n" << text;
    return envelope;
}

// The block the writer gives, for comparing whole texts.
std::string written(const std::vector<std::string>& lines)
{
    std::string text;
    // CR LF goes between lines and not after the last, so the callers add the closing tag with its
    // own CR LF in front.
    for (const std::string& line : lines)
        text += (text.empty() ? "" : "\r\n") + line;
    return text;
}

// The fixed values are the defaults of BlockSpec, so the lines fit a block made from a spec that
// changes only the parameters given here. Unlike in pluginBlock the lines have no indent.
std::vector<std::string> headLines(const char* freeMode, int points, int rdt, int sval,
                                   const char* linear = "no")
{
    return {"<AMPLITUDE_ENVELOPE>",
            std::string("<par_bool name=\"free_mode\" value=\"") + freeMode + "\"/>",
            "<par name=\"env_points\" value=\"" + std::to_string(points) + "\"/>",
            "<par name=\"env_sustain\" value=\"2\"/>",
            "<par name=\"env_stretch\" value=\"0\"/>",
            "<par_bool name=\"forced_release\" value=\"yes\"/>",
            std::string("<par_bool name=\"linear_envelope\" value=\"") + linear + "\"/>",
            "<par name=\"A_dt\" value=\"0\"/>",
            "<par name=\"D_dt\" value=\"40\"/>",
            "<par name=\"R_dt\" value=\"" + std::to_string(rdt) + "\"/>",
            "<par name=\"A_val\" value=\"64\"/>",
            "<par name=\"D_val\" value=\"64\"/>",
            "<par name=\"S_val\" value=\"" + std::to_string(sval) + "\"/>",
            "<par name=\"R_val\" value=\"64\"/>"};
}

} // namespace

TEST(EnvelopeTest, SustainAndReleaseFollowTheNewMinimum)
{
    struct Case {
        const char* name;
        int sval, rdt;
        double oldDB, newDB;
        // The sustain keeps its dB value: dB = old·(1 - s/127), new s = 127·(1 - dB/new). The
        // release time is multiplied by (dB - new)/(dB - old), but by no more than 1.5·new/old.
        int expectedS, expectedR;
    } cases[] = {
        // -19.84 dB becomes 101.8; release factor min(3.75, 3.98) = 3.75: 794.9 ms -> 2981 ms.
        {"mid sustain", 64, 67, -40, -100, 102, 87},
        // At the minimum the release factor is the capped 3.75.
        {"sustain at the minimum", 0, 67, -40, -100, 76, 87},
        // 0 dB keeps 127; factor (0 + 100)/(0 + 40) = 2.5: 794.9 ms -> 1987 ms.
        {"full sustain", 127, 67, -40, -100, 127, 81},
        // Factor 1.5·80/40 = 3 on the longest time: 144, above 127 and kept so.
        {"longest release tripled", 0, 127, -40, -80, 64, 144},
        {"no release time", 64, 0, -40, -100, 102, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlockSpec spec;
        spec.sval = c.sval;
        spec.rdt = c.rdt;
        Envelope envelope = loaded(pluginBlock(spec));
        // Has to be set before UpdateEnvelope, which reads the old levels against it.
        envelope.minDB = c.oldDB;
        // The return value counts levels that fell below the new minimum. None can when the range
        // grows.
        EXPECT_EQ(0, envelope.UpdateEnvelope(c.newDB));
        EXPECT_EQ(c.expectedS, envelope.Sval_midi);
        EXPECT_EQ(c.expectedR, envelope.Rdt_midi);
        EXPECT_EQ(c.newDB, envelope.minDB);
        EXPECT_EQ(written(headLines("no", 4, c.expectedR, c.expectedS)) + "\r\n</AMPLITUDE_ENVELOPE>",
                  envelope.GetText());
    }
}

TEST(EnvelopeTest, LinearEnvelopeIsWrittenBackWithItsOwnValues)
{
    BlockSpec spec;
    spec.linear = true;
    spec.sval = 64;
    spec.rdt = 67;
    Envelope envelope = loaded(pluginBlock(spec));
    envelope.minDB = -40;
    EXPECT_EQ(0, envelope.UpdateEnvelope(-100));
    // The minimum stays as well, not only the values: a linear envelope is passed over as a whole
    // and no error is raised.
    EXPECT_EQ(-40, envelope.minDB);
    EXPECT_EQ(written(headLines("no", 4, 67, 64, "yes")) + "\r\n</AMPLITUDE_ENVELOPE>", envelope.GetText());
}

TEST(EnvelopeTest, NonFreeBlockIsWrittenWithoutItsPoints)
{
    BlockSpec spec;
    spec.pointValues = {{0, 0}, {10, 127}, {40, 64}, {67, 0}};
    Envelope envelope = loaded(pluginBlock(spec));
    // The points are still read, up to env_points of them; only the writer leaves them out.
    EXPECT_EQ(127, envelope.points[1].val);
    EXPECT_EQ(written(headLines("no", 4, 67, 64)) + "\r\n</AMPLITUDE_ENVELOPE>", envelope.GetText());
}

TEST(EnvelopeTest, FreePointsConvertTheirLevelsOnly)
{
    Envelope envelope = loaded(Envelope::SelfTest());
    envelope.minDB = -40;
    // For example 48 is -40·(1 - 48/127) = -24.88 dB, and 127·(1 - 0.2488) = 95.4 rounds to 95.
    EXPECT_EQ(0, envelope.UpdateEnvelope(-100));
    // Levels 0, 48, 127, 46 against -40 dB become 76.2, 95.4, 127, 94.6 against -100 dB.
    const int dts[] = {0, 33, 66, 70};
    const int vals[] = {76, 95, 127, 95};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(dts[i], envelope.points[i].dt);
        EXPECT_EQ(vals[i], envelope.points[i].val);
    }
    EXPECT_EQ(0, envelope.Adt_midi);
    EXPECT_EQ(40, envelope.Ddt_midi);
    // The sustain of the sample is 127, so the release factor is 2.5, and 81 is also what the full
    // sustain case above expects. The dt values of the points are not stretched.
    EXPECT_EQ(81, envelope.Rdt_midi);
}

TEST(EnvelopeTest, SelfTestReadsAndWritesBackTheSameBlock)
{
    const std::string sample = Envelope::SelfTest();
    const Envelope envelope = loaded(sample);
    EXPECT_TRUE(envelope.FreeMode);
    EXPECT_EQ(4, envelope.nPoints);
    // The sample carries two more characters after its closing tag, which GetText does not write.
    EXPECT_EQ(sample.substr(0, sample.size() - 2), envelope.GetText());
}

TEST(EnvelopeTest, EitherAttributeOrderReadsTheSame)
{
    BlockSpec spec;
    spec.freeMode = true;
    spec.points = 2;
    spec.sval = 99;
    spec.rdt = 12;
    spec.pointValues = {{0, 5}, {20, 110}};
    const std::string usual = pluginBlock(spec);
    std::string swapped = usual;
    // <par name="K" value="V"/> -> <par value="V" name="K"/> for every element.
    std::size_t at = swapped.find(" name=\"");
    // Each round swaps one element in place. The replacement is as long as what it replaces, so
    // valueEnd still marks the end of the pair. 7 and 8 are the lengths of the two search strings
    // with their leading space and opening quote. POINT tags have an id and no name, so they are
    // not touched.
    while (at != std::string::npos) {
        const std::size_t keyEnd = swapped.find('"', at + 7);
        const std::size_t valueStart = swapped.find(" value=\"", keyEnd);
        const std::size_t valueEnd = swapped.find('"', valueStart + 8);
        const std::string name = swapped.substr(at, keyEnd + 1 - at);
        const std::string value = swapped.substr(valueStart, valueEnd + 1 - valueStart);
        swapped.replace(at, valueEnd + 1 - at, value + name);
        at = swapped.find(" name=\"", valueEnd + 1);
    }
    // Proves that the swap took place; without it the comparison below could pass on two equal
    // texts.
    ASSERT_NE(std::string::npos, swapped.find("<par value=\"99\" name=\"S_val\"/>"));
    ASSERT_NE(std::string::npos, swapped.find("<par_bool value=\"yes\" name=\"free_mode\"/>"));
    EXPECT_EQ(loaded(usual).GetText(), loaded(swapped).GetText());
    EXPECT_EQ(110, loaded(swapped).points[1].val);
}

TEST(EnvelopeTest, MalformedBlocksAreRefusedWithTheirReason)
{
    // Changes the first occurrence only. A pattern that is missing fails the test, since an
    // unchanged block would load and hide the mistake in the case.
    auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        EXPECT_NE(std::string::npos, at) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    BlockSpec free;
    free.freeMode = true;
    free.points = 2;
    free.pointValues = {{0, 5}, {20, 110}};
    const std::string freeBlock = pluginBlock(free);
    const std::string plain = pluginBlock(BlockSpec{});
    BlockSpec nonFreeNoPoints;
    // With env_points 0 no POINT is expected, so the one written stands where the closing tag
    // should be. With matching numbers a non-free block may hold points, as
    // NonFreeBlockIsWrittenWithoutItsPoints shows.
    nonFreeNoPoints.points = 0;
    nonFreeNoPoints.pointValues = {{0, 1}};
    BlockSpec tooManyPoints;
    tooManyPoints.freeMode = true;
    // Ids run from 0 to 51 here, while the last accepted id is 50.
    tooManyPoints.points = 52;
    for (int i = 0; i < 52; ++i)
        tooManyPoints.pointValues.push_back({1, 1});

    struct Case {
        const char* name;
        std::string text;
        const char* reason;
    } cases[] = {
        {"another section", replaced(plain, "<AMPLITUDE_ENVELOPE>", "<FILTER_ENVELOPE>"),
         "Envelope section does not begin with <AMPLITUDE_ENVELOPE>"},
        {"A_val under another name", replaced(plain, "\"A_val\"", "\"A_value\""), "expected \"A_val\""},
        {"an unusable tag in the fixed order",
         replaced(plain, "<par name=\"D_dt\" value=\"40\"/>", "<comment/>"), "XML parsing error"},
        {"an empty value", replaced(plain, "value=\"67\"", "value=\"\""), "XML parsing error"},
        {"stray element before the end",
         replaced(plain, "</AMPLITUDE_ENVELOPE>", "<extra/></AMPLITUDE_ENVELOPE>"),
         "Block doesn't end with </AMPLITUDE_ENVELOPE>."},
        {"block cut short", plain.substr(0, plain.find("<par name=\"S_val\"")), "ends too early"},
        {"unclosed tag",
         replaced(plain, "<par name=\"R_val\" value=\"64\"/>", "<par name=\"R_val\" value=\"64\""),
         "XML parsing error"},
        {"point ids out of order", replaced(freeBlock, "<POINT id=\"1\">", "<POINT id=\"2\">"),
         "expected \"POINT id=\"1\"\""},
        {"point without its closing", replaced(freeBlock, "</POINT>", ""), "expected \"/POINT\""},
        {"a further point after the last",
         replaced(freeBlock, "</AMPLITUDE_ENVELOPE>", "<POINT id=\"0\"></POINT></AMPLITUDE_ENVELOPE>"),
         "Block doesn't end with"},
        {"points beyond the table", pluginBlock(tooManyPoints), "beyond the last point id 50"},
        {"a point where a non-free block has none", pluginBlock(nonFreeNoPoints), "Block doesn't end with"},
        {"value beyond a byte", replaced(plain, "value=\"67\"", "value=\"300\""), "does not fit 0..255"},
        {"negative value", replaced(plain, "value=\"67\"", "value=\"-1\""), "does not fit 0..255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Envelope envelope;
        EXPECT_FALSE(envelope.LoadEnvelope(c.text));
        // Only a part of the message is compared, so its other wording may change freely.
        EXPECT_NE(std::string::npos, envelope.loadError().find(c.reason)) << envelope.loadError();
    }
}

TEST(EnvelopeTest, OpeningTagAndBooleansFollowTheirOwnCaseRules)
{
    std::string text = pluginBlock(BlockSpec{});
    text.replace(0, 20, "<amplitude_envelope>");
    Envelope envelope = loaded(text);
    EXPECT_TRUE(envelope.ForcedRelease);

    BlockSpec spec;
    spec.forced = true;
    std::string upper = pluginBlock(spec);
    // free_mode and linear_envelope are "no" by default, so the first "yes" found is that of
    // forced_release. "YES" is no error; it simply reads as false.
    upper.replace(upper.find("value=\"yes\""), 11, "value=\"YES\"");
    EXPECT_FALSE(loaded(upper).ForcedRelease);
}

TEST(EnvelopeTest, LevelsBelowTheNewMinimumBecomeZeroAndAreCounted)
{
    // Converting to a higher minimum than the block's own: -100 dB to -40 dB.
    Envelope envelope = loaded(Envelope::SelfTest());
    envelope.minDB = -100;
    // Against -100 dB the level 48 is about -62 dB and 46 about -64 dB, both below -40, and 0 is
    // the old minimum itself. A level of 0 counts as well, though its number does not change.
    EXPECT_EQ(3, envelope.UpdateEnvelope(-40)); // points 0, 1 and 3; the sustain of 127 stays 127
    EXPECT_EQ(127, envelope.Sval_midi);
    EXPECT_EQ(0, envelope.points[0].val);
    EXPECT_EQ(0, envelope.points[1].val);
    EXPECT_EQ(127, envelope.points[2].val);
    EXPECT_EQ(0, envelope.points[3].val);
}

TEST(EnvelopeTest, FailedConversionLeavesTheEnvelopeAsItWas)
{
    Envelope envelope = loaded(Envelope::SelfTest());
    // Lies beyond the last point id of 50, so the conversion has to throw. Values and minDB must
    // be unchanged then, so nothing may be stored before the conversion is sure to succeed.
    envelope.nPoints = 60;
    envelope.minDB = -40;
    const std::string before = envelope.GetText();
    EXPECT_THROW(envelope.UpdateEnvelope(-100), ConversionError);
    EXPECT_EQ(before, envelope.GetText());
    EXPECT_EQ(-40, envelope.minDB);
}
