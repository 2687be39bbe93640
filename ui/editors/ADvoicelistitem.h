#pragma once
// ADvoicelistitem: one row of the additive editor's voices list, an overview
// of one voice (ADvoiceParameters): on/off, volume, resonance, fine detune,
// frequency-LFO depth, panning and a small picture of the waveform in use.
// The additive editor builds the eight rows with its list window and owns
// them through it; it re-reads a row with refreshlist. Volume and panning
// are learnable and reach sounding notes through amp_refresh_count. GUI
// thread only, except refreshlearned, which the learn table calls on the
// thread that delivered the value.

#include "ui/LearnBinding.h"

#include <FL/Fl_Group.H>

class ADnoteParameters;
class ADvoiceParameters;
class Fl_Box;
class Fl_Check_Button;
class Fl_Slider;
class Fl_Value_Output;
class Fl_Value_Slider;
class Master;
class MidiLearn;
class Oscilloscope;
class WidgetPDial;

class ADvoicelistitem : public Fl_Group {
  public:
    static constexpr int kWidth = 620;
    static constexpr int kHeight = 25;

    ADvoicelistitem(int x, int y, int w, int h, const char* label = nullptr);
    ~ADvoicelistitem() override;
    ADvoicelistitem(const ADvoicelistitem&) = delete;
    ADvoicelistitem& operator=(const ADvoicelistitem&) = delete;

    void makewindow();
    void refreshlist();
    void refreshlearned();

    ADnoteParameters* pars = nullptr;
    int nvoice = 0;
    Master* master = nullptr;
    int* learnmode = nullptr;
    MidiLearn* midilearn = nullptr;

    Fl_Group* rowgroup = nullptr;
    Fl_Group* voicelistitemgroup = nullptr;
    Fl_Value_Slider* voicevolume = nullptr;
    Fl_Check_Button* voiceresonanceenabled = nullptr;
    Fl_Value_Slider* voicelfofreq = nullptr;
    WidgetPDial* voicepanning = nullptr;
    Fl_Group* oscframe = nullptr;
    Oscilloscope* osc = nullptr;
    Fl_Value_Output* detunevalue = nullptr;
    Fl_Slider* voicedetune = nullptr;
    Fl_Box* noiselabel = nullptr;
    Fl_Check_Button* voiceenabled = nullptr;

  private:
    ADvoiceParameters& voice() const;
    void learnable(int code, double x, unsigned char& field);
    void shownoise();

    LearnBinding binding;
    char numbertext[12] = {};
};
