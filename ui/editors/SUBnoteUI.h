#pragma once
// SUBnoteUI: the editor of one kit item's subtractive engine
// (SUBnoteParameters), one window with the 64 harmonic columns, the
// amplitude, frequency, bandwidth and filter frames and their embedded
// envelope and filter editors. The part window creates it for the edited kit
// item, shows it and deletes it. Volume, velocity sensing, panning, bandwidth
// and bandwidth scale are learnable; volume and panning reach sounding notes
// through amp_refresh_count, the bandwidths through bandwidth_refresh_count.
// GUI thread only, except refreshlearned, which the learn table calls on the
// thread that delivered the value.

#include "ui/LearnBinding.h"
#include "ui/PresetsUI.h"

class EnvelopeUI;
class FilterUI;
class Fl_Button;
class Fl_Check_Button;
class Fl_Choice;
class Fl_Counter;
class Fl_Group;
class Fl_Pack;
class Fl_Scroll;
class Fl_Slider;
class Fl_Value_Output;
class Fl_Value_Slider;
class Master;
class MidiLearn;
class OnTopWindow;
class SUBnoteParameters;
class SUBnoteharmonic;
class WidgetPDial;

class SUBnoteUI : public PresetsUI_ {
  public:
    static constexpr const char* kTitle = "SUBsynth Parameters";
    static constexpr int kWidth = 735;
    static constexpr int kHeight = 390;

    SUBnoteUI(SUBnoteParameters* pars, Master* master);
    ~SUBnoteUI() override;
    SUBnoteUI(const SUBnoteUI&) = delete;
    SUBnoteUI& operator=(const SUBnoteUI&) = delete;

    void makewindow();
    void refresh() override;
    void refreshlearned();
    // "Clear": harmonic 1 alone at full magnitude, every bandwidth at 64.
    void clearharmonics();

    int* learnmode = nullptr;
    MidiLearn* midilearn = nullptr;

    OnTopWindow* window = nullptr;
    Fl_Scroll* harmonicscroll = nullptr;
    Fl_Pack* harmonicpack = nullptr;
    Fl_Value_Slider* volume = nullptr;
    Fl_Value_Slider* vsns = nullptr;
    WidgetPDial* pan = nullptr;
    EnvelopeUI* ampenvelope = nullptr;
    Fl_Counter* filterstages = nullptr;
    Fl_Choice* magtype = nullptr;
    Fl_Choice* startchoice = nullptr;
    Fl_Group* freqgroup = nullptr;
    EnvelopeUI* freqenvelope = nullptr;
    Fl_Check_Button* freqenabled = nullptr;
    Fl_Counter* octave = nullptr;
    Fl_Counter* coarsedet = nullptr;
    Fl_Slider* detune = nullptr;
    Fl_Value_Output* detunevalue = nullptr;
    Fl_Check_Button* hz440 = nullptr;
    WidgetPDial* fixedfreqet = nullptr;
    Fl_Choice* detunetype = nullptr;
    Fl_Check_Button* stereo = nullptr;
    Fl_Button* clear = nullptr;
    Fl_Group* bandwidthgroup = nullptr;
    EnvelopeUI* bandwidthenvelope = nullptr;
    Fl_Check_Button* bwenabled = nullptr;
    Fl_Value_Slider* bandwidthslider = nullptr;
    Fl_Value_Slider* bwscaleslider = nullptr;
    Fl_Group* filtergroup = nullptr;
    EnvelopeUI* filterenvelope = nullptr;
    FilterUI* filterui = nullptr;
    Fl_Check_Button* filterenabled = nullptr;
    Fl_Button* copybutton = nullptr;
    Fl_Button* pastebutton = nullptr;
    Fl_Button* closebutton = nullptr;

    Master* master = nullptr;
    SUBnoteParameters* pars = nullptr;
    SUBnoteharmonic* harmonic[64] = {};

  private:
    // x is the stored form (0..127) that both the field and the record take.
    void learnable(int code, double x, unsigned char& field);
    void showdetune();
    void showactivity();

    LearnBinding binding;
};
