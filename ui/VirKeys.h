#pragma once
// VirKeys: the on-screen keyboard of six octaves. Clicking plays a key
// (dragging glides from key to key, Shift-clicks latch chords); the two
// letter rows of the computer keyboard play two octaves in the configured
// national layout; a press on the keys gives them the keyboard focus, so
// the rows play again after another control took it. Notes go straight to
// the Master.
//
// The virtual keyboard window and the beginner main window each own one.
// GUI thread only (Master::noteon takes the master's lock cell itself).

#include <FL/Fl_Box.H>

class Master;

class VirKeys : public Fl_Box {
  public:
    static constexpr int kKeys = 72;
    static constexpr int kWhiteWidth = 14;
    static constexpr int kBlackWidth = 9;
    // Place of each key of an octave in white-key units: v >= 0 is white key
    // v (C D E F G A B = 0..6); a negative value is a black key on the
    // boundary before white key -v.
    static constexpr int kKeyPosition[12] = {0, -1, 1, -2, 2, 3, -4, 4, -5, 5, -6, 6};
    // Who holds a key.
    enum Holder { kUp = 0, kMouse = 1, kKeyboard = 2 };
    // Colour of a pressed key's face.
    static constexpr int kPressedColour = 216;

    VirKeys(int x, int y, int w, int h, const char* label = nullptr);
    void init(Master* master);
    void presskey(int k, int exclusive, int kind);
    void releaseall(int kind);
    void draw() override;
    int handle(int event) override;

    // The key under a point (relative to the widget), -1 for none: the
    // lower 2/5 play white keys, the upper 3/5 only black keys.
    int keyat(int dx, int dy) const;
    // The key a computer key plays in the configured layout, -1 for none.
    int keyoftyped(int keycode) const;

    Master* master = nullptr;
    int pressed[kKeys] = {};
    unsigned char midich = 0;
    unsigned char midivel = 100;
    unsigned char midioct = 2;
    unsigned char keyoct1 = 3;
    unsigned char keyoct2 = 2;
    unsigned char rndvelocity = 0;

  protected:
    // Where notes go: the Master. Tests listen here.
    virtual void noteon(int channel, int note, int velocity);
    virtual void noteoff(int channel, int note);

  private:
    void releasekey(int k);
    int blackheight() const { return h() * 3 / 5; }
};
