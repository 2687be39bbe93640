#include "ui/PartEngineEditor.h"

#include "engine/core/Part.h"
#include "ui/PartUI.h"
#include "ui/editors/PADnoteUI.h"
#include "ui/editors/SUBnoteUI.h"
#include "ui/toolkit/OnTopWindow.h"

namespace {

// Each engine editor opens on its one window.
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

SUBnoteUI* PartUI::subnoteeditor() const
{
    return subnoteui ? dynamic_cast<SUBnoteUI*>(subnoteui->editor()) : nullptr;
}

PADnoteUI* PartUI::padnoteeditor() const
{
    return padnoteui ? dynamic_cast<PADnoteUI*>(padnoteui->editor()) : nullptr;
}
