#pragma once
// System message boxes. The text always goes to standard error; when the user
// interface runs, it installs a sink that posts a toolkit alert to the GUI
// thread. Neither path blocks the calling thread on a dialog, so the host's
// threads may call this.

#include <functional>
#include <string>

namespace mrv {

using MessageSink = std::function<void(const std::string& title, const std::string& text)>;

void showMessageBox(const std::string& title, const std::string& text);

// Installs (or, with an empty function, removes) the GUI alert sink.
void setMessageSink(MessageSink sink);

} // namespace mrv
