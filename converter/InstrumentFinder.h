#pragma once
// Finds the instrument files below a banks folder: every regular file whose
// extension begins with the given prefix (any case), the files of a folder
// before its subfolders, at every depth. Names are taken in byte order so a
// run is repeatable. Symbolic links are not followed, so a link cannot lead
// the walk in circles or out of the banks tree, and a file reached under two
// names (hard links) is listed once. Owned by the presenter for
// one run, on the converter window's thread.

#include <functional>
#include <set>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace mrvconv {

class InstrumentFinder {
  public:
    // Called after each file found, with the count so far.
    using Progress = std::function<void(std::size_t found)>;

    // Work folders that the file processor makes beside a file begin with
    // this (and six characters of mkdtemp's); the walk never enters them.
    static constexpr const char* kWorkFolderPrefix = ".mrvconv-";

    explicit InstrumentFinder(Progress progress = {}) : progress_(std::move(progress)) {}

    // Adds the files of folder and its subfolders; false when folder itself
    // cannot be opened. Subfolders that cannot be opened are reported in
    // problems() and skipped.
    bool FindFiles(const std::string& folder, const std::string& extensionPrefix);

    // Full paths, in the order found, each once.
    const std::vector<std::string>& files() const { return files_; }
    const std::vector<std::string>& problems() const { return problems_; }
    // Folders (never links) of the work folders' exact naming met on the way:
    // what a killed run left behind, or what a running one is using.
    const std::vector<std::string>& workFolders() const { return workFolders_; }

    static bool extensionMatches(const std::string& name, const std::string& prefix);

  private:
    bool walk(const std::string& folder, const std::string& prefix, bool top);

    Progress progress_;
    std::vector<std::string> files_;
    std::set<std::string> known_;
    std::set<std::pair<dev_t, ino_t>> knownFiles_;
    std::vector<std::string> problems_;
    std::vector<std::string> workFolders_;
};

} // namespace mrvconv
