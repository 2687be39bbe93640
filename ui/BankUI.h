#pragma once
// BankUI: the bank window. 160 slot buttons show the open bank's
// instruments; a click loads the slot into the current part (READ), saves
// the current part into it (WRITE), deletes it (CLEAR) or exchanges it with
// the slot chosen before (SWAP); a right click renames a slot. WRITE and
// CLEAR last for one click; every load, save, clear or rename ends in READ;
// a save that fails is reported with its cause. The bank list chooses among
// the banks found under the bank roots and shows the open one; a new bank
// is listed as soon as it is made.
//
// MasterUI owns one, made with the address of its current-part number, and
// calls init once its part counter exists. GUI thread only: every action
// does file I/O through Bank on that thread.

#include <FL/Fl_Button.H>

#include <array>
#include <functional>

class Bank;
class Fl_Button;
class Fl_Check_Button;
class Fl_Choice;
class Fl_Group;
class Fl_Light_Button;
class Fl_Widget;
class Master;
class OnTopWindow;

// What a slot button calls once it has recorded a click.
class BankProcess_ {
  public:
    virtual ~BankProcess_() = default;
    virtual void process() {}
};

// One slot button. It records, in its window's fields, which slot the mouse
// is over and which button was released on it, then lets the window act.
class BankSlot : public Fl_Button, public BankProcess_ {
  public:
    BankSlot(int x, int y, int w, int h, const char* label = nullptr);
    int handle(int event) override;
    // Wires the button to its window; until then it records nothing.
    void init(Bank* bank, int* clickkind, int* clickedslot, int slotnumber, int* selectedslot,
              BankProcess_* process);
    // Colour and label from the bank.
    void refresh();

    // Colours of the toolkit's map.
    static constexpr int kEmptyColour = 46;
    static constexpr int kPadColour = 26;
    static constexpr int kUsedColour = 51;
    static constexpr int kSelectedColour = 6;

    Bank* bank = nullptr;
    int* clickkind = nullptr;
    int* clickedslot = nullptr;
    int slotnumber = -1;
    int* selectedslot = nullptr;
    BankProcess_* window = nullptr;
};

class BankUI : public BankProcess_ {
  public:
    enum Mode { READ = 1, WRITE = 2, CLEAR = 3, SWAP = 4 };
    enum ClickKind { kNoClick = 0, kLeftClick = 1, kRightClick = 2 };
    static constexpr int kSlots = 160;
    static constexpr int kColumnSlots = 32;

    // The questions and alerts of the window. They go to the toolkit's
    // message dialogs unless replaced, as tests do.
    // The typed text, or null for Cancel.
    using Input = const char* (*)(const char* label, const char* deflt);
    // 1 for "Yes", 0 for "No" (and for closing the dialog).
    using Ask = int (*)(const char* question);
    using Alert = void (*)(const char* text);
    static const char* toolkitinput(const char* label, const char* deflt);
    static int toolkitask(const char* question);
    static void toolkitalert(const char* text);
    static inline Input input = toolkitinput;
    static inline Ask ask = toolkitask;
    static inline Alert alert = toolkitalert;
    // Pause before a slot is loaded while the master is busy (ms); the
    // renderer finishes its block meanwhile.
    static inline int loadpause = 400;

    BankUI(Master* master, int* currentpart);
    ~BankUI() override;
    BankUI(const BankUI&) = delete;
    BankUI& operator=(const BankUI&) = delete;

    // `afterload`'s callback runs after each instrument load.
    void init(Fl_Widget* afterload);
    void show();
    void hide();
    void applyinterfacemode(bool simple);
    void reloadview();
    void rescanbanks();
    void process() override;
    // Refreshes every slot button.
    void refreshslots();
    // Clears the SWAP selection and redraws the slot that held it.
    void clearselection();

    // Asks the host to redraw its view of the plug-in (the effect object's
    // update display); the owner that knows the effect sets it.
    std::function<void()> updatedisplay;

    Bank* bank = nullptr;
    OnTopWindow* bankwindow = nullptr;
    Fl_Group* modegroup = nullptr;
    Fl_Light_Button* writebutton = nullptr;
    Fl_Light_Button* readbutton = nullptr;
    Fl_Light_Button* clearbutton = nullptr;
    Fl_Light_Button* swapbutton = nullptr;
    Fl_Choice* bankchoice = nullptr;
    std::array<BankSlot*, kSlots> slots = {};
    int clickedslot = 0;
    int clickkind = kNoClick;
    int mode = READ;
    int* currentpart = nullptr;
    int selectedslot = -1;
    Master* master = nullptr;
    Fl_Widget* afterload = nullptr;

    Fl_Button* newbankbutton = nullptr;
    Fl_Check_Button* autoclosecheck = nullptr;
    Fl_Button* refreshbutton = nullptr;
    Fl_Check_Button* padstatuscheck = nullptr;
    Fl_Button* closebutton = nullptr;

  private:
    void makewindow();
    void setmode(int newmode);
    // WRITE, CLEAR and SWAP only while a bank is open, and every slot.
    void showbankstate();
    // The bank list shows the open bank's item, or item 0 without one.
    void showopenbank();
    int modeof(const Fl_Widget* button) const;
    // Bank-list entry of each choice item (item 0 stands for none).
    std::array<int, 400> choiceentry = {};
};
