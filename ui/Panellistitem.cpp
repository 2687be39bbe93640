/*
 * Builds one strip of mixer controls for a single part and ties them to that part. The constructor
 * leaves the strip empty; init stores the pointers and builds the widgets, so it must come before
 * any use of the controls. Callbacks write user changes to the part or the Master, while refresh
 * copies the other way. The strip keeps no selection of its own: the shared part counter, which
 * counts from 1, tells which part is being edited.
 */
#include "ui/Panellistitem.h"

#include "engine/core/Master.h"
#include "engine/core/Part.h"
#include "ui/BankUI.h"
#include "ui/VUMeter.h"
#include "ui/WidgetPDial.h"

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Slider.H>

#include <cstdio>

namespace {

// Relies on each control having had its user_data set to this strip in makewindow.
Panellistitem* rowof(Fl_Widget* widget)
{
    return static_cast<Panellistitem*>(widget->user_data());
}

// FLTK takes plain function pointers, so each member function used as an argument produces its own
// small function that forwards to the strip.
template <void (Panellistitem::*action)()> void call(Fl_Widget* widget, void*)
{
    (rowof(widget)->*action)();
}

} // namespace

Panellistitem::Panellistitem(int x, int y, int w, int h, const char* label) : Fl_Group(x, y, w, h, label)
{
    end();
}

void Panellistitem::init(Master* master_, int npart_, BankUI* bankui_, Fl_Valuator* partcounter_)
{
    master = master_;
    npart = npart_;
    bankui = bankui_;
    partcounter = partcounter_;
    makewindow();
}

void Panellistitem::makewindow()
{
    Part* part = master->part[npart].get();
    const int ox = x(), oy = y();
    begin();

    panellistitemgroup = new Fl_Group(ox, oy + 20, kWidth, 240);
    // A box, not a frame: the row's colour tells which part the editor
    // shows, and a frame paints no colour.
    panellistitemgroup->box(FL_UP_BOX);

    partname = new Fl_Button(ox + 3, oy + 23, 64, 32);
    partname->box(FL_THIN_DOWN_BOX);
    partname->labelfont(FL_HELVETICA_BOLD);
    partname->labelsize(10);
    partname->align(FL_ALIGN_INSIDE | FL_ALIGN_WRAP | FL_ALIGN_CLIP);
    partname->user_data(this);
    partname->callback(call<&Panellistitem::namebuttonclicked>);

    partvu = new VUMeter(ox + 12, oy + 60, 15, 110);
    partvu->box(FL_FLAT_BOX);
    partvu->init(master, npart);

    partvolume = new Fl_Slider(ox + 40, oy + 60, 18, 110);
    partvolume->type(FL_VERT_NICE_SLIDER);
    // 127 at the top.
    partvolume->bounds(127, 0);
    partvolume->step(1);
    partvolume->user_data(this);
    partvolume->callback(call<&Panellistitem::volumechanged>);

    partpanning = new WidgetPDial(master, ox + 20, oy + 176, 30, 30);
    partpanning->bounds(0, 127);
    partpanning->step(1);
    partpanning->user_data(this);
    partpanning->callback(call<&Panellistitem::panningchanged>);

    editbutton = new Fl_Button(ox + 10, oy + 212, 50, 18, "edit");
    editbutton->labelsize(10);
    editbutton->user_data(this);
    editbutton->callback(call<&Panellistitem::editclicked>);

    partrcv = new Fl_Choice(ox + 8, oy + 236, 54, 18);
    partrcv->textsize(10);
    partrcv->tooltip("receive from Midi channel");
    // The position in the menu is the channel number counted from 0, which channelchanged stores
    // directly. Index 0 reads "Ch1", and index 9, the usual drum channel, reads "Dr10".
    for (int i = 0; i < 16; ++i) {
        char text[8];
        if (i == 9)
            std::snprintf(text, sizeof text, "Dr10");
        else
            std::snprintf(text, sizeof text, "Ch%d", i + 1);
        partrcv->add(text);
    }
    partrcv->user_data(this);
    partrcv->callback(call<&Panellistitem::channelchanged>);

    panellistitemgroup->end();

    char number[16];
    std::snprintf(number, sizeof number, "%d", npart + 1);
    // Placed in the strip but outside the inner group, so it still takes clicks when that group is
    // deactivated for a disabled part.
    enabledcheck = new Fl_Check_Button(ox + 10, oy, 50, 20);
    // The number sits in a local array, so the widget must keep its own copy of it.
    enabledcheck->copy_label(number);
    enabledcheck->labelfont(FL_HELVETICA_BOLD);
    enabledcheck->labelsize(13);
    enabledcheck->user_data(this);
    enabledcheck->callback(call<&Panellistitem::enabledchanged>);

    end();
    (void)part;
    refresh();
}

// Setting values from code runs no callbacks, so nothing is written back to the part. Call it
// again after the part or the counter changes, because the colour is worked out only here. Before
// init it does nothing.
void Panellistitem::refresh()
{
    if (!master)
        return;
    Part* part = master->part[npart].get();
    enabledcheck->value(part->enabled);
    if (part->enabled)
        panellistitemgroup->activate();
    else
        panellistitemgroup->deactivate();
    partvolume->value(part->volume);
    partpanning->value(part->panning);
    // A channel of 16 or more has no menu entry and is shown as the first one; the part's own
    // value stays as it is.
    partrcv->value(part->rcv_chn < 16 ? part->rcv_chn : 0);
    partname->copy_label(part->name);
    // The counter starts at 1 and npart at 0, so the strip with npart 3 is highlighted when the
    // counter reads 4. Without a counter no strip is highlighted.
    const bool shown = partcounter && static_cast<int>(partcounter->value()) == npart + 1;
    panellistitemgroup->color(shown ? fl_rgb_color(50, 191, 112) : fl_rgb_color(160, 160, 160));
    redraw();
}

void Panellistitem::selectpart()
{
    if (partcounter && static_cast<int>(partcounter->value()) != npart + 1) {
        partcounter->value(npart + 1);
        // Setting the value of an FLTK valuator does not run its callback, so it is run by hand to
        // let the counter's owner follow. The test above avoids running it when this part is
        // already selected.
        partcounter->do_callback();
    }
}

// Enabling a part also selects it for editing; disabling one leaves the selection where it is.
void Panellistitem::enabledchanged()
{
    const int on = enabledcheck->value();
    master->setpartenabled(npart, on);
    if (on) {
        panellistitemgroup->activate();
        selectpart();
    } else {
        panellistitemgroup->deactivate();
    }
    enabledcheck->redraw();
}

void Panellistitem::namebuttonclicked()
{
    // The part is selected before the bank window opens, so the counter already points to this
    // part when the window appears.
    selectpart();
    if (bankui)
        bankui->show();
}

void Panellistitem::editclicked()
{
    selectpart();
}

void Panellistitem::volumechanged()
{
    // The slider works in doubles; its bounds of 0 to 127 keep the value within an unsigned char.
    master->part[npart]->setvolume(static_cast<unsigned char>(static_cast<int>(partvolume->value())));
}

void Panellistitem::panningchanged()
{
    master->part[npart]->setpanning(static_cast<unsigned char>(static_cast<int>(partpanning->value())));
}

void Panellistitem::channelchanged()
{
    // Written straight to the field, unlike volume and panning, which go through setters. The menu
    // index runs from 0 to 15.
    master->part[npart]->rcv_chn = static_cast<unsigned char>(partrcv->value());
}
