/*
 * Builds and runs the editor of one ADnoteParameters object in three windows: the global settings,
 * one voice at a time, and a list of the voices. Widgets are filled from pars when built and their
 * callbacks write straight back into it, except that volume, velocity sensing and panning go
 * through the learn binding. The constructor sets up the binding and the resonance editor before
 * the windows, which copy or use them. After pars has changed elsewhere, refresh reads it again
 * and rebuilds the voice panel instead of updating it.
 */
#include "ui/editors/ADnoteUI.h"

#include "engine/core/Util.h"
#include "engine/parameters/ADnoteParameters.h"
#include "ui/WidgetPDial.h"
#include "ui/editors/ADvoiceUI.h"
#include "ui/editors/ADvoicelistitem.h"
#include "ui/editors/CoarseDetune.h"
#include "ui/editors/EnvelopeUI.h"
#include "ui/editors/FilterUI.h"
#include "ui/editors/LFOUI.h"
#include "ui/editors/ResonanceUI.h"
#include "ui/toolkit/OnTopWindow.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Pack.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Slider.H>
#include <FL/Fl_Value_Output.H>
#include <FL/Fl_Value_Slider.H>

namespace {

// The callbacks are captureless lambdas, so the editor reaches them as FLTK's user data. What is
// registered must be an ADnoteUI pointer, because the cast from void* can't check or adjust it.
ADnoteUI* owner(void* v)
{
    return static_cast<ADnoteUI*>(v);
}

// Fl_Group's constructor makes the new group current, so the widgets built next become its
// children until the caller calls end on it.
Fl_Group* frame(int x, int y, int w, int h, const char* title)
{
    Fl_Group* g = new Fl_Group(x, y, w, h, title);
    g->box(FL_ENGRAVED_FRAME);
    g->labelfont(FL_HELVETICA_BOLD);
    g->labelsize(12);
    g->align(FL_ALIGN_TOP | FL_ALIGN_INSIDE);
    return g;
}

Fl_Button* button(int x, int y, int w, int h, const char* label)
{
    Fl_Button* b = new Fl_Button(x, y, w, h, label);
    b->box(FL_THIN_UP_BOX);
    b->labelsize(11);
    return b;
}

// Passing master lets the knob end a host gesture when the mouse is released. The callback a
// caller sets replaces the knob's default one; a drag still updates the value tip, since it does
// that itself.
WidgetPDial* knob(Master* master, int x, int y, const char* label, const char* tip, int value)
{
    WidgetPDial* k = new WidgetPDial(master, x, y, 25, 25, label);
    k->range(0, 127);
    k->step(1);
    k->value(value);
    k->labelsize(10);
    k->box(FL_ROUND_UP_BOX);
    k->settooltip(tip);
    return k;
}

Fl_Value_Slider* valueslider(int x, int y, int w, const char* label, const char* tip, int value)
{
    Fl_Value_Slider* s = new Fl_Value_Slider(x, y, w, 15, label);
    s->type(FL_HOR_NICE_SLIDER);
    s->range(0, 127);
    s->step(1);
    s->value(value);
    s->labelsize(11);
    s->textsize(10);
    s->align(FL_ALIGN_LEFT);
    s->tooltip(tip);
    return s;
}

// lo and hi bound the value and step 1 keeps it whole, which suits the callbacks' casts to int.
// The step of 10 belongs to the fast arrows, which a simple counter doesn't have.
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
    if (tip)
        c->tooltip(tip);
    c->value(value);
    return c;
}

// The static cast is unchecked, so only callbacks of Fl_Valuator widgets may use this; a check
// button or a choice isn't one.
unsigned char byteof(Fl_Widget* w)
{
    return LearnBinding::tobyte(static_cast<Fl_Valuator*>(w)->value());
}

} // namespace

ADnoteUI::ADnoteUI(ADnoteParameters* parameters, Master* mastersynth) : pars(parameters), master(mastersynth)
{
    // bind comes first because learnmode and midilearn are copied from the binding here, and the
    // voice panel and list rows copy them again while the windows are built.
    binding.bind(master);
    learnmode = binding.learnmode;
    midilearn = binding.midilearn;
    resui = new ResonanceUI(master, pars->resonance.get());
    makewindow();
}

// Deleting a window also deletes the widgets inside it, so the voice panel, the list rows and the
// embedded editors need no delete of their own. The resonance editor is a separate object and goes
// last, after the button that opens it. pars is not deleted here.
ADnoteUI::~ADnoteUI()
{
    voicelistwindow->hide();
    globalwindow->hide();
    voicewindow->hide();
    delete voicelistwindow;
    delete globalwindow;
    delete voicewindow;
    delete resui;
}

// Hands the new value to the binding with a record naming the synth, the control code and the
// part, plus a reference to the byte in pars. The attached hook sets amp_refresh_count to 10 for
// volume and panning but leaves it alone for velocity sensing.
void ADnoteUI::learnable(int code, double x, unsigned char& field)
{
    const MidiLearnParam record =
        MidiLearnParam::singleitem(LearnType::addsynth, LearnLocation::global, code, pars->part_index);
    binding.setbyte(record, x, field, [this, code] {
        if (code != AddGlobalCode::VelSns)
            pars->amp_refresh_count = 10;
    });
}

// Works from pars and not from the slider, so a caller must store the new detune or type before
// calling it.
void ADnoteUI::showdetune()
{
    detunevalue->value(detunecents(pars->detune_type, 0, pars->detune));
}

void ADnoteUI::refreshlist()
{
    for (ADvoicelistitem* row : voicelistitem)
        row->refreshlist();
}

void ADnoteUI::makewindow()
{
    makeglobalwindow();
    makevoicewindow();
    makevoicelistwindow();
}

void ADnoteUI::makeglobalwindow()
{
    globalwindow = new OnTopWindow(535, 405, kGlobalTitle);
    globalwindow->user_data(this);

    Fl_Group* freq = frame(5, 5, 525, 115, "FREQUENCY");
    freqenvelope = new EnvelopeUI(10, 22, 205, 70, "ADSynth Global - Frequency Envelope");
    freqenvelope->init(pars->frequency_envelope.get(), master);
    // Octave and coarse detune share one packed field. Each of the two callbacks therefore passes
    // the stored word to its setter and stores the result, instead of overwriting the field with
    // its own number.
    octave = counter(460, 22, 60, "Octave", "Octave", -8, 7, true, CoarseDetune::octave(pars->coarse_detune));
    octave->callback(
        [](Fl_Widget* w, void* o) {
            ADnoteParameters& p = *owner(o)->pars;
            p.coarse_detune = CoarseDetune::setoctave(p.coarse_detune,
                                                      static_cast<int>(static_cast<Fl_Counter*>(w)->value()));
        },
        this);
    coarsedet = counter(455, 52, 70, "Coarse det.", "Coarse Detune", -64, 63, false,
                        CoarseDetune::coarse(pars->coarse_detune));
    coarsedet->callback(
        [](Fl_Widget* w, void* o) {
            ADnoteParameters& p = *owner(o)->pars;
            p.coarse_detune = CoarseDetune::setcoarse(p.coarse_detune,
                                                      static_cast<int>(static_cast<Fl_Counter*>(w)->value()));
        },
        this);
    freqlfo = new LFOUI(220, 22, 230, 70, "Frequency LFO     ");
    freqlfo->init(pars->frequency_lfo.get(), master);
    detune = new Fl_Slider(10, 100, 180, 10);
    detune->type(FL_HOR_NICE_SLIDER);
    detune->tooltip("Fine Detune (cents)");
    detune->range(-8192, 8191);
    detune->step(1);
    // pars->detune is unsigned with its centre at 8192, while the slider is centred on 0: a stored
    // 8092 shows as -100, and the ends 0 and 16383 show as -8192 and 8191. The callback adds the
    // 8192 back before narrowing.
    detune->value(pars->detune - 8192);
    detune->callback(
        [](Fl_Widget* w, void* o) {
            ADnoteUI* ui = owner(o);
            ui->pars->detune =
                static_cast<unsigned short>(static_cast<int>(static_cast<Fl_Slider*>(w)->value()) + 8192);
            ui->detunevalue->do_callback();
        },
        this);
    detunevalue = new Fl_Value_Output(232, 97, 50, 15, "Detune");
    detunevalue->labelsize(10);
    detunevalue->textsize(10);
    detunevalue->align(FL_ALIGN_LEFT);
    detunevalue->range(-5000, 5000);
    detunevalue->step(0.01);
    // The slider and the type choice run this through do_callback after storing their value. The
    // nonzero step also lets the user drag the output, and the callback then puts the stored
    // detune back.
    detunevalue->callback([](Fl_Widget*, void* o) { owner(o)->showdetune(); }, this);
    detunetype = new Fl_Choice(350, 97, 76, 15, "Detune Type");
    detunetype->down_box(FL_BORDER_BOX);
    detunetype->labelsize(10);
    detunetype->textsize(10);
    for (const char* item : {"L35cents", "L10cents", "E100cents", "E1200cents"})
        detunetype->add(item);
    // Stored types count from 1 and menu items from 0, so type 2 selects L10cents and choosing
    // E1200cents stores 4.
    detunetype->value(pars->detune_type - 1);
    detunetype->callback(
        [](Fl_Widget* w, void* o) {
            ADnoteUI* ui = owner(o);
            ui->pars->detune_type = static_cast<unsigned char>(static_cast<Fl_Choice*>(w)->value() + 1);
            ui->detunevalue->do_callback();
        },
        this);
    relbw = knob(master, 495, 84, "relBW",
                 "Bandwidth - how the relative fine detune of the voice are changed", pars->bandwidth);
    relbw->align(FL_ALIGN_LEFT);
    relbw->callback(
        [](Fl_Widget* w, void* o) {
            owner(o)->pars->bandwidth = byteof(w);
            // Bandwidth affects the voices' relative fine detune, so the list rows have to read
            // their values again.
            owner(o)->refreshlist();
        },
        this);
    freq->end();

    Fl_Group* amp = frame(5, 122, 240, 250, "AMPLITUDE");
    volume = valueslider(43, 140, 157, "Vol", "Volume", pars->volume);
    volume->callback(
        [](Fl_Widget* w, void* o) {
            owner(o)->learnable(AddGlobalCode::Vol, static_cast<Fl_Valuator*>(w)->value(),
                                owner(o)->pars->volume);
        },
        this);
    vsns = valueslider(43, 158, 157, "V.Sns", "Velocity Sensing Function (rightmost to disable)",
                       pars->velocity_sensing);
    vsns->callback(
        [](Fl_Widget* w, void* o) {
            owner(o)->learnable(AddGlobalCode::VelSns, static_cast<Fl_Valuator*>(w)->value(),
                                owner(o)->pars->velocity_sensing);
        },
        this);
    pan = knob(master, 210, 138, "Pan", "Panning (leftmost is Random)", pars->panning);
    pan->callback(
        [](Fl_Widget* w, void* o) {
            owner(o)->learnable(AddGlobalCode::Pan, static_cast<Fl_Valuator*>(w)->value(),
                                owner(o)->pars->panning);
        },
        this);
    punchstrength = knob(master, 15, 180, "P.Str.", "Punch Strength", pars->punch_strength);
    punchstrength->callback([](Fl_Widget* w, void* o) { owner(o)->pars->punch_strength = byteof(w); }, this);
    punchtime = knob(master, 50, 180, "P.t.", "Punch Time (duration)", pars->punch_time);
    punchtime->callback([](Fl_Widget* w, void* o) { owner(o)->pars->punch_time = byteof(w); }, this);
    punchstretch = knob(master, 85, 180, "P.Stc.", "Punch Stretch", pars->punch_stretch);
    punchstretch->callback([](Fl_Widget* w, void* o) { owner(o)->pars->punch_stretch = byteof(w); }, this);
    punchvelocity = knob(master, 120, 180, "P.Vel.", "Punch Velocity Sensing", pars->punch_velocity_sensing);
    punchvelocity->callback([](Fl_Widget* w, void* o) { owner(o)->pars->punch_velocity_sensing = byteof(w); },
                            this);
    ampenvelope = new EnvelopeUI(10, 222, 205, 70, "ADSynth Global - Amplitude Envelope");
    ampenvelope->init(pars->amplitude_envelope.get(), master);
    amplfo = new LFOUI(10, 297, 230, 70, "Amplitude LFO          ");
    amplfo->init(pars->amplitude_lfo.get(), master);
    rndgrp = new Fl_Check_Button(160, 185, 80, 15, "Rnd Grp");
    rndgrp->labelsize(10);
    rndgrp->down_box(FL_DOWN_BOX);
    rndgrp->tooltip("How the Harmonic Amplitude is applied to voices that use the same oscillator");
    rndgrp->value(pars->harmonic_randomness_grouping);
    rndgrp->callback(
        [](Fl_Widget* w, void* o) {
            owner(o)->pars->harmonic_randomness_grouping =
                static_cast<Fl_Check_Button*>(w)->value() != 0 ? 1 : 0;
        },
        this);
    amp->end();

    Fl_Group* filter = frame(247, 122, 285, 250, "FILTER");
    filterenvelope = new EnvelopeUI(252, 139, 275, 70, "ADSynth Global - Filter Envelope");
    filterenvelope->init(pars->filter_envelope.get(), master);
    filterlfo = new LFOUI(252, 212, 230, 70, "Filter LFO");
    filterlfo->init(pars->filter_lfo.get(), master);
    filterui = new FilterUI(252, 288, 275, 75, "ADsynth Global - Filter");
    filterui->init(pars->filter.get(), &pars->velocity_sensing_amplitude, &pars->filter_velocity_sensing,
                   master);
    // Its label titles the formant window; over the frame it would hide controls.
    filterui->labeltype(FL_NO_LABEL);
    filter->end();

    stereo = new Fl_Check_Button(5, 380, 60, 20, "Stereo");
    stereo->labelsize(11);
    stereo->down_box(FL_DOWN_BOX);
    stereo->value(pars->stereo);
    stereo->callback([](Fl_Widget* w,
                        void* o) { owner(o)->pars->stereo = static_cast<Fl_Check_Button*>(w)->value() != 0; },
                     this);
    showvoicelist = button(68, 378, 105, 22, "Show Voice List");
    showvoicelist->callback(
        [](Fl_Widget*, void* o) {
            // The rows are built once and kept, so they are brought up to date before the list
            // appears.
            owner(o)->refreshlist();
            owner(o)->voicelistwindow->show();
        },
        this);
    showvoiceparams = button(178, 378, 140, 22, "Show Voice Parameters");
    showvoiceparams->callback([](Fl_Widget*, void* o) { owner(o)->voicewindow->show(); }, this);
    closebutton = button(473, 378, 57, 22, "Close");
    closebutton->callback([](Fl_Widget*, void* o) { owner(o)->globalwindow->hide(); }, this);
    resonancebutton = button(323, 378, 85, 22, "Resonance");
    resonancebutton->tooltip("Resonance");
    resonancebutton->callback(
        [](Fl_Widget*, void* o) {
            owner(o)->resui->window->redraw();
            owner(o)->resui->window->show();
        },
        this);
    copybutton = button(413, 378, 25, 22, "C");
    copybutton->callback(
        [](Fl_Widget*, void* o) {
            if (presets_ui)
                presets_ui->copy(owner(o)->pars);
        },
        this);
    pastebutton = button(443, 378, 25, 22, "P");
    pastebutton->callback(
        [](Fl_Widget*, void* o) {
            if (presets_ui)
                presets_ui->paste(owner(o)->pars, owner(o));
        },
        this);
    globalwindow->end();
    showdetune();
}

// Replaces the voice panel with a new one for nvoice. Pointers to the old panel or its widgets are
// dead afterwards, so this must not be called from a callback of a widget inside the panel. The
// voice counter can call it because it sits in voicewindow beside the panel.
void ADnoteUI::showvoice()
{
    if (advoice) {
        advoice->hide();
        voicewindow->remove(advoice);
        delete advoice;
        advoice = nullptr;
    }
    // Reopening the window makes the new panel its child; the two end calls below then close both
    // groups, the inner one first.
    voicewindow->begin();
    advoice = new ADvoiceUI(0, 0, ADvoiceUI::kWidth, ADvoiceUI::kHeight);
    advoice->nvoice = nvoice;
    advoice->pars = pars;
    advoice->master = master;
    advoice->learnmode = learnmode;
    advoice->midilearn = midilearn;
    advoice->makewindow();
    advoice->end();
    voicewindow->end();
    advoice->voicegroup->show();
    advoice->show();
    voicewindow->redraw();
}

void ADnoteUI::makevoicewindow()
{
    voicewindow = new OnTopWindow(765, 620, kVoiceTitle);
    voicewindow->user_data(this);
    closevoicewindow = button(655, 588, 105, 25, "Close Window");
    closevoicewindow->callback([](Fl_Widget*, void* o) { owner(o)->voicewindow->hide(); }, this);
    // The upper limit 8 is written out here, while the list window loops to kVoices, so a change
    // in the number of voices has to reach both.
    currentvoicecounter = counter(90, 590, 50, "Current Voice", nullptr, 1, 8, true, 1);
    currentvoicecounter->align(FL_ALIGN_LEFT);
    currentvoicecounter->labelsize(11);
    currentvoicecounter->textsize(12);
    currentvoicecounter->labelfont(FL_HELVETICA_BOLD);
    currentvoicecounter->callback(
        [](Fl_Widget* w, void* o) {
            ADnoteUI* ui = owner(o);
            // The counter runs from 1 and nvoice from 0: showing 3 edits voice index 2.
            ui->nvoice = static_cast<int>(static_cast<Fl_Counter*>(w)->value()) - 1;
            ui->showvoice();
        },
        this);
    copyvoice = button(150, 588, 25, 25, "C");
    copyvoice->callback(
        [](Fl_Widget*, void* o) {
            if (presets_ui)
                presets_ui->copyelement(owner(o)->pars, owner(o)->nvoice);
        },
        this);
    pastevoice = button(180, 588, 25, 25, "P");
    pastevoice->callback(
        [](Fl_Widget*, void* o) {
            if (presets_ui)
                presets_ui->pasteelement(owner(o)->pars, owner(o), owner(o)->nvoice);
        },
        this);
    voicewindow->end();
    showvoice();
}

void ADnoteUI::makevoicelistwindow()
{
    voicelistwindow = new OnTopWindow(650, 260, kListTitle);
    voicelistwindow->user_data(this);
    // Headings over the rows' number, volume, fine detune, panning,
    // frequency-LFO depth and resonance.
    const struct {
        int x, w;
        const char* text;
    } headings[] = {{10, 35, "No."},  {50, 90, "Vol"},          {200, 130, "Detune"},
                    {330, 25, "Pan"}, {360, 100, "Vib. Depth"}, {462, 25, "R."}};
    for (const auto& h : headings) {
        Fl_Box* b = new Fl_Box(h.x, 5, h.w, 15, h.text);
        b->labelfont(FL_HELVETICA_BOLD);
        b->labelsize(11);
    }
    hidevoicelist = button(535, 3, 110, 20, "Hide Voice List");
    hidevoicelist->callback([](Fl_Widget*, void* o) { owner(o)->voicelistwindow->hide(); }, this);

    Fl_Scroll* scroll = new Fl_Scroll(5, 25, 640, 220);
    scroll->type(Fl_Scroll::VERTICAL);
    scroll->box(FL_THIN_DOWN_BOX);
    Fl_Pack* pack = new Fl_Pack(10, 30, 620, 210);
    for (int i = 0; i < ADnoteParameters::kVoices; ++i) {
        ADvoicelistitem* row = new ADvoicelistitem(0, 0, ADvoicelistitem::kWidth, ADvoicelistitem::kHeight);
        row->pars = pars;
        row->nvoice = i;
        row->master = master;
        row->learnmode = learnmode;
        row->midilearn = midilearn;
        row->makewindow();
        row->rowgroup->show();
        // Closes the row's own group; otherwise the next row would be built inside this one
        // instead of in the pack.
        row->end();
        voicelistitem[i] = row;
    }
    pack->end();
    scroll->end();
    voicelistwindow->end();
}

// Covers the three controls whose callbacks go through learnable. Setting a widget's value in FLTK
// doesn't run its callback, so nothing is written back to pars or sent to the binding.
void ADnoteUI::refreshlearned()
{
    volume->value(pars->volume);
    vsns->value(pars->velocity_sensing);
    pan->value(pars->panning);
}

// Reads the same pars object again after its contents have changed. The pointer isn't exchanged,
// and the windows and embedded editors are kept; only the voice panel is made anew.
void ADnoteUI::refresh()
{
    refreshlearned();
    stereo->value(pars->stereo);
    rndgrp->value(pars->harmonic_randomness_grouping);
    punchstrength->value(pars->punch_strength);
    punchtime->value(pars->punch_time);
    punchstretch->value(pars->punch_stretch);
    punchvelocity->value(pars->punch_velocity_sensing);

    showdetune();
    detune->value(pars->detune - 8192);
    octave->value(CoarseDetune::octave(pars->coarse_detune));
    detunetype->value(pars->detune_type - 1);
    coarsedet->value(CoarseDetune::coarse(pars->coarse_detune));
    relbw->value(pars->bandwidth);

    amplfo->refresh();
    freqlfo->refresh();
    filterlfo->refresh();
    ampenvelope->refresh();
    freqenvelope->refresh();
    filterenvelope->refresh();
    filterui->refresh();

    refreshlist();
    resui->refresh();
    // Running the counter's callback sets nvoice from the counter and calls showvoice, so the
    // panel is rebuilt for the voice on display. refresh thus has the same limit as showvoice: it
    // must not run from a callback inside the panel.
    currentvoicecounter->do_callback();
}
