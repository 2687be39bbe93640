#pragma once
// Panellistitem: one part's row (70 x 260) in the panel window: the enable
// box with the part number, the part's level meter, its instrument name
// (which opens the bank window for that part), volume, panning, "edit" (shows
// the part in the advanced window's part editor) and the MIDI channel. The
// widgets write the part's fields directly. Owned by the panel window of
// MasterUI; GUI thread only.

#include <FL/Fl_Group.H>

class BankUI;
class Fl_Button;
class Fl_Check_Button;
class Fl_Choice;
class Fl_Slider;
class Fl_Valuator;
class Master;
class VUMeter;
class WidgetPDial;

class Panellistitem : public Fl_Group {
  public:
    static constexpr int kWidth = 70;
    static constexpr int kHeight = 260;

    Panellistitem(int x, int y, int w, int h, const char* label = nullptr);
    Panellistitem(const Panellistitem&) = delete;
    Panellistitem& operator=(const Panellistitem&) = delete;

    // `partcounter` is the advanced window's part counter (1..16), whose
    // callback shows a part in the part editor; `bankui` may be null.
    void init(Master* master, int npart, BankUI* bankui, Fl_Valuator* partcounter);
    void refresh();

    // The widgets' actions.
    void enabledchanged();
    void namebuttonclicked();
    void editclicked();
    void volumechanged();
    void panningchanged();
    void channelchanged();

    int npart = 0;
    Master* master = nullptr;
    BankUI* bankui = nullptr;
    Fl_Valuator* partcounter = nullptr;

    Fl_Group* panellistitemgroup = nullptr;
    Fl_Check_Button* enabledcheck = nullptr;
    VUMeter* partvu = nullptr;
    Fl_Button* partname = nullptr;
    Fl_Slider* partvolume = nullptr;
    WidgetPDial* partpanning = nullptr;
    Fl_Button* editbutton = nullptr;
    Fl_Choice* partrcv = nullptr;

  private:
    void makewindow();
    // Shows this part in the part editor unless it is shown already.
    void selectpart();
};
