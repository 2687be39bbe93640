/*
 * Builds one row of widgets over the fields of pars->voice[nvoice] and keeps the two in step. The
 * owner fills in the public pointers and nvoice first, then calls makewindow, which creates the
 * widgets and ends with refreshlist. An edit runs from a widget's callback through owner() to the
 * row and is written straight into the voice, except that volume and panning go through learnable.
 * The detune read-out and the noise label store nothing; their callbacks serve as refresh hooks,
 * run with do_callback whenever the voice has changed.
 */
#include "ui/editors/ADvoicelistitem.h"

#include "engine/parameters/ADnoteParameters.h"
#include "ui/WidgetPDial.h"
#include "ui/editors/ADvoiceUI.h"
#include "ui/editors/Oscilloscope.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Slider.H>
#include <FL/Fl_Value_Output.H>
#include <FL/Fl_Value_Slider.H>

#include <cstdio>

namespace {

ADvoicelistitem* owner(void* v)
{
    return static_cast<ADvoicelistitem*>(v);
}

void activeif(Fl_Widget* w, bool on)
{
    if (on)
        w->activate();
    else
        w->deactivate();
}

// The new slider joins whichever FLTK group is open, so call this between a group's begin and end.
Fl_Value_Slider* rowslider(int x, int y, int w, const char* tip, int value)
{
    Fl_Value_Slider* s = new Fl_Value_Slider(x, y, w, 20);
    s->type(FL_HOR_NICE_SLIDER);
    s->range(0, 127);
    s->step(1);
    s->value(value);
    s->textsize(10);
    s->tooltip(tip);
    return s;
}

} // namespace

ADvoicelistitem::ADvoicelistitem(int x, int y, int w, int h, const char* label) : Fl_Group(x, y, w, h, label)
{
}

ADvoicelistitem::~ADvoicelistitem()
{
    // The widgets are children of this group, so the Fl_Group destructor deletes them after this
    // body. rowgroup is still null when makewindow was never called.
    if (rowgroup)
        rowgroup->hide();
}

ADvoiceParameters& ADvoicelistitem::voice() const
{
    // Looked up afresh on each call, so callbacks follow the current pars and nvoice. Neither is
    // checked here: pars must be set and nvoice must be a valid voice index.
    return pars->voice[nvoice];
}

void ADvoicelistitem::learnable(int code, double x, unsigned char& field)
{
    // The record carries part and voice number besides the code, so the same control in another
    // row is a separate learn target. field must belong to this row's voice, because the lambda
    // marks that voice.
    const MidiLearnParam record =
        MidiLearnParam::singleitem(LearnType::addsynth, LearnLocation::voice, code, pars->part_index, nvoice);
    binding.setbyte(record, x, field, [this] { voice().amp_refresh_count = 10; });
}

void ADvoicelistitem::makewindow()
{
    // Copied here because the constructor runs before the owner can set these members; changing
    // them after makewindow does not reach the binding.
    binding.learnmode = learnmode;
    binding.midilearn = midilearn;
    ADvoiceParameters& v = voice();
    const int x0 = x(), y0 = y();

    begin();
    // The outer group reaches five pixels below the row; it draws nothing
    // of its own there.
    rowgroup = new Fl_Group(x0, y0, 615, 30);
    rowgroup->user_data(this);

    // Whatever is built before this group's end() greys out together when the voice is off. The
    // on/off button is created after it, so it stays usable to switch the voice on again.
    voicelistitemgroup = new Fl_Group(x0 + 40, y0, 570, kHeight);
    voicevolume = rowslider(x0 + 45, y0 + 2, 90, "Volume", v.volume);
    voicevolume->callback(
        [](Fl_Widget* w, void* o) {
            owner(o)->learnable(AddVoiceCode::Vol, static_cast<Fl_Valuator*>(w)->value(),
                                owner(o)->voice().volume);
        },
        this);
    voiceresonanceenabled = new Fl_Check_Button(x0 + 460, y0 + 2, 20, 20);
    voiceresonanceenabled->down_box(FL_DOWN_BOX);
    voiceresonanceenabled->tooltip("Resonance On/Off");
    voiceresonanceenabled->value(v.resonance);
    voiceresonanceenabled->callback(
        [](Fl_Widget* w, void* o) {
            owner(o)->voice().resonance = static_cast<Fl_Check_Button*>(w)->value() != 0 ? 1 : 0;
        },
        this);
    voicelfofreq = rowslider(x0 + 355, y0 + 2, 100, "Frequency LFO amount", v.frequency_lfo->intensity);
    voicelfofreq->callback(
        [](Fl_Widget* w, void* o) {
            owner(o)->voice().frequency_lfo->intensity =
                LearnBinding::tobyte(static_cast<Fl_Valuator*>(w)->value());
        },
        this);
    voicepanning = new WidgetPDial(master, x0 + 330, y0 + 2, 20, 20);
    voicepanning->range(0, 127);
    voicepanning->step(1);
    voicepanning->value(v.panning);
    voicepanning->box(FL_ROUND_UP_BOX);
    voicepanning->settooltip("Panning (leftmost is Random)");
    voicepanning->callback(
        [](Fl_Widget* w, void* o) {
            owner(o)->learnable(AddVoiceCode::Pan, static_cast<Fl_Valuator*>(w)->value(),
                                owner(o)->voice().panning);
        },
        this);
    oscframe = new Fl_Group(x0 + 485, y0 + 2, 30, 20);
    oscframe->box(FL_THIN_DOWN_BOX);
    osc = new Oscilloscope(x0 + 486, y0 + 3, 28, 18);
    oscframe->end();
    detunevalue = new Fl_Value_Output(x0 + 140, y0 + 2, 50, 20);
    detunevalue->range(-5000, 5000);
    detunevalue->step(0.01);
    detunevalue->textsize(10);
    // Whatever value the box holds is replaced by the cents computed from the voice, so running
    // the callback is enough to refresh it.
    detunevalue->callback(
        [](Fl_Widget* w, void* o) {
            static_cast<Fl_Value_Output*>(w)->value(
                ADvoiceUI::voicedetune(*owner(o)->pars, owner(o)->nvoice));
        },
        this);
    voicedetune = new Fl_Slider(x0 + 195, y0 + 2, 130, 20);
    voicedetune->type(FL_HOR_NICE_SLIDER);
    voicedetune->range(-8192, 8191);
    voicedetune->step(1);
    // The voice stores detune unsigned with its centre at 8192, so a stored 8192 shows as 0 and a
    // stored 0 as -8192.
    voicedetune->value(v.detune - 8192);
    voicedetune->tooltip("Fine Detune (cents)");
    voicedetune->callback(
        [](Fl_Widget* w, void* o) {
            // Reverses the offset: a slider at -100 stores 8092, and the range end 8191 stores
            // 16383.
            owner(o)->voice().detune =
                static_cast<unsigned short>(static_cast<int>(static_cast<Fl_Slider*>(w)->value()) + 8192);
            // Must follow the store, since the read-out computes its cents from the voice and not
            // from the slider.
            owner(o)->detunevalue->do_callback();
        },
        this);
    noiselabel = new Fl_Box(x0 + 520, y0 + 2, 25, 20, "N");
    noiselabel->labelfont(FL_HELVETICA_BOLD);
    noiselabel->labelsize(13);
    noiselabel->labelcolor(FL_WHITE);
    noiselabel->callback([](Fl_Widget*, void* o) { owner(o)->shownoise(); }, this);
    voicelistitemgroup->end();

    // FLTK keeps only the pointer to a label, so the text lives in a member that lasts as long as
    // the button. Numbers start at 1 for the user: nvoice 0 shows "1".
    std::snprintf(numbertext, sizeof(numbertext), "%d", nvoice + 1);
    voiceenabled = new Fl_Check_Button(x0 + 5, y0 + 2, 35, 20, numbertext);
    voiceenabled->down_box(FL_DOWN_BOX);
    voiceenabled->labelfont(FL_HELVETICA_BOLD);
    voiceenabled->value(v.enabled);
    voiceenabled->callback(
        [](Fl_Widget* w, void* o) {
            ADvoicelistitem* row = owner(o);
            row->voice().enabled = static_cast<Fl_Check_Button*>(w)->value() != 0 ? 1 : 0;
            activeif(row->voicelistitemgroup, row->voice().enabled != 0);
            w->redraw();
        },
        this);
    rowgroup->end();
    end();
    // Comes last because it uses the widgets created above; it also gives the oscilloscope its
    // first oscillator.
    refreshlist();
}

void ADvoicelistitem::shownoise()
{
    const bool noise = voice().type == 1;
    if (noise)
        noiselabel->show();
    else
        noiselabel->hide();
    // Volume and panning are left out, so they stay usable for a noise voice. These flags are
    // separate from the enclosing group's: activating a widget here does not make it usable while
    // the voice is off.
    for (Fl_Widget* w : {static_cast<Fl_Widget*>(voiceresonanceenabled), static_cast<Fl_Widget*>(detunevalue),
                         static_cast<Fl_Widget*>(voicedetune), static_cast<Fl_Widget*>(voicelfofreq),
                         static_cast<Fl_Widget*>(oscframe)})
        activeif(w, !noise);
}

void ADvoicelistitem::refreshlist()
{
    // Setting value() on an FLTK widget does not run its callback, so reloading the sliders and
    // buttons writes nothing back to the voice.
    ADvoiceParameters& v = voice();
    voiceenabled->value(v.enabled);
    voiceresonanceenabled->value(v.resonance);
    voicevolume->value(v.volume);
    voicedetune->value(v.detune - 8192);
    voicepanning->value(v.panning);
    voicelfofreq->value(v.frequency_lfo->intensity);
    const int ext = v.ext_oscil;
    // A negative or out-of-range ext_oscil selects the voice's own oscillator. With ext_oscil 2
    // the picture shows the oscillator of voice[2], but still at this voice's phase.
    ADvoiceParameters& source = ext >= 0 && ext < ADnoteParameters::kVoices ? pars->voice[ext] : v;
    osc->init(source.oscil.get(), 0, v.oscil_phase, master);
    activeif(voicelistitemgroup, v.enabled != 0);
    detunevalue->do_callback();
    noiselabel->do_callback();
    rowgroup->redraw();
}

// Reloads just the two controls that go through learnable; the rest of the row is left as it is.
void ADvoicelistitem::refreshlearned()
{
    voicevolume->value(voice().volume);
    voicepanning->value(voice().panning);
}
