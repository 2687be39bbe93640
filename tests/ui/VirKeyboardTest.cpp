/*
 * Checks the virtual keyboard window: its octave, channel, velocity and controller widgets, and
 * the VirKeys widget inside it that holds the pressed keys. Tests run widget callbacks directly
 * and look either at the fields of VirKeys or at the parts of a real Master that the messages
 * reach. Controls that change which note or channel a key stands for, and closing the window, must
 * first release what is held, as a later release would otherwise go to a different note.
 */
#include "ui/VirKeyboard.h"

#include "UiTestDisplay.h"
#include "engine/core/Master.h"
#include "engine/core/Part.h"
#include "ui/VirKeys.h"
#include "ui/WidgetPDial.h"
#include "ui/toolkit/OnTopWindow.h"

#include <gtest/gtest.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Roller.H>
#include <FL/Fl_Value_Slider.H>

#include <functional>
#include <memory>

namespace {

class VirKeyboardTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        master = std::make_unique<Master>();
        ui = std::make_unique<VirKeyboard>(master.get());
    }
    // The window was given a plain pointer to the master, so it has to go first.
    void TearDown() override
    {
        ui.reset();
        master.reset();
    }
    // Holds two keys, one by the mouse and one typed.
    void hold()
    {
        ui->virkeys->presskey(0, 0, VirKeys::kMouse);
        ui->virkeys->presskey(4, 0, VirKeys::kKeyboard);
    }
    // Counts keys in any state but up, whether the mouse or a typed key holds them.
    int held() const
    {
        int n = 0;
        for (int p : ui->virkeys->pressed)
            n += p != VirKeys::kUp;
        return n;
    }
    Controller& controller(int part = 0) { return master->part[part]->controller; }

    std::unique_ptr<Master> master;
    std::unique_ptr<VirKeyboard> ui;
};

TEST_F(VirKeyboardTest, StartsWithTheKeyboardsDefaults)
{
    EXPECT_EQ(ui->midictl, 74);
    EXPECT_STREQ(ui->controllerchoice->text(), "74: Filter Freq.");
    EXPECT_EQ(ui->upperoctave->value(), 3);
    EXPECT_EQ(ui->loweroctave->value(), 2);
    EXPECT_EQ(ui->octavecounter->value(), 2);
    EXPECT_EQ(ui->velocityslider->value(), 100);
    EXPECT_EQ(ui->controllerslider->value(), 64);
    // An FLTK menu's size includes its closing empty item, so 17 means sixteen channels. Items
    // count from 0, which puts "Drum10" at index 9.
    EXPECT_EQ(ui->partrcv->size(), 17);
    EXPECT_STREQ(ui->partrcv->menu()[0].label(), "Chn1");
    EXPECT_STREQ(ui->partrcv->menu()[9].label(), "Drum10");
    EXPECT_STREQ(ui->partrcv->menu()[15].label(), "Chn16");
}

TEST_F(VirKeyboardTest, ControlsThatMoveNotesReleaseHeldKeysFirst)
{
    // The lambdas capture by reference, so the field is read after the control was used and not
    // when the table is made. The cases share one keyboard and run in order.
    struct Case {
        const char* what;
        std::function<void()> use;
        std::function<int()> field;
        int expected;
    } cases[] = {
        {"qwer octave",
         [&] {
             ui->upperoctave->value(4);
             ui->upperoctave->do_callback();
         },
         [&] { return ui->virkeys->keyoct1; }, 4},
        {"zxcv octave",
         [&] {
             ui->loweroctave->value(0);
             ui->loweroctave->do_callback();
         },
         [&] { return ui->virkeys->keyoct2; }, 0},
        {"MIDI octave",
         [&] {
             ui->octavecounter->value(5);
             ui->octavecounter->do_callback();
         },
         [&] { return ui->virkeys->midioct; }, 5},
        {"MIDI channel",
         [&] {
             ui->partrcv->value(9);
             ui->partrcv->do_callback();
         },
         [&] { return ui->virkeys->midich; }, 9},
        {"Close",
         [&] {
             // The window is shown first; otherwise the check that it is hidden afterwards would
             // pass without the callback doing anything.
             ui->show();
             ui->closebutton->do_callback();
         },
         [&] { return ui->virkeyboardwindow->shown() ? 1 : 0; }, 0},
        {"window manager close",
         [&] {
             ui->show();
             ui->virkeyboardwindow->do_callback();
         },
         [&] { return ui->virkeyboardwindow->shown() ? 1 : 0; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Keys are pressed anew for each case because the one before released them. The count of 2
        // is asserted, so that a later 0 really means a release.
        hold();
        ASSERT_EQ(held(), 2);
        c.use();
        EXPECT_EQ(held(), 0);
        EXPECT_EQ(c.field(), c.expected);
    }
}

TEST_F(VirKeyboardTest, VelocityAndRandomnessSetTheKeyboard)
{
    hold();
    ui->velocityslider->value(20);
    ui->velocityslider->do_callback();
    EXPECT_EQ(ui->virkeys->midivel, 20);
    ui->randomnessknob->value(127);
    ui->randomnessknob->do_callback();
    EXPECT_EQ(ui->virkeys->rndvelocity, 127);
    // These controls affect keys pressed later, so sounding notes may stay; releaseall() then lets
    // go of mouse and typed keys alike.
    EXPECT_EQ(held(), 2); // neither moves notes
    ui->releaseall();
    EXPECT_EQ(held(), 0);
}

TEST_F(VirKeyboardTest, ControllerAndPitchWheelReachTheChannelsParts)
{
    // Channels count from 0 here, so 2 is the third one. Part 1 listens there and the keyboard
    // sends there, while part 0 is on another channel and must not pick up the controller value.
    master->setpartenabled(1, 1);
    master->part[1]->rcv_chn = 2;
    ui->partrcv->value(2);
    ui->partrcv->do_callback();

    ui->controllerchoice->value(0); // "01: Mod.Wheel"
    ui->controllerchoice->do_callback();
    EXPECT_EQ(ui->midictl, 1);
    ui->controllerslider->value(100);
    ui->controllerslider->do_callback();
    EXPECT_EQ(controller(1).mod_wheel_data, 100);
    EXPECT_NE(controller(0).mod_wheel_data, 100);

    // The roller runs opposite to the wheel: -4096 on the widget arrives at the part as +4096.
    ui->pitchwheelroller->value(-4096);
    ui->pitchwheelroller->do_callback();
    EXPECT_EQ(controller(1).pitchwheel_data, 4096);
    // Reset has to do both: centre the roller and send the centred value to the part.
    ui->resetbutton->do_callback();
    EXPECT_EQ(ui->pitchwheelroller->value(), 0);
    EXPECT_EQ(controller(1).pitchwheel_data, 0);
}

TEST_F(VirKeyboardTest, ClickedKeysPlayTheMaster)
{
    // A click on the keyboard's first C plays part 0 (channel 1), note 24.
    VirKeys* keys = ui->virkeys;
    // Three pixels in and 70 down is the white zone of key 0. The note is the key plus twelve per
    // MIDI octave: 0 + 2 * 12 = 24. The event goes straight to handle(), so the window need not be
    // shown.
    uitestmouse(keys->x() + 3, keys->y() + 70, 0, 1);
    keys->handle(FL_PUSH);
    EXPECT_EQ(master->part[0]->lastkey, 24);
    uitestmouse(keys->x() + 3, keys->y() + 70, 0, 1);
    keys->handle(FL_RELEASE);
    EXPECT_EQ(held(), 0);
}

} // namespace
