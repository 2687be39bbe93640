#pragma once
// WAV files of the host's renders: written as 16-bit PCM or 32-bit float,
// read back from PCM (8, 16, 24, 32 bits) and 32-bit float, plain or
// extensible format. Samples are kept per channel, -1..1. Used on the host's
// main thread.

#include <cstdint>
#include <string>
#include <vector>

namespace mrv::host {

enum class WavSampleFormat { pcm16, float32 };

class WavFile {
  public:
    int sampleRate = 44100;
    // channels[c][i]: frame i of channel c; every channel has the same length.
    std::vector<std::vector<float>> channels;

    std::size_t frameCount() const { return channels.empty() ? 0 : channels[0].size(); }

    // 16-bit samples are clipped to -1..1 and rounded to the nearest step of
    // 1/32767. The file is replaced only once it is completely written.
    bool write(const std::string& path, WavSampleFormat format, std::string& error) const;
    // Encodes the file's bytes.
    bool encode(WavSampleFormat format, std::vector<std::uint8_t>& bytes, std::string& error) const;

    // On failure returns false with the reason and leaves `file` as it was.
    static bool decode(const std::vector<std::uint8_t>& bytes, WavFile& file, std::string& error);
    static bool read(const std::string& path, WavFile& file, std::string& error);
};

} // namespace mrv::host
