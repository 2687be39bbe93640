#pragma once
// Converts the envelopes of one instrument file without ever putting the
// original at risk: the file is copied into a work folder beside it,
// decompressed there with the external compressor, converted in memory,
// compressed again and checked by decompressing the result; only then does
// the work copy replace the original by rename, keeping its name, mode,
// owner and group; a file with other hard links gets the verified result
// written into it instead, so that every name still shows one file.
// On any failure the original stays as it was and the work folder is
// removed. Files that do not start with the gzip magic are converted as plain
// text and stay plain. Owned by the presenter for one run, on the converter
// window's thread; each call blocks while the compressor runs.

#include "converter/GzipRunner.h"

#include <string>
#include <vector>

namespace mrvconv {

class FileProcessor {
  public:
    // The suffix the compressor is told to drop and to append.
    static constexpr const char* kExtension = ".mvi";

    enum class Failure { None, Read, Decompress, Convert, Recompress, Write };

    struct Outcome {
        // Envelope blocks rewritten; 0 whenever the original was kept.
        int count = 0;
        // The original was replaced by the converted file.
        bool replaced = false;
        Failure failure = Failure::None;
        // Each begins with the file's path.
        std::vector<std::string> problems;
    };

    explicit FileProcessor(const GzipRunner& gzip) : gzip_(gzip) {}

    Outcome ProcessFile(const std::string& path, double oldMinDB, double newMinDB) const;

    // Removes work folders that a run killed in the middle of a file left
    // behind (as the finder reports them), with everything in them, never
    // following a link; a folder that a running conversion holds stays.
    static void RemoveWorkFolders(const std::vector<std::string>& folders);

  private:
    const GzipRunner& gzip_;
};

} // namespace mrvconv
