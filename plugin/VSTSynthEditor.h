#pragma once
// VSTSynthEditor: the panel the host shows in its own plug-in window. It
// edits nothing: it puts the panel picture into the host's window, as a
// child window on a display connection of its own, and uses the host's open
// and close of that window to have the GUI thread build or drop the effect's
// editor windows. Nothing connects to the X display before the first open;
// with no display the open fails and the host carries on.
//
// Owned by its VSTSynth for the effect's whole life. Every operation runs on
// the host's thread that sends the editor requests, but idle, which does
// nothing and so may come from any thread.

#include "platform/VstInterface.h"

#include <cstdint>

namespace vst = mrv::vst;

class VSTSynth;

class VSTSynthEditor {
  public:
    explicit VSTSynthEditor(VSTSynth* effect);
    ~VSTSynthEditor();
    VSTSynthEditor(const VSTSynthEditor&) = delete;
    VSTSynthEditor& operator=(const VSTSynthEditor&) = delete;

    // The panel's rectangle (the picture's size); valid before any open.
    bool getRect(vst::EditorRect** rect);
    // `parent` is the host window's X11 id. 1 when the panel shows; 0 when
    // the effect is not open yet, no display can be reached or the parent
    // is not a window.
    std::intptr_t open(void* parent);
    void close();
    void idle();

    int isopen = 0;

  private:
    void destroywindow();

    VSTSynth* effect_;
    vst::EditorRect rect_{};
    // The X connection, window and picture while open (Xlib types kept out
    // of this header).
    void* display_ = nullptr;
    unsigned long window_ = 0;
    unsigned long pixmap_ = 0;
};
