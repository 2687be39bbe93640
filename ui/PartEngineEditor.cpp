#include "ui/PartEngineEditor.h"

#include "engine/core/Part.h"
#include "ui/PartUI.h"
#include "ui/editors/SUBnoteUI.h"
#include "ui/toolkit/OnTopWindow.h"

namespace {

// An engine editor that owns its window as `window`.
template <class Editor> class WindowedEngineEditor : public PartEngineEditor {
  public:
    template <class Parameters>
    WindowedEngineEditor(Parameters* pars, Master* master) : ui(std::make_unique<Editor>(pars, master))
    {
    }
    void showwindow() override
    {
        if (ui->window)
            ui->window->show();
    }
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
            return std::make_unique<WindowedEngineEditor<SUBnoteUI>>(item.subsynth.get(), master);
        return nullptr;
    default:
        return nullptr;
    }
}

SUBnoteUI* PartUI::subnoteeditor() const
{
    return subnoteui ? dynamic_cast<SUBnoteUI*>(subnoteui->editor()) : nullptr;
}
