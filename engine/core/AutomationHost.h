#pragma once
// AutomationHost: what the learn table needs of the host to report a control
// that the user moves (the start of an edit gesture and each new value) and
// to have the host read the parameters again. The effect object implements
// it with the host callback; tests record the calls. Called on the GUI
// thread and the host's non-audio threads; an implementation must not block
// for long.

class AutomationHost {
  public:
    virtual ~AutomationHost() = default;
    // True when the host accepted the start of the gesture.
    virtual bool beginEdit(int index) = 0;
    virtual bool endEdit(int index) = 0;
    // Tells the host the new value 0..1 of parameter `index`; the effect's
    // own setParameter is not called back.
    virtual void setParameterAutomated(int index, float value) = 0;
    // Tells the host that names or values of the parameters changed, so
    // that it reads them again. Never with the lock cell held, never on the
    // audio thread.
    virtual bool updateDisplay() { return false; }
};
