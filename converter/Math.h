#pragma once
// The converter's number conventions: the amplitude-envelope scales of the
// instrument files (levels 0..127 against a minimum in dB, times 0..127 on an
// exponential millisecond scale), rounding to bytes and integers the way the
// converter always has (nearest, halves to the even neighbour, a failure when
// the result does not fit), and the number at the start of a text. Pure
// functions, callable from any thread.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace mrvconv {

// A converted value that does not fit its byte (0..255) or 32-bit range.
class ConversionError : public std::range_error {
  public:
    using std::range_error::range_error;
};

namespace Math {

// (1 - Midi/127)·minDB: 127 is 0 dB, 0 is the minimum level.
double MidiToDB(double midi, double minDB);
// (1 - dB/minDB)·127 as a byte; throws ConversionError outside 0..255.
std::uint8_t DBToMidi(double dB, double minDB);
// As DBToMidi, but a level below the minimum (a negative result) gives 0
// and sets clamped; results above 255 still throw.
std::uint8_t DBToMidiAtLeastZero(double dB, double minDB, bool& clamped);
// (2^(12/127·Midi) - 1)·10 ms: 0 ms at 0, 40950 ms at 127.
double MidiToMs(double midi);
// floor(log2(ms/10 + 1)·127/12 + 0.5) as a byte; throws ConversionError
// outside 0..255.
std::uint8_t MsToMidi(double ms);

// Nearest integer, halves to the even neighbour, whatever the rounding mode
// of the floating-point environment.
double roundHalfEven(double value);
std::uint8_t toByte(double value);
std::int32_t toInt(double value);

// The decimal number at the start of a text (blanks, an optional sign,
// digits, an optional fraction and exponent), 0 when it starts with none.
// Always the C locale.
double numberOf(std::string_view text);

// Shortest decimal text that reads back as the same double, C locale
// ("-40", "-62.5").
std::string formatNumber(double value);

} // namespace Math
} // namespace mrvconv
