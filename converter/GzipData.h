#pragma once
// In-memory checks of gzip data: the magic at the start, and decompression
// with zlib so that whatever the external compressor produced can be checked
// against the text it should hold before an original file is replaced.
// Pure functions, callable from any thread.

#include <cstddef>
#include <string>

namespace mrvconv {

class GzipData {
  public:
    // Instrument texts are far smaller; anything beyond this is refused.
    static constexpr std::size_t kMaxSize = 64u << 20;

    // The two magic bytes 0x1f 0x8b.
    static bool isGzip(const std::string& data);
    // Decompresses every member; bytes after a complete member that do not
    // begin another are passed over. False, with the reason, on damaged data
    // or data beyond kMaxSize.
    static bool decompress(const std::string& data, std::string& text, std::string& error);
};

} // namespace mrvconv
