#pragma once
// PartUI_: what a kit row and the instrument window ask of the part window
// that owns them: bring up the editor of one engine of one kit item, or
// drop the editors of an item that was switched on or off. GUI thread only.

class PartUI_ {
  public:
    // engine 0 additive, 1 subtractive, 2 wavetable; -1 after item n was
    // switched on or off.
    virtual void showengine(int n, int engine) = 0;
    virtual ~PartUI_() = default;
};
