#pragma once
// SysEffSend: the knob of the "System Effects Send" window that sets how much
// of system effect `fromeffect`'s output feeds system effect `toeffect`
// (always a later one). Every push and drag step writes the send through
// Master::setsysefxsend. Owned by the send window; GUI thread only.

#include "ui/WidgetPDial.h"

class SysEffSend : public WidgetPDial {
  public:
    SysEffSend(int x, int y, int w, int h, const char* label = nullptr);

    // Range 0..127, label "%d->%d" above the knob, value from the Master.
    void init(Master* master, int from, int to);
    int handle(int event) override;
    // Reads the send back from the Master.
    void refresh();

    int fromeffect = 0;
    int toeffect = 1;
};
