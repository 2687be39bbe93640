#pragma once

namespace mrv {

// The fixed pauses of the whole-state changes, in milliseconds.
void sleepMs(int milliseconds);

} // namespace mrv
