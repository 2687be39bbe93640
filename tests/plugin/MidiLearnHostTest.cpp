// The learn table as a host sees it through the real library: the values
// it reads after a state was loaded, the values it writes back, the rule
// that turns its 0..1 into the table's 0..127, when it is told to read
// again, and the names it shows.

#include "engine/core/XMLwrapper.h"
#include "tests/engine/core/LearnNames.h"
#include "tests/plugin/PluginLibrary.h"
#include "tools/PluginModule.h"
#include "tools/VstHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace mrv::host;

namespace {

using mrvtest::chunktext;
using mrvtest::plugin;

struct Running {
    Running() : host(plugin())
    {
        std::string error;
        EXPECT_TRUE(host.instantiate(error)) << error;
        host.open();
        host.setSampleRate(44100.0f);
        host.setBlockSize(256);
        host.resume();
    }
    VstHost host;
};

// One learn item as the "MIDIRL" branch stores it.
struct Item {
    std::string name;
    int type, location, group, code;
    float min = 0.0f, max = 127.0f, maxval = 127.0f;
    int part = 0, nvoice = -1, index = -1, ctrl = -1, ch = 1, enabled = 1;
};

std::string par(const char* key, int value)
{
    return "<par name=\"" + std::string(key) + "\" value=\"" + std::to_string(value) + "\"/>\n";
}

std::string real(const char* key, float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return "<par_real name=\"" + std::string(key) + "\" value=\"" + text + "\"/>\n";
}

// `state` with `items` as its learn table in place of the empty one.
std::string withitems(const std::string& state, const std::vector<Item>& items)
{
    std::string table = par("nComp", static_cast<int>(items.size()));
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& t = items[i];
        table += "<Param id=\"" + std::to_string(i) + "\">\n" + par("ch", t.ch) + par("code", t.code) +
                 par("ctrl", t.ctrl) + par("enabled", t.enabled) + par("group", t.group) +
                 par("index", t.index) + par("location", t.location) + real("max", t.max) +
                 real("maxval", t.maxval) + real("min", t.min) + real("minval", 0.0f) + par("nPart", t.part) +
                 par("nvoice", t.nvoice) + "<string name=\"strName\">" + t.name + "</string>\n" +
                 par("type", t.type) + "</Param>\n";
    }
    const std::string empty = "<par name=\"nComp\" value=\"0\"/>\n";
    std::string text = state;
    const auto at = text.find(empty);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos)
        text.replace(at, empty.size(), table);
    return text;
}

bool load(VstHost& host, const std::string& text)
{
    return host.setChunk(text.c_str(), text.size() + 1) == 1;
}

// The byte a host's x stands for, as the host's display shows it.
int shown(VstHost& host, int index)
{
    return std::stoi(host.parameterDisplay(index).text);
}

// A value as the host reads it, in steps of 1/127.
int steps(float x)
{
    return static_cast<int>(std::lround(x * 127.0));
}

// Part 0's volume 96 over 20..100, the additive filter's cutoff 94 over the
// natural range, the amplitude envelope's decay time 40 over the inverted
// range, and the amplitude LFO's frequency (a float) as the state has it.
struct Learned {
    std::vector<Item> items{
        {"Global[:Volume:p0]", 3, 0, 8, 1, 20.0f, 100.0f},
        {"ADDNote:GlobalFilter[:Freq:p0]", 0, 0, 2, 1},
        {"AddNote:AmpEnv[:D_dt:p0]", 0, 0, 0, 2, 127.0f, 0.0f},
        {"AddNote:AmpLFO[:Freq:p0]", 0, 0, 1, 1, 0.0f, 1.0f, 1.0f},
    };
    // What the host must read: the lowest value that writes the setting.
    // 20 + 80·121/127 = 96.2; 127 - 87 = 40; 0.629921 is nearest 80/127.
    std::vector<int> expected{121, 94, 87, 80};
};

} // namespace

TEST(MidiLearnHost, AfterAChunkLoadTheHostReadsTheCurrentSettings)
{
    Running r;
    const Learned l;
    const std::string state = chunktext(r.host);
    ASSERT_TRUE(load(r.host, withitems(state, l.items)));
    const std::string loaded = chunktext(r.host);
    for (std::size_t i = 0; i < l.items.size(); ++i) {
        SCOPED_TRACE(l.items[i].name);
        const int index = static_cast<int>(i);
        EXPECT_EQ(steps(r.host.getParameter(index)), l.expected[i]);
        EXPECT_EQ(shown(r.host, index), l.expected[i]);
    }
    // A host that saved those values beside the chunk and sets them after
    // it (as a project reopens) changes nothing.
    for (int i = 0; i < static_cast<int>(l.items.size()) - 1; ++i)
        r.host.setParameter(i, r.host.getParameter(i));
    // (Compared whole, printed not: a state is long.)
    EXPECT_TRUE(chunktext(r.host) == loaded);
    // A set of 0 right after the load moves the parameter.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(l.items[i].name);
        ASSERT_TRUE(load(r.host, loaded));
        r.host.setParameter(i, 0.0f);
        EXPECT_FALSE(chunktext(r.host) == loaded);
    }
}

// Where several values write one setting, the host reads the one it set
// while that still writes the setting, and after a load the lowest; a
// setting the user range cannot write reads as the nearest end.
TEST(MidiLearnHost, OfSeveralValuesForOneSettingTheChoiceIsFixed)
{
    Running r;
    const std::string state = chunktext(r.host);
    // Part 0's volume over 0..10: v 64..76 all write 5.
    const std::string narrow = withitems(state, {{"Global[:Volume:p0]", 3, 0, 8, 1, 0.0f, 10.0f}});
    ASSERT_TRUE(load(r.host, narrow));
    r.host.setParameter(0, 70.0f / 127.0f);
    EXPECT_EQ(steps(r.host.getParameter(0)), 70);
    const std::string five = chunktext(r.host);
    ASSERT_TRUE(load(r.host, five));
    EXPECT_EQ(steps(r.host.getParameter(0)), 64);
    r.host.setParameter(0, r.host.getParameter(0));
    EXPECT_TRUE(chunktext(r.host) == five);

    // The volume 96 over 0..10 cannot be written: the top end is nearest.
    ASSERT_TRUE(load(r.host, withitems(state, {{"Global[:Volume:p0]", 3, 0, 8, 1, 0.0f, 10.0f},
                                               {"Global[:Volume:p0]", 3, 0, 8, 1, 100.0f, 120.0f}})));
    EXPECT_EQ(steps(r.host.getParameter(0)), 127);
    EXPECT_EQ(steps(r.host.getParameter(1)), 0);
}

// Two items of one parameter: a set through one shows in the other once
// some blocks have rendered, and the host hears of that one.
TEST(MidiLearnHost, AnItemOfTheSameParameterFollowsAHostSet)
{
    Running r;
    const std::string state = chunktext(r.host);
    ASSERT_TRUE(load(r.host, withitems(state, {{"Global[:Volume:p0]", 3, 0, 8, 1},
                                               {"Global[:Volume:p0]", 3, 0, 8, 1, 127.0f, 0.0f}})));
    EXPECT_EQ(steps(r.host.getParameter(1)), 127 - 96);
    r.host.clearHostCalls();
    r.host.setParameter(0, 40.0f / 127.0f);
    for (int b = 0; b < 32; ++b)
        r.host.processReplacing(64);
    EXPECT_EQ(steps(r.host.getParameter(0)), 40);
    EXPECT_EQ(steps(r.host.getParameter(1)), 127 - 40);
    r.host.dispatch(mrv::vst::PluginOpcode::idle);
    EXPECT_EQ(r.host.countCalls(mrv::vst::HostOpcode::updateDisplay), 1);
}

TEST(MidiLearnHost, HostValuesAreTruncatedAndEveryByteComesBack)
{
    Running r;
    const std::string state = chunktext(r.host);
    ASSERT_TRUE(load(r.host, withitems(state, {{"Global[:Volume:p0]", 3, 0, 8, 1}})));
    struct Case {
        float x;
        int v;
    };
    const Case cases[] = {{0.5f, 63}, {0.25f, 31},   {1.0f, 127},
                          {0.0f, 0},  {0.999f, 126}, {63.9f / 127.0f, 63}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        r.host.setParameter(0, c.x);
        XMLwrapper xml;
        ASSERT_TRUE(xml.loadstring(chunktext(r.host).c_str()));
        ASSERT_TRUE(xml.enter("MASTER") && xml.enterid("PART", 0));
        EXPECT_EQ(xml.getint127("volume", -1), c.v);
        EXPECT_EQ(shown(r.host, 0), c.v);
    }
    // v/127 in single precision, read back and sent again, is v.
    for (int v = 0; v <= 127; ++v) {
        SCOPED_TRACE(v);
        r.host.setParameter(0, static_cast<float>(v) / 127.0f);
        const float x = r.host.getParameter(0);
        EXPECT_EQ(shown(r.host, 0), v);
        r.host.setParameter(0, x);
        EXPECT_EQ(r.host.getParameter(0), x);
        EXPECT_EQ(shown(r.host, 0), v);
    }
}

namespace {

int displays(VstHost& host)
{
    return host.countCalls(mrv::vst::HostOpcode::updateDisplay);
}

} // namespace

TEST(MidiLearnHost, TheHostIsToldOnceOfEachChangeItDidNotMake)
{
    Running r;
    const std::string state = chunktext(r.host);
    const std::vector<Item> items{
        {"Global[:Volume:p0]", 3, 0, 8, 1},
        {"Global[:Pan:p0]", 3, 0, 8, 2, 0.0f, 127.0f, 127.0f, 0, -1, -1, 7, 1},
        {"ADDNote:GlobalFilter[:Freq:p0]", 0, 0, 2, 1},
    };
    const std::string learned = withitems(state, items);
    r.host.clearHostCalls();

    struct Step {
        const char* name;
        std::string chunk;
        int told;
    };
    // The same table over another part volume: only a value changes.
    std::string louder = learned;
    const std::string volume = "<par name=\"volume\" value=\"96\"/>";
    louder.replace(louder.find(volume, louder.find("<PART id=\"0\">")), volume.size(),
                   "<par name=\"volume\" value=\"50\"/>");
    const Step loads[] = {
        {"a table where there was none", learned, 1},
        {"the same state again", learned, 0},
        {"another value of a learned parameter", louder, 1},
        {"no table", state, 1},
        {"no table again", state, 0},
    };
    for (const Step& s : loads) {
        SCOPED_TRACE(s.name);
        r.host.clearHostCalls();
        ASSERT_TRUE(load(r.host, s.chunk));
        EXPECT_EQ(displays(r.host), s.told);
    }

    ASSERT_TRUE(load(r.host, learned));
    // The host's own sets are not told back to it, nor to it on idle.
    r.host.clearHostCalls();
    r.host.setParameter(0, 0.25f);
    r.host.setParameter(2, 0.75f);
    r.host.dispatch(mrv::vst::PluginOpcode::idle);
    r.host.dispatch(mrv::vst::PluginOpcode::editIdle);
    EXPECT_EQ(displays(r.host), 0);

    // A bound controller moves item 1 on the audio thread: the host hears
    // of it at its next idle call, once, however many values came.
    for (int v : {10, 20, 30}) {
        r.host.controller(0, 7, v);
        r.host.processReplacing(64);
    }
    EXPECT_EQ(displays(r.host), 0);
    EXPECT_EQ(steps(r.host.getParameter(1)), 30);
    r.host.dispatch(mrv::vst::PluginOpcode::idle);
    r.host.dispatch(mrv::vst::PluginOpcode::idle);
    EXPECT_EQ(displays(r.host), 1);
}

// Every name the learn record builds (harmonics at every length of their
// numbers), loaded into the effect as learn tables and read back as the host
// reads parameter names. Several effects load at once: each load pauses.
TEST(MidiLearnHost, NamesTheRecordBuildsStayApartInTheHost)
{
    const std::vector<std::string> names = mrvtest::learnnames(1);
    constexpr std::size_t kTable = 255;
    constexpr int kHosts = 4;
    std::vector<std::vector<std::string>> shown(kHosts);
    std::vector<std::thread> hosts;
    // The effects are made and first saved one at a time: making one while
    // another saves races on the process-wide sample rate, which is not
    // under test here.
    std::mutex making;
    for (int h = 0; h < kHosts; ++h)
        hosts.emplace_back([&, h] {
            std::unique_lock<std::mutex> one(making);
            Running r;
            const std::string state = chunktext(r.host);
            one.unlock();
            for (std::size_t first = h * kTable; first < names.size(); first += kHosts * kTable) {
                std::vector<Item> items;
                for (std::size_t i = first; i < std::min(names.size(), first + kTable); ++i)
                    items.push_back({names[i], 3, 0, 8, 1});
                if (!load(r.host, withitems(state, items)))
                    return;
                for (std::size_t i = 0; i < items.size(); ++i)
                    shown[h].push_back(r.host.parameterName(static_cast<int>(i)).text);
            }
        });
    for (std::thread& t : hosts)
        t.join();

    std::map<std::string, std::string> owner; // host name -> full name
    int collisions = 0;
    std::size_t checked = 0;
    for (int h = 0; h < kHosts; ++h) {
        std::size_t k = 0;
        for (std::size_t first = h * kTable; first < names.size(); first += kHosts * kTable)
            for (std::size_t i = first; i < std::min(names.size(), first + kTable); ++i, ++k) {
                ASSERT_LT(k, shown[h].size());
                const std::string& name = names[i];
                const std::string& text = shown[h][k];
                SCOPED_TRACE(name);
                EXPECT_LT(text.size(), 32u);
                EXPECT_TRUE(mrvtest::validutf8(text)) << text;
                if (name.size() <= 31) {
                    EXPECT_EQ(text, name);
                }
                const auto [at, added] = owner.emplace(text, name);
                if (!added && at->second != name && ++collisions <= 5)
                    ADD_FAILURE() << "\"" << name << "\" and \"" << at->second << "\" both show as \"" << text
                                  << "\"";
                ++checked;
            }
    }
    EXPECT_EQ(checked, names.size());
    EXPECT_EQ(collisions, 0);
}
