// The roads from the plug-in's own windows back to the host: the real
// library under the project's host, its windows driven through the X server
// as a person's mouse and keyboard drive them, and the host's callback log
// telling what reached it.

#include "tools/PluginModule.h"
#include "tools/VstHost.h"

#include <gtest/gtest.h>

#include "WindowDriver.h"
#include "tests/plugin/HostWithEditor.h"
#include "tests/plugin/PluginLibrary.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace mrv::host;
using mrv::vst::HostOpcode;
using std::chrono::milliseconds;

namespace {

using mrvtest::chunktext;
using mrvtest::plugin;

// The whole state with one learn item: part 0's volume, not bound to a MIDI
// controller, so that moving its knob is the host's to record.
std::string withlearnedpartvolume(const std::string& state)
{
    return mrvtest::withtable(state, {{"Vol p0", 0, -1, -1, 1}});
}

// An effect as a host runs it, with its editor open and the main window up.
class HostLinks : public HostWithEditor {
  protected:
    Window openeditor() { return HostWithEditor::openeditor(milliseconds(200)); }

    int count(HostOpcode opcode) const { return host->countCalls(opcode); }
    bool waitcount(HostOpcode opcode, int n, milliseconds limit = milliseconds(3000)) const
    {
        return WindowDriver::within(limit, [&] { return count(opcode) >= n; });
    }
};

// --- the knob gesture

// Part 0's volume knob in the advanced main window (30 x 30 at 12, 154).
constexpr int kVolumeX = 27;
constexpr int kVolumeY = 169;

class KnobGesture : public HostLinks {
  protected:
    void SetUp() override
    {
        HostLinks::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const std::string state = withlearnedpartvolume(chunktext(*host));
        ASSERT_EQ(host->setChunk(state.c_str(), state.size() + 1), 1);
        ASSERT_EQ(host->parameterName(0).text, "Vol p0");
        main = openeditor();
        ASSERT_NE(main, 0u);
        host->clearHostCalls();
    }

    // Presses the knob and drags it up in steps; the release is left to the
    // caller.
    void pressanddrag()
    {
        driver.press(main, kVolumeX, kVolumeY);
        for (int step = 1; step <= 4; ++step)
            driver.motion(main, kVolumeX, kVolumeY - 6 * step);
    }

    // The edit calls of the log, in order, as (opcode, index).
    std::vector<std::pair<HostOpcode, int>> editcalls() const
    {
        std::vector<std::pair<HostOpcode, int>> calls;
        for (const HostCall& c : host->hostCalls())
            if (c.opcode == HostOpcode::beginEdit || c.opcode == HostOpcode::endEdit ||
                c.opcode == HostOpcode::automate)
                calls.emplace_back(c.opcode, c.index);
        return calls;
    }

    Window main = 0;
};

TEST_F(KnobGesture, EachDragOfALearnedKnobBeginsAutomatesAndEndsOnceAtTheHost)
{
    for (int gesture = 1; gesture <= 2; ++gesture) {
        SCOPED_TRACE(gesture);
        pressanddrag();
        ASSERT_TRUE(waitcount(HostOpcode::beginEdit, gesture)) << "the drag did not reach the learn table";
        if (gesture == 1)
            shot(driver, main, "knob-drag");
        driver.release(main, kVolumeX, kVolumeY - 24);
        EXPECT_TRUE(waitcount(HostOpcode::endEdit, gesture)) << "the release ended no gesture at the host";
        // Nothing else arrives for the same gesture.
        std::this_thread::sleep_for(milliseconds(100));
        EXPECT_EQ(count(HostOpcode::beginEdit), gesture);
        EXPECT_EQ(count(HostOpcode::endEdit), gesture);
    }
    // begin, automates, end; twice; all for parameter 0.
    const auto calls = editcalls();
    ASSERT_FALSE(calls.empty());
    int open = 0, automates = 0;
    for (const auto& [opcode, index] : calls) {
        EXPECT_EQ(index, 0);
        if (opcode == HostOpcode::beginEdit) {
            EXPECT_EQ(open, 0) << "a gesture began inside another";
            open = 1;
        } else if (opcode == HostOpcode::endEdit) {
            EXPECT_EQ(open, 1) << "an end without a begin";
            open = 0;
        } else {
            EXPECT_EQ(open, 1) << "an automate outside a gesture";
            ++automates;
        }
    }
    EXPECT_EQ(open, 0);
    EXPECT_GE(automates, 2);
}

TEST_F(KnobGesture, ClosingTheWindowsMidGestureEndsItOnce)
{
    pressanddrag();
    ASSERT_TRUE(waitcount(HostOpcode::beginEdit, 1));
    host->editorClose();
    EXPECT_EQ(driver.waitfor(kMainTitle, false), 0u) << "the main window stayed";
    EXPECT_EQ(count(HostOpcode::endEdit), 1) << "the closed windows left the gesture open";
    // The button comes up after the window went: nothing more.
    driver.release(main, kVolumeX, kVolumeY - 24);
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(count(HostOpcode::beginEdit), 1);
    EXPECT_EQ(count(HostOpcode::endEdit), 1);

    // Windows built again end their own gestures.
    main = openeditor();
    ASSERT_NE(main, 0u);
    pressanddrag();
    ASSERT_TRUE(waitcount(HostOpcode::beginEdit, 2));
    driver.release(main, kVolumeX, kVolumeY - 24);
    EXPECT_TRUE(waitcount(HostOpcode::endEdit, 2));
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(count(HostOpcode::beginEdit), 2);
    EXPECT_EQ(count(HostOpcode::endEdit), 2);
}

// --- the virtual keyboard window

const char kKeyboardTitle[] = "Virtual Keyboard - Morvantelis";
// The main window's "vK" button, and in the keyboard window the "MIDI Ch."
// choice and the lower faces of the leftmost key and of key 36, which "q"
// plays (the upper typing row starts at octave 3).
constexpr int kVkButtonX = 222, kVkButtonY = 81;
constexpr int kChannelChoiceX = 380, kChannelChoiceY = 101;
constexpr int kFirstKeyX = 12, kKeyFaceY = 75;
constexpr int kKeyQX = 5 + 21 * 14 + 7;
// A pressed key's face: the toolkit's colour 216.
constexpr unsigned long kPressedFace = 0x0000FF;

// The host renders nothing while the windows are up: the level meters read
// what the audio thread writes, which is not this test's business. The
// pressed keys show on the keys' faces.
class VirtualKeyboard : public HostLinks {
  protected:
    void SetUp() override
    {
        HostLinks::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const Window main = openeditor();
        ASSERT_NE(main, 0u);
        driver.click(main, kVkButtonX, kVkButtonY);
        keyboard = driver.waitfor(kKeyboardTitle);
        ASSERT_NE(keyboard, 0u) << "the vK button showed no keyboard window";
        std::this_thread::sleep_for(milliseconds(200));
    }

    // Waits up to 2 s for the key face at x to show pressed (or not).
    bool keyshows(int x, bool pressed) const
    {
        return WindowDriver::within(milliseconds(2000), [&] {
            return (driver.pixel(keyboard, x, kKeyFaceY) == kPressedFace) == pressed;
        });
    }

    Window keyboard = 0;
};

TEST_F(VirtualKeyboard, APressOnTheKeysTakesTheKeyboardBackFromTheChannelChoice)
{
    // Open the channel choice and cancel it: it keeps the keyboard focus.
    driver.click(keyboard, kChannelChoiceX, kChannelChoiceY);
    std::this_thread::sleep_for(milliseconds(200));
    if (const char* folder = std::getenv("MRV_WINDOW_SHOTS"))
        driver.screenshot(DefaultRootWindow(driver.display()),
                          std::string(folder) + "/channel-choice-open.ppm");
    driver.key(keyboard, XK_Escape);
    std::this_thread::sleep_for(milliseconds(200));

    // A click on a key plays it...
    driver.press(keyboard, kFirstKeyX, kKeyFaceY);
    EXPECT_TRUE(keyshows(kFirstKeyX, true)) << "the clicked key did not go down";
    driver.release(keyboard, kFirstKeyX, kKeyFaceY);
    EXPECT_TRUE(keyshows(kFirstKeyX, false)) << "the clicked key did not come up";

    // ...and the typed keys play again.
    driver.keydown(keyboard, XK_q);
    EXPECT_TRUE(keyshows(kKeyQX, true)) << "a typed key played nothing after the click on the keys";
    shot(driver, keyboard, "virtual-keyboard-typed");
    driver.keyup(keyboard, XK_q);
    EXPECT_TRUE(keyshows(kKeyQX, false)) << "the typed key did not come up";
}

// --- the bank window

// The part editor's instrument-name button in the main window (a left click
// shows the bank window); in the bank window the mode buttons, "New Bank..."
// and the slot buttons (five columns of 32, 155 x 15 each).
constexpr int kNameButtonX = 186, kNameButtonY = 131;
constexpr int kWriteX = 44, kReadX = 112, kClearX = 180, kSwapX = 248, kModeY = 515;
constexpr int kNewBankX = 329, kNewBankY = 515;
constexpr int slotx(int slot)
{
    return 5 + (slot / 32) * 155 + 70;
}
constexpr int sloty(int slot)
{
    return 5 + (slot % 32) * 15 + 7;
}

class BankWindow : public HostLinks {
  protected:
    void SetUp() override
    {
        HostLinks::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        main = openeditor();
        ASSERT_NE(main, 0u);
        showbankwindow();
        ASSERT_NE(bank, 0u) << "the instrument-name button showed no bank window";
    }

    void TearDown() override
    {
        // A dialog left open by a failed step is cancelled, so that the
        // windows can go.
        if (driver.ok())
            if (const Window d = driver.find(isdialog()))
                driver.key(d, XK_Escape);
        HostLinks::TearDown();
        std::error_code ignored;
        if (!bankfolder.empty())
            std::filesystem::remove_all(bankfolder, ignored);
    }

    void showbankwindow()
    {
        driver.click(main, kNameButtonX, kNameButtonY);
        bank = driver.waitfor([](Window, const std::string&, int w, int h) { return isbankwindow(w, h); });
        std::this_thread::sleep_for(milliseconds(100));
    }

    // The toolkit's message dialog (a question or a text prompt): none of
    // the plug-in's other windows and not the host's.
    WindowDriver::Match isdialog() const
    {
        return [this](Window w, const std::string& title, int width, int height) {
            return w != driver.hostwindow() && title != kMainTitle && !isbankwindow(width, height) &&
                   width >= 200 && height >= 60 && height < 400;
        };
    }
    Window dialog(bool present = true) const { return driver.waitfor(isdialog(), present); }
    static bool isbankwindow(int width, int height) { return width == 785 && height == 575; }

    // Answers the dialog that the last click opened: types `text` (for a
    // prompt) and presses Return, which takes the text or answers "Yes".
    void answer(const std::string& text = "")
    {
        const Window d = dialog();
        ASSERT_NE(d, 0u) << "no dialog came up";
        shot(driver, d, "bank-dialog");
        driver.type(d, text);
        driver.key(d, XK_Return);
        EXPECT_EQ(dialog(false), 0u) << "the dialog stayed";
    }

    // One click of the window gives exactly one display update.
    void expectoneupdate(const char* action)
    {
        SCOPED_TRACE(action);
        EXPECT_TRUE(waitcount(HostOpcode::updateDisplay, updates + 1)) << "no display update";
        std::this_thread::sleep_for(milliseconds(100));
        EXPECT_EQ(count(HostOpcode::updateDisplay), updates + 1);
        updates = count(HostOpcode::updateDisplay);
    }

    Window main = 0;
    Window bank = 0;
    int updates = 0;
    std::filesystem::path bankfolder;
};

TEST_F(BankWindow, EveryActionOnASlotAsksTheHostToUpdateItsDisplay)
{
    // A bank of our own, made through the window in the first bank root
    // (the library's own folder, as the test's configuration names it).
    const std::string name = "linkstest" + std::to_string(::getpid());
    driver.click(bank, kNewBankX, kNewBankY);
    answer(name);
    bankfolder = std::filesystem::path(mrvtest::libraryfolder()) / "banks" / name;
    ASSERT_TRUE(std::filesystem::is_directory(bankfolder)) << bankfolder;
    // Making a bank loads no instrument: the host is not asked.
    std::this_thread::sleep_for(milliseconds(100));
    host->clearHostCalls();
    updates = 0;

    driver.click(bank, kWriteX, kModeY);
    driver.click(bank, slotx(0), sloty(0));
    expectoneupdate("WRITE into an empty slot");
    shot(driver, bank, "bank-written");

    driver.click(bank, kSwapX, kModeY);
    driver.click(bank, slotx(0), sloty(0));
    expectoneupdate("SWAP: choosing the first slot");
    driver.click(bank, slotx(1), sloty(1));
    expectoneupdate("SWAP: exchanging it with the second");

    driver.click(bank, kReadX, kModeY);
    driver.click(bank, slotx(1), sloty(1), Button3);
    answer("x");
    expectoneupdate("rename");
    shot(driver, bank, "bank-renamed");

    driver.click(bank, slotx(1), sloty(1));
    expectoneupdate("READ");
    // The window may close itself after a load ("auto close").
    if (!driver.find([](Window, const std::string&, int w, int h) { return isbankwindow(w, h); }))
        showbankwindow();

    driver.click(bank, kClearX, kModeY);
    driver.click(bank, slotx(1), sloty(1));
    answer();
    expectoneupdate("CLEAR");
    shot(driver, bank, "bank-cleared");
}

} // namespace
