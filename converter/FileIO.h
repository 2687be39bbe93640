#pragma once
// Whole-file reads and writes with every step checked, for the converter's
// own files. Stateless; callable from any thread.

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace mrvconv {

class FileIO {
  public:
    // Reads a regular file as bytes, up to 64 MiB; gives what fstat tells of
    // it (mode, owner, links) in info when asked.
    static bool readFile(const std::string& path, std::string& data, struct stat* info, std::string& error);
    // Makes data the file's own content, so that the file (and every hard
    // link to it) stays the one file; only when it is still the file
    // `expected` describes. Until data is complete on disk the old content
    // stays in front, followed only by bytes the readers pass over (zero
    // bytes, then part of data), so that a kill at any point leaves a file
    // that reads as before. `touched` tells whether the file's content may
    // have changed before a failure.
    static bool rewriteInPlace(const std::string& path, const std::string& data, const struct stat& expected,
                               std::string& error, bool* touched);
    // Creates or truncates the file (mode 0600 when new) and writes data,
    // checking every write, the flush to disk and the close.
    static bool writeFile(const std::string& path, const std::string& data, std::string& error);
    // Writes data to a new file beside path, then renames it over path, so a
    // failed save leaves the old file as it was.
    static bool replaceFile(const std::string& path, const std::string& data, std::string& error);
    static bool syncFile(const std::string& path);
};

} // namespace mrvconv
