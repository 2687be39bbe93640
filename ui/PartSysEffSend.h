#pragma once
// PartSysEffSend: the knob of one part's send into one system effect, on the
// part panel. It shows and sets Master::sysefxvol[k][part] through
// Master::setsysefxvol. Owned by the part panel's group; GUI thread only.

#include <FL/Fl_Group.H>

class Master;
class WidgetPDial;

class PartSysEffSend : public Fl_Group {
  public:
    static constexpr int kWidth = 25;
    static constexpr int kHeight = 35;

    PartSysEffSend(int x, int y, int w, int h, const char* label = nullptr);
    PartSysEffSend(const PartSysEffSend&) = delete;
    PartSysEffSend& operator=(const PartSysEffSend&) = delete;

    // Builds the knob for system effect k (0..3) and part npart; ends this
    // group.
    void init(Master* master, int k, int npart);
    // Reads the send level back from the Master.
    void refresh();

    WidgetPDial* syseffsend = nullptr;
    Master* master = nullptr;
    int neff = 0;
    int npart = 0;

  private:
    char knoblabel[12] = "01";
};
