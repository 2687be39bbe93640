/*
 * Reads and writes whole files through POSIX descriptors, reporting failures as a false result,
 * with the system's error text where the function takes an error argument. Written data is flushed
 * with fsync before success is returned. replaceFile swaps in a new file under the old name,
 * whereas rewriteInPlace keeps the existing file and first checks that it is the one described by
 * the caller's stat record, such as readFile fills in.
 */
#include "converter/FileIO.h"

#include "converter/GzipData.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mrvconv {

namespace {

std::string errorText()
{
    return std::strerror(errno);
}

bool writeAll(int fd, const std::string& data, std::string& error)
{
    // write may accept only part of the data, so the loop continues from done; an interrupted call
    // is simply repeated.
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t wrote = write(fd, data.data() + done, data.size() - done);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            error = errorText();
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    if (fsync(fd) != 0) {
        error = errorText();
        return false;
    }
    return true;
}

} // namespace

bool FileIO::readFile(const std::string& path, std::string& data, struct stat* info, std::string& error)
{
    data.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errorText();
        return false;
    }
    // Queries the open descriptor rather than the path, so info describes the very file being read
    // even if the path is renamed meanwhile.
    struct stat opened {};
    if (fstat(fd, &opened) != 0) {
        error = errorText();
        close(fd);
        return false;
    }
    if (!S_ISREG(opened.st_mode)) {
        error = "not a regular file";
        close(fd);
        return false;
    }
    if (info != nullptr)
        *info = opened;
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            error = errorText();
            close(fd);
            return false;
        }
        if (got == 0)
            break;
        data.append(buffer, static_cast<std::size_t>(got));
        // Checked after each chunk, so a file that grows while being read is stopped too, at most
        // one buffer past the limit.
        if (data.size() > GzipData::kMaxSize) {
            error = "the file exceeds 64 MiB";
            close(fd);
            return false;
        }
    }
    close(fd);
    return true;
}

bool FileIO::writeFile(const std::string& path, const std::string& data, std::string& error)
{
    // The old content is gone as soon as this succeeds, so a later failure leaves a partial file.
    // The mode applies only to a newly created file.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = errorText();
        return false;
    }
    const bool ok = writeAll(fd, data, error);
    // close can report a late write error; it is passed on only if no earlier error is already
    // recorded.
    if (close(fd) != 0 && ok) {
        error = errorText();
        return false;
    }
    return ok;
}

bool FileIO::replaceFile(const std::string& path, const std::string& data, std::string& error)
{
    // The temporary file lies in the target's directory because rename cannot cross file systems.
    // mkstemp replaces the X characters in this string with the actual name.
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        error = errorText();
        return false;
    }
    // mkstemp creates the file readable by its owner only, so the mode is widened. The data is
    // flushed before the rename, so the final name does not point to unwritten content.
    bool ok = fchmod(fd, 0644) == 0 && writeAll(fd, data, error);
    if (close(fd) != 0 && ok) {
        error = errorText();
        ok = false;
    }
    if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
        error = errorText();
        ok = false;
    }
    if (!ok)
        unlink(temporary.c_str());
    return ok;
}

bool FileIO::rewriteInPlace(const std::string& path, const std::string& data, const struct stat& expected,
                            std::string& error, bool* touched)
{
    if (touched != nullptr)
        *touched = false;
    // O_NOFOLLOW refuses a symbolic link as the last path component, and without O_TRUNC nothing
    // is lost before the identity check.
    const int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = errorText();
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || info.st_dev != expected.st_dev || info.st_ino != expected.st_ino) {
        error = "the file was replaced meanwhile";
        close(fd);
        return false;
    }
    // Set just before the first write: false tells the caller that the content is still intact,
    // true that it may have changed even if the call fails.
    if (touched != nullptr)
        *touched = true;
    bool ok = writeAll(fd, data, error);
    // Cuts off the old tail when the new data is shorter: 100 bytes over 150 would otherwise leave
    // 50 old ones. The second fsync covers this change of length.
    if (ok && ftruncate(fd, static_cast<off_t>(data.size())) != 0) {
        error = errorText();
        ok = false;
    }
    if (ok && fsync(fd) != 0) {
        error = errorText();
        ok = false;
    }
    if (close(fd) != 0 && ok) {
        error = errorText();
        ok = false;
    }
    return ok;
}

bool FileIO::syncFile(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = fsync(fd) == 0;
    // close comes first in the condition so that the descriptor is released even when fsync
    // failed.
    return close(fd) == 0 && ok;
}

} // namespace mrvconv
