/*
 * Reads a whole file into memory in blocks under a size limit, and replaces a file by writing a
 * temporary one and renaming it. Both functions return false with a reason in the error string.
 */
#include "tools/FileBytes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mrv::host {

bool readFileBytes(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>& bytes,
                   std::string& error)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    std::vector<std::uint8_t> data;
    std::uint8_t block[65536];
    bool ok = true;
    for (;;) {
        const std::size_t n = std::fread(block, 1, sizeof block, file);
        // Checked before the block is added, so data never grows beyond maxBytes; a file of
        // exactly that size passes.
        if (data.size() + n > maxBytes) {
            error = path + " is larger than " + std::to_string(maxBytes) + " bytes";
            ok = false;
            break;
        }
        data.insert(data.end(), block, block + n);
        // A short block means end of file or an error, and ferror tells which.
        if (n < sizeof block) {
            if (std::ferror(file)) {
                error = "cannot read " + path;
                ok = false;
            }
            break;
        }
    }
    std::fclose(file);
    // The caller's vector changes only on success.
    if (ok)
        bytes = std::move(data);
    return ok;
}

bool writeFileBytes(const std::string& path, const void* data, std::size_t size, std::string& error)
{
    // The same directory keeps the rename within one file system.
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        error = "cannot write beside " + path + ": " + std::strerror(errno);
        return false;
    }
    // mkstemp creates the file readable by its owner only.
    fchmod(fd, 0644);
    FILE* file = fdopen(fd, "wb");
    if (!file) {
        error = "cannot write " + temporary + ": " + std::strerror(errno);
        ::close(fd);
        std::remove(temporary.c_str());
        return false;
    }
    bool ok = size == 0 || std::fwrite(data, 1, size, file) == size;
    // The call stands before "&& ok" so that it runs even after a failure; fclose must always
    // release the file.
    ok = std::fflush(file) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0)
        ok = false;
    if (!ok) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
    }
    return ok;
}

} // namespace mrv::host
