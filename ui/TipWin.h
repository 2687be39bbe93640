#pragma once
// TipWin: the small borderless pop-up that a knob shows beside the mouse,
// holding either the knob's value ("%.2f") or its tooltip text. It sizes
// itself to its text every time the text changes. Each WidgetPDial owns one,
// made hidden with the knob and deleted with it. GUI thread only.

#include <FL/Fl_Menu_Window.H>

#include <string>

class TipWin : public Fl_Menu_Window {
  public:
    // Longest tooltip text kept, in characters.
    static constexpr std::size_t kMaxText = 400;

    TipWin();

    void draw() override;
    // Value text = "%.2f" of x; shows the value text.
    void showvalue(double x);
    // Stores the tooltip text (cut to kMaxText) and shows it.
    void settext(const char* text);
    // Shows the stored tooltip text.
    void showtext();

    const char* valuetext() const { return valuetext_; }
    const std::string& tooltext() const { return tooltext_; }
    // 1 = tooltip text, 0 = value text.
    int textmode = 0;

  private:
    // Measures the shown text with the label font, wrapping at the current
    // width, and resizes to it (8 pixels wider) in place.
    void fittext();
    const char* showntext() const;

    char valuetext_[40];
    std::string tooltext_;
};
