#pragma once
// PresetsCatalog: the one process-wide object (`presets_catalog`) holding the
// clipboard and the list of preset files of one type found in the preset
// folders of the configuration. Built with the library; used by `Presets` and
// the presets window on the GUI thread only (it allocates and reads folders).

#include <array>
#include <string>

class XMLwrapper;

// One preset file of the last rescan; `file` empty = not in use.
struct PresetEntry {
    std::string file; // full path
    std::string name; // display name: the file name before ".<type>.mvp"
};

class PresetsCatalog {
  public:
    static constexpr int kMaxEntries = 1000;
    // Longest path or name kept, in characters.
    static constexpr size_t kMaxText = 3999;
    static constexpr int kTypeSize = 32;
    // Number of preset folders the configuration holds.
    static constexpr int kFolders = 100;

    PresetsCatalog() = default;
    ~PresetsCatalog();
    PresetsCatalog(const PresetsCatalog&) = delete;
    PresetsCatalog& operator=(const PresetsCatalog&) = delete;

    // Stores the document's whole text as the clipboard, under `type`.
    void copytoclipboard(XMLwrapper* xml, const char* type);
    // Loads the clipboard text into `xml`. False when the clipboard is empty
    // or its text does not parse (the document then holds nothing).
    bool pastefromclipboard(XMLwrapper* xml);
    // True when both types contain "Plfo", else when they are equal.
    bool clipboardtypematches(const char* type) const;
    bool clipboardempty() const { return !hasclipboard; }
    void clearclipboard();

    void clearpresets();
    // Lists every file of the preset folders whose name contains
    // ".<type>.mvp", at most kMaxEntries, sorted by name case-insensitively.
    // Returns the number found.
    int rescan(const char* type);
    // Saves the document as "<folder 0>/<cleaned name>.<type>.mvp". False,
    // after a message to the user, when no preset folder 0 is set, the name
    // cleans to nothing or is too long, or the file cannot be written.
    bool savepreset(XMLwrapper* xml, const char* type, const char* name);
    // n 1..1000: true when entry n exists and its file loaded into `xml`.
    bool loadpreset(XMLwrapper* xml, int n);
    // n 1..1000: removes entry n's file; true when it was removed.
    bool deletepreset(int n);

    // Entries in use: the first `count()` of `entries`.
    int count() const;

    // The user's preset name turned into a file name part: every character
    // that is not a digit, a Latin letter, "-" or a blank becomes "_". Empty
    // when the name cannot make a file name: nothing but blanks, or too long
    // to fit one with its type and extension.
    static std::string cleanname(const char* name, const char* type);

    std::array<PresetEntry, kMaxEntries> entries;
    std::string clipboarddata;
    char clipboardtype[kTypeSize] = {};

  private:
    bool hasclipboard = false;
};

extern PresetsCatalog presets_catalog;
