#pragma once
// A MIDI channel message at a time in seconds from the start of a render:
// what the note-list and MIDI-file readers produce and the offline renderer
// plays.

#include <array>
#include <cstdint>

namespace mrv::host {

struct TimedMidiEvent {
    double seconds = 0.0;
    // Status first; `size` of them (2 or 3) are meaningful.
    std::array<std::uint8_t, 3> bytes{};
    int size = 3;
};

} // namespace mrv::host
