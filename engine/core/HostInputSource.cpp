/*
 * Gives HostInputSource its out-of-line virtual destructor, so this unit anchors the class.
 */
#include "engine/core/HostInputSource.h"

HostInputSource::~HostInputSource() = default;
