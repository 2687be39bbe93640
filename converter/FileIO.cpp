#include "converter/FileIO.h"

#include "converter/GzipData.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mrvconv {

namespace {

std::string errorText()
{
    return std::strerror(errno);
}

// All of `data` at `offset`, or at the file's own position for offset -1,
// in as many writes as the system takes (again after an interruption).
bool writeAt(int fd, const std::string& data, off_t offset, std::string& error)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const char* from = data.data() + done;
        const std::size_t left = data.size() - done;
        const ssize_t wrote =
            offset < 0 ? write(fd, from, left) : pwrite(fd, from, left, offset + static_cast<off_t>(done));
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            error = errorText();
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// All of `data` at the file's position, then on the disk.
bool writeAll(int fd, const std::string& data, std::string& error)
{
    if (!writeAt(fd, data, -1, error))
        return false;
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
    // The old content stays in front until the new one is complete and on
    // disk: the new bytes go behind it, after at least one zero byte and at
    // a block boundary, and then the front is cut away in one step. A run
    // killed before that leaves the old content followed by bytes that
    // every reader passes over (a gzip reader stops where the old stream
    // ends and zero bytes follow; the text parser stops at a zero byte).
    const off_t oldSize = info.st_size;
    const off_t block = info.st_blksize > 0 ? static_cast<off_t>(info.st_blksize) : 4096;
    const off_t front = (oldSize / block + 1) * block;
    // Set once the front is gone or being overwritten: the old length no
    // longer gives back the old content.
    bool changed = false;
    bool ok = ftruncate(fd, front) == 0 && writeAt(fd, data, front, error) && fdatasync(fd) == 0;
    if (ok && fallocate(fd, FALLOC_FL_COLLAPSE_RANGE, 0, front) == 0) {
        changed = true;
    } else if (ok) {
        if (errno != EOPNOTSUPP && errno != EINVAL) {
            ok = false;
        } else {
            // The file system cannot cut a range: the complete new content
            // is copied over the front, as a plain rewrite would.
            changed = true;
            ok = writeAt(fd, data, 0, error) && ftruncate(fd, static_cast<off_t>(data.size())) == 0;
        }
    }
    ok = ok && fsync(fd) == 0;
    if (!ok) {
        if (error.empty())
            error = errorText();
        // Before the cut, the old length gives back the old content.
        const bool restored = !changed && ftruncate(fd, oldSize) == 0;
        if (touched != nullptr)
            *touched = !restored;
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
