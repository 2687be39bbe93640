#pragma once
// The host's note-list text: one event per line, times and lengths in
// seconds, numbers in the C locale, "#" starts a comment.
//
//   note <start> <length> <key 0..127> <velocity 1..127> [channel 0..15]
//   cc   <time> <controller 0..127> <value 0..127> [channel]
//   bend <time> <value -8192..8191> [channel]
//
// A note becomes a note-on at its start and a note-off at start + length.
// Used on the host's main thread.

#include "tools/TimedMidiEvent.h"

#include <string>
#include <vector>

namespace mrv::host {

class NoteList {
  public:
    // Parses the text; on failure returns false with "line N: reason" in
    // `error` and leaves `events` as it was.
    static bool parse(const std::string& text, std::vector<TimedMidiEvent>& events, std::string& error);
    static bool load(const std::string& path, std::vector<TimedMidiEvent>& events, std::string& error);
};

} // namespace mrv::host
