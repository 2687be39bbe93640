#include "ui/editors/PSlider.h"

#include <FL/Fl.H>

int PSlider::handle(int event)
{
    const int state = Fl::event_state();
    if ((state & FL_SHIFT) && (state & FL_BUTTONS) && event != 0) {
        if (Fl::event_inside(this)) {
            Fl_Slider::handle(FL_PUSH);
            return 1;
        }
        if (event == FL_DRAG) {
            Fl_Slider::handle(FL_RELEASE);
            Fl_Slider::handle(FL_LEAVE);
            // Deactivating drops the toolkit's pushed widget, so the next
            // slider under the mouse receives the moves.
            deactivate();
            activate();
            return 1;
        }
    }
    return Fl_Slider::handle(event);
}
