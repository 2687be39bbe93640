#pragma once
// One "AMPLITUDE_ENVELOPE" block of an instrument file, read from its text in
// the fixed element order the plug-in writes, re-expressed against a new
// minimum level and written back as text with CR LF between lines. The batch
// makes one per block it finds and drops it afterwards; it runs on the
// converter window's thread only.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace mrvconv {

class Envelope {
  public:
    // Point ids 0..50; an id above 50 lies outside the table.
    static constexpr int kPointCount = 51;

    struct Point {
        std::uint8_t dt = 0;
        std::uint8_t val = 0;
    };

    bool FreeMode = false;
    bool ForcedRelease = false;
    std::int32_t nPoints = 0;
    std::int32_t SustainIndex = 2;
    std::int32_t EnvStretch = 0;
    bool IsLinear = false;
    std::uint8_t Adt_midi = 0;
    std::uint8_t Ddt_midi = 0;
    std::uint8_t Rdt_midi = 0;
    std::uint8_t Sval_midi = 0;
    // The minimum level in dB the block's levels refer to; set by the caller.
    double minDB = 0.0;
    std::array<Point, kPointCount> points{};

    // Reads one block that starts with its opening tag and ends with its
    // closing tag. Returns false on malformed text, with the reason in
    // loadError(); the values read so far stay in the object.
    bool LoadEnvelope(std::string_view sString);
    const std::string& loadError() const { return loadError_; }

    // Converts the levels from minDB to NewMinDB and lengthens the release in
    // proportion; a linear envelope is left alone. Returns how many levels fell
    // below the new minimum and were set to 0. Throws ConversionError when a
    // result does not fit a byte; the object is then unchanged.
    int UpdateEnvelope(double NewMinDB);

    // The block as text, lines joined by CR LF, no line break after the last.
    std::string GetText() const;

    // A built-in sample block, CR LF after every line.
    static std::string SelfTest();

  private:
    std::string loadError_;
};

} // namespace mrvconv
