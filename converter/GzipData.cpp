#include "converter/GzipData.h"

#include <zlib.h>

namespace mrvconv {

bool GzipData::isGzip(const std::string& data)
{
    return data.size() >= 2 && static_cast<unsigned char>(data[0]) == 0x1f &&
           static_cast<unsigned char>(data[1]) == 0x8b;
}

bool GzipData::decompress(const std::string& data, std::string& text, std::string& error)
{
    text.clear();
    if (!isGzip(data)) {
        error = "not gzip data";
        return false;
    }
    z_stream stream{};
    // 15 window bits + 16: gzip wrapper only.
    if (inflateInit2(&stream, 15 + 16) != Z_OK) {
        error = "zlib could not start";
        return false;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    char buffer[65536];
    bool ok = true;
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        const int status = inflate(&stream, Z_NO_FLUSH);
        text.append(buffer, sizeof buffer - stream.avail_out);
        if (text.size() > kMaxSize) {
            error = "the decompressed text exceeds 64 MiB";
            ok = false;
            break;
        }
        if (status == Z_STREAM_END) {
            if (stream.avail_in == 0)
                break;
            // Bytes after a complete stream that start no new member are
            // passed over, as the plug-in's gzip reader passes over them (a
            // killed in-place write leaves zero bytes and more there).
            if (stream.avail_in < 2 || stream.next_in[0] != 0x1f || stream.next_in[1] != 0x8b)
                break;
            // Another member follows (gzip concatenates members).
            if (inflateReset(&stream) != Z_OK) {
                error = "damaged gzip data";
                ok = false;
                break;
            }
            continue;
        }
        if (status != Z_OK || (stream.avail_in == 0 && stream.avail_out != 0)) {
            error = status == Z_OK ? "the gzip data ends too early" : "damaged gzip data";
            ok = false;
            break;
        }
    }
    inflateEnd(&stream);
    if (!ok)
        text.clear();
    return ok;
}

} // namespace mrvconv
