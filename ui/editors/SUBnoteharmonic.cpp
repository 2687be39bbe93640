/*
 * Each column edits two bytes of the shared parameter object, mag[n] and relbw[n], through a pair
 * of vertical sliders. Set pars and n before makewindow, which builds the widgets and ends by
 * calling refresh to load the fields; refresh before that would use null sliders. Later changes go
 * the other way: a slider's callback samples the mouse button and passes it to magmoved or
 * bwmoved, which write the field.
 */
#include "ui/editors/SUBnoteharmonic.h"

#include "engine/parameters/SUBnoteParameters.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Slider.H>

#include <cstdio>

namespace {

bool leftheld()
{
    return (Fl::event_state() & FL_BUTTON1) != 0;
}

} // namespace

SUBnoteharmonic::SUBnoteharmonic(int x, int y, int w, int h, const char* label) : Fl_Group(x, y, w, h, label)
{
}

SUBnoteharmonic::~SUBnoteharmonic()
{
    if (harmonicgroup)
        harmonicgroup->hide();
    hide();
}

void SUBnoteharmonic::makewindow()
{
    // The label boxes below keep this pointer instead of copying the text, so the buffer is a
    // member; n = 0 reads "1".
    std::snprintf(number, sizeof(number), "%d", n + 1);
    const int x0 = x();
    const int y0 = y();
    begin();
    harmonicgroup = new Fl_Group(x0, y0, kWidth, h());
    harmonicgroup->box(FL_NO_BOX);
    harmonicgroup->user_data(this);

    magslider = new Fl_Slider(x0, y0 + 12, 10, 115);
    magslider->type(FL_VERT_NICE_SLIDER);
    magslider->box(FL_FLAT_BOX);
    magslider->tooltip("harmonic's magnitude");
    magslider->range(0, 127);
    magslider->step(1);
    magslider->callback([](Fl_Widget*, void* o) { static_cast<SUBnoteharmonic*>(o)->magmoved(leftheld()); },
                        this);

    bwslider = new Fl_Slider(x0, y0 + 132, 10, 75);
    bwslider->type(FL_VERT_NICE_SLIDER);
    bwslider->box(FL_FLAT_BOX);
    bwslider->tooltip("harmonic's bandwidth");
    bwslider->range(0, 127);
    bwslider->step(1);
    bwslider->selection_color(kOnColour);
    bwslider->callback([](Fl_Widget*, void* o) { static_cast<SUBnoteharmonic*>(o)->bwmoved(leftheld()); },
                       this);

    if (n < SUBnoteParameters::kMaxHarmonics - 1) {
        tick = new Fl_Box(x0 + 10, y0 + 132 + 35, 5, 5);
        tick->box(FL_FLAT_BOX);
        tick->color(kTickColour);
    }

    Fl_Box* top = new Fl_Box(x0, y0, 10, 12, number);
    top->labelfont(FL_HELVETICA_BOLD);
    top->labelsize(9);
    Fl_Box* bottom = new Fl_Box(x0, y0 + 209, 10, 12, number);
    bottom->labelfont(FL_HELVETICA_BOLD);
    bottom->labelsize(9);

    harmonicgroup->end();
    end();
    refresh();
}

void SUBnoteharmonic::refresh()
{
    // A vertical slider has its minimum at the top, so the value is mirrored: mag 100 puts it at
    // 27, and magmoved turns 27 back into 100.
    magslider->value(127 - pars->mag[n]);
    showmagcolour();
    bwslider->value(127 - pars->relbw[n]);
}

void SUBnoteharmonic::showmagcolour()
{
    magslider->selection_color(pars->mag[n] != 0 ? kOnColour : 0);
    magslider->redraw();
}

void SUBnoteharmonic::magmoved(bool leftbutton)
{
    if (leftbutton) {
        pars->mag[n] = static_cast<unsigned char>(127 - static_cast<int>(magslider->value()));
    } else {
        // Setting value() runs no callback, so the field is written here as well; 127 is the
        // bottom end, magnitude 0.
        magslider->value(127);
        pars->mag[n] = 0;
    }
    showmagcolour();
}

void SUBnoteharmonic::bwmoved(bool leftbutton)
{
    if (leftbutton) {
        pars->relbw[n] = static_cast<unsigned char>(127 - static_cast<int>(bwslider->value()));
    } else {
        bwslider->value(64);
        pars->relbw[n] = 64;
    }
}
