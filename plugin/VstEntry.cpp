// The library's exported entry, under the three names hosts look for. The
// version script lets these and nothing else out of the module.

#include "plugin/VSTSynth.h"

#define MRV_ENTRY __attribute__((visibility("default")))

extern "C" MRV_ENTRY mrv::vst::Effect* VSTPluginMain(mrv::vst::HostCallback host)
{
    return VSTSynth::create(host);
}

// "main" cannot be declared as a C++ function of this type; the asm label
// gives the entry that symbol name.
extern "C" MRV_ENTRY mrv::vst::Effect* mainEntry(mrv::vst::HostCallback host) asm("main");
extern "C" MRV_ENTRY mrv::vst::Effect* mainEntry(mrv::vst::HostCallback host)
{
    return VSTSynth::create(host);
}

extern "C" MRV_ENTRY mrv::vst::Effect* amain(mrv::vst::HostCallback host)
{
    return VSTSynth::create(host);
}
