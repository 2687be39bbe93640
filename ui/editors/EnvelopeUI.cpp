/*
 * Edits one envelope through widgets that are built once and then shown or hidden. init makes four
 * form panels from tables of knobs and checks, a free panel in the same rectangle and a separate
 * window with the point tools, and ends in refresh, which copies the envelope into the controls
 * and picks the one visible panel. From then on callbacks write single bytes into the envelope,
 * the form panel knobs by way of knobmoved and the learn binding. reinit flips free mode and calls
 * refresh again, while addpoint and deletepoint shift the point arrays and correct the sustain
 * index.
 */
#include "ui/editors/EnvelopeUI.h"

#include "engine/core/Master.h"
#include "engine/parameters/EnvelopeParams.h"
#include "ui/WidgetPDial.h"
#include "ui/editors/EnvelopeFreeEdit.h"
#include "ui/toolkit/OnTopWindow.h"

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Light_Button.H>
#include <FL/fl_ask.H>

#include <algorithm>

namespace {

constexpr int kPanelHeight = 70;
// The widths leave room for what makepanel lays out. In the amplitude panel four knobs take up 5 +
// 4 * 32 = 133 pixels, the stretch knob runs from 136 to 161 and the check boxes from 166 to 204,
// just inside 205.
constexpr int kAdsrWidth = 205;
constexpr int kAsrWidth = 210;
constexpr int kFilterWidth = 275;
constexpr int kBandwidthWidth = 210;
constexpr int kFreeWidth = 205;
constexpr int kWindowWidth = 575;
constexpr int kWindowHeight = 180;
// Form-panel knobs: a row under the title, labels below.
constexpr int kKnobSize = 30;
constexpr int kKnobPitch = 32;
constexpr int kStretchSize = 25;
constexpr int kRowY = 20;
constexpr int kLabelSize = 10;

constexpr const char* kAmplitudeTitle = "Amplitude Envelope";
constexpr const char* kEnvelopeWindowTip = "Envelope window";
constexpr const char* kStretchTip = "Envelope stretch (on lower notes makes the envelope longer)";
constexpr const char* kForcedRelaseTip = "Forced Relase";
constexpr const char* kForcedReleaseTip = "Forced release";

// The question goes through "%s" so that a percent sign in it is printed and not read as a format.
// The null third button leaves two, and fl_choice returns 0 for the first, also when the dialog is
// cancelled with Escape, so cancelling counts as "No".
int toolkitchoice(const char* question, const char* no, const char* yes)
{
    return fl_choice("%s", no, yes, nullptr, question);
}

EnvelopeUI::Choice currentchoice = toolkitchoice;

// Turns a member function into a plain FLTK callback. The user data must have been passed as an
// EnvelopeUI pointer: the class has two bases, and a pointer to the second would come back from
// void* at the wrong address.
template <void (EnvelopeUI::*action)()> void act(Fl_Widget*, void* editor)
{
    (static_cast<EnvelopeUI*>(editor)->*action)();
}

} // namespace

// One row of a panel's knob table. The field is a pointer to member, so the table needs no
// envelope until makepanel and the callbacks apply it to env. The code belongs to its own panel:
// attack time is 1 in the amplitude form but 2 in the others.
struct EnvelopeUI::KnobSpec {
    const char* label;
    const char* tooltip;
    unsigned char EnvelopeParams::*field;
    int code;
    const char* word;
};

struct EnvelopeUI::CheckSpec {
    const char* label;
    const char* tooltip;
    unsigned char EnvelopeParams::*field;
};

// Read only while makepanel runs, so init can pass temporaries. The strings must last longer: FLTK
// keeps the pointer given to label(), so they have to live as long as the widgets.
struct EnvelopeUI::PanelSpec {
    int width;
    const char* title;
    const char* etooltip;        // null: the "E" button has none
    std::vector<KnobSpec> knobs; // the last one is the smaller stretch knob
    std::vector<CheckSpec> checks;
};

EnvelopeUI::Choice EnvelopeUI::setchoice(Choice choice)
{
    Choice old = currentchoice;
    currentchoice = choice ? choice : toolkitchoice;
    return old;
}

EnvelopeUI::EnvelopeUI(int x, int y, int w, int h, const char* label) : Fl_Group(x, y, w, h, label) {}

EnvelopeUI::~EnvelopeUI()
{
    // The envelope may go right after its editor; an open copy window must
    // not keep it.
    if (presets_ui)
        presets_ui->forget(env);
    if (currentpanel)
        currentpanel->hide();
    hide();
    // The window is no child of this group, so Fl_Group's destructor would not free it. Deleting
    // it also deletes the large point editor and the tools inside it. It is null when init never
    // ran.
    if (freemodewindow) {
        freemodewindow->hide();
        delete freemodewindow;
    }
}

// Returns with both groups still open and the inner one current, so the caller's next widgets land
// in the frame; the caller must then end the frame and the outer group, in that order. The frame
// is the outer group's first child, which makepanel, makefreepanel and init count on when they
// take child(0).
Fl_Group* EnvelopeUI::makeframe(int width, const char* title, const char* etooltip)
{
    auto* outer = new Fl_Group(x(), y(), width, kPanelHeight);
    outer->user_data(this);
    auto* frame = new Fl_Group(x(), y(), width, kPanelHeight, title);
    frame->box(FL_UP_FRAME);
    frame->labelfont(FL_HELVETICA_BOLD);
    frame->labelsize(11);
    frame->align(FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_LEFT);

    const int right = x() + width;
    auto* e = new Fl_Button(right - 55, y() + 4, 15, 15, "E");
    e->labelfont(FL_HELVETICA_BOLD);
    e->labelsize(10);
    e->tooltip(etooltip);
    e->callback(act<&EnvelopeUI::showfreewindow>, this);
    auto* c = new Fl_Button(right - 37, y() + 4, 15, 15, "C");
    c->labelfont(FL_HELVETICA_BOLD);
    c->labelsize(10);
    c->callback(act<&EnvelopeUI::copy>, this);
    auto* p = new Fl_Button(right - 20, y() + 4, 15, 15, "P");
    p->labelfont(FL_HELVETICA_BOLD);
    p->labelsize(10);
    p->callback(act<&EnvelopeUI::paste>, this);
    return outer;
}

// Lays the knobs out from left to right, then stacks the check boxes beside the last one. env must
// be set and this editor must be the current group, or the panel would get another parent.
EnvelopeUI::Panel EnvelopeUI::makepanel(const PanelSpec& spec)
{
    Panel panel;
    panel.group = makeframe(spec.width, spec.title, spec.etooltip);
    const int count = static_cast<int>(spec.knobs.size());
    int kx = x() + 5;
    for (int i = 0; i < count; ++i) {
        const KnobSpec& ks = spec.knobs[i];
        const bool stretch = i == count - 1;
        const int size = stretch ? kStretchSize : kKnobSize;
        if (stretch)
            kx += 3;
        auto* dial = new WidgetPDial(master, kx, y() + kRowY + (kKnobSize - size) / 2, size, size, ks.label);
        // "Stretch" is wider than its small knob: two sizes down keep it
        // apart from its neighbour's caption and from the check boxes.
        dial->labelsize(stretch ? kLabelSize - 2 : kLabelSize);
        dial->align(FL_ALIGN_BOTTOM);
        dial->bounds(0, 127);
        dial->step(1);
        dial->when(FL_WHEN_CHANGED);
        dial->settooltip(ks.tooltip);
        dial->value(env->*ks.field);
        // The editor owns the record and the panel only borrows it. Each one is allocated by
        // itself because the callback keeps its address, which would dangle if the vector held the
        // records directly and grew. The last argument turns the graph redraw off for the stretch
        // knob.
        knobs.push_back(std::make_unique<Knob>(Knob{this, dial, ks.field, ks.code, ks.word, !stretch}));
        Knob* knob = knobs.back().get();
        dial->callback(
            [](Fl_Widget*, void* k) {
                Knob* moved = static_cast<Knob*>(k);
                moved->editor->knobmoved(*moved);
            },
            knob);
        panel.knobs.push_back(knob);
        kx += stretch ? kStretchSize : kKnobPitch;
    }
    const int cx = kx + 5;
    int cy = y() + 25;
    for (const CheckSpec& cs : spec.checks) {
        auto* button = new Fl_Check_Button(cx, cy, 38, 15, cs.label);
        button->labelsize(kLabelSize);
        button->down_box(FL_DOWN_BOX);
        button->tooltip(cs.tooltip);
        button->value(env->*cs.field);
        checks.push_back(std::make_unique<Check>(Check{this, button, cs.field}));
        Check* check = checks.back().get();
        button->callback(
            [](Fl_Widget*, void* c) {
                Check* toggled = static_cast<Check*>(c);
                toggled->editor->env->*toggled->field = toggled->button->value() ? 1 : 0;
            },
            check);
        panel.checks.push_back(check);
        cy += 20;
    }
    // end() makes the parent current, so the frame has to be closed first. The other way round the
    // outer group would be current afterwards and the next panel would be built inside this one.
    panel.group->child(0)->as_group()->end();
    panel.group->end();
    return panel;
}

void EnvelopeUI::makefreepanel()
{
    freepanel = makeframe(kFreeWidth, kAmplitudeTitle, kEnvelopeWindowTip);
    Fl_Group* frame = freepanel->child(0)->as_group();
    freeeditsmall = new EnvelopeFreeEdit(x() + 5, y() + 20, 195, 45);
    freeeditsmall->box(FL_FLAT_BOX);
    freeeditsmall->env = env;
    frame->end();
    freepanel->end();
}

void EnvelopeUI::makefreemodewindow()
{
    // A window of its own, never a child of the editor being built.
    Fl_Group* building = Fl_Group::current();
    freemodewindow = new OnTopWindow(kWindowWidth, kWindowHeight);
    freemodewindow->copy_label(label() ? label() : "");

    freeedit = new EnvelopeFreeEdit(5, 5, 565, 145);
    freeedit->box(FL_FLAT_BOX);
    freeedit->env = env;

    const int row = 155;
    freemodebutton = new Fl_Light_Button(5, row, 80, 20, "FreeMode");
    freemodebutton->labelsize(11);
    freemodebutton->tooltip("Enable or disable the freemode");
    freemodebutton->callback(
        [](Fl_Widget*, void* e) {
            // reinit goes by env->free_mode and not by the state the click has just given the
            // button. The selection is dropped whatever the answer was.
            auto* editor = static_cast<EnvelopeUI*>(e);
            editor->reinit();
            editor->freeedit->selectedpoint = -1;
            editor->freeedit->redraw();
        },
        this);

    addpointbutton = new Fl_Button(90, row, 70, 20, "Add point");
    addpointbutton->labelsize(11);
    addpointbutton->callback(act<&EnvelopeUI::addpoint>, this);
    deletepointbutton = new Fl_Button(165, row, 80, 20, "Delete point");
    deletepointbutton->labelsize(11);
    deletepointbutton->callback(act<&EnvelopeUI::deletepoint>, this);

    sustcounter = new Fl_Counter(282, row, 50, 20, "Sust");
    sustcounter->type(FL_SIMPLE_COUNTER);
    sustcounter->labelsize(11);
    sustcounter->align(FL_ALIGN_LEFT);
    sustcounter->bounds(0, 127);
    sustcounter->step(1);
    sustcounter->tooltip("Sustain (0 is disabled)");
    sustcounter->callback(
        [](Fl_Widget*, void* e) {
            auto* editor = static_cast<EnvelopeUI*>(e);
            editor->env->env_sustain = LearnBinding::tobyte(editor->sustcounter->value());
            editor->freeedit->redraw();
            editor->freepanel->redraw();
        },
        this);
    showsustain();

    envstretchdial = new WidgetPDial(master, 362, row, 20, 20, "Str.");
    envstretchdial->labelsize(11);
    envstretchdial->align(FL_ALIGN_LEFT);
    envstretchdial->bounds(0, 127);
    envstretchdial->step(1);
    envstretchdial->when(FL_WHEN_CHANGED);
    envstretchdial->settooltip("Envelope stretch (on lower notes make the envelope longer)");
    envstretchdial->value(env->env_stretch);
    envstretchdial->callback(
        [](Fl_Widget*, void* e) {
            auto* editor = static_cast<EnvelopeUI*>(e);
            editor->env->env_stretch = LearnBinding::tobyte(editor->envstretchdial->value());
        },
        this);

    linearenvelopecheck = new Fl_Check_Button(390, row + 2, 30, 15, "L");
    linearenvelopecheck->labelsize(11);
    linearenvelopecheck->down_box(FL_DOWN_BOX);
    linearenvelopecheck->tooltip("Linear Envelope");
    linearenvelopecheck->value(env->linear_envelope);
    linearenvelopecheck->callback(
        [](Fl_Widget*, void* e) {
            auto* editor = static_cast<EnvelopeUI*>(e);
            editor->env->linear_envelope = editor->linearenvelopecheck->value() ? 1 : 0;
        },
        this);

    forcedreleasecheck = new Fl_Check_Button(422, row + 2, 45, 15, "frcR");
    forcedreleasecheck->labelsize(11);
    forcedreleasecheck->down_box(FL_DOWN_BOX);
    forcedreleasecheck->tooltip(kForcedRelaseTip);
    forcedreleasecheck->value(env->forced_release);
    forcedreleasecheck->callback(
        [](Fl_Widget*, void* e) {
            auto* editor = static_cast<EnvelopeUI*>(e);
            editor->env->forced_release = editor->forcedreleasecheck->value() ? 1 : 0;
        },
        this);

    auto* c = new Fl_Button(472, row, 20, 20, "C");
    c->labelfont(FL_HELVETICA_BOLD);
    c->labelsize(11);
    c->callback(act<&EnvelopeUI::copy>, this);
    auto* p = new Fl_Button(494, row, 20, 20, "P");
    p->labelfont(FL_HELVETICA_BOLD);
    p->labelsize(11);
    p->callback(act<&EnvelopeUI::paste>, this);
    auto* close = new Fl_Button(520, row, 50, 20, "Close");
    close->labelsize(11);
    close->callback([](Fl_Widget*, void* e) { static_cast<EnvelopeUI*>(e)->freemodewindow->hide(); }, this);

    freemodewindow->end();
    // New widgets are visible, so those that belong to free mode are hidden here. refresh does not
    // touch the two point buttons and never shows the forced release box, so their first state has
    // to be set at this place.
    if (!env->free_mode) {
        addpointbutton->hide();
        deletepointbutton->hide();
        sustcounter->hide();
        envstretchdial->hide();
        forcedreleasecheck->hide();
    }
    if (!env->free_mode || env->envelope_kind > 2)
        linearenvelopecheck->hide();
    // Ending the window leaves no group current, as it has no parent. Without this line the
    // widgets the owner makes next would have no parent either.
    Fl_Group::current(building);
}

// Until this has run, refresh does nothing. The order matters: makepanel needs master and env, the
// panels and the window must exist before refresh loads them, and end() has to come before the
// owner goes on adding its own widgets.
void EnvelopeUI::init(EnvelopeParams* envelope, Master* mastersynth)
{
    master = mastersynth;
    binding.bind(master);
    learnmode = binding.learnmode;
    midilearn = binding.midilearn;
    env = envelope;
    begin();

    const KnobSpec stretch5{"Stretch", kStretchTip, &EnvelopeParams::env_stretch, 5, "Str"};
    // The frequency and bandwidth forms share their controls and codes.
    const std::vector<KnobSpec> asrknobs{
        {"A.val", "Starting value", &EnvelopeParams::A_val, 1, "A_val"},
        {"A.dt", "Attack time", &EnvelopeParams::A_dt, 2, "A_dt"},
        {"R.dt", "Release time", &EnvelopeParams::R_dt, 4, "R_dt"},
        {"R.val", "Release value", &EnvelopeParams::R_val, 3, "R_val"},
        stretch5,
    };
    const std::vector<CheckSpec> asrchecks{{"frcR", kForcedReleaseTip, &EnvelopeParams::forced_release}};

    // The codes do not follow the knobs' places: S.val stands third with code 4 and R.dt fourth
    // with code 3. They go into the learn records, so a code must stay with its control when the
    // layout changes.
    amplitude = makepanel({kAdsrWidth,
                           kAmplitudeTitle,
                           kEnvelopeWindowTip,
                           {
                               {"A.dt", "Attack time", &EnvelopeParams::A_dt, 1, "A_dt"},
                               {"D.dt", "Decay time", &EnvelopeParams::D_dt, 2, "D_dt"},
                               {"S.val", "Sustain value", &EnvelopeParams::S_val, 4, "S_val"},
                               {"R.dt", "Release time", &EnvelopeParams::R_dt, 3, "R_dt"},
                               stretch5,
                           },
                           {
                               {"frcR", kForcedRelaseTip, &EnvelopeParams::forced_release},
                               {"L", "The evelope is linear", &EnvelopeParams::linear_envelope},
                           }});
    adsrpanel = amplitude.group;
    frequency = makepanel({kAsrWidth, "Frequency Envelope", kEnvelopeWindowTip, asrknobs, asrchecks});
    asrpanel = frequency.group;
    filter = makepanel({kFilterWidth,
                        "Filter Envelope",
                        nullptr,
                        {
                            {"A.val", "Starting value", &EnvelopeParams::A_val, 1, "A_val"},
                            {"A.dt", "Attack time", &EnvelopeParams::A_dt, 2, "A_dt"},
                            {"D.val", "decay value", &EnvelopeParams::D_val, 3, "D_val"},
                            {"D.dt", "decay time", &EnvelopeParams::D_dt, 4, "D_dt"},
                            {"R.dt", "Release time", &EnvelopeParams::R_dt, 5, "R_dt"},
                            {"R.val", "Release value", &EnvelopeParams::R_val, 6, "R_val"},
                            {"Stretch", kStretchTip, &EnvelopeParams::env_stretch, 7, "Str"},
                        },
                        {{"frcR", kForcedRelaseTip, &EnvelopeParams::forced_release}}});
    filterpanel = filter.group;
    bandwidth = makepanel({kBandwidthWidth, "BandWidth Envelope", nullptr, asrknobs, asrchecks});
    bandwidthpanel = bandwidth.group;
    makefreepanel();
    end();

    makefreemodewindow();
    currentpanel = nullptr;

    Fl_Widget* freeframe = freepanel->child(0);
    switch (env->envelope_kind) {
    case 3:
        freeframe->label("Frequency Envelope");
        break;
    case 4:
        freeframe->label("Filter Envelope");
        break;
    case 5:
        freeframe->label("Bandwidth Envelope");
        break;
    default:
        break;
    }
    // The label titles the free-mode window; drawn above the editor it would
    // cover the owner's controls there.
    labeltype(FL_NO_LABEL);
    freeedit->partner = freeeditsmall;
    freeeditsmall->partner = freeedit;
    refresh();
}

// Builds the learn record for this control from the envelope's location and the knob's code, then
// hands the binding the new value and the field together. learn_location is dereferenced here, so
// it must be set before a knob can move.
void EnvelopeUI::knobmoved(Knob& knob)
{
    const MidiLearnParam& location = *env->learn_location;
    MidiLearnParam record = MidiLearnParam::controlitem(location, knob.code);
    // The panel's own suffix word names the control, whatever group the
    // descriptor holds.
    record.setname(location.strName.c_str());
    record.appendname(record.suffix(knob.word));
    record.minval = 0.0f;
    record.maxval = 127.0f;
    binding.setbyte(record, knob.dial->value(), env->*knob.field, [&] {
        if (knob.redrawsgraph)
            freeedit->redraw();
    });
}

EnvelopeUI::Panel* EnvelopeUI::formpanel()
{
    switch (env->envelope_kind) {
    case 3:
        return &frequency;
    case 4:
        return &filter;
    case 5:
        return &bandwidth;
    default:
        return &amplitude;
    }
}

void EnvelopeUI::loadpanel(const Panel& panel)
{
    for (Knob* knob : panel.knobs)
        knob->dial->value(env->*knob->field);
    for (Check* check : panel.checks)
        check->button->value(env->*check->field);
}

// The last point cannot be the sustain point: with 5 points, numbered 0 to 4, the maximum is 3. It
// has to be called after each change of the point count so that the counter's range follows.
void EnvelopeUI::showsustain()
{
    sustcounter->value(env->env_sustain);
    // A file may hold a single point: a maximum below the minimum would turn
    // the range round and let the counter step to -1, stored as 255.
    sustcounter->maximum(std::max(0, env->env_points - 2));
}

void EnvelopeUI::refresh()
{
    if (!env)
        return;
    const bool freemode = env->free_mode != 0;
    freemodebutton->value(freemode);

    showsustain();
    freemode ? sustcounter->show() : sustcounter->hide();

    envstretchdial->value(env->env_stretch);
    freemode ? envstretchdial->show() : envstretchdial->hide();

    linearenvelopecheck->value(env->linear_envelope);
    if (freemode && env->envelope_kind <= 2)
        linearenvelopecheck->show();
    else
        linearenvelopecheck->hide();

    // Only the free-mode switch and the window's construction show it.
    forcedreleasecheck->value(env->forced_release);
    if (!freemode)
        forcedreleasecheck->hide();

    freeedit->redraw();
    // Only the form panel about to be shown is loaded. The others may keep old values, as they
    // stay hidden until a refresh picks and loads them.
    if (freemode)
        freepanel->redraw();
    else
        loadpanel(*formpanel());

    for (Fl_Group* panel : {adsrpanel, asrpanel, filterpanel, bandwidthpanel, freepanel})
        panel->hide();
    currentpanel = freemode ? freepanel : formpanel()->group;
    // A panel is built at its own fixed width; resizing it to this group's rectangle makes it fill
    // the space the owner gave.
    currentpanel->resize(x(), y(), w(), h());
    currentpanel->show();
}

void EnvelopeUI::reinit()
{
    if (env->free_mode) {
        // The dialog runs the event loop, so other work can happen before it returns. The counter
        // is read before and after; a difference means env may be gone, so the method leaves
        // without touching it. With no master there is nothing to compare.
        const unsigned state = master ? master->statechanges.load(std::memory_order_acquire) : 0;
        const int answer = currentchoice(kDisableQuestion, "No", "Yes");
        // A host load during the question may have deleted the envelope.
        if (master && master->statechanges.load(std::memory_order_acquire) != state)
            return;
        // The click has already changed the light; after "No" it has to show that free mode is
        // still on.
        freemodebutton->value(env->free_mode);
        if (answer == 0)
            return;
    }
    env->free_mode = env->free_mode ? 0 : 1;

    hide();
    const int wx = freemodewindow->x(), wy = freemodewindow->y();
    freemodewindow->hide();
    if (currentpanel) {
        currentpanel->hide();
        currentpanel->parent()->hide();
    }

    refresh();

    currentpanel->show();
    redraw();
    show();

    freemodewindow->resize(wx, wy, freemodewindow->w(), freemodewindow->h());
    freemodewindow->show();

    freemodebutton->value(env->free_mode);
    // These three are switched here because refresh leaves the point buttons alone and can only
    // hide the forced release box.
    for (Fl_Widget* tool :
         {static_cast<Fl_Widget*>(addpointbutton), static_cast<Fl_Widget*>(deletepointbutton),
          static_cast<Fl_Widget*>(forcedreleasecheck)}) {
        if (env->free_mode)
            tool->show();
        else
            tool->hide();
    }
}

// Doubles the selected point. With 4 points and point 1 selected, points 2 and 3 move to 3 and 4
// and point 2 becomes a copy of point 1. The shift runs from the top down so that no entry is
// overwritten before it is moved. It writes index n, hence the test against kMaxPoints.
void EnvelopeUI::addpoint()
{
    const int p = freeedit->selectedpoint;
    const int n = env->env_points;
    // A point past the count (left selected across a paste) has nothing to
    // copy.
    if (p < 0 || p >= n || n >= EnvelopeParams::kMaxPoints)
        return;
    for (int k = n; k > p; --k) {
        env->dt[k] = env->dt[k - 1];
        env->val[k] = env->val[k - 1];
    }
    // The copy of point 0 needs a duration of its own (point 0 has none).
    if (p == 0)
        env->dt[1] = 64;
    env->env_points = static_cast<unsigned char>(n + 1);
    // A sustain point after p has to move up with the shift: with p = 1, sustain 2 becomes 3 and
    // is still the same point.
    if (env->env_sustain >= p)
        ++env->env_sustain;
    freeedit->selectedpoint = p + 1;
    freeedit->redraw();
    freepanel->redraw();
    showsustain();
}

// Removes the selected point together with its duration. The first and last points stay, and at
// least three points remain. With 5 points and point 2 selected, points 3 and 4 move down to 2 and
// 3. No selection is -1, which the first test refuses.
void EnvelopeUI::deletepoint()
{
    const int p = freeedit->selectedpoint;
    const int n = env->env_points;
    if (p <= 0 || p >= n - 1 || n < 4)
        return;
    for (int k = p + 1; k < n; ++k) {
        env->dt[k - 1] = env->dt[k];
        env->val[k - 1] = env->val[k];
    }
    env->env_points = static_cast<unsigned char>(n - 1);
    // p is at least 1 here, so a sustain that passes the test is too, and the decrement cannot
    // wrap below 0. It also brings a sustain at the old maximum, n - 2, down to the new one, n -
    // 3.
    if (env->env_sustain >= p)
        --env->env_sustain;
    freeedit->selectedpoint = p - 1;
    freeedit->redraw();
    freepanel->redraw();
    showsustain();
}

void EnvelopeUI::showfreewindow()
{
    freemodewindow->show();
}

void EnvelopeUI::copy()
{
    if (presets_ui)
        presets_ui->copy(env);
}

void EnvelopeUI::paste()
{
    if (presets_ui)
        presets_ui->paste(env, this);
}
