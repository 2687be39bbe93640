// How host MIDI reaches the engine and the learn table: the effect object
// made directly, driven through its own record.

#include "plugin/VSTSynth.h"

#include "engine/core/CellLock.h"
#include "engine/core/Master.h"
#include "engine/core/MidiLearn.h"
#include "engine/core/Part.h"
#include "engine/core/XMLwrapper.h"
#include "engine/effects/EffectMgr.h"
#include "plugin/MidiIn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

std::intptr_t answer(mrv::vst::Effect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float)
{
    return opcode == static_cast<std::int32_t>(mrv::vst::HostOpcode::version) ? 2400 : 0;
}

// One opened effect for the whole suite (opening pauses 200 ms).
class VSTSynthEvents : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        synth = new VSTSynth(answer);
        synth->record()->dispatcher(synth->record(), static_cast<std::int32_t>(mrv::vst::PluginOpcode::open),
                                    0, 0, nullptr, 0.0f);
    }
    static void TearDownTestSuite()
    {
        // The close request deletes the effect.
        synth->record()->dispatcher(synth->record(), static_cast<std::int32_t>(mrv::vst::PluginOpcode::close),
                                    0, 0, nullptr, 0.0f);
        synth = nullptr;
    }

    // Sends MIDI messages (three bytes each) as one event list.
    static void send(const std::vector<std::vector<int>>& messages, int othertype = 0)
    {
        std::vector<mrv::vst::MidiEvent> events(messages.size());
        std::vector<std::intptr_t> storage(
            mrv::vst::eventsStorageSize(messages.size() + 1) / sizeof(std::intptr_t) + 1);
        auto* list = reinterpret_cast<mrv::vst::Events*>(storage.data());
        list->numEvents = 0;
        auto** slots = list->events;
        mrv::vst::Event other{};
        if (othertype) {
            other.type = othertype;
            slots[list->numEvents++] = &other;
        }
        for (std::size_t i = 0; i < messages.size(); ++i) {
            events[i].type = mrv::vst::kEventTypeMidi;
            events[i].byteSize = 24;
            for (std::size_t b = 0; b < 3 && b < messages[i].size(); ++b)
                events[i].midiData[b] = static_cast<char>(messages[i][b]);
            slots[list->numEvents++] = reinterpret_cast<mrv::vst::Event*>(&events[i]);
        }
        EXPECT_EQ(synth->dispatch(static_cast<std::int32_t>(mrv::vst::PluginOpcode::processEvents), 0, 0,
                                  list, 0.0f),
                  1);
    }

    // Sends `stream` in host-sized lists while a load holds the cell on
    // another thread, then has the next call play what waited.
    static void sendwhileheld(const std::vector<std::vector<int>>& stream)
    {
        Master& m = *synth->master;
        std::atomic<bool> holding{false}, done{false};
        std::thread load([&] {
            CellLock hold(&m.lockcell);
            holding = true;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!done && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        while (!holding)
            std::this_thread::yield();
        for (std::size_t at = 0; at < stream.size(); at += 100)
            send(std::vector<std::vector<int>>(stream.begin() + at,
                                               stream.begin() + std::min(at + 100, stream.size())));
        done = true;
        load.join();
        send({});
    }

    static bool playing(int key)
    {
        for (const NoteSlot& slot : synth->master->part[0]->slots)
            if (slot.note == key && slot.status == NoteSlot::playing)
                return true;
        return false;
    }

    static VSTSynth* synth;
};

VSTSynth* VSTSynthEvents::synth = nullptr;

} // namespace

TEST(MidiInMap, KnownControllersKeepTheirNumberOthersBecomeNone)
{
    const std::vector<int> known = {1,  6,  7,  10, 11, 38, 64,  65,  71, 74,
                                    75, 76, 77, 78, 98, 99, 120, 121, 123};
    for (int n = 0; n < 128; ++n) {
        SCOPED_TRACE(n);
        const bool isknown = std::find(known.begin(), known.end(), n) != known.end();
        EXPECT_EQ(MidiIn::mapcontroller(n), isknown ? n : 0);
    }
}

TEST_F(VSTSynthEvents, PitchBendIsCentredFourteenBits)
{
    struct Case {
        int d1, d2, expected;
    };
    for (const Case& c : {Case{0, 64, 0}, Case{127, 127, 8191}, Case{0, 0, -8192}, Case{1, 64, 1}}) {
        SCOPED_TRACE(testing::Message() << c.d1 << " " << c.d2);
        send({{0xE0, c.d1, c.d2}});
        EXPECT_EQ(synth->master->part[0]->controller.pitchwheel_data, c.expected);
    }
}

TEST_F(VSTSynthEvents, VelocityZeroReleasesAndOtherMessagesAreSkipped)
{
    send({{0x90, 60, 100}});
    EXPECT_TRUE(playing(60));
    // Aftertouch, program change, channel pressure, a system message and a
    // non-MIDI event change nothing.
    send({{0xA0, 60, 10}, {0xC0, 5, 0}, {0xD0, 20, 0}, {0xF8, 0, 0}, {0x40, 1, 1}}, 6);
    EXPECT_TRUE(playing(60));
    send({{0x90, 60, 0}});
    EXPECT_FALSE(playing(60));
    // The data bytes are read as bytes: a velocity of 200 is 72, not a
    // negative number.
    send({{0x90, 61, 200}});
    EXPECT_TRUE(playing(61));
    send({{0x80, 61, 127}});
    EXPECT_FALSE(playing(61));
}

TEST_F(VSTSynthEvents, ControllersReachTheEngineMappedAndTheTableRaw)
{
    Master& m = *synth->master;
    MidiLearnParam item =
        MidiLearnParam::singleitem(LearnType::part, LearnLocation::global, PartCode::Volume, 0);
    ASSERT_EQ(synth->midilearn->addparam(item), 0);
    synth->midilearn->setbinding(0, 1, 2, 0, 127, 1);

    const int volume = m.part[0]->controller.volume_data;
    send({{0xB0, 2, 99}}); // not a controller of the engine
    EXPECT_EQ(m.part[0]->controller.volume_data, volume);
    EXPECT_EQ(m.part[0]->volume, 99); // but learned on channel 1

    send({{0xB0, 7, 33}});
    EXPECT_EQ(m.part[0]->controller.volume_data, 33);
    send({{0xB1, 2, 10}}); // channel 2: not the binding's
    EXPECT_EQ(m.part[0]->volume, 99);
    m.setdefaults();
}

namespace {

// A host that throws out of its callback when asked for MIDI: a C++
// exception arriving at the effect from outside.
std::intptr_t throwingwantmidi(mrv::vst::Effect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*,
                               float)
{
    if (opcode == static_cast<std::int32_t>(mrv::vst::HostOpcode::wantMidi))
        throw std::runtime_error("host out of memory");
    return opcode == static_cast<std::int32_t>(mrv::vst::HostOpcode::version) ? 2400 : 0;
}

} // namespace

TEST(VSTSynthBoundary, NoExceptionLeavesTheDispatcher)
{
    auto* synth = new VSTSynth(throwingwantmidi);
    mrv::vst::Effect* e = synth->record();
    auto dispatch = [e](mrv::vst::PluginOpcode opcode, std::intptr_t value) {
        return e->dispatcher(e, static_cast<std::int32_t>(opcode), 0, value, nullptr, 0.0f);
    };
    dispatch(mrv::vst::PluginOpcode::open, 0);
    testing::internal::CaptureStderr();
    std::intptr_t answer = -1;
    EXPECT_NO_THROW(answer = dispatch(mrv::vst::PluginOpcode::mainsChanged, 1));
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, 0);
    EXPECT_NE(report.find("host out of memory"), std::string::npos) << report;
    // The effect goes on: it renders and closes.
    std::vector<float> left(256, 5.0f), right(256, 5.0f);
    float* outputs[2] = {left.data(), right.data()};
    e->processReplacing(e, nullptr, outputs, 256);
    EXPECT_LT(std::fabs(left[255]), 1.0f);
    dispatch(mrv::vst::PluginOpcode::close, 0);
}

namespace {

// A stream of MIDI messages as the host would send them.
using Stream = std::vector<std::vector<int>>;

Stream onsthenoffs(int count)
{
    Stream s;
    for (int i = 0; i < count; ++i)
        s.push_back({0x90, i % 128, 100});
    for (int i = 0; i < count; ++i)
        s.push_back({0x80, i % 128, 64});
    return s;
}

// A dense stream of modulation and pitch bend, then the note-offs (the
// last as velocity-0 note-ons) of `keys` notes that started before it.
Stream releasedafterbends(int count, int keys)
{
    Stream s;
    for (int i = 0; s.size() + keys < static_cast<std::size_t>(count); ++i)
        s.push_back(i % 2 ? std::vector<int>{0xB0, 1, i % 128} : std::vector<int>{0xE0, 0, i % 128});
    for (int k = 0; k < keys; ++k)
        s.push_back({k % 2 ? 0x80 : 0x90, 40 + k, 0});
    return s;
}

// Held by the pedal and released by it, or by all-notes-off.
Stream pedalled(int count, int release)
{
    Stream s{{0xB0, 64, 127}};
    for (int i = 0; i < count; ++i)
        s.push_back({0x90, i % 128, 80});
    for (int i = 0; i < count; ++i)
        s.push_back({0x80, i % 128, 0});
    s.push_back({0xB0, release, 0});
    return s;
}

} // namespace

TEST_F(VSTSynthEvents, NoNoteIsLeftHangingByMidiThatArrivesWhileALoadHoldsTheCell)
{
    struct Case {
        const char* name;
        Stream before; // sent while the cell is free
        Stream stream; // sent while the load holds it
    };
    Stream held;
    for (int k = 0; k < 12; ++k)
        held.push_back({0x90, 40 + k, 100});
    const Case cases[] = {
        {"1500 note-ons, then their 1500 note-offs", {}, onsthenoffs(1500)},
        {"notes from before, released after a dense stream", held, releasedafterbends(3000, 12)},
        {"held by the pedal, released by the pedal", {}, pedalled(1499, 64)},
        {"held by the pedal, ended by all notes off", {}, pedalled(1499, 123)},
    };
    Master& m = *synth->master;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GE(c.stream.size(), 3000u);
        send(c.before);
        sendwhileheld(c.stream);
        for (const NoteSlot& slot : m.part[0]->slots)
            EXPECT_TRUE(slot.status == NoteSlot::free || slot.status == NoteSlot::released)
                << "key " << slot.note << " status " << slot.status;
        m.allsoundoff();
    }
}

namespace {

// Far more bends than the queue holds, far off the centre.
Stream filler()
{
    return Stream(1100, std::vector<int>{0xE0, 0, 100});
}

Stream operator+(Stream a, const Stream& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST_F(VSTSynthEvents, ControllersPastTheQueueEndWhereTheStreamLeftThem)
{
    struct Case {
        const char* name;
        Stream stream; // after the filler, while the load holds the cell
        int volume, panning, expression, modwheel, bend;
    };
    const Case cases[] = {
        {"the last value of each",
         {{0xB0, 7, 10},
          {0xB0, 7, 30},
          {0xB0, 10, 5},
          {0xB0, 11, 90},
          {0xB0, 1, 3},
          {0xB0, 1, 77},
          {0xE0, 0, 64}},
         30,
         5,
         90,
         77,
         0},
        {"a reset undoes what came before it, not what came after",
         {{0xB0, 1, 100}, {0xB0, 11, 50}, {0xB0, 7, 10}, {0xB0, 121, 0}, {0xB0, 10, 20}},
         127,
         20,
         127,
         64,
         0},
        {"a bend after the reset stays", {{0xB0, 121, 0}, {0xE0, 0, 96}}, 127, 64, 127, 64, 4096},
        {"another channel's controllers go to its own parts",
         {{0xB1, 7, 1}, {0xE1, 0, 0}},
         127,
         64,
         127,
         64,
         4608},
    };
    Master& m = *synth->master;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        send({{0xB0, 121, 0}});
        sendwhileheld(filler() + c.stream);
        const Controller& ctl = m.part[0]->controller;
        EXPECT_EQ(ctl.volume_data, c.volume);
        EXPECT_EQ(ctl.panning_data, c.panning);
        EXPECT_EQ(ctl.expression_data, c.expression);
        EXPECT_EQ(ctl.mod_wheel_data, c.modwheel);
        EXPECT_EQ(ctl.pitchwheel_data, c.bend);
    }
    send({{0xB0, 121, 0}});
}

// A parameter-number message cut off by the queue's end is dropped whole, and
// the parameter number it began is not left for a later data entry to
// complete with a value meant for another parameter.
TEST_F(VSTSynthEvents, ParameterNumbersPastTheQueueAreDroppedAndForgotten)
{
    Master& m = *synth->master;
    m.sysefx[0]->selecteffect(1);
    const unsigned char volume = m.sysefx[0]->getparam(0);
    ASSERT_NE(volume, 5);
    // Live: system effect 0 named.
    send({{0xB0, 99, 4}, {0xB0, 98, 0}});
    // Past the queue: insertion effect 0 named, and a value for it.
    sendwhileheld(filler() + Stream{{0xB0, 99, 8}, {0xB0, 98, 0}, {0xB0, 6, 0}, {0xB0, 38, 5}});
    EXPECT_EQ(m.sysefx[0]->getparam(0), volume);
    // A data entry alone, meant for the insertion effect.
    send({{0xB0, 6, 0}, {0xB0, 38, 5}});
    EXPECT_EQ(m.sysefx[0]->getparam(0), volume);
    // A whole message sets its parameter as ever.
    send({{0xB0, 99, 4}, {0xB0, 98, 0}, {0xB0, 6, 0}, {0xB0, 38, 5}});
    EXPECT_EQ(m.sysefx[0]->getparam(0), 5);
    m.sysefx[0]->selecteffect(0);
    send({{0xB0, 121, 0}});
}
