/*
 * Builds the panel of one part and its four windows (controllers, insert effects, kit, instrument)
 * and ties their widgets to the part's fields. init stores the pointers and builds everything
 * once, reading the starting values from the part; from then on callbacks, kept as Hook objects,
 * write the user's changes back. Two members steer what the shared editors show: ninseff is the
 * insert effect on display, and lastkititem is the kit item whose engine editors are open. Those
 * editors hold the item's parameter objects, so showengine must drop them before the objects are
 * replaced. init has to come before the other methods, which use the part and the widgets without
 * a null test.
 */
#include "ui/PartUI.h"

#include "engine/core/Master.h"
#include "engine/core/Part.h"
#include "engine/core/Util.h"
#include "engine/effects/EffectMgr.h"
#include "engine/parameters/MidiLearnParam.h"
#include "ui/BankUI.h"
#include "ui/EffUI.h"
#include "ui/PartKitItem.h"
#include "ui/PartPrompts.h"
#include "ui/PartSysEffSend.h"
#include "ui/PresetsUI.h"
#include "ui/WidgetPDial.h"
#include "ui/toolkit/OnTopWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Multiline_Input.H>
#include <FL/Fl_Scroll.H>

#include <cstdio>
#include <cstring>

namespace {

constexpr int kLabelSize = 11;
constexpr int kSmallLabel = 10;

// The key limits the "KLmt" choice offers, item by item ("OFF" = 0).
constexpr int kKeyLimits[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 20, 30, 50, 100};
// Sixteen entries, so menu items run from 0 to 15.
constexpr int kKeyLimitItems = sizeof(kKeyLimits) / sizeof(kKeyLimits[0]);

// The menu position is the mode number that applymode takes: 0 poly, 1 mono, 2 legato, and from 3
// on the external modes 1 to 4. Reordering the names means changing the two constants below as
// well.
const char* const kModes[] = {"Poly", "Mono", "Legato", "Ext1", "Ext2", "Ext3", "Ext4"};
constexpr int kModeLegato = 2;
constexpr int kModeFirstExternal = 3;

// The position is the effect type handed to EffectMgr::selecteffect, so the order is fixed by the
// engine's numbering.
const char* const kEffectTypes[] = {"No Effect", "Reverb",     "Echo", "Chorus",   "Phaser",
                                    "AlienWah",  "Distortion", "EQ",   "DynFilter"};
// The position is the value stored in part->route; kRouteDryOut must stay the index of "Dry Out".
const char* const kRoutes[] = {"Next Effect", "Part Out", "Dry Out"};
constexpr int kRouteDryOut = 2;

// The position, 0 to 16, is stored as part->type.
const char* const kInstrumentTypes[] = {"--------------------------",
                                        "Piano",
                                        "Chromatic Percussion",
                                        "Organ",
                                        "Guitar",
                                        "Bass",
                                        "Solo Strings",
                                        "Ensemble",
                                        "Brass",
                                        "Reed",
                                        "Pipe",
                                        "Synth Lead",
                                        "Synth Pad",
                                        "Synth Effects",
                                        "Ethnic",
                                        "Percussive",
                                        "Sound Effects"};

// Up to this many characters of a name typed into the name prompt.
constexpr int kNameChars = 29;
// Up to this many characters of the author and comments texts.
constexpr int kInfoChars = 999;

// The toolkit's menu items hold a text, and "/" makes submenus: escape it.
void additem(Fl_Choice* choice, const char* text)
{
    char escaped[64];
    int j = 0;
    // One pass writes at most two characters, so it may start no later than j = 61: that fills 61
    // and 62 and leaves 63 for the terminating zero. Longer text is cut there.
    for (int i = 0; text[i] && j < static_cast<int>(sizeof(escaped)) - 2; ++i) {
        if (text[i] == '/' || text[i] == '\\' || text[i] == '&' || text[i] == '_')
            escaped[j++] = '\\';
        escaped[j++] = text[i];
    }
    escaped[j] = 0;
    choice->add(escaped);
}

Fl_Choice* makechoice(int x, int y, int w, int h, const char* label)
{
    auto* choice = new Fl_Choice(x, y, w, h, label);
    choice->down_box(FL_BORDER_BOX);
    choice->labelsize(kLabelSize);
    choice->textsize(kLabelSize);
    return choice;
}

Fl_Check_Button* makecheck(int x, int y, int w, int h, const char* label, int size = kLabelSize)
{
    auto* check = new Fl_Check_Button(x, y, w, h, label);
    check->down_box(FL_DOWN_BOX);
    check->labelsize(size);
    return check;
}

Fl_Button* makebutton(int x, int y, int w, int h, const char* label, int size = kLabelSize)
{
    auto* button = new Fl_Button(x, y, w, h, label);
    button->box(FL_THIN_UP_BOX);
    button->labelsize(size);
    return button;
}

// The simple type has single-step arrows alone, which suits the narrow counters. The key shift and
// bend range counters are built by hand because they also need the large-step arrows.
Fl_Counter* makecounter(int x, int y, int w, int h, const char* label, double min, double max)
{
    auto* counter = new Fl_Counter(x, y, w, h, label);
    counter->type(FL_SIMPLE_COUNTER);
    counter->labelsize(kSmallLabel);
    counter->textsize(kLabelSize);
    counter->range(min, max);
    counter->step(1);
    return counter;
}

// Whole steps from 0 to 127 match the byte fields these knobs show. A null tooltip leaves the knob
// without one from here.
WidgetPDial* makeknob(Master* master, int x, int y, int size, const char* label, const char* tooltip,
                      int labelsize = kSmallLabel)
{
    auto* knob = new WidgetPDial(master, x, y, size, size, label);
    knob->box(FL_ROUND_UP_BOX);
    knob->labelsize(labelsize);
    knob->align(FL_ALIGN_BOTTOM);
    knob->range(0, 127);
    knob->step(1);
    if (tooltip)
        knob->settooltip(tooltip);
    return knob;
}

// Shares the learn binding's conversion, so the rule for turning a widget's double into a byte is
// kept in one place.
unsigned char tobyte(double x)
{
    return LearnBinding::tobyte(x);
}

void showwindow(Fl_Window* window)
{
    if (window)
        window->show();
}

// One pointer for the whole program, shared by the PartUI objects rather than held by each.
PartUI::EngineMaker enginemaker = makepartengineeditor;

} // namespace

// Hands back the previous maker so that a caller can restore it. Editors already open are not
// touched; the new maker is used the next time showengine builds a set. A null maker is allowed
// and means that no editors are built.
PartUI::EngineMaker PartUI::setenginemaker(EngineMaker maker)
{
    const EngineMaker old = enginemaker;
    enginemaker = maker;
    return old;
}

PartUI::PartUI(int x, int y, int w, int h, const char* label) : Fl_Group(x, y, w, h, label)
{
    // The constructor has made this group the current parent; closing it keeps the caller's next
    // widgets out. init opens it again for the panel.
    end();
}

// The order matters: first the engine editors, which point into the kit items, then the presets
// windows' link to the effect editor, and last the windows, whose deletion also deletes the
// widgets inside them.
PartUI::~PartUI()
{
    dropengineeditors();
    // partfxui is a child of the partfx window and dies with it in the loop below, so its address
    // has to be forgotten before that.
    if (presets_ui)
        presets_ui->forget(partfxui);
    if (partgroup)
        partgroup->hide();
    // These windows are not children of this group, so the toolkit would not delete them along
    // with it. A null entry is skipped.
    for (OnTopWindow* window : {ctlwindow, partfx, instrumentkitlist, instrumenteditwindow}) {
        if (window) {
            window->hide();
            delete window;
        }
    }
}

// A toolkit callback carries a single data pointer, so the object, the action and the field are
// packed into one Hook. The vector holds pointers to the hooks, which keeps a hook's address valid
// when the vector grows. Binding a widget a second time replaces its callback; the earlier hook
// stays in the list unused.
void PartUI::on(Fl_Widget* widget, Action action, unsigned char Controller::*field)
{
    hooks.push_back(std::make_unique<Hook>(Hook{this, action, field}));
    widget->callback(
        [](Fl_Widget* w, void* data) {
            const Hook* hook = static_cast<Hook*>(data);
            hook->action(*hook->ui, w);
        },
        hooks.back().get());
}

// Binds a widget to one byte of the part's controller with no other effect. The field is a pointer
// to member, looked up through ui->part when the callback runs, so no address inside the part is
// kept. Widgets that must do more than store a byte use on() instead.
void PartUI::controllerfield(Fl_Widget* widget, unsigned char Controller::*field)
{
    hooks.push_back(std::make_unique<Hook>(Hook{this, nullptr, field}));
    widget->callback(
        [](Fl_Widget* w, void* data) {
            const Hook* hook = static_cast<Hook*>(data);
            double value = 0;
            // Valuators and buttons have no common value(), so the kind is found at run time. A
            // widget that is neither would store 0.
            if (auto* valuator = dynamic_cast<Fl_Valuator*>(w))
                value = valuator->value();
            else if (auto* button = dynamic_cast<Fl_Button*>(w))
                value = button->value();
            hook->ui->part->controller.*(hook->field) = tobyte(value);
        },
        hooks.back().get());
}

// The pointers are stored first because the builders below read their starting values from the
// part. Call it once: a second run would build the panel and the windows again and lose the
// pointers to the first set.
void PartUI::init(Part* part_, Master* master_, int npart_, BankUI* bankui_)
{
    part = part_;
    master = master_;
    npart = npart_;
    bankui = bankui_;
    learn.bind(master);

    // begin and end bracket the panel alone, so it becomes a child of this group and the windows
    // built afterwards do not.
    begin();
    makepanel();
    end();
    makecontrollerswindow();
    makeeffectswindow();
    makekitwindow();
    makeinstrumentwindow();
    // Moving the group carries its children along, so the controls keep their places within the
    // panel.
    partgroup->position(x() + 2, y() + 2);
    partgroup->show();
    // This selects the nearest entry on display and leaves the part's value alone: a stored limit
    // of 12 shows "10" and stays 12 until the user picks an item.
    keylimitlist->value(keylimititem(part->key_limit));
}

// Gives the four learnable knobs one callback. It works out which knob moved, describes that
// control in a record, and hands learn.set the record, the new value and a closure that stores it
// in the part.
void PartUI::learnknob(WidgetPDial* knob)
{
    knob->callback(
        [](Fl_Widget* w, void* data) {
            auto* ui = static_cast<PartUI*>(data);
            const double x = static_cast<WidgetPDial*>(w)->value();
            // The toolkit keeps a callback's argument and its data in one
            // place, so the knob itself tells which field it is.
            int code = PartCode::VelOfs;
            // Velocity offset is the fallback, so a further knob passed to learnknob without a
            // test of its own would write that field.
            if (w == ui->partvolume)
                code = PartCode::Volume;
            else if (w == ui->partpan)
                code = PartCode::Pan;
            else if (w == ui->partvelsns)
                code = PartCode::VelSns;
            const MidiLearnParam record =
                MidiLearnParam::singleitem(LearnType::part, LearnLocation::global, code, ui->npart);
            Part* part = ui->part;
            // The closure captures x, code and part by reference. It may run only while this
            // callback is still active, so it must not be kept for later.
            ui->learn.set(
                record, x,
                [&] {
                    // Volume and pan go through the part's setters, while the two velocity values
                    // are plain fields. refreshlearned has to read back the same four.
                    switch (code) {
                    case PartCode::Volume:
                        part->setvolume(tobyte(x));
                        break;
                    case PartCode::Pan:
                        part->setpanning(tobyte(x));
                        break;
                    case PartCode::VelSns:
                        part->velocity_sensing = tobyte(x);
                        break;
                    default:
                        part->velocity_offset = tobyte(x);
                        break;
                    }
                },
                [] {});
        },
        this);
}

// Builds two nested groups: partgroup holds the frame and "Enabled", partcontrols holds the rest,
// so that the rest can be greyed while "Enabled" still works. Values are set from code, which runs
// no callbacks, so building leaves the part as it was.
void PartUI::makepanel()
{
    const int x0 = x(), y0 = y();
    partgroup = new Fl_Group(x0, y0, kWidth, kHeight);
    partgroup->box(FL_UP_FRAME);

    partenabled = makecheck(x0 + 5, y0 + 5, 70, 20, "Enabled");
    partenabled->labelfont(FL_HELVETICA_BOLD);
    partenabled->value(part->enabled);
    on(partenabled, [](PartUI& ui, Fl_Widget*) { ui.enabledchanged(); });

    // Over the whole panel: "Enabled" lies under it but still takes the clicks
    // that no control of this group takes.
    partcontrols = new Fl_Group(x0 + 2, y0 + 2, kWidth - 4, kHeight - 4);

    // The button points at part->name itself, so the part must outlive it, and a rename has to
    // redraw it.
    namebutton = makebutton(x0 + 80, y0 + 5, 205, 20, part->name, 12);
    namebutton->box(FL_THIN_DOWN_BOX);
    namebutton->color(FL_BACKGROUND2_COLOR);
    namebutton->labelfont(FL_HELVETICA_BOLD);
    namebutton->align(FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
    namebutton->tooltip(
        "left mousebutton - to choose/save/.. from/to bank or right mousebutton to change the "
        "name or middle button to change the instrument information");
    // The button's callback does not say which mouse button was used, so it is read from the event
    // being handled.
    on(namebutton, [](PartUI& ui, Fl_Widget*) { ui.namebuttonclicked(Fl::event_button()); });

    editinstrumentbutton = makebutton(x0 + 290, y0 + 5, 90, 20, "Edit instrument");
    on(editinstrumentbutton, [](PartUI& ui, Fl_Widget*) { showwindow(ui.instrumenteditwindow); });

    partvolume = makeknob(master, x0 + 8, y0 + 38, 30, "Volume", "Part Volume", kLabelSize);
    partvolume->value(part->volume);
    learnknob(partvolume);
    partpan = makeknob(master, x0 + 51, y0 + 38, 30, "Pan", nullptr, kLabelSize);
    partpan->value(part->panning);
    learnknob(partpan);
    partvelsns = makeknob(master, x0 + 96, y0 + 38, 30, "Vel.Sns.", "Velocity Sensing Function", kLabelSize);
    partvelsns->value(part->velocity_sensing);
    learnknob(partvelsns);
    partveloffs = makeknob(master, x0 + 145, y0 + 38, 30, "Vel.Ofs.", "Velocity Offset", kLabelSize);
    partveloffs->value(part->velocity_offset);
    learnknob(partveloffs);

    keyshiftcounter = new Fl_Counter(x0 + 190, y0 + 43, 70, 20, "KeyShift");
    keyshiftcounter->labelsize(kLabelSize);
    keyshiftcounter->textsize(kLabelSize);
    // The part stores the shift with 64 added, since a byte holds no negative numbers: the
    // counter's -12 is stored as 52, 0 as 64 and +12 as 76. The large arrows move by an octave.
    keyshiftcounter->range(-64, 64);
    keyshiftcounter->step(1);
    keyshiftcounter->lstep(12);
    keyshiftcounter->value(part->key_shift - 64);
    on(keyshiftcounter, [](PartUI& ui, Fl_Widget* w) {
        ui.part->key_shift = tobyte(static_cast<Fl_Counter*>(w)->value() + 64);
    });

    auto* sendcaption = new Fl_Box(x0 + 268, y0 + 28, 110, 12, "To Sys.Efx.");
    sendcaption->labelsize(kSmallLabel);
    syseffsends = new Fl_Scroll(x0 + 268, y0 + 40, 110, 45);
    syseffsends->box(FL_THIN_DOWN_BOX);
    syseffsends->type(Fl_Scroll::HORIZONTAL);
    // Knobs are spaced 26 pixels apart, one more than their width. PartSysEffSend::init closes its
    // own group, so the next knob lands in the scroll area and not inside the one before.
    for (int k = 0; k < kSystemEffects; ++k) {
        psyef[k] =
            new PartSysEffSend(x0 + 272 + k * 26, y0 + 42, PartSysEffSend::kWidth, PartSysEffSend::kHeight);
        psyef[k]->init(master, k, npart);
    }
    syseffsends->end();

    noteoncheck = makecheck(x0 + 5, y0 + 95, 65, 20, "NoteOn");
    noteoncheck->tooltip("set if the part receives NoteOn messages");
    noteoncheck->value(part->note_on);
    on(noteoncheck, [](PartUI& ui, Fl_Widget* w) {
        ui.part->note_on = static_cast<Fl_Check_Button*>(w)->value() ? 1 : 0;
    });

    minkcounter = makecounter(x0 + 80, y0 + 95, 45, 18, "Min.k", 0, 127);
    minkcounter->tooltip("Minimum key (that the part receives NoteOn messages)");
    minkcounter->value(part->min_key);
    on(minkcounter, [](PartUI& ui, Fl_Widget*) { ui.minkeychanged(); });
    setminbutton = makebutton(x0 + 128, y0 + 96, 15, 16, "m", kSmallLabel);
    setminbutton->tooltip("set the minimum key to the last pressed key");
    on(setminbutton, [](PartUI& ui, Fl_Widget*) {
        // Without a last key the range stays as it is. value() runs no callback, so the two stores
        // are called by hand; the end that did not move is stored again unchanged.
        if (ui.part->lastkey >= 0) {
            ui.minkcounter->value(ui.part->lastkey);
            ui.minkeychanged();
            ui.maxkeychanged();
        }
    });
    setmaxbutton = makebutton(x0 + 144, y0 + 96, 15, 16, "M", kSmallLabel);
    setmaxbutton->tooltip("set the maximum key to the last pressed key");
    on(setmaxbutton, [](PartUI& ui, Fl_Widget*) {
        if (ui.part->lastkey >= 0) {
            ui.maxkcounter->value(ui.part->lastkey);
            ui.minkeychanged();
            ui.maxkeychanged();
        }
    });
    resetkeysbutton = makebutton(x0 + 160, y0 + 96, 15, 16, "R", kSmallLabel);
    resetkeysbutton->tooltip("reset the minimum key to 0 and maximum key to 127");
    on(resetkeysbutton, [](PartUI& ui, Fl_Widget*) {
        ui.minkcounter->value(0);
        ui.maxkcounter->value(127);
        ui.minkeychanged();
        ui.maxkeychanged();
    });
    maxkcounter = makecounter(x0 + 178, y0 + 95, 45, 18, "Max.k", 0, 127);
    maxkcounter->tooltip("Maximum key (that the part receives NoteOn messages)");
    maxkcounter->value(part->max_key);
    on(maxkcounter, [](PartUI& ui, Fl_Widget*) { ui.maxkeychanged(); });
    // Needs both counters, so it comes after the second one; an empty range loaded with the part
    // is red from the start.
    showkeyrange();

    // Filled here, but its starting item is set at the end of init.
    keylimitlist = makechoice(x0 + 315, y0 + 95, 60, 18, "KLmt");
    keylimitlist->tooltip("Key Limit");
    for (int i = 0; i < kKeyLimitItems; ++i) {
        char text[8];
        if (kKeyLimits[i] == 0)
            std::snprintf(text, sizeof(text), "OFF");
        else
            std::snprintf(text, sizeof(text), "%d", kKeyLimits[i]);
        keylimitlist->add(text);
    }
    on(keylimitlist, [](PartUI& ui, Fl_Widget*) { ui.keylimitchanged(); });

    rcvchn = makechoice(x0 + 10, y0 + 140, 70, 18, "MIDI Chn.Rcv.");
    rcvchn->align(FL_ALIGN_TOP_LEFT);
    rcvchn->labelsize(kSmallLabel);
    rcvchn->tooltip("receive from Midi channel");
    // Items count from 0 and labels from 1: stored channel 9 is labelled "Drms10", the usual MIDI
    // drum channel.
    for (int i = 1; i <= 16; ++i) {
        char text[12];
        std::snprintf(text, sizeof(text), i == 10 ? "Drms%d" : "Chn%d", i);
        rcvchn->add(text);
    }
    // A stored channel of 16 or more shows the first item; the part keeps its value until the user
    // picks one.
    rcvchn->value(part->rcv_chn < 16 ? part->rcv_chn : 0);
    on(rcvchn, [](PartUI& ui, Fl_Widget* w) {
        ui.part->rcv_chn = static_cast<unsigned char>(static_cast<Fl_Choice*>(w)->value());
    });

    modechoice = makechoice(x0 + 125, y0 + 140, 65, 18, "Mode :");
    modechoice->tooltip("Poly, Mono or Legato mode");
    for (const char* mode : kModes)
        modechoice->add(mode);
    on(modechoice, [](PartUI& ui, Fl_Widget*) { ui.modechanged(); });
    // The mode as stored: building the panel must not change the part (the
    // host would save the change), so a mode's settings are applied only
    // when the user picks it.
    if (part->external_mode >= 1 && part->external_mode <= Part::kMaxExternalMode) {
        // External mode 2 gives 3 + 2 - 1 = item 4, "Ext2". The NoteOn box is locked as in
        // applymode, but its value is left as loaded.
        modechoice->value(kModeFirstExternal + part->external_mode - 1);
        noteoncheck->deactivate();
    } else {
        // Poly wins if both flags are set, and a part with neither flag is mono, which has no flag
        // of its own.
        modechoice->value(part->poly_mode ? 0 : part->legato_mode ? kModeLegato : 1);
        noteoncheck->activate();
    }

    portamentocheck = makecheck(x0 + 195, y0 + 140, 85, 18, "Portamento");
    portamentocheck->tooltip("Enable/Disable the portamento");
    portamentocheck->value(part->controller.portamento_portamento);
    controllerfield(portamentocheck, &Controller::portamento_portamento);

    controllersbutton = makebutton(x0 + 290, y0 + 138, 85, 22, "Controllers");
    on(controllersbutton, [](PartUI& ui, Fl_Widget*) { showwindow(ui.ctlwindow); });

    partcontrols->end();
    partgroup->end();
    // partcontrols must exist by now, for this greys it when the part is off.
    followenabled();
}

// The two helpers build a widget, show one controller field and bind the widget to that same
// field, so a control cannot show one value and write another. Controls with side effects, or with
// a field wider than a byte, get their own callback.
void PartUI::makecontrollerswindow()
{
    Controller& ctl = part->controller;
    ctlwindow = new OnTopWindow(500, 130, "Controllers");
    auto knob = [&](int x, int y, const char* label, const char* tip, unsigned char Controller::*field) {
        WidgetPDial* k = makeknob(master, x, y, 25, label, tip);
        k->value(ctl.*field);
        controllerfield(k, field);
        return k;
    };
    auto check = [&](int x, int y, int w, const char* label, const char* tip,
                     unsigned char Controller::*field) {
        Fl_Check_Button* c = makecheck(x, y, w, 15, label, kSmallLabel);
        c->tooltip(tip);
        c->value(ctl.*field);
        controllerfield(c, field);
        return c;
    };
    modwheeldepth = knob(10, 5, "ModWh", "Modulation Wheel depth", &Controller::mod_wheel_depth);
    modwheelexp =
        check(40, 10, 60, "Exp MWh", "Exponential modulation wheel", &Controller::mod_wheel_exponential);
    bandwidthdepth = knob(110, 5, "BwDpth", "BandWidth depth", &Controller::bandwidth_depth);
    bandwidthexp =
        check(140, 10, 55, "Exp BW", "Exponential BandWidth Controller", &Controller::bandwidth_exponential);

    bendrange = new Fl_Counter(200, 10, 110, 20, "PWheelB.Rng (cents)");
    bendrange->labelsize(kSmallLabel);
    bendrange->textsize(kLabelSize);
    // In cents: the small arrows move by 1, the large ones by 100, a semitone, and the limits are
    // 64 semitones either way. The value needs a short, so controllerfield, which stores a byte,
    // cannot be used.
    bendrange->range(-6400, 6400);
    bendrange->step(1);
    bendrange->lstep(100);
    bendrange->tooltip("Pitch Wheel Bend Range (cents)");
    bendrange->value(ctl.pitchwheel_bendrange);
    on(bendrange, [](PartUI& ui, Fl_Widget* w) {
        ui.part->controller.pitchwheel_bendrange = static_cast<short>(static_cast<Fl_Counter*>(w)->value());
    });

    panningdepth = knob(320, 5, "PanDpth", "Panning Depth", &Controller::panning_depth);
    filterqdepth = knob(358, 5, "FltQ", "Filter Q depth", &Controller::filter_q_depth);
    filtercutoffdepth = knob(393, 5, "FltCut", "Filter Cutoff depth", &Controller::filter_cutoff_depth);
    expressionrcv = check(425, 3, 70, "Expr", "Expression enable", &Controller::expression_receive);
    fmamprcv = check(425, 18, 70, "FMamp", "FM amplitude enable", &Controller::fm_amp_receive);
    volumercv = check(425, 33, 70, "Vol", "Volume enable", &Controller::volume_receive);
    sustainrcv = check(425, 48, 70, "Sustain", "Sustain pedal enable", &Controller::sustain_receive);
    // Replaces the plain field callback that check() has just set, so the field must be stored
    // here as well.
    on(sustainrcv, [](PartUI& ui, Fl_Widget* w) {
        Controller& controller = ui.part->controller;
        controller.sustain_receive = static_cast<Fl_Check_Button*>(w)->value() ? 1 : 0;
        if (!controller.sustain_receive) {
            // Notes held only by the pedal would never be released otherwise.
            ui.part->releasesustained();
            controller.setsustain(0);
        }
    });

    auto* portamento = new Fl_Group(5, 68, 330, 57, "Portamento");
    portamento->box(FL_ENGRAVED_FRAME);
    portamento->labelsize(kSmallLabel);
    portamento->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
    portamentorcv =
        check(10, 85, 40, "Rcv", "Receive Portamento Controllers", &Controller::portamento_receive);
    portamentotime = knob(55, 82, "time", "Portamento time", &Controller::portamento_time);
    // A counter is a valuator like the knobs, so controllerfield serves it too.
    portamentothresh = makecounter(90, 95, 45, 15, "thresh", 0, 127);
    portamentothresh->tooltip(
        "Minimum or max. difference of the notes in order to do the portamento (x 100 cents)");
    portamentothresh->value(ctl.portamento_pitchthresh);
    controllerfield(portamentothresh, &Controller::portamento_pitchthresh);
    auto* threshcaption = new Fl_Box(90, 82, 45, 12, "x100 cnt.");
    threshcaption->labelsize(kSmallLabel);
    portamentothreshtype =
        check(150, 85, 15, "th.type", "Threshold type (min/max)", &Controller::portamento_pitchthreshtype);
    portamentothreshtype->align(FL_ALIGN_BOTTOM);
    portamentoupdown = knob(185, 82, "t.dn/up", "Portamento time stretch (up/down)",
                            &Controller::portamento_updowntimestretch);
    portamentoproportional =
        check(228, 80, 15, "Proprt.", "Enable Proportinal Portamento (over fixed Portamento)",
              &Controller::portamento_proportional);
    portamentoproportional->align(FL_ALIGN_BOTTOM);
    portamentoproprate =
        knob(254, 82, "Prp.Rate", "Distance required to double change from nonpropotinal portamento time",
             &Controller::portamento_proprate);
    portamentopropdepth = knob(299, 82, "Prp.Dpth", "The difference from nonproportinal portamento",
                               &Controller::portamento_propdepth);
    // Two long labels side by side: a point smaller keeps them apart.
    portamentoproprate->labelsize(9);
    portamentopropdepth->labelsize(9);
    // Takes the place of the callback set by check(): it stores the switch and also greys the two
    // knobs that matter only in proportional mode.
    on(portamentoproportional, [](PartUI& ui, Fl_Widget* w) {
        const int on = static_cast<Fl_Check_Button*>(w)->value() ? 1 : 0;
        ui.part->controller.portamento_proportional = static_cast<unsigned char>(on);
        for (Fl_Widget* dependent : {ui.portamentoproprate, ui.portamentopropdepth})
            if (on)
                dependent->activate();
            else
                dependent->deactivate();
    });
    // The same rule for the starting state, as the callback runs only on a click.
    if (!ctl.portamento_proportional) {
        portamentoproprate->deactivate();
        portamentopropdepth->deactivate();
    }
    portamento->end();

    auto* resonance = new Fl_Group(340, 68, 85, 57, "Resonance");
    resonance->box(FL_ENGRAVED_FRAME);
    resonance->labelsize(kSmallLabel);
    resonance->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
    resonancecenter =
        knob(348, 82, "CFdpth", "Center Frequency controller Depth", &Controller::resonance_center_depth);
    resonancebandwidth =
        knob(390, 82, "BWdpth", "BandWidth controller depth", &Controller::resonance_bandwidth_depth);
    resonance->end();

    resetcontrollers = makebutton(430, 70, 65, 30, "Reset all controllers", kSmallLabel);
    resetcontrollers->align(FL_ALIGN_WRAP | FL_ALIGN_INSIDE);
    // Controller 121 is MIDI's "Reset All Controllers" message, sent to this part alone.
    on(resetcontrollers, [](PartUI& ui, Fl_Widget*) { ui.part->setcontroller(121, 0); });
    auto* close = makebutton(430, 104, 65, 20, "Close");
    on(close, [](PartUI& ui, Fl_Widget*) { ui.ctlwindow->hide(); });
    ctlwindow->end();
}

// One set of controls serves all the part's insert effects. The callbacks look up ninseff when
// they run, so they act on the effect chosen at that moment, and showparteffect refills the
// controls when the choice changes.
void PartUI::makeeffectswindow()
{
    partfx = new OnTopWindow(390, 145, "Part's Insert Effects");
    inseffnocounter = makecounter(5, 15, 55, 20, "FX No.", 1, Part::kEffects);
    inseffnocounter->align(FL_ALIGN_TOP);
    inseffnocounter->labelfont(FL_HELVETICA_BOLD);
    // The counter shows 1 for effect 0; the callback below takes the 1 off again.
    inseffnocounter->value(ninseff + 1);
    on(inseffnocounter, [](PartUI& ui, Fl_Widget* w) {
        ui.ninseff = static_cast<int>(static_cast<Fl_Counter*>(w)->value()) - 1;
        ui.showparteffect();
    });

    insefftype = makechoice(65, 15, 85, 20, "EffType");
    insefftype->align(FL_ALIGN_TOP_LEFT);
    insefftype->labelsize(kSmallLabel);
    for (const char* type : kEffectTypes)
        insefftype->add(type);
    on(insefftype, [](PartUI& ui, Fl_Widget*) { ui.effecttypechanged(); });

    sendtochoice = makechoice(154, 15, 90, 20, "Send To.");
    sendtochoice->align(FL_ALIGN_TOP_LEFT);
    sendtochoice->labelsize(kSmallLabel);
    for (const char* route : kRoutes)
        sendtochoice->add(route);
    on(sendtochoice, [](PartUI& ui, Fl_Widget* w) {
        const int route = static_cast<Fl_Choice*>(w)->value();
        ui.part->route[ui.ninseff] = static_cast<unsigned char>(route);
        // Told on every pick, true for "Dry Out" and false for the rest, so that leaving "Dry Out"
        // also ends the effect's dry mode.
        ui.part->partefx[ui.ninseff]->setdrymode(route == kRouteDryOut);
    });

    bypasseff = makecheck(247, 15, 58, 20, "bypass", kSmallLabel);
    bypasseff->tooltip("if the effect is not used (is bypassed)");
    on(bypasseff, [](PartUI& ui, Fl_Widget* w) {
        ui.part->bypass[ui.ninseff] = static_cast<Fl_Check_Button*>(w)->value() ? 1 : 0;
    });

    auto* copy = makebutton(308, 17, 20, 16, "C", kSmallLabel);
    copy->labelfont(FL_HELVETICA_BOLD);
    copy->color(179);
    copy->labelcolor(FL_WHITE);
    // The effect is fetched at the click, so copying follows the FX number. Without a presets
    // window the button does nothing.
    on(copy, [](PartUI& ui, Fl_Widget*) {
        if (presets_ui)
            presets_ui->copy(ui.part->partefx[ui.ninseff].get());
    });
    auto* paste = makebutton(330, 17, 20, 16, "P", kSmallLabel);
    paste->labelfont(FL_HELVETICA_BOLD);
    paste->color(179);
    paste->labelcolor(FL_WHITE);
    on(paste, [](PartUI& ui, Fl_Widget*) {
        if (presets_ui)
            presets_ui->paste(ui.part->partefx[ui.ninseff].get(), ui.partfxui);
    });
    auto* close = makebutton(353, 15, 34, 20, "Close", kSmallLabel);
    on(close, [](PartUI& ui, Fl_Widget*) { ui.partfx->hide(); });

    partfxui = new EffUI(5, 45, 380, 95);
    partfxui->init(part->partefx[ninseff].get(), master);
    // The editor is a group of its own and has to be closed before the window is.
    partfxui->end();
    partfx->end();
    // Fills type, route, bypass and editor for the first time, so all four must exist already.
    showparteffect();
}

// The rows are children of kititemsgroup inside a scroll area. Switching kit mode greys that one
// group, and a row's own on or off state is still there when the group comes back.
void PartUI::makekitwindow()
{
    instrumentkitlist = new OnTopWindow(670, 370, "Instrument Kit");
    struct Caption {
        int x, w;
        const char* text;
    };
    const Caption captions[] = {{5, 30, "No."},        {40, 25, "M."},       {220, 50, "Min.k"},
                                {322, 50, "Max.k"},    {380, 65, "ADsynth"}, {450, 70, "SUBsynth"},
                                {520, 70, "PADsynth"}, {590, 60, "FX.r."}};
    for (const Caption& c : captions) {
        auto* box = new Fl_Box(c.x, 3, c.w, 15, c.text);
        box->labelsize(kLabelSize);
        box->labelfont(FL_HELVETICA_BOLD);
        box->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    }
    kitlist = new Fl_Scroll(0, 20, 670, 320);
    kitlist->type(Fl_Scroll::VERTICAL);
    kitlist->box(FL_THIN_UP_BOX);
    // Sixteen rows of 30 pixels make 480, more than the 320 the scroll area shows, hence the
    // vertical scrolling.
    kititemsgroup = new Fl_Group(0, 20, 670, 16 * PartKitItem::kHeight);
    for (int i = 0; i < Part::kKitItems; ++i) {
        // Row 2 starts at 20 + 2 * 30 = 80. PartKitItem::init closes the row's group, so the next
        // row becomes its neighbour and not its child.
        partkititem[i] = new PartKitItem(0, 20 + i * PartKitItem::kHeight, 670, PartKitItem::kHeight);
        partkititem[i]->init(part, i, master, this);
    }
    kititemsgroup->end();
    kitlist->end();
    if (part->kit_mode == 0)
        kititemsgroup->deactivate();

    kitmode = makechoice(45, 345, 80, 20, "Mode");
    kitmode->add("OFF");
    kitmode->add("MULTI");
    kitmode->add("SINGLE");
    // The menu position is the stored mode. A value beyond Part::kMaxKitMode shows "OFF" and is
    // left as it is in the part.
    kitmode->value(part->kit_mode <= Part::kMaxKitMode ? part->kit_mode : 0);
    on(kitmode, [](PartUI& ui, Fl_Widget*) { ui.kitmodechanged(); });
    drummode = makecheck(140, 345, 90, 20, "Drum mode");
    drummode->value(part->drum_mode);
    on(drummode, [](PartUI& ui, Fl_Widget* w) {
        ui.part->drum_mode = static_cast<Fl_Check_Button*>(w)->value() ? 1 : 0;
    });
    auto* close = makebutton(560, 345, 105, 20, "Close Window");
    on(close, [](PartUI& ui, Fl_Widget*) { ui.instrumentkitlist->hide(); });
    instrumentkitlist->end();
}

// Edits the instrument's type and texts and the engine switches of kit item 0, whose row in the
// kit window hides them.
void PartUI::makeinstrumentwindow()
{
    instrumenteditwindow = new OnTopWindow(395, 360, "Instrument Edit");
    typechoice = makechoice(45, 10, 190, 20, "Type:");
    for (const char* type : kInstrumentTypes)
        additem(typechoice, type);
    typechoice->value(part->type <= Part::kMaxType ? part->type : 0);
    on(typechoice, [](PartUI& ui, Fl_Widget* w) {
        ui.part->type = static_cast<unsigned char>(static_cast<Fl_Choice*>(w)->value());
    });

    authorinput = new Fl_Multiline_Input(5, 52, 385, 50, "Author and Copyright");
    authorinput->align(FL_ALIGN_TOP_LEFT);
    authorinput->labelsize(kLabelSize);
    authorinput->textsize(kLabelSize);
    authorinput->maximum_size(kInfoChars);
    // By default the callback would wait until the field loses focus; this stores the text at each
    // change, so closing the window loses nothing. The extra 1 in the copy's size is for the
    // terminating zero.
    authorinput->when(FL_WHEN_CHANGED);
    authorinput->value(part->author);
    on(authorinput, [](PartUI& ui, Fl_Widget* w) {
        copyutf8(ui.part->author, kInfoChars + 1, static_cast<Fl_Input*>(w)->value());
    });
    commentsinput = new Fl_Multiline_Input(5, 125, 385, 110, "Comments");
    commentsinput->align(FL_ALIGN_TOP_LEFT);
    commentsinput->labelsize(kLabelSize);
    commentsinput->textsize(kLabelSize);
    commentsinput->maximum_size(kInfoChars);
    commentsinput->when(FL_WHEN_CHANGED);
    commentsinput->value(part->comments);
    on(commentsinput, [](PartUI& ui, Fl_Widget* w) {
        copyutf8(ui.part->comments, kInfoChars + 1, static_cast<Fl_Input*>(w)->value());
    });

    // One row per engine. check and edit point at this object's own widget pointers, so the loop
    // below can fill them in, and field names the switch in the kit item.
    struct EngineGroup {
        const char* caption;
        const char* tooltip;
        Fl_Check_Button** check;
        Fl_Button** edit;
        unsigned char InstrumentKitItem::*field;
        int x;
    };
    const EngineGroup groups[] = {
        {"ADDsynth", "enable/disable ADsynth", &adsynenabled, &adeditbutton, &InstrumentKitItem::add_enabled,
         5},
        {"SUBsynth", "enable/disable SUBsynth", &subsynenabled, &subeditbutton,
         &InstrumentKitItem::sub_enabled, 135},
        {"PADsynth", "enable/disable PADsynth", &padsynenabled, &padeditbutton,
         &InstrumentKitItem::pad_enabled, 265},
    };
    for (const EngineGroup& g : groups) {
        auto* group = new Fl_Group(g.x, 255, 125, 55, g.caption);
        group->box(FL_ENGRAVED_FRAME);
        group->labelsize(kLabelSize);
        group->labelfont(FL_HELVETICA_BOLD);
        group->align(FL_ALIGN_TOP_LEFT);
        *g.check = makecheck(g.x + 5, 265, 75, 20, "Enabled");
        (*g.check)->tooltip(g.tooltip);
        (*g.check)->value(part->kit[0].*g.field);
        *g.edit = makebutton(g.x + 30, 287, 65, 20, "Edit");
        // An engine that is off cannot be opened; the callbacks below keep that rule after a
        // click.
        if (!(part->kit[0].*g.field))
            (*g.edit)->deactivate();
        group->end();
    }
    // Has to follow the loop, which creates the widgets bound here. The switch is stored first,
    // and the Edit button then follows the stored value; an editor window already open stays open.
    on(adsynenabled, [](PartUI& ui, Fl_Widget* w) {
        ui.part->kit[0].add_enabled = static_cast<Fl_Check_Button*>(w)->value() ? 1 : 0;
        ui.part->kit[0].add_enabled ? ui.adeditbutton->activate() : ui.adeditbutton->deactivate();
    });
    on(subsynenabled, [](PartUI& ui, Fl_Widget* w) {
        ui.part->kit[0].sub_enabled = static_cast<Fl_Check_Button*>(w)->value() ? 1 : 0;
        ui.part->kit[0].sub_enabled ? ui.subeditbutton->activate() : ui.subeditbutton->deactivate();
    });
    on(padsynenabled, [](PartUI& ui, Fl_Widget* w) {
        ui.part->kit[0].pad_enabled = static_cast<Fl_Check_Button*>(w)->value() ? 1 : 0;
        ui.part->kit[0].pad_enabled ? ui.padeditbutton->activate() : ui.padeditbutton->deactivate();
    });
    // The first number is the kit item, the second the engine: 0 additive, 1 subtractive, 2
    // wavetable.
    on(adeditbutton, [](PartUI& ui, Fl_Widget*) { ui.showengine(0, 0); });
    on(subeditbutton, [](PartUI& ui, Fl_Widget*) { ui.showengine(0, 1); });
    on(padeditbutton, [](PartUI& ui, Fl_Widget*) { ui.showengine(0, 2); });

    auto* kitedit = makebutton(5, 325, 90, 25, "Kit Edit");
    on(kitedit, [](PartUI& ui, Fl_Widget*) { showwindow(ui.instrumentkitlist); });
    auto* effects = makebutton(100, 325, 90, 25, "Effects");
    on(effects, [](PartUI& ui, Fl_Widget*) { showwindow(ui.partfx); });
    auto* close = makebutton(300, 325, 90, 25, "Close");
    on(close, [](PartUI& ui, Fl_Widget*) { ui.instrumenteditwindow->hide(); });
    instrumenteditwindow->end();
}

// Rereads the four knobs that learnknob binds, for when their values changed from outside the
// panel. Setting a knob from code runs no callback, so the values do not go back through
// learn.set.
void PartUI::refreshlearned()
{
    partvolume->value(part->volume);
    partpan->value(part->panning);
    partvelsns->value(part->velocity_sensing);
    partveloffs->value(part->velocity_offset);
}

// Deletes the editors together with the windows they own. It leaves lastkititem alone, so a caller
// that goes on using this object must set it, or showengine would take the empty set for an open
// one.
void PartUI::dropengineeditors()
{
    adnoteui.reset();
    subnoteui.reset();
    padnoteui.reset();
}

// Does two jobs. With engine -1 it drops the editors if they belong to item n; with 0 to 2 it
// shows that engine's editor of item n, first building the item's editors if another item was
// open.
void PartUI::showengine(int n, int engine)
{
    if (engine == -1) {
        // With item 3 open, (3, -1) drops its editors while (4, -1) does nothing, as the open
        // editors hold no objects of item 4.
        if (n == lastkititem) {
            dropengineeditors();
            lastkititem = -1;
        }
        return;
    }
    // Editors are reused while the item stays the same, and a replaced parameter object would go
    // unnoticed here. That is why whoever replaces one has to call with -1 first.
    if (n != lastkititem) {
        dropengineeditors();
        lastkititem = n;
        if (n >= 0 && n < Part::kKitItems && enginemaker) {
            InstrumentKitItem& item = part->kit[n];
            // An engine without parameters gets no editor; its pointer stays null from the drop
            // above.
            if (item.addsynth)
                adnoteui = enginemaker(0, item, master);
            if (item.subsynth)
                subnoteui = enginemaker(1, item, master);
            if (item.padsynth)
                padnoteui = enginemaker(2, item, master);
        }
    }
    PartEngineEditor* editors[] = {adnoteui.get(), subnoteui.get(), padnoteui.get()};
    // An engine out of range, or one without an editor, is ignored.
    if (engine >= 0 && engine < 3 && editors[engine])
        editors[engine]->showwindow();
}

// Greys partcontrols and not partgroup, so "Enabled" can still be clicked to switch the part on
// again.
void PartUI::followenabled()
{
    if (part->enabled)
        partcontrols->activate();
    else
        partcontrols->deactivate();
}

void PartUI::enabledchanged()
{
    // The switch goes through the Master rather than to the field. followenabled reads
    // part->enabled, so it must come after.
    master->setpartenabled(npart, partenabled->value());
    followenabled();
}

// Right renames, middle opens the instrument window, and any other button opens the bank window if
// there is one.
void PartUI::namebuttonclicked(int button)
{
    if (button == FL_RIGHT_MOUSE) {
        const char* answer = PartPrompts::input("Instrument name:", part->name);
        if (answer) {
            // Room for 29 characters and the terminating zero. A null answer, Cancel, does not get
            // here.
            copyutf8(part->name, kNameChars + 1, answer);
            namebutton->label(part->name);
            namebutton->redraw();
        }
    } else if (button == FL_MIDDLE_MOUSE) {
        showwindow(instrumenteditwindow);
    } else {
        if (bankui)
            bankui->show();
    }
}

// Compares the stored keys, not the counters, so the part must be updated first. Minimum 60 with
// maximum 59 is red; 60 with 60 is one key and stays black.
void PartUI::showkeyrange()
{
    // An empty range plays nothing: both counters say so in red.
    const Fl_Color colour = part->max_key < part->min_key ? FL_RED : FL_BLACK;
    for (Fl_Counter* counter : {minkcounter, maxkcounter}) {
        counter->textcolor(colour);
        counter->redraw();
    }
}

void PartUI::minkeychanged()
{
    // Stored before the colours are worked out, as showkeyrange reads the part.
    part->min_key = tobyte(minkcounter->value());
    showkeyrange();
}

void PartUI::maxkeychanged()
{
    part->max_key = tobyte(maxkcounter->value());
    showkeyrange();
}

// Puts the part into the mode of a menu item. The three mode fields are cleared first and at most
// one is set again, so two modes cannot be on together; mono is the state with all three at 0.
void PartUI::applymode(int item)
{
    modechoice->value(item);
    part->legato_mode = 0;
    part->external_mode = 0;
    part->poly_mode = 0;
    if (item >= kModeFirstExternal) {
        // Item 5, "Ext3", gives 5 - 3 + 1 = mode 3. External modes also turn NoteOn off and lock
        // its box.
        part->external_mode = static_cast<unsigned char>(item - kModeFirstExternal + 1);
        part->note_on = 0;
        noteoncheck->value(0);
        noteoncheck->deactivate();
        return;
    }
    if (item == 0)
        part->poly_mode = 1;
    else if (item == kModeLegato)
        part->legato_mode = 1;
    // Poly, mono and legato turn NoteOn back on, even if the user had unticked it before.
    part->note_on = 1;
    noteoncheck->value(1);
    noteoncheck->activate();
}

void PartUI::modechanged()
{
    applymode(modechoice->value());
}

// Finds the last table entry that is not above key_limit, which relies on the table being in
// rising order. A limit of 17 gives item 11, which stands for 15; a limit of 100 or more gives the
// last item.
int PartUI::keylimititem(int key_limit)
{
    int item = 0;
    for (int i = 0; i < kKeyLimitItems; ++i)
        if (kKeyLimits[i] <= key_limit)
            item = i;
    return item;
}

// Item 12 gives 20. An item outside the table, such as -1 for no selection, gives 0, "OFF".
int PartUI::keylimitvalue(int item)
{
    return item >= 0 && item < kKeyLimitItems ? kKeyLimits[item] : 0;
}

void PartUI::keylimitchanged()
{
    // Goes through the part's own method instead of writing key_limit directly.
    part->applykeylimit(static_cast<unsigned char>(keylimitvalue(keylimitlist->value())));
}

// Fills the effects window for effect ninseff, which must be a valid index. A type or route
// outside the menus shows the first item and is not changed in the part.
void PartUI::showparteffect()
{
    EffectMgr* eff = part->partefx[ninseff].get();
    insefftype->value(eff->effecttype() >= 0 && eff->effecttype() <= EffectMgr::kMaxType ? eff->effecttype()
                                                                                         : 0);
    sendtochoice->value(part->route[ninseff] <= kRouteDryOut ? part->route[ninseff] : 0);
    bypasseff->value(part->bypass[ninseff]);
    // Without this the editor would go on changing the effect shown before.
    partfxui->seteffect(eff);
}

void PartUI::effecttypechanged()
{
    EffectMgr* eff = part->partefx[ninseff].get();
    // The type has to change first, so that seteffect then finds the new effect in place.
    eff->selecteffect(insefftype->value());
    partfxui->seteffect(eff);
}

// The menu position is the mode: 0 is off and greys the rows, 1 and 2 make them usable. The kit
// items themselves are not changed.
void PartUI::kitmodechanged()
{
    part->kit_mode = static_cast<unsigned char>(kitmode->value());
    if (part->kit_mode)
        kititemsgroup->activate();
    else
        kititemsgroup->deactivate();
}
