#pragma once
// DelayCtl: the echo's delay time, a Control that maps 0..127 to 0..1.5 s.
// Owned by an Echo, written through its setparam and read on the audio
// thread when the echo sizes its lines (never per block).

#include "engine/effects/Control.h"

class DelayCtl : public Control {
  public:
    DelayCtl();

    // Six significant digits and " Seconds", in the C locale.
    std::string text() const override;
    void setmidivalue(char v) override;
    char midivalue() const override;
    float seconds() const { return value; }

  private:
    float value; // seconds
};
