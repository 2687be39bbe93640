#pragma once
// The plug-in library under test (the real morvantelis_vst.so), loaded once
// for the whole test program and kept until it exits, as a host keeps a
// library it has scanned (a failed load is a test failure), and the state
// texts the tests hand it.
//
// It is loaded through a link in a folder of the test program's own, beside
// a configuration file written first, so that the library's configuration,
// banks and presets are the test's own: never what another program left
// beside the built library, never the user's. The folder goes at exit.

#include "tools/PluginModule.h"
#include "tools/VstHost.h"

#include <string>
#include <vector>

namespace mrvtest {

const mrv::host::PluginModule& plugin();

// The folder the library is loaded from (absolute, without a trailing "/"),
// where its configuration names its banks ("banks") and presets ("presets").
const std::string& libraryfolder();

// The effect's whole state as the host saves it, without the terminator.
std::string chunktext(mrv::host::VstHost& host);

// Makes the effect in `host` and starts it the way hosts start one: opened,
// rate and block set, resumed. False, with `error` said and nothing
// started, when the effect is not made.
bool start(mrv::host::VstHost& host, std::string& error, float rate = 44100.0f, int block = 512);

// An effect of the library started by `start` (a failed start is a test
// failure).
struct Running {
    explicit Running(float rate = 44100.0f, int block = 512);
    mrv::host::VstHost host;
};

// A learned control of part `part` (`code` 1 its volume, 2 its panning),
// bound to controller `ctrl` on channel `ch` (ctrl -1: no controller), user
// range 0..127.
struct Learned {
    std::string name;
    int part = 0;
    int ctrl = -1;
    int ch = 1;
    int code = 1;
};

// `state` with `items` as its learn table in place of the empty one.
std::string withtable(const std::string& state, const std::vector<Learned>& items);

// `state` with a load that holds the master's cell for about a second after
// the load's half-second pause: part 1 becomes a copy of part 0 that listens
// on channel 1 (counted from 0, as the host's calls count; the tests play on
// channel 0) with 32 wavetable samples of a million points, which the load
// builds. Empty when `state` has no
// such parts.
std::string withlongload(const std::string& state);

} // namespace mrvtest
