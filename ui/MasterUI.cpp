/*
 * Builds and drives an advanced and a beginner main window over one Master, plus the panel, send,
 * about and mode windows. Widget callbacks find their MasterUI through the user data, write the
 * value into the Master and refresh what depends on it. Both main windows share the selected part
 * and effect slots (npart, nsyseff, ninseff), so a changed counter or a load ends in a chain of
 * callbacks that reads the engine again. File loads replace parameters under the Master's
 * lockcell, and a timer polls the learn table for editors that need a refresh.
 */
#include "ui/MasterUI.h"

#include "engine/core/CellLock.h"
#include "engine/core/Config.h"
#include "engine/core/Master.h"
#include "engine/core/MidiLearn.h"
#include "engine/core/Part.h"
#include "engine/core/globals.h"
#include "engine/effects/EffectMgr.h"
#include "platform/Sleep.h"
#include "ui/BankUI.h"
#include "ui/EffUI.h"
#include "ui/MicrotonalUI.h"
#include "ui/MidiLearnUI.h"
#include "ui/Panellistitem.h"
#include "ui/PartUI.h"
#include "ui/PresetsUI.h"
#include "ui/SettingsUI.h"
#include "ui/SimpleEffUI.h"
#include "ui/SysEffSend.h"
#include "ui/VUMeter.h"
#include "ui/VirKeyboard.h"
#include "ui/VirKeys.h"
#include "ui/WidgetPDial.h"
#include "ui/editors/ADnoteUI.h"
#include "ui/editors/ADvoiceUI.h"
#include "ui/editors/ADvoicelistitem.h"
#include "ui/editors/EnvelopeUI.h"
#include "ui/editors/FilterUI.h"
#include "ui/editors/LFOUI.h"
#include "ui/editors/OscilEditor.h"
#include "ui/editors/PADnoteUI.h"
#include "ui/editors/SUBnoteUI.h"
#include "ui/toolkit/MessageDialogs.h"
#include "ui/toolkit/OnTopWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Slider.H>
#include <FL/Fl_Tabs.H>
#include <FL/fl_ask.H>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

// Where the next main window opens, shared by every MasterUI in the process. Both at zero means
// that no position is remembered yet. rememberposition writes the pair; showmainwindow uses it and
// moves it on.
int main_window_x = 0;
int main_window_y = 0;

namespace {

// The position in this list is the effect number: selecttype passes the chosen index straight to
// selecteffect, and the windows set the choice from effecttype(). Picking "Echo" passes 2.
// Reordering the names or inserting one would make the menu select a different effect than it
// shows.
constexpr const char* kEffectTypes[] = {"No Effect", "Reverb",     "Echo", "Chorus",   "Phaser",
                                        "AlienWah",  "Distortion", "EQ",   "DynFilter"};
constexpr int kEffectTypeCount = 9;

constexpr const char* kOverwrite = "The file exists. Overwrite it?";
constexpr const char* kOverwriteBroken = "The file exists. \nOverwrite it?";
constexpr const char* kLoadFailed = "Error: Could not load the file.";
constexpr const char* kSaveFailed = "Error: Could not save the file.";
// setrecordmenu finds the Record submenu by comparing labels with these two strings, so the menu
// table must use kRecordMenu itself and not a literal of its own.
constexpr const char* kRecordMenu = "&Record";
constexpr const char* kRecordingMenu = "&Record(*)";

// The cast is unchecked. It relies on the user data being the MasterUI, which own() sets for
// widgets, copy() for menu items, and the window builders for the windows whose callbacks need it.
MasterUI* uiof(void* data)
{
    return static_cast<MasterUI*>(data);
}

// Every widget's user data is its MasterUI.
template <void (MasterUI::*action)()> void call(Fl_Widget*, void* data)
{
    (uiof(data)->*action)();
}

// callback() with one argument leaves the user data alone, so the two calls do not undo each
// other. The same typed pointer comes back, which lets creation, wiring and the assignment to a
// member stand in one expression.
template <class W> W* own(W* widget, MasterUI* ui, Fl_Callback* callback)
{
    widget->user_data(ui);
    widget->callback(callback);
    return widget;
}

void fillefftypes(Fl_Choice* choice)
{
    choice->textfont(FL_HELVETICA_BOLD);
    choice->textsize(10);
    for (const char* name : kEffectTypes)
        choice->add(name);
}

// The entry's index is the stored target plus 2: "Master Out" is index 0 for -2, "Off" is 1 for
// -1, "Part  1" is 2 for 0, and "Part 16" is 17 for 15. Readers add the 2 and moveinsertion
// subtracts it, so the first two entries must stay in front.
void fillinsertto(Fl_Choice* choice)
{
    choice->textsize(10);
    choice->add("Master Out");
    choice->add("Off");
    for (int i = 1; i <= 16; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "Part %2d", i);
        choice->add(text);
    }
}

// The index is the zero-based MIDI channel: 0 reads "Ch1", 15 reads "Ch16", and 9 is channel 10,
// the usual drum channel, shown as "Dr10". bchannelchanged stores the index in rcv_chn unchanged.
void fillchannels(Fl_Choice* choice)
{
    for (int i = 0; i < 16; ++i) {
        char text[8];
        if (i == 9)
            std::snprintf(text, sizeof text, "Dr10");
        else
            std::snprintf(text, sizeof text, "Ch%d", i + 1);
        choice->add(text);
    }
}

// The dial runs over whole numbers from 0 to 127, so its callback can pass the value through
// byteof without loss. As with any FLTK widget, the group open at the time of the call becomes its
// parent and owner.
WidgetPDial* knob(Master* master, int x, int y, int size, const char* label, int labelsize = 10)
{
    auto* k = new WidgetPDial(master, x, y, size, size, label);
    k->bounds(0, 127);
    k->step(1);
    k->labelsize(labelsize);
    k->align(FL_ALIGN_BOTTOM);
    return k;
}

// Both limits are inclusive. A key shift counter made with -64 and 64 gives 0 to 128 once its
// callback has added 64, which still fits a byte.
Fl_Counter* counter(int x, int y, int w, int h, const char* label, double lo, double hi)
{
    auto* c = new Fl_Counter(x, y, w, h, label);
    c->bounds(lo, hi);
    c->step(1);
    c->labelsize(10);
    c->textsize(11);
    return c;
}

Fl_Button* button(int x, int y, int w, int h, const char* label, int size = 11)
{
    auto* b = new Fl_Button(x, y, w, h, label);
    b->labelsize(size);
    return b;
}

void showwindow(Fl_Window* window)
{
    if (window)
        window->show();
}

void setactive(Fl_Widget* widget, bool active)
{
    if (!widget)
        return;
    if (active)
        widget->activate();
    else
        widget->deactivate();
}

// The advanced and the beginner window drive the effect slots alike, each
// through its own kind of effect editor.
template <class Editor> void selecttype(EffectMgr* eff, Fl_Choice* type, Editor* editor)
{
    // The slot changes its type before the editor is pointed at it, so seteffect meets a slot that
    // already holds the new effect. The other way round the editor would be set up for the old
    // one.
    eff->selecteffect(type->value());
    editor->seteffect(eff);
}

// Reads slot n into the widgets and writes nothing to the Master. For a slot whose target is
// kInsertOff the type, editor and group are greyed, but the target choice stays active, because it
// is what switches the slot on again.
template <class Editor>
void showinsertion(Master* master, int n, Fl_Choice* type, Fl_Choice* part, Editor* editor, Fl_Group* group)
{
    EffectMgr* eff = master->insefx[n].get();
    type->value(eff->effecttype());
    part->value(master->insefxpart[n] + 2);
    editor->seteffect(eff);
    const bool on = master->insefxpart[n] != Master::kInsertOff;
    setactive(type, on);
    setactive(editor, on);
    setactive(group, on);
}

// The opposite direction of showinsertion: the picked target goes into the Master. "Part  3" is
// index 4, stored as 2, and leaves the widgets active; "Off" is index 1, stored as -1, and greys
// them. The slot's clear() is called after either, once the new target is in place.
template <class Editor>
void moveinsertion(Master* master, int n, Fl_Choice* type, Fl_Choice* part, Editor* editor, Fl_Group* group)
{
    master->insefxpart[n] = static_cast<short>(part->value() - 2);
    const bool on = part->value() != 1;
    setactive(type, on);
    setactive(editor, on);
    setactive(group, on);
    master->insefx[n]->clear();
}

// Goes through int because converting a double outside a byte's range straight to unsigned char is
// undefined in C++. 64.9 becomes 64, while -1 would wrap to 255, so callers depend on the range
// set on their widget.
unsigned char byteof(double value)
{
    return static_cast<unsigned char>(static_cast<int>(value));
}

// Without a configuration object the answer is 1, the advanced mode. 2 is the beginner mode, and 0
// is turned into 1 by showmainwindow and hideallwindows.
int mode()
{
    return synth_config ? synth_config->user_interface_mode : 1;
}

// Without a configuration object the choice is dropped, and mode() goes on answering 1.
void setmode(int m)
{
    if (synth_config)
        synth_config->user_interface_mode = m;
}

} // namespace

// The question is passed through "%s", so a percent sign in it is not taken as a format. "No" is
// button 0, which is also what Escape gives, so the result is 1 just for a "Yes".
int MasterUI::toolkitask(const char* question)
{
    return fl_choice("%s", "No", "Yes", nullptr, question) == 1 ? 1 : 0;
}

void MasterUI::toolkitalert(const char* text)
{
    fl_alert("%s", text);
}

// Returns null when the user cancels. Otherwise the pointer leads into a buffer that FLTK reuses
// for its next chooser, which is why the file operations copy the name into a string before they
// do anything else. The last argument 0 asks for an absolute path.
const char* MasterUI::toolkitchooser(const char* message, const char* pattern)
{
    return fl_file_chooser(message, pattern, nullptr, 0);
}

// A dot starts an extension just when it lies behind the first character of the last path part. In
// "/tmp/my.song" that part starts at 5 and the dot is at 7, so ".mvm" gives "/tmp/my.mvm". In
// "/a.b/song" the dot at 2 lies before the start at 5 and nothing is cut: "/a.b/song.mvm". The
// leading dot of "/tmp/.song" is kept as part of the name. A null name gives the bare extension.
std::string MasterUI::withextension(const char* name, const char* ext)
{
    std::string result = name ? name : "";
    const std::size_t slash = result.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = result.rfind('.');
    if (dot != std::string::npos && dot > start)
        result.erase(dot);
    return result + ext;
}

// True for whatever stat can reach, directories included. A null name gives false, and so does a
// stat that fails for any reason, not just a missing file.
bool MasterUI::fileexists(const char* name)
{
    struct stat status;
    return name && ::stat(name, &status) == 0;
}

// 88 marks a range that holds no key, 56 one that holds at least one. 60 and 60 give 56, since a
// single key is a range; a minimum of 72 with a maximum of 60 gives 88.
int MasterUI::keyrangecolour(int minkey, int maxkey)
{
    return maxkey < minkey ? 88 : 56;
}

namespace {

// The learn table's refresh requests are taken this often (s).
constexpr double kLearnPoll = 0.02;

// An FLTK timeout fires once, so each poll arms the next one. The data pointer must be the same
// one that the destructor hands to remove_timeout, or the timer would outlive the object.
void learnpoll(void* data)
{
    uiof(data)->takelearnrefresh();
    Fl::repeat_timeout(kLearnPoll, learnpoll, data);
}

} // namespace

// Must run on the GUI thread, because the thread id kept here is what the onuithread hook compares
// with. The helper windows are created before makewindow, since the part editor and the panel
// items are handed bankui while they are built.
MasterUI::MasterUI(Master* master_, int* exitflag_) : master(master_), exitflag(exitflag_)
{
    uithread = std::this_thread::get_id();
    MessageDialogs::install();
    microtonalui = new MicrotonalUI(&master->microtonal);
    virkeyboard = new VirKeyboard(master);
    // BankUI receives the address of npart and not its value, so the pointer leads to the part
    // selected at the moment it is read. npart must therefore stay in place for as long as bankui
    // lives.
    bankui = new BankUI(master, &npart);
    settingsui = new SettingsUI();
    midilearnui = new MidiLearnUI(master);
    // Paired with PresetsUI::release at the end of the destructor. Every use of presets_ui here
    // still tests it for null.
    PresetsUI::acquire();
    makewindow();
    // label() keeps the pointer and makes no copy, so the text has to live in a member. Both main
    // windows share this buffer, and setwindowtitle rewrites it.
    std::snprintf(title, sizeof title, "%s", kTitle);
    mainwindow->label(title);
    beginnerwindow->label(title);
    Fl::add_timeout(kLearnPoll, learnpoll, this);
}

// The timer goes first, so no poll can reach a half-destroyed object. Positions are read while the
// windows still exist. The helper pointers are set to null because the learn hooks test
// midilearnui. bankui is deleted after the windows, since the part editor and the panel items
// inside them were given a pointer to it.
MasterUI::~MasterUI()
{
    Fl::remove_timeout(learnpoll, this);
    if (beginnerwindow && beginnerwindow->shown())
        rememberposition(beginnerwindow);
    if (mainwindow && mainwindow->shown())
        rememberposition(mainwindow);
    delete virkeyboard;
    delete microtonalui;
    delete settingsui;
    delete midilearnui;
    virkeyboard = nullptr;
    microtonalui = nullptr;
    settingsui = nullptr;
    midilearnui = nullptr;
    // The part editor's windows and the effect editors go before the
    // windows that hold them.
    if (presets_ui) {
        // The paste buttons handed these editors to the presets window, so it has to drop them
        // before the loop below deletes them together with their windows.
        presets_ui->forget(syseffui);
        presets_ui->forget(inseffui);
        presets_ui->forget(beginnersyseffui);
        presets_ui->forget(beginnerinseffui);
    }
    for (Fl_Window* window : {static_cast<Fl_Window*>(aboutwindow), static_cast<Fl_Window*>(sendwindow),
                              static_cast<Fl_Window*>(panelwindow), static_cast<Fl_Window*>(uimodewindow),
                              static_cast<Fl_Window*>(mainwindow), static_cast<Fl_Window*>(beginnerwindow)}) {
        if (window) {
            // Deleting an FLTK window deletes its children too. The many widget members are
            // therefore not deleted one by one, and they dangle from here on.
            window->hide();
            delete window;
        }
    }
    delete bankui;
    PresetsUI::release();
}

void MasterUI::rememberposition(Fl_Window* window)
{
    main_window_x = window->x();
    main_window_y = window->y();
}

// makeadvancedwindow creates partcounter, which the panel items and bankui->init receive, so it
// has to run before makepanelwindow and before the last line.
void MasterUI::makewindow()
{
    makeaboutwindow();
    makesendwindow();
    makeadvancedwindow();
    makepanelwindow();
    makebeginnerwindow();
    makeuimodewindow();
    bankui->init(partcounter);
}

// --- advanced window

void MasterUI::makeadvancedwindow()
{
    // From here until end(), each new widget becomes a child of the group opened last. The order
    // of constructors and end() calls thus decides which tab or group holds a widget, and moving a
    // line across an end() moves the widget to another parent.
    mainwindow = new OnTopWindow(390, 465, kTitle);
    mainwindow->user_data(this);
    mainwindow->callback(call<&MasterUI::closealert>);

    // The entries carry no user data because copy() fills it in below. A row with a null text
    // closes a submenu, and the final one closes the whole menu, so these rows must stay balanced
    // with the FL_SUBMENU rows.
    static const Fl_Menu_Item menu[] = {
        {"&File", 0, nullptr, nullptr, FL_SUBMENU, 0, 0, 14, 0},
        {"&New (erase all)...", 0, call<&MasterUI::eraseall>, nullptr, 0, 0, 0, 14, 0},
        {"&Open Parameters...", 0, call<&MasterUI::openall>, nullptr, 0, 0, 0, 14, 0},
        {"&Save All Parameters...", 0, call<&MasterUI::saveall>, nullptr, FL_MENU_DIVIDER, 0, 0, 14, 0},
        {"&Load Scale Settings...", 0, call<&MasterUI::loadscale>, nullptr, 0, 0, 0, 14, 0},
        {"Save Sc&ale Settings ..", 0, call<&MasterUI::savescale>, nullptr, 0, 0, 0, 14, 0},
        {"Show Scale Settings...", 0, call<&MasterUI::showmicrotonalui>, nullptr, FL_MENU_DIVIDER, 0, 0, 14,
         0},
        {"&Settings...", 0, call<&MasterUI::showsettings>, nullptr, FL_MENU_DIVIDER, 0, 0, 14, 0},
        {"&Copyright...", 0, [](Fl_Widget*, void* data) { showwindow(uiof(data)->aboutwindow); }, nullptr,
         FL_MENU_DIVIDER, 0, 0, 14, 0},
        {"E&xit", 0, call<&MasterUI::closealert>, nullptr, 0, 0, 0, 14, 0},
        {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
        {"&Instrument", 0, nullptr, nullptr, FL_SUBMENU, 0, 0, 14, 0},
        {"&Clear Instrument...", 0, call<&MasterUI::clearinstrument>, nullptr, 0, 0, 0, 14, 0},
        {"&Open Instrument...", 0, call<&MasterUI::openinstrument>, nullptr, 0, 0, 0, 14, 0},
        {"&Save Instrument ...", 0, call<&MasterUI::saveinstrument>, nullptr, FL_MENU_DIVIDER, 0, 0, 14, 0},
        {"Show Instrument &Bank...", 0,
         [](Fl_Widget*, void* data) {
             if (uiof(data)->bankui)
                 uiof(data)->bankui->show();
         },
         nullptr, FL_MENU_DIVIDER, 0, 0, 14, 0},
        {"&Virtual Keyboard...", 0, call<&MasterUI::showvirkeyboard>, nullptr, 0, 0, 0, 14, 0},
        {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
        {kRecordMenu, 0, nullptr, nullptr, FL_SUBMENU, 0, 0, 14, 0},
        {"&Choose WAV file...", 0, call<&MasterUI::choosewavfile>, nullptr, 0, 0, 0, 14, 0},
        {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
        {"Misc", 0, nullptr, nullptr, FL_SUBMENU, 0, 0, 14, 0},
        {"Switch User Interface Mode", 0, call<&MasterUI::switchtobeginner>, nullptr, 0, 0, 0, 14, 0},
        {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
        {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0}};
    mastermenu = new Fl_Menu_Bar(0, 0, 390, 25);
    // The bar gets an item array of its own with this MasterUI as the user data of its items.
    // setrecordmenu changes labels and states in that array, while the static table, which all
    // instances share, stays as it is.
    mastermenu->copy(menu, this);

    mastervolumedial = own(knob(master, 10, 28, 28, "M.Vol"), this, [](Fl_Widget* w, void* d) {
        uiof(d)->mastervolumechanged(static_cast<WidgetPDial*>(w));
    });
    mastervolumedial->tooltip("Master Volume");
    mastervolumedial->value(master->volume);

    masterkeyshiftcounter =
        own(counter(45, 31, 100, 20, "Master KeyShift", -64, 64), this,
            [](Fl_Widget* w, void* d) { uiof(d)->masterkeyshiftchanged(static_cast<Fl_Counter*>(w)); });
    masterkeyshiftcounter->lstep(12);
    // key_shift is stored with an offset of 64: 64 shows as 0, 76 as 12 and 52 as -12.
    // masterkeyshiftchanged adds the 64 again.
    masterkeyshiftcounter->value(master->key_shift - 64);

    panicbutton = own(button(152, 28, 60, 30, "Panic!", 13), this, call<&MasterUI::panic>);
    // Colour 231 is the button's face with dark text, as on the beginner
    // window's instrument button: cyan text on the grey face could not be read.
    panicbutton->color(231);
    panicbutton->labelcolor(FL_BLACK);
    panicbutton->labelfont(FL_HELVETICA_BOLD);

    globalfinedetuneslider = own(knob(master, 222, 28, 28, "F.Det."), this, [](Fl_Widget* w, void* d) {
        uiof(d)->finedetunechanged(static_cast<WidgetPDial*>(w));
    });
    globalfinedetuneslider->settooltip("global fine detune");
    globalfinedetuneslider->value(master->microtonal.global_fine_detune);

    finedetunereset = own(button(254, 33, 26, 18, "R.D.", 10), this, [](Fl_Widget*, void* d) {
        MasterUI* ui = uiof(d);
        // value() moves the dial without running its callback, so do_callback is what carries the
        // 64 on to finedetunechanged. Without it the dial would show the reset while the tuning
        // kept its old value.
        ui->globalfinedetuneslider->value(64);
        ui->globalfinedetuneslider->do_callback();
    });
    finedetunereset->tooltip("Master fine detune reset");

    nrpncheck = own(new Fl_Check_Button(290, 33, 70, 18, "NRPN"), this, [](Fl_Widget* w, void* d) {
        uiof(d)->master->controller.nrpn_receive = static_cast<Fl_Check_Button*>(w)->value() ? 1 : 0;
    });
    nrpncheck->labelsize(11);
    nrpncheck->tooltip("Receive NRPNs");
    nrpncheck->value(master->controller.nrpn_receive);

    recordbutton = own(button(5, 72, 38, 18, "Rec."), this, call<&MasterUI::recordstart>);
    recordbutton->tooltip("Start Recording");
    recordbutton->labelfont(FL_HELVETICA_BOLD);
    recordbutton->labelcolor(FL_RED);
    // Stays off until choosewavfile has prepared a file, as there is nothing to record into before
    // that.
    recordbutton->deactivate();
    pausebutton = own(button(46, 72, 26, 18, "@||"), this, call<&MasterUI::recordpause>);
    pausebutton->tooltip("Pause Recording");
    pausebutton->labelcolor(4);
    pausebutton->deactivate();
    stopbutton = own(button(75, 72, 38, 18, "Stop"), this, call<&MasterUI::recordstop>);
    stopbutton->tooltip("Stop Recording and close the audio file");
    stopbutton->labelfont(FL_HELVETICA_BOLD);
    stopbutton->deactivate();
    pauselabel = new Fl_Box(115, 72, 38, 18, "Pause");
    pauselabel->labelsize(11);
    pauselabel->labelcolor(4);
    pauselabel->deactivate();

    scalesbutton = own(button(160, 72, 45, 18, "Scales"), this, call<&MasterUI::showmicrotonalui>);
    vkbutton = own(button(208, 72, 28, 18, "vK"), this, call<&MasterUI::showvirkeyboard>);
    vkbutton->tooltip("Virtual Keyboard");
    midibutton = own(button(239, 72, 38, 18, "Midi"), this, call<&MasterUI::showmidilearn>);
    panelbutton = own(button(280, 72, 105, 18, "Panel Window"), this, [](Fl_Widget*, void* d) {
        // The items are read again before the window opens, because parts may have changed through
        // other windows while the panel was hidden.
        uiof(d)->refreshpanel();
        showwindow(uiof(d)->panelwindow);
    });
    panelbutton->tooltip("Panel Window");

    partcounter = own(counter(5, 94, 60, 18, nullptr, 1, 16), this, call<&MasterUI::partcounterchanged>);
    partcounter->type(FL_SIMPLE_COUNTER);
    partcounter->tooltip("The part number");
    partcounter->value(1);

    mastervu = new VUMeter(70, 94, 315, 18, "VU-Meter");
    mastervu->box(FL_FLAT_BOX);
    mastervu->labeltype(FL_NO_LABEL);
    mastervu->init(master, -1);

    partuigroup = new Fl_Group(2, 114, PartUI::kWidth, PartUI::kHeight);
    partui = new PartUI(2, 114, PartUI::kWidth, PartUI::kHeight);
    // Index 0 matches the counter's starting value of 1. Later part changes do not reuse this
    // editor: rebuildpartui replaces it.
    partui->init(master->part[0].get(), master, 0, bankui);
    partuigroup->end();

    effecttabs = new Fl_Tabs(2, 296, 386, 166);
    effecttabs->box(FL_UP_FRAME);

    syseffgroup = new Fl_Group(2, 316, 386, 146, "System Effects");
    syseffgroup->labelsize(12);
    // The counters' labels sit left of them, about 72 pixels at size 10: at
    // x 80 they clear the tab frame.
    syseffnocounter = own(counter(80, 320, 60, 18, "Sys.Effect No.", 1, kSystemEffects), this,
                          call<&MasterUI::syseffnochanged>);
    syseffnocounter->type(FL_SIMPLE_COUNTER);
    syseffnocounter->align(FL_ALIGN_LEFT);
    syseffnocounter->value(1);
    sysefftype = own(new Fl_Choice(185, 320, 100, 18, "EffType"), this, call<&MasterUI::sysefftypechanged>);
    sysefftype->labelsize(10);
    fillefftypes(sysefftype);
    sysefftype->value(master->sysefx[0]->effecttype());
    sendtobutton = own(button(290, 320, 55, 18, "Send to...", 10), this,
                       [](Fl_Widget*, void* d) { showwindow(uiof(d)->sendwindow); });
    own(button(348, 320, 18, 18, "C", 10), this, [](Fl_Widget*, void* d) {
        MasterUI* ui = uiof(d);
        // nsyseff is read at the click and not when the button is built, so the button acts on the
        // slot shown at that moment. The paste buttons work the same way and also pass the editor
        // that shows the slot.
        if (presets_ui)
            presets_ui->copy(ui->master->sysefx[ui->nsyseff].get());
    })->labelfont(FL_HELVETICA_BOLD);
    own(button(368, 320, 18, 18, "P", 10), this, [](Fl_Widget*, void* d) {
        MasterUI* ui = uiof(d);
        if (presets_ui)
            presets_ui->paste(ui->master->sysefx[ui->nsyseff].get(), ui->syseffui);
    })->labelfont(FL_HELVETICA_BOLD);
    syseffui = new EffUI(5, 362, 380, 95);
    syseffui->init(master->sysefx[0].get(), master);
    syseffgroup->end();

    inseffgroup = new Fl_Group(2, 316, 386, 146, "Insertion Effects");
    inseffgroup->labelsize(12);
    inseffnocounter = own(counter(80, 320, 60, 18, "Ins.Effect No.", 1, kInsertionEffects), this,
                          call<&MasterUI::inseffnochanged>);
    inseffnocounter->type(FL_SIMPLE_COUNTER);
    inseffnocounter->align(FL_ALIGN_LEFT);
    inseffnocounter->value(1);
    insefftype = own(new Fl_Choice(185, 320, 100, 18, "EffType"), this, call<&MasterUI::inssefftypechanged>);
    insefftype->labelsize(10);
    fillefftypes(insefftype);
    insefftype->value(master->insefx[0]->effecttype());
    own(button(348, 320, 18, 18, "C", 10), this, [](Fl_Widget*, void* d) {
        MasterUI* ui = uiof(d);
        if (presets_ui)
            presets_ui->copy(ui->master->insefx[ui->ninseff].get());
    })->labelfont(FL_HELVETICA_BOLD);
    own(button(368, 320, 18, 18, "P", 10), this, [](Fl_Widget*, void* d) {
        MasterUI* ui = uiof(d);
        if (presets_ui)
            presets_ui->paste(ui->master->insefx[ui->ninseff].get(), ui->inseffui);
    })->labelfont(FL_HELVETICA_BOLD);
    inseffpart = own(new Fl_Choice(75, 341, 100, 18, "Insert To."), this, call<&MasterUI::inseffpartchanged>);
    inseffpart->labelsize(10);
    fillinsertto(inseffpart);
    inseffpart->value(master->insefxpart[0] + 2);
    inseffuigroup = new Fl_Group(5, 362, 380, 95);
    inseffui = new EffUI(5, 362, 380, 95);
    inseffui->init(master->insefx[0].get(), master);
    inseffuigroup->end();
    // Slot 1 is the one shown at first, so it gets the greying that showinsertion applies whenever
    // another slot is selected. inseffpart stays active here too.
    if (master->insefxpart[0] == Master::kInsertOff) {
        insefftype->deactivate();
        inseffui->deactivate();
        inseffuigroup->deactivate();
    }
    inseffgroup->end();
    // Both tab pages cover the same rectangle. One is hidden and the other made the tabs' value,
    // so that a single page is drawn at the start.
    inseffgroup->hide();
    effecttabs->value(syseffgroup);
    effecttabs->end();

    mainwindow->end();
}

// Used for the close button of both main windows and for their Exit entries. Once a window has a
// callback, FLTK leaves the hiding to it, so the window stays open and just the message appears.
void MasterUI::closealert()
{
    alert(kCloseAlert);
}

// Serves the dials of both main windows, which is why the widget comes in as an argument. The
// other window's dial is not moved here; it catches up in refreshall, which runs when the mode is
// switched.
void MasterUI::mastervolumechanged(WidgetPDial* knob)
{
    master->setvolume(byteof(knob->value()));
}

// Puts back the offset of 64 that the counter hides: -12 is stored as 52, and the ends of the
// range as 0 and 128.
void MasterUI::masterkeyshiftchanged(Fl_Counter* counter)
{
    master->setkeyshift(byteof(counter->value() + 64));
}

void MasterUI::finedetunechanged(WidgetPDial* knob)
{
    master->microtonal.global_fine_detune = byteof(knob->value());
}

// The keyboard window and the keys in the beginner window are separate widgets, so both have to be
// told. Either may be missing, hence the tests.
void MasterUI::releasekeys()
{
    if (virkeyboard)
        virkeyboard->releaseall();
    if (virkeys)
        virkeys->releaseall(VirKeys::kUp);
}

void MasterUI::panic()
{
    // Screen keys are let go before the sound is cut, so that no key stays down on a keyboard
    // after the sound has stopped.
    releasekeys();
    master->busy = 1;
    master->allsoundoff();
}

// Shows another part by deleting the editor and building a new one for npart. remove() comes
// before the delete, so the group does not keep a dead child. Pointers to the old editor or to
// widgets inside it are invalid after this call, so fetch them anew from partui.
void MasterUI::rebuildpartui()
{
    if (partui) {
        partuigroup->remove(partui);
        delete partui;
        partui = nullptr;
    }
    // begin() makes partuigroup the current group, and end() moves on to its parent. Without
    // restoring the saved group, widgets that a caller builds afterwards could end up inside the
    // main window.
    Fl_Group* saved = Fl_Group::current();
    partuigroup->begin();
    partui = new PartUI(partuigroup->x(), partuigroup->y(), PartUI::kWidth, PartUI::kHeight);
    partui->init(master->part[npart].get(), master, npart, bankui);
    partuigroup->end();
    Fl_Group::current(saved);
    partuigroup->redraw();
}

// Runs when the user turns the counter, and is also called through do_callback after a load or a
// clear, as the way to rebuild the part editor from the engine. Counter values 1 to 16 become
// indexes 0 to 15; an index outside kParts falls back to 0.
void MasterUI::partcounterchanged()
{
    npart = static_cast<int>(partcounter->value()) - 1;
    if (npart < 0 || npart >= kParts)
        npart = 0;
    rebuildpartui();
    refreshpanel();
    // value() runs no callback, so the beginner counter's callback is called by hand. That one
    // sets partcounter with value() alone, which ends the chain after one round instead of
    // looping. The test covers calls made before the beginner window exists.
    if (simplepartcounter) {
        simplepartcounter->value(npart + 1);
        simplepartcounter->do_callback();
    }
}

// The counter starts at 1 and the slots at 0. nsyseff is shared with the beginner window, whose
// own callbacks and effect send dial use it too.
void MasterUI::syseffnochanged()
{
    nsyseff = static_cast<int>(syseffnocounter->value()) - 1;
    EffectMgr* eff = master->sysefx[nsyseff].get();
    sysefftype->value(eff->effecttype());
    syseffui->seteffect(eff);
}

void MasterUI::sysefftypechanged()
{
    selecttype(master->sysefx[nsyseff].get(), sysefftype, syseffui);
}

// Reading the slot also brings back its target and its greying, so switching between a used and an
// "Off" slot leaves no stale state in the widgets.
void MasterUI::inseffnochanged()
{
    ninseff = static_cast<int>(inseffnocounter->value()) - 1;
    showinsertion(master, ninseff, insefftype, inseffpart, inseffui, inseffuigroup);
}

void MasterUI::inssefftypechanged()
{
    selecttype(master->insefx[ninseff].get(), insefftype, inseffui);
    inseffui->show();
}

void MasterUI::inseffpartchanged()
{
    moveinsertion(master, ninseff, insefftype, inseffpart, inseffui, inseffuigroup);
}

// Searches by label, so entries can be added to the menu without touching this code. The array
// also holds the rows that end submenus; their label is null, hence the test before strcmp.
// Greying the submenu's title puts "Choose WAV file..." out of reach. The const_cast is allowed
// because the array belongs to the bar, which made it in copy().
void MasterUI::setrecordmenu(bool recording)
{
    for (int i = 0; i < mastermenu->size(); ++i) {
        auto* item = const_cast<Fl_Menu_Item*>(&mastermenu->menu()[i]);
        if (item->label() &&
            (!std::strcmp(item->label(), kRecordMenu) || !std::strcmp(item->label(), kRecordingMenu))) {
            item->label(recording ? kRecordingMenu : kRecordMenu);
            if (recording)
                item->deactivate();
            else
                item->activate();
            break;
        }
    }
    mastermenu->redraw();
}

// Also resumes after a pause, since recordpause turns the record button back on. The Record menu
// is locked before the recorder starts, so no other file can be chosen while one is being written.
void MasterUI::recordstart()
{
    recordbutton->deactivate();
    setrecordmenu(true);
    stopbutton->activate();
    pausebutton->activate();
    pauselabel->activate();
    master->recorder.start();
    master->resetpeaks();
}

// The Record menu stays locked during a pause, because the recording is not over until recordstop.
// Pressing the record button again goes through recordstart.
void MasterUI::recordpause()
{
    pausebutton->deactivate();
    master->recorder.pause();
    recordbutton->activate();
    mastermenu->redraw();
}

// The record button ends up off, because the next recording needs a file from choosewavfile.
// Unlocking the menu makes that entry reachable again.
void MasterUI::recordstop()
{
    stopbutton->deactivate();
    master->recorder.stop();
    recordbutton->deactivate();
    pausebutton->deactivate();
    pauselabel->deactivate();
    setrecordmenu(false);
}

// --- about, mode, panel and send windows

void MasterUI::makeaboutwindow()
{
    aboutwindow = new OnTopWindow(369, 333, "Copyright...");
    auto* product = new Fl_Box(10, 15, 349, 40, kTitle);
    product->labelfont(FL_HELVETICA_BOLD);
    product->labelsize(24);
    auto* release = new Fl_Box(10, 60, 349, 20, "Linux VST 2 instrument, release 1");
    release->labelsize(12);
    auto* notice = new Fl_Box(15, 95, 339, 180,
                              "A polyphonic software synthesizer with sixteen MIDI parts, additive, "
                              "subtractive and wavetable engines, insertion and system effects and "
                              "microtonal tuning.\n\nThis program comes with no warranty. You may use, "
                              "copy and change it under the terms given with its sources.");
    notice->labelsize(12);
    notice->align(FL_ALIGN_INSIDE | FL_ALIGN_WRAP | FL_ALIGN_TOP);
    auto* close = button(120, 295, 130, 25, "Close this window", 12);
    // Finds its window through the button itself, so it needs no user data and none is set.
    close->callback([](Fl_Widget* w, void*) { w->window()->hide(); });
    aboutwindow->end();
}

void MasterUI::makeuimodewindow()
{
    uimodewindow = new OnTopWindow(430, 250, "User Interface mode");
    uimodewindow->user_data(this);
    // Closing this window without picking a mode counts as leaving: the caller's exit flag, if one
    // was given, is set to 1. The stored mode is not touched.
    uimodewindow->callback([](Fl_Widget* w, void* d) {
        if (uiof(d)->exitflag)
            *uiof(d)->exitflag = 1;
        w->hide();
    });
    auto* welcome = new Fl_Box(10, 8, 410, 30, "Welcome to Morvantelis");
    welcome->labelfont(FL_HELVETICA_BOLD);
    welcome->labelsize(18);
    auto* choose = new Fl_Box(10, 40, 410, 20, "Please choose the interface mode:");
    choose->labelsize(13);
    auto* advanced = button(15, 75, 90, 35, "Advanced", 14);
    advanced->labelfont(FL_HELVETICA_BOLD);
    // The main window opens before this one is hidden, so there is no moment without a shown
    // window, which would end an Fl::run loop.
    own(advanced, this, [](Fl_Widget*, void* d) {
        setmode(1);
        showwindow(uiof(d)->mainwindow);
        uiof(d)->uimodewindow->hide();
    });
    auto* advtext = new Fl_Box(110, 68, 310, 50,
                               ".. if you have used Morvantelis before, or you like to have full controll to "
                               "all parameters.");
    advtext->labelsize(12);
    advtext->align(FL_ALIGN_INSIDE | FL_ALIGN_WRAP | FL_ALIGN_LEFT);
    auto* beginner = button(15, 140, 90, 35, "Beginner", 14);
    beginner->labelfont(FL_HELVETICA_BOLD);
    own(beginner, this, [](Fl_Widget*, void* d) {
        showwindow(uiof(d)->beginnerwindow);
        uiof(d)->uimodewindow->hide();
        setmode(2);
    });
    auto* begtext =
        new Fl_Box(110, 122, 310, 72,
                   "..if you are a beginner, you prefer using presets or you prefer to use simpler "
                   "user interfaces. Most functionality of Morvantelis will be hidden in this mode "
                   "to make simple the learning/using it.");
    begtext->labelsize(12);
    begtext->align(FL_ALIGN_INSIDE | FL_ALIGN_WRAP | FL_ALIGN_LEFT);
    auto* anytime = new Fl_Box(10, 215, 410, 20, "You can switch the interface modes anytime you want.");
    anytime->labelsize(12);
    uimodewindow->end();
}

void MasterUI::makepanelwindow()
{
    panelwindow = new OnTopWindow(630, 635, "Morvantelis Panel");
    for (int row = 0; row < 2; ++row) {
        const int y0 = 5 + row * 295;
        auto* scroll = new Fl_Scroll(5, y0, 620, 285);
        scroll->type(Fl_Scroll::HORIZONTAL);
        scroll->box(FL_THIN_DOWN_BOX);
        for (int i = 0; i < 8; ++i) {
            // Turns row and column into a part index: row 1, column 3 gives 11, which the user
            // knows as part 12. The two rows together fill indexes 0 to 15, with the tops of their
            // scroll areas at 5 and 300.
            const int n = row * 8 + i;
            panellistitem[n] = new Panellistitem(10 + i * (Panellistitem::kWidth + 5), y0 + 5,
                                                 Panellistitem::kWidth, Panellistitem::kHeight);
            panellistitem[n]->init(master, n, bankui, partcounter);
        }
        scroll->end();
    }
    auto* refresh = button(200, 600, 100, 25, "Refresh", 13);
    own(refresh, this, call<&MasterUI::refreshpanel>);
    auto* close = button(330, 600, 100, 25, "Close", 13);
    own(close, this, [](Fl_Widget*, void* d) {
        uiof(d)->panelwindow->hide();
        uiof(d)->refreshpanel();
    });
    panelwindow->end();
}

// Makes one dial for each pair with i below j, so no effect is paired with itself and no pair
// appears twice. Entries of syseffsend with j at or below i are not filled; refreshsendwindow runs
// over the same bounds and does not visit them.
void MasterUI::makesendwindow()
{
    sendwindow = new OnTopWindow(120, 250, "System Effects Send");
    auto* scroll = new Fl_Scroll(0, 40, 120, 170);
    scroll->box(FL_FLAT_BOX);
    int k = 0;
    for (int i = 0; i < kSystemEffects; ++i) {
        for (int j = i + 1; j < kSystemEffects; ++j) {
            const int column = k % 2, line = k / 2;
            syseffsend[i][j] = new SysEffSend(20 + column * 50, 58 + line * 50, 30, 30);
            syseffsend[i][j]->init(master, i, j);
            ++k;
        }
    }
    scroll->end();
    auto* text = new Fl_Box(5, 2, 110, 36, "Send system effect's output to other system effects");
    text->labelsize(10);
    text->align(FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
    auto* close = button(25, 220, 70, 22, "Close", 12);
    close->callback([](Fl_Widget* w, void*) { w->window()->hide(); });
    sendwindow->end();
}

void MasterUI::refreshpanel()
{
    for (Panellistitem* item : panellistitem)
        if (item)
            item->refresh();
}

void MasterUI::refreshsendwindow()
{
    for (int i = 0; i < kSystemEffects; ++i)
        for (int j = i + 1; j < kSystemEffects; ++j)
            if (syseffsend[i][j])
                syseffsend[i][j]->refresh();
}

// --- life of the windows

void MasterUI::showmainwindow()
{
    // A mode of 0 is settled as advanced here and also stored, so later calls see 1.
    int m = mode();
    if (m == 0) {
        m = 1;
        setmode(1);
    }
    Fl_Window* window =
        m == 2 ? static_cast<Fl_Window*>(beginnerwindow) : static_cast<Fl_Window*>(mainwindow);
    window->show();
    // Zero in both means that there is nothing to restore. Otherwise the window goes to the
    // remembered place and the pair moves on by 30 each way, from 100, 80 to 130, 110, so the next
    // main window opened in the process does not cover this one exactly.
    if (main_window_x != 0 || main_window_y != 0) {
        window->resize(main_window_x, main_window_y, window->w(), window->h());
        main_window_x += 30;
        main_window_y += 30;
    }
}

// Positions are taken before anything is hidden, because shown() is false afterwards. If both main
// windows are up, the advanced one is written second and its position stays.
void MasterUI::hideallwindows()
{
    if (beginnerwindow->shown())
        rememberposition(beginnerwindow);
    if (mainwindow->shown())
        rememberposition(mainwindow);
    switch (mode()) {
    case 0:
        setmode(1);
        beginnerwindow->hide();
        break;
    case 2:
        beginnerwindow->hide();
        break;
    default:
        mainwindow->hide();
        break;
    }
    if (microtonalui)
        microtonalui->hide();
    if (virkeyboard)
        virkeyboard->hide();
    if (bankui)
        bankui->hide();
    if (settingsui)
        settingsui->hide();
    if (midilearnui)
        midilearnui->hide();
    for (Fl_Window* window : {static_cast<Fl_Window*>(aboutwindow), static_cast<Fl_Window*>(sendwindow),
                              static_cast<Fl_Window*>(panelwindow), static_cast<Fl_Window*>(beginnerwindow),
                              static_cast<Fl_Window*>(uimodewindow)})
        window->hide();
}

// Run after the Master's parameters have been replaced and between hiding one main window and
// showing the other. It goes back to part 1 and the first effect slots. value() alone changes just
// the number shown, so each counter's callback is called to read its part or slot again. All
// windows must have been built, since the widgets of both are used without a test.
void MasterUI::refreshall()
{
    npart = nsyseff = ninseff = 0;
    partcounter->value(1);
    syseffnocounter->value(1);
    inseffnocounter->value(1);
    partcounter->do_callback();
    syseffnocounter->do_callback();
    inseffnocounter->do_callback();

    masterkeyshiftcounter->value(master->key_shift - 64);
    mastervolumedial->value(master->volume);
    globalfinedetuneslider->value(master->microtonal.global_fine_detune);
    remakemicrotonalui();
    nrpncheck->value(master->controller.nrpn_receive);

    refreshsendwindow();
    refreshpanel();

    simplepartcounter->value(1);
    simplepartcounter->do_callback();
    simplesyseffnocounter->value(1);
    simplesyseffnocounter->do_callback();
    simpleinseffnocounter->value(1);
    simpleinseffnocounter->do_callback();
    simplemasterkeyshiftcounter->value(master->key_shift - 64);
    simplemastervolumedial->value(master->volume);
    simpleglobalfinedetuneslider->value(master->microtonal.global_fine_detune);
    // The on-screen keys use the selected part's receive channel, which a load may have changed.
    virkeys->midich = master->part[npart]->rcv_chn;
    refreshbeginnerwindow();
    if (midilearnui)
        midilearnui->refreshoptions();
}

void MasterUI::remakemicrotonalui()
{
    // The scale editor reads the tuning only when it is built. One the user
    // has open comes back in its place, showing the new tuning.
    bool wasshown = false;
    int x = 0, y = 0;
    if (microtonalui) {
        // Place and visibility are read first, because they belong to the window that is deleted a
        // few lines on.
        wasshown = microtonalui->scaleswindow->shown();
        x = microtonalui->scaleswindow->x();
        y = microtonalui->scaleswindow->y();
        microtonalui->hide();
        delete microtonalui;
    }
    microtonalui = new MicrotonalUI(&master->microtonal);
    if (wasshown) {
        // The new window is moved before it is shown, so it does not appear in one place and then
        // jump to another.
        microtonalui->scaleswindow->position(x, y);
        microtonalui->show();
    }
}

void MasterUI::showmicrotonalui()
{
    if (microtonalui)
        microtonalui->show();
}

void MasterUI::showvirkeyboard()
{
    if (virkeyboard)
        virkeyboard->show();
}

void MasterUI::showsettings()
{
    if (settingsui)
        settingsui->show();
}

void MasterUI::showmidilearn()
{
    if (midilearnui)
        midilearnui->show();
}

// Null when the Master has no table or when its table is of another type. takelearnrefresh tests
// for that on each poll.
MidiLearn* MasterUI::learntable() const
{
    return dynamic_cast<MidiLearn*>(master->learntable);
}

namespace {

template <class Editor> void refreshof(Editor* editor)
{
    if (editor)
        editor->refresh();
}

bool shown(Fl_Window* window)
{
    return window && window->shown();
}

// visible_r() also asks the parents, so a widget on a hidden tab or inside a hidden window counts
// as not visible. A plain visible() would report just the widget's own flag.
bool visible(const Fl_Widget* widget)
{
    return widget && widget->visible_r();
}

// Lets a hook through just for a MasterUI that has a learn window. The destructor sets midilearnui
// to null, so a hook that arrives during the rest of the teardown does nothing.
MasterUI* hooked(MasterUI* ui)
{
    return ui && ui->midilearnui ? ui : nullptr;
}

} // namespace

// The hooks are stored in a static member of MidiLearn and so serve every instance. The lambdas
// capture nothing and receive the MasterUI they concern with each call. Calling this again just
// stores the same set once more.
void MasterUI::installlearnhooks()
{
    MidiLearn::WindowHooks hooks;
    hooks.rebuild = [](MasterUI* ui) {
        if (hooked(ui))
            ui->midilearnui->rebuild();
    };
    hooks.addstoredrow = [](MasterUI* ui, const MidiLearnParam& item) {
        if (hooked(ui))
            ui->midilearnui->addstoredrow(item);
    };
    hooks.addlearnedrow = [](MasterUI* ui, const MidiLearnParam& record) {
        if (hooked(ui))
            ui->midilearnui->addlearnedrow(record);
    };
    hooks.replacerow = [](MasterUI* ui, const MidiLearnParam& record, int row) {
        if (hooked(ui))
            ui->midilearnui->replacerow(record, row);
    };
    // Lets the table find out whether its caller is on the thread that built this MasterUI. A null
    // pointer answers false.
    hooks.onuithread = [](MasterUI* ui) { return ui && ui->uithread == std::this_thread::get_id(); };
    MidiLearn::windowhooks = hooks;
}

// Called by learnpoll on the GUI thread. The bits taken from the table tell which groups of
// parameters changed, and each group is refreshed just where its editor is on screen; a bit for a
// hidden editor has no effect here.
void MasterUI::takelearnrefresh()
{
    MidiLearn* table = learntable();
    if (!table)
        return;
    const unsigned asked = table->takerefresh();
    // A tick with nothing asked ends here, before lockcell is taken, so the steady polling does
    // not compete for the lock.
    if (!asked)
        return;
    // After a host load the windows' refresh has made the rows already.
    if ((asked & MidiLearn::kRefreshWindow) && !(midilearnui && midilearnui->showstable(*table)))
        table->refreshwindow();
    if (!partui)
        return;
    // The editors re-read their parameters: a host load must not rewrite
    // them (or delete their kit item) meanwhile. Short: only shown editors.
    CellLock hold(&master->lockcell);
    // The part editor may have no such editor to give, hence the test inside the condition. The
    // global window and the voice page have bits and visibility tests of their own, so one can be
    // refreshed without the other.
    if (ADnoteUI* ad = partui->adnoteeditor()) {
        if ((asked & MidiLearn::kRefreshAddGlobal) && shown(ad->globalwindow)) {
            refreshof(ad->ampenvelope);
            refreshof(ad->amplfo);
            refreshof(ad->filterui);
            refreshof(ad->filterenvelope);
            refreshof(ad->filterlfo);
            refreshof(ad->freqenvelope);
            refreshof(ad->freqlfo);
            ad->refreshlearned();
        }
        // The voice page is a widget inside a window and not a window itself, so it is tested with
        // visible() instead of shown().
        ADvoiceUI* voice = ad->advoice;
        if ((asked & MidiLearn::kRefreshAddVoice) && voice && visible(voice->voicegroup)) {
            refreshof(voice->ampenvelope);
            refreshof(voice->amplfo);
            refreshof(voice->filterui);
            refreshof(voice->filterenvelope);
            refreshof(voice->filterlfo);
            refreshof(voice->freqenvelope);
            refreshof(voice->freqlfo);
            refreshof(voice->modampenvelope);
            refreshof(voice->modfreqenvelope);
            voice->refreshlearned();
        }
        // The voice list is a window of its own on the same bit. Its rows are tested one by one,
        // so null and hidden rows are skipped.
        if ((asked & MidiLearn::kRefreshAddVoice) && shown(ad->voicelistwindow))
            for (ADvoicelistitem* row : ad->voicelistitem)
                if (visible(row))
                    row->refreshlearned();
        // An open oscillator window reads its parameters again, while the voice page is just
        // redrawn. Both can happen in one pass.
        if ((asked & MidiLearn::kRefreshAddOscil) && voice) {
            if (voice->oscedit && shown(voice->oscedit->window))
                voice->oscedit->refresh();
            if (visible(voice->voicegroup))
                voice->voicegroup->redraw();
        }
    }
    // The pointer is tested before the bit and the window, so a part without this editor falls
    // through. The block for the PADnoteUI below follows the same pattern.
    if (SUBnoteUI* sub = partui->subnoteeditor();
        sub && (asked & MidiLearn::kRefreshSub) && shown(sub->window)) {
        refreshof(sub->ampenvelope);
        refreshof(sub->freqenvelope);
        refreshof(sub->bandwidthenvelope);
        refreshof(sub->filterenvelope);
        refreshof(sub->filterui);
        sub->refreshlearned();
    }
    if (PADnoteUI* pad = partui->padnoteeditor();
        pad && (asked & MidiLearn::kRefreshPad) && shown(pad->window)) {
        refreshof(pad->ampenvelope);
        refreshof(pad->amplfo);
        refreshof(pad->freqenvelope);
        refreshof(pad->freqlfo);
        refreshof(pad->filterenvelope);
        refreshof(pad->filterlfo);
        refreshof(pad->filterui);
        pad->refreshlearned();
    }
    if ((asked & MidiLearn::kRefreshPart) && visible(partui->partcontrols))
        partui->refreshlearned();
    if (asked & MidiLearn::kRefreshPartFx) {
        if (shown(partui->partfx))
            refreshof(partui->partfxui);
        // The master's own slots: their editors re-read the shown slot.
        if (shown(mainwindow)) {
            refreshof(syseffui);
            refreshof(inseffui);
        }
    }
}

// Shows the last path part before the program's title: "/home/songs/a.mvm" appears as "a.mvm - "
// and kTitle. A name without a slash is used whole, and null brings the plain title back. snprintf
// cuts a name that is too long for the buffer.
void MasterUI::setwindowtitle(const char* filename)
{
    if (filename) {
        const char* slash = std::strrchr(filename, '/');
        std::snprintf(title, sizeof title, "%s - %s", slash ? slash + 1 : filename, kTitle);
    } else {
        std::snprintf(title, sizeof title, "%s", kTitle);
    }
    // The pointer is the same as before, but FLTK does not watch the buffer, so each window has to
    // be told again to pick up the new text.
    mainwindow->label(title);
    beginnerwindow->label(title);
}

void MasterUI::switchtobeginner()
{
    if (!ask("Switch the User Interface to Beginner mode ?"))
        return;
    // One main window goes before the other comes. refreshall runs in between, so the beginner
    // window opens on part 1 with the values changed in the advanced one. Answering "No" leaves
    // window, selection and mode as they were.
    mainwindow->hide();
    refreshall();
    beginnerwindow->show();
    setmode(2);
}

void MasterUI::switchtoadvanced()
{
    if (!ask("Switch the User Interface to Advanced mode ?"))
        return;
    beginnerwindow->hide();
    refreshall();
    mainwindow->show();
    setmode(1);
}

// --- file operations

void MasterUI::openall()
{
    const char* filename = choosefile("Open:", "({*.mvm})");
    if (!filename)
        return;
    // Copied at once, because the chooser's buffer need not survive later dialogs, and the name is
    // needed again for the title at the end.
    const std::string name = filename;
    // busy stays at 1 from here until applyparams has returned, so the flag covers the pause, the
    // silencing, the load and the rebuild that follows it.
    master->busy = 1;
    mrv::sleepMs(loadpause);
    master->allsoundoff();
    int result;
    {
        // Defaults and load share one lock, so another thread that takes lockcell does not meet
        // the state between them. The defaults come first, so what a file leaves out does not keep
        // its value from before.
        CellLock hold(&master->lockcell);
        master->setdefaults();
        result = master->loadfile(name.c_str());
    }
    master->applyparams();
    master->busy = 0;
    // The refresh runs whatever the result, since the defaults have replaced the old parameters
    // even if the load failed. The message boxes come after it and so appear over windows that
    // already show the new state.
    partcounter->value(1);
    refreshall();
    refreshpanel();
    // Zero or more is success, and just then does the title take the file's name. -10 reports a
    // file of another kind, and other negative results a failed load.
    if (result >= 0)
        setwindowtitle(name.c_str());
    else if (result == -10)
        alert("Error: Could not load the file\nbecause it is not a morvantelis parameters file.");
    else
        alert(kLoadFailed);
}

void MasterUI::saveall()
{
    const char* filename = choosefile("Save:", "({*.mvm})");
    if (!filename)
        return;
    // The extension is settled before the test for an existing file, so the question concerns the
    // file that will really be written: typing "song" asks about "song.mvm".
    const std::string name = withextension(filename, ".mvm");
    if (fileexists(name.c_str()) && !ask(kOverwrite))
        return;
    if (master->savefile(name.c_str()) < 0)
        alert(kSaveFailed);
    else
        setwindowtitle(name.c_str());
    refreshpanel();
}

void MasterUI::eraseall()
{
    if (ask("Clear *ALL* the parameters ?")) {
        // Changes the engine's values alone, so refreshall has to follow for the windows to show
        // them.
        master->setdefaults();
        partcounter->value(1);
        refreshall();
    }
    refreshpanel();
}

void MasterUI::loadscale()
{
    const char* filename = choosefile("Open:", "({*.mvs})");
    if (!filename)
        return;
    const std::string name = filename;
    int result;
    {
        // Reset and load run under one lock, so a thread that takes lockcell cannot see the tuning
        // reset but not yet loaded. The lock ends with this block, before any window is rebuilt.
        CellLock hold(&master->lockcell);
        master->microtonal.setdefaults();
        result = master->microtonal.loadfile(name.c_str());
    }
    // Even a failed load has reset the tuning to its defaults.
    remakemicrotonalui();
    // global_fine_detune is a member of the tuning object, so the reset and the load can change it
    // along with the scale.
    globalfinedetuneslider->value(master->microtonal.global_fine_detune);
    if (result == -10)
        alert("Error: Could not load the file\nbecause it is not a scale file.");
    else if (result < 0)
        alert(kLoadFailed);
}

void MasterUI::savescale()
{
    const char* filename = choosefile("Save:", "({*.mvs})");
    if (!filename)
        return;
    const std::string name = withextension(filename, ".mvs");
    if (fileexists(name.c_str()) && !ask(kOverwriteBroken))
        return;
    if (master->microtonal.savefile(name.c_str()) < 0)
        alert(kSaveFailed);
    refreshpanel();
}

void MasterUI::clearinstrument()
{
    if (ask("Clear instrument's parameters ?")) {
        Part* part = master->part[npart].get();
        {
            CellLock hold(&master->lockcell);
            part->instrumentdefaults();
        }
        // Runs partcounterchanged, which builds a new part editor from the cleared part. It comes
        // after the lock's block has ended, so lockcell is not held while widgets are made.
        partcounter->do_callback();
    }
    refreshpanel();
}

namespace {

// Defaults, load and the wavetable rebuild of one part's instrument; the
// loader's code.
int loadinstrumentinto(Master* master, Part* part, const char* name)
{
    int result;
    {
        CellLock hold(&master->lockcell);
        part->instrumentdefaults();
        result = part->loadinstrument(name);
    }
    // Done after the lock is given back, so the wavetable work does not keep others waiting for
    // lockcell. It also runs after a failed load, because the defaults have replaced the
    // instrument by then.
    part->applypadparams();
    return result;
}

// -10 stands for a file of another kind, other negative results for a failed load; zero or more
// says nothing. Both callers refresh their window first, so the box appears over the new state.
void instrumentloadalert(int result)
{
    if (result == -10)
        MasterUI::alert("Error: Could not load the file\nbecause it is not an instrument file.");
    else if (result < 0)
        MasterUI::alert(kLoadFailed);
}

} // namespace

void MasterUI::openinstrument()
{
    const char* filename = choosefile("Load:", "({*.mvi})");
    if (!filename)
        return;
    const std::string name = filename;
    const int result = loadinstrumentinto(master, master->part[npart].get(), name.c_str());
    // The part editor is rebuilt even after a failed load, since the part then no longer holds the
    // instrument it showed before.
    partcounter->do_callback();
    refreshpanel();
    instrumentloadalert(result);
}

void MasterUI::beginneropeninstrument()
{
    const char* filename = choosefile("Load:", "({*.mvi})");
    if (!filename)
        return;
    const std::string name = filename;
    const int result = loadinstrumentinto(master, master->part[npart].get(), name.c_str());
    // Goes through the beginner counter, which reads the part into this window's widgets. The
    // advanced part editor is not rebuilt here; switchtoadvanced does that through refreshall.
    simplepartcounter->do_callback();
    instrumentloadalert(result);
}

void MasterUI::saveinstrument()
{
    const char* filename = choosefile("Save:", "({*.mvi})");
    if (!filename)
        return;
    const std::string name = withextension(filename, ".mvi");
    if (fileexists(name.c_str()) && !ask(kOverwriteBroken))
        return;
    if (master->part[npart]->saveinstrument(name.c_str()) < 0)
        alert(kSaveFailed);
    refreshpanel();
}

void MasterUI::choosewavfile()
{
    // All recording controls go off first, and just a prepared file brings the record button back.
    // The entry that leads here is locked while a recording runs or is paused, so this does not
    // take the stop button away from a running one.
    recordbutton->deactivate();
    stopbutton->deactivate();
    pausebutton->deactivate();
    pauselabel->deactivate();
    // A cancelled or failed choice keeps the file prepared before, so the
    // recording can still be started.
    const auto keepprepared = [this] {
        if (master->recorder.getstatus() == Recorder::prepared)
            recordbutton->activate();
    };
    const char* filename = choosefile("Record to audio file:", "(*.wav)");
    if (!filename)
        return keepprepared();
    const std::string name = withextension(filename, ".wav");
    // The first try is made without leave to overwrite. A result of 1 means that the user has to
    // be asked, and a "Yes" repeats the call with leave. After that 0 means ready, and any other
    // result is reported as an error.
    int result = master->recorder.preparefile(name.c_str(), false);
    if (result == 1) {
        if (!ask(kOverwriteBroken))
            return keepprepared();
        result = master->recorder.preparefile(name.c_str(), true);
    }
    if (result != 0) {
        alert(kSaveFailed);
        return keepprepared();
    }
    recordbutton->activate();
}

// --- beginner window

void MasterUI::makebeginnerwindow()
{
    beginnerwindow = new OnTopWindow(600, 335, kTitle);
    beginnerwindow->user_data(this);
    beginnerwindow->callback(call<&MasterUI::closealert>);

    static const Fl_Menu_Item menu[] = {
        {"&File", 0, nullptr, nullptr, FL_SUBMENU, 0, 0, 14, 0},
        {"&New (erase all)...", 0, call<&MasterUI::eraseall>, nullptr, 0, 0, 0, 14, 0},
        {"&Open Parameters...", 0, call<&MasterUI::openall>, nullptr, 0, 0, 0, 14, 0},
        {"&Save All Parameters...", 0, call<&MasterUI::saveall>, nullptr, FL_MENU_DIVIDER, 0, 0, 14, 0},
        {"&Settings...", 0, call<&MasterUI::showsettings>, nullptr, FL_MENU_DIVIDER, 0, 0, 14, 0},
        {"&Copyright...", 0, [](Fl_Widget*, void* data) { showwindow(uiof(data)->aboutwindow); }, nullptr,
         FL_MENU_DIVIDER, 0, 0, 14, 0},
        {"E&xit", 0, call<&MasterUI::closealert>, nullptr, 0, 0, 0, 14, 0},
        {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
        {"&Instrument", 0, nullptr, nullptr, FL_SUBMENU, 0, 0, 14, 0},
        {"&Open Instrument...", 0, call<&MasterUI::beginneropeninstrument>, nullptr, 0, 0, 0, 14, 0},
        {"Show Instrument &Bank...", 0,
         [](Fl_Widget*, void* data) {
             if (uiof(data)->bankui)
                 uiof(data)->bankui->show();
         },
         nullptr, FL_MENU_DIVIDER, 0, 0, 14, 0},
        {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
        {"Misc", 0, nullptr, nullptr, FL_SUBMENU, 0, 0, 14, 0},
        {"Switch User Interface Mode", 0, call<&MasterUI::switchtoadvanced>, nullptr, 0, 0, 0, 14, 0},
        {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
        {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0}};
    simplemastermenu = new Fl_Menu_Bar(0, 0, 600, 25);
    simplemastermenu->copy(menu, this);

    Part* part0 = master->part[0].get();

    partenabled = own(new Fl_Check_Button(8, 30, 82, 20, "Enabled"), this, call<&MasterUI::benabledchanged>);
    partenabled->labelfont(FL_HELVETICA_BOLD);
    partenabled->labelsize(13);
    partenabled->value(part0->enabled);

    simplepartcounter =
        own(counter(118, 30, 42, 20, "Part", 1, kParts), this, call<&MasterUI::bpartcounterchanged>);
    simplepartcounter->type(FL_SIMPLE_COUNTER);
    simplepartcounter->align(FL_ALIGN_LEFT);
    simplepartcounter->tooltip("The part number");
    simplepartcounter->value(1);

    keyboardoctave =
        own(counter(215, 30, 45, 20, "Keyb.Oct.", 0, 5), this, call<&MasterUI::bkeyboardoctavechanged>);
    keyboardoctave->type(FL_SIMPLE_COUNTER);
    keyboardoctave->align(FL_ALIGN_LEFT);
    keyboardoctave->tooltip("Midi Octave");
    keyboardoctave->value(2);

    // The controls of one part live in this group, so disabling the part greys them together. The
    // "Enabled" box, the part counter and the octave counter are built before it and stay usable,
    // or a disabled part could not be switched on again.
    simplelistitemgroup = new Fl_Group(5, 52, 253, 163);
    simplelistitemgroup->box(FL_ENGRAVED_FRAME);

    partname = own(button(10, 56, 243, 22, nullptr), this, call<&MasterUI::binstrumentclicked>);
    partname->box(FL_THIN_DOWN_BOX);
    partname->labelfont(FL_HELVETICA_BOLD);
    partname->labelsize(11);
    // Colour 247 is the button's face: the name in it on the grey face
    // could not be read, dark on the light cyan can.
    partname->color(247);
    partname->labelcolor(FL_BLACK);
    partname->align(FL_ALIGN_INSIDE | FL_ALIGN_CLIP);

    partvolume = own(knob(master, 15, 84, 36, "Volume"), this, [](Fl_Widget* w, void* d) {
        MasterUI* ui = uiof(d);
        // npart is looked up when the dial moves, so the same widget serves whichever part is
        // selected. The other part controls in this group do the same.
        ui->master->part[ui->npart]->setvolume(byteof(static_cast<WidgetPDial*>(w)->value()));
    });
    partvolume->box(FL_FLAT_BOX);

    partpanning = own(new Fl_Slider(60, 88, 90, 16, "Pan"), this, [](Fl_Widget* w, void* d) {
        MasterUI* ui = uiof(d);
        ui->master->part[ui->npart]->setpanning(byteof(static_cast<Fl_Slider*>(w)->value()));
    });
    partpanning->type(FL_HOR_NICE_SLIDER);
    partpanning->bounds(0, 127);
    partpanning->step(1);
    partpanning->labelsize(10);

    partrcv =
        own(new Fl_Choice(160, 86, 60, 20, "Midi Channel Receive"), this, call<&MasterUI::bchannelchanged>);
    partrcv->align(FL_ALIGN_BOTTOM);
    partrcv->labelsize(10);
    partrcv->textsize(10);
    partrcv->tooltip("receive from Midi channel");
    fillchannels(partrcv);

    partportamento = own(new Fl_Check_Button(58, 124, 90, 18, "Portamento"), this, [](Fl_Widget* w, void* d) {
        MasterUI* ui = uiof(d);
        ui->master->part[ui->npart]->controller.portamento_portamento =
            static_cast<Fl_Check_Button*>(w)->value() ? 1 : 0;
    });
    partportamento->labelsize(11);
    partportamento->tooltip("Enable/Disable the portamento");

    partkeyshift = own(counter(150, 124, 65, 18, "KeyShift", -64, 64), this, [](Fl_Widget* w, void* d) {
        MasterUI* ui = uiof(d);
        // The part's key_shift has the same offset of 64 as the Master's: a counter value of 0 is
        // stored as 64, and -12 as 52.
        ui->master->part[ui->npart]->key_shift = byteof(static_cast<Fl_Counter*>(w)->value() + 64);
    });
    partkeyshift->type(FL_SIMPLE_COUNTER);
    partkeyshift->lstep(12);

    partsyseffsend = own(knob(master, 222, 122, 28, "Effect"), this, [](Fl_Widget* w, void* d) {
        MasterUI* ui = uiof(d);
        // The level belongs to a pair, the selected part and the selected system effect, so the
        // dial has to be read again when either of them changes.
        ui->master->setsysefxvol(ui->npart, ui->nsyseff, byteof(static_cast<WidgetPDial*>(w)->value()));
    });

    minkcounter = own(counter(15, 168, 65, 18, "Min.key", 0, 127), this, call<&MasterUI::bminkeychanged>);
    minkcounter->type(FL_SIMPLE_COUNTER);
    minkcounter->tooltip("Minimum key (that the part receives NoteOn messages)");
    setminkey = own(button(83, 168, 16, 18, "m", 10), this, call<&MasterUI::bsetminkey>);
    setminkey->tooltip("set the minimum key to the last pressed key");
    setmaxkey = own(button(101, 168, 16, 18, "M", 10), this, call<&MasterUI::bsetmaxkey>);
    setmaxkey->tooltip("set the maximum key to the last pressed key");
    resetkeys = own(button(119, 168, 16, 18, "R", 10), this, call<&MasterUI::bresetkeys>);
    resetkeys->tooltip("reset the minimum key to 0 and maximum key to 127");
    maxkcounter = own(counter(140, 168, 65, 18, "Max.key", 0, 127), this, call<&MasterUI::bmaxkeychanged>);
    maxkcounter->type(FL_SIMPLE_COUNTER);
    maxkcounter->tooltip("Maximum key (that the part receives NoteOn messages)");
    simplelistitemgroup->end();

    simpleeffecttabs = new Fl_Tabs(262, 28, 242, 186);
    simpleeffecttabs->box(FL_UP_FRAME);
    simplesyseffgroup = new Fl_Group(262, 48, 242, 166, "System Effects");
    simplesyseffgroup->labelsize(12);
    simplesyseffnocounter = own(counter(340, 52, 36, 18, "Sys.Effect No.", 1, kSystemEffects), this,
                                call<&MasterUI::bsyseffnochanged>);
    simplesyseffnocounter->type(FL_SIMPLE_COUNTER);
    simplesyseffnocounter->align(FL_ALIGN_LEFT);
    simplesyseffnocounter->value(1);
    simplesysefftype =
        own(new Fl_Choice(424, 52, 78, 18, "EffType"), this, call<&MasterUI::bsysefftypechanged>);
    simplesysefftype->labelsize(10);
    fillefftypes(simplesysefftype);
    simplesysefftype->value(master->sysefx[0]->effecttype());
    simplesendtobutton = own(button(266, 74, 60, 18, "Send to...", 10), this,
                             [](Fl_Widget*, void* d) { showwindow(uiof(d)->sendwindow); });
    own(button(330, 74, 18, 18, "P", 10), this, [](Fl_Widget*, void* d) {
        MasterUI* ui = uiof(d);
        if (presets_ui)
            presets_ui->paste(ui->master->sysefx[ui->nsyseff].get(), ui->beginnersyseffui);
    })->labelfont(FL_HELVETICA_BOLD);
    beginnersyseffui = new SimpleEffUI(266, 96, 234, 95);
    beginnersyseffui->init(master->sysefx[0].get(), master);
    simplesyseffgroup->end();

    simpleinseffgroup = new Fl_Group(262, 48, 242, 166, "Insertion Effects");
    simpleinseffgroup->labelsize(12);
    simpleinseffnocounter = own(counter(340, 52, 36, 18, "Ins.Effect No.", 1, kInsertionEffects), this,
                                call<&MasterUI::binseffnochanged>);
    simpleinseffnocounter->type(FL_SIMPLE_COUNTER);
    simpleinseffnocounter->align(FL_ALIGN_LEFT);
    simpleinseffnocounter->value(1);
    simpleinsefftype =
        own(new Fl_Choice(424, 52, 78, 18, "EffType"), this, call<&MasterUI::binsefftypechanged>);
    simpleinsefftype->labelsize(10);
    fillefftypes(simpleinsefftype);
    simpleinsefftype->value(master->insefx[0]->effecttype());
    simpleinseffpart =
        own(new Fl_Choice(314, 74, 77, 18, "Insert To."), this, call<&MasterUI::binseffpartchanged>);
    simpleinseffpart->labelsize(10);
    fillinsertto(simpleinseffpart);
    simpleinseffpart->value(master->insefxpart[0] + 2);
    own(button(395, 74, 18, 18, "P", 10), this, [](Fl_Widget*, void* d) {
        MasterUI* ui = uiof(d);
        if (presets_ui)
            presets_ui->paste(ui->master->insefx[ui->ninseff].get(), ui->beginnerinseffui);
    })->labelfont(FL_HELVETICA_BOLD);
    simpleinseffuigroup = new Fl_Group(266, 96, 234, 95);
    beginnerinseffui = new SimpleEffUI(266, 96, 234, 95);
    beginnerinseffui->init(master->insefx[0].get(), master);
    simpleinseffuigroup->end();
    if (master->insefxpart[0] == Master::kInsertOff) {
        simpleinsefftype->deactivate();
        beginnerinseffui->deactivate();
        simpleinseffuigroup->deactivate();
    }
    simpleinseffgroup->end();
    simpleinseffgroup->hide();
    simpleeffecttabs->value(simplesyseffgroup);
    simpleeffecttabs->end();

    simplemastervolumedial = own(knob(master, 530, 30, 40, "Master Volume"), this, [](Fl_Widget* w, void* d) {
        uiof(d)->mastervolumechanged(static_cast<WidgetPDial*>(w));
    });
    simplemastervolumedial->value(master->volume);
    simplemasterkeyshiftcounter =
        own(counter(510, 92, 85, 18, "Master KeyShift", -64, 64), this,
            [](Fl_Widget* w, void* d) { uiof(d)->masterkeyshiftchanged(static_cast<Fl_Counter*>(w)); });
    simplemasterkeyshiftcounter->lstep(12);
    simplemasterkeyshiftcounter->value(master->key_shift - 64);
    simplepanicbutton = own(button(510, 126, 85, 34, "Stop ALL sounds!", 11), this, call<&MasterUI::panic>);
    simplepanicbutton->color(231);
    simplepanicbutton->labelcolor(FL_BLACK);
    simplepanicbutton->align(FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
    simpleglobalfinedetuneslider =
        own(knob(master, 522, 166, 30, "Fine Detune"), this,
            [](Fl_Widget* w, void* d) { uiof(d)->finedetunechanged(static_cast<WidgetPDial*>(w)); });
    simpleglobalfinedetuneslider->settooltip("global fine detune");
    simpleglobalfinedetuneslider->value(master->microtonal.global_fine_detune);
    simplefinedetunereset = own(button(553, 172, 40, 18, "Reset", 10), this, [](Fl_Widget*, void* d) {
        MasterUI* ui = uiof(d);
        ui->simpleglobalfinedetuneslider->value(64);
        ui->simpleglobalfinedetuneslider->do_callback();
    });
    simplefinedetunereset->tooltip("Master fine detune reset");

    simplemastervu = new VUMeter(5, 218, 590, 30, "VU-Meter");
    simplemastervu->box(FL_FLAT_BOX);
    simplemastervu->labeltype(FL_NO_LABEL);
    simplemastervu->init(master, -1);

    virkeys = new VirKeys(5, 252, 590, 80, "Keyboard");
    virkeys->labeltype(FL_NO_LABEL);
    virkeys->init(master);
    // Channel and octave are set by hand, because the value() calls above ran no callbacks.
    // Without these lines the keys would not follow the 2 shown in the octave counter.
    virkeys->midich = part0->rcv_chn;
    virkeys->midioct = static_cast<unsigned char>(keyboardoctave->value());

    beginnerwindow->end();

    if (!part0->enabled)
        simplelistitemgroup->deactivate();
    refreshbeginnerwindow();
}

void MasterUI::refreshbeginnerwindow()
{
    // Stands for the whole window: partenabled is its first control, so a null pointer means that
    // the window is not built yet and there is nothing to refresh.
    if (!partenabled)
        return;
    Part* part = master->part[npart].get();
    partenabled->value(part->enabled);
    // The value() calls here run no callbacks, so reading a part into the widgets writes nothing
    // back to it.
    setactive(simplelistitemgroup, part->enabled != 0);
    partvolume->value(part->volume);
    partpanning->value(part->panning);
    // The list has sixteen entries, so a channel of 16 or more is shown as the first one. The part
    // keeps its own value until the user picks a channel.
    partrcv->value(part->rcv_chn < 16 ? part->rcv_chn : 0);
    // The fixed text can be used by pointer. The part's name is copied, because the buffer in the
    // part can change or be replaced while the button still shows it.
    if (part->name[0] == '\0')
        partname->label("Click here to load a instrument");
    else
        partname->copy_label(part->name);
    simplelistitemgroup->redraw();
    partportamento->value(part->controller.portamento_portamento);
    minkcounter->value(part->min_key);
    maxkcounter->value(part->max_key);
    const Fl_Color colour = keyrangecolour(part->min_key, part->max_key);
    minkcounter->textcolor(colour);
    maxkcounter->textcolor(colour);
    partkeyshift->value(part->key_shift - 64);
    // Indexed by effect first and part second. This is why a change of the system effect also has
    // to refresh the part's controls.
    partsyseffsend->value(master->sysefxvol[nsyseff][npart]);
}

// Keys still held on the screen are let go before midich changes, while it still names the old
// part's channel. Afterwards the keyboard follows the channel of the new part.
void MasterUI::bpartcounterchanged()
{
    virkeys->releaseall(VirKeys::kUp);
    const int value = static_cast<int>(simplepartcounter->value());
    // Keeps both counters on the same number. value() runs no callback, so partcounterchanged is
    // not entered from here, and the two callbacks cannot call each other in turn.
    partcounter->value(value);
    npart = value - 1;
    if (npart < 0 || npart >= kParts)
        npart = 0;
    refreshbeginnerwindow();
    virkeys->midich = master->part[npart]->rcv_chn;
}

// Held keys are let go while the old octave is still set. The focus then goes to the keyboard, so
// that typing plays notes and does not act on the counter.
void MasterUI::bkeyboardoctavechanged()
{
    virkeys->releaseall(VirKeys::kUp);
    virkeys->midioct = static_cast<unsigned char>(keyboardoctave->value());
    virkeys->take_focus();
}

// The release comes first for the same reason as in bpartcounterchanged. Part and keyboard then
// get the same channel, so notes played on the screen still reach this part.
void MasterUI::bchannelchanged()
{
    virkeys->releaseall(VirKeys::kUp);
    const auto channel = static_cast<unsigned char>(partrcv->value());
    master->part[npart]->rcv_chn = channel;
    virkeys->midich = channel;
}

void MasterUI::bsyseffnochanged()
{
    nsyseff = static_cast<int>(simplesyseffnocounter->value()) - 1;
    EffectMgr* eff = master->sysefx[nsyseff].get();
    simplesysefftype->value(eff->effecttype());
    beginnersyseffui->seteffect(eff);
    // Needed for partsyseffsend, which shows the selected part's level for the effect that has
    // just been chosen.
    refreshbeginnerwindow();
}

void MasterUI::bsysefftypechanged()
{
    selecttype(master->sysefx[nsyseff].get(), simplesysefftype, beginnersyseffui);
}

// Reads the slot into this window's own choices and editor. ninseff is the index that the advanced
// window uses as well, and refreshall sets it back to 0 when the mode is switched.
void MasterUI::binseffnochanged()
{
    ninseff = static_cast<int>(simpleinseffnocounter->value()) - 1;
    showinsertion(master, ninseff, simpleinsefftype, simpleinseffpart, beginnerinseffui, simpleinseffuigroup);
}

void MasterUI::binsefftypechanged()
{
    selecttype(master->insefx[ninseff].get(), simpleinsefftype, beginnerinseffui);
    beginnerinseffui->show();
}

void MasterUI::binseffpartchanged()
{
    moveinsertion(master, ninseff, simpleinsefftype, simpleinseffpart, beginnerinseffui, simpleinseffuigroup);
}

// The part takes the key first, because the colour is worked out from the part's stored pair and
// not from the counters. With a stored maximum of 60, a minimum of 72 turns to 88 and a minimum of
// 60 to 56.
void MasterUI::bminkeychanged()
{
    Part* part = master->part[npart].get();
    part->min_key = byteof(minkcounter->value());
    minkcounter->textcolor(keyrangecolour(part->min_key, part->max_key));
    minkcounter->redraw();
}

void MasterUI::bmaxkeychanged()
{
    Part* part = master->part[npart].get();
    part->max_key = byteof(maxkcounter->value());
    maxkcounter->textcolor(keyrangecolour(part->min_key, part->max_key));
    maxkcounter->redraw();
}

// A negative lastkey leaves the counter at its number. Both callbacks run, the minimum first, so
// the part holds the new key before the maximum counter picks its colour; both counters then agree
// on whether the range is empty.
void MasterUI::bsetminkey()
{
    const int lastkey = master->part[npart]->lastkey;
    if (lastkey >= 0)
        minkcounter->value(lastkey);
    minkcounter->do_callback();
    maxkcounter->do_callback();
}

// The mirror of bsetminkey: the maximum is stored first, and the minimum counter then takes its
// colour from the new pair.
void MasterUI::bsetmaxkey()
{
    const int lastkey = master->part[npart]->lastkey;
    if (lastkey >= 0)
        maxkcounter->value(lastkey);
    maxkcounter->do_callback();
    minkcounter->do_callback();
}

// Each value() needs its do_callback to reach the part. Once the minimum is 0 no maximum can lie
// below it, so both counters end up with the colour of a valid range.
void MasterUI::bresetkeys()
{
    minkcounter->value(0);
    minkcounter->do_callback();
    maxkcounter->value(127);
    maxkcounter->do_callback();
}

void MasterUI::benabledchanged()
{
    const int on = partenabled->value();
    // Enabling goes through the Master with the part's index and not through a write to the part,
    // unlike the other controls of this window.
    master->setpartenabled(npart, on);
    if (on) {
        simplelistitemgroup->activate();
        if (static_cast<int>(partcounter->value()) != npart + 1) {
            partcounter->value(npart + 1);
            partcounter->do_callback();
        }
    } else {
        simplelistitemgroup->deactivate();
    }
}

void MasterUI::binstrumentclicked()
{
    if (static_cast<int>(partcounter->value()) != npart + 1) {
        partcounter->value(npart + 1);
        partcounter->do_callback();
    }
    // BankUI was given the address of npart when it was created, so it can see the part selected
    // in this window without being passed a number here.
    if (bankui)
        bankui->show();
}
