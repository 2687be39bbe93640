#pragma once
// FilterUI: the editor of one FilterParams (a note engine's global or voice
// filter, or the dynamic filter effect's). The owner makes it as a group
// with its own label and, while that group is the current one, calls init,
// which builds the 275x75 panel inside it and a separate formant window
// ("Formant Filter Parameters") with a response graph. Controls write the
// fields straight away (learnable knobs through the learn table when they
// are learned) and set `refresh_count` for sounding notes and `changed`
// for the dynamic filter as each one needs. GUI thread only.

#include "ui/LearnBinding.h"
#include "ui/PresetsUI.h"

#include "engine/parameters/FilterParams.h"

#include <FL/Fl_Group.H>

class Fl_Button;
class Fl_Check_Button;
class Fl_Choice;
class Fl_Counter;
class Fl_Slider;
class Fl_Value_Output;
class FilterParams;
class FormantFilterGraph;
class Master;
class MidiLearn;
class OnTopWindow;
class WidgetPDial;

class FilterUI : public Fl_Group, public PresetsUI_ {
  public:
    FilterUI(int x, int y, int w, int h, const char* label = nullptr);
    ~FilterUI() override;
    FilterUI(const FilterUI&) = delete;
    FilterUI& operator=(const FilterUI&) = delete;

    // `velsnsamp` and `velsns` are the owner's velocity-sensing amount and
    // function bytes for this filter; either may be null (its knob is then
    // inactive).
    void init(FilterParams* filterpars, unsigned char* velsnsamp, unsigned char* velsns, Master* master);
    void refresh() override;
    // Switching to another category resets the gain and the type, whose
    // meaning differs between categories.
    void setcategory(int c);
    void refreshformantwindow();
    // The dynamic filter rebuilds its whole filter on each change, so its
    // editor's continuous controls report only once the mouse is released.
    void usefordynamicfilter();

    // Panel.
    Fl_Group* filterparamswindow = nullptr; // the outer group
    Fl_Group* filterparamsframe = nullptr;  // "Filter Parameters"
    Fl_Choice* categorychoice = nullptr;
    Fl_Choice* analogfiltertypechoice = nullptr;
    Fl_Choice* svfiltertypechoice = nullptr;
    Fl_Button* editbutton = nullptr;
    WidgetPDial* cfreqdial = nullptr;
    WidgetPDial* qdial = nullptr;
    WidgetPDial* vsnsadial = nullptr;
    WidgetPDial* vsnsdial = nullptr;
    WidgetPDial* freqtrdial = nullptr;
    WidgetPDial* gaindial = nullptr;
    Fl_Choice* stcounter = nullptr; // "St"
    Fl_Button* copybutton = nullptr;
    Fl_Button* pastebutton = nullptr;

    // Formant window.
    OnTopWindow* formantwindow = nullptr;
    Fl_Counter* numformants = nullptr;
    WidgetPDial* frsldial = nullptr;
    WidgetPDial* vwcldial = nullptr;
    Fl_Button* vowelcopy = nullptr;
    Fl_Button* vowelpaste = nullptr;
    Fl_Counter* vowelnumber = nullptr;
    Fl_Counter* formantnumber = nullptr;
    Fl_Group* formantparsgroup = nullptr;
    WidgetPDial* formantfreqdial = nullptr;
    WidgetPDial* formantqdial = nullptr;
    WidgetPDial* formantampdial = nullptr;
    Fl_Counter* seqsize = nullptr;
    Fl_Counter* seqpos = nullptr;
    Fl_Counter* vowelid = nullptr;
    Fl_Check_Button* negateinput = nullptr;
    WidgetPDial* strchdial = nullptr;
    Fl_Value_Output* centerfreqvo = nullptr;
    Fl_Slider* centerfreqslider = nullptr;
    Fl_Value_Output* octavesfreqvo = nullptr;
    Fl_Slider* octavesfreqslider = nullptr;
    FormantFilterGraph* formantgraph = nullptr;
    Fl_Button* closebutton = nullptr;

    Master* master = nullptr;
    FilterParams* pars = nullptr;
    unsigned char* velsnsamp = nullptr;
    unsigned char* velsns = nullptr;
    int currentvowel = 0;
    int currentformant = 0;
    int currentseqpos = 0;

    // Copies of Master::learnmode and the learn table, held by `learn`.
    LearnBinding learn;

  private:
    void makewindow();
    void makeformantwindow();
    // The formant window's controls that show FilterParams fields.
    void loadformantwindow();
    // A learnable knob of code `code` moved to x; `field` is null when the
    // owner gave no byte for it.
    void learnable(int code, double x, unsigned char* field);
    // Runs after a knob's write (direct or learned).
    void knobsideeffects(int code);
    FilterParams::Formant* editedformant() const;
};
