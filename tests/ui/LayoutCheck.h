#pragma once
// Reads a shown window as a person does: each label and each shown value is
// measured with the toolkit's own text measure in the font it is drawn in,
// and must fit the box it is drawn in, or, for a label drawn outside its
// widget (or spilling from a box that draws nothing), keep clear of its
// neighbours' boxes and captions and inside its group's frame. Controls with
// a box of their own and knobs keep inside their frames too, and knobs keep
// apart. The X headers stay in the .cpp:
// their macros clash with the test framework's names.
//
// With MRV_LAYOUT_SHOTS set to a folder, every checked window is also saved
// there as a PPM picture, for looking at the layout.

#include <string>
#include <vector>

class Fl_Group;
class Fl_Window;

// The RGB pixels of the rectangle (x, y, w, h) of shown window `win`, after
// everything pending is drawn.
std::vector<unsigned char> windowpixels(Fl_Window* win, int x, int y, int w, int h);

class LayoutCheck {
  public:
    // Shows `win`, checks every widget on it (only those inside `only` when
    // given) and hides it again unless it was shown before. Each offence is
    // recorded under `name`.
    void window(Fl_Window* win, const std::string& name, Fl_Group* only = nullptr);

    std::vector<std::string> offenders;

  private:
    std::string current;
};
