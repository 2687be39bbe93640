#include "ui/SettingsUI.h"

#include "engine/core/Config.h"
#include "engine/core/Util.h"
#include "engine/core/globals.h"
#include "ui/toolkit/OnTopWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_File_Input.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Int_Input.H>
#include <FL/Fl_Light_Button.H>
#include <FL/Fl_Tabs.H>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kMidiNameDefault = "Midi input device name";

// Valid for widgets that were given the SettingsUI itself by on(); the cast is unchecked, and the
// widgets of a folder tab carry a FolderTab instead, for which tabof() is the match.
SettingsUI* ownerof(Fl_Widget* w)
{
    return static_cast<SettingsUI*>(w->user_data());
}
SettingsUI::FolderTab* tabof(Fl_Widget* w)
{
    return static_cast<SettingsUI::FolderTab*>(w->user_data());
}
Config* config()
{
    return synth_config;
}

// The decimal number at the start of the text; 0 for text without digits.
int leadingnumber(const char* text)
{
    return static_cast<int>(std::strtol(text ? text : "", nullptr, 10));
}

// Copies the text into a configuration buffer of Config::stringsize bytes.
void settext(char* field, const char* text)
{
    if (field)
        copyutf8(field, Config::stringsize, text);
}

void setactive(Fl_Widget* w, bool on)
{
    if (on)
        w->activate();
    else
        w->deactivate();
}

// The data goes in first and the one-argument callback() leaves it in place. F has to convert to a
// plain function pointer, which a lambda with captures does not do.
template <class F> void on(Fl_Widget* w, void* data, F f)
{
    w->user_data(data);
    w->callback(f);
}

// Finds the item i with 128 << i equal to the size: 1024 is 128 << 3 and gives 3, while 1000
// matches nothing and gives -1, which a choice shows as no selection.
int oscilsizeitem(int size)
{
    for (int i = 0; i < SettingsUI::kOscilSizes; ++i)
        if ((128 << i) == size)
            return i;
    return -1;
}

void loadroots(Fl_Hold_Browser* list, char* const* roots)
{
    list->clear();
    for (int i = 0; i < Config::kMaxRoots; ++i)
        if (roots[i])
            list->add(roots[i]);
}

// Lines past the configuration's 100 entries are not kept.
void storeroots(Fl_Hold_Browser* list, char** roots)
{
    // Browser lines count from 1 and slots from 0, so line k goes to slot k - 1. Old pointers are
    // overwritten without being freed, so the callers clear the slots first.
    for (int k = 1; k <= list->size() && k <= Config::kMaxRoots; ++k) {
        roots[k - 1] = new char[Config::stringsize];
        settext(roots[k - 1], list->text(k));
    }
}

} // namespace

const char* SettingsUI::toolkitchooser(const char* title)
{
    // The final 0 asks for an absolute path. The result points to storage owned by the toolkit, so
    // a caller has to copy it before the next use, as adding it to a browser does.
    return fl_dir_chooser(title, nullptr, 0);
}

// The search starts at item 1 because item 0 stands for Custom, although its table entry is 44100
// as well. So 44100 gives item 4, 48000 gives 5, and an unlisted 12345 gives 0.
int SettingsUI::sampleratechoiceindex(int rate)
{
    for (int i = 1; i < static_cast<int>(sizeof kRates / sizeof kRates[0]); ++i)
        if (kRates[i] == rate)
            return i;
    return 0;
}

SettingsUI::SettingsUI()
{
    makewindow();
    loadbankroots();
    loadpresetroots();
}

// Does not go through close(), so folder changes not yet stored are lost. Deleting the window also
// deletes its child widgets.
SettingsUI::~SettingsUI()
{
    settingswindow->hide();
    delete settingswindow;
}

void SettingsUI::show()
{
    settingswindow->show();
}
void SettingsUI::hide()
{
    settingswindow->hide();
}

void SettingsUI::close()
{
    hide();
    storebankroots();
    storepresetroots();
}

void SettingsUI::loadbankroots()
{
    if (Config* cfg = config())
        loadroots(bankrootlist, cfg->bank_root);
}

void SettingsUI::loadpresetroots()
{
    if (Config* cfg = config())
        loadroots(presetrootlist, cfg->presets_root);
}

void SettingsUI::storebankroots()
{
    if (Config* cfg = config()) {
        // Emptying the slots first matters when the list became shorter: going from three folders
        // to two would otherwise leave the third in place.
        cfg->clearbankroots();
        storeroots(bankrootlist, cfg->bank_root);
    }
}

void SettingsUI::storepresetroots()
{
    if (Config* cfg = config()) {
        cfg->clearpresetroots();
        storeroots(presetrootlist, cfg->presets_root);
    }
}

void SettingsUI::makewindow()
{
    settingswindow = new OnTopWindow(510, 340, "Morvantelis Settings");
    on(settingswindow, this, [](Fl_Widget* w, void*) { ownerof(w)->close(); });
    Config* cfg = config();

    tabs = new Fl_Tabs(5, 5, 500, 305);
    // Widgets join the group that is open when they are made, so the pages are built between the
    // creation of tabs and its end().
    makemaintab(cfg);
    banktab.title = "Add a root directory for banks:";
    makefoldertab(banktab, "Bank root dirs", "Add root directory...", "Remove root dir...");
    bankrootlist = banktab.list;
    bankaddbutton = banktab.add;
    bankremovebutton = banktab.remove;
    bankdefaultbutton = banktab.makedefault;
    presettab.title = "Add a preset directory :";
    makefoldertab(presettab, "Presets dirs", "Add preset directory...", "Remove preset dir...");
    presetrootlist = presettab.list;
    presetaddbutton = presettab.add;
    presetremovebutton = presettab.remove;
    presetdefaultbutton = presettab.makedefault;
    tabs->end();

    // Made after tabs->end(), so the button belongs to the window and stays visible whichever tab
    // is open.
    closebutton = new Fl_Button(425, 314, 80, 22, "Close");
    on(closebutton, this, [](Fl_Widget* w, void*) { ownerof(w)->close(); });
    settingswindow->end();
}

void SettingsUI::makemaintab(Config* cfg)
{
    auto* tab = new Fl_Group(5, 25, 500, 285, "Main settings");

    auto* rategroup = new Fl_Group(10, 32, 155, 50, "Sample Rate");
    rategroup->box(FL_ENGRAVED_FRAME);
    rategroup->labelsize(11);
    rategroup->align(FL_ALIGN_TOP | FL_ALIGN_INSIDE);
    ratechoice = new Fl_Choice(15, 52, 85, 22);
    ratechoice->textsize(11);
    for (const char* item :
         {"Custom", "16000Hz", "22050Hz", "32000Hz", "44100Hz", "48000Hz", "88200Hz", "96000Hz"})
        ratechoice->add(item);
    customrateinput = new Fl_Int_Input(105, 52, 55, 22);
    customrateinput->textsize(11);
    if (cfg) {
        // The choice is set first because the state of the custom field depends on it: 48000
        // selects item 5 and locks the field, 12345 selects Custom and opens it.
        ratechoice->value(sampleratechoiceindex(cfg->sample_rate));
        customrateinput->value(std::to_string(cfg->sample_rate).c_str());
        setactive(customrateinput, ratechoice->value() == 0);
    }
    on(ratechoice, this, [](Fl_Widget* w, void*) {
        SettingsUI* ui = ownerof(w);
        const int item = static_cast<Fl_Choice*>(w)->value();
        if (item < 0 || item >= static_cast<int>(sizeof kRates / sizeof kRates[0]))
            return;
        if (Config* c = config()) {
            // Custom loads kRates[0], so choosing it starts the editable field at 44100 in place
            // of the former rate.
            c->sample_rate = kRates[item];
            ui->customrateinput->value(std::to_string(c->sample_rate).c_str());
        }
        setactive(ui->customrateinput, item == 0);
    });
    on(customrateinput, this, [](Fl_Widget* w, void*) {
        if (Config* c = config())
            c->sample_rate = leadingnumber(static_cast<Fl_Int_Input*>(w)->value());
    });
    rategroup->end();

    buffersizeinput = new Fl_Int_Input(175, 52, 60, 22, "Buffer Size");
    buffersizeinput->labelsize(11);
    buffersizeinput->textsize(11);
    buffersizeinput->align(FL_ALIGN_TOP);
    buffersizeinput->tooltip("Internal Sound Buffer Size (samples)");
    if (cfg)
        buffersizeinput->value(std::to_string(cfg->sound_buffer_size).c_str());
    on(buffersizeinput, this, [](Fl_Widget* w, void*) {
        if (Config* c = config())
            c->sound_buffer_size = leadingnumber(static_cast<Fl_Int_Input*>(w)->value());
    });

    swapstereobutton = new Fl_Light_Button(245, 52, 95, 22, "Swap Stereo ");
    swapstereobutton->labelsize(10);
    if (cfg)
        swapstereobutton->value(cfg->swap_stereo != 0);
    on(swapstereobutton, this, [](Fl_Widget* w, void*) {
        if (Config* c = config())
            c->swap_stereo = static_cast<Fl_Light_Button*>(w)->value();
    });

    oscilsizechoice = new Fl_Choice(350, 52, 80, 22, "OscilSize");
    oscilsizechoice->labelfont(FL_BOLD);
    oscilsizechoice->labelsize(11);
    oscilsizechoice->textsize(11);
    oscilsizechoice->align(FL_ALIGN_TOP);
    oscilsizechoice->tooltip("ADSynth Oscillator Size (samples)");
    for (const char* item : {"128", "256", "512", "1024", "2048", "4096", "8192", "16384"})
        oscilsizechoice->add(item);
    // A size without an item (the configuration reads up to 131072) shows
    // no item rather than a wrong one.
    if (cfg)
        oscilsizechoice->value(oscilsizeitem(cfg->oscil_size));
    on(oscilsizechoice, this, [](Fl_Widget* w, void*) {
        const int item = static_cast<Fl_Choice*>(w)->value();
        // Item 3 stores 128 << 3 = 1024. An item of -1 is ignored, so a size that has no item
        // stays in the configuration until another is picked.
        if (Config* c = config(); c && item >= 0 && item < kOscilSizes)
            c->oscil_size = 128 << item;
    });

    auto* restartnote =
        new Fl_Box(10, 85, 240, 30, "Most settings has effect only after Morvantelis is restarted.");
    restartnote->labelfont(FL_BOLD);
    restartnote->labelsize(11);
    restartnote->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
    auto* readmenote = new Fl_Box(260, 85, 240, 30, "Read the Readme.txt for other settings");
    readmenote->labelfont(FL_BOLD);
    readmenote->labelsize(11);
    readmenote->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);

    auto* dumpgroup = new Fl_Group(10, 118, 490, 48);
    dumpgroup->box(FL_ENGRAVED_FRAME);
    dumpfileinput = new Fl_File_Input(15, 134, 255, 28, "Dump File");
    dumpfileinput->labelsize(11);
    dumpfileinput->textsize(11);
    dumpfileinput->align(FL_ALIGN_TOP_LEFT);
    if (cfg && cfg->dump_file)
        dumpfileinput->value(cfg->dump_file);
    on(dumpfileinput, this, [](Fl_Widget* w, void*) {
        if (Config* c = config())
            settext(c->dump_file, static_cast<Fl_File_Input*>(w)->value());
    });
    dumpnotescheck = new Fl_Check_Button(285, 138, 90, 22, "[Unused]");
    dumpnotescheck->labelsize(11);
    if (cfg)
        dumpnotescheck->value(cfg->dump_notes_to_file != 0);
    on(dumpnotescheck, this, [](Fl_Widget* w, void*) {
        if (Config* c = config())
            c->dump_notes_to_file = static_cast<Fl_Check_Button*>(w)->value();
    });
    ontopcheck = new Fl_Check_Button(390, 138, 90, 22, "On Top");
    ontopcheck->labelsize(11);
    if (cfg)
        ontopcheck->value(cfg->ontop != 0);
    on(ontopcheck, this, [](Fl_Widget* w, void*) {
        if (Config* c = config())
            c->ontop = static_cast<Fl_Check_Button*>(w)->value();
    });
    dumpgroup->end();

    auto* devicegroup = new Fl_Group(10, 169, 490, 137);
    devicegroup->box(FL_ENGRAVED_FRAME);
    auto* devicenote = new Fl_Box(
        15, 171, 480, 28,
        "Note: Not all the following settings are used (this depends on the operating system, etc..)");
    devicenote->labelfont(FL_BOLD);
    devicenote->labelsize(11);
    devicenote->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);

    auto* linuxgroup = new Fl_Group(15, 215, 235, 66, "Linux");
    linuxgroup->box(FL_ENGRAVED_FRAME);
    linuxgroup->labelfont(FL_BOLD);
    linuxgroup->labelsize(13);
    linuxgroup->align(FL_ALIGN_TOP_LEFT);
    ossseqinput = new Fl_Input(20, 229, 225, 18, "OSS Sequencer Device (/dev/...)");
    osswaveinput = new Fl_Input(20, 260, 225, 18, "OSS Wave Out Device (/dev/...)");
    for (Fl_Input* input : {ossseqinput, osswaveinput}) {
        input->labelsize(10);
        input->textsize(10);
        input->align(FL_ALIGN_TOP_LEFT);
    }
    if (cfg && cfg->linux_oss_seq_in_dev)
        ossseqinput->value(cfg->linux_oss_seq_in_dev);
    if (cfg && cfg->linux_oss_wave_out_dev)
        osswaveinput->value(cfg->linux_oss_wave_out_dev);
    on(ossseqinput, this, [](Fl_Widget* w, void*) {
        if (Config* c = config())
            settext(c->linux_oss_seq_in_dev, static_cast<Fl_Input*>(w)->value());
    });
    on(osswaveinput, this, [](Fl_Widget* w, void*) {
        if (Config* c = config())
            settext(c->linux_oss_wave_out_dev, static_cast<Fl_Input*>(w)->value());
    });
    linuxgroup->end();

    auto* windowsgroup = new Fl_Group(260, 215, 235, 66, "Windows");
    windowsgroup->box(FL_ENGRAVED_FRAME);
    windowsgroup->labelfont(FL_BOLD);
    windowsgroup->labelsize(13);
    windowsgroup->align(FL_ALIGN_TOP_LEFT);
    midiincounter = new Fl_Counter(265, 220, 60, 18, "Midi In Dev");
    midiincounter->type(FL_SIMPLE_COUNTER);
    midiincounter->labelsize(11);
    midiincounter->textsize(11);
    midiincounter->step(1);
    // Device numbers run from 0 to midiinidmax - 1, so three devices give the range 0 to 2. With
    // no devices or no configuration the range shrinks to 0 alone.
    midiincounter->range(0, cfg && cfg->midiinidmax > 0 ? cfg->midiinidmax - 1 : 0);
    if (cfg)
        midiincounter->value(cfg->windows_midi_in_id);
    midinamebox = new Fl_Box(330, 218, 160, 30, kMidiNameDefault);
    midinamebox->labelfont(FL_BOLD);
    midinamebox->labelsize(11);
    midinamebox->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP | FL_ALIGN_WRAP);
    on(midiincounter, this, [](Fl_Widget* w, void*) {
        SettingsUI* ui = ownerof(w);
        Config* c = config();
        if (!c)
            return;
        c->windows_midi_in_id = static_cast<int>(static_cast<Fl_Counter*>(w)->value());
        const int id = c->windows_midi_in_id;
        // The number is checked against the name list separately, since the counter's range comes
        // from midiinidmax; a number without a name gives a blank label. copy_label() keeps its
        // own copy of the name.
        if (id >= 0 && id < static_cast<int>(c->midiinnames.size()))
            ui->midinamebox->copy_label(c->midiinnames[id].c_str());
        else
            ui->midinamebox->copy_label("");
        ui->midinamebox->redraw();
    });
    compressioncounter = new Fl_Counter(265, 257, 45, 18, "XML compression level");
    compressioncounter->type(FL_SIMPLE_COUNTER);
    compressioncounter->labelsize(11);
    compressioncounter->textsize(11);
    compressioncounter->align(FL_ALIGN_RIGHT);
    compressioncounter->tooltip("gzip compression level (0 - uncompressed)");
    compressioncounter->range(0, 9);
    compressioncounter->step(1);
    if (cfg)
        compressioncounter->value(cfg->gzip_compression);
    on(compressioncounter, this, [](Fl_Widget* w, void*) {
        if (Config* c = config())
            c->gzip_compression = static_cast<int>(static_cast<Fl_Counter*>(w)->value());
    });
    windowsgroup->end();

    interpolationchoice = new Fl_Choice(130, 284, 100, 20, "PADsynth Interpolation");
    interpolationchoice->labelsize(10);
    interpolationchoice->textsize(10);
    interpolationchoice->add("Linear(fast)");
    interpolationchoice->add("Cubic(slow)");
    // Item numbers are the stored values 0 and 1; another nonzero value is shown as Cubic and kept
    // until the user picks an item.
    if (cfg)
        interpolationchoice->value(cfg->interpolation != 0 ? 1 : 0);
    on(interpolationchoice, this, [](Fl_Widget* w, void*) {
        if (Config* c = config())
            c->interpolation = static_cast<Fl_Choice*>(w)->value();
    });

    layoutchoice = new Fl_Choice(390, 284, 100, 20, "Virtual Keyboard Layout");
    layoutchoice->labelsize(12);
    layoutchoice->textfont(FL_BOLD);
    layoutchoice->textsize(11);
    // The blank, unselectable item takes place 0 so that the layouts QWERTY to AZERTY land on 1 to
    // 4, the numbers kept in the configuration.
    layoutchoice->add(" ", 0, nullptr, nullptr, FL_MENU_INACTIVE);
    for (const char* item : {"QWERTY", "Dvorak", "QWERTZ", "AZERTY"})
        layoutchoice->add(item);
    if (cfg)
        layoutchoice->value(cfg->virtual_keyboard_layout >= 0 && cfg->virtual_keyboard_layout <= 4
                                ? cfg->virtual_keyboard_layout
                                : 0);
    on(layoutchoice, this, [](Fl_Widget* w, void*) {
        if (Config* c = config())
            c->virtual_keyboard_layout = static_cast<Fl_Choice*>(w)->value();
    });
    devicegroup->end();

    tab->end();
}

// Builds one folder page and wires it to the given FolderTab. The callbacks keep the tab's
// address, so it has to outlive the widgets; both tabs are members, and the destructor deletes the
// window before they go.
void SettingsUI::makefoldertab(FolderTab& folders, const char* label, const char* addlabel,
                               const char* removelabel)
{
    auto* tab = new Fl_Group(5, 25, 500, 285, label);
    // Hidden at first so that the main page is the one Fl_Tabs shows.
    tab->hide();
    folders.list = new Fl_Hold_Browser(10, 32, 490, 238);
    // Folder names are shown as they are: no '@' formatting.
    folders.list->format_char(0);
    folders.add = new Fl_Button(10, 278, 160, 25, addlabel);
    folders.remove = new Fl_Button(180, 278, 150, 25, removelabel);
    folders.makedefault = new Fl_Button(340, 278, 120, 25, "Make default");
    for (Fl_Button* b : {folders.add, folders.remove, folders.makedefault})
        b->labelsize(12);
    folders.remove->deactivate();
    folders.makedefault->deactivate();

    on(folders.list, &folders, [](Fl_Widget* w, void*) {
        FolderTab* t = tabof(w);
        const bool selected = t->list->value() != 0;
        setactive(t->remove, selected);
        setactive(t->makedefault, selected);
    });
    // A chosen folder goes to the end of the list, with no check for duplicates; Cancel adds
    // nothing. The configuration is not touched until the lists are stored.
    on(folders.add, &folders, [](Fl_Widget* w, void*) {
        FolderTab* t = tabof(w);
        if (const char* folder = choosefolder(t->title))
            t->list->add(folder);
    });
    on(folders.remove, &folders, [](Fl_Widget* w, void*) {
        FolderTab* t = tabof(w);
        if (const int line = t->list->value())
            t->list->remove(line);
        // Removing the selected line leaves no selection, so both buttons go inactive until
        // another line is chosen.
        t->remove->deactivate();
        t->makedefault->deactivate();
    });
    on(folders.makedefault, &folders, [](Fl_Widget* w, void*) {
        FolderTab* t = tabof(w);
        if (const int line = t->list->value()) {
            // The text is copied because remove() frees the line that text() points into.
            const std::string text = t->list->text(line);
            t->list->remove(line);
            t->list->insert(1, text.c_str());
            t->list->select(1);
            t->list->redraw();
        }
        t->remove->activate();
        t->makedefault->activate();
    });
    tab->end();
}
