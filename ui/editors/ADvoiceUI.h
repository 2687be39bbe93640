#pragma once
// ADvoiceUI: the full editor of one voice (ADvoiceParameters) of an additive
// engine: the modulator, the voice's frequency, oscillator, unison,
// amplitude and filter settings with nine embedded envelope, LFO and filter
// editors. The additive editor builds one inside its voice window for the
// shown voice and replaces it when another voice is picked; the list items
// of "Use", "External Mod." and "Use Oscil." depend on the voice, so an
// editor serves one voice for its whole life. Volume, velocity sensing,
// panning and delay are learnable; volume and panning reach sounding notes
// through amp_refresh_count, the unison spreads through
// unison_refresh_count. GUI thread only, except refreshlearned, which the
// learn table calls on the thread that delivered the value.

#include "engine/parameters/ADvoiceParameters.h"
#include "ui/LearnBinding.h"

#include <FL/Fl_Group.H>

#include <vector>

class ADnoteParameters;
class EnvelopeUI;
class FilterUI;
class Fl_Box;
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
class OscilEditor;
class OscilGen;
class Oscilloscope;
class WidgetPDial;

class ADvoiceUI : public Fl_Group {
  public:
    static constexpr int kWidth = 765;
    static constexpr int kHeight = 575;
    // "Change" while the voice uses another voice's oscillator.
    static constexpr Fl_Color kExternalColour = 216;
    static constexpr Fl_Color kOwnColour = 56;

    ADvoiceUI(int x, int y, int w, int h, const char* label = nullptr);
    ~ADvoiceUI() override;
    ADvoiceUI(const ADvoiceUI&) = delete;
    ADvoiceUI& operator=(const ADvoiceUI&) = delete;

    void makewindow();
    void refreshlearned();

    // The voice's detune in cents as the voice and list displays show it:
    // the voice's type (the engine's when 0), scaled by the engine's
    // bandwidth factor; the modulator's is not scaled.
    static double voicedetune(const ADnoteParameters& pars, int nvoice);
    static double modulatordetune(const ADnoteParameters& pars, int nvoice);

    int* learnmode = nullptr;
    MidiLearn* midilearn = nullptr;
    int nvoice = 0;
    ADnoteParameters* pars = nullptr;
    Master* master = nullptr;

    Fl_Group* voicegroup = nullptr;
    Fl_Group* voiceparametersgroup = nullptr;
    Fl_Group* voicesoundgroup = nullptr;
    Fl_Group* modulatorgroup = nullptr;
    Fl_Group* modfrequencygroup = nullptr;
    Fl_Group* modoscilgroup = nullptr;
    Fl_Group* voicefiltergroup = nullptr;

    EnvelopeUI* modfreqenvelope = nullptr;
    EnvelopeUI* modampenvelope = nullptr;
    EnvelopeUI* freqenvelope = nullptr;
    LFOUI* freqlfo = nullptr;
    EnvelopeUI* ampenvelope = nullptr;
    LFOUI* amplfo = nullptr;
    FilterUI* filterui = nullptr;
    EnvelopeUI* filterenvelope = nullptr;
    LFOUI* filterlfo = nullptr;

    Oscilloscope* osc = nullptr;
    Oscilloscope* modosc = nullptr;
    Fl_Group* oscframe = nullptr;
    Fl_Group* modoscframe = nullptr;
    OscilEditor* oscedit = nullptr;

    // Modulator.
    Fl_Check_Button* modfreqenvenabled = nullptr;
    Fl_Counter* modcoarse = nullptr;
    Fl_Counter* modoctave = nullptr;
    Fl_Slider* moddetune = nullptr;
    Fl_Value_Output* moddetunevalue = nullptr;
    Fl_Choice* moddetunetype = nullptr;
    Fl_Value_Slider* modvolume = nullptr;
    Fl_Value_Slider* modvsns = nullptr;
    Fl_Check_Button* modampenvenabled = nullptr;
    Fl_Value_Slider* moddamp = nullptr;
    Fl_Button* modchange = nullptr;
    Fl_Slider* modphase = nullptr;
    Fl_Choice* modusechoice = nullptr; // "Use"
    Fl_Choice* extmodchoice = nullptr; // "External Mod."
    Fl_Choice* fmtypechoice = nullptr; // "Type:"
    // Frequency.
    Fl_Check_Button* freqenvenabled = nullptr;
    Fl_Check_Button* freqlfoenabled = nullptr;
    Fl_Counter* octave = nullptr;
    Fl_Counter* coarsedet = nullptr;
    Fl_Slider* detune = nullptr;
    Fl_Value_Output* detunevalue = nullptr;
    Fl_Check_Button* hz440 = nullptr;
    WidgetPDial* fixedfreqet = nullptr;
    Fl_Choice* detunetype = nullptr;
    // Voice oscillator.
    Fl_Button* oscchange = nullptr;
    Fl_Slider* oscphase = nullptr;
    Fl_Check_Button* resonance = nullptr; // "R."
    Fl_Choice* useoscil = nullptr;        // "Use Oscil."
    // Unison.
    WidgetPDial* unisonstereo = nullptr;
    Fl_Choice* unisonsize = nullptr;
    WidgetPDial* unisonvibratto = nullptr;
    Fl_Choice* unisoninvert = nullptr;
    Fl_Slider* unisonspread = nullptr;
    Fl_Value_Output* unisoncents = nullptr;
    WidgetPDial* unisonspeed = nullptr;
    // Amplitude.
    Fl_Value_Slider* volume = nullptr;
    Fl_Value_Slider* vsns = nullptr;
    WidgetPDial* pan = nullptr;
    Fl_Check_Button* ampenvenabled = nullptr;
    Fl_Check_Button* amplfoenabled = nullptr;
    Fl_Check_Button* minus = nullptr;
    // Filter.
    Fl_Check_Button* filterenvenabled = nullptr;
    Fl_Check_Button* filterlfoenabled = nullptr;
    // The voice.
    Fl_Group* numbergroup = nullptr;
    Fl_Choice* typechoice = nullptr; // sound or noise
    Fl_Check_Button* bypass = nullptr;
    Fl_Value_Slider* delay = nullptr;
    Fl_Check_Button* filterenabled = nullptr;
    Fl_Box* whitenoise = nullptr;
    Fl_Check_Button* onbutton = nullptr;

    // What the "Change" buttons open and the oscilloscopes show: the
    // oscillator of voice ext_oscil (ext_fm_oscil) when set, else this
    // voice's own.
    OscilGen* oscilinuse() const;
    OscilGen* fmoscilinuse() const;
    void changeoscil(bool modulator);

  private:
    ADvoiceParameters& voice() const;
    void learnable(int code, double x, unsigned char& field);
    void showmoddetune();
    void showdetune();
    void showoscusers();
    void shownoise();
    void showmodulator();

    // What an envelope or LFO "Enable" button switches.
    struct EnableLink {
        ADvoiceUI* ui;
        unsigned char ADvoiceParameters::*flag;
        Fl_Widget* editor;
    };

    LearnBinding binding;
    std::vector<EnableLink> links;
    char numbertext[12] = {};
};
