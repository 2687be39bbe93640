#pragma once
// ADnoteUI: the editor of one kit item's additive engine (ADnoteParameters).
// It owns three windows: the global parameters (frequency, amplitude and
// filter with their envelopes, LFOs and filter), the voice window with the
// editor of the shown voice and its selector, and the voices list with one
// row per voice; and the resonance editor of the engine. The part window
// creates it for the edited kit item, shows the global window and deletes
// it. Global volume, velocity sensing and panning are learnable; volume and
// panning reach sounding notes through amp_refresh_count. GUI thread only,
// except refreshlearned, which the learn table calls on the thread that
// delivered the value.

#include "ui/LearnBinding.h"
#include "ui/PresetsUI.h"

class ADnoteParameters;
class ADvoiceUI;
class ADvoicelistitem;
class EnvelopeUI;
class FilterUI;
class Fl_Button;
class Fl_Check_Button;
class Fl_Choice;
class Fl_Counter;
class Fl_Slider;
class Fl_Value_Output;
class Fl_Value_Slider;
class LFOUI;
class Master;
class MidiLearn;
class OnTopWindow;
class ResonanceUI;
class WidgetPDial;

class ADnoteUI : public PresetsUI_ {
  public:
    static constexpr const char* kGlobalTitle = "ADsynth Global Parameters of the Instrument";
    static constexpr const char* kVoiceTitle = "ADsynth Voice Parameters";
    static constexpr const char* kListTitle = "ADsynth Voices list";

    ADnoteUI(ADnoteParameters* pars, Master* master);
    ~ADnoteUI() override;
    ADnoteUI(const ADnoteUI&) = delete;
    ADnoteUI& operator=(const ADnoteUI&) = delete;

    void makewindow();
    void refresh() override;
    void refreshlearned();
    // Replaces the voice editor by a new one for voice `nvoice`.
    void showvoice();

    int* learnmode = nullptr;
    MidiLearn* midilearn = nullptr;

    OnTopWindow* globalwindow = nullptr;
    EnvelopeUI* freqenvelope = nullptr;
    Fl_Counter* octave = nullptr;
    Fl_Counter* coarsedet = nullptr;
    LFOUI* freqlfo = nullptr;
    Fl_Slider* detune = nullptr;
    Fl_Value_Output* detunevalue = nullptr;
    Fl_Choice* detunetype = nullptr;
    Fl_Value_Slider* volume = nullptr;
    Fl_Value_Slider* vsns = nullptr;
    WidgetPDial* pan = nullptr;
    WidgetPDial* punchstrength = nullptr;
    WidgetPDial* punchtime = nullptr;
    WidgetPDial* punchstretch = nullptr;
    WidgetPDial* punchvelocity = nullptr;
    EnvelopeUI* ampenvelope = nullptr;
    LFOUI* amplfo = nullptr;
    Fl_Check_Button* rndgrp = nullptr;
    EnvelopeUI* filterenvelope = nullptr;
    LFOUI* filterlfo = nullptr;
    FilterUI* filterui = nullptr;
    Fl_Check_Button* stereo = nullptr;
    WidgetPDial* relbw = nullptr;
    Fl_Button* showvoicelist = nullptr;
    Fl_Button* showvoiceparams = nullptr;
    Fl_Button* closebutton = nullptr;
    Fl_Button* resonancebutton = nullptr;
    Fl_Button* copybutton = nullptr;
    Fl_Button* pastebutton = nullptr;

    OnTopWindow* voicewindow = nullptr;
    ADvoiceUI* advoice = nullptr;
    Fl_Counter* currentvoicecounter = nullptr;
    Fl_Button* closevoicewindow = nullptr;
    Fl_Button* copyvoice = nullptr;
    Fl_Button* pastevoice = nullptr;

    OnTopWindow* voicelistwindow = nullptr;
    Fl_Button* hidevoicelist = nullptr;

    ADnoteParameters* pars = nullptr;
    ResonanceUI* resui = nullptr;
    Master* master = nullptr;
    int nvoice = 0;
    ADvoicelistitem* voicelistitem[8] = {};

  private:
    void makeglobalwindow();
    void makevoicewindow();
    void makevoicelistwindow();
    void learnable(int code, double x, unsigned char& field);
    void showdetune();
    void refreshlist();

    LearnBinding binding;
};
