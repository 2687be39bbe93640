/*
 * Converts levels between dB and byte against minDB; a throw in setDB changes neither.
 */
#include "converter/EnvMag.h"

#include "converter/Math.h"

namespace mrvconv {

void EnvMag::setDB(double dB)
{
    midi_ = Math::DBToMidi(dB, minDB);
    dB_ = dB;
}

void EnvMag::setMidi(std::uint8_t midi)
{
    midi_ = midi;
    dB_ = Math::MidiToDB(midi, minDB);
}

} // namespace mrvconv
