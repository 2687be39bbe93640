/*
 * Builds the "Scales" window and carries values between its controls and one shared Microtonal
 * object. makewindow() creates the controls and attaches callbacks that find the editor through
 * the widget's user data. Values travel back through filltunings() and fillkeymap(), which turn
 * the tuning into text, and through two output fields whose callbacks reload them. retune() hands
 * both texts to the tuning's parsers, while the import methods load a file into the tuning and
 * then refresh controls from it. Setting a control from code does not run its callback, so the
 * methods call do_callback() where they want its side effects.
 */
#include "ui/MicrotonalUI.h"

#include "engine/core/Microtonal.h"
#include "engine/core/Util.h"
#include "ui/toolkit/OnTopWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Multiline_Input.H>
#include <FL/Fl_Value_Input.H>
#include <FL/Fl_Value_Output.H>
#include <FL/fl_ask.H>

#include <cstdio>
#include <string>

namespace {

constexpr const char* kParseError =
    "Parse Error: The input may contain only numbers (like 232.59)\n or divisions (like 121/64).";
constexpr const char* kEmptyError = "Parse Error: The input is empty.";
constexpr const char* kLoadError = "Error: Could not load the file.";
// Bytes of each formatted scale degree.
constexpr int kDegreeText = 100;

// Valid only for widgets hooked up with on(), which stores the editor in user_data(). The cast is
// unchecked, so another widget would give null or a wrong pointer.
MicrotonalUI* ownerof(Fl_Widget* w)
{
    return static_cast<MicrotonalUI*>(w->user_data());
}

void setactive(Fl_Widget* w, bool on)
{
    if (on)
        w->activate();
    else
        w->deactivate();
}

// The range of 0 to 127 covers the MIDI note numbers, so the callbacks can narrow the value to an
// unsigned char without loss. The simple counter type has single-step arrows only.
Fl_Counter* notecounter(int x, int y, const char* label, const char* tooltip, int value)
{
    auto* c = new Fl_Counter(x, y, 70, 18, label);
    c->type(FL_SIMPLE_COUNTER);
    c->labelsize(11);
    c->textsize(11);
    c->align(FL_ALIGN_TOP);
    c->tooltip(tooltip);
    c->range(0, 127);
    c->step(1);
    c->value(value);
    return c;
}

// Uses the one-argument callback() so that the user data set just before stays in place. F must be
// a lambda without captures: FLTK stores a plain function pointer, and a capturing lambda does not
// convert to one.
template <class F> void on(Fl_Widget* w, MicrotonalUI* ui, F f)
{
    w->user_data(ui);
    w->callback(f);
}

} // namespace

const char* MicrotonalUI::toolkitchooser(const char* title, const char* pattern)
{
    // The final 0 asks for an absolute path instead of one relative to the current directory.
    return fl_file_chooser(title, pattern, nullptr, 0);
}
void MicrotonalUI::toolkitalert(const char* text)
{
    // fl_alert() takes a printf format, so the text is passed as an argument; otherwise a percent
    // sign in it would be read as a conversion.
    fl_alert("%s", text);
}

// The pointer must not be null, since makewindow() dereferences it at once. The tuning is
// borrowed: it has to outlive the editor, and the destructor leaves it alone.
MicrotonalUI::MicrotonalUI(Microtonal* newmicrotonal) : microtonal(newmicrotonal)
{
    makewindow();
}

MicrotonalUI::~MicrotonalUI()
{
    scaleswindow->hide();
    // An FLTK group deletes its children, so this frees the controls as well; deleting one of the
    // member pointers separately would free it twice.
    delete scaleswindow;
}

void MicrotonalUI::show()
{
    scaleswindow->show();
}
void MicrotonalUI::hide()
{
    scaleswindow->hide();
}

// FLTK adds a new widget to the group that is open at that moment, so the order of constructors
// and end() calls decides the nesting. Moving a control across an end() changes its parent, and
// with it the switch that greys it out.
void MicrotonalUI::makewindow()
{
    Microtonal& m = *microtonal;
    scaleswindow = new OnTopWindow(405, 450, "Scales");

    auto* inverter = new Fl_Group(265, 5, 135, 62);
    inverter->box(FL_ENGRAVED_FRAME);
    inverter->tooltip("Center where the note's freqs. are turned upside-down");
    invertcheck = new Fl_Check_Button(270, 8, 110, 20, "Invert keys");
    invertcheck->labelsize(11);
    invertcheck->tooltip("Turn upside-down the note frequencies");
    invertcheck->value(m.invert_up_down != 0);
    on(invertcheck, this, [](Fl_Widget* w, void*) {
        MicrotonalUI* ui = ownerof(w);
        ui->microtonal->invert_up_down = static_cast<Fl_Check_Button*>(w)->value();
        // The center matters only while inversion is on, so its counter follows the check box.
        setactive(ui->centercounter, ui->microtonal->invert_up_down != 0);
    });
    centercounter = new Fl_Counter(275, 30, 110, 18, "Center");
    centercounter->labelfont(FL_BOLD);
    centercounter->labelsize(11);
    centercounter->textfont(FL_BOLD);
    centercounter->textsize(11);
    centercounter->align(FL_ALIGN_BOTTOM);
    centercounter->range(0, 127);
    centercounter->step(1);
    // The double arrows jump by one octave of the scale as it is at construction: with 12 notes
    // per octave, from 60 to 72.
    centercounter->lstep(m.octavesize());
    centercounter->value(m.invert_up_down_center);
    setactive(centercounter, m.invert_up_down != 0);
    on(centercounter, this, [](Fl_Widget* w, void*) {
        ownerof(w)->microtonal->invert_up_down_center =
            static_cast<unsigned char>(static_cast<Fl_Counter*>(w)->value());
    });
    inverter->end();

    settingsgroup = new Fl_Group(5, 72, 395, 348);
    settingsgroup->box(FL_ENGRAVED_FRAME);

    retunebutton = new Fl_Button(10, 78, 80, 34, "Retune");
    retunebutton->labelfont(FL_BOLD);
    retunebutton->labelsize(13);
    retunebutton->tooltip(
        "Retune the synth accorging to the inputs from \"Tunnings\" and \"Keyboard Mappings\"");
    on(retunebutton, this, [](Fl_Widget* w, void*) { ownerof(w)->retune(); });

    octavesizeoutput = new Fl_Value_Output(95, 92, 40, 20, "nts./oct.");
    octavesizeoutput->labelsize(10);
    octavesizeoutput->textsize(11);
    octavesizeoutput->align(FL_ALIGN_TOP);
    octavesizeoutput->tooltip("Notes/Octave");
    octavesizeoutput->range(0, 500);
    octavesizeoutput->value(m.octavesize());
    // This callback runs the other way from the input controls: it copies the tuning's value into
    // the widget. retune() and importscale() use it through do_callback() as a refresh.
    on(octavesizeoutput, this, [](Fl_Widget* w, void*) {
        static_cast<Fl_Value_Output*>(w)->value(ownerof(w)->microtonal->octavesize());
    });

    nameinput = new Fl_Input(140, 92, 255, 20, "Name:");
    nameinput->labelsize(11);
    nameinput->textsize(11);
    nameinput->align(FL_ALIGN_TOP_LEFT);
    nameinput->value(m.name);
    on(nameinput, this, [](Fl_Widget* w, void*) {
        copyutf8(ownerof(w)->microtonal->name, Microtonal::kNameLength, static_cast<Fl_Input*>(w)->value());
    });

    tuningsinput = new Fl_Multiline_Input(10, 132, 120, 200, "Tunings:");
    tuningsinput->labelsize(11);
    tuningsinput->textsize(11);
    tuningsinput->align(FL_ALIGN_TOP_LEFT);
    // Typing triggers nothing, so a half-written line is not parsed; retune() reads the whole text
    // later.
    tuningsinput->when(FL_WHEN_NEVER);

    commentinput = new Fl_Input(140, 132, 255, 20, "Comment:");
    commentinput->labelsize(11);
    commentinput->textsize(11);
    commentinput->align(FL_ALIGN_TOP_LEFT);
    commentinput->value(m.comment);
    on(commentinput, this, [](Fl_Widget* w, void*) {
        copyutf8(ownerof(w)->microtonal->comment, Microtonal::kNameLength,
                 static_cast<Fl_Input*>(w)->value());
    });

    shiftcounter = new Fl_Counter(35, 350, 70, 18, "Shift");
    shiftcounter->type(FL_SIMPLE_COUNTER);
    shiftcounter->labelsize(11);
    shiftcounter->textsize(11);
    shiftcounter->align(FL_ALIGN_TOP);
    // The tuning stores the shift with an offset of 64 to keep it unsigned. A stored 64 shows as
    // 0, and choosing -3 stores 61; the range of -63 to 64 thus becomes 1 to 128.
    shiftcounter->range(-63, 64);
    shiftcounter->step(1);
    shiftcounter->value(m.scale_shift - 64);
    on(shiftcounter, this, [](Fl_Widget* w, void*) {
        ownerof(w)->microtonal->scale_shift =
            static_cast<unsigned char>(static_cast<Fl_Counter*>(w)->value() + 64);
    });

    importsclbutton = new Fl_Button(10, 385, 120, 24, "Import .SCL file");
    importsclbutton->labelsize(11);
    importsclbutton->tooltip("Inport Scala .scl file (tunnings)");
    on(importsclbutton, this, [](Fl_Widget* w, void*) { ownerof(w)->importscale(); });

    mappinggroup = new Fl_Group(140, 172, 255, 243, "Keyboard Mapping");
    mappinggroup->box(FL_ENGRAVED_FRAME);
    mappinggroup->labelfont(FL_BOLD);
    mappinggroup->labelsize(11);
    mappinggroup->align(FL_ALIGN_TOP | FL_ALIGN_INSIDE);

    mappinginput = new Fl_Multiline_Input(145, 190, 80, 220);
    mappinginput->textsize(11);
    mappinginput->when(FL_WHEN_NEVER);

    firstnotecounter = notecounter(240, 205, "First note", "First MIDI note number", m.first_key);
    on(firstnotecounter, this, [](Fl_Widget* w, void*) {
        ownerof(w)->microtonal->first_key = static_cast<unsigned char>(static_cast<Fl_Counter*>(w)->value());
    });
    lastnotecounter = notecounter(240, 240, "Last note", "Last MIDI note number", m.last_key);
    on(lastnotecounter, this, [](Fl_Widget* w, void*) {
        ownerof(w)->microtonal->last_key = static_cast<unsigned char>(static_cast<Fl_Counter*>(w)->value());
    });
    middlenotecounter =
        notecounter(240, 275, "Midle note", "Midle note (where scale degree 0 is mapped to)", m.middle_note);
    on(middlenotecounter, this, [](Fl_Widget* w, void*) {
        ownerof(w)->microtonal->middle_note =
            static_cast<unsigned char>(static_cast<Fl_Counter*>(w)->value());
    });

    mapsizeoutput = new Fl_Value_Output(240, 310, 40, 20, "Map Size");
    mapsizeoutput->labelsize(11);
    mapsizeoutput->textsize(11);
    mapsizeoutput->align(FL_ALIGN_RIGHT);
    mapsizeoutput->range(0, 500);
    mapsizeoutput->value(m.map_size);
    on(mapsizeoutput, this, [](Fl_Widget* w, void*) {
        static_cast<Fl_Value_Output*>(w)->value(ownerof(w)->microtonal->map_size);
    });
    // From here settingsgroup is the open group again. The mapping check and the .kbm button below
    // become its children, so they stay usable with the mapping off but go grey together with the
    // other settings.
    mappinggroup->end();

    // Outside the mapping group, so that switching it on stays possible.
    mappingcheck = new Fl_Check_Button(330, 205, 55, 20, "ON");
    mappingcheck->labelsize(11);
    mappingcheck->tooltip("Enable the Mapping (otherwise the mapping is linear)");
    mappingcheck->value(m.mapping_enabled != 0);
    on(mappingcheck, this, [](Fl_Widget* w, void*) {
        MicrotonalUI* ui = ownerof(w);
        ui->microtonal->mapping_enabled = static_cast<Fl_Check_Button*>(w)->value();
        setactive(ui->mappinggroup, ui->microtonal->mapping_enabled != 0);
    });

    importkbmbutton = new Fl_Button(240, 385, 145, 24, "Import .kbm file");
    importkbmbutton->labelsize(11);
    importkbmbutton->tooltip("Inport Scala .kbm file (keyboard mapping)");
    on(importkbmbutton, this, [](Fl_Widget* w, void*) { ownerof(w)->importkeymap(); });
    settingsgroup->end();

    auto* reference = new Fl_Group(120, 5, 140, 62);
    reference->box(FL_ENGRAVED_FRAME);
    anotecounter = new Fl_Counter(125, 12, 70, 18, "\"A\" Note");
    anotecounter->labelsize(10);
    anotecounter->textsize(11);
    anotecounter->align(FL_ALIGN_BOTTOM);
    anotecounter->tooltip("The \"A\" note (the reference note for which freq. (\"A\" freq) is given)");
    anotecounter->range(0, 127);
    anotecounter->step(1);
    anotecounter->lstep(12);
    anotecounter->value(m.a_note);
    on(anotecounter, this, [](Fl_Widget* w, void*) {
        MicrotonalUI* ui = ownerof(w);
        auto* counter = static_cast<Fl_Counter*>(w);
        ui->microtonal->a_note = static_cast<unsigned char>(counter->value());
        // A negative frequency is the tuning's sign that the key has no mapping. The answer
        // depends on the mapping as well as on the note, so retune() and importkeymap() run this
        // callback again after changing the mapping.
        const bool unmapped = ui->microtonal->notefrequency(ui->microtonal->a_note, 0) < 0.0f;
        counter->textcolor(unmapped ? kUnmappedColour : kMappedColour);
        counter->redraw();
    });
    afreqinput = new Fl_Value_Input(196, 12, 62, 18, "\"A\" Freq.");
    afreqinput->labelsize(10);
    // Room for the highest frequency, "20000.000".
    afreqinput->textsize(10);
    afreqinput->align(FL_ALIGN_BOTTOM);
    afreqinput->tooltip("The freq. of \"A\" note (default=440.0)");
    afreqinput->range(1, 20000);
    afreqinput->step(0.001);
    afreqinput->value(m.a_freq);
    on(afreqinput, this, [](Fl_Widget* w, void*) {
        ownerof(w)->microtonal->a_freq = static_cast<float>(static_cast<Fl_Value_Input*>(w)->value());
    });
    reference->end();

    closebutton = new Fl_Button(320, 424, 80, 22, "Close");
    on(closebutton, this, [](Fl_Widget* w, void*) { ownerof(w)->hide(); });

    // Created after settingsgroup is closed, and therefore a child of the window: switching
    // microtonal mode off greys the settings but leaves this box available to switch it on again.
    enablecheck = new Fl_Check_Button(5, 5, 110, 45, "Enable Microtonal");
    enablecheck->labelfont(FL_BOLD);
    enablecheck->labelsize(12);
    enablecheck->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
    enablecheck->value(m.enabled != 0);
    on(enablecheck, this, [](Fl_Widget* w, void*) {
        MicrotonalUI* ui = ownerof(w);
        ui->microtonal->enabled = static_cast<Fl_Check_Button*>(w)->value();
        setactive(ui->settingsgroup, ui->microtonal->enabled != 0);
    });

    scaleswindow->end();

    // The check boxes were filled without running their callbacks, so the matching group states
    // are set here by hand.
    setactive(settingsgroup, m.enabled != 0);
    setactive(mappinggroup, m.mapping_enabled != 0);
    filltunings();
    fillkeymap();
    // Gives the counter its first colour. The callback also writes the note back, but that is the
    // value just read from the tuning.
    anotecounter->do_callback();
}

// Replaces the whole text with one line per degree, discarding edits that were not retuned.
// Newlines go between lines only, so three degrees give two newlines and no empty last line.
void MicrotonalUI::filltunings()
{
    std::string text;
    char degree[kDegreeText];
    for (int i = 0; i < microtonal->octavesize(); ++i) {
        // The buffer is reused, so it is emptied first; a call that wrote nothing would otherwise
        // repeat the previous degree.
        degree[0] = 0;
        microtonal->formattuning(i, degree, kDegreeText);
        if (i > 0)
            text += '\n';
        text += degree;
    }
    tuningsinput->value(text.c_str());
}

// Writes one mapping entry per line, with "x" for -1, an unmapped key: the entries 0, -1, 2 become
// the lines "0", "x" and "2".
void MicrotonalUI::fillkeymap()
{
    std::string text;
    // The size is capped at kMaxMapSize so that the loop does not index beyond the mapping limit.
    const int size =
        microtonal->map_size <= Microtonal::kMaxMapSize ? microtonal->map_size : Microtonal::kMaxMapSize;
    for (int i = 0; i < size; ++i) {
        if (i > 0)
            text += '\n';
        text += microtonal->mapping[i] == -1 ? std::string("x") : std::to_string(microtonal->mapping[i]);
    }
    mappinginput->value(text.c_str());
}

// Takes the scale text first, then the mapping text, and finally refreshes what depends on them. A
// rejected scale text does not stop the mapping from being parsed.
void MicrotonalUI::retune()
{
    const int result = microtonal->parsetunings(tuningsinput->value());
    // A result of zero or more reports a parse error and -2 an empty text; other negative results
    // raise no alert.
    if (result >= 0)
        alert(kParseError);
    else if (result == -2)
        alert(kEmptyError);
    octavesizeoutput->do_callback();
    microtonal->parsekeymap(mappinginput->value());
    mapsizeoutput->do_callback();
    // The new mapping may have gained or lost the "A" key, so its colour is worked out again.
    anotecounter->do_callback();
}

// Cancel and a failed load both return before any control is touched. On success the text, name
// and comment are reloaded from the tuning, replacing what was typed there.
void MicrotonalUI::importscale()
{
    const char* file = choosefile("Open:", "(*.scl)");
    if (!file)
        return;
    // The chooser's answer lives in its own buffer; keep a copy.
    const std::string path = file;
    if (microtonal->loadscalafile(path.c_str()) != 0) {
        alert(kLoadError);
        return;
    }
    filltunings();
    nameinput->value(microtonal->name);
    commentinput->value(microtonal->comment);
    // Setting a value leaves the cursor at the end of the text, so a long one would show its tail;
    // moving it to 0 brings the beginning into view.
    nameinput->position(0);
    commentinput->position(0);
    tuningsinput->position(0);
    octavesizeoutput->do_callback();
}

// Works like importscale(), but a mapping file also affects the note counters, the mapping switch
// and the reference note, so those are reloaded too.
void MicrotonalUI::importkeymap()
{
    const char* file = choosefile("Open:", "(*.kbm)");
    if (!file)
        return;
    const std::string path = file;
    if (microtonal->loadkeymapfile(path.c_str()) != 0) {
        alert(kLoadError);
        return;
    }
    fillkeymap();
    mappinginput->position(0);
    mapsizeoutput->do_callback();
    firstnotecounter->value(microtonal->first_key);
    lastnotecounter->value(microtonal->last_key);
    middlenotecounter->value(microtonal->middle_note);
    mapsizeoutput->do_callback();
    mappingcheck->value(microtonal->mapping_enabled != 0);
    // value() alone would change only the tick; the callback also greys or enables the mapping
    // group.
    mappingcheck->do_callback();
    afreqinput->value(microtonal->a_freq);
    anotecounter->value(microtonal->a_note);
    // Runs after the mapping and the note are both in place, since the colour depends on the two
    // together.
    anotecounter->do_callback();
}
