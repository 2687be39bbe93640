/*
 * Shows a small page of controls for the effect that an EffectMgr currently holds. init() builds
 * the pages and stacks them in one place; seteffect() hides them, loads the controls of the
 * current type and shows its page. A parameter control carries a Control record with its effect
 * type and parameter number, from which its callback and write() send a changed value to the
 * effect. The EQ controls address one band at a time, so selectband() reloads them when the band
 * or its type changes. init() has to run before seteffect() or refresh(), which use the pages
 * unchecked.
 */
#include "ui/SimpleEffUI.h"

#include "engine/effects/EffectMgr.h"
#include "ui/EQGraph.h"
#include "ui/EffUI.h"
#include "ui/WidgetPDial.h"

#include <FL/Fl_Choice.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Text_Display.H>

#include <algorithm>

namespace {

constexpr int kPageW = 230, kPageH = 95;
constexpr int kKnob = 30, kSmallKnob = 25;
constexpr int kLabelSize = 10;
constexpr int kKnobRow = 40;

// The values are compared with effecttype() and also index presets, pages and volumes, so the
// order cannot change on its own.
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
// These are the numbers for band 0 with kBandBase already included, so write() adds just 5 per
// band: the gain of band 2 is 5 * 2 + 12 = 22.
enum BandPar { bandtypepar = 10, bandfreqpar = 11, bandgainpar = 12, bandqpar = 13, bandstagespar = 14 };
constexpr int kFirstGainBandType = 7; // only peak and shelf bands have a gain

void showitem(Fl_Choice* c, int v)
{
    // size() counts the menu's terminating entry, so five items give size 6 and last 4. The inner
    // max keeps the clamp bounds in order for an empty menu.
    const int last = c->size() - 2;
    c->value(std::clamp(v, 0, std::max(last, 0)));
}

} // namespace

SimpleEffUI::SimpleEffUI(int x, int y, int w, int h, const char* label) : Fl_Group(x, y, w, h, label) {}

SimpleEffUI::~SimpleEffUI()
{
    for (Fl_Group* p : {nullpage, reverbpage, echopage, choruspage, phaserpage, alienwahpage, distorsionpage,
                        eqpage, dynfilterpage})
        if (p)
            p->hide();
}

void SimpleEffUI::init(EffectMgr* eff_, Master* master_)
{
    // Both pointers are set before the pages are built: knob() passes master to its dials and
    // makeeqpage() reads eff.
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

    // The pages are laid out from 0, 0; moving a group moves its children too, so with this widget
    // at 300, 100 a knob made at 10, 40 ends at 310, 140.
    for (Fl_Group* p : {nullpage, reverbpage, echopage, choruspage, phaserpage, alienwahpage, distorsionpage,
                        eqpage, dynfilterpage})
        p->position(x(), y());

    seteffect(eff);
}

void SimpleEffUI::refresh()
{
    seteffect(eff);
}

void SimpleEffUI::seteffect(EffectMgr* eff_)
{
    eff = eff_;
    hide();
    for (Fl_Group* p : {nullpage, reverbpage, echopage, choruspage, phaserpage, alienwahpage, distorsionpage,
                        eqpage, dynfilterpage})
        p->hide();
    eqband = 0;

    const int type = eff ? eff->effecttype() : none;
    if (type < reverb || type > dynfilter) {
        nullpage->show();
        show();
        return;
    }

    if (presets[type])
        showitem(presets[type], eff->presetindex());
    for (const auto& c : controls) {
        // Band controls are left to selectband(), since their parameter number depends on the
        // band. Setting a value from code runs no callback, so loading does not write back to the
        // effect.
        if (c->type != type || c->band)
            continue;
        const int v = eff->getparam(c->par);
        if (c->kind == Control::choice)
            showitem(static_cast<Fl_Choice*>(c->widget), v);
        else
            static_cast<Fl_Valuator*>(c->widget)->value(v);
    }
    if (eff->insertion && volumes[type])
        volumes[type]->label("D/W");

    if (type == eq) {
        // value(0) does not run bandcb(), so selectband() is called here; it reads the counter and
        // therefore comes after it.
        bandcounter->value(0);
        selectband();
        eqgraph->init(eff);
        eqgraph->redraw();
    }
    pages[type]->show();
    show();
}

// --- page building

Fl_Group* SimpleEffUI::page(int type, const char* caption)
{
    // The group stays open on return, so widgets made next become its children until the caller
    // calls end().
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
    if (type >= reverb && type <= dynfilter)
        pages[type] = g;
    return g;
}

SimpleEffUI::Control* SimpleEffUI::add(Fl_Widget* widget, Control::Kind kind, int type, int par)
{
    // Records are held by unique_ptr because widgets keep the raw pointer as callback data; the
    // record stays put when the vector grows.
    controls.push_back(std::make_unique<Control>(Control{this, widget, kind, type, par, false}));
    return controls.back().get();
}

Fl_Choice* SimpleEffUI::presetchoice(int type, const char* const* items, int count)
{
    auto* c = new Fl_Choice(130, 18, 95, 16, "Preset");
    c->down_box(FL_BORDER_BOX);
    c->labelsize(kLabelSize);
    c->textsize(kLabelSize);
    c->align(FL_ALIGN_TOP_LEFT);
    for (int i = 0; i < count; ++i)
        c->add(items[i]);
    c->value(0);
    c->callback(presetcb, this);
    presets[type] = c;
    return c;
}

WidgetPDial* SimpleEffUI::knob(int type, int x, int y, const char* label, const char* tip, int par,
                               bool small)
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
    k->when(FL_WHEN_CHANGED);
    k->callback(valuecb, add(k, Control::knob, type, par));
    // Remembers the dial of parameter 0, which seteffect() may relabel for an insertion effect. EQ
    // has no such dial, so its entry is not set here.
    if (par == 0 && !volumes[type])
        volumes[type] = k;
    return k;
}

Fl_Choice* SimpleEffUI::choice(int type, int x, int y, int w, const char* label, const char* tip, int par,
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
    c->callback(valuecb, add(c, Control::choice, type, par));
    return c;
}

Fl_Counter* SimpleEffUI::counter(int type, int x, int y, const char* label, const char* tip, int par, int lo,
                                 int hi)
{
    auto* c = new Fl_Counter(x, y, 45, 16, label);
    c->type(FL_SIMPLE_COUNTER);
    c->labelsize(kLabelSize);
    c->textsize(kLabelSize);
    c->align(FL_ALIGN_BOTTOM);
    c->minimum(lo);
    c->maximum(hi);
    c->step(1);
    c->value(lo);
    if (tip)
        c->tooltip(tip);
    // A negative parameter number makes a counter without a Control; the band selector uses this
    // and sets its own callback, so neither the loading loop nor valuecb() handles it.
    if (par >= 0)
        c->callback(valuecb, add(c, Control::counter, type, par));
    return c;
}

void SimpleEffUI::makenullpage()
{
    nullpage = page(none, "No Effect");
    nullpage->end();
}

// The pattern of the effect pages: page() opens the group, the helpers place widgets and register
// them under the type and a parameter number, and end() closes it.
void SimpleEffUI::makereverbpage()
{
    const int t = reverb;
    reverbpage = page(t, "Reverb ");
    const EffUI::Items items = EffUI::presetitems(t);
    revpreset = presetchoice(t, items.names, items.count);
    revvolume = knob(t, 10, kKnobRow, "Vol", "Effect Volume", 0);
    revtime = knob(t, 50, kKnobRow, "Time", "Duration of Reverb", 2);
    revidelay = knob(t, 90, kKnobRow, "I.del", "Initial Delay", 3);
    revdamp = knob(t, 130, kKnobRow, "Damp", "Dampening", 9);
    // Narrows the dial to 64..127; valuecb() clamps to the same range, so lower values are not
    // written from here.
    revdamp->minimum(64);
    revdamp->step(1);
    reverbpage->end();
}

void SimpleEffUI::makeechopage()
{
    const int t = echo;
    echopage = page(t, "Echo");
    const EffUI::Items items = EffUI::presetitems(t);
    echopreset = presetchoice(t, items.names, items.count);
    echovolume = knob(t, 10, kKnobRow, "Vol", "Effect Volume", 0);
    echodelay = knob(t, 50, kKnobRow, "Delay", nullptr, 2);
    echofb = knob(t, 90, kKnobRow, "Fb.", "Feedback", 5);
    echopage->end();
}

void SimpleEffUI::makechoruspage()
{
    const int t = chorus;
    choruspage = page(t, "Chorus");
    const EffUI::Items items = EffUI::presetitems(t);
    choruspreset = presetchoice(t, items.names, items.count);
    chorusvolume = knob(t, 10, kKnobRow, "Vol", "Effect Volume", 0);
    chorusfreq = knob(t, 50, kKnobRow, "Freq", "LFO Frequency", 2);
    chorusdepth = knob(t, 90, kKnobRow, "Dpth", "Depth", 6);
    chorusdelay = knob(t, 130, kKnobRow, "Delay", nullptr, 7);
    chorusfb = knob(t, 170, kKnobRow, "Fb", "Feedback", 8);
    choruspage->end();
}

void SimpleEffUI::makephaserpage()
{
    const int t = phaser;
    phaserpage = page(t, "Phaser");
    const EffUI::Items items = EffUI::presetitems(t);
    phaserpreset = presetchoice(t, items.names, items.count);
    phaservolume = knob(t, 5, kKnobRow, "Vol", "Effect Volume", 0);
    phaserfreq = knob(t, 40, kKnobRow, "Freq", "LFO frequency", 2);
    phaserstdf = knob(t, 75, kKnobRow, "St.df", "Left/Right Channel Phase Shift", 5);
    phaserdepth = knob(t, 110, kKnobRow, "Dpth", "Depth", 6);
    phaserfb = knob(t, 145, kKnobRow, "Fb", "Feedback", 7);
    phaserstages = counter(t, 180, 45, "Stages", nullptr, 8, 1, 12);
    phaserpage->end();
}

void SimpleEffUI::makealienwahpage()
{
    const int t = alienwah;
    alienwahpage = page(t, "AlienWah");
    const EffUI::Items items = EffUI::presetitems(t);
    awpreset = presetchoice(t, items.names, items.count);
    awpreset->resize(140, 18, 85, 16); // clear of the wide caption
    awvolume = knob(t, 10, kKnobRow, "Vol", "Effect Volume", 0);
    awfreq = knob(t, 50, kKnobRow, "Freq", "LFO frequency", 2);
    awdepth = knob(t, 90, kKnobRow, "Dpth", "Depth", 6);
    awdelay = counter(t, 135, 45, "Delay", nullptr, 8, 1, 100);
    alienwahpage->end();
}

void SimpleEffUI::makedistorsionpage()
{
    const int t = distorsion;
    distorsionpage = page(t, "Distortion");
    const EffUI::Items items = EffUI::presetitems(t);
    distpreset = presetchoice(t, items.names, items.count);
    distpreset->resize(146, 18, 80, 16); // clear of the wide caption
    distvolume = knob(t, 5, kKnobRow, "Vol", "Effect Volume", 0);
    distdrive = knob(t, 40, kKnobRow, "Drive", "Input amplification", 3);
    distlevel = knob(t, 75, kKnobRow, "Level", "Output Amplification", 4);
    distlpf = knob(t, 110, kKnobRow, "LPF", "Low Pass Filter", 7);
    const EffUI::Items types = EffUI::distorsiontypeitems();
    disttype = choice(t, 150, 45, 70, "Type", nullptr, 5, types.names, types.count);
    distorsionpage->end();
}

void SimpleEffUI::makeeqpage()
{
    const int t = eq;
    eqpage = page(t, "EQ");
    bandcounter = counter(t, 80, 8, "Band", "Band no.", -1, 0, 7);
    bandcounter->align(FL_ALIGN_LEFT);
    bandcounter->callback(bandcb, this);

    // Three small knobs side by side with room between them and the frame.
    bandgroup = new Fl_Group(2, 33, 88, 60);
    // This frame is switched off for a band of type 0. The type choice is made outside it, so the
    // band can still be given another type.
    bandgroup->box(FL_ENGRAVED_FRAME);
    bandfreq = knob(t, 6, 37, "Freq", nullptr, bandfreqpar, true);
    bandgain = knob(t, 34, 37, "Gain", nullptr, bandgainpar, true);
    bandgain->step(1);
    bandq = knob(t, 62, 37, "Q", "Bandwidth/Resonance", bandqpar, true);
    bandstages = counter(t, 44, 75, "Stages", "Additional filter stages", bandstagespar, 0, 4);
    bandstages->resize(44, 75, 40, 14);
    bandstages->align(FL_ALIGN_LEFT);
    // knob() and counter() register controls as ordinary ones; the mark makes write() add the band
    // offset and keeps seteffect() from loading them by their band 0 number.
    for (Fl_Widget* w : {static_cast<Fl_Widget*>(bandfreq), static_cast<Fl_Widget*>(bandgain),
                         static_cast<Fl_Widget*>(bandq), static_cast<Fl_Widget*>(bandstages)})
        static_cast<Control*>(w->user_data())->band = true;
    bandgroup->end();

    const EffUI::Items types = EffUI::bandtypeitems();
    bandtype = choice(t, 165, 8, 60, "Type", "Type", bandtypepar, types.names, types.count);
    bandtype->align(FL_ALIGN_LEFT);
    // Runs the callback even when the same item is picked again.
    bandtype->when(FL_WHEN_RELEASE_ALWAYS);
    static_cast<Control*>(bandtype->user_data())->band = true;
    // Replaces valuecb() but keeps the Control, because a new type also changes which of the
    // band's controls are usable.
    bandtype->callback(bandtypecb, bandtype->user_data());

    eqgraph = new EQGraph(92, 35, 140, 55);
    eqgraph->init(eff);
    // kBandBase is the type of band 0, the band shown first.
    if (!eff || eff->getparam(kBandBase) == 0)
        bandgroup->deactivate();
    eqpage->end();
}

void SimpleEffUI::makedynfilterpage()
{
    const int t = dynfilter;
    dynfilterpage = page(t, "DynFilter");
    const EffUI::Items items = EffUI::presetitems(t);
    dfpreset = presetchoice(t, items.names, items.count);
    dfvolume = knob(t, 5, kKnobRow, "Vol", "Effect Volume", 0);
    dffreq = knob(t, 40, kKnobRow, "Freq", "LFO frequency", 2);
    dflfodepth = knob(t, 75, kKnobRow, "LfoD", "LFO depth", 6);
    // A nested group for the two amplitude dials; its end() makes the page the current group
    // again, which then has to be closed itself.
    dfampgroup = new Fl_Group(115, 36, 70, 56);
    dfampgroup->box(FL_ENGRAVED_FRAME);
    dfampsns = knob(t, 120, 42, "A.S.", "how filter varies with amplitude", 7, true);
    dfampsmooth = knob(t, 153, 42, "A.M", "how quickly the filter varies with amplitude", 9, true);
    dfampgroup->end();
    dynfilterpage->end();
}

// --- callbacks

void SimpleEffUI::write(const Control& c, int value)
{
    // For band 3 the Q parameter is 5 * 3 + 13 = 28; other effects use their number as it is. The
    // callers make sure that eff is not null.
    const int par = c.band ? kBandStride * eqband + c.par : c.par;
    eff->setparam(par, static_cast<unsigned char>(value));
    if (c.type == eq)
        eqgraph->redraw();
}

// Shared by knobs, choices and counters; the Control tells which it is and where the value goes.
// Without an effect the change is dropped.
void SimpleEffUI::valuecb(Fl_Widget* w, void* data)
{
    const auto* c = static_cast<Control*>(data);
    SimpleEffUI* ui = c->ui;
    if (!ui->eff)
        return;
    int v = 0;
    if (c->kind == Control::choice) {
        v = static_cast<Fl_Choice*>(w)->value();
    } else {
        auto* val = static_cast<Fl_Valuator*>(w);
        // Truncated toward zero; a value set from outside may stand beyond
        // the control's range.
        v = static_cast<int>(std::clamp(val->value(), std::min(val->minimum(), val->maximum()),
                                        std::max(val->minimum(), val->maximum())));
    }
    ui->write(*c, v);
}

void SimpleEffUI::presetcb(Fl_Widget* w, void* data)
{
    auto* ui = static_cast<SimpleEffUI*>(data);
    if (!ui->eff)
        return;
    ui->eff->selectpreset(static_cast<unsigned char>(static_cast<Fl_Choice*>(w)->value()));
    // A preset can change many parameters at once, so the whole page is loaded again from the
    // effect.
    ui->seteffect(ui->eff);
}

// Loads the band shown by the counter; eff must not be null. Band 2 has base 20: type at 20,
// frequency 21, gain 22, Q 23, stages 24.
void SimpleEffUI::selectband()
{
    eqband = static_cast<int>(bandcounter->value());
    const int base = kBandStride * eqband + kBandBase;
    const int t = eff->getparam(base);
    showitem(bandtype, t);
    // Gain follows the type within an active group: type 7 enables everything, type 3 everything
    // but the gain, and type 0 switches the whole group off.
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

void SimpleEffUI::bandcb(Fl_Widget*, void* data)
{
    auto* ui = static_cast<SimpleEffUI*>(data);
    if (ui->eff)
        ui->selectband();
}

void SimpleEffUI::bandtypecb(Fl_Widget* w, void* data)
{
    const auto* c = static_cast<Control*>(data);
    SimpleEffUI* ui = c->ui;
    if (!ui->eff)
        return;
    // The new type is written first, because selectband() reads it back from the effect to decide
    // which controls are active.
    ui->write(*c, static_cast<Fl_Choice*>(w)->value());
    ui->selectband();
    ui->eqgraph->redraw();
}
