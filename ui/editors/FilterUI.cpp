/*
 * Builds the filter panel that an engine editor embeds, plus a separate window for the formant
 * filter's vowels and sequence, both working on one FilterParams. Control callbacks write straight
 * into that object, then redraw the response graph where the picture changes and raise `changed`
 * or `refresh_count`. The panel's knobs take the route through learnable(), while the choices and
 * the formant window write their bytes directly. In the other direction refresh() reloads both
 * parts from the parameters and shows the controls that fit the category. init() must run before
 * anything else, because it creates the widgets and stores the pointers that the other methods use
 * without checking.
 */
#include "ui/editors/FilterUI.h"

#include "ui/WidgetPDial.h"
#include "ui/editors/FormantFilterGraph.h"
#include "ui/toolkit/OnTopWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Slider.H>
#include <FL/Fl_Value_Output.H>

#include <cstdio>

namespace {

constexpr int kPanelW = 275, kPanelH = 75;
constexpr int kFormantW = 700, kFormantH = 205;
constexpr int kCountdown = 10; // blocks during which sounding notes re-read the filter

// Seen at most until init() ends: refresh() replaces this caption with one of the next two
// according to the category. Fl_Widget::label() keeps the pointer and not a copy, so captions set
// this way must outlive the dial, as these constants do.
constexpr const char* kFreqLabel = "C.Freq";
constexpr const char* kFreqLabelAnalog = "C.freq";
constexpr const char* kFreqLabelFormant = "BS.pos";
constexpr const char* kFormantTitle = "Formant Filter Parameters";

// The position in this list is the byte stored in `category`: 0 analog, 1 formant, 2 state
// variable. refresh() and setcategory() test those numbers, so reordering the names would break
// the panel switching.
const char* const kCategories[] = {"Analog", "Formant", "StVarF"};
// The type lists work by position as well, and both feed the same `type` byte. An index is
// meaningful just together with the category: 2 is "LPF2" here but "1BPF" in the list below.
const char* const kAnalogTypes[] = {"LPF1", "HPF1", "LPF2", "HPF2", "BPF2", "NF2", "PkF2", "LSh2", "HSh2"};
const char* const kSVTypes[] = {"1LPF", "1HPF", "1BPF", "1NF"};

FilterUI* editorof(void* data)
{
    // The callbacks get their editor as a void pointer, so the registered pointer has to be a
    // FilterUI* exactly, as `this` is in the methods below. A pointer to one of its base classes
    // could come back with the wrong address.
    return static_cast<FilterUI*>(data);
}

unsigned char byteof(double x)
{
    return LearnBinding::tobyte(x);
}

// N is deduced from the array, so the menu follows the list's length without a separate count.
// Items are added in array order, which makes value() the array index and lets the callbacks store
// it unchanged.
template <size_t N>
Fl_Choice* choice(int x, int y, int w, int h, const char* label, const char* const (&items)[N])
{
    auto* c = new Fl_Choice(x, y, w, h, label);
    c->down_box(FL_BORDER_BOX);
    c->labelsize(10);
    c->textfont(FL_BOLD);
    c->textsize(10);
    c->align(FL_ALIGN_TOP);
    for (const char* item : items)
        c->add(item);
    c->value(0);
    return c;
}

WidgetPDial* knob(Master* master, int x, int y, int w, int h, const char* label, const char* tip)
{
    auto* k = new WidgetPDial(master, x, y, w, h, label);
    k->box(FL_ROUND_UP_BOX);
    k->labelsize(9);
    k->minimum(0);
    k->maximum(127);
    k->step(1);
    // Reports each change while the knob is being dragged, not just the final position. With a
    // step of 1 between 0 and 127 the value stays a whole number that fits a parameter byte.
    k->when(FL_WHEN_CHANGED);
    if (tip)
        k->settooltip(tip);
    return k;
}

// The bounds matter beyond looks: several of these counters supply array indices for vowels,
// formants and sequence positions, and the callbacks use the value without another range check.
Fl_Counter* counter(int x, int y, int w, int h, const char* label, int lo, int hi)
{
    auto* c = new Fl_Counter(x, y, w, h, label);
    c->type(FL_SIMPLE_COUNTER);
    c->labelsize(10);
    c->textsize(10);
    c->minimum(lo);
    c->maximum(hi);
    c->step(1);
    c->align(FL_ALIGN_TOP);
    return c;
}

Fl_Button* button(int x, int y, int w, int h, const char* label)
{
    auto* b = new Fl_Button(x, y, w, h, label);
    b->box(FL_THIN_UP_BOX);
    b->labelfont(FL_BOLD);
    b->labelsize(10);
    return b;
}

Fl_Slider* slider(int x, int y, int w, int h)
{
    auto* s = new Fl_Slider(x, y, w, h);
    s->type(FL_HOR_NICE_SLIDER);
    s->minimum(0);
    s->maximum(127);
    s->step(1);
    return s;
}

Fl_Value_Output* readout(int x, int y, int w, int h, const char* label, double lo, double hi, double step,
                         const char* tip)
{
    auto* out = new Fl_Value_Output(x, y, w, h, label);
    out->labelsize(10);
    out->minimum(lo);
    out->maximum(hi);
    out->step(step);
    out->textfont(FL_BOLD);
    out->textsize(10);
    out->tooltip(tip);
    return out;
}

} // namespace

FilterUI::FilterUI(int x, int y, int w, int h, const char* label) : Fl_Group(x, y, w, h, label) {}

// The panel widgets are children of this group and go with it, but the formant window was made
// without a parent, so it has to be deleted here. The presets window is told to forget `pars`
// first, while the editor is still whole.
FilterUI::~FilterUI()
{
    if (presets_ui)
        presets_ui->forget(pars);
    if (filterparamswindow)
        filterparamswindow->hide();
    if (formantwindow)
        formantwindow->hide();
    hide();
    delete formantwindow;
}

// The order is fixed. The panel is built while this group is still open, so its widgets become
// children; end() then closes the group before the formant window is made. setcategory() comes
// after both, since the refresh it triggers touches the controls of either part.
void FilterUI::init(FilterParams* filterpars, unsigned char* velsnsamp_, unsigned char* velsns_,
                    Master* master_)
{
    master = master_;
    learn.bind(master);
    pars = filterpars;
    velsnsamp = velsnsamp_;
    velsns = velsns_;
    makewindow();
    end();
    makeformantwindow();
    // The panel is laid out at 275 by 75 and then stretched to the rectangle the owner gave.
    // Fl_Group moves and scales its children along with it, so the coordinates in makewindow() can
    // assume the fixed size.
    filterparamswindow->resize(x(), y(), w(), h());

    // The two velocity bytes belong to the owner and may be absent. A missing one leaves its knob
    // greyed out at 127, and learnable() ignores the null pointer as well.
    if (velsnsamp) {
        vsnsadial->value(*velsnsamp);
    } else {
        vsnsadial->value(127);
        vsnsadial->deactivate();
    }
    if (velsns) {
        vsnsdial->value(*velsns);
    } else {
        vsnsdial->value(127);
        vsnsdial->deactivate();
    }
    // Passing the stored category makes the comparison in setcategory() find no change, so gain
    // and type keep their loaded values and the call amounts to a refresh.
    setcategory(pars->category);
    // The window gets its own copy of the title, so it does not depend on how long the owner keeps
    // the label text.
    formantwindow->copy_label(label());
    // The label titles the formant window; drawn above the editor too it
    // would cover the owner's controls there.
    labeltype(FL_NO_LABEL);
    refreshformantwindow();
}

// Common path of the seven panel knobs. `code` identifies the knob in the learn record and also
// selects its side effects, so it must match the field passed with it. `learn_location` is
// dereferenced here and therefore has to be set before a knob is moved.
void FilterUI::learnable(int code, double x, unsigned char* field)
{
    if (!field)
        return;
    const MidiLearnParam record = MidiLearnParam::controlitem(*pars->learn_location, code);
    // The side effects are handed over as a function together with the byte, instead of being run
    // here. `code` is captured by value, so the function does not rely on this call's variables.
    learn.setbyte(record, x, *field, [this, code] { knobsideeffects(code); });
}

// Q and gain alter the drawn response, so they redraw the graph; gain also sets `changed`.
// Whatever the code, the countdown is restarted at 10, so a steady turn of a knob keeps it from
// running out.
void FilterUI::knobsideeffects(int code)
{
    switch (code) {
    case FilterCode::Q:
        formantgraph->redraw();
        break;
    case FilterCode::Gain:
        formantgraph->redraw();
        pars->changed = 1;
        break;
    default:
        break;
    }
    pars->refresh_count = kCountdown;
}

void FilterUI::makewindow()
{
    const int ox = x(), oy = y();
    filterparamswindow = new Fl_Group(ox, oy, kPanelW, kPanelH);
    filterparamswindow->box(FL_NO_BOX);
    filterparamswindow->user_data(this);

    filterparamsframe = new Fl_Group(ox, oy, kPanelW, kPanelH, "Filter Parameters");
    filterparamsframe->box(FL_ENGRAVED_BOX);
    filterparamsframe->labelfont(FL_BOLD);
    filterparamsframe->labelsize(10);
    filterparamsframe->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);

    categorychoice = choice(ox + 3, oy + 28, 67, 15, "Category", kCategories);
    categorychoice->tooltip("The Category of the Filter (Analog/Formantic/etc.)");
    categorychoice->callback(
        [](Fl_Widget* o, void* v) {
            FilterUI* ui = editorof(v);
            ui->setcategory(static_cast<Fl_Choice*>(o)->value());
            ui->pars->changed = 1;
        },
        this);

    analogfiltertypechoice = choice(ox + 3, oy + 56, 65, 15, "FilterType", kAnalogTypes);
    analogfiltertypechoice->tooltip("The Filter type");
    svfiltertypechoice = choice(ox + 3, oy + 56, 65, 15, "FilterType", kSVTypes);
    svfiltertypechoice->tooltip("The Filter type");
    // Both type choices occupy the same spot and share one callback, because they write the same
    // byte. refresh() shows at most one of them.
    for (Fl_Choice* c : {analogfiltertypechoice, svfiltertypechoice})
        c->callback(
            [](Fl_Widget* o, void* v) {
                FilterUI* ui = editorof(v);
                ui->pars->type = byteof(static_cast<Fl_Choice*>(o)->value());
                ui->pars->changed = 1;
            },
            this);

    cfreqdial = knob(master, ox + 70, oy + 18, 25, 25, kFreqLabel,
                     "Center Frequency of the Filter or the base position in the vowel's sequence");
    cfreqdial->callback(
        [](Fl_Widget* o, void* v) {
            FilterUI* ui = editorof(v);
            ui->learnable(FilterCode::Freq, static_cast<WidgetPDial*>(o)->value(), &ui->pars->freq);
        },
        this);
    qdial = knob(master, ox + 102, oy + 18, 25, 25, "Q", "Filter resonance or bandwidth");
    qdial->callback(
        [](Fl_Widget* o, void* v) {
            FilterUI* ui = editorof(v);
            ui->learnable(FilterCode::Q, static_cast<WidgetPDial*>(o)->value(), &ui->pars->q);
        },
        this);
    vsnsadial = knob(master, ox + 130, oy + 18, 25, 25, "V.SnsA.", "Velocity sensing amount of the Filter");
    vsnsadial->callback(
        [](Fl_Widget* o, void* v) {
            FilterUI* ui = editorof(v);
            // The pointer is passed as it is, unlike the address of a `pars` field above, because
            // it may be null; learnable() then returns without doing anything.
            ui->learnable(FilterCode::VelAmp, static_cast<WidgetPDial*>(o)->value(), ui->velsnsamp);
        },
        this);
    vsnsdial = knob(master, ox + 164, oy + 18, 25, 25, "V.Sns.", "Velocity Sensing Function of the Filter");
    vsnsdial->callback(
        [](Fl_Widget* o, void* v) {
            FilterUI* ui = editorof(v);
            ui->learnable(FilterCode::VelSns, static_cast<WidgetPDial*>(o)->value(), ui->velsns);
        },
        this);
    freqtrdial = knob(master, ox + 198, oy + 18, 25, 25, "freq.tr.",
                      "Filter frequency tracking (left is negative, middle is 0, and right is positive)");
    // The three velocity and tracking knobs stand close together: their
    // captions get a smaller size so they read as three words.
    for (WidgetPDial* k : {vsnsadial, vsnsdial, freqtrdial})
        k->labelsize(8);
    freqtrdial->callback(
        [](Fl_Widget* o, void* v) {
            FilterUI* ui = editorof(v);
            ui->learnable(FilterCode::Freq_tr, static_cast<WidgetPDial*>(o)->value(), &ui->pars->freq_track);
        },
        this);
    gaindial = knob(master, ox + 228, oy + 16, 20, 20, "gain", "Filter output gain/damp");
    gaindial->align(FL_ALIGN_RIGHT);
    gaindial->callback(
        [](Fl_Widget* o, void* v) {
            FilterUI* ui = editorof(v);
            ui->learnable(FilterCode::Gain, static_cast<WidgetPDial*>(o)->value(), &ui->pars->gain);
        },
        this);

    stcounter = new Fl_Choice(ox + 232, oy + 56, 38, 15, "St");
    stcounter->down_box(FL_BORDER_BOX);
    stcounter->labelsize(10);
    stcounter->textfont(FL_BOLD);
    stcounter->textsize(10);
    stcounter->align(FL_ALIGN_TOP);
    stcounter->tooltip("Filter stages (in order to increase dB/oct. value and the order of the filter)");
    // The stored value is the menu index, one less than the number shown: picking "3x" stores 2
    // and picking "1x" stores 0. add() copies the text, so the local buffer can be reused for the
    // next entry.
    for (int i = 1; i <= FilterParams::kMaxStages; ++i) {
        char text[8];
        std::snprintf(text, sizeof(text), "%dx", i);
        stcounter->add(text);
    }
    stcounter->value(0);
    stcounter->callback(
        [](Fl_Widget* o, void* v) {
            FilterUI* ui = editorof(v);
            ui->pars->stages = byteof(static_cast<Fl_Choice*>(o)->value());
            ui->formantgraph->redraw();
            ui->pars->changed = 1;
        },
        this);
    filterparamsframe->end();

    // Outside the frame: the formant window's button lies where the type
    // choices (hidden for the formant category) stand.
    editbutton = button(ox + 3, oy + 56, 65, 15, "Edit");
    editbutton->callback([](Fl_Widget*, void* v) { editorof(v)->formantwindow->show(); }, this);
    copybutton = button(ox + 235, oy + 2, 17, 12, "C");
    copybutton->callback(
        [](Fl_Widget*, void* v) {
            // The presets window may not exist, in which case copy and paste do nothing. Paste
            // also receives the editor, because the controls have to be reloaded after `pars` has
            // been overwritten.
            if (presets_ui)
                presets_ui->copy(editorof(v)->pars);
        },
        this);
    pastebutton = button(ox + 254, oy + 2, 17, 12, "P");
    pastebutton->callback(
        [](Fl_Widget*, void* v) {
            FilterUI* ui = editorof(v);
            if (presets_ui)
                presets_ui->paste(ui->pars, ui);
        },
        this);

    filterparamswindow->end();
}

// Looks the formant up anew on each call, so a dial callback writes to whatever the counters
// select at that moment. With vowel 2 and formant 3 selected it returns the address of
// vowel[2].formant[3]. The result should not be kept across a change of either counter.
FilterParams::Formant* FilterUI::editedformant() const
{
    return &pars->vowel[currentvowel].formant[currentformant];
}

void FilterUI::makeformantwindow()
{
    // A window of its own, never a subwindow of the owner's group.
    Fl_Group* outer = Fl_Group::current();
    // With no current group the new window gets no parent, which is why the destructor has to
    // delete it.
    Fl_Group::current(nullptr);

    formantwindow = new OnTopWindow(kFormantW, kFormantH, kFormantTitle);
    formantwindow->user_data(this);

    numformants = counter(10, 22, 70, 18, "Num.Formants", 1, FilterParams::kMaxFormants);
    numformants->labelfont(FL_BOLD);
    // Smaller than the counter's other captions so it stays clear of "Fr.Sl.".
    numformants->labelsize(9);
    numformants->callback(
        [](Fl_Widget* o, void* v) {
            FilterUI* ui = editorof(v);
            // The count is stored before the refresh, which compares the selected formant with it.
            // Lowering it from 4 to 3 while formant 3 is selected greys out the three formant
            // dials at once.
            ui->pars->num_formants = byteof(static_cast<Fl_Counter*>(o)->value());
            ui->refreshformantwindow();
            ui->pars->changed = 1;
            ui->formantgraph->redraw();
        },
        this);

    frsldial = knob(master, 88, 20, 25, 25, "Fr.Sl.", "Formant's Slowness (Morphing)");
    frsldial->labelfont(FL_BOLD);
    frsldial->align(FL_ALIGN_TOP);
    frsldial->callback(
        [](Fl_Widget* o, void* v) {
            FilterUI* ui = editorof(v);
            ui->pars->formant_slowness = byteof(static_cast<WidgetPDial*>(o)->value());
            ui->pars->changed = 1;
            ui->pars->refresh_count = kCountdown;
        },
        this);
    vwcldial =
        knob(master, 120, 20, 25, 25, "Vw.Cl.", "Vowel \"clearness\" (how the mixed vowels are avoided)");
    vwcldial->labelfont(FL_BOLD);
    vwcldial->align(FL_ALIGN_TOP);
    vwcldial->callback(
        [](Fl_Widget* o, void* v) {
            FilterUI* ui = editorof(v);
            ui->pars->vowel_clearness = byteof(static_cast<WidgetPDial*>(o)->value());
            ui->pars->changed = 1;
            ui->pars->refresh_count = kCountdown;
        },
        this);

    auto* vowelcaption = new Fl_Box(152, 4, 58, 14, "Vowel");
    vowelcaption->labelsize(10);
    vowelcaption->labelfont(FL_BOLD);
    vowelcopy = button(155, 22, 25, 16, "C");
    vowelcopy->callback(
        [](Fl_Widget*, void* v) {
            FilterUI* ui = editorof(v);
            if (presets_ui)
                presets_ui->copyelement(ui->pars, ui->currentvowel);
        },
        this);
    vowelpaste = button(183, 22, 25, 16, "P");
    vowelpaste->callback(
        [](Fl_Widget*, void* v) {
            FilterUI* ui = editorof(v);
            if (presets_ui)
                presets_ui->pasteelement(ui->pars, ui, ui->currentvowel);
        },
        this);

    vowelnumber = counter(5, 68, 55, 18, "Vowel no.", 0, FilterParams::kVowels - 1);
    vowelnumber->labelfont(FL_BOLD);
    vowelnumber->textfont(FL_BOLD);
    vowelnumber->textsize(11);
    vowelnumber->callback(
        [](Fl_Widget* o, void* v) {
            FilterUI* ui = editorof(v);
            // Choosing a vowel changes no parameter. It redirects the three formant dials, the
            // graph and the vowel copy and paste buttons, so the dials must be reloaded before
            // they are touched again; otherwise they would still show the previous vowel's values.
            ui->currentvowel = static_cast<int>(static_cast<Fl_Counter*>(o)->value());
            ui->refreshformantwindow();
            ui->formantgraph->redraw();
        },
        this);
    formantnumber = counter(65, 68, 55, 18, "Formant ", 0, FilterParams::kMaxFormants - 1);
    formantnumber->labelfont(FL_BOLD);
    formantnumber->callback(
        [](Fl_Widget* o, void* v) {
            FilterUI* ui = editorof(v);
            ui->currentformant = static_cast<int>(static_cast<Fl_Counter*>(o)->value());
            ui->refreshformantwindow();
            ui->formantgraph->redraw();
        },
        this);

    // The three dials sit in a group of their own so that refreshformantwindow() can enable or
    // disable them with one call.
    formantparsgroup = new Fl_Group(125, 52, 90, 50);
    formantparsgroup->box(FL_ENGRAVED_FRAME);
    formantfreqdial = knob(master, 131, 56, 24, 24, "freq", "Formant frequency");
    formantqdial = knob(master, 159, 56, 24, 24, "Q", "Formant's Q");
    formantampdial = knob(master, 187, 56, 24, 24, "amp", "Formant amplitude");
    formantfreqdial->callback(
        [](Fl_Widget* o, void* v) {
            FilterUI* ui = editorof(v);
            // The formant dials write their byte directly and do not pass through learnable(), so
            // they raise both the `changed` flag and the countdown themselves.
            ui->editedformant()->freq = byteof(static_cast<WidgetPDial*>(o)->value());
            ui->formantgraph->redraw();
            ui->pars->changed = 1;
            ui->pars->refresh_count = kCountdown;
        },
        this);
    formantqdial->callback(
        [](Fl_Widget* o, void* v) {
            FilterUI* ui = editorof(v);
            ui->editedformant()->q = byteof(static_cast<WidgetPDial*>(o)->value());
            ui->formantgraph->redraw();
            ui->pars->changed = 1;
            ui->pars->refresh_count = kCountdown;
        },
        this);
    formantampdial->callback(
        [](Fl_Widget* o, void* v) {
            FilterUI* ui = editorof(v);
            ui->editedformant()->amp = byteof(static_cast<WidgetPDial*>(o)->value());
            ui->formantgraph->redraw();
            ui->pars->changed = 1;
            ui->pars->refresh_count = kCountdown;
        },
        this);
    formantparsgroup->end();

    // Positions 0..6: seven, one fewer than the parameters hold.
    seqsize = counter(5, 122, 55, 18, "Seq.Size", 1, 7);
    seqsize->labelfont(FL_BOLD);
    seqsize->textfont(FL_BOLD);
    seqsize->textsize(11);
    seqsize->callback(
        [](Fl_Widget* o, void* v) {
            FilterUI* ui = editorof(v);
            ui->pars->sequence_size = byteof(static_cast<Fl_Counter*>(o)->value());
            ui->refreshformantwindow();
            ui->pars->changed = 1;
        },
        this);
    seqpos = counter(65, 122, 55, 18, "S.Pos.", 0, 6);
    seqpos->labelfont(FL_BOLD);
    seqpos->tooltip("Current position from the sequence");
    seqpos->callback(
        [](Fl_Widget* o, void* v) {
            FilterUI* ui = editorof(v);
            // Like the vowel and formant numbers, this is a position of the editor and not a
            // stored parameter. It decides which sequence entry the "Vowel" counter shows and
            // writes.
            ui->currentseqpos = static_cast<int>(static_cast<Fl_Counter*>(o)->value());
            ui->refreshformantwindow();
            ui->pars->changed = 1;
        },
        this);
    vowelid = counter(125, 122, 45, 18, "Vowel", 0, FilterParams::kVowels - 1);
    vowelid->labelfont(FL_BOLD);
    vowelid->callback(
        [](Fl_Widget* o, void* v) {
            FilterUI* ui = editorof(v);
            // currentseqpos stays within 0..6 through the limits of its counter. Positions at or
            // past the sequence size can still be selected, but refreshformantwindow() disables
            // this counter for them.
            ui->pars->sequence[ui->currentseqpos].vowel_id = byteof(static_cast<Fl_Counter*>(o)->value());
            ui->pars->changed = 1;
        },
        this);
    strchdial = knob(master, 183, 118, 25, 25, "Strch", "Sequence Stretch");
    strchdial->align(FL_ALIGN_TOP);
    strchdial->callback(
        [](Fl_Widget* o, void* v) {
            FilterUI* ui = editorof(v);
            ui->pars->sequence_stretch = byteof(static_cast<WidgetPDial*>(o)->value());
            ui->pars->changed = 1;
            ui->pars->refresh_count = kCountdown;
        },
        this);

    negateinput = new Fl_Check_Button(5, 146, 90, 16, "Neg.Input");
    negateinput->down_box(FL_DOWN_BOX);
    negateinput->labelsize(10);
    negateinput->tooltip("Negate the input from LFO/envelopes/etc.");
    negateinput->callback(
        [](Fl_Widget* o, void* v) {
            FilterUI* ui = editorof(v);
            ui->pars->sequence_reversed = static_cast<Fl_Check_Button*>(o)->value() ? 1 : 0;
            ui->pars->changed = 1;
        },
        this);
    closebutton = button(130, 146, 80, 16, "Close");
    closebutton->callback([](Fl_Widget*, void* v) { editorof(v)->formantwindow->hide(); }, this);

    centerfreqvo = readout(35, 166, 40, 16, "C.f.", 1, 10, 0.01, "Center Frequency (kHz)");
    // The callback works the value out from the parameters and ignores what the widget shows, so
    // do_callback() serves as the readout's refresh. A centre of 2500 Hz appears as 2.5.
    centerfreqvo->callback(
        [](Fl_Widget* o, void* v) {
            static_cast<Fl_Value_Output*>(o)->value(editorof(v)->pars->formantcenter() / 1000.0);
        },
        this);
    centerfreqslider = slider(80, 166, 130, 16);
    centerfreqslider->callback(
        [](Fl_Widget* o, void* v) {
            FilterUI* ui = editorof(v);
            // The byte has to be stored first: the readout's callback reads the parameters and not
            // the slider, so the other order would show the previous frequency.
            ui->pars->center_freq = byteof(static_cast<Fl_Slider*>(o)->value());
            ui->centerfreqvo->do_callback();
            ui->formantgraph->redraw();
            ui->pars->changed = 1;
            ui->pars->refresh_count = kCountdown;
        },
        this);
    octavesfreqvo = readout(35, 186, 40, 16, "Oct.", 1, 127, 1, "No. of octaves");
    octavesfreqvo->callback(
        [](Fl_Widget* o, void* v) {
            static_cast<Fl_Value_Output*>(o)->value(editorof(v)->pars->formantoctaves());
        },
        this);
    octavesfreqslider = slider(80, 186, 130, 16);
    octavesfreqslider->callback(
        [](Fl_Widget* o, void* v) {
            FilterUI* ui = editorof(v);
            ui->pars->octaves_freq = byteof(static_cast<Fl_Slider*>(o)->value());
            ui->octavesfreqvo->do_callback();
            ui->formantgraph->redraw();
            ui->pars->refresh_count = kCountdown;
        },
        this);

    formantgraph = new FormantFilterGraph(220, 5, 475, 195);
    // The graph is given the addresses of the two selection numbers and not their values. The
    // counter callbacks can therefore change the numbers and just ask for a redraw.
    formantgraph->init(pars, &currentvowel, &currentformant);

    formantwindow->end();
    // end() makes the window's parent current, and that is null here. Without putting the saved
    // group back, widgets the owner creates next would end up in no group.
    Fl_Group::current(outer);

    loadformantwindow();
}

// Loads the settings that do not depend on the selected vowel, formant or sequence position;
// refreshformantwindow() handles those that do. Setting value() on an FLTK widget does not run its
// callback, so nothing is written back. The two readouts are the exception: their callbacks are
// called on purpose, and they change just the display.
void FilterUI::loadformantwindow()
{
    numformants->value(pars->num_formants);
    frsldial->value(pars->formant_slowness);
    vwcldial->value(pars->vowel_clearness);
    seqsize->value(pars->sequence_size);
    negateinput->value(pars->sequence_reversed);
    strchdial->value(pars->sequence_stretch);
    centerfreqslider->value(pars->center_freq);
    octavesfreqslider->value(pars->octaves_freq);
    centerfreqvo->do_callback();
    octavesfreqvo->do_callback();
}

void FilterUI::refreshformantwindow()
{
    const FilterParams::Formant* formant = editedformant();
    formantfreqdial->value(formant->freq);
    formantqdial->value(formant->q);
    formantampdial->value(formant->amp);
    // Formant numbers start at 0, so a count of 3 makes 0, 1 and 2 editable, while 3 and above
    // show their stored values greyed out. The sequence position follows the same rule against the
    // sequence size.
    if (currentformant < pars->num_formants)
        formantparsgroup->activate();
    else
        formantparsgroup->deactivate();
    if (currentseqpos < pars->sequence_size)
        vowelid->activate();
    else
        vowelid->deactivate();
    vowelid->value(pars->sequence[currentseqpos].vowel_id);
}

void FilterUI::setcategory(int c)
{
    // The comparison needs the old category, so the new one is stored after this block. Type
    // indices do not carry over between categories: analog "PkF2" is 6, while the state variable
    // list ends at 3. Both choices are therefore set to 0, and running their callbacks puts 0 into
    // `type` and sets `changed`.
    if (c != pars->category) {
        pars->gain = 64;
        gaindial->value(64);
        analogfiltertypechoice->value(0);
        analogfiltertypechoice->do_callback();
        svfiltertypechoice->value(0);
        svfiltertypechoice->do_callback();
    }
    pars->category = byteof(c);
    refresh();
}

void FilterUI::refresh()
{
    // A paste or a learned change replaces more than the panel shows: the
    // formant window's own controls and the owner's velocity bytes would
    // otherwise keep the old values, and the next touch would write them
    // back.
    loadformantwindow();
    if (velsnsamp)
        vsnsadial->value(*velsnsamp);
    if (velsns)
        vsnsdial->value(*velsns);
    refreshformantwindow();
    formantgraph->redraw();

    // The type goes to the list that matches the category, since the same number names different
    // filters in the two lists. The formant category has no type list, so neither choice is
    // touched.
    if (pars->category == 0)
        analogfiltertypechoice->value(pars->type);
    else if (pars->category == 2)
        svfiltertypechoice->value(pars->type);

    categorychoice->value(pars->category);
    cfreqdial->value(pars->freq);
    qdial->value(pars->q);
    freqtrdial->value(pars->freq_track);
    gaindial->value(pars->gain);
    stcounter->value(pars->stages);

    // The Edit button and the type choices share one place, so each branch sets the visibility of
    // all three. Leaving the formant category also closes the formant window, whose settings do
    // not belong to the other categories.
    switch (pars->category) {
    case 1:
        analogfiltertypechoice->hide();
        svfiltertypechoice->hide();
        editbutton->show();
        cfreqdial->label(kFreqLabelFormant);
        break;
    case 2:
        svfiltertypechoice->show();
        analogfiltertypechoice->hide();
        editbutton->hide();
        formantwindow->hide();
        cfreqdial->label(kFreqLabelAnalog);
        break;
    default:
        analogfiltertypechoice->show();
        svfiltertypechoice->hide();
        editbutton->hide();
        formantwindow->hide();
        cfreqdial->label(kFreqLabelAnalog);
        break;
    }
    filterparamsframe->redraw();
}

// To be called after init(), since it adjusts widgets that are created there. It changes how the
// controls respond and leaves the stored parameters alone.
void FilterUI::usefordynamicfilter()
{
    freqtrdial->deactivate();
    for (WidgetPDial* k :
         {gaindial, formantfreqdial, formantqdial, formantampdial, strchdial, frsldial, vwcldial})
        k->when(0);
    // The two sliders now report when the mouse button is released, so a drag stores its final
    // value once instead of a value for each step on the way.
    centerfreqslider->when(FL_WHEN_RELEASE);
    octavesfreqslider->when(FL_WHEN_RELEASE);
}
