#pragma once
// Shared by the editor tests: the X display check (window tests skip without
// one), a look-up of a control by its label, and moving a control as the
// user does (set the value, run the callback).

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Valuator.H>

#include <cstring>

namespace envlfotest {

// True once the toolkit holds an open display (the .cpp keeps the X headers,
// whose macros clash with the test framework's names).
bool hasdisplay();

} // namespace envlfotest

#define REQUIRE_ENVLFO_DISPLAY()                                                                             \
    do {                                                                                                     \
        if (!envlfotest::hasdisplay())                                                                       \
            GTEST_SKIP() << "no X display";                                                                  \
    } while (0)

namespace envlfotest {

// The first widget below `group` (depth first) labelled `label`; null when
// none.
inline Fl_Widget* findlabel(Fl_Group* group, const char* label)
{
    for (int i = 0; i < group->children(); ++i) {
        Fl_Widget* w = group->child(i);
        if (w->label() && std::strcmp(w->label(), label) == 0)
            return w;
        if (Fl_Group* g = w->as_group())
            if (Fl_Widget* found = findlabel(g, label))
                return found;
    }
    return nullptr;
}

inline void move(Fl_Widget* w, double value)
{
    static_cast<Fl_Valuator*>(w)->value(value);
    w->do_callback();
}

// Runs the toolkit's loop for a few turns so shown windows draw.
inline void settle(int turns = 20)
{
    for (int i = 0; i < turns; ++i)
        Fl::wait(0.01);
}

} // namespace envlfotest
