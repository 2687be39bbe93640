#pragma once
// PartUI: the editor of one part. A 385x180 panel that the main window embeds
// (rebuilt whenever the selected part changes) and four windows of its own:
// "Controllers" (the part's Controller), "Part's Insert Effects" (the six
// part effects), "Instrument Kit" (the 16 kit rows) and "Instrument Edit"
// (instrument information, kit item 0's engine switches, the doors to the
// engine editors). The engine editors of one kit item at a time are made
// through the engine maker and deleted before another item's are made, when
// their item is switched, and with the PartUI.
//
// Controls write the part's fields directly; the four learnable knobs go
// through the learn binding. Owned by the main window; GUI thread only.

#include "engine/core/Controller.h"
#include "ui/LearnBinding.h"
#include "ui/PartEngineEditor.h"
#include "ui/PartUI_.h"

#include <FL/Fl_Group.H>

#include <array>
#include <memory>
#include <vector>

class ADnoteUI;
class BankUI;
class EffUI;
class Fl_Button;
class Fl_Check_Button;
class Fl_Choice;
class Fl_Counter;
class Fl_Input;
class Fl_Scroll;
class Fl_Window;
class Master;
class OnTopWindow;
class Part;
class PartKitItem;
class PartSysEffSend;
class PADnoteUI;
class SUBnoteUI;
class WidgetPDial;
struct InstrumentKitItem;

class PartUI : public Fl_Group, public PartUI_ {
  public:
    static constexpr int kWidth = 385;
    static constexpr int kHeight = 180;
    static constexpr int kSystemEffects = 4;

    // Makes the editor of `engine` (0 additive, 1 subtractive, 2 wavetable)
    // for a kit item whose parameters of that engine exist; null when no
    // such editor is available.
    using EngineMaker = std::unique_ptr<PartEngineEditor> (*)(int engine, InstrumentKitItem& item,
                                                              Master* master);
    // Replaces the maker for every PartUI; returns the one that was set.
    static EngineMaker setenginemaker(EngineMaker maker);

    PartUI(int x, int y, int w, int h, const char* label = nullptr);
    ~PartUI() override;
    PartUI(const PartUI&) = delete;
    PartUI& operator=(const PartUI&) = delete;

    // Builds the panel and the four windows for part `npart` of `master`.
    // `bankui` (may be null) is shown by the instrument name button.
    void init(Part* part, Master* master, int npart, BankUI* bankui);
    // The learnable knobs re-read their fields (after a learned change).
    void refreshlearned();
    void showengine(int n, int engine) override;
    // The engine editors that exist now, null when none (the learn table
    // refreshes them after a learned change).
    ADnoteUI* adnoteeditor() const;
    SUBnoteUI* subnoteeditor() const;
    PADnoteUI* padnoteeditor() const;

    // The actions of the controls, for the widgets' callbacks.
    void enabledchanged();
    // Mouse button FL_LEFT_MOUSE, FL_MIDDLE_MOUSE or FL_RIGHT_MOUSE.
    void namebuttonclicked(int button);
    void minkeychanged();
    void maxkeychanged();
    void modechanged();
    void keylimitchanged();
    // Shows effect `ninseff` of the part in the effects window.
    void showparteffect();
    void effecttypechanged();
    void kitmodechanged();

    // The choice item that shows a key limit: the largest listed limit not
    // above it ("OFF" for 0).
    static int keylimititem(int key_limit);
    // The key limit of a choice item ("OFF" = 0).
    static int keylimitvalue(int item);

    Part* part = nullptr;
    Master* master = nullptr;
    int npart = 0;
    BankUI* bankui = nullptr;
    int ninseff = 0;
    int lastkititem = -1;
    std::unique_ptr<PartEngineEditor> adnoteui;
    std::unique_ptr<PartEngineEditor> subnoteui;
    std::unique_ptr<PartEngineEditor> padnoteui;
    std::array<PartKitItem*, 16> partkititem = {};
    std::array<PartSysEffSend*, kSystemEffects> psyef = {};
    EffUI* partfxui = nullptr;
    LearnBinding learn;

    // Panel.
    Fl_Group* partgroup = nullptr;
    Fl_Check_Button* partenabled = nullptr;
    Fl_Group* partcontrols = nullptr;
    Fl_Button* namebutton = nullptr;
    WidgetPDial* partvolume = nullptr;
    WidgetPDial* partpan = nullptr;
    WidgetPDial* partvelsns = nullptr;
    WidgetPDial* partveloffs = nullptr;
    Fl_Counter* keyshiftcounter = nullptr;
    Fl_Scroll* syseffsends = nullptr;
    Fl_Check_Button* noteoncheck = nullptr;
    Fl_Counter* minkcounter = nullptr;
    Fl_Counter* maxkcounter = nullptr;
    Fl_Button* setminbutton = nullptr;
    Fl_Button* setmaxbutton = nullptr;
    Fl_Button* resetkeysbutton = nullptr;
    Fl_Choice* rcvchn = nullptr;
    Fl_Choice* keylimitlist = nullptr;
    Fl_Choice* modechoice = nullptr;
    Fl_Check_Button* portamentocheck = nullptr;
    Fl_Button* controllersbutton = nullptr;
    Fl_Button* editinstrumentbutton = nullptr;

    // "Controllers".
    OnTopWindow* ctlwindow = nullptr;
    WidgetPDial* modwheeldepth = nullptr;
    Fl_Check_Button* modwheelexp = nullptr;
    WidgetPDial* bandwidthdepth = nullptr;
    Fl_Check_Button* bandwidthexp = nullptr;
    Fl_Counter* bendrange = nullptr;
    WidgetPDial* panningdepth = nullptr;
    WidgetPDial* filterqdepth = nullptr;
    WidgetPDial* filtercutoffdepth = nullptr;
    Fl_Check_Button* expressionrcv = nullptr;
    Fl_Check_Button* fmamprcv = nullptr;
    Fl_Check_Button* volumercv = nullptr;
    Fl_Check_Button* sustainrcv = nullptr;
    Fl_Button* resetcontrollers = nullptr;
    Fl_Check_Button* portamentorcv = nullptr;
    WidgetPDial* portamentotime = nullptr;
    Fl_Counter* portamentothresh = nullptr;
    Fl_Check_Button* portamentothreshtype = nullptr;
    WidgetPDial* portamentoupdown = nullptr;
    Fl_Check_Button* portamentoproportional = nullptr;
    WidgetPDial* portamentoproprate = nullptr;
    WidgetPDial* portamentopropdepth = nullptr;
    WidgetPDial* resonancecenter = nullptr;
    WidgetPDial* resonancebandwidth = nullptr;

    // "Part's Insert Effects".
    OnTopWindow* partfx = nullptr;
    Fl_Counter* inseffnocounter = nullptr;
    Fl_Choice* insefftype = nullptr;
    Fl_Choice* sendtochoice = nullptr;
    Fl_Check_Button* bypasseff = nullptr;

    // "Instrument Kit".
    OnTopWindow* instrumentkitlist = nullptr;
    Fl_Scroll* kitlist = nullptr;
    Fl_Group* kititemsgroup = nullptr;
    Fl_Choice* kitmode = nullptr;
    Fl_Check_Button* drummode = nullptr;

    // "Instrument Edit".
    OnTopWindow* instrumenteditwindow = nullptr;
    Fl_Choice* typechoice = nullptr;
    Fl_Input* authorinput = nullptr;
    Fl_Input* commentsinput = nullptr;
    Fl_Check_Button* adsynenabled = nullptr;
    Fl_Button* adeditbutton = nullptr;
    Fl_Check_Button* subsynenabled = nullptr;
    Fl_Button* subeditbutton = nullptr;
    Fl_Check_Button* padsynenabled = nullptr;
    Fl_Button* padeditbutton = nullptr;

  private:
    // A control's action, run with the control that changed.
    using Action = void (*)(PartUI& ui, Fl_Widget* widget);
    struct Hook {
        PartUI* ui;
        Action action;
        unsigned char Controller::*field;
    };
    void on(Fl_Widget* widget, Action action, unsigned char Controller::*field = nullptr);
    // A Controller field that takes the control's value as it stands.
    void controllerfield(Fl_Widget* widget, unsigned char Controller::*field);
    std::vector<std::unique_ptr<Hook>> hooks;

    void makepanel();
    void makecontrollerswindow();
    void makeeffectswindow();
    void makekitwindow();
    void makeinstrumentwindow();
    void learnknob(WidgetPDial* knob);
    // Applies a "Mode :" item (0..6) to the part and the "NoteOn" box.
    void applymode(int item);
    void showkeyrange();
    void followenabled();
    void dropengineeditors();
};
