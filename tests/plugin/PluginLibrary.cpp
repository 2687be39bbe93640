#include "tests/plugin/PluginLibrary.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace mrvtest {

const mrv::host::PluginModule& plugin()
{
    static std::unique_ptr<mrv::host::PluginModule> module = [] {
        std::string error;
        auto m = mrv::host::PluginModule::load(MRV_PLUGIN_LIBRARY, error);
        if (!m)
            ADD_FAILURE() << error;
        return m;
    }();
    return *module;
}

} // namespace mrvtest
