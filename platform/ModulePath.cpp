#include "platform/ModulePath.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace mrv {

namespace {

// The library's folder as an absolute path, whatever path the host gave the
// loader: dladdr reports the name the library was opened by, which may be
// relative to the host's working folder at that moment. A link to the
// library file keeps the link's folder (that is where the user put it); the
// folder itself is taken with its links resolved.
std::string findModuleFolder()
{
    Dl_info info{};
    std::string folder = ".";
    if (dladdr(reinterpret_cast<void*>(&moduleFolder), &info) != 0 && info.dli_fname != nullptr) {
        const std::string path = info.dli_fname;
        const auto slash = path.rfind('/');
        if (slash != std::string::npos)
            folder = slash == 0 ? "/" : path.substr(0, slash);
    }
    std::error_code failed;
    std::filesystem::path absolute = std::filesystem::canonical(folder, failed);
    if (failed)
        absolute = std::filesystem::absolute(folder, failed).lexically_normal();
    std::string text = failed ? folder : absolute.string();
    if (text.empty() || text.back() != '/')
        text += '/';
    return text;
}

const std::string& loadFolder()
{
    static const std::string folder = findModuleFolder();
    return folder;
}

// Taken while the library is being loaded, when the working folder is still
// the one its relative name was given in; the host may change it later.
[[maybe_unused]] const std::string& takenAtLoad = loadFolder();

} // namespace

std::string moduleFolder()
{
    return loadFolder();
}

namespace {

std::string xdgFolder(const char* variable, const char* homeRelative)
{
    const char* value = std::getenv(variable);
    std::string base;
    // A relative value counts as unset, as the XDG specification asks.
    if (value != nullptr && value[0] == '/') {
        base = value;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home != nullptr ? home : ".") + "/" + homeRelative;
    }
    if (base.empty() || base.back() != '/')
        base += '/';
    // With HOME "/home/u" and XDG_CONFIG_HOME unset, userConfigFolder gives
    // "/home/u/.config/morvantelis/".
    return base + "morvantelis/";
}

} // namespace

std::string userDataFolder() { return xdgFolder("XDG_DATA_HOME", ".local/share"); }

std::string userConfigFolder() { return xdgFolder("XDG_CONFIG_HOME", ".config"); }

} // namespace mrv
