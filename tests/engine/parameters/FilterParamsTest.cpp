/*
 * Checks the filter parameters: the random defaults of the formants, the conversions from byte
 * values to physical units, the XML form with its limits, and the computed formant response. Three
 * helpers at the top serve the XML tests: one writes an object to text, one reads text into an
 * object, and one wraps hand-written elements in a complete document. The defaults depend on a
 * random generator, so their test controls its state; the response depends on the global sample
 * rate, which a fixture fixes.
 */
#include "engine/parameters/FilterParams.h"

#include "engine/core/XMLwrapper.h"
#include "engine/core/globals.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <thread>

namespace {

// Writes `p` inside a "FILTER" branch and returns the document text.
std::string written(FilterParams& p, bool minimal)
{
    XMLwrapper xml;
    xml.minimal = minimal ? 1 : 0;
    xml.openbranch("FILTER");
    p.writexml(&xml);
    xml.closebranch();
    return xml.savestring();
}

void readInto(FilterParams& p, const std::string& text)
{
    XMLwrapper xml;
    ASSERT_TRUE(xml.loadstring(text.c_str())) << text;
    ASSERT_TRUE(xml.enter("FILTER"));
    p.readxml(&xml);
    xml.leave();
}

std::string document(const std::string& filterBody)
{
    XMLwrapper xml;
    std::string text = xml.savestring();
    const std::string close = "</Morvantelis-data>";
    text.insert(text.rfind(close), "<FILTER>\n" + filterBody + "</FILTER>\n");
    return text;
}

} // namespace

// The 72 formant frequencies are int(r/32768*127) of successive draws, vowel
// by vowel, formant by formant; levels and Q are fixed.
TEST(FilterParamsTest, DefaultsDrawFormantFrequenciesInOrder)
{
    // The expected draws are the start of the random sequence, and the test counts on a new thread
    // beginning there, whatever other tests have drawn. The thread is joined at once, since
    // destroying a joinable one would end the program.
    std::thread([] {
        FilterParams p(2, 94, 40, nullptr);
        EXPECT_EQ(p.vowel[0].formant[0].freq, 0);  // r = 41
        // 18467 / 32768 * 127 is 71.57, and the fraction is cut off.
        EXPECT_EQ(p.vowel[0].formant[1].freq, 71); // r = 18467
        EXPECT_EQ(p.vowel[0].formant[2].freq, 24); // r = 6334
        EXPECT_EQ(p.refresh_count.load(), 0);
        EXPECT_STREQ(p.presettype, "Pfilter");

        FilterParams::Vowel first[6];
        std::copy(std::begin(p.vowel), std::end(p.vowel), first);
        p.type = 7;
        p.freq = 1;
        p.q = 2;
        p.category = 1;
        p.sequence[3].vowel_id = 0;
        p.vowel[1].formant[1] = {1, 2, 3};
        p.setdefaults(); // draws on from where construction stopped
        EXPECT_EQ(p.type, 2);
        EXPECT_EQ(p.freq, 94);
        EXPECT_EQ(p.q, 40);
        EXPECT_EQ(p.category, 0);
        int same = 0;
        for (int v = 0; v < 6; ++v)
            for (int i = 0; i < 12; ++i) {
                const auto& f = p.vowel[v].formant[i];
                EXPECT_EQ(f.amp, 127);
                EXPECT_EQ(f.q, 64);
                // The largest draw, 32767, gives 126.996 and so 126; 127 cannot be reached.
                EXPECT_LE(f.freq, 126);
                same += f.freq == first[v].formant[i].freq;
            }
        // Single frequencies may repeat by chance, so it is enough that the 72 do not all match
        // the first set.
        EXPECT_LT(same, 72);
        mrv::seedRandom(1); // the same state gives the same formants
        p.setdefaults();
        for (int v = 0; v < 6; ++v)
            for (int i = 0; i < 12; ++i)
                ASSERT_EQ(p.vowel[v].formant[i].freq, first[v].formant[i].freq);
        const int expected[8] = {0, 1, 2, 3, 4, 5, 0, 1};
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(p.sequence[i].vowel_id, expected[i]);
    }).join();
}

TEST(FilterParamsTest, Conversions)
{
    FilterParams p(0, 64, 64, nullptr);
    struct Case {
        const char* name;
        float value, expected, tolerance;
    };
    // Changes the shared object and hands back its address, so a row can set a field and convert
    // it in one expression. A braced list is evaluated in order, so each conversion runs before
    // the next row's setter; fields set by earlier rows stay set.
    auto with = [&p](auto setter) {
        setter(p);
        return &p;
    };
    // At byte 127 the frequency is (127/64 - 1) * 5 = 4.921875 octaves and the gain (127/64 - 1) *
    // 30 = 29.53125 dB, just short of 5 and 30 because the centre is 64. Tracking multiplies the
    // distance from 440 Hz in octaves by freq_track/64 - 1: at 220 Hz that is -1 times -1 for byte
    // 0, hence +1.
    const Case cases[] = {
        {"freq 64 is 0 octaves (1000 Hz)", with([](FilterParams& f) { f.freq = 64; })->freqoctaves(), 0.0f,
         0},
        {"freq 0 is -5 octaves", with([](FilterParams& f) { f.freq = 0; })->freqoctaves(), -5.0f, 0},
        {"freq 127", with([](FilterParams& f) { f.freq = 127; })->freqoctaves(), 4.921875f, 1e-6f},
        {"q 0 is 0.1", with([](FilterParams& f) { f.q = 0; })->qvalue(), 0.1f, 1e-6f},
        {"q 127 is 999.1", with([](FilterParams& f) { f.q = 127; })->qvalue(), 999.1f, 0.01f},
        {"gain 0 is -30 dB", with([](FilterParams& f) { f.gain = 0; })->gaindb(), -30.0f, 0},
        {"gain 64 is 0 dB", with([](FilterParams& f) { f.gain = 64; })->gaindb(), 0.0f, 0},
        {"gain 127", with([](FilterParams& f) { f.gain = 127; })->gaindb(), 29.53125f, 1e-5f},
        {"tracking 64 is none", with([](FilterParams& f) { f.freq_track = 64; })->freqtracking(3520), 0.0f,
         0},
        {"tracking 127 an octave up", with([](FilterParams& f) { f.freq_track = 127; })->freqtracking(880),
         63.0f / 64, 1e-5f},
        {"tracking 0 an octave down", with([](FilterParams& f) { f.freq_track = 0; })->freqtracking(220),
         1.0f, 1e-5f},
        {"formant level 127", p.formantamp(127), 1.0f, 1e-6f},
        {"formant level 0", p.formantamp(0), 1e-4f, 1e-9f},
        {"formant Q at 32", p.formantq(32), 1.0f, 1e-6f},
        {"formant Q at 96", p.formantq(96), 25.0f, 1e-4f},
        {"centre 127 is 10 kHz", with([](FilterParams& f) { f.center_freq = 127; })->formantcenter(),
         10000.0f, 0.01f},
        {"span 0 is a quarter octave", with([](FilterParams& f) { f.octaves_freq = 0; })->formantoctaves(),
         0.25f, 1e-6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.value, c.expected, c.tolerance);
    }
}

TEST(FilterParamsTest, FormantSpanPositions)
{
    FilterParams p(0, 64, 64, nullptr);
    for (unsigned char centre : {0, 64, 127})
        for (unsigned char octaves : {0, 64, 127}) {
            SCOPED_TRACE(testing::Message() << "centre " << int(centre) << " octaves " << int(octaves));
            p.center_freq = centre;
            p.octaves_freq = octaves;
            EXPECT_EQ(p.freqatpos(1.5f), p.freqatpos(1.0f));
            // The span runs centre/sqrt(2^oct) .. centre*sqrt(2^oct).
            EXPECT_NEAR(p.freqatpos(0.5f), p.formantcenter(), p.formantcenter() * 1e-4);
            // The ratio of the two ends is 2 to the number of octaves. The tolerance scales with
            // it, as the ratio grows large for wide spans.
            EXPECT_NEAR(p.freqatpos(1.0f) / p.freqatpos(0.0f), std::pow(2.0f, p.formantoctaves()),
                        std::pow(2.0f, p.formantoctaves()) * 1e-4);
            // posoffreq undoes freqatpos. This holds even at octaves 0, because the span is then
            // still a quarter octave; with no width at all the positions would share one frequency
            // and could not be told apart.
            for (float x : {0.0f, 0.1f, 0.5f, 0.9f, 1.0f})
                EXPECT_NEAR(p.posoffreq(p.freqatpos(x)), x, 1e-4);
            EXPECT_EQ(p.formantfreq(127), p.freqatpos(1.0f));
        }
}

TEST(FilterParamsTest, MinimalWriteLeavesTheFormantBranchOut)
{
    FilterParams p(2, 94, 40, nullptr);
    const std::string analogMinimal = written(p, true);
    EXPECT_EQ(analogMinimal.find("FORMANT_FILTER"), std::string::npos);
    for (const char* key : {"category", "type", "freq", "q", "stages", "freq_track", "gain"})
        EXPECT_NE(analogMinimal.find("name=\"" + std::string(key) + "\""), std::string::npos) << key;

    const std::string expectedStart = "<FILTER>\n"
                                      "<par name=\"category\" value=\"0\"/>\n"
                                      "<par name=\"type\" value=\"2\"/>\n"
                                      "<par name=\"freq\" value=\"94\"/>\n"
                                      "<par name=\"q\" value=\"40\"/>\n"
                                      "<par name=\"stages\" value=\"0\"/>\n"
                                      "<par name=\"freq_track\" value=\"64\"/>\n"
                                      "<par name=\"gain\" value=\"64\"/>\n";
    // With the closing tag straight after gain, nothing else can have been written, and the order
    // of the seven elements is fixed too.
    EXPECT_NE(analogMinimal.find(expectedStart + "</FILTER>"), std::string::npos) << analogMinimal;

    for (bool minimal : {true, false}) {
        SCOPED_TRACE(minimal);
        // Two ways to get the formant branch: a minimal file of category 1, and a full write of
        // category 0, where minimal mode would drop it.
        p.category = minimal ? 1 : 0;
        const std::string text = written(p, minimal);
        ASSERT_NE(text.find(expectedStart.substr(0, 9)), std::string::npos);
        ASSERT_NE(text.find("<FORMANT_FILTER>"), std::string::npos);
        // Every vowel, formant and sequence position, whatever the counts say.
        EXPECT_NE(text.find("<VOWEL id=\"5\">"), std::string::npos);
        EXPECT_NE(text.find("<FORMANT id=\"11\">"), std::string::npos);
        EXPECT_NE(text.find("<SEQUENCE_POS id=\"7\">"), std::string::npos);
        EXPECT_NE(text.find("<par_bool name=\"sequence_reversed\" value=\"no\"/>"), std::string::npos);
        EXPECT_EQ(text.find("<VOWEL id=\"6\">"), std::string::npos);
    }
}

TEST(FilterParamsTest, FullRoundTripRestoresEveryField)
{
    FilterParams a(2, 94, 40, nullptr), b(0, 64, 64, nullptr);
    a.category = 1;
    a.type = 5;
    a.freq = 11;
    a.q = 12;
    a.stages = 3;
    a.freq_track = 13;
    a.gain = 14;
    a.num_formants = 7;
    a.formant_slowness = 15;
    a.vowel_clearness = 16;
    a.center_freq = 17;
    a.octaves_freq = 18;
    // v * 12 + i numbers the 72 formants from 0 to 71, so two that change places show up. Vowel 4,
    // formant 9 holds 57.
    for (int v = 0; v < 6; ++v)
        for (int i = 0; i < 12; ++i)
            a.vowel[v].formant[i] = {static_cast<unsigned char>(v * 12 + i),
                                     static_cast<unsigned char>(100 - i), static_cast<unsigned char>(20 + v)};
    a.sequence_size = 6;
    a.sequence_stretch = 99;
    a.sequence_reversed = 1;
    for (int i = 0; i < 8; ++i)
        a.sequence[i].vowel_id = static_cast<unsigned char>(5 - i % 6);

    readInto(b, written(a, false));
    EXPECT_EQ(written(b, false), written(a, false));
    EXPECT_EQ(b.num_formants, 7);
    EXPECT_EQ(b.vowel[4].formant[9].freq, 57);
    EXPECT_EQ(b.sequence_reversed, 1);
    EXPECT_EQ(b.sequence[1].vowel_id, 4);
}

// File values beyond what the arrays and processors hold are brought inside;
// a missing formant branch leaves the formant fields as they were.
TEST(FilterParamsTest, ReadingClampsCountsAndIds)
{
    struct Case {
        const char* name;
        std::string body;
        int numFormants, sequenceSize, stages, vowelId0;
    };
    const std::string pos0 =
        "<SEQUENCE_POS id=\"0\">\n<par name=\"vowel_id\" value=\"9\"/>\n</SEQUENCE_POS>\n";
    // Formant counts are held to 1 to 12 and sequence sizes to 1 to 8; stages and vowel ids stop
    // at 5. In the last row the sequence position stands outside a formant branch, so its vowel id
    // 9 is not read and the default 0 stays.
    const Case cases[] = {
        {"vowel id 9 reads as 5", "<FORMANT_FILTER>\n" + pos0 + "</FORMANT_FILTER>\n", 3, 3, 0, 5},
        {"counts above the arrays",
         "<par name=\"stages\" value=\"100\"/>\n<FORMANT_FILTER>\n<par name=\"num_formants\" value=\"40\"/>\n"
         "<par name=\"sequence_size\" value=\"127\"/>\n</FORMANT_FILTER>\n",
         12, 8, 5, 0},
        {"zero counts",
         "<FORMANT_FILTER>\n<par name=\"num_formants\" value=\"0\"/>\n<par name=\"sequence_size\" "
         "value=\"0\"/>\n</FORMANT_FILTER>\n",
         1, 1, 0, 0},
        {"no formant branch", "<par name=\"freq\" value=\"3\"/>\n" + pos0, 3, 3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilterParams p(0, 64, 64, nullptr);
        // Default frequencies are random draws, so the value to compare with is saved before
        // reading.
        const FilterParams::Formant kept = p.vowel[2].formant[2];
        readInto(p, document(c.body));
        EXPECT_EQ(p.num_formants, c.numFormants);
        EXPECT_EQ(p.sequence_size, c.sequenceSize);
        EXPECT_EQ(p.stages, c.stages);
        EXPECT_EQ(p.sequence[0].vowel_id, c.vowelId0);
        EXPECT_EQ(p.vowel[2].formant[2].freq, kept.freq);
    }
}

// Sets the sample rate to 44100 for the test, which puts half the rate at 22050 Hz, the limit the
// tests below count on.
class FilterParamsResponseTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        saved = synth_sample_rate;
        synth_sample_rate = 44100;
    }
    void TearDown() override { synth_sample_rate = saved; }
    int saved = 0;
};

TEST_F(FilterParamsResponseTest, PeaksAtTheFormantsAndSilenceElsewhere)
{
    FilterParams p(0, 64, 64, nullptr);
    p.num_formants = 2;
    p.vowel[0].formant[0] = {30, 127, 64};
    p.vowel[0].formant[1] = {90, 127, 64};
    const int n = 127;
    float out[n];
    p.formantresponse(0, n, out);
    // Point i sits at span position i/n; the formant bytes at v/127.
    auto localPeak = [&](int i) { return out[i] > out[i - 3] && out[i] > out[i + 3]; };
    // The lambda looks three points to either side, so its argument must lie from 3 to n - 4.
    EXPECT_TRUE(localPeak(30));
    EXPECT_TRUE(localPeak(90));
    EXPECT_GT(out[30], out[60] + 6.0f);

    // Raising the gain shifts the whole curve by its dB.
    float louder[n];
    p.gain = 127;
    p.formantresponse(0, n, louder);
    EXPECT_NEAR(louder[30] - out[30], p.gaindb(), 1e-3);

    // No contribution at all reads -90 dB everywhere.
    p.num_formants = 1;
    p.vowel[0].formant[0] = {127, 127, 64};
    p.center_freq = 127;
    p.octaves_freq = 127; // the span's top is far above SR/2
    // Gain is still 127 here, so the -90 dB reading is a floor that gain does not lift. The sole
    // formant lies at the top of the span and is left out, so even points below half the rate read
    // -90.
    p.formantresponse(0, n, out);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(out[i], -90.0f) << i;
}

// Points above SR/2 read -90 dB; a formant above SR/2 - 100 Hz is left out.
TEST_F(FilterParamsResponseTest, PointsAboveHalfTheRateAreSilent)
{
    FilterParams p(0, 64, 64, nullptr);
    p.num_formants = 1;
    p.center_freq = 127;
    p.octaves_freq = 40; // span about 1.7 .. 57 kHz
    // Byte 20 is position 0.16, left of the 10 kHz centre at 0.5, so this formant is below the
    // limit and the audible points have something to show.
    p.vowel[0].formant[0] = {20, 127, 64};
    const int n = 100;
    float out[n];
    p.formantresponse(0, n, out);
    int firstSilent = -1;
    for (int i = 0; i < n; ++i)
        if (p.freqatpos(static_cast<float>(i) / n) > 22050) {
            firstSilent = i;
            break;
        }
    // Also guards the index below: -1 would mean that no point passed 22050 Hz, and 0 would leave
    // no point before it.
    ASSERT_GT(firstSilent, 0);
    EXPECT_GT(out[firstSilent - 1], -90.0f);
    for (int i = firstSilent; i < n; ++i)
        ASSERT_EQ(out[i], -90.0f) << i;
}
