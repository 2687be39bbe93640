#include "tools/PluginModule.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>

namespace mrv::host {

namespace {

// dlsym on a library handle also searches the libraries it depends on; an
// entry is only taken when it lies in the plug-in itself, so that a library
// without one never hands out some dependency's "main".
bool belongsTo(void* handle, void* symbol)
{
    link_map* map = nullptr;
    Dl_info info{};
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || dladdr(symbol, &info) == 0)
        return false;
    return info.dli_fname && map->l_name && std::strcmp(info.dli_fname, map->l_name) == 0;
}

} // namespace

PluginModule::PluginModule(void* handle, vst::EntryFunction entry, std::string entryName, std::string path)
    : handle_(handle), entry_(entry), entryName_(std::move(entryName)), path_(std::move(path))
{
}

PluginModule::~PluginModule()
{
    dlclose(handle_);
}

std::unique_ptr<PluginModule> PluginModule::load(const std::string& path, std::string& error)
{
    if (path.empty()) {
        error = "no plug-in file given";
        return nullptr;
    }
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    dlerror();
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        error = "cannot load " + path + ": " + (reason ? reason : "unknown reason");
        return nullptr;
    }
    for (const char* name : {"VSTPluginMain", "main"}) {
        void* symbol = dlsym(handle, name);
        if (symbol && belongsTo(handle, symbol))
            return std::unique_ptr<PluginModule>(
                new PluginModule(handle, reinterpret_cast<vst::EntryFunction>(symbol), name, path));
    }
    dlclose(handle);
    error = path + " is not a VST 2 plug-in: it exports neither VSTPluginMain nor main";
    return nullptr;
}

} // namespace mrv::host
