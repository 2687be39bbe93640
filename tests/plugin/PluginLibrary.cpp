/*
 * Loads the plugin library once per test process from a temporary folder of its own, and prepares
 * hosts and saved states for the tests. The first call that needs the module or its folder builds
 * one shared static object, which makes the folder, links the library into it, writes a
 * configuration there and loads it. Hosts made from that module can then be started and their
 * state read as text. The state helpers edit such text by exact string search, so they depend on
 * how the library writes its elements.
 */
#include "tests/plugin/PluginLibrary.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

namespace mrvtest {

using mrv::host::PluginModule;
using mrv::host::VstHost;

namespace {

struct Library {
    Library()
    {
        // mkdtemp replaces the six X characters inside this string, so pattern holds the real
        // folder name afterwards.
        std::string pattern = ::testing::TempDir() + "mrv-plugin-XXXXXX";
        if (::mkdtemp(&pattern[0]) == nullptr) {
            ADD_FAILURE() << "no folder for the library: " << std::strerror(errno);
            return;
        }
        // Named as the library will name its own folder.
        folder = std::filesystem::canonical(pattern).string();
        const std::string path = folder + "/morvantelis_vst.so";
        std::error_code failed;
        std::filesystem::create_symlink(MRV_PLUGIN_LIBRARY, path, failed);
        if (failed)
            ADD_FAILURE() << "cannot link the library into " << folder << ": " << failed.message();
        // The temporary stream closes at the end of this statement, so the whole file is on disk
        // before the load below.
        std::ofstream(folder + "/morvantelis.cfg")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Morvantelis-data>\n<CONFIGURATION>\n"
               "<BANKROOT id=\"0\"><string name=\"bank_root\">"
            << folder << "/banks</string></BANKROOT>\n<PRESETSROOT id=\"0\"><string name=\"presets_root\">"
            << folder << "/presets</string></PRESETSROOT>\n</CONFIGURATION>\n</Morvantelis-data>\n";
        std::string error;
        module = PluginModule::load(path, error);
        if (!module)
            ADD_FAILURE() << error;
    }
    // Members are destroyed only after this body, so without the explicit reset the folder would
    // be deleted while the library was still loaded.
    ~Library()
    {
        // The library saves its configuration as it unloads: unload first.
        module.reset();
        std::error_code ignored;
        // The folder name stays empty when mkdtemp failed, and then there is nothing to remove.
        if (!folder.empty())
            std::filesystem::remove_all(folder, ignored);
    }

    std::string folder;
    std::unique_ptr<PluginModule> module;
};

Library& library()
{
    // Built on the first call, even if several threads arrive together, and destroyed at normal
    // process exit.
    static Library loaded;
    return loaded;
}

} // namespace

const PluginModule& plugin()
{
    return *library().module;
}

const std::string& libraryfolder()
{
    return library().folder;
}

std::string chunktext(VstHost& host)
{
    // The text ends at the first zero byte, or at the chunk's end if it has none, so reading never
    // runs past the buffer.
    const std::vector<char> chunk = host.getChunk();
    return std::string(chunk.data(), strnlen(chunk.data(), chunk.size()));
}

// Returns false with the reason in error if the effect cannot be made; rate and block size are set
// before resume starts processing.
bool start(VstHost& host, std::string& error, float rate, int block)
{
    if (!host.instantiate(error))
        return false;
    host.open();
    host.setSampleRate(rate);
    host.setBlockSize(block);
    host.resume();
    return true;
}

// A failed start is recorded as a test failure but does not throw, so the object still exists
// afterwards.
Running::Running(float rate, int block) : host(plugin())
{
    std::string error;
    EXPECT_TRUE(start(host, error, rate, block)) << error;
}

namespace {

// The "MIDIRL" content for `items`, in place of the empty table.
std::string learntable(const std::vector<Learned>& items)
{
    std::string text = "<par name=\"nComp\" value=\"" + std::to_string(items.size()) + "\"/>\n";
    // An item's position becomes its id: two items give nComp 2 and ids 0 and 1. The tests use the
    // same position as the host's parameter index.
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

} // namespace

// Only a state whose table is still empty can be filled. Otherwise the test is marked failed and
// the state comes back unchanged.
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

// Overwrites part 1 with a copy of part 0 that has the pad synthesis switched on with its own
// sample settings, and returns an empty string if an expected element is missing.
std::string withlongload(const std::string& state)
{
    const std::string end = "</PART>";
    const auto first = state.find("<PART id=\"0\">");
    // Each search starts where the previous one matched, and a miss is passed along, so the single
    // check on secondend covers all four.
    const auto firstend = first == std::string::npos ? first : state.find(end, first);
    const auto second = firstend == std::string::npos ? firstend : state.find("<PART id=\"1\">", firstend);
    const auto secondend = second == std::string::npos ? second : state.find(end, second);
    if (secondend == std::string::npos)
        return {};
    std::string part = state.substr(first, firstend + end.size() - first);
    struct Change {
        const char* from;
        const char* to;
    };
    // The copy gets its own id and receive channel 1, so notes sent on channel 0 are not meant for
    // it.
    for (const Change& c :
         {Change{"<PART id=\"0\">", "<PART id=\"1\">"},
          Change{"<par name=\"rcv_chn\" value=\"0\"/>", "<par name=\"rcv_chn\" value=\"1\"/>"},
          Change{"<par_bool name=\"pad_enabled\" value=\"no\"/>",
                 "<par_bool name=\"pad_enabled\" value=\"yes\"/>\n<PAD_SYNTH_PARAMETERS>\n"
                 "<SAMPLE_QUALITY>\n<par name=\"samplesize\" value=\"6\"/>\n"
                 "<par name=\"octaves\" value=\"7\"/>\n<par name=\"samples_per_octave\" "
                 "value=\"4\"/>\n</SAMPLE_QUALITY>\n</PAD_SYNTH_PARAMETERS>"}}) {
        const auto at = part.find(c.from);
        if (at == std::string::npos)
            return {};
        part.replace(at, std::strlen(c.from), c.to);
    }
    std::string text = state;
    // The offsets were found in state, and text is still an exact copy of it here, so they fit.
    text.replace(second, secondend + end.size() - second, part);
    return text;
}

} // namespace mrvtest
