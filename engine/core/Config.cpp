/*
 * Turns one table of settings into defaults, file reading and file writing. init() settles the
 * library's folder and the path of the configuration file, sets the defaults, empties both root
 * lists and then reads the file over them; a list whose slot 0 is still null afterwards gets three
 * default folders. save(), the default folders and resolvefolder() work from what init() stored,
 * so init() has to run first. Text settings sit in buffers of stringsize characters that live as
 * long as the object, while root buffers come and go, null marking an unused slot.
 */
#include "engine/core/Config.h"

#include "engine/core/Util.h"
#include "engine/core/XMLwrapper.h"
#include "platform/MessageBox.h"
#include "platform/ModulePath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>

namespace {

constexpr const char* kFileName = "morvantelis.cfg";
constexpr const char* kBranch = "CONFIGURATION";
constexpr const char* kWarningTitle = "Warning!";
// The message names morvantelisXML.cfg; the file read and written is
// morvantelis.cfg.
constexpr const char* kWarningText =
    "Searched for [morvantelisXML.cfg] in the directory where the dll file is... Failed to find appropriate "
    "cfg file. Loading defaults! Writing config file now. Please unload and then reload the plugin, and then "
    "check the settings tab!";
// The Windows absolute defaults of older files and their place here.
constexpr const char* kWindowsBanks = "c:\\Morvantelis\\banks";
constexpr const char* kWindowsPresets = "c:\\Morvantelis\\presets";

enum class Kind { Number, Text, Roots };

// One entry of the "CONFIGURATION" branch, in the order the file holds them.
struct Entry {
    // Tells which of the fields below count: Number uses the integer ones, Text the last two, and
    // Roots none, since its keys are in kRootLists. number(), text() and roots() fill the struct
    // by position, so a change in field order has to be made in those three as well.
    Kind kind;
    const char* key;
    int Config::*number;
    int defaultNumber;
    int min;
    int max;
    int Config::*maxField; // when set, the upper bound is this field
    char* Config::*text;
    const char* defaultText;
};

constexpr Entry number(const char* key, int Config::*field, int defaultValue, int min, int max,
                       int Config::*maxField = nullptr)
{
    return Entry{Kind::Number, key, field, defaultValue, min, max, maxField, nullptr, nullptr};
}

constexpr Entry text(const char* key, char* Config::*field, const char* defaultValue)
{
    return Entry{Kind::Text, key, nullptr, 0, 0, 0, nullptr, field, defaultValue};
}

constexpr Entry roots()
{
    return Entry{Kind::Roots, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, nullptr};
}

// setdefaults(), readfile() and writefile() all walk this table, so one line here gives a setting
// its default, its bounds and its place in the file. The key is what existing files hold: under a
// changed key their value is no longer found and the default stays. The two windows ids give 0 as
// max because their bound is read from the named field at load time.
const Entry kEntries[] = {
    number("sample_rate", &Config::sample_rate, 44100, 4000, 1024000),
    number("sound_buffer_size", &Config::sound_buffer_size, 512, 16, 8192),
    number("oscil_size", &Config::oscil_size, 512, 256, 131072),
    number("swap_stereo", &Config::swap_stereo, 0, 0, 1),
    number("bank_window_auto_close", &Config::bank_window_auto_close, 0, 0, 1),
    number("min_envelope_db", &Config::min_envelope_db, -100, -200, -10),
    number("attack_start_db", &Config::attack_start_db, -40, -200, -10),
    number("dump_notes_to_file", &Config::dump_notes_to_file, 0, 0, 1),
    number("dump_append", &Config::ontop, 1, 0, 1),
    text("dump_file", &Config::dump_file, "morvantelis_dump.txt"),
    number("gzip_compression", &Config::gzip_compression, 3, 0, 9),
    number("check_pad_synth", &Config::check_pad_synth, 1, 0, 1),
    text("bank_current", &Config::bank_current, "./testbnk"),
    number("user_interface_mode", &Config::user_interface_mode, 1, 0, 2),
    number("virtual_keyboard_layout", &Config::virtual_keyboard_layout, 1, 0, 10),
    roots(),
    number("interpolation", &Config::interpolation, 0, 0, 1),
    text("linux_oss_wave_out_dev", &Config::linux_oss_wave_out_dev, "/dev/dsp"),
    text("linux_oss_seq_in_dev", &Config::linux_oss_seq_in_dev, "/dev/sequencer"),
    number("windows_wave_out_id", &Config::windows_wave_out_id, 0, 0, 0, &Config::waveoutidmax),
    number("windows_midi_in_id", &Config::windows_midi_in_id, 0, 0, 0, &Config::midiinidmax),
};

struct RootList {
    const char* branch;
    const char* key;
    char* (Config::*roots)[Config::kMaxRoots];
};
const RootList kRootLists[] = {{"BANKROOT", "bank_root", &Config::bank_root},
                               {"PRESETSROOT", "presets_root", &Config::presets_root}};

// Every buffer passed here must hold stringsize characters, as that is the limit given to the
// copy.
void copyText(char* buffer, const std::string& value)
{
    copyutf8(buffer, Config::stringsize, value.c_str());
}

// The folder part of `path`, created with its parents when missing.
void makeParentFolder(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return;
    const std::string folder = path.substr(0, slash);
    // The search starts past the first character, so a leading slash is not taken for a folder.
    // For "/a/b/x.cfg" the folder is "/a/b": the first round makes "/a", then find returns npos,
    // substr gives the whole "/a/b", and the loop ends after making it. A folder that exists
    // already is no failure.
    for (size_t at = 1; at != std::string::npos;) {
        at = folder.find('/', at + 1);
        const std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return;
    }
}

// The smallest 2^k >= n - 1, i.e. 2^ceil(log2(n - 1)): 512 stays, 513 gives 512, 514..1024 give 1024.
int powerOfTwoFor(int n)
{
    int size = 1;
    while (size < n - 1)
        size *= 2;
    return size;
}

} // namespace

Config::Config()
{
    // The buffers are zeroed, so these settings read as empty strings until init() fills them.
    for (char** field : {&linux_oss_wave_out_dev, &linux_oss_seq_in_dev, &dump_file, &bank_current})
        *field = new char[stringsize]();
}

Config::~Config()
{
    clearbankroots();
    clearpresetroots();
    delete[] linux_oss_wave_out_dev;
    delete[] linux_oss_seq_in_dev;
    delete[] dump_file;
    delete[] bank_current;
}

void Config::init()
{
    init(mrv::moduleFolder());
}

void Config::init(const std::string& folder)
{
    // The later code appends names straight to this folder, so it must end in a slash.
    folder_ = folder.empty() ? "./" : folder;
    if (folder_.back() != '/')
        folder_ += '/';
    // Relative roots are taken beside this folder for the life of the
    // process: it must not follow the working folder.
    if (folder_[0] != '/') {
        char cwd[4096];
        // The working folder "/" already ends in a slash and gets no second one: cwd[1] is 0 just
        // for it. With "/home/u" and "plug/" the result is "/home/u/plug/". If getcwd fails, the
        // folder stays relative.
        if (::getcwd(cwd, sizeof cwd) != nullptr)
            folder_ = std::string(cwd) + (cwd[1] != 0 ? "/" : "") + folder_;
    }
    // A library installed system-wide cannot keep its settings beside itself.
    if (::access(folder_.c_str(), W_OK) == 0)
        cfgpath_ = folder_ + kFileName;
    else
        cfgpath_ = mrv::userConfigFolder() + kFileName;

    // Defaults come before the file because readfile() falls back on the values the fields hold
    // and takes two upper bounds from waveoutidmax and midiinidmax. The roots are cleared so that
    // a second init() keeps none from the first.
    setdefaults();
    clearbankroots();
    clearpresetroots();
    readfile(cfgpath_.c_str());

    if (bank_root[0] == nullptr) {
        // Slots 1 and 2 are overwritten even when the file named them; higher slots stay. The last
        // entry is relative and gets its place when resolvefolder() is asked. These folders are
        // set after the read, so a file that readfile() has just created does not contain them
        // until save().
        const std::string defaults[] = {defaultbankdir(), mrv::userDataFolder() + "banks", "banks"};
        for (int i = 0; i < 3; ++i) {
            if (bank_root[i] == nullptr)
                bank_root[i] = new char[stringsize]();
            copyText(bank_root[i], defaults[i]);
        }
    }
    if (presets_root[0] == nullptr) {
        const std::string defaults[] = {defaultpresetdir(), mrv::userDataFolder() + "presets", "presets"};
        for (int i = 0; i < 3; ++i) {
            if (presets_root[i] == nullptr)
                presets_root[i] = new char[stringsize]();
            copyText(presets_root[i], defaults[i]);
        }
    }
}

void Config::setdefaults()
{
    for (const Entry& e : kEntries) {
        if (e.kind == Kind::Number)
            this->*e.number = e.defaultNumber;
        else if (e.kind == Kind::Text)
            copyText(this->*e.text, e.defaultText);
    }
    waveoutidmax = 1;
    midiinidmax = 1;
    midiinnames.assign(static_cast<size_t>(midiinidmax), "VST host");
}

void Config::readfile(const char* path)
{
    XMLwrapper xml;
    if (xml.loadfile(path) < 0) {
        mrv::showMessageBox(kWarningTitle, kWarningText);
        // Whatever is there and does not load is kept for the user.
        struct stat info {};
        // On a first start there is no file and nothing to keep. Otherwise the rename replaces an
        // earlier ".bak", and it has to come before writefile(), which writes to the same path.
        if (::stat(path, &info) == 0) {
            const std::string backup = std::string(path) + ".bak";
            if (std::rename(path, backup.c_str()) != 0)
                std::fprintf(stderr, "Morvantelis: could not keep %s as %s: %s\n", path, backup.c_str(),
                             std::strerror(errno));
        }
        writefile(path);
        return;
    }

    if (xml.enter(kBranch)) {
        std::unique_ptr<char[]> scratch(new char[stringsize]);
        for (const Entry& e : kEntries) {
            switch (e.kind) {
            case Kind::Number: {
                const int max = e.maxField != nullptr ? this->*e.maxField : e.max;
                // The value already in the field serves as the default, so an entry missing from
                // the file leaves it as it was.
                this->*e.number = xml.getint(e.key, this->*e.number, e.min, max);
                break;
            }
            case Kind::Text:
                // An absent entry keeps its default, as every number does.
                if (xml.getstring(e.key, scratch.get(), stringsize))
                    std::memcpy(this->*e.text, scratch.get(), stringsize);
                break;
            case Kind::Roots:
                for (const RootList& list : kRootLists) {
                    char** roots = this->*list.roots;
                    for (int i = 0; i < kMaxRoots; ++i) {
                        // An index without an entry leaves its slot null, which is how init() sees
                        // that root 0 is missing.
                        if (!xml.enterid(list.branch, i))
                            continue;
                        if (roots[i] == nullptr)
                            roots[i] = new char[stringsize];
                        xml.getstring(list.key, roots[i], stringsize);
                        xml.leave();
                        // Files written on Windows name the Windows folders.
                        if (strcasecmp(roots[i], kWindowsBanks) == 0)
                            copyText(roots[i], mrv::userDataFolder() + "banks");
                        else if (strcasecmp(roots[i], kWindowsPresets) == 0)
                            copyText(roots[i], mrv::userDataFolder() + "presets");
                    }
                }
                break;
            }
        }
        xml.leave();
    }

    // The bounds 256 and 131072 are powers of two themselves, so rounding a value between them
    // stays between them. The early return above skips this step, where the default of 512 needs
    // no rounding.
    oscil_size = powerOfTwoFor(oscil_size);
}

int Config::writefile(const char* path)
{
    XMLwrapper xml;
    xml.openbranch(kBranch);
    for (const Entry& e : kEntries) {
        switch (e.kind) {
        case Kind::Number:
            xml.putint(e.key, this->*e.number);
            break;
        case Kind::Text:
            xml.putstring(e.key, this->*e.text);
            break;
        case Kind::Roots:
            for (const RootList& list : kRootLists) {
                char* const* roots = this->*list.roots;
                for (int i = 0; i < kMaxRoots; ++i) {
                    // Unused slots are left out but the others keep their index: roots in slots 0
                    // and 3 are read back into 0 and 3.
                    if (roots[i] == nullptr)
                        continue;
                    xml.openbranchid(list.branch, i);
                    xml.putstring(list.key, roots[i]);
                    xml.closebranch();
                }
            }
            break;
        }
    }
    xml.closebranch();

    // Needed for a user configuration folder that does not exist yet. A failure here is not
    // reported by itself; it shows when the write below fails.
    makeParentFolder(path);
    // Always plain text, so that it can be read and edited by hand.
    const int result = XMLwrapper::writefile(path, 0, xml.savestring());
    if (result != 0)
        std::fprintf(stderr, "Morvantelis: could not write the configuration file %s\n", path);
    return result;
}

int Config::save()
{
    return writefile(cfgpath_.c_str());
}

std::string Config::cfgfilepath() const
{
    return cfgpath_;
}

std::string Config::defaultbankdir() const
{
    return folder_ + "banks";
}

std::string Config::defaultpresetdir() const
{
    return folder_ + "presets";
}

std::string Config::resolvefolder(const char* folder) const
{
    if (folder == nullptr || folder[0] == 0)
        return std::string();
    if (folder[0] == '/')
        return folder;
    // Drops each leading "./", so "./testbnk" is looked up as "testbnk" and "./" alone gives the
    // library's folder.
    while (folder[0] == '.' && folder[1] == '/')
        folder += 2;
    const std::string beside = folder_ + folder;
    struct stat info {};
    if (::stat(beside.c_str(), &info) == 0)
        return beside;
    // Earlier builds, loaded by a relative name, wrote the default roots
    // relative to the working folder of the program that loaded them
    // ("build/release/plugin/banks" for a library in build/release/plugin/).
    // A folder that starts with the last folders of the library's own path
    // names a folder inside it; the longest such match wins.
    const std::string given = folder;
    // Tails are tried from the longest to the shortest. With the library in
    // "/home/u/build/plugin/" and "build/plugin/banks" given, the tail "build/plugin/" matches and
    // the result is "/home/u/build/plugin/banks". The final slash is left out of the search
    // because the empty tail after it would match any name.
    for (size_t at = folder_.find('/'); at != std::string::npos && at + 1 < folder_.size();
         at = folder_.find('/', at + 1)) {
        const std::string tail = folder_.substr(at + 1);
        if (given.compare(0, tail.size(), tail) == 0)
            return folder_.substr(0, at + 1) + given;
    }
    // Nothing matched, so the result names a folder that could not be found; a caller has to
    // expect that opening it fails.
    return beside;
}

void Config::clearbankroots()
{
    for (char*& root : bank_root) {
        delete[] root;
        // Null marks the slot as unused for readfile(), writefile() and init(), and makes a
        // repeated clear harmless.
        root = nullptr;
    }
}

void Config::clearpresetroots()
{
    for (char*& root : presets_root) {
        delete[] root;
        root = nullptr;
    }
}
