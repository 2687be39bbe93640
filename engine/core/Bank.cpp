#include "engine/core/Bank.h"

#include "engine/core/CellLock.h"
#include "engine/core/Config.h"
#include "engine/core/Part.h"
#include "engine/core/Util.h"
#include "engine/core/XMLwrapper.h"
#include "engine/core/globals.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const char kExtension[] = ".mvi";
const char kBankMarker[] = ".bankdir";
const char kInformationBranch[] = "INFORMATION";
const char kPadUsedKey[] = "PADsynth_used";
const char kInstrumentBranch[] = "INSTRUMENT";

// The one rule for file names made from a user's text: digits, Latin
// letters, "-" and blanks stay, everything else (every byte of a UTF-8
// character, ".", "/") becomes "_". Such a name can neither leave its folder
// nor hide itself.
char cleanchar(char c)
{
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == ' ')
        return c;
    return '_';
}

// A bank folder keeps the user's name as typed, whatever a Linux file name
// can hold: only a path ("/"), what no name is ("", ".", ".."), a leading
// "." (a hidden folder, which the bank list never shows) and control
// characters, which no list can show, are refused.
bool bankname(const std::string& name)
{
    if (name.empty() || name[0] == '.')
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return c == '/' || u < 0x20 || u == 0x7F;
    });
}

// "%4d-%s" of the slot number and the name, at most `maxlength` characters,
// the number's leading blanks as zeros, cleaned; without the extension.
std::string slotfilestem(int number, const char* name, int maxlength)
{
    std::vector<char> buffer(static_cast<size_t>(maxlength) + 1);
    std::snprintf(buffer.data(), buffer.size(), "%4d-%s", number, name != nullptr ? name : "");
    std::string stem(buffer.data());
    for (size_t i = 0; i < stem.size(); ++i) {
        if (i < 4 && stem[i] == ' ')
            stem[i] = '0';
        stem[i] = cleanchar(stem[i]);
    }
    return stem;
}

// Cut where a character begins: a stray lead byte would show, and be saved,
// as a Latin-1 letter.
void copyname(char* to, const char* from)
{
    copyutf8(to, BankInstrument::kNameLength, from);
}

// ASCII only, so that the host's locale cannot change the order.
int comparenocase(const std::string& a, const std::string& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        int ca = (unsigned char)a[i], cb = (unsigned char)b[i];
        if (ca >= 'A' && ca <= 'Z')
            ca += 'a' - 'A';
        if (cb >= 'A' && cb <= 'Z')
            cb += 'a' - 'A';
        if (ca != cb)
            return ca - cb;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

std::string resolve(const char* folder)
{
    if (folder == nullptr)
        return std::string();
    return synth_config != nullptr ? synth_config->resolvefolder(folder) : std::string(folder);
}

std::string joinpath(const std::string& folder, const std::string& name)
{
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

bool isregularfile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool pathtaken(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The entry names of a folder, sorted (the order in which the platform the
// banks come from lists them: case-insensitively), so that two files
// claiming one slot number always share it out the same way. False when
// the folder cannot be listed.
bool listfolder(const std::string& folder, std::vector<std::string>& names)
{
    names.clear();
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return false;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const int c = comparenocase(a, b);
        return c != 0 ? c < 0 : a < b;
    });
    return true;
}

// A rename that never replaces what is at `to`, even when another program
// creates it meanwhile; on file systems without that guarantee, a check
// first.
bool movenoreplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    if (pathtaken(to)) {
        errno = EEXIST;
        return false;
    }
    return std::rename(from.c_str(), to.c_str()) == 0;
}

void warn(const char* what, const std::string& path)
{
    std::fprintf(stderr, "Morvantelis: bank: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
}

// Files in the middle of a move are hidden and carry no ".mvi", so that no
// bank listing shows them: ".moving-<pid>-<n>-<target stem>+<origin stem>",
// the stems being the two names without ".mvi". A bank opened after a crash
// reads from the name where the file was going and where it came from.
const char kMovingPrefix[] = ".moving-";
const char kOriginMark = '+';

std::string basename(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name without ".mvi" when it ends in it and the stem can stand inside a
// moving name; else empty.
std::string movingstem(const std::string& name)
{
    const size_t n = std::strlen(kExtension);
    if (name.size() <= n || name.compare(name.size() - n, n, kExtension) != 0)
        return std::string();
    const std::string stem = name.substr(0, name.size() - n);
    if (stem.find(kExtension) != std::string::npos || stem.find(kOriginMark) != std::string::npos)
        return std::string();
    return stem;
}

// A free name beside `from` for a file on its way to `to`.
std::string movingname(const std::string& from, const std::string& to)
{
    static std::atomic<unsigned> counter{0};
    const size_t slash = from.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : from.substr(0, slash + 1);
    const std::string target = movingstem(basename(to));
    const std::string origin = movingstem(basename(from));
    std::string name;
    do {
        name = kMovingPrefix + std::to_string(::getpid()) + "-" +
               std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
        if (!target.empty()) {
            const std::string full = name + "-" + target + kOriginMark + origin;
            const std::string short_ = name + "-" + target;
            name = full.size() <= NAME_MAX ? full : (short_.size() <= NAME_MAX ? short_ : name);
        }
        name = folder + name;
    } while (pathtaken(name));
    return name;
}

// A name a recovered file may take: visible and inside the folder.
bool plainname(const std::string& name)
{
    return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos && name.size() <= NAME_MAX;
}

// True while a process of that number runs: its moves may be in progress.
bool processruns(const std::string& digits)
{
    if (digits.empty() || digits.size() > 9)
        return false;
    const long pid = std::strtol(digits.c_str(), nullptr, 10);
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// Finishes or undoes the moves that a crash (a host killed during a swap or
// rename) cut short in `folder`: each file left aside goes to the name it
// was moving to, or, when that is taken (its move waited for another file
// that had not left yet), back to the name it came from. Files of earlier
// versions' naming, which tells neither, get a name of their own. Moves of a
// program that still runs are left to it; names not of this form stay.
void recovermoves(const std::string& folder)
{
    std::vector<std::string> names;
    if (!listfolder(folder, names))
        return;
    const size_t prefix = std::strlen(kMovingPrefix);
    for (const std::string& name : names) {
        if (name.compare(0, prefix, kMovingPrefix) != 0)
            continue;
        // <pid>-<n>, then optionally -<target>[+<origin>]
        size_t at = prefix;
        const size_t pidend = name.find('-', at);
        if (pidend == std::string::npos || pidend == at)
            continue;
        const std::string pid = name.substr(at, pidend - at);
        at = pidend + 1;
        size_t countend = at;
        while (countend < name.size() && name[countend] >= '0' && name[countend] <= '9')
            ++countend;
        if (countend == at || pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::vector<std::string> candidates;
        if (countend == name.size()) {
            candidates.push_back("Recovered " + pid + "-" + name.substr(at) + kExtension);
        } else {
            if (name[countend] != '-')
                continue;
            const std::string rest = name.substr(countend + 1);
            const size_t mark = rest.find(kOriginMark);
            candidates.push_back(rest.substr(0, mark) + kExtension);
            if (mark != std::string::npos)
                candidates.push_back(rest.substr(mark + 1) + kExtension);
        }
        if (!std::all_of(candidates.begin(), candidates.end(), plainname) || processruns(pid))
            continue;
        const std::string path = joinpath(folder, name);
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        bool placed = false;
        for (const std::string& candidate : candidates) {
            if (movenoreplace(path, joinpath(folder, candidate))) {
                placed = true;
                break;
            }
        }
        if (!placed)
            warn("could not put back", path);
    }
}

bool readpadflag(const std::string& path)
{
    XMLwrapper xml;
    if (xml.loadfile(path.c_str()) != 0)
        return false;
    if (!xml.enter(kInformationBranch))
        return false;
    return xml.getbool(kPadUsedKey, false);
}

bool checkpadsynth()
{
    return synth_config != nullptr && synth_config->check_pad_synth != 0;
}

// Makes the folder and any missing folders above it.
bool makefolders(const std::string& folder)
{
    if (folder.empty())
        return false;
    for (size_t pos = 1; pos <= folder.size(); ++pos) {
        if (pos != folder.size() && folder[pos] != '/')
            continue;
        const std::string part = folder.substr(0, pos);
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

Bank::Bank()
{
    if (synth_config != nullptr && synth_config->bank_current != nullptr &&
        synth_config->bank_current[0] != 0)
        loadbankdir(synth_config->bank_current);
}

Bank::~Bank() = default;

bool Bank::isslotempty(int n) const
{
    return !validslot(n) || instruments[n].used == 0 || instruments[n].filename.empty();
}

bool Bank::islocked() const
{
    return dirname.empty();
}

const char* Bank::slotname(int n) const
{
    return isslotempty(n) ? defaultinsname : instruments[n].name;
}

const char* Bank::slotlabel(int n)
{
    if (isslotempty(n))
        return defaultinsname;
    // 44 bytes at most, as the slot buttons show, cut at a character start.
    const std::string label = std::to_string(n + 1) + ". " + instruments[n].name;
    copyutf8(slotlabels[n], 45, label.c_str());
    return slotlabels[n];
}

bool Bank::slotusespad(int n) const
{
    return validslot(n) && checkpadsynth() && instruments[n].PADsynth_used != 0;
}

int Bank::loadslot(int n, Part* part)
{
    if (part == nullptr || isslotempty(n))
        return -1;
    // Parsed once and checked before the part is touched: a file that does
    // not load leaves the instrument as it was. The defaults and the read
    // happen under one hold of the cell, so the audio thread never renders
    // the half-loaded instrument.
    XMLwrapper xml;
    if (xml.loadfile(instruments[n].filename.c_str()) < 0)
        return -1;
    if (!xml.enter(kInstrumentBranch))
        return -10;
    CellLock hold(part->lockcell);
    part->instrumentdefaults();
    part->readinstrumentxml(&xml);
    xml.leave();
    return 0;
}

int Bank::saveslot(int n, Part* part)
{
    if (!validslot(n) || part == nullptr || islocked())
        return -1;
    char name[BankInstrument::kNameLength];
    copyname(name, part->name);
    const std::string file = slotfilestem(n + 1, name, kSaveNameLength) + kExtension;
    const std::string path = infolder(file);
    // Two files may claim one number (the second went to a free slot):
    // writing over the other one would lose that slot's instrument.
    if (slotoffile(path, n) >= 0) {
        std::fprintf(stderr, "Morvantelis: bank: %s belongs to another slot; slot %d not saved\n",
                     path.c_str(), n + 1);
        return -1;
    }
    // The new file first (written beside the target, then renamed over it);
    // the slot's old file goes only once the new one is there.
    if (part->saveinstrument(path.c_str()) != 0) {
        warn("could not save", path);
        return -1;
    }
    if (instruments[n].used != 0 && !instruments[n].filename.empty() && instruments[n].filename != path &&
        std::remove(instruments[n].filename.c_str()) != 0)
        warn("could not delete", instruments[n].filename);
    freeslot(n);
    return addtoslot(n, file.c_str(), name);
}

int Bank::renameslot(int n, const char* newname, int newnumber)
{
    if (isslotempty(n) || newname == nullptr || newnumber >= kSlots)
        return -1;
    const std::string stem = slotfilestem(newnumber < 0 ? n + 1 : newnumber + 1, newname, kRenameNameLength);
    const std::string path = infolder(stem + kExtension);
    if (!movefiles({{instruments[n].filename, path}}))
        return -1;
    instruments[n].filename = path;
    copyname(instruments[n].name, stem.c_str() + 5);
    return 0;
}

int Bank::clearslot(int n)
{
    if (isslotempty(n))
        return -1;
    if (std::remove(instruments[n].filename.c_str()) != 0 && errno != ENOENT) {
        warn("could not delete", instruments[n].filename);
        return -1;
    }
    freeslot(n);
    return 0;
}

void Bank::swapslots(int a, int b)
{
    if (a == b || islocked() || !validslot(a) || !validslot(b))
        return;
    if (isslotempty(a) && isslotempty(b))
        return;
    if (isslotempty(a))
        std::swap(a, b);

    if (isslotempty(b)) {
        char name[BankInstrument::kNameLength];
        copyname(name, instruments[a].name);
        if (renameslot(a, name, b) != 0)
            return;
        instruments[b] = std::move(instruments[a]);
        freeslot(a);
        return;
    }

    char namea[BankInstrument::kNameLength], nameb[BankInstrument::kNameLength];
    copyname(namea, instruments[a].name);
    copyname(nameb, instruments[b].name);
    if (std::strcmp(namea, nameb) == 0) {
        // Keeps the two apart in the slot list; a full name loses its last
        // character to the "2".
        const size_t len = std::strlen(nameb);
        const size_t at = len < (size_t)BankInstrument::kNameLength - 1 ? len : len - 1;
        nameb[at] = '2';
        nameb[at + 1] = 0;
    }
    const std::string stema = slotfilestem(b + 1, namea, kRenameNameLength);
    const std::string stemb = slotfilestem(a + 1, nameb, kRenameNameLength);
    const std::string patha = infolder(stema + kExtension);
    const std::string pathb = infolder(stemb + kExtension);
    // Each file may take the other's old name (equal names do), so both move
    // aside first; nothing changes unless both arrive.
    if (!movefiles({{instruments[a].filename, patha}, {instruments[b].filename, pathb}}))
        return;
    instruments[a].filename = patha;
    copyname(instruments[a].name, stema.c_str() + 5);
    instruments[b].filename = pathb;
    copyname(instruments[b].name, stemb.c_str() + 5);
    std::swap(instruments[a], instruments[b]);
}

int Bank::addtoslot(int n, const char* filename, const char* name)
{
    if (islocked() || filename == nullptr)
        return -1;
    int slot = -1;
    if (validslot(n) && instruments[n].used == 0) {
        slot = n;
    } else {
        for (int i = kSlots - 1; i >= 0; --i) {
            if (instruments[i].used == 0) {
                slot = i;
                break;
            }
        }
    }
    if (slot < 0)
        return -1;

    freeslot(slot);
    BankInstrument& ins = instruments[slot];
    ins.used = 1;
    copyname(ins.name, name);
    ins.filename = infolder(filename);
    ins.PADsynth_used = checkpadsynth() && readpadflag(ins.filename) ? 1 : 0;
    return 0;
}

void Bank::freeslot(int n)
{
    if (!validslot(n))
        return;
    BankInstrument& ins = instruments[n];
    ins.used = 0;
    ins.name[0] = 0;
    slotlabels[n][0] = 0;
    ins.filename.clear();
    ins.filename.shrink_to_fit();
    ins.PADsynth_used = 0;
}

void Bank::clearbank()
{
    for (int i = 0; i < kSlots; ++i)
        freeslot(i);
    title = nullptr;
    dirname.clear();
}

int Bank::loadbankdir(const char* folder)
{
    // Copied first: `folder` may be the configuration's own text, which this
    // call rewrites, or a list entry.
    const std::string given = folder != nullptr ? folder : "";
    const std::string resolved = resolve(given.c_str());
    std::vector<std::string> names;
    if (!resolved.empty())
        recovermoves(resolved);
    const bool listed = !resolved.empty() && listfolder(resolved, names);
    clearbank();
    if (!listed)
        return -1;

    dirname = resolved;
    title = dirname.c_str();

    for (const std::string& file : names) {
        if (file.find(kExtension) == std::string::npos || !isregularfile(joinpath(resolved, file)))
            continue;
        // The slot number: the digits among the first four characters.
        int number = 0, digits = 0;
        for (size_t i = 0; i < 4 && i < file.size(); ++i) {
            if (file[i] >= '0' && file[i] <= '9') {
                number = number * 10 + (file[i] - '0');
                ++digits;
            }
        }
        // The display name: the file name cut to 29 characters, then at its
        // last "." (not before the third character), then past the number
        // and its "-".
        char display[BankInstrument::kNameLength];
        copyname(display, file.c_str());
        for (int i = (int)std::strlen(display) - 1; i >= 2; --i) {
            if (display[i] == '.') {
                display[i] = 0;
                break;
            }
        }
        size_t start = 0;
        if (number != 0)
            start = (size_t)digits + (file.size() > (size_t)digits ? 1 : 0);
        start = std::min(start, std::strlen(display));
        addtoslot(number - 1, file.c_str(), display + start);
    }

    if (synth_config != nullptr && synth_config->bank_current != nullptr && given.size() < Config::stringsize)
        std::snprintf(synth_config->bank_current, Config::stringsize, "%s", given.c_str());
    return 0;
}

int Bank::newbank(const char* name)
{
    // Bank root 0 is where new banks go; without it there is nowhere to make
    // one.
    if (name == nullptr || name[0] == 0 || synth_config == nullptr || synth_config->bank_root[0] == nullptr ||
        synth_config->bank_root[0][0] == 0)
        return -1;
    std::string clean(name);
    if (clean.size() > NAME_MAX) {
        // Cut where a UTF-8 character begins, never inside one.
        size_t cut = NAME_MAX;
        while (cut > 0 && (static_cast<unsigned char>(clean[cut]) & 0xC0) == 0x80)
            --cut;
        clean.resize(cut);
    }
    if (!bankname(clean))
        return -1;

    const std::string root = synth_config->bank_root[0];
    const std::string resolvedroot = resolve(root.c_str());
    // A fresh installation has no banks folder yet.
    if (!makefolders(resolvedroot))
        return -1;
    const std::string folder = joinpath(resolvedroot, clean);
    if (::mkdir(folder.c_str(), 0777) != 0)
        return -1;
    const std::string marker = joinpath(folder, kBankMarker);
    const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 || ::close(fd) != 0) {
        ::unlink(marker.c_str());
        ::rmdir(folder.c_str());
        return -1;
    }
    // Opened by its unresolved name, so that `bank_current` follows a
    // relative root.
    return loadbankdir(joinpath(root, clean).c_str());
}

void Bank::scanroot(const char* root)
{
    if (root == nullptr || root[0] == 0)
        return;
    const std::string resolved = resolve(root);
    std::vector<std::string> names;
    if (resolved.empty() || !listfolder(resolved, names))
        return;
    std::vector<std::string> inside;
    for (const std::string& name : names) {
        if (name[0] == '.')
            continue;
        if (!listfolder(joinpath(resolved, name), inside))
            continue;
        const bool isbank = std::any_of(inside.begin(), inside.end(), [](const std::string& f) {
            return f.find(kExtension) != std::string::npos || f.find(kBankMarker) != std::string::npos;
        });
        if (!isbank)
            continue;
        for (int i = 1; i < kListEntries; ++i) {
            if (banks[i].dir.empty()) {
                banks[i].dir = joinpath(root, name) + "/";
                banks[i].name = name;
                break;
            }
        }
    }
}

void Bank::rescanbanks()
{
    for (BankListEntry& entry : banks) {
        entry.dir.clear();
        entry.name.clear();
    }
    if (synth_config != nullptr) {
        // The default roots include the library's folder twice ("banks" is
        // relative to it); one root scanned twice would list every bank in
        // it twice.
        std::vector<std::string> scanned;
        for (const char* root : synth_config->bank_root) {
            if (root == nullptr || root[0] == 0)
                continue;
            std::string resolved = resolve(root);
            while (resolved.size() > 1 && resolved.back() == '/')
                resolved.pop_back();
            if (std::find(scanned.begin(), scanned.end(), resolved) != scanned.end())
                continue;
            scanned.push_back(resolved);
            scanroot(root);
        }
    }

    int count = 1;
    while (count < kListEntries && !banks[count].dir.empty())
        ++count;
    std::stable_sort(
        banks.begin() + 1, banks.begin() + count,
        [](const BankListEntry& x, const BankListEntry& y) { return comparenocase(x.name, y.name) < 0; });

    for (int i = 1; i < count;) {
        int j = i + 1;
        while (j < count && banks[j].name == banks[i].name)
            ++j;
        if (j - i > 1) {
            const std::string base = banks[i].name;
            for (int k = i; k < j; ++k)
                banks[k].name = base + "[" + std::to_string(k - i + 1) + "]";
        }
        i = j;
    }
}

std::string Bank::infolder(const std::string& filename) const
{
    return joinpath(dirname, filename);
}

int Bank::slotoffile(const std::string& path, int except) const
{
    for (int i = 0; i < kSlots; ++i) {
        if (i != except && instruments[i].used != 0 && instruments[i].filename == path)
            return i;
    }
    return -1;
}

bool Bank::movefiles(const std::vector<std::pair<std::string, std::string>>& moves) const
{
    std::vector<std::pair<std::string, std::string>> todo;
    for (const auto& move : moves) {
        if (move.first != move.second)
            todo.push_back(move);
    }
    // A target may be a name that one of these moves frees; any other file
    // there (another slot's, or one the bank does not list) stays.
    for (const auto& move : todo) {
        const bool freed =
            std::any_of(todo.begin(), todo.end(), [&](const auto& m) { return m.first == move.second; });
        if (!freed && pathtaken(move.second)) {
            std::fprintf(stderr, "Morvantelis: bank: %s exists; not replaced\n", move.second.c_str());
            return false;
        }
    }

    // A move whose target no other move still has to vacate goes straight
    // there; only files trading names (a cycle) need one of them set aside
    // first. A crash between two renames then leaves every file listed, or
    // one aside under a name that says where it goes and whence it came.
    std::vector<std::pair<std::string, std::string>> done; // renames made, in order
    bool ok = true;
    while (ok && !todo.empty()) {
        auto ready = std::find_if(todo.begin(), todo.end(), [&](const auto& move) {
            return std::none_of(todo.begin(), todo.end(),
                                [&](const auto& m) { return m.first == move.second; });
        });
        if (ready != todo.end()) {
            ok = movenoreplace(ready->first, ready->second);
            if (!ok) {
                warn("could not move to", ready->second);
                break;
            }
            done.push_back(*ready);
            todo.erase(ready);
            continue;
        }
        auto& move = todo.front();
        const std::string aside = movingname(move.first, move.second);
        ok = movenoreplace(move.first, aside);
        if (!ok) {
            warn("could not move", move.first);
            break;
        }
        done.emplace_back(move.first, aside);
        move.first = aside;
    }
    if (ok)
        return true;
    // Undo in reverse, so that every file is back where it was.
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
        if (!movenoreplace(it->second, it->first))
            warn("left in the bank as", it->second);
    }
    return false;
}
