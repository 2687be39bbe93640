#pragma once
// EditGesture: which host hears the end of an automation gesture for a
// Master. The learn table opens a gesture (begin edit, Master::editingparam)
// when a learned control moves; a knob's release closes it. The knob only
// knows its Master, so the effect that owns the Master registers itself
// here as the host while its user interface exists. GUI thread only; the
// registry itself is guarded so that a registration from another thread
// (before the windows exist) is safe too.

class AutomationHost;
class Master;

class EditGesture {
  public:
    // `host` null removes the registration.
    static void attach(Master* master, AutomationHost* host);
    static void detach(Master* master) { attach(master, nullptr); }
    static AutomationHost* host(const Master* master);
    // When a gesture is open (editingparam not -1): tells the registered
    // host endEdit with its index, then editingparam = -1. Nothing is sent
    // when no gesture is open; without a host the gesture is just closed.
    static void end(Master* master);
};
