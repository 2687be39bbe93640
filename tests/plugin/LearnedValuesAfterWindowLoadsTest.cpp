// What the host reads of learned parameters after the windows load a file:
// the real library under the project's host, its main window driven the
// way a person drives it (pointer and keys through the X test extension, by
// xdotool): a whole-state file from the File menu, and an instrument file
// into the learned part from the Instrument menu.

#include "tests/plugin/PluginLibrary.h"
#include "tools/PluginModule.h"
#include "tools/VstHost.h"

#include <gtest/gtest.h>

#include "WindowDriver.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace mrv::host;
using namespace std::chrono_literals;

namespace {

using mrvtest::chunktext;
using mrvtest::plugin;

const char kMainTitle[] = "Morvantelis";
// The menu bar's "File" and "Instrument" in the main window.
constexpr int kFileMenuX = 15, kInstrumentMenuX = 60, kMenuY = 12;

bool xdotool(const std::vector<std::string>& args)
{
    std::vector<std::string> copy = args;
    std::string name = "xdotool";
    std::vector<char*> argv{name.data()};
    for (auto& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Its answers (the version) stay out of the test's output.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "xdotool", &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool havexdotool()
{
    return xdotool({"version"});
}

std::string par(const char* key, int value)
{
    return "<par name=\"" + std::string(key) + "\" value=\"" + std::to_string(value) + "\"/>\n";
}

// Part 0's volume over 20..100, the additive filter's cutoff over the
// natural range and the amplitude envelope's decay time over the inverted
// range, as the "MIDIRL" branch stores them.
std::string learntable()
{
    struct Item {
        const char* name;
        int type, group, code, min, max;
    };
    const Item items[] = {
        {"Global[:Volume:p0]", 3, 8, 1, 20, 100},
        {"ADDNote:GlobalFilter[:Freq:p0]", 0, 2, 1, 0, 127},
        {"AddNote:AmpEnv[:D_dt:p0]", 0, 0, 2, 127, 0},
    };
    std::string text = par("nComp", 3);
    int id = 0;
    for (const Item& i : items) {
        text += "<Param id=\"" + std::to_string(id++) + "\">\n" + par("ch", 1) + par("code", i.code) +
                par("ctrl", -1) + par("enabled", 1) + par("group", i.group) + par("index", -1) +
                par("location", 0) + "<par_real name=\"max\" value=\"" + std::to_string(i.max) + "\"/>\n" +
                "<par_real name=\"maxval\" value=\"127\"/>\n<par_real name=\"min\" value=\"" +
                std::to_string(i.min) + "\"/>\n<par_real name=\"minval\" value=\"0\"/>\n" + par("nPart", 0) +
                par("nvoice", -1) + "<string name=\"strName\">" + i.name + "</string>\n" +
                par("type", i.type) + "</Param>\n";
    }
    return text;
}

// `text` with the first `<par name="key" ...>` after each mark in turn set
// to `value`.
std::string withbyte(std::string text, const std::vector<std::string>& marks, const std::string& key,
                     int value)
{
    std::size_t at = 0;
    for (const std::string& mark : marks) {
        at = text.find(mark, at);
        if (at == std::string::npos)
            return {};
    }
    const std::string lead = "<par name=\"" + key + "\" value=\"";
    at = text.find(lead, at);
    if (at == std::string::npos)
        return {};
    const auto end = text.find('"', at + lead.size());
    text.replace(at + lead.size(), end - at - lead.size(), std::to_string(value));
    return text;
}

bool writefile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

int steps(float x)
{
    return static_cast<int>(std::lround(x * 127.0));
}

class LearnedValuesAfterWindowLoads : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (!havexdotool())
            GTEST_SKIP() << "xdotool is not installed";
        if (!driver.ok())
            GTEST_SKIP() << "no X display";
        char pattern[] = "/tmp/mrvlearnXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        previous = here;
        ASSERT_EQ(chdir(folder.c_str()), 0);
        host = std::make_unique<VstHost>(plugin());
        std::string error;
        ASSERT_TRUE(host->instantiate(error)) << error;
        host->open();
        host->setBlockSize(128);
        host->resume();
        state = chunktext(*host);
        const std::string empty = par("nComp", 0);
        learned = state;
        learned.replace(learned.find(empty), empty.size(), learntable());
        ASSERT_EQ(host->setChunk(learned.c_str(), learned.size() + 1), 1);
        ASSERT_EQ(host->editorOpen(reinterpret_cast<void*>(driver.hostwindow())), 1);
        main = driver.waitfor(kMainTitle);
        ASSERT_NE(main, 0u) << "the main window was not shown";
    }
    void TearDown() override
    {
        if (host) {
            host->editorClose();
            host->close();
        }
        if (!previous.empty() && chdir(previous.c_str()) != 0)
            ADD_FAILURE() << "could not go back to " << previous;
        if (!folder.empty())
            std::system(("rm -rf '" + folder + "'").c_str());
    }

    // Picks menu `menux`'s item by its key, and answers the file chooser
    // titled `title` with `file`, a name in the test's folder (the chooser
    // opens in the working folder: a typed path would be completed into
    // another as it is typed).
    void choose(int menux, const char* key, const char* title, const std::string& file)
    {
        const std::string w = std::to_string(main);
        ASSERT_TRUE(xdotool({"mousemove", "--window", w, std::to_string(menux), std::to_string(kMenuY)}));
        ASSERT_TRUE(xdotool({"click", "1"}));
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(xdotool({"key", key}));
        const Window chooser = driver.waitfor(title);
        ASSERT_NE(chooser, 0u) << "no file chooser";
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(xdotool({"mousemove", "--window", std::to_string(chooser), "100", "20"}));
        // The name field starts with the current folder in it: emptied.
        ASSERT_TRUE(xdotool({"key", "End"}));
        ASSERT_TRUE(xdotool({"key", "--delay", "2", "--repeat", "150", "BackSpace"}));
        ASSERT_TRUE(xdotool({"type", "--delay", "5", file}));
        ASSERT_TRUE(xdotool({"key", "Return"}));
        ASSERT_EQ(driver.waitfor(title, false), 0u) << "the file chooser stayed";
    }

    // Renders (the audio thread looks at the items as it goes) until the
    // host reads `expected` of every item, up to 5 s; what it read last.
    std::vector<int> read(const std::vector<int>& expected)
    {
        std::vector<int> now;
        WindowDriver::within(5000ms, [&] {
            host->processReplacing(128);
            now.clear();
            for (int i = 0; i < static_cast<int>(expected.size()); ++i)
                now.push_back(steps(host->getParameter(i)));
            return now == expected;
        });
        return now;
    }

    // After a load from the windows: the host hears of it once, from the
    // windows' thread, and setting the three values it reads leaves the
    // sound as loaded; the state text as loaded.
    std::string toldonceandsetsbackalike()
    {
        WindowDriver::within(2000ms,
                             [&] { return host->countCalls(mrv::vst::HostOpcode::updateDisplay) > 0; });
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(host->countCalls(mrv::vst::HostOpcode::updateDisplay), 1);
        const std::string loaded = chunktext(*host);
        for (int i = 0; i < 3; ++i)
            host->setParameter(i, host->getParameter(i));
        EXPECT_TRUE(chunktext(*host) == loaded);
        return loaded;
    }

    WindowDriver driver;
    std::unique_ptr<VstHost> host;
    Window main = 0;
    std::string folder, previous, state, learned;
};

} // namespace

TEST_F(LearnedValuesAfterWindowLoads, WholeStateFileFromTheMenu)
{
    // The file's part volume 60 over 20..100 is 64; its filter cutoff 30;
    // its decay time 100 over the inverted range is 27.
    std::string file = withbyte(learned, {"<PART id=\"0\">"}, "volume", 60);
    file = withbyte(file, {"<PART id=\"0\">", "<ADD_SYNTH_PARAMETERS>", "<FILTER>"}, "freq", 30);
    file = withbyte(file, {"<PART id=\"0\">", "<ADD_SYNTH_PARAMETERS>", "<AMPLITUDE_ENVELOPE>"}, "D_dt", 100);
    ASSERT_FALSE(file.empty());
    const std::string path = folder + "/state.mvm";
    ASSERT_TRUE(writefile(path, file));
    host->clearHostCalls();

    choose(kFileMenuX, "o", "Open:", "state.mvm");
    EXPECT_EQ(read({64, 30, 27}), (std::vector<int>{64, 30, 27}));
    toldonceandsetsbackalike();
}

TEST_F(LearnedValuesAfterWindowLoads, InstrumentFileIntoTheLearnedPart)
{
    // Part 0's instrument alone, with the filter cutoff 50 and the decay
    // time 100 (27 over the inverted range); the part volume is the part's.
    const auto begin = learned.find("<INSTRUMENT>");
    const auto end = learned.find("</INSTRUMENT>") + std::string("</INSTRUMENT>\n").size();
    ASSERT_NE(begin, std::string::npos);
    std::string instrument = learned.substr(0, learned.find("<MASTER>")) +
                             learned.substr(begin, end - begin) + "</Morvantelis-data>\n";
    instrument = withbyte(instrument, {"<ADD_SYNTH_PARAMETERS>", "<FILTER>"}, "freq", 50);
    instrument = withbyte(instrument, {"<ADD_SYNTH_PARAMETERS>", "<AMPLITUDE_ENVELOPE>"}, "D_dt", 100);
    ASSERT_FALSE(instrument.empty());
    const std::string path = folder + "/sound.mvi";
    ASSERT_TRUE(writefile(path, instrument));
    ASSERT_EQ(read({121, 94, 87}), (std::vector<int>{121, 94, 87}));
    host->clearHostCalls();

    choose(kInstrumentMenuX, "o", "Load:", "sound.mvi");
    EXPECT_EQ(read({121, 50, 27}), (std::vector<int>{121, 50, 27}));
    const std::string loaded = toldonceandsetsbackalike();
    // A set of 0 moves the filter.
    host->setParameter(1, 0.0f);
    EXPECT_FALSE(chunktext(*host) == loaded);
}
