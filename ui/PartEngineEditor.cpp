/*
 * Makes the editor for one engine of a kit item and returns it behind the shared PartEngineEditor
 * interface, so that the part window can hold the three kinds alike. The maker picks the concrete
 * editor by engine number and gives it a bare pointer to the item's parameters, which therefore
 * must outlive it. The PartUI accessors go the other way and recover the concrete type.
 */
#include "ui/PartEngineEditor.h"

#include "engine/core/Part.h"
#include "ui/PartUI.h"
#include "ui/editors/ADnoteUI.h"
#include "ui/editors/PADnoteUI.h"
#include "ui/editors/SUBnoteUI.h"
#include "ui/toolkit/OnTopWindow.h"

namespace {

// The window that opens each editor: the additive engine opens on its
// global parameters, the others have one window.
void showeditor(ADnoteUI& ui)
{
    if (ui.globalwindow)
        ui.globalwindow->show();
}
void showeditor(SUBnoteUI& ui)
{
    if (ui.window)
        ui.window->show();
}
void showeditor(PADnoteUI& ui)
{
    if (ui.window)
        ui.window->show();
}

// The showeditor overloads must stand above this template, since its call finds only those
// declared before it.
template <class Editor> class EngineEditorOf : public PartEngineEditor {
  public:
    template <class Parameters>
    EngineEditorOf(Parameters* pars, Master* master) : ui(std::make_unique<Editor>(pars, master))
    {
    }
    void showwindow() override { showeditor(*ui); }
    PresetsUI_* editor() override { return ui.get(); }

  private:
    std::unique_ptr<Editor> ui;
};

} // namespace

std::unique_ptr<PartEngineEditor> makepartengineeditor(int engine, InstrumentKitItem& item, Master* master)
{
    switch (engine) {
    case 0:
        if (item.addsynth)
            return std::make_unique<EngineEditorOf<ADnoteUI>>(item.addsynth.get(), master);
        return nullptr;
    case 1:
        if (item.subsynth)
            return std::make_unique<EngineEditorOf<SUBnoteUI>>(item.subsynth.get(), master);
        return nullptr;
    case 2:
        if (item.padsynth)
            return std::make_unique<EngineEditorOf<PADnoteUI>>(item.padsynth.get(), master);
        return nullptr;
    default:
        return nullptr;
    }
}

// A maker set by setenginemaker may supply an editor of another type; the cast then gives null, as
// when there is no editor.
ADnoteUI* PartUI::adnoteeditor() const
{
    return adnoteui ? dynamic_cast<ADnoteUI*>(adnoteui->editor()) : nullptr;
}

SUBnoteUI* PartUI::subnoteeditor() const
{
    return subnoteui ? dynamic_cast<SUBnoteUI*>(subnoteui->editor()) : nullptr;
}

PADnoteUI* PartUI::padnoteeditor() const
{
    return padnoteui ? dynamic_cast<PADnoteUI*>(padnoteui->editor()) : nullptr;
}
