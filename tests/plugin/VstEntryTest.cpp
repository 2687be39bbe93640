// The library's own folder as the entry finds it: the real library loaded by
// the project's host program, from working folders other than the library's,
// by the relative paths a host may use.

#include "engine/core/XMLwrapper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A folder of the test's own holding lib/ (a link to the built library) and
// the working folders the host is started from.
class LibraryFolder : public ::testing::Test {
  protected:
    void SetUp() override
    {
        std::string pattern = ::testing::TempDir() + "mrv-entry-XXXXXX";
        ASSERT_NE(::mkdtemp(&pattern[0]), nullptr);
        // The folder as the library will name it: with every link resolved.
        base = fs::canonical(pattern);
        lib = base / "lib";
        fs::create_directories(lib);
        fs::create_symlink(MRV_PLUGIN_LIBRARY, lib / "morvantelis_vst.so");
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }

    // Runs the host from `workdir` with the library at `relative` (as seen
    // from there); the user's folders are the test's own, never the home.
    int play(const fs::path& workdir, const std::string& relative) const
    {
        fs::create_directories(workdir);
        const std::string command = "cd '" + workdir.string() + "' && XDG_DATA_HOME='" +
                                    (base / "data").string() + "' XDG_CONFIG_HOME='" +
                                    (base / "config").string() + "' '" + MRV_HOST_PROGRAM + "' --plugin '" +
                                    relative + "' --out out.wav --duration 0.1 --quiet 2>/dev/null";
        return std::system(command.c_str());
    }

    // Root entry `id` of the list `branch` in the library's configuration
    // file; "-" when it is absent.
    std::string root(const char* branch, const char* key, int id) const
    {
        XMLwrapper xml;
        if (xml.loadfile((lib / "morvantelis.cfg").c_str()) < 0 || !xml.enter("CONFIGURATION"))
            return "no configuration";
        if (!xml.enterid(branch, id))
            return "-";
        char text[4000] = {};
        xml.getstring(key, text, sizeof text);
        return text;
    }

    fs::path base;
    fs::path lib;
};

TEST_F(LibraryFolder, RootsWrittenAfterARelativeLoadNameTheLibrarysFolder)
{
    struct Load {
        const char* workdir;
        const char* relative;
    };
    // The first load writes the file; later ones from elsewhere keep it.
    const Load loads[] = {{"other", "../lib/morvantelis_vst.so"},
                          {"", "lib/morvantelis_vst.so"},
                          {"other/deeper", "../../lib/./morvantelis_vst.so"},
                          {"lib", "./morvantelis_vst.so"}};
    for (const Load& load : loads) {
        SCOPED_TRACE(std::string(load.workdir) + " " + load.relative);
        ASSERT_EQ(play(base / load.workdir, load.relative), 0);
        EXPECT_EQ(root("BANKROOT", "bank_root", 0), (lib / "banks").string());
        EXPECT_EQ(root("PRESETSROOT", "presets_root", 0), (lib / "presets").string());
        EXPECT_EQ(root("BANKROOT", "bank_root", 1), (base / "data/morvantelis/banks").string());
        EXPECT_EQ(root("PRESETSROOT", "presets_root", 1), (base / "data/morvantelis/presets").string());
    }
}

} // namespace
