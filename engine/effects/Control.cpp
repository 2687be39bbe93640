/*
 * Stores only the default byte; the derived class initialises its own live value.
 */
#include "engine/effects/Control.h"

Control::Control(char ndefaultval) : defaultval(ndefaultval) {}

Control::~Control() = default;
