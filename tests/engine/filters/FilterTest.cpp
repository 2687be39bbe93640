#include "engine/filters/Filter.h"

#include "FilterTestSupport.h"
#include "engine/parameters/FilterParams.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

// Heap allocations counted while `countAllocations` is set, to hold the
// audio-thread calls to their promise of allocating nothing.
namespace {
std::atomic<bool> countAllocations{false};
std::atomic<int> allocations{0};
} // namespace

// All kept out of line: inlined into a caller, the compiler sees malloc()
// paired with operator delete, or operator new with free(), and warns of a
// mismatch that is not there.
[[gnu::noinline]] void* operator new(std::size_t size)
{
    if (countAllocations)
        ++allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept
{
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

class FilterTest : public FilterTestBase {};

// The wrapper's gain handling per kind: an output factor for the analog
// types other than peak and shelves (which take it inside), the square root
// of a boost for the state-variable kind.
TEST_F(FilterTest, GainByKind)
{
    struct Case {
        const char* name;
        unsigned char category, type, gain;
        double at, expectedDb;
    };
    // The state-variable low-pass at DC sits at sqrt(damping) of Q 0.707.
    const double svDc = 10.0 * std::log10(1.0 - 2.0 * std::atan(std::sqrt(0.707)) / M_PI);
    const Case cases[] = {
        {"analog low-pass at -30 dB", 0, 2, 0, 0, -30.0},
        {"analog low-pass at +29.5 dB", 0, 2, 127, 0, 29.53125},
        {"analog peak keeps DC", 0, 6, 127, 0, 0.0},
        {"analog peak lifts the centre", 0, 6, 96, 1000, 30.0},
        {"state-variable cut", 2, 0, 0, 0, svDc - 30.0},
        {"state-variable boost halved", 2, 0, 127, 0, svDc + 29.53125 / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilterParams p(c.type, 64, 64, nullptr);
        p.category = c.category;
        p.gain = c.gain;
        Filter f(&p);
        f.setfrequencyq(1000.0f, 0.707f);
        // Measured through the wrapper itself.
        struct Adapter : Filter_ {
            Filter* w;
            explicit Adapter(Filter* f) : w(f) {}
            void process(float* s) override { w->process(s); }
            void setfrequency(float) override {}
            void setfrequencyq(float, float) override {}
            void setqfactor(float) override {}
        } adapter(&f);
        EXPECT_NEAR(gainDb(adapter, c.at), c.expectedDb, 0.1);
    }
}

TEST_F(FilterTest, PitchConversionFollowsTheKindThatWasBuilt)
{
    FilterParams p(2, 64, 64, nullptr);
    Filter analog(&p);
    EXPECT_NEAR(analog.pitchtofrequency(0.0f), 1000.0f, 0.01f);
    EXPECT_NEAR(analog.pitchtofrequency(1.0f), 2000.0f, 0.02f);
    EXPECT_NEAR(analog.pitchtofrequency(-2.0f), 250.0f, 0.01f);
    p.category = 2;
    Filter sv(&p);
    EXPECT_NEAR(sv.pitchtofrequency(1.0f), 2000.0f, 0.02f);
    p.category = 1;
    Filter formant(&p);
    EXPECT_EQ(formant.pitchtofrequency(0.37f), 0.37f);
    EXPECT_EQ(formant.category, 1);

    // An edit of the category on a sounding note leaves its processor as it
    // is; the conversion must keep matching that processor.
    analog.refreshgain(&p);
    EXPECT_EQ(analog.category, 0);
    EXPECT_NEAR(analog.pitchtofrequency(0.0f), 1000.0f, 0.01f);
}

TEST_F(FilterTest, RefreshgainPicksUpAGainEdit)
{
    FilterParams p(2, 64, 64, nullptr);
    Filter f(&p);
    f.setfrequency(1000.0f);
    std::vector<float> ones(kBlock, 1.0f), block;
    for (int b = 0; b < 50; ++b) {
        block = ones;
        f.process(block.data());
    }
    EXPECT_NEAR(block.back(), 1.0f, 1e-3);
    p.gain = 0;
    f.refreshgain(&p);
    block = ones;
    f.process(block.data());
    EXPECT_NEAR(block.back(), std::pow(10.0f, -1.5f), 1e-4);
}

// Every kind, every setter and a cross-fading jump: nothing allocates once
// the filter is built.
TEST_F(FilterTest, AudioThreadCallsDoNotAllocate)
{
    for (unsigned char category : {0, 1, 2}) {
        SCOPED_TRACE(int(category));
        FilterParams p(2, 64, 64, nullptr);
        p.category = category;
        p.num_formants = 12;
        p.stages = 3;
        Filter f(&p);
        std::vector<float> block = noise(kBlock);
        allocations = 0;
        countAllocations = true;
        for (int b = 0; b < 20; ++b) {
            const float pitch = b % 2 ? -3.0f : 3.0f; // far jumps: cross-fades
            f.setfrequencyq(f.pitchtofrequency(pitch), 2.0f);
            f.setqfactor(1.5f);
            f.refreshgain(&p);
            f.process(block.data());
        }
        countAllocations = false;
        EXPECT_EQ(allocations.load(), 0);
    }
}

} // namespace
