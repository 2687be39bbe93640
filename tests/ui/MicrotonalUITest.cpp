/*
 * Drives the scale editor's widgets against a Microtonal object, without a Master behind it. Most
 * tests set a widget's value and then call do_callback() by hand, because value() alone runs no
 * callback in FLTK, and compare the tuning's fields or the other widgets. The import tests go the
 * other way, from a temporary file through the tuning into the controls. Messages and file choices
 * pass through static function pointers, which the fixture replaces before it builds the editor
 * and restores after destroying it; the file-level variables behind them are emptied before each
 * test.
 */
#include "ui/MicrotonalUI.h"

#include "UiTestDisplay.h"
#include "engine/core/Microtonal.h"
#include "ui/toolkit/OnTopWindow.h"

#include <gtest/gtest.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Multiline_Input.H>
#include <FL/Fl_Value_Input.H>
#include <FL/Fl_Value_Output.H>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> alerts;
std::string chosen;
// One entry for each time the chooser was opened: title and pattern joined by a space, as in
// "Open: (*.scl)".
std::vector<std::string> asked;
void recordalert(const char* text)
{
    alerts.emplace_back(text);
}
// The request is recorded even when the answer is a cancel, which an empty `chosen` stands for.
// The pointer returned leads into that string and holds until it is changed.
const char* scriptedchooser(const char* title, const char* pattern)
{
    asked.push_back(std::string(title) + " " + pattern);
    return chosen.empty() ? nullptr : chosen.c_str();
}

class MicrotonalUITest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        alerts.clear();
        asked.clear();
        chosen.clear();
        MicrotonalUI::alert = recordalert;
        MicrotonalUI::choosefile = scriptedchooser;
        build();
    }
    void TearDown() override
    {
        // The editor was built on a pointer to `tuning`, so it is destroyed here, while the
        // fixture's members still exist.
        ui.reset();
        MicrotonalUI::alert = MicrotonalUI::toolkitalert;
        MicrotonalUI::choosefile = MicrotonalUI::toolkitchooser;
        for (const std::string& f : files)
            unlink(f.c_str());
    }
    void build() { ui = std::make_unique<MicrotonalUI>(&tuning); }
    // mkstemp() needs its six X at the very end of the name, so the suffix cannot be part of the
    // pattern. The unique name is taken, its empty file removed, and the real file written under
    // that name plus the suffix. The stream closes within its statement, so the text is complete
    // when the path is returned; TearDown deletes the file.
    std::string tempfile(const char* suffix, const std::string& text)
    {
        char pattern[] = "/tmp/mrv-scales-XXXXXX";
        const int fd = mkstemp(pattern);
        close(fd);
        unlink(pattern);
        const std::string path = std::string(pattern) + suffix;
        std::ofstream(path) << text;
        files.push_back(path);
        return path;
    }
    // Acts like a click: in FLTK, setting the value does not run the callback, so it is called
    // explicitly.
    void check(Fl_Check_Button* b, int v)
    {
        b->value(v);
        b->do_callback();
    }

    Microtonal tuning;
    std::unique_ptr<MicrotonalUI> ui;
    std::vector<std::string> files;
};

TEST_F(MicrotonalUITest, DefaultTuningShowsTwelveDegreesWithTheSettingsInactive)
{
    EXPECT_FALSE(ui->settingsgroup->active());
    EXPECT_FALSE(ui->mappinggroup->active());
    EXPECT_FALSE(ui->centercounter->active());
    // Eleven lines from 100.000000 to 1100.000000 and the closing "2/1" make the twelve degrees;
    // the last line has no line break after it.
    std::string expected;
    for (int c = 100; c <= 1100; c += 100)
        expected += std::to_string(c) + ".000000\n";
    expected += "2/1";
    EXPECT_EQ(std::string(ui->tuningsinput->value()), expected);
    EXPECT_EQ(ui->octavesizeoutput->value(), 12);
    EXPECT_EQ(ui->shiftcounter->value(), 0);
    EXPECT_EQ(ui->anotecounter->textcolor(), static_cast<Fl_Color>(MicrotonalUI::kMappedColour));
}

// Each switch governs its own controls: enable the settings group, mapping the mapping group,
// invert the centre counter.
TEST_F(MicrotonalUITest, SwitchesWriteAndActivateTheirControls)
{
    check(ui->enablecheck, 1);
    EXPECT_EQ(tuning.enabled, 1);
    EXPECT_TRUE(ui->settingsgroup->active());
    check(ui->mappingcheck, 1);
    EXPECT_EQ(tuning.mapping_enabled, 1);
    EXPECT_TRUE(ui->mappinggroup->active());
    check(ui->mappingcheck, 0);
    EXPECT_FALSE(ui->mappinggroup->active());
    EXPECT_TRUE(ui->mappingcheck->active()); // it can be switched on again
    check(ui->invertcheck, 1);
    EXPECT_EQ(tuning.invert_up_down, 1);
    EXPECT_TRUE(ui->centercounter->active());
    check(ui->enablecheck, 0);
    EXPECT_FALSE(ui->settingsgroup->active());
}

// The offset keeps the stored number positive: -63, 0 and 64 are stored as 1, 64 and 128.
TEST_F(MicrotonalUITest, ShiftCounterStoresItsValuePlus64)
{
    for (int v : {-63, 0, 64}) {
        SCOPED_TRACE(v);
        ui->shiftcounter->value(v);
        ui->shiftcounter->do_callback();
        EXPECT_EQ(tuning.scale_shift, v + 64);
    }
}

TEST_F(MicrotonalUITest, TextFieldsKeepTheirCapacity)
{
    const std::string longname(300, 'n');
    ui->nameinput->value(longname.c_str());
    ui->nameinput->do_callback();
    // One byte of the capacity is left for the terminating zero.
    EXPECT_EQ(std::string(tuning.name), longname.substr(0, Microtonal::kNameLength - 1));
    ui->commentinput->value("Just");
    ui->commentinput->do_callback();
    EXPECT_STREQ(tuning.comment, "Just");
}

// A text longer than its field ends on a whole character: a cut inside a
// two-byte letter left a stray lead byte that the next save wrote as a
// Latin-1 letter.
TEST_F(MicrotonalUITest, TextFieldsCutLongTextsAtACharacterStart)
{
    std::string accented;
    for (int i = 0; i < 200; ++i)
        accented += "\xC3\xA9"; // e acute
    // Dividing and multiplying by 2 rounds down to whole two-byte letters. A capacity of 120, for
    // instance, would leave 119 bytes for text, and 118 of them would be used.
    const size_t whole = (Microtonal::kNameLength - 1) / 2 * 2;
    for (Fl_Input* input : {ui->nameinput, ui->commentinput}) {
        SCOPED_TRACE(input == ui->nameinput ? "name" : "comment");
        input->value(accented.c_str());
        input->do_callback();
    }
    EXPECT_EQ(std::string(tuning.name), accented.substr(0, whole));
    EXPECT_EQ(std::string(tuning.comment), accented.substr(0, whole));
}

// The two texts are parsed independently, so a faulty scale text is reported and leaves the
// degrees alone while the mapping still takes effect. The failing cases come first, when the scale
// still has its default twelve degrees; the last one replaces them with four.
TEST_F(MicrotonalUITest, RetuneParsesBothTextsAndReportsScaleErrors)
{
    check(ui->enablecheck, 1);
    struct Case {
        const char* text;
        const char* alert;
        int size; // degrees afterwards
    } cases[] = {
        {"", "Parse Error: The input is empty.", 12},
        {"100.0\na/b\n2/1",
         "Parse Error: The input may contain only numbers (like 232.59)\n or divisions (like 121/64).", 12},
        {"200.0\n400.0\n3/2\n2/1", nullptr, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        alerts.clear();
        ui->tuningsinput->value(c.text);
        // Two lines, hence the map size of 2 in every case, including those with an alert.
        ui->mappinginput->value("0\n1");
        ui->retunebutton->do_callback();
        if (c.alert) {
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_EQ(alerts[0], c.alert);
        } else {
            EXPECT_TRUE(alerts.empty());
        }
        EXPECT_EQ(tuning.octave_size, c.size);
        EXPECT_EQ(ui->octavesizeoutput->value(), c.size);
        // The mapping is applied all the same.
        EXPECT_EQ(tuning.map_size, 2);
        EXPECT_EQ(ui->mapsizeoutput->value(), 2);
    }
}

// With middle note 60 the three mapping lines fall on keys 60, 61 and 62. The "x" leaves 61
// without a degree, so it is red as reference key, while 60 is not.
TEST_F(MicrotonalUITest, AnUnmappedReferenceKeyIsDrawnRed)
{
    check(ui->enablecheck, 1);
    check(ui->mappingcheck, 1);
    ui->middlenotecounter->value(60);
    ui->middlenotecounter->do_callback();
    EXPECT_EQ(tuning.middle_note, 60);
    ui->mappinginput->value("0\nx\n2");
    struct Case {
        int note;
        int colour;
    } cases[] = {{61, MicrotonalUI::kUnmappedColour}, {60, MicrotonalUI::kMappedColour}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        // The counter's own callback is not run; Retune has to pick up the value and store it as
        // a_note.
        ui->anotecounter->value(c.note);
        ui->retunebutton->do_callback();
        EXPECT_EQ(tuning.a_note, c.note);
        EXPECT_EQ(ui->anotecounter->textcolor(), static_cast<Fl_Color>(c.colour));
    }
}

TEST_F(MicrotonalUITest, ImportsFillTheControls)
{
    check(ui->enablecheck, 1);
    // Lines starting with "!" are comments in a Scala file. The first other line is the
    // description, which fills both name and comment; then come the number of notes and the notes.
    chosen = tempfile(".scl",
                      "! five.scl\n!\nFive notes of a test\n 5\n!\n 200.0\n 400.0\n 700.0\n 900.0\n 2/1\n");
    ui->importsclbutton->do_callback();
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(asked.back(), "Open: (*.scl)");
    EXPECT_STREQ(ui->nameinput->value(), "Five notes of a test");
    EXPECT_STREQ(ui->commentinput->value(), "Five notes of a test");
    // The cursor is at the start, so a long name shows its beginning rather than its end.
    EXPECT_EQ(ui->nameinput->position(), 0);
    EXPECT_EQ(std::string(ui->tuningsinput->value()), "200.000000\n400.000000\n700.000000\n900.000000\n2/1");

    // After the comment the values are map size 3, first key 10, last key 100, middle key 62,
    // reference key 69, its frequency 432, the octave degree 3, and then the three mapping
    // entries.
    chosen = tempfile(".kbm", "! map.kbm\n3\n10\n100\n62\n69\n432.0\n3\n0\nx\n2\n");
    ui->importkbmbutton->do_callback();
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(std::string(ui->mappinginput->value()), "0\nx\n2");
    EXPECT_EQ(ui->mapsizeoutput->value(), 3);
    EXPECT_EQ(ui->firstnotecounter->value(), 10);
    EXPECT_EQ(ui->lastnotecounter->value(), 100);
    EXPECT_EQ(ui->middlenotecounter->value(), 62);
    EXPECT_EQ(ui->anotecounter->value(), 69);
    EXPECT_NEAR(ui->afreqinput->value(), 432.0, 1e-3);
    // The import switches the mapping on by itself; nothing in this test ticked the box.
    EXPECT_TRUE(ui->mappingcheck->value());
    EXPECT_TRUE(ui->mappinggroup->active());
}

// Here the enable box is never ticked. The five imported degrees are then followed by seven line
// breaks, which brings the text to twelve lines.
TEST_F(MicrotonalUITest, WithMicrotonalModeOffTheScaleTextStaysTwelveLines)
{
    chosen = tempfile(".scl", "! five.scl\n!\nFive\n 5\n!\n 200.0\n 400.0\n 700.0\n 900.0\n 2/1\n");
    ui->importsclbutton->do_callback();
    EXPECT_EQ(std::string(ui->tuningsinput->value()),
              "200.000000\n400.000000\n700.000000\n900.000000\n2/1" + std::string(7, '\n'));
}

TEST_F(MicrotonalUITest, FailedAndCancelledImportsChangeNothingShown)
{
    const std::string before = ui->tuningsinput->value();
    // `chosen` is still empty, so the chooser returns null; a cancel must pass without a message.
    ui->importsclbutton->do_callback(); // cancelled
    EXPECT_TRUE(alerts.empty());
    chosen = "/nonexistent/scale.scl";
    ui->importsclbutton->do_callback();
    ui->importkbmbutton->do_callback();
    // One message from each of the two failed imports. Stopping here when the count is wrong keeps
    // the next line from reading past the list.
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0], "Error: Could not load the file.");
    EXPECT_EQ(std::string(ui->tuningsinput->value()), before);
}

} // namespace
