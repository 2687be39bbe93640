/*
 * Checks how Controller turns raw controller values into playing factors, how it runs portamento,
 * how it assembles NRPN messages and how its settings pass through XML. Rows that need another
 * depth, range or receive switch write that public field first and call the setter afterwards, so
 * the setter works with the new setting. The portamento tests share a fixture that pins the global
 * sample rate and block size, because a glide advances one block per stepportamento call. Where
 * such a test starts several glides on one controller, it clears portamento_used in between, since
 * a glide in use turns down a new one unless the note is legato.
 */
#include "engine/core/Controller.h"

#include "engine/core/XMLwrapper.h"
#include "engine/core/globals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace {

// Each setter at a few values against the factor worked out by hand from the
// controller curves (cents, octaves, decibel ranges).
TEST(ControllerTest, SettersGiveTheirFactors)
{
    // A row holds an action on a new controller, a reader for the one field it should affect, and
    // the value worked out from the curve. The action is a function rather than a plain number so
    // that a row can change settings before it calls its setter.
    struct Case {
        const char* name;
        std::function<void(Controller&)> act;
        std::function<float(const Controller&)> factor;
        double expected;
    };
    // 200 cents are a sixth of an octave, so this is 2^(1/6), about 1.1225. Full down reaches it
    // exactly, as -8192/8192 is -1, while full up stops at 8191/8192 of the range and needs its
    // own expected value.
    const double wholeTone = std::pow(2.0, 200.0 / 1200.0);
    const Case cases[] = {
        {"pitch wheel at rest", [](Controller& c) { c.setpitchwheel(0); },
         [](const Controller& c) { return c.pitchwheel_relfreq; }, 1.0},
        {"pitch wheel full up, 200 cents", [](Controller& c) { c.setpitchwheel(8191); },
         [](const Controller& c) { return c.pitchwheel_relfreq; }, std::pow(2.0, 8191.0 / 8192.0 / 6.0)},
        {"pitch wheel full down, 200 cents", [](Controller& c) { c.setpitchwheel(-8192); },
         [](const Controller& c) { return c.pitchwheel_relfreq; }, 1.0 / wholeTone},
        {"pitch wheel full up, -200 cents inverts",
         [](Controller& c) {
             // A negative range flips the direction: -8192/8192 * -200 gives +200 cents, so the
             // wheel pulled fully down raises the pitch by a whole tone.
             c.pitchwheel_bendrange = -200;
             c.setpitchwheel(-8192);
         },
         [](const Controller& c) { return c.pitchwheel_relfreq; }, wholeTone},
        {"pitch wheel half up, 1200 cents",
         [](Controller& c) {
             // 4096/8192 is half of the 1200 cent range, which is 600 cents or half an octave,
             // hence the square root of 2.
             c.pitchwheel_bendrange = 1200;
             c.setpitchwheel(4096);
         },
         [](const Controller& c) { return c.pitchwheel_relfreq; }, std::sqrt(2.0)},
        {"mod wheel 0, depth 80: floor of the linear curve", [](Controller& c) { c.setmodwheel(0); },
         [](const Controller& c) { return c.mod_wheel_relmod; }, 0.0},
        {"mod wheel 127, depth 80", [](Controller& c) { c.setmodwheel(127); },
         [](const Controller& c) { return c.mod_wheel_relmod; },
         (127.0 / 64.0 - 1.0) * std::pow(25.0, 2.0 * std::pow(80.0 / 127.0, 1.5)) * 0.04 + 1.0},
        {"mod wheel 32, depth 40 keeps its slope below the centre",
         [](Controller& c) {
             // Here (32/64 - 1) is -0.5 and the depth term is about 0.125, so the result is about
             // 0.938. At depth 80 the same line would end near 0.0003 for wheel 0, outside the
             // tolerance of 1e-5, so the row above that expects 0 tests a separate floor and not
             // just the slope.
             c.mod_wheel_depth = 40;
             c.setmodwheel(32);
         },
         [](const Controller& c) { return c.mod_wheel_relmod; },
         1.0 - 0.5 * std::pow(25.0, 2.0 * std::pow(40.0 / 127.0, 1.5)) * 0.04},
        {"mod wheel exponential 0, depth 80",
         [](Controller& c) {
             // The exponential curve never reaches zero: wheel 0 is a full step below the centre,
             // which at depth 80 gives 25^-1 = 0.04 where the linear curve gives 0.
             c.mod_wheel_exponential = 1;
             c.setmodwheel(0);
         },
         [](const Controller& c) { return c.mod_wheel_relmod; }, 1.0 / 25.0},
        {"bandwidth 0, depth 64: the 0.01 floor", [](Controller& c) { c.setbandwidth(0); },
         [](const Controller& c) { return c.bandwidth_relbw; }, 0.01},
        {"bandwidth 127, depth 64", [](Controller& c) { c.setbandwidth(127); },
         [](const Controller& c) { return c.bandwidth_relbw; },
         (127.0 / 64.0 - 1.0) * (std::pow(25.0, std::pow(64.0 / 127.0, 1.5)) - 1.0) + 1.0},
        {"bandwidth exponential 127, depth 64",
         [](Controller& c) {
             // Value 127 lies 63 steps above the centre of 64, so the exponent is 63/64 and the
             // factor about 23.77, a little short of the full 25.
             c.bandwidth_exponential = 1;
             c.setbandwidth(127);
         },
         [](const Controller& c) { return c.bandwidth_relbw; }, std::pow(25.0, 63.0 / 64.0)},
        {"expression 0", [](Controller& c) { c.setexpression(0); },
         [](const Controller& c) { return c.expression_relvolume; }, 0.0},
        {"expression ignored when not received",
         [](Controller& c) {
             // With reception off the setter has to leave the factor at its resting 1.0; had the 0
             // been taken, the factor would be 0 as in the row before.
             c.expression_receive = 0;
             c.setexpression(0);
         },
         [](const Controller& c) { return c.expression_relvolume; }, 1.0},
        {"volume ignored by default", [](Controller& c) { c.setvolume(0); },
         [](const Controller& c) { return c.volume_gain; }, 1.0},
        {"volume 0 received: -40 dB",
         [](Controller& c) {
             // Volume reception starts switched off, as the row before shows, so it must be turned
             // on before the setter has an effect. A gain of -40 dB is 10^(-40/20) = 0.01, so
             // volume 0 is quiet but not silent.
             c.volume_receive = 1;
             c.setvolume(0);
         },
         [](const Controller& c) { return c.volume_gain; }, 0.01},
        {"volume 127 received: unity",
         [](Controller& c) {
             // The top value maps to 0 dB. Since 1.0 is also the resting gain, this row proves
             // that full volume adds no boost, and the row for volume 0 proves that the value is
             // received at all.
             c.volume_receive = 1;
             c.setvolume(127);
         },
         [](const Controller& c) { return c.volume_gain; }, 1.0},
        {"panning 0, depth 64", [](Controller& c) { c.setpanning(0); },
         [](const Controller& c) { return c.panning_pan; }, -0.5},
        {"panning 127, depth 128 doubles the offset",
         [](Controller& c) {
             // The depth used is 127, so the offset is scaled by 127/64, about 1.984. Value 127
             // sits 127/128 - 0.5 = 0.492 from the middle, which gives about 0.977.
             c.panning_depth = 127;
             c.setpanning(127);
         },
         [](const Controller& c) { return c.panning_pan; }, 127.0 / 64.0 * (127.0 / 128.0 - 0.5)},
        {"filter cut-off 127, depth 64 (octaves)", [](Controller& c) { c.setfiltercutoff(127); },
         [](const Controller& c) { return c.filter_cutoff_relfreq; }, 63.0 * 64.0 * 0.000811017578125},
        {"filter Q 0, depth 64", [](Controller& c) { c.setfilterq(0); },
         [](const Controller& c) { return c.filter_q_relq; }, 1.0 / 30.0},
        {"FM amplitude 0", [](Controller& c) { c.setfmamp(0); },
         [](const Controller& c) { return c.fm_amp_relamp; }, 0.0},
        {"resonance centre 0, depth 64", [](Controller& c) { c.setresonancecenter(0); },
         [](const Controller& c) { return c.resonance_center_relcenter; }, 1.0 / 3.0},
        {"resonance bandwidth 0, depth 127",
         [](Controller& c) {
             // At full depth, value 0 is one whole step below the centre and gives 1.5^-1, about
             // 0.667. The resonance centre row uses base 3 in the same way, at depth 64.
             c.resonance_bandwidth_depth = 127;
             c.setresonancebw(0);
         },
         [](const Controller& c) { return c.resonance_bandwidth_relbw; }, 1.0 / 1.5},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // A new controller for each row keeps a changed depth or receive switch from leaking into
        // the next one.
        Controller c;
        tc.act(c);
        // The tolerance is relative above 1 and absolute below it, because the factors are floats:
        // an expected 23.77 may be off by about 0.00024, an expected 0.01 by 0.00001. Without the
        // lower bound of 1, rows that expect 0 would have no tolerance at all.
        EXPECT_NEAR(tc.factor(c), tc.expected, 1e-5 * std::max(1.0, std::fabs(tc.expected)));
    }
}

TEST(ControllerTest, SustainFollowsThePedalOnlyWhenReceived)
{
    Controller c;
    // 63 and 64 are the two sides of the switching point, so the pedal counts as pressed from 64
    // upwards.
    c.setsustain(63);
    EXPECT_EQ(c.sustain_on, 0);
    c.setsustain(64);
    EXPECT_EQ(c.sustain_on, 1);
    c.setsustain(0);
    EXPECT_EQ(c.sustain_on, 0);

    // The pedal was released just before, so a pressed state after the next call could come only
    // from the 127 that should be ignored.
    c.sustain_receive = 0;
    c.setsustain(127);
    EXPECT_EQ(c.sustain_on, 0);
    // The raw value is stored even with reception off; only the derived sustain_on is held back.
    // Code that reads sustain_data therefore cannot take it as proof of a sustained note.
    EXPECT_EQ(c.sustain_data, 127);
}

TEST(ControllerTest, ResetAllRestsEveryControllerButPortamento)
{
    Controller c;
    // Each value here moves its factor away from rest, so the checks after resetall cannot pass on
    // the starting state alone.
    c.setpitchwheel(5000);
    c.setmodwheel(0);
    c.setbandwidth(0);
    c.setsustain(127);
    c.setexpression(10);
    c.setfiltercutoff(0);
    c.setportamento(127);
    // One byte of a parameter number is left pending so that the reset has something to forget.
    c.feednrpn(ctl_nrpnhi, 1);

    c.resetall();

    EXPECT_EQ(c.pitchwheel_data, 0);
    EXPECT_FLOAT_EQ(c.pitchwheel_relfreq, 1.0f);
    EXPECT_FLOAT_EQ(c.mod_wheel_relmod, 1.0f);
    EXPECT_FLOAT_EQ(c.bandwidth_relbw, 1.0f);
    EXPECT_EQ(c.sustain_on, 0);
    EXPECT_FLOAT_EQ(c.expression_relvolume, 1.0f);
    // The cut-off is an offset in octaves and not a multiplier, so it rests at 0 where the other
    // factors rest at 1.
    EXPECT_FLOAT_EQ(c.filter_cutoff_relfreq, 0.0f);
    // -1 lies outside the byte range 0 to 127 and marks that no parameter number has been
    // received.
    EXPECT_EQ(c.nrpn_parhi, -1);
    // The portamento switch was turned on before the reset and has to survive it.
    EXPECT_EQ(c.portamento_portamento, 1);
}

// Portamento runs on the process-wide block size and sample rate; the fixture
// fixes them and restores them afterwards.
class ControllerPortamentoTest : public ::testing::Test {
  protected:
    // The old globals are saved before they are overwritten. At 44100 Hz and 256 samples a block
    // lasts about 5.8 ms, and the expected block counts in these tests rest on that. Value 127
    // then turns portamento on, without which no glide would start.
    void SetUp() override
    {
        savedRate = synth_sample_rate;
        savedBuffer = synth_buffer_size;
        synth_sample_rate = 44100;
        synth_buffer_size = 256;
        c.setportamento(127);
    }
    // The globals outlive the fixture, so leaving them changed would alter later tests in the same
    // process.
    void TearDown() override
    {
        synth_sample_rate = savedRate;
        synth_buffer_size = savedBuffer;
    }
    // Steps until the controller itself clears portamento_used and returns the number of calls.
    // The cap of a million blocks turns a glide that never ends into a failed count instead of a
    // hanging test.
    int blocksToFinish()
    {
        int blocks = 0;
        while (c.portamento_used && blocks < 1000000) {
            c.stepportamento();
            ++blocks;
        }
        return blocks;
    }

    // googletest builds a new fixture for each test, so c starts from its defaults every time and
    // only SetUp has touched it.
    Controller c;
    int savedRate = 0, savedBuffer = 0;
};

TEST_F(ControllerPortamentoTest, GlideSpansItsTimeAndLandsOnTheNewPitch)
{
    // The seconds follow from the time value: 64 gives 100^(64/127) * 0.02, about 0.204 s, and the
    // ends of the range give 0.02 s and 2 s.
    struct Case {
        int time;
        double seconds;
    };
    // 100^(t/127) * 0.02 s
    const Case cases[] = {{0, 0.02}, {64, 0.02 * std::pow(100.0, 64.0 / 127.0)}, {127, 2.0}};
    for (const Case& tc : cases) {
        SCOPED_TRACE("portamento_time " + std::to_string(tc.time));
        c.portamento_time = static_cast<unsigned char>(tc.time);
        // Clears the glide state by hand so that the start below cannot be turned down, even if
        // the previous row left its glide unfinished.
        c.portamento_used = 0;
        ASSERT_EQ(c.startportamento(440.0f, 880.0f, false), 1);
        // The ratio is old pitch over new pitch, 440/880. It multiplies the new note's frequency,
        // so a glide starts on the old pitch and ends at 1.
        EXPECT_FLOAT_EQ(c.portamento_freqrap, 0.5f);

        // Halfway through, the ratio is halfway between 0.5 and 1 (the glide
        // is linear in frequency ratio).
        const int total = static_cast<int>(std::ceil(tc.seconds * 44100.0 / 256.0));
        // For time 0 the glide spans 0.02 * 44100 / 256 = 3.45 blocks, rounded up to 4, so two
        // steps are taken here.
        for (int b = 0; b < total / 2; ++b)
            c.stepportamento();
        // The position comes from the unrounded length, as the steps do: for time 0 it is 2 * 256
        // / 882 = 0.58 and not 0.5, which puts the ratio at about 0.79.
        const double x = (total / 2) * 256.0 / (tc.seconds * 44100.0);
        EXPECT_NEAR(c.portamento_freqrap, x + (1.0 - x) * 0.5, 1e-4);

        const int rest = blocksToFinish();
        // One block of leeway allows for the rounding of the length and for the block in which the
        // controller notices the end.
        EXPECT_NEAR(total / 2 + rest, total, 1);
        // The last step would overshoot 1, because the length is seldom a whole number of blocks,
        // so the ratio has to be set to exactly 1 at the end or the note would stay out of tune.
        EXPECT_FLOAT_EQ(c.portamento_freqrap, 1.0f);
        EXPECT_EQ(c.portamento_used, 0);
    }
}

TEST_F(ControllerPortamentoTest, WhenANoteGlides)
{
    // The expected value is what startportamento returns: 1 when a glide begins, 0 when the note
    // starts directly on its own pitch.
    struct Case {
        const char* name;
        std::function<void(Controller&)> setup;
        float from, to;
        bool legato;
        int expected;
    };
    // 1.4983 is 2^(7/12), seven semitones, well above the threshold of 3. The semitone rows use
    // 1.0595, which is 2^(1/12), to stay below it.
    const float fifth = 440.0f * 1.4983f;
    const Case cases[] = {
        {"switch off", [](Controller& k) { k.setportamento(0); }, 440.0f, 880.0f, false, 0},
        {"switch without reception keeps its state",
         [](Controller& k) {
             // The switch is already on when the setup runs, so a setter that ignored the receive
             // flag would turn it off and stop the glide.
             k.portamento_receive = 0;
             k.setportamento(0);
         },
         440.0f, 880.0f, false, 1},
        {"fifth, threshold 3 of type 0 (glide only below)",
         [](Controller& k) { k.portamento_pitchthreshtype = 0; }, 440.0f, fifth, false, 0},
        {"fifth, threshold 3 of type 1 (glide only above)", [](Controller&) {}, 440.0f, fifth, false, 1},
        {"semitone, threshold 3 of type 1", [](Controller&) {}, 440.0f, 440.0f * 1.0595f, false, 0},
        {"semitone down, threshold 3 of type 0", [](Controller& k) { k.portamento_pitchthreshtype = 0; },
         440.0f, 440.0f / 1.0595f, false, 1},
        {"interval exactly at the threshold, type 1", [](Controller&) {}, 440.0f,
         440.0f * std::pow(2.0f, 3.0f / 12.0f), false, 1},
        {"stretch 127 stops falling glides", [](Controller& k) { k.portamento_updowntimestretch = 127; },
         880.0f, 440.0f, false, 0},
        {"stretch 127 keeps rising glides", [](Controller& k) { k.portamento_updowntimestretch = 127; },
         440.0f, 880.0f, false, 1},
        {"stretch 0 stops rising glides", [](Controller& k) { k.portamento_updowntimestretch = 0; }, 440.0f,
         880.0f, false, 0},
        {"stretch 0 keeps falling glides", [](Controller& k) { k.portamento_updowntimestretch = 0; }, 880.0f,
         440.0f, false, 1},
        {"glide in use, new note", [](Controller& k) { k.startportamento(220.0f, 440.0f, false); }, 440.0f,
         880.0f, false, 0},
        {"glide in use, legato", [](Controller& k) { k.startportamento(220.0f, 440.0f, false); }, 440.0f,
         880.0f, true, 1},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        Controller k;
        // Portamento is on before the row's setup, so a row states only what differs from the
        // defaults. The setup may also start a glide of its own, which is how the last two rows
        // get one in use.
        k.setportamento(127);
        tc.setup(k);
        EXPECT_EQ(k.startportamento(tc.from, tc.to, tc.legato), tc.expected);
    }
}

TEST_F(ControllerPortamentoTest, UpDownStretchShortensOneDirection)
{
    // Stretch 96 shortens falling glides by 0.1^(32/63) and leaves rising ones.
    c.portamento_updowntimestretch = 96;
    ASSERT_EQ(c.startportamento(440.0f, 880.0f, false), 1);
    // portamento_dx is the share of the glide covered per block, so a shorter glide has a larger
    // step.
    const float risingStep = c.portamento_dx;
    c.portamento_used = 0;
    ASSERT_EQ(c.startportamento(880.0f, 440.0f, false), 1);
    // 32/63 comes from (96 - 64) / 63. The falling time shrinks to 0.1^0.508, about 0.31 of the
    // rising one, so the step grows by the inverse, about 3.22.
    EXPECT_NEAR(c.portamento_dx / risingStep, 1.0 / std::pow(0.1, 32.0 / 63.0), 1e-3);
}

TEST_F(ControllerPortamentoTest, ProportionalTimeGrowsWithTheInterval)
{
    ASSERT_EQ(c.startportamento(440.0f, 880.0f, false), 1);
    const float fixedOctave = c.portamento_dx;
    c.portamento_used = 0;
    ASSERT_EQ(c.startportamento(440.0f, 1760.0f, false), 1);
    EXPECT_FLOAT_EQ(c.portamento_dx, fixedOctave) << "without proportional mode every interval takes T";

    c.portamento_proportional = 1;
    c.portamento_used = 0;
    ASSERT_EQ(c.startportamento(440.0f, 880.0f, false), 1);
    const float octave = c.portamento_dx;
    c.portamento_used = 0;
    // The interval falls this time, so the size must be taken as 1760/440 = 4 whatever the
    // direction; a ratio of 1/4 would make the glide shorter instead of longer.
    ASSERT_EQ(c.startportamento(1760.0f, 440.0f, false), 1);
    const float twoOctavesDown = c.portamento_dx;
    // T scales with ratio^(depth * 1.6/127 + 0.2): two octaves against one.
    const double exponent = 90 * 1.6 / 127 + 0.2;
    // The step is the inverse of the time, so the octave is on top. Two octaves have twice the
    // frequency ratio of one, and the exponent is about 1.334, so the glide takes about 2.52 times
    // as long. Constants common to both times cancel out.
    EXPECT_NEAR(octave / twoOctavesDown, std::pow(2.0, exponent), 1e-3);
}

TEST(ControllerTest, NrpnAssemblesParameterAndValue)
{
    Controller c;
    int ph = 0, pl = 0, vh = 0, vl = 0;

    // Data entry before any parameter number is dropped.
    c.feednrpn(ctl_dataentryhi, 9);
    c.feednrpn(ctl_dataentrylo, 9);
    // takenrpn returns 0 when it hands out a complete message and 1 when there is none, so a
    // caller must not read the result as a boolean success.
    EXPECT_EQ(c.takenrpn(ph, pl, vh, vl), 1);

    c.feednrpn(ctl_nrpnhi, 8);
    c.feednrpn(ctl_nrpnlo, 2);
    EXPECT_EQ(c.takenrpn(ph, pl, vh, vl), 1) << "no value yet";
    c.feednrpn(ctl_dataentryhi, 5);
    EXPECT_EQ(c.takenrpn(ph, pl, vh, vl), 1) << "only half the value";
    c.feednrpn(ctl_dataentrylo, 64);
    ASSERT_EQ(c.takenrpn(ph, pl, vh, vl), 0);
    EXPECT_EQ(ph, 8);
    EXPECT_EQ(pl, 2);
    EXPECT_EQ(vh, 5);
    EXPECT_EQ(vl, 64);

    // The parameter stays: one more data byte makes a new message for it.
    c.feednrpn(ctl_dataentrylo, 70);
    // Only the low data byte was sent again, so the high byte 5 must still be held after the first
    // take.
    ASSERT_EQ(c.takenrpn(ph, pl, vh, vl), 0);
    EXPECT_EQ(ph, 8);
    EXPECT_EQ(vl, 70);

    // A new parameter byte drops the value.
    c.feednrpn(ctl_nrpnlo, 3);
    // Both data bytes have to arrive again after a parameter change; otherwise the old value, 5
    // and 70, would be applied to the new parameter.
    EXPECT_EQ(c.takenrpn(ph, pl, vh, vl), 1);
    c.feednrpn(ctl_dataentryhi, 1);
    c.feednrpn(ctl_dataentrylo, 2);
    ASSERT_EQ(c.takenrpn(ph, pl, vh, vl), 0);
    EXPECT_EQ(pl, 3);

    c.nrpn_receive = 0;
    // No received byte can be -7, so any write to the output would show.
    ph = -7;
    EXPECT_EQ(c.takenrpn(ph, pl, vh, vl), 1);
    EXPECT_EQ(ph, -7) << "outputs untouched when reception is off";
}

TEST(ControllerTest, XmlRoundTripKeepsEverySetting)
{
    // The numeric settings get different values from 1 to 12, so two names swapped between writer
    // and reader would show up below. A value equal to its default would prove nothing, as b
    // starts from the defaults.
    Controller a;
    a.pitchwheel_bendrange = -1200;
    a.expression_receive = 0;
    a.panning_depth = 1;
    a.filter_cutoff_depth = 2;
    a.filter_q_depth = 3;
    a.bandwidth_depth = 4;
    a.mod_wheel_depth = 5;
    a.mod_wheel_exponential = 1;
    a.fm_amp_receive = 0;
    a.volume_receive = 1;
    a.sustain_receive = 0;
    a.portamento_receive = 0;
    a.portamento_time = 6;
    a.portamento_pitchthresh = 7;
    a.portamento_pitchthreshtype = 0;
    a.portamento_portamento = 1;
    a.portamento_updowntimestretch = 8;
    a.portamento_proportional = 1;
    a.portamento_proprate = 9;
    a.portamento_propdepth = 10;
    a.resonance_center_depth = 11;
    a.resonance_bandwidth_depth = 12;

    // writexml adds its values to whatever branch is open, so the caller opens and closes the
    // branch, and the reading side has to enter it in the same way.
    XMLwrapper out;
    out.openbranch("CONTROLLER");
    a.writexml(&out);
    out.closebranch();
    const std::string text = out.savestring();
    ASSERT_FALSE(text.empty());

    // A second wrapper makes sure that only the saved text carries the settings across.
    XMLwrapper in;
    ASSERT_TRUE(in.loadstring(text.c_str()));
    ASSERT_TRUE(in.enter("CONTROLLER"));
    Controller b;
    b.readxml(&in);
    in.leave();

    EXPECT_EQ(b.pitchwheel_bendrange, -1200);
    EXPECT_EQ(b.expression_receive, 0);
    EXPECT_EQ(b.panning_depth, 1);
    EXPECT_EQ(b.filter_cutoff_depth, 2);
    EXPECT_EQ(b.filter_q_depth, 3);
    EXPECT_EQ(b.bandwidth_depth, 4);
    EXPECT_EQ(b.mod_wheel_depth, 5);
    EXPECT_EQ(b.mod_wheel_exponential, 1);
    EXPECT_EQ(b.fm_amp_receive, 0);
    EXPECT_EQ(b.volume_receive, 1);
    EXPECT_EQ(b.sustain_receive, 0);
    EXPECT_EQ(b.portamento_receive, 0);
    EXPECT_EQ(b.portamento_time, 6);
    EXPECT_EQ(b.portamento_pitchthresh, 7);
    EXPECT_EQ(b.portamento_pitchthreshtype, 0);
    EXPECT_EQ(b.portamento_portamento, 1);
    EXPECT_EQ(b.portamento_updowntimestretch, 8);
    EXPECT_EQ(b.portamento_proportional, 1);
    EXPECT_EQ(b.portamento_proprate, 9);
    EXPECT_EQ(b.portamento_propdepth, 10);
    EXPECT_EQ(b.resonance_center_depth, 11);
    EXPECT_EQ(b.resonance_bandwidth_depth, 12);
    // Neither is part of the branch.
    EXPECT_EQ(text.find("bandwidth_exponential"), std::string::npos);
    EXPECT_EQ(text.find("nrpn_receive"), std::string::npos);
}

TEST(ControllerTest, XmlReaderClampsAndKeepsAbsentValues)
{
    const char* text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<Morvantelis-data><CONTROLLER>\n"
                       "<par name=\"pitchwheel_bendrange\" value=\"9000\"/>\n"
                       "<par name=\"portamento_time\" value=\"300\"/>\n"
                       "<par name=\"panning_depth\" value=\"-5\"/>\n"
                       "</CONTROLLER></Morvantelis-data>\n";
    XMLwrapper in;
    ASSERT_TRUE(in.loadstring(text));
    ASSERT_TRUE(in.enter("CONTROLLER"));
    Controller c;
    // 33 is neither in the text nor the default depth, so it survives only if the reader falls
    // back to the current value and not to a fixed default.
    c.mod_wheel_depth = 33;
    c.readxml(&in);
    EXPECT_EQ(c.pitchwheel_bendrange, 6400);
    // The limit has to be applied while the number is still an int: 300 cut down to eight bits
    // would be 44.
    EXPECT_EQ(c.portamento_time, 127);
    // For the same reason -5 must become 0 first; as an unsigned byte it would wrap to 251.
    EXPECT_EQ(c.panning_depth, 0);
    EXPECT_EQ(c.mod_wheel_depth, 33);
    EXPECT_EQ(c.expression_receive, 1);
}

} // namespace
