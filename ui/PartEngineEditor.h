#pragma once
// PartEngineEditor: one engine editor (additive, subtractive or wavetable)
// of the kit item the part window currently edits, as the part window holds
// it. The editor owns its window; the part window makes the editors of one
// kit item through a maker (PartUI::setenginemaker, makepartengineeditor by
// default) and deletes them before the item's parameter objects can go.
// GUI thread only.

#include <memory>

class Master;
class PresetsUI_;
struct InstrumentKitItem;

class PartEngineEditor {
  public:
    // Shows the editor's window.
    virtual void showwindow() = 0;
    // The editor itself (for the learn table's refresh and the presets
    // windows).
    virtual PresetsUI_* editor() = 0;
    virtual ~PartEngineEditor() = default;
};

// The editor of `engine` (0 additive, 1 subtractive, 2 wavetable) on the kit
// item's parameters of that engine; null when they do not exist or that
// engine has no editor.
std::unique_ptr<PartEngineEditor> makepartengineeditor(int engine, InstrumentKitItem& item, Master* master);
