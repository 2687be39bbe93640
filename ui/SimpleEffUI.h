#pragma once
// SimpleEffUI: the compact editor of one effect slot (an EffectMgr) in the
// beginner main window: the nine pages of EffUI at 230x95, each with a few
// of the full page's controls. Nothing here is learnable: every control
// writes its effect parameter directly through EffectMgr::setparam, and the
// parameters without a compact control keep their values. There is no
// window for the dynamic filter's filter.
//
// The beginner window makes it 234x95, calls init while it is the current
// group and deletes it with itself. GUI thread only.

#include "ui/LearnBinding.h"
#include "ui/PresetsUI.h"

#include <FL/Fl_Group.H>

#include <memory>
#include <vector>

class EQGraph;
class EffectMgr;
class Fl_Choice;
class Fl_Counter;
class Master;
class WidgetPDial;

class SimpleEffUI : public Fl_Group, public PresetsUI_ {
  public:
    SimpleEffUI(int x, int y, int w, int h, const char* label = nullptr);
    ~SimpleEffUI() override;
    SimpleEffUI(const SimpleEffUI&) = delete;
    SimpleEffUI& operator=(const SimpleEffUI&) = delete;

    void init(EffectMgr* eff_, Master* master_);
    // Shows the page of the slot's effect type (the "No Effect" page for any
    // type outside 1..8), loaded from the effect's parameters.
    void seteffect(EffectMgr* eff_);
    void refresh() override;
    // The EQ page's band select: shows band `eqband`'s values; writes nothing.
    void selectband();

    // One control that seteffect loads from the parameter it writes.
    struct Control {
        enum Kind { knob, choice, counter };
        SimpleEffUI* ui;
        Fl_Widget* widget;
        Kind kind;
        int type; // effect type of the page
        int par;  // parameter number; for a band control the offset from 5*band
        bool band;
    };

    // Taken from the Master like every editor's; no control here uses it.
    LearnBinding learn;

    Fl_Group* nullpage = nullptr;

    Fl_Group* reverbpage = nullptr;
    Fl_Choice* revpreset = nullptr;
    WidgetPDial* revvolume = nullptr;
    WidgetPDial* revtime = nullptr;
    WidgetPDial* revidelay = nullptr;
    WidgetPDial* revdamp = nullptr;

    Fl_Group* echopage = nullptr;
    Fl_Choice* echopreset = nullptr;
    WidgetPDial* echovolume = nullptr;
    WidgetPDial* echodelay = nullptr;
    WidgetPDial* echofb = nullptr;

    Fl_Group* choruspage = nullptr;
    Fl_Choice* choruspreset = nullptr;
    WidgetPDial* chorusvolume = nullptr;
    WidgetPDial* chorusfreq = nullptr;
    WidgetPDial* chorusdepth = nullptr;
    WidgetPDial* chorusdelay = nullptr;
    WidgetPDial* chorusfb = nullptr;

    Fl_Group* phaserpage = nullptr;
    Fl_Choice* phaserpreset = nullptr;
    WidgetPDial* phaservolume = nullptr;
    WidgetPDial* phaserfreq = nullptr;
    WidgetPDial* phaserstdf = nullptr;
    WidgetPDial* phaserdepth = nullptr;
    WidgetPDial* phaserfb = nullptr;
    Fl_Counter* phaserstages = nullptr;

    Fl_Group* alienwahpage = nullptr;
    Fl_Choice* awpreset = nullptr;
    WidgetPDial* awvolume = nullptr;
    WidgetPDial* awfreq = nullptr;
    WidgetPDial* awdepth = nullptr;
    Fl_Counter* awdelay = nullptr;

    Fl_Group* distorsionpage = nullptr;
    Fl_Choice* distpreset = nullptr;
    WidgetPDial* distvolume = nullptr;
    WidgetPDial* distdrive = nullptr;
    WidgetPDial* distlevel = nullptr;
    WidgetPDial* distlpf = nullptr;
    Fl_Choice* disttype = nullptr;

    Fl_Group* eqpage = nullptr;
    Fl_Counter* bandcounter = nullptr; // "Band"
    Fl_Group* bandgroup = nullptr;
    WidgetPDial* bandfreq = nullptr;
    WidgetPDial* bandgain = nullptr;
    WidgetPDial* bandq = nullptr;
    Fl_Counter* bandstages = nullptr; // "Stages"
    Fl_Choice* bandtype = nullptr;    // "Type"
    EQGraph* eqgraph = nullptr;

    Fl_Group* dynfilterpage = nullptr;
    Fl_Choice* dfpreset = nullptr;
    WidgetPDial* dfvolume = nullptr;
    WidgetPDial* dffreq = nullptr;
    WidgetPDial* dflfodepth = nullptr;
    Fl_Group* dfampgroup = nullptr;
    WidgetPDial* dfampsns = nullptr;
    WidgetPDial* dfampsmooth = nullptr;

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
    Fl_Choice* presetchoice(int type, const char* const* items, int count);
    WidgetPDial* knob(int type, int x, int y, const char* label, const char* tip, int par,
                      bool small = false);
    Fl_Choice* choice(int type, int x, int y, int w, const char* label, const char* tip, int par,
                      const char* const* items, int count);
    Fl_Counter* counter(int type, int x, int y, const char* label, const char* tip, int par, int lo, int hi);
    Control* add(Fl_Widget* widget, Control::Kind kind, int type, int par);
    void write(const Control& c, int value);

    static void valuecb(Fl_Widget* w, void* data);
    static void presetcb(Fl_Widget* w, void* data);
    static void bandcb(Fl_Widget* w, void* data);
    static void bandtypecb(Fl_Widget* w, void* data);

    std::vector<std::unique_ptr<Control>> controls;
    Fl_Group* pages[9] = {};
    Fl_Choice* presets[9] = {};
    WidgetPDial* volumes[9] = {};
};
