// EffectMgr: the slot kinds' dry/wet mixing, type changes, parameters by
// number, the stored form and the lock cell. Effect types 1..8 are stood in
// for by a small probe effect that the slot's factory makes for every type,
// so the mixing rules that depend on the type number (Reverb and Echo square
// the wet level, EQ replaces the signal) are exercised with known signals.

#include "engine/effects/EffectMgr.h"

#include "engine/core/CellLock.h"
#include "engine/core/Util.h"
#include "engine/core/XMLwrapper.h"
#include "engine/core/globals.h"
#include "engine/effects/Effect.h"
#include "engine/parameters/MidiLearnParam.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <thread>
#include <vector>

// Counts the heap allocations of the calling thread while `counting` is set:
// the audio thread's block render must make none.
namespace {
// Thread-local, so allocations made by other threads in the program never reach the count. The
// operators below replace the global ones for the whole test program; a test sets the flag just
// around the call it measures, then reads the counter on the same thread.
thread_local bool counting = false;
thread_local long allocations = 0;
} // namespace

// Neither side is inlined: the compiler would otherwise pair the malloc and
// free it sees with the call sites' new and delete and warn of a mismatch.
__attribute__((noinline)) void* operator new(std::size_t size)
{
    if (counting)
        ++allocations;
    // malloc(0) may return null, which here would be taken for a failed allocation, while operator
    // new must return a real pointer even for size 0. Such a request therefore asks for one byte.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept
{
    std::free(p);
}
// The compiler may call the sized form where it knows the object's size. Both forms must be
// replaced, since memory that came from malloc has to go back through free.
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

// The two sides differ in sign and size, so swapped channels show up. Both values are exact in
// binary, which lets tests compare with EXPECT_EQ where no gain may be applied.
constexpr float kWetL = 0.25f;
constexpr float kWetR = -0.5f;

// Writes a constant wet signal, keeps 128 parameter bytes (byte 0 sets the
// volume as v/127), records what it was given, and owns a buffer whose size
// follows parameter 9 so that setparam reallocates as real delay effects do.
class ProbeEffect : public Effect {
  public:
    // The wet pointers are the slot's own blocks, so what process() writes there is what the slot
    // goes on to mix. The effect takes ownership of loc, which tests read back through
    // learn_location.
    ProbeEffect(bool insertion, float* wl, float* wr, MidiLearnParam* loc)
        : Effect(insertion, wl, wr, nullptr, 0, loc)
    {
        // The "built-in" values a fresh effect starts from: every byte 3.
        for (int n = 0; n < 128; ++n)
            bytes[n] = 3;
        // Set apart from byte 0, which holds 3: the two agree only once parameter 0 is set. At 0.5
        // an insertion slot mixes with wet 1 and dry 1, so a fresh probe's wet signal appears
        // unscaled.
        volume = 0.5f;
        line.assign(16, 0.0f);
    }

    void selectpreset(unsigned char npreset) override
    {
        // Numbers above 2 fall back to 2, as in an effect with three presets. Preset 2 then sets
        // every byte to 102, which no start value (3) can be mistaken for.
        preset = npreset > 2 ? 2 : npreset;
        for (int n = 0; n < 128; ++n)
            setparam(n, (unsigned char)(100 + preset));
    }
    void setparam(const int& npar, const unsigned char& value) override
    {
        // Out-of-range numbers change nothing here and read as 0 in getparam, so a test can tell
        // an ignored write from a stored one.
        if (npar < 0 || npar >= 128)
            return;
        bytes[npar] = value;
        if (npar == 0)
            volume = value / 127.0f;
        // Value 127 gives 16 + 127 * 8 = 1032 samples. On a fresh probe with 16 samples, any value
        // above 0 outgrows the storage and moves it, which would break a process() running at the
        // same time.
        if (npar == 9)
            line.assign(16 + value * 8, 0.0f);
    }
    unsigned char getparam(const int& npar) const override
    {
        return (npar >= 0 && npar < 128) ? bytes[npar] : 0;
    }
    void process(float* smpsl, float* smpsr) override
    {
        ++processed;
        // Copies the input as the slot hands it over, before anything is written, so a test can
        // see what the slot added to the caller's block. The copies may allocate, so this probe is
        // no use for counting allocations.
        seenl.assign(smpsl, smpsl + synth_buffer_size);
        seenr.assign(smpsr, smpsr + synth_buffer_size);
        for (int i = 0; i < synth_buffer_size; ++i) {
            wetleft[i] = kWetL;
            wetright[i] = kWetR;
        }
        for (float& s : line) // touches the buffer the writers reallocate
            s += 1.0f;
    }
    // Counts calls instead of resetting anything: stored bytes survive a clear, and the count
    // tells a cleared effect from a replaced one.
    void clear() override { ++cleared; }
    // Gives exactly 1 at 1000 Hz, which differs from the 0 that a slot reports when it does not
    // pass the question on.
    float response(float freq) const override { return freq / 1000.0f; }

    unsigned char bytes[128];
    std::vector<float> line;
    std::vector<float> seenl, seenr;
    int processed = 0;
    int cleared = 0;
};

// A slot whose factory makes a probe for every type 1..8.
class ProbeSlot : public EffectMgr {
  public:
    using EffectMgr::EffectMgr;

    // The cast holds because createeffect makes nothing but probes. The result is null for an
    // empty slot, and it does not own the effect: a type change or setdefaults() ends its use.
    ProbeEffect* probe() const { return static_cast<ProbeEffect*>(effect.get()); }

    // Each createeffect call overwrites this, so it shows the latest call alone; null means that
    // the slot offered no filter descriptor for that type.
    std::unique_ptr<MidiLearnParam> lastfilterdescriptor;

  protected:
    std::unique_ptr<Effect> createeffect(int n, std::unique_ptr<MidiLearnParam>& descriptor,
                                         std::unique_ptr<MidiLearnParam>& filterdescriptor) override
    {
        // Taken before the early return, so that a call for type 0 also replaces what an earlier
        // type left behind.
        lastfilterdescriptor = std::move(filterdescriptor);
        if (n < 1)
            return nullptr;
        // release() hands the raw descriptor to the probe, which owns it from then on; the slot's
        // pointer is left null, so it is not deleted twice.
        return std::make_unique<ProbeEffect>(insertion != 0, wetleft, wetright, descriptor.release());
    }
};

class EffectMgrTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        savedsize = synth_buffer_size;
        synth_buffer_size = kN;
        // Starts each test without shared process buffers. The mixing tests compare against the
        // bare input, so only the test that allocates the buffers itself expects noise on it.
        freeprocessbuffers();
    }
    void TearDown() override
    {
        // Released while the size is still kN, so that no buffer made for 32 samples is left for a
        // test that runs with another block size.
        freeprocessbuffers();
        synth_buffer_size = savedsize;
    }

    // A block with a distinct value in every sample.
    static void fill(std::vector<float>& l, std::vector<float>& r)
    {
        l.resize(kN);
        r.resize(kN);
        for (int i = 0; i < kN; ++i) {
            // Left runs from 0.01 to 0.32 and right from -0.02 to -0.64, so neither swapped sides
            // nor a shifted index can pass unnoticed.
            l[i] = 0.01f * (i + 1);
            r[i] = -0.02f * (i + 1);
        }
    }

    // The poisoned samples in the non-finite test sit at indices 5 and 9, so the block must stay
    // longer than that.
    static constexpr int kN = 32;
    int savedsize = 0;
};

// With no effect, an insertion slot must leave the block exactly as it came, while a system slot
// must write silence over both the caller's block and its own wet blocks.
TEST_F(EffectMgrTest, EmptySlotPassesDryInInsertionAndSilenceInSystem)
{
    std::vector<float> l, r;

    EffectMgr ins(1, nullptr);
    EXPECT_EQ(ins.effecttype(), 0);
    EXPECT_EQ(ins.effect, nullptr);
    fill(l, r);
    const std::vector<float> l0 = l, r0 = r;
    ins.process(l.data(), r.data());
    EXPECT_EQ(l, l0);
    EXPECT_EQ(r, r0);

    EffectMgr sys(0, nullptr);
    fill(l, r);
    for (int i = 0; i < kN; ++i)
        sys.wetleft[i] = sys.wetright[i] = 7.0f; // stale output of an earlier effect
    sys.process(l.data(), r.data());
    for (int i = 0; i < kN; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(l[i], 0.0f);
        EXPECT_EQ(r[i], 0.0f);
        EXPECT_EQ(sys.wetleft[i], 0.0f);
        EXPECT_EQ(sys.wetright[i], 0.0f);
    }
    EXPECT_EQ(sys.outvolume(), 1.0f);
    EXPECT_EQ(sys.getparam(0), 0);
    EXPECT_EQ(sys.presetindex(), 0);
    sys.setparam(0, 100); // nothing to set: no crash, still empty
    sys.selectpreset(1);
    EXPECT_EQ(sys.getparam(0), 0);
}

// One row of the mixing rule: the effect's volume and the factors expected from it. Up to 0.5 the
// dry factor stays 1 and wet is 2 * volume; above it wet stays 1 and dry is 2 * (1 - volume). So
// 0.25 gives wet 0.5, which types 1 and 2 square to 0.25.
struct InsertionCase {
    int type;
    float volume;
    float wet;
    float dry;
};

TEST_F(EffectMgrTest, InsertionSlotMixesWetAndDryByVolume)
{
    const InsertionCase cases[] = {
        {3, 0.0f, 0.0f, 1.0f},
        {3, 0.25f, 0.5f, 1.0f},
        {3, 0.5f, 1.0f, 1.0f},
        {3, 0.75f, 1.0f, 0.5f},
        {3, 1.0f, 1.0f, 0.0f},
        {6, 0.5f, 1.0f, 1.0f},
        // Reverb and Echo square the wet factor below the middle.
        {1, 0.25f, 0.25f, 1.0f},
        {2, 0.25f, 0.25f, 1.0f},
        {1, 0.75f, 1.0f, 0.5f},
        {2, 1.0f, 1.0f, 0.0f},
    };
    for (const InsertionCase& c : cases) {
        for (bool passdry : {false, true}) {
            SCOPED_TRACE("type " + std::to_string(c.type) + " volume " + std::to_string(c.volume) +
                         (passdry ? " passdry" : ""));
            ProbeSlot slot(1, nullptr, 2, 3);
            slot.selecteffect(c.type);
            ASSERT_NE(slot.probe(), nullptr);
            // Written straight to the field because parameter 0 moves in steps of 1/127 and cannot
            // give 0.25 or 0.75 exactly.
            slot.probe()->volume = c.volume;
            slot.setdrymode(passdry);

            std::vector<float> l, r;
            fill(l, r);
            // process() works in place, so the dry signal has to be kept for the comparison.
            const std::vector<float> l0 = l, r0 = r;
            slot.process(l.data(), r.data());
            for (int i = 0; i < kN; ++i) {
                // For volume 0.75 the first left sample is 0.25 * 1 + 0.01 * 0.5 = 0.255 when
                // mixed. With passdry the block keeps just the dry share, 0.005, and wetleft holds
                // 0.25.
                if (passdry) {
                    // The wet signal stays in the output blocks for the part.
                    EXPECT_FLOAT_EQ(l[i], l0[i] * c.dry);
                    EXPECT_FLOAT_EQ(r[i], r0[i] * c.dry);
                    EXPECT_FLOAT_EQ(slot.wetleft[i], kWetL * c.wet);
                    EXPECT_FLOAT_EQ(slot.wetright[i], kWetR * c.wet);
                } else {
                    EXPECT_FLOAT_EQ(l[i], kWetL * c.wet + l0[i] * c.dry);
                    EXPECT_FLOAT_EQ(r[i], kWetR * c.wet + r0[i] * c.dry);
                }
            }
        }
    }
}

// No dry signal may come through, and the factor 2 * volume goes up to 2 without a limit at 1. At
// volume 0.25 the left side is 0.25 * 0.5 = 0.125; squaring the factor would give 0.0625.
TEST_F(EffectMgrTest, SystemSlotPassesTheWetSignalAloneAtTwiceTheVolume)
{
    for (float v : {0.0f, 0.25f, 0.5f, 1.0f}) {
        SCOPED_TRACE(v);
        ProbeSlot slot(0, nullptr);
        slot.selecteffect(1); // squaring applies to insertion slots only
        slot.probe()->volume = v;
        std::vector<float> l, r;
        fill(l, r);
        slot.process(l.data(), r.data());
        for (int i = 0; i < kN; ++i) {
            EXPECT_FLOAT_EQ(l[i], kWetL * 2.0f * v);
            EXPECT_FLOAT_EQ(r[i], kWetR * 2.0f * v);
            EXPECT_FLOAT_EQ(slot.wetleft[i], l[i]);
            EXPECT_FLOAT_EQ(slot.wetright[i], r[i]);
        }
    }
}

// Compared exactly: a volume of 0.1 would scale the wet signal to a fifth, and any dry share would
// make the samples differ from one another.
TEST_F(EffectMgrTest, EQReplacesTheSignalInEverySlotKind)
{
    for (int insertion : {1, 0}) {
        for (bool passdry : {false, true}) {
            SCOPED_TRACE(std::string(insertion ? "insertion" : "system") + (passdry ? " passdry" : ""));
            ProbeSlot slot(insertion, nullptr);
            slot.selecteffect(7);
            slot.probe()->volume = 0.1f; // not applied to the EQ's output
            slot.setdrymode(passdry);
            std::vector<float> l, r;
            fill(l, r);
            slot.process(l.data(), r.data());
            for (int i = 0; i < kN; ++i) {
                EXPECT_EQ(l[i], kWetL);
                EXPECT_EQ(r[i], kWetR);
            }
        }
    }
}

TEST_F(EffectMgrTest, EffectSeesTheInputWithAntiDenormalNoiseAndFreshOutputBlocks)
{
    // SetUp freed the buffers, so the noise exists only after this call. The sums below compare
    // exactly because the slot makes the same single addition before it calls the effect.
    allocprocessbuffers();
    ASSERT_NE(denormal_noise, nullptr);
    ProbeSlot slot(1, nullptr);
    slot.selecteffect(4);
    std::vector<float> l, r;
    fill(l, r);
    const std::vector<float> l0 = l, r0 = r;
    slot.process(l.data(), r.data());
    for (int i = 0; i < kN; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(slot.probe()->seenl[i], l0[i] + denormal_noise[i]);
        EXPECT_EQ(slot.probe()->seenr[i], r0[i] + denormal_noise[i]);
    }
}

TEST_F(EffectMgrTest, SelectingTheSameTypeOnlyClearsAnotherReplaces)
{
    ProbeSlot slot(1, nullptr, 5, 2);
    slot.selecteffect(3);
    ProbeEffect* first = slot.probe();
    // 77 differs from the start value 3, so reading it back later proves that the effect was kept,
    // and reading 3 proves that a new one was made.
    first->setparam(4, 77);
    std::vector<float> l, r;
    fill(l, r);
    slot.process(l.data(), r.data());
    // Makes sure the wet blocks hold a signal first; otherwise the zeros expected after the type
    // change would prove nothing.
    ASSERT_EQ(slot.wetleft[0], kWetL);

    slot.selecteffect(3);
    EXPECT_EQ(slot.probe(), first);
    EXPECT_EQ(first->cleared, 1);
    EXPECT_EQ(slot.getparam(4), 77);

    slot.selecteffect(5);
    EXPECT_EQ(slot.effecttype(), 5);
    ASSERT_NE(slot.probe(), nullptr);
    EXPECT_NE(slot.probe(), first);
    EXPECT_EQ(slot.getparam(4), 3); // the new effect's own start values
    EXPECT_EQ(slot.wetleft[0], 0.0f);
    EXPECT_EQ(slot.wetright[0], 0.0f);

    slot.selecteffect(0);
    EXPECT_EQ(slot.effect, nullptr);
    EXPECT_EQ(slot.filter, nullptr);
}

// Part 5 and index 2 from the slot's constructor must reach both descriptors. The filter's
// descriptor is told apart by its name, location and group, and is made for type 8 but not for
// type 3.
TEST_F(EffectMgrTest, EffectsGetTheirLearnDescriptors)
{
    ProbeSlot slot(1, nullptr, 5, 2);
    slot.selecteffect(3);
    const MidiLearnParam* d = slot.probe()->learn_location.get();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->strName, "FX");
    EXPECT_EQ(d->nPart, 5);
    EXPECT_EQ(d->index, 2);
    EXPECT_EQ(d->nvoice, -1);
    EXPECT_EQ(d->type, LearnType::effect);
    EXPECT_EQ(d->location, LearnLocation::effect);
    EXPECT_EQ(d->group, LearnGroup::effect);
    EXPECT_EQ(d->code, 0);
    EXPECT_EQ(slot.lastfilterdescriptor, nullptr);

    slot.selecteffect(8); // the dynamic filter's filter has one of its own
    ASSERT_NE(slot.lastfilterdescriptor, nullptr);
    EXPECT_EQ(slot.lastfilterdescriptor->strName, "FX:DynFilter");
    EXPECT_EQ(slot.lastfilterdescriptor->nPart, 5);
    EXPECT_EQ(slot.lastfilterdescriptor->index, 2);
    EXPECT_EQ(slot.lastfilterdescriptor->type, LearnType::effect);
    EXPECT_EQ(slot.lastfilterdescriptor->location, LearnLocation::dynfilter);
    EXPECT_EQ(slot.lastfilterdescriptor->group, LearnGroup::filter);
}

TEST_F(EffectMgrTest, TypesOutsideTheTableLeaveTheSlotEmpty)
{
    // An unknown type is no effect, never the nearest known one.
    const struct {
        int asked, type;
    } cases[] = {{-3, 0}, {9, 0}, {127, 0}, {1000, 0}, {8, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        EffectMgr slot(1, nullptr);
        // Fills the slot first, so an unknown type must remove an existing effect and not merely
        // fail to add one. Type 8, the last valid number, serves as the counter-example.
        slot.selecteffect(3);
        slot.selecteffect(c.asked);
        EXPECT_EQ(slot.effecttype(), c.type);
        EXPECT_EQ(slot.effect != nullptr, c.type != 0);
        EXPECT_EQ(slot.filter != nullptr, c.type == 8);
    }
}

TEST_F(EffectMgrTest, ParametersAndResponsePassThroughByNumber)
{
    ProbeSlot slot(1, nullptr);
    slot.selecteffect(6);
    slot.setparam(0, 127);
    EXPECT_EQ(slot.getparam(0), 127);
    EXPECT_FLOAT_EQ(slot.probe()->volume, 1.0f);
    slot.setparam(200, 5); // beyond the effect's numbers: ignored
    EXPECT_EQ(slot.getparam(200), 0);
    slot.selectpreset(9);
    EXPECT_EQ(slot.presetindex(), 2); // the effect limits the preset number
    EXPECT_EQ(slot.getparam(17), 102);

    // The probe itself would answer 1 here, so the 0 comes from the slot, which asks the effect
    // only when the type is 7.
    EXPECT_EQ(slot.eqresponse(1000.0f), 0.0f); // not an EQ
    slot.selecteffect(7);
    EXPECT_FLOAT_EQ(slot.eqresponse(1000.0f), 1.0f);
}

// The dry mode belongs to the slot and not to the effect, so removing the effect would not reset
// it; setdefaults() has to do both.
TEST_F(EffectMgrTest, DefaultsEmptyTheSlotAndDropTheDryMode)
{
    ProbeSlot slot(1, nullptr);
    slot.selecteffect(2);
    slot.setdrymode(true);
    slot.setdefaults();
    EXPECT_EQ(slot.effecttype(), 0);
    EXPECT_EQ(slot.effect, nullptr);
    EXPECT_EQ(slot.passdry, 0);
}

// --- stored form

std::string savebranch(EffectMgr& slot)
{
    // Wraps the slot's data in the same EFFECT branch that loadbranch enters, so the text from
    // here can be fed straight to it.
    XMLwrapper xml;
    xml.openbranch("EFFECT");
    slot.writexml(&xml);
    xml.closebranch();
    return xml.savestring();
}

// Returns void because the ASSERT macros need it. A failed one leaves only this helper and the
// calling test carries on, with the failure recorded.
void loadbranch(EffectMgr& slot, const std::string& text)
{
    XMLwrapper xml;
    ASSERT_TRUE(xml.loadstring(text.c_str()));
    ASSERT_TRUE(xml.enter("EFFECT"));
    slot.readxml(&xml);
    xml.leave();
}

int count(const std::string& text, const std::string& what)
{
    int n = 0;
    // Moves on by one character after each hit. Searching for "<par_no" counts opening tags alone,
    // since closing tags have a slash and the inner elements start with "<par ".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST_F(EffectMgrTest, EmptySlotStoresOnlyItsType)
{
    EffectMgr slot(1, nullptr);
    const std::string text = savebranch(slot);
    EXPECT_NE(text.find("<par name=\"type\" value=\"0\"/>"), std::string::npos);
    EXPECT_EQ(text.find("preset"), std::string::npos);
    EXPECT_EQ(text.find("EFFECT_PARAMETERS"), std::string::npos);
}

TEST_F(EffectMgrTest, ZeroParametersAreLeftOutAndReadBackAsZero)
{
    ProbeSlot source(1, nullptr);
    source.selecteffect(4);
    for (int n = 0; n < 128; ++n)
        source.setparam(n, 0);
    source.setparam(0, 90);
    // Set directly because selectpreset(1) would write 101 into every byte and undo the zeros.
    source.probe()->preset = 1;
    const std::string text = savebranch(source);
    EXPECT_EQ(count(text, "<par_no"), 1);
    EXPECT_NE(text.find("<par_no id=\"0\">"), std::string::npos);

    // The reader starts from an effect whose bytes are all 3 and must not
    // apply the built-in preset (which would set them to 101).
    ProbeSlot target(1, nullptr);
    loadbranch(target, text);
    ASSERT_NE(target.probe(), nullptr);
    EXPECT_EQ(target.effecttype(), 4);
    EXPECT_EQ(target.presetindex(), 1);
    EXPECT_EQ(target.getparam(0), 90);
    for (int n = 1; n < 128; ++n)
        EXPECT_EQ(target.getparam(n), 0) << "parameter " << n;
    EXPECT_GE(target.probe()->cleared, 1); // a read effect starts clear
}

TEST_F(EffectMgrTest, StoredEffectRoundTrips)
{
    ProbeSlot source(0, nullptr);
    source.selecteffect(5);
    // 37 is odd, so n * 37 modulo 128 takes every value from 0 to 127 once and a mixed-up number
    // cannot go unseen. Parameter 0 gets 0 and so also covers a value that is left out of the
    // file.
    for (int n = 0; n < 128; ++n)
        source.setparam(n, (unsigned char)((n * 37) % 128));
    source.probe()->preset = 2;
    const std::string text = savebranch(source);

    ProbeSlot target(0, nullptr);
    target.selecteffect(5); // the same type: read into the existing effect
    loadbranch(target, text);
    for (int n = 0; n < 128; ++n)
        EXPECT_EQ(target.getparam(n), (n * 37) % 128) << "parameter " << n;
    EXPECT_EQ(target.presetindex(), 2);
    // Saving again must give the same text, which also covers the type and the way the values are
    // written.
    EXPECT_EQ(savebranch(target), text);
}

TEST_F(EffectMgrTest, ReaderLimitsWhatTheFileHolds)
{
    // Holds values above and below the byte range, a parameter number one past the last, and no
    // entry for parameter 5, which must then read as 0.
    const char* const doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<Morvantelis-data version-major=\"1\" version-minor=\"1\">\n"
                            "<EFFECT><par name=\"type\" value=\"5\"/><par name=\"preset\" value=\"300\"/>\n"
                            "<EFFECT_PARAMETERS>\n"
                            "<par_no id=\"3\"><par name=\"par\" value=\"1000\"/></par_no>\n"
                            "<par_no id=\"4\"><par name=\"par\" value=\"-6\"/></par_no>\n"
                            "<par_no id=\"128\"><par name=\"par\" value=\"50\"/></par_no>\n"
                            "</EFFECT_PARAMETERS></EFFECT></Morvantelis-data>\n";
    ProbeSlot slot(1, nullptr);
    loadbranch(slot, doc);
    EXPECT_EQ(slot.effecttype(), 5);
    // The probe's own selectpreset would cut this to 2. Reading 127 shows that the reader limits
    // the number itself and stores it without applying a preset.
    EXPECT_EQ(slot.presetindex(), 127);
    EXPECT_EQ(slot.getparam(3), 127);
    EXPECT_EQ(slot.getparam(4), 0);
    EXPECT_EQ(slot.getparam(5), 0);
}

// A type this build does not know (a newer version's file) acts as no
// effect, but the slot keeps its number and saves it back, until a known
// type is chosen or the slot is reset.
TEST_F(EffectMgrTest, ReadingAnUnknownTypeEmptiesTheSlotAndKeepsItsNumber)
{
    const struct {
        const char *type, *saved;
    } cases[] = {{"9", "9"}, {"99", "99"}, {"127", "127"}, {"-4", "0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const std::string doc = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                            "<Morvantelis-data version-major=\"1\" version-minor=\"1\">\n"
                                            "<EFFECT><par name=\"type\" value=\"") +
                                c.type +
                                "\"/><par name=\"preset\" value=\"2\"/>\n"
                                "<EFFECT_PARAMETERS>\n"
                                "<par_no id=\"0\"><par name=\"par\" value=\"90\"/></par_no>\n"
                                "</EFFECT_PARAMETERS></EFFECT></Morvantelis-data>\n";
        const std::string saved = std::string("<par name=\"type\" value=\"") + c.saved + "\"/>";
        EffectMgr slot(1, nullptr);
        slot.selecteffect(2);
        loadbranch(slot, doc);
        EXPECT_EQ(slot.effecttype(), 0);
        EXPECT_EQ(slot.effect, nullptr);
        EXPECT_EQ(slot.filter, nullptr);
        std::string text = savebranch(slot);
        EXPECT_NE(text.find(saved), std::string::npos) << text;
        EXPECT_EQ(text.find("EFFECT_PARAMETERS"), std::string::npos);

        // Read again, it is the same slot.
        EffectMgr again(1, nullptr);
        loadbranch(again, text);
        EXPECT_EQ(savebranch(again), text);

        // Choosing no effect or an effect, or the defaults, replaces it.
        for (int type : {0, 3}) {
            EffectMgr chosen(1, nullptr);
            loadbranch(chosen, text);
            chosen.selecteffect(type);
            EXPECT_NE(savebranch(chosen).find("<par name=\"type\" value=\"" + std::to_string(type) + "\"/>"),
                      std::string::npos);
        }
        slot.setdefaults();
        EXPECT_NE(savebranch(slot).find("<par name=\"type\" value=\"0\"/>"), std::string::npos);
    }
}

TEST_F(EffectMgrTest, ReadingTypeZeroEmptiesTheSlot)
{
    EffectMgr empty(1, nullptr);
    const std::string text = savebranch(empty);
    ProbeSlot slot(1, nullptr);
    slot.selecteffect(3);
    loadbranch(slot, text);
    EXPECT_EQ(slot.effecttype(), 0);
    EXPECT_EQ(slot.effect, nullptr);
}

// --- the real effects fed a non-finite block

TEST_F(EffectMgrTest, NoEffectStaysPoisonedByANonFiniteBlock)
{
    // Either value can lodge in a feedback path: NaN passes through every sum and product, and
    // infinity turns into NaN as soon as it is subtracted from itself or multiplied by zero.
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    for (int type = 1; type <= EffectMgr::kMaxType; ++type)
        for (int preset = 0;; ++preset) {
            {
                // Every built-in preset, until the effect limits the number.
                EffectMgr probe(1, nullptr);
                probe.selecteffect(type);
                probe.selectpreset((unsigned char)preset);
                // The loop has no upper bound of its own and ends when the number read back is not
                // the one asked for. The phaser (type 4) has six presets, so asking for 6 reads
                // back 5 and stops it.
                if (probe.presetindex() != preset)
                    break;
            }
            for (int insertion : {0, 1})
                for (float value : bad) {
                    SCOPED_TRACE(::testing::Message() << "type " << type << " preset " << preset
                                                      << " insertion " << insertion << " value " << value);
                    // `slot` gets the bad block, `reference` the same signal
                    // without it: afterwards both must sound alike.
                    EffectMgr slot(insertion, nullptr), reference(insertion, nullptr);
                    for (EffectMgr* e : {&slot, &reference}) {
                        e->selecteffect(type);
                        e->selectpreset((unsigned char)preset);
                    }
                    // Sized once here, so the copies inside the lambda reuse this storage.
                    std::vector<float> l(kN), r(kN), refl(kN), refr(kN);
                    // Runs on across blocks, so the sine has no jump at block borders that could
                    // excite the effects.
                    long long t = 0;
                    // Runs one block of a sine through both slots.
                    auto block = [&](bool poison) {
                        for (int i = 0; i < kN; ++i, ++t) {
                            l[i] = 0.5f * std::sin(0.05f * (float)t);
                            r[i] = -l[i];
                        }
                        // Copied before the bad samples go in, so the reference gets the clean
                        // signal even in the poisoned block.
                        refl = l;
                        refr = r;
                        reference.process(refl.data(), refr.data());
                        if (poison) {
                            // One bad sample on each side, at different positions inside the
                            // block, with good samples before and after it.
                            l[5] = value;
                            r[9] = value;
                            // The audio thread starts the effect again without
                            // allocating.
                            allocations = 0;
                            // Only the poisoned block is counted. The flag goes off right after
                            // process(), so that later work in the test, such as building failure
                            // messages, is not included.
                            counting = true;
                        }
                        slot.process(l.data(), r.data());
                        counting = false;
                    };
                    // 20 blocks are 640 samples, enough for the effects to be running with signal
                    // in their state when the bad block arrives.
                    for (int b = 0; b < 20; ++b)
                        block(false);
                    block(true);
                    EXPECT_EQ(0, allocations);
                    // Five seconds, the longest echo's delay and then some;
                    // the wet energy of the last second.
                    const int blocks = 5 * 44100 / kN;
                    // 5 * 44100 / 32 gives 6890 blocks. Energy is summed from block 5512 on, which
                    // is 1378 blocks or 44096 samples, about one second.
                    double energy = 0.0, refenergy = 0.0;
                    bool finite = true;
                    // Stops at the first non-finite block, so each combination reports that
                    // failure once and not thousands of times.
                    for (int b = 0; b < blocks && finite; ++b) {
                        block(false);
                        for (int i = 0; i < kN; ++i) {
                            finite = finite && std::isfinite(l[i]) && std::isfinite(r[i]) &&
                                     std::isfinite(slot.wetleft[i]) && std::isfinite(slot.wetright[i]);
                            if (b >= blocks * 4 / 5) {
                                energy +=
                                    slot.wetleft[i] * slot.wetleft[i] + slot.wetright[i] * slot.wetright[i];
                                refenergy += reference.wetleft[i] * reference.wetleft[i] +
                                             reference.wetright[i] * reference.wetright[i];
                            }
                        }
                        if (!finite)
                            ADD_FAILURE() << "non-finite output " << b << " blocks after";
                    }
                    // Not alike to the sample: the LFOs' random amplitudes
                    // differ between the two slots.
                    EXPECT_GE(energy, 0.1 * refenergy) << "the effect sounds again";
                }
        }
}

// --- the lock cell

TEST_F(EffectMgrTest, ReadingWithTheCellAlreadyHeldDoesNotDeadlock)
{
    // std::mutex is not recursive: locking it again on the thread that holds it is undefined and
    // typically hangs. The readers must therefore notice that the cell is already held.
    std::mutex cell;
    ProbeSlot source(1, &cell);
    source.selecteffect(3);
    source.setparam(2, 42);
    const std::string text = savebranch(source);

    ProbeSlot slot(1, &cell);
    {
        // A whole-state load holds the cell around every reader.
        CellLock hold(&cell);
        loadbranch(slot, text);
        // Emptied and loaded again under the same lock, so both setdefaults() and building a new
        // effect are tried while the cell is held.
        slot.setdefaults();
        loadbranch(slot, text);
    }
    EXPECT_EQ(slot.getparam(2), 42);
    // Would fail if a nested guard had left the cell locked. The successful try takes the lock, so
    // it must be given back before the mutex is destroyed.
    EXPECT_TRUE(cell.try_lock()); // released by the outer guard
    cell.unlock();
}

TEST_F(EffectMgrTest, TypeChangesAndReallocationsWhileTheAudioThreadRenders)
{
    std::mutex cell;
    ProbeSlot slot(1, &cell);
    slot.selecteffect(3);
    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};

    std::thread audio([&] {
        std::vector<float> l(kN, 0.1f), r(kN, 0.1f);
        while (!done.load()) {
            // Only tries the lock, so the audio thread never waits for a writer. Once taken it is
            // held for the whole block, which keeps the effect from being replaced or its buffer
            // moved during process().
            CellLock block(&cell, std::try_to_lock);
            if (!block.owns())
                continue; // the busy path: this block is skipped
            slot.process(l.data(), r.data());
            blocks.fetch_add(1);
        }
    });

    for (int i = 0; i < 400; ++i) {
        // Goes through types 1 to 8 in turn, so each call differs from the type before it and
        // builds a new effect instead of clearing the old one.
        slot.selecteffect(1 + i % 8);
        slot.setparam(9, (unsigned char)(i % 128)); // reallocates the probe's line
        if (i % 50 == 0)
            slot.setdefaults();
        std::this_thread::yield();
    }
    // The writer may finish before the audio thread has had its turn. With the cell now free,
    // waiting for ten rendered blocks keeps the final check independent of thread scheduling.
    while (blocks.load() < 10)
        std::this_thread::yield();
    // Must come before join(), since the audio loop ends only on this flag. The join in turn must
    // come before slot and cell go out of scope, as the thread uses both.
    done.store(true);
    audio.join();
    EXPECT_GE(blocks.load(), 10);
}

} // namespace
