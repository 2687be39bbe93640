#pragma once
// EnvelopeUI: the editor of one envelope (EnvelopeParams). The engine editor
// that owns it makes it as a group with its own label and calls init while
// that group is being built; the editor then holds five panels over its own
// rectangle (the amplitude ADSR, frequency ASR, filter ADSR and bandwidth ASR
// forms, and free mode) and shows the one that fits the envelope. A separate
// free-mode window holds the large point editor, the free-mode switch and the
// point tools. The knobs of the four form panels are learnable. Fields are
// written without locks; a new note reads them when it starts. GUI thread
// only.

#include "ui/LearnBinding.h"
#include "ui/PresetsUI.h"

#include <FL/Fl_Group.H>

#include <memory>
#include <vector>

class EnvelopeFreeEdit;
class EnvelopeParams;
class Fl_Button;
class Fl_Check_Button;
class Fl_Counter;
class Fl_Light_Button;
class Fl_Widget;
class Master;
class MidiLearn;
class OnTopWindow;
class WidgetPDial;

class EnvelopeUI : public Fl_Group, public PresetsUI_ {
  public:
    // Answers the question before free mode is switched off: 0 "No", 1
    // "Yes". The default asks with the toolkit's choice dialog.
    using Choice = int (*)(const char* question, const char* no, const char* yes);
    static constexpr const char* kDisableQuestion = "Disable the free mode of the Envelope?";
    // Replaces the question (for all editors); null restores the toolkit
    // dialog. Returns the one that was set.
    static Choice setchoice(Choice choice);

    EnvelopeUI(int x, int y, int w, int h, const char* label = nullptr);
    ~EnvelopeUI() override;
    EnvelopeUI(const EnvelopeUI&) = delete;
    EnvelopeUI& operator=(const EnvelopeUI&) = delete;

    // Builds the panels and the free-mode window for `env` and ends this
    // group. `master` may be null (nothing is learnable then).
    void init(EnvelopeParams* env, Master* master);
    void refresh() override;
    // The "FreeMode" switch.
    void reinit();
    // The point tools of the free-mode window; they act on the large point
    // editor's selected point.
    void addpoint();
    void deletepoint();

    Master* master = nullptr;
    int* learnmode = nullptr;
    MidiLearn* midilearn = nullptr;
    EnvelopeParams* env = nullptr;

    Fl_Group* adsrpanel = nullptr;
    Fl_Group* asrpanel = nullptr;
    Fl_Group* filterpanel = nullptr;
    Fl_Group* bandwidthpanel = nullptr;
    Fl_Group* freepanel = nullptr;
    Fl_Group* currentpanel = nullptr;

    OnTopWindow* freemodewindow = nullptr;
    EnvelopeFreeEdit* freeedit = nullptr;
    // The small point editor of the free panel.
    EnvelopeFreeEdit* freeeditsmall = nullptr;
    Fl_Light_Button* freemodebutton = nullptr;
    Fl_Button* addpointbutton = nullptr;
    Fl_Button* deletepointbutton = nullptr;
    Fl_Counter* sustcounter = nullptr;
    WidgetPDial* envstretchdial = nullptr;
    Fl_Check_Button* linearenvelopecheck = nullptr;
    Fl_Check_Button* forcedreleasecheck = nullptr;

    // One learnable knob of a form panel and the field it writes.
    struct Knob {
        EnvelopeUI* editor;
        WidgetPDial* dial;
        unsigned char EnvelopeParams::*field;
        int code;
        const char* word; // the learn name's suffix word
        bool redrawsgraph;
    };
    // A check button of a form panel and the field it writes.
    struct Check {
        EnvelopeUI* editor;
        Fl_Check_Button* button;
        unsigned char EnvelopeParams::*field;
    };

  private:
    struct Panel {
        Fl_Group* group = nullptr;
        std::vector<Knob*> knobs;
        std::vector<Check*> checks;
    };
    struct KnobSpec;
    struct CheckSpec;
    struct PanelSpec;

    Panel makepanel(const PanelSpec& spec);
    // Builds the outer group, its framed title and the E, C, P buttons.
    Fl_Group* makeframe(int w, const char* title, const char* etooltip);
    void makefreepanel();
    void makefreemodewindow();
    void knobmoved(Knob& knob);
    // The kind's form panel (kinds 1 and 2 share the amplitude panel).
    Panel* formpanel();
    void loadpanel(const Panel& panel);
    void showsustain();
    void showfreewindow();
    void copy();
    void paste();

    LearnBinding binding;
    std::vector<std::unique_ptr<Knob>> knobs;
    std::vector<std::unique_ptr<Check>> checks;
    Panel amplitude, frequency, filter, bandwidth;
};
