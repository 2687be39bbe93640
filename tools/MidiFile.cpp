/*
 * Turns a standard MIDI file into one list of channel messages with times in seconds. Each track
 * chunk is decoded with its own bounded reader into events at absolute ticks, and all tracks add
 * to one timeline. The timeline is then sorted and walked once, with the tempo changes on the way
 * turning ticks into seconds. The result is stored only after everything has succeeded, so a
 * failed parse leaves the caller's object as it was.
 */
#include "tools/MidiFile.h"

#include "tools/FileBytes.h"

#include <algorithm>

namespace mrv::host {

namespace {

// 64 MiB, the limit that load() passes to readFileBytes.
constexpr std::size_t kMaxFileBytes = 64u << 20;
// Microseconds per quarter note until a tempo event says otherwise: 120 bpm.
constexpr std::uint32_t kDefaultTempo = 500000;

// A message or a tempo change at a tick, in the order it was read.
struct TickEvent {
    // The tempo flag tells which of the last two fields counts: microsecondsPerQuarter for a tempo
    // change, message otherwise.
    std::uint64_t tick;
    int track;
    // Index in the list shared by all tracks, so it also rises within a track and can settle ties
    // there.
    std::size_t sequence;
    bool tempo;
    std::uint32_t microsecondsPerQuarter;
    TimedMidiEvent message;
};

// A cursor over bytes it does not own, which must outlive it. at_ never passes size_, so
// remaining() cannot wrap around. A failed big() or skip() does not move the cursor, but a failed
// quantity() may have used up bytes.
class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool atEnd() const { return at_ >= size_; }
    std::size_t remaining() const { return size_ - at_; }
    std::size_t position() const { return at_; }
    bool byte(std::uint8_t& out)
    {
        if (at_ >= size_)
            return false;
        out = data_[at_++];
        return true;
    }
    bool peek(std::uint8_t& out) const
    {
        if (at_ >= size_)
            return false;
        out = data_[at_];
        return true;
    }
    bool big(int bytes, std::uint32_t& out)
    {
        if (remaining() < static_cast<std::size_t>(bytes))
            return false;
        out = 0;
        for (int i = 0; i < bytes; ++i)
            out = (out << 8) | data_[at_++];
        return true;
    }
    // Variable-length quantity: at most 4 bytes of 7 bits.
    bool quantity(std::uint32_t& out)
    {
        // The high bit of a byte says that another follows. 0x81 0x48 gives (1 << 7) | 0x48 = 200.
        // A fourth byte that still has the high bit set is refused.
        out = 0;
        for (int i = 0; i < 4; ++i) {
            std::uint8_t b = 0;
            if (!byte(b))
                return false;
            out = (out << 7) | (b & 0x7Fu);
            if (!(b & 0x80))
                return true;
        }
        return false;
    }
    bool skip(std::size_t bytes)
    {
        if (remaining() < bytes)
            return false;
        at_ += bytes;
        return true;
    }
    const std::uint8_t* here() const { return data_ + at_; }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Program change (0xC) and channel pressure (0xD) carry one data byte. The answer holds only for
// channel messages, 0x80 to 0xEF.
int dataBytes(std::uint8_t status)
{
    return (status >> 4) == 0xC || (status >> 4) == 0xD ? 1 : 2;
}

// Appends the track's events to out and raises endTick if this track ends later than those before
// it. Events read before an error stay in out, so the caller must drop the list on failure.
bool readTrack(Reader& track, int index, std::vector<TickEvent>& out, std::uint64_t& endTick,
               std::string& error)
{
    std::uint64_t tick = 0;
    std::uint8_t running = 0;
    auto fail = [&](const char* what) {
        error = "track " + std::to_string(index + 1) + ": " + what;
        return false;
    };
    while (!track.atEnd()) {
        std::uint32_t delta = 0;
        if (!track.quantity(delta))
            return fail("bad delta time");
        tick += delta;
        std::uint8_t status = 0;
        // Only peeks, because a byte below 0x80 is already the first data byte of a message that
        // reuses the running status, and must be left for the loop that reads the message. A
        // running value of 0 means that there is none, as a real status is at least 0x80.
        if (!track.peek(status))
            return fail("event missing after delta time");
        if (status & 0x80)
            track.byte(status);
        else if (running)
            status = running;
        else
            return fail("data byte without a status");
        if (status == 0xFF) {
            std::uint8_t type = 0;
            std::uint32_t length = 0;
            // The length is checked against the remaining bytes here, so the three tempo bytes
            // below can be read directly.
            if (!track.byte(type) || !track.quantity(length) || track.remaining() < length)
                return fail("truncated meta event");
            if (type == 0x51 && length == 3) {
                const std::uint8_t* p = track.here();
                // The bytes 07 A1 20 give 500000 microseconds, which is 120 bpm. A tempo of 0 is
                // passed over and the previous one stays in force.
                const std::uint32_t tempo = (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
                if (tempo > 0)
                    out.push_back({tick, index, out.size(), true, tempo, {}});
            }
            track.skip(length);
            running = 0;
            // End of track; any bytes after it in the chunk are ignored.
            if (type == 0x2F)
                break;
            continue;
        }
        if (status == 0xF0 || status == 0xF7) {
            std::uint32_t length = 0;
            if (!track.quantity(length) || !track.skip(length))
                return fail("truncated system exclusive event");
            running = 0;
            continue;
        }
        // 0xF0, 0xF7 and 0xFF were handled above, so what is refused here is the other system
        // messages. The running status below therefore always belongs to a channel message.
        if (status > 0xF0)
            return fail("system message inside a track");
        running = status;
        TimedMidiEvent message;
        message.bytes[0] = status;
        message.size = 1 + dataBytes(status);
        for (int i = 1; i < message.size; ++i) {
            if (!track.byte(message.bytes[i]) || (message.bytes[i] & 0x80))
                return fail("truncated or bad channel message");
        }
        out.push_back({tick, index, out.size(), false, 0, message});
    }
    // The tick includes the delta before the end-of-track event, so silence after the last note
    // counts towards the length.
    endTick = std::max(endTick, tick);
    return true;
}

} // namespace

bool MidiFile::parse(const std::vector<std::uint8_t>& bytes, MidiFile& file, std::string& error)
{
    Reader reader(bytes.data(), bytes.size());
    std::uint32_t id = 0, length = 0, format = 0, tracks = 0, division = 0;
    // The length is tested before length - 6 is used, which would otherwise wrap. Bytes of a
    // longer header are skipped.
    if (!reader.big(4, id) || id != 0x4D546864 /* "MThd" */ || !reader.big(4, length) || length < 6 ||
        !reader.big(2, format) || !reader.big(2, tracks) || !reader.big(2, division) ||
        !reader.skip(length - 6)) {
        error = "not a standard MIDI file (no MThd header)";
        return false;
    }
    if (format > 1) {
        error = "MIDI file format " + std::to_string(format) + " is not supported (only 0 and 1)";
        return false;
    }
    if (division == 0) {
        error = "MIDI file with a time division of 0";
        return false;
    }
    // Seconds per tick for the SMPTE form (negative frame rate in the high
    // byte, ticks per frame in the low byte); 0 for ticks per quarter.
    double smpteTick = 0.0;
    if (division & 0x8000) {
        // The high byte is a negative number in two's complement. For 0xE728 it is 0xE7, so 256 -
        // 231 = 25 frames, with 0x28 = 40 ticks each: 1000 ticks a second.
        const int framesPerSecond = 256 - static_cast<int>(division >> 8);
        const int ticksPerFrame = static_cast<int>(division & 0xFF);
        if (ticksPerFrame == 0 || framesPerSecond <= 0) {
            error = "MIDI file with a bad SMPTE division";
            return false;
        }
        // 29 stands for 29.97 frames (drop frame).
        smpteTick = 1.0 / ((framesPerSecond == 29 ? 29.97 : framesPerSecond) * ticksPerFrame);
    }

    std::vector<TickEvent> timeline;
    std::uint64_t endTick = 0;
    int readTracks = 0;
    while (readTracks < static_cast<int>(tracks) && !reader.atEnd()) {
        if (!reader.big(4, id) || !reader.big(4, length) || reader.remaining() < length) {
            error = "truncated chunk in the MIDI file";
            return false;
        }
        if (id != 0x4D54726B /* "MTrk" */) {
            reader.skip(length); // unknown chunks are skipped, as the format asks
            continue;
        }
        // Limited to this chunk, so a faulty track cannot read into the next one. The outer reader
        // then moves on by the declared length, wherever the track stopped.
        Reader track(reader.here(), length);
        if (!readTrack(track, readTracks, timeline, endTick, error))
            return false;
        reader.skip(length);
        ++readTracks;
    }
    if (readTracks < static_cast<int>(tracks)) {
        error = "MIDI file declares " + std::to_string(tracks) + " tracks but holds " +
                std::to_string(readTracks);
        return false;
    }

    // Ties at one tick keep file order; tempo changes at a tick apply before
    // the messages of every track at that tick.
    std::stable_sort(timeline.begin(), timeline.end(), [](const TickEvent& a, const TickEvent& b) {
        if (a.tick != b.tick)
            return a.tick < b.tick;
        if (a.tempo != b.tempo)
            return a.tempo;
        return a.track != b.track ? a.track < b.track : a.sequence < b.sequence;
    });
    std::vector<TimedMidiEvent> events;
    double seconds = 0.0;
    std::uint64_t lastTick = 0;
    std::uint32_t tempo = kDefaultTempo;
    // At 480 ticks a quarter and the default tempo, 240 ticks add 240 * 500000 * 1e-6 / 480 = 0.25
    // seconds. Ticks must not go backwards, as the unsigned difference would wrap; the sort
    // ensures that. With an SMPTE division the tempo has no effect.
    auto advance = [&](std::uint64_t tick) {
        const double ticks = static_cast<double>(tick - lastTick);
        seconds += smpteTick > 0.0 ? ticks * smpteTick : ticks * tempo * 1e-6 / static_cast<double>(division);
        lastTick = tick;
    };
    for (const TickEvent& e : timeline) {
        // Comes before the tempo is changed, because the time up to this event still runs at the
        // old tempo.
        advance(e.tick);
        if (e.tempo) {
            tempo = e.microsecondsPerQuarter;
            continue;
        }
        TimedMidiEvent message = e.message;
        message.seconds = seconds;
        events.push_back(message);
    }
    // Carries the time on to the end of the longest track. The maximum keeps the tick from falling
    // below the last one handled.
    advance(std::max(endTick, lastTick));

    file.format = static_cast<int>(format);
    file.trackCount = readTracks;
    file.events = std::move(events);
    file.lengthSeconds = seconds;
    return true;
}

bool MidiFile::load(const std::string& path, MidiFile& file, std::string& error)
{
    std::vector<std::uint8_t> bytes;
    if (!readFileBytes(path, kMaxFileBytes, bytes, error))
        return false;
    if (!parse(bytes, file, error)) {
        // Only parse errors need the path added; the messages of readFileBytes already contain it.
        error = path + ": " + error;
        return false;
    }
    return true;
}

} // namespace mrv::host
