/*
 * Shows one effect slot as one of nine stacked pages and writes widget changes back to it. init
 * builds all the pages once; seteffect then hides them, loads the widgets of the slot's type and
 * shows the matching page. Each parameter widget has a Control record with its effect type and
 * parameter number, which seteffect uses for loading and the callbacks use for writing. The EQ
 * page has one set of band widgets for all its bands, so selectband loads them and parameter
 * shifts their numbers by the chosen band. The filter window is separate and is rebuilt whenever a
 * DynFilter slot is loaded.
 */
#include "ui/EffUI.h"

#include "engine/effects/Effect.h"
#include "engine/effects/EffectMgr.h"
#include "engine/parameters/MidiLearnParam.h"
#include "ui/EQGraph.h"
#include "ui/WidgetPDial.h"
#include "ui/editors/FilterUI.h"
#include "ui/toolkit/OnTopWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Text_Display.H>

#include <algorithm>

namespace {

constexpr int kPageW = 380, kPageH = 95;
constexpr int kKnob = 30, kSmallKnob = 25;
constexpr int kLabelSize = 10;
constexpr int kKnobRow = 40;  // top of the knob row
constexpr int kPresetX = 250; // "Preset" choice, label above
constexpr int kRoomSizeReset = 64;

// The values are compared with what the slot's effecttype returns and index pages, presets and
// volumes. seteffect also tests reverb to dynfilter as one range, so the numbers must stay
// contiguous.
enum Type {
    none = 0,
    reverb = 1,
    echo = 2,
    chorus = 3,
    phaser = 4,
    alienwah = 5,
    distorsion = 6,
    eq = 7,
    dynfilter = 8
};

// EQ band b has its parameters at 5*b + 10 (type) .. 5*b + 14 (stages).
constexpr int kBandBase = 10;
constexpr int kBandStride = 5;
enum BandPar { bandtypepar = 10, bandfreqpar = 11, bandgainpar = 12, bandqpar = 13, bandstagespar = 14 };

constexpr const char* kFilterWindowTitle = "Filter Parameters for DynFilter Eff.";
constexpr const char* kFilterEditorLabel = "DynFilter effect  - Filter";

// In these lists the position of a name is the number written to the slot: a preset number or a
// parameter value. Reordering a list changes what its entries select.
const char* const kReverbPresets[] = {"Cathedral 1", "Cathedral 2", "Cathedral 3", "Hall 1", "Hall 2",
                                      "Room 1",      "Room 2",      "Basement",    "Tunnel", "Echoed 1",
                                      "Echoed 2",    "Very Long 1", "Very Long 2"};
const char* const kReverbTypes[] = {"Random", "Freeverb", "Bandwidth"};
// Position of "Bandwidth" in kReverbTypes; the two must change together.
constexpr int kReverbBandwidthType = 2;
const char* const kEchoPresets[] = {"Echo 1",         "Echo 2",         "Echo 3",
                                    "Simple Echo",    "Canyon",         "Panning Echo 1",
                                    "Panning Echo 2", "Panning Echo 3", "Feedback Echo"};
const char* const kChorusPresets[] = {"Chorus 1", "Chorus 2", "Chorus 3", "Celeste 1", "Celeste 2",
                                      "Flange 1", "Flange 2", "Flange 3", "Flange 4",  "Flange 5"};
const char* const kPhaserPresets[] = {"Phaser 1", "Phaser 2", "Phaser 3", "Phaser 4", "Phaser 5", "Phaser 6"};
const char* const kAlienwahPresets[] = {"Alienwah 1", "Alienwah 2", "Alienwah 3", "Alienwah 4"};
const char* const kDistorsionPresets[] = {"Overdrive 1",  "Overdrive 2", "A. Exciter 1",
                                          "A. Exciter 2", "Guitar Amp",  "Quantisize"};
const char* const kDistorsionTypes[] = {"Atan", "Asym1", "Pow",  "Sine", "Qnts",  "Zigzg", "Lmt",
                                        "LmtU", "LmtL",  "ILmt", "Clip", "Asym2", "Pow2",  "Sgm"};
const char* const kDynFilterPresets[] = {"WahWah", "AutoWah", "Sweep", "VocalMorph1", "VocalMorph2"};
const char* const kLfoTypes[] = {"SINE", "TRI"};
const char* const kBandTypes[] = {"OFF", "Lp1", "Hp1", "Lp2", "Hp2", "Bp2", "N2", "Pk", "LSh", "HSh"};
// Only the peak and shelf bands have a gain.
constexpr int kFirstGainBandType = 7;

// Takes the length from the array type, so a list can grow without a separate count, and passing a
// mere pointer fails to compile.
template <size_t N> constexpr int countof(const char* const (&)[N])
{
    return static_cast<int>(N);
}

// A choice shows item v, or its last item for a value past the end (the
// toolkit does not check the index).
void showitem(Fl_Choice* c, int v)
{
    // The toolkit's size counts the closing empty item as well: the ten band types give 11, so the
    // last valid index is 9. An empty menu would give a negative number, hence the lower bound of
    // 0.
    const int last = c->size() - 2;
    c->value(std::clamp(v, 0, std::max(last, 0)));
}

} // namespace

EffUI::Items EffUI::presetitems(int type)
{
    switch (type) {
    case reverb:
        return {kReverbPresets, countof(kReverbPresets)};
    case echo:
        return {kEchoPresets, countof(kEchoPresets)};
    case chorus:
        return {kChorusPresets, countof(kChorusPresets)};
    case phaser:
        return {kPhaserPresets, countof(kPhaserPresets)};
    case alienwah:
        return {kAlienwahPresets, countof(kAlienwahPresets)};
    case distorsion:
        return {kDistorsionPresets, countof(kDistorsionPresets)};
    case dynfilter:
        return {kDynFilterPresets, countof(kDynFilterPresets)};
    // The EQ and the empty slot have no presets; callers get a null list with count 0.
    default:
        return {nullptr, 0};
    }
}

EffUI::Items EffUI::bandtypeitems()
{
    return {kBandTypes, countof(kBandTypes)};
}

EffUI::Items EffUI::distorsiontypeitems()
{
    return {kDistorsionTypes, countof(kDistorsionTypes)};
}

EffUI::Items EffUI::lfotypeitems()
{
    return {kLfoTypes, countof(kLfoTypes)};
}

EffUI::EffUI(int x, int y, int w, int h, const char* label) : Fl_Group(x, y, w, h, label) {}

EffUI::~EffUI()
{
    // The pages exist only after init, so each pointer is tested.
    for (Fl_Group* p : {nullpage, reverbpage, echopage, choruspage, phaserpage, alienwahpage, distorsionpage,
                        eqpage, dynfilterpage})
        if (p)
            p->hide();
    // The filter window is a top-level window and not a child of this group, so the group's own
    // destructor would not delete it.
    hidefilterwindow();
}

void EffUI::init(EffectMgr* eff_, Master* master_)
{
    // Both pointers must be set before the pages are built: knob hands master to every dial, and
    // the reverb and EQ pages read eff for their first state.
    eff = eff_;
    master = master_;
    learn.bind(master);

    makenullpage();
    makereverbpage();
    makeechopage();
    makechoruspage();
    makephaserpage();
    makealienwahpage();
    makedistorsionpage();
    makeeqpage();
    makedynfilterpage();

    // Pages are built around 0,0 with fixed child positions; moving the group carries its children
    // along, so all pages end up stacked at this widget's corner.
    for (Fl_Group* p : {nullpage, reverbpage, echopage, choruspage, phaserpage, alienwahpage, distorsionpage,
                        eqpage, dynfilterpage})
        p->position(x(), y());

    seteffect(eff);
}

void EffUI::refresh()
{
    seteffect(eff);
}

void EffUI::hidefilterwindow()
{
    if (!filterwindow)
        return;
    filterwindow->hide();
    delete filterwindow;
    filterwindow = nullptr;
    // The editor was built inside the window, so its pointer is dropped together with the
    // window's.
    dynfilterui = nullptr;
}

void EffUI::seteffect(EffectMgr* eff_)
{
    eff = eff_;
    // Hidden while the page is exchanged; both ways out of the method show the group again.
    hide();
    for (Fl_Group* p : {nullpage, reverbpage, echopage, choruspage, phaserpage, alienwahpage, distorsionpage,
                        eqpage, dynfilterpage})
        p->hide();
    eqband = 0;
    // The filter editor was made for the filter of the slot shown before, so it goes before
    // anything new is loaded. This also means that every refresh closes an open filter window.
    hidefilterwindow();

    const int type = eff ? eff->effecttype() : none;
    // Besides choosing the empty page, this check keeps type within the range that indexes the
    // arrays below. A null slot arrives here as none.
    if (type < reverb || type > dynfilter) {
        nullpage->show();
        show();
        return;
    }

    // Only builds the window; it stays hidden until the page's Filter button shows it.
    if (type == dynfilter)
        makefilterwindow();

    // Null for the EQ, whose page has no preset choice.
    if (presets[type])
        showitem(presets[type], eff->presetindex());
    for (const auto& c : controls) {
        // Band controls are skipped because their parameter number depends on the chosen band;
        // selectband loads them further down.
        if (c->type != type || c->band)
            continue;
        // Setting a toolkit widget's value does not run its callback, so loading the page writes
        // nothing back to the slot.
        const int v = eff->getparam(c->par);
        switch (c->kind) {
        case Control::knob:
        case Control::counter:
            static_cast<Fl_Valuator*>(c->widget)->value(v);
            break;
        case Control::choice:
            showitem(static_cast<Fl_Choice*>(c->widget), v);
            break;
        case Control::check:
            static_cast<Fl_Check_Button*>(c->widget)->value(v != 0);
            break;
        }
    }
    if (eff->insertion && volumes[type])
        volumes[type]->label("D/W");

    // Parameter 10 is the reverb type; the bandwidth knob is usable only while that is
    // "Bandwidth".
    if (type == reverb) {
        if (eff->getparam(10) == kReverbBandwidthType)
            revbandwidth->activate();
        else
            revbandwidth->deactivate();
    } else if (type == eq) {
        // The counter has to be reset before selectband, which takes the band number from it and
        // not from eqband.
        bandcounter->value(0);
        selectband();
        eqgraph->init(eff);
        eqgraph->redraw();
    }
    pages[type]->show();
    show();
}

// --- page building

Fl_Group* EffUI::page(int type, const char* caption)
{
    // Constructing a group makes it the current one, so widgets created after this call become its
    // children until the caller ends it. Each page builder must therefore call end, or the next
    // page would be nested in this one.
    auto* g = new Fl_Group(0, 0, kPageW, kPageH);
    g->box(FL_NO_BOX);
    g->user_data(this);
    // The caption is the label of an empty text display, drawn to its right.
    auto* text = new Fl_Text_Display(5, 5, 1, 25, caption);
    text->box(FL_NO_BOX);
    text->labeltype(FL_EMBOSSED_LABEL);
    text->labelfont(FL_BOLD);
    text->labelsize(22);
    text->align(FL_ALIGN_RIGHT);
    text->clear_visible_focus();
    // The empty page is not entered; seteffect shows it through its own pointer.
    if (type >= reverb && type <= dynfilter)
        pages[type] = g;
    return g;
}

EffUI::Control* EffUI::add(Fl_Widget* widget, Control::Kind kind, int type, int par, const char* suffix)
{
    // Each record is allocated on its own because widgets keep its raw address as callback data,
    // and that address must survive the vector's growth. The band flag starts false and is set by
    // makeeqpage where needed.
    controls.push_back(std::make_unique<Control>(Control{this, widget, kind, type, par, false, suffix}));
    return controls.back().get();
}

Fl_Choice* EffUI::presetchoice(int type, int x, const char* const* items, int count)
{
    auto* c = new Fl_Choice(x, 18, 120, 16, "Preset");
    c->down_box(FL_BORDER_BOX);
    c->labelsize(kLabelSize);
    c->textsize(kLabelSize);
    c->align(FL_ALIGN_TOP_LEFT);
    // The toolkit reads "/" in an added name as a submenu and "|" as a separator between items, so
    // neither may appear in the lists.
    for (int i = 0; i < count; ++i)
        c->add(items[i]);
    c->value(0);
    // Gets the whole EffUI and no Control, since a preset is not a single parameter and is applied
    // by presetcb.
    c->callback(presetcb, this);
    presets[type] = c;
    return c;
}

WidgetPDial* EffUI::knob(int type, int x, int y, const char* label, const char* tip, int par,
                         const char* suffix, bool small)
{
    const int size = small ? kSmallKnob : kKnob;
    auto* k = new WidgetPDial(master, x, y, size, size, label);
    k->box(FL_ROUND_UP_BOX);
    k->labelsize(kLabelSize);
    k->align(FL_ALIGN_BOTTOM);
    k->minimum(0);
    k->maximum(127);
    if (tip)
        k->settooltip(tip);
    // Runs the callback on every change during a drag, so the sound follows the knob and not just
    // its release.
    k->when(FL_WHEN_CHANGED);
    // add both registers the knob for loading by seteffect and returns the record its callback
    // will receive.
    k->callback(knobcb, add(k, Control::knob, type, par, suffix));
    // The first knob with parameter 0 becomes the page's volume knob, the one seteffect relabels
    // for an insertion slot.
    if (par == 0 && !volumes[type])
        volumes[type] = k;
    return k;
}

Fl_Choice* EffUI::choice(int type, int x, int y, int w, const char* label, const char* tip, int par,
                         const char* const* items, int count)
{
    auto* c = new Fl_Choice(x, y, w, 16, label);
    c->down_box(FL_BORDER_BOX);
    c->labelsize(kLabelSize);
    c->textsize(kLabelSize);
    c->align(FL_ALIGN_BOTTOM);
    if (tip)
        c->tooltip(tip);
    for (int i = 0; i < count; ++i)
        c->add(items[i]);
    c->value(0);
    // Pages that need more than a plain write replace this callback later but pass the same user
    // data on, so the record stays attached.
    c->callback(valuecb, add(c, Control::choice, type, par, nullptr));
    return c;
}

Fl_Check_Button* EffUI::check(int type, int x, int y, const char* label, const char* tip, int par)
{
    auto* b = new Fl_Check_Button(x, y, 20, 15, label);
    b->down_box(FL_DOWN_BOX);
    b->labelsize(kLabelSize);
    b->align(FL_ALIGN_BOTTOM);
    if (tip)
        b->tooltip(tip);
    b->callback(valuecb, add(b, Control::check, type, par, nullptr));
    return b;
}

Fl_Counter* EffUI::counter(int type, int x, int y, const char* label, const char* tip, int par, int lo,
                           int hi)
{
    auto* c = new Fl_Counter(x, y, 45, 16, label);
    c->type(FL_SIMPLE_COUNTER);
    c->labelsize(kLabelSize);
    c->textsize(kLabelSize);
    c->align(FL_ALIGN_TOP);
    c->minimum(lo);
    c->maximum(hi);
    c->step(1);
    c->value(lo);
    if (tip)
        c->tooltip(tip);
    // A negative parameter makes a counter without a Control: seteffect does not load it and the
    // caller has to give it a callback. The EQ band selector is made this way.
    if (par >= 0)
        c->callback(valuecb, add(c, Control::counter, type, par, nullptr));
    return c;
}

void EffUI::makenullpage()
{
    nullpage = page(none, "No Effect");
    nullpage->end();
}

void EffUI::makereverbpage()
{
    const int t = reverb;
    reverbpage = page(t, "Reverb ");
    revpreset = presetchoice(t, 200, kReverbPresets, countof(kReverbPresets));
    revpreset->size(108, 16);
    revtype = choice(t, 115, 18, 80, "Type", nullptr, 10, kReverbTypes, countof(kReverbTypes));
    revtype->align(FL_ALIGN_TOP_LEFT);
    // Replaces the plain write so that a change of type also switches the bandwidth knob on or
    // off.
    revtype->callback(revtypecb, revtype->user_data());
    int x = 10;
    const int dx = 36;
    revvolume = knob(t, x, kKnobRow, "Vol", "Effect Volume", 0, "[:Reverb:D/W:p%d]");
    revpan = knob(t, x += dx, kKnobRow, "Pan", nullptr, 1, "[:Reverb:Pan:p%d]");
    revtime = knob(t, x += dx, kKnobRow, "Time", "Duration of Effect", 2, "[:Reverb:Time:p%d]");
    revidelay = knob(t, x += dx, kKnobRow, "I.del", "Initial Delay", 3, "[:Reverb:L.del:p%d]");
    revidelayfb = knob(t, x += dx, kKnobRow, "I.delfb", "Initial Delay Feedback", 4, "[:Reverb:L.delfb:p%d]");
    revbandwidth = knob(t, x += dx, kKnobRow, "bw", nullptr, 12, "[:Reverb:R.delay:p%d]");
    reverbratio = knob(t, x += dx, kKnobRow, "E/R", nullptr, 6, "[:Reverb:E/R:p%d]");
    reverbratio->deactivate();
    revlpf = knob(t, x += dx, kKnobRow, "LPF", "Low Pass Filter", 7, "[:Reverb:LPF:p%d]");
    revhpf = knob(t, x += dx, kKnobRow, "HPF", "High Pass Filter", 8, "[:Reverb:HPF:p%d]");
    revdamp = knob(t, x += dx, kKnobRow, "Damp", "Dampening", 9, "[:Reverb:Damp:p%d]");
    // Narrows the range that knob set to 0..127, so the dial covers 64..127 only.
    revdamp->minimum(64);
    revdamp->step(1);
    revroomsize = knob(t, 318, 10, "R.S.", "RoomSize", 11, nullptr, true);
    revroomsize->minimum(1);
    revroomsize->step(1);
    revroomsize->align(FL_ALIGN_RIGHT);
    // This callback bypasses knobmoved, so the room size is never offered to MIDI learn; its
    // suffix is null for the same effect.
    revroomsize->callback(roomsizecb, revroomsize->user_data());
    if (eff && eff->getparam(10) == kReverbBandwidthType)
        revbandwidth->activate();
    else
        revbandwidth->deactivate();
    reverbpage->end();
}

void EffUI::makeechopage()
{
    const int t = echo;
    echopage = page(t, "Echo");
    echopreset = presetchoice(t, kPresetX, kEchoPresets, countof(kEchoPresets));
    // Each knob call advances x within its own argument, so the seventh knob starts at 10 + 6 * 45
    // = 280 and ends at 310. A knob added in the middle pushes the later ones to the right.
    int x = 10;
    const int dx = 45;
    echovolume = knob(t, x, kKnobRow, "Vol", "Effect Volume", 0, "[:Echo:D/W:p%d]");
    echopan = knob(t, x += dx, kKnobRow, "Pan", nullptr, 1, "[:Echo:Pan:p%d]");
    echodelay = knob(t, x += dx, kKnobRow, "Delay", nullptr, 2, "[:Echo:Delay:p%d]");
    echolrdelay = knob(t, x += dx, kKnobRow, "LRdl.", "Delay Between L/R", 3, "[:Echo:RLdl.:p%d]");
    echolrcross = knob(t, x += dx, kKnobRow, "LRc.", "L/R Crossover", 4, "[:Echo:LRc.:p%d]");
    echofb = knob(t, x += dx, kKnobRow, "Fb.", "Feedback", 5, "[:Echo:Fb.:p%d]");
    echodamp = knob(t, x += dx, kKnobRow, "Damp", "Dampening", 6, "[:Echo:Damp:p%d]");
    echopage->end();
}

void EffUI::makechoruspage()
{
    const int t = chorus;
    choruspage = page(t, "Chorus");
    choruspreset = presetchoice(t, kPresetX, kChorusPresets, countof(kChorusPresets));
    int x = 8;
    const int dx = 33;
    chorusvolume = knob(t, x, kKnobRow, "Vol", nullptr, 0, "[:Chorus:Vol:p%d]");
    choruspan = knob(t, x += dx, kKnobRow, "Pan", nullptr, 1, "[:Chorus:Pan:p%d]");
    chorusfreq = knob(t, x += dx, kKnobRow, "Freq", "LFO Frequency", 2, "[:Chorus:Freq:p%d]");
    chorusrnd = knob(t, x += dx, kKnobRow, "Rnd", "LFO Randomness", 3, "[:Chorus:Rnd:p%d]");
    chorusstdf = knob(t, x += dx, kKnobRow, "St.df", "L/R Phase Shift", 5, "[:Chorus:St.df:p%d]");
    chorusdepth = knob(t, x += dx, kKnobRow, "Dpth", "LFO Depth", 6, "[:Chorus:Depth:p%d]");
    chorusdelay = knob(t, x += dx, kKnobRow, "Delay", nullptr, 7, "[:Chorus:Delay:p%d]");
    chorusfb = knob(t, x += dx, kKnobRow, "Fb", "Feedback", 8, "[:Chorus:Fb:p%d]");
    choruslr = knob(t, x += dx, kKnobRow, "L/R", "Channel Routing", 9, "[:Chorus:L/R:p%d]");
    // Here the subtract switch is parameter 11, while on the phaser page it is 10. Parameter
    // numbers belong to one effect type and cannot be copied between pages.
    chorussubtract = check(t, 305, 38, "Substract", "inverts the output", 11);
    chorussubtract->align(FL_ALIGN_RIGHT);
    choruslfotype = choice(t, 310, 58, 60, "LFO type", "LFO function", 4, kLfoTypes, countof(kLfoTypes));
    choruspage->end();
}

void EffUI::makephaserpage()
{
    const int t = phaser;
    phaserpage = page(t, "Phaser");
    phaserpreset = presetchoice(t, kPresetX, kPhaserPresets, countof(kPhaserPresets));
    int x = 8;
    const int dx = 36;
    phaservolume = knob(t, x, kKnobRow, "Vol", "Effect Volume", 0, "[:Phaser:Vol:p%d]");
    phaserpan = knob(t, x += dx, kKnobRow, "Pan", nullptr, 1, "[:Phaser:Pan:p%d]");
    phaserfreq = knob(t, x += dx, kKnobRow, "Freq", "LFO frequency", 2, "[:Phaser:Freq:p%d]");
    phaserrnd = knob(t, x += dx, kKnobRow, "Rnd", "LFO randomness", 3, "[:Phaser:Rnd:p%d]");
    phaserstdf =
        knob(t, x += dx, kKnobRow, "St.df", "Left/Right Channel Phase Shift", 5, "[:Phaser:St.df:p%d]");
    phaserdepth = knob(t, x += dx, kKnobRow, "Dpth", "LFO Depth", 6, "[:Phaser:Depth:p%d]");
    phaserfb = knob(t, x += dx, kKnobRow, "Fb", "Feedback", 7, "[:Phaser:Fb:p%d]");
    phaserlr = knob(t, x += dx, kKnobRow, "L/R", "Channel Routing", 9, "[:Phaser:L/R:p%d]");
    phasersubtract = check(t, 300, 38, "Substract", "inverts output", 10);
    phasersubtract->align(FL_ALIGN_RIGHT);
    phaserlfotype = choice(t, 305, 58, 60, "LFO type", "LFO function", 4, kLfoTypes, countof(kLfoTypes));
    // The counter starts at 1, not 0, so zero stages cannot be chosen.
    phaserstages = counter(t, 115, 18, "Stages", nullptr, 8, 1, 12);
    phaserphase = knob(t, 175, 10, "Phase", nullptr, 11, "[:Phaser:Phase:p%d]", true);
    phaserphase->align(FL_ALIGN_RIGHT);
    phaserpage->end();
}

void EffUI::makealienwahpage()
{
    const int t = alienwah;
    alienwahpage = page(t, "AlienWah");
    awpreset = presetchoice(t, kPresetX, kAlienwahPresets, countof(kAlienwahPresets));
    int x = 8;
    const int dx = 33;
    awvolume = knob(t, x, kKnobRow, "Vol", "Effect Volume", 0, "[:AlienWah:Vol:p%d]");
    awpan = knob(t, x += dx, kKnobRow, "Pan", nullptr, 1, "[:AlienWah:Pan:p%d]");
    awfreq = knob(t, x += dx, kKnobRow, "Freq", "LFO Frequency", 2, "[:AlienWah:Freq:p%d]");
    awrnd = knob(t, x += dx, kKnobRow, "Rnd", "LFO Randomness", 3, "[:AlienWah:Rnd:p%d]");
    awstdf =
        knob(t, x += dx, kKnobRow, "St.df", "Left/Right Channel Phase Shift", 5, "[:AlienWah:St.df:p%d]");
    awdepth = knob(t, x += dx, kKnobRow, "Dpth", "Depth", 6, "[:AlienWah:Depth:p%d]");
    awfb = knob(t, x += dx, kKnobRow, "Fb", "Feedback", 7, "[:AlienWah:Fb:p%d]");
    awlr = knob(t, x += dx, kKnobRow, "L/R", nullptr, 9, "[:AlienWah:L/R:p%d]");
    awlfotype = choice(t, 310, 45, 60, "LFO type", "LFO function", 4, kLfoTypes, countof(kLfoTypes));
    // Still part of the knob row although created after the choice: x goes on from the L/R knob to
    // 8 + 8 * 33 = 272, which leaves the knob ending at 302, just before the choice at 310.
    awphase = knob(t, x += dx, kKnobRow, "Phase", nullptr, 10, "[:AlienWah:Phase:p%d]");
    awdelay = counter(t, 150, 18, "Delay", nullptr, 8, 1, 100);
    alienwahpage->end();
}

void EffUI::makedistorsionpage()
{
    const int t = distorsion;
    distorsionpage = page(t, "Distortion");
    distpreset = presetchoice(t, 150, kDistorsionPresets, countof(kDistorsionPresets));
    distpreset->size(100, 16);
    int x = 8;
    const int dx = 34;
    distvolume = knob(t, x, kKnobRow, "Vol", "Effect Volume", 0, "[:Distorsion:Vol:p%d]");
    distpan = knob(t, x += dx, kKnobRow, "Pan", nullptr, 1, "[:Distorsion:Pan:p%d]");
    distlrcross = knob(t, x += dx, kKnobRow, "LRc.", "L/R Mix", 2, "[:Distorsion:LRc.:p%d]");
    distdrive = knob(t, x += dx, kKnobRow, "Drive", "Input Amplification", 3, "[:Distorsion:Drive:p%d]");
    distlevel = knob(t, x += dx, kKnobRow, "Level", "Output Amplification", 4, "[:Distorsion:Level:p%d]");
    distlpf = knob(t, x += dx, kKnobRow, "LPF", "Low Pass Filter", 7, "[:Distorsion:LPF:p%d]");
    disthpf = knob(t, x += dx, kKnobRow, "HPF", "High Pass Filter", 8, "[:Distorsion:HPF:p%d]");
    // The position in kDistorsionTypes is the value of parameter 5, so new shapes belong at the
    // end of that list.
    disttype = choice(t, 250, 45, 60, "Type", nullptr, 5, kDistorsionTypes, countof(kDistorsionTypes));
    distnegate = check(t, 320, 45, "Neg.", nullptr, 6);
    diststereo = check(t, 350, 45, "St.", "Stereo", 9);
    distprefilter = check(t, 320, 18, "PF", "Applies the filters(before or after) the distorsion", 10);
    distprefilter->align(FL_ALIGN_TOP);
    distorsionpage->end();
}

void EffUI::makeeqpage()
{
    const int t = eq;
    eqpage = page(t, "EQ");
    // knob enters this dial in volumes because its parameter is 0; the next line takes it out
    // again.
    eqgain = knob(t, 10, 45, "Gain", nullptr, 0, "[:EQ:MGain:p%d]");
    volumes[t] = nullptr; // the EQ's parameter 0 is its gain, never relabelled
    bandcounter = counter(t, 75, 14, "B.", "Band no.", -1, 0, 7);
    bandcounter->align(FL_ALIGN_LEFT);
    // counter set no callback because the band number is not a parameter of the slot.
    bandcounter->callback(bandcb, this);

    bandgroup = new Fl_Group(45, 36, 135, 56);
    bandgroup->box(FL_ENGRAVED_FRAME);
    bandfreq = knob(t, 50, 42, "Freq", nullptr, bandfreqpar, "[:EQ:Freq:p%d]", true);
    bandgain = knob(t, 80, 42, "Gain", nullptr, bandgainpar, "[:EQ:Gain:p%d]", true);
    bandgain->step(1);
    bandq = knob(t, 110, 42, "Q", "Resonance/Bandwidth", bandqpar, "[:EQ:Q:p%d]", true);
    bandstages = counter(t, 138, 50, "St.", "Additional filter stages", bandstagespar, 0, 4);
    bandstages->size(38, 16);
    // Marks the band widgets so that parameter adds the band's offset to their numbers and
    // seteffect leaves them to selectband. A new band widget needs the mark too, or it would
    // always write to band 0.
    for (Fl_Widget* w : {static_cast<Fl_Widget*>(bandfreq), static_cast<Fl_Widget*>(bandgain),
                         static_cast<Fl_Widget*>(bandq), static_cast<Fl_Widget*>(bandstages)})
        static_cast<Control*>(w->user_data())->band = true;
    // Closed before the type choice is made, so that the choice stays outside the group. A band
    // that is OFF has its group deactivated, and the choice must still work to turn it on.
    bandgroup->end();

    bandtype = choice(t, 130, 14, 48, "T.", "Type", bandtypepar, kBandTypes, countof(kBandTypes));
    bandtype->align(FL_ALIGN_TOP);
    // Runs the callback even when the item already shown is picked again.
    bandtype->when(FL_WHEN_RELEASE_ALWAYS);
    static_cast<Control*>(bandtype->user_data())->band = true;
    bandtype->callback(bandtypecb, bandtype->user_data());

    eqgraph = new EQGraph(185, 10, 190, 75);
    eqgraph->init(eff);
    // kBandBase is the type parameter of band 0, the band shown first; type 0 is OFF.
    if (!eff || eff->getparam(kBandBase) == 0)
        bandgroup->deactivate();
    eqpage->end();
}

void EffUI::makedynfilterpage()
{
    const int t = dynfilter;
    dynfilterpage = page(t, "DynFilter");
    dfpreset = presetchoice(t, kPresetX, kDynFilterPresets, countof(kDynFilterPresets));
    int x = 8;
    const int dx = 34;
    dfvolume = knob(t, x, kKnobRow, "Vol", "Effect Volume", 0, "[D/W:p%d]");
    dfpan = knob(t, x += dx, kKnobRow, "Pan", nullptr, 1, "[Pan:p%d]");
    dffreq = knob(t, x += dx, kKnobRow, "Freq", "LFO Frequency", 2, "[Freq:p%d]");
    dfrnd = knob(t, x += dx, kKnobRow, "Rnd", "LFO Randomness", 3, "[Rnd:p%d]");
    dfstdf = knob(t, x += dx, kKnobRow, "St.df", "Left/Right Channel Phase Shift", 5, "[St.df:p%d]");
    dflfodepth = knob(t, x += dx, kKnobRow, "LfoD", "LFO Depth", 6, "[LfoD:p%d]");
    dflfotype = choice(t, 212, 45, 55, "LFO type", "LFO function", 4, kLfoTypes, countof(kLfoTypes));
    dffilterbutton = new Fl_Button(185, 14, 55, 18, "Filter");
    dffilterbutton->labelsize(kLabelSize);
    dffilterbutton->callback(
        [](Fl_Widget*, void* data) {
            auto* ui = static_cast<EffUI*>(data);
            // The window exists only while a DynFilter slot is loaded.
            if (ui->filterwindow)
                ui->filterwindow->show();
        },
        this);
    // Made current in place of the page, so the three amplitude widgets become its children; its
    // end hands the page back.
    dfampgroup = new Fl_Group(272, 36, 104, 56);
    dfampgroup->box(FL_ENGRAVED_FRAME);
    dfampsns = knob(t, 278, 42, "A.S.", "Filter vs Amplitude", 7, "[A.S.:p%d]", true);
    dfampsmooth = knob(t, 308, 42, "A.M", "rate that  amplitude changes the filter", 9, "[A.M.:p%d]", true);
    dfampinvert =
        check(t, 345, 46, "A.Inv.", "enable for filter frequency to lower with higher input amplitude", 8);
    dfampgroup->end();
    dynfilterpage->end();
}

void EffUI::makefilterwindow()
{
    hidefilterwindow();
    // A window made while a group is current would become its child.
    Fl_Group* current = Fl_Group::current();
    Fl_Group::current(nullptr);
    auto* win = new OnTopWindow(290, 110, kFilterWindowTitle);
    win->user_data(this);
    dynfilterui = new FilterUI(5, 5, 275, 75, kFilterEditorLabel);
    // Uses eff without a test: seteffect calls this only after it has found a DynFilter in the
    // slot. The editor is given the slot's own filter, which is why the window is discarded on
    // every reload.
    dynfilterui->init(eff->filter, nullptr, nullptr, master);
    dynfilterui->usefordynamicfilter();
    auto* close = new Fl_Button(110, 85, 70, 20, "Close");
    // Only hides the window, so the Filter button can show the same one again.
    close->callback([](Fl_Widget* w, void*) { w->window()->hide(); });
    win->end();
    filterwindow = win;
    // Gives the caller back its current group, so widgets it creates afterwards land where it
    // expects.
    Fl_Group::current(current);
}

// --- callbacks

int EffUI::parameter(const Control& c) const
{
    // The frequency of band 3 is 5 * 3 + 11 = 26; a control without the band mark keeps its
    // number.
    return c.band ? kBandStride * eqband + c.par : c.par;
}

void EffUI::write(const Control& c, int value)
{
    // The parameter is passed as one byte, so a value outside 0..255 would wrap; callers keep to
    // the widget's range.
    eff->setparam(parameter(c), static_cast<unsigned char>(value));
}

void EffUI::aftereqwrite(const Control& c)
{
    if (c.type == eq)
        eqgraph->redraw();
}

void EffUI::knobmoved(const Control& c, double x)
{
    if (!eff)
        return;
    const int par = parameter(c);
    // Without a suffix, a loaded effect or a learn location there is nothing to identify the knob
    // by for MIDI learn, so the value is written directly.
    if (!c.suffix || !eff->effect || !eff->effect->learn_location) {
        write(c, static_cast<int>(x));
        aftereqwrite(c);
        return;
    }
    const MidiLearnParam& where = *eff->effect->learn_location;
    // Hands over the knob's learn identity, its value and two actions, one that writes and one
    // that redraws the curve. The actions capture c and x by reference and so are valid only until
    // this method returns.
    learn.set(
        MidiLearnParam::effectitem(where, eff->effecttype(), par, c.suffix), x,
        [&] { write(c, static_cast<int>(x)); }, [&] { aftereqwrite(c); });
}

void EffUI::knobcb(Fl_Widget* w, void* data)
{
    const auto* c = static_cast<Control*>(data);
    c->ui->knobmoved(*c, static_cast<WidgetPDial*>(w)->value());
}

void EffUI::valuecb(Fl_Widget* w, void* data)
{
    const auto* c = static_cast<Control*>(data);
    EffUI* ui = c->ui;
    if (!ui->eff)
        return;
    int v = 0;
    switch (c->kind) {
    case Control::choice:
        v = static_cast<Fl_Choice*>(w)->value();
        break;
    case Control::check:
        v = static_cast<Fl_Check_Button*>(w)->value() ? 1 : 0;
        break;
    case Control::counter:
    case Control::knob: {
        // A Stages counter with range 1..12 that was set to 20 is written as 12. The limits are
        // sorted first because a toolkit valuator may run from high to low, while std::clamp needs
        // its lower bound first.
        auto* val = static_cast<Fl_Valuator*>(w);
        // A counter's value set from outside may stand beyond its range.
        v = static_cast<int>(std::clamp(val->value(), std::min(val->minimum(), val->maximum()),
                                        std::max(val->minimum(), val->maximum())));
        break;
    }
    }
    ui->write(*c, v);
    ui->aftereqwrite(*c);
}

void EffUI::presetcb(Fl_Widget* w, void* data)
{
    auto* ui = static_cast<EffUI*>(data);
    if (!ui->eff)
        return;
    ui->eff->selectpreset(static_cast<unsigned char>(static_cast<Fl_Choice*>(w)->value()));
    // A preset can change any number of parameters, so the whole page is read back from the slot.
    ui->seteffect(ui->eff);
}

void EffUI::revtypecb(Fl_Widget* w, void* data)
{
    // Writes first, so that the test below reads the new type. valuecb returns quietly when there
    // is no slot, hence the second check here.
    valuecb(w, data);
    EffUI* ui = static_cast<Control*>(data)->ui;
    if (!ui->eff)
        return;
    if (ui->eff->getparam(10) == kReverbBandwidthType)
        ui->revbandwidth->activate();
    else
        ui->revbandwidth->deactivate();
}

void EffUI::roomsizecb(Fl_Widget* w, void* data)
{
    const auto* c = static_cast<Control*>(data);
    auto* k = static_cast<WidgetPDial*>(w);
    if (!c->ui->eff)
        return;
    // Only a left-button drag sets the room size; any other change (a fine
    // drag, a typed value) puts it back to the middle.
    if (Fl::event_state(FL_BUTTON1)) {
        c->ui->write(*c, static_cast<int>(k->value()));
    } else {
        // Setting the value does not run the callback again, so this cannot recurse; the write
        // below keeps the slot in step with the dial.
        k->value(kRoomSizeReset);
        c->ui->write(*c, kRoomSizeReset);
    }
}

void EffUI::selectband()
{
    eqband = static_cast<int>(bandcounter->value());
    // For band 2 the base is 5 * 2 + 10 = 20, so type, frequency, gain, Q and stages are read from
    // 20 to 24. The slot must not be null; callers check that.
    const int base = kBandStride * eqband + kBandBase;
    const int t = eff->getparam(base);
    showitem(bandtype, t);
    // Types 7, 8 and 9, that is Pk, LSh and HSh. The gain knob has its own state besides the
    // group's and responds only when both are active.
    if (t >= kFirstGainBandType)
        bandgain->activate();
    else
        bandgain->deactivate();
    if (t != 0)
        bandgroup->activate();
    else
        bandgroup->deactivate();
    bandfreq->value(eff->getparam(base + 1));
    bandgain->value(eff->getparam(base + 2));
    bandq->value(eff->getparam(base + 3));
    bandstages->value(eff->getparam(base + 4));
}

void EffUI::bandcb(Fl_Widget*, void* data)
{
    auto* ui = static_cast<EffUI*>(data);
    // Changing the band only reloads the widgets; nothing is written and the curve stays the same.
    if (ui->eff)
        ui->selectband();
}

void EffUI::bandtypecb(Fl_Widget* w, void* data)
{
    const auto* c = static_cast<Control*>(data);
    EffUI* ui = c->ui;
    if (!ui->eff)
        return;
    ui->write(*c, static_cast<Fl_Choice*>(w)->value());
    // The new type decides which band knobs are usable, so the band is read again after the write.
    // The order matters, since selectband takes the type from the slot and not from the choice.
    ui->selectband();
    ui->eqgraph->redraw();
}
