#pragma once
// PartKitItem: one row of the part window's "Instrument Kit" list, the
// editor of kit item n of a part: switch, mute, name, key range, the three
// engine switches with their "edit" doors and the part effect its notes
// feed. Everything but the number box sits in an inner group that is
// inactive while the item is off. Item 0 is always on: its number box is
// inactive and its engines are switched in the instrument window instead.
// Owned by the kit window's list; GUI thread only. Switching an item goes
// through Part::enablekititem, which takes the part's cell.

#include <FL/Fl_Group.H>

class Fl_Button;
class Fl_Check_Button;
class Fl_Choice;
class Fl_Counter;
class Master;
class Part;
class PartUI_;

class PartKitItem : public Fl_Group {
  public:
    static constexpr int kWidth = 670;
    static constexpr int kHeight = 30;

    PartKitItem(int x, int y, int w, int h, const char* label = nullptr);
    PartKitItem(const PartKitItem&) = delete;
    PartKitItem& operator=(const PartKitItem&) = delete;

    // Builds the row for kit item n of `part`; ends this group.
    void init(Part* part, int n, Master* master, PartUI_* partui);
    // Reads every control back from the kit item.
    void refresh();

    // The number box was clicked: switch the item (asking before it goes).
    void enabledchanged();
    void namechanged();
    // The counter actions; both recolour nothing (an item's range may be
    // empty, it then plays no notes).
    void minkeychanged();
    void maxkeychanged();
    void effectchanged();

    Part* part = nullptr;
    Master* master = nullptr;
    int n = 0;
    PartUI_* partui = nullptr;

    Fl_Group* partkititemgroup = nullptr;
    Fl_Check_Button* enabledcheck = nullptr;
    Fl_Check_Button* mutedcheck = nullptr;
    Fl_Button* labelbutton = nullptr;
    Fl_Counter* minkcounter = nullptr;
    Fl_Counter* maxkcounter = nullptr;
    Fl_Button* setminbutton = nullptr; // "m"
    Fl_Button* setmaxbutton = nullptr; // "M"
    Fl_Button* resetbutton = nullptr;  // "R"
    Fl_Check_Button* adcheck = nullptr;
    Fl_Button* adeditbutton = nullptr;
    Fl_Check_Button* subcheck = nullptr;
    Fl_Button* subeditbutton = nullptr;
    Fl_Check_Button* padcheck = nullptr;
    Fl_Button* padeditbutton = nullptr;
    Fl_Choice* sendtoeffect = nullptr;

  private:
    void engineswitched(int engine);
    char numberlabel[12] = {};
};
