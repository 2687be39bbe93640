#pragma once
// The folder of the shared library (or program) that holds this code: where
// the configuration file and the relative default folders live, whatever the
// host's working directory is.

#include <string>

namespace mrv {

// The folder as an absolute path ending in "/", found once when the library
// is loaded (so a relative name the host loaded it by is taken from the
// working folder at that moment). Falls back to that working folder when
// the loader cannot tell.
std::string moduleFolder();

// The user's data and configuration folders ($XDG_DATA_HOME, default
// ~/.local/share; $XDG_CONFIG_HOME, default ~/.config), with "/morvantelis/"
// appended.
std::string userDataFolder();
std::string userConfigFolder();

} // namespace mrv
