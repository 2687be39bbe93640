// The real-time rule at the host boundary, as far as it goes: once the
// host's audio thread runs, rendering a block allocates nothing, live edits
// included, while notes sound and while they are released. What does
// allocate on the audio thread is the arrival of MIDI that makes or ends
// notes: a note-on builds its notes (and their engines' voices) on the
// heap, under the lock cell that processEvents only tries, and a note-off
// may free them; that is the design's, and the count of a pair is reported
// here, not held at zero. The real library through the project's host;
// this program's operator new counts what the library allocates as well
// (the library's calls resolve to it).

#include "tests/plugin/PluginLibrary.h"
#include "tools/PluginModule.h"
#include "tools/VstHost.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {
thread_local bool counting = false;
thread_local long allocations = 0;

void* counted(std::size_t size)
{
    if (counting)
        ++allocations;
    return std::malloc(size ? size : 1);
}
} // namespace

// Every plain form, so that no allocation of the counted thread slips past
// and no block is freed by another allocator than the one that made it.
void* operator new(std::size_t size)
{
    if (void* p = counted(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    if (void* p = counted(size))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return counted(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return counted(size);
}
// Not inlined: the compiler would otherwise pair the free() it sees with
// the call sites' operator new and warn of a mismatch.
__attribute__((noinline)) void operator delete(void* p) noexcept
{
    std::free(p);
}
__attribute__((noinline)) void operator delete[](void* p) noexcept
{
    std::free(p);
}
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
__attribute__((noinline)) void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
__attribute__((noinline)) void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
__attribute__((noinline)) void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

using namespace mrv::host;
using mrv::vst::PluginOpcode;

namespace {

using mrvtest::plugin;

using mrvtest::chunktext;

// Parameter 0 bound to the magnitude of harmonic 2 of part 0's first
// additive voice.
const char kHarmonicItem[] = "<par name=\"nComp\" value=\"1\"/>\n"
                             "<Param id=\"0\">\n"
                             "<par name=\"ch\" value=\"1\"/>\n"
                             "<par name=\"code\" value=\"1\"/>\n"
                             "<par name=\"ctrl\" value=\"20\"/>\n"
                             "<par name=\"enabled\" value=\"1\"/>\n"
                             "<par name=\"group\" value=\"11\"/>\n"
                             "<par name=\"index\" value=\"1\"/>\n"
                             "<par name=\"location\" value=\"4\"/>\n"
                             "<par_real name=\"max\" value=\"127\"/>\n"
                             "<par_real name=\"maxval\" value=\"127\"/>\n"
                             "<par_real name=\"min\" value=\"0\"/>\n"
                             "<par_real name=\"minval\" value=\"0\"/>\n"
                             "<par name=\"nPart\" value=\"0\"/>\n"
                             "<par name=\"nvoice\" value=\"0\"/>\n"
                             "<string name=\"strName\">Harm 2</string>\n"
                             "<par name=\"type\" value=\"0\"/>\n"
                             "</Param>";

} // namespace

TEST(VSTSynthRealtime, FirstBlocksAfterALiveOscillatorEditAllocateNothing)
{
    VstHost host(plugin());
    std::string error;
    ASSERT_TRUE(mrvtest::start(host, error, 44100.0f, 256)) << error;
    std::string text = chunktext(host);
    const std::string empty = "<par name=\"nComp\" value=\"0\"/>";
    const auto at = text.find(empty);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, empty.size(), kHarmonicItem);
    ASSERT_EQ(host.setChunk(text.c_str(), text.size() + 1), 1);
    ASSERT_EQ(host.parameterName(0).text, "Harm 2");

    // The note starts on this thread (as from the virtual keyboard, or a
    // host that sends events from another thread than its audio thread).
    host.noteOn(0, 57, 100);
    host.flushEvents();

    long inblocks = -1;
    std::thread audio([&] {
        // The audio thread's first call, and the edit: both may allocate.
        host.processReplacing(256);
        host.setParameter(0, 1.0f);
        counting = true;
        allocations = 0;
        for (int b = 0; b < 20; ++b)
            host.processReplacing(256);
        counting = false;
        inblocks = allocations;
    });
    audio.join();
    EXPECT_EQ(inblocks, 0);
    host.close();
}

// Notes made and released by events on the audio thread: the events'
// delivery allocates (the notes), the blocks that render and release them
// do not.
TEST(VSTSynthRealtime, BlocksAroundNoteEventsAllocateNothing)
{
    VstHost host(plugin());
    std::string error;
    ASSERT_TRUE(mrvtest::start(host, error, 44100.0f, 256)) << error;
    long inevents = -1, inblocks = -1;
    std::thread audio([&] {
        host.processReplacing(256);
        long events = 0, blocks = 0;
        // The events sent last delivered, then `render` blocks, each
        // counted apart.
        auto deliver = [&](int render) {
            counting = true;
            allocations = 0;
            host.flushEvents();
            events += allocations;
            allocations = 0;
            for (int b = 0; b < render; ++b)
                host.processReplacing(256);
            blocks += allocations;
            counting = false;
        };
        for (int pair = 0; pair < 4; ++pair) {
            host.noteOn(0, 57 + pair, 100);
            deliver(10);
            host.noteOff(0, 57 + pair);
            deliver(40);
        }
        inevents = events;
        inblocks = blocks;
    });
    audio.join();
    EXPECT_EQ(inblocks, 0);
    RecordProperty("allocations_per_note_pair", std::to_string(inevents / 4));
    std::printf("note-on/off pair on the audio thread: %ld allocations\n", inevents / 4);
    host.close();
}
