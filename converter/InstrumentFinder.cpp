/*
 * Walks a folder tree depth first, gathering files, problems and work folders in the object's
 * members. Each step reads one folder's names completely and sorts them, sorts out the entries by
 * type, and descends only then. Since the members are never cleared, further searches on the same
 * object add to the lists, and a file already listed is neither listed nor reported to the
 * progress callback again.
 */
#include "converter/InstrumentFinder.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace mrvconv {

namespace {

// The prefix and the six letters or digits that mkdtemp puts in its place.
bool isWorkFolderName(const std::string& name)
{
    const std::size_t prefix = std::strlen(InstrumentFinder::kWorkFolderPrefix);
    if (name.size() != prefix + 6 || name.rfind(InstrumentFinder::kWorkFolderPrefix, 0) != 0)
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

} // namespace

bool InstrumentFinder::extensionMatches(const std::string& name, const std::string& prefix)
{
    // Only the part after the last dot counts: with the prefix "mv", "A.MVI" matches and
    // "a.mvi.bak" does not. An empty prefix matches every name that has a dot.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    const std::string extension = name.substr(dot + 1);
    if (extension.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(extension[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

bool InstrumentFinder::FindFiles(const std::string& folder, const std::string& extensionPrefix)
{
    std::string root = folder;
    // Trailing slashes go, so "/banks/" and "/banks" build the same paths and known_ recognises
    // them; "/" itself stays.
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return walk(root, extensionPrefix, true);
}

bool InstrumentFinder::walk(const std::string& folder, const std::string& prefix, bool top)
{
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        if (!top)
            problems_.push_back(folder + ": the folder cannot be opened (" + std::strerror(errno) +
                                "); it is skipped");
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    // Closed before the recursion, so open descriptors do not add up with depth.
    closedir(dir);
    std::sort(names.begin(), names.end());

    const std::string base = folder == "/" ? folder : folder + "/";
    std::vector<std::string> subfolders;
    for (const std::string& name : names) {
        const std::string path = base + name;
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            // A name with the prefix but another ending, such as ".mrvconv-ab", is neither entered
            // nor listed for removal.
            if (name.rfind(kWorkFolderPrefix, 0) != 0)
                subfolders.push_back(path);
            else if (isWorkFolderName(name))
                workFolders_.push_back(path);
        } else if (S_ISREG(info.st_mode) && extensionMatches(name, prefix)) {
            // The path is tested first; of several hard links, the first one met is the one
            // listed.
            if (known_.insert(path).second && knownFiles_.insert({info.st_dev, info.st_ino}).second) {
                files_.push_back(path);
                if (progress_)
                    progress_(files_.size());
            }
        }
    }
    for (const std::string& subfolder : subfolders)
        walk(subfolder, prefix, false);
    return true;
}

} // namespace mrvconv
