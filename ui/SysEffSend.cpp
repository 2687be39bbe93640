/*
 * Ties one knob to one cell of the Master's send table, sysefxsend[fromeffect][toeffect]: init
 * sets the pair and loads it, refresh reads it back, handle writes it.
 */
#include "ui/SysEffSend.h"

#include "engine/core/Master.h"

#include <FL/Fl.H>

#include <cstdio>

SysEffSend::SysEffSend(int x, int y, int w, int h, const char* label)
    : WidgetPDial(nullptr, x, y, w, h, label)
{
}

void SysEffSend::init(Master* master_, int from, int to)
{
    master = master_;
    fromeffect = from;
    toeffect = to;
    bounds(0, 127);
    step(1);
    labelfont(FL_HELVETICA_BOLD);
    labelsize(10);
    align(FL_ALIGN_TOP);
    char text[32];
    std::snprintf(text, sizeof text, "%d->%d", from + 1, to + 1);
    copy_label(text);
    refresh();
}

void SysEffSend::refresh()
{
    if (master)
        value(master->sysefxsend[fromeffect][toeffect]);
}

int SysEffSend::handle(int event)
{
    // The base class must see the event first, so that value() already holds the new position when
    // it is sent.
    const int result = WidgetPDial::handle(event);
    if ((event == FL_PUSH || event == FL_DRAG) && master)
        master->setsysefxsend(fromeffect, toeffect, static_cast<unsigned char>(static_cast<int>(value())));
    return result;
}
