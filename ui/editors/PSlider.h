#pragma once
// PSlider: the slider of the oscillator editor's harmonic columns. With Shift
// and a mouse button held it jumps to the mouse as soon as the mouse is over
// it and gives the mouse up when a drag leaves it, so one Shift-drag paints
// across neighbouring harmonics. Everything else is the toolkit slider's.
// Owned by its Oscilharmonic column; GUI thread only.

#include <FL/Fl_Slider.H>

class PSlider : public Fl_Slider {
  public:
    PSlider(int x, int y, int w, int h, const char* label = nullptr) : Fl_Slider(x, y, w, h, label) {}
    int handle(int event) override;
};
