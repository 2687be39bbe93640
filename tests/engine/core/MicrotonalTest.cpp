/*
 * Checks how key numbers turn into frequencies and how scales and keyboard maps are read, limited,
 * printed and stored. The usual path is to fill a tuning from text, a Scala file or an XML
 * document, switch the mode on through its public fields, and then compare notefrequency with
 * pitches worked out independently. Success codes differ by layer: the tuning text parsers give
 * -1, since 0 and up can name a bad line, while the file loaders give 0. An unmapped or
 * out-of-range key also gives -1, as a frequency. Input that is refused must leave the tuning as
 * it was, which is checked against a copy taken beforehand.
 */
#include "engine/core/Microtonal.h"

#include "engine/core/XMLwrapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// The fixtures beside this file (found from the source path, which holds
// wherever the test program is built or run).
const std::string kData = [] {
    // The lambda runs once during static initialisation, so the path is ready before a test body
    // uses it.
    const std::string source = __FILE__;
    return source.substr(0, source.find_last_of('/')) + "/data";
}();

// The 5-limit just scale of tuning_just12.scl, degree 1 to the octave.
const double kJust[12] = {16.0 / 15, 9.0 / 8, 6.0 / 5, 5.0 / 4, 4.0 / 3,  45.0 / 32,
                          3.0 / 2,   8.0 / 5, 5.0 / 3, 9.0 / 5, 15.0 / 8, 2.0};
// The same twelve ratios as kJust, in the same order, because tests parse this text and then
// predict pitches from the array. Unison is not listed, so scale degree d (1 to 12) sits at index
// d - 1: degree 9 is kJust[8], 5/3.
const char* kJustText = "16/15\n9/8\n6/5\n5/4\n4/3\n45/32\n3/2\n8/5\n5/3\n9/5\n15/8\n2/1\n";

std::string tempPath(const std::string& name)
{
    // TempDir() already ends with a separator, so the name is appended directly.
    return ::testing::TempDir() + "mrv_microtonal_" + name;
}

void writeText(const std::string& path, const std::string& text)
{
    // Binary mode keeps "\r\n" and single high bytes exactly as given, which the line-end and
    // encoding tests depend on. The stream closes when the function returns, so the text is on
    // disk before a loader opens the path.
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string format(const Microtonal& m, int n)
{
    char buffer[100];
    m.formattuning(n, buffer, sizeof buffer);
    // The return value is a std::string built from the local buffer, so nothing points into the
    // buffer after the return.
    return buffer;
}

// Everything a tuning holds that a user could tell apart.
void expectSameTuning(const Microtonal& a, const Microtonal& b)
{
    EXPECT_STREQ(a.name, b.name);
    EXPECT_STREQ(a.comment, b.comment);
    EXPECT_EQ(a.invert_up_down, b.invert_up_down);
    EXPECT_EQ(a.invert_up_down_center, b.invert_up_down_center);
    EXPECT_EQ(a.enabled, b.enabled);
    EXPECT_EQ(a.a_note, b.a_note);
    // Floats are compared exactly here and below: the two tunings should be untouched copies of
    // each other, not recomputed values.
    EXPECT_EQ(a.a_freq, b.a_freq);
    EXPECT_EQ(a.scale_shift, b.scale_shift);
    EXPECT_EQ(a.first_key, b.first_key);
    EXPECT_EQ(a.last_key, b.last_key);
    EXPECT_EQ(a.middle_note, b.middle_note);
    EXPECT_EQ(a.mapping_enabled, b.mapping_enabled);
    EXPECT_EQ(a.global_fine_detune, b.global_fine_detune);
    // The sizes are asserted before the loops because a.map_size and a.octave_size bound the reads
    // from both objects. A failed assertion leaves only this helper; the calling test carries on.
    ASSERT_EQ(a.map_size, b.map_size);
    for (int i = 0; i < a.map_size; ++i)
        EXPECT_EQ(a.mapping[i], b.mapping[i]) << "mapping " << i;
    ASSERT_EQ(a.octave_size, b.octave_size);
    for (int i = 0; i < a.octave_size; ++i) {
        SCOPED_TRACE("degree " + std::to_string(i));
        EXPECT_EQ(a.octave[i].type, b.octave[i].type);
        EXPECT_EQ(a.octave[i].x1, b.octave[i].x1);
        EXPECT_EQ(a.octave[i].x2, b.octave[i].x2);
        EXPECT_EQ(a.octave[i].tuning, b.octave[i].tuning);
    }
}

class MicrotonalTest : public ::testing::Test {
  protected:
    // Just intonation through a 12-position map with middle note 60 and the
    // reference A4 = 440 Hz, so that C4 = 440 / (5/3) = 264 Hz.
    void useJustScaleWithMap()
    {
        m.enabled = 1;
        // Parsing also sets octave_size to 12. ASSERT macros return from the enclosing function,
        // which is why this helper returns void.
        ASSERT_EQ(m.parsetunings(kJustText), -1);
        // Position p stands for key 60 + p, and the map repeats every 12 keys. Position 10 is "x",
        // so keys 58, 70 and 82 are silent, while position 11 still plays degree 11.
        m.parsekeymap("0\n1\n2\n3\n4\n5\n6\n7\n8\n9\nx\n11\n");
        m.mapping_enabled = 1;
    }

    // GoogleTest builds a new fixture for each test, so m starts from its constructor's defaults
    // every time.
    Microtonal m;
};

TEST_F(MicrotonalTest, EqualTemperamentAtTheDefaults)
{
    struct Case {
        int key, shift;
        double hz;
    };
    // With the mode off the shift counts semitones: key 69 shifted by 12 is 880 Hz, and key 60 is
    // 440 * 2^(-9/12) = 261.6256 Hz. The relative tolerance of 1e-5 used below is about 0.017
    // cents.
    const Case cases[] = {{69, 0, 440.0},   {81, 0, 880.0},         {57, 0, 220.0},  {60, 0, 261.625565},
                          {0, 0, 8.175799}, {127, 0, 12543.853951}, {69, 12, 880.0}, {69, -1, 415.304698}};
    for (const Case& tc : cases) {
        SCOPED_TRACE("key " + std::to_string(tc.key) + " shift " + std::to_string(tc.shift));
        EXPECT_NEAR(m.notefrequency(tc.key, tc.shift), tc.hz, tc.hz * 1e-5);
    }

    // The detune is stored around a centre of 64, one cent per step: 76 - 64 = 12.
    m.global_fine_detune = 76; // +12 cents
    EXPECT_NEAR(m.notefrequency(69, 0), 440.0 * std::pow(2.0, 12.0 / 1200.0), 1e-3);
    m.global_fine_detune = 52; // -12 cents
    EXPECT_NEAR(m.notefrequency(81, 0), 880.0 * std::pow(2.0, -12.0 / 1200.0), 2e-3);

    // The reference moves to key 57, so key 69 lies twelve semitones above it: 432 * 2 = 864 Hz.
    // The detune goes back to its centre first, or the 12 cents set above would still count.
    m.a_freq = 432.0f;
    m.a_note = 57;
    m.global_fine_detune = 64;
    EXPECT_NEAR(m.notefrequency(69, 0), 864.0, 1e-3);
}

TEST_F(MicrotonalTest, MicrotonalModeWithTheDefaultScaleMatchesEqualTemperament)
{
    // plain keeps the mode off and serves as the reference, so the two ways of computing a pitch
    // are held against each other. Both get the same detune, which must apply in either mode.
    Microtonal plain;
    m.enabled = 1;
    m.global_fine_detune = 70;
    plain.global_fine_detune = 70;
    // The shifts cross period boundaries in both directions; key 0 with shift -13 lands more than
    // an octave below the lowest key, where the degree is negative and has to wrap downwards.
    for (int shift : {-13, -1, 0, 5, 24}) {
        for (int key = 0; key < 128; ++key) {
            SCOPED_TRACE("key " + std::to_string(key) + " shift " + std::to_string(shift));
            const float expected = plain.notefrequency(key, shift);
            // An assertion rather than an expectation, so that one wrong formula stops the test at
            // once instead of reporting up to 640 failures.
            ASSERT_NEAR(m.notefrequency(key, shift), expected, expected * 1e-5);
        }
    }
}

TEST_F(MicrotonalTest, NineteenToneScaleFromScala)
{
    ASSERT_EQ(m.loadscalafile((kData + "/tuning_19edo.scl").c_str()), 0);
    m.enabled = 1;
    EXPECT_EQ(m.octave_size, 19);
    EXPECT_STREQ(m.name, "19 equal divisions of the octave");
    // The description line of the file fills both name and comment.
    EXPECT_STREQ(m.comment, m.name);

    struct Case {
        int key, shift;
        double steps; // 19-tone steps from A4
    };
    // In microtonal mode the key shift counts degrees.
    const Case cases[] = {{69, 0, 0},   {70, 0, 1},   {68, 0, -1}, {88, 0, 19},
                          {50, 0, -19}, {31, 0, -38}, {69, 1, 1},  {69, -20, -20}};
    for (const Case& tc : cases) {
        SCOPED_TRACE("key " + std::to_string(tc.key) + " shift " + std::to_string(tc.shift));
        // Nineteen steps make one octave, so key 88 (69 + 19) is 880 Hz and key 31 (69 - 38) is
        // 110 Hz. Key 69 with shift -20 is one step below 220 Hz.
        const double hz = 440.0 * std::pow(2.0, tc.steps / 19.0);
        EXPECT_NEAR(m.notefrequency(tc.key, tc.shift), hz, hz * 1e-5);
    }

    // Mirrored around key 60 (the mapping is off): key 51 plays key 69.
    m.invert_up_down = 1;
    // Mirroring turns key k into 2 * 60 - k: 120 - 51 = 69, the reference itself. Key 50 becomes
    // 70, so going down the keyboard raises the pitch by one step.
    EXPECT_NEAR(m.notefrequency(51, 0), 440.0, 1e-3);
    EXPECT_NEAR(m.notefrequency(50, 0), 440.0 * std::pow(2.0, 1.0 / 19.0), 1e-3);
}

TEST_F(MicrotonalTest, JustScaleThroughAKeyboardMap)
{
    useJustScaleWithMap();
    struct Case {
        int key, shift;
        double hz; // -1: the key is not mapped
    };
    // A pitch is 264 Hz times the ratio of the mapped degree and the period. Key 67 is position 7,
    // hence 264 * 3/2 = 396. Key 59 is position -1, which wraps to position 11 one octave down:
    // 264 * 15/8 / 2 = 247.5. The shift counts degrees, so key 60 with shift -1 reaches that same
    // pitch.
    const Case cases[] = {
        {69, 0, 440.0},
        {60, 0, 264.0},
        {67, 0, 396.0},
        {72, 0, 528.0},
        {48, 0, 132.0},
        {84, 0, 1056.0},
        {64, 0, 330.0},
        {71, 0, 495.0},
        {70, 0, -1},
        {82, 0, -1},
        {58, 0, -1},
        {60, 1, 264.0 * 16 / 15},
        {60, -1, 264.0 * 15 / 16},
        {60, 12, 528.0},
        {59, 0, 247.5},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE("key " + std::to_string(tc.key) + " shift " + std::to_string(tc.shift));
        // For silent keys the expected value is -1, so fabs keeps the tolerance positive.
        EXPECT_NEAR(m.notefrequency(tc.key, tc.shift), tc.hz, std::fabs(tc.hz) * 1e-5);
    }

    // Both limits are inclusive: 36 and 96 still sound, while 35 and 97 give -1 just like an
    // unmapped key. Key 36 is two octaves below 264 Hz, key 96 three above.
    m.first_key = 36;
    m.last_key = 96;
    EXPECT_EQ(m.notefrequency(35, 0), -1.0f);
    EXPECT_EQ(m.notefrequency(97, 0), -1.0f);
    EXPECT_NEAR(m.notefrequency(36, 0), 66.0, 1e-4);
    EXPECT_NEAR(m.notefrequency(96, 0), 2112.0, 1e-2);
}

TEST_F(MicrotonalTest, ReferenceKeyOnTheMiddleNoteAndScaleShift)
{
    useJustScaleWithMap();
    // The reference key is now position 0 and needs no ratio between it and the middle note. Key
    // 76 is position 7, giving 440 * 3/2 = 660 Hz.
    m.middle_note = 69;
    EXPECT_NEAR(m.notefrequency(69, 0), 440.0, 1e-3);
    EXPECT_NEAR(m.notefrequency(76, 0), 660.0, 1e-3);

    // A reference below the middle note: q multiplies instead.
    m.middle_note = 57;
    m.a_note = 48; // nine mapped positions below the middle note
    m.a_freq = 264.0f;
    // Position -9 wraps to position 3 in the period below, a ratio of 6/5 / 2 = 0.6 to the middle
    // note. The middle note is therefore 264 / 0.6 = 440 Hz.
    EXPECT_NEAR(m.notefrequency(57, 0), 440.0, 1e-3);

    // The shift rotates the scale so that the reference keeps its pitch and
    // the steps start from degree s.
    Microtonal s;
    s.enabled = 1;
    ASSERT_EQ(s.parsetunings(kJustText), -1);
    // Stored around 64, so 65 means s = 1. The step from key 69 to key 70 is then the one from
    // degree 1 to degree 2, (9/8) / (16/15), while twelve keys still add up to a full octave.
    s.scale_shift = 65;
    EXPECT_NEAR(s.notefrequency(69, 0), 440.0, 1e-3);
    EXPECT_NEAR(s.notefrequency(70, 0), 440.0 * (9.0 / 8) / (16.0 / 15), 1e-3);
    EXPECT_NEAR(s.notefrequency(81, 0), 880.0, 1e-3);
}

TEST_F(MicrotonalTest, InvertedMappingStaysInsideTheScale)
{
    useJustScaleWithMap();
    // Only the played key is mirrored; the reference ratio stays that of degree 9. Key 61 has
    // degree 1 and plays 12 - 1 - 1 = 10, so 264 * 9/5 = 475.2 Hz. Key 59 has degree 11 one period
    // down and plays degree 0 one period up, 528 Hz.
    m.invert_up_down = 1;
    // Degree d plays degree N - d - 1, periods mirrored.
    EXPECT_NEAR(m.notefrequency(61, 0), 440.0 * kJust[9] / kJust[8], 1e-3);
    EXPECT_NEAR(m.notefrequency(59, 0), 2 * 440.0 / kJust[8], 1e-3);

    // A mapping degree beyond the scale mirrors below degree 0: it must wrap
    // into the period below, not read before the table.
    m.mapping[0] = 15;
    // 12 - 15 - 1 = -4 wraps to degree 8 in the period below: 264 * 8/5 / 2 = 211.2 Hz.
    const float hz = m.notefrequency(60, 0);
    EXPECT_NEAR(hz, kJust[7] * 0.5 * 440.0 / kJust[8], 1e-3);
    // With a single degree the mirrored value is 1 - 127 - 1 = -127, many periods down. The exact
    // pitch does not matter here, only that it is a finite number.
    m.mapping[0] = 127;
    m.octave_size = 1;
    EXPECT_TRUE(std::isfinite(m.notefrequency(60, 0)));
}

TEST_F(MicrotonalTest, ParseTuningsReturnCodes)
{
    struct Case {
        const char* name;
        const char* text;
        int result;
        int size; // octave_size afterwards
    };
    // The result is -1 for success, -2 when there is nothing to read, and otherwise the zero-based
    // index of the first bad line. Empty lines are not counted: in "100.0\n\n3/2\nabc.d\n" the bad
    // line has index 2, not 3.
    const Case cases[] = {
        {"cents", "100.0", -1, 1},
        {"ratio", "3/2", -1, 1},
        {"empty", "", -2, 12},
        {"only line ends", "\n\r\n\n", -2, 12},
        {"third non-empty line bad", "100.0\n\n3/2\nabc.d\n", 2, 12},
        {"first line bad", "abc.d", 0, 12},
        {"negative cents", "-5.0", 0, 12},
        {"zero cents", "0.0", 0, 12},
        {"ratio without denominator", "3/", 0, 12},
        {"negative ratio", "-3/2", 0, 12},
        {"CR LF line ends", "100.0\r\n3/2\r\n", -1, 2},
        {"a 19-line scale", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n17\n18\n19\n", -1, 19},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // A new object for each case, so a size of 12 afterwards means that the default scale was
        // left alone.
        Microtonal t;
        EXPECT_EQ(t.parsetunings(tc.text), tc.result);
        EXPECT_EQ(t.octave_size, tc.size);
        if (tc.result != -1) {
            EXPECT_EQ(format(t, 0), "100.000000") << "scale unchanged";
        }
    }

    Microtonal t;
    std::string many;
    // Lines past the 128th are ignored and are not an error.
    for (int i = 0; i < 130; ++i)
        many += "3/2\n";
    EXPECT_EQ(t.parsetunings(many.c_str()), -1);
    EXPECT_EQ(t.octave_size, 128);
    // A null pointer is treated like an empty text.
    EXPECT_EQ(t.parsetunings(nullptr), -2);
}

TEST_F(MicrotonalTest, TuningLineForms)
{
    // Type 1 is a pitch in cents, with x1 the whole cents and x2 the millionths. Type 2 is a ratio
    // x1/x2. In both, tuning is the resulting frequency factor.
    struct Case {
        const char* text;
        unsigned char type;
        int x1, x2;
        double tuning;
    };
    // A decimal point makes the line cents; without one it is a ratio whose missing denominator is
    // 1. A term of zero becomes 1, so "3/0" reads as 3/1 and "0/5" as 1/5. Text after the value is
    // ignored.
    const Case cases[] = {
        {"3/2", 2, 3, 2, 1.5},
        {"3/0", 2, 3, 1, 3.0},
        {"0", 2, 1, 1, 1.0},
        {"5", 2, 5, 1, 5.0},
        {"  9/8   ! whole tone", 2, 9, 8, 1.125},
        {"0/5", 2, 1, 5, 0.2},
        {"100.0", 1, 100, 0, std::pow(2.0, 100.0 / 1200.0)},
        {" 1200.000 cents", 1, 1200, 0, 2.0},
        {"701.955", 1, 701, 955017, std::pow(2.0, 701.955 / 1200.0)},
        {"243/128", 2, 243, 128, 243.0 / 128.0},
        {"2097151/1", 2, 2097151, 1, 2097151.0},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.text);
        // The parsed line goes to tmpoctave, not to the scale in use, so each case can reuse slot
        // 0.
        ASSERT_EQ(m.parsetuningline(0, tc.text), -1);
        const OctaveEntry& e = m.tmpoctave[0];
        EXPECT_EQ(e.type, tc.type);
        EXPECT_EQ(e.x1, tc.x1);
        // The cents pass through a float, so 701.955 is held as 701.955017 and the millionths may
        // be off by one. Ratio terms must match exactly.
        EXPECT_NEAR(e.x2, tc.x2, tc.type == 1 ? 1 : 0);
        EXPECT_NEAR(e.tuning, tc.tuning, tc.tuning * 1e-6);
    }

    // A ratio term past 128^3 - 1 turns into cents.
    ASSERT_EQ(m.parsetuningline(1, "3000000/1"), -1);
    EXPECT_EQ(m.tmpoctave[1].type, 1);
    // 1200 * log2(3000000) is about 25819.84, so the whole part is 25819. The case "2097151/1"
    // above is the largest term that stays a ratio.
    EXPECT_EQ(m.tmpoctave[1].x1, static_cast<int>(std::floor(1200.0 * std::log2(3000000.0))));
    EXPECT_NEAR(m.tmpoctave[1].tuning, 3000000.0, 3000000.0 * 1e-5);

    for (const char* bad : {"abc.d", "1e-9.", "/3", "3/-2", "1e30.", "."}) {
        SCOPED_TRACE(bad);
        // Here 1 simply means refused. It is not an index: the slot is 2.
        EXPECT_EQ(m.parsetuningline(2, bad), 1);
    }
    // Valid slots run from 0 to 127, so an index on either side is refused even though the text is
    // good.
    EXPECT_EQ(m.parsetuningline(128, "3/2"), 1);
    EXPECT_EQ(m.parsetuningline(-1, "3/2"), 1);
}

TEST_F(MicrotonalTest, KeyMapText)
{
    // The last line needs no line end to count, so the map has three positions.
    m.parsekeymap("0\nx\n2");
    EXPECT_EQ(m.map_size, 3);
    EXPECT_EQ(m.mapping[0], 0);
    EXPECT_EQ(m.mapping[1], -1);
    EXPECT_EQ(m.mapping[2], 2);
    m.enabled = 1;
    m.mapping_enabled = 1;
    EXPECT_EQ(m.notefrequency(m.middle_note + 1, 0), -1.0f);
    EXPECT_GT(m.notefrequency(m.middle_note, 0), 0.0f);
    EXPECT_GT(m.notefrequency(m.middle_note + 2, 0), 0.0f);
    // 4 modulo 3 is position 1, the unmapped one.
    EXPECT_EQ(m.notefrequency(m.middle_note + 4, 0), -1.0f) << "the map repeats";

    // A negative degree is stored as -1, the mark of an unmapped position, and a CR LF at the end
    // adds no extra position.
    m.parsekeymap("-5\n7\r\n");
    EXPECT_EQ(m.map_size, 2);
    EXPECT_EQ(m.mapping[0], -1);
    EXPECT_EQ(m.mapping[1], 7);

    // An empty text gives one unmapped position, so the map size does not drop to zero.
    m.parsekeymap("");
    EXPECT_EQ(m.map_size, 1);
    EXPECT_EQ(m.mapping[0], -1);
}

TEST_F(MicrotonalTest, FormatTuning)
{
    EXPECT_EQ(format(m, 0), "100.000000");
    EXPECT_EQ(format(m, 10), "1100.000000");
    // The default octave is kept as a ratio while the degrees below it are cents, and each prints
    // in its own form. An index outside the scale, such as 12 or -1, prints as an empty string.
    EXPECT_EQ(format(m, 11), "2/1");
    EXPECT_EQ(format(m, 12), "");
    EXPECT_EQ(format(m, -1), "");

    // Room for three characters and the terminator: the output is cut to fit and still terminated.
    char small[4];
    m.formattuning(0, small, sizeof small);
    EXPECT_STREQ(small, "100");

    ASSERT_EQ(m.parsetunings("701.955\n3/2\n"), -1);
    EXPECT_EQ(format(m, 0), "701.955017"); // the float nearest 701.955
    EXPECT_EQ(format(m, 1), "3/2");
}

TEST_F(MicrotonalTest, ScalaImportOfRealWorldFiles)
{
    ASSERT_EQ(m.loadscalafile((kData + "/tuning_just12.scl").c_str()), 0);
    EXPECT_STREQ(m.name, "5-limit just intonation, 12 notes");
    EXPECT_STREQ(m.comment, "5-limit just intonation, 12 notes");
    ASSERT_EQ(m.octave_size, 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(m.octave[i].tuning, kJust[i], 1e-6) << "degree " << i;
    // Index 6 is degree 7, the fifth, which keeps its ratio form through the import.
    EXPECT_EQ(format(m, 6), "3/2");

    ASSERT_EQ(m.loadkeymapfile((kData + "/tuning_just12.kbm").c_str()), 0);
    EXPECT_EQ(m.mapping_enabled, 1);
    EXPECT_EQ(m.map_size, 12);
    EXPECT_EQ(m.first_key, 0);
    EXPECT_EQ(m.last_key, 127);
    EXPECT_EQ(m.middle_note, 60);
    EXPECT_EQ(m.a_note, 69);
    EXPECT_FLOAT_EQ(m.a_freq, 440.0f);
    EXPECT_EQ(m.mapping[10], -1);
    EXPECT_EQ(m.mapping[11], 11);
    m.enabled = 1;
    EXPECT_NEAR(m.notefrequency(60, 0), 264.0, 1e-3);
    EXPECT_EQ(m.notefrequency(70, 0), -1.0f);
}

TEST_F(MicrotonalTest, ScalaImportLineEndsCommentsAndBlankDescription)
{
    const std::string path = tempPath("crlf.scl");
    // The blank line is the description, because only lines starting with "!" are comments. If it
    // were skipped, "3" would become the description and the count would be read from the wrong
    // line.
    writeText(path, "! made on another system\r\n"
                    "\r\n"
                    "! a blank description is allowed\r\n"
                    "3\r\n"
                    "!\r\n"
                    "   386.31371 \r\n"
                    "3/2\r\n"
                    "2/1\r\n");
    // Starting from a filled name shows that a blank description clears it instead of leaving the
    // old one.
    std::snprintf(m.name, sizeof m.name, "%s", "old");
    ASSERT_EQ(m.loadscalafile(path.c_str()), 0);
    EXPECT_STREQ(m.name, "");
    EXPECT_STREQ(m.comment, "");
    ASSERT_EQ(m.octave_size, 3);
    EXPECT_EQ(format(m, 0), "386.313720"); // the float nearest 386.31371
    EXPECT_EQ(format(m, 1), "3/2");
    EXPECT_EQ(format(m, 2), "2/1");

    const std::string kbm = tempPath("crlf.kbm");
    // The values are map size, first key, last key, middle note, reference key, reference
    // frequency and formal octave. Size 0 means linear mapping: the mapping is switched off and a
    // single position holding degree 0 remains.
    writeText(kbm, "! linear mapping\r\n0\r\n10\r\n100\r\n62\r\n62\r\n293.6648\r\n0\r\n");
    ASSERT_EQ(m.loadkeymapfile(kbm.c_str()), 0);
    EXPECT_EQ(m.mapping_enabled, 0);
    EXPECT_EQ(m.map_size, 1);
    EXPECT_EQ(m.mapping[0], 0);
    EXPECT_EQ(m.first_key, 10);
    EXPECT_EQ(m.last_key, 100);
    EXPECT_EQ(m.a_note, 62);
    EXPECT_NEAR(m.a_freq, 293.6648, 1e-3);
    std::remove(path.c_str());
    std::remove(kbm.c_str());
}

TEST_F(MicrotonalTest, ScalaDescriptionIsValidUtf8)
{
    const std::string path = tempPath("latin1.scl");
    // An e-acute in Latin-1 and the same in UTF-8.
    writeText(path, "Caf\xe9 caf\xc3\xa9\n1\n3/1\n");
    // The lone byte E9 is not valid UTF-8 and becomes "?", while the two-byte form passes
    // unchanged.
    ASSERT_EQ(m.loadscalafile(path.c_str()), 0);
    EXPECT_STREQ(m.name, "Caf? caf\xc3\xa9");

    // The accented letter takes bytes 119 and 120 of the line. Cutting at a byte limit could keep
    // its first byte alone, which would be invalid UTF-8.
    std::string longName(118, 'a');
    writeText(path, longName + "\xc3\xa9\n1\n3/1\n");
    ASSERT_EQ(m.loadscalafile(path.c_str()), 0);
    EXPECT_EQ(std::string(m.name), longName) << "a character that does not fit is dropped whole";
    std::remove(path.c_str());
}

TEST_F(MicrotonalTest, MalformedScalaFilesChangeNothing)
{
    struct Case {
        const char* name;
        const char* text;
    };
    const Case scales[] = {
        {"empty file", ""},
        {"only comments", "! nothing\n!\n"},
        {"no count", "description\n"},
        {"count zero", "description\n0\n"},
        {"negative count", "description\n-3\n"},
        {"count above 128", "description\n129\n"},
        {"count that does not read asks for 128 lines", "description\nmany\n3/2\n"},
        {"too few degrees", "description\n3\n9/8\n5/4\n"},
        {"bad degree", "description\n2\nabc.d\n2/1\n"},
        {"negative cents degree", "description\n2\n-100.0\n2/1\n"},
    };
    const Case keymaps[] = {
        {"empty file", ""},
        {"size does not read", "x\n0\n127\n60\n69\n440.0\n12\n"},
        {"reference key missing", "12\n0\n127\n60\n"},
        {"frequency does not read", "1\n0\n127\n60\n69\nA4\n1\n0\n"},
        {"no formal octave line", "0\n0\n127\n60\n69\n440.0\n"},
        {"too few mapping lines", "3\n0\n127\n60\n69\n440.0\n12\n0\n1\n"},
    };

    Microtonal before;
    // The starting tuning has its own scale, map and reference key, so a loader that fell back to
    // defaults would be noticed as well as one that stored half a file.
    before.enabled = 1;
    ASSERT_EQ(before.parsetunings("9/8\n5/4\n3/2\n2/1"), -1);
    before.parsekeymap("0\n1\nx\n3");
    before.mapping_enabled = 1;
    before.a_note = 70;
    const std::string path = tempPath("bad.txt");

    for (const Case& tc : scales) {
        SCOPED_TRACE(std::string("scale: ") + tc.name);
        // Each case works on its own copy, so a change made by one bad file cannot show up in the
        // next case.
        Microtonal t = before;
        writeText(path, tc.text);
        EXPECT_EQ(t.loadscalafile(path.c_str()), 2);
        expectSameTuning(t, before);
    }
    for (const Case& tc : keymaps) {
        SCOPED_TRACE(std::string("keymap: ") + tc.name);
        Microtonal t = before;
        writeText(path, tc.text);
        EXPECT_EQ(t.loadkeymapfile(path.c_str()), 2);
        expectSameTuning(t, before);
    }
    std::remove(path.c_str());

    // A file that cannot be opened gives the same code 2 as a malformed one.
    Microtonal t = before;
    EXPECT_EQ(t.loadscalafile((kData + "/tuning_no_such_file.scl").c_str()), 2);
    EXPECT_EQ(t.loadkeymapfile((kData + "/tuning_no_such_file.kbm").c_str()), 2);
    expectSameTuning(t, before);
}

TEST_F(MicrotonalTest, KeymapValuesAreLimited)
{
    const std::string path = tempPath("limits.kbm");
    // The size is limited to 128 positions, and 128 mapping lines follow.
    std::string text = "200\n-4\n300\n60\n69\n0.5\n12\n";
    for (int i = 0; i < 128; ++i)
        text += (i == 5 ? "999\n" : "x\n");
    writeText(path, text);
    // Out-of-range values are pulled to the nearest limit instead of failing the load: size 200 to
    // 128, first key -4 to 0, last key 300 to 127, frequency 0.5 to 1 and degree 999 to 127.
    ASSERT_EQ(m.loadkeymapfile(path.c_str()), 0);
    EXPECT_EQ(m.map_size, 128);
    EXPECT_EQ(m.first_key, 0);
    EXPECT_EQ(m.last_key, 127);
    EXPECT_FLOAT_EQ(m.a_freq, 1.0f);
    EXPECT_EQ(m.mapping[0], -1);
    EXPECT_EQ(m.mapping[5], 127);
    std::remove(path.c_str());
}

TEST_F(MicrotonalTest, MinimalDocumentLeavesOutTheScaleWhileModeIsOff)
{
    for (int minimal : {1, 0}) {
        SCOPED_TRACE("minimal " + std::to_string(minimal));
        XMLwrapper xml;
        xml.minimal = static_cast<unsigned char>(minimal);
        xml.openbranch("MICROTONAL");
        // writexml writes into the branch that is open, so opening and closing it is the caller's
        // job.
        m.writexml(&xml);
        xml.closebranch();
        const std::string text = xml.savestring();
        EXPECT_NE(text.find("\"a_freq\""), std::string::npos);
        // The scale must be present exactly when the document is not minimal, while the reference
        // frequency is written either way.
        EXPECT_EQ(text.find("<SCALE>") != std::string::npos, minimal == 0);
    }
}

TEST_F(MicrotonalTest, ImportedScaleSurvivesAScaleFile)
{
    ASSERT_EQ(m.loadscalafile((kData + "/tuning_19edo.scl").c_str()), 0);
    ASSERT_EQ(m.loadkeymapfile((kData + "/tuning_just12.kbm").c_str()), 0);
    m.enabled = 1;
    m.scale_shift = 66;
    m.global_fine_detune = 70;
    m.invert_up_down_center = 62;
    ASSERT_EQ(m.parsetuningline(0, "243/128"), -1);
    // Parsing filled only tmpoctave, so the entry is copied into the scale by hand. The scale now
    // mixes a ratio with cents, and both forms have to survive the file.
    m.octave[0] = m.tmpoctave[0];

    const std::string path = tempPath("scale.mvs");
    ASSERT_EQ(m.savefile(path.c_str()), 0);
    Microtonal back;
    ASSERT_EQ(back.loadfile(path.c_str()), 0);
    std::remove(path.c_str());

    EXPECT_STREQ(back.name, m.name);
    EXPECT_EQ(back.enabled, 1);
    EXPECT_EQ(back.scale_shift, 66);
    EXPECT_EQ(back.global_fine_detune, 70);
    EXPECT_EQ(back.invert_up_down_center, 62);
    EXPECT_EQ(back.middle_note, m.middle_note);
    EXPECT_EQ(back.mapping_enabled, 1);
    ASSERT_EQ(back.map_size, m.map_size);
    for (int i = 0; i < m.map_size; ++i)
        EXPECT_EQ(back.mapping[i], m.mapping[i]);
    ASSERT_EQ(back.octave_size, 19);
    // Ratios come back as written; cents to the six digits the file keeps.
    EXPECT_EQ(format(back, 0), "243/128");
    EXPECT_EQ(format(back, 18), "2/1");
    for (int i = 0; i < 19; ++i) {
        SCOPED_TRACE("degree " + std::to_string(i));
        EXPECT_EQ(back.octave[i].type, m.octave[i].type);
        EXPECT_NEAR(back.octave[i].tuning, m.octave[i].tuning, m.octave[i].tuning * 1e-5);
        if (m.octave[i].type == 1) {
            // Whole cents and millionths are joined before comparing, because rounding can carry
            // between them: 126.999999 and 127.000000 differ in x1 although they are almost the
            // same pitch.
            EXPECT_NEAR(back.octave[i].x1 + back.octave[i].x2 * 1e-6, m.octave[i].x1 + m.octave[i].x2 * 1e-6,
                        0.01);
        }
    }
    for (int key = 0; key < 128; ++key) {
        // Silent keys give -1 on both sides and so must also agree.
        const float hz = m.notefrequency(key, 3);
        EXPECT_NEAR(back.notefrequency(key, 3), hz, std::fabs(hz) * 2e-5) << "key " << key;
    }
}

TEST_F(MicrotonalTest, FullScaleAndMapComeBackWhole)
{
    std::string text;
    // The degrees are 9.375 cents apart and the last is 1200. std::to_string always writes a
    // decimal point, so even whole values are read as cents and not as ratios.
    for (int i = 1; i <= 128; ++i)
        text += std::to_string(1200.0 * i / 128) + "\n";
    ASSERT_EQ(m.parsetunings(text.c_str()), -1);
    std::string map;
    // The reversed map puts degree 0 at the last position, so checking index 127 shows that the
    // map arrived to its end.
    for (int i = 0; i < 128; ++i)
        map += std::to_string(127 - i) + "\n";
    m.parsekeymap(map.c_str());
    // The mode has to be on, because a minimal document leaves out the scale while it is off.
    m.enabled = 1;

    XMLwrapper out;
    out.openbranch("MICROTONAL");
    m.writexml(&out);
    out.closebranch();
    XMLwrapper in;
    ASSERT_TRUE(in.loadstring(out.savestring().c_str()));
    // readxml reads from the branch that has been entered, so this must come first.
    ASSERT_TRUE(in.enter("MICROTONAL"));
    Microtonal back;
    back.readxml(&in);
    EXPECT_EQ(back.octave_size, 128);
    EXPECT_EQ(back.map_size, 128);
    EXPECT_EQ(back.mapping[127], 0);
    EXPECT_NEAR(back.octave[127].tuning, 2.0, 1e-5);
}

TEST_F(MicrotonalTest, DocumentWithEmptyScaleOrMapIsRepaired)
{
    const char* text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<Morvantelis-data><MICROTONAL>\n"
                       "<par_bool name=\"enabled\" value=\"yes\"/>\n"
                       "<par_real name=\"a_freq\" value=\"0\"/>\n"
                       "<SCALE>\n"
                       "<OCTAVE><par name=\"octave_size\" value=\"0\"/></OCTAVE>\n"
                       "<KEYBOARD_MAPPING><par name=\"map_size\" value=\"0\"/>\n"
                       "<par name=\"mapping_enabled\" value=\"1\"/></KEYBOARD_MAPPING>\n"
                       "</SCALE></MICROTONAL></Morvantelis-data>\n";
    XMLwrapper in;
    ASSERT_TRUE(in.loadstring(text));
    ASSERT_TRUE(in.enter("MICROTONAL"));
    m.readxml(&in);
    // Zero sizes are raised to 1, since the wrap into a period divides by them, and a reference of
    // 0 Hz is raised to 1.
    EXPECT_EQ(m.octave_size, 1);
    EXPECT_EQ(m.map_size, 1);
    EXPECT_FLOAT_EQ(m.a_freq, 1.0f);
    // The negative shift sends low keys below degree 0, so the wrap is exercised with the smallest
    // sizes. The -1 of a silent key also counts as finite.
    for (int key = 0; key < 128; ++key)
        EXPECT_TRUE(std::isfinite(m.notefrequency(key, -7))) << "key " << key;
}

TEST_F(MicrotonalTest, DegreeWithoutAPositiveRatioKeepsItsPitch)
{
    // Despite its name, the "cents" value holds a frequency ratio: 1.25 comes back as 386.31
    // cents. Degrees 0 and 1 carry values that are not positive and keep the default 100 and 200
    // cents.
    const char* text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<Morvantelis-data><MICROTONAL><SCALE><OCTAVE>\n"
                       "<par name=\"octave_size\" value=\"12\"/>\n"
                       "<DEGREE id=\"0\"><par_real name=\"cents\" value=\"0\"/></DEGREE>\n"
                       "<DEGREE id=\"1\"><par_real name=\"cents\" value=\"-2\"/></DEGREE>\n"
                       "<DEGREE id=\"2\"><par_real name=\"cents\" value=\"1.25\"/></DEGREE>\n"
                       "</OCTAVE></SCALE></MICROTONAL></Morvantelis-data>\n";
    XMLwrapper in;
    ASSERT_TRUE(in.loadstring(text));
    ASSERT_TRUE(in.enter("MICROTONAL"));
    m.readxml(&in);
    EXPECT_EQ(format(m, 0), "100.000000");
    EXPECT_EQ(format(m, 1), "200.000000");
    EXPECT_EQ(format(m, 2), "386.313713"); // 1200 log2(5/4)
}

TEST_F(MicrotonalTest, ScaleFileErrors)
{
    Microtonal before = m;
    // This loader tells its failures apart: -1 when the file cannot be read, and -10 when the
    // document is valid but has no scale branch. Neither may change the tuning.
    EXPECT_EQ(m.loadfile((kData + "/tuning_no_such_file.mvs").c_str()), -1);
    expectSameTuning(m, before);

    // A valid document that holds no scale.
    XMLwrapper other;
    other.openbranch("INSTRUMENT");
    other.closebranch();
    const std::string path = tempPath("noscale.mvs");
    ASSERT_EQ(other.savefile(path.c_str()), 0);
    EXPECT_EQ(m.loadfile(path.c_str()), -10);
    expectSameTuning(m, before);
    std::remove(path.c_str());
}

} // namespace
