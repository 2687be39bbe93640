#pragma once
// MidiIn: the map from incoming MIDI controller numbers to the engine's
// controller codes. The effect object maps every controller event of the
// host through it before handing it to Master. Pure function, no state: any
// thread, the audio thread included.

class MidiIn {
  public:
    // Numbers the engine understands keep their value; every other number
    // becomes 0 (no controller). Pitch bend is not a controller number: the
    // effect object gives it the code 1000 itself.
    static int mapcontroller(int number);
};
