/*
 * Brings the hosted effect up before each window test and takes it down afterwards, closing the
 * editor before the effect.
 */
#include "tests/plugin/HostWithEditor.h"

#include "tests/plugin/PluginLibrary.h"

#include <cstdlib>
#include <thread>

const char kMainTitle[] = "Morvantelis";

void shot(const WindowDriver& driver, Window w, const std::string& name)
{
    if (const char* folder = std::getenv("MRV_WINDOW_SHOTS"))
        driver.screenshot(w, std::string(folder) + "/" + name + ".ppm");
}

void HostWithEditor::SetUp()
{
    if (!driver.ok())
        GTEST_SKIP() << "no X display";
    host = std::make_unique<mrv::host::VstHost>(mrvtest::plugin());
    std::string error;
    ASSERT_TRUE(host->instantiate(error)) << error;
    host->open();
    host->resume();
}

void HostWithEditor::TearDown()
{
    // The test framework runs this even after a skipped SetUp, when no host was made.
    if (!host)
        return;
    host->editorClose();
    host->close();
    host.reset();
}

Window HostWithEditor::openeditor(std::chrono::milliseconds settle)
{
    // ASSERT macros need a void function, so failures here are only recorded; callers must check
    // for a returned 0.
    EXPECT_EQ(host->editorOpen(reinterpret_cast<void*>(driver.hostwindow())), 1);
    const Window main = driver.waitfor(kMainTitle);
    EXPECT_NE(main, 0u) << "the main window was not shown";
    std::this_thread::sleep_for(settle);
    return main;
}
