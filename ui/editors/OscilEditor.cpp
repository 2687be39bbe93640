/*
 * Builds the oscillator window and ties its controls to the fields of one OscilGen in both
 * directions: refresh copies fields into controls, and the control callbacks write fields from
 * controls. The constructor runs the make methods first, then refresh, then shows the window. An
 * edit callback typically stores its value and ends in afterchange, or in redrawbase when the base
 * function display is affected too; these redraw the displays and run the owner's changed widget.
 * Code that needs a new spectrum at once tests the oscillator's refresh_count and builds only when
 * it is zero. FLTK holds the editor as a plain pointer in each callback, so the editor has to live
 * as long as its window.
 */
#include "ui/editors/OscilEditor.h"

#include "engine/core/Master.h"
#include "engine/notes/OscilGen.h"
#include "ui/WidgetPDial.h"
#include "ui/editors/OscilSpectrum.h"
#include "ui/editors/Oscilharmonic.h"
#include "ui/editors/Oscilloscope.h"
#include "ui/editors/PSlider.h"
#include "ui/toolkit/OnTopWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Light_Button.H>
#include <FL/Fl_Pack.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Slider.H>
#include <FL/Fl_Value_Output.H>
#include <FL/Fl_Value_Slider.H>
#include <FL/fl_ask.H>

#include <initializer_list>

namespace {

constexpr Fl_Color kIdle = 49;    // an apply button with nothing pending
constexpr Fl_Color kPending = 88; // red: changes pending
constexpr Fl_Boxtype kDisplayBox = static_cast<Fl_Boxtype>(7);
constexpr Fl_Color kDisplayBack = 32;
// Selection and label colours of the groups that the displays draw with.
constexpr Fl_Color kScopeTrace = 71, kScopeGrid = 179;
// Both pairs follow displaybox's argument order, selection colour first and label colour second.
// The grid constant is therefore the label colour for the scope but the selection colour for the
// spectrum.
constexpr Fl_Color kSpectrumGrid = 218, kSpectrumBars = 63;
constexpr int kLabelSize = 10;

// In this table and the ones below, an entry's position is the number stored in the oscillator:
// picking "Saw" stores 3. Reordering or inserting entries would change what existing oscillators
// show and what a pick writes.
const char* const kBaseFunctions[] = {"Sine",  "Triangle",   "Pulse",     "Saw",       "Power",
                                      "Gauss", "Diode",      "AbsSine",   "PulseSine", "StrchSine",
                                      "Chirp", "AbsStrSine", "Chebyshev", "Sqr"};
// Serves two choices, the base function's modulation and the output modulation, so an edit here
// changes both lists.
const char* const kModulations[] = {"None", "Rev", "Sine", "Pow"};
const char* const kMagTypes[] = {"Linear", "-40dB", "-60dB", "-80dB", "-100dB"};
const char* const kWaveShapers[] = {"None", "Atan", "Asym1", "Pow",  "Sine",  "Qnts", "Zigzg", "Lmt",
                                    "LmtU", "LmtL", "ILmt",  "Clip", "Asym2", "Pow2", "Sgm"};
const char* const kFilters[] = {"None", "LP1", "HP1a", "HP1b", "BP1", "BS1", "LP2",
                                "HP2",  "BP2", "BS2",  "Cos",  "Sin", "LSh", "S"};
const char* const kAdjusts[] = {"None", "Pow", "ThrsD", "ThrsU"};
const char* const kAmpRandoms[] = {"None", "Pow", "Sin"};
const char* const kAdaptives[] = {"OFF",   "ON",    "Square", "2xSub", "2xAdd",
                                  "3xSub", "3xAdd", "4xSub",  "4xAdd"};

const char* const kModParTips[] = {"Oscillator's modulation parameter 1",
                                   "Oscillator's modulation parameter 2",
                                   "Oscillator's modulation parameter 3"};

int askchoice(const char* question)
{
    // fl_choice numbers its buttons from 0, so "No" gives 0 and "Yes" gives 1, and Escape counts
    // as button 0. The question goes through "%s" because the first argument is a printf format.
    return fl_choice("%s", "No", "Yes", nullptr, question);
}

// Adapts a member function to FLTK's plain callback signature, with one instantiation per method.
// The user data must be exactly an OscilEditor pointer, as `this` is in the make methods; a
// PresetsUI_ pointer sent through void* would be cast back wrongly.
template <void (OscilEditor::*Method)(Fl_Widget*)> void call(Fl_Widget* w, void* editor)
{
    (static_cast<OscilEditor*>(editor)->*Method)(w);
}

// The array reference lets the compiler deduce the item count, so a table can grow without a
// separate length to keep in step.
template <size_t N> Fl_Choice* choice(int x, int y, int w, const char* label, const char* const (&items)[N])
{
    auto* c = new Fl_Choice(x, y, w, 20, label);
    c->align(FL_ALIGN_TOP_LEFT);
    c->labelsize(kLabelSize);
    c->textfont(FL_BOLD);
    c->textsize(kLabelSize);
    c->down_box(FL_BORDER_BOX);
    // Items get no callback of their own, so a pick runs the callback set on the choice itself.
    for (const char* item : items)
        c->add(item, 0, nullptr, nullptr, 0);
    c->value(0);
    return c;
}

WidgetPDial* knob(Master* master, int x, int y, int size, double lo, double hi, const char* tip,
                  const char* label = nullptr)
{
    auto* k = new WidgetPDial(master, x, y, size, size, label);
    k->range(lo, hi);
    k->step(1);
    k->labelsize(kLabelSize);
    // The callback runs during the drag as well, so the oscillator and the displays follow the
    // dial while it turns.
    k->when(FL_WHEN_CHANGED);
    if (tip)
        k->settooltip(tip);
    return k;
}

Fl_Button* button(int x, int y, int w, int h, const char* label, const char* tip = nullptr)
{
    auto* b = new Fl_Button(x, y, w, h, label);
    b->box(FL_THIN_UP_BOX);
    b->labelsize(kLabelSize + 1);
    if (tip)
        b->tooltip(tip);
    return b;
}

Fl_Value_Output* readout(int x, int y, int w, const char* label)
{
    auto* out = new Fl_Value_Output(x, y, w, 20, label);
    out->range(-63, 63);
    out->step(1);
    out->align(FL_ALIGN_TOP_LEFT);
    out->labelsize(kLabelSize);
    out->textsize(kLabelSize + 1);
    return out;
}

// A group of box type 7 whose colours the display inside draws with.
Fl_Group* displaybox(int x, int y, int w, int h, Fl_Color selection, Fl_Color label)
{
    // The constructor makes this the current group and it is returned still open: the widget
    // created next becomes its child, and the caller must end it.
    auto* g = new Fl_Group(x, y, w, h);
    g->box(kDisplayBox);
    g->color(kDisplayBack);
    g->selection_color(selection);
    g->labelcolor(label);
    return g;
}

void settype(Fl_Choice* c, int value)
{
    // FLTK's size() counts the terminating item, hence the minus one. With the 14 base functions
    // size() is 15, so 0 to 13 select a line and 14 or more selects none.
    if (value >= 0 && value < c->size() - 1)
        c->value(value);
    else
        // A value the list has no line for (the user base function) shows
        // no line rather than a wrong one.
        c->value(static_cast<const Fl_Menu_Item*>(nullptr));
    c->redraw();
}

} // namespace

// Shared by all editors, so a replacement set through setask also affects windows that are already
// open.
OscilEditor::Ask OscilEditor::ask = askchoice;

OscilEditor::Ask OscilEditor::setask(Ask replacement)
{
    const Ask previous = ask;
    // A null replacement becomes the default, so `ask` is never null and confirmed can call it
    // without a test.
    ask = replacement ? replacement : askchoice;
    return previous;
}

OscilEditor::OscilEditor(OscilGen* oscil_, Fl_Widget* display_, Fl_Widget* changedwidget_,
                         Fl_Button* applybutton_, Master* master_)
    : oscil(oscil_), display(display_), changedwidget(changedwidget_), applybutton(applybutton_),
      master(master_)
{
    binding.bind(master);
    // The order matters: refresh writes to widgets that makewindow creates. When refresh_count is
    // zero, refresh also reaches afterchange, so the owner's changed widget can get its callback
    // before this constructor returns.
    makewindow();
    refresh();
    window->show();
}

OscilEditor::~OscilEditor()
{
    // The preset window is told to forget the oscillator while the pointer is still at hand;
    // presets_ui may be null, and then there is nothing to tell.
    if (presets_ui)
        presets_ui->forget(oscil);
    window->hide();
    // Deleting the window deletes every control in it, since FLTK groups own their children. The
    // widget pointers in the class must not be deleted separately.
    delete window;
}

void OscilEditor::makewindow()
{
    // The editor may be opened while some other group is being built. Clearing the current group
    // makes this a top-level window instead of a child of that group, and the saved group is
    // restored at the end.
    Fl_Group* const current = Fl_Group::current();
    Fl_Group::current(nullptr);
    window = new OnTopWindow(kWidth, kHeight, oscil->padsynth_mode ? kPadTitle : kTitle);
    window->user_data(this);
    // The make methods add to the window because it is still the current group. makeharmonics has
    // to come after makedisplays and makefirstrow, since it hands oscildisplaygroup and oscilapply
    // to the columns.
    makedisplays();
    makefirstrow();
    makesecondrow();
    makecolumn();
    makeharmonics();
    window->end();
    Fl_Group::current(current);

    // Both variants build every control and only hide what does not apply, so refresh and the
    // callbacks can use all pointers without null tests.
    if (oscil->padsynth_mode) {
        rndslider->hide();
        hrndgroup->hide();
    } else {
        oscilapply->hide();
    }
}

void OscilEditor::makedisplays()
{
    // The reference members alias the editor's own pointers, so assigning side.group or side.scope
    // in the loop fills the class fields. This works through the const Side& because only the
    // reference is const, not the pointer behind it.
    struct Side {
        Fl_Group*& group;
        const char* title;
        int x;
        OscilSpectrum*& spectrum;
        Oscilloscope*& scope;
        int showbase;
    };
    for (const Side& side : {Side{oscildisplaygroup, "Oscillator", 5, oscilspectrum, oscilo, 0},
                             Side{basefuncdisplaygroup, "Base Func.", 370, basespectrum, oscilobase, 1}}) {
        side.group = new Fl_Group(side.x, 2, 360, 264);
        auto* title = new Fl_Box(side.x + 5, 2, 350, 16, side.title);
        title->labelfont(FL_BOLD);
        title->labelsize(12);
        displaybox(side.x + 4, 18, 352, 52, kSpectrumGrid, kSpectrumBars);
        side.spectrum = new OscilSpectrum(side.x + 5, 19, 350, 50);
        side.spectrum->init(oscil, side.showbase, master);
        // Closes the box opened by displaybox, which makes side.group current again. Without it
        // the scope's box would be created inside the spectrum's box.
        Fl_Group::current()->end();
        displaybox(side.x + 4, 72, 352, 192, kScopeTrace, kScopeGrid);
        side.scope = new Oscilloscope(side.x + 5, 73, 350, 190);
        side.scope->init(oscil, side.showbase, 64, master);
        Fl_Group::current()->end();
        side.group->end();
    }
}

void OscilEditor::makefirstrow()
{
    constexpr int y = 279;
    rndslider = new Fl_Value_Slider(10, y, 125, 20, "rnd");
    rndslider->type(FL_HOR_NICE_SLIDER);
    // The field behind this slider is an unsigned byte with 64 as its zero point, so -64 to 63 is
    // stored as 0 to 127. The base function parameter and the wave shaping parameter use the same
    // offset.
    rndslider->range(-64, 63);
    rndslider->step(1);
    rndslider->align(FL_ALIGN_TOP_LEFT);
    rndslider->labelsize(kLabelSize);
    rndslider->textsize(kLabelSize);
    rndslider->tooltip("Oscilator Phase Randomness: smaller than 0 is \"group\", larger than 0 is for each "
                       "harmonic");
    rndslider->callback(call<&OscilEditor::rndchanged>, this);

    // The choice and its dial share a group so that makewindow can hide both with one call.
    hrndgroup = new Fl_Group(140, y - 13, 100, 36);
    hrndtype = choice(142, y, 60, "H.rnd", kAmpRandoms);
    hrndtype->tooltip("Harmonic Amplitude Randomness");
    hrndtype->callback(call<&OscilEditor::hrndtypechanged>, this);
    hrnddial = knob(master, 208, y - 2, 24, 0, 127, "Oscillator's spectrum adjust parameter");
    hrnddial->callback(call<&OscilEditor::hrnddialchanged>, this);
    hrndgroup->end();

    oscilapply = button(250, y - 2, 60, 24, "Apply");
    oscilapply->color(kIdle);
    oscilapply->callback(call<&OscilEditor::applychanged>, this);

    bftype = choice(375, y, 86, "Base.F..", kBaseFunctions);
    bftype->callback(call<&OscilEditor::bftypechanged>, this);
    bfparval = readout(462, y, 30, "Par.");
    bfpar = knob(master, 495, y - 2, 24, -64, 63, "Base Function Parameter");
    bfpar->callback(call<&OscilEditor::bfparchanged>, this);

    // Gathers the modulation type and its three dials so that activatemodulation can enable or
    // grey them together.
    bfmodsgroup = new Fl_Group(522, y - 13, 130, 36);
    bfmodtype = choice(524, y, 53, "B.F.Mod.", kModulations);
    bfmodtype->tooltip("Base function modulation");
    bfmodtype->callback(call<&OscilEditor::bfmodtypechanged>, this);
    for (int i = 0; i < 3; ++i) {
        // The dials land at x 580, 603 and 626; the last ends at 648, inside the group's right
        // edge at 652.
        bfmodpar[i] = knob(master, 580 + 23 * i, y - 1, 22, 0, 127, kModParTips[i]);
        bfmodpar[i]->callback(call<&OscilEditor::bfmodparchanged>, this);
    }
    bfmodsgroup->end();
}

void OscilEditor::makesecondrow()
{
    constexpr int y = 314;
    magtype = choice(8, y, 63, "Mag.Type", kMagTypes);
    magtype->callback(call<&OscilEditor::magtypechanged>, this);
    useasbase = button(74, y, 70, 20, "Use as base", "Use this Oscillator as base function");
    useasbase->labelsize(kLabelSize);
    useasbase->callback(call<&OscilEditor::useasbasepressed>, this);
    autoclearbutton = new Fl_Light_Button(147, y, 38, 20, "Clr.");
    autoclearbutton->labelsize(kLabelSize);
    autoclearbutton->tooltip("Auto clear when using the oscillator as base function");
    // On by default. It has no callback and mirrors no oscillator field; useasbasepressed reads
    // its state when that button is pressed.
    autoclearbutton->value(1);

    wshbutton = choice(190, y, 62, "Wsh.", kWaveShapers);
    wshbutton->tooltip("Waveshaping function");
    wshbutton->callback(call<&OscilEditor::wshchanged>, this);
    wsparval = readout(253, y, 25, nullptr);
    wshpar = knob(master, 279, y - 1, 22, -64, 63, "Waveshaping Parameter");
    wshpar->callback(call<&OscilEditor::wshparchanged>, this);

    // The four filter controls share filterchanged, which tells them apart by the widget pointer
    // it receives. The modulation, spectrum adjust and adaptive harmonics controls work the same
    // way.
    fltbutton = choice(306, y, 55, "Filter", kFilters);
    fltbutton->tooltip("Oscillator's filter type");
    fltbutton->callback(call<&OscilEditor::filterchanged>, this);
    filtervalue1 = knob(master, 364, y - 1, 22, 0, 127, "Oscillator's filter parameter1");
    filtervalue1->callback(call<&OscilEditor::filterchanged>, this);
    filterpref = new Fl_Check_Button(388, y, 24, 20, "p");
    filterpref->labelsize(kLabelSize);
    filterpref->down_box(FL_DOWN_BOX);
    filterpref->tooltip("Apply the filter before the waveshaping");
    filterpref->callback(call<&OscilEditor::filterchanged>, this);
    filtervalue2 = knob(master, 413, y - 1, 22, 0, 127, "Oscillator's filter parameter2");
    filtervalue2->callback(call<&OscilEditor::filterchanged>, this);

    modtype = choice(440, y, 53, "Mod.", kModulations);
    modtype->tooltip("modulation");
    modtype->callback(call<&OscilEditor::modchanged>, this);
    for (int i = 0; i < 3; ++i) {
        modpar[i] = knob(master, 495 + 24 * i, y - 1, 22, 0, 127, kModParTips[i]);
        modpar[i]->callback(call<&OscilEditor::modchanged>, this);
    }

    sabutton = choice(570, y, 60, "Sp.adj.", kAdjusts);
    sabutton->tooltip("Oscillator's spectrum adjust");
    sabutton->callback(call<&OscilEditor::adjustchanged>, this);
    sadjpar = knob(master, 634, y - 1, 22, 0, 127, "Oscillator's spectrum adjust parameter");
    sadjpar->callback(call<&OscilEditor::adjustchanged>, this);
}

void OscilEditor::makecolumn()
{
    constexpr int x = 668, w = 62;
    harmonicshiftcounter = new Fl_Counter(x, 281, w, 18, "Harmonic Shift");
    harmonicshiftcounter->type(FL_SIMPLE_COUNTER);
    // The shift is stored as a signed int, so unlike the parameters kept around 64 it needs no
    // offset.
    harmonicshiftcounter->range(-64, 64);
    harmonicshiftcounter->step(1);
    harmonicshiftcounter->textfont(FL_BOLD);
    harmonicshiftcounter->textsize(10);
    harmonicshiftcounter->labelsize(9);
    harmonicshiftcounter->align(FL_ALIGN_TOP_RIGHT);
    harmonicshiftcounter->callback(call<&OscilEditor::shiftchanged>, this);
    harmonicshiftreset = button(x, 302, 20, 18, "R");
    harmonicshiftreset->labelsize(kLabelSize);
    harmonicshiftreset->callback(call<&OscilEditor::shiftreset>, this);
    harmonicshiftpre = new Fl_Check_Button(x + 22, 302, w - 22, 18, "preH");
    harmonicshiftpre->labelsize(kLabelSize);
    harmonicshiftpre->down_box(FL_DOWN_BOX);
    harmonicshiftpre->tooltip("Apply the harmonic shift before the waveshaping and filtering");
    harmonicshiftpre->callback(call<&OscilEditor::shiftprechanged>, this);

    // Two pixels wider than the column, to the left: its longest item is
    // whole also when drawn focused.
    adhrtype = choice(x - 2, 337, w + 2, "Adpt.Harm.", kAdaptives);
    adhrtype->tooltip("The type of the addaptive harmonics");
    adhrtype->callback(call<&OscilEditor::adaptivechanged>, this);
    adhrpar = new Fl_Slider(x, 360, w, 12);
    adhrpar->type(FL_HOR_NICE_SLIDER);
    adhrpar->range(0, 100);
    adhrpar->step(1);
    // Only a starting position; refresh replaces it with the stored value before the window is
    // shown.
    adhrpar->value(50);
    adhrpar->callback(call<&OscilEditor::adaptivechanged>, this);
    adhrbf = knob(master, x + 2, 376, 25, 0, 255, "Adaptive harmonics base frequency", "baseF");
    adhrbf->callback(call<&OscilEditor::adaptivechanged>, this);
    adhrpow = knob(master, x + 35, 376, 25, 0, 200, "Adaptive harmonics power", "pow");
    adhrpow->callback(call<&OscilEditor::adaptivechanged>, this);

    clearbutton = button(x, 420, w, 20, "Clear");
    clearbutton->callback(call<&OscilEditor::clearpressed>, this);
    sinebutton = button(x, 444, w, 20, "Sine");
    sinebutton->callback(call<&OscilEditor::sinepressed>, this);
    copybutton = button(x, 468, 29, 20, "C");
    copybutton->callback(call<&OscilEditor::copypressed>, this);
    pastebutton = button(x + 33, 468, 29, 20, "P");
    pastebutton->callback(call<&OscilEditor::pastepressed>, this);
    closebutton = button(x, 566, w, 24, "Close");
    closebutton->callback(call<&OscilEditor::closepressed>, this);
}

void OscilEditor::makeharmonics()
{
    harmonicscroll = new Fl_Scroll(5, 340, 660, 250);
    harmonicscroll->type(Fl_Scroll::HORIZONTAL);
    harmonicscroll->box(FL_THIN_DOWN_BOX);
    // The pack is as wide as all columns together and so far wider than the scroll area around it,
    // which is what gives the horizontal scrolling.
    harmonicpack = new Fl_Pack(6, 341, Oscilharmonic::kWidth * OscilGen::kHarmonics, Oscilharmonic::kHeight);
    harmonicpack->type(Fl_Pack::HORIZONTAL);
    // The harmonic array has 128 slots and refresh visits every one without a null test, so
    // kHarmonics must be exactly 128: fewer would leave null columns, more would write past the
    // array.
    for (int i = 0; i < OscilGen::kHarmonics; ++i) {
        harmonic[i] = new Oscilharmonic(6 + i * Oscilharmonic::kWidth, 341, Oscilharmonic::kWidth,
                                        Oscilharmonic::kHeight);
        // Each column receives the same redraw and change targets that afterchange uses, so it can
        // report slider moves without knowing the editor.
        harmonic[i]->init(oscil, i, oscildisplaygroup, display, changedwidget, oscilapply, master);
    }
    harmonicpack->end();
    harmonicscroll->end();
}

void OscilEditor::refresh()
{
    // Setting an FLTK value from code runs no callback, so loading the controls does not write
    // back to the oscillator. Fields centred on 64 are shifted here: 0 shows as -64, 64 as 0 and
    // 127 as 63.
    rndslider->value(oscil->rand - 64);
    hrndtype->value(oscil->amp_rand_type);
    hrnddial->value(oscil->amp_rand_power);

    // Uses settype, not value(), because the stored base function can be the user's own, which has
    // no entry in the list.
    settype(bftype, oscil->base_function);
    bfparval->value(oscil->base_function_par - 64);
    bfpar->value(oscil->base_function_par - 64);
    bfmodtype->value(oscil->base_function_modulation);
    bfmodpar[0]->value(oscil->base_function_modulation_par1);
    bfmodpar[1]->value(oscil->base_function_modulation_par2);
    bfmodpar[2]->value(oscil->base_function_modulation_par3);
    activatemodulation();

    magtype->value(oscil->harmonic_mag_type);
    wshbutton->value(oscil->wave_shaping_function);
    wsparval->value(oscil->wave_shaping - 64);
    wshpar->value(oscil->wave_shaping - 64);
    fltbutton->value(oscil->filter_type);
    filtervalue1->value(oscil->filter_par1);
    filterpref->value(oscil->filter_before_wave_shaping);
    filtervalue2->value(oscil->filter_par2);
    modtype->value(oscil->modulation);
    modpar[0]->value(oscil->modulation_par1);
    modpar[1]->value(oscil->modulation_par2);
    modpar[2]->value(oscil->modulation_par3);
    sabutton->value(oscil->spectrum_adjust_type);
    sadjpar->value(oscil->spectrum_adjust_par);

    harmonicshiftcounter->value(oscil->harmonic_shift);
    harmonicshiftpre->value(oscil->harmonic_shift_first);
    adhrtype->value(oscil->adaptive_harmonics);
    adhrpar->value(oscil->adaptive_harmonics_par);
    adhrbf->value(oscil->adaptive_harmonics_base_frequency);
    adhrpow->value(oscil->adaptive_harmonics_power);

    for (Oscilharmonic* column : harmonic)
        column->refresh();

    // With a non-zero count the spectrum is left as it is and only the window redraws. With zero
    // it is rebuilt first and then drawn, and redrawbase also runs the changed widget's callback,
    // so a plain refresh can mark changes as pending.
    if (oscil->refresh_count == 0) {
        oscil->buildspectrum();
        redrawbase();
    }
    window->redraw();
}

void OscilEditor::afterchange()
{
    oscildisplaygroup->redraw();
    if (display)
        display->redraw();
    // Without a changed widget there is nothing to apply, so the button keeps its idle colour.
    if (changedwidget) {
        changedwidget->do_callback();
        oscilapply->color(kPending);
        oscilapply->redraw();
    }
}

void OscilEditor::redrawbase()
{
    basefuncdisplaygroup->redraw();
    // The output is made from the base function, so a change to the base always counts as a change
    // to the output too.
    afterchange();
}

void OscilEditor::activatemodulation()
{
    // Has to run whenever base_function changes, as in refresh, bftypechanged and
    // useasbasepressed; otherwise the group keeps the state of the previous function.
    const int f = oscil->base_function;
    if (f != 0 && f != OscilGen::kUserBaseFunction)
        bfmodsgroup->activate();
    else
        bfmodsgroup->deactivate();
}

void OscilEditor::rndchanged(Fl_Widget*)
{
    // The slider's -64 is stored as 0, 0 as 64 and 63 as 127. This handler redraws directly
    // instead of calling afterchange, so the changed widget does not run; the slider is hidden in
    // PADsynth mode anyway.
    oscil->rand = static_cast<unsigned char>(static_cast<int>(rndslider->value()) + 64);
    oscildisplaygroup->redraw();
    if (display)
        display->redraw();
}

void OscilEditor::hrndtypechanged(Fl_Widget*)
{
    oscil->amp_rand_type = static_cast<unsigned char>(hrndtype->value());
}

void OscilEditor::hrnddialchanged(Fl_Widget*)
{
    oscil->amp_rand_power = LearnBinding::tobyte(hrnddial->value());
}

void OscilEditor::applychanged(Fl_Widget*)
{
    oscilapply->color(kIdle);
    oscilapply->redraw();
    // The owner's button does the actual applying through its callback. It is painted idle only
    // afterwards, so its colour says nothing is pending once the work is done.
    if (applybutton) {
        applybutton->do_callback();
        applybutton->color(kIdle);
        applybutton->redraw();
    }
}

void OscilEditor::bftypechanged(Fl_Widget*)
{
    // The callback runs after a pick, so value() is a real line here and not the -1 that FLTK
    // gives when no line is selected.
    oscil->base_function = static_cast<unsigned char>(bftype->value());
    redrawbase();
    activatemodulation();
}

void OscilEditor::bfparchanged(Fl_Widget*)
{
    oscil->base_function_par = static_cast<unsigned char>(static_cast<int>(bfpar->value()) + 64);
    basefuncdisplaygroup->redraw();
    // The readout is set from the stored byte, not from the dial, so it shows what the oscillator
    // holds: a dial at 10 is stored as 74 and shown as 74 - 64 = 10.
    bfparval->value(oscil->base_function_par - 64);
    afterchange();
}

void OscilEditor::bfmodtypechanged(Fl_Widget*)
{
    oscil->base_function_modulation = static_cast<unsigned char>(bfmodtype->value());
    redrawbase();
}

void OscilEditor::bfmodparchanged(Fl_Widget* w)
{
    // The entries must stay in the order of bfmodpar, since index i pairs a dial with its field.
    unsigned char* const fields[] = {&oscil->base_function_modulation_par1,
                                     &oscil->base_function_modulation_par2,
                                     &oscil->base_function_modulation_par3};
    for (int i = 0; i < 3; ++i)
        if (w == bfmodpar[i])
            *fields[i] = LearnBinding::tobyte(bfmodpar[i]->value());
    redrawbase();
}

void OscilEditor::magtypechanged(Fl_Widget*)
{
    oscil->harmonic_mag_type = static_cast<unsigned char>(magtype->value());
    redrawbase();
}

void OscilEditor::useasbasepressed(Fl_Widget*)
{
    // Must come first: the base function is taken from the oscillator as it sounds now, before the
    // clearing below removes its harmonics, shift, shaper, filter and adjustment.
    oscil->useasbasefunction();
    if (autoclearbutton->value()) {
        clearharmonics();
        oscil->harmonic_shift = 0;
        harmonicshiftcounter->value(0);
        for (Fl_Choice* c : {wshbutton, fltbutton, sabutton}) {
            c->value(0);
            // value(0) alone changes only the display, so the callback is run to store the 0 in
            // the oscillator. do_callback passes the choice itself, which filterchanged and
            // adjustchanged need to recognise it. Each call also reaches afterchange, so with a
            // changed widget one press can run its callback four times, counting the redrawbase
            // below.
            c->do_callback();
        }
    }
    colourharmonics();
    if (oscil->refresh_count == 0) {
        oscil->buildspectrum();
        redrawbase();
    }
    // The base function is now the user's, which the list has no line for.
    settype(bftype, oscil->base_function);
    activatemodulation();
}

void OscilEditor::wshchanged(Fl_Widget*)
{
    oscil->wave_shaping_function = static_cast<unsigned char>(wshbutton->value());
    redrawbase();
}

void OscilEditor::wshparchanged(Fl_Widget*)
{
    oscil->wave_shaping = static_cast<unsigned char>(static_cast<int>(wshpar->value()) + 64);
    wsparval->value(oscil->wave_shaping - 64);
    afterchange();
    // Set after afterchange, so the changed widget's callback still sees the previous count. While
    // the count is non-zero, refresh, useasbasepressed and clearpressed skip their immediate
    // rebuild.
    oscil->refresh_count = 10;
}

void OscilEditor::filterchanged(Fl_Widget* w)
{
    if (w == fltbutton)
        oscil->filter_type = static_cast<unsigned char>(fltbutton->value());
    else if (w == filtervalue1)
        oscil->filter_par1 = LearnBinding::tobyte(filtervalue1->value());
    else if (w == filterpref)
        oscil->filter_before_wave_shaping = static_cast<unsigned char>(filterpref->value());
    else if (w == filtervalue2)
        oscil->filter_par2 = LearnBinding::tobyte(filtervalue2->value());
    afterchange();
}

void OscilEditor::modchanged(Fl_Widget* w)
{
    unsigned char* const fields[] = {&oscil->modulation_par1, &oscil->modulation_par2,
                                     &oscil->modulation_par3};
    if (w == modtype)
        oscil->modulation = static_cast<unsigned char>(modtype->value());
    // When the type choice was the sender no dial matches, and the loop writes nothing.
    for (int i = 0; i < 3; ++i)
        if (w == modpar[i])
            *fields[i] = LearnBinding::tobyte(modpar[i]->value());
    afterchange();
}

void OscilEditor::adjustchanged(Fl_Widget* w)
{
    if (w == sabutton)
        oscil->spectrum_adjust_type = static_cast<unsigned char>(sabutton->value());
    else if (w == sadjpar)
        oscil->spectrum_adjust_par = LearnBinding::tobyte(sadjpar->value());
    afterchange();
}

void OscilEditor::shiftchanged(Fl_Widget*)
{
    oscil->harmonic_shift = static_cast<int>(harmonicshiftcounter->value());
    afterchange();
}

void OscilEditor::shiftreset(Fl_Widget*)
{
    oscil->harmonic_shift = 0;
    // Setting the counter from code does not run shiftchanged, so the field is written directly
    // above and afterchange is called here.
    harmonicshiftcounter->value(0);
    afterchange();
}

void OscilEditor::shiftprechanged(Fl_Widget*)
{
    oscil->harmonic_shift_first = harmonicshiftpre->value();
    afterchange();
}

void OscilEditor::adaptivechanged(Fl_Widget* w)
{
    if (w == adhrtype)
        oscil->adaptive_harmonics = static_cast<unsigned char>(adhrtype->value());
    else if (w == adhrpar)
        oscil->adaptive_harmonics_par = LearnBinding::tobyte(adhrpar->value());
    else if (w == adhrbf)
        oscil->adaptive_harmonics_base_frequency = LearnBinding::tobyte(adhrbf->value());
    else if (w == adhrpow)
        oscil->adaptive_harmonics_power = LearnBinding::tobyte(adhrpow->value());
    afterchange();
}

// Writes the oscillator's arrays and the sliders together so that they agree, but neither redraws
// nor recolours. Callers follow with colourharmonics, which does both.
void OscilEditor::clearharmonics()
{
    for (int i = 0; i < OscilGen::kHarmonics; ++i) {
        oscil->mag[i] = 64;
        oscil->phase[i] = 64;
        harmonic[i]->magslider->value(64);
        harmonic[i]->phaseslider->value(64);
    }
    // Has to follow the loop, which also puts harmonic 0 at 64. The slider's top is value 0, so a
    // full magnitude of 127 is shown by setting it to 0.
    oscil->mag[0] = 127;
    harmonic[0]->magslider->value(0);
}

void OscilEditor::colourharmonics()
{
    for (int i = 0; i < OscilGen::kHarmonics; ++i) {
        // A magnitude of 64 counts as off. After clearharmonics only the fundamental, at 127, gets
        // kOnColour and the other 127 sliders get kOffColour.
        harmonic[i]->magslider->selection_color(oscil->mag[i] == 64 ? Oscilharmonic::kOffColour
                                                                    : Oscilharmonic::kOnColour);
        harmonic[i]->magslider->redraw();
        harmonic[i]->phaseslider->redraw();
    }
}

bool OscilEditor::confirmed(const char* question)
{
    // The dialog keeps processing events while it waits, so the count is taken before asking and
    // compared afterwards. If it was 5 before and 6 after, even "Yes" returns false and the caller
    // leaves the oscillator alone. Without a master there is no count and the answer alone
    // decides.
    const unsigned state = master ? master->statechanges.load(std::memory_order_acquire) : 0;
    const bool yes = ask(question);
    // A host load during the question may have deleted the oscillator.
    return yes && !(master && master->statechanges.load(std::memory_order_acquire) != state);
}

void OscilEditor::clearpressed(Fl_Widget*)
{
    if (!confirmed(kClearQuestion))
        return;
    clearharmonics();
    colourharmonics();
    // The base function has not changed, so only the output is redrawn, through afterchange. With
    // a non-zero count the cleared fields and sliders stand, but no spectrum is built and the
    // changed widget is not run.
    if (oscil->refresh_count == 0) {
        oscil->buildspectrum();
        afterchange();
    }
}

void OscilEditor::sinepressed(Fl_Widget*)
{
    if (!confirmed(kConvertQuestion))
        return;
    oscil->converttosine();
    afterchange();
    // The conversion rewrites the oscillator behind the controls, so they are all read again. If
    // refresh_count is zero, this rebuilds the spectrum and goes through afterchange a second
    // time.
    refresh();
}

void OscilEditor::copypressed(Fl_Widget*)
{
    if (presets_ui)
        presets_ui->copy(oscil);
}

void OscilEditor::pastepressed(Fl_Widget*)
{
    // Unlike copying, pasting can alter the fields behind the controls, so the editor is handed
    // over as well; its refresh is what brings the controls back in line.
    if (presets_ui)
        presets_ui->paste(oscil, this);
}

void OscilEditor::closepressed(Fl_Widget*)
{
    // Only hides the window. The editor and its controls stay alive until the owner deletes the
    // editor, so no pointer goes stale inside this callback.
    window->hide();
}
