#include "engine/core/Recorder.h"

#include "engine/core/CellLock.h"
#include "engine/core/globals.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void put16(unsigned char* p, unsigned v)
{
    p[0] = (unsigned char)(v & 0xFF);
    p[1] = (unsigned char)((v >> 8) & 0xFF);
}

void put32(unsigned char* p, uint32_t v)
{
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

// -1..1 to a 16-bit sample, rounded to nearest (full scale is 32767 both
// ways, so that silence and symmetric signals stay symmetric).
int16_t tosample(float x)
{
    if (!(x > -1.0f)) // also NaN
        x = (x != x) ? 0.0f : -1.0f;
    else if (x > 1.0f)
        x = 1.0f;
    return (int16_t)std::lrintf(x * 32767.0f);
}

// Writes all of `size` bytes, resuming after interruptions; the count written.
size_t writeall(int fd, const unsigned char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (n == 0)
            break;
        done += (size_t)n;
    }
    return done;
}

bool pwriteall(int fd, const unsigned char* data, size_t size, off_t offset)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, offset + (off_t)done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return false;
        done += (size_t)n;
    }
    return true;
}

} // namespace

Recorder::Recorder(std::mutex* lock_) : lock(lock_), bufferframes(std::max(synth_buffer_size, 1))
{
    recordbuf.reset(new unsigned char[(size_t)bufferframes * kBytesPerFrame]());
}

Recorder::~Recorder()
{
    // Nothing renders any more; the owner's cell may be gone already.
    if (fd >= 0)
        finish();
}

int Recorder::preparefile(const char* filename, bool overwrite)
{
    if (!filename || !*filename)
        return failed;
    CellLock hold(lock);

    // The open recording goes on until the new file is there: a prepare that
    // fails leaves it as it was. Nothing is truncated before we know which
    // file it is.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (overwrite ? 0 : O_EXCL);
    const int newfd = ::open(filename, flags, 0644);
    if (newfd < 0)
        return (!overwrite && errno == EEXIST) ? exists : failed;

    if (fd >= 0) {
        // The open file itself, asked for again: its take is finished first,
        // then the file starts anew.
        struct stat open {
        }, again{};
        const bool same = ::fstat(fd, &open) == 0 && ::fstat(newfd, &again) == 0 &&
                          open.st_dev == again.st_dev && open.st_ino == again.st_ino;
        if (same)
            finish();
    }
    const unsigned char placeholder[kHeaderBytes] = {};
    if ((overwrite && ::ftruncate(newfd, 0) != 0) ||
        writeall(newfd, placeholder, kHeaderBytes) != (size_t)kHeaderBytes) {
        ::close(newfd);
        if (!overwrite) // the file is ours: leave nothing half made behind
            ::unlink(filename);
        return failed;
    }
    if (fd >= 0)
        finish();
    fd = newfd;
    sampleswritten = 0;
    writefailed = false;
    notetrigger.store(false);
    status.store(prepared);
    return ready;
}

void Recorder::start()
{
    CellLock hold(lock);
    if (fd < 0)
        return;
    notetrigger.store(false);
    status.store(armed);
}

void Recorder::pause()
{
    CellLock hold(lock);
    status.store(idle);
}

bool Recorder::stop()
{
    CellLock hold(lock);
    return finish();
}

bool Recorder::finish()
{
    status.store(idle);
    if (fd < 0) {
        sampleswritten = 0;
        return true;
    }

    const uint32_t databytes = sampleswritten * kBytesPerFrame;
    const uint32_t rate = (uint32_t)std::max(synth_sample_rate, 0);
    unsigned char header[kHeaderBytes];
    std::memcpy(header, "RIFF", 4);
    put32(header + 4, databytes + 36);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put32(header + 16, 16);
    put16(header + 20, 1); // PCM
    put16(header + 22, 2); // channels
    put32(header + 24, rate);
    put32(header + 28, rate * kBytesPerFrame);
    put16(header + 32, kBytesPerFrame);
    put16(header + 34, 16); // bits per sample
    std::memcpy(header + 36, "data", 4);
    put32(header + 40, databytes);

    bool ok = pwriteall(fd, header, kHeaderBytes, 0);
    if (::close(fd) != 0)
        ok = false;
    fd = -1;
    sampleswritten = 0;
    notetrigger.store(false);
    return ok;
}

void Recorder::notearrived()
{
    if (status.load() == armed)
        notetrigger.store(true);
}

void Recorder::feed(const float* left, const float* right, int frames)
{
    if (status.load(std::memory_order_relaxed) != armed || !notetrigger.load(std::memory_order_relaxed) ||
        fd < 0 || writefailed)
        return;

    while (frames > 0) {
        int chunk = std::min(frames, bufferframes);
        const uint32_t room = kMaxFrames - sampleswritten;
        if ((uint32_t)chunk > room)
            chunk = (int)room;
        if (chunk == 0) // the file holds as much as its header can describe
            return;

        unsigned char* p = recordbuf.get();
        for (int i = 0; i < chunk; ++i, p += kBytesPerFrame) {
            put16(p, (uint16_t)tosample(left[i]));
            put16(p + 2, (uint16_t)tosample(right[i]));
        }
        const size_t bytes = (size_t)chunk * kBytesPerFrame;
        const size_t written = writeall(fd, recordbuf.get(), bytes);
        sampleswritten += (uint32_t)(written / kBytesPerFrame);
        if (written != bytes) {
            writefailed = true;
            return;
        }
        left += chunk;
        right += chunk;
        frames -= chunk;
    }
}
