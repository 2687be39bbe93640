/*
 * Builds the virtual keyboard window and links its controls to the key widget and the Master. The
 * VirKeys widget holds the playing state (octaves, velocity, channel), and most controls simply
 * write into it; the controller slider and pitch roller send straight to the Master, using the
 * channel stored there. Callbacks find their VirKeyboard through user_data. Those that change an
 * octave or the channel first release the held notes, then store the value and hand keyboard focus
 * back to the keys.
 */
#include "ui/VirKeyboard.h"

#include "engine/core/Master.h"
#include "ui/VirKeys.h"
#include "ui/WidgetPDial.h"
#include "ui/toolkit/OnTopWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Roller.H>
#include <FL/Fl_Value_Slider.H>

#include <cstdio>

namespace {

// Works just for widgets whose user_data was set to the VirKeyboard; setting a callback without a
// data argument leaves that pointer in place. A new control that skips user_data(this) would hand
// its callback a wrong or null owner.
VirKeyboard* ownerof(Fl_Widget* w)
{
    return static_cast<VirKeyboard*>(w->user_data());
}

Fl_Counter* makeoctavecounter(int x, int y, const char* label, const char* tooltip, int value)
{
    auto* c = new Fl_Counter(x, y, 50, 18, label);
    c->type(FL_SIMPLE_COUNTER);
    c->labelsize(10);
    c->textsize(11);
    c->align(FL_ALIGN_BOTTOM);
    c->tooltip(tooltip);
    c->range(0, 5);
    c->step(1);
    c->value(value);
    return c;
}

} // namespace

// The starting midictl lasts only until makewindow replaces it with the code of the default menu
// item.
VirKeyboard::VirKeyboard(Master* newmaster) : master(newmaster), midictl(75)
{
    makewindow();
}

VirKeyboard::~VirKeyboard()
{
    virkeyboardwindow->hide();
    // Deleting the window also deletes the widgets inside it, so the member pointers to them must
    // not be deleted separately.
    delete virkeyboardwindow;
}

void VirKeyboard::show()
{
    virkeyboardwindow->show();
}

void VirKeyboard::hide()
{
    // Notes are released before the window goes, since a hidden window gets no key or mouse
    // release to end them. The window's close action and the Close button both come through here.
    releaseall();
    virkeyboardwindow->hide();
}

void VirKeyboard::releaseall()
{
    virkeys->releaseall(VirKeys::kUp);
}

void VirKeyboard::focuskeys()
{
    // Typed notes reach the widget that has focus, so a control that was just clicked would
    // otherwise keep the computer keys from playing.
    Fl::focus(virkeys);
}

void VirKeyboard::makewindow()
{
    // Creating the window makes it the current group: widgets built from here to end() become its
    // children.
    virkeyboardwindow = new OnTopWindow(650, 130, "Virtual Keyboard - Morvantelis");
    virkeyboardwindow->user_data(this);
    virkeyboardwindow->callback([](Fl_Widget* w, void*) { ownerof(w)->hide(); });

    // The keys come first because the controls below take their starting values from this widget.
    virkeys = new VirKeys(5, 5, 590, 80, "Keyboard");
    virkeys->labeltype(FL_NO_LABEL);
    virkeys->init(master);

    upperoctave =
        makeoctavecounter(10, 92, "\"qwer..\" Oct", "keys \"q2w3er5t6y...\" octave", virkeys->keyoct1);
    upperoctave->user_data(this);
    upperoctave->callback([](Fl_Widget* w, void*) {
        VirKeyboard* ui = ownerof(w);
        // Held notes must end while the old octave still applies; after the change, the same key
        // would stand for another note.
        ui->releaseall();
        ui->virkeys->keyoct1 = static_cast<unsigned char>(static_cast<Fl_Counter*>(w)->value());
        ui->focuskeys();
    });

    loweroctave =
        makeoctavecounter(82, 92, "\"zxcv..\" Oct", "keys \"zsxdcvgbh...\" octave", virkeys->keyoct2);
    loweroctave->user_data(this);
    loweroctave->callback([](Fl_Widget* w, void*) {
        VirKeyboard* ui = ownerof(w);
        ui->releaseall();
        ui->virkeys->keyoct2 = static_cast<unsigned char>(static_cast<Fl_Counter*>(w)->value());
        ui->focuskeys();
    });

    velocityslider = new Fl_Value_Slider(148, 92, 92, 18, "Vel");
    velocityslider->type(FL_HOR_NICE_SLIDER);
    velocityslider->labelsize(10);
    velocityslider->textsize(10);
    velocityslider->align(FL_ALIGN_BOTTOM);
    velocityslider->tooltip("Velocity");
    // The range starts at 1 because a MIDI note-on with velocity 0 means note-off.
    velocityslider->range(1, 127);
    velocityslider->step(1);
    velocityslider->value(virkeys->midivel);
    velocityslider->user_data(this);
    velocityslider->callback([](Fl_Widget* w, void*) {
        VirKeyboard* ui = ownerof(w);
        // Unlike an octave change, this does not release the held notes.
        ui->virkeys->midivel = static_cast<unsigned char>(static_cast<Fl_Value_Slider*>(w)->value());
        ui->focuskeys();
    });

    octavecounter = makeoctavecounter(250, 92, "Oct.", "Midi Octave", virkeys->midioct);
    octavecounter->user_data(this);
    octavecounter->callback([](Fl_Widget* w, void*) {
        VirKeyboard* ui = ownerof(w);
        ui->releaseall();
        ui->virkeys->midioct = static_cast<unsigned char>(static_cast<Fl_Counter*>(w)->value());
        ui->focuskeys();
    });

    closebutton = new Fl_Button(580, 107, 65, 20, "Close");
    closebutton->labelsize(12);
    closebutton->user_data(this);
    closebutton->callback([](Fl_Widget* w, void*) { ownerof(w)->hide(); });

    controllerslider = new Fl_Value_Slider(622, 5, 23, 80, "Cval");
    controllerslider->type(FL_VERT_NICE_SLIDER);
    controllerslider->labelsize(10);
    controllerslider->textsize(8);
    controllerslider->align(FL_ALIGN_BOTTOM);
    controllerslider->tooltip("Controller value");
    // The reversed range puts 127 at the top, as a vertical slider shows its first bound there.
    controllerslider->range(127, 0);
    controllerslider->step(1);
    // Setting the value runs no callback, so 64 is only displayed; nothing reaches the Master
    // until the slider is moved.
    controllerslider->value(64);
    controllerslider->user_data(this);
    controllerslider->callback([](Fl_Widget* w, void*) {
        VirKeyboard* ui = ownerof(w);
        if (ui->master)
            ui->master->setcontroller(ui->virkeys->midich, ui->midictl,
                                      static_cast<int>(static_cast<Fl_Value_Slider*>(w)->value()));
        ui->focuskeys();
    });

    controllerchoice = new Fl_Choice(440, 92, 115, 18, "Controller");
    controllerchoice->labelsize(10);
    controllerchoice->textsize(10);
    controllerchoice->align(FL_ALIGN_BOTTOM);
    // Menu positions must match kControllers indices, because the callback looks the code up by
    // position. A label with a slash would open a submenu, and a repeated one would replace its
    // twin, both breaking the match.
    for (const ControllerItem& item : kControllers)
        controllerchoice->add(item.label);
    controllerchoice->value(kDefaultControllerItem);
    midictl = kControllers[kDefaultControllerItem].code;
    controllerchoice->user_data(this);
    controllerchoice->callback([](Fl_Widget* w, void*) {
        VirKeyboard* ui = ownerof(w);
        const int item = static_cast<Fl_Choice*>(w)->value();
        // A choice with nothing selected reports -1; midictl then keeps its previous code. Picking
        // a controller sends nothing by itself, it only redirects later slider moves.
        if (item >= 0 && item < static_cast<int>(sizeof kControllers / sizeof kControllers[0]))
            ui->midictl = kControllers[item].code;
        ui->focuskeys();
    });

    pitchwheelroller = new Fl_Roller(600, 5, 16, 80, "Pwh");
    pitchwheelroller->labelsize(10);
    pitchwheelroller->align(FL_ALIGN_BOTTOM);
    pitchwheelroller->tooltip("Pitch Wheel");
    pitchwheelroller->range(-8192, 8192);
    // Steps of 64 give 128 positions on each side of centre; a roller value of 640 is sent as
    // -640.
    pitchwheelroller->step(64);
    pitchwheelroller->value(0);
    pitchwheelroller->user_data(this);
    pitchwheelroller->callback([](Fl_Widget* w, void*) {
        VirKeyboard* ui = ownerof(w);
        // The roller turns up for a downward bend, so the value is negated.
        if (ui->master)
            ui->master->setcontroller(ui->virkeys->midich, kPitchWheel,
                                      -static_cast<int>(static_cast<Fl_Roller*>(w)->value()));
        ui->focuskeys();
    });

    resetbutton = new Fl_Button(560, 92, 18, 12, "R");
    resetbutton->labelsize(9);
    resetbutton->tooltip("Reset Pitch Bend");
    resetbutton->user_data(this);
    resetbutton->callback([](Fl_Widget* w, void*) {
        VirKeyboard* ui = ownerof(w);
        ui->pitchwheelroller->value(0);
        // Setting the value does not notify anyone, so the callback is run by hand to send the
        // centred bend to the Master and return focus to the keys.
        ui->pitchwheelroller->do_callback();
    });

    randomnessknob = new WidgetPDial(master, 310, 90, 22, 22, "Vrnd");
    randomnessknob->labelsize(10);
    randomnessknob->align(FL_ALIGN_BOTTOM);
    randomnessknob->settooltip("Velocity Randomness");
    randomnessknob->range(0, 127);
    randomnessknob->step(1);
    randomnessknob->value(virkeys->rndvelocity);
    randomnessknob->user_data(this);
    randomnessknob->callback([](Fl_Widget* w, void*) {
        ownerof(w)->virkeys->rndvelocity = static_cast<unsigned char>(static_cast<WidgetPDial*>(w)->value());
    });

    partrcv = new Fl_Choice(345, 92, 70, 18, "MIDI Ch.");
    partrcv->labelsize(10);
    partrcv->textsize(10);
    partrcv->align(FL_ALIGN_BOTTOM);
    partrcv->tooltip("Send to Midi Channel");
    // Labels count from 1 but the stored channel counts from 0: "Chn1" is item 0 and "Drum10" is
    // item 9, so the item index can be used directly as midich.
    for (int i = 1; i <= 16; ++i) {
        char text[16];
        if (i == 10)
            std::snprintf(text, sizeof text, "Drum%d", i);
        else
            std::snprintf(text, sizeof text, "Chn%d", i);
        partrcv->add(text);
    }
    partrcv->value(virkeys->midich);
    partrcv->user_data(this);
    partrcv->callback([](Fl_Widget* w, void*) {
        VirKeyboard* ui = ownerof(w);
        // The release must go out on the old channel, before midich changes, or the notes sounding
        // there would not get their note-off.
        ui->releaseall();
        ui->virkeys->midich = static_cast<unsigned char>(static_cast<Fl_Choice*>(w)->value());
        ui->focuskeys();
    });

    // Closes the group, so widgets created later elsewhere are not added to this window.
    virkeyboardwindow->end();
}
