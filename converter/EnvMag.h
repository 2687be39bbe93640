#pragma once
// An envelope level held in both of its units, dB and the 0..127 byte of the
// instrument files, measured against a minimum level. minDB is a plain field:
// changing it recomputes nothing, so a level read against one minimum can be
// re-expressed against another by setting minDB and then dB. A plain value;
// no threads involved.

#include <cstdint>

namespace mrvconv {

class EnvMag {
  public:
    double minDB = -40.0;

    double dB() const { return dB_; }
    std::uint8_t Midi() const { return midi_; }
    // Throws ConversionError when the level does not fit a byte.
    void setDB(double dB);
    void setMidi(std::uint8_t midi);

  private:
    double dB_ = -80.0;
    std::uint8_t midi_ = 0;
};

} // namespace mrvconv
