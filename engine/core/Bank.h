#pragma once
// Bank: the instrument banks. A bank is a folder of instrument files whose
// names begin with a slot number ("0005-Soft Pad.mvi"), shown as 160 slots;
// a new bank holds an empty ".bankdir" marker. Bank keeps the open bank's
// slots, loads a slot into a part, saves a part into a slot, renames, swaps
// and clears slots, makes new banks and lists the banks found under the bank
// roots of the configuration (`synth_config`; without one there are no roots
// and no bank is opened at construction).
//
// One per Master. Every method does file I/O and allocates: the bank window
// calls them on the GUI thread, the owner constructs and destroys the object.
// Never from the audio thread. loadslot takes the part's lock cell while it
// replaces the instrument; nothing else touches what the audio thread reads.
//
// Relative folders (bank roots, `bank_current`, list entries) are resolved
// against the library's folder when they are opened, so the configuration
// keeps them as the user wrote them.

#include <array>
#include <string>
#include <utility>
#include <vector>

class Part;

// One slot of the open bank.
struct BankInstrument {
    static constexpr int kNameLength = 30; // 29 characters and the terminator

    unsigned char used = 0;
    char name[kNameLength] = {};
    std::string filename; // full path; empty when the slot has no file
    unsigned char PADsynth_used = 0;
};

// One bank found under the roots. An entry with an empty `dir` is absent.
struct BankListEntry {
    std::string dir;  // the bank's folder, ending in "/"
    std::string name; // the folder's own name, "[n]" added when names repeat
};

class Bank {
  public:
    static constexpr int kSlots = 160;
    static constexpr int kListEntries = 400;
    static constexpr int kLabelLength = 50;
    // The longest "%4d-%s" part of a slot file name that saveslot and
    // renameslot make (".mvi" follows), well inside the 255 bytes a Linux
    // file name may have.
    static constexpr int kSaveNameLength = 199;
    static constexpr int kRenameNameLength = 99;

    // Opens `bank_current` of the configuration, when there is one.
    Bank();
    ~Bank();
    Bank(const Bank&) = delete;
    Bank& operator=(const Bank&) = delete;

    bool isslotempty(int n) const;
    // True when no bank is open: nothing can be written, cleared or swapped.
    bool islocked() const;
    // The slot's name, or `defaultinsname` for an empty or invalid slot.
    const char* slotname(int n) const;
    // "%d. %s" of n + 1 and the name, or `defaultinsname`. The text lives in
    // this object until the next call for the same slot.
    const char* slotlabel(int n);
    // The slot's wavetable flag when `check_pad_synth` is on, else false.
    bool slotusespad(int n) const;

    // Replaces the part's instrument by the slot's: the part's defaults, then
    // the file. 0, -1 for an empty slot or a file that does not load, -10
    // for a file without an instrument; on failure the part is unchanged.
    // The caller silences and rebuilds the part.
    int loadslot(int n, Part* part);
    // Saves the part's instrument as the slot's file, named from n + 1 and
    // the part's instrument name. 0, or -1 (nothing changed) when no bank is
    // open, the file cannot be written, or the name is the file of another
    // slot.
    int saveslot(int n, Part* part);
    // Renames a used slot's file after `newname` and `newnumber` + 1 (n + 1
    // when negative). 0, or -1 (nothing changed) when the slot is empty, the
    // number is not a slot, the name is taken by another file or the move
    // fails.
    int renameslot(int n, const char* newname, int newnumber = -1);
    // Deletes a used slot's file and frees the slot; 0, or -1 when the file
    // is there and cannot be deleted.
    int clearslot(int n);
    // Exchanges two slots, moving their files to each other's numbers. When
    // a move would replace another file or fails, the files and the slots
    // stay as they were.
    void swapslots(int a, int b);
    // Lists `filename` (a name inside the open folder) in slot n, or in the
    // highest free slot when n is not a free slot. 0, or -1 when the bank is
    // full or no bank is open.
    int addtoslot(int n, const char* filename, const char* name);
    void freeslot(int n);
    // Frees every slot and closes the bank.
    void clearbank();
    // Opens the folder as the bank: 0, or -1 when it cannot be listed (then
    // no bank is open). On success `bank_current` becomes the folder. Files
    // that a swap or rename cut short by a crash left aside are first put
    // where they were going, or back where they came from.
    int loadbankdir(const char* folder);
    // Makes the folder `name` under bank root 0 with its ".bankdir" marker
    // and opens it. The name is kept as given (cut to 255 bytes); 0, or -1
    // when there is no root 0, the name is empty, starts with "." (a hidden
    // folder the list never shows), holds "/" or a control character, or the
    // folder exists or cannot be made.
    int newbank(const char* name);
    // Adds every bank in the root folder to the list.
    void scanroot(const char* root);
    // Lists the banks of every bank root, sorted by name.
    void rescanbanks();

    // The open bank's folder (the text of `dirname`), null when none.
    const char* title = nullptr;
    // Entry 0 is never used; found banks fill from entry 1.
    std::array<BankListEntry, kListEntries> banks;
    const char* defaultinsname = " ";
    char slotlabels[kSlots][kLabelLength] = {};
    std::array<BankInstrument, kSlots> instruments;
    // The open bank's folder (resolved); empty when no bank is open.
    std::string dirname;

  private:
    bool validslot(int n) const { return n >= 0 && n < kSlots; }
    bool slotused(int n) const { return validslot(n) && instruments[n].used != 0; }
    std::string infolder(const std::string& filename) const;
    // The slot other than `except` whose file is `path`, or -1.
    int slotoffile(const std::string& path, int except) const;
    // Moves each file to its target, all or none; a target may only be a
    // path that one of the moves frees.
    bool movefiles(const std::vector<std::pair<std::string, std::string>>& moves) const;
};
