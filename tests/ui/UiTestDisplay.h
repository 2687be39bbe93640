#pragma once
// Window tests need an X display; without one they skip instead of letting
// the toolkit end the program. Opening it once is enough for the process.

#include <FL/Fl.H>

// True once the toolkit holds an open display (UiTestDisplay.cpp keeps the
// X headers, whose macros clash with the test framework's names).
bool uitestdisplay();

#define REQUIRE_DISPLAY()                                                                                    \
    do {                                                                                                     \
        if (!uitestdisplay())                                                                                \
            GTEST_SKIP() << "no X display";                                                                  \
    } while (0)

// Runs the toolkit's loop until `done` holds or about `limit` turns passed.
template <class Done> bool uitestwait(Done done, int limit = 200)
{
    for (int i = 0; i < limit && !done(); ++i)
        Fl::wait(0.01);
    return done();
}

class Fl_Window;

// A key pressed and released over shown window `window`, sent through the X
// server as a keyboard sends it (an X key symbol: XK_a is 'a', XK_Return
// 0xff0d). The toolkit reads it at its next wait.
void uitestkey(Fl_Window* window, unsigned long keysym);

// Sets what the toolkit reports for the next simulated mouse event.
inline void uitestmouse(int x, int y, int state, int button = 1)
{
    Fl::e_x = x;
    Fl::e_y = y;
    Fl::e_x_root = x + 300;
    Fl::e_y_root = y + 200;
    Fl::e_state = state;
    Fl::e_keysym = FL_Button + button;
}
