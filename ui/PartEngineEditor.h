#pragma once
// PartEngineEditor: one engine editor (additive, subtractive or wavetable)
// of the kit item the part window currently edits, as the part window holds
// it. The editor owns its window; the part window makes the editors of one
// kit item through a maker (PartUI::setenginemaker) and deletes them before
// the item's parameter objects can go. GUI thread only.

class PartEngineEditor {
  public:
    // Shows the editor's window.
    virtual void showwindow() = 0;
    virtual ~PartEngineEditor() = default;
};
