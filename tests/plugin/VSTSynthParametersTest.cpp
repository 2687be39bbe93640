// The plug-in's parameters as a host sees them: names, displays, values and
// automation of the learn table's items, asked of the real library through
// the project's host.

#include "tools/PluginModule.h"
#include "tools/VstHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace mrv::host;
using mrv::vst::PluginOpcode;

namespace {

const PluginModule& plugin()
{
    static std::unique_ptr<PluginModule> module = [] {
        std::string error;
        auto m = PluginModule::load(MRV_PLUGIN_LIBRARY, error);
        if (!m)
            ADD_FAILURE() << error;
        return m;
    }();
    return *module;
}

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

// A learned control of part `part` (`code` 1 its volume, 2 its panning),
// bound to controller `ctrl` on channel `ch` (ctrl -1: no controller), user
// range 0..127.
struct Learned {
    std::string name;
    int part = 0;
    int ctrl = -1;
    int ch = 1;
    int code = 1;
};

// The "MIDIRL" content for `items`, in place of the empty table.
std::string learntable(const std::vector<Learned>& items)
{
    std::string text = "<par name=\"nComp\" value=\"" + std::to_string(items.size()) + "\"/>\n";
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Learned& l = items[i];
        text += "<Param id=\"" + std::to_string(i) + "\">\n";
        text += "<par name=\"ch\" value=\"" + std::to_string(l.ch) + "\"/>\n";
        text += "<par name=\"code\" value=\"" + std::to_string(l.code) + "\"/>\n";
        text += "<par name=\"ctrl\" value=\"" + std::to_string(l.ctrl) + "\"/>\n";
        text += "<par name=\"enabled\" value=\"1\"/>\n"
                "<par name=\"group\" value=\"8\"/>\n"
                "<par name=\"index\" value=\"-1\"/>\n"
                "<par name=\"location\" value=\"0\"/>\n"
                "<par_real name=\"max\" value=\"127\"/>\n"
                "<par_real name=\"maxval\" value=\"127\"/>\n"
                "<par_real name=\"min\" value=\"0\"/>\n"
                "<par_real name=\"minval\" value=\"0\"/>\n";
        text += "<par name=\"nPart\" value=\"" + std::to_string(l.part) + "\"/>\n";
        text += "<par name=\"nvoice\" value=\"-1\"/>\n";
        text += "<string name=\"strName\">" + l.name + "</string>\n";
        text += "<par name=\"type\" value=\"3\"/>\n</Param>\n";
    }
    return text;
}

// The effect's state text with `items` as its learn table.
std::string withtable(const std::string& state, const std::vector<Learned>& items)
{
    const std::string empty = "<par name=\"nComp\" value=\"0\"/>";
    std::string text = state;
    const auto at = text.find(empty);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos)
        text.replace(at, empty.size(), learntable(items));
    return text;
}

std::string chunktext(VstHost& host)
{
    const std::vector<char> chunk = host.getChunk();
    return std::string(chunk.data(), strnlen(chunk.data(), chunk.size()));
}

bool learn(VstHost& host, const std::vector<Learned>& items)
{
    const std::string text = withtable(chunktext(host), items);
    return host.setChunk(text.c_str(), text.size() + 1) == 1;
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
    ASSERT_TRUE(
        learn(r.host, {{"Global[:Volume:p15]", 15}, {longname, 1}, {"PADNote:Oscillator[:mag(5):p0]", 0}}));

    struct Case {
        int index;
        std::string name;
    };
    const Case cases[] = {
        {0, "Global[:Volume:p15]"},
        // Hosts hold 32 bytes or more: 31 characters and the terminator.
        {1, longname.substr(0, 31)},
        {2, "PADNote:Oscillator[:mag(5):p0]"},
        {3, "[Unused]"},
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
