#pragma once
// Rewrites every "AMPLITUDE_ENVELOPE" block of a decompressed instrument
// text from one minimum level to another, in memory. Text outside the blocks
// keeps its bytes and line ends; a block that cannot be read is left exactly
// as it was and reported. The file processor calls it on the converter
// window's thread, once per file.

#include <string>
#include <vector>

namespace mrvconv {

class EnvelopeRewriter {
  public:
    struct Result {
        // False when the file must not be written at all (a block without its
        // closing tag, a value that does not fit its byte); text is then the
        // input unchanged.
        bool ok = true;
        std::string text;
        // Blocks rewritten.
        int count = 0;
        // Blocks left as they were, levels set to 0, the reason a file failed;
        // each names the line of the block.
        std::vector<std::string> problems;
    };

    static Result UpdateFileEnvelopes(const std::string& text, double oldMinDB, double newMinDB);
};

} // namespace mrvconv
