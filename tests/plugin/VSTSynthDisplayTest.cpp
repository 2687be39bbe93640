// When the effect object tells the host that its parameters changed
// (audioMasterUpdateDisplay): the effect made directly, so that the host's
// callback can see which thread calls it and whether the lock cell is held,
// while an audio thread renders and moves a learned control through a bound
// controller and the host's thread loads states and idles.

#include "engine/core/CellLock.h"
#include "engine/core/Master.h"
#include "engine/core/MidiLearn.h"
#include "plugin/VSTSynth.h"
#include "tests/plugin/PluginLibrary.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using mrv::vst::HostOpcode;
using mrv::vst::PluginOpcode;

namespace {

using mrvtest::withtable;

// One updateDisplay as the host saw it.
struct Told {
    std::thread::id thread;
    bool heldbycaller;
    bool cellfree;
};

std::mutex toldmutex;
std::vector<Told> told;

std::intptr_t recordinghost(mrv::vst::Effect* effect, std::int32_t opcode, std::int32_t, std::intptr_t, void*,
                            float)
{
    if (opcode == static_cast<std::int32_t>(HostOpcode::version))
        return 2400;
    if (opcode == static_cast<std::int32_t>(HostOpcode::updateDisplay)) {
        VSTSynth* synth = VSTSynth::of(effect);
        Told t{std::this_thread::get_id(), false, false};
        if (synth && synth->master) {
            std::mutex& cell = synth->master->lockcell;
            t.heldbycaller = CellLock::heldbythisthread(&cell);
            t.cellfree = !t.heldbycaller && cell.try_lock();
            if (t.cellfree)
                cell.unlock();
        }
        std::lock_guard<std::mutex> hold(toldmutex);
        told.push_back(t);
    }
    return 1;
}

std::vector<Told> takecalls()
{
    std::lock_guard<std::mutex> hold(toldmutex);
    std::vector<Told> calls;
    calls.swap(told);
    return calls;
}

std::intptr_t call(VSTSynth& synth, PluginOpcode opcode, std::intptr_t value = 0, void* ptr = nullptr)
{
    return synth.record()->dispatcher(synth.record(), static_cast<std::int32_t>(opcode), 0, value, ptr, 0.0f);
}

std::intptr_t load(VSTSynth& synth, const std::string& text)
{
    return call(synth, PluginOpcode::setChunk, static_cast<std::intptr_t>(text.size() + 1),
                const_cast<char*>(text.c_str()));
}

// A controller event for processEvents.
struct ControllerEvent {
    ControllerEvent(int number, int value)
    {
        event.type = mrv::vst::kEventTypeMidi;
        event.byteSize = sizeof event - 8;
        event.midiData[0] = static_cast<char>(0xB0);
        event.midiData[1] = static_cast<char>(number);
        event.midiData[2] = static_cast<char>(value);
        list.numEvents = 1;
        list.events[0] = reinterpret_cast<mrv::vst::Event*>(&event);
    }
    mrv::vst::MidiEvent event{};
    mrv::vst::Events list{};
};

} // namespace

TEST(VSTSynthDisplay, ToldOutsideTheCellAndNeverFromTheAudioThread)
{
    auto* synth = new VSTSynth(recordinghost);
    call(*synth, PluginOpcode::open);
    call(*synth, PluginOpcode::mainsChanged, 1);
    void* data = nullptr;
    const std::intptr_t size = call(*synth, PluginOpcode::getChunk, 0, &data);
    ASSERT_GT(size, 0);
    const std::string state(static_cast<const char*>(data), strnlen(static_cast<const char*>(data), size));
    const std::string first =
        withtable(state, {{"Global[:Volume:p0]", 0, 7, 1}, {"Global[:Pan:p0]", 0, -1, 1, 2}});
    const std::string second = withtable(state, {{"Global[:Volume:p1]", 1}, {"Global[:Volume:p0]", 0, 7, 1}});
    takecalls();

    // Quiet: each load that changes the table is told once, after it.
    for (const std::string* text : {&first, &second, &first}) {
        ASSERT_EQ(load(*synth, *text), 1);
        const std::vector<Told> calls = takecalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
        EXPECT_TRUE(calls[0].cellfree);
    }

    // An audio thread renders and moves part 0's volume through the bound
    // controller all the while.
    constexpr int kFrames = 64;
    std::vector<std::vector<float>> buffers(VSTSynth::kOutputs, std::vector<float>(kFrames));
    std::vector<float*> outputs;
    for (auto& b : buffers)
        outputs.push_back(b.data());
    std::atomic<bool> done{false};
    std::atomic<long> blocks{0};
    std::thread::id audioid;
    std::thread audio([&] {
        int v = 0;
        while (!done.load()) {
            ControllerEvent cc(7, v);
            synth->processEvents(&cc.list);
            synth->process(nullptr, outputs.data(), kFrames);
            v = (v + 1) & 127;
            blocks.fetch_add(1);
        }
    });
    audioid = audio.get_id();
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(load(*synth, i % 2 == 0 ? second : first), 1);
        for (int k = 0; k < 20; ++k) {
            call(*synth, PluginOpcode::idle);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    done = true;
    audio.join();
    EXPECT_GT(blocks.load(), 0);
    const std::vector<Told> calls = takecalls();
    // Six loads that changed the table, and the controller's values.
    EXPECT_GE(calls.size(), 6u);
    for (const Told& t : calls) {
        EXPECT_NE(t.thread, audioid);
        EXPECT_FALSE(t.heldbycaller);
    }
    call(*synth, PluginOpcode::close); // deletes the effect
}
