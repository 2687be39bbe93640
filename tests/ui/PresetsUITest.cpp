/*
 * Checks copying and pasting of presets through the one shared presets window, using a parameter
 * object with a single number. The tests call copy() or paste() with a mouse button: the left one
 * opens a window whose buttons are then pressed, the others act on the clipboard at once. Saved
 * presets are real files in a temporary folder that the global configuration points to. Clipboard,
 * catalog and configuration pointer are global, so the fixture resets them before and after each
 * test.
 */
#include "ui/PresetsUI.h"

#include "UiTestDisplay.h"
#include "engine/core/Config.h"
#include "engine/core/XMLwrapper.h"
#include "engine/core/globals.h"
#include "engine/parameters/Presets.h"
#include "engine/parameters/PresetsCatalog.h"
#include "ui/toolkit/OnTopWindow.h"

#include <gtest/gtest.h>

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Select_Browser.H>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The smallest parameter object: one value, so each copy and paste shows.
class OneValue : public Presets {
  public:
    explicit OneValue(const char* type = "Ptestvalue")
    {
        setpresettype(type);
        setdefaults();
    }
    void writexml(XMLwrapper* xml) override { xml->putint("value", value); }
    void readxml(XMLwrapper* xml) override { value = xml->getint127("value", value); }
    void setdefaults() override { value = 0; }
    int value = 0;
};

// An editor that counts its refreshes.
struct CountingEditor : PresetsUI_ {
    void refresh() override { ++refreshes; }
    int refreshes = 0;
};

// Skips names that start with a dot, which includes "." and "..". A folder that cannot be opened
// gives an empty list. The order is whatever readdir delivers, so callers use the count or a lone
// entry.
std::vector<std::string> filesin(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                names.emplace_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

// A temporary preset folder as folder 0 of the configuration, a clean
// clipboard and the one presets window.
class PresetsUITest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/mrv-presetsui-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        config.presets_root[0] = new char[Config::stringsize];
        // The root is stored with a trailing slash, while folder itself has none.
        std::snprintf(config.presets_root[0], Config::stringsize, "%s/", folder.c_str());
        synth_config = &config;
        presets_catalog.clearclipboard();
        presets_catalog.clearpresets();
        windows_on_top = 0;
        ui = PresetsUI::acquire();
    }
    void TearDown() override
    {
        // Pairs with the acquire() in SetUp, and runs while the configuration is still in place.
        PresetsUI::release();
        synth_config = nullptr;
        presets_catalog.clearclipboard();
        presets_catalog.clearpresets();
        for (const std::string& name : filesin(folder))
            std::remove((folder + "/" + name).c_str());
        // rmdir removes only an empty folder, so the files had to be deleted first.
        rmdir(folder.c_str());
    }

    // Leaves the saved value in p, so a later copy of the same object starts from the last one
    // saved.
    void savepreset(OneValue& p, const char* name, int value)
    {
        p.value = value;
        ASSERT_TRUE(p.copy(name));
    }
    static void press(Fl_Button* button)
    {
        // do_callback() would run even on a greyed button, so a press a user could not make has to
        // be caught here.
        ASSERT_TRUE(button->active()) << button->label();
        button->do_callback();
    }

    Config config;
    std::string folder;
    PresetsUI* ui = nullptr;
};

} // namespace

// Neither window may open for these buttons. The target takes the value 77 from the clipboard, and
// the editor is refreshed once for each paste.
TEST_F(PresetsUITest, OtherButtonsUseTheClipboardWithoutAWindow)
{
    OneValue source, target;
    CountingEditor editor;
    source.value = 77;
    ui->copy(&source, FL_RIGHT_MOUSE);
    EXPECT_FALSE(ui->copywin->shown());
    EXPECT_FALSE(presets_catalog.clipboardempty());

    ui->paste(&target, &editor, FL_MIDDLE_MOUSE);
    EXPECT_FALSE(ui->pastewin->shown());
    EXPECT_EQ(target.value, 77);
    EXPECT_EQ(editor.refreshes, 1);

    // A clipboard of another type is the engine's to refuse; the editor is
    // refreshed all the same.
    OneValue other("Pothertype");
    other.value = 5;
    ui->paste(&other, &editor, FL_RIGHT_MOUSE);
    EXPECT_EQ(other.value, 5);
    EXPECT_EQ(editor.refreshes, 2);
}

// The two buttons exclude each other: an empty name enables the clipboard copy, and any other name
// enables saving as a preset. The type is shown without its leading letter, "Ptestvalue" as
// "testvalue".
TEST_F(PresetsUITest, CopyWindowSwitchesItsButtonsWithTheName)
{
    REQUIRE_DISPLAY();
    OneValue p;
    savepreset(p, "Bright", 10);
    ui->copy(&p, FL_LEFT_MOUSE);
    ASSERT_TRUE(ui->copywin->shown());
    EXPECT_STREQ(ui->copytypetext->label(), "testvalue");
    EXPECT_TRUE(ui->copybutton->active());
    EXPECT_FALSE(ui->copypbutton->active());
    ASSERT_EQ(ui->copybrowse->size(), 1);

    ui->presetname->value("Dark");
    ui->presetname->do_callback();
    EXPECT_TRUE(ui->copypbutton->active());
    EXPECT_FALSE(ui->copybutton->active());
    ui->presetname->value("");
    ui->presetname->do_callback();
    EXPECT_FALSE(ui->copypbutton->active());
    EXPECT_TRUE(ui->copybutton->active());

    // Choosing a listed preset takes its name, to overwrite it.
    ui->copybrowse->select(1);
    ui->copybrowse->value(1);
    ui->copybrowse->do_callback();
    EXPECT_STREQ(ui->presetname->value(), "Bright");
    p.value = 99;
    press(ui->copypbutton);
    EXPECT_FALSE(ui->copywin->shown());
    // Saving under the listed name replaced the file, so there is still one, and reading it back
    // must give 99 instead of 10.
    EXPECT_EQ(filesin(folder).size(), 1u);

    OneValue check;
    // The catalog has to be read again before paste(1), which counts presets from 1.
    check.rescanpresets();
    ASSERT_TRUE(check.paste(1));
    EXPECT_EQ(check.value, 99);

    // Opening again starts over: empty name, clipboard button.
    ui->copy(&p, FL_LEFT_MOUSE);
    EXPECT_STREQ(ui->presetname->value(), "");
    EXPECT_TRUE(ui->copybutton->active());
    press(ui->copybutton);
    EXPECT_FALSE(ui->copywin->shown());
    EXPECT_TRUE(p.clipboardmatches());
}

TEST_F(PresetsUITest, PasteWindowPastesAndDeletesTheSelectedPreset)
{
    REQUIRE_DISPLAY();
    OneValue p, target;
    CountingEditor editor;
    savepreset(p, "Alpha", 11);
    savepreset(p, "beta", 22);
    savepreset(p, "Gamma", 33);

    ui->paste(&target, &editor, FL_LEFT_MOUSE);
    ASSERT_TRUE(ui->pastewin->shown());
    EXPECT_STREQ(ui->pastetypetext->label(), "testvalue");
    ASSERT_EQ(ui->pastebrowse->size(), 3);
    EXPECT_STREQ(ui->pastebrowse->text(2), "beta");
    EXPECT_FALSE(ui->pastepbutton->active());
    EXPECT_FALSE(ui->deletepbutton->active());
    EXPECT_FALSE(ui->pastebutton->active()) << "the clipboard holds nothing of this type";

    ui->pastebrowse->value(2);
    ui->pastebrowse->do_callback();
    EXPECT_TRUE(ui->deletepbutton->active());
    press(ui->pastepbutton);
    EXPECT_EQ(target.value, 22);
    EXPECT_EQ(editor.refreshes, 1);
    EXPECT_FALSE(ui->pastewin->shown());

    ui->paste(&target, &editor, FL_LEFT_MOUSE);
    ui->pastebrowse->value(1);
    ui->pastebrowse->do_callback();
    press(ui->deletepbutton);
    ASSERT_EQ(ui->pastebrowse->size(), 2);
    EXPECT_STREQ(ui->pastebrowse->text(1), "beta");
    // FLTK browsers count lines from 1, so 0 means no selection. The paste and delete buttons must
    // turn grey with it, or they would act on no preset.
    EXPECT_EQ(ui->pastebrowse->value(), 0) << "nothing is selected after a delete";
    EXPECT_FALSE(ui->pastepbutton->active());
    EXPECT_FALSE(ui->deletepbutton->active());
    EXPECT_EQ(filesin(folder).size(), 2u);
    EXPECT_EQ(editor.refreshes, 1) << "a delete does not refresh the editor";
}

// The clipboard button depends on the type of the object that is pasted into, so it is judged anew
// at each opening: grey for the other type, usable for the matching one.
TEST_F(PresetsUITest, PasteFromClipboardOnlyForTheSameType)
{
    REQUIRE_DISPLAY();
    OneValue source, target, other("Pothertype");
    CountingEditor editor;
    source.value = 42;
    ui->copy(&source, FL_RIGHT_MOUSE);

    ui->paste(&other, &editor, FL_LEFT_MOUSE);
    EXPECT_FALSE(ui->pastebutton->active());
    ui->pastewin->hide();

    ui->paste(&target, &editor, FL_LEFT_MOUSE);
    press(ui->pastebutton);
    EXPECT_EQ(target.value, 42);
    EXPECT_EQ(editor.refreshes, 1);
}

TEST_F(PresetsUITest, ListsAtMostAThousandPresets)
{
    REQUIRE_DISPLAY(); // the lists measure their lines with the toolkit's fonts
    OneValue p;
    savepreset(p, "first", 1);
    const std::vector<std::string> saved = filesin(folder);
    ASSERT_EQ(saved.size(), 1u);
    // Every further file gets the name ending the saved one has.
    const std::string ending = saved[0].substr(std::strlen("first"));
    // Together with the saved preset this makes 1006 files, more than the lists take. Their
    // content is no valid preset, which shows that listing goes by file name alone.
    for (int i = 0; i < 1005; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "p%04d", i);
        std::ofstream(folder + "/" + name + ending) << "x";
    }
    // The right button hands the object over without opening a window, and rescan() then fills
    // both lists.
    ui->copy(&p, FL_RIGHT_MOUSE);
    ui->rescan();
    EXPECT_EQ(ui->copybrowse->size(), PresetsCatalog::kMaxEntries);
    EXPECT_EQ(ui->pastebrowse->size(), PresetsCatalog::kMaxEntries);
    EXPECT_STREQ(ui->pastebrowse->text(1), presets_catalog.entries[0].name.c_str());
}

TEST_F(PresetsUITest, DeletedEditorOrObjectIsForgotten)
{
    REQUIRE_DISPLAY();
    OneValue target;
    auto editor = std::make_unique<CountingEditor>();
    ui->paste(&target, editor.get(), FL_LEFT_MOUSE);
    ASSERT_TRUE(ui->pastewin->shown());
    // CountingEditor has no destructor of its own, so it is the PresetsUI_ base that must clear
    // pui and close the paste window. Otherwise a later paste would refresh a deleted editor.
    editor.reset();
    EXPECT_EQ(ui->pui, nullptr);
    EXPECT_FALSE(ui->pastewin->shown());

    {
        OneValue gone;
        ui->copy(&gone, FL_LEFT_MOUSE);
        // The object is reported while it still exists. Afterwards the window must hold no pointer
        // to it, and the copy window must be closed.
        ui->forget(&gone);
    }
    EXPECT_EQ(ui->p, nullptr);
    EXPECT_FALSE(ui->copywin->shown());
}

// Users are counted: two acquire() calls return the same object, the first release() keeps it, and
// the second deletes it and clears presets_ui. Each acquire() therefore needs its own release().
TEST(PresetsUIShared, OneWindowObjectForAllUsers)
{
    PresetsUI* first = PresetsUI::acquire();
    PresetsUI* second = PresetsUI::acquire();
    EXPECT_EQ(first, second);
    EXPECT_EQ(presets_ui, first);
    PresetsUI::release();
    EXPECT_EQ(presets_ui, first);
    PresetsUI::release();
    EXPECT_EQ(presets_ui, nullptr);
    // An editor outliving the window object is deleted safely.
    CountingEditor late;
}
