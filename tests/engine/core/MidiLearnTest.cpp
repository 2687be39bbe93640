/*
 * Checks the learn table from both ends: a parameter is added as a row, a value is sent in, and
 * the synthesizer field, the host's record or the window's counters are read back. Values come in
 * by three roads: setvalue for the interface, setautomation for the host and processcontroller for
 * MIDI. The table and the master point at each other, so the fixture attaches the table before use
 * and unhooks it before it is destroyed. Other tests feed stored and damaged items in through XML,
 * and the last two work on host names without a synthesizer.
 */
#include "engine/core/MidiLearn.h"

#include "engine/core/AutomationHost.h"
#include "engine/core/Master.h"
#include "engine/core/Part.h"
#include "engine/core/XMLwrapper.h"
#include "engine/effects/Effect.h"
#include "engine/effects/EffectMgr.h"
#include "engine/notes/OscilGen.h"
#include "engine/parameters/ADnoteParameters.h"
#include "engine/parameters/EnvelopeParams.h"
#include "engine/parameters/FilterParams.h"
#include "engine/parameters/LFOParams.h"
#include "engine/parameters/PADnoteParameters.h"
#include "engine/parameters/SUBnoteParameters.h"
#include "tests/engine/core/LearnNames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Records what the table tells the host.
struct RecordingHost : AutomationHost {
    // Keeps one entry per call, so a test can tell a single gesture of several values from several
    // gestures.
    bool beginEdit(int index) override
    {
        begins.push_back(index);
        return true;
    }
    bool endEdit(int) override { return true; }
    // Only records the value and does not play it back into the table. A test that needs the
    // host's answer has to call setautomation itself with the recorded number.
    void setParameterAutomated(int index, float value) override { automated.push_back({index, value}); }
    std::vector<int> begins;
    std::vector<std::pair<int, float>> automated;
};

MidiLearnParam partvolume(int part = 0)
{
    return MidiLearnParam::singleitem(LearnType::part, LearnLocation::global, PartCode::Volume, part);
}

// Sets the user range alone; the other fields keep the defaults of a fresh record.
MidiLearnParam withrange(float min, float max)
{
    MidiLearnParam p;
    p.min = min;
    p.max = max;
    return p;
}

// A table attached to a whole synthesizer, as the effect object makes it.
class MidiLearnTest : public ::testing::Test {
  protected:
    // The master must exist before attach can hand it to the table, and the table before the
    // master can point at it. The null second argument means that no window is attached.
    void SetUp() override
    {
        master = std::make_unique<Master>();
        table = std::make_unique<MidiLearn>(&host);
        master->learntable = table.get();
        table->attach(master.get(), nullptr);
    }
    // Members are destroyed in reverse order, so the table goes before the master. Without this
    // line the master would hold a dangling pointer while its own destructor runs.
    void TearDown() override { master->learntable = nullptr; }

    Part& part(int n) { return *master->part[n]; }

    // Declared first and so destroyed last: the table holds this object's address for its whole
    // life.
    RecordingHost host;
    std::unique_ptr<Master> master;
    std::unique_ptr<MidiLearn> table;
};

} // namespace

TEST(MidiLearnScale, MapsValuesOverTheUserRange)
{
    struct Case {
        const char* name;
        float min, max;
        int v;
        double expected;
    };
    // With v = 64 the inverted range gives 127 - 127·64/127 = 63, and v = 0 gives its start, 127.
    // The empty range has no width to spread v over, so 99 still yields 50.
    const Case cases[] = {
        {"natural range, centre", 0, 127, 64, 64.0},
        {"natural range, top", 0, 127, 127, 127.0},
        {"inverted range counts down", 127, 0, 64, 63.0},
        {"inverted range, bottom", 127, 0, 0, 127.0},
        {"empty range", 50, 50, 99, 50.0},
        {"narrow range", 20, 40, 127, 40.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(MidiLearn::scalevalue(c.v, withrange(c.min, c.max)), c.expected, 1e-4);
    }
    // A float parameter of range 0..1 takes v/127 with the single-precision
    // step, unrounded.
    EXPECT_EQ(MidiLearn::scalevalue(64, withrange(0, 1)), static_cast<double>(64.0f * (1.0f / 127.0f)));
    // Byte parameters truncate: every v of the natural range must come back
    // as itself.
    for (int v = 0; v <= 127; ++v)
        EXPECT_EQ(static_cast<int>(MidiLearn::scalevalue(v, withrange(0, 127))), v) << v;
}

TEST_F(MidiLearnTest, AddingStartsUnboundOverTheNaturalRange)
{
    // The record arrives with a channel, a controller and a narrowed range on purpose. Adding has
    // to drop all four values, so that a new row answers no controller until setbinding is called,
    // and it has to build the name itself.
    MidiLearnParam record = partvolume();
    record.ch = 5;
    record.ctrl = 7;
    record.min = 10;
    record.max = 20;
    ASSERT_EQ(table->addparam(record), 0);
    const MidiLearnParam* item = table->item(0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->ch, -1);
    EXPECT_EQ(item->ctrl, -1);
    EXPECT_EQ(item->enabled, 1);
    EXPECT_EQ(item->min, 0.0f);
    EXPECT_EQ(item->max, 127.0f);
    EXPECT_EQ(item->strName, "Global[:Volume:p0]");
}

TEST_F(MidiLearnTest, FullTableRefusesAnotherItem)
{
    // Part numbers wrap at 16, so the same parameter is added many times. Duplicates are accepted,
    // each add returns the row it filled, and only a full table answers -1.
    for (int i = 0; i < MidiLearn::kMaxItems; ++i)
        ASSERT_EQ(table->addparam(partvolume(i % 16)), i);
    EXPECT_EQ(table->addparam(partvolume()), -1);
    EXPECT_EQ(table->count(), MidiLearn::kMaxItems);
}

TEST_F(MidiLearnTest, ReplaceModeOverwritesInPlace)
{
    for (int i = 0; i < 4; ++i)
        table->addparam(partvolume(i));
    table->replacemode = 1;
    // The replace index counts from one, while rows count from zero: 3 overwrites row 2 and leaves
    // its neighbours and the count alone. That is also why 0 names no item below.
    table->replaceindex = 3;
    EXPECT_EQ(table->addparam(partvolume(9)), 2);
    EXPECT_EQ(table->count(), 4);
    EXPECT_EQ(table->item(1)->nPart, 1);
    EXPECT_EQ(table->item(2)->nPart, 9);
    EXPECT_EQ(table->item(3)->nPart, 3);
    // A replace index that names no item is refused.
    table->replaceindex = 9;
    EXPECT_EQ(table->addparam(partvolume(5)), -1);
    table->replaceindex = 0;
    EXPECT_EQ(table->addparam(partvolume(5)), -1);
}

TEST_F(MidiLearnTest, FindIgnoresLocationAndSkipsDisabledItems)
{
    MidiLearnParam a = partvolume(2);
    table->addparam(a);
    MidiLearnParam b = a;
    b.location = LearnLocation::voice;
    b.strName = "another name";
    // The location and the name differ from the stored row, yet row 0 must be found; the next
    // check shows that the part number does count.
    EXPECT_EQ(table->findparam(b), 0);
    EXPECT_EQ(table->findparam(partvolume(3)), -1);
    // The arguments are row, channel, controller, lower end, upper end and enabled flag. The final
    // 0 disables the row, after which the same record is no longer found.
    table->setbinding(0, 1, 7, 0, 127, 0);
    EXPECT_EQ(table->findparam(a), -1);
}

TEST_F(MidiLearnTest, HostAutomationUsesTheUserRangeAndReportsTheHostsValue)
{
    for (int i = 0; i < 4; ++i)
        table->addparam(partvolume(i));
    table->setvalue(3, 100, 0);
    ASSERT_EQ(part(3).volume, 100);
    // A controller of -1 leaves the row without a controller although a channel is given. The user
    // range still applies to what the host sends.
    table->setbinding(3, 1, -1, 27, 127, 1);

    table->setautomation(3, 0.5f, 1);
    // 0.5·127 = 63.5 is v = 63 truncated; over 27..127:
    // 27 + 100·63/127 = 76.6
    EXPECT_EQ(part(3).volume, 76);
    // The host gets back the step it is on, 63 of 127, and not the byte 76 that the user range
    // made of it. It is not exactly 0.5 either, because the value was truncated to a whole step.
    EXPECT_EQ(table->automationvalue(3), 63.0f / 127.0f);

    // Values a host should not send land on the range ends.
    table->setautomation(3, 7.0f, 1);
    EXPECT_EQ(part(3).volume, 127);
    // A NaN fails ordinary comparisons, so it can slip through a simple clamp, and converting it
    // to an integer is undefined in C++. It has to count as step 0, which is 27 in this range.
    table->setautomation(3, std::nanf(""), 1);
    EXPECT_EQ(part(3).volume, 27);
}

TEST_F(MidiLearnTest, DisabledItemAnswersZeroAndIgnoresControllersButNotTheInterfaceRoad)
{
    table->addparam(partvolume(1));
    // A nonzero value is written before the row is disabled, so the 0 read below must come from
    // the disabled state. Volume 40 then differs from every value sent, which makes a stray write
    // visible.
    table->setvalue(0, 90, 0);
    table->setbinding(0, 2, 7, 0, 127, 0);
    part(1).setvolume(40);

    EXPECT_EQ(table->automationvalue(0), 0.0f);
    table->processcontroller(2, 7, 127);
    EXPECT_EQ(part(1).volume, 40);
    table->setautomation(0, 1.0f, 1);
    EXPECT_EQ(part(1).volume, 40);
    // The last argument picks the road: 1 is the host's and is ignored by a disabled row, 0 is the
    // interface's and still writes.
    table->setautomation(0, 1.0f, 0);
    EXPECT_EQ(part(1).volume, 127);
}

TEST_F(MidiLearnTest, ControllersDriveOnlyTheirChannelAndNumber)
{
    table->addparam(partvolume(0));
    table->setbinding(0, 3, 11, 127, 0, 1);
    struct Case {
        const char* name;
        int channel, controller, value;
        int expected;
    };
    // The order matters, as the cases share one volume. The second leaves it at 0, and the last
    // two expect that 0 to stay. Had their 64 been let through, the inverted range would have
    // turned it into 63.
    const Case cases[] = {
        {"bound controller, inverted range", 3, 11, 0, 127},
        {"bound controller, top", 3, 11, 127, 0},
        {"other channel", 4, 11, 64, 0},
        {"other controller", 3, 12, 64, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        table->processcontroller(c.channel, c.controller, c.value);
        EXPECT_EQ(part(0).volume, c.expected);
    }
}

TEST_F(MidiLearnTest, InterfaceValuesTellTheHostUnlessBoundToAController)
{
    table->addparam(partvolume(0));
    table->addparam(partvolume(1));
    table->setbinding(1, 1, 7, 0, 127, 1);

    // Two values for the same row form one gesture, so the host is told of one begin but gets both
    // values. The edited row's number is left in the master's editingparam.
    table->setvalue(0, 10, 1);
    table->setvalue(0, 20, 1);
    EXPECT_EQ(host.begins, std::vector<int>{0}); // once per gesture
    ASSERT_EQ(host.automated.size(), 2u);
    EXPECT_FLOAT_EQ(host.automated[1].second, 20.0f / 127.0f);
    EXPECT_EQ(master->editingparam, 0);
    EXPECT_EQ(part(0).volume, 20);

    host.automated.clear();
    // Row 1 has a controller, so its value goes straight to the part and the host hears nothing.
    table->setvalue(1, 50, 1);
    EXPECT_TRUE(host.automated.empty());
    EXPECT_EQ(part(1).volume, 50);
}

TEST_F(MidiLearnTest, EveryByteSurvivesTheInterfaceRoads)
{
    table->addparam(partvolume(0));
    table->addparam(partvolume(1));
    table->setbinding(1, 1, 7, 0, 127, 1);
    // Each byte goes v, then v/127 as a float, then back to a byte by truncation. If the product
    // fell even slightly below v, the result would be v - 1, so every value is tried and not just
    // a few.
    for (int v = 0; v <= 127; ++v) {
        SCOPED_TRACE(v);
        // A learned knob bound to a controller writes its value at once.
        part(1).setvolume(v == 0 ? 1 : 0);
        table->setvalue(1, v, 1);
        EXPECT_EQ(part(1).volume, v);
        // An unbound one tells the host, which plays the value back.
        host.automated.clear();
        table->setvalue(0, v, 1);
        ASSERT_EQ(host.automated.size(), 1u);
        // The volume is moved off v before the playback, to 1 when v is 0 and to 0 otherwise.
        // Otherwise a setautomation that wrote nothing would pass on the value left by setvalue.
        part(0).setvolume(v == 0 ? 1 : 0);
        table->setautomation(0, host.automated[0].second, 1);
        EXPECT_EQ(part(0).volume, v);
        EXPECT_EQ(table->automationvalue(0), host.automated[0].second);
    }
}

TEST_F(MidiLearnTest, NamesStayInsideTheBuffer)
{
    table->addparam(partvolume(0));
    char text[8] = "xxxxxxx";
    // Eight bytes hold seven characters and the terminator, so the name is cut right after its
    // bracket. Row 150 holds no item but still gets a placeholder text, cut in the same way.
    table->getname(0, text, sizeof text);
    EXPECT_STREQ(text, "Global[");
    table->getname(150, text, sizeof text);
    EXPECT_STREQ(text, "[Unused");
    char untouched[4] = "abc";
    // An index this far out writes nothing at all, not even a terminator, so a caller must have
    // put something valid in the buffer beforehand.
    table->getname(257, untouched, sizeof untouched);
    EXPECT_STREQ(untouched, "abc");
}

TEST_F(MidiLearnTest, EffectItemsWriteTheEffectParameter)
{
    // Whichever effect type this engine build has.
    EffectMgr& fx = *part(0).partefx[2];
    // A type that is not built leaves the effect pointer null. The loop stops at the first type
    // that gives an object, and that type number also goes into the item below.
    int type = 1;
    for (; type <= EffectMgr::kMaxType; ++type) {
        fx.selecteffect(type);
        if (fx.effect)
            break;
    }
    if (!fx.effect)
        GTEST_SKIP() << "no effect types in this engine build";
    MidiLearnParam location;
    location.type = LearnType::effect;
    location.location = LearnLocation::effect;
    location.nPart = 0;
    // The index is the effect slot within the part and has to match the partefx[2] taken above.
    location.index = 2;
    table->addparam(MidiLearnParam::effectitem(location, type, 0, "[:Vol:p%d]"));
    // The top is sent before the bottom, so the later 0 is a real change and not the value the
    // parameter may have started with.
    table->setautomation(0, 1.0f, 1);
    EXPECT_EQ(fx.getparam(0), 127);
    table->setautomation(0, 0.0f, 1);
    EXPECT_EQ(fx.getparam(0), 0);
    // A slot past the part's six is a damaged item: listed, writes nothing.
    location.index = 6;
    table->addparam(MidiLearnParam::effectitem(location, type, 0, "[:Vol:p%d]"));
    table->setautomation(1, 1.0f, 1);
    EXPECT_EQ(table->count(), 2);
}

TEST_F(MidiLearnTest, StateRoundTripsThroughTheWholeStateText)
{
    table->addparam(partvolume(4));
    // The range is inverted and fractional. Both ends are exact in binary floating point, so they
    // can be compared for equality after the trip through text.
    table->setbinding(0, 2, 74, 100.5f, 3.25f, 1);
    master->turbo = 1;
    master->multich = 1;
    const std::string text = master->savetext();

    Master other;
    MidiLearn copy;
    // The second table must be hooked up before loading, since the master reaches its learn items
    // through this pointer.
    other.learntable = &copy;
    copy.attach(&other, nullptr);
    ASSERT_TRUE(other.loadtext(text.c_str()));
    ASSERT_EQ(copy.count(), 1);
    const MidiLearnParam& item = *copy.item(0);
    EXPECT_EQ(item.ch, 2);
    EXPECT_EQ(item.ctrl, 74);
    EXPECT_EQ(item.min, 100.5f);
    EXPECT_EQ(item.max, 3.25f);
    EXPECT_EQ(item.nPart, 4);
    EXPECT_EQ(item.strName, "Global[:Volume:p4]");
    EXPECT_EQ(other.turbo, 1);
    EXPECT_EQ(other.multich, 1);
    // Saving the loaded copy again must give the same text, which also covers fields not compared
    // one by one above.
    EXPECT_EQ(other.savetext(), text);
    // The copy is declared after this master and is destroyed first, so the pointer is cleared
    // while both still exist.
    other.learntable = nullptr;
}

TEST_F(MidiLearnTest, LoadedItemsAreCappedAndDamagedOnesWriteNothing)
{
    XMLwrapper xml;
    xml.openbranch("MIDIRL");
    // The stored count claims 300 items while only three follow. The table stops at 255 and fills
    // the rest with default rows, which have no controller and so stay silent when one is sent.
    xml.putint("nComp", 300);
    // Item 0 addresses part 99; item 1 a voice past the eight; item 2 is
    // sound.
    const int parts[] = {99, 0, 5};
    const int locations[] = {LearnLocation::global, LearnLocation::voice, LearnLocation::global};
    for (int i = 0; i < 3; ++i) {
        xml.openbranchid("Param", i);
        xml.putint("ch", 1);
        xml.putint("code", PartCode::Volume);
        xml.putint("ctrl", 7);
        xml.putint("enabled", 1);
        xml.putint("group", LearnGroup::global);
        xml.putint("location", locations[i]);
        xml.putint("nPart", parts[i]);
        xml.putint("nvoice", 40);
        xml.putreal("max", 127);
        xml.putreal("min", 0);
        xml.putint("type", LearnType::part);
        xml.closebranch();
    }
    xml.closebranch();
    XMLwrapper in;
    ASSERT_TRUE(in.loadstring(xml.savestring().c_str()));
    // readxml reads from the branch the reader stands in, so the branch must be entered first.
    ASSERT_TRUE(in.enter("MIDIRL"));
    table->readxml(&in);

    EXPECT_EQ(table->count(), 255);
    // The impossible part number is kept as it was stored. It is the write that has to check it,
    // not the load.
    EXPECT_EQ(table->item(0)->nPart, 99);
    EXPECT_EQ(table->item(200)->ctrl, -1); // absent items take the defaults
    // All three stored items listen to this controller. Only part 5 may take the 11; the others
    // keep the default volume of 96. Item 2 also carries voice number 40, which has no effect at a
    // global location.
    table->processcontroller(1, 7, 11);
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(part(i).volume, i == 5 ? 11 : 96);
    }
}

TEST_F(MidiLearnTest, DefaultsEmptyTheTable)
{
    table->addparam(partvolume(0));
    // The table is not called directly: the master's reset has to reach it through learntable. A
    // row that no longer exists then answers 0.
    master->setdefaults();
    EXPECT_EQ(table->count(), 0);
    EXPECT_EQ(table->automationvalue(0), 0.0f);
}

TEST_F(MidiLearnTest, AdditiveItemsWriteTheirFieldsAndCountdowns)
{
    ADnoteParameters& pars = *part(2).kit[0].addsynth;
    // The items exactly as the editors build them from the owners'
    // descriptors.
    table->addparam(MidiLearnParam::controlitem(*pars.amplitude_lfo->learn_location, LFOCode::Freq));
    table->addparam(
        MidiLearnParam::singleitem(LearnType::addsynth, LearnLocation::global, AddGlobalCode::Vol, 2));
    table->addparam(
        MidiLearnParam::singleitem(LearnType::addsynth, LearnLocation::voice, AddVoiceCode::Delay, 2, 3));
    // The countdowns are zeroed first, so that a 10 afterwards can only come from the write under
    // test.
    pars.amplitude_lfo->refresh_count = 0;
    pars.amp_refresh_count = 0;

    table->setautomation(0, 64.0f / 127.0f, 1);
    EXPECT_FLOAT_EQ(pars.amplitude_lfo->freq, 64.0f / 127.0f);
    EXPECT_NE(pars.amplitude_lfo->freq, 0.5f); // unrounded, not a byte
    EXPECT_EQ(pars.amplitude_lfo->refresh_count, 10);

    table->setautomation(1, 1.0f, 1);
    EXPECT_EQ(pars.volume, 127);
    EXPECT_EQ(pars.amp_refresh_count, 10);

    table->setautomation(2, 0.5f, 1);
    EXPECT_EQ(pars.voice[3].delay, 63); // 63.5 truncated
    // The neighbouring voice must not move, which shows that the voice number in the record picks
    // the target.
    EXPECT_EQ(pars.voice[2].delay, 0);
}

namespace {

// The first effect type this engine build makes, or 0.
int firstbuilttype(EffectMgr& fx)
{
    // The type found stays selected in the manager when this returns, and callers use the effect
    // object right away. When 0 is returned the effect pointer is null.
    for (int type = 1; type <= EffectMgr::kMaxType; ++type) {
        fx.selecteffect(type);
        if (fx.effect)
            return type;
    }
    return 0;
}

} // namespace

TEST_F(MidiLearnTest, MasterEffectItemsReachTheSlotTheirDescriptorNames)
{
    struct Case {
        const char* name;
        EffectMgr* fx;
    };
    // Both groups are tried at slot 0 and at a higher slot. A mix-up of the groups or an ignored
    // slot number would then write to the wrong manager.
    const Case cases[] = {
        {"system slot 0", master->sysefx[0].get()},
        {"system slot 3", master->sysefx[3].get()},
        {"insertion slot 0", master->insefx[0].get()},
        {"insertion slot 7", master->insefx[7].get()},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int type = firstbuilttype(*c.fx);
        if (!type)
            GTEST_SKIP() << "no effect types in this engine build";
        ASSERT_NE(c.fx->effect->learn_location, nullptr);
        // The record a learned knob of the full effect editor builds.
        const MidiLearnParam record =
            MidiLearnParam::effectitem(*c.fx->effect->learn_location, type, 0, "[:Vol:p%d]");
        // The records share the effect type and parameter number, and findparam ignores the
        // location. System slot 0 and insertion slot 0 must therefore differ in some other field,
        // or the second would be taken for already learned.
        ASSERT_EQ(table->findparam(record), -1) << "another slot's item was found";
        ASSERT_EQ(table->addparam(record), n);
        table->setautomation(n, 1.0f, 1);
        EXPECT_EQ(c.fx->getparam(0), 127);
        // Rows from earlier rounds stay bound to the same channel and controller. The message must
        // therefore reach row n even though other rows match before it.
        table->setbinding(n, 3, 20, 0, 127, 1);
        table->processcontroller(3, 20, 5);
        EXPECT_EQ(c.fx->getparam(0), 5);
        ++n;
    }
    // No part effect moved.
    for (int p = 0; p < Master::kParts; ++p)
        for (auto& fx : part(p).partefx)
            EXPECT_EQ(fx->effecttype(), 0);
}

// Fake learn window: counts the table's calls; the MasterUI pointer is only
// handed back.
struct WindowCalls {
    // The state is static because the hooks below are lambdas that capture nothing. A replaced
    // value of -1 means no call yet, as 0 is a valid row.
    static inline int rebuilds = 0, stored = 0, learned = 0, replaced = -1;
    static inline bool here = true;
    static void reset()
    {
        rebuilds = stored = learned = 0;
        replaced = -1;
        here = true;
    }
    static void install()
    {
        // The hooks are filled by position: rebuild, store a row, learned, replaced with its row,
        // and whether the caller is on the window's thread. The last one answers with the flag a
        // test sets.
        MidiLearn::windowhooks = {[](MasterUI*) { ++rebuilds; },
                                  [](MasterUI*, const MidiLearnParam&) { ++stored; },
                                  [](MasterUI*, const MidiLearnParam&) { ++learned; },
                                  [](MasterUI*, const MidiLearnParam&, int row) { replaced = row; },
                                  [](MasterUI*) { return here; }};
    }
};

class MidiLearnWindowTest : public MidiLearnTest {
  protected:
    // The hooks go in before the table gets a window pointer, so it does not hold one without
    // hooks to call. The second reset drops whatever the attach itself counted, and each test
    // starts from zero.
    void SetUp() override
    {
        MidiLearnTest::SetUp();
        WindowCalls::reset();
        WindowCalls::install();
        table->attach(master.get(), fakeui());
        WindowCalls::reset();
    }
    void TearDown() override
    {
        // The window is detached while the hooks are still installed; clearing them first would
        // leave the table with a window and empty hooks.
        table->attach(master.get(), nullptr);
        MidiLearn::windowhooks = {};
        MidiLearnTest::TearDown();
    }
    static MasterUI* fakeui()
    {
        // Just a unique address that is not null and lives as long as the program. No MasterUI
        // object is there, so it must not be dereferenced.
        static int place;
        return reinterpret_cast<MasterUI*>(&place);
    }
};

TEST_F(MidiLearnWindowTest, LearningAndReplacingTellTheWindow)
{
    table->addparam(partvolume(0));
    table->addparam(partvolume(1));
    EXPECT_EQ(WindowCalls::learned, 2);
    table->replacemode = 1;
    table->replaceindex = 2;
    EXPECT_EQ(table->addparam(partvolume(7)), 1);
    // The hook gets the row counted from zero, 1 for replace index 2. A replacement does not count
    // as learning, so that counter stays at 2.
    EXPECT_EQ(WindowCalls::replaced, 1);
    EXPECT_EQ(WindowCalls::learned, 2);

    // A refresh clears the window once and then stores the rows one by one, here two.
    table->refreshwindow();
    EXPECT_EQ(WindowCalls::rebuilds, 1);
    EXPECT_EQ(WindowCalls::stored, 2);
}

TEST_F(MidiLearnWindowTest, OtherThreadsPostTheRebuildInsteadOfTouchingTheWindow)
{
    table->addparam(partvolume(0));
    WindowCalls::reset();
    // The calling thread now passes for one that may not touch the window. Both calls must leave
    // only a request behind, for takerefresh to hand over later.
    WindowCalls::here = false;
    table->refreshwindow();
    table->clearwindow();
    EXPECT_EQ(WindowCalls::rebuilds + WindowCalls::stored, 0);
    EXPECT_TRUE(table->takerefresh() & MidiLearn::kRefreshWindow);
    EXPECT_EQ(table->takerefresh(), 0u) << "taking clears the requests";

    // A whole state loaded with the interface open: the rows follow once
    // the GUI thread takes the request, on whichever thread it was loaded.
    WindowCalls::here = true;
    const std::string text = master->savetext();
    ASSERT_TRUE(master->loadtext(text.c_str()));
    ASSERT_EQ(table->count(), 1);
    // Loading posts a request even when the caller is on the window's thread, so no row has been
    // stored yet at this point.
    EXPECT_EQ(WindowCalls::stored, 0);
    EXPECT_TRUE(table->takerefresh() & MidiLearn::kRefreshWindow);
}

TEST_F(MidiLearnWindowTest, HostAndControllerAppliesAskForEditorRefreshButInterfaceValuesDoNot)
{
    table->addparam(partvolume(2));
    // Throws away what adding the row may have requested, so the checks below see only their own
    // calls.
    table->takerefresh();
    table->setvalue(0, 90, 1);
    EXPECT_EQ(part(2).volume, 90);
    EXPECT_EQ(table->takerefresh(), 0u) << "the change came from the editor itself";
    table->setautomation(0, 0.5f, 1);
    // Compared for equality, not tested as a bit: a request for any other editor would fail here
    // too.
    EXPECT_EQ(table->takerefresh(), static_cast<unsigned>(MidiLearn::kRefreshPart));
    table->setbinding(0, 1, 30, 0, 127, 1);
    table->processcontroller(1, 30, 10);
    EXPECT_EQ(table->takerefresh(), static_cast<unsigned>(MidiLearn::kRefreshPart));
}

namespace {

// One learned control of an engine: the item its editor builds, the byte it
// must write and the countdown that must follow (null for none).
struct EngineCase {
    const char* name;
    MidiLearnParam record;
    // Points into a live parameter object, so that object must not be replaced while the cases
    // run.
    unsigned char* field;
    std::atomic<int>* countdown;
};

// Learns each case, sends it 100 through the interface road and 37 through
// a bound controller, and checks that the byte takes the value and that
// exactly the named countdown, of all `countdowns`, is set.
void expectwrites(MidiLearn& table, const std::vector<EngineCase>& cases,
                  const std::vector<std::atomic<int>*>& countdowns)
{
    for (const EngineCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = table.addparam(c.record);
        ASSERT_GE(n, 0);
        for (std::atomic<int>* count : countdowns)
            *count = 0;
        *c.field = 5;
        // The field was set to 5, which is neither 100 nor 37, so both checks need a real write.
        table.setvalue(n, 100, 0);
        EXPECT_EQ(*c.field, 100);
        // A case without a countdown holds null, which equals none of the pointers in the list, so
        // every countdown must then stay at 0.
        for (std::atomic<int>* count : countdowns)
            EXPECT_EQ(count->load(), count == c.countdown ? 10 : 0);
        // The controller number depends on the row, so rows learned in earlier cases do not answer
        // this message.
        table.setbinding(n, 9, 40 + n, 0, 127, 1);
        table.processcontroller(9, 40 + n, 37);
        EXPECT_EQ(*c.field, 37);
    }
}

// Every field of a parameter object, defaults included.
template <class Parameters> std::string fulltext(Parameters& pars)
{
    // With minimal at 0 fields at their default are written too, so comparing two such texts
    // reveals a change in any field the object saves.
    XMLwrapper xml;
    xml.minimal = 0;
    xml.openbranch("PARAMETERS");
    pars.writexml(&xml);
    xml.closebranch();
    return xml.savestring();
}

} // namespace

TEST_F(MidiLearnTest, SubtractiveItemsWriteTheirFieldsAndCountdowns)
{
    SUBnoteParameters& pars = *part(1).kit[0].subsynth;
    using L = LearnLocation;
    using T = LearnType;
    // The last two cases take the filter's location, but their bytes belong to the engine and not
    // to the filter object. They therefore expect no filter countdown.
    const std::vector<EngineCase> cases = {
        {"volume", MidiLearnParam::singleitem(T::subsynth, L::global, SubGlobalCode::Vol, 1), &pars.volume,
         &pars.amp_refresh_count},
        {"velocity sensing", MidiLearnParam::singleitem(T::subsynth, L::global, SubGlobalCode::VelSns, 1),
         &pars.velocity_sensing, nullptr},
        {"panning", MidiLearnParam::singleitem(T::subsynth, L::global, SubGlobalCode::Pan, 1), &pars.panning,
         &pars.amp_refresh_count},
        {"bandwidth", MidiLearnParam::singleitem(T::subsynth, L::global, SubGlobalCode::Bwd, 1),
         &pars.bandwidth, &pars.bandwidth_refresh_count},
        {"bandwidth scale", MidiLearnParam::singleitem(T::subsynth, L::global, SubGlobalCode::BwdScale, 1),
         &pars.bandwidth_scale, &pars.bandwidth_refresh_count},
        {"amplitude envelope attack",
         MidiLearnParam::controlitem(*pars.amplitude_envelope->learn_location, AmpEnvCode::A_dt),
         &pars.amplitude_envelope->A_dt, nullptr},
        {"amplitude envelope sustain",
         MidiLearnParam::controlitem(*pars.amplitude_envelope->learn_location, AmpEnvCode::S_val),
         &pars.amplitude_envelope->S_val, nullptr},
        {"frequency envelope stretch",
         MidiLearnParam::controlitem(*pars.frequency_envelope->learn_location, FreqEnvCode::Str),
         &pars.frequency_envelope->env_stretch, nullptr},
        {"bandwidth envelope release value",
         MidiLearnParam::controlitem(*pars.bandwidth_envelope->learn_location, FreqEnvCode::R_val),
         &pars.bandwidth_envelope->R_val, nullptr},
        {"filter envelope decay value",
         MidiLearnParam::controlitem(*pars.filter_envelope->learn_location, FilterEnvCode::D_val),
         &pars.filter_envelope->D_val, nullptr},
        {"filter frequency", MidiLearnParam::controlitem(*pars.filter->learn_location, FilterCode::Freq),
         &pars.filter->freq, &pars.filter->refresh_count},
        {"filter gain", MidiLearnParam::controlitem(*pars.filter->learn_location, FilterCode::Gain),
         &pars.filter->gain, &pars.filter->refresh_count},
        {"filter velocity amplitude",
         MidiLearnParam::controlitem(*pars.filter->learn_location, FilterCode::VelAmp),
         &pars.filter_velocity_sensing_amplitude, nullptr},
        {"filter velocity sensing",
         MidiLearnParam::controlitem(*pars.filter->learn_location, FilterCode::VelSns),
         &pars.filter_velocity_sensing, nullptr},
    };
    expectwrites(*table, cases,
                 {&pars.amp_refresh_count, &pars.bandwidth_refresh_count, &pars.filter->refresh_count});
    // Only part 1's engine moved.
    EXPECT_EQ(part(0).kit[0].subsynth->volume, 96);
    EXPECT_EQ(part(2).kit[0].subsynth->bandwidth, 40);
}

TEST_F(MidiLearnTest, WavetableItemsWriteTheirFieldsAndCountdowns)
{
    PADnoteParameters& pars = *part(3).kit[0].padsynth;
    using L = LearnLocation;
    using T = LearnType;
    const std::vector<EngineCase> cases = {
        {"volume", MidiLearnParam::singleitem(T::padsynth, L::global, PadGlobalCode::Vol, 3), &pars.volume,
         &pars.amp_refresh_count},
        {"velocity sensing", MidiLearnParam::singleitem(T::padsynth, L::global, PadGlobalCode::VelSns, 3),
         &pars.velocity_sensing, nullptr},
        {"panning", MidiLearnParam::singleitem(T::padsynth, L::global, PadGlobalCode::Pan, 3), &pars.panning,
         &pars.amp_refresh_count},
        {"amplitude envelope release",
         MidiLearnParam::controlitem(*pars.amplitude_envelope->learn_location, AmpEnvCode::R_dt),
         &pars.amplitude_envelope->R_dt, nullptr},
        {"frequency envelope attack value",
         MidiLearnParam::controlitem(*pars.frequency_envelope->learn_location, FreqEnvCode::A_val),
         &pars.frequency_envelope->A_val, nullptr},
        {"filter envelope release value",
         MidiLearnParam::controlitem(*pars.filter_envelope->learn_location, FilterEnvCode::R_val),
         &pars.filter_envelope->R_val, nullptr},
        {"amplitude LFO depth",
         MidiLearnParam::controlitem(*pars.amplitude_lfo->learn_location, LFOCode::Depth),
         &pars.amplitude_lfo->intensity, &pars.amplitude_lfo->refresh_count},
        {"frequency LFO stretch",
         MidiLearnParam::controlitem(*pars.frequency_lfo->learn_location, LFOCode::Str),
         &pars.frequency_lfo->stretch, &pars.frequency_lfo->refresh_count},
        {"filter LFO start phase",
         MidiLearnParam::controlitem(*pars.filter_lfo->learn_location, LFOCode::Start),
         &pars.filter_lfo->start_phase, nullptr},
        {"filter Q", MidiLearnParam::controlitem(*pars.filter->learn_location, FilterCode::Q),
         &pars.filter->q, &pars.filter->refresh_count},
        {"filter velocity amplitude",
         MidiLearnParam::controlitem(*pars.filter->learn_location, FilterCode::VelAmp),
         &pars.velocity_sensing_amplitude, nullptr},
        {"filter velocity sensing",
         MidiLearnParam::controlitem(*pars.filter->learn_location, FilterCode::VelSns),
         &pars.filter_velocity_sensing, nullptr},
    };
    // The filter LFO's countdown is in the list although no case expects it: the start phase must
    // leave it at 0.
    expectwrites(*table, cases,
                 {&pars.amp_refresh_count, &pars.amplitude_lfo->refresh_count,
                  &pars.frequency_lfo->refresh_count, &pars.filter_lfo->refresh_count,
                  &pars.filter->refresh_count});

    // The LFO frequency takes the unrounded value of its 0..1 range.
    const int n =
        table->addparam(MidiLearnParam::controlitem(*pars.frequency_lfo->learn_location, LFOCode::Freq));
    // Tested apart from the cases above because this field is a float, while a case points at a
    // byte.
    table->setautomation(n, 64.0f / 127.0f, 1);
    EXPECT_FLOAT_EQ(pars.frequency_lfo->freq, 64.0f / 127.0f);
    EXPECT_EQ(part(0).kit[0].padsynth->volume, 90);
}

TEST_F(MidiLearnTest, EngineItemsThatNameNothingWriteNothing)
{
    SUBnoteParameters& sub = *part(1).kit[0].subsynth;
    PADnoteParameters& pad = *part(1).kit[0].padsynth;
    MidiLearnParam outside =
        MidiLearnParam::singleitem(LearnType::subsynth, LearnLocation::global, SubGlobalCode::Vol, 1);
    // The first number past the last part, where a check that is off by one would let the write
    // through.
    outside.nPart = Master::kParts;
    MidiLearnParam lfo = MidiLearnParam::controlitem(*pad.amplitude_lfo->learn_location, LFOCode::Depth);
    lfo.type = LearnType::subsynth; // the subtractive engine has no LFO
    MidiLearnParam velocity = MidiLearnParam::controlitem(*sub.filter->learn_location, FilterCode::VelSns);
    velocity.location = LearnLocation::voice; // the engine's velocity bytes sit at its global place
    velocity.nvoice = 0;
    struct Case {
        const char* name;
        MidiLearnParam record;
    };
    const Case cases[] = {
        {"part past the sixteen", outside},
        {"subtractive LFO", lfo},
        {"filter velocity outside the global place", velocity},
        {"wavetable harmonic magnitude",
         MidiLearnParam::harmonicitem(*pad.oscil->learn_location, LearnGroup::harmonicmag, 4)},
        {"wavetable harmonic phase",
         MidiLearnParam::harmonicitem(*pad.oscil->learn_location, LearnGroup::harmonicphase, 0)},
        {"subtractive code past the table",
         MidiLearnParam::singleitem(LearnType::subsynth, LearnLocation::global, SubGlobalCode::BwdScale + 1,
                                    1)},
    };
    // Taken once before the loop, so each comparison covers the writes of all the cases so far.
    const std::string subbefore = fulltext(sub);
    const std::string padbefore = fulltext(pad);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = table->addparam(c.record);
        ASSERT_GE(n, 0);
        // The two roads send 3 and then 127. A byte cannot already hold both, so a stray write
        // cannot hide behind an equal value.
        table->setvalue(n, 3, 0);
        table->setautomation(n, 1.0f, 1);
        EXPECT_EQ(fulltext(sub), subbefore);
        EXPECT_EQ(fulltext(pad), padbefore);
    }
    EXPECT_EQ(table->count(), 6) << "kept and listed all the same";
}

TEST_F(MidiLearnTest, AbsentEngineObjectsWriteNothing)
{
    table->addparam(
        MidiLearnParam::singleitem(LearnType::subsynth, LearnLocation::global, SubGlobalCode::Vol, 4));
    table->addparam(
        MidiLearnParam::singleitem(LearnType::padsynth, LearnLocation::global, PadGlobalCode::Vol, 4));
    // A disabled kit item holds no parameter objects.
    part(4).kit[0].subsynth.reset();
    part(4).kit[0].padsynth.reset();
    table->setautomation(0, 1.0f, 1);
    table->setautomation(1, 1.0f, 1);
    table->setvalue(0, 9, 0);
    EXPECT_EQ(table->count(), 2);
}

TEST_F(MidiLearnTest, StoredRangesAreHeldToTheByteRange)
{
    XMLwrapper xml;
    xml.openbranch("MIDIRL");
    xml.putint("nComp", 2);
    struct Stored {
        float min, max;
    };
    // Without the hold, 300 truncates to a byte of 44 and -50 to 206.
    const Stored stored[] = {{-50.0f, 300.0f}, {500.0f, -3.0f}};
    for (int i = 0; i < 2; ++i) {
        xml.openbranchid("Param", i);
        xml.putint("ch", 1);
        xml.putint("code", SubGlobalCode::Vol);
        xml.putint("ctrl", 20 + i);
        xml.putint("enabled", 1);
        xml.putint("group", LearnGroup::global);
        xml.putint("location", LearnLocation::global);
        xml.putint("nPart", i);
        xml.putint("nvoice", -1);
        xml.putreal("max", stored[i].max);
        // The natural range is stored damaged as well, since it is checked separately from the
        // user range.
        xml.putreal("maxval", 900.0f);
        xml.putreal("min", stored[i].min);
        xml.putreal("minval", -9.0f);
        xml.putint("type", LearnType::subsynth);
        xml.closebranch();
    }
    xml.closebranch();
    XMLwrapper in;
    ASSERT_TRUE(in.loadstring(xml.savestring().c_str()));
    ASSERT_TRUE(in.enter("MIDIRL"));
    table->readxml(&in);
    ASSERT_EQ(table->count(), 2);

    struct Case {
        const char* name;
        int item, controller, value;
        int expected;
    };
    const Case cases[] = {
        {"top of a range stored past 127", 0, 20, 127, 127},
        {"bottom of a range stored below 0", 0, 20, 0, 0},
        {"inverted stored range, top", 1, 21, 0, 127},
        {"inverted stored range, bottom", 1, 21, 127, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        table->processcontroller(1, c.controller, c.value);
        EXPECT_EQ(part(c.item).kit[0].subsynth->volume, c.expected);
    }
    // The natural range, which the interface road uses, is held too.
    EXPECT_EQ(table->item(0)->minval, 0.0f);
    EXPECT_EQ(table->item(0)->maxval, 127.0f);
    // The interface road uses the natural range, so 1.0 gives 127 on this inverted row, where the
    // host road would give 0. The last case left the volume at 0, so the write is visible.
    table->setautomation(1, 1.0f, 0);
    EXPECT_EQ(part(1).kit[0].subsynth->volume, 127);
}

TEST(MidiLearnHostName, EveryNameTheRecordBuildsStaysApartInTheHost)
{
    const std::vector<std::string> names = mrvtest::learnnames(-1);
    // Guards the loop below: with an empty or short list it would find no collision and prove
    // little.
    ASSERT_GT(names.size(), 70000u);
    std::map<std::string, std::string> owner; // host name -> full name
    int collisions = 0;
    for (const std::string& name : names) {
        // The buffer has eight spare bytes and is filled with x. A name that runs too long or
        // lacks its terminator then measures kHostNameSize or more, and strnlen still stops inside
        // the buffer.
        char text[MidiLearn::kHostNameSize + 8];
        std::memset(text, 'x', sizeof text);
        MidiLearn::hostname(name.c_str(), text);
        const std::string shown(text, strnlen(text, sizeof text));
        SCOPED_TRACE(name);
        ASSERT_LT(shown.size(), MidiLearn::kHostNameSize);
        EXPECT_TRUE(mrvtest::validutf8(shown)) << shown;
        if (name.size() < MidiLearn::kHostNameSize) {
            EXPECT_EQ(shown, name);
        }
        // emplace keeps the first owner of a shown name, so the failure can print both full names.
        // The same full name listed twice is no collision, and only the first five real ones are
        // printed, though all are counted.
        const auto [at, added] = owner.emplace(shown, name);
        if (!added && at->second != name && ++collisions <= 5)
            ADD_FAILURE() << "\"" << name << "\" and \"" << at->second << "\" both show as \"" << shown
                          << "\"";
    }
    EXPECT_EQ(collisions, 0);
}

TEST(MidiLearnHostName, ShortensTheHeadAndKeepsTheEnd)
{
    struct Case {
        std::string name, shown;
    };
    // The first name has 37 bytes. Keeping Voice: would need 33 with the lead and the tilde, too
    // many for 31, so the end starts at FMFreqEnv and the result has 27. In the last case a lead
    // of three bytes would split the second two-byte character, so it takes two and the end gets
    // 28.
    const Case cases[] = {
        {"AddNote:Voice:FMFreqEnv[:A_val:p0:v3]", "Add~FMFreqEnv[:A_val:p0:v3]"},
        {"ADDNote:GlobalFilter[:Freq_tr:p15]", "ADD~GlobalFilter[:Freq_tr:p15]"},
        // 31 bytes: whole.
        {"AddNote:FilterEnv[:A_val:p15]xy", "AddNote:FilterEnv[:A_val:p15]xy"},
        // No bracketed end: the whole name is the head; the cut moves to
        // the next character start.
        {std::string(30, 'k') + "\xc3\xa4nge", "kkk~" + std::string(22, 'k') + "\xc3\xa4nge"},
        // The lead too ends at a character start; the end takes the room.
        {"\xc3\xa4\xc3\xa4" + std::string(40, 'k'), "\xc3\xa4~" + std::string(28, 'k')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // hostname is given no length, so the caller has to supply at least kHostNameSize bytes;
        // this buffer has exactly that many.
        char text[MidiLearn::kHostNameSize];
        MidiLearn::hostname(c.name.c_str(), text);
        EXPECT_EQ(std::string(text), c.shown);
    }
}
