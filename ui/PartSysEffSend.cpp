/*
 * Builds one knob for how much of a part is sent to one system effect. Moving it passes the new
 * level to the Master, and refresh copies the Master's level back without running the callback.
 * init must come first, as it sets both indexes and creates the knob.
 */
#include "ui/PartSysEffSend.h"

#include "engine/core/Master.h"
#include "ui/WidgetPDial.h"

#include <cstdio>

PartSysEffSend::PartSysEffSend(int x, int y, int w, int h, const char* label) : Fl_Group(x, y, w, h, label)
{
    end();
}

void PartSysEffSend::init(Master* master_, int k, int npart_)
{
    master = master_;
    neff = k;
    npart = npart_;
    begin();
    syseffsend = new WidgetPDial(master, x(), y(), 25, 25, knoblabel);
    syseffsend->box(FL_ROUND_UP_BOX);
    syseffsend->labelsize(10);
    syseffsend->align(FL_ALIGN_BOTTOM);
    syseffsend->range(0, 127);
    syseffsend->step(1);
    syseffsend->callback(
        [](Fl_Widget* w, void* data) {
            auto* self = static_cast<PartSysEffSend*>(data);
            const double v = static_cast<Fl_Valuator*>(w)->value();
            self->master->setsysefxvol(self->npart, self->neff,
                                       static_cast<unsigned char>(static_cast<int>(v)));
        },
        this);
    end();
    // The knob keeps only a pointer to this text, so it lives in a member. Effect 0 is labelled 1.
    std::snprintf(knoblabel, sizeof(knoblabel), "%d", k + 1);
    syseffsend->label(knoblabel);
    refresh();
}

void PartSysEffSend::refresh()
{
    if (syseffsend && master)
        syseffsend->value(master->sysefxvol[neff][npart]);
}
