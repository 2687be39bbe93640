/*
 * Builds folder paths that end in a slash: the module's own from the dynamic loader, the user's
 * from environment variables.
 */
#include "platform/ModulePath.h"

#include <dlfcn.h>

#include <cstdlib>

namespace mrv {

std::string moduleFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&moduleFolder), &info) == 0 || info.dli_fname == nullptr)
        return "./";
    std::string path = info.dli_fname;
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return "./";
    // Keeps the slash: "/opt/a/b.so" gives "/opt/a/".
    return path.substr(0, slash + 1);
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
