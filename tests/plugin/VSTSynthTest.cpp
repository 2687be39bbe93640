// The plug-in as a host sees it: the real library loaded by the project's
// host, every request through the effect record.

#include "engine/core/XMLwrapper.h"
#include "tests/plugin/PluginLibrary.h"
#include "tests/tools/ZeroCrossings.h"
#include "tools/PluginModule.h"
#include "tools/VstHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace mrv::host;
using mrv::vst::HostOpcode;
using mrv::vst::PluginOpcode;

namespace {

// Far outside the range of audio samples and exact as a float, so a plain comparison tells a
// sample the plug-in wrote from one it left as it was.
constexpr float kSentinel = 12345.0f;

using mrvtest::plugin;

using mrvtest::Running;

using mrvtest::chunktext;

// Replaces the first `from` in `text` (which must be there).
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // On a miss the failure is recorded and the text comes back unchanged, so the caller goes on
    // with the state it had.
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// The size counts the terminating zero, just as the size that getChunk reports does. Only a reply
// of 1 means that the state was taken.
bool setchunk(VstHost& host, const std::string& text)
{
    return host.setChunk(text.c_str(), text.size() + 1) == 1;
}

// Saves the state afresh on each call and reads the value out of the XML, so it shows what a host
// would store at this moment. It gives -1 if the text does not parse, the part is not in it or the
// value is missing.
int partvolume(VstHost& host, int part)
{
    XMLwrapper xml;
    if (!xml.loadstring(chunktext(host).c_str()) || !xml.enter("MASTER") || !xml.enterid("PART", part))
        return -1;
    return xml.getint127("volume", -1);
}

// Renders `seconds` in blocks of the host's size and collects all outputs.
std::vector<std::vector<float>> render(VstHost& host, double seconds)
{
    std::vector<std::vector<float>> out(static_cast<std::size_t>(host.outputCount()));
    const int total = static_cast<int>(seconds * host.sampleRate());
    for (int done = 0; done < total; done += host.blockSize()) {
        // The last block may be shorter: 2 s at 44100 Hz in blocks of 256 are 344 full blocks and
        // one of 136 frames.
        const int frames = std::min(host.blockSize(), total - done);
        host.processReplacing(frames);
        // The samples are copied out after every block, because the next call renders into the
        // same host buffers.
        for (std::size_t c = 0; c < out.size(); ++c)
            out[c].insert(out[c].end(), host.output(static_cast<int>(c)),
                          host.output(static_cast<int>(c)) + frames);
    }
    return out;
}

// Gives 0 for an empty vector. A NaN does not show in the result: the comparison in std::max is
// false for it, so the earlier maximum stays. Tests that look for NaN use clean() or std::isfinite
// instead.
float peak(const std::vector<float>& x)
{
    float p = 0.0f;
    for (float v : x)
        p = std::max(p, std::fabs(v));
    return p;
}

// Besides NaN and infinity this rejects denormal numbers: the limit is the smallest normal float.
// Zero itself lies below the limit and is therefore let through separately.
bool clean(float x)
{
    return std::isfinite(x) && (x == 0.0f || std::fabs(x) >= 1.17549435e-38f);
}

} // namespace

TEST(VSTSynthRecord, DescribesTheInstrument)
{
    // A bare host instead of Running, because the first half of the test needs the effect between
    // its creation and open().
    VstHost host(plugin());
    std::string error;
    ASSERT_TRUE(host.instantiate(error)) << error;
    const auto& e = host.effect();
    EXPECT_EQ(e.magic, mrv::vst::kEffectMagic);
    EXPECT_EQ(e.uniqueId, mrv::vst::fourCharCode('M', 'V', 'T', 'L'));
    EXPECT_EQ(e.numPrograms, 1);
    EXPECT_EQ(e.numParams, 100);
    EXPECT_EQ(e.numInputs, 8);
    EXPECT_EQ(e.numOutputs, 34);
    EXPECT_EQ(e.flags, mrv::vst::kFlagCanReplacing | mrv::vst::kFlagIsSynth | mrv::vst::kFlagProgramChunks |
                           mrv::vst::kFlagHasEditor);
    // Counted before open(), so the single request has to come from the creation of the effect.
    EXPECT_EQ(host.countCalls(HostOpcode::needIdle), 1);
    EXPECT_EQ(host.vstVersion(), 2300);
    EXPECT_EQ(host.plugCategory(), static_cast<std::intptr_t>(mrv::vst::PlugCategory::synth));

    // Before the host opens it there is no engine to answer with.
    EXPECT_EQ(host.programName().text, "[Unloaded]");
    EXPECT_FALSE(host.inputProperties(0));
    EXPECT_FALSE(host.outputProperties(0));
    EXPECT_EQ(host.getChunk().size(), 0u);

    host.open();
    EXPECT_EQ(host.effectName().text, "Morvantelis_16x");
    EXPECT_EQ(host.productString().text, "Morvantelis_16x");
    EXPECT_EQ(host.vendorString().text, "Velkra Q. Tesh");

    struct Ask {
        const char* capability;
        std::intptr_t answer;
    };
    // In the plug-in protocol 1 is a yes and -1 a definite no; 0 would mean that the plug-in does
    // not know.
    for (const Ask& a : {Ask{"receiveVstEvents", 1}, Ask{"receiveVstMidiEvent", 1},
                         Ask{"receiveVstTimeInfo", -1}, Ask{"sendVstEvents", -1}, Ask{"", -1}}) {
        SCOPED_TRACE(a.capability);
        EXPECT_EQ(host.canDo(a.capability), a.answer);
    }

    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        auto pin = host.inputProperties(i);
        // ASSERT, since the lines below dereference the pin.
        ASSERT_TRUE(pin);
        EXPECT_EQ(std::string(pin->label), "My " + std::to_string(i + 1) + " In");
        EXPECT_EQ(pin->flags, mrv::vst::kPinIsActive | mrv::vst::kPinIsStereo);
    }
    EXPECT_FALSE(host.inputProperties(8));
    for (int i = 0; i < 34; ++i) {
        SCOPED_TRACE(i);
        auto pin = host.outputProperties(i);
        ASSERT_TRUE(pin);
        // Only the even output of a pair describes the pair, with numbers counted from 1: output 2
        // is labelled "Out 3+4". The odd one is active but does not carry the stereo flag.
        if (i % 2 == 0) {
            EXPECT_EQ(std::string(pin->label), "Out " + std::to_string(i + 1) + "+" + std::to_string(i + 2));
            EXPECT_EQ(pin->flags, mrv::vst::kPinIsActive | mrv::vst::kPinIsStereo);
            EXPECT_EQ(pin->arrangementType, 0);
        } else {
            EXPECT_EQ(pin->flags, mrv::vst::kPinIsActive);
        }
    }
    EXPECT_FALSE(host.outputProperties(34));
    EXPECT_FALSE(host.outputProperties(-1));

    // Nothing is learned yet, so every slot answers as unused. Indices 150 and 256 lie past the
    // 100 parameters that the record declares and still get the same answer.
    for (int index : {0, 3, 99, 150, 256}) {
        SCOPED_TRACE(index);
        const TextReply name = host.parameterName(index);
        EXPECT_EQ(name.text, "[Unused]");
        EXPECT_FALSE(name.overran);
        EXPECT_EQ(host.parameterDisplay(index).text, "0");
        EXPECT_EQ(host.parameterLabel(index).text, "");
        EXPECT_EQ(host.getParameter(index), 0.0f);
    }
    EXPECT_FALSE(host.programName().overran);
}

TEST(VSTSynthRecord, HostTooOldGetsNoEffect)
{
    VstHost host(plugin());
    // Has to be set before instantiate(), because the effect asks for the host's version while it
    // is being made.
    host.setHostVersion(0);
    std::string error;
    EXPECT_FALSE(host.instantiate(error));
    EXPECT_FALSE(host.hasEffect());
}

TEST(VSTSynthSound, KeyFiftySevenSoundsAtTwoHundredTwentyHertz)
{
    for (float rate : {44100.0f, 48000.0f}) {
        SCOPED_TRACE(rate);
        Running r(rate, 256);
        r.host.noteOn(0, 57, 100);
        std::vector<float> left, right;
        const int total = static_cast<int>(0.6 * rate);
        for (int done = 0; done < total; done += 256) {
            r.host.fillOutputs(kSentinel);
            r.host.processReplacing(256);
            left.insert(left.end(), r.host.output(0), r.host.output(0) + 256);
            right.insert(right.end(), r.host.output(1), r.host.output(1) + 256);
            for (int c = 2; c < 34; ++c)
                ASSERT_EQ(r.host.output(c)[255], kSentinel) << "output " << c;
        }
        const auto skip = static_cast<std::size_t>(0.1 * rate);
        EXPECT_NEAR(zeroCrossingFrequency(left, rate, skip), 220.0, 1.0);
        EXPECT_NEAR(zeroCrossingFrequency(right, rate, skip), 220.0, 1.0);
    }
}

TEST(VSTSynthSound, SingleOutputModeLeavesTheOtherOutputsAlone)
{
    // 333 is odd, so a renderer that works in units of 64 or 256 frames has to carry a remainder
    // from call to call. A frame it missed in the first pair would still hold the sentinel.
    Running r(44100.0f, 333);
    r.host.noteOn(0, 60, 100);
    for (int block = 0; block < 8; ++block) {
        r.host.fillOutputs(kSentinel);
        r.host.processReplacing(333);
        for (int c = 0; c < 34; ++c) {
            SCOPED_TRACE(c);
            for (int i = 0; i < 333; ++i) {
                if (c < 2)
                    ASSERT_NE(r.host.output(c)[i], kSentinel);
                else
                    ASSERT_EQ(r.host.output(c)[i], kSentinel);
            }
        }
    }
}

TEST(VSTSynthSound, MultiOutputModeMovesPartZeroToTheSecondPair)
{
    Running r;
    ASSERT_TRUE(setchunk(r.host, replaced(chunktext(r.host), "<par name=\"multich\" value=\"0\"/>",
                                          "<par name=\"multich\" value=\"1\"/>")));
    r.host.resume();
    r.host.noteOn(0, 57, 100);
    const auto out = render(r.host, 0.3);
    EXPECT_EQ(peak(out[0]), 0.0f);
    EXPECT_EQ(peak(out[1]), 0.0f);
    EXPECT_GT(peak(out[2]), 0.01f);
    EXPECT_GT(peak(out[3]), 0.01f);
    for (int c = 4; c < 34; ++c)
        EXPECT_EQ(peak(out[c]), 0.0f) << "output " << c;
    // The mode is part of the saved state.
    EXPECT_NE(chunktext(r.host).find("<par name=\"multich\" value=\"1\"/>"), std::string::npos);
}

TEST(VSTSynthSound, SuspendedEffectAttenuatesWhatTheHostHolds)
{
    Running r(44100.0f, 4);
    r.host.suspend();
    const float in[] = {2.0f, 4.0f, -5.0f, 1.0f};
    // The expected values are the input times 0.3, with a result beyond full scale silenced
    // instead of clipped: 2 gives 0.6, but 4 gives 1.2 and -5 gives -1.5, and both become 0.
    const float out[] = {0.6f, 0.0f, 0.0f, 0.3f};
    for (int c = 0; c < 34; ++c)
        std::copy(in, in + 4, r.host.output(c));
    // Placed where the expected value is 0 anyway, so the same table serves both outputs.
    r.host.output(1)[1] = std::nanf("");
    r.host.processReplacing(4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(r.host.output(0)[i], out[i]);
        EXPECT_FLOAT_EQ(r.host.output(1)[i], out[i]); // NaN as well
        EXPECT_EQ(r.host.output(2)[i], in[i]);        // single-output mode: one pair
    }
    r.host.resume();
    r.host.processReplacing(4);
    EXPECT_NE(r.host.output(0)[3], 0.3f);
}

TEST(VSTSynthSound, SuspendedMultiOutputEffectAttenuatesEveryOutput)
{
    Running r(44100.0f, 4);
    ASSERT_TRUE(setchunk(r.host, replaced(chunktext(r.host), "<par name=\"multich\" value=\"0\"/>",
                                          "<par name=\"multich\" value=\"1\"/>")));
    r.host.resume();
    // One block renders in the new mode before the effect stops; a later test covers the case
    // where none has.
    r.host.processReplacing(4);
    r.host.suspend();
    // Filled after suspend(), since the rendered block has overwritten the buffers. Each sample
    // then has to come out as 2 * 0.3 = 0.6.
    r.host.fillOutputs(2.0f);
    r.host.processReplacing(4);
    for (int c = 0; c < 34; ++c)
        EXPECT_FLOAT_EQ(r.host.output(c)[3], 0.6f) << "output " << c;
}

TEST(VSTSynthState, ChunkMovesTheWholeStateToAnotherInstance)
{
    Running a;
    Running b;
    // Something that differs from the defaults, so the copy is not trivial.
    ASSERT_TRUE(setchunk(a.host, replaced(chunktext(a.host), "<par name=\"volume\" value=\"96\"/>",
                                          "<par name=\"volume\" value=\"33\"/>")));
    const std::string text = chunktext(a.host);
    ASSERT_NE(chunktext(b.host), text);
    ASSERT_TRUE(setchunk(b.host, text));
    EXPECT_EQ(chunktext(b.host), text);
    // Equal texts alone would not show that the edited volume was taken, so the value is checked
    // by itself.
    EXPECT_EQ(partvolume(b.host, 0), 33);
}

TEST(VSTSynthState, BadChunksChangeNothing)
{
    Running r;
    const std::string before = chunktext(r.host);
    ASSERT_FALSE(before.empty());

    struct Case {
        const char* name;
        // Bytes and not strings: no terminator is added, so the size passed along is the only
        // thing that tells the effect where the data ends.
        std::vector<char> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"garbage", std::vector<char>(5000, '\x9c')});
    cases.push_back({"truncated", std::vector<char>(before.begin(), before.begin() + before.size() / 2)});
    cases.push_back({"no terminator, no root", std::vector<char>{'<', 'a', '>'}});
    const std::string other = "<?xml version=\"1.0\"?><OTHER><par name=\"volume\" value=\"1\"/></OTHER>";
    cases.push_back({"another document", std::vector<char>(other.begin(), other.end())});
    // One byte more than 64 MiB.
    cases.push_back({"huge", std::vector<char>((64u << 20) + 1, ' ')});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(r.host.setChunk(c.bytes.data(), c.bytes.size()), 0);
        // Comparing the whole saved text also catches a load that is refused only after part of it
        // was applied.
        EXPECT_EQ(chunktext(r.host), before);
    }
    // A null pointer with a size, then good data with a size of zero: both are refused like a bad
    // document.
    EXPECT_EQ(r.host.setChunk(nullptr, 100), 0);
    EXPECT_EQ(r.host.setChunk(before.data(), 0), 0);
    EXPECT_EQ(chunktext(r.host), before);
}

TEST(VSTSynthState, LearnedPartVolumeFollowsAutomationAndItsController)
{
    Running r;
    ASSERT_TRUE(setchunk(r.host, mrvtest::withtable(chunktext(r.host), {{"Vol p0", 0, 7, 1, 1}})));
    EXPECT_EQ(r.host.parameterName(0).text, "Vol p0");
    EXPECT_EQ(r.host.parameterName(1).text, "[Unused]");

    r.host.setParameter(0, 1.0f);
    EXPECT_EQ(partvolume(r.host, 0), 127);
    r.host.setParameter(0, 0.25f); // 31.75 truncated: v = 31
    EXPECT_EQ(partvolume(r.host, 0), 31);
    // The host reads back what it set.
    EXPECT_EQ(r.host.getParameter(0), 31.0f / 127.0f);

    // Controller 7 on channel 0 (learn channel 1); channel 2 is another
    // binding.
    r.host.controller(0, 7, 100);
    r.host.processReplacing(64);
    EXPECT_EQ(partvolume(r.host, 0), 100);
    r.host.controller(1, 7, 5);
    r.host.processReplacing(64);
    EXPECT_EQ(partvolume(r.host, 0), 100);
    // A learned controller does not call the host back.
    EXPECT_EQ(r.host.countCalls(HostOpcode::automate), 0);
}

TEST(VSTSynthState, ChunkLoadsWhileTheAudioThreadRenders)
{
    Running r(44100.0f, 128);
    const std::string text = chunktext(r.host);
    std::atomic<bool> done{false};
    std::atomic<bool> dirty{false};
    std::atomic<long> blocks{0};
    std::thread audio([&] {
        while (!done) {
            r.host.noteOn(0, 60, 100);
            r.host.processReplacing(128);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 128; ++i)
                    if (!clean(r.host.output(c)[i]))
                        dirty = true;
            r.host.noteOff(0, 60);
            blocks.fetch_add(1);
        }
    });
    // Loads before the audio thread's first block would meet no block.
    while (blocks.load() == 0)
        std::this_thread::yield();
    const long before = blocks.load();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(setchunk(r.host, text));
    const long during = blocks.load() - before;
    done = true;
    audio.join();
    EXPECT_GT(during, 0) << "blocks rendered while the states loaded";
    EXPECT_FALSE(dirty);
    EXPECT_EQ(chunktext(r.host), text);
}

TEST(VSTSynthLifecycle, ManyInstancesOpenAtOnceCloseInAnyOrder)
{
    std::vector<std::unique_ptr<Running>> effects;
    // All 33 exist before the first one closes, so data shared between instances would be in use
    // by every one of them.
    for (int i = 0; i < 33; ++i)
        effects.push_back(std::make_unique<Running>(44100.0f, 128));
    for (auto& e : effects) {
        e->host.noteOn(0, 60, 90);
        e->host.processReplacing(128);
    }
    // A fixed seed, so a failure comes back with the same order on the next run.
    std::mt19937 order(7);
    std::shuffle(effects.begin(), effects.end(), order);
    // Effects leave from the back, so the one in front is the last to go and renders a block after
    // each of the 32 other closings. close() comes before pop_back(), which then destroys a host
    // whose effect is already closed.
    while (!effects.empty()) {
        effects.back()->host.close();
        effects.pop_back();
        // The others keep working while one goes.
        if (!effects.empty()) {
            effects.front()->host.processReplacing(128);
            EXPECT_TRUE(std::isfinite(effects.front()->host.output(0)[0]));
        }
    }
}

TEST(VSTSynthLifecycle, OpenCloseCycles)
{
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        VstHost host(plugin());
        std::string error;
        ASSERT_TRUE(host.instantiate(error)) << error;
        // Rounds 0 and 2 close an effect that was only created; rounds 1 and 3 go through the
        // whole cycle.
        if (i % 2 == 0) {
            // Closed without ever being opened.
            host.close();
            continue;
        }
        host.open();
        host.resume();
        host.noteOn(0, 64, 100);
        host.processReplacing(256);
        host.suspend();
        host.close();
    }
}

TEST(VSTSynthLifecycle, EveryBlockSizeAndRateGivesCleanOutput)
{
    const int sizes[] = {1, 2, 3, 17, 64, 255, 256, 257, 1000, 1023, 4096};
    const float rates[] = {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f};
    // Made with the largest block size of the list; the loop then sets each size while the effect
    // is suspended, as the protocol expects.
    Running r(44100.0f, 4096);
    for (float rate : rates)
        for (int size : sizes) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, " << size << " frames");
            r.host.suspend();
            r.host.setSampleRate(rate);
            r.host.setBlockSize(size);
            r.host.resume();
            r.host.noteOn(0, 60, 127);
            r.host.noteOn(0, 96, 127);
            // The top of the signed 14-bit bend range, which pushes both notes up as far as the
            // wheel goes.
            r.host.pitchBend(0, 8191);
            int frames = 0;
            // Runs until at least 3000 frames are out: 3000 calls at a block size of 1, a single
            // call at 4096.
            while (frames < 3000) {
                r.host.processReplacing(size);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < size; ++i)
                        ASSERT_TRUE(clean(r.host.output(c)[i]))
                            << "output " << c << " frame " << frames + i << ": " << r.host.output(c)[i];
                frames += size;
            }
            r.host.noteOff(0, 60);
            r.host.noteOff(0, 96);
        }
}

TEST(VSTSynthLibrary, ExportsExactlyTheThreeEntries)
{
    // Lists the dynamic symbols that the library itself defines. The quotes keep a path with
    // spaces in one piece.
    const std::string command = std::string("nm -D --defined-only '") + MRV_PLUGIN_LIBRARY + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        char address[64], kind[8], name[400];
        // Each width is one less than its buffer, which leaves room for the terminator. Lines
        // without all three fields are passed over.
        if (std::sscanf(line, "%63s %7s %399s", address, kind, name) == 3)
            names.insert(name);
    }
    // A missing tool or library gives a nonzero status and fails here, before the names are
    // compared.
    ASSERT_EQ(pclose(pipe), 0);
    // Equality of the sets catches a symbol exported by accident as well as an entry that is
    // missing.
    EXPECT_EQ(names, (std::set<std::string>{"VSTPluginMain", "amain", "main"}));
}

namespace {

// Key 57's frequency as the plug-in renders it, measured against `rate`
// (the rate the engine should be running at, whatever the host last sent).
double keyfiftysevenfrequency(VstHost& host, double rate)
{
    host.noteOn(0, 57, 100);
    std::vector<float> left;
    const int total = static_cast<int>(0.4 * rate);
    for (int done = 0; done < total; done += host.blockSize()) {
        host.processReplacing(host.blockSize());
        left.insert(left.end(), host.output(0), host.output(0) + host.blockSize());
    }
    host.noteOff(0, 57);
    for (int i = 0; i < 20; ++i)
        host.processReplacing(host.blockSize());
    return zeroCrossingFrequency(left, rate, static_cast<std::size_t>(0.1 * rate));
}

// The default state with an Echo as system effect 0, sent from part 0:
// its delay lines are sized from the sample rate when the chunk loads.
std::string withecho(VstHost& host)
{
    // The search text spans line ends and so depends on the exact layout of the saved XML. If that
    // layout changes, replaced() reports the miss and no echo is set.
    std::string text =
        replaced(chunktext(host), "<SYSTEM_EFFECT id=\"0\">\n<EFFECT>\n<par name=\"type\" value=\"0\"/>",
                 "<SYSTEM_EFFECT id=\"0\">\n<EFFECT>\n<par name=\"type\" value=\"2\"/>");
    return replaced(text, "<VOLUME id=\"0\">\n<par name=\"vol\" value=\"0\"/>",
                    "<VOLUME id=\"0\">\n<par name=\"vol\" value=\"96\"/>");
}

} // namespace

TEST(VSTSynthHostEdge, SampleRatesOutsideWhatHostsUseAreRefused)
{
    Running r(48000.0f, 256);
    const std::string echo = withecho(r.host);
    const float refused[] = {
        2.1e9f, 1e30f, std::numeric_limits<float>::infinity(), std::nanf(""), -48000.0f, 0.0f, 768001.0f};
    for (float rate : refused) {
        SCOPED_TRACE(rate);
        EXPECT_NO_THROW(r.host.setSampleRate(rate));
        // The effect keeps running at the rate it had.
        EXPECT_NEAR(keyfiftysevenfrequency(r.host, 48000.0), 220.0, 1.0);
        EXPECT_NO_THROW(EXPECT_TRUE(setchunk(r.host, echo)));
        EXPECT_NEAR(keyfiftysevenfrequency(r.host, 48000.0), 220.0, 1.0);
    }
    // The top of the range is taken, and a rate below what hosts use too.
    for (float rate : {7999.0f, 768000.0f}) {
        SCOPED_TRACE(rate);
        r.host.setSampleRate(rate);
        EXPECT_TRUE(setchunk(r.host, echo));
        EXPECT_NEAR(keyfiftysevenfrequency(r.host, rate), 220.0, 1.0);
    }
}

TEST(VSTSynthSound, ChunkThatSwitchesToMultiOutputAttenuatesEveryOutputBeforeItsFirstBlock)
{
    Running r(44100.0f, 4);
    ASSERT_TRUE(setchunk(r.host, replaced(chunktext(r.host), "<par name=\"multich\" value=\"0\"/>",
                                          "<par name=\"multich\" value=\"1\"/>")));
    // No block has rendered in the new mode when the host stops the effect.
    r.host.suspend();
    r.host.fillOutputs(2.0f);
    r.host.processReplacing(4);
    for (int c = 0; c < 34; ++c)
        EXPECT_FLOAT_EQ(r.host.output(c)[3], 0.6f) << "output " << c;

    // And back: a chunk in single-output mode leaves the other outputs to
    // the host again.
    r.host.resume();
    // Finding the value 1 in the saved text also shows that the first load had stored the new
    // mode.
    ASSERT_TRUE(setchunk(r.host, replaced(chunktext(r.host), "<par name=\"multich\" value=\"1\"/>",
                                          "<par name=\"multich\" value=\"0\"/>")));
    r.host.suspend();
    r.host.fillOutputs(2.0f);
    r.host.processReplacing(4);
    EXPECT_FLOAT_EQ(r.host.output(1)[3], 0.6f);
    // The outputs after the first pair keep the 2.0 of the host; a mode left over from before
    // would have turned them into 0.6.
    for (int c = 2; c < 34; ++c)
        EXPECT_FLOAT_EQ(r.host.output(c)[3], 2.0f) << "output " << c;
}

TEST(VSTSynthState, ChunkTextStaysValidForEachThreadUntilItAsksAgain)
{
    Running r;
    const std::string expected = chunktext(r.host);
    ASSERT_FALSE(expected.empty());
    std::atomic<int> bad{0};
    // Each thread counts this down and spins until it reaches zero, so neither begins while the
    // other is still being started.
    std::atomic<int> waiting{2};
    auto saver = [&] {
        // Both threads start asking together.
        --waiting;
        while (waiting.load() > 0)
            std::this_thread::yield();
        for (int i = 0; i < 25; ++i) {
            void* data = nullptr;
            // The effect hands out a pointer to its own buffer, not a copy. The text is therefore
            // compared in place, after the pause in which the other thread asks.
            const std::intptr_t size = r.host.dispatch(PluginOpcode::getChunk, 0, 0, &data);
            // A wrong size or a null pointer counts as bad and skips the comparison, which would
            // otherwise read memory that may not be there.
            if (size != static_cast<std::intptr_t>(expected.size() + 1) || !data) {
                ++bad;
                continue;
            }
            // The other thread asks meanwhile; this thread's text must stay.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (std::memcmp(data, expected.c_str(), expected.size() + 1) != 0)
                ++bad;
        }
    };
    std::thread a(saver), b(saver);
    a.join();
    b.join();
    EXPECT_EQ(bad.load(), 0);
    // The thread that made the effect still gets its own text.
    EXPECT_EQ(chunktext(r.host), expected);
}

TEST(VSTSynthState, NoNoteHangsAfterMidiSentWhileALongLoadHoldsTheCell)
{
    Running r(44100.0f, 256);
    // Part 0 with 32 wavetable samples of a million points: they are built
    // while the load holds the cell, for about a second after the load's
    // half-second pause.
    const std::string heavy = replaced(
        chunktext(r.host), "<par_bool name=\"pad_enabled\" value=\"no\"/>",
        "<par_bool name=\"pad_enabled\" value=\"yes\"/>\n<PAD_SYNTH_PARAMETERS>\n<SAMPLE_QUALITY>\n"
        "<par name=\"samplesize\" value=\"6\"/>\n<par name=\"octaves\" value=\"7\"/>\n"
        "<par name=\"samples_per_octave\" value=\"4\"/>\n</SAMPLE_QUALITY>\n</PAD_SYNTH_PARAMETERS>");
    // Taken before the thread starts, so the 700 ms below reach past the half-second pause and
    // into the building of the samples.
    const auto start = std::chrono::steady_clock::now();
    std::atomic<bool> loaded{false};
    std::thread load([&] {
        EXPECT_TRUE(setchunk(r.host, heavy));
        loaded = true;
    });
    std::this_thread::sleep_until(start + std::chrono::milliseconds(700));
    // 1500 note-ons, then their note-offs, in host-sized lists with a busy
    // block after each.
    for (int round = 0; round < 30; ++round) {
        for (int i = 0; i < 100; ++i) {
            // Numbers all 3000 events: rounds 0 to 14 send the note-ons, rounds 15 to 29 the
            // note-offs. Key 0 starts at n = 0 and 128 and is released at n = 1500 and 1628, so
            // each key gets as many note-offs as note-ons.
            const int n = round * 100 + i;
            if (n < 1500)
                r.host.noteOn(0, n % 128, 100);
            else
                r.host.noteOff(0, (n - 1500) % 128);
        }
        r.host.processReplacing(256);
    }
    // Read before the join: if the load is still running now, all the events were sent before it
    // ended.
    const bool sentduringload = !loaded;
    const double loadseconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    load.join();
    // A machine so loaded that the sender woke after the whole load proves
    // nothing either way; the in-process queue test covers the logic.
    if (!sentduringload)
        GTEST_SKIP() << "the load ended before the events went (" << loadseconds << " s)";
    const auto out = render(r.host, 2.0);
    // The last quarter second, 11025 samples, of the two rendered. Released notes have had 1.75 s
    // to fade by then, while a hanging note would still be above the limit.
    const std::size_t tail = static_cast<std::size_t>(0.25 * 44100);
    for (int c = 0; c < 2; ++c)
        EXPECT_LT(peak(std::vector<float>(out[c].end() - tail, out[c].end())), 1e-4f) << "output " << c;
}
