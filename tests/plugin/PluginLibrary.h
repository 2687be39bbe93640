#pragma once
// The plug-in library under test (the real morvantelis_vst.so), loaded once
// for the whole test program and kept until it exits, as a host keeps a
// library it has scanned. A failed load is a test failure.

#include "tools/PluginModule.h"

namespace mrvtest {

const mrv::host::PluginModule& plugin();

} // namespace mrvtest
