/*
 * Converts MIDI keys to frequencies under a user-defined scale and keyboard map, and moves those
 * settings in and out of text, Scala files and XML. Index i of octave holds degree i + 1: degree 0
 * is the implied ratio 1 and the last entry in use is the period, so lookups subtract one and
 * whole periods multiply by powers of that last ratio. Text and Scala scales are first parsed into
 * tmpoctave by parsetuningline and copied into octave once the whole input has read. notefrequency
 * works straight from the fields and clamps the two table sizes itself.
 */
#include "engine/core/Microtonal.h"

#include "engine/core/XMLwrapper.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Divisions and remainders of degree and key arithmetic round towards minus
// infinity, so that keys below the reference (or mirrored by the inversion)
// land in the previous period instead of off the start of the table.
int floorDiv(int a, int b)
{
    // C++ division truncates towards zero, so a negative a with a remainder needs one step down:
    // floorDiv(-1, 12) gives 0, then -1, while floorDiv(-12, 12) is exact and stays -1. b has to
    // be positive.
    int q = a / b;
    if (a % b != 0 && a < 0)
        --q;
    return q;
}

int floorMod(int a, int b)
{
    // The remainder takes the sign of a, so -1 % 12 is -1 and becomes 11. With floorDiv this keeps
    // a == b * floorDiv + floorMod, and the result lies in 0..b-1, fit for a table index when b is
    // positive.
    int m = a % b;
    return m < 0 ? m + b : m;
}

const char* skipSpace(const char* s)
{
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\v' || *s == '\f' || *s == '\r')
        ++s;
    return s;
}

// Reads a decimal integer as "%d" does (leading blanks, optional sign), in the
// C locale whatever the host has set. Returns the end of the number or null
// when none reads.
const char* readInt(const char* s, int& value)
{
    s = skipSpace(s);
    // from_chars accepts a minus sign but no plus. The plus is skipped only in front of a digit,
    // so that "+-5" still fails.
    if (*s == '+' && s[1] >= '0' && s[1] <= '9')
        ++s;
    const char* end = s + std::strlen(s);
    // Reading stops at the first character that is not part of the number; the caller decides
    // whether the rest matters. A number too large for int is an error too, and value then keeps
    // what it had.
    auto [ptr, ec] = std::from_chars(s, end, value);
    if (ec != std::errc())
        return nullptr;
    return ptr;
}

// Reads a decimal floating-point number as "%f" does, in the C locale.
bool readFloat(const char* s, float& value)
{
    s = skipSpace(s);
    if (*s == '+' && ((s[1] >= '0' && s[1] <= '9') || s[1] == '.'))
        ++s;
    const char* end = s + std::strlen(s);
    // from_chars also reads "inf" and "nan" here, so callers have to rule out non-finite values
    // themselves.
    auto [ptr, ec] = std::from_chars(s, end, value, std::chars_format::general);
    return ec == std::errc();
}

// Cuts text into lines at every control character (so both LF and CR LF end a
// line), longer lines into pieces of 80 characters; empty lines are dropped.
std::vector<std::string> splitLines(const char* text)
{
    std::vector<std::string> lines;
    if (text == nullptr)
        return lines;
    std::string line;
    for (const char* p = text;; ++p) {
        // The unsigned cast keeps bytes from 0x80 up, such as UTF-8 sequences, from comparing as
        // negative and being taken for control characters.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 32) {
            // The terminating zero passes through here as well, so a last line without a line end
            // is still stored before the loop stops.
            if (!line.empty())
                lines.push_back(line);
            line.clear();
            if (c == 0)
                break;
            continue;
        }
        line.push_back(static_cast<char>(c));
        // A line of 200 characters gives pieces of 80, 80 and 40. After exactly 80 the line is
        // empty again, so the line end that follows adds nothing.
        if (line.size() == 80) {
            lines.push_back(line);
            line.clear();
        }
    }
    return lines;
}

// Copies at most size - 1 bytes of text, keeping whole UTF-8 sequences and
// replacing bytes that are not UTF-8 (a scale file in a legacy 8-bit code
// page) by "?", so that the documents we write stay valid UTF-8.
void copyUtf8(char* dst, int size, const std::string& src)
{
    int out = 0;
    size_t i = 0;
    while (i < src.size()) {
        const unsigned char c = static_cast<unsigned char>(src[i]);
        // The lead byte sets the sequence length. Continuation bytes without a lead, 0xC0, 0xC1
        // and bytes from 0xF5 up get length 0, which the test below turns into "?".
        size_t len = 1;
        if (c >= 0xC2 && c <= 0xDF)
            len = 2;
        else if (c >= 0xE0 && c <= 0xEF)
            len = 3;
        else if (c >= 0xF0 && c <= 0xF4)
            len = 4;
        else if (c >= 0x80)
            len = 0;
        // A sequence cut off by the end of the text is invalid as well; the length test runs
        // first, so the loop does not read past the end of src.
        bool valid = len > 0 && i + len <= src.size();
        for (size_t k = 1; valid && k < len; ++k)
            valid = (static_cast<unsigned char>(src[i + k]) & 0xC0) == 0x80;
        if (!valid) {
            if (out + 1 > size - 1)
                break;
            dst[out++] = '?';
            // Just one byte is consumed, so that a valid character directly after the bad byte is
            // still found.
            ++i;
            continue;
        }
        // Stops before a sequence that would not fit whole. With size 120 and 117 bytes written, a
        // three-byte character would need bytes 117 to 119, where the terminator must go, so the
        // text ends at 117. size has to be at least 1.
        if (out + static_cast<int>(len) > size - 1)
            break;
        std::memcpy(dst + out, src.data() + i, len);
        out += static_cast<int>(len);
        i += len;
    }
    dst[out] = '\0';
}

// Line reader of the Scala files: lines of up to 499 characters (the rest of
// a longer line is dropped); comment lines starting with "!" are skipped.
class ScalaReader {
  public:
    // The reader owns the file handle for its lifetime, which is why copying is disabled: two
    // copies would close the same handle. A null name counts as a failed open, and next may be
    // called only when isOpen is true.
    explicit ScalaReader(const char* filename) : file(filename ? std::fopen(filename, "r") : nullptr) {}
    ~ScalaReader()
    {
        if (file)
            std::fclose(file);
    }
    ScalaReader(const ScalaReader&) = delete;
    ScalaReader& operator=(const ScalaReader&) = delete;

    bool isOpen() const { return file != nullptr; }

    // The next line that is not a comment, without its line end.
    bool next(std::string& line)
    {
        char buffer[500];
        while (std::fgets(buffer, sizeof buffer, file)) {
            size_t len = std::strlen(buffer);
            if (len > 0 && buffer[len - 1] == '\n') {
                buffer[--len] = '\0';
            } else {
                // No line end in the buffer means a line longer than the buffer or the last line
                // of the file. The rest is consumed here, otherwise it would come back as a line
                // of its own and shift the meaning of those that follow.
                int c;
                while ((c = std::fgetc(file)) != EOF && c != '\n') {
                }
            }
            // Removes the CR of a CR LF file, which a text-mode read may leave in place.
            if (len > 0 && buffer[len - 1] == '\r')
                buffer[--len] = '\0';
            if (buffer[0] == '!')
                continue;
            line.assign(buffer, len);
            return true;
        }
        return false;
    }

  private:
    std::FILE* file;
};

void setCents(OctaveEntry& e, float cents)
{
    e.type = 1;
    // Splits the value for display, while tuning is computed from the unsplit cents. 701.955 is
    // held in a float as about 701.955017, so x1 becomes 701, x2 becomes 955017 and tuning about
    // 1.5.
    e.x1 = static_cast<int>(std::floor(cents));
    e.x2 = static_cast<int>(std::floor(std::fmod(cents, 1.0) * 1e6));
    e.tuning = std::pow(2.0f, cents / 1200.0f);
}

} // namespace

Microtonal::Microtonal()
{
    setdefaults();
}

void Microtonal::setdefaults()
{
    invert_up_down = 0;
    invert_up_down_center = 60;
    enabled = 0;
    a_note = 69;
    a_freq = 440.0f;
    scale_shift = 64;
    first_key = 0;
    last_key = 127;
    middle_note = 60;
    map_size = 12;
    mapping_enabled = 0;
    // The identity map: position i plays degree i. With map_size 12 and middle_note 60 this is the
    // ordinary keyboard layout.
    for (int i = 0; i < kMaxMapSize; ++i)
        mapping[i] = static_cast<short>(i);
    global_fine_detune = 64;

    // Twelve-tone equal temperament, repeated through the table so that a
    // scale grown in the editor starts from sensible degrees.
    for (int i = 0; i < kMaxOctaveSize; ++i) {
        // Entry 0 is one semitone up, not the unison, and entry 11 is the octave; entry 12 starts
        // again at one semitone.
        const int step = i % 12 + 1;
        OctaveEntry e;
        e.type = 1;
        e.x1 = step * 100;
        e.x2 = 0;
        e.tuning = std::pow(2.0f, step / 12.0f);
        octave[i] = e;
        tmpoctave[i] = e;
    }
    // The octave is shown as 2/1 instead of 1200 cents. Its tuning needs no change, since 2 to the
    // power 12/12 is already 2.
    octave[11].type = 2;
    octave[11].x1 = 2;
    octave[11].x2 = 1;
    octave_size = 12;

    std::memset(name, 0, sizeof name);
    std::memset(comment, 0, sizeof comment);
    std::snprintf(name, sizeof name, "%s", "12tET");
    std::snprintf(comment, sizeof comment, "%s", "Equal Temperament 12 notes per octave");
}

unsigned char Microtonal::octavesize() const
{
    return enabled ? octave_size : 12;
}

float Microtonal::notefrequency(int note, int keyshift) const
{
    // Without a keyboard map the inversion mirrors the key itself: around centre 60, key 64
    // becomes 56. With a map in use it is applied to the degree further down, and the centre plays
    // no part.
    if (invert_up_down && (!mapping_enabled || !enabled))
        note = 2 * invert_up_down_center - note;

    // 64 gives a factor of 1, and each step is one cent.
    const float finedetune = std::pow(2.0f, (global_fine_detune - 64.0f) / 1200.0f);

    // Plain equal temperament ignores scale, map and key range. With the default reference, key 81
    // is twelve semitones above 69 and gives 880 Hz.
    if (!enabled)
        return std::pow(2.0f, (note - a_note + keyshift) / 12.0f) * a_freq * finedetune;

    // The fields are public and can be written without a check, so the size is bounded here: 0
    // would divide by zero and more than the table would read past its end.
    const int n = (octave_size < 1) ? 1 : (octave_size > kMaxOctaveSize ? kMaxOctaveSize : octave_size);
    const float period = octave[n - 1].tuning;
    // Reduced to 0..n-1, so a downward shift becomes an upward one: 63 in a scale of 12 degrees
    // gives 11. The period this adds disappears when the shifted degree is divided out at the end.
    const int scaleshift = floorMod(scale_shift - 64, n);

    // In microtonal mode the key shift counts scale degrees.
    float keyshiftfactor = 1.0f;
    if (keyshift != 0) {
        // Splits the shift into whole periods and a degree above them. With 12 equal degrees, -1
        // becomes degree 11 one period down: 2^(11/12) / 2, which is one semitone below.
        const int kskey = floorMod(keyshift, n);
        const int ksoct = floorDiv(keyshift, n);
        keyshiftfactor = (kskey == 0 ? 1.0f : octave[kskey - 1].tuning) * std::pow(period, ksoct);
    }

    if (!mapping_enabled) {
        const int nt = note - a_note + scaleshift;
        const int ntkey = floorMod(nt, n);
        const int ntoct = floorDiv(nt, n);
        // Degree 0 has no entry, so the index wraps to the last one, the period, and the next step
        // divides it out again. For the reference key without shift this gives period * a_freq /
        // period, that is a_freq.
        float freq = octave[(ntkey + n - 1) % n].tuning * std::pow(period, ntoct) * a_freq;
        if (ntkey == 0)
            freq /= period;
        // Taking out the ratio of the shifted degree keeps a_note at a_freq: the shift changes
        // which degrees surround the reference, not its pitch.
        if (scaleshift != 0)
            freq /= octave[scaleshift - 1].tuning;
        return freq * finedetune * keyshiftfactor;
    }

    // The key range belongs to the keyboard map, so it is not applied in the unmapped modes above.
    if (note < first_key || note > last_key)
        return -1.0f;

    const int m = (map_size < 1) ? 1 : (map_size > kMaxMapSize ? kMaxMapSize : map_size);

    // a_freq belongs to a_note, which may sit some mapped degrees away from
    // the middle note; q is the ratio between the two.
    const int deltanote = a_note - middle_note;
    float refratio = 1.0f;
    if (deltanote != 0) {
        // Counts the mapped positions among the first span ones, wrapping at the map size, and
        // takes that count as a degree. With the defaults, 69 is 9 keys above 60, nine positions
        // are mapped and refratio is 2^(9/12), which puts key 60 at about 261.6 Hz. If none is
        // mapped, the ratio stays 1.
        int mapped = 0;
        const int span = deltanote < 0 ? -deltanote : deltanote;
        for (int i = 0; i < span; ++i)
            if (mapping[i % m] >= 0)
                ++mapped;
        if (mapped > 0)
            refratio = octave[(mapped - 1) % n].tuning * std::pow(period, (mapped - 1) / n);
    }

    // The map repeats every m keys from the middle note. With m = 12 and middle note 60, key 59 is
    // position 11 of the repetition below.
    int degoct = floorDiv(note - middle_note, m);
    int degkey = mapping[floorMod(note - middle_note, m)];
    if (degkey < 0)
        return -1.0f;

    if (invert_up_down) {
        // Reverses the degrees within the period and the direction of the periods: in a scale of
        // 12, degree 0 becomes 11 and degree 11 becomes 0.
        degkey = n - degkey - 1;
        degoct = -degoct;
    }
    degkey += scaleshift;
    // The shift or the map itself can yield a degree outside 0..n-1, so whole periods are carried
    // over before the reduction. In a scale of 7, degree 9 becomes degree 2 one period higher. The
    // carry needs the unreduced degree and has to come first.
    degoct += floorDiv(degkey, n);
    degkey = floorMod(degkey, n);

    float freq =
        (degkey == 0 ? 1.0f : octave[degkey - 1].tuning) * std::pow(period, degoct) * a_freq * finedetune;
    if (deltanote > 0)
        freq /= refratio;
    else if (deltanote < 0)
        freq *= refratio;
    if (scaleshift != 0)
        freq /= octave[scaleshift - 1].tuning;
    return freq * keyshiftfactor;
}

int Microtonal::parsetuningline(int n, const char* text)
{
    if (n < 0 || n >= kMaxOctaveSize || text == nullptr)
        return 1;
    // Results go to tmpoctave alone, so the scale in use is untouched; the callers copy the
    // entries once they have accepted the whole input.
    OctaveEntry& e = tmpoctave[n];

    // The slash is looked for before the dot, so text with both is read as a ratio.
    if (std::strchr(text, '/') != nullptr) {
        int x1 = -1, x2 = -1;
        const char* p = readInt(text, x1);
        // The slash has to follow the numerator directly, but blanks may precede the denominator
        // and text after it is ignored.
        if (p == nullptr || *p != '/' || readInt(p + 1, x2) == nullptr)
            return 1;
        if (x1 < 0 || x2 < 0)
            return 1;
        // A zero denominator is read as 1, which also protects the division below: "5/0" becomes
        // 5/1.
        if (x2 == 0)
            x2 = 1;
        e.type = 2;
        e.x1 = x1;
        e.x2 = x2;
    } else if (std::strchr(text, '.') != nullptr) {
        float cents = 0.0f;
        // The comparison is written in the negative so that NaN is refused along with zero and
        // negative cents.
        if (!readFloat(text, cents) || !(cents >= 1e-6f))
            return 1;
        // Beyond about 153600 cents the ratio no longer fits a float.
        if (!std::isfinite(std::pow(2.0f, cents / 1200.0f)))
            return 1;
        setCents(e, cents);
        return -1;
    } else {
        // Text that starts with no integer gives -1 and is raised to 1 below, so it becomes the
        // degree 1/1 and is not reported as an error.
        int x1 = -1;
        if (readInt(text, x1) == nullptr)
            x1 = -1;
        e.type = 2;
        e.x1 = x1;
        e.x2 = 1;
    }

    if (e.x1 <= 0)
        e.x1 = 1;
    // By now both terms are at least 1, so the logarithm is defined. 3000000/2000000 exceeds the
    // limit and is kept as about 701.955 cents instead.
    if (e.x1 > kMaxRatioTerm || e.x2 > kMaxRatioTerm) {
        setCents(e, static_cast<float>(1200.0 * std::log2(static_cast<double>(e.x1) / e.x2)));
        return -1;
    }
    e.tuning = static_cast<float>(static_cast<double>(e.x1) / e.x2);
    return -1;
}

int Microtonal::parsetunings(const char* text)
{
    const std::vector<std::string> lines = splitLines(text);
    if (lines.empty())
        return -2;
    int count = 0;
    for (const std::string& line : lines) {
        if (count >= kMaxOctaveSize)
            break;
        // The index returned counts the non-empty lines from 0. Entries already parsed remain in
        // tmpoctave, and octave and octave_size keep their values.
        if (parsetuningline(count, line.c_str()) != -1)
            return count;
        ++count;
    }
    octave_size = static_cast<unsigned char>(count);
    for (int i = 0; i < count; ++i)
        octave[i] = tmpoctave[i];
    return -1;
}

void Microtonal::parsekeymap(const char* text)
{
    // Positions beyond the last line of the text stay unmapped. Unlike the scale parser this one
    // has no failure: it writes the map directly.
    for (int i = 0; i < kMaxMapSize; ++i)
        mapping[i] = -1;
    const std::vector<std::string> lines = splitLines(text);
    int count = 0;
    for (const std::string& line : lines) {
        if (count >= kMaxMapSize)
            break;
        int degree = -1;
        if (readInt(line.c_str(), degree) == nullptr || degree < -1)
            degree = -1;
        mapping[count++] = static_cast<short>(degree > 127 ? 127 : degree);
    }
    // Empty or null text leaves one unmapped position, because map_size has to stay at least 1.
    map_size = static_cast<unsigned char>(count < 1 ? 1 : count);
}

void Microtonal::formattuning(int n, char* buffer, int size) const
{
    if (buffer == nullptr || size <= 0)
        return;
    // Set first, so that a degree outside the scale gives an empty string.
    buffer[0] = '\0';
    if (n < 0 || n >= octave_size || n >= kMaxOctaveSize)
        return;
    const OctaveEntry& e = octave[n];
    // Zero padding keeps the fraction right: 100 and 5 print as "100.000005", not "100.5". The dot
    // or slash is also what parsetuningline uses to tell the two forms apart.
    if (e.type == 1)
        std::snprintf(buffer, static_cast<size_t>(size), "%d.%06d", e.x1, e.x2);
    else
        std::snprintf(buffer, static_cast<size_t>(size), "%d/%d", e.x1, e.x2);
}

int Microtonal::loadscalafile(const char* filename)
{
    ScalaReader reader(filename);
    if (!reader.isOpen())
        return 2;

    std::string line;
    if (!reader.next(line))
        return 2;
    // The first line that is not a comment is the description, cut at the first control character,
    // such as a tab.
    std::string description;
    for (char c : line) {
        if (static_cast<unsigned char>(c) < 32)
            break;
        description.push_back(c);
    }

    if (!reader.next(line))
        return 2;
    int count = 0;
    // An unreadable count is taken as 128, so the import then succeeds only if 128 degree lines
    // follow.
    if (readInt(line.c_str(), count) == nullptr)
        count = 128;
    // At least one degree: the last one is the period that every frequency
    // is built on.
    if (count < 1 || count > kMaxOctaveSize)
        return 2;

    for (int i = 0; i < count; ++i) {
        if (!reader.next(line))
            return 2;
        if (parsetuningline(i, line.c_str()) != -1)
            return 2;
    }

    // Reached only when all degrees have parsed. Name and comment both receive the description,
    // cut to at most 119 bytes.
    copyUtf8(name, kNameLength, description);
    copyUtf8(comment, kNameLength, description);
    for (int i = 0; i < count; ++i)
        octave[i] = tmpoctave[i];
    octave_size = static_cast<unsigned char>(count);
    return 0;
}

int Microtonal::loadkeymapfile(const char* filename)
{
    ScalaReader reader(filename);
    if (!reader.isOpen())
        return 2;

    std::string line;
    // Map size, first key, last key, middle note, reference key.
    int values[5];
    for (int k = 0; k < 5; ++k) {
        if (!reader.next(line) || readInt(line.c_str(), values[k]) == nullptr)
            return 2;
        // Values out of range are clamped, not refused: a last key of 200 becomes 127, a map size
        // of 200 becomes 128. A line with no number fails the import.
        const int max = (k == 0) ? kMaxMapSize : 127;
        values[k] = values[k] < 0 ? 0 : (values[k] > max ? max : values[k]);
    }

    float freq = 0.0f;
    // "nan" and "inf" read as numbers, and NaN would pass through the clamp below because its
    // comparisons are false.
    if (!reader.next(line) || !readFloat(line.c_str(), freq) || !std::isfinite(freq))
        return 2;
    freq = freq < 1.0f ? 1.0f : (freq > 10000.0f ? 10000.0f : freq);

    // The formal octave degree: the period comes from the scale itself.
    if (!reader.next(line))
        return 2;

    // Built in a local copy so that a file ending early leaves the live map as it was. Positions
    // past the new size keep their old degrees, but map_size hides them.
    short newmapping[kMaxMapSize];
    std::memcpy(newmapping, mapping, sizeof newmapping);
    const int size = values[0];
    for (int i = 0; i < size; ++i) {
        if (!reader.next(line))
            return 2;
        int degree = -1;
        if (readInt(line.c_str(), degree) == nullptr || degree < -1)
            degree = -1; // "x": the key is not mapped
        newmapping[i] = static_cast<short>(degree > 127 ? 127 : degree);
    }

    // From here on nothing can fail, so the values read above take effect together.
    first_key = static_cast<unsigned char>(values[1]);
    last_key = static_cast<unsigned char>(values[2]);
    middle_note = static_cast<unsigned char>(values[3]);
    a_note = static_cast<unsigned char>(values[4]);
    a_freq = freq;
    std::memcpy(mapping, newmapping, sizeof newmapping);
    if (size == 0) {
        // A map size of 0 asks for the linear mapping.
        mapping_enabled = 0;
        // Has to follow the copy of the map, which would overwrite it. The size becomes 1, not 0,
        // to keep the map non-empty; notefrequency ignores the map and the key range while mapping
        // is off.
        mapping[0] = 0;
        map_size = 1;
    } else {
        mapping_enabled = 1;
        map_size = static_cast<unsigned char>(size);
    }
    return 0;
}

void Microtonal::writexml(XMLwrapper* xml) const
{
    xml->putstring("name", name);
    xml->putstring("comment", comment);

    xml->putbool("invert_up_down", invert_up_down);
    xml->putint("invert_up_down_center", invert_up_down_center);

    xml->putbool("enabled", enabled);
    xml->putint("global_fine_detune", global_fine_detune);

    xml->putint("a_note", a_note);
    xml->putreal("a_freq", a_freq);

    // With microtonal mode off, a minimal document ends here. readxml accepts a document without
    // the SCALE branch and keeps the current scale.
    if (!enabled && xml->minimal)
        return;

    xml->openbranch("SCALE");
    xml->putint("scale_shift", scale_shift);
    xml->putint("first_key", first_key);
    xml->putint("last_key", last_key);
    xml->putint("middle_note", middle_note);

    xml->openbranch("OCTAVE");
    xml->putint("octave_size", octave_size);
    for (int i = 0; i < octave_size && i < kMaxOctaveSize; ++i) {
        xml->openbranchid("DEGREE", i);
        // "cents" holds the ratio, whatever the entry's form.
        xml->putreal("cents", octave[i].tuning);
        // The terms are written for ratio entries only; readxml recognises a cents entry by the
        // missing denominator.
        if (octave[i].type == 2) {
            xml->putint("numerator", octave[i].x1);
            xml->putint("denominator", octave[i].x2);
        }
        xml->closebranch();
    }
    xml->closebranch();

    xml->openbranch("KEYBOARD_MAPPING");
    xml->putint("map_size", map_size);
    xml->putint("mapping_enabled", mapping_enabled);
    for (int i = 0; i < map_size && i < kMaxMapSize; ++i) {
        xml->openbranchid("KEYMAP", i);
        xml->putint("degree", mapping[i]);
        xml->closebranch();
    }
    xml->closebranch();

    xml->closebranch();
}

void Microtonal::readxml(XMLwrapper* xml)
{
    // Each read passes the current value as the fallback, so settings absent from the document
    // stay as they are. To start clean, call setdefaults first.
    xml->getstring("name", name, kNameLength);
    xml->getstring("comment", comment, kNameLength);

    invert_up_down = xml->getbool("invert_up_down", invert_up_down) ? 1 : 0;
    invert_up_down_center = xml->getint127("invert_up_down_center", invert_up_down_center);

    enabled = xml->getbool("enabled", enabled) ? 1 : 0;
    global_fine_detune = xml->getint127("global_fine_detune", global_fine_detune);

    a_note = xml->getint127("a_note", a_note);
    a_freq = xml->getrealrange("a_freq", a_freq, 1.0f, 10000.0f);

    if (!xml->enter("SCALE"))
        return;
    scale_shift = xml->getint127("scale_shift", scale_shift);
    first_key = xml->getint127("first_key", first_key);
    last_key = xml->getint127("last_key", last_key);
    middle_note = xml->getint127("middle_note", middle_note);

    if (xml->enter("OCTAVE")) {
        // At least one degree (the period), at most the table.
        octave_size = static_cast<unsigned char>(xml->getint("octave_size", octave_size, 1, kMaxOctaveSize));
        for (int i = 0; i < octave_size; ++i) {
            if (!xml->enterid("DEGREE", i))
                continue;
            OctaveEntry& e = octave[i];
            const float tuning = xml->getreal("cents", e.tuning);
            // A ratio that is not positive is no pitch at all: the degree
            // keeps what it had.
            if (!(tuning > 0.0f) || !std::isfinite(tuning)) {
                // The branch has to be left before moving on, or the next degree would be looked
                // up inside this one.
                xml->leave();
                continue;
            }
            e.tuning = tuning;
            e.x1 = xml->getint("numerator", e.x1, 0, kMaxRatioTerm);
            // The fallback is 0 and not the old denominator: a degree that was a ratio before
            // would otherwise stay one when the document holds cents.
            e.x2 = xml->getint("denominator", 0, 0, kMaxRatioTerm);
            if (e.x2 != 0) {
                e.type = 2;
            } else {
                // Rebuilds the display form from the ratio: 1.5 gives 701 and 955000. tuning keeps
                // the value that was read and is not recomputed from the rounded parts.
                const double cents = 1200.0 * std::log2(static_cast<double>(e.tuning));
                e.type = 1;
                e.x1 = static_cast<int>(std::floor(cents));
                e.x2 = static_cast<int>(std::floor(std::fmod(cents, 1.0) * 1e6));
            }
            xml->leave();
        }
        xml->leave();
    }

    if (xml->enter("KEYBOARD_MAPPING")) {
        map_size = static_cast<unsigned char>(xml->getint("map_size", map_size, 1, kMaxMapSize));
        mapping_enabled = xml->getint127("mapping_enabled", mapping_enabled);
        // Positions missing from the document keep their current degree, since the map is not
        // cleared beforehand.
        for (int i = 0; i < map_size; ++i) {
            if (!xml->enterid("KEYMAP", i))
                continue;
            mapping[i] = static_cast<short>(xml->getint("degree", mapping[i], -1, 127));
            xml->leave();
        }
        xml->leave();
    }
    xml->leave();
}

int Microtonal::savefile(const char* filename) const
{
    XMLwrapper xml;
    xml.openbranch("MICROTONAL");
    // writexml leaves the branch to its caller, which opens "MICROTONAL" here; loadfile enters the
    // same one.
    writexml(&xml);
    xml.closebranch();
    return xml.savefile(filename);
}

int Microtonal::loadfile(const char* filename)
{
    XMLwrapper xml;
    if (xml.loadfile(filename) < 0)
        return -1;
    if (!xml.enter("MICROTONAL"))
        return -10;
    // Reads over the present settings without resetting them. Both failures return before this
    // point and change nothing.
    readxml(&xml);
    xml.leave();
    return 0;
}
