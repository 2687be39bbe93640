#pragma once
// Whole-file reading and safe writing for the host's files (note lists, MIDI
// files, WAV files, chunks). Used on the host's main thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mrv::host {

// Reads the whole file; fails with a reason when it cannot be read or is
// larger than `maxBytes`.
bool readFileBytes(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>& bytes,
                   std::string& error);

// Writes to a temporary file beside `path`, checks every write and the close,
// then renames it over `path`: a failed write leaves the old file in place.
bool writeFileBytes(const std::string& path, const void* data, std::size_t size, std::string& error);

} // namespace mrv::host
