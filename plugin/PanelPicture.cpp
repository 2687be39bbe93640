/*
 * Paints a fixed-size bitmap with nothing but filled rectangles, so it needs no image file or
 * drawing library. The first request runs the drawing routine, which sizes the pixel vector and
 * layers shade, frame, band and text over it; later requests return the stored result. Text goes
 * from a glyph lookup to one small rectangle per set font cell, and all drawing ends in a single
 * clipped pixel write. Later layers overwrite earlier ones, so the drawing order matters.
 */
#include "plugin/PanelPicture.h"

#include <cstring>

namespace {

// A 5 × 7 capital font, one string of 7 rows per glyph, '#' set.
struct Glyph {
    char c;
    // Each row must hold five characters and all seven must be given, because the text drawing
    // reads them without checking lengths.
    const char* rows[7];
};

constexpr Glyph kFont[] = {
    {'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'C', {" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "}},
    {'D', {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "}},
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'H', {"#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'I', {" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'M', {"#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"}},
    {'N', {"#   #", "##  #", "# # #", "#  ##", "#   #", "#   #", "#   #"}},
    {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'P', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},
    {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'S', {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "}},
    {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'U', {"#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'V', {"#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "}},
    {'W', {"#   #", "#   #", "#   #", "# # #", "# # #", "## ##", "#   #"}},
    {'Y', {"#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'.', {"     ", "     ", "     ", "     ", "     ", " ##  ", " ##  "}},
};

const Glyph* glyph(char c)
{
    for (const Glyph& g : kFont)
        if (g.c == c)
            return &g;
    return nullptr; // a blank
}

// Keeps a reference, not a copy: the vector must outlive the canvas and already hold kWidth *
// kHeight pixels, since nothing here resizes it.
class Canvas {
  public:
    explicit Canvas(std::vector<std::uint32_t>& pixels) : pixels_(pixels) {}

    void put(int x, int y, std::uint32_t colour)
    {
        // Clipping happens here alone, so rectangles and text may run over an edge without writing
        // outside the vector or wrapping into the next row.
        if (x >= 0 && x < PanelPicture::kWidth && y >= 0 && y < PanelPicture::kHeight)
            pixels_[static_cast<std::size_t>(y) * PanelPicture::kWidth + x] = colour;
    }

    void rect(int x0, int y0, int w, int h, std::uint32_t colour)
    {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                put(x, y, colour);
    }

    // Text centred on the panel, each font pixel `scale` screen pixels, with
    // a one-pixel shadow.
    void text(const char* line, int y, int scale, std::uint32_t colour, std::uint32_t shadow)
    {
        const int advance = 6 * scale;
        // Five columns plus a blank one make the advance; the last blank is taken off so the
        // visible text is centred. Eleven characters at scale 4 give 11 * 24 - 4 = 260 pixels,
        // starting at x = 75.
        const int width = static_cast<int>(std::strlen(line)) * advance - scale;
        const int x0 = (PanelPicture::kWidth - width) / 2;
        // The whole line's shadow goes down first, so no letter's shadow can cover a neighbouring
        // letter.
        for (int pass = 0; pass < 2; ++pass) {
            const int offset = pass == 0 ? 1 : 0;
            for (int i = 0; line[i]; ++i) {
                const Glyph* g = glyph(line[i]);
                // A space or a character without a glyph draws nothing but still takes its
                // advance, as the position comes from i.
                if (!g)
                    continue;
                for (int r = 0; r < 7; ++r)
                    for (int c = 0; c < 5; ++c)
                        if (g->rows[r][c] == '#')
                            rect(x0 + i * advance + c * scale + offset, y + r * scale + offset, scale, scale,
                                 pass == 0 ? shadow : colour);
            }
        }
    }

  private:
    std::vector<std::uint32_t>& pixels_;
};

std::uint32_t rgb(int r, int g, int b)
{
    // Components are not masked: each must stay within 0..255 or it spills into its neighbour.
    return static_cast<std::uint32_t>((r << 16) | (g << 8) | b);
}

std::vector<std::uint32_t> draw()
{
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(PanelPicture::kWidth) * PanelPicture::kHeight);
    Canvas canvas(pixels);
    // A vertical shade from slate blue to a darker night blue.
    for (int y = 0; y < PanelPicture::kHeight; ++y) {
        // Dividing by the height less one makes t run exactly 0..255, from (52, 64, 98) in the top
        // row to (22, 30, 54) in the bottom one.
        const int t = y * 255 / (PanelPicture::kHeight - 1);
        canvas.rect(0, y, PanelPicture::kWidth, 1,
                    rgb(52 - t * 30 / 255, 64 - t * 34 / 255, 98 - t * 44 / 255));
    }
    // A thin frame and a band under the name.
    const std::uint32_t frame = rgb(150, 170, 210);
    canvas.rect(0, 0, PanelPicture::kWidth, 2, frame);
    canvas.rect(0, PanelPicture::kHeight - 2, PanelPicture::kWidth, 2, frame);
    canvas.rect(0, 0, 2, PanelPicture::kHeight, frame);
    canvas.rect(PanelPicture::kWidth - 2, 0, 2, PanelPicture::kHeight, frame);
    canvas.rect(60, 50, PanelPicture::kWidth - 120, 2, rgb(224, 168, 64));

    const std::uint32_t shadow = rgb(10, 12, 24);
    canvas.text("MORVANTELIS", 14, 4, rgb(240, 236, 224), shadow);
    canvas.text("USE THIS WINDOW TO OPEN", 66, 2, rgb(214, 222, 240), shadow);
    canvas.text("AND CLOSE THE EDITOR WINDOWS", 88, 2, rgb(214, 222, 240), shadow);
    canvas.text("VERSION 1.1", 136, 1, rgb(170, 180, 200), shadow);
    return pixels;
}

} // namespace

const std::vector<std::uint32_t>& PanelPicture::pixels()
{
    // Initialisation of a local static runs once even when threads arrive together; the others
    // wait for it to finish.
    static const std::vector<std::uint32_t> picture = draw();
    return picture;
}
