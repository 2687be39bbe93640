#pragma once
// Starts the external compressor program and waits for its exit code. The
// program is started directly with an argument vector (never through a
// shell), standard input from /dev/null, the converter's own working folder
// and environment less the GZIP variable. The presenter owns one per run; it blocks the converter
// window's thread while the program runs, as each run is short.

#include <string>
#include <vector>

namespace mrvconv {

class GzipRunner {
  public:
    // The value RunAndWait gives when the program could not be started.
    static constexpr int kNotStarted = -1;

    explicit GzipRunner(std::string program) : program_(std::move(program)) {}

    // The "gzip" beside the converter's own executable, else the first one on
    // the search path; empty when there is none.
    static std::string locate(const std::string& ownFolder, const char* searchPath);
    // The folder of the running executable; empty when it cannot be told.
    static std::string ownFolder();

    // Exit code of the program run with these arguments (without the program
    // name); 128 + the signal number when a signal ended it; kNotStarted when
    // it could not be started.
    int RunAndWait(const std::vector<std::string>& arguments) const;

    const std::string& program() const { return program_; }

  private:
    std::string program_;
};

} // namespace mrvconv
