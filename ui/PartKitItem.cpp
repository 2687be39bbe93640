/*
 * Builds and runs a row of controls for one entry of Part::kit. init stores the pointers it is
 * given, creates the widgets and ends with refresh, which copies the entry into them; after that
 * the callbacks carry the user's changes the other way, into the entry. Two actions go through the
 * part window instead: opening an engine editor, and dropping open editors before the entry is
 * switched. Nothing here works before init, since the other methods use part and the widgets
 * without a null test.
 */
#include "ui/PartKitItem.h"

#include "engine/core/Part.h"
#include "engine/core/Util.h"
#include "engine/parameters/ADnoteParameters.h"
#include "engine/parameters/PADnoteParameters.h"
#include "engine/parameters/SUBnoteParameters.h"
#include "ui/PartPrompts.h"
#include "ui/PartUI_.h"
#include "ui/PresetsUI.h"

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Counter.H>

#include <cstdio>
#include <cstring>

namespace {

constexpr int kLabelSize = 11;
// A kit item's effect choice stores this for "OFF": no part effect, its
// notes go to the part output.
constexpr unsigned char kNoEffect = 127;

Fl_Check_Button* makecheck(int x, int y, int w, int h, const char* label)
{
    auto* check = new Fl_Check_Button(x, y, w, h, label);
    check->down_box(FL_DOWN_BOX);
    check->labelsize(kLabelSize);
    return check;
}

Fl_Button* makebutton(int x, int y, int w, int h, const char* label)
{
    auto* button = new Fl_Button(x, y, w, h, label);
    button->box(FL_THIN_UP_BOX);
    button->labelsize(kLabelSize);
    return button;
}

Fl_Counter* makekeycounter(int x, int y)
{
    auto* counter = new Fl_Counter(x, y, 50, 20);
    counter->type(FL_SIMPLE_COUNTER);
    counter->labelsize(kLabelSize);
    counter->textsize(kLabelSize);
    counter->range(0, 128);
    counter->step(1);
    return counter;
}

} // namespace

PartKitItem::PartKitItem(int x, int y, int w, int h, const char* label) : Fl_Group(x, y, w, h, label)
{
    // A toolkit group becomes the current parent when it is constructed. Closing it here keeps
    // widgets made later by the caller out of the row; init opens it again.
    end();
}

// Run it once per row: a second call would add a second set of widgets on top of the first. n must
// be a valid index into part->kit.
void PartKitItem::init(Part* part_, int n_, Master* master_, PartUI_* partui_)
{
    part = part_;
    n = n_;
    master = master_;
    partui = partui_;
    InstrumentKitItem& item = part->kit[n];
    // The toolkit keeps the label's pointer, not a copy, so the text lives in a member. Item 0
    // reads "1".
    std::snprintf(numberlabel, sizeof(numberlabel), "%d", n + 1);

    begin();
    // Child positions count from the enclosing window, not from this group, hence the row's own x
    // and y in the sums below.
    const int x0 = x(), y0 = y();
    enabledcheck = makecheck(x0 + 5, y0 + 5, 35, 20, numberlabel);
    enabledcheck->labelfont(FL_HELVETICA_BOLD);
    enabledcheck->callback([](Fl_Widget*, void* d) { static_cast<PartKitItem*>(d)->enabledchanged(); }, this);

    // Opened after the number box and closed after the effect choice: what lies between becomes
    // its child and greys with it, while the number box stays clickable.
    partkititemgroup = new Fl_Group(x0 + 40, y0, w() - 40, h());
    mutedcheck = makecheck(x0 + 42, y0 + 5, 20, 20, nullptr);
    mutedcheck->callback(
        [](Fl_Widget* w, void* d) {
            auto* self = static_cast<PartKitItem*>(d);
            self->part->kit[self->n].muted = static_cast<Fl_Check_Button*>(w)->value() ? 1 : 0;
        },
        this);
    // The label is item.name itself, so the kit entry must outlive the button.
    labelbutton = makebutton(x0 + 65, y0 + 5, 150, 20, item.name);
    labelbutton->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
    labelbutton->callback([](Fl_Widget*, void* d) { static_cast<PartKitItem*>(d)->namechanged(); }, this);

    minkcounter = makekeycounter(x0 + 220, y0 + 5);
    minkcounter->callback([](Fl_Widget*, void* d) { static_cast<PartKitItem*>(d)->minkeychanged(); }, this);
    setminbutton = makebutton(x0 + 272, y0 + 7, 15, 16, "m");
    setminbutton->tooltip("set the minimum key to the last pressed key");
    setminbutton->callback(
        [](Fl_Widget*, void* d) {
            auto* self = static_cast<PartKitItem*>(d);
            // With a negative lastkey there is no key to take. Setting a counter from code does
            // not run its callback, so the store is called by hand.
            if (self->part->lastkey >= 0) {
                self->minkcounter->value(self->part->lastkey);
                self->minkeychanged();
            }
        },
        this);
    setmaxbutton = makebutton(x0 + 288, y0 + 7, 15, 16, "M");
    setmaxbutton->tooltip("set the maximum key to the last pressed key");
    setmaxbutton->callback(
        [](Fl_Widget*, void* d) {
            auto* self = static_cast<PartKitItem*>(d);
            if (self->part->lastkey >= 0) {
                self->maxkcounter->value(self->part->lastkey);
                self->maxkeychanged();
            }
        },
        this);
    resetbutton = makebutton(x0 + 304, y0 + 7, 15, 16, "R");
    resetbutton->tooltip("reset the minimum key to 0 and maximum key to 127");
    resetbutton->callback(
        [](Fl_Widget*, void* d) {
            auto* self = static_cast<PartKitItem*>(d);
            self->minkcounter->value(0);
            self->minkeychanged();
            self->maxkcounter->value(127);
            self->maxkeychanged();
        },
        this);
    maxkcounter = makekeycounter(x0 + 322, y0 + 5);
    maxkcounter->callback([](Fl_Widget*, void* d) { static_cast<PartKitItem*>(d)->maxkeychanged(); }, this);

    adcheck = makecheck(x0 + 385, y0 + 5, 20, 20, nullptr);
    adcheck->callback([](Fl_Widget*, void* d) { static_cast<PartKitItem*>(d)->engineswitched(0); }, this);
    adeditbutton = makebutton(x0 + 405, y0 + 5, 40, 20, "edit");
    adeditbutton->callback(
        [](Fl_Widget*, void* d) {
            auto* self = static_cast<PartKitItem*>(d);
            self->partui->showengine(self->n, 0);
        },
        this);
    subcheck = makecheck(x0 + 455, y0 + 5, 20, 20, nullptr);
    subcheck->callback([](Fl_Widget*, void* d) { static_cast<PartKitItem*>(d)->engineswitched(1); }, this);
    subeditbutton = makebutton(x0 + 475, y0 + 5, 40, 20, "edit");
    subeditbutton->callback(
        [](Fl_Widget*, void* d) {
            auto* self = static_cast<PartKitItem*>(d);
            self->partui->showengine(self->n, 1);
        },
        this);
    padcheck = makecheck(x0 + 525, y0 + 5, 20, 20, nullptr);
    padcheck->callback([](Fl_Widget*, void* d) { static_cast<PartKitItem*>(d)->engineswitched(2); }, this);
    padeditbutton = makebutton(x0 + 545, y0 + 5, 40, 20, "edit");
    padeditbutton->callback(
        [](Fl_Widget*, void* d) {
            auto* self = static_cast<PartKitItem*>(d);
            self->partui->showengine(self->n, 2);
        },
        this);

    sendtoeffect = new Fl_Choice(x0 + 590, y0 + 5, 58, 20);
    sendtoeffect->down_box(FL_BORDER_BOX);
    sendtoeffect->labelsize(kLabelSize);
    sendtoeffect->textsize(kLabelSize);
    sendtoeffect->add("OFF");
    // Item 0 is "OFF" and effect k, counted from 0, is item k + 1. The menu copies the text, so
    // the local buffer may be reused.
    for (int i = 1; i <= Part::kEffects; ++i) {
        char text[8];
        std::snprintf(text, sizeof(text), "FX%d", i);
        sendtoeffect->add(text);
    }
    sendtoeffect->callback([](Fl_Widget*, void* d) { static_cast<PartKitItem*>(d)->effectchanged(); }, this);
    partkititemgroup->end();
    end();

    // The hidden widgets still exist, so refresh can set them for item 0 as it does for the other
    // rows.
    if (n == 0) {
        enabledcheck->deactivate();
        for (Fl_Widget* w : {static_cast<Fl_Widget*>(adcheck), static_cast<Fl_Widget*>(adeditbutton),
                             static_cast<Fl_Widget*>(subcheck), static_cast<Fl_Widget*>(subeditbutton),
                             static_cast<Fl_Widget*>(padcheck), static_cast<Fl_Widget*>(padeditbutton)})
            w->hide();
    }
    refresh();
}

// Copies the kit entry into the controls. Setting values from code runs no callbacks, so nothing
// is written back.
void PartKitItem::refresh()
{
    const InstrumentKitItem& item = part->kit[n];
    const bool on = n == 0 || item.enabled;
    enabledcheck->value(on ? 1 : 0);
    if (on)
        partkititemgroup->activate();
    else
        partkititemgroup->deactivate();
    mutedcheck->value(item.muted);
    labelbutton->label(part->kit[n].name);
    minkcounter->value(item.min_key);
    maxkcounter->value(item.max_key);
    adcheck->value(item.add_enabled);
    subcheck->value(item.sub_enabled);
    padcheck->value(item.pad_enabled);
    Fl_Check_Button* checks[] = {adcheck, subcheck, padcheck};
    Fl_Button* edits[] = {adeditbutton, subeditbutton, padeditbutton};
    for (int e = 0; e < 3; ++e)
        if (checks[e]->value())
            edits[e]->activate();
        else
            edits[e]->deactivate();
    // Stored 0 shows item 1, "FX1"; a value of Part::kEffects or more shows item 0, "OFF".
    sendtoeffect->value(item.send_to_instrument_effect < Part::kEffects ? item.send_to_instrument_effect + 1
                                                                        : 0);
    redraw();
}

// The box has already flipped when this runs, so its value is the wanted state. Switching off asks
// first; a "No" puts the tick back and leaves the kit entry untouched.
void PartKitItem::enabledchanged()
{
    const int on = enabledcheck->value();
    if (!on && PartPrompts::ask("Delete the item?") == 0) {
        enabledcheck->value(1);
        return;
    }
    InstrumentKitItem& item = part->kit[n];
    if (!on && presets_ui) {
        // The item's parameter objects go now; no copy or paste window may
        // keep one.
        presets_ui->forget(item.addsynth.get());
        presets_ui->forget(item.subsynth.get());
        presets_ui->forget(item.padsynth.get());
    }
    // Editors of this item hold its parameter objects: drop them first.
    partui->showengine(n, -1);
    // Must follow the steps above: they need the old parameter objects still in place, and this
    // call may free them.
    part->enablekititem(n, on);
    refresh();
}

void PartKitItem::namechanged()
{
    InstrumentKitItem& item = part->kit[n];
    // Null is Cancel and keeps the old name; an empty answer counts as a name.
    const char* answer = PartPrompts::input("Kit item name:", item.name);
    if (!answer)
        return;
    copyutf8(item.name, sizeof(item.name), answer);
    labelbutton->label(item.name);
    labelbutton->redraw();
}

void PartKitItem::minkeychanged()
{
    part->kit[n].min_key = static_cast<unsigned char>(static_cast<int>(minkcounter->value()));
}

void PartKitItem::maxkeychanged()
{
    part->kit[n].max_key = static_cast<unsigned char>(static_cast<int>(maxkcounter->value()));
}

void PartKitItem::effectchanged()
{
    // The inverse of the mapping in refresh: item 2, "FX2", stores 1, and item 0 stores kNoEffect.
    // No selection, -1, counts as "OFF".
    const int choice = sendtoeffect->value();
    part->kit[n].send_to_instrument_effect = choice <= 0 ? kNoEffect : static_cast<unsigned char>(choice - 1);
}

// engine is 0, 1 or 2 and indexes the three tables unchecked; their order must match the numbers
// showengine takes. This flips the switch and its edit button, and leaves the parameter objects
// and an open editor alone.
void PartKitItem::engineswitched(int engine)
{
    InstrumentKitItem& item = part->kit[n];
    Fl_Check_Button* checks[] = {adcheck, subcheck, padcheck};
    Fl_Button* edits[] = {adeditbutton, subeditbutton, padeditbutton};
    unsigned char* fields[] = {&item.add_enabled, &item.sub_enabled, &item.pad_enabled};
    const int on = checks[engine]->value() ? 1 : 0;
    *fields[engine] = static_cast<unsigned char>(on);
    if (on)
        edits[engine]->activate();
    else
        edits[engine]->deactivate();
}
