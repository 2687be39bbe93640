/*
 * Turns note-list text into the raw MIDI channel messages that the offline renderer plays. parse
 * cuts the text into lines and words, and parseLine checks one line's words and appends its one or
 * two messages. Messages come out in the order of the lines, not of time, so sorting is left to
 * the consumer. Results gather in a local list that replaces the caller's only when the whole text
 * is good; the first bad line ends the work. load adds the file reading and puts the path in front
 * of a parse error.
 */
#include "tools/NoteList.h"

#include "tools/FileBytes.h"

#include <charconv>
#include <cmath>
#include <sstream>

namespace mrv::host {

namespace {

// Longest note list the host reads: far beyond any hand-written phrase.
constexpr std::size_t kMaxListBytes = 16u << 20;
// Latest event time accepted, in seconds (a day).
constexpr double kMaxSeconds = 86400.0;

// from_chars ignores the locale and takes neither leading blanks nor a plus sign. The end check
// refuses trailing characters, as in "1.5s", and isfinite refuses "inf" and "nan", which
// from_chars accepts.
bool toNumber(const std::string& word, double& value)
{
    const char* end = word.data() + word.size();
    auto result = std::from_chars(word.data(), end, value);
    return result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

// Same whole-word rule, with both bounds included. A number outside them is still written to
// value, so callers must not use it after false.
bool toInteger(const std::string& word, int low, int high, int& value)
{
    const char* end = word.data() + word.size();
    auto result = std::from_chars(word.data(), end, value);
    return result.ec == std::errc() && result.ptr == end && value >= low && value <= high;
}

TimedMidiEvent message(double seconds, int status, int data1, int data2)
{
    TimedMidiEvent event;
    event.seconds = seconds;
    event.bytes = {static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(data1),
                   static_cast<std::uint8_t>(data2)};
    return event;
}

// One line's events, or a reason in `error`.
bool parseLine(const std::vector<std::string>& words, std::vector<TimedMidiEvent>& out, std::string& error)
{
    const std::string& kind = words[0];
    double time = 0.0;
    int channel = 0;
    // The channel is optional: with no word at index `at` it stays 0. Callers check the word count
    // first, so no further word can follow it.
    auto takeChannel = [&](std::size_t at) {
        if (words.size() == at + 1 && !toInteger(words[at], 0, 15, channel)) {
            error = "channel must be 0..15";
            return false;
        }
        return true;
    };
    auto takeTime = [&](const std::string& word, const char* what) {
        if (!toNumber(word, time) || time < 0.0 || time > kMaxSeconds) {
            error = std::string(what) + " must be a number of seconds, 0 or more";
            return false;
        }
        return true;
    };
    if (kind == "note") {
        if (words.size() < 5 || words.size() > 6) {
            error = "expected: note <start> <length> <key> <velocity> [channel]";
            return false;
        }
        double length = 0.0;
        int key = 0, velocity = 0;
        if (!takeTime(words[1], "start"))
            return false;
        if (!toNumber(words[2], length) || length < 0.0 || length > kMaxSeconds) {
            error = "length must be a number of seconds, 0 or more";
            return false;
        }
        if (!toInteger(words[3], 0, 127, key)) {
            error = "key must be 0..127";
            return false;
        }
        // Starts at 1 because a note-on with velocity 0 means note-off in MIDI.
        if (!toInteger(words[4], 1, 127, velocity)) {
            error = "velocity must be 1..127";
            return false;
        }
        if (!takeChannel(5))
            return false;
        // On before off matters for a zero length: both share one time, and the renderer's stable
        // sort keeps this order.
        out.push_back(message(time, 0x90 | channel, key, velocity));
        out.push_back(message(time + length, 0x80 | channel, key, 0));
        return true;
    }
    if (kind == "cc") {
        int number = 0, value = 0;
        if (words.size() < 4 || words.size() > 5) {
            error = "expected: cc <time> <controller> <value> [channel]";
            return false;
        }
        if (!takeTime(words[1], "time"))
            return false;
        if (!toInteger(words[2], 0, 127, number) || !toInteger(words[3], 0, 127, value)) {
            error = "controller and value must be 0..127";
            return false;
        }
        if (!takeChannel(4))
            return false;
        out.push_back(message(time, 0xB0 | channel, number, value));
        return true;
    }
    if (kind == "bend") {
        int value = 0;
        if (words.size() < 3 || words.size() > 4) {
            error = "expected: bend <time> <value> [channel]";
            return false;
        }
        if (!takeTime(words[1], "time"))
            return false;
        if (!toInteger(words[2], -8192, 8191, value)) {
            error = "bend must be -8192..8191";
            return false;
        }
        if (!takeChannel(3))
            return false;
        // Moves the range to 0..16383 and splits it into low and high 7 bits: 0 becomes 8192, sent
        // as 0 and 64; 8191 becomes 16383, sent as 127 and 127.
        const int word = value + 8192;
        out.push_back(message(time, 0xE0 | channel, word & 0x7F, word >> 7));
        return true;
    }
    error = "unknown event \"" + kind + "\" (note, cc or bend)";
    return false;
}

} // namespace

bool NoteList::parse(const std::string& text, std::vector<TimedMidiEvent>& events, std::string& error)
{
    std::vector<TimedMidiEvent> parsed;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        // Without a "#" find gives npos, and substr keeps the whole line.
        line = line.substr(0, line.find('#'));
        std::vector<std::string> words;
        std::string word;
        for (char c : line) {
            if (c == ' ' || c == '\t' || c == '\r') {
                if (!word.empty())
                    words.push_back(std::move(word));
                // A moved-from string has unspecified content, so it must be cleared before the
                // next word.
                word.clear();
            } else {
                word += c;
            }
        }
        if (!word.empty())
            words.push_back(std::move(word));
        // Blank and comment lines still advance number, so errors name the line as an editor shows
        // it.
        if (words.empty())
            continue;
        std::string reason;
        if (!parseLine(words, parsed, reason)) {
            error = "line " + std::to_string(number) + ": " + reason;
            return false;
        }
    }
    events = std::move(parsed);
    return true;
}

bool NoteList::load(const std::string& path, std::vector<TimedMidiEvent>& events, std::string& error)
{
    std::vector<std::uint8_t> bytes;
    if (!readFileBytes(path, kMaxListBytes, bytes, error))
        return false;
    if (!parse(std::string(bytes.begin(), bytes.end()), events, error)) {
        error = path + ", " + error;
        return false;
    }
    return true;
}

} // namespace mrv::host
