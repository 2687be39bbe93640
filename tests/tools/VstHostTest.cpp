/*
 * Runs small test plug-ins through the host: loading the library, making the effect, sending it
 * MIDI, rendering audio and moving parameters and chunks. Most tests take the module from the test
 * class and wrap it in a RunningEffect, which goes through instantiate, open, rate and block size,
 * and resume in that order. Tests of the start-up itself drive a bare VstHost, so they can look
 * between the steps. Sound is judged by its measured frequency and by the exact frames where it
 * starts and stops, and the plug-in's requests by the calls the host recorded.
 */
#include "tools/VstHost.h"

#include "ZeroCrossings.h"
#include "tools/OfflineRenderer.h"
#include "tools/PluginModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

using namespace mrv::host;
using mrv::vst::HostOpcode;

namespace {

// A failed load is reported here but still returns null, since EXPECT does not end the test. That
// is why the tests using the class's module begin with ASSERT_TRUE(module) before they dereference
// it.
std::unique_ptr<PluginModule> loadFixture(const char* path = MRV_TEST_PLUGIN)
{
    std::string error;
    auto module = PluginModule::load(path, error);
    EXPECT_TRUE(module) << error;
    return module;
}

// A fixture effect as a host starts it: made, opened, rate and block set,
// resumed.
struct RunningEffect {
    explicit RunningEffect(const PluginModule& module, float rate = 44100.0f, int block = 512) : host(module)
    {
        std::string error;
        // EXPECT rather than ASSERT, because ASSERT returns from the function and cannot be used
        // in a constructor.
        EXPECT_TRUE(host.instantiate(error)) << error;
        host.open();
        host.setSampleRate(rate);
        host.setBlockSize(block);
        host.resume();
    }
    VstHost host;
};

double expectedHz(int key, double bendSemitones = 0.0)
{
    // Equal temperament with key 69 at 440 Hz: key 57 lies twelve semitones lower, so the exponent
    // is -1 and the result 220 Hz. The bend is added to the key in semitones and may be a
    // fraction.
    return 440.0 * std::pow(2.0, (key - 69 + bendSemitones) / 12.0);
}

class VstHostTest : public ::testing::Test {
  protected:
    void SetUp() override { module = loadFixture(); }
    std::unique_ptr<PluginModule> module;
};

} // namespace

TEST_F(VstHostTest, ReadsTheRecordAndAnswersTheCallbacksOfCreationAndResume)
{
    ASSERT_TRUE(module);
    EXPECT_EQ(module->entryName(), "VSTPluginMain");
    // A bare host instead of RunningEffect, so that the calls made during creation can be counted
    // before open and resume add theirs.
    VstHost host(*module);
    std::string error;
    ASSERT_TRUE(host.instantiate(error)) << error;
    const mrv::vst::Effect& effect = host.effect();
    EXPECT_EQ(effect.magic, mrv::vst::fourCharCode('V', 's', 't', 'P'));
    EXPECT_EQ(effect.uniqueId, mrv::vst::fourCharCode('M', 'T', 's', 't'));
    EXPECT_EQ(effect.numParams, 1);
    EXPECT_EQ(host.inputCount(), 8);
    EXPECT_EQ(host.outputCount(), 34);
    // The version query and the need-idle call come during the entry, before
    // the record carries the host's pointer.
    EXPECT_EQ(host.countCalls(HostOpcode::version), 1);
    EXPECT_EQ(host.countCalls(HostOpcode::needIdle), 1);
    host.open();
    host.resume();
    EXPECT_EQ(host.countCalls(HostOpcode::wantMidi), 1);
    EXPECT_EQ(host.vstVersion(), 2400);
    EXPECT_EQ(host.plugCategory(), static_cast<std::intptr_t>(mrv::vst::PlugCategory::synth));
    EXPECT_EQ(host.effectName().text, "Test Sine");
    EXPECT_EQ(host.vendorString().text, "Morvantelis tests");
    EXPECT_EQ(host.programName().text, "Sine");

    // The plug-in's answer is passed on unchanged, including the -1 for a refusal. It differs from
    // the 0 that a host without an effect gives in the next test.
    struct {
        const char* capability;
        std::intptr_t answer;
    } cases[] = {{"receiveVstMidiEvent", 1}, {"receiveVstEvents", 1}, {"receiveVstTimeInfo", -1}, {"", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capability);
        EXPECT_EQ(host.canDo(c.capability), c.answer);
    }
}

TEST_F(VstHostTest, HostVersionZeroGetsNoEffect)
{
    ASSERT_TRUE(module);
    VstHost host(*module);
    // Has to come before instantiate, because the plug-in asks for the version while its entry
    // function runs.
    host.setHostVersion(0);
    std::string error;
    EXPECT_FALSE(host.instantiate(error));
    EXPECT_FALSE(host.hasEffect());
    EXPECT_NE(error.find("made no effect"), std::string::npos) << error;
    // The query is on record although no effect came of it, so calls made during a failed entry
    // are kept too.
    EXPECT_EQ(host.countCalls(HostOpcode::version), 1);
    // Requests to a host without an effect are answered harmlessly.
    host.processReplacing(64);
    EXPECT_TRUE(host.getChunk().empty());
    EXPECT_EQ(host.canDo("receiveVstMidiEvent"), 0);
}

TEST(PluginModuleTest, EntryLookup)
{
    // The last column is read according to loads: the entry name found when the module loads,
    // otherwise a fragment of the error.
    struct {
        const char* name;
        const char* path;
        bool loads;
        const char* entryOrError;
    } cases[] = {
        {"all three names", MRV_TEST_PLUGIN, true, "VSTPluginMain"},
        {"main only", MRV_TEST_PLUGIN_MAIN_ONLY, true, "main"},
        {"no entry", MRV_TEST_PLUGIN_NO_ENTRY, false, "neither VSTPluginMain nor main"},
        {"missing file", "/nonexistent/libnothing.so", false, "cannot load"},
        {"not a library", __FILE__, false, "cannot load"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto module = PluginModule::load(c.path, error);
        // ASSERT, because a module that is unexpectedly null would be dereferenced just below.
        ASSERT_EQ(module != nullptr, c.loads) << error;
        if (c.loads) {
            EXPECT_EQ(module->entryName(), c.entryOrError);
            VstHost host(*module);
            EXPECT_TRUE(host.instantiate(error)) << error;
        } else {
            EXPECT_NE(error.find(c.entryOrError), std::string::npos) << error;
        }
    }
}

// Key 57 must sound at 220 Hz whatever the rate and block size, odd sizes
// and single frames included: the host's block cutting and offsets must not
// bend the tone.
TEST_F(VstHostTest, RendersANoteAtItsFrequency)
{
    ASSERT_TRUE(module);
    // Key 69 with blocks of 37 at 96000 Hz starts at frame 960, which is no multiple of 37 (25 ×
    // 37 = 925), so the note-on has to take effect inside a block. A block of one frame leaves no
    // room for an offset at all.
    struct {
        float rate;
        int block;
        int key;
    } cases[] = {{44100.0f, 512, 57}, {48000.0f, 64, 57}, {96000.0f, 37, 69}, {22050.0f, 1, 45}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, block " << c.block << ", key " << c.key);
        RunningEffect fx(*module, c.rate, c.block);
        std::vector<TimedMidiEvent> events(2);
        events[0].seconds = 0.01;
        events[0].bytes = {0x90, static_cast<std::uint8_t>(c.key), 100};
        events[1].seconds = 0.5;
        events[1].bytes = {0x80, static_cast<std::uint8_t>(c.key), 0};
        RenderResult result = OfflineRenderer::render(fx.host, events, 0.6);
        ASSERT_EQ(result.channels.size(), 2u);
        const auto& left = result.channels[0];
        // At 44100 Hz, 0.6 s gives 26460 frames, with the onset at frame 441 and the release at
        // 22050. The renderer has to stop at the exact length although 26460 is not a multiple of
        // 512.
        ASSERT_EQ(left.size(), static_cast<std::size_t>(std::lround(0.6 * c.rate)));
        const std::size_t onset = static_cast<std::size_t>(std::lround(0.01 * c.rate));
        const std::size_t release = static_cast<std::size_t>(std::lround(0.5 * c.rate));
        // Measured between onset and release only, where the tone sounds; the silence on both
        // sides is checked sample by sample below.
        EXPECT_NEAR(zeroCrossingFrequency(left, c.rate, onset, release), expectedHz(c.key), 0.05);
        // Silent before the note-on's frame and after the note-off's.
        for (std::size_t i = 0; i < onset; ++i)
            ASSERT_EQ(left[i], 0.0f) << "frame " << i;
        for (std::size_t i = release; i < left.size(); ++i)
            ASSERT_EQ(left[i], 0.0f) << "frame " << i;
        // One frame after the onset, since the sine starts from zero and its first sample is still
        // 0.
        EXPECT_NE(left[onset + 1], 0.0f);
        EXPECT_EQ(result.channels[1], left);
    }
}

TEST_F(VstHostTest, EventsLandAtTheirOffsetAndOnlyTheWrittenOutputsChange)
{
    ASSERT_TRUE(module);
    RunningEffect fx(*module, 44100.0f, 256);
    // A value the plug-in would not produce by itself marks the outputs, so any channel it writes
    // to can be told from one it leaves alone.
    fx.host.fillOutputs(7.0f);
    fx.host.noteOn(0, 69, 127, 100);
    fx.host.processReplacing(256);
    // The frame of the event itself is included: the sine begins at zero there, and frame 101 is
    // the first that can differ.
    for (int i = 0; i <= 100; ++i)
        ASSERT_EQ(fx.host.output(0)[i], 0.0f) << i;
    EXPECT_GT(std::fabs(fx.host.output(0)[101]), 0.0f);
    for (int c = 2; c < fx.host.outputCount(); ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(fx.host.output(c)[i], 7.0f) << "output " << c << " frame " << i;

    // Host inputs 0/1 reach the plug-in; the accumulating entry adds to what
    // the outputs hold.
    fx.host.noteOff(0, 69);
    // With the note off, the plug-in's output is the input alone. Accumulating gives 1.0 + 0.25 =
    // 1.25, and the replacing call after it gives 0.25 again, dropping what the buffer held.
    fx.host.fillInputs(0.25f);
    fx.host.fillOutputs(1.0f);
    fx.host.processAccumulating(16);
    EXPECT_FLOAT_EQ(fx.host.output(0)[8], 1.25f);
    fx.host.processReplacing(16);
    EXPECT_FLOAT_EQ(fx.host.output(0)[8], 0.25f);
}

// The fixture bends ±2 semitones over the full 14-bit range, so the tone's
// frequency shows whether the host packs the bend value correctly.
TEST_F(VstHostTest, PitchBendIsPackedAsFourteenBits)
{
    ASSERT_TRUE(module);
    // The expected shift is 2 × bend / 8192 semitones, so 4096 gives 1. The upper end stops at
    // 8191 and falls just short of 2, and 99999 has to be limited to that same value instead of
    // spilling into other bits.
    struct {
        int bend;
        double semitones;
    } cases[] = {{0, 0.0}, {8191, 2.0 * 8191 / 8192}, {-8192, -2.0}, {4096, 1.0}, {99999, 2.0 * 8191 / 8192}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bend);
        RunningEffect fx(*module);
        fx.host.pitchBend(0, c.bend);
        fx.host.noteOn(0, 57, 100);
        std::vector<float> tone;
        // Forty blocks make 20480 frames, about 0.46 s or some 100 periods at 220 Hz, enough to
        // tell frequencies apart within 0.05 Hz. Each block is copied out at once because the next
        // call writes over the same output buffer.
        for (int b = 0; b < 40; ++b) {
            fx.host.processReplacing(512);
            tone.insert(tone.end(), fx.host.output(0), fx.host.output(0) + 512);
        }
        EXPECT_NEAR(zeroCrossingFrequency(tone, 44100.0), expectedHz(57, c.semitones), 0.05);
    }
}

TEST_F(VstHostTest, ParametersAndTheirTexts)
{
    ASSERT_TRUE(module);
    RunningEffect fx(*module);
    fx.host.setParameter(0, 0.25f);
    EXPECT_FLOAT_EQ(fx.host.getParameter(0), 0.25f);
    const TextReply name = fx.host.parameterName(0);
    EXPECT_EQ(name.text, "Gain");
    EXPECT_FALSE(name.overran);
    EXPECT_EQ(fx.host.parameterLabel(0).text, "%");
    EXPECT_EQ(fx.host.parameterDisplay(0).text, "25");
    // The fixture has one parameter, so index 5 is out of range and gives an empty text.
    EXPECT_EQ(fx.host.parameterName(5).text, "");
}

TEST_F(VstHostTest, ChunkRoundTripIntoASecondInstance)
{
    ASSERT_TRUE(module);
    RunningEffect first(*module), second(*module);
    first.host.setParameter(0, 0.25f);
    const std::vector<char> chunk = first.host.getChunk();
    EXPECT_EQ(std::string(chunk.begin(), chunk.end()), "gain=0.25");
    EXPECT_EQ(second.host.setChunk(chunk.data(), chunk.size()), 1);
    EXPECT_FLOAT_EQ(second.host.getParameter(0), 0.25f);
    EXPECT_EQ(second.host.getChunk(), chunk);
    // Taking over the chunk makes the plug-in ask for one display update, recorded at the host
    // that received the chunk.
    EXPECT_EQ(second.host.countCalls(HostOpcode::updateDisplay), 1);

    // The size travels with the data: the bytes after it are not read.
    const std::string longer = "gain=0.75junk";
    // Nine bytes cover exactly "gain=0.75"; the "junk" behind them must not spoil the number.
    EXPECT_EQ(second.host.setChunk(longer.data(), 9), 1);
    EXPECT_FLOAT_EQ(second.host.getParameter(0), 0.75f);
    const std::string garbage = "gain=lots";
    // A chunk that cannot be read returns 0 and leaves the parameter at the 0.75 set before.
    EXPECT_EQ(second.host.setChunk(garbage.data(), garbage.size()), 0);
    EXPECT_FLOAT_EQ(second.host.getParameter(0), 0.75f);
}

// Each effect's callbacks reach its own host, also with two effects of one
// library in the process.
TEST_F(VstHostTest, CallbacksAreRecordedPerInstanceInOrder)
{
    ASSERT_TRUE(module);
    RunningEffect a(*module), b(*module);
    // Drops the calls recorded during creation and resume, so that what follows comes from the
    // controller event alone.
    a.host.clearHostCalls();
    b.host.clearHostCalls();
    b.host.controller(0, 7, 127);
    b.host.processReplacing(32);
    EXPECT_TRUE(a.host.hostCalls().empty());
    const std::vector<HostCall> calls = b.host.hostCalls();
    // Controller 7 at 127 moves the gain to 127 / 127 = 1.0, announced as an automate call between
    // beginEdit and endEdit. The other instance keeps its starting gain of 0.5.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].opcode, HostOpcode::beginEdit);
    EXPECT_EQ(calls[1].opcode, HostOpcode::automate);
    EXPECT_EQ(calls[1].index, 0);
    EXPECT_FLOAT_EQ(calls[1].opt, 1.0f);
    EXPECT_EQ(calls[2].opcode, HostOpcode::endEdit);
    EXPECT_FLOAT_EQ(b.host.getParameter(0), 1.0f);
    EXPECT_FLOAT_EQ(a.host.getParameter(0), 0.5f);
}

TEST_F(VstHostTest, EditorRequestsPassThePluginsAnswers)
{
    ASSERT_TRUE(module);
    RunningEffect fx(*module);
    const auto rect = fx.host.editorRect();
    ASSERT_TRUE(rect.has_value());
    EXPECT_EQ(rect->right - rect->left, 200);
    EXPECT_EQ(rect->bottom - rect->top, 100);
    // The address of a local variable stands in for a window handle; the fixture accepts a
    // non-null pointer and answers 0 to null.
    int window = 0;
    EXPECT_EQ(fx.host.editorOpen(&window), 1);
    fx.host.editorIdle();
    fx.host.editorClose();
    EXPECT_EQ(fx.host.editorOpen(nullptr), 0);
}

TEST_F(VstHostTest, CloseEndsTheEffect)
{
    ASSERT_TRUE(module);
    RunningEffect fx(*module);
    // A note is left sounding on purpose, so that suspend and close run with a voice still held.
    fx.host.noteOn(0, 60, 100);
    fx.host.suspend();
    fx.host.close();
    EXPECT_FALSE(fx.host.hasEffect());
    // After close, processing does nothing and a parameter reads 0 rather than the fixture's 0.5.
    // The host object itself stays usable and can make a new effect.
    fx.host.processReplacing(64);
    EXPECT_EQ(fx.host.getParameter(0), 0.0f);
    std::string error;
    EXPECT_TRUE(fx.host.instantiate(error)) << error;
}
