#pragma once
// PADnoteUI: the editor of one kit item's wavetable engine
// (PADnoteParameters), one window with two tabs: the harmonic structure
// (profile of one harmonic, overtone positions, harmonic content through the
// oscillator and resonance editors, sample quality) and the envelopes, LFOs
// and filter. Harmonic-structure changes do not rebuild the samples; they
// turn "Apply Changes" red, and that button rebuilds them. The part window
// creates the editor for the edited kit item, shows its window and deletes
// it. Volume, velocity sensing and panning are learnable. GUI thread only,
// except refreshlearned, which the learn table calls on the thread that
// delivered the value.

#include "ui/LearnBinding.h"
#include "ui/PresetsUI.h"

#include <cstdint>

class EnvelopeUI;
class FilterUI;
class Fl_Box;
class Fl_Button;
class Fl_Check_Button;
class Fl_Choice;
class Fl_Counter;
class Fl_Group;
class Fl_Slider;
class Fl_Tabs;
class Fl_Value_Output;
class Fl_Value_Slider;
class LFOUI;
class Master;
class MidiLearn;
class OnTopWindow;
class OscilEditor;
class Oscilloscope;
class PADnoteHarmonicProfile;
class PADnoteOvertonePosition;
class PADnoteParameters;
class ResonanceUI;
class WidgetPDial;

class PADnoteUI : public PresetsUI_ {
  public:
    static constexpr const char* kTitle = "PAD synth Parameters";
    static constexpr int kWidth = 535;
    static constexpr int kHeight = 450;
    // "Apply Changes" while the samples are out of date, and when they are not.
    static constexpr int kPendingColour = 88;
    static constexpr int kAppliedColour = 49;
    // Box colour of the profile graph while the profile applies, and while not.
    static constexpr int kProfileOnColour = 54;
    static constexpr int kProfileOffColour = 48;

    // Asks for the base name of the exported samples; null when cancelled.
    using FileAsk = const char* (*)(const char* message, const char* pattern);
    // Replaces the file chooser (for all editors); null restores the
    // toolkit's. Returns the one that was set.
    static FileAsk setfileask(FileAsk ask);

    PADnoteUI(PADnoteParameters* pars, Master* master);
    ~PADnoteUI() override;
    PADnoteUI(const PADnoteUI&) = delete;
    PADnoteUI& operator=(const PADnoteUI&) = delete;

    void makewindow();
    void refresh() override;
    void refreshlearned();
    void exportwavfiles();

    // The flag: the samples no longer match the harmonic structure.
    void outofdate();
    // "Apply Changes": rebuild the samples (see rebuild).
    void applychanges();
    // "Change": a new oscillator editor on the harmonic content.
    void changeoscil();
    // Profile controls, the graph and the bandwidth controls apply only in
    // "Bandwidth" spectrum mode.
    void modeactivity();

    int* learnmode = nullptr;
    MidiLearn* midilearn = nullptr;

    OnTopWindow* window = nullptr;
    Fl_Tabs* tabs = nullptr;
    Fl_Group* harmonictab = nullptr;
    Fl_Group* envelopetab = nullptr;

    Fl_Group* profileparams = nullptr;
    WidgetPDial* widthknob = nullptr; // "Width": base_par1
    Fl_Choice* basetype = nullptr;
    WidgetPDial* freqmlt = nullptr;
    WidgetPDial* modstr = nullptr;  // "Str"
    WidgetPDial* modfreq = nullptr; // "SFreq"
    Fl_Choice* ampmultiplier = nullptr;
    Fl_Choice* ampmode = nullptr;
    WidgetPDial* amppar1 = nullptr;
    WidgetPDial* amppar2 = nullptr;
    Fl_Check_Button* autoscale = nullptr;
    Fl_Choice* onehalf = nullptr;
    WidgetPDial* sizeknob = nullptr; // "Size": width
    Fl_Box* harmoniccontentbox = nullptr;
    WidgetPDial* bwdial = nullptr;
    Fl_Value_Output* bwcents = nullptr;
    Fl_Choice* overtonepos = nullptr;
    WidgetPDial* overtonepar1 = nullptr;
    WidgetPDial* overtonepar2 = nullptr;
    WidgetPDial* overtoneforceh = nullptr;
    Fl_Choice* bwscale = nullptr;
    Fl_Group* overtonegroup = nullptr;
    PADnoteOvertonePosition* overtonegraph = nullptr;
    Fl_Choice* samplesize = nullptr;
    Fl_Choice* samplesperoctave = nullptr;
    Fl_Choice* octaves = nullptr;
    Fl_Choice* basenote = nullptr;
    Fl_Group* profilegroup = nullptr;
    PADnoteHarmonicProfile* profilegraph = nullptr;
    Fl_Choice* spectrummode = nullptr;
    Fl_Group* oscgroup = nullptr; // the frame of `osc`
    Fl_Button* changebutton = nullptr;
    Fl_Button* resonancebutton = nullptr;

    EnvelopeUI* freqenvelope = nullptr;
    Fl_Counter* octave = nullptr;
    Fl_Counter* coarsedet = nullptr;
    LFOUI* freqlfo = nullptr;
    Fl_Slider* detune = nullptr;
    Fl_Value_Output* detunevalue = nullptr;
    Fl_Choice* detunetype = nullptr;
    Fl_Check_Button* hz440 = nullptr;
    WidgetPDial* fixedfreqet = nullptr;

    Fl_Value_Slider* volume = nullptr;
    Fl_Value_Slider* vsns = nullptr;
    WidgetPDial* pan = nullptr;
    WidgetPDial* punchstrength = nullptr;
    WidgetPDial* punchtime = nullptr;
    WidgetPDial* punchstretch = nullptr;
    WidgetPDial* punchvelocity = nullptr;
    EnvelopeUI* ampenvelope = nullptr;
    LFOUI* amplfo = nullptr;
    Fl_Check_Button* stereo = nullptr;

    EnvelopeUI* filterenvelope = nullptr;
    LFOUI* filterlfo = nullptr;
    FilterUI* filterui = nullptr;

    Fl_Button* applybutton = nullptr;
    Fl_Button* closebutton = nullptr;
    Fl_Button* copybutton = nullptr;
    Fl_Button* pastebutton = nullptr;
    Fl_Button* exportbutton = nullptr;

    PADnoteParameters* pars = nullptr;
    Master* master = nullptr;
    OscilEditor* oscui = nullptr;
    Oscilloscope* osc = nullptr;
    ResonanceUI* resui = nullptr;

  private:
    void makeharmonictab();
    void makeenvelopetab();
    void learnable(int code, double x, unsigned char& field);
    void showdetune();
    void showapplied();
    // Rebuilds the samples without holding the lock cell for the build: on
    // a copy of the parameters taken under the cell, swapped in under it
    // again. A host load may delete the parameters meanwhile (or before):
    // then nothing is swapped in and it returns false. With `base`, the
    // new samples are also written as WAV files named from `base`.
    bool rebuild(const char* base = nullptr);
    // Under the cell: the kit item still holds the parameters this editor
    // was made for.
    bool targetlive() const;

    LearnBinding binding;
    // Where the parameters live, taken when the editor is made: the checks
    // above must not read the parameters before they know them alive.
    int partindex = -1;
    std::uint64_t serial = 0;
};
