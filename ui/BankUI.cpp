/*
 * Runs the bank window: a grid of instrument slots, four mode buttons, a menu of banks and a few
 * settings. A slot turns a mouse release into a click kind and slot number stored in BankUI, then
 * calls process(), which acts on the open bank and the current part according to the mode. Slots
 * read the selected slot through a pointer to the same BankUI member, so a change of selection
 * shows only after the slots concerned are refreshed. Choosing, making or rescanning banks
 * rebuilds the view from the Bank object, which stays the source of names and contents.
 */
#include "ui/BankUI.h"

#include "engine/core/Bank.h"
#include "engine/core/Config.h"
#include "engine/core/Master.h"
#include "engine/core/Part.h"
#include "engine/core/globals.h"
#include "platform/Sleep.h"
#include "ui/toolkit/MessageDialogs.h"
#include "ui/toolkit/OnTopWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Light_Button.H>
#include <FL/Fl_Pack.H>
#include <FL/fl_ask.H>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

constexpr const char* kWindowTitle = "Bank";
constexpr const char* kNoBankTitle =
    "Choose a bank from the bank list on the left (or go to settings if to configure the bank location) or "
    "choose 'New Bank...' to make a new bank.";
constexpr const char* kNewBankQuestion = "New empty Bank:";
constexpr const char* kNewBankError = "Error: Could not make a new bank (directory)..";
constexpr const char* kLoadBankError = "Error: Could not load the bank from the directory\n%s.";
constexpr const char* kRenameQuestion = "Slot (instrument) name:";
// The slot number in this and the following texts counts from 1, while the code counts from 0.
constexpr const char* kOverwriteQuestion = "Overwrite the slot no. %d ?";
constexpr const char* kClearQuestion = "Clear the slot no. %d ?";
constexpr const char* kSaveError = "Error: Could not save the slot no. %d.";
constexpr const char* kSaveErrorBecause = "Error: Could not save the slot no. %d:\n%s.";

constexpr int kWindowW = 785;
constexpr int kWindowH = 575;
constexpr int kSlotH = 15;
constexpr int kColumnW = 155;

Config* config()
{
    return synth_config;
}

BankUI* owner(Fl_Widget* widget)
{
    // Works only for widgets whose user_data was set to the BankUI, so makewindow must set it
    // before a callback using this can run.
    return static_cast<BankUI*>(widget->user_data());
}

// A menu item shows its text as given: '&' would underline the next letter.
std::string literalmenutext(const std::string& text)
{
    // The toolkit draws "&&" as one "&", so "R&B" becomes "R&&B" and appears as "R&B".
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '&')
            out += '&';
    }
    return out;
}

// Whether two folder names name one folder (a bank root may be written
// with a link, a "~" or a relative name; the open bank's is resolved).
bool samefolder(const std::string& listed, const std::string& open)
{
    // Only the listed name is resolved, through the configuration when there is one.
    const std::string resolved = synth_config ? synth_config->resolvefolder(listed.c_str()) : listed;
    struct stat a {
    }, b{};
    // Equal device and inode numbers mean one folder however it is spelled. The comparison of
    // names below serves when either folder cannot be examined.
    if (::stat(resolved.c_str(), &a) == 0 && ::stat(open.c_str(), &b) == 0)
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    // Trailing slashes do not make a different folder: "/banks/a//" becomes "/banks/a", while "/"
    // alone is kept.
    auto bare = [](std::string f) {
        while (f.size() > 1 && f.back() == '/')
            f.pop_back();
        return f;
    };
    return bare(resolved) == bare(open);
}

} // namespace

const char* BankUI::toolkitinput(const char* label, const char* deflt)
{
    return MessageDialogs::input(label, deflt);
}
int BankUI::toolkitask(const char* question)
{
    // Returns the index of the button, 0 for No and 1 for Yes. The question goes in as an argument
    // of "%s", so a percent sign in it is not read as a format.
    return fl_choice("%s", "No", "Yes", nullptr, question);
}
void BankUI::toolkitalert(const char* text)
{
    fl_alert("%s", text);
}

// --- BankSlot

BankSlot::BankSlot(int x, int y, int w, int h, const char* label) : Fl_Button(x, y, w, h, label)
{
    box(FL_THIN_UP_BOX);
    // The largest face whose underscores still fall inside the 15-pixel
    // slot: a clipped label would drop them from instrument names.
    labelsize(10);
    align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
    copy_label(" ");
}

// The click and selection pointers lead to members of BankUI shared by its slots, so they must
// outlive the slot. Until `process` is set here, the slot behaves as a plain button.
void BankSlot::init(Bank* newbank, int* newclickkind, int* newclickedslot, int newslotnumber,
                    int* newselectedslot, BankProcess_* process)
{
    bank = newbank;
    clickkind = newclickkind;
    clickedslot = newclickedslot;
    slotnumber = newslotnumber;
    selectedslot = newselectedslot;
    window = process;
}

int BankSlot::handle(int event)
{
    if (!window)
        return Fl_Button::handle(event);
    // Events inside the slot reset the kind first, so only a left or right release leaves a click
    // behind; a middle release or a mere movement leaves none.
    if (Fl::event_inside(this)) {
        *clickkind = BankUI::kNoClick;
        *clickedslot = slotnumber;
        if (event == FL_RELEASE) {
            if (Fl::event_button() == FL_LEFT_MOUSE)
                *clickkind = BankUI::kLeftClick;
            else if (Fl::event_button() == FL_RIGHT_MOUSE)
                *clickkind = BankUI::kRightClick;
        }
    }
    // The button finishes its own handling before process() runs, because process() may open a
    // dialog or hide the window.
    const int used = Fl_Button::handle(event);
    if (*clickkind != BankUI::kNoClick && Fl::event_inside(this))
        window->process();
    return used;
}

void BankSlot::refresh()
{
    if (!bank)
        return;
    int colour = kUsedColour;
    if (bank->isslotempty(slotnumber))
        colour = kEmptyColour;
    else if (bank->slotusespad(slotnumber))
        colour = kPadColour;
    // Tested last so that the selection colour wins over the others; an empty slot is never asked
    // about PAD use.
    if (selectedslot && *selectedslot == slotnumber)
        colour = kSelectedColour;
    color(colour);
    copy_label(bank->slotlabel(slotnumber));
    redraw();
}

// --- BankUI

BankUI::BankUI(Master* newmaster, int* newcurrentpart)
    : bank(newmaster ? &newmaster->bank : nullptr), currentpart(newcurrentpart), master(newmaster)
{
    makewindow();
    // Needs the buttons, so it comes after makewindow.
    setmode(READ);
    // A bank can already be open (the editor reopened) or closed; the window
    // shows which from the start.
    if (bank && !bank->islocked())
        bankwindow->copy_label(bank->title ? bank->title : "");
    showbankstate();
}

BankUI::~BankUI()
{
    bankwindow->hide();
    // Deleting the window also deletes the widgets inside it, the slots included.
    delete bankwindow;
}

// Groups are open from their construction until end(), and a new widget joins the open one. The
// order of construction and the end() calls therefore decide which widget belongs where.
void BankUI::makewindow()
{
    bankwindow = new OnTopWindow(kWindowW, kWindowH, kWindowTitle);
    bankwindow->user_data(this);
    bankwindow->callback([](Fl_Widget* w, void*) { owner(w)->hide(); });

    closebutton = new Fl_Button(705, 542, 75, 26, "Close");
    closebutton->user_data(this);
    closebutton->callback([](Fl_Widget* w, void*) { owner(w)->hide(); });

    auto* slotarea = new Fl_Group(5, 5, 5 * kColumnW, kColumnSlots * kSlotH);
    for (int column = 0; column < kSlots / kColumnSlots; ++column) {
        auto* pack = new Fl_Pack(5 + column * kColumnW, 5, kColumnW - 2, kColumnSlots * kSlotH);
        for (int row = 0; row < kColumnSlots; ++row) {
            // Numbers run down a column before moving to the next: row 3 of column 2 is slot 2 *
            // kColumnSlots + 3.
            const int n = column * kColumnSlots + row;
            slots[n] = new BankSlot(5 + column * kColumnW, 5 + row * kSlotH, kColumnW - 2, kSlotH);
            slots[n]->init(bank, &clickkind, &clickedslot, n, &selectedslot, this);
        }
        // Without this the next column would be placed inside this one.
        pack->end();
    }
    slotarea->end();

    modegroup = new Fl_Group(5, 495, 280, 40);
    modegroup->box(FL_ENGRAVED_FRAME);
    writebutton = new Fl_Light_Button(12, 503, 64, 24, "WRITE");
    writebutton->selection_color(1);
    readbutton = new Fl_Light_Button(80, 503, 64, 24, "READ");
    readbutton->selection_color(101);
    clearbutton = new Fl_Light_Button(148, 503, 64, 24, "CLEAR");
    clearbutton->selection_color(0);
    swapbutton = new Fl_Light_Button(216, 503, 64, 24, "SWAP");
    swapbutton->selection_color(227);
    for (Fl_Light_Button* button : {writebutton, readbutton, clearbutton, swapbutton}) {
        // Radio buttons switch each other off within their parent, which is why the four have a
        // group of their own.
        button->type(FL_RADIO_BUTTON);
        button->user_data(this);
        button->callback([](Fl_Widget* w, void*) {
            BankUI* ui = owner(w);
            if (static_cast<Fl_Light_Button*>(w)->value())
                ui->mode = ui->modeof(w);
            // Touching a mode button gives up a swap whose first slot was already picked.
            ui->clearselection();
        });
    }
    readbutton->value(1);
    modegroup->end();

    newbankbutton = new Fl_Button(292, 495, 75, 40, "New Bank...");
    newbankbutton->labelfont(FL_BOLD);
    newbankbutton->labelsize(11);
    newbankbutton->align(FL_ALIGN_WRAP);
    newbankbutton->user_data(this);
    newbankbutton->callback([](Fl_Widget* w, void*) {
        BankUI* ui = owner(w);
        const char* answer = input(kNewBankQuestion, "");
        // Null means the dialog was cancelled; nothing is changed then.
        if (!answer)
            return;
        if (ui->bank->newbank(answer) != 0)
            alert(kNewBankError);
        else
            ui->rescanbanks();
        ui->reloadview();
    });

    autoclosecheck = new Fl_Check_Button(292, 542, 100, 24, "auto close");
    autoclosecheck->labelsize(10);
    autoclosecheck->tooltip("automatically close the bank window if the instrument is loaded");
    autoclosecheck->user_data(this);
    autoclosecheck->callback([](Fl_Widget* w, void*) {
        if (Config* cfg = config())
            cfg->bank_window_auto_close = static_cast<Fl_Check_Button*>(w)->value();
    });

    bankchoice = new Fl_Choice(375, 498, 320, 24);
    bankchoice->user_data(this);
    bankchoice->callback([](Fl_Widget* w, void*) {
        BankUI* ui = owner(w);
        const int item = static_cast<Fl_Choice*>(w)->value();
        // Item 0 is the blank line and a negative value means no item, so neither loads anything.
        if (item <= 0 || item >= static_cast<int>(ui->choiceentry.size()))
            return;
        const int entry = ui->choiceentry[item];
        if (entry <= 0 || ui->bank->banks[entry].dir.empty())
            return;
        // A copy, so the name stays usable for the error message whatever loading does to the bank
        // list.
        const std::string folder = ui->bank->banks[entry].dir;
        if (ui->bank->loadbankdir(folder.c_str()) != 0) {
            char text[4200];
            std::snprintf(text, sizeof text, kLoadBankError, folder.c_str());
            alert(text);
        }
        ui->refreshslots();
        // Runs after a failed load too, so the menu goes back to the bank that is really open, or
        // to the blank line.
        ui->reloadview();
    });

    refreshbutton = new Fl_Button(375, 530, 125, 22, "Refresh bank list");
    refreshbutton->labelsize(11);
    refreshbutton->color(50);
    refreshbutton->tooltip("Refresh the bank list (rescan)");
    refreshbutton->user_data(this);
    refreshbutton->callback([](Fl_Widget* w, void*) { owner(w)->rescanbanks(); });

    padstatuscheck = new Fl_Check_Button(505, 530, 165, 22, "Show PADsynth status");
    padstatuscheck->labelsize(11);
    padstatuscheck->user_data(this);
    padstatuscheck->callback([](Fl_Widget* w, void*) {
        // The setting is stored before reloadview, whose slot refresh asks the bank about PAD use
        // again.
        if (Config* cfg = config())
            cfg->check_pad_synth = static_cast<Fl_Check_Button*>(w)->value();
        owner(w)->reloadview();
    });

    if (Config* cfg = config()) {
        autoclosecheck->value(cfg->bank_window_auto_close != 0);
        padstatuscheck->value(cfg->check_pad_synth != 0);
    }
    bankwindow->end();
    bankwindow->copy_label(bank && bank->title ? bank->title : kNoBankTitle);
}

// The widget given here has its callback run by process() after a slot is read into the part.
void BankUI::init(Fl_Widget* widget)
{
    afterload = widget;
    rescanbanks();
}

void BankUI::show()
{
    showbankstate();
    bankwindow->show();
    // In mode 2 the mode buttons are hidden, so the window can only read and rename.
    applyinterfacemode(synth_config && synth_config->user_interface_mode == 2);
}

void BankUI::hide()
{
    bankwindow->hide();
}

// Sets the mode and the four lights together. Setting a value from code runs no callback, so the
// selection is left alone.
void BankUI::setmode(int newmode)
{
    mode = newmode;
    writebutton->value(newmode == WRITE);
    readbutton->value(newmode == READ);
    clearbutton->value(newmode == CLEAR);
    swapbutton->value(newmode == SWAP);
}

int BankUI::modeof(const Fl_Widget* button) const
{
    if (button == writebutton)
        return WRITE;
    if (button == clearbutton)
        return CLEAR;
    if (button == swapbutton)
        return SWAP;
    return READ;
}

void BankUI::clearselection()
{
    const int old = selectedslot;
    // Cleared before the refresh, because the slot compares itself with this value to pick its
    // colour.
    selectedslot = -1;
    if (old >= 0 && old < kSlots)
        slots[old]->refresh();
}

void BankUI::applyinterfacemode(bool simple)
{
    // Back to READ first: once the group is hidden the user could not leave a writing or clearing
    // mode.
    setmode(READ);
    clearselection();
    if (simple)
        modegroup->hide();
    else
        modegroup->show();
}

void BankUI::refreshslots()
{
    for (BankSlot* slot : slots)
        slot->refresh();
}

// Brings title, mode, slots and menu in line with the bank. It ends a pending swap, so process()
// does not call it in SWAP mode.
void BankUI::reloadview()
{
    bankwindow->copy_label(bank->title ? bank->title : "");
    setmode(READ);
    // No refresh of the old slot is needed here, as showbankstate redraws them all.
    selectedslot = -1;
    showbankstate();
    showopenbank();
}

void BankUI::showopenbank()
{
    // Stays 0, the blank line, when no bank is open or none in the list matches. The loop stops at
    // the first match.
    int shown = 0;
    if (bank && !bank->islocked())
        for (int item = 1; item < static_cast<int>(choiceentry.size()) && !shown; ++item) {
            const int entry = choiceentry[item];
            if (entry > 0 && !bank->banks[entry].dir.empty() &&
                samefolder(bank->banks[entry].dir, bank->dirname))
                shown = item;
        }
    bankchoice->value(shown);
}

void BankUI::showbankstate()
{
    if (!bank)
        return;
    // A locked bank cannot be changed, so the three changing modes are greyed out; READ stays
    // available.
    for (Fl_Light_Button* button : {writebutton, clearbutton, swapbutton}) {
        if (bank->islocked())
            button->deactivate();
        else
            button->activate();
    }
    refreshslots();
}

void BankUI::rescanbanks()
{
    bankchoice->clear();
    // Takes item 0, so a real bank never has that number and 0 can stand for none.
    bankchoice->add(" ");
    // Old links are wiped, since the entries may mean other banks after the scan.
    choiceentry.fill(0);
    bank->rescanbanks();
    for (int k = 1; k < Bank::kListEntries; ++k) {
        if (bank->banks[k].name.empty())
            continue;
        // replace() keeps the text as it is; add() would read '/' as a
        // submenu and '_' as a divider.
        const int item = bankchoice->add("x");
        bankchoice->replace(item, literalmenutext(bank->banks[k].name).c_str());
        // Unnamed entries are skipped, so item and entry numbers drift apart: with entries 1 and 3
        // named and 2 empty, item 2 leads to entry 3.
        if (item > 0 && item < static_cast<int>(choiceentry.size()))
            choiceentry[item] = k;
    }
    showopenbank();
}

// Carries out one click. The branches run in turn and read `mode` afresh, so their order matters.
void BankUI::process()
{
    const int s = clickedslot;
    const int kind = clickkind;
    // A dialog below runs the toolkit's loop; a click arriving meanwhile is
    // a new one, not this one again.
    clickkind = kNoClick;
    if (s < 0 || s >= kSlots || kind == kNoClick)
        return;
    const int partnumber = currentpart ? *currentpart : 0;
    // Null when there is no master or the part number is out of range; reading and writing are
    // then skipped, while renaming, clearing and swapping need no part.
    Part* part =
        master && partnumber >= 0 && partnumber < Master::kParts ? master->part[partnumber].get() : nullptr;
    char question[100];

    // Right click renames in the other modes, but in SWAP it picks a slot. The old name is copied
    // before the dialog, which lets other events run.
    if (kind == kRightClick && mode != SWAP && !bank->isslotempty(s)) {
        const std::string name = bank->slotname(s);
        if (const char* answer = input(kRenameQuestion, name.c_str()))
            bank->renameslot(s, answer, -1);
        slots[s]->refresh();
    }

    if (mode == READ && kind == kLeftClick && !bank->isslotempty(s) && part) {
        // The flag is raised and the pause taken before the part is touched; keep that order.
        master->busy = 1;
        mrv::sleepMs(loadpause);
        const int loaded = bank->loadslot(s, part);
        part->applypadparams();
        master->allsoundoff();
        // A slot that does not load leaves the part's instrument, so it keeps
        // its own name too.
        if (loaded == 0)
            std::snprintf(part->name, Part::kNameLength, "%s", bank->slotname(s));
        // Runs even when the load failed, and before the window may be hidden.
        if (afterload)
            afterload->do_callback();
        if (synth_config && synth_config->bank_window_auto_close)
            hide();
    }

    // Must stay below the READ branch: a save switches back to READ, and the same click would
    // otherwise go on to load the slot.
    if (mode == WRITE && kind == kLeftClick && part) {
        std::snprintf(question, sizeof question, kOverwriteQuestion, s + 1);
        // An empty slot is written without a question; a used one only after Yes.
        if (bank->isslotempty(s) || ask(question) == 1) {
            // Cleared so that a value found after a failed save does not stem from an earlier
            // call.
            errno = 0;
            if (bank->saveslot(s, part) != 0) {
                // The slot keeps what it had; the user must know that the
                // part was not saved (a full disk, a folder gone).
                const int cause = errno;
                char text[300];
                if (cause != 0)
                    std::snprintf(text, sizeof text, kSaveErrorBecause, s + 1, std::strerror(cause));
                else
                    std::snprintf(text, sizeof text, kSaveError, s + 1);
                alert(text);
            }
            slots[s]->refresh();
            setmode(READ);
        }
    }

    if (mode == CLEAR && kind == kLeftClick && !bank->isslotempty(s)) {
        std::snprintf(question, sizeof question, kClearQuestion, s + 1);
        if (ask(question) == 1) {
            bank->clearslot(s);
            slots[s]->refresh();
        }
    }

    if (mode == SWAP) {
        // The first click finds -1 here and only marks its slot; a left click on a second slot
        // swaps the two. Left on 3, then left on 7 swaps 3 and 7, while right on 7 moves the mark
        // there. Empty slots take part as well.
        const int q = selectedslot;
        if (kind == kLeftClick && q >= 0) {
            bank->swapslots(q, s);
            // Reset before the refreshes so that neither slot is drawn as selected.
            selectedslot = -1;
            slots[s]->refresh();
            slots[q]->refresh();
        } else {
            selectedslot = s;
            if (q >= 0 && q < kSlots)
                slots[q]->refresh();
            slots[s]->refresh();
        }
    }

    // The other modes last for one click and then fall back to READ. SWAP must keep its mark for
    // the second click, so it stays on.
    if (mode != SWAP)
        reloadview();
    if (updatedisplay)
        updatedisplay();
}
