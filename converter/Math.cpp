/*
 * Converts MIDI values to and from decibels and milliseconds, and reads and prints numbers without
 * regard to the locale. Results bound for a byte or an integer are rounded and range-checked in
 * toByte or toInt, which throw ConversionError instead of wrapping. The byte check allows 0..255,
 * so a MIDI result above 127 passes here.
 */
#include "converter/Math.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace mrvconv::Math {

double MidiToDB(double midi, double minDB)
{
    // Linear: 127 gives 0 dB and 0 gives minDB.
    return (1.0 - midi / 127.0) * minDB;
}

std::uint8_t DBToMidi(double dB, double minDB)
{
    // With minDB -60, -30 dB gives 63.5, which rounds to 64. A minDB of 0 yields infinity or NaN,
    // which toByte refuses.
    return toByte((1.0 - dB / minDB) * 127.0);
}

std::uint8_t DBToMidiAtLeastZero(double dB, double minDB, bool& clamped)
{
    // Rounded before the test, so -0.5 becomes 0 without counting as clamped. The flag is only
    // ever set, never reset, so one flag can serve several calls.
    const double midi = roundHalfEven((1.0 - dB / minDB) * 127.0);
    if (midi < 0.0) {
        clamped = true;
        return 0;
    }
    return toByte(midi);
}

double MidiToMs(double midi)
{
    return (std::pow(2.0, 12.0 / 127.0 * midi) - 1.0) * 10.0;
}

// Inverts MidiToMs: 40950 ms is 4096 after scaling, log2 gives 12, and the result is 127. Halves
// go up here, before toByte sees the value.
std::uint8_t MsToMidi(double ms)
{
    // log2 as ln x / ln 2, the way the time scale was first inverted.
    return toByte(std::floor(std::log(ms / 10.0 + 1.0) / std::log(2.0) * 127.0 / 12.0 + 0.5));
}

double roundHalfEven(double value)
{
    if (!std::isfinite(value))
        return value;
    const double lower = std::floor(value);
    const double fraction = value - lower;
    if (fraction > 0.5)
        return lower + 1.0;
    if (fraction < 0.5)
        return lower;
    return std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
}

std::uint8_t toByte(double value)
{
    const double rounded = roundHalfEven(value);
    // Written as a negated range so that NaN, which fails every comparison, is refused too.
    if (!(rounded >= 0.0 && rounded <= 255.0))
        throw ConversionError("value " + formatNumber(value) + " does not fit 0..255");
    return static_cast<std::uint8_t>(rounded);
}

std::int32_t toInt(double value)
{
    const double rounded = roundHalfEven(value);
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0))
        throw ConversionError("value " + formatNumber(value) + " does not fit a 32-bit integer");
    return static_cast<std::int32_t>(rounded);
}

// Reads the number at the start and ignores what follows: "-3.5dB" gives -3.5, text without
// leading digits 0.
double numberOf(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t start = i;
    auto digits = [&] {
        std::size_t n = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
            ++n;
        }
        return n;
    };
    std::size_t mantissaDigits = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissaDigits += digits();
    }
    if (mantissaDigits == 0)
        return 0.0;
    std::size_t end = i;
    bool tinyExponent = false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        const bool minus = i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        // An exponent without digits is left out, so "2e" reads as 2.
        if (digits() > 0) {
            end = i;
            tinyExponent = minus;
        }
    }
    double value = 0.0;
    const auto result = std::from_chars(text.data() + start, text.data() + end, value);
    // from_chars leaves value untouched here, so the exponent's sign decides: "1e-999" becomes 0,
    // "1e999" infinity.
    if (result.ec == std::errc::result_out_of_range)
        value = tinyExponent ? 0.0 : HUGE_VAL;
    else if (result.ec != std::errc())
        return 0.0;
    return negative ? -value : value;
}

std::string formatNumber(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace mrvconv::Math
