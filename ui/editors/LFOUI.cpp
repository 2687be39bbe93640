/*
 * Builds the editor panel of one LFOParams and ties its controls to the fields. init binds the
 * learn table, sets pars and builds the widgets, in that order, because the building code already
 * reads pars. The continuous knobs go through `binding`, which gets a learn record along with the
 * value, while the check box and the shape menu write their bytes directly. refresh runs the other
 * way, from the fields to the widgets. The record of every knob starts from the LFO's
 * learn_location, so that pointer must be valid whenever a knob moves.
 */
#include "ui/editors/LFOUI.h"

#include "engine/parameters/LFOParams.h"
#include "ui/WidgetPDial.h"

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Menu_Item.H>

namespace {

constexpr int kPanelWidth = 230;
constexpr int kPanelHeight = 70;
constexpr int kKnobSize = 30;
constexpr int kSmallKnobSize = 20;
constexpr int kLabelSize = 10;

// The shapes in the order of lfo_type.
Fl_Menu_Item lfotypes[] = {
    {"SINE", 0, nullptr, nullptr, 0, FL_NORMAL_LABEL, FL_HELVETICA_BOLD, 10, 0},
    {"TRI", 0, nullptr, nullptr, 0, FL_NORMAL_LABEL, FL_HELVETICA_BOLD, 10, 0},
    {"SQR", 0, nullptr, nullptr, 0, FL_NORMAL_LABEL, FL_HELVETICA_BOLD, 10, 0},
    {"R.up", 0, nullptr, nullptr, 0, FL_NORMAL_LABEL, FL_HELVETICA_BOLD, 10, 0},
    {"R.dn", 0, nullptr, nullptr, 0, FL_NORMAL_LABEL, FL_HELVETICA_BOLD, 10, 0},
    {"E1dn", 0, nullptr, nullptr, 0, FL_NORMAL_LABEL, FL_HELVETICA_BOLD, 10, 0},
    {"E2dn", 0, nullptr, nullptr, 0, FL_NORMAL_LABEL, FL_HELVETICA_BOLD, 10, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
};

// FLTK hands callbacks a plain void*. The pointer must have been registered as an LFOUI*, because
// a cast from void* makes no adjustment for base classes.
LFOUI* editorof(void* data)
{
    return static_cast<LFOUI*>(data);
}

} // namespace

LFOUI::LFOUI(int x, int y, int w, int h, const char* label) : Fl_Group(x, y, w, h, label) {}

LFOUI::~LFOUI()
{
    // The LFO may go right after its editor; an open copy window must not
    // keep it.
    if (presets_ui)
        presets_ui->forget(pars);
    // The panel exists only once init has run, so an editor destroyed before that has nothing to
    // hide here.
    if (lfoparamswindow)
        lfoparamswindow->hide();
    hide();
}

// Builds the learn table entry for one control: a copy of the LFO's location narrowed to `code`,
// named after the location with a suffix made from `word`. The LFO's own record stays unchanged.
MidiLearnParam LFOUI::record(int code, const char* word) const
{
    const MidiLearnParam& location = *pars->learn_location;
    MidiLearnParam item = MidiLearnParam::controlitem(location, code);
    item.setname(location.strName.c_str());
    item.appendname(item.suffix(word));
    item.minval = 0.0f;
    // The frequency field is a real 0..1, while the other knobs edit bytes 0..127, so the record's
    // range follows the field.
    item.maxval = code == LFOCode::Freq ? 1.0f : 127.0f;
    return item;
}

// Shared by all the byte knobs; the Knob says which field, code and name apply. The lambda sets
// refresh_count only for knobs marked `restarts`, which leaves out the start phase.
void LFOUI::bytemoved(Knob& knob)
{
    binding.setbyte(record(knob.code, knob.word), knob.dial->value(), pars->*knob.field, [&] {
        if (knob.restarts)
            pars->refresh_count.store(kRefreshBlocks, std::memory_order_relaxed);
    });
}

void LFOUI::freqmoved()
{
    // The frequency is real 0..1; the table and the learn record see it on
    // the 0..127 scale of every other control.
    const double value = freq->value();
    // A dial at 0.5 is passed on as 63.5, yet the first lambda stores the unscaled 0.5 in
    // pars->freq. The second lambda sets the refresh counter, as the restarting byte knobs do.
    binding.set(
        record(LFOCode::Freq, "Freq"), value * 127.0, [&] { pars->freq = static_cast<float>(value); },
        [&] { pars->refresh_count.store(kRefreshBlocks, std::memory_order_relaxed); });
}

// kx and ky are offsets from the editor's corner, since FLTK child coordinates are relative to the
// window and not to the group. The new dial joins the group that is current, so this must run
// between that group's construction and its end().
WidgetPDial* LFOUI::makeknob(int kx, int ky, int size, const char* label, const char* tooltip)
{
    auto* dial = new WidgetPDial(master, x() + kx, y() + ky, size, size, label);
    dial->labelsize(kLabelSize);
    dial->align(FL_ALIGN_BOTTOM);
    dial->bounds(0, 127);
    dial->step(1);
    dial->when(FL_WHEN_CHANGED);
    dial->settooltip(tooltip);
    return dial;
}

void LFOUI::makewindow()
{
    lfoparamswindow = new Fl_Group(x(), y(), kPanelWidth, kPanelHeight);
    lfoparamswindow->user_data(this);
    lfoframe = new Fl_Group(x(), y(), kPanelWidth, kPanelHeight, "LFO");
    lfoframe->box(FL_UP_FRAME);
    lfoframe->labelfont(FL_HELVETICA_BOLD);
    lfoframe->labelsize(11);
    lfoframe->align(FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_LEFT);

    freq = makeknob(5, 20, kKnobSize, "Freq.", "LFO Frequency");
    // Replaces the 0..127 whole-number range that makeknob sets, which would leave a 0..1 value
    // only its two ends.
    freq->bounds(0, 1);
    freq->step(0.00001);
    freq->value(pars->freq);
    freq->callback([](Fl_Widget*, void* e) { editorof(e)->freqmoved(); }, this);

    // One row per byte knob. `dial` points at the editor's member that receives the widget, so
    // refresh can later reach it by name.
    struct Spec {
        WidgetPDial** dial;
        int kx, ky, size;
        const char* label;
        const char* tooltip;
        unsigned char LFOParams::*field;
        int code;
        const char* word;
        bool restarts;
    };
    // "C." and "Type" stand under the small knobs.
    const Spec specs[] = {
        {&intensity, 36, 20, kKnobSize, "Depth", "LFO Amount", &LFOParams::intensity, LFOCode::Depth, "Depth",
         true},
        {&startphase, 67, 20, kKnobSize, "Start", "LFO Startphase (leftmost is Random)",
         &LFOParams::start_phase, LFOCode::Start, "Start", false},
        {&delay, 98, 20, kKnobSize, "Delay", "LFO delay", &LFOParams::delay, LFOCode::Delay, "Delay", true},
        {&stretch, 136, 17, kSmallKnobSize, "Str.", "LFO stretch", &LFOParams::stretch, LFOCode::Str, "Str",
         true},
        {&randomness, 168, 17, kSmallKnobSize, "A.R.", "LFO Amplitude Randomness",
         &LFOParams::randomness_amplitude, LFOCode::A_Rand, "A_Rand", true},
        {&freqrand, 200, 17, kSmallKnobSize, "F.R.", "LFO Frequency Randomness",
         &LFOParams::randomness_frequency, LFOCode::F_Rand, "F_Rand", true},
    };
    for (const Spec& s : specs) {
        WidgetPDial* dial = makeknob(s.kx, s.ky, s.size, s.label, s.tooltip);
        dial->value(pars->*s.field);
        // The callback keeps a raw pointer to its Knob. Holding each one by unique_ptr keeps that
        // address valid when the vector grows.
        knobs.push_back(std::make_unique<Knob>(Knob{this, dial, s.field, s.code, s.word, s.restarts}));
        Knob* knob = knobs.back().get();
        dial->callback(
            [](Fl_Widget*, void* k) {
                Knob* moved = static_cast<Knob*>(k);
                moved->editor->bytemoved(*moved);
            },
            knob);
        *s.dial = dial;
    }

    continous = new Fl_Check_Button(x() + 128, y() + 51, 25, 15, "C.");
    continous->labelsize(kLabelSize);
    continous->down_box(FL_DOWN_BOX);
    continous->tooltip("Continous LFO");
    continous->value(pars->continous);
    continous->callback(
        [](Fl_Widget*, void* e) {
            LFOUI* editor = editorof(e);
            // Stored as exactly 0 or 1. This write neither passes through the learn binding nor
            // touches refresh_count.
            editor->pars->continous = editor->continous->value() ? 1 : 0;
        },
        this);

    lfotype = new Fl_Choice(x() + 181, y() + 51, 47, 15, "Type");
    lfotype->labelsize(kLabelSize);
    lfotype->textfont(FL_HELVETICA_BOLD);
    lfotype->textsize(10);
    lfotype->down_box(FL_BORDER_BOX);
    lfotype->tooltip("LFO function");
    lfotype->menu(lfotypes);
    // The menu has seven shapes, 0 to 6. A stored 9 shows as item 0, and the field keeps its 9
    // until the user picks a shape.
    lfotype->value(pars->lfo_type < 7 ? pars->lfo_type : 0);
    lfotype->callback(
        [](Fl_Widget*, void* e) {
            LFOUI* editor = editorof(e);
            editor->pars->lfo_type = static_cast<unsigned char>(editor->lfotype->value());
        },
        this);

    auto* c = new Fl_Button(x() + kPanelWidth - 37, y() + 4, 15, 15, "C");
    c->labelfont(FL_HELVETICA_BOLD);
    c->labelsize(10);
    c->callback(
        [](Fl_Widget*, void* e) {
            if (presets_ui)
                presets_ui->copy(editorof(e)->pars);
        },
        this);
    auto* p = new Fl_Button(x() + kPanelWidth - 20, y() + 4, 15, 15, "P");
    p->labelfont(FL_HELVETICA_BOLD);
    p->labelsize(10);
    p->callback(
        [](Fl_Widget*, void* e) {
            if (presets_ui)
                presets_ui->paste(editorof(e)->pars, editorof(e));
        },
        this);

    lfoframe->end();
    lfoparamswindow->end();
}

// Expects a non-null `lfo`, since makewindow reads its fields without a check.
void LFOUI::init(LFOParams* lfo, Master* mastersynth)
{
    master = mastersynth;
    binding.bind(master);
    learnmode = binding.learnmode;
    midilearn = binding.midilearn;
    pars = lfo;
    // Makes this editor the current group so that the panel becomes its child, and is deleted with
    // it; end() then hands the current group back to the parent.
    begin();
    makewindow();
    end();
    refresh();
    // The panel is laid out at 230x70 and then stretched to the size the owner gave. FLTK scales
    // the children along with it, so this must come after they exist.
    lfoparamswindow->resize(x(), y(), w(), h());
    lfoframe->copy_label(label() ? label() : "");
    // The frame shows the label; drawn above the editor too it would cover
    // the owner's controls there.
    labeltype(FL_NO_LABEL);
}

// Reloads every control from the LFO. Setting a value from code runs no FLTK callback, so nothing
// is written back. Before init there is no LFO and there are no widgets, and the null check covers
// both.
void LFOUI::refresh()
{
    if (!pars)
        return;
    freq->value(pars->freq);
    intensity->value(pars->intensity);
    startphase->value(pars->start_phase);
    delay->value(pars->delay);
    continous->value(pars->continous);
    stretch->value(pars->stretch);
    randomness->value(pars->randomness_amplitude);
    freqrand->value(pars->randomness_frequency);
    // Shapes past the list play as a sine.
    lfotype->value(pars->lfo_type < 7 ? pars->lfo_type : 0);
}
