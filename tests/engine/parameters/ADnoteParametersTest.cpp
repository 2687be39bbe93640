/*
 * Checks how the parameters of an additive synth note are stored, written to XML, read back and
 * copied between objects. The fixture sets a small oscillator size, then builds an FFT engine and
 * a fresh parameter object, each step relying on the one before. Many checks work on the XML text:
 * one helper writes an object to a string, another loads such a string into an object, and two
 * more cut out or count parts of it. The rest call the unison, bandwidth and spread conversions,
 * the learn descriptors, the clipboard and the reset directly.
 */
#include "engine/parameters/ADnoteParameters.h"

#include "engine/core/XMLwrapper.h"
#include "engine/core/globals.h"
#include "engine/filters/FFTengine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace {

constexpr const char* kBranch = "ADD_SYNTH_PARAMETERS";

// An additive parameter object on a small oscillator size, settings put back
// afterwards.
class ADnoteParametersTest : public ::testing::Test {
  protected:
    // The size goes in before the engine is built from it, and the engine before make() hands its
    // pointer to the parameters.
    void SetUp() override
    {
        savedSize = synth_oscil_size;
        synth_oscil_size = 256;
        fft = std::make_unique<FFTengine>(synth_oscil_size);
        pars = make();
    }
    // The parameters go while the small size is still set, so they are destroyed under the size
    // they were built with.
    void TearDown() override
    {
        pars.reset();
        synth_oscil_size = savedSize;
    }
    // The engine is lent as a plain pointer, so objects made here share it and must not outlive
    // the fixture. The 3 is the part number that the descriptor test expects back as nPart.
    std::unique_ptr<ADnoteParameters> make() { return std::make_unique<ADnoteParameters>(fft.get(), 3); }

    static std::string written(ADnoteParameters& p, bool minimal)
    {
        XMLwrapper xml;
        xml.minimal = minimal ? 1 : 0;
        xml.openbranch(kBranch);
        p.writexml(&xml);
        xml.closebranch();
        return xml.savestring();
    }
    // A failed ASSERT returns from this helper alone: the calling test is marked as failed but
    // runs on with an object that was not read. The macro also needs a function returning void.
    static void readinto(ADnoteParameters& p, const std::string& text)
    {
        XMLwrapper xml;
        ASSERT_TRUE(xml.loadstring(text.c_str()));
        ASSERT_TRUE(xml.enter(kBranch));
        p.readxml(&xml);
        xml.leave();
    }
    // The text of voice n's branch, tags included.
    static std::string voicebranch(const std::string& text, int n)
    {
        const std::string open = "<VOICE id=\"" + std::to_string(n) + "\">";
        const size_t start = text.find(open);
        // A voice that is not in the text gives an empty string. Checks that a tag is absent then
        // pass, while checks that a tag is present, or that one parameter was written, fail.
        if (start == std::string::npos)
            return {};
        const size_t end = text.find("</VOICE>", start);
        return text.substr(start, end + 8 - start);
    }
    static int count(const std::string& text, const std::string& what)
    {
        int c = 0;
        // The search resumes one character after each hit. Matching is by plain text, so a search
        // for the start of a par element counts par_bool elements as well.
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++c;
        return c;
    }

    int savedSize = 0;
    std::unique_ptr<FFTengine> fft;
    std::unique_ptr<ADnoteParameters> pars;
};

TEST_F(ADnoteParametersTest, NewObjectHasOnlyVoiceZeroAndMinimalFilesWriteTheOthersAsOneFlag)
{
    for (int n = 0; n < ADnoteParameters::kVoices; ++n)
        EXPECT_EQ(pars->voice[n].enabled, n == 0 ? 1 : 0) << "voice " << n;
    EXPECT_STREQ(pars->presettype, "Padsyth");

    const std::string text = written(*pars, true);
    const std::string v0 = voicebranch(text, 0);
    EXPECT_NE(v0.find("<OSCIL>"), std::string::npos);
    EXPECT_NE(v0.find("<FREQUENCY_PARAMETERS>"), std::string::npos);
    // Minimal: disabled sub-objects of the enabled voice are left out.
    EXPECT_EQ(v0.find("<FILTER_PARAMETERS>"), std::string::npos);
    EXPECT_EQ(v0.find("<FM_PARAMETERS>"), std::string::npos);
    EXPECT_EQ(v0.find("<AMPLITUDE_ENVELOPE>"), std::string::npos);
    for (int n = 1; n < ADnoteParameters::kVoices; ++n) {
        SCOPED_TRACE("voice " + std::to_string(n));
        const std::string v = voicebranch(text, n);
        // The searched prefix also matches par_bool, so a count of one means the enabled flag is
        // the voice's sole parameter.
        EXPECT_EQ(count(v, "<par"), 1) << v;
        EXPECT_NE(v.find("<par_bool name=\"enabled\" value=\"no\"/>"), std::string::npos) << v;
    }
    // The global branches are written in minimal mode too.
    for (const char* b : {"<AMPLITUDE_PARAMETERS>", "<FREQUENCY_PARAMETERS>", "<FILTER_PARAMETERS>",
                          "<RESONANCE>", "<FILTER_ENVELOPE>", "<FREQUENCY_LFO>"})
        EXPECT_NE(text.find(b), std::string::npos) << b;

    // Not minimal (the clipboard): every voice in full.
    const std::string full = written(*pars, false);
    for (int n = 0; n < ADnoteParameters::kVoices; ++n)
        EXPECT_NE(voicebranch(full, n).find("<FM_PARAMETERS>"), std::string::npos) << "voice " << n;
}

// Minimal writing cuts a disabled voice down to its flag, but a lender's oscillator would then be
// lost for the voice that uses it. What is kept depends on what is borrowed: voice 4 keeps its
// oscillator without the modulator branch, voice 6 keeps its modulator, and voice 5, which lends
// nothing, stays at one parameter.
TEST_F(ADnoteParametersTest, DisabledVoiceThatAnotherBorrowsIsWrittenInFull)
{
    // Voice 1 is itself disabled at this point, so a reference counts even from a voice that is
    // off.
    pars->voice[1].ext_oscil = 4;    // voice 4 lends its oscillator
    pars->voice[1].ext_fm_oscil = 6; // voice 6 lends its modulator oscillator
    pars->voice[6].fm_enabled = 0;
    const std::string text = written(*pars, true);

    const std::string v4 = voicebranch(text, 4);
    EXPECT_NE(v4.find("<OSCIL>"), std::string::npos) << v4;
    EXPECT_EQ(v4.find("<FM_PARAMETERS>"), std::string::npos) << v4;
    const std::string v6 = voicebranch(text, 6);
    EXPECT_NE(v6.find("<FM_PARAMETERS>"), std::string::npos) << v6;
    EXPECT_NE(v6.find("<MODULATOR>"), std::string::npos) << v6;
    EXPECT_EQ(count(voicebranch(text, 5), "<par"), 1);
}

TEST_F(ADnoteParametersTest, EveryFieldSurvivesWriteAndRead)
{
    ADnoteParameters& p = *pars;
    p.stereo = 0;
    p.detune = 9000;
    p.coarse_detune = 1030;
    p.detune_type = 3;
    p.bandwidth = 20;
    p.panning = 0;
    p.volume = 77;
    p.velocity_sensing = 11;
    p.punch_strength = 12;
    p.punch_time = 13;
    p.punch_stretch = 14;
    p.punch_velocity_sensing = 15;
    p.velocity_sensing_amplitude = 16;
    p.filter_velocity_sensing = 17;
    p.harmonic_randomness_grouping = 1;
    p.amplitude_envelope->A_dt = 99;
    p.amplitude_envelope->tofreemode();
    p.filter->freq = 33;
    p.frequency_lfo->intensity = 55;
    for (int n = 0; n < ADnoteParameters::kVoices; ++n) {
        ADvoiceParameters& v = p.voice[n];
        const auto k = static_cast<unsigned char>(n);
        v.enabled = n % 2;
        v.unison_size = static_cast<unsigned char>(1 + n * 3);
        v.unison_frequency_spread = 20 + k;
        v.unison_stereo_spread = 30 + k;
        v.unison_vibratto = 40 + k;
        v.unison_vibratto_speed = 50 + k;
        v.unison_invert_phase = k;
        v.type = n == 5 ? 1 : 0;
        v.delay = 60 + k;
        v.resonance = 0;
        // The reader holds a reference to the voice's own number at most, so references point
        // downwards here: voice 0 gets -1, no loan, and voice 5 gets 4. A higher number would come
        // back changed.
        v.ext_oscil = static_cast<short>(n - 1);
        v.ext_fm_oscil = static_cast<short>(n / 2 - 1);
        v.oscil_phase = 70 + k;
        v.oscil_fm_phase = 80 + k;
        v.filter_enabled = 1;
        v.filter_bypass = 1;
        v.fixed_freq = 1;
        v.fixed_freq_et = 90 + k;
        v.detune = static_cast<unsigned short>(100 + n);
        v.coarse_detune = static_cast<unsigned short>(16000 + n);
        v.detune_type = static_cast<unsigned char>(n % 5);
        v.freq_envelope_enabled = 1;
        v.freq_lfo_enabled = 1;
        v.panning = 10 + k;
        v.volume = 110 + k;
        v.volume_minus = 1;
        v.velocity_sensing = 5 + k;
        v.amp_envelope_enabled = 1;
        v.amp_lfo_enabled = 1;
        v.filter_envelope_enabled = 1;
        v.filter_lfo_enabled = 1;
        v.fm_enabled = static_cast<unsigned char>(n % 6);
        v.input_voice = static_cast<short>(n - 1);
        v.fm_volume = 1 + k;
        v.volume_damp = 2 + k;
        v.fm_velocity_sensing = 3 + k;
        v.fm_detune = static_cast<unsigned short>(200 + n);
        v.fm_coarse_detune = static_cast<unsigned short>(300 + n);
        v.fm_detune_type = 4;
        v.fm_freq_envelope_enabled = 1;
        v.fm_amp_envelope_enabled = 1;
        v.oscil->mag[3] = static_cast<unsigned char>(n);
        v.fm_oscil->base_function = 3;
        v.amplitude_envelope->R_dt = 1 + k;
        v.fm_amplitude_envelope->S_val = 2 + k;
        v.fm_frequency_envelope->A_val = 3 + k;
        // A simple envelope has its points remade from its values on reading. In free mode the
        // points are state of their own and take part in the comparison.
        v.amplitude_envelope->tofreemode();
        v.fm_amplitude_envelope->tofreemode();
        v.fm_frequency_envelope->tofreemode();
        v.filter->q = 4 + k;
        v.filter_lfo->delay = 5 + k;
    }
    // The full form is needed because the even voices are disabled, and minimal writing may drop
    // fields of a disabled voice.
    const std::string text = written(p, false);
    auto copy = make();
    readinto(*copy, text);
    const std::string again = written(*copy, false);
    const auto diff = std::mismatch(text.begin(), text.end(), again.begin(), again.end());
    EXPECT_TRUE(diff.first == text.end() && diff.second == again.end())
        << "first difference at: " << std::string(diff.first, std::min(diff.first + 200, text.end()));
    // Equal texts cannot show a value that went wrong the same way in both writes, so three are
    // held against the numbers set above: 16000 + 7, 3 - 1 and the modulator's 3.
    EXPECT_EQ(copy->voice[7].coarse_detune, 16007);
    EXPECT_EQ(copy->voice[3].input_voice, 2);
    EXPECT_EQ(copy->voice[6].fm_oscil->base_function, 3);
}

TEST_F(ADnoteParametersTest, FileValuesAreClampedToWhatTheVoiceAllows)
{
    struct Case {
        const char* name;
        std::string body;
        int voice;
        short ext_oscil, ext_fm_oscil, input_voice;
        int unison_size;
        unsigned short detune;
    };
    // An ext_oscil of 5 in voice 2 becomes 2, the voice's own number, and an ext_fm_oscil of -9
    // becomes -1, no loan. Unison size is held to 1 to 50, and detune to 16383, which is 2^14 - 1.
    // Narrowing 70000 to 16 bits before applying the limit would give 4464 instead, so the last
    // row also fixes the order of those two steps.
    const Case cases[] = {
        {"ext_oscil above the voice's own number", "<par name=\"ext_oscil\" value=\"5\"/>", 2, 2, -1, -1, 1,
         8192},
        {"missing ext_oscil", "<par name=\"type\" value=\"0\"/>", 2, -1, -1, -1, 1, 8192},
        {"ext_fm_oscil below -1", "<par name=\"ext_fm_oscil\" value=\"-9\"/>", 4, -1, -1, -1, 1, 8192},
        {"input_voice above the voice",
         "<FM_PARAMETERS><par name=\"input_voice\" value=\"7\"/></FM_PARAMETERS>", 3, -1, -1, 3, 1, 8192},
        {"unison size above the arrays", "<par name=\"unison_size\" value=\"127\"/>", 1, -1, -1, -1, 50,
         8192},
        {"unison size 0", "<par name=\"unison_size\" value=\"0\"/>", 1, -1, -1, -1, 1, 8192},
        {"detune above 14 bits",
         "<FREQUENCY_PARAMETERS><par name=\"detune\" value=\"70000\"/></FREQUENCY_PARAMETERS>", 0, -1, -1, -1,
         1, 16383},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = make();
        p->voice[c.voice].ext_oscil = 0; // the reader's default is -1, not the current value
        XMLwrapper xml;
        std::string text = xml.savestring();
        const std::string body = std::string("<") + kBranch + "><VOICE id=\"" + std::to_string(c.voice) +
                                 "\">" + "<par_bool name=\"enabled\" value=\"yes\"/>" + c.body +
                                 "</VOICE></" + kBranch + ">";
        // rfind locates the closing root tag, so the branch becomes the root's last child. If the
        // tag were absent, insert would throw out_of_range and the test would fail.
        text.insert(text.rfind("</Morvantelis-data>"), body);
        readinto(*p, text);
        const ADvoiceParameters& v = p->voice[c.voice];
        EXPECT_EQ(v.enabled, 1);
        EXPECT_EQ(v.ext_oscil, c.ext_oscil);
        EXPECT_EQ(v.ext_fm_oscil, c.ext_fm_oscil);
        EXPECT_EQ(v.input_voice, c.input_voice);
        EXPECT_EQ(v.unison_size, c.unison_size);
        EXPECT_EQ(v.detune, c.detune);
    }
}

// Voice 0 starts enabled, so the 0 must come from reading: a voice branch without the flag
// switches the voice off rather than keeping its state.
TEST_F(ADnoteParametersTest, AbsentEnabledReadsAsOff)
{
    XMLwrapper xml;
    std::string text = xml.savestring();
    text.insert(text.rfind("</Morvantelis-data>"),
                std::string("<") + kBranch + "><VOICE id=\"0\"><par name=\"volume\" value=\"1\"/></VOICE></" +
                    kBranch + ">");
    readinto(*pars, text);
    EXPECT_EQ(pars->voice[0].enabled, 0);
    // Absent branches keep what was there.
    EXPECT_EQ(pars->volume, 90);
    EXPECT_EQ(pars->voice[1].volume, 100);
}

TEST_F(ADnoteParametersTest, UnisonSizeTableBothWays)
{
    struct Case {
        int size, index;
    };
    // A size between two table entries goes up to the next one: 7 lies between 6 and 8 and gives
    // index 6, that of 8. Size 60 is above the last entry, 50, and gives index 14.
    for (const Case c : {Case{1, 0}, Case{2, 1}, Case{6, 5}, Case{7, 6}, Case{8, 6}, Case{16, 10},
                         Case{50, 14}, Case{60, 14}}) {
        SCOPED_TRACE("size " + std::to_string(c.size));
        pars->voice[2].unison_size = static_cast<unsigned char>(c.size);
        EXPECT_EQ(pars->unisonsizeindex(2), c.index);
    }
    EXPECT_EQ(pars->unisonsizeindex(8), 0);

    struct Set {
        int index, size;
    };
    // Index -3 is held to 0 and index 20 to 14. Index 6 stores 8, so a voice of size 7, which
    // reads as index 6, would become 8 if that index were set again.
    for (const Set s : {Set{-3, 1}, Set{0, 1}, Set{6, 8}, Set{9, 15}, Set{14, 50}, Set{20, 50}}) {
        SCOPED_TRACE("index " + std::to_string(s.index));
        pars->setunisonsizeindex(2, s.index);
        EXPECT_EQ(pars->voice[2].unison_size, s.size);
    }
}

// The byte is centred on 64. With x = bandwidth/64 - 1 the expected factor is 2 to the power 5 * x
// * |x|^0.2, so 0 gives 2^-5 = 1/32 and 127 gives about 30.
TEST_F(ADnoteParametersTest, BandwidthAndSpreadCurves)
{
    pars->bandwidth = 64;
    EXPECT_EQ(pars->bandwidthdetunefactor(), 1.0f);
    pars->bandwidth = 0;
    EXPECT_NEAR(pars->bandwidthdetunefactor(), 1.0f / 32.0f, 1e-7);
    pars->bandwidth = 127;
    EXPECT_NEAR(pars->bandwidthdetunefactor(), std::pow(2.0, 5.0 * (63.0 / 64) * std::pow(63.0 / 64, 0.2)),
                1e-3);

    // This check uses the spread a new voice starts with, so it must run before the field is
    // changed. The argument picks the voice.
    EXPECT_NEAR(pars->unisonspreadcents(0), 44.6, 0.05);
    pars->voice[0].unison_frequency_spread = 127;
    EXPECT_NEAR(pars->unisonspreadcents(0), 200.0, 1e-3);
    pars->voice[0].unison_frequency_spread = 0;
    EXPECT_EQ(pars->unisonspreadcents(0), 0.0f);
}

TEST_F(ADnoteParametersTest, DescriptorsSayWhereEachObjectSits)
{
    struct Case {
        const MidiLearnParam* d;
        const char* name;
        // A group of -1 means the group is not compared, while an nvoice of -1 is an expected
        // value like the others.
        int location, group, nvoice;
    };
    using L = LearnLocation;
    using G = LearnGroup;
    const ADvoiceParameters& v = pars->voice[5];
    const Case cases[] = {
        {pars->frequency_envelope->learn_location.get(), "AddNote:FreqEnv", L::global, G::freqenv, -1},
        {pars->amplitude_lfo->learn_location.get(), "AddNote:AmpLFO", L::global, G::amplfo, -1},
        {pars->filter->learn_location.get(), "ADDNote:GlobalFilter", L::global, G::filter, -1},
        {pars->filter_lfo->learn_location.get(), "AddNote:FilterLFO", L::global, G::filterlfo, -1},
        {v.oscil->learn_location.get(), "AddNote:Oscillator", L::oscillator, G::global, 5},
        {v.fm_oscil->learn_location.get(), "AddNote:ModOsc", L::modoscillator, -1, 5},
        {v.amplitude_envelope->learn_location.get(), "AddNote:Voice:AmpEnv", L::voice, G::ampenv, 5},
        {v.filter->learn_location.get(), "AddNote:VoiceFilter", L::voice, G::filter, 5},
        {v.fm_frequency_envelope->learn_location.get(), "AddNote:Voice:FMFreqEnv", L::voice, G::fmfreqenv, 5},
        {v.fm_amplitude_envelope->learn_location.get(), "AddNote:Voice:FMAmpEnv", L::voice, G::fmampenv, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.d->strName, c.name);
        EXPECT_EQ(c.d->type, LearnType::addsynth);
        EXPECT_EQ(c.d->location, c.location);
        if (c.group >= 0) {
            EXPECT_EQ(c.d->group, c.group);
        }
        EXPECT_EQ(c.d->nvoice, c.nvoice);
        EXPECT_EQ(c.d->nPart, 3);
        EXPECT_EQ(c.d->code, 0);
    }
}

// The element selected before copy or paste limits it to that voice. The source is voice 2 of one
// object and the target voice 6 of another, so the data must follow the target's selection, not
// the number it was copied from.
TEST_F(ADnoteParametersTest, OneVoiceCopiesToAnotherThroughTheClipboard)
{
    ADvoiceParameters& src = pars->voice[2];
    src.enabled = 1;
    src.volume = 12;
    src.fm_enabled = 4;
    src.fm_volume = 33;
    src.oscil->mag[5] = 100;
    src.amp_envelope_enabled = 1;
    src.amplitude_envelope->D_dt = 7;
    // Had the copy taken the whole note, the target's volume would become 55 instead of staying
    // 90.
    pars->volume = 55;

    pars->selectelement(2);
    ASSERT_TRUE(pars->copy(nullptr));
    auto other = make();
    other->voice[6].delay = 99; // reset by the paste, as the voice is read over its defaults
    other->selectelement(6);
    ASSERT_TRUE(other->paste(0));

    const ADvoiceParameters& dst = other->voice[6];
    EXPECT_EQ(dst.enabled, 1);
    EXPECT_EQ(dst.volume, 12);
    EXPECT_EQ(dst.fm_enabled, 4);
    EXPECT_EQ(dst.fm_volume, 33);
    EXPECT_EQ(dst.oscil->mag[5], 100);
    EXPECT_EQ(dst.amplitude_envelope->D_dt, 7);
    EXPECT_EQ(dst.delay, 0);
    // Only that voice changed.
    EXPECT_EQ(other->volume, 90);
    EXPECT_EQ(other->voice[2].volume, 100);
    EXPECT_EQ(other->voice[0].enabled, 1);
}

TEST_F(ADnoteParametersTest, SetDefaultsRestoresEveryVoice)
{
    pars->voice[0].enabled = 0;
    pars->voice[3].enabled = 1;
    pars->voice[3].unison_size = 8;
    pars->voice[3].ext_oscil = 1;
    pars->voice[7].fm_oscil->mag[0] = 3;
    pars->panning = 0;
    pars->amplitude_envelope->A_dt = 1;
    pars->setdefaults();
    EXPECT_EQ(pars->voice[0].enabled, 1);
    EXPECT_EQ(pars->voice[3].enabled, 0);
    EXPECT_EQ(pars->voice[3].unison_size, 1);
    EXPECT_EQ(pars->voice[3].ext_oscil, -1);
    // Voice 6 was left alone, so it supplies the default to compare with, and the test need not
    // name the number.
    EXPECT_EQ(pars->voice[7].fm_oscil->mag[0], pars->voice[6].fm_oscil->mag[0]);
    EXPECT_EQ(pars->panning, 64);
    EXPECT_EQ(pars->amplitude_envelope->A_dt, 0);
}

} // namespace
