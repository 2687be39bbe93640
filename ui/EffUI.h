#pragma once
// EffUI: the full editor of one effect slot (an EffectMgr): a system or
// insertion effect of the main window, or a part effect of the part window.
// It holds one 380x95 page per effect type plus a "No Effect" page, laid over
// its own rectangle, and shows the page of the effect the slot holds now.
// Every control writes one numbered effect parameter through
// EffectMgr::setparam; the knobs are learnable through the learn table. The
// DynamicFilter page has a separate window with a FilterUI for the effect's
// filter, which exists only while that page is shown.
//
// The embedding window makes it 380x95, calls init while it is the current
// group and deletes it with itself. GUI thread only; parameter writes reach
// the running effect through the slot, which takes its owner's cell.

#include "ui/LearnBinding.h"
#include "ui/PresetsUI.h"

#include <FL/Fl_Group.H>

#include <memory>
#include <vector>

class EQGraph;
class EffectMgr;
class FilterUI;
class Fl_Button;
class Fl_Check_Button;
class Fl_Choice;
class Fl_Counter;
class Fl_Double_Window;
class Master;
class WidgetPDial;

class EffUI : public Fl_Group, public PresetsUI_ {
  public:
    EffUI(int x, int y, int w, int h, const char* label = nullptr);
    ~EffUI() override;
    EffUI(const EffUI&) = delete;
    EffUI& operator=(const EffUI&) = delete;

    // Builds the nine pages inside this group and shows the slot's page.
    void init(EffectMgr* eff_, Master* master_);
    // Shows the page of the slot's effect type (the "No Effect" page for any
    // type outside 1..8), loaded from the effect's parameters.
    void seteffect(EffectMgr* eff_);
    void refresh() override;
    // The hidden window with the dynamic filter's filter editor.
    void makefilterwindow();
    // The EQ page's band select: shows band `eqband`'s values; writes nothing.
    void selectband();

    // Item texts of the choices, shared with the compact editor.
    struct Items {
        const char* const* names;
        int count;
    };
    static Items presetitems(int type); // none for the EQ and "No Effect"
    static Items bandtypeitems();
    static Items distorsiontypeitems();
    static Items lfotypeitems();

    // One control that seteffect loads from the parameter it writes.
    struct Control {
        enum Kind { knob, choice, check, counter };
        EffUI* ui;
        Fl_Widget* widget;
        Kind kind;
        int type; // effect type of the page
        int par;  // parameter number; for a band control the offset from 5*band
        bool band;
        const char* suffix; // learn-name suffix, null when not learnable
    };

    // learnmode and midilearn of the Master the editor was built for.
    LearnBinding learn;

    Fl_Group* nullpage = nullptr;

    Fl_Group* reverbpage = nullptr;
    Fl_Choice* revpreset = nullptr;
    Fl_Choice* revtype = nullptr;
    WidgetPDial* revvolume = nullptr;
    WidgetPDial* revpan = nullptr;
    WidgetPDial* revtime = nullptr;
    WidgetPDial* revidelay = nullptr;
    WidgetPDial* revidelayfb = nullptr;
    WidgetPDial* revbandwidth = nullptr;
    WidgetPDial* reverbratio = nullptr; // "E/R", never active
    WidgetPDial* revlpf = nullptr;
    WidgetPDial* revhpf = nullptr;
    WidgetPDial* revdamp = nullptr;
    WidgetPDial* revroomsize = nullptr;

    Fl_Group* echopage = nullptr;
    Fl_Choice* echopreset = nullptr;
    WidgetPDial* echovolume = nullptr;
    WidgetPDial* echopan = nullptr;
    WidgetPDial* echodelay = nullptr;
    WidgetPDial* echolrdelay = nullptr;
    WidgetPDial* echolrcross = nullptr;
    WidgetPDial* echofb = nullptr;
    WidgetPDial* echodamp = nullptr;

    Fl_Group* choruspage = nullptr;
    Fl_Choice* choruspreset = nullptr;
    WidgetPDial* chorusvolume = nullptr;
    WidgetPDial* choruspan = nullptr;
    WidgetPDial* chorusfreq = nullptr;
    WidgetPDial* chorusrnd = nullptr;
    WidgetPDial* chorusstdf = nullptr;
    WidgetPDial* chorusdepth = nullptr;
    WidgetPDial* chorusdelay = nullptr;
    WidgetPDial* chorusfb = nullptr;
    WidgetPDial* choruslr = nullptr;
    Fl_Check_Button* chorussubtract = nullptr;
    Fl_Choice* choruslfotype = nullptr;

    Fl_Group* phaserpage = nullptr;
    Fl_Choice* phaserpreset = nullptr;
    WidgetPDial* phaservolume = nullptr;
    WidgetPDial* phaserpan = nullptr;
    WidgetPDial* phaserfreq = nullptr;
    WidgetPDial* phaserrnd = nullptr;
    WidgetPDial* phaserstdf = nullptr;
    WidgetPDial* phaserdepth = nullptr;
    WidgetPDial* phaserfb = nullptr;
    WidgetPDial* phaserlr = nullptr;
    Fl_Check_Button* phasersubtract = nullptr;
    Fl_Choice* phaserlfotype = nullptr;
    Fl_Counter* phaserstages = nullptr;
    WidgetPDial* phaserphase = nullptr;

    Fl_Group* alienwahpage = nullptr;
    Fl_Choice* awpreset = nullptr;
    WidgetPDial* awvolume = nullptr;
    WidgetPDial* awpan = nullptr;
    WidgetPDial* awfreq = nullptr;
    WidgetPDial* awrnd = nullptr;
    WidgetPDial* awstdf = nullptr;
    WidgetPDial* awdepth = nullptr;
    WidgetPDial* awfb = nullptr;
    WidgetPDial* awlr = nullptr;
    Fl_Choice* awlfotype = nullptr;
    WidgetPDial* awphase = nullptr;
    Fl_Counter* awdelay = nullptr;

    Fl_Group* distorsionpage = nullptr;
    Fl_Choice* distpreset = nullptr;
    WidgetPDial* distvolume = nullptr;
    WidgetPDial* distpan = nullptr;
    WidgetPDial* distlrcross = nullptr;
    WidgetPDial* distdrive = nullptr;
    WidgetPDial* distlevel = nullptr;
    WidgetPDial* distlpf = nullptr;
    WidgetPDial* disthpf = nullptr;
    Fl_Choice* disttype = nullptr;
    Fl_Check_Button* distnegate = nullptr;
    Fl_Check_Button* diststereo = nullptr;
    Fl_Check_Button* distprefilter = nullptr;

    Fl_Group* eqpage = nullptr;
    WidgetPDial* eqgain = nullptr;
    Fl_Counter* bandcounter = nullptr; // "B."
    Fl_Group* bandgroup = nullptr;
    WidgetPDial* bandfreq = nullptr;
    WidgetPDial* bandgain = nullptr;
    WidgetPDial* bandq = nullptr;
    Fl_Counter* bandstages = nullptr; // "St."
    Fl_Choice* bandtype = nullptr;    // "T."
    EQGraph* eqgraph = nullptr;

    Fl_Group* dynfilterpage = nullptr;
    Fl_Choice* dfpreset = nullptr;
    WidgetPDial* dfvolume = nullptr;
    WidgetPDial* dfpan = nullptr;
    WidgetPDial* dffreq = nullptr;
    WidgetPDial* dfrnd = nullptr;
    WidgetPDial* dfstdf = nullptr;
    WidgetPDial* dflfodepth = nullptr;
    Fl_Choice* dflfotype = nullptr;
    Fl_Button* dffilterbutton = nullptr;
    Fl_Group* dfampgroup = nullptr;
    WidgetPDial* dfampsns = nullptr;
    WidgetPDial* dfampsmooth = nullptr;
    Fl_Check_Button* dfampinvert = nullptr;

    FilterUI* dynfilterui = nullptr;
    Fl_Double_Window* filterwindow = nullptr;

    Master* master = nullptr;
    EffectMgr* eff = nullptr;
    int eqband = 0;

  private:
    void makenullpage();
    void makereverbpage();
    void makeechopage();
    void makechoruspage();
    void makephaserpage();
    void makealienwahpage();
    void makedistorsionpage();
    void makeeqpage();
    void makedynfilterpage();

    Fl_Group* page(int type, const char* caption);
    Fl_Choice* presetchoice(int type, int x, const char* const* items, int count);
    WidgetPDial* knob(int type, int x, int y, const char* label, const char* tip, int par, const char* suffix,
                      bool small = false);
    Fl_Choice* choice(int type, int x, int y, int w, const char* label, const char* tip, int par,
                      const char* const* items, int count);
    Fl_Check_Button* check(int type, int x, int y, const char* label, const char* tip, int par);
    Fl_Counter* counter(int type, int x, int y, const char* label, const char* tip, int par, int lo, int hi);
    Control* add(Fl_Widget* widget, Control::Kind kind, int type, int par, const char* suffix);

    // A knob moved to x: its parameter, directly or through the learn table.
    void knobmoved(const Control& c, double x);
    void write(const Control& c, int value);
    int parameter(const Control& c) const;
    void aftereqwrite(const Control& c);
    void hidefilterwindow();

    static void knobcb(Fl_Widget* w, void* data);
    static void valuecb(Fl_Widget* w, void* data);
    static void presetcb(Fl_Widget* w, void* data);
    static void revtypecb(Fl_Widget* w, void* data);
    static void roomsizecb(Fl_Widget* w, void* data);
    static void bandcb(Fl_Widget* w, void* data);
    static void bandtypecb(Fl_Widget* w, void* data);

    std::vector<std::unique_ptr<Control>> controls;
    // Per effect type 1..8: the page, its "Preset" choice and its volume knob.
    Fl_Group* pages[9] = {};
    Fl_Choice* presets[9] = {};
    WidgetPDial* volumes[9] = {};
};
