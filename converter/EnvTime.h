#pragma once
// An envelope time held in both of its units, milliseconds and the 0..127
// byte of the instrument files; setting either keeps the other in step.
// A plain value owned by whoever converts; no threads involved.

#include <cstdint>

namespace mrvconv {

class EnvTime {
  public:
    double ms() const { return ms_; }
    std::uint8_t Midi() const { return midi_; }
    // Throws ConversionError when the time lies beyond the byte scale.
    void setMs(double ms);
    void setMidi(std::uint8_t midi);

  private:
    double ms_ = 0.0;
    std::uint8_t midi_ = 0;
};

} // namespace mrvconv
