#pragma once
// LFOUI: the editor of one LFO (LFOParams). The engine editor that owns it
// makes it as a group with its own label and calls init while that group is
// being built; the editor lays one panel over its own rectangle, framed with
// that label. Its knobs are learnable; most of them also start the object's
// change countdown, so sounding notes re-read the LFO for the next blocks.
// Fields are written without locks. GUI thread only.

#include "ui/LearnBinding.h"
#include "ui/PresetsUI.h"

#include <FL/Fl_Group.H>

#include <memory>
#include <vector>

class Fl_Check_Button;
class Fl_Choice;
class LFOParams;
class Master;
class MidiLearn;
class WidgetPDial;

class LFOUI : public Fl_Group, public PresetsUI_ {
  public:
    // What sounding notes re-read after an edit: blocks of the countdown.
    static constexpr int kRefreshBlocks = 10;

    LFOUI(int x, int y, int w, int h, const char* label = nullptr);
    ~LFOUI() override;
    LFOUI(const LFOUI&) = delete;
    LFOUI& operator=(const LFOUI&) = delete;

    // Builds the panel for `pars` and ends this group. `master` may be null
    // (nothing is learnable then).
    void init(LFOParams* pars, Master* master);
    void refresh() override;

    Master* master = nullptr;
    int* learnmode = nullptr;
    MidiLearn* midilearn = nullptr;
    LFOParams* pars = nullptr;

    Fl_Group* lfoparamswindow = nullptr; // the panel
    Fl_Group* lfoframe = nullptr;        // its framed group, titled with the editor's label
    WidgetPDial* freq = nullptr;
    WidgetPDial* intensity = nullptr;
    WidgetPDial* startphase = nullptr;
    WidgetPDial* delay = nullptr;
    WidgetPDial* stretch = nullptr;
    Fl_Check_Button* continous = nullptr;
    WidgetPDial* randomness = nullptr;
    Fl_Choice* lfotype = nullptr;
    WidgetPDial* freqrand = nullptr;

    // One learnable byte knob and the field it writes.
    struct Knob {
        LFOUI* editor;
        WidgetPDial* dial;
        unsigned char LFOParams::*field;
        int code;
        const char* word; // the learn name's suffix word
        bool restarts;    // sets the change countdown
    };

  private:
    WidgetPDial* makeknob(int x, int y, int size, const char* label, const char* tooltip);
    void bytemoved(Knob& knob);
    void freqmoved();
    MidiLearnParam record(int code, const char* word) const;
    void makewindow();

    LearnBinding binding;
    std::vector<std::unique_ptr<Knob>> knobs;
};
