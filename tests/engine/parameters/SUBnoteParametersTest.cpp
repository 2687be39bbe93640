/*
 * Checks the sub-synth parameter set through the XML text it writes and reads, with direct looks
 * at single fields where text alone proves too little. The fixture holds one parameter object and
 * static helpers that turn an object into text, read text into an object and compare two texts.
 * Tests change fields, write the object out, and then either search that text for tags in order or
 * compare it with the text of a second object. Full form serves as the measure of equality,
 * because minimal form leaves out what is switched off and could hide a difference.
 */
#include "engine/parameters/SUBnoteParameters.h"

#include "engine/core/XMLwrapper.h"
#include "engine/parameters/MidiLearnParam.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The writer, the reader and the hand-made documents share this name; if they disagreed, enter()
// in readinto would find no branch.
constexpr const char* kBranch = "SUB_SYNTH_PARAMETERS";

// The helpers are static and take the object as an argument, so a test can compare pars with a
// second object. GoogleTest builds a new fixture for each test, so changes to pars don't carry
// over.
class SUBnoteParametersTest : public ::testing::Test {
  protected:
    // writexml adds only the content, so the branch is opened and closed around it here. The
    // minimal flag is set before anything is written, since it decides what goes into the text.
    static std::string written(SUBnoteParameters& p, bool minimal)
    {
        XMLwrapper xml;
        xml.minimal = minimal ? 1 : 0;
        xml.openbranch(kBranch);
        p.writexml(&xml);
        xml.closebranch();
        return xml.savestring();
    }
    // Returns void because the ASSERT macros need that. A failed ASSERT leaves only this helper:
    // the calling test goes on, with p not yet read into.
    static void readinto(SUBnoteParameters& p, const std::string& text)
    {
        XMLwrapper xml;
        ASSERT_TRUE(xml.loadstring(text.c_str()));
        ASSERT_TRUE(xml.enter(kBranch));
        p.readxml(&xml);
        xml.leave();
    }
    // A document holding `body` as the branch content.
    static std::string document(const std::string& body)
    {
        // body is pasted in as it is, without escaping, so it must be well-formed XML by itself.
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Morvantelis-data version-major=\"1\" "
               "version-minor=\"1\"><" +
               std::string(kBranch) + ">" + body + "</" + kBranch + "></Morvantelis-data>";
    }
    // "" when both texts match line by line, else the first lines that
    // differ.
    static std::string firstdifference(const std::string& a, const std::string& b)
    {
        std::istringstream sa(a), sb(b);
        std::string la, lb;
        for (int line = 1;; ++line) {
            // Both reads run on each pass, which keeps the two streams on the same line number.
            const bool ea = !std::getline(sa, la), eb = !std::getline(sb, lb);
            if (ea && eb)
                return "";
            // The end flags are compared as well as the lines, because a read at the end of a
            // stream can leave the old line in place. With "x\nx" against "x", the second pass has
            // "x" in both strings and only ea != eb tells them apart.
            if (ea != eb || la != lb)
                return "line " + std::to_string(line) + ": " + la + " | " + lb;
        }
    }
    // The text without the formant data, which setdefaults draws at random.
    static std::string withoutformants(std::string t)
    {
        const size_t from = t.find("<FORMANT_FILTER>");
        const size_t to = t.find("</FORMANT_FILTER>");
        // Erases from the opening tag up to the closing tag, which itself stays. A text without
        // the pair comes back unchanged, so the result can be compared whether or not formants
        // were written.
        if (from != std::string::npos && to != std::string::npos)
            t.erase(from, to - from);
        return t;
    }
    static int count(const std::string& text, const std::string& what)
    {
        int c = 0;
        // The search resumes one character after each match. Callers pass "<HARMONIC " with its
        // trailing space so that neither the enclosing <HARMONICS> tag nor the closing tags are
        // counted.
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++c;
        return c;
    }

    // The 5 is the part number, which the descriptors are expected to repeat in nPart.
    SUBnoteParameters pars{5};
};

// Every sub-object is made with its own form and descriptor.
TEST_F(SUBnoteParametersTest, SubObjectsAndTheirDescriptors)
{
    EXPECT_STREQ(pars.presettype, "Psubsyth");
    struct Row {
        const char* name;
        // Borrowed from the sub-object that owns it, so it is valid only while pars keeps that
        // sub-object.
        MidiLearnParam* location;
        int group;
    };
    const Row rows[] = {
        {"SubNote:AmpEnv", pars.amplitude_envelope->learn_location.get(), LearnGroup::ampenv},
        {"SubNote:FreqEnv", pars.frequency_envelope->learn_location.get(), LearnGroup::freqenv},
        {"SubNote:BWEnv", pars.bandwidth_envelope->learn_location.get(), LearnGroup::bandwidthenv},
        {"SubNote:Filter", pars.filter->learn_location.get(), LearnGroup::filter},
        {"SubNote:FilterEnv", pars.filter_envelope->learn_location.get(), LearnGroup::filterenv},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Fatal, because the lines below dereference the pointer.
        ASSERT_NE(r.location, nullptr);
        EXPECT_EQ(r.location->strName, r.name);
        // From here on the expected values are the same for all five objects, except for the
        // group; only name and group vary by row.
        EXPECT_EQ(r.location->type, LearnType::subsynth);
        EXPECT_EQ(r.location->location, LearnLocation::global);
        EXPECT_EQ(r.location->group, r.group);
        EXPECT_EQ(r.location->nPart, 5);
        EXPECT_EQ(r.location->nvoice, -1);
        EXPECT_EQ(r.location->code, 0);
        EXPECT_EQ(r.location->index, 0);
        EXPECT_EQ(r.location->minval, 0.0f);
        EXPECT_EQ(r.location->maxval, 0.0f);
    }

    // Envelope forms: kind, stretch, forced release.
    struct Env {
        const char* name;
        EnvelopeParams* e;
        int kind;
        int stretch, forced;
    };
    const Env envs[] = {
        {"amplitude", pars.amplitude_envelope.get(), 2, 64, 1},
        {"frequency", pars.frequency_envelope.get(), 3, 64, 0},
        {"bandwidth", pars.bandwidth_envelope.get(), 5, 64, 0},
        {"filter", pars.filter_envelope.get(), 4, 0, 1},
    };
    for (const Env& e : envs) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.e->envelope_kind, e.kind);
        EXPECT_EQ(e.e->env_stretch, e.stretch);
        EXPECT_EQ(e.e->forced_release, e.forced);
    }
    // Samples of the starting values, which the kind, stretch and release flags above don't cover.
    EXPECT_EQ(pars.bandwidth_envelope->A_val, 100);
    EXPECT_EQ(pars.bandwidth_envelope->A_dt, 70);
    EXPECT_EQ(pars.frequency_envelope->A_val, 30);
    EXPECT_EQ(pars.amplitude_envelope->R_dt, 25);
    EXPECT_EQ(pars.filter->type, 2);
    EXPECT_EQ(pars.filter->freq, 80);
    EXPECT_EQ(pars.filter->q, 40);
}

// setdefaults puts every field and sub-object back, and leaves the change
// countdowns alone.
TEST_F(SUBnoteParametersTest, SetDefaultsRestoresEverythingButTheCountdowns)
{
    // Each value here should differ from its default: a field already at its default would pass
    // even if setdefaults skipped it. A new field needs a line here for the same reason.
    pars.stereo = 0;
    pars.volume = 3;
    pars.panning = 0;
    pars.velocity_sensing = 1;
    pars.detune = 1;
    pars.coarse_detune = 2;
    pars.detune_type = 4;
    pars.freq_envelope_enabled = pars.band_width_envelope_enabled = pars.enabled = 1;
    pars.filter_velocity_sensing_amplitude = pars.filter_velocity_sensing = 0;
    pars.fixed_freq = 1;
    pars.fixed_freq_et = 9;
    pars.num_stages = 5;
    pars.bandwidth = 1;
    pars.harmonic_mag_type = 3;
    pars.bandwidth_scale = 0;
    pars.start = 2;
    for (int i = 0; i < SUBnoteParameters::kMaxHarmonics; ++i) {
        pars.mag[i] = 10;
        pars.relbw[i] = 20;
    }
    // One changed value in each of the five sub-objects shows that each of them is reset.
    pars.amplitude_envelope->R_dt = 99;
    pars.filter->freq = 1;
    pars.filter_envelope->A_val = 1;
    pars.bandwidth_envelope->A_val = 1;
    pars.frequency_envelope->A_val = 1;
    // Nonzero, so that a reset to zero would be noticed.
    pars.amp_refresh_count = 4;
    pars.bandwidth_refresh_count = 6;

    pars.setdefaults();
    // The temporary object lives until the end of this statement, long enough for its text to be
    // stored in fresh. Full form is used so that the envelopes and filter are compared although
    // they are off by default.
    const std::string fresh = written(*std::make_unique<SUBnoteParameters>(5), false);
    EXPECT_EQ(firstdifference(withoutformants(written(pars, false)), withoutformants(fresh)), "");
    // Fixed numbers, because the comparison with a new object can't reveal a default that is wrong
    // in both.
    EXPECT_EQ(pars.mag[0], 127);
    EXPECT_EQ(pars.mag[1], 0);
    EXPECT_EQ(pars.relbw[63], 64);
    EXPECT_EQ(pars.amp_refresh_count.load(), 4);
    EXPECT_EQ(pars.bandwidth_refresh_count.load(), 6);
}

// The branch in its written order; minimal mode leaves out unused harmonics
// and the branches of what is switched off.
TEST_F(SUBnoteParametersTest, WritesInOrderAndLeavesOutWhatIsOffInMinimalMode)
{
    const std::string text = written(pars, true);
    const std::vector<std::string> order = {
        "name=\"num_stages\"",
        "name=\"harmonic_mag_type\"",
        "name=\"start\"",
        "<HARMONICS>",
        "<HARMONIC id=\"0\">",
        "<AMPLITUDE_PARAMETERS>",
        "name=\"stereo\" value=\"yes\"",
        "name=\"volume\"",
        "name=\"panning\"",
        "name=\"velocity_sensing\"",
        "<AMPLITUDE_ENVELOPE>",
        "<FREQUENCY_PARAMETERS>",
        "name=\"fixed_freq\" value=\"no\"",
        "name=\"fixed_freq_et\"",
        "name=\"detune\" value=\"8192\"",
        "name=\"coarse_detune\"",
        "name=\"detune_type\"",
        "name=\"bandwidth\" value=\"40\"",
        "name=\"bandwidth_scale\"",
        "name=\"freq_envelope_enabled\"",
        "name=\"band_width_envelope_enabled\"",
        "<FILTER_PARAMETERS>",
        "name=\"enabled\" value=\"no\"",
    };
    size_t at = 0;
    for (const std::string& s : order) {
        // The search starts at the previous match, so an earlier occurrence can't satisfy a later
        // entry: the "enabled" entry counts only from <FILTER_PARAMETERS> onwards. The quotes
        // around a name matter too, as they keep "detune" from matching inside "coarse_detune".
        const size_t next = text.find(s, at);
        ASSERT_NE(next, std::string::npos) << s << " missing or out of order in\n" << text;
        at = next;
    }
    // By default only the fundamental has a magnitude, so minimal form writes just id 0.
    EXPECT_EQ(count(text, "<HARMONIC "), 1);
    // "<FILTER>" includes its bracket so that it doesn't match <FILTER_PARAMETERS>, which is
    // present. The last entry is a prefix of both velocity sensing names and so rules out both.
    for (const char* absent : {"<FREQUENCY_ENVELOPE>", "<BANDWIDTH_ENVELOPE>", "<FILTER>",
                               "<FILTER_ENVELOPE>", "filter_velocity_sensing"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;

    struct Case {
        const char* name;
        bool minimal;
        unsigned char freqenv, bwenv, filter;
        std::vector<const char*> present;
        int harmonics;
    };
    const Case cases[] = {
        {"not minimal",
         false,
         0,
         0,
         0,
         {"<FREQUENCY_ENVELOPE>", "<BANDWIDTH_ENVELOPE>", "<FILTER>", "<FILTER_ENVELOPE>",
          "name=\"filter_velocity_sensing\"", "name=\"filter_velocity_sensing_amplitude\""},
         64},
        {"frequency envelope on", true, 1, 0, 0, {"<FREQUENCY_ENVELOPE>"}, 2},
        {"bandwidth envelope on", true, 0, 1, 0, {"<BANDWIDTH_ENVELOPE>"}, 2},
        {"filter on",
         true,
         0,
         0,
         1,
         {"<FILTER>", "<FILTER_ENVELOPE>", "name=\"filter_velocity_sensing\"",
          "name=\"filter_velocity_sensing_amplitude\""},
         2},
    };
    // Gives a second harmonic the smallest nonzero magnitude. Minimal cases therefore expect two
    // harmonics, ids 0 and 40, and the full case all 64.
    pars.mag[40] = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All three switches are set for each case, so none stays on from the case before.
        pars.freq_envelope_enabled = c.freqenv;
        pars.band_width_envelope_enabled = c.bwenv;
        pars.enabled = c.filter;
        const std::string t = written(pars, c.minimal);
        for (const char* p : c.present)
            EXPECT_NE(t.find(p), std::string::npos) << p;
        EXPECT_EQ(count(t, "<HARMONIC "), c.harmonics);
        EXPECT_NE(t.find("<HARMONIC id=\"40\">"), std::string::npos);
    }
}

// Everything written reads back, in full and in minimal form: a minimal file
// starts the harmonics from silence, so an unused fundamental stays unused.
TEST_F(SUBnoteParametersTest, RoundTripInFullAndMinimalForm)
{
    // Values must lie within the reader's ranges, or clamping would change them on the way back;
    // detune 16000, for example, is below its limit of 16383.
    pars.stereo = 0;
    pars.volume = 77;
    pars.panning = 0;
    pars.velocity_sensing = 12;
    pars.detune = 16000;
    pars.coarse_detune = 9000;
    pars.detune_type = 3;
    // The three switches must be on, or minimal form would drop the envelope and filter branches
    // and lose the sub-object changes made below.
    pars.freq_envelope_enabled = 1;
    pars.band_width_envelope_enabled = 1;
    pars.enabled = 1;
    pars.filter_velocity_sensing_amplitude = 11;
    pars.filter_velocity_sensing = 22;
    pars.fixed_freq = 1;
    pars.fixed_freq_et = 70;
    pars.num_stages = 4;
    pars.bandwidth = 99;
    pars.harmonic_mag_type = 2;
    pars.bandwidth_scale = 5;
    pars.start = 0;
    // Silences the fundamental, whose default is 127, so the minimal text lists only ids 3 and 63.
    // The bandwidths changed below belong to those two, which have a magnitude and are therefore
    // written.
    pars.mag[0] = 0;
    pars.mag[3] = 50;
    pars.relbw[3] = 100;
    pars.mag[63] = 127;
    pars.relbw[63] = 0;
    pars.amplitude_envelope->S_val = 33;
    pars.frequency_envelope->A_dt = 44;
    pars.bandwidth_envelope->R_val = 55;
    pars.filter->q = 66;
    pars.filter_envelope->D_dt = 77;
    // As the envelope editor does after a change of the simple form.
    for (EnvelopeParams* e : {pars.amplitude_envelope.get(), pars.frequency_envelope.get(),
                              pars.bandwidth_envelope.get(), pars.filter_envelope.get()})
        e->tofreemode();

    for (bool minimal : {false, true}) {
        SCOPED_TRACE(minimal ? "minimal" : "full");
        const std::string text = written(pars, minimal);
        // A new object for each form, so values read from the full text can't make up for ones
        // absent from the minimal text.
        SUBnoteParameters back(5);
        readinto(back, text);
        // A minimal filter branch leaves out the formants of a filter that
        // is not a formant filter.
        if (minimal)
            EXPECT_EQ(
                firstdifference(withoutformants(written(back, false)), withoutformants(written(pars, false))),
                "");
        else
            EXPECT_EQ(firstdifference(written(back, false), written(pars, false)), "");
        // Direct checks, because a field the writer forgot would be absent from both texts and
        // they would still match.
        EXPECT_EQ(back.mag[0], 0);
        EXPECT_EQ(back.relbw[3], 100);
        EXPECT_EQ(back.coarse_detune, 9000);
        EXPECT_EQ(back.filter_envelope->D_dt, 77);
    }
}

// Reading clamps each value to its reader's range and keeps what a file
// leaves out.
TEST_F(SUBnoteParametersTest, ReadingClampsAndKeepsAbsentValues)
{
    // Set away from the defaults, so that a kept value can be told from one that was reset.
    pars.mag[2] = 90;
    pars.relbw[2] = 91;
    pars.volume = 50;
    pars.filter->freq = 33;
    pars.enabled = 1;
    readinto(pars, document("<par name=\"num_stages\" value=\"300\"/>"
                            "<par name=\"start\" value=\"-4\"/>"
                            "<HARMONICS><HARMONIC id=\"5\"><par name=\"mag\" value=\"200\"/></HARMONIC>"
                            "<HARMONIC id=\"64\"><par name=\"mag\" value=\"3\"/></HARMONIC></HARMONICS>"
                            "<FREQUENCY_PARAMETERS><par name=\"detune\" value=\"20000\"/>"
                            "<par name=\"coarse_detune\" value=\"-7\"/>"
                            "<par name=\"detune_type\" value=\"999\"/></FREQUENCY_PARAMETERS>"));
    EXPECT_EQ(pars.num_stages, 127);
    EXPECT_EQ(pars.start, 0);
    EXPECT_EQ(pars.harmonic_mag_type, 0) << "absent key keeps its value";
    // Of the ids the list leaves out, 0 falls from its default 127 to 0, while 2 keeps its 90.
    // Reading into an object already in use can therefore mix old magnitudes with new ones.
    EXPECT_EQ(pars.mag[0], 0) << "a present harmonic list starts from silence";
    EXPECT_EQ(pars.mag[5], 127);
    // The element for id 5 has no bandwidth, so the default 64 remains.
    EXPECT_EQ(pars.relbw[5], 64);
    EXPECT_EQ(pars.mag[2], 90) << "absent ids keep their values";
    EXPECT_EQ(pars.relbw[2], 91);
    EXPECT_EQ(pars.detune, 16383);
    EXPECT_EQ(pars.coarse_detune, 0);
    EXPECT_EQ(pars.detune_type, 127);
    EXPECT_EQ(pars.volume, 50) << "absent branch keeps its values";
    EXPECT_EQ(pars.enabled, 1);
    EXPECT_EQ(pars.filter->freq, 33);

    // Without a harmonic list the magnitudes stay as they are.
    readinto(pars,
             document("<FILTER_PARAMETERS><par_bool name=\"enabled\" value=\"no\"/></FILTER_PARAMETERS>"));
    // This second read works on the same object, so 127 is the clamped value left by the first
    // one.
    EXPECT_EQ(pars.mag[5], 127);
    EXPECT_EQ(pars.enabled, 0);
    EXPECT_EQ(pars.filter->freq, 33) << "a minimal filter branch leaves the filter alone";
}

} // namespace
