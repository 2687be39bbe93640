/*
 * Shows the learned MIDI controls as a list of rows and lets the user edit, add and replace them.
 * acquire() and startreplace() raise the learn flag and put the window into a waiting state;
 * addlearnedrow() or replacerow() then delivers the control and ends the wait. Edits stay in a
 * row's widgets until apply() sends them to the table, and the colour of the Apply button tells
 * pending from applied. addstoredrow() fills the list from existing table items, and showstable()
 * tells whether the list still matches the table. Row i of the list stands for item i of the
 * table, so their order has to agree.
 */
#include "ui/MidiLearnUI.h"

#include "engine/core/CellLock.h"
#include "engine/core/Master.h"
#include "engine/core/MidiLearn.h"
#include "engine/parameters/MidiLearnParam.h"
#include "ui/toolkit/OnTopWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Pack.H>
#include <FL/Fl_Scroll.H>
#include <FL/fl_ask.H>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* kReplaceAlert = "Please select a control to replace the current one...";

// Three decimals are kept: 127 gives "127.000" and 0.12345 gives "0.123". apply() reads the
// numbers back from this text, so it sends the rounded value.
std::string rangetext(float v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%5.3f", v);
    return text;
}
std::string inttext(int v)
{
    return std::to_string(v);
}

// The name field: output only; a click starts replacing the row's item.
class NameField : public Fl_Output {
  public:
    NameField(ComponentUI* row, int x, int y, int w, int h) : Fl_Output(x, y, w, h), row(row) {}
    int handle(int event) override
    {
        // A disabled row has an inactive name field, so a click on it starts no replacement. The
        // base class handles the click first, before startreplace() opens its alert.
        if (event == FL_PUSH && active()) {
            Fl_Output::handle(event);
            row->owner->startreplace(row);
            return 1;
        }
        return Fl_Output::handle(event);
    }

  private:
    ComponentUI* row;
};

// Keeps a new row from being added to whichever FLTK group is open. Closing a group makes its
// parent current, and a fresh row has none, so the earlier group would be lost unless the
// destructor restored it.
struct RowBuild {
    RowBuild() : saved(Fl_Group::current()) { Fl_Group::current(nullptr); }
    ~RowBuild() { Fl_Group::current(saved); }
    Fl_Group* saved;
};

ComponentUI* rowof(Fl_Widget* w)
{
    return static_cast<ComponentUI*>(w->user_data());
}

// Text edits of a row: only the text changes; the table hears of them at
// "Apply".
void channelchanged(Fl_Widget* w, void*)
{
    ComponentUI* row = rowof(w);
    row->owner->applycolour(MidiLearnUI::kPendingColour);
    const int v = std::atoi(row->chinput->value());
    if (v <= 0)
        row->chinput->value("1");
    else if (v > 16)
        row->chinput->value("16");
}

// Keeps the controller within 0 to 127: "128" becomes "127" and "-1" becomes "0". An empty field
// counts as 0, which is in range, so it stays empty while the user types.
void controllerchanged(Fl_Widget* w, void*)
{
    ComponentUI* row = rowof(w);
    row->owner->applycolour(MidiLearnUI::kPendingColour);
    const int v = std::atoi(row->ctrlinput->value());
    if (v < 0)
        row->ctrlinput->value("0");
    else if (v >= 128)
        row->ctrlinput->value("127");
}

// Serves both the Min and the Max field, using the widget that fired. Each is held to the
// parameter's own limits, not compared with the other, so Min may exceed Max. With limits of 0 and
// 127, "200" turns into "127.000".
void rangechanged(Fl_Widget* w, void*)
{
    ComponentUI* row = rowof(w);
    row->owner->applycolour(MidiLearnUI::kPendingColour);
    auto* input = static_cast<Fl_Input*>(w);
    const double v = std::atof(input->value());
    if (v < row->binding->minval)
        input->value(rangetext(row->binding->minval).c_str());
    else if (v > row->binding->maxval)
        input->value(rangetext(row->binding->maxval).c_str());
}

void enablechanged(Fl_Widget* w, void*)
{
    ComponentUI* row = rowof(w);
    row->owner->applycolour(MidiLearnUI::kPendingColour);
    row->setenabled(row->enablecheck->value() ? 1 : 0);
}

} // namespace

// --- ComponentUI

ComponentUI::ComponentUI(MidiLearnUI* newowner, std::unique_ptr<ComponentBinding> newbinding, int newenabled)
    : Fl_Group(0, 0, kWidth, kHeight), learnmode(newowner->learnmode), midilearn(newowner->midilearn),
      master(newowner->master), owner(newowner), binding(std::move(newbinding)), enabled(newenabled)
{
    end();
}

void ComponentUI::makerow()
{
    begin();
    // FLTK child positions are relative to the window, not to the parent group, so each field is
    // offset by the row's own position.
    const int X = x(), Y = y();
    auto* frame = new Fl_Group(X, Y, 602, 27);
    frame->box(FL_FLAT_BOX);
    frame->color(49);
    enablecheck = new Fl_Check_Button(X + 5, Y, 20, 25);
    enablecheck->tooltip("Enable");
    enablecheck->callback(enablechanged, this);
    chinput = new Fl_Input(X + 50, Y, 30, 25, "CH");
    chinput->callback(channelchanged, this);
    ctrlinput = new Fl_Input(X + 112, Y, 35, 25, "Ctrl");
    ctrlinput->callback(controllerchanged, this);
    nameoutput = new NameField(this, X + 150, Y, 290, 25);
    mininput = new Fl_Input(X + 475, Y, 47, 25, "Min");
    mininput->callback(rangechanged, this);
    maxinput = new Fl_Input(X + 555, Y, 47, 25, "Max");
    maxinput->callback(rangechanged, this);
    for (Fl_Input* input : {chinput, ctrlinput, mininput, maxinput})
        input->when(FL_WHEN_CHANGED);
    // Either end of a range can read "127.000": both fields show it whole
    // in a smaller face.
    mininput->textsize(9);
    maxinput->textsize(9);
    frame->resizable(nullptr);
    frame->end();
    end();
    // The list lays rows out at its own width; the fields keep their places.
    resizable(nullptr);
    // Setting the value does not run enablechanged(), so building a row does not mark changes as
    // pending. It does not grey the fields either; addstoredrow() calls setenabled() for that.
    enablecheck->value(binding->enabled != 0);
    fill();
}

void ComponentUI::fill()
{
    // Without widgets there is nothing to fill; makerow() calls this method again once they exist.
    if (!nameoutput)
        return;
    nameoutput->value(binding->name.c_str());
    chinput->value(inttext(binding->ch).c_str());
    ctrlinput->value(inttext(binding->ctrl).c_str());
    mininput->value(rangetext(binding->min).c_str());
    maxinput->value(rangetext(binding->max).c_str());
    for (Fl_Input* input : {chinput, ctrlinput, mininput, maxinput})
        input->position(0);
}

// Takes ownership of the new binding and frees the old one, so pointers or references to the
// previous binding are invalid afterwards.
void ComponentUI::setrecord(std::unique_ptr<ComponentBinding> newbinding)
{
    binding = std::move(newbinding);
    fill();
}

// Greys the name and the four inputs but leaves the check box active, or a disabled row could not
// be switched on again. Before makerow() the widgets are null and are skipped, while the state is
// still recorded.
void ComponentUI::setenabled(int on)
{
    for (Fl_Widget* w : {static_cast<Fl_Widget*>(nameoutput), static_cast<Fl_Widget*>(chinput),
                         static_cast<Fl_Widget*>(ctrlinput), static_cast<Fl_Widget*>(mininput),
                         static_cast<Fl_Widget*>(maxinput)}) {
        if (!w)
            continue;
        if (on)
            w->activate();
        else
            w->deactivate();
    }
    enabled = on ? 1 : 0;
}

// --- MidiLearnUI

void MidiLearnUI::toolkitalert(const char* text)
{
    fl_alert("%s", text);
}

// Without a master, the learn flag and the table are null too, and the table is also null when
// learntable is of another type. The methods therefore test these pointers before using them.
MidiLearnUI::MidiLearnUI(Master* newmaster)
    : learnmode(newmaster ? &newmaster->learnmode : nullptr),
      midilearn(newmaster ? dynamic_cast<MidiLearn*>(newmaster->learntable) : nullptr), master(newmaster)
{
    makewindow();
}

MidiLearnUI::~MidiLearnUI()
{
    window->hide();
    delete window;
}

void MidiLearnUI::makewindow()
{
    window = new OnTopWindow(658, 646, "Midi Learn System");
    window->user_data(this);

    auto* title = new Fl_Box(15, 10, 270, 35, "Morvantelis Midi Learn");
    title->labelfont(14);
    title->labelsize(18);
    title->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);

    applybutton = new Fl_Button(430, 15, 80, 30, "Apply");
    applybutton->box(FL_PLASTIC_UP_BOX);
    applybutton->color(kPendingColour);
    applybutton->callback([](Fl_Widget*, void* ui) { static_cast<MidiLearnUI*>(ui)->apply(); }, this);

    acquirebutton = new Fl_Button(535, 15, 90, 30, "Acquire ");
    acquirebutton->box(FL_PLASTIC_UP_BOX);
    acquirebutton->color(6);
    acquirebutton->selection_color(23);
    acquirebutton->tooltip("Acquire Midi");
    acquirebutton->callback([](Fl_Widget*, void* ui) { static_cast<MidiLearnUI*>(ui)->acquire(); }, this);

    turbocheck = new Fl_Check_Button(15, 45, 25, 25, "Turbo Mode");
    turbocheck->labeltype(FL_ENGRAVED_LABEL);
    turbocheck->when(FL_WHEN_CHANGED);
    turbocheck->callback(
        [](Fl_Widget* w, void* ui) {
            auto* self = static_cast<MidiLearnUI*>(ui);
            const int on = static_cast<Fl_Check_Button*>(w)->value() ? 1 : 0;
            if (self->master)
                self->master->turbo = on;
            self->turbocheck->value(on);
            self->window->redraw();
        },
        this);

    multichcheck = new Fl_Check_Button(130, 45, 25, 25, "Multi Channel");
    multichcheck->labeltype(FL_ENGRAVED_LABEL);
    multichcheck->when(FL_WHEN_CHANGED);
    multichcheck->callback(
        [](Fl_Widget* w, void* ui) {
            auto* self = static_cast<MidiLearnUI*>(ui);
            const int on = static_cast<Fl_Check_Button*>(w)->value() ? 1 : 0;
            if (self->master)
                self->master->multich = on;
            self->multichcheck->value(on);
            self->window->redraw();
        },
        this);

    scroll = new Fl_Scroll(20, 70, 620, 560, "Acquired Controls");
    scroll->box(FL_ENGRAVED_FRAME);
    scroll->labeltype(FL_ENGRAVED_LABEL);
    scroll->type(Fl_Scroll::VERTICAL);
    // The pack stacks its children vertically and holds nothing but rows, which is what allows
    // row() to cast a child straight to ComponentUI.
    list = new Fl_Pack(20, 75, 610, 535);
    list->end();
    scroll->end();

    // The hints are created after the scroll area is closed, so they belong to the window and are
    // drawn over the list.
    acquirehint = new Fl_Box(65, 240, 545, 85, "Acquiring Control...");
    acquirehint->labeltype(FL_ENGRAVED_LABEL);
    acquirehint->labelfont(FL_HELVETICA_BOLD_ITALIC);
    acquirehint->labelsize(56);
    acquirehint->labelcolor(8);
    clickhint = new Fl_Box(120, 325, 430, 40, "Please click on a control to add it to the list");
    clickhint->labeltype(FL_ENGRAVED_LABEL);
    clickhint->labelsize(21);
    clickhint->labelcolor(121);

    window->end();
    // Row numbers start at 1. rebuild() sets the counter to 0 first, so it stands at 1 for an
    // empty list and at 4 after three rows.
    ++nextrow;
    acquirehint->hide();
    clickhint->hide();
    readoptions();
}

void MidiLearnUI::readoptions()
{
    if (!master)
        return;
    // A host load writes both fields under the cell.
    CellLock hold(&master->lockcell);
    turbocheck->value(master->turbo != 0);
    multichcheck->value(master->multich != 0);
}

void MidiLearnUI::show()
{
    readoptions();
    window->show();
}
void MidiLearnUI::hide()
{
    window->hide();
}

// Empties the list by replacing the whole window, which deletes the rows with it. The new window
// is not shown here, and the rows have to be added again. Row pointers and widget pointers held
// elsewhere become invalid.
void MidiLearnUI::rebuild()
{
    // The change counter is read before the rows are refilled, so a change that arrives during the
    // refill makes showstable() answer false. It is noted even when there are no rows to remove.
    rowsstate = master ? master->statechanges.load(std::memory_order_acquire) : 0;
    if (nextrow <= 1)
        return;
    window->hide();
    delete window;
    window = nullptr;
    nextrow = 0;
    makewindow();
}

void MidiLearnUI::refreshoptions()
{
    // Written only when not yet 0 or 1 (files and chunks give 0 or 1): the
    // host's threads read these fields while the windows open.
    if (master) {
        if (master->turbo != 0 && master->turbo != 1)
            master->turbo = 1;
        if (master->multich != 0 && master->multich != 1)
            master->multich = 1;
        turbocheck->value(master->turbo);
        multichcheck->value(master->multich);
    }
    window->redraw();
}

void MidiLearnUI::applycolour(int colour)
{
    applybutton->color(colour);
    window->redraw();
}

void MidiLearnUI::waiting(bool on)
{
    if (on) {
        acquirehint->show();
        clickhint->show();
        // Apply and Acquire stay disabled during the wait, so a second learn cannot be started
        // from the button and the list cannot be applied halfway.
        applybutton->deactivate();
        acquirebutton->deactivate();
    } else {
        acquirehint->hide();
        clickhint->hide();
        applybutton->activate();
        acquirebutton->activate();
    }
    window->redraw();
}

void MidiLearnUI::acquire()
{
    applycolour(kPendingColour);
    waiting(true);
    if (learnmode)
        *learnmode = 1;
}

// Records which row is to be replaced, then raises the learn flag. The flag comes last, after the
// alert has returned, so that learning starts with the target already set. The index is the row
// number counted from 1: the third row gives 3.
void MidiLearnUI::startreplace(ComponentUI* r)
{
    applycolour(kPendingColour);
    waiting(true);
    if (midilearn) {
        midilearn->replacemode = 1;
        midilearn->replaceindex = r->binding->row;
    }
    alert(kReplaceAlert);
    if (learnmode)
        *learnmode = 1;
}

// Compares the bindings the rows were built from, not the text typed since, so unapplied edits do
// not count as a difference.
bool MidiLearnUI::showstable(const MidiLearn& table) const
{
    // If the counter has moved since rebuild(), the list is out of date whatever it contains, and
    // the lock is not needed to say so.
    if (!master || rowsstate != master->statechanges.load(std::memory_order_acquire))
        return false;
    // Held through the whole comparison, so that the count and the items belong to the same state
    // of the table.
    CellLock hold(&master->lockcell);
    if (table.count() != rows())
        return false;
    for (int i = 0; i < rows(); ++i) {
        const MidiLearnParam* item = table.item(i);
        const ComponentUI* r = row(i);
        if (!item || !r || !r->binding)
            return false;
        const ComponentBinding& b = *r->binding;
        if (b.ch != item->ch || b.ctrl != item->ctrl || b.name != item->strName || b.min != item->min ||
            b.max != item->max || b.minval != item->minval || b.maxval != item->maxval ||
            b.enabled != item->enabled)
            return false;
    }
    return true;
}

ComponentUI* MidiLearnUI::row(int i) const
{
    if (i < 0 || i >= list->children())
        return nullptr;
    return static_cast<ComponentUI*>(list->child(i));
}

void MidiLearnUI::append(ComponentUI* r)
{
    list->add(r);
    list->redraw();
    scroll->redraw();
    window->redraw();
}

// Adds a row for a control that was just learned, using channel 1, controller 0 and the full
// parameter range until the user edits them. The Apply button turns to the pending colour, because
// these values have not been sent to the table from here.
void MidiLearnUI::addlearnedrow(const MidiLearnParam& record)
{
    // A row is built outside whatever group is being filled just now.
    const RowBuild outside;
    // Learning and the wait end before the limit is checked; with a full list the window would
    // otherwise stay in its waiting state.
    if (learnmode)
        *learnmode = 0;
    waiting(false);
    // The table holds no more items than this; a row past them would stand
    // for nothing.
    if (rows() >= MidiLearn::kMaxItems)
        return;
    auto binding = std::make_unique<ComponentBinding>();
    binding->ch = 1;
    binding->ctrl = 0;
    binding->name = record.strName;
    binding->min = binding->minval = record.minval;
    binding->max = binding->maxval = record.maxval;
    binding->row = nextrow++;
    binding->enabled = 1;
    auto* r = new ComponentUI(this, std::move(binding), 1);
    applycolour(kPendingColour);
    r->makerow();
    append(r);
}

// Adds a row for an item the table already holds, so it copies the stored values and finishes with
// the applied colour.
void MidiLearnUI::addstoredrow(const MidiLearnParam& item)
{
    // A row is built outside whatever group is being filled just now.
    const RowBuild outside;
    if (learnmode)
        *learnmode = 0;
    if (rows() >= MidiLearn::kMaxItems)
        return;
    auto binding = std::make_unique<ComponentBinding>();
    binding->ch = item.ch;
    binding->ctrl = item.ctrl;
    binding->name = item.strName;
    binding->min = item.min;
    binding->max = item.max;
    binding->minval = item.minval;
    binding->maxval = item.maxval;
    binding->row = nextrow++;
    binding->enabled = item.enabled;
    auto* r = new ComponentUI(this, std::move(binding), 1);
    applycolour(kPendingColour);
    r->makerow();
    // Must follow makerow(), since it greys widgets that do not exist earlier; the constructor's
    // value of 1 is overwritten here.
    r->setenabled(item.enabled);
    append(r);
    applycolour(kAppliedColour);
}

// Here n counts from 0, while the row number in the binding counts from 1: n = 2 gives row 3. The
// row keeps its place in the list, so it still stands for the same table item.
void MidiLearnUI::replacerow(const MidiLearnParam& record, int n)
{
    if (ComponentUI* r = row(n)) {
        auto binding = std::make_unique<ComponentBinding>();
        binding->ch = 1;
        binding->ctrl = 1;
        binding->name = record.strName;
        binding->min = binding->minval = record.minval;
        binding->max = binding->maxval = record.maxval;
        binding->row = n + 1;
        binding->enabled = 1;
        r->setrecord(std::move(binding));
        list->redraw();
        window->redraw();
        if (midilearn) {
            // Leaves replace mode so that the next learned control is not taken for another
            // replacement.
            midilearn->replacemode = 0;
            midilearn->replaceindex = 0;
        }
        if (learnmode)
            *learnmode = 0;
        waiting(false);
    }
}

// Sends each row's current text and enabled state under its list position. A first row showing
// channel 2, controller 74 and a range of 0.000 to 127.000, enabled, calls setbinding(0, 2, 74, 0,
// 127, 1). With no rows it returns without changing the button's colour.
void MidiLearnUI::apply()
{
    if (nextrow < 2)
        return;
    for (int i = 0; i < rows(); ++i) {
        ComponentUI* r = row(i);
        if (!r || !midilearn)
            continue;
        midilearn->setbinding(i, std::atoi(r->chinput->value()), std::atoi(r->ctrlinput->value()),
                              static_cast<float>(std::atof(r->mininput->value())),
                              static_cast<float>(std::atof(r->maxinput->value())), r->enabled);
    }
    applycolour(kAppliedColour);
}
