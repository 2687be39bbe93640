/*
 * Converts between float samples kept per channel and the bytes of a RIFF/WAVE file. Encoding
 * checks the shape of the samples first, then builds header and interleaved frames in memory, and
 * writing hands that buffer to the file layer once it is complete. Decoding walks the chunks,
 * validates the format and splits the frames into new vectors, which reach the caller's object as
 * the last step. Numbers pass through small byte helpers, low byte first, so the result does not
 * depend on the machine's byte order.
 */
#include "tools/WavFile.h"

#include "tools/FileBytes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mrv::host {

namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
constexpr int kMaxChannels = 256;
// The RIFF size fields are 32 bits; larger renders are refused.
constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - 64;
// 2 GiB, the size limit that read() passes to readFileBytes.
constexpr std::size_t kMaxFileBytes = std::size_t{1} << 31;

void put16(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

void putTag(std::vector<std::uint8_t>& out, const char* tag)
{
    out.insert(out.end(), tag, tag + 4);
}

std::uint32_t get16(const std::uint8_t* p)
{
    return p[0] | (std::uint32_t(p[1]) << 8);
}
std::uint32_t get32(const std::uint8_t* p)
{
    return get16(p) | (get16(p + 2) << 16);
}

} // namespace

bool WavFile::encode(WavSampleFormat format, std::vector<std::uint8_t>& bytes, std::string& error) const
{
    const std::size_t channelCount = channels.size();
    if (channelCount == 0 || channelCount > kMaxChannels) {
        error = "a WAV file needs 1 to 256 channels";
        return false;
    }
    // Frame count comes from channel 0, so the loop below must reject a longer or shorter channel
    // before the interleaving indexes them with one shared i.
    const std::size_t frames = frameCount();
    for (const auto& channel : channels)
        if (channel.size() != frames) {
            error = "the channels of a WAV file must have the same length";
            return false;
        }
    if (sampleRate <= 0) {
        error = "a WAV file needs a positive sample rate";
        return false;
    }
    const bool isFloat = format == WavSampleFormat::float32;
    const std::uint32_t sampleBytes = isFloat ? 4 : 2;
    // Multiplied in 64 bits so that a long render is caught by the limit below instead of wrapping
    // around to a small size.
    const std::uint64_t dataBytes = std::uint64_t(frames) * channelCount * sampleBytes;
    if (dataBytes > kMaxDataBytes) {
        error = "the render is too long for a WAV file";
        return false;
    }
    const std::uint32_t frameBytes = static_cast<std::uint32_t>(channelCount) * sampleBytes;
    // Float files carry the 18-byte format block and the fact chunk that the
    // non-PCM form asks for.
    const std::uint32_t fmtSize = isFloat ? 18 : 16;
    const std::uint32_t factSize = isFloat ? 12 : 0;
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(dataBytes) + 64);
    putTag(out, "RIFF");
    // Counts what follows this field: "WAVE", the format chunk, the optional fact chunk, the data
    // header and the samples. 100 stereo 16-bit frames give 4 + 8 + 16 + 0 + 8 + 400 = 436. The
    // parts besides the samples reach at most 50 bytes, which the 64 held back in kMaxDataBytes
    // cover.
    put32(out, static_cast<std::uint32_t>(4 + 8 + fmtSize + factSize + 8 + dataBytes));
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, fmtSize);
    put16(out, isFloat ? kFormatFloat : kFormatPcm);
    put16(out, static_cast<std::uint32_t>(channelCount));
    put32(out, static_cast<std::uint32_t>(sampleRate));
    put32(out, static_cast<std::uint32_t>(sampleRate) * frameBytes);
    put16(out, frameBytes);
    put16(out, sampleBytes * 8);
    if (isFloat) {
        // The length of the format extension, zero here; these two bytes make the block 18 long
        // instead of 16.
        put16(out, 0);
        putTag(out, "fact");
        put32(out, 4);
        // The fact chunk counts frames, not samples across channels.
        put32(out, static_cast<std::uint32_t>(frames));
    }
    putTag(out, "data");
    // Samples take 2 or 4 bytes, so this length is even and no pad byte has to follow the data.
    put32(out, static_cast<std::uint32_t>(dataBytes));
    for (std::size_t i = 0; i < frames; ++i)
        for (const auto& channel : channels) {
            const float x = channel[i];
            if (isFloat) {
                std::uint32_t word = 0;
                std::memcpy(&word, &x, 4);
                put32(out, word);
            } else {
                // NaN is written as silence.
                const float clipped = std::isnan(x) ? 0.0f : std::clamp(x, -1.0f, 1.0f);
                // Full scale is symmetric: 1 gives 32767 and -1 gives -32767. Halves round away
                // from zero, so 0.5 becomes 16383.5 and then 16384.
                const long step = std::lround(clipped * 32767.0f);
                put16(out, static_cast<std::uint32_t>(
                               static_cast<std::uint16_t>(static_cast<std::int16_t>(step))));
            }
        }
    bytes = std::move(out);
    return true;
}

bool WavFile::write(const std::string& path, WavSampleFormat format, std::string& error) const
{
    std::vector<std::uint8_t> bytes;
    return encode(format, bytes, error) && writeFileBytes(path, bytes.data(), bytes.size(), error);
}

bool WavFile::decode(const std::vector<std::uint8_t>& bytes, WavFile& file, std::string& error)
{
    const std::uint8_t* p = bytes.data();
    const std::size_t size = bytes.size();
    // The length test comes first, so the comparisons cannot read past a short or empty buffer.
    // The size stored in the RIFF header is not looked at; the walk below goes by the real buffer
    // size.
    if (size < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0) {
        error = "not a WAV file (no RIFF/WAVE header)";
        return false;
    }
    std::uint32_t format = 0, channelCount = 0, rate = 0, blockAlign = 0, bits = 0;
    bool haveFormat = false;
    const std::uint8_t* data = nullptr;
    std::size_t dataBytes = 0;
    // Needs a full 8-byte chunk header; fewer bytes left at the end are ignored. If a format or
    // data chunk is repeated, the last one counts.
    for (std::size_t at = 12; at + 8 <= size;) {
        const std::uint8_t* chunk = p + at;
        const std::size_t length = get32(chunk + 4);
        // Compared by subtraction, which cannot wrap because at + 8 <= size holds here, whereas at
        // + length could overflow a 32-bit size.
        if (length > size - at - 8) {
            error = "truncated chunk in the WAV file";
            return false;
        }
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16) {
                error = "WAV format chunk too short";
                return false;
            }
            format = get16(chunk + 8);
            channelCount = get16(chunk + 10);
            rate = get32(chunk + 12);
            blockAlign = get16(chunk + 20);
            bits = get16(chunk + 22);
            if (format == kFormatExtensible) {
                if (length < 40) {
                    error = "WAV extensible format chunk too short";
                    return false;
                }
                format = get16(chunk + 8 + 24); // first two bytes of the subformat GUID
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            data = chunk + 8;
            dataBytes = length;
        }
        // Chunks start at even offsets, so an odd length is followed by a pad byte: length 5
        // advances by 8 + 5 + 1 = 14.
        at += 8 + length + (length & 1);
    }
    // A data chunk of length zero still sets the pointer, so a file with no frames is accepted.
    if (!haveFormat || !data) {
        error = "WAV file without format or data chunk";
        return false;
    }
    const bool pcm = format == kFormatPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool isFloat = format == kFormatFloat && bits == 32;
    if (!pcm && !isFloat) {
        error = "WAV sample format " + std::to_string(format) + " with " + std::to_string(bits) +
                " bits is not supported";
        return false;
    }
    const std::uint32_t sampleBytes = bits / 8;
    // The rate must fit the int it is stored in. The block size check also guarantees a non-zero
    // divisor for the frame count below and keeps the sample offsets inside a frame.
    if (channelCount == 0 || channelCount > kMaxChannels || rate == 0 || rate > 0x7FFFFFFF ||
        blockAlign != channelCount * sampleBytes) {
        error = "WAV format chunk with bad channel count, rate or block size";
        return false;
    }
    // An incomplete last frame is dropped: 10 data bytes with 4-byte frames give 2 frames.
    const std::size_t frames = dataBytes / blockAlign;
    std::vector<std::vector<float>> decoded(channelCount, std::vector<float>(frames));
    for (std::size_t i = 0; i < frames; ++i)
        for (std::uint32_t c = 0; c < channelCount; ++c) {
            const std::uint8_t* s = data + i * blockAlign + c * sampleBytes;
            float value = 0.0f;
            if (isFloat) {
                const std::uint32_t word = get32(s);
                std::memcpy(&value, &word, 4);
            } else if (bits == 8) {
                // 8-bit samples are unsigned with 128 as silence: 0 gives -1 and 255 gives about
                // 0.992.
                value = (static_cast<int>(s[0]) - 128) / 128.0f;
            } else if (bits == 16) {
                value = static_cast<std::int16_t>(get16(s)) / 32768.0f;
            } else if (bits == 24) {
                // The three bytes go into the top of the word so that their sign bit becomes the
                // word's. FF FF FF turns into -256, and dividing by 256 gives -1.
                const std::int32_t word =
                    static_cast<std::int32_t>((get16(s) << 8) | (std::uint32_t(s[2]) << 24));
                value = static_cast<float>(word / 256) / 8388608.0f;
            } else {
                value = static_cast<float>(static_cast<std::int32_t>(get32(s)) / 2147483648.0);
            }
            decoded[c][i] = value;
        }
    // Assigned after the last check, so a failed decode leaves the caller's object unchanged.
    file.sampleRate = static_cast<int>(rate);
    file.channels = std::move(decoded);
    return true;
}

bool WavFile::read(const std::string& path, WavFile& file, std::string& error)
{
    std::vector<std::uint8_t> bytes;
    if (!readFileBytes(path, kMaxFileBytes, bytes, error))
        return false;
    // decode() knows no file name, so the path is put in front of its reason here.
    if (!decode(bytes, file, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

} // namespace mrv::host
