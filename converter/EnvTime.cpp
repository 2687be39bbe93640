/*
 * Converts times between milliseconds and byte; a throw in setMs leaves both values unchanged.
 */
#include "converter/EnvTime.h"

#include "converter/Math.h"

namespace mrvconv {

void EnvTime::setMs(double ms)
{
    midi_ = Math::MsToMidi(ms);
    ms_ = ms;
}

void EnvTime::setMidi(std::uint8_t midi)
{
    midi_ = midi;
    ms_ = Math::MidiToMs(midi);
}

} // namespace mrvconv
