/*
 * Keeps the clipboard as document text with its type, and a table of the preset files of one type.
 * A rescan packs the files it finds at the front of the table, and loading, deleting and counting
 * then rely on that packing and on entry numbers starting at 1. The table is a snapshot: saving or
 * deleting a file leaves it as it is until the next rescan, which also renumbers the entries.
 */
#include "engine/parameters/PresetsCatalog.h"

#include "engine/core/Config.h"
#include "engine/core/XMLwrapper.h"
#include "engine/core/globals.h"
#include "platform/MessageBox.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <strings.h>

#include <string>
#include <vector>

// Constructing it touches no configuration; the folders are looked up through synth_config on each
// call, so a changed setting takes effect at the next rescan or save.
PresetsCatalog presets_catalog;

namespace {

constexpr const char* kMessageTitle = "Presets";
constexpr const char* kExtension = ".mvp";
// Longest preset file name accepted: under the 255 bytes Linux file systems
// take, with a margin.
constexpr size_t kMaxFileName = 255 - 32;

// Preset folder i of the configuration, a relative one taken beside the
// library; empty when not set.
std::string presetfolder(int i)
{
    if (!synth_config || i < 0 || i >= Config::kMaxRoots)
        return std::string();
    const char* root = synth_config->presets_root[i];
    if (!root || root[0] == '\0')
        return std::string();
    return synth_config->resolvefolder(root);
}

std::string joinpath(const std::string& folder, const std::string& file)
{
    // Avoids a doubled slash: "/a/" and "x" give "/a/x". Callers rule out an empty folder first,
    // which would otherwise turn into the root directory.
    if (!folder.empty() && folder.back() == '/')
        return folder + file;
    return folder + "/" + file;
}

bool latinletterordigit(char c)
{
    // Plain ASCII ranges, independent of the locale. The bytes of a multi-byte UTF-8 character all
    // fail the test, so a two-byte letter ends up as "__" in cleanname.
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

PresetsCatalog::~PresetsCatalog()
{
    clearclipboard();
    clearpresets();
}

void PresetsCatalog::copytoclipboard(XMLwrapper* xml, const char* type)
{
    std::snprintf(clipboardtype, sizeof(clipboardtype), "%s", type ? type : "");
    clipboarddata = xml->savestring();
    // An empty text counts as no clipboard, which is how Presets::copy learns that nothing was
    // stored.
    hasclipboard = !clipboarddata.empty();
}

bool PresetsCatalog::pastefromclipboard(XMLwrapper* xml)
{
    if (!hasclipboard)
        return false;
    return xml->loadstring(clipboarddata.c_str());
}

bool PresetsCatalog::clipboardtypematches(const char* type) const
{
    if (!type)
        return false;
    if (std::strstr(type, "Plfo") && std::strstr(clipboardtype, "Plfo"))
        return true;
    return std::strcmp(type, clipboardtype) == 0;
}

void PresetsCatalog::clearclipboard()
{
    clipboarddata.clear();
    clipboardtype[0] = '\0';
    hasclipboard = false;
}

void PresetsCatalog::clearpresets()
{
    for (PresetEntry& entry : entries) {
        entry.file.clear();
        entry.name.clear();
    }
}

int PresetsCatalog::rescan(const char* type)
{
    // Without this, a shorter result would leave old entries behind the new ones, and count()
    // would include them.
    clearpresets();
    // For type "Pfilter" this is ".Pfilter.mvp", so "Warm.Pfilter.mvp" is listed as "Warm". The
    // dots on both sides keep "Padsyth" from matching files of the element type "Padsythn".
    const std::string pattern = std::string(".") + (type ? type : "") + kExtension;
    int found = 0;
    // The defaults name the folder beside the library twice (by its path and
    // as the relative "presets"), and a user may add it again through a
    // link: each folder is read once, known by its canonical path.
    std::vector<std::string> scanned;
    for (int i = 0; i < kFolders && found < kMaxEntries; ++i) {
        const std::string folder = presetfolder(i);
        if (folder.empty())
            continue;
        // Null when the path cannot be resolved; the plain folder name then stands in for it. The
        // buffer is allocated by realpath and must be freed here, and freeing null does nothing.
        char* canonical = realpath(folder.c_str(), nullptr);
        const std::string known = canonical != nullptr ? canonical : folder;
        std::free(canonical);
        if (std::find(scanned.begin(), scanned.end(), known) != scanned.end())
            continue;
        scanned.push_back(known);
        DIR* dir = opendir(folder.c_str());
        if (!dir)
            continue;
        while (found < kMaxEntries) {
            const dirent* item = readdir(dir);
            if (!item)
                break;
            const std::string filename = item->d_name;
            const size_t at = filename.find(pattern);
            if (at == std::string::npos)
                continue;
            const std::string path = joinpath(folder, filename);
            if (path.size() > kMaxText)
                continue;
            entries[found].file = path;
            entries[found].name = filename.substr(0, at);
            ++found;
        }
        closedir(dir);
    }
    // Entry numbers follow this order. Being stable, the sort keeps names that differ only in case
    // in the order they were found, so those of a lower folder number come first.
    std::stable_sort(entries.begin(), entries.begin() + found,
                     [](const PresetEntry& a, const PresetEntry& b) {
                         return strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
                     });
    return found;
}

std::string PresetsCatalog::cleanname(const char* name, const char* type)
{
    std::string cleaned = name ? name : "";
    if (cleaned.size() > kMaxText)
        cleaned.resize(kMaxText);
    bool onlyblanks = true;
    for (char& c : cleaned) {
        // Dots and slashes are replaced too: "../a" becomes "___a", which stays inside the folder.
        // With no dot left in the name, the first dot of the file name is the one before the type,
        // where rescan cuts.
        if (!latinletterordigit(c) && c != '-' && c != ' ')
            c = '_';
        if (c != ' ')
            onlyblanks = false;
    }
    if (onlyblanks)
        return std::string();
    // Counts name, dot, type and extension against the limit of 255 - 32 = 223. For "Pfilter" the
    // additions take 1 + 7 + 4 = 12, so a name of 211 characters passes and one of 212 is refused,
    // not shortened.
    const size_t length = cleaned.size() + 1 + std::strlen(type ? type : "") + std::strlen(kExtension);
    if (length > kMaxFileName)
        return std::string();
    return cleaned;
}

bool PresetsCatalog::savepreset(XMLwrapper* xml, const char* type, const char* name)
{
    const std::string folder = presetfolder(0);
    if (folder.empty()) {
        mrv::showMessageBox(kMessageTitle,
                            "The preset was not saved: no preset folder is set. Choose one in the settings.");
        return false;
    }
    const std::string cleaned = cleanname(name, type);
    if (cleaned.empty()) {
        mrv::showMessageBox(kMessageTitle, "The preset was not saved: its name is empty or too long.");
        return false;
    }
    const std::string path = joinpath(folder, cleaned + "." + type + kExtension);
    if (xml->savefile(path.c_str()) != 0) {
        mrv::showMessageBox(kMessageTitle, "The preset could not be written to " + path);
        return false;
    }
    return true;
}

bool PresetsCatalog::loadpreset(XMLwrapper* xml, int n)
{
    if (n < 1 || n > kMaxEntries || entries[n - 1].file.empty())
        return false;
    // Zero or more means success here, whereas savefile reports success with exactly 0.
    return xml->loadfile(entries[n - 1].file.c_str()) >= 0;
}

bool PresetsCatalog::deletepreset(int n)
{
    if (n < 1 || n > kMaxEntries || entries[n - 1].file.empty())
        return false;
    return std::remove(entries[n - 1].file.c_str()) == 0;
}

int PresetsCatalog::count() const
{
    // Stops at the first empty path, so it is right only while used entries have no gap between
    // them.
    int n = 0;
    while (n < kMaxEntries && !entries[n].file.empty())
        ++n;
    return n;
}
