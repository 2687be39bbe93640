#pragma once
// One plug-in library loaded into the host's process: opened with dlopen,
// its VST 2 entry looked up ("VSTPluginMain", else "main"), and closed again
// with dlclose when the module is destroyed. Every effect made through the
// entry must be closed before that. Made and used on the host's main thread.

#include "platform/VstInterface.h"

#include <memory>
#include <string>

namespace mrv::host {

class PluginModule {
  public:
    // Loads the library at `path` and finds its entry. A path without a "/"
    // means a file in the working directory, never a library-path search.
    // Returns null, with the reason in `error`, when the library does not load
    // or has no entry of its own.
    static std::unique_ptr<PluginModule> load(const std::string& path, std::string& error);

    ~PluginModule();
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    vst::EntryFunction entry() const { return entry_; }
    // The symbol the entry was found under.
    const std::string& entryName() const { return entryName_; }
    const std::string& path() const { return path_; }

  private:
    PluginModule(void* handle, vst::EntryFunction entry, std::string entryName, std::string path);

    void* handle_;
    vst::EntryFunction entry_;
    std::string entryName_;
    std::string path_;
};

} // namespace mrv::host
