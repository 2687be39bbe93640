#pragma once
// Whole-file reads and writes with every step checked, for the converter's
// own files. Stateless; callable from any thread.

#include <string>
#include <sys/types.h>

namespace mrvconv {

class FileIO {
  public:
    // Reads a regular file as bytes, up to 64 MiB; gives its permission bits
    // in mode when asked.
    static bool readFile(const std::string& path, std::string& data, mode_t* mode, std::string& error);
    // Creates or truncates the file (mode 0600 when new) and writes data,
    // checking every write, the flush to disk and the close.
    static bool writeFile(const std::string& path, const std::string& data, std::string& error);
    // Writes data to a new file beside path, then renames it over path, so a
    // failed save leaves the old file as it was.
    static bool replaceFile(const std::string& path, const std::string& data, std::string& error);
    static bool syncFile(const std::string& path);
};

} // namespace mrvconv
