/*
 * Builds the window that edits one SUBnoteParameters and keeps its controls and the parameter
 * fields in step. The constructor binds the learn state, then makewindow creates the controls from
 * the current field values. Volume, velocity sensing, panning and the two bandwidth sliders report
 * changes through learnable, while the editor's other value controls write their fields directly
 * in their callbacks. The harmonic columns, envelopes and filter are sub-editors that are handed
 * their own piece of the parameters. In the other direction refresh reloads the window from the
 * parameters, and refreshlearned does so for the learnable controls alone.
 */
#include "ui/editors/SUBnoteUI.h"

#include "engine/core/Util.h"
#include "engine/parameters/SUBnoteParameters.h"
#include "ui/WidgetPDial.h"
#include "ui/editors/CoarseDetune.h"
#include "ui/editors/EnvelopeUI.h"
#include "ui/editors/FilterUI.h"
#include "ui/editors/SUBnoteharmonic.h"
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

// The callbacks are lambdas without captures, as the toolkit takes plain function pointers, so the
// editor travels as user data. What is registered must be a SUBnoteUI pointer: this cast does not
// check it, and a pointer to another type would be misread.
SUBnoteUI* owner(void* v)
{
    return static_cast<SUBnoteUI*>(v);
}

// Returns the group still open: widgets constructed after this call become its children until the
// caller runs end() on it. A forgotten end() would put the next section's widgets into this frame,
// and they would then go inactive together with it.
Fl_Group* frame(int x, int y, int w, int h, const char* title)
{
    Fl_Group* g = new Fl_Group(x, y, w, h, title);
    g->box(FL_ENGRAVED_FRAME);
    g->labelfont(FL_HELVETICA_BOLD);
    g->labelsize(12);
    g->align(FL_ALIGN_TOP | FL_ALIGN_INSIDE);
    return g;
}

Fl_Value_Slider* valueslider(int x, int y, int w, int h, const char* label, const char* tip, double lo,
                             double hi, double value)
{
    Fl_Value_Slider* s = new Fl_Value_Slider(x, y, w, h, label);
    s->type(FL_HOR_NICE_SLIDER);
    s->range(lo, hi);
    s->step(1);
    // Setting a toolkit value neither runs the callback nor clamps to the range, so the start
    // value is shown as stored and nothing is written back.
    s->value(value);
    s->labelsize(11);
    s->textsize(10);
    s->align(FL_ALIGN_LEFT);
    if (tip)
        s->tooltip(tip);
    return s;
}

// The range limits what the user can reach with the arrows. `simple` leaves out the fast arrows,
// so the large step of 10 matters only for the full counter, here "Coarse Det.".
Fl_Counter* counter(int x, int y, int w, int h, const char* label, const char* tip, double lo, double hi,
                    bool simple)
{
    Fl_Counter* c = new Fl_Counter(x, y, w, h, label);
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
    return c;
}

// `n` must not exceed the length of `items`. The position of an entry is the choice's value, which
// the callbacks store.
Fl_Choice* choice(int x, int y, int w, int h, const char* label, const char* const* items, int n)
{
    Fl_Choice* c = new Fl_Choice(x, y, w, h, label);
    for (int i = 0; i < n; ++i)
        c->add(items[i]);
    c->down_box(FL_BORDER_BOX);
    c->labelsize(10);
    c->textsize(10);
    return c;
}

// For parameters kept as one byte in 0..127: the knob's value is the field's value, without an
// offset.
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

void activeif(Fl_Widget* w, bool on)
{
    if (on)
        w->activate();
    else
        w->deactivate();
}

// The order of these tables is data: the index of the chosen entry is what goes into the
// parameters. "RND" is stored as start 1, for example, and "-60dB" as magnitude type 2. Detune
// types are stored one higher, so "L35cents" is 1 and "E1200cents" is 4. Reordering entries would
// change the meaning of existing settings.
const char* const kMagTypes[] = {"Linear", "-40dB", "-60dB", "-80dB", "-100dB"};
const char* const kStarts[] = {"Zero", "RND", "Max."};
const char* const kDetuneTypes[] = {"L35cents", "L10cents", "E100cents", "E1200cents"};

} // namespace

SUBnoteUI::SUBnoteUI(SUBnoteParameters* parameters, Master* mastersynth)
    : master(mastersynth), pars(parameters)
{
    // Must come before makewindow, so that the window is built with the learn state in place.
    binding.bind(master);
    learnmode = binding.learnmode;
    midilearn = binding.midilearn;
    makewindow();
}

SUBnoteUI::~SUBnoteUI()
{
    window->hide();
    // Deleting a toolkit group deletes its children, so the controls, sub-editors and frames go
    // with the window and must not be deleted separately. Their pointers are dangling afterwards.
    delete window;
}

// The common path of the learnable controls. `code` and `field` must name the same parameter: the
// record identifies it by code and part index only, while the value goes to `field`.
void SUBnoteUI::learnable(int code, double x, unsigned char& field)
{
    const MidiLearnParam record =
        MidiLearnParam::singleitem(LearnType::subsynth, LearnLocation::global, code, pars->part_index);
    // The function passed along requests the follow-up that depends on the parameter: the
    // bandwidth codes set the bandwidth refresh count to 10, volume and panning set the amplitude
    // one, and velocity sensing sets neither. A new code added without a case here would land in
    // the amplitude branch.
    binding.setbyte(record, x, field, [this, code] {
        if (code == SubGlobalCode::Bwd || code == SubGlobalCode::BwdScale)
            pars->bandwidth_refresh_count = 10;
        else if (code != SubGlobalCode::VelSns)
            pars->amp_refresh_count = 10;
    });
}

void SUBnoteUI::makewindow()
{
    window = new OnTopWindow(kWidth, kHeight, kTitle);
    window->user_data(this);

    // The harmonics: 64 columns of 15 pixels in a row that scrolls sideways.
    harmonicscroll = new Fl_Scroll(5, 3, 435, 245);
    harmonicscroll->type(Fl_Scroll::HORIZONTAL);
    harmonicscroll->box(FL_FLAT_BOX);
    // The pack places its children side by side and grows to hold them: 64 columns of 15 pixels
    // make 960, far wider than the 435 pixels of the scroll area, hence the sideways scrolling.
    harmonicpack = new Fl_Pack(10, 8, 425, 235);
    harmonicpack->type(Fl_Pack::HORIZONTAL);
    for (int i = 0; i < SUBnoteParameters::kMaxHarmonics; ++i) {
        // The x of 0 is the same for each column because the pack assigns the real position.
        harmonic[i] = new SUBnoteharmonic(0, 8, SUBnoteharmonic::kWidth, 235);
        // The parameters and the index are handed over before the column's makewindow, which
        // builds the controls for that harmonic.
        harmonic[i]->pars = pars;
        harmonic[i]->n = i;
        harmonic[i]->makewindow();
        harmonic[i]->harmonicgroup->show();
        // Closes the column, so that the next one becomes its sibling in the pack and not its
        // child.
        harmonic[i]->end();
    }
    harmonicpack->end();
    harmonicscroll->end();

    closebutton = new Fl_Button(683, 192, 50, 35, "Close");
    closebutton->box(FL_THIN_UP_BOX);
    // Only hides the window. The editor and its controls live on until the destructor, so the
    // window can be shown again.
    closebutton->callback([](Fl_Widget*, void* o) { owner(o)->window->hide(); }, this);

    // AMPLITUDE
    Fl_Group* amp = frame(3, 250, 215, 135, "AMPLITUDE");
    volume = valueslider(41, 268, 137, 15, "Vol", "Volume", 0, 127, pars->volume);
    volume->callback(
        [](Fl_Widget* w, void* o) {
            owner(o)->learnable(SubGlobalCode::Vol, static_cast<Fl_Value_Slider*>(w)->value(),
                                owner(o)->pars->volume);
        },
        this);
    vsns = valueslider(41, 286, 137, 15, "V.Sns", "Velocity Sensing Function (rightmost to disable)", 0, 127,
                       pars->velocity_sensing);
    vsns->callback(
        [](Fl_Widget* w, void* o) {
            owner(o)->learnable(SubGlobalCode::VelSns, static_cast<Fl_Value_Slider*>(w)->value(),
                                owner(o)->pars->velocity_sensing);
        },
        this);
    pan = knob(master, 185, 266, "Pan", "Panning (leftmost is Random)", pars->panning);
    pan->callback(
        [](Fl_Widget* w, void* o) {
            owner(o)->learnable(SubGlobalCode::Pan, static_cast<WidgetPDial*>(w)->value(),
                                owner(o)->pars->panning);
        },
        this);
    ampenvelope = new EnvelopeUI(8, 310, 205, 70, "SUBsynth - Amplitude Envelope");
    ampenvelope->init(pars->amplitude_envelope.get(), master);
    amp->end();

    // Noise filtering: stages, magnitude scale and start phase.
    Fl_Group* stages = frame(443, 192, 235, 35, nullptr);
    filterstages =
        counter(458, 209, 45, 15, "Filter Stages", "How many times the noise is filtered", 1, 5, true);
    filterstages->value(pars->num_stages);
    // Written straight to the field: this control, like the others that bypass learnable, cannot
    // be learned and sets no refresh count.
    filterstages->callback(
        [](Fl_Widget* w, void* o) {
            owner(o)->pars->num_stages = static_cast<unsigned char>(static_cast<Fl_Counter*>(w)->value());
        },
        this);
    magtype = choice(525, 209, 70, 15, "Mag.Type", kMagTypes, 5);
    magtype->align(FL_ALIGN_TOP);
    magtype->value(pars->harmonic_mag_type);
    magtype->callback(
        [](Fl_Widget* w, void* o) {
            owner(o)->pars->harmonic_mag_type =
                static_cast<unsigned char>(static_cast<Fl_Choice*>(w)->value());
        },
        this);
    startchoice = choice(617, 209, 57, 15, "Start", kStarts, 3);
    startchoice->align(FL_ALIGN_TOP);
    startchoice->value(pars->start);
    startchoice->callback(
        [](Fl_Widget* w, void* o) {
            owner(o)->pars->start = static_cast<unsigned char>(static_cast<Fl_Choice*>(w)->value());
        },
        this);
    stages->end();

    // FREQUENCY
    freqgroup = frame(443, 250, 290, 135, "FREQUENCY");
    freqenvelope = new EnvelopeUI(448, 265, 205, 70, "SUBsynth - Frequency Envelope");
    freqenvelope->init(pars->frequency_envelope.get(), master);
    freqenabled = new Fl_Check_Button(658, 265, 70, 15, "Enabled");
    freqenabled->labelsize(11);
    freqenabled->down_box(FL_DOWN_BOX);
    freqenabled->value(pars->freq_envelope_enabled);
    freqenabled->callback(
        [](Fl_Widget* w, void* o) {
            SUBnoteUI* ui = owner(o);
            ui->pars->freq_envelope_enabled = static_cast<Fl_Check_Button*>(w)->value() != 0;
            // Only the envelope goes inactive, not the frame. This check button is a child of the
            // frame, and an inactive group passes no events to its children, so it could not be
            // switched on again.
            activeif(ui->freqenvelope, ui->pars->freq_envelope_enabled != 0);
            ui->freqgroup->redraw();
        },
        this);
    hz440 = new Fl_Check_Button(658, 283, 70, 15, "440Hz");
    hz440->labelsize(11);
    hz440->down_box(FL_DOWN_BOX);
    hz440->tooltip("set the base frequency to 440Hz");
    hz440->value(pars->fixed_freq);
    hz440->callback(
        [](Fl_Widget* w, void* o) {
            SUBnoteUI* ui = owner(o);
            ui->pars->fixed_freq = static_cast<Fl_Check_Button*>(w)->value() != 0;
            // The "Eq.T." knob can be used only while the fixed frequency is on.
            activeif(ui->fixedfreqet, ui->pars->fixed_freq != 0);
        },
        this);
    fixedfreqet = knob(master, 663, 303, "Eq.T.",
                       "How the frequency varies acording to the keyboard (leftmost for fixed frequency)",
                       pars->fixed_freq_et);
    fixedfreqet->align(FL_ALIGN_RIGHT);
    fixedfreqet->callback(
        [](Fl_Widget* w, void* o) {
            owner(o)->pars->fixed_freq_et = LearnBinding::tobyte(static_cast<WidgetPDial*>(w)->value());
        },
        this);
    detune = new Fl_Slider(448, 339, 280, 10);
    detune->type(FL_HOR_NICE_SLIDER);
    detune->tooltip("Fine Detune (cents)");
    detune->range(-8192, 8191);
    detune->step(1);
    // The field is unsigned with its centre at 8192, the slider is signed: a stored 8192 shows as
    // 0 and a stored 8092 as -100.
    detune->value(pars->detune - 8192);
    detune->callback(
        [](Fl_Widget* w, void* o) {
            SUBnoteUI* ui = owner(o);
            // The offset is added as a signed int before the narrowing, so the slider's span
            // -8192..8191 becomes 0..16383 and no negative value is converted to unsigned.
            ui->pars->detune =
                static_cast<unsigned short>(static_cast<int>(static_cast<Fl_Slider*>(w)->value()) + 8192);
            // Runs showdetune through the read-out's callback. It has to follow the assignment,
            // because the read-out is computed from the field and not from the slider.
            ui->detunevalue->do_callback();
        },
        this);
    detunevalue = new Fl_Value_Output(448, 365, 55, 15, "Detune");
    detunevalue->labelsize(10);
    detunevalue->textsize(10);
    detunevalue->align(FL_ALIGN_TOP);
    detunevalue->range(-5000, 5000);
    detunevalue->step(0.01);
    detunevalue->callback([](Fl_Widget*, void* o) { owner(o)->showdetune(); }, this);
    detunetype = choice(508, 365, 76, 15, "Detune Type", kDetuneTypes, 4);
    detunetype->align(FL_ALIGN_TOP);
    // Stored types start at 1, menu entries at 0; the callback adds the 1 back.
    detunetype->value(pars->detune_type - 1);
    detunetype->callback(
        [](Fl_Widget* w, void* o) {
            SUBnoteUI* ui = owner(o);
            ui->pars->detune_type = static_cast<unsigned char>(static_cast<Fl_Choice*>(w)->value() + 1);
            ui->detunevalue->do_callback();
        },
        this);
    octave = counter(588, 365, 45, 15, "Octave", "Octave", -8, 7, true);
    octave->value(CoarseDetune::octave(pars->coarse_detune));
    octave->callback(
        [](Fl_Widget* w, void* o) {
            SUBnoteUI* ui = owner(o);
            // Octave and coarse detune share the one field coarse_detune. Each counter therefore
            // passes the current field value along with its own new part, instead of overwriting
            // the field with the counter's value.
            ui->pars->coarse_detune = CoarseDetune::setoctave(
                ui->pars->coarse_detune, static_cast<int>(static_cast<Fl_Counter*>(w)->value()));
        },
        this);
    coarsedet = counter(638, 365, 90, 15, "Coarse Det.", "Coarse Detune", -64, 63, false);
    coarsedet->value(CoarseDetune::coarse(pars->coarse_detune));
    coarsedet->callback(
        [](Fl_Widget* w, void* o) {
            SUBnoteUI* ui = owner(o);
            ui->pars->coarse_detune = CoarseDetune::setcoarse(
                ui->pars->coarse_detune, static_cast<int>(static_cast<Fl_Counter*>(w)->value()));
        },
        this);
    freqgroup->end();

    stereo = new Fl_Check_Button(445, 231, 60, 17, "Stereo");
    stereo->labelsize(11);
    stereo->down_box(FL_DOWN_BOX);
    stereo->value(pars->stereo);
    stereo->callback([](Fl_Widget* w,
                        void* o) { owner(o)->pars->stereo = static_cast<Fl_Check_Button*>(w)->value() != 0; },
                     this);

    clear = new Fl_Button(510, 231, 45, 17, "Clear");
    clear->box(FL_THIN_UP_BOX);
    clear->labelsize(11);
    clear->tooltip("Clear the harmonics");
    clear->callback([](Fl_Widget*, void* o) { owner(o)->clearharmonics(); }, this);

    // BANDWIDTH
    bandwidthgroup = frame(221, 250, 220, 135, "BANDWIDTH");
    bandwidthenvelope = new EnvelopeUI(226, 310, 205, 70, "SUBsynth - BandWidth Envelope");
    bandwidthenvelope->init(pars->bandwidth_envelope.get(), master);
    bwenabled = new Fl_Check_Button(226, 253, 70, 15, "Enabled");
    bwenabled->labelsize(11);
    bwenabled->down_box(FL_DOWN_BOX);
    bwenabled->value(pars->band_width_envelope_enabled);
    bwenabled->callback(
        [](Fl_Widget* w, void* o) {
            SUBnoteUI* ui = owner(o);
            ui->pars->band_width_envelope_enabled = static_cast<Fl_Check_Button*>(w)->value() != 0;
            activeif(ui->bandwidthenvelope, ui->pars->band_width_envelope_enabled != 0);
            ui->bandwidthgroup->redraw();
        },
        this);
    bandwidthslider = valueslider(296, 272, 140, 15, "Band Width", nullptr, 0, 127, pars->bandwidth);
    bandwidthslider->labelsize(10);
    bandwidthslider->callback(
        [](Fl_Widget* w, void* o) {
            owner(o)->learnable(SubGlobalCode::Bwd, static_cast<Fl_Value_Slider*>(w)->value(),
                                owner(o)->pars->bandwidth);
        },
        this);
    bwscaleslider = valueslider(296, 290, 140, 15, "B.Width Scale",
                                "How much I increase the BandWidth according to lower/higher harmonics", -64,
                                63, pars->bandwidth_scale - 64);
    // Shown as -64..63 but stored as 0..127. The callback adds 64 before calling learnable, so
    // that learning works on the stored scale: a slider at -10 gives 54.
    bwscaleslider->labelsize(10);
    bwscaleslider->callback(
        [](Fl_Widget* w, void* o) {
            owner(o)->learnable(SubGlobalCode::BwdScale, static_cast<Fl_Value_Slider*>(w)->value() + 64,
                                owner(o)->pars->bandwidth_scale);
        },
        this);
    bandwidthgroup->end();

    // FILTER
    filtergroup = frame(443, 3, 290, 185, "FILTER");
    filterenvelope = new EnvelopeUI(450, 22, 275, 70, "SUBsynth - Filter Envelope");
    filterenvelope->init(pars->filter_envelope.get(), master);
    filterui = new FilterUI(450, 100, 275, 75, "SUBsynthl - Filter");
    // The filter editor gets the addresses of the two velocity sensing bytes, so these parameters
    // must outlive it.
    filterui->init(pars->filter.get(), &pars->filter_velocity_sensing_amplitude,
                   &pars->filter_velocity_sensing, master);
    // Its label titles the formant window; over the frame it would hide controls.
    filterui->labeltype(FL_NO_LABEL);
    filtergroup->end();

    // Outside the frame so that it can switch an inactive frame on.
    filterenabled = new Fl_Check_Button(448, 5, 70, 15, "Enabled");
    filterenabled->labelsize(11);
    filterenabled->down_box(FL_DOWN_BOX);
    filterenabled->value(pars->enabled);
    filterenabled->callback(
        [](Fl_Widget* w, void* o) {
            SUBnoteUI* ui = owner(o);
            ui->pars->enabled = static_cast<Fl_Check_Button*>(w)->value() != 0;
            // Here the whole frame is switched, filter envelope and filter controls together,
            // unlike the frequency and bandwidth sections, where only the envelope is.
            activeif(ui->filtergroup, ui->pars->enabled != 0);
            ui->filtergroup->redraw();
        },
        this);

    copybutton = new Fl_Button(565, 231, 25, 17, "C");
    copybutton->box(FL_THIN_UP_BOX);
    copybutton->labelsize(11);
    copybutton->callback(
        [](Fl_Widget*, void* o) {
            // Without a preset window the copy and paste buttons do nothing.
            if (presets_ui)
                presets_ui->copy(owner(o)->pars);
        },
        this);
    pastebutton = new Fl_Button(595, 231, 25, 17, "P");
    pastebutton->box(FL_THIN_UP_BOX);
    pastebutton->labelsize(11);
    pastebutton->callback(
        [](Fl_Widget*, void* o) {
            if (presets_ui)
                presets_ui->paste(owner(o)->pars, owner(o));
        },
        this);

    window->end();
    // These two read widgets from several sections, so they can run only once the window is
    // complete.
    showdetune();
    showactivity();
}

void SUBnoteUI::showdetune()
{
    // The coarse part is passed as 0, so the read-out shows the fine detune alone. That is why the
    // octave and coarse counters do not update it, while the detune type does: it changes the
    // cents a slider position stands for.
    detunevalue->value(detunecents(pars->detune_type, 0, pars->detune));
}

// Sets the initial active states from the four switches. The check button callbacks and refresh
// repeat these rules one by one, so a change to a rule has to be made in each place.
void SUBnoteUI::showactivity()
{
    activeif(freqenvelope, pars->freq_envelope_enabled != 0);
    activeif(bandwidthenvelope, pars->band_width_envelope_enabled != 0);
    activeif(fixedfreqet, pars->fixed_freq != 0);
    activeif(filtergroup, pars->enabled != 0);
}

// Leaves the first harmonic at full magnitude and the others at zero, with each relative bandwidth
// at 64. Sliders and fields are both set by hand, since moving a slider from code does not run its
// callback.
void SUBnoteUI::clearharmonics()
{
    for (int i = 0; i < SUBnoteParameters::kMaxHarmonics; ++i) {
        // The magnitude slider runs upside down: its value is 127 minus the magnitude, so 127 here
        // means magnitude 0, and the 0 given to the first harmonic below means 127.
        harmonic[i]->magslider->value(127);
        pars->mag[i] = 0;
        harmonic[i]->bwslider->value(64);
        pars->relbw[i] = 64;
    }
    pars->mag[0] = 127;
    harmonic[0]->magslider->value(0);
    // Done in a second pass, after the first harmonic has received its final magnitude.
    for (SUBnoteharmonic* column : harmonic)
        column->showmagcolour();
    window->redraw();
}

// Has to cover exactly the controls whose callbacks go through learnable; one that is made
// learnable later needs a line here as well. No callbacks run, so a value that arrived from
// outside is not reported again as a user's change.
void SUBnoteUI::refreshlearned()
{
    volume->value(pars->volume);
    vsns->value(pars->velocity_sensing);
    pan->value(pars->panning);
    bandwidthslider->value(pars->bandwidth);
    bwscaleslider->value(pars->bandwidth_scale - 64);
}

// Brings the window in line after the parameters were changed from elsewhere. The sub-editors are
// refreshed but not given their objects again, so the envelope and filter objects must still be
// those handed over in makewindow.
void SUBnoteUI::refresh()
{
    for (SUBnoteharmonic* column : harmonic)
        column->refresh();
    refreshlearned();

    bwenabled->value(pars->band_width_envelope_enabled);
    activeif(bandwidthenvelope, pars->band_width_envelope_enabled != 0);
    bandwidthgroup->redraw();

    // May run before the detune slider and type are updated below, because it reads the parameters
    // and not those controls.
    showdetune();
    freqenabled->value(pars->freq_envelope_enabled);
    activeif(freqenvelope, pars->freq_envelope_enabled != 0);
    freqgroup->redraw();

    detune->value(pars->detune - 8192);
    hz440->value(pars->fixed_freq);
    fixedfreqet->value(pars->fixed_freq_et);
    activeif(fixedfreqet, pars->fixed_freq != 0);
    octave->value(CoarseDetune::octave(pars->coarse_detune));
    detunetype->value(pars->detune_type - 1);
    coarsedet->value(CoarseDetune::coarse(pars->coarse_detune));

    filterenabled->value(pars->enabled);
    // The active states depend on the switches just loaded and must be renewed with them;
    // otherwise a section could stay greyed out although its parameter is on.
    activeif(filtergroup, pars->enabled != 0);
    filtergroup->redraw();

    stereo->value(pars->stereo);
    filterstages->value(pars->num_stages);
    magtype->value(pars->harmonic_mag_type);
    startchoice->value(pars->start);

    ampenvelope->refresh();
    bandwidthenvelope->refresh();
    freqenvelope->refresh();
    filterui->refresh();
    filterenvelope->refresh();
}
