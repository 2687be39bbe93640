// A host that closes the effect while another of its threads is still inside
// a request: the real library, driven through its own record. The close must
// wait for the request under way and free nothing under it; what arrives
// once the close has begun is answered as by an effect without an engine.

#include "tests/plugin/PluginLibrary.h"
#include "tools/PluginModule.h"
#include "tools/VstHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace mrv::host;
using namespace std::chrono_literals;
using mrv::vst::HostOpcode;
using mrv::vst::PluginOpcode;

namespace {

using mrvtest::chunktext;
using mrvtest::plugin;

std::intptr_t call(mrv::vst::Effect* effect, PluginOpcode opcode, std::intptr_t value = 0,
                   void* ptr = nullptr, std::int32_t index = 0)
{
    return effect->dispatcher(effect, static_cast<std::int32_t>(opcode), index, value, ptr, 0.0f);
}

} // namespace

// The close comes while a host thread is in the load's pause (100 ms) or
// while the load reads and builds (600 and 900 ms in): the load runs to its
// end on the engine it started with, and only then does the effect go.
TEST(CloseDuringLoad, CloseWaitsForTheLoadUnderWay)
{
    for (const auto into : {100ms, 600ms, 900ms}) {
        SCOPED_TRACE(into.count());
        auto host = std::make_unique<VstHost>(plugin());
        std::string error;
        ASSERT_TRUE(host->instantiate(error)) << error;
        host->open();
        host->resume();
        const std::string state = mrvtest::withlongload(chunktext(*host));
        ASSERT_FALSE(state.empty());
        auto* effect = const_cast<mrv::vst::Effect*>(&host->effect());
        std::atomic<bool> started{false};
        std::atomic<std::intptr_t> loaded{-1};
        std::thread loader([&] {
            started = true;
            loaded = call(effect, PluginOpcode::setChunk, static_cast<std::intptr_t>(state.size() + 1),
                          const_cast<char*>(state.c_str()));
        });
        while (!started)
            std::this_thread::yield();
        std::this_thread::sleep_for(into);
        host->close();
        loader.join();
        EXPECT_EQ(loaded.load(), 1) << "the load did not run to its end";
    }
}

namespace {

// A host whose answer to the effect's want-MIDI call (made inside the resume
// request) waits until the test lets it go: a request that stays under way
// for as long as the test wants.
struct HeldHost {
    std::mutex mutex;
    std::condition_variable changed;
    bool hold = false;
    bool inside = false;
};
HeldHost held;

std::intptr_t heldcallback(mrv::vst::Effect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float)
{
    if (opcode == static_cast<std::int32_t>(HostOpcode::version))
        return 2400;
    if (opcode == static_cast<std::int32_t>(HostOpcode::wantMidi)) {
        std::unique_lock<std::mutex> lock(held.mutex);
        if (held.hold) {
            held.inside = true;
            held.changed.notify_all();
            held.changed.wait_for(lock, 20s, [] { return !held.hold; });
            held.inside = false;
        }
        return 1;
    }
    return 0;
}

} // namespace

// The close waits while another thread's request is under way, and every
// request sent after the close began gets the answer of an effect without
// an engine, touching nothing the host handed over.
TEST(CloseDuringLoad, RequestsAfterTheCloseBeganAnswerTheirFailureValue)
{
    mrv::vst::Effect* effect = plugin().entry()(heldcallback);
    ASSERT_NE(effect, nullptr);
    call(effect, PluginOpcode::open);
    {
        std::lock_guard<std::mutex> lock(held.mutex);
        held.hold = true;
    }
    std::thread resumer([effect] { call(effect, PluginOpcode::mainsChanged, 1); });
    {
        std::unique_lock<std::mutex> lock(held.mutex);
        ASSERT_TRUE(held.changed.wait_for(lock, 10s, [] { return held.inside; }));
    }
    std::atomic<bool> closed{false};
    std::thread closer([effect, &closed] {
        call(effect, PluginOpcode::close);
        closed = true;
    });
    // The close has begun once a save is refused.
    void* data = nullptr;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (call(effect, PluginOpcode::getChunk, 0, &data) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);

    const std::string state = "<?xml version=\"1.0\"?><morvantelis-data><MASTER/></morvantelis-data>";
    struct Late {
        const char* name;
        PluginOpcode opcode;
        std::intptr_t value;
        bool text; // ptr is a text buffer that must stay untouched
    };
    const Late late[] = {
        {"getChunk", PluginOpcode::getChunk, 0, false},
        {"setChunk", PluginOpcode::setChunk, static_cast<std::intptr_t>(state.size() + 1), false},
        {"editOpen", PluginOpcode::editOpen, 0, false},
        {"editClose", PluginOpcode::editClose, 0, false},
        {"editIdle", PluginOpcode::editIdle, 0, false},
        {"mainsChanged", PluginOpcode::mainsChanged, 1, false},
        {"processEvents", PluginOpcode::processEvents, 0, false},
        {"getProgramName", PluginOpcode::getProgramName, 0, true},
        {"getParamName", PluginOpcode::getParamName, 0, true},
        {"getEffectName", PluginOpcode::getEffectName, 0, true},
        {"getVendorString", PluginOpcode::getVendorString, 0, true},
        {"getVstVersion", PluginOpcode::getVstVersion, 0, false},
    };
    for (const Late& l : late) {
        SCOPED_TRACE(l.name);
        char buffer[256];
        std::memset(buffer, 'x', sizeof buffer);
        void* ptr = l.text ? static_cast<void*>(buffer) : nullptr;
        if (l.opcode == PluginOpcode::setChunk)
            ptr = const_cast<char*>(state.c_str());
        if (l.opcode == PluginOpcode::getChunk)
            ptr = &data;
        if (l.opcode == PluginOpcode::editOpen)
            ptr = reinterpret_cast<void*>(std::uintptr_t{1}); // no window: never looked at
        EXPECT_EQ(call(effect, l.opcode, l.value, ptr), 0);
        EXPECT_EQ(buffer[0], 'x');
    }
    std::vector<float> left(64, 7.0f), right(64, 7.0f);
    float* outputs[2] = {left.data(), right.data()};
    effect->processReplacing(effect, nullptr, outputs, 64);
    EXPECT_EQ(left[0], 7.0f);
    EXPECT_EQ(effect->getParameter(effect, 0), 0.0f);

    // Still waiting, well past what a close takes by itself.
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(closed.load()) << "the close did not wait for the request under way";
    {
        std::lock_guard<std::mutex> lock(held.mutex);
        held.hold = false;
        held.changed.notify_all();
    }
    resumer.join();
    closer.join();
    EXPECT_TRUE(closed.load());
}
