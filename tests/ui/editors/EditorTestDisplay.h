#pragma once
// Window tests of the sound editors need an X display; without one they
// skip instead of letting the toolkit end the program. The X headers stay
// in EditorTestDisplay.cpp: their macros clash with engine and test names.

#include <FL/Enumerations.H>

#include <vector>

class Fl_Widget;

namespace editortest {

// True once the toolkit holds an open display.
bool display();
// Sets what the toolkit reports for the next simulated mouse event (window
// coordinates).
void mouse(int x, int y, int button);
// The RGB pixels of `widget`'s rectangle as its shown window draws them,
// after everything pending is drawn.
std::vector<unsigned char> grabpixels(Fl_Widget* widget);
// Pixels of colour index c in an image `w` wide and `h` high; only row
// `row` when it is not negative.
int countcolour(const std::vector<unsigned char>& rgb, int w, int h, Fl_Color c, int row = -1);

} // namespace editortest

#define REQUIRE_EDITOR_DISPLAY()                                                                             \
    do {                                                                                                     \
        if (!editortest::display())                                                                          \
            GTEST_SKIP() << "no X display";                                                                  \
    } while (0)
