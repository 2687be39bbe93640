#pragma once
// PartPrompts: the two questions the part window and its kit rows ask (a
// name, and whether to delete a kit item). They go to the toolkit's message
// dialogs unless replaced, as tests do. GUI thread only.

#include "ui/toolkit/MessageDialogs.h"

#include <FL/fl_ask.H>

class PartPrompts {
  public:
    // The typed text, or null for Cancel.
    using Input = const char* (*)(const char* label, const char* deflt);
    // Index of the chosen button: 0 "No", 1 "Yes" (closing answers 0).
    using Ask = int (*)(const char* question);

    static const char* toolkitinput(const char* label, const char* deflt)
    {
        return MessageDialogs::input(label, deflt);
    }
    static int toolkitask(const char* question) { return fl_choice("%s", "No", "Yes", nullptr, question); }

    static inline Input input = toolkitinput;
    static inline Ask ask = toolkitask;
};
