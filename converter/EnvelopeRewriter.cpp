/*
 * Walks through the text from one opening tag to the next, copying what lies between blocks and
 * putting each block through an Envelope: load, set the old minimum, update, print. A block that
 * fails to load is copied as it stands and the walk goes on, while a missing closing tag or a
 * failed conversion abandons the whole text. Problems noted before such a stop are still returned.
 */
#include "converter/EnvelopeRewriter.h"

#include "converter/Envelope.h"
#include "converter/Math.h"

#include <algorithm>
#include <cctype>

namespace mrvconv {

namespace {

constexpr std::string_view kOpenTag = "<AMPLITUDE_ENVELOPE>";
constexpr std::string_view kCloseTag = "</AMPLITUDE_ENVELOPE>";

// Returns an index into the whole text, not one relative to from; from must not exceed the text's
// length.
std::size_t findNoCase(const std::string& text, std::string_view what, std::size_t from)
{
    auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), what.begin(),
                          what.end(), [&](char a, char b) { return lower(a) == lower(b); });
    return it == text.end() ? std::string::npos : static_cast<std::size_t>(it - text.begin());
}

// Counts the line feeds before position, so CR LF counts once and the first line is 1.
std::string lineOf(const std::string& text, std::size_t position)
{
    const auto lines = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(position), '\n');
    return "line " + std::to_string(lines + 1);
}

} // namespace

EnvelopeRewriter::Result EnvelopeRewriter::UpdateFileEnvelopes(const std::string& text, double oldMinDB,
                                                               double newMinDB)
{
    Result result;
    std::string converted;
    // Reserves an eighth more than the input, since a converted number can have more digits than
    // the old one.
    converted.reserve(text.size() + text.size() / 8);
    std::size_t copied = 0; // input bytes already moved to converted
    std::size_t start = 0;
    for (;;) {
        const std::size_t open = findNoCase(text, kOpenTag, start);
        if (open == std::string::npos)
            break;
        const std::size_t close = text.find(kCloseTag, open);
        if (close == std::string::npos) {
            result.ok = false;
            result.problems.push_back(lineOf(text, open) +
                                      ": the envelope block has no closing </AMPLITUDE_ENVELOPE>; "
                                      "the file is left as it was");
            result.text = text;
            result.count = 0;
            return result;
        }
        const std::size_t end = close + kCloseTag.size();
        const std::string_view block(text.data() + open, end - open);
        // Moves the untouched text before the block, then steps past the block at once. Each path
        // below must therefore append the block in some form or give up the result.
        converted.append(text, copied, open - copied);
        copied = end;
        start = end;

        Envelope envelope;
        if (!envelope.LoadEnvelope(block)) {
            result.problems.push_back(lineOf(text, open) + ": " + envelope.loadError() +
                                      "; the block is left as it was");
            converted.append(block);
            continue;
        }
        // The block's text does not state its minimum, so it has to be set before the update.
        envelope.minDB = oldMinDB;
        try {
            const int clamped = envelope.UpdateEnvelope(newMinDB);
            if (clamped > 0)
                result.problems.push_back(lineOf(text, open) + ": " + std::to_string(clamped) +
                                          " level(s) below the new minimum of " +
                                          Math::formatNumber(newMinDB) + " dB were set to 0");
        } catch (const ConversionError& error) {
            result.ok = false;
            result.problems.push_back(lineOf(text, open) + ": " + error.what() +
                                      "; the file is left as it was");
            // Blocks already converted are thrown away with the local string, so a file is never
            // half converted.
            result.text = text;
            result.count = 0;
            return result;
        }
        converted += envelope.GetText();
        ++result.count;
    }
    // Adds the text after the last block, or the entire input when there was none.
    converted.append(text, copied, std::string::npos);
    result.text = std::move(converted);
    return result;
}

} // namespace mrvconv
