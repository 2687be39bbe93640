/*
 * Builds and runs the editor of one synth voice: the child widgets are laid out once in
 * makewindow, and their callbacks write straight into the ADvoiceParameters selected by pars and
 * nvoice. Callbacks get the editor as user data and look the voice up again on each call; the
 * envelope and LFO switches get a small link record instead. Volume, velocity sensing, panning and
 * delay go through learnable(), so they can be bound to MIDI controllers. Nested groups carry the
 * enabled state, and the show functions derive colours, visibility and detune readouts from the
 * stored parameters. The fields pars, nvoice, master, learnmode and midilearn must be set before
 * makewindow runs.
 */
#include "ui/editors/ADvoiceUI.h"

#include "engine/core/Util.h"
#include "engine/parameters/ADnoteParameters.h"
#include "ui/WidgetPDial.h"
#include "ui/editors/CoarseDetune.h"
#include "ui/editors/EnvelopeUI.h"
#include "ui/editors/FilterUI.h"
#include "ui/editors/LFOUI.h"
#include "ui/editors/OscilEditor.h"
#include "ui/editors/Oscilloscope.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Slider.H>
#include <FL/Fl_Value_Output.H>
#include <FL/Fl_Value_Slider.H>

#include <cstdio>

namespace {

// Turns the user data of a callback back into the editor. It fits the callbacks registered with
// `this`; the envelope and LFO switches carry an EnableLink and must not use it.
ADvoiceUI* owner(void* v)
{
    return static_cast<ADvoiceUI*>(v);
}

// FLTK keeps an active flag per widget, and a widget responds when it and all its parents are
// active. Switching an outer group off and on therefore leaves the flags of inner groups as they
// were, and nothing inside has to be worked out again.
void activeif(Fl_Widget* w, bool on)
{
    if (on)
        w->activate();
    else
        w->deactivate();
}

// The new group becomes FLTK's current group, so widgets created after this call become its
// children until the caller calls end() on it.
Fl_Group* frame(int x, int y, int w, int h, const char* title)
{
    Fl_Group* g = new Fl_Group(x, y, w, h, title);
    g->box(FL_ENGRAVED_FRAME);
    g->labelfont(FL_HELVETICA_BOLD);
    g->labelsize(12);
    g->align(FL_ALIGN_TOP | FL_ALIGN_INSIDE);
    return g;
}

// Sets no callback: the caller adds one, or for the envelope and LFO switches the table at the end
// of makewindow does.
Fl_Check_Button* check(int x, int y, int w, const char* label, int value)
{
    Fl_Check_Button* c = new Fl_Check_Button(x, y, w, 15, label);
    c->labelsize(10);
    c->down_box(FL_DOWN_BOX);
    c->value(value);
    return c;
}

// Setting value() here does not run a callback, so building the window never writes to the voice.
// lo and hi are in display units, which may differ from the stored byte, as for the modulator
// damp.
Fl_Value_Slider* valueslider(int x, int y, int w, const char* label, const char* tip, int lo, int hi,
                             int value)
{
    Fl_Value_Slider* s = new Fl_Value_Slider(x, y, w, 15, label);
    s->type(FL_HOR_NICE_SLIDER);
    s->range(lo, hi);
    s->step(1);
    s->value(value);
    s->labelsize(10);
    s->textsize(10);
    s->align(FL_ALIGN_LEFT);
    if (tip)
        s->tooltip(tip);
    return s;
}

// Shows no number of its own, so the two detune sliders and the unison spread slider are paired
// with a separate value output.
Fl_Slider* slider(int x, int y, int w, const char* label, const char* tip, int lo, int hi, int value)
{
    Fl_Slider* s = new Fl_Slider(x, y, w, 12, label);
    s->type(FL_HOR_NICE_SLIDER);
    s->range(lo, hi);
    s->step(1);
    s->value(value);
    s->labelsize(10);
    s->align(FL_ALIGN_TOP);
    if (tip)
        s->tooltip(tip);
    return s;
}

// A simple counter has one pair of arrows, which move by step(1). The normal type adds a second
// pair, and those move by lstep(10).
Fl_Counter* counter(int x, int y, int w, const char* label, const char* tip, int lo, int hi, bool simple,
                    int value)
{
    Fl_Counter* c = new Fl_Counter(x, y, w, 15, label);
    if (simple)
        c->type(FL_SIMPLE_COUNTER);
    c->range(lo, hi);
    c->step(1);
    c->lstep(10);
    c->labelsize(10);
    c->textsize(10);
    c->align(FL_ALIGN_TOP);
    c->tooltip(tip);
    c->value(value);
    return c;
}

// Returns an empty menu; the caller adds the items. Their order matters, because the callbacks
// store the item's index, or a number derived from it, in the parameters.
Fl_Choice* choice(int x, int y, int w, const char* label, const char* tip)
{
    Fl_Choice* c = new Fl_Choice(x, y, w, 15, label);
    c->down_box(FL_BORDER_BOX);
    c->labelsize(10);
    c->textsize(10);
    c->align(FL_ALIGN_TOP);
    if (tip)
        c->tooltip(tip);
    return c;
}

// The range is that of a 7-bit MIDI value, which lets the callbacks store the position as a byte
// without any offset.
WidgetPDial* knob(Master* master, int x, int y, int size, const char* label, const char* tip, int value)
{
    WidgetPDial* k = new WidgetPDial(master, x, y, size, size, label);
    k->range(0, 127);
    k->step(1);
    k->value(value);
    k->labelsize(10);
    k->box(FL_ROUND_UP_BOX);
    if (tip)
        k->settooltip(tip);
    return k;
}

// The step also sets how many decimals FLTK prints, here two. The output cannot be edited; its
// callback is used as a hook that recomputes the value.
Fl_Value_Output* detuneoutput(int x, int y, int w)
{
    Fl_Value_Output* o = new Fl_Value_Output(x, y, w, 15, "Detune");
    o->labelsize(10);
    o->textsize(10);
    o->align(FL_ALIGN_TOP);
    o->range(-5000, 5000);
    o->step(0.01);
    return o;
}

// "Internal" (or "OFF") and one item per earlier voice, numbered from 1.
void earliervoices(Fl_Choice* c, const char* first, const char* format, int nvoice)
{
    // Item 0 stands for the voice's own source and item i for voice index i - 1, so callers store
    // the index minus 1 and -1 means own. For nvoice 2 the items are the first one, 1 and 2;
    // choosing the last stores 1, the second voice. Voice 0 gets just the first item.
    c->add(first);
    for (int i = 1; i <= nvoice; ++i) {
        char text[32];
        std::snprintf(text, sizeof(text), format, i);
        // FLTK copies the item text, so the local buffer can be reused in the next round.
        c->add(text);
    }
}

// The index is stored as the detune type. 0, "Default", makes voicedetune and modulatordetune fall
// back to the type of the whole engine, so it must stay first.
void detunetypes(Fl_Choice* c)
{
    for (const char* item : {"Default", "L35cents", "L10cents", "E100cents", "E1200cents"})
        c->add(item);
}

// For sliders, dials and counters only: the cast is unchecked, and a choice or check button is not
// an Fl_Valuator.
unsigned char byteof(Fl_Widget* w)
{
    return LearnBinding::tobyte(static_cast<Fl_Valuator*>(w)->value());
}

// Gives exactly 0 or 1, the form in which the switches are stored.
unsigned char checked(Fl_Widget* w)
{
    return static_cast<Fl_Check_Button*>(w)->value() != 0 ? 1 : 0;
}

} // namespace

// No children are built here, since they depend on fields assigned after construction. The
// Fl_Group base makes itself the current group, so widgets created from now on land in it until
// its end() is called.
ADvoiceUI::ADvoiceUI(int x, int y, int w, int h, const char* label) : Fl_Group(x, y, w, h, label) {}

// This body runs before the Fl_Group destructor deletes the child widgets, so the oscillator
// editor goes while the frame it was given still exists. voicegroup is null if makewindow was
// never called, and deleting a null oscedit does nothing.
ADvoiceUI::~ADvoiceUI()
{
    if (voicegroup)
        voicegroup->hide();
    hide();
    delete oscedit;
}

// nvoice counts from 0 and is not checked here, so it must be below ADnoteParameters::kVoices. The
// reference points into pars, which must outlive its use.
ADvoiceParameters& ADvoiceUI::voice() const
{
    return pars->voice[nvoice];
}

// Fine detune in cents for the readout. A voice type of 0 takes the engine's type, and the result
// is scaled by the engine's bandwidth factor. The voice's coarse detune is not read, so moving the
// octave or coarse counters leaves the readout unchanged.
double ADvoiceUI::voicedetune(const ADnoteParameters& pars, int nvoice)
{
    const ADvoiceParameters& v = pars.voice[nvoice];
    const unsigned char type = v.detune_type != 0 ? v.detune_type : pars.detune_type;
    return pars.bandwidthdetunefactor() * detunecents(type, 0, v.detune);
}

// Same fallback to the engine's type as for the voice, but without the bandwidth factor.
double ADvoiceUI::modulatordetune(const ADnoteParameters& pars, int nvoice)
{
    const ADvoiceParameters& v = pars.voice[nvoice];
    const unsigned char type = v.fm_detune_type != 0 ? v.fm_detune_type : pars.detune_type;
    return detunecents(type, 0, v.fm_detune);
}

// An ext_oscil outside 0 to kVoices - 1, normally -1, selects the voice's own generator. The
// reference is followed one step: if voice 3 uses voice 2, it gets voice 2's own generator even
// when voice 2 itself points to voice 1. The voice keeps ownership; the caller gets a plain
// pointer.
OscilGen* ADvoiceUI::oscilinuse() const
{
    const int ext = voice().ext_oscil;
    return (ext >= 0 && ext < ADnoteParameters::kVoices ? pars->voice[ext] : voice()).oscil.get();
}

// Works like oscilinuse, but with ext_fm_oscil and the modulator generators.
OscilGen* ADvoiceUI::fmoscilinuse() const
{
    const int ext = voice().ext_fm_oscil;
    return (ext >= 0 && ext < ADnoteParameters::kVoices ? pars->voice[ext] : voice()).fm_oscil.get();
}

// One editor serves both oscillators, so opening either closes the other. The pointer is cleared
// before the new editor is built, so it never refers to the deleted one. The editor gets the
// generator in use: with an external oscillator chosen, it works on the generator of that other
// voice.
void ADvoiceUI::changeoscil(bool modulator)
{
    delete oscedit;
    oscedit = nullptr;
    if (modulator)
        oscedit = new OscilEditor(fmoscilinuse(), modoscframe, nullptr, nullptr, master);
    else
        oscedit = new OscilEditor(oscilinuse(), oscframe, nullptr, nullptr, master);
}

// Sends a control's value through the learn binding, with a record naming the engine part, this
// voice and the control. The function passed along sets amp_refresh_count to 10 for volume and
// panning; velocity sensing and delay leave the count alone. code is captured by value because it
// is a parameter of this method.
void ADvoiceUI::learnable(int code, double x, unsigned char& field)
{
    const MidiLearnParam record =
        MidiLearnParam::singleitem(LearnType::addsynth, LearnLocation::voice, code, pars->part_index, nvoice);
    binding.setbyte(record, x, field, [this, code] {
        if (code == AddVoiceCode::Vol || code == AddVoiceCode::Pan)
            voice().amp_refresh_count = 10;
    });
}

// Runs as the callback of detunevalue. The fine slider and the type choice trigger it with
// do_callback() after storing their value, so both share one calculation.
void ADvoiceUI::showdetune()
{
    detunevalue->value(voicedetune(*pars, nvoice));
}

void ADvoiceUI::showmoddetune()
{
    moddetunevalue->value(modulatordetune(*pars, nvoice));
}

// Colours the two Change buttons by whether the oscillator behind them belongs to another voice.
// Both are handled together, so either Use choice can call this.
void ADvoiceUI::showoscusers()
{
    oscchange->labelcolor(voice().ext_oscil != -1 ? kExternalColour : kOwnColour);
    modchange->labelcolor(voice().ext_fm_oscil != -1 ? kExternalColour : kOwnColour);
    oscchange->redraw();
    modchange->redraw();
}

// The label lies over the voice oscilloscope, and type 1 is noise. It is a child of
// voiceparametersgroup, not of voicesoundgroup, so it is not greyed out when noise switches the
// sound controls off.
void ADvoiceUI::shownoise()
{
    if (voice().type == 1)
        whitenoise->show();
    else
        whitenoise->hide();
}

// Type 0 disables the whole modulator. With another voice as modulator (input_voice not -1), that
// voice supplies the signal, so the frequency and oscillator parts are disabled while the
// amplitude part stays usable. The External Mod. choice lies outside those two parts, so it can
// still be set back to OFF.
void ADvoiceUI::showmodulator()
{
    activeif(modulatorgroup, voice().fm_enabled != 0);
    activeif(modfrequencygroup, voice().input_voice == -1);
    activeif(modoscilgroup, voice().input_voice == -1);
}

// Covers the four controls that go through learnable(). value() does not run their callbacks, so
// nothing is written back or learned again. The widgets must exist, so makewindow has to come
// first.
void ADvoiceUI::refreshlearned()
{
    volume->value(voice().volume);
    vsns->value(voice().velocity_sensing);
    pan->value(voice().panning);
    delay->value(voice().delay);
}

void ADvoiceUI::makewindow()
{
    // The binding copies these pointers now, so assigning learnmode or midilearn later would not
    // reach it.
    binding.learnmode = learnmode;
    binding.midilearn = midilearn;
    // Used for initial values while building. The callbacks are captureless lambdas, as FLTK takes
    // plain function pointers, and find the voice through their user data. nvoice must not change
    // afterwards: the menus of earlier voices and the number label are built for it.
    ADvoiceParameters& v = voice();
    // FLTK positions children relative to the window, not to their group, so the editor's own
    // origin is added to each offset.
    const int x0 = x(), y0 = y();
    auto X = [x0](int dx) { return x0 + dx; };
    auto Y = [y0](int dy) { return y0 + dy; };

    begin();
    voicegroup = new Fl_Group(X(0), Y(0), kWidth, kHeight, "Voice");
    voicegroup->labeltype(FL_NO_LABEL);
    voicegroup->box(FL_FLAT_BOX);

    // Two nested levels of enabling: voiceparametersgroup follows the On switch, and
    // voicesoundgroup inside it follows the sound or noise choice. Whatever must stay usable when
    // a level is off has to be created outside that group.
    voiceparametersgroup = new Fl_Group(X(0), Y(0), 765, 580);
    voicesoundgroup = new Fl_Group(X(0), Y(0), 760, 575);

    // MODULATOR
    const int mx = X(530), my = Y(3);
    modulatorgroup = frame(mx, my, 230, 565, "MODULATOR");
    modulatorgroup->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);

    modfrequencygroup = frame(mx + 5, my + 208, 220, 145, "Mod.FREQUENCY");
    // The title goes to the right because the Enable switch occupies the top left corner.
    modfrequencygroup->align(FL_ALIGN_TOP_RIGHT | FL_ALIGN_INSIDE);
    modfreqenvelope = new EnvelopeUI(mx + 10, my + 226, 205, 70, "ADSynth Modulator - Frequency Envelope");
    modfreqenvelope->init(v.fm_frequency_envelope.get(), master);
    modfreqenvenabled = check(mx + 10, my + 210, 60, "Enable", v.fm_freq_envelope_enabled);
    // The coarse step and the octave share fm_coarse_detune. Each callback passes the present
    // value in and changes its own part, so both counters can edit the one field.
    modcoarse = counter(mx + 140, my + 312, 80, "Coarse Det.", "Coarse Detune", -64, 63, false,
                        CoarseDetune::coarse(v.fm_coarse_detune));
    modcoarse->callback(
        [](Fl_Widget* w, void* o) {
            ADvoiceParameters& vp = owner(o)->pars->voice[owner(o)->nvoice];
            vp.fm_coarse_detune = CoarseDetune::setcoarse(
                vp.fm_coarse_detune, static_cast<int>(static_cast<Fl_Counter*>(w)->value()));
        },
        this);
    modoctave = counter(mx + 175, my + 334, 45, "Octave", "Octave", -8, 7, true,
                        CoarseDetune::octave(v.fm_coarse_detune));
    modoctave->align(FL_ALIGN_LEFT);
    modoctave->callback(
        [](Fl_Widget* w, void* o) {
            ADvoiceParameters& vp = owner(o)->pars->voice[owner(o)->nvoice];
            vp.fm_coarse_detune = CoarseDetune::setoctave(
                vp.fm_coarse_detune, static_cast<int>(static_cast<Fl_Counter*>(w)->value()));
        },
        this);
    // The stored detune is offset by 8192, which is the centre. Slider -100 stores 8092, and the
    // full range maps to 0 to 16383, which fits an unsigned short.
    moddetune =
        slider(mx + 10, my + 304, 125, nullptr, "Fine Detune (cents)", -8192, 8191, v.fm_detune - 8192);
    moddetune->callback(
        [](Fl_Widget* w, void* o) {
            ADvoiceUI* ui = owner(o);
            // Stored before the readout's callback runs, because that callback reads the field and
            // not the slider.
            ui->voice().fm_detune =
                static_cast<unsigned short>(static_cast<int>(static_cast<Fl_Slider*>(w)->value()) + 8192);
            ui->moddetunevalue->do_callback();
        },
        this);
    moddetunevalue = detuneoutput(mx + 10, my + 334, 49);
    moddetunevalue->callback([](Fl_Widget*, void* o) { owner(o)->showmoddetune(); }, this);
    moddetunetype = choice(mx + 59, my + 334, 76, "Detune Type", nullptr);
    detunetypes(moddetunetype);
    moddetunetype->value(v.fm_detune_type);
    moddetunetype->callback(
        [](Fl_Widget* w, void* o) {
            ADvoiceUI* ui = owner(o);
            ui->voice().fm_detune_type = static_cast<unsigned char>(static_cast<Fl_Choice*>(w)->value());
            ui->moddetunevalue->do_callback();
        },
        this);
    modfrequencygroup->end();

    Fl_Group* modamp = frame(mx + 5, my + 40, 220, 160, "Mod.AMPLITUDE");
    modvolume = valueslider(mx + 50, my + 57, 170, "Vol", "Volume", 0, 127, v.fm_volume);
    modvolume->callback([](Fl_Widget* w, void* o) { owner(o)->voice().fm_volume = byteof(w); }, this);
    modvsns = valueslider(mx + 50, my + 75, 170, "V.Sns", "Velocity Sensing Function (rightmost to disable)",
                          0, 127, v.fm_velocity_sensing);
    modvsns->callback([](Fl_Widget* w, void* o) { owner(o)->voice().fm_velocity_sensing = byteof(w); }, this);
    modampenvenabled = check(mx + 10, my + 111, 60, "Enable", v.fm_amp_envelope_enabled);
    // The slider is centred on zero while the byte is centred on 64: -64 stores 0, 0 stores 64 and
    // 63 stores 127.
    moddamp = valueslider(mx + 50, my + 93, 170, "F.Damp", "Modulator Damp at Higher frequency", -64, 63,
                          v.volume_damp - 64);
    moddamp->callback(
        [](Fl_Widget* w, void* o) {
            owner(o)->voice().volume_damp =
                static_cast<unsigned char>(static_cast<int>(static_cast<Fl_Value_Slider*>(w)->value()) + 64);
        },
        this);
    modampenvelope = new EnvelopeUI(mx + 10, my + 127, 205, 70, "ADSynth Modulator - Amplitude Envelope");
    modampenvelope->init(v.fm_amplitude_envelope.get(), master);
    modamp->end();

    modoscilgroup = new Fl_Group(mx + 5, my + 358, 220, 200);
    modoscframe = new Fl_Group(mx + 5, my + 358, 220, 140);
    modoscframe->box(FL_ENGRAVED_BOX);
    modosc = new Oscilloscope(mx + 7, my + 360, 216, 136);
    // The oscilloscope draws the generator in use, which may be another voice's, but with this
    // voice's own phase.
    modosc->init(fmoscilinuse(), 0, v.oscil_fm_phase, master);
    modoscframe->end();
    Fl_Box* modosclabel = new Fl_Box(mx + 5, my + 500, 100, 18, "Mod.Oscillator");
    modosclabel->labelsize(11);
    modosclabel->labelfont(FL_HELVETICA_BOLD);
    modchange = new Fl_Button(mx + 150, my + 500, 70, 18, "Change");
    modchange->box(FL_THIN_UP_BOX);
    modchange->labelsize(11);
    modchange->callback([](Fl_Widget*, void* o) { owner(o)->changeoscil(true); }, this);
    // The direction is reversed: the slider shows 64 minus the stored phase. A stored 100 appears
    // as -36, and moving the slider to 10 stores 54. The callback must use the same formula as the
    // initial value.
    modphase = slider(mx + 45, my + 522, 175, "Phase", nullptr, -64, 63, 64 - v.oscil_fm_phase);
    modphase->align(FL_ALIGN_LEFT);
    modphase->callback(
        [](Fl_Widget* w, void* o) {
            ADvoiceUI* ui = owner(o);
            ui->voice().oscil_fm_phase =
                static_cast<unsigned char>(64 - static_cast<int>(static_cast<Fl_Slider*>(w)->value()));
            // The oscilloscope holds its own phase, so it is updated along with the voice;
            // otherwise the drawn curve would keep the old phase.
            ui->modosc->phase = ui->voice().oscil_fm_phase;
            ui->modoscframe->redraw();
        },
        this);
    modusechoice = choice(mx + 45, my + 538, 80, "Use", nullptr);
    modusechoice->align(FL_ALIGN_LEFT);
    earliervoices(modusechoice, "Internal", "ExtM.%2d", nvoice);
    modusechoice->value(v.ext_fm_oscil + 1);
    modusechoice->callback(
        [](Fl_Widget* w, void* o) {
            ADvoiceUI* ui = owner(o);
            ui->voice().ext_fm_oscil = static_cast<short>(static_cast<Fl_Choice*>(w)->value() - 1);
            // A different source means a different generator, so the oscilloscope is set up again.
            // The voice must be updated first, as fmoscilinuse reads ext_fm_oscil.
            ui->modosc->init(ui->fmoscilinuse(), 0, ui->voice().oscil_fm_phase, ui->master);
            ui->showoscusers();
            ui->modulatorgroup->redraw();
        },
        this);
    modoscilgroup->end();

    extmodchoice = choice(mx + 90, my + 20, 90, "External Mod.", nullptr);
    extmodchoice->align(FL_ALIGN_LEFT);
    earliervoices(extmodchoice, "OFF", "ExtMod.%2d", nvoice);
    // input_voice uses the same shift as the Use choices: -1 shows OFF, and 0 shows the first
    // voice.
    extmodchoice->value(v.input_voice + 1);
    extmodchoice->callback(
        [](Fl_Widget* w, void* o) {
            ADvoiceUI* ui = owner(o);
            ui->voice().input_voice = static_cast<short>(static_cast<Fl_Choice*>(w)->value() - 1);
            ui->showmodulator();
            ui->modulatorgroup->redraw();
        },
        this);
    modulatorgroup->end();

    // Created after modulatorgroup has ended, so it is a sibling drawn over the group's corner.
    // Inside the group it would be disabled by its own OFF item, and the modulator could not be
    // switched on again.
    fmtypechoice = choice(mx + 160, my + 3, 65, "Type:", nullptr);
    fmtypechoice->align(FL_ALIGN_LEFT);
    for (const char* item : {"OFF", "MORPH", "RING", "PM", "FM"})
        fmtypechoice->add(item);
    // Shown but not selectable.
    fmtypechoice->add("PITCH", 0, nullptr, nullptr, FL_MENU_INACTIVE);
    // The item order is the stored number: 0 OFF, 1 MORPH, 2 RING, 3 PM, 4 FM, 5 PITCH.
    fmtypechoice->value(v.fm_enabled);
    fmtypechoice->callback(
        [](Fl_Widget* w, void* o) {
            ADvoiceUI* ui = owner(o);
            ui->voice().fm_enabled = static_cast<unsigned char>(static_cast<Fl_Choice*>(w)->value());
            ui->showmodulator();
            // Changing the group's active state repaints the area beneath this choice, so the
            // choice is drawn again on top.
            w->redraw();
        },
        this);

    // FREQUENCY
    Fl_Group* freq = frame(X(5), Y(40), 525, 120, "FREQUENCY");
    freqenvenabled = check(X(10), Y(43), 60, "Enable", v.freq_envelope_enabled);
    freqlfoenabled = check(X(330), Y(43), 60, "Enable", v.freq_lfo_enabled);
    freqenvelope = new EnvelopeUI(X(10), Y(58), 205, 70, "ADSynth Voice - Frequency Envelope");
    freqenvelope->init(v.frequency_envelope.get(), master);
    freqlfo = new LFOUI(X(220), Y(58), 230, 70, "Frequency LFO     ");
    freqlfo->init(v.frequency_lfo.get(), master);
    // Octave and coarse step share coarse_detune, handled as for the modulator.
    octave =
        counter(X(460), Y(58), 60, "Octave", "Octave", -8, 7, true, CoarseDetune::octave(v.coarse_detune));
    octave->callback(
        [](Fl_Widget* w, void* o) {
            ADvoiceParameters& vp = owner(o)->voice();
            vp.coarse_detune = CoarseDetune::setoctave(
                vp.coarse_detune, static_cast<int>(static_cast<Fl_Counter*>(w)->value()));
        },
        this);
    coarsedet = counter(X(455), Y(88), 70, "Coarse Det.", "Coarse Detune", -64, 63, false,
                        CoarseDetune::coarse(v.coarse_detune));
    coarsedet->callback(
        [](Fl_Widget* w, void* o) {
            ADvoiceParameters& vp = owner(o)->voice();
            vp.coarse_detune = CoarseDetune::setcoarse(
                vp.coarse_detune, static_cast<int>(static_cast<Fl_Counter*>(w)->value()));
        },
        this);
    // Same offset as the modulator's fine detune: a stored 8192 shows as 0.
    detune = slider(X(10), Y(140), 175, nullptr, "Fine Detune (cents)", -8192, 8191, v.detune - 8192);
    detune->callback(
        [](Fl_Widget* w, void* o) {
            ADvoiceUI* ui = owner(o);
            ui->voice().detune =
                static_cast<unsigned short>(static_cast<int>(static_cast<Fl_Slider*>(w)->value()) + 8192);
            ui->detunevalue->do_callback();
        },
        this);
    detunevalue = detuneoutput(X(232), Y(138), 50);
    detunevalue->align(FL_ALIGN_LEFT);
    detunevalue->callback([](Fl_Widget*, void* o) { owner(o)->showdetune(); }, this);
    hz440 = check(X(428), Y(138), 50, "440Hz", v.fixed_freq);
    hz440->tooltip("Set the voice base frequency to 440Hz");
    hz440->callback(
        [](Fl_Widget* w, void* o) {
            ADvoiceUI* ui = owner(o);
            ui->voice().fixed_freq = checked(w);
            // The equal temperament knob matters only for a fixed frequency, so it follows the
            // 440Hz switch. The initial state is set at the end of makewindow.
            activeif(ui->fixedfreqet, ui->voice().fixed_freq != 0);
        },
        this);
    fixedfreqet = knob(master, X(495), Y(112), 22, "Eq.T.",
                       "How the frequency varies acording to the keyboard (leftmost for fixed frequency)",
                       v.fixed_freq_et);
    fixedfreqet->align(FL_ALIGN_LEFT);
    fixedfreqet->callback([](Fl_Widget* w, void* o) { owner(o)->voice().fixed_freq_et = byteof(w); }, this);
    detunetype = choice(X(350), Y(138), 76, "Detune Type", nullptr);
    detunetype->align(FL_ALIGN_LEFT);
    detunetypes(detunetype);
    detunetype->value(v.detune_type);
    detunetype->callback(
        [](Fl_Widget* w, void* o) {
            ADvoiceUI* ui = owner(o);
            ui->voice().detune_type = static_cast<unsigned char>(static_cast<Fl_Choice*>(w)->value());
            ui->detunevalue->do_callback();
        },
        this);
    freq->end();

    // Voice oscillator: 118 high, so that it ends above the unison row
    // (145 would cover it).
    oscframe = new Fl_Group(X(5), Y(162), 445, 118);
    oscframe->box(FL_ENGRAVED_BOX);
    osc = new Oscilloscope(X(7), Y(164), 441, 114);
    osc->init(oscilinuse(), 0, v.oscil_phase, master);
    oscframe->end();
    oscchange = new Fl_Button(X(455), Y(164), 70, 20, "Change");
    oscchange->box(FL_THIN_UP_BOX);
    oscchange->labelsize(11);
    oscchange->callback([](Fl_Widget*, void* o) { owner(o)->changeoscil(false); }, this);
    Fl_Box* osclabel = new Fl_Box(X(452), Y(186), 76, 26, "Voice Oscillator");
    osclabel->labelsize(10);
    osclabel->labelfont(FL_HELVETICA_BOLD);
    osclabel->align(FL_ALIGN_WRAP | FL_ALIGN_INSIDE);
    // Reversed like the modulator phase, so slider -64 stores 128, 0 stores 64 and 63 stores 1.
    oscphase = slider(X(455), Y(226), 70, "Phase", nullptr, -64, 63, 64 - v.oscil_phase);
    oscphase->callback(
        [](Fl_Widget* w, void* o) {
            ADvoiceUI* ui = owner(o);
            ui->voice().oscil_phase =
                static_cast<unsigned char>(64 - static_cast<int>(static_cast<Fl_Slider*>(w)->value()));
            ui->osc->phase = ui->voice().oscil_phase;
            ui->oscframe->redraw();
        },
        this);
    resonance = check(X(455), Y(239), 40, "R.", v.resonance);
    resonance->tooltip("Resonance On/Off");
    resonance->callback([](Fl_Widget* w, void* o) { owner(o)->voice().resonance = checked(w); }, this);
    useoscil = choice(X(455), Y(265), 70, "Use Oscil.", nullptr);
    earliervoices(useoscil, "Internal", "Ext.%2d", nvoice);
    // Shifted by one: -1 selects "Internal", and voice index 0 selects "Ext. 1".
    useoscil->value(v.ext_oscil + 1);
    useoscil->callback(
        [](Fl_Widget* w, void* o) {
            ADvoiceUI* ui = owner(o);
            ui->voice().ext_oscil = static_cast<short>(static_cast<Fl_Choice*>(w)->value() - 1);
            // ext_oscil is stored just above because oscilinuse reads it to find the generator to
            // draw.
            ui->osc->init(ui->oscilinuse(), 0, ui->voice().oscil_phase, ui->master);
            ui->showoscusers();
            ui->redraw();
        },
        this);

    // Unison
    Fl_Group* unison = new Fl_Group(X(5), Y(282), 515, 45);
    unison->box(FL_ENGRAVED_FRAME);
    unisonstereo = knob(master, X(90), Y(285), 22, "Stereo", "Stereo Spread", v.unison_stereo_spread);
    unisonstereo->callback(
        [](Fl_Widget* w, void* o) {
            owner(o)->voice().unison_stereo_spread = byteof(w);
            owner(o)->voice().unison_refresh_count = 10;
        },
        this);
    unisonsize = choice(X(10), Y(302), 70, "Unison", "Unison size");
    // "OFF" takes the place of entry 0 of unison_sizes, so the loop starts at 1 and the menu index
    // equals the table index. The parameters are read and set by that index, not by the number of
    // unison voices.
    unisonsize->add("OFF");
    for (int i = 1; i < ADnoteParameters::kUnisonSizes; ++i) {
        char text[16];
        std::snprintf(text, sizeof(text), "size %d", ADnoteParameters::unison_sizes[i]);
        unisonsize->add(text);
    }
    unisonsize->value(pars->unisonsizeindex(nvoice));
    unisonsize->callback(
        [](Fl_Widget* w, void* o) {
            owner(o)->pars->setunisonsizeindex(owner(o)->nvoice, static_cast<Fl_Choice*>(w)->value());
        },
        this);
    unisonvibratto = knob(master, X(130), Y(285), 22, "Vibratto", "Vibratto", v.unison_vibratto);
    unisonvibratto->callback([](Fl_Widget* w, void* o) { owner(o)->voice().unison_vibratto = byteof(w); },
                             this);
    unisoninvert = choice(X(175), Y(302), 65, "Invert", "Phase Invert");
    // The item index is stored directly. From 2 on it is also the divisor of the percentage: 2
    // gives 50 %, 3 gives 33 %, 4 gives 25 % and 5 gives 20 %, by integer division.
    unisoninvert->add("None");
    unisoninvert->add("Random");
    for (int q = 2; q <= 5; ++q) {
        char text[16];
        std::snprintf(text, sizeof(text), "%d %%", 100 / q);
        unisoninvert->add(text);
    }
    unisoninvert->value(v.unison_invert_phase);
    unisoninvert->callback(
        [](Fl_Widget* w, void* o) {
            owner(o)->voice().unison_invert_phase =
                static_cast<unsigned char>(static_cast<Fl_Choice*>(w)->value());
        },
        this);
    unisonspread = slider(X(250), Y(303), 130, "Frequency Spread", "Frequency Spread of the Unison", 0, 127,
                          v.unison_frequency_spread);
    unisonspread->callback(
        [](Fl_Widget* w, void* o) {
            ADvoiceUI* ui = owner(o);
            ui->voice().unison_frequency_spread = byteof(w);
            // The cents readout is computed from the stored spread, so it is triggered after the
            // byte has been written.
            ui->unisoncents->do_callback();
            ui->voice().unison_refresh_count = 10;
        },
        this);
    unisoncents = new Fl_Value_Output(X(383), Y(301), 40, 15, "(cents)");
    unisoncents->labelsize(10);
    unisoncents->textsize(10);
    unisoncents->align(FL_ALIGN_RIGHT);
    unisoncents->range(0, 1000);
    // One decimal in the display; the value itself is not rounded.
    unisoncents->step(0.1);
    unisoncents->value(pars->unisonspreadcents(nvoice));
    unisoncents->callback(
        [](Fl_Widget* w, void* o) {
            static_cast<Fl_Value_Output*>(w)->value(owner(o)->pars->unisonspreadcents(owner(o)->nvoice));
        },
        this);
    unisonspeed =
        knob(master, X(482), Y(285), 22, "Vib.speed", "Vibratto Average Speed", v.unison_vibratto_speed);
    unisonspeed->callback([](Fl_Widget* w, void* o) { owner(o)->voice().unison_vibratto_speed = byteof(w); },
                          this);
    unison->end();

    voicesoundgroup->end();

    // AMPLITUDE
    Fl_Group* amp = frame(X(5), Y(329), 240, 210, "AMPLITUDE");
    // This slider, V.Sns, Pan and Delay call learnable() instead of writing the field themselves.
    // A control that should be learnable has to go the same way, with its own AddVoiceCode.
    volume = valueslider(X(38), Y(346), 162, "Vol", "Volume", 0, 127, v.volume);
    volume->callback(
        [](Fl_Widget* w, void* o) {
            owner(o)->learnable(AddVoiceCode::Vol, static_cast<Fl_Valuator*>(w)->value(),
                                owner(o)->voice().volume);
        },
        this);
    vsns = valueslider(X(38), Y(364), 162, "V.Sns", "Velocity Sensing Function (rightmost to disable)", 0,
                       127, v.velocity_sensing);
    vsns->callback(
        [](Fl_Widget* w, void* o) {
            owner(o)->learnable(AddVoiceCode::VelSns, static_cast<Fl_Valuator*>(w)->value(),
                                owner(o)->voice().velocity_sensing);
        },
        this);
    pan = knob(master, X(210), Y(344), 25, "Pan", "Panning (leftmost is Random)", v.panning);
    pan->callback(
        [](Fl_Widget* w, void* o) {
            owner(o)->learnable(AddVoiceCode::Pan, static_cast<Fl_Valuator*>(w)->value(),
                                owner(o)->voice().panning);
        },
        this);
    ampenvenabled = check(X(10), Y(382), 60, "Enable", v.amp_envelope_enabled);
    minus = check(X(100), Y(382), 60, "Minus", v.volume_minus);
    minus->callback([](Fl_Widget* w, void* o) { owner(o)->voice().volume_minus = checked(w); }, this);
    ampenvelope = new EnvelopeUI(X(10), Y(397), 205, 70, "ADSynth Voice - Amplitude Envelope");
    ampenvelope->init(v.amplitude_envelope.get(), master);
    amplfoenabled = check(X(180), Y(382), 60, "Enable", v.amp_lfo_enabled);
    amplfo = new LFOUI(X(10), Y(467), 230, 70, "Amplitude LFO     ");
    amplfo->init(v.amplitude_lfo.get(), master);
    amp->end();
    // The amplitude LFO's switch sits beside the envelope's.
    amplfoenabled->position(X(180), Y(382));

    // FILTER
    voicefiltergroup = frame(X(247), Y(329), 285, 245, "FILTER");
    filterenvenabled = check(X(252), Y(332), 60, "Enable", v.filter_envelope_enabled);
    filterui = new FilterUI(X(252), Y(347), 275, 75, "ADsynth Voice - Filter");
    filterui->init(v.filter.get(), nullptr, nullptr, master);
    filterui->labeltype(FL_NO_LABEL);
    filterenvelope = new EnvelopeUI(X(252), Y(424), 275, 70, "ADSynth Voice - Filter Envelope");
    filterenvelope->init(v.filter_envelope.get(), master);
    filterlfoenabled = check(X(483), Y(497), 42, "Enable", v.filter_lfo_enabled);
    filterlfoenabled->labelsize(9);
    filterlfo = new LFOUI(X(252), Y(497), 230, 70, "Filter LFO     ");
    filterlfo->init(v.filter_lfo.get(), master);
    voicefiltergroup->end();

    // The voice
    numbergroup = new Fl_Group(X(5), Y(3), 55, 35);
    numbergroup->box(FL_ENGRAVED_BOX);
    // label() stores the pointer and does not copy the text, so the digits live in a member that
    // lasts as long as the widget. Voices are counted from 0 inside and from 1 on screen, so
    // nvoice 0 shows "1".
    std::snprintf(numbertext, sizeof(numbertext), "%d", nvoice + 1);
    numbergroup->label(numbertext);
    numbergroup->labelfont(FL_HELVETICA_BOLD);
    numbergroup->labelsize(30);
    numbergroup->align(FL_ALIGN_INSIDE);
    numbergroup->end();

    // Lies outside voicesoundgroup, which it disables for noise; otherwise there would be no way
    // back to "Sound".
    typechoice = choice(X(65), Y(20), 70, nullptr, "Oscillator Type (sound/noise)");
    typechoice->add("Sound");
    typechoice->add("NOISE");
    // menu() returns a const pointer, but after add() the array belongs to the widget and may be
    // changed. This has to follow the last add(), since adding an item can move the array.
    const_cast<Fl_Menu_Item*>(&typechoice->menu()[1])->labelcolor(FL_RED);
    typechoice->value(v.type != 0 ? 1 : 0);
    typechoice->callback(
        [](Fl_Widget* w, void* o) {
            ADvoiceUI* ui = owner(o);
            ui->voice().type = static_cast<unsigned char>(static_cast<Fl_Choice*>(w)->value());
            // Noise has no use for frequency, oscillator, unison or modulator, which are all in
            // voicesoundgroup. Amplitude, filter and delay stay active.
            activeif(ui->voicesoundgroup, ui->voice().type != 1);
            ui->whitenoise->do_callback();
        },
        this);
    bypass = check(X(140), Y(22), 110, "Bypass Global F.", v.filter_bypass);
    bypass->callback([](Fl_Widget* w, void* o) { owner(o)->voice().filter_bypass = checked(w); }, this);
    Fl_Group* delaygroup = new Fl_Group(X(255), Y(3), 95, 35);
    delaygroup->box(FL_ENGRAVED_BOX);
    delay = valueslider(X(260), Y(19), 85, "Delay", "Voice Delay", 0, 127, v.delay);
    delay->align(FL_ALIGN_TOP);
    delay->callback(
        [](Fl_Widget* w, void* o) {
            owner(o)->learnable(AddVoiceCode::Delay, static_cast<Fl_Valuator*>(w)->value(),
                                owner(o)->voice().delay);
        },
        this);
    delaygroup->end();
    // A child of voiceparametersgroup placed over the filter frame, so it can still be clicked
    // when the filter group is disabled.
    filterenabled = check(X(465), Y(332), 60, "Enable", v.filter_enabled);
    filterenabled->tooltip("Enable Filter");
    filterenabled->callback(
        [](Fl_Widget* w, void* o) {
            ADvoiceUI* ui = owner(o);
            ui->voice().filter_enabled = checked(w);
            activeif(ui->voicefiltergroup, ui->voice().filter_enabled != 0);
            // The group underneath repaints when its active state changes, so the switch on top of
            // it has to be drawn again.
            w->redraw();
            ui->bypass->redraw();
        },
        this);
    // Created after voicesoundgroup so that it is drawn over the oscilloscope, as FLTK draws
    // children in the order of their creation.
    whitenoise = new Fl_Box(X(80), Y(190), 300, 65, "White Noise");
    whitenoise->labelfont(FL_HELVETICA_BOLD);
    whitenoise->labelsize(50);
    whitenoise->labelcolor(FL_WHITE);
    whitenoise->callback([](Fl_Widget*, void* o) { owner(o)->shownoise(); }, this);

    voiceparametersgroup->end();

    // Placed in voicegroup, after voiceparametersgroup has ended, so a voice that is off can be
    // switched on again.
    onbutton = check(X(140), Y(5), 40, "On", v.enabled);
    onbutton->labelfont(FL_HELVETICA_BOLD);
    onbutton->callback(
        [](Fl_Widget* w, void* o) {
            ADvoiceUI* ui = owner(o);
            ui->voice().enabled = checked(w);
            activeif(ui->voiceparametersgroup, ui->voice().enabled != 0);
        },
        this);
    voicegroup->end();
    // Closes the editor itself, opened by begin() above. Without it, widgets the caller creates
    // next would become children of this editor.
    end();

    // The envelope and LFO switches.
    const struct {
        Fl_Check_Button* button;
        unsigned char ADvoiceParameters::*flag;
        Fl_Widget* editor;
    } switches[] = {
        {modfreqenvenabled, &ADvoiceParameters::fm_freq_envelope_enabled, modfreqenvelope},
        {modampenvenabled, &ADvoiceParameters::fm_amp_envelope_enabled, modampenvelope},
        {freqenvenabled, &ADvoiceParameters::freq_envelope_enabled, freqenvelope},
        {freqlfoenabled, &ADvoiceParameters::freq_lfo_enabled, freqlfo},
        {ampenvenabled, &ADvoiceParameters::amp_envelope_enabled, ampenvelope},
        {amplfoenabled, &ADvoiceParameters::amp_lfo_enabled, amplfo},
        {filterenvenabled, &ADvoiceParameters::filter_envelope_enabled, filterenvelope},
        {filterlfoenabled, &ADvoiceParameters::filter_lfo_enabled, filterlfo},
    };
    for (const auto& s : switches) {
        activeif(s.editor, v.*s.flag != 0);
        s.button->callback([](Fl_Widget* w, void* o) {
            auto* link = static_cast<ADvoiceUI::EnableLink*>(o);
            link->ui->voice().*(link->flag) = checked(w);
            activeif(link->editor, checked(w) != 0);
            w->redraw();
        });
        // Filled in the same order as the table, so links[i] belongs to switches[i]. This relies
        // on links being empty at the start, so makewindow may run once per object.
        links.push_back(EnableLink{this, s.flag, s.editor});
    }
    // The addresses are taken after the last push_back, because a growing vector moves its
    // elements and would leave earlier pointers dangling. For the same reason links must not
    // change while the buttons exist.
    for (size_t i = 0; i < links.size(); ++i)
        switches[i].button->user_data(&links[i]);

    // Building the widgets ran no callbacks, so the states that depend on the parameters are
    // applied once here. This comes last because the show functions touch widgets from all
    // sections.
    activeif(fixedfreqet, v.fixed_freq != 0);
    activeif(voicefiltergroup, v.filter_enabled != 0);
    activeif(voicesoundgroup, v.type != 1);
    activeif(voiceparametersgroup, v.enabled != 0);
    showmodulator();
    showoscusers();
    shownoise();
    showdetune();
    showmoddetune();
}
