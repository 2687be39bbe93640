/*
 * Builds the resonance window and connects its controls to one Resonance. A control's callback
 * writes straight into the curve object, updates the read-outs or the graph that depend on it, and
 * then calls changed(), which passes the news to the owner if linkapplywidget has linked one. The
 * graph reports its own strokes through the same changed widget, without coming through here. In
 * the other direction showvalues loads the controls from the curve, both when the window is shown
 * and on refresh(). apply() hands over to the owner's button and clears the pending colour.
 */
#include "ui/editors/ResonanceUI.h"

#include "engine/notes/Resonance.h"
#include "ui/WidgetPDial.h"
#include "ui/editors/ResonanceGraph.h"
#include "ui/toolkit/OnTopWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Roller.H>
#include <FL/Fl_Value_Output.H>

namespace {

constexpr Fl_Color kIdle = 49;    // an apply button with nothing pending
constexpr Fl_Color kPending = 88; // red: changes pending

// FLTK callbacks are plain function pointers, so the lambdas below capture nothing and get the
// editor through their user data. Each one that uses this must be registered with the ResonanceUI
// pointer itself.
ResonanceUI* editorof(void* data)
{
    return static_cast<ResonanceUI*>(data);
}

// For an FLTK valuator the bounds do not clamp what value() stores, while the step also decides
// how many decimals are printed: 0.01 shows two.
Fl_Value_Output* readout(int x, int y, int w, int h, const char* label, double lo, double hi, double step)
{
    auto* out = new Fl_Value_Output(x, y, w, h, label);
    out->minimum(lo);
    out->maximum(hi);
    out->step(step);
    out->textfont(FL_BOLD);
    out->textsize(12);
    out->labelsize(12);
    return out;
}

Fl_Button* button(int x, int y, int w, int h, const char* label, const char* tip = nullptr)
{
    auto* b = new Fl_Button(x, y, w, h, label);
    b->labelsize(11);
    b->box(FL_THIN_UP_BOX);
    if (tip)
        b->tooltip(tip);
    return b;
}

} // namespace

// The editor's window: whatever shows it (the owner's button, the host
// reopening the editor), it shows the curve as it is now, not as it was when
// the controls were built.
class ResonanceWindow : public OnTopWindow {
  public:
    ResonanceWindow(ResonanceUI* editor_, int w, int h, const char* label)
        : OnTopWindow(w, h, label), editor(editor_)
    {
    }
    using OnTopWindow::show;
    // The controls are loaded before the window appears, so old values are not seen even briefly.
    // The using-declaration keeps the base's other show overloads visible next to this override.
    void show() override
    {
        editor->showvalues();
        OnTopWindow::show();
    }

  private:
    ResonanceUI* editor;
};

ResonanceUI::ResonanceUI(Master* master_, Resonance* respar_) : respar(respar_), master(master_)
{
    makewindow();
    // Without an owner to apply to, the button has no use; linkapplywidget brings it back.
    applyresbutton->hide();
}

ResonanceUI::~ResonanceUI()
{
    // The paste button hands presets_ui a pointer to this editor, so the curve is withdrawn there
    // while the editor and its widgets still exist.
    if (presets_ui)
        presets_ui->forget(respar);
    window->hide();
    // The window is an FLTK group and deletes its children, so every widget pointer in this class
    // dangles from here on.
    delete window;
}

void ResonanceUI::makewindow()
{
    // A window of its own, never a subwindow of whatever group the owner
    // is building.
    Fl_Group* outer = Fl_Group::current();
    Fl_Group::current(nullptr);

    window = new ResonanceWindow(this, 780, 305, "Resonance");
    window->user_data(this);

    auto* frame = new Fl_Group(6, 5, 768, 256);
    frame->box(FL_BORDER_BOX);
    graph = new ResonanceGraph(6, 5, 768, 256);
    frame->end();

    khzvalue = readout(6, 266, 50, 18, "kHz", 0.001, 48.0, 0.01);
    khzvalue->align(FL_ALIGN_RIGHT);
    dbvalue = readout(6, 285, 50, 18, "dB", -150.0, 150.0, 0.1);
    dbvalue->align(FL_ALIGN_RIGHT);
    graph->init(respar, khzvalue, dbvalue);

    enabled = new Fl_Check_Button(95, 266, 65, 18, "Enable");
    enabled->labelsize(11);
    enabled->down_box(FL_DOWN_BOX);
    enabled->callback(
        [](Fl_Widget* o, void* v) {
            ResonanceUI* ui = editorof(v);
            ui->respar->enabled = static_cast<Fl_Check_Button*>(o)->value() ? 1 : 0;
            ui->changed();
        },
        this);

    p1st = new Fl_Check_Button(95, 285, 65, 18, "P.1st");
    p1st->labelsize(11);
    p1st->down_box(FL_DOWN_BOX);
    p1st->tooltip("Protect the fundamental frequency (do not damp the first harmonic)");
    p1st->callback(
        [](Fl_Widget* o, void* v) {
            ResonanceUI* ui = editorof(v);
            ui->respar->protect_fundamental_frequency = static_cast<Fl_Check_Button*>(o)->value() ? 1 : 0;
            ui->changed();
        },
        this);

    maxdb = new Fl_Roller(165, 266, 100, 18);
    maxdb->type(FL_HORIZONTAL);
    maxdb->minimum(1);
    maxdb->maximum(90);
    maxdb->step(1);
    // A placeholder, like the 30 in the read-out below: showvalues replaces both when the window
    // is shown.
    maxdb->value(30);
    maxdb->callback(
        [](Fl_Widget* o, void* v) {
            ResonanceUI* ui = editorof(v);
            const double x = static_cast<Fl_Roller*>(o)->value();
            // The graph needs no redraw here, because its curve is painted from the raw points.
            // max_db enters only its dB read-out, which is worked out afresh at the next mouse
            // event.
            ui->respar->max_db = static_cast<unsigned char>(static_cast<int>(x));
            ui->maxdbvo->value(x);
            ui->changed();
        },
        this);

    maxdbvo = readout(200, 285, 35, 18, "Max.", 1, 127, 1);
    maxdbvo->align(FL_ALIGN_LEFT);
    maxdbvo->value(30);
    maxdbvo->tooltip("The Maximum amplitude (dB)");
    auto* dbcaption = new Fl_Box(236, 285, 20, 18, "dB");
    dbcaption->labelsize(12);

    centerfreqvo = readout(305, 266, 40, 18, "C.f.", 1, 10, 0.01);
    centerfreqvo->align(FL_ALIGN_LEFT);
    centerfreqvo->tooltip("Center Frequency (kHz)");
    // A value output takes no input from the user, so this callback serves as an update hook: the
    // knob runs it with do_callback after storing a new centre. The octave read-out works the same
    // way.
    centerfreqvo->callback(
        [](Fl_Widget* o, void* v) {
            static_cast<Fl_Value_Output*>(o)->value(editorof(v)->respar->centerfreq() / 1000.0);
        },
        this);
    octavesfreqvo = readout(305, 285, 40, 18, "Oct.", 1, 127, 0.01);
    octavesfreqvo->align(FL_ALIGN_LEFT);
    octavesfreqvo->tooltip("No. of octaves");
    octavesfreqvo->callback(
        [](Fl_Widget* o, void* v) {
            static_cast<Fl_Value_Output*>(o)->value(editorof(v)->respar->octavesfreq());
        },
        this);

    cfknob = new WidgetPDial(master, 352, 269, 30, 30, "C.f.");
    cfknob->labelsize(11);
    cfknob->align(FL_ALIGN_RIGHT);
    cfknob->minimum(0);
    cfknob->maximum(127);
    cfknob->step(1);
    cfknob->callback(
        [](Fl_Widget* o, void* v) {
            ResonanceUI* ui = editorof(v);
            ui->respar->center_freq =
                static_cast<unsigned char>(static_cast<int>(static_cast<WidgetPDial*>(o)->value()));
            ui->centerfreqvo->do_callback();
            // The points stay as they are, but the graph asks the curve where each grid frequency
            // lies, so the grid has to be painted again.
            ui->graph->redraw();
            ui->changed();
        },
        this);
    octknob = new WidgetPDial(master, 410, 269, 30, 30, "Oct.");
    octknob->labelsize(11);
    octknob->align(FL_ALIGN_RIGHT);
    octknob->minimum(0);
    octknob->maximum(127);
    octknob->step(1);
    octknob->callback(
        [](Fl_Widget* o, void* v) {
            ResonanceUI* ui = editorof(v);
            ui->respar->octaves_freq =
                static_cast<unsigned char>(static_cast<int>(static_cast<WidgetPDial*>(o)->value()));
            ui->octavesfreqvo->do_callback();
            ui->graph->redraw();
            ui->changed();
        },
        this);

    interppeaks = button(470, 266, 60, 18, "InterpP", "Interpolate the peaks");
    interppeaks->callback(
        [](Fl_Widget*, void* v) {
            ResonanceUI* ui = editorof(v);
            // The mouse button chooses the variant: the left one passes 0, any other passes 1.
            ui->respar->joinpeaks(Fl::event_button() == FL_LEFT_MOUSE ? 0 : 1);
            ui->redrawall();
            ui->changed();
        },
        this);
    zero = button(470, 285, 60, 18, "Zero", "Clear the resonance function");
    zero->callback(
        [](Fl_Widget*, void* v) {
            ResonanceUI* ui = editorof(v);
            // Cleared means 64 rather than 0. That is the graph's middle line, where its read-out
            // gives 0 dB; a 0 would put the curve at the very bottom.
            for (int i = 0; i < Resonance::kPoints; ++i)
                ui->respar->setpoint(i, 64);
            ui->redrawall();
            ui->changed();
        },
        this);
    smoothbutton = button(535, 266, 60, 18, "Smooth", "Smooth the resonance function");
    smoothbutton->callback(
        [](Fl_Widget*, void* v) {
            ResonanceUI* ui = editorof(v);
            ui->respar->smooth();
            ui->redrawall();
            ui->changed();
        },
        this);
    static const char* const kRandomLabels[3] = {"RND1", "RND2", "RND3"};
    for (int kind = 0; kind < 3; ++kind) {
        rnd[kind] =
            button(535 + 42 * kind, 285, 40, 18, kRandomLabels[kind], "Randomize the resonance function");
        rnd[kind]->labelsize(10);
    }
    // Each button needs a lambda of its own, since one without captures cannot carry the loop's
    // index. The argument matches the index in rnd.
    rnd[0]->callback(
        [](Fl_Widget*, void* v) {
            ResonanceUI* ui = editorof(v);
            ui->respar->randomize(0);
            ui->redrawall();
            ui->changed();
        },
        this);
    rnd[1]->callback(
        [](Fl_Widget*, void* v) {
            ResonanceUI* ui = editorof(v);
            ui->respar->randomize(1);
            ui->redrawall();
            ui->changed();
        },
        this);
    rnd[2]->callback(
        [](Fl_Widget*, void* v) {
            ResonanceUI* ui = editorof(v);
            ui->respar->randomize(2);
            ui->redrawall();
            ui->changed();
        },
        this);

    copybutton = button(600, 266, 25, 18, "C");
    copybutton->callback(
        [](Fl_Widget*, void* v) {
            if (presets_ui)
                presets_ui->copy(editorof(v)->respar);
        },
        this);
    pastebutton = button(628, 266, 25, 18, "P");
    pastebutton->callback(
        [](Fl_Widget*, void* v) {
            // No change is reported here: that belongs to refresh(), the PresetsUI_ override,
            // which runs the changed widget and reloads the controls.
            ResonanceUI* ui = editorof(v);
            if (presets_ui)
                presets_ui->paste(ui->respar, ui);
        },
        this);

    applyresbutton = button(665, 266, 109, 18, "Apply");
    applyresbutton->labelfont(FL_BOLD);
    applyresbutton->color(kIdle);
    applyresbutton->callback([](Fl_Widget*, void* v) { editorof(v)->apply(); }, this);
    closebutton = button(665, 285, 109, 18, "Close");
    closebutton->callback([](Fl_Widget*, void* v) { editorof(v)->window->hide(); }, this);

    // Closing the window and restoring the saved group lets the owner carry on building; otherwise
    // its next widgets would not land in its own group.
    window->end();
    Fl_Group::current(outer);
}

void ResonanceUI::changed()
{
    // An unlinked editor has nobody to tell, and its Apply button is hidden. The curve itself has
    // already been written by the caller.
    if (!changedwidget)
        return;
    changedwidget->do_callback();
    applyresbutton->color(kPending);
    applyresbutton->redraw();
}

void ResonanceUI::redrawall()
{
    window->redraw();
}

void ResonanceUI::apply()
{
    applyresbutton->color(kIdle);
    applyresbutton->redraw();
    if (applybutton) {
        applybutton->do_callback();
        // Coloured after the callback, so the owner's button ends up idle whatever the callback
        // did to its colour.
        applybutton->color(kIdle);
        applybutton->redraw();
    }
}

void ResonanceUI::linkapplywidget(Fl_Widget* changed_, Fl_Button* apply_)
{
    changedwidget = changed_;
    applybutton = apply_;
    graph->changedwidget = changed_;
    // The graph gets this window's Apply button, not the owner's: a finished stroke must mark the
    // same button that changed() marks. The changed widget, by contrast, is the owner's in both
    // places.
    graph->applybutton = applyresbutton;
    applyresbutton->show();
}

void ResonanceUI::refresh()
{
    if (changedwidget) {
        changedwidget->do_callback();
        applyresbutton->color(kPending);
        applyresbutton->redraw();
    }
    showvalues();
}

// Setting value() on an FLTK widget does not run its callback, so loading the controls can neither
// write back into the curve nor mark a change as pending. The kHz and dB read-outs are left out
// because they follow the mouse.
void ResonanceUI::showvalues()
{
    enabled->value(respar->enabled);
    maxdb->value(respar->max_db);
    maxdbvo->value(respar->max_db);
    centerfreqvo->value(respar->centerfreq() / 1000.0);
    octavesfreqvo->value(respar->octavesfreq());
    cfknob->value(respar->center_freq);
    octknob->value(respar->octaves_freq);
    p1st->value(respar->protect_fundamental_frequency);
    graph->redraw();
}
