#pragma once
// Reader of standard MIDI files, formats 0 and 1: every track's channel
// messages merged into one list in time order, ticks turned into seconds
// through the tempo map (default 120 beats per minute), SMPTE divisions
// included. System exclusive and meta events other than tempo are skipped.
// Used on the host's main thread.

#include "tools/TimedMidiEvent.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mrv::host {

class MidiFile {
  public:
    int format = 0;
    int trackCount = 0;
    std::vector<TimedMidiEvent> events;
    // Time of the last event of any track (end-of-track included).
    double lengthSeconds = 0.0;

    // Parses the file's bytes; on failure returns false with the reason and
    // leaves `file` as it was.
    static bool parse(const std::vector<std::uint8_t>& bytes, MidiFile& file, std::string& error);
    static bool load(const std::string& path, MidiFile& file, std::string& error);
};

} // namespace mrv::host
