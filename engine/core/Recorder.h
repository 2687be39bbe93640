#pragma once
// Recorder: the WAV recording of the synthesizer's output, a member of
// `Master`. The main window prepares a file, arms, pauses and stops it;
// `Master` reports every note-on (an armed recording waits for the first
// note) and hands each rendered block, clipped, to `feed`. The file is 16-bit
// stereo PCM at the process sample rate; its 44-byte header is written over a
// zeroed placeholder when the recording stops.
//
// Threads: `feed` runs on the audio thread with the owner's lock cell held
// (the block lock) and writes to the file there, the one file I/O the audio
// thread does; it never allocates or waits. preparefile, start, pause and
// stop come from the user interface and take the cell through CellLock, so
// the file is never closed under a running `feed`. notearrived may come from
// any thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class Recorder {
  public:
    enum Status : int { idle = 0, prepared = 1, armed = 2 };
    enum PrepareResult : int { ready = 0, exists = 1, failed = 2 };

    static constexpr int kHeaderBytes = 44;
    static constexpr int kBytesPerFrame = 4; // two 16-bit channels

    // lock: the owner's cell, may be null.
    explicit Recorder(std::mutex* lock = nullptr);
    // Finishes a file that is still open, so that it is a valid WAV.
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Opens `filename` for a new recording and writes the placeholder header.
    // Without overwrite an existing file is never touched (created
    // exclusively). A file still open from before is finished once the new
    // one is ready; when the prepare fails, the open recording goes on with
    // its status unchanged.
    int preparefile(const char* filename, bool overwrite);
    // Arms a prepared recording: it starts with the next note. Nothing
    // without an open file.
    void start();
    // Stops writing; the file stays open and start resumes at the next note.
    void pause();
    // Writes the header and closes the file. False when the header or the
    // close failed (the data written stays in the file).
    bool stop();
    // A note-on arrived: an armed recording starts with the next block.
    void notearrived();

    // Appends `frames` frames of the master output (clipped to -1..1) while
    // armed and after the first note. Audio thread, cell held.
    void feed(const float* left, const float* right, int frames);

    int getstatus() const { return status.load(std::memory_order_relaxed); }
    bool isopen() const { return fd >= 0; }
    // Frames written to the open file so far.
    uint32_t frameswritten() const { return sampleswritten; }

    // The most frames that a 32-bit RIFF size can describe.
    static constexpr uint32_t kMaxFrames = (0xFFFFFFFFu - 36u) / kBytesPerFrame;

  private:
    bool finish(); // stop without taking the cell

    std::mutex* lock;
    std::atomic<int> status{idle};
    int fd = -1;
    // Interleaved little-endian 16-bit frames of one block.
    std::unique_ptr<unsigned char[]> recordbuf;
    int bufferframes;
    uint32_t sampleswritten = 0;
    std::atomic<bool> notetrigger{false};
    bool writefailed = false; // a write failed: nothing more goes to this file
};
