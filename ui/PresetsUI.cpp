/*
 * Runs two modal windows that move a parameter object's settings to and from the clipboard or
 * named preset files. A request stores the object in p and, for a paste, the editor in pui; the
 * window's button callbacks act later on those two pointers. A request made with a button other
 * than the left one finishes at once without a window. After a paste the editor is told to re-read
 * its widgets. Both pointers are borrowed, so forget() has to clear them when their targets go
 * away.
 */
#include "ui/PresetsUI.h"

#include "engine/parameters/Presets.h"
#include "engine/parameters/PresetsCatalog.h"
#include "ui/toolkit/OnTopWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Select_Browser.H>

PresetsUI* presets_ui = nullptr;

namespace {

int users = 0;

// Every control's callback carries the window object; the member to run is
// chosen by the trampoline's template argument.
template <void (PresetsUI::*action)()> void act(Fl_Widget*, void* ui)
{
    (static_cast<PresetsUI*>(ui)->*action)();
}

} // namespace

// The derived part of the editor is already destroyed here, so forget() may compare the address
// but must not call refresh() on it.
PresetsUI_::~PresetsUI_()
{
    if (presets_ui)
        presets_ui->forget(this);
}

PresetsUI* PresetsUI::acquire()
{
    if (!presets_ui)
        presets_ui = new PresetsUI();
    ++users;
    return presets_ui;
}

// Counts down the users from acquire(): with two of them the first call leaves 1 and the second
// deletes the window object. A call with no user left does nothing.
void PresetsUI::release()
{
    if (users > 0 && --users == 0) {
        PresetsUI* old = presets_ui;
        presets_ui = nullptr;
        delete old;
    }
}

PresetsUI::PresetsUI()
{
    // Both windows stand alone, whatever group an editor is building.
    Fl_Group* building = Fl_Group::current();
    // With no current group the new windows get no parent; otherwise they would become children of
    // whatever group is being built.
    Fl_Group::current(nullptr);
    makecopywindow();
    makepastewindow();
    // end() leaves the window's parent, here null, as the current group, so the caller's group has
    // to be put back.
    Fl_Group::current(building);
}

PresetsUI::~PresetsUI()
{
    delete copywin;
    delete pastewin;
    if (presets_ui == this)
        presets_ui = nullptr;
}

void PresetsUI::makecopywindow()
{
    copywin = new OnTopWindow(265, 430, "Copy to Clipboard/Preset");
    copywin->set_modal();
    copybrowse = new Fl_Select_Browser(10, 25, 245, 320);
    copybrowse->callback(act<&PresetsUI::chosecopyline>, this);
    copypbutton = new Fl_Button(145, 355, 110, 20, "Copy to Preset");
    copypbutton->box(FL_THIN_UP_BOX);
    copypbutton->callback(act<&PresetsUI::copytopreset>, this);
    copybutton = new Fl_Button(25, 385, 90, 35, "Copy to Clipboard");
    copybutton->box(FL_THIN_UP_BOX);
    copybutton->align(FL_ALIGN_WRAP);
    copybutton->callback(act<&PresetsUI::copytoclipboard>, this);
    auto* cancel = new Fl_Button(160, 385, 80, 35, "Cancel");
    cancel->box(FL_THIN_UP_BOX);
    cancel->callback(act<&PresetsUI::hidewindows>, this);
    auto* typelabel = new Fl_Box(10, 5, 40, 15, "Type:");
    typelabel->labelsize(11);
    typelabel->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    copytypetext = new Fl_Box(50, 5, 205, 15);
    copytypetext->box(FL_FLAT_BOX);
    copytypetext->labelfont(FL_HELVETICA_BOLD);
    copytypetext->labelsize(11);
    copytypetext->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    presetname = new Fl_Input(10, 355, 130, 20);
    presetname->when(FL_WHEN_CHANGED);
    presetname->callback(act<&PresetsUI::namechanged>, this);
    copywin->end();
    copywin->hide();
}

void PresetsUI::makepastewindow()
{
    pastewin = new OnTopWindow(265, 430, "Paste from Clipboard/Preset");
    pastewin->set_modal();
    // A hold browser keeps its line selected after the click, and the paste and delete actions
    // read that selection later.
    pastebrowse = new Fl_Hold_Browser(10, 25, 245, 320);
    pastebrowse->callback(act<&PresetsUI::chosepasteline>, this);
    pastepbutton = new Fl_Button(10, 355, 160, 20, "Paste from Preset");
    pastepbutton->box(FL_THIN_UP_BOX);
    pastepbutton->callback(act<&PresetsUI::pastefrompreset>, this);
    pastebutton = new Fl_Button(25, 385, 90, 35, "Paste from Clipboard");
    pastebutton->box(FL_THIN_UP_BOX);
    pastebutton->align(FL_ALIGN_WRAP);
    pastebutton->callback(act<&PresetsUI::pastefromclipboard>, this);
    auto* cancel = new Fl_Button(160, 385, 80, 35, "Cancel");
    cancel->box(FL_THIN_UP_BOX);
    cancel->callback(act<&PresetsUI::hidewindows>, this);
    pastetypetext = new Fl_Box(50, 5, 205, 15);
    pastetypetext->box(FL_FLAT_BOX);
    pastetypetext->labelfont(FL_HELVETICA_BOLD);
    pastetypetext->labelsize(11);
    pastetypetext->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    auto* typelabel = new Fl_Box(10, 5, 40, 15, "Type:");
    typelabel->labelsize(11);
    typelabel->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    deletepbutton = new Fl_Button(180, 355, 75, 20, "Delete");
    deletepbutton->box(FL_THIN_UP_BOX);
    deletepbutton->callback(act<&PresetsUI::deleteline>, this);
    pastewin->end();
    pastewin->hide();
}

void PresetsUI::copy(Presets* object)
{
    copy(object, Fl::event_button());
}

void PresetsUI::paste(Presets* object, PresetsUI_* editor)
{
    paste(object, editor, Fl::event_button());
}

// pui is cleared so that a copy has no editor to refresh, and the buttons are set by hand because
// clearing the name through value() runs no callback. A null object resets this state and opens
// nothing.
void PresetsUI::copy(Presets* object, int button)
{
    p = object;
    pui = nullptr;
    copybutton->activate();
    copypbutton->deactivate();
    presetname->value("");
    if (!p)
        return;
    if (button != FL_LEFT_MOUSE) {
        p->copy(nullptr);
        return;
    }
    rescan();
    showtype();
    copywin->show();
}

void PresetsUI::paste(Presets* object, PresetsUI_* editor, int button)
{
    p = object;
    pui = editor;
    pastepbutton->deactivate();
    deletepbutton->deactivate();
    if (!p)
        return;
    // Number 0 means the clipboard; preset files are passed by their list line, which starts at 1.
    if (button != FL_LEFT_MOUSE) {
        p->paste(0);
        refresheditor();
        return;
    }
    rescan();
    showtype();
    if (p->clipboardmatches())
        pastebutton->activate();
    else
        pastebutton->deactivate();
    pastewin->show();
}

// The element is selected before the copy because the later p->copy() call, perhaps from a button
// of the window, passes no element number.
void PresetsUI::copyelement(Presets* object, int n)
{
    if (object)
        object->selectelement(n);
    copy(object);
}

void PresetsUI::pasteelement(Presets* object, PresetsUI_* editor, int n)
{
    if (object)
        object->selectelement(n);
    paste(object, editor);
}

void PresetsUI::rescan()
{
    copybrowse->clear();
    pastebrowse->clear();
    if (!p)
        return;
    p->rescanpresets();
    for (const PresetEntry& entry : presets_catalog.entries) {
        if (entry.name.empty())
            break;
        copybrowse->add(entry.name.c_str());
        pastebrowse->add(entry.name.c_str());
    }
}

void PresetsUI::showtype()
{
    // The stored type begins with "P" ("Poscilgen"); the user reads the rest.
    const char* type = p && p->presettype[0] ? p->presettype + 1 : "";
    copytypetext->copy_label(type);
    pastetypetext->copy_label(type);
}

void PresetsUI::hidewindows()
{
    copywin->hide();
    pastewin->hide();
}

void PresetsUI::forget(const Presets* object)
{
    if (!object || object != p)
        return;
    hidewindows();
    p = nullptr;
    pui = nullptr;
}

void PresetsUI::forget(const PresetsUI_* editor)
{
    if (!editor || editor != pui)
        return;
    hidewindows();
    pui = nullptr;
}

void PresetsUI::refresheditor()
{
    if (pui)
        pui->refresh();
}

void PresetsUI::chosecopyline()
{
    const int line = copybrowse->value();
    if (line <= 0)
        return;
    presetname->value(copybrowse->text(line));
    // Setting the text from code runs no callback, so the button states are updated here.
    namechanged();
}

// Leaves exactly one copy button usable: a name selects the preset file, an empty field the
// clipboard.
void PresetsUI::namechanged()
{
    if (presetname->size() > 0) {
        copypbutton->activate();
        copybutton->deactivate();
    } else {
        copypbutton->deactivate();
        copybutton->activate();
    }
}

void PresetsUI::copytopreset()
{
    if (!p || presetname->size() == 0)
        return;
    p->copy(presetname->value());
    copywin->hide();
}

void PresetsUI::copytoclipboard()
{
    if (p)
        p->copy(nullptr);
    copywin->hide();
}

void PresetsUI::chosepasteline()
{
    if (pastebrowse->value() > 0) {
        pastepbutton->activate();
        deletepbutton->activate();
    } else {
        pastepbutton->deactivate();
        deletepbutton->deactivate();
    }
}

void PresetsUI::pastefrompreset()
{
    const int line = pastebrowse->value();
    if (!p || line <= 0)
        return;
    p->paste(line);
    pastewin->hide();
    refresheditor();
}

void PresetsUI::pastefromclipboard()
{
    if (p)
        p->paste(0);
    pastewin->hide();
    refresheditor();
}

void PresetsUI::deleteline()
{
    const int line = pastebrowse->value();
    if (!p || line <= 0)
        return;
    p->deletepreset(line);
    rescan();
    pastepbutton->deactivate();
    deletepbutton->deactivate();
}
