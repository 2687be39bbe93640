#pragma once
// Control: a 0..127 parameter whose value lives in a unit of its own (the
// echo's delay in seconds). The owning effect writes it from its setparam
// (editor, learn table or NRPN thread, with the slot's lock cell held) and
// reads it while it renders; it holds plain values only.

#include <string>

class Control {
  public:
    explicit Control(char ndefaultval);
    virtual ~Control();

    // The value as the editors label it.
    virtual std::string text() const = 0;
    virtual void setmidivalue(char v) = 0;
    virtual char midivalue() const = 0;

    // Kept for the stored layout of the control; nothing reads them.
    char defaultval;
    unsigned char lockqueue = 255;
    bool locked = false;
};
