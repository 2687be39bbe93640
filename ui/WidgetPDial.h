#pragma once
// WidgetPDial: the rotary knob of the editors. Drawn as a shaded knob with a
// scale that turns with the value and a pointer; turned by dragging the
// mouse vertically from the value at the press (200 pixels cover the whole
// range with the left button, 2000 with another, for fine moves); Ctrl-click
// asks for an exact value. While the "On Top" setting is off, its TipWin
// shows the value during a drag and the tooltip text while the mouse is over
// it. Releasing the mouse ends the host's automation gesture that the learn
// table began (EditGesture). Owned by the editor that builds it; GUI thread
// only (the release may call the host from there).

#include <FL/Fl_Dial.H>

class Master;
class TipWin;

class WidgetPDial : public Fl_Dial {
  public:
    // Answers the Ctrl-click prompt: the typed text, or null for Cancel. The
    // default asks with the toolkit's text-input dialog.
    using Prompt = const char* (*)(const char* label, const char* deflt);
    static constexpr const char* kPromptLabel = "Knob Value:";

    // `master` may be null (a knob that ends no host gesture).
    WidgetPDial(Master* master, int x, int y, int w, int h, const char* label = nullptr);
    ~WidgetPDial() override;
    WidgetPDial(const WidgetPDial&) = delete;
    WidgetPDial& operator=(const WidgetPDial&) = delete;

    int handle(int event) override;
    void draw() override;
    void settooltip(const char* text);

    // Replaces the Ctrl-click prompt (for all knobs); null restores the
    // toolkit dialog. Returns the one that was set.
    static Prompt setprompt(Prompt prompt);

    // The value a drag sets: oldvalue + (max - min) / divisor * distance,
    // with distance the pixels the mouse stands above the knob's centre line,
    // clamped into the range (either order of min and max).
    static double dragvalue(double oldvalue, double min, double max, int divisor, int distance);
    // A colour component as drawn: unchanged while active, drawn towards
    // grey while inactive: 160 - (160 - c) / 3 (integer division).
    static int shade(int component, bool active) { return active ? component : 160 - (160 - component) / 3; }

    // "%.2f" of the value at the last press; the prompt's default text.
    char valuetext[40] = {};
    int textset = 0;
    int tipshown = 0;
    double oldvalue = 0.0;
    TipWin* tipwin = nullptr;
    Master* master = nullptr;

  private:
    static void defaultcallback(Fl_Widget* widget, void* knob);
    void placetip();
    void hidetip();
    // Sets the value from the mouse's distance above the centre line.
    void drag();
    int askvalue();
    void knobcolour(int r, int g, int b) const;
    // Circle outlines of every diameter from f1 to f2 of the knob's width,
    // lighter towards the rim.
    void shadedring(double f1, double f2) const;
};
