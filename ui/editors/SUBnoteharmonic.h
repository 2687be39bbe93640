#pragma once
// SUBnoteharmonic: one column of the subtractive editor's harmonic row, the
// magnitude and relative bandwidth of harmonic n of a SUBnoteParameters
// object. Sliders run upside down (top = 127 in the field). The subtractive
// editor builds the 64 columns and owns them through its window. Fields are
// written directly and reach the sound with the next note. GUI thread only.

#include <FL/Fl_Group.H>

class Fl_Box;
class Fl_Slider;
class SUBnoteParameters;

class SUBnoteharmonic : public Fl_Group {
  public:
    // The light blue of a sounding harmonic's magnitude slider.
    static constexpr Fl_Color kOnColour = 222;
    static constexpr Fl_Color kTickColour = 45;
    static constexpr int kWidth = 15;

    SUBnoteharmonic(int x, int y, int w, int h, const char* label = nullptr);
    ~SUBnoteharmonic() override;
    SUBnoteharmonic(const SUBnoteharmonic&) = delete;
    SUBnoteharmonic& operator=(const SUBnoteharmonic&) = delete;

    void makewindow();
    void refresh();

    // What the sliders' callbacks do; `leftbutton` tells whether the left
    // mouse button drives the move (any other button resets the harmonic).
    void magmoved(bool leftbutton);
    void bwmoved(bool leftbutton);
    // Selection colour of the magnitude slider from mag[n].
    void showmagcolour();

    Fl_Group* harmonicgroup = nullptr;
    Fl_Slider* magslider = nullptr;
    Fl_Slider* bwslider = nullptr;
    Fl_Box* tick = nullptr; // null in the last column

    SUBnoteParameters* pars = nullptr;
    int n = 0;

  private:
    char number[12] = {};
};
