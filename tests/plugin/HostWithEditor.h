#pragma once
// HostWithEditor: the fixture of the window tests that drive the real
// library as a host runs it: an effect made, opened and resumed through the
// project's host, and a driver for the windows its editor opens. The test's
// thread is the host's; the plug-in's GUI thread draws what the driver sees.

#include "tools/VstHost.h"

#include <gtest/gtest.h>

#include "WindowDriver.h"

#include <chrono>
#include <memory>
#include <string>

// The main window's title.
extern const char kMainTitle[];

// A picture of `w` in $MRV_WINDOW_SHOTS as `name`.ppm, when that names a
// folder (for a person to look at; nothing reads it back).
void shot(const WindowDriver& driver, Window w, const std::string& name);

class HostWithEditor : public ::testing::Test {
  protected:
    // Skips without a display; a subclass goes on only when this returned
    // without a skip or a failure.
    void SetUp() override;
    void TearDown() override;
    bool ready() const { return !IsSkipped() && !HasFatalFailure(); }

    // Opens the editor in the driver's host window and waits for the main
    // window, then `settle` for its first drawing (events sent earlier still
    // count, but pixels read then would not).
    Window openeditor(std::chrono::milliseconds settle = std::chrono::milliseconds(300));

    WindowDriver driver;
    std::unique_ptr<mrv::host::VstHost> host;
};
