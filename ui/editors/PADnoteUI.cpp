/*
 * Builds and runs the editor window for one set of wavetable parameters, with harmonic structure
 * on one tab and envelopes, LFOs and filter on the other. Widget callbacks reach the window object
 * through FLTK's user data pointer and write straight into the parameters. Edits to the harmonic
 * structure leave the playing samples as they are and colour the Apply button as pending.
 * Applying, exporting or a full refresh then runs the rebuild, which copies the parameters under
 * the master's lock, computes without it, and takes it again to hand over the result. That
 * handover is dropped when the parameters are no longer in the part's kit.
 */
#include "ui/editors/PADnoteUI.h"

#include "engine/core/CellLock.h"
#include "engine/core/Master.h"
#include "engine/core/Part.h"
#include "engine/core/Util.h"
#include "engine/parameters/PADnoteParameters.h"
#include "ui/WidgetPDial.h"
#include "ui/editors/CoarseDetune.h"
#include "ui/editors/EnvelopeUI.h"
#include "ui/editors/FilterUI.h"
#include "ui/editors/LFOUI.h"
#include "ui/editors/OscilEditor.h"
#include "ui/editors/Oscilloscope.h"
#include "ui/editors/PADnoteHarmonicProfile.h"
#include "ui/editors/PADnoteOvertonePosition.h"
#include "ui/editors/ResonanceUI.h"
#include "ui/toolkit/OnTopWindow.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Slider.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Value_Output.H>
#include <FL/Fl_Value_Slider.H>
#include <FL/filename.H>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The pointer must have been registered as a PADnoteUI*, as every callback here does by passing
// this. A void* may be cast back only to the type it came from, so registering a child widget or a
// base pointer instead would break every access through it.
PADnoteUI* owner(void* v)
{
    return static_cast<PADnoteUI*>(v);
}

// The chooser blocks until the user is done and returns null on cancel. The path it returns sits
// in a buffer owned by the toolkit, so a caller that wants to keep it has to copy it.
const char* toolkitfileask(const char* message, const char* pattern)
{
    return fl_file_chooser(message, pattern, nullptr, 0);
}

// One pointer serves all windows of this class, so replacing it changes the export dialog of each
// of them.
PADnoteUI::FileAsk fileask = toolkitfileask;

// An FLTK group becomes the current group when constructed, so the group returned here is still
// open: widgets created next become its children until the caller calls end(). The titles are kept
// by pointer and not copied, which is why string literals are passed.
Fl_Group* frame(int x, int y, int w, int h, const char* title)
{
    Fl_Group* g = new Fl_Group(x, y, w, h, title);
    g->box(FL_ENGRAVED_FRAME);
    g->labelfont(FL_HELVETICA_BOLD);
    g->labelsize(12);
    g->align(FL_ALIGN_TOP | FL_ALIGN_INSIDE);
    return g;
}

// All dials step by whole numbers from 0 to hi. The value is set here before any callback is
// attached, so building a dial cannot mark the samples as out of date. A null tip leaves the dial
// without a tooltip.
WidgetPDial* knob(Master* master, int x, int y, int size, const char* label, const char* tip, int hi,
                  int value)
{
    WidgetPDial* k = new WidgetPDial(master, x, y, size, size, label);
    k->range(0, hi);
    k->step(1);
    k->value(value);
    k->labelsize(10);
    k->box(FL_ROUND_UP_BOX);
    if (tip)
        k->settooltip(tip);
    return k;
}

// The position of an item in the list is the number stored in the parameters, so items must not be
// reordered or inserted in the middle. FLTK's add() also gives meaning to some characters, such as
// "/" for a submenu and "|" between items, and using them in a text would shift the positions.
Fl_Choice* choice(int x, int y, int w, int h, const char* label, std::initializer_list<const char*> items,
                  int value)
{
    Fl_Choice* c = new Fl_Choice(x, y, w, h, label);
    for (const char* item : items)
        c->add(item);
    c->down_box(FL_BORDER_BOX);
    c->labelsize(10);
    c->textsize(10);
    c->align(FL_ALIGN_TOP);
    c->value(value);
    return c;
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

// The large step of 10 belongs to the double arrows, which a simple counter does not show; there
// it has no effect.
Fl_Counter* counter(int x, int y, int w, const char* label, const char* tip, int lo, int hi, bool simple)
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
    return c;
}

Fl_Button* button(int x, int y, int w, int h, const char* label)
{
    Fl_Button* b = new Fl_Button(x, y, w, h, label);
    b->box(FL_THIN_UP_BOX);
    b->labelsize(11);
    return b;
}

void activeif(Fl_Widget* w, bool on)
{
    if (on)
        w->activate();
    else
        w->deactivate();
}

// The cast is unchecked: the widget has to be a valuator, such as a dial or slider. A choice is
// not one and goes through itemof instead.
unsigned char byteof(Fl_Widget* w)
{
    return LearnBinding::tobyte(static_cast<Fl_Valuator*>(w)->value());
}

// Gives the index of the picked item, so "Sine" in the AmpMultiplier list yields 2. FLTK reports
// -1 when nothing is selected, which would turn into 255 here, but the callbacks run after a pick,
// when an index exists.
unsigned char itemof(Fl_Widget* w)
{
    return static_cast<unsigned char>(static_cast<Fl_Choice*>(w)->value());
}

// A harmonic-structure control: store, redraw its graph, flag the samples.
template <class Store> void structural(Fl_Widget* w, void* o, Store store, bool profile)
{
    // FLTK callbacks are plain function pointers, so the lambdas that call this cannot capture
    // anything. The window comes in through o, and store receives the parameters and the widget as
    // arguments.
    PADnoteUI* ui = owner(o);
    store(*ui->pars, w);
    (profile ? ui->profilegroup : ui->overtonegroup)->redraw();
    // This redraws the overtone graph too, whichever graph was chosen above. A redraw request in
    // FLTK just marks the widget as damaged, so asking twice does not draw twice.
    ui->outofdate();
}

} // namespace

// Returns the function that was in force, so a caller can put it back afterwards. Null selects the
// toolkit's own chooser, which keeps fileask callable at all times.
PADnoteUI::FileAsk PADnoteUI::setfileask(FileAsk ask)
{
    FileAsk previous = fileask;
    fileask = ask ? ask : toolkitfileask;
    return previous;
}

// The parameters must not be null, as the initialisers already read them. Part index and serial
// are copied now so that targetlive can later look for the object without first reading through a
// pointer that may have gone stale.
PADnoteUI::PADnoteUI(PADnoteParameters* parameters, Master* mastersynth)
    : pars(parameters), master(mastersynth), partindex(parameters->part_index), serial(parameters->serial())
{
    // bind has to come first, because the two members below are copied out of the binding.
    binding.bind(master);
    learnmode = binding.learnmode;
    midilearn = binding.midilearn;
    resui = new ResonanceUI(master, pars->resonance.get());
    makewindow();
}

// Both editors go before the window, because they were handed pointers to widgets that the window
// owns: the oscilloscope, the content box and the Apply button. Deleting the window then deletes
// all its child widgets. oscui may be null, which delete accepts.
PADnoteUI::~PADnoteUI()
{
    delete oscui;
    delete resui;
    window->hide();
    delete window;
}

// Shared path for volume, velocity sensing and panning. The record names the control by its code
// and the part, and field is the parameter byte behind it. It is passed by reference, so it must
// live inside the parameters and not in a local copy.
void PADnoteUI::learnable(int code, double x, unsigned char& field)
{
    const MidiLearnParam record =
        MidiLearnParam::singleitem(LearnType::padsynth, LearnLocation::global, code, pars->part_index);
    // The function passed along sets the refresh countdown to 10 for volume and panning and leaves
    // it alone for velocity sensing. It captures code by value, so it does not depend on this
    // call's stack.
    binding.setbyte(record, x, field, [this, code] {
        if (code != PadGlobalCode::VelSns)
            pars->amp_refresh_count = 10;
    });
}

// Marks the state and computes no samples, so it is cheap enough to run at each step of a dragged
// dial. The overtone graph is redrawn because it shows the current parameters and not the built
// samples.
void PADnoteUI::outofdate()
{
    overtonegroup->redraw();
    applybutton->color(kPendingColour);
    applybutton->redraw();
}

void PADnoteUI::showapplied()
{
    applybutton->color(kAppliedColour);
    applybutton->redraw();
}

// Call this with the master's cell locked, as rebuild does, so that the kit cannot change during
// the search. Without a master, or with a part index outside 0 to kParts - 1, the answer is false.
// Each kit item of the part is tried, since any of them can hold the parameters.
bool PADnoteUI::targetlive() const
{
    if (!master || partindex < 0 || partindex >= Master::kParts)
        return false;
    // Pointers are compared before anything is read through them; the
    // serial tells a new object made where a deleted one was.
    for (const InstrumentKitItem& item : master->part[partindex]->kit)
        if (item.padsynth.get() == pars)
            return pars->serial() == serial;
    return false;
}

// Builds new samples from the current parameters and, when base is given, also writes them to
// files with that base name. The call blocks until the build is done. A false result from the path
// with a master means that the old samples stayed in use.
bool PADnoteUI::rebuild(const char* base)
{
    // With no master there is neither a lock to take nor a kit to search, so the parameters are
    // built or exported in place.
    if (!master) {
        if (base)
            return pars->exportwav(base) >= 0;
        return pars->generatesamples();
    }
    std::unique_ptr<PADnoteParameters> copy;
    std::uint64_t ticket = 0;
    {
        CellLock hold(&master->lockcell);
        if (!targetlive())
            return false;
        // The build reads this private copy, so edits or a deletion that happen while it runs
        // cannot disturb it.
        copy = pars->copyforbuild();
        // Drawn from the live parameters under the same lock as the copy, so the ticket belongs to
        // exactly the state that was copied. It goes back to adoptsamples together with the
        // result.
        ticket = pars->startbuild();
    }
    // The build (30 ms at the default size, seconds at the largest) runs
    // while notes keep sounding from the old samples.
    std::shared_ptr<const PADnoteParameters::SampleSet> fresh = copy->buildsamples();
    // Released before the lock is taken again, so that destroying the copy does not lengthen the
    // locked time.
    copy.reset();
    // A null result means that the build gave nothing; the live parameters are left untouched.
    if (!fresh)
        return false;
    // Has to be declared outside the locked block. Inside it, the vector would be destroyed before
    // hold, and the old samples would be freed while the cell is still locked.
    std::vector<std::shared_ptr<const PADnoteParameters::SampleSet>> freeable;
    bool adopted = false;
    {
        CellLock hold(&master->lockcell);
        // Checked a second time because the cell was free during the build, and a load may have
        // replaced the instrument meanwhile. In that case the new samples are dropped and no file
        // is written.
        if (targetlive()) {
            freeable = pars->adoptsamples(fresh, ticket);
            adopted = true;
        }
    }
    // Old sets are freed here, without the cell; the new one stays alive
    // through `fresh` for the files even if a load deletes the parameters.
    freeable.clear();
    if (base && adopted)
        PADnoteParameters::writewav(*fresh, base);
    return adopted;
}

// The oscillator and resonance editors can have Apply buttons of their own. One rebuild covers the
// edits made in all three places, so all three buttons are recoloured together. oscui is null
// until the oscillator editor has first been opened, and the buttons inside the editors are tested
// as well.
void PADnoteUI::applychanges()
{
    rebuild();
    showapplied();
    if (oscui && oscui->oscilapply) {
        oscui->oscilapply->color(kAppliedColour);
        oscui->oscilapply->redraw();
    }
    if (resui->applyresbutton) {
        resui->applyresbutton->color(kAppliedColour);
        resui->applyresbutton->redraw();
    }
}

// Each press of "Change" replaces the previous editor with a new one, so at most one exists at a
// time. The pointer is cleared in between so that nothing running during the construction can
// reach the deleted editor.
void PADnoteUI::changeoscil()
{
    delete oscui;
    oscui = nullptr;
    oscui = new OscilEditor(pars->oscil.get(), osc, harmoniccontentbox, applybutton, master);
}

// Mode 0 is "Bandwidth", the first item of the Spectrum Mode list, and the profile and bandwidth
// controls are usable in that mode only. Deactivating profileparams also disables the dials and
// lists inside it, so they need not be named here. All five widgets must exist before this is
// called.
void PADnoteUI::modeactivity()
{
    const bool on = pars->mode == 0;
    for (Fl_Widget* w : {static_cast<Fl_Widget*>(profileparams), static_cast<Fl_Widget*>(bwdial),
                         static_cast<Fl_Widget*>(bwcents), static_cast<Fl_Widget*>(profilegroup),
                         static_cast<Fl_Widget*>(bwscale)})
        activeif(w, on);
    profilegroup->color(on ? kProfileOnColour : kProfileOffColour);
    profilegroup->redraw();
}

// coarse_detune is not passed in, so the readout covers the fine detune alone, in the scale of the
// chosen detune type. It reads the parameters and not the slider, so the field must be stored
// first.
void PADnoteUI::showdetune()
{
    detunevalue->value(detunecents(pars->detune_type, 0, pars->detune));
}

// The order of construction and end() calls decides which widget belongs to which group. Both tabs
// are built while tabs is the open group; the buttons after tabs->end() belong to the window and
// stay in place when the tab changes.
void PADnoteUI::makewindow()
{
    window = new OnTopWindow(kWidth, kHeight, kTitle);
    window->user_data(this);

    tabs = new Fl_Tabs(0, 0, 535, 395);
    tabs->box(FL_UP_FRAME);
    // The Apply button is shown on the harmonic tab alone, since the controls on the envelope tab
    // do not mark the samples as out of date.
    tabs->callback(
        [](Fl_Widget* w, void* o) {
            PADnoteUI* ui = owner(o);
            if (static_cast<Fl_Tabs*>(w)->value() == ui->harmonictab)
                ui->applybutton->show();
            else
                ui->applybutton->hide();
        },
        this);
    makeharmonictab();
    makeenvelopetab();
    tabs->end();

    applybutton = new Fl_Button(5, 402, 185, 40, "Apply Changes");
    applybutton->box(FL_THIN_UP_BOX);
    applybutton->labelfont(FL_HELVETICA_BOLD);
    applybutton->labelsize(16);
    // Opening the window builds no samples, so the button starts as pending; applychanges and
    // refresh are what turn it to applied.
    applybutton->color(kPendingColour);
    applybutton->callback([](Fl_Widget*, void* o) { owner(o)->applychanges(); }, this);

    closebutton = button(470, 410, 60, 25, "Close");
    // Closing just hides the window. The object and its editors live on until the destructor runs.
    closebutton->callback([](Fl_Widget*, void* o) { owner(o)->window->hide(); }, this);
    copybutton = button(200, 410, 25, 25, "C");
    copybutton->callback(
        [](Fl_Widget*, void* o) {
            if (presets_ui)
                presets_ui->copy(owner(o)->pars);
        },
        this);
    pastebutton = button(230, 410, 25, 25, "P");
    pastebutton->callback(
        [](Fl_Widget*, void* o) {
            if (presets_ui)
                presets_ui->paste(owner(o)->pars, owner(o));
        },
        this);
    exportbutton = button(265, 410, 60, 25, "export");
    exportbutton->tooltip("export samples as wav file");
    exportbutton->callback([](Fl_Widget*, void* o) { owner(o)->exportwavfiles(); }, this);

    window->end();
    modeactivity();
}

// Most callbacks here go through structural, whose last argument picks the graph to redraw: true
// for the profile of one harmonic, false for the overtone positions.
void PADnoteUI::makeharmonictab()
{
    harmonictab = new Fl_Group(0, 20, 535, 375, "Harmonic Structure");
    harmonictab->labelsize(12);

    profileparams = new Fl_Group(5, 25, 90, 260);
    profileparams->box(FL_ENGRAVED_FRAME);
    widthknob = knob(master, 12, 55, 22, "Width", nullptr, 127, pars->base_par1);
    widthknob->callback(
        [](Fl_Widget* w, void* o) {
            structural(
                w, o, [](PADnoteParameters& p, Fl_Widget* c) { p.base_par1 = byteof(c); }, true);
        },
        this);
    basetype = choice(10, 40, 80, 15, "Base Type", {"Gauss", "Square", "DoubleExp"}, pars->base_type);
    basetype->callback(
        [](Fl_Widget* w, void* o) {
            structural(
                w, o, [](PADnoteParameters& p, Fl_Widget* c) { p.base_type = itemof(c); }, true);
        },
        this);
    freqmlt = knob(master, 55, 55, 22, "FreqMlt", nullptr, 127, pars->frequency_multiplier);
    freqmlt->callback(
        [](Fl_Widget* w, void* o) {
            structural(
                w, o, [](PADnoteParameters& p, Fl_Widget* c) { p.frequency_multiplier = byteof(c); }, true);
        },
        this);
    modstr = knob(master, 12, 89, 22, "Str", nullptr, 127, pars->modulator_par1);
    modstr->callback(
        [](Fl_Widget* w, void* o) {
            structural(
                w, o, [](PADnoteParameters& p, Fl_Widget* c) { p.modulator_par1 = byteof(c); }, true);
        },
        this);
    modfreq = knob(master, 55, 89, 22, "SFreq", nullptr, 127, pars->modulator_frequency);
    modfreq->callback(
        [](Fl_Widget* w, void* o) {
            structural(
                w, o, [](PADnoteParameters& p, Fl_Widget* c) { p.modulator_frequency = byteof(c); }, true);
        },
        this);

    Fl_Group* inner = new Fl_Group(10, 150, 80, 105);
    inner->box(FL_ENGRAVED_FRAME);
    ampmultiplier = choice(15, 165, 70, 15, "AmpMultiplier", {"OFF", "Gauss", "Sine", "Flat"},
                           pars->amplitude_multiplier_type);
    ampmultiplier->callback(
        [](Fl_Widget* w, void* o) {
            structural(
                w, o, [](PADnoteParameters& p, Fl_Widget* c) { p.amplitude_multiplier_type = itemof(c); },
                true);
        },
        this);
    ampmode =
        choice(15, 194, 70, 15, "AmpMode", {"Sum", "Mult", "Div1", "Div2"}, pars->amplitude_multiplier_mode);
    ampmode->callback(
        [](Fl_Widget* w, void* o) {
            structural(
                w, o, [](PADnoteParameters& p, Fl_Widget* c) { p.amplitude_multiplier_mode = itemof(c); },
                true);
        },
        this);
    amppar1 = knob(master, 20, 214, 22, "Par1", nullptr, 127, pars->amplitude_multiplier_par1);
    amppar1->callback(
        [](Fl_Widget* w, void* o) {
            structural(
                w, o, [](PADnoteParameters& p, Fl_Widget* c) { p.amplitude_multiplier_par1 = byteof(c); },
                true);
        },
        this);
    amppar2 = knob(master, 55, 214, 22, "Par2", nullptr, 127, pars->amplitude_multiplier_par2);
    amppar2->callback(
        [](Fl_Widget* w, void* o) {
            structural(
                w, o, [](PADnoteParameters& p, Fl_Widget* c) { p.amplitude_multiplier_par2 = byteof(c); },
                true);
        },
        this);
    inner->end();

    autoscale = new Fl_Check_Button(10, 254, 80, 13, "autoscale");
    autoscale->labelsize(10);
    autoscale->down_box(FL_DOWN_BOX);
    autoscale->value(pars->autoscale);
    autoscale->callback(
        [](Fl_Widget* w, void* o) {
            structural(
                w, o,
                [](PADnoteParameters& p, Fl_Widget* c) {
                    p.autoscale = static_cast<Fl_Check_Button*>(c)->value() != 0 ? 1 : 0;
                },
                true);
        },
        this);
    onehalf = choice(10, 268, 80, 15, nullptr, {"Full", "Upper Half", "Lower Half"}, pars->one_half);
    onehalf->callback(
        [](Fl_Widget* w, void* o) {
            structural(
                w, o, [](PADnoteParameters& p, Fl_Widget* c) { p.one_half = itemof(c); }, true);
        },
        this);
    sizeknob = knob(master, 12, 124, 22, "Size", nullptr, 127, pars->width);
    sizeknob->align(FL_ALIGN_RIGHT);
    sizeknob->callback(
        [](Fl_Widget* w, void* o) {
            structural(
                w, o, [](PADnoteParameters& p, Fl_Widget* c) { p.width = byteof(c); }, true);
        },
        this);
    profileparams->end();

    oscgroup = new Fl_Group(100, 135, 270, 135);
    oscgroup->box(FL_ENGRAVED_BOX);
    osc = new Oscilloscope(102, 137, 266, 131);
    osc->init(pars->oscil.get(), master);
    oscgroup->end();

    changebutton = button(375, 135, 60, 20, "Change");
    changebutton->callback([](Fl_Widget*, void* o) { owner(o)->changeoscil(); }, this);

    harmoniccontentbox = new Fl_Box(375, 157, 150, 15, "Harmonic Content");
    harmoniccontentbox->labelsize(11);
    harmoniccontentbox->labelfont(FL_HELVETICA_BOLD);
    // A plain box does not run its callback on mouse clicks. It serves as a hook: the oscillator
    // and resonance editors are handed this box, and calling its callback marks the samples as out
    // of date.
    harmoniccontentbox->callback([](Fl_Widget*, void* o) { owner(o)->outofdate(); }, this);

    resonancebutton = button(440, 135, 85, 20, "Resonance");
    resonancebutton->callback(
        [](Fl_Widget*, void* o) {
            PADnoteUI* ui = owner(o);
            ui->resui->window->redraw();
            ui->resui->window->show();
            ui->resui->linkapplywidget(ui->harmoniccontentbox, ui->applybutton);
        },
        this);

    // The bandwidth runs to 1000 and does not fit in a byte, so its callback converts to int
    // instead of using byteof.
    bwdial = knob(master, 380, 177, 35, "BandWidth", nullptr, 1000, pars->bandwidth);
    bwdial->callback(
        [](Fl_Widget* w, void* o) {
            PADnoteUI* ui = owner(o);
            ui->bwcents->value(
                ui->pars->setbandwidth(static_cast<int>(static_cast<WidgetPDial*>(w)->value())));
            ui->outofdate();
        },
        this);
    bwcents = new Fl_Value_Output(425, 185, 55, 15, "cents");
    bwcents->labelsize(10);
    bwcents->textsize(10);
    bwcents->align(FL_ALIGN_RIGHT);
    bwcents->range(0, 10000);
    bwcents->step(0.1);
    // setbandwidth returns the width in cents, so passing the stored value back in is a way to
    // fill the readout without changing the setting. refresh does the same.
    bwcents->value(pars->setbandwidth(pars->bandwidth));

    Fl_Group* overtoneframe = new Fl_Group(100, 272, 215, 45);
    overtoneframe->box(FL_ENGRAVED_FRAME);
    overtonepos = choice(105, 287, 90, 15, "OvertonesPosition",
                         {"Harmonic", "ShiftU", "ShiftL", "PowerU", "PowerL", "Sine", "Power"}, pars->type);
    overtonepos->callback(
        [](Fl_Widget* w, void* o) {
            structural(
                w, o, [](PADnoteParameters& p, Fl_Widget* c) { p.type = itemof(c); }, false);
        },
        this);
    // This dial and the next two run to 255, the largest value of an unsigned char, while the
    // profile dials stop at 127.
    overtonepar1 = knob(master, 205, 276, 22, "Par1", nullptr, 255, pars->parameter1);
    overtonepar1->callback(
        [](Fl_Widget* w, void* o) {
            structural(
                w, o, [](PADnoteParameters& p, Fl_Widget* c) { p.parameter1 = byteof(c); }, false);
        },
        this);
    overtonepar2 = knob(master, 240, 276, 22, "Par2", nullptr, 255, pars->parameter2);
    overtonepar2->callback(
        [](Fl_Widget* w, void* o) {
            structural(
                w, o, [](PADnoteParameters& p, Fl_Widget* c) { p.parameter2 = byteof(c); }, false);
        },
        this);
    overtoneforceh = knob(master, 278, 276, 22, "ForceH", nullptr, 255, pars->parameter3);
    overtoneforceh->callback(
        [](Fl_Widget* w, void* o) {
            structural(
                w, o, [](PADnoteParameters& p, Fl_Widget* c) { p.parameter3 = byteof(c); }, false);
        },
        this);
    overtoneframe->end();

    bwscale = choice(425, 224, 100, 15, "Bandwidth Scale",
                     {"Normal", "EqualHz", "Quater", "Half", "75%", "150%", "Double", "Inv.Half"},
                     pars->bandwidth_scale);
    bwscale->callback(
        [](Fl_Widget* w, void* o) {
            PADnoteUI* ui = owner(o);
            ui->pars->bandwidth_scale = itemof(w);
            ui->outofdate();
        },
        this);

    overtonegroup = new Fl_Group(5, 322, 525, 45);
    overtonegroup->box(FL_FLAT_BOX);
    overtonegroup->color(54);
    overtonegraph = new PADnoteOvertonePosition(5, 322, 525, 45);
    overtonegraph->pars = pars;
    overtonegroup->end();

    // The index is stored, not the size. Each step doubles 16k, so "256k (Normal)" is index 4,
    // since 16k times 2 to the 4th is 256k, and "1M (Big)" is index 6.
    samplesize = choice(320, 287, 90, 15, "Sample Size",
                        {"16k (Tiny)", "32k", "64k (Small)", "128k", "256k (Normal)", "512k", "1M (Big)"},
                        pars->samplesize);
    samplesize->callback(
        [](Fl_Widget* w, void* o) {
            owner(o)->pars->samplesize = itemof(w);
            owner(o)->outofdate();
        },
        this);
    // The stored index is not the number shown: "6" is stored as 5 and "12" as 6.
    samplesperoctave =
        choice(412, 287, 40, 15, "smp/oct", {"0.5", "1", "2", "3", "4", "6", "12"}, pars->samples_per_octave);
    samplesperoctave->callback(
        [](Fl_Widget* w, void* o) {
            owner(o)->pars->samples_per_octave = itemof(w);
            owner(o)->outofdate();
        },
        this);
    // The stored value is one less than the label, so "8" is stored as 7.
    octaves = choice(456, 287, 35, 15, "no.oct", {"1", "2", "3", "4", "5", "6", "7", "8"}, pars->octaves);
    octaves->callback(
        [](Fl_Widget* w, void* o) {
            owner(o)->pars->octaves = itemof(w);
            owner(o)->outofdate();
        },
        this);
    // The last item builds at 1046.5 Hz, one octave above "C-5", whatever its
    // label says; files and presets keep the index.
    basenote = choice(494, 287, 37, 15, "base",
                      {"C-2", "G-2", "C-3", "G-3", "C-4", "G-4", "C-5", "G-5", "G-6"}, pars->basenote);
    basenote->callback(
        [](Fl_Widget* w, void* o) {
            owner(o)->pars->basenote = itemof(w);
            owner(o)->outofdate();
        },
        this);

    profilegroup = new Fl_Group(100, 25, 430, 90);
    profilegroup->box(FL_FLAT_BOX);
    profilegroup->color(kProfileOnColour);
    profilegraph = new PADnoteHarmonicProfile(100, 25, 430, 90);
    profilegraph->pars = pars;
    profilegroup->end();

    Fl_Box* profiletitle = new Fl_Box(100, 116, 430, 14, "Profile of One Harmonic (Frequency Distribution)");
    profiletitle->labelsize(11);

    spectrummode =
        choice(425, 252, 100, 15, "Spectrum Mode", {"Bandwidth", "Discrete", "Continous"}, pars->mode);
    // The mode has to be stored before modeactivity runs, because that reads it from the
    // parameters.
    spectrummode->callback(
        [](Fl_Widget* w, void* o) {
            PADnoteUI* ui = owner(o);
            ui->pars->mode = itemof(w);
            ui->modeactivity();
            ui->outofdate();
        },
        this);

    harmonictab->end();
}

// The controls here write their fields directly or through learnable, and none of them asks for a
// rebuild. The readout and the equal temperament dial are brought into line at the end, once the
// widgets they need exist.
void PADnoteUI::makeenvelopetab()
{
    // The tabs mark a shortcut with a single "&"; the doubled one reads "Envelopes&LFOs".
    envelopetab = new Fl_Group(0, 20, 535, 375, "Envelopes&&LFOs");
    envelopetab->labelsize(12);
    // One tab page is visible at a time; hiding this one leaves the harmonic page in front when
    // the window opens.
    envelopetab->hide();

    Fl_Group* freq = frame(5, 25, 525, 115, "FREQUENCY");
    freqenvelope = new EnvelopeUI(10, 42, 205, 70, "PADSynth - Frequency Envelope");
    freqenvelope->init(pars->frequency_envelope.get(), master);
    // Octave and coarse detune share the single field coarse_detune. Each of the two callbacks
    // therefore passes the current field to CoarseDetune along with its own new value and stores
    // the combined result; writing the counter's number directly would lose the other part.
    octave = counter(462, 52, 60, "Octave", "Octave", -8, 7, true);
    octave->value(CoarseDetune::octave(pars->coarse_detune));
    octave->callback(
        [](Fl_Widget* w, void* o) {
            PADnoteUI* ui = owner(o);
            ui->pars->coarse_detune = CoarseDetune::setoctave(
                ui->pars->coarse_detune, static_cast<int>(static_cast<Fl_Counter*>(w)->value()));
        },
        this);
    coarsedet = counter(455, 80, 70, "Coarse det.", "Coarse Detune", -64, 63, false);
    coarsedet->value(CoarseDetune::coarse(pars->coarse_detune));
    coarsedet->callback(
        [](Fl_Widget* w, void* o) {
            PADnoteUI* ui = owner(o);
            ui->pars->coarse_detune = CoarseDetune::setcoarse(
                ui->pars->coarse_detune, static_cast<int>(static_cast<Fl_Counter*>(w)->value()));
        },
        this);
    freqlfo = new LFOUI(220, 42, 230, 70, "Frequency LFO     ");
    freqlfo->init(pars->frequency_lfo.get(), master);
    detune = new Fl_Slider(10, 122, 180, 10);
    detune->type(FL_HOR_NICE_SLIDER);
    detune->tooltip("Fine Detune (cents)");
    detune->range(-8192, 8191);
    detune->step(1);
    // The field is unsigned with its centre at 8192, while the slider is centred on 0. A stored
    // 8192 shows as 0 and a stored 0 as -8192.
    detune->value(pars->detune - 8192);
    detune->callback(
        [](Fl_Widget* w, void* o) {
            PADnoteUI* ui = owner(o);
            // Adding 8192 undoes the slider's offset: -100 is stored as 8092, and the top, 8191,
            // as 16383. The sum is never negative, so the unsigned cast keeps its value.
            ui->pars->detune =
                static_cast<unsigned short>(static_cast<int>(static_cast<Fl_Slider*>(w)->value()) + 8192);
            // Runs the readout's own callback, which is showdetune, so the cents follow the slider
            // while it moves.
            ui->detunevalue->do_callback();
        },
        this);
    detunevalue = new Fl_Value_Output(232, 119, 50, 15, "Detune");
    detunevalue->labelsize(10);
    detunevalue->textsize(10);
    detunevalue->align(FL_ALIGN_LEFT);
    detunevalue->range(-5000, 5000);
    detunevalue->step(0.01);
    detunevalue->callback([](Fl_Widget*, void* o) { owner(o)->showdetune(); }, this);
    // The stored type counts from 1 and the list from 0: "L10cents" is item 1 and is stored as 2.
    // The callback and refresh apply the same shift.
    detunetype = choice(352, 119, 76, 15, "Detune Type", {"L35cents", "L10cents", "E100cents", "E1200cents"},
                        pars->detune_type - 1);
    detunetype->align(FL_ALIGN_LEFT);
    detunetype->callback(
        [](Fl_Widget* w, void* o) {
            PADnoteUI* ui = owner(o);
            ui->pars->detune_type = static_cast<unsigned char>(itemof(w) + 1);
            ui->detunevalue->do_callback();
        },
        this);
    hz440 = new Fl_Check_Button(455, 100, 48, 15, "440Hz");
    hz440->labelsize(10);
    hz440->down_box(FL_DOWN_BOX);
    hz440->tooltip("set the base frequency to 440Hz");
    hz440->value(pars->fixed_freq);
    hz440->callback(
        [](Fl_Widget* w, void* o) {
            PADnoteUI* ui = owner(o);
            ui->pars->fixed_freq = static_cast<Fl_Check_Button*>(w)->value() != 0;
            // The equal temperament dial has a meaning only with a fixed base frequency, so it is
            // enabled and disabled along with this check box.
            activeif(ui->fixedfreqet, ui->pars->fixed_freq != 0);
        },
        this);
    fixedfreqet = knob(master, 505, 99, 20, "Eq.T.",
                       "How the frequency varies acording to the keyboard (leftmost for fixed frequency)",
                       127, pars->fixed_freq_et);
    fixedfreqet->align(FL_ALIGN_BOTTOM);
    fixedfreqet->labelsize(9);
    fixedfreqet->callback([](Fl_Widget* w, void* o) { owner(o)->pars->fixed_freq_et = byteof(w); }, this);
    freq->end();

    Fl_Group* amp = frame(5, 142, 240, 250, "AMPLITUDE");
    volume = valueslider(43, 162, 157, "Vol", "Volume", pars->volume);
    volume->callback(
        [](Fl_Widget* w, void* o) {
            owner(o)->learnable(PadGlobalCode::Vol, static_cast<Fl_Value_Slider*>(w)->value(),
                                owner(o)->pars->volume);
        },
        this);
    vsns = valueslider(43, 180, 157, "V.Sns", "Velocity Sensing Function (rightmost to disable)",
                       pars->velocity_sensing);
    vsns->callback(
        [](Fl_Widget* w, void* o) {
            owner(o)->learnable(PadGlobalCode::VelSns, static_cast<Fl_Value_Slider*>(w)->value(),
                                owner(o)->pars->velocity_sensing);
        },
        this);
    pan = knob(master, 210, 160, 25, "Pan", "Panning (leftmost is Random)", 127, pars->panning);
    pan->callback(
        [](Fl_Widget* w, void* o) {
            owner(o)->learnable(PadGlobalCode::Pan, static_cast<WidgetPDial*>(w)->value(),
                                owner(o)->pars->panning);
        },
        this);
    punchstrength = knob(master, 15, 203, 25, "P.Str.", "Punch Strength", 127, pars->punch_strength);
    punchstrength->callback([](Fl_Widget* w, void* o) { owner(o)->pars->punch_strength = byteof(w); }, this);
    punchtime = knob(master, 55, 203, 25, "P.t.", "Punch Time (duration)", 127, pars->punch_time);
    punchtime->callback([](Fl_Widget* w, void* o) { owner(o)->pars->punch_time = byteof(w); }, this);
    punchstretch = knob(master, 95, 203, 25, "P.Stc.", "Punch Stretch", 127, pars->punch_stretch);
    punchstretch->callback([](Fl_Widget* w, void* o) { owner(o)->pars->punch_stretch = byteof(w); }, this);
    punchvelocity =
        knob(master, 135, 203, 25, "P.Vel.", "Punch Velocity Sensing", 127, pars->punch_velocity_sensing);
    punchvelocity->callback([](Fl_Widget* w, void* o) { owner(o)->pars->punch_velocity_sensing = byteof(w); },
                            this);
    ampenvelope = new EnvelopeUI(10, 245, 205, 70, "PADSynth - Amplitude Envelope");
    ampenvelope->init(pars->amplitude_envelope.get(), master);
    amplfo = new LFOUI(10, 318, 230, 70, "Amplitude LFO     ");
    amplfo->init(pars->amplitude_lfo.get(), master);
    stereo = new Fl_Check_Button(175, 208, 65, 15, "Stereo");
    stereo->labelsize(11);
    stereo->down_box(FL_DOWN_BOX);
    stereo->value(pars->stereo);
    stereo->callback(
        [](Fl_Widget* w, void* o) {
            PADnoteUI* ui = owner(o);
            ui->pars->stereo = static_cast<Fl_Check_Button*>(w)->value() != 0;
            ui->profilegroup->redraw();
        },
        this);
    amp->end();

    Fl_Group* filter = frame(248, 142, 285, 250, "FILTER");
    filterenvelope = new EnvelopeUI(253, 158, 275, 70, "PADSynth - Filter Envelope");
    filterenvelope->init(pars->filter_envelope.get(), master);
    filterlfo = new LFOUI(253, 230, 230, 70, "Filter LFO     ");
    filterlfo->init(pars->filter_lfo.get(), master);
    filterui = new FilterUI(253, 303, 275, 75, "PADsynth - Filter");
    // The filter editor gets the addresses of two sensing fields beside the filter itself, so it
    // reads and writes them inside these parameters, which have to outlive it.
    filterui->init(pars->filter.get(), &pars->velocity_sensing_amplitude, &pars->filter_velocity_sensing,
                   master);
    // Its label titles the formant window; over the frame it would hide controls.
    filterui->labeltype(FL_NO_LABEL);
    filter->end();

    envelopetab->end();
    showdetune();
    activeif(fixedfreqet, pars->fixed_freq != 0);
}

// Covers exactly the three controls that go through learnable, so they can be brought up to date
// without the rebuild that refresh performs.
void PADnoteUI::refreshlearned()
{
    volume->value(pars->volume);
    vsns->value(pars->velocity_sensing);
    pan->value(pars->panning);
}

// Reloads all controls from the parameters, for use after they were replaced as a whole. Setting a
// value in FLTK does not run the widget's callback, so nothing is written back. It ends with a
// full sample build, during which the caller waits.
void PADnoteUI::refresh()
{
    refreshlearned();
    stereo->value(pars->stereo);
    punchstrength->value(pars->punch_strength);
    punchtime->value(pars->punch_time);
    punchstretch->value(pars->punch_stretch);
    punchvelocity->value(pars->punch_velocity_sensing);

    showdetune();
    detune->value(pars->detune - 8192);
    octave->value(CoarseDetune::octave(pars->coarse_detune));
    detunetype->value(pars->detune_type - 1);
    coarsedet->value(CoarseDetune::coarse(pars->coarse_detune));
    hz440->value(pars->fixed_freq);
    fixedfreqet->value(pars->fixed_freq_et);
    activeif(fixedfreqet, pars->fixed_freq != 0);

    amplfo->refresh();
    freqlfo->refresh();
    filterlfo->refresh();
    ampenvelope->refresh();
    freqenvelope->refresh();
    filterenvelope->refresh();
    filterui->refresh();

    resui->refresh();
    if (oscui)
        oscui->refresh();

    basetype->value(pars->base_type);
    widthknob->value(pars->base_par1);
    freqmlt->value(pars->frequency_multiplier);
    modstr->value(pars->modulator_par1);
    modfreq->value(pars->modulator_frequency);
    sizeknob->value(pars->width);
    onehalf->value(pars->one_half);
    ampmultiplier->value(pars->amplitude_multiplier_type);
    ampmode->value(pars->amplitude_multiplier_mode);
    amppar1->value(pars->amplitude_multiplier_par1);
    amppar2->value(pars->amplitude_multiplier_par2);
    autoscale->value(pars->autoscale);
    bwdial->value(pars->bandwidth);
    bwcents->value(pars->setbandwidth(pars->bandwidth));
    bwscale->value(pars->bandwidth_scale);

    // Reads the mode from the parameters, so it does not matter that the Spectrum Mode list itself
    // is set afterwards.
    modeactivity();

    spectrummode->value(pars->mode);
    basenote->value(pars->basenote);
    octaves->value(pars->octaves);
    samplesperoctave->value(pars->samples_per_octave);
    samplesize->value(pars->samplesize);
    overtonepos->value(pars->type);
    overtonepar1->value(pars->parameter1);
    overtonepar2->value(pars->parameter2);
    overtoneforceh->value(pars->parameter3);

    profilegroup->redraw();
    overtonegroup->redraw();
    oscgroup->redraw();

    rebuild();
    // Comes after the editors were refreshed and the samples rebuilt, so a pending colour set
    // along the way does not remain.
    showapplied();
    window->redraw();
}

// A cancelled dialog leaves everything as it was. Otherwise the samples are built anew before they
// are written, so the files match the current settings and not the last applied ones.
void PADnoteUI::exportwavfiles()
{
    const char* chosen = fileask("Export samples:", "(*.wav)");
    if (!chosen)
        return;
    char name[256];
    // Copies the path out of the chooser's buffer. strncpy adds no terminator when the source
    // fills the space, so the last byte is set by hand; a path longer than 255 characters is cut.
    std::strncpy(name, chosen, sizeof(name) - 1);
    name[sizeof(name) - 1] = '\0';
    // Strips the extension, as rebuild expects a base name: "pad.wav" becomes "pad".
    fl_filename_setext(name, sizeof(name), "");
    rebuild(name);
}
