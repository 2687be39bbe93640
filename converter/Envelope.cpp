/*
 * Parses one amplitude envelope block tag by tag, rescales its levels and release time to a new
 * minimum level, and prints it back in the same element order. LoadEnvelope pulls tags through a
 * TagReader, whose next() parses them with ParseLine, and stops at the first error. The caller
 * then sets minDB, which the text does not carry, before UpdateEnvelope; GetText prints whatever
 * the fields hold at that moment. A ConversionError becomes a message in LoadEnvelope but is
 * passed on by UpdateEnvelope.
 */
#include "converter/Envelope.h"

#include "converter/EnvMag.h"
#include "converter/EnvTime.h"
#include "converter/Math.h"

#include <algorithm>
#include <cctype>

namespace mrvconv {

namespace {

constexpr std::string_view kOpenTag = "<AMPLITUDE_ENVELOPE>";
// Kept without brackets because PopLine returns only the text between "<" and ">".
constexpr std::string_view kCloseTagName = "/AMPLITUDE_ENVELOPE";
constexpr const char* kNotABlockMessage =
    "Error while parsing XML. Envelope section does not begin with <AMPLITUDE_ENVELOPE>";
constexpr const char* kNoEndMessage = "XML parsing error! Block doesn't end with </AMPLITUDE_ENVELOPE>.";
constexpr const char* kParseErrorMessage = "XML parsing error";
constexpr const char* kPopLineMessage = "Error parsing XML: Sub=PopLine; pos(>) < pos(<)";

// ParseLine's verdict on a tag; next() turns kUnusable into a parse error.
enum TagKind { kUnusable = 0, kPointClose = 1, kBoolean = 2, kNumber = 3 };

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    // The casts keep bytes above 127 from reaching tolower as negative values, which would be
    // undefined.
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    // substr stops at the end of the text, so a shorter text simply compares unequal.
    return text.substr(0, prefix.size()) == prefix;
}

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

std::string BoolToText(bool value)
{
    return value ? "yes" : "no";
}

bool TextToBool(std::string_view text)
{
    // Exact and case-sensitive: "Yes" or "1" reads as false.
    return text == "yes";
}

// Splits a tag (the text between "<" and ">") into name and value. The kind
// tests run in this order and are case-sensitive; either attribute order of
// a parameter element reads the same.
int ParseLine(std::string_view tag, std::string& name, std::string& value)
{
    name.clear();
    value.clear();
    // This is the one closing tag that counts as usable here; name and value stay empty for it.
    if (startsWith(tag, "/POINT"))
        return kPointClose;
    if (startsWith(tag, "/"))
        return kUnusable;
    // Two quoted attributes need four quote marks; later ones are ignored. In par name="dt"
    // value="33"/ the pairs starting at 0 and 2 give dt and 33.
    std::size_t quotes[4];
    int found = 0;
    for (std::size_t i = 0; i < tag.size() && found < 4; ++i)
        if (tag[i] == '"')
            quotes[found++] = i;
    // Returns the text between quote number first and the next one, or an empty string when either
    // is missing, which the length tests below then reject.
    auto quoted = [&](int first) {
        if (found < first + 2)
            return std::string();
        return std::string(tag.substr(quotes[first] + 1, quotes[first + 1] - quotes[first] - 1));
    };
    int kind = kUnusable;
    if (contains(tag, "par_bool name=\"")) {
        kind = kBoolean;
        name = quoted(0);
        value = quoted(2);
    } else if (contains(tag, "par name=\"")) {
        kind = kNumber;
        name = quoted(0);
        value = quoted(2);
    } else if (contains(tag, "par_bool value=\"")) {
        // Reversed attributes: in value="yes" name="free_mode" the second pair holds the name and
        // the first the value.
        kind = kBoolean;
        name = quoted(2);
        value = quoted(0);
    } else if (contains(tag, "par value=\"")) {
        kind = kNumber;
        name = quoted(2);
        value = quoted(0);
    } else if (contains(tag, "POINT id=\"")) {
        // A point tag has no name attribute of its own, so it is given the name id and
        // LoadEnvelope can test it like a numeric element.
        kind = kNumber;
        name = "id";
        value = quoted(0);
    } else {
        return kUnusable;
    }
    // One-character names and one-character booleans are refused, while a number may be a single
    // digit such as 0.
    if (name.size() <= 1)
        return kUnusable;
    if (kind == kBoolean ? value.size() <= 1 : value.empty())
        return kUnusable;
    return kind;
}

// Reads tags one at a time from the block text. Any failure leaves its reason
// in error and makes every further call fail.
class TagReader {
  public:
    // Holds only views, so the text must outlive the reader.
    explicit TagReader(std::string_view text) : rest_(text) {}

    // Cuts the next tag off the text; the text between tags is skipped.
    bool PopLine(std::string_view& tag)
    {
        // Both searches start at the same place, so a stray ">" ahead of the next "<" is reported
        // as an error rather than skipped as text.
        const std::size_t open = rest_.find('<');
        const std::size_t close = rest_.find('>');
        if (open == std::string_view::npos)
            return fail(std::string(kParseErrorMessage) + " (the block ends too early)");
        if (close == std::string_view::npos || close < open)
            return fail(kPopLineMessage);
        tag = rest_.substr(open + 1, close - open - 1);
        before_ = rest_;
        rest_ = rest_.substr(close + 1);
        return true;
    }

    // Pops a tag and parses it; an unusable tag is a parse error.
    bool next(int& kind, std::string& name, std::string& value)
    {
        std::string_view tag;
        if (!PopLine(tag))
            return false;
        // Kept for the message in failAt; a direct PopLine does not update it.
        lastTag_ = tag;
        kind = ParseLine(tag, name, value);
        if (kind == kUnusable)
            return failAt("");
        return true;
    }

    // Undoes the latest PopLine only, since before_ holds a single earlier position. LoadEnvelope
    // uses it to peek at a tag and then read it again through next().
    void pushBack() { rest_ = before_; }

    bool fail(std::string message)
    {
        // The first reason is kept, so a later failure cannot hide it. The false result lets a
        // caller return the call directly.
        if (error.empty())
            error = std::move(message);
        return false;
    }

    // Puts the outer quotes around expected itself, so passing dt" or "val prints "dt" or "val".
    // An empty text leaves only the tag that was found.
    bool failAt(const std::string& expected)
    {
        std::string message = kParseErrorMessage;
        message += " (";
        if (!expected.empty())
            message += "expected \"" + expected + "\", ";
        message += "found <" + std::string(lastTag_) + ">)";
        return fail(message);
    }

    std::string_view lastTag() const { return lastTag_; }

    std::string error;

  private:
    std::string_view rest_;
    std::string_view before_;
    std::string_view lastTag_;
};

} // namespace

// Takes one tag per entry of kElements, then the points, then the closing tag; text after that is
// not looked at. Fields are stored as they are read, so a false result can leave new and old
// values mixed.
bool Envelope::LoadEnvelope(std::string_view sString)
{
    loadError_.clear();
    // The opening tag may be in any letter case and is cut off by its length; the closing tag must
    // match exactly.
    if (!startsWithNoCase(sString, kOpenTag)) {
        loadError_ = kNotABlockMessage;
        return false;
    }
    TagReader reader(sString.substr(kOpenTag.size()));
    int kind = 0;
    std::string name;
    std::string value;
    // Captures value by reference, so each call converts the text of the latest tag.
    auto number = [&] { return Math::numberOf(value); };

    enum class Store {
        Free,
        Points,
        Sustain,
        Stretch,
        Forced,
        Linear,
        Adt,
        Ddt,
        Rdt,
        Aval,
        Dval,
        Sval,
        Rval
    };
    struct Element {
        const char* key;
        Store store;
        bool nameRequired; // another name is a parse error rather than ignored
    };
    // The order matters as well as the names, because each entry consumes one tag. Another tag in
    // the place of env_stretch is skipped and leaves EnvStretch as it was, while one in the place
    // of A_val ends the load.
    static constexpr Element kElements[] = {
        {"free_mode", Store::Free, false},
        {"env_points", Store::Points, false},
        {"env_sustain", Store::Sustain, false},
        {"env_stretch", Store::Stretch, false},
        {"forced_release", Store::Forced, false},
        {"linear_envelope", Store::Linear, false},
        {"A_dt", Store::Adt, false},
        {"D_dt", Store::Ddt, false},
        {"R_dt", Store::Rdt, false},
        {"A_val", Store::Aval, true},
        {"D_val", Store::Dval, true},
        {"S_val", Store::Sval, false},
        {"R_val", Store::Rval, true},
    };

    try {
        for (const Element& element : kElements) {
            if (!reader.next(kind, name, value)) {
                loadError_ = reader.error;
                return false;
            }
            if (name != element.key) {
                if (element.nameRequired) {
                    reader.failAt(element.key);
                    loadError_ = reader.error;
                    return false;
                }
                continue;
            }
            switch (element.store) {
            case Store::Free:
                FreeMode = TextToBool(value);
                break;
            case Store::Points:
                nPoints = Math::toInt(number());
                break;
            case Store::Sustain:
                SustainIndex = Math::toInt(number());
                break;
            case Store::Stretch:
                EnvStretch = Math::toInt(number());
                break;
            case Store::Forced:
                ForcedRelease = TextToBool(value);
                break;
            case Store::Linear:
                IsLinear = TextToBool(value);
                break;
            case Store::Adt:
                Adt_midi = Math::toByte(number());
                break;
            case Store::Ddt:
                Ddt_midi = Math::toByte(number());
                break;
            case Store::Rdt:
                Rdt_midi = Math::toByte(number());
                break;
            case Store::Sval:
                Sval_midi = Math::toByte(number());
                break;
            // Only the presence of these three is checked; their values are dropped, and GetText
            // writes 64 for each.
            case Store::Aval:
            case Store::Dval:
            case Store::Rval:
                break;
            }
        }

        std::string_view tag;
        // Without free mode the closing tag may come at once, whatever env_points says, because
        // GetText then writes no points. If a point follows instead, it is put back and read by
        // the loop below as in free mode.
        if (!FreeMode) {
            if (!reader.PopLine(tag)) {
                loadError_ = reader.error;
                return false;
            }
            if (tag == kCloseTagName)
                return true;
            if (!startsWith(tag, "POINT id=")) {
                loadError_ = kNoEndMessage;
                return false;
            }
            reader.pushBack();
        }

        // A zero or negative count skips the loop, and the closing tag must then come next.
        for (std::int32_t i = 0; i < nPoints; ++i) {
            // Tested before i is used as an index: ids 0 to 50 fit, and a 52nd point ends the load
            // instead of writing past the array.
            if (i >= kPointCount) {
                loadError_ = std::string(kParseErrorMessage) + " (point " + std::to_string(i) +
                             " lies beyond the last point id " + std::to_string(kPointCount - 1) + ")";
                return false;
            }
            if (!reader.next(kind, name, value)) {
                loadError_ = reader.error;
                return false;
            }
            // Ids must count up from 0 without gaps, because points are stored under i.
            if (kind != kNumber || name != "id" || number() != i) {
                reader.failAt("POINT id=\"" + std::to_string(i) + "\"");
                loadError_ = reader.error;
                return false;
            }
            // The first element may be dt or val: point 0 of the built-in sample has val alone,
            // the later ones have dt and then val.
            if (!reader.next(kind, name, value)) {
                loadError_ = reader.error;
                return false;
            }
            if (name == "dt") {
                points[i].dt = Math::toByte(number());
            } else if (name == "val") {
                points[i].val = Math::toByte(number());
            } else {
                reader.failAt("dt\" or \"val");
                loadError_ = reader.error;
                return false;
            }
            if (!reader.next(kind, name, value)) {
                loadError_ = reader.error;
                return false;
            }
            // This tag is either the second value or already the end of the point. With val 0 and
            // /POINT the point is complete here; with dt 33 and val 48 one more tag is read, and
            // it must be /POINT.
            if (kind == kNumber && name == "val")
                points[i].val = Math::toByte(number());
            if (kind != kPointClose) {
                if (!reader.next(kind, name, value)) {
                    loadError_ = reader.error;
                    return false;
                }
                if (kind != kPointClose) {
                    reader.failAt("/POINT");
                    loadError_ = reader.error;
                    return false;
                }
            }
        }

        // After the points only the closing tag may follow.
        if (!reader.PopLine(tag)) {
            loadError_ = reader.error;
            return false;
        }
        if (tag != kCloseTagName) {
            loadError_ = kNoEndMessage;
            return false;
        }
        return true;
    } catch (const ConversionError& error) {
        // name is declared outside the try block so that the message can tell which element held
        // the bad number.
        loadError_ = std::string(kParseErrorMessage) + " (\"" + name + "\": " + error.what() + ")";
        return false;
    }
}

// Works out the new values in locals and assigns the fields at the end, so that a throw halfway
// changes nothing. A linear envelope returns early and keeps its old minDB too.
int Envelope::UpdateEnvelope(double NewMinDB)
{
    if (IsLinear)
        return 0;
    // The negated comparisons refuse NaN as well. minDB starts at 0, so a caller that has not set
    // it gets this error rather than a division by zero below.
    if (!(minDB < 0.0) || !(NewMinDB < 0.0))
        throw ConversionError("minimum levels must lie below 0 dB");
    int clamped = 0;
    // Decodes a byte to dB against the old minimum and encodes that level against the new one. It
    // counts in clamped as a side effect, so call it once per stored level.
    auto level = [&](std::uint8_t midi) {
        EnvMag old;
        old.minDB = minDB;
        old.setMidi(midi);
        bool below = false;
        const std::uint8_t converted = Math::DBToMidiAtLeastZero(old.dB(), NewMinDB, below);
        if (below)
            ++clamped;
        return converted;
    };

    EnvMag sustain;
    sustain.minDB = minDB;
    sustain.setMidi(Sval_midi);
    const double sustainDB = sustain.dB();
    const std::uint8_t newSustain = level(Sval_midi);

    // The release runs from the sustain level down to the minimum: lengthen it
    // in proportion to the longer distance, by at most 1.5 times the ratio of
    // the two minima. Not limited to 127; the plug-in limits it when reading.
    double factor = 1.5 * NewMinDB / minDB;
    // With minDB -40 and NewMinDB -60 the limit is 2.25. A sustain at -10 dB gives 50 / 30, about
    // 1.67, which is used; one at -30 dB gives 30 / 10 = 3 and is cut to 2.25. A sustain at the
    // old minimum would divide by zero, so the limit then applies alone.
    if (sustainDB > minDB)
        factor = std::min(factor, (sustainDB - NewMinDB) / (sustainDB - minDB));
    EnvTime release;
    release.setMidi(Rdt_midi);
    // setMs can throw when the longer time has no byte, which is why Rdt_midi is not touched yet.
    release.setMs(release.ms() * factor);

    // Copying the whole table keeps each dt and the entries beyond nPoints; only val is converted.
    std::array<Point, kPointCount> newPoints = points;
    if (FreeMode) {
        // nPoints is a public field, so it is checked again before it bounds an index.
        if (nPoints > kPointCount)
            throw ConversionError("point " + std::to_string(kPointCount) + " lies outside the point table");
        for (std::int32_t i = 0; i < nPoints; ++i)
            newPoints[i].val = level(points[i].val);
    }

    Sval_midi = newSustain;
    Rdt_midi = release.Midi();
    points = newPoints;
    // The stored levels now refer to the new minimum, and a further call starts from it.
    minDB = NewMinDB;
    return clamped;
}

std::string Envelope::GetText() const
{
    std::string text;
    auto line = [&](const std::string& content) {
        // The break goes before each line except the first, so none follows the last.
        if (!text.empty())
            text += "\r\n";
        text += content;
    };
    auto par = [&](const char* element, const char* key, const std::string& value) {
        line(std::string("<") + element + " name=\"" + key + "\" value=\"" + value + "\"/>");
    };
    auto num = [](long long value) { return std::to_string(value); };

    line(std::string(kOpenTag));
    par("par_bool", "free_mode", BoolToText(FreeMode));
    par("par", "env_points", num(nPoints));
    par("par", "env_sustain", num(SustainIndex));
    par("par", "env_stretch", num(EnvStretch));
    par("par_bool", "forced_release", BoolToText(ForcedRelease));
    par("par_bool", "linear_envelope", BoolToText(IsLinear));
    par("par", "A_dt", num(Adt_midi));
    par("par", "D_dt", num(Ddt_midi));
    par("par", "R_dt", num(Rdt_midi));
    par("par", "A_val", "64");
    par("par", "D_val", "64");
    par("par", "S_val", num(Sval_midi));
    par("par", "R_val", "64");
    if (FreeMode) {
        // Keeps the loop inside the array even when nPoints is larger.
        const std::int32_t count = std::min<std::int32_t>(nPoints, kPointCount);
        for (std::int32_t i = 0; i < count; ++i) {
            line("<POINT id=\"" + num(i) + "\">");
            // Point 0 is written without dt, as in SelfTest; LoadEnvelope accepts a point that has
            // only val.
            if (i > 0)
                par("par", "dt", num(points[i].dt));
            par("par", "val", num(points[i].val));
            line("</POINT>");
        }
    }
    line("<" + std::string(kCloseTagName) + ">");
    return text;
}

std::string Envelope::SelfTest()
{
    // Loading this text and calling GetText gives it back unchanged except for the final CR LF. It
    // exercises both point forms, with and without dt.
    return "<AMPLITUDE_ENVELOPE>\r\n"
           "<par_bool name=\"free_mode\" value=\"yes\"/>\r\n"
           "<par name=\"env_points\" value=\"4\"/>\r\n"
           "<par name=\"env_sustain\" value=\"2\"/>\r\n"
           "<par name=\"env_stretch\" value=\"0\"/>\r\n"
           "<par_bool name=\"forced_release\" value=\"yes\"/>\r\n"
           "<par_bool name=\"linear_envelope\" value=\"no\"/>\r\n"
           "<par name=\"A_dt\" value=\"0\"/>\r\n"
           "<par name=\"D_dt\" value=\"40\"/>\r\n"
           "<par name=\"R_dt\" value=\"67\"/>\r\n"
           "<par name=\"A_val\" value=\"64\"/>\r\n"
           "<par name=\"D_val\" value=\"64\"/>\r\n"
           "<par name=\"S_val\" value=\"127\"/>\r\n"
           "<par name=\"R_val\" value=\"64\"/>\r\n"
           "<POINT id=\"0\">\r\n"
           "<par name=\"val\" value=\"0\"/>\r\n"
           "</POINT>\r\n"
           "<POINT id=\"1\">\r\n"
           "<par name=\"dt\" value=\"33\"/>\r\n"
           "<par name=\"val\" value=\"48\"/>\r\n"
           "</POINT>\r\n"
           "<POINT id=\"2\">\r\n"
           "<par name=\"dt\" value=\"66\"/>\r\n"
           "<par name=\"val\" value=\"127\"/>\r\n"
           "</POINT>\r\n"
           "<POINT id=\"3\">\r\n"
           "<par name=\"dt\" value=\"70\"/>\r\n"
           "<par name=\"val\" value=\"46\"/>\r\n"
           "</POINT>\r\n"
           "</AMPLITUDE_ENVELOPE>\r\n";
}

} // namespace mrvconv
