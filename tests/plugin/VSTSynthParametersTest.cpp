// The plug-in's parameters as a host sees them: names, displays, values and
// automation of the learn table's items, asked of the real library through
// the project's host, and a learned control moved while the host loads a
// state into the effect object.

#include "engine/core/Master.h"
#include "engine/core/MidiLearn.h"
#include "engine/core/XMLwrapper.h"
#include "plugin/VSTSynth.h"
#include "tests/plugin/PluginLibrary.h"
#include "tools/PluginModule.h"
#include "tools/VstHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace mrv::host;
using mrv::vst::PluginOpcode;

namespace {

using mrvtest::chunktext;
using mrvtest::Learned;
using mrvtest::plugin;
using mrvtest::withtable;

struct Running {
    explicit Running(int block = 256) : host(plugin())
    {
        std::string error;
        EXPECT_TRUE(host.instantiate(error)) << error;
        host.open();
        host.setSampleRate(44100.0f);
        host.setBlockSize(block);
        host.resume();
    }
    VstHost host;
};

bool learn(VstHost& host, const std::vector<Learned>& items)
{
    const std::string text = withtable(chunktext(host), items);
    return host.setChunk(text.c_str(), text.size() + 1) == 1;
}

// Part 0's "volume" or "panning" as the saved state has it (the other parts
// are off, and a saved state leaves them out).
int partbyte(VstHost& host, const char* key)
{
    XMLwrapper xml;
    if (!xml.loadstring(chunktext(host).c_str()) || !xml.enter("MASTER") || !xml.enterid("PART", 0))
        return -1;
    return xml.getint127(key, -1);
}

std::intptr_t canbeautomated(VstHost& host, int index)
{
    return host.dispatch(PluginOpcode::canBeAutomated, index);
}

} // namespace

TEST(VSTSynthParameters, NamesArriveWhole)
{
    Running r;
    const std::string longname = "AddNote:Voice:FilterEnv[:A_val:p12:v7]";
    ASSERT_GT(longname.size(), 31u);
    // A cut through the "ä" would break it: cuts keep whole characters.
    const std::string accented = std::string(30, 'k') + "\xc3\xa4nge";
    ASSERT_TRUE(learn(
        r.host,
        {{"Global[:Volume:p15]", 15}, {longname, 1}, {"PADNote:Oscillator[:mag(5):p0]", 0}, {accented, 2}}));

    struct Case {
        int index;
        std::string name;
    };
    const Case cases[] = {
        {0, "Global[:Volume:p15]"},
        // Hosts hold 32 bytes or more: 31 characters and the terminator;
        // a longer name keeps its end, which tells the items apart.
        {1, "Add~FilterEnv[:A_val:p12:v7]"},
        {2, "PADNote:Oscillator[:mag(5):p0]"},
        {3, "kkk~" + std::string(22, 'k') + "\xc3\xa4nge"},
        {4, "[Unused]"},
        {99, "[Unused]"},
        {150, "[Unused]"},
        {256, "[Unused]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const TextReply name = r.host.parameterName(c.index);
        EXPECT_EQ(name.text, c.name);
        EXPECT_FALSE(name.overran);
    }
    // Past the slots nothing is written.
    EXPECT_EQ(r.host.parameterName(257).text, "");
    // Display and label keep to the documented 8 bytes.
    EXPECT_FALSE(r.host.parameterDisplay(0).overran);
    EXPECT_FALSE(r.host.parameterLabel(0).overran);
}

TEST(VSTSynthParameters, EveryHostParameterCanBeAutomated)
{
    Running r;
    for (int index : {0, 1, 50, 98, 99}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(canbeautomated(r.host, index), 1);
    }
    for (int index : {-1, 100, 101, 255, 256, 100000}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(canbeautomated(r.host, index), 0);
    }
}

TEST(VSTSynthParameters, TheValueLastSetIsTheValueReported)
{
    Running r;
    ASSERT_TRUE(learn(r.host, {{"Global[:Volume:p0]", 0}, {"Global[:Pan:p0]", 0, 7, 1, 2}}));

    // From the host: its automation lane and generic editor read it back.
    r.host.setParameter(0, 40.0f / 127.0f);
    EXPECT_EQ(partbyte(r.host, "volume"), 40);
    EXPECT_EQ(r.host.getParameter(0), 40.0f / 127.0f);
    EXPECT_EQ(r.host.parameterDisplay(0).text, "40");

    // From a MIDI controller bound to the item.
    r.host.controller(0, 7, 90);
    r.host.processReplacing(64);
    EXPECT_EQ(partbyte(r.host, "panning"), 90);
    EXPECT_EQ(r.host.getParameter(1), 90.0f / 127.0f);
    EXPECT_EQ(r.host.parameterDisplay(1).text, "90");
}

TEST(VSTSynthParameters, EveryByteSurvivesThePlugInToHostToPlugInRoundTrip)
{
    Running r;
    ASSERT_TRUE(learn(r.host, {{"Global[:Volume:p0]", 0, 7, 1}, {"Global[:Pan:p0]", 0, -1, 1, 2}}));
    for (int v = 0; v <= 127; ++v) {
        SCOPED_TRACE(v);
        // The plug-in's value (a controller moved it) goes to the host...
        r.host.controller(0, 7, v);
        r.host.processReplacing(64);
        const float x = r.host.getParameter(0);
        EXPECT_EQ(r.host.parameterDisplay(0).text, std::to_string(v));
        // ...which plays it back into the plug-in.
        r.host.setParameter(0, x == 0.0f ? 1.0f : 0.0f);
        r.host.setParameter(0, x);
        EXPECT_EQ(partbyte(r.host, "volume"), v);
        EXPECT_EQ(r.host.getParameter(0), x);
        EXPECT_EQ(r.host.parameterDisplay(0).text, std::to_string(v));

        // A host that writes v/127 itself.
        r.host.setParameter(1, static_cast<float>(v) / 127.0f);
        EXPECT_EQ(partbyte(r.host, "panning"), v);
        EXPECT_EQ(r.host.parameterDisplay(1).text, std::to_string(v));
    }
}

// A generic host editor asks name, display and value of every parameter
// over and over while the audio thread renders a held note: no block may
// take the busy path for it.
TEST(VSTSynthParameters, PollingTheParametersNeverSilencesABlock)
{
    constexpr int kBlock = 64;
    constexpr int kBlocks = 3000;
    // A busy block leaves 0.3 of what the host's buffer held.
    constexpr float kFill = 0.5f;
    Running r(kBlock);
    ASSERT_TRUE(
        learn(r.host, {{"Global[:Volume:p0]", 0}, {"Global[:Volume:p1]", 1, 7, 1}, {"Global[:Pan]", 2}}));
    r.host.setParameter(0, 100.0f / 127.0f);
    r.host.noteOn(0, 60, 100);

    std::atomic<bool> done{false};
    std::atomic<long> polls{0};
    std::thread editor([&] {
        while (!done.load()) {
            for (int i = 0; i < 100; ++i) {
                r.host.parameterName(i);
                r.host.parameterDisplay(i);
                r.host.getParameter(i);
            }
            polls.fetch_add(1);
        }
    });
    // Blocks rendered before the poller runs prove nothing (on one core it
    // may not run at all until the render is over): render only once it
    // has polled, and on until it has polled again a few times meanwhile.
    while (polls.load() == 0)
        std::this_thread::yield();
    constexpr long kRounds = 20;
    constexpr int kMaxBlocks = 1000000;
    const long before = polls.load();
    int busy = 0;
    int blocks = 0;
    for (; blocks < kBlocks || (polls.load() - before < kRounds && blocks < kMaxBlocks); ++blocks) {
        r.host.fillOutputs(kFill);
        r.host.processReplacing(kBlock);
        bool attenuated = true;
        for (int i = 0; i < kBlock && attenuated; ++i)
            attenuated = r.host.output(0)[i] == kFill * 0.3f;
        busy += attenuated ? 1 : 0;
    }
    const long during = polls.load() - before;
    done = true;
    editor.join();
    EXPECT_GE(during, kRounds) << "rounds of queries while " << blocks << " blocks were rendered";
    EXPECT_EQ(busy, 0) << "of " << blocks << " blocks";
}

namespace {

std::intptr_t quiethost(mrv::vst::Effect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float)
{
    return opcode == static_cast<std::int32_t>(mrv::vst::HostOpcode::version) ? 2400 : 1;
}

std::intptr_t call(VSTSynth& synth, PluginOpcode opcode, std::intptr_t value = 0, void* ptr = nullptr)
{
    return synth.record()->dispatcher(synth.record(), static_cast<std::int32_t>(opcode), 0, value, ptr, 0.0f);
}

} // namespace

// The effect object made directly, so that a thread can move a learned
// control the way a control's binding does on the GUI thread, while the
// host's thread loads states that replace every item of the table.
TEST(VSTSynthLearnedControl, MovedWhileTheHostLoadsAState)
{
    auto* synth = new VSTSynth(quiethost);
    call(*synth, PluginOpcode::open);
    ASSERT_NE(synth->midilearn, nullptr);
    void* data = nullptr;
    const std::intptr_t size = call(*synth, PluginOpcode::getChunk, 0, &data);
    ASSERT_GT(size, 0);
    const std::string state(static_cast<const char*>(data), strnlen(static_cast<const char*>(data), size));
    const std::string first = withtable(
        state, {{"Global[:Volume:p0]", 0}, {"Global[:Volume:p1]", 1, 7, 1}, {"Global[:Volume:p2]", 2}});
    const std::string second = withtable(state, {{"Global[:Volume:p3]", 3},
                                                 {"Global[:Volume:p4]", 4, 11, 2},
                                                 {"Global[:Volume:p5]", 5},
                                                 {"Global[:Volume:p6]", 6}});
    ASSERT_EQ(call(*synth, PluginOpcode::setChunk, static_cast<std::intptr_t>(first.size() + 1),
                   const_cast<char*>(first.c_str())),
              1);

    MidiLearn* table = synth->midilearn;
    std::atomic<bool> done{false};
    std::atomic<long> moves{0};
    std::thread gui([&] {
        int v = 0;
        while (!done.load()) {
            // Learned knobs: one unbound, one bound to a controller; and the
            // learn window's "Apply" of a binding.
            table->setvalue(0, v, 1);
            table->setvalue(1, 127 - v, 1);
            table->setbinding(2, 1, -1, 0, static_cast<float>(v), 1);
            v = (v + 1) & 127;
            moves.fetch_add(1);
        }
    });
    // Loads before the mover's first move would race with nothing.
    while (moves.load() == 0)
        std::this_thread::yield();
    const long before = moves.load();
    for (int i = 0; i < 4; ++i) {
        const std::string& text = i % 2 == 0 ? second : first;
        EXPECT_EQ(call(*synth, PluginOpcode::setChunk, static_cast<std::intptr_t>(text.size() + 1),
                       const_cast<char*>(text.c_str())),
                  1);
    }
    const long during = moves.load() - before;
    done = true;
    gui.join();
    EXPECT_GT(during, 0) << "moves while the states loaded";
    EXPECT_EQ(table->count(), 3);
    call(*synth, PluginOpcode::close); // deletes the effect
}
