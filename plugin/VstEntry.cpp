// The library's exported entry, under the three names hosts look for. The
// version script lets these and nothing else out of the module.

#include "plugin/VSTSynth.h"
#include "ui/BankUI.h"
#include "ui/EditGesture.h"
#include "ui/MasterUI.h"
#include "ui/MidiLearnUI.h"
#include "ui/PresetsUI.h"
#include "ui/toolkit/MessageDialogs.h"

#include <FL/Fl.H>
#include <FL/x.H>

#include <mutex>

#define MRV_ENTRY __attribute__((visibility("default")))

namespace {

// Set by the interface-mode window's close; nothing reads it.
int exitflag = 0;

// The toolkit joins on the GUI thread with its own X connection; opened
// here rather than by the toolkit, which ends the process when no display
// exists.
bool opentoolkit()
{
    if (fl_display)
        return true;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    fl_open_display(display);
    Fl::background(224, 223, 227);
    return true;
}

MasterUI* buildui(Master* master, VSTSynth* effect)
{
    if (!opentoolkit())
        return nullptr;
    auto* ui = new MasterUI(master, &exitflag);
    // A knob's release ends the host gesture that the learn table began; it
    // knows only its Master, so the effect registers as that Master's host
    // for as long as the windows exist.
    EditGesture::attach(master, effect);
    // Every click the bank window acts on may change what the host shows
    // of the instrument (its program name).
    ui->bankui->updatedisplay = [effect] { effect->updateDisplay(); };
    return ui;
}

void showui(MasterUI* ui)
{
    if (ui->midilearnui)
        ui->midilearnui->refreshoptions();
    ui->showmainwindow();
}

void refreshui(MasterUI* ui)
{
    // The copy and paste window's object and editor may be gone with the
    // old state; it closes and keeps neither.
    if (presets_ui) {
        presets_ui->forget(presets_ui->p);
        presets_ui->forget(presets_ui->pui);
    }
    ui->refreshall();
}

void hideui(MasterUI* ui)
{
    ui->hideallwindows();
    MessageDialogs::cancelall();
    Fl::flush();
}

void dropui(MasterUI* ui)
{
    // A knob held while its window goes never sees its release: the gesture
    // it began ends here, once, before the host is forgotten.
    EditGesture::end(ui->master);
    EditGesture::detach(ui->master);
    ui->hideallwindows();
    delete ui;
    Fl::flush();
}

// Fires inside every toolkit loop, a dialog's own too, so that a close or a
// host load's park reaches the GUI thread while a callback waits for an
// answer (s).
constexpr double kNestedTick = 0.01;

void nestedtick(void*)
{
    GuiThread::instance().servenested();
    Fl::repeat_timeout(kNestedTick, nestedtick);
}

void toolkitturn()
{
    if (!fl_display)
        return;
    if (!Fl::has_timeout(nestedtick))
        Fl::add_timeout(kNestedTick, nestedtick);
    Fl::wait(0.01);
}

vst::Effect* create(vst::HostCallback host)
{
    // Two connections (the editor panel's on the host's thread, the
    // toolkit's on the GUI thread) need Xlib's thread support, asked for
    // before the process's first Xlib call that this library makes.
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        VSTSynth::interfacehooks.build = buildui;
        VSTSynth::interfacehooks.refresh = refreshui;
        VSTSynth::interfacehooks.drop = dropui;
        VSTSynth::interfacehooks.show = showui;
        VSTSynth::interfacehooks.hide = hideui;
        MasterUI::installlearnhooks();
        GuiThread::eventloop = toolkitturn;
        GuiThread::enddialogs = MessageDialogs::cancelall;
    });
    return VSTSynth::create(host);
}

} // namespace

extern "C" MRV_ENTRY mrv::vst::Effect* VSTPluginMain(mrv::vst::HostCallback host)
{
    return create(host);
}

// "main" cannot be declared as a C++ function of this type; the asm label
// gives the entry that symbol name.
extern "C" MRV_ENTRY mrv::vst::Effect* mainEntry(mrv::vst::HostCallback host) asm("main");
extern "C" MRV_ENTRY mrv::vst::Effect* mainEntry(mrv::vst::HostCallback host)
{
    return create(host);
}

extern "C" MRV_ENTRY mrv::vst::Effect* amain(mrv::vst::HostCallback host)
{
    return create(host);
}
