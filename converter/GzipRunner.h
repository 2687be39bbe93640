#pragma once
// Starts the external compressor program and waits for its exit code. The
// program is started directly with an argument vector (never through a
// shell), standard input from /dev/null, the converter's own working folder
// and environment less the GZIP variable, and a limit on the size of every
// file it writes (the output limit, and the free space where it writes), so
// that a file that unpacks without end cannot fill the disk: past the limit
// its writes fail and so does the program. The presenter owns one per run;
// it blocks the converter window's thread while the program runs, as each
// run is short.

#include <cstddef>
#include <string>
#include <vector>

namespace mrvconv {

class GzipRunner {
  public:
    // The value RunAndWait gives when the program could not be started.
    static constexpr int kNotStarted = -1;

    // Room for the largest document the converter reads, and one byte to
    // tell that it was passed.
    static constexpr std::size_t kDefaultOutputLimit = (64u << 20) + 1;

    explicit GzipRunner(std::string program, std::size_t outputLimit = kDefaultOutputLimit)
        : program_(std::move(program)), outputLimit_(outputLimit)
    {
    }

    // The "gzip" beside the converter's own executable, else the first one on
    // the search path; empty when there is none.
    static std::string locate(const std::string& ownFolder, const char* searchPath);
    // The folder of the running executable; empty when it cannot be told.
    static std::string ownFolder();

    // Exit code of the program run with these arguments (without the program
    // name); 128 + the signal number when a signal ended it; kNotStarted when
    // it could not be started. When the folder it writes into is given, no
    // file it writes may pass the free space of that folder's file system
    // either.
    int RunAndWait(const std::vector<std::string>& arguments,
                   const std::string& outputFolder = std::string()) const;

    const std::string& program() const { return program_; }

  private:
    std::string program_;
    std::size_t outputLimit_;
};

} // namespace mrvconv
