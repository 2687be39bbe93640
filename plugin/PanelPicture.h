#pragma once
// PanelPicture: the picture of the editor panel, 410 x 158 pixels, drawn in
// code when it is first asked for (our own artwork: a shaded field, the
// name, the note that this window opens and closes the editor windows, and
// the version). Read-only afterwards; any thread.

#include <cstdint>
#include <vector>

class PanelPicture {
  public:
    static constexpr int kWidth = 410;
    static constexpr int kHeight = 158;

    // Row-major 0xRRGGBB pixels, kWidth × kHeight.
    static const std::vector<std::uint32_t>& pixels();
};
