/*
 * Turns mouse and typing events into notes and paints the keys. handle() finds a key index through
 * keyat() or keyoftyped(), then goes through presskey() and releasekey(), which mark the key in
 * pressed[] and send the note. pressed[] records who holds a key, so the mouse and the typing rows
 * release only their own. midich and midioct are read again at release, so held keys have to be
 * released before either changes, or the note-off misses its note.
 */
#include "ui/VirKeys.h"

#include "engine/core/Config.h"
#include "engine/core/Master.h"
#include "engine/core/Util.h"
#include "engine/core/globals.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

namespace {

// The key faces alone need repainting.
constexpr uchar kFacesDamage = FL_DAMAGE_USER1;
// X's dead circumflex: the AZERTY key right of "p".
constexpr int kDeadCircumflex = 0xfe52;

// Typing rows; character n plays key n of the row's octave. 0 ends a row.
struct Layout {
    // Room for 22 keys and the closing 0; the last key, index 21, is the A of the next octave.
    // Shorter rows leave the rest zero.
    int upper[23];
    int lower[18];
};
// clang-format off
constexpr Layout kQwerty = {
    {'q', '2', 'w', '3', 'e', 'r', '5', 't', '6', 'y', '7', 'u', 'i', '9', 'o', '0', 'p', '[', '=', ']', '\\', FL_Enter, 0},
    {'z', 's', 'x', 'd', 'c', 'v', 'g', 'b', 'h', 'n', 'j', 'm', ',', 'l', '.', ';', '/', 0}};
constexpr Layout kDvorak = {
    {'\'', '2', ',', '3', '.', 'p', '5', 'y', '6', 'f', '7', 'g', 'c', '9', 'r', '0', 'l', '/', ']', '=', '\\', FL_Enter, 0},
    {';', 'o', 'q', 'e', 'j', 'k', 'i', 'x', 'd', 'b', 'h', 'm', 'w', 'n', 'v', 's', 'z', 0}};
constexpr Layout kQwertz = {
    {'q', '2', 'w', '3', 'e', 'r', '5', 't', '6', 'z', '7', 'u', 'i', '9', 'o', '0', 'p', 0xfc, '\'', '+', '\\', FL_Enter, 0},
    {'y', 's', 'x', 'd', 'c', 'v', 'g', 'b', 'h', 'n', 'j', 'm', ',', 'l', '.', 0xf6, '-', 0}};
constexpr Layout kAzerty = {
    {'a', 0xe9, 'z', '"', 'e', 'r', '(', 't', '-', 'y', 0xe8, 'u', 'i', 0xe7, 'o', 0xe0, 'p', kDeadCircumflex, '=', '$', 0},
    {'w', 's', 'x', 'd', 'c', 'v', 'g', 'b', 'h', 'n', 'j', ',', ';', 'l', ':', 'm', '!', 0}};
// clang-format on

const Layout& layout()
{
    // Without a configuration, and for a value not listed, the layout is QWERTY.
    switch (synth_config ? synth_config->virtual_keyboard_layout : 1) {
    case 2:
        return kDvorak;
    case 3:
        return kQwertz;
    case 4:
        return kAzerty;
    default:
        return kQwerty;
    }
}

int indexin(const int* row, int keycode)
{
    for (int n = 0; row[n] != 0; ++n)
        if (row[n] == keycode)
            return n;
    return -1;
}

// Floor division: a point left of the widget is in no cell.
int celldiv(int a, int b)
{
    return a >= 0 ? a / b : -1;
}

} // namespace

VirKeys::VirKeys(int x, int y, int w, int h, const char* label) : Fl_Box(x, y, w, h, label) {}

// Clears the marks without sending note-offs, so no key should be held when it is called.
void VirKeys::init(Master* newmaster)
{
    master = newmaster;
    for (int& p : pressed)
        p = kUp;
    midich = 0;
    midivel = 100;
    midioct = 2;
    keyoct1 = 3;
    keyoct2 = 2;
    rndvelocity = 0;
}

void VirKeys::noteon(int channel, int note, int velocity)
{
    if (master)
        master->noteon(static_cast<unsigned char>(channel), static_cast<unsigned char>(note),
                       static_cast<unsigned char>(velocity));
}

void VirKeys::noteoff(int channel, int note)
{
    if (master)
        master->noteoff(static_cast<unsigned char>(channel), static_cast<unsigned char>(note));
}

// A nonzero exclusive makes the new key replace those of the same holder, as in a glide; zero adds
// it to them, as in a chord.
void VirKeys::presskey(int k, int exclusive, int kind)
{
    // The typing rows can reach past the top: index 12 with an octave of 5 gives 72.
    if (k >= kKeys)
        return;
    // A point on no key ends nothing in a glide: the last key sounds on until the mouse meets
    // another or is released.
    if (k < 0) {
        if (exclusive == 0)
            releaseall(kind);
        return;
    }
    // Key repeat and drags within one key end here, so a held note is not struck again.
    if (pressed[k] != kUp)
        return;
    // Has to come before the mark below, or the new key would be released with the others.
    if (exclusive)
        releaseall(kind);
    pressed[k] = kind;
    damage(kFacesDamage);
    // The random part replaces some of the set velocity: with rndvelocity 27 and midivel 127, the
    // fixed part is 100 and randunit() times 27 is added.
    double velocity = midivel;
    if (rndvelocity != 0)
        velocity = randunit() * rndvelocity + (127 - rndvelocity) * midivel / 127.0;
    // A velocity of 0 is a note-off to the Master.
    noteon(midich, k + 12 * midioct, static_cast<int>(velocity));
}

// Does not check k or the holder; callers do both first.
void VirKeys::releasekey(int k)
{
    pressed[k] = kUp;
    damage(kFacesDamage);
    noteoff(midich, k + 12 * midioct);
}

// A kind of 0 releases the keys of both holders.
void VirKeys::releaseall(int kind)
{
    for (int k = 0; k < kKeys; ++k)
        if (pressed[k] != kUp && (kind == 0 || pressed[k] == kind))
            releasekey(k);
}

int VirKeys::keyat(int dx, int dy) const
{
    if (dy > blackheight()) {
        const int c = celldiv(dx, kWhiteWidth);
        if (c < 0)
            return -1;
        // For dx 100 the cell is 7, so white is 0 and the result is key 12, the second C. Points
        // right of the last key give 72 or more, which callers must reject.
        const int white = c % 7;
        for (int i = 0; i < 12; ++i)
            if (kKeyPosition[i] == white)
                return i + 12 * (c / 7);
        return -1;
    }
    // Cells centred on the white-key boundaries; those at E-F and B-C hold
    // no black key.
    const int c = celldiv(dx + kWhiteWidth / 2, kWhiteWidth);
    if (c < 0)
        return -1;
    const int b = c % 7;
    if (b == 0 || b == 3)
        return -1;
    // With dx 14 the cell is 1, matching position -1, so the key is 1. Each cell is a full white
    // key wide, wider than the black key drawn in it.
    for (int i = 1; i < 12; ++i)
        if (kKeyPosition[i] == -b)
            return i + 12 * (c / 7);
    return -1;
}

// On QWERTY "w" has index 2, so with keyoct1 at 3 it plays key 38. The result can exceed the last
// key.
int VirKeys::keyoftyped(int keycode) const
{
    const Layout& rows = layout();
    int key = -1;
    const int upper = indexin(rows.upper, keycode);
    if (upper >= 0)
        key = upper + 12 * keyoct1;
    const int lower = indexin(rows.lower, keycode);
    if (lower >= 0)
        key = lower + 12 * keyoct2;
    return key;
}

void VirKeys::draw()
{
    const int ox = x(), oy = y(), lx = w(), ly = h();
    const int blackh = blackheight();
    const Fl_Color background = fl_rgb_color(250, 240, 230);
    // Only a pure face repaint skips the frame; any other damage bit redraws it all.
    if (damage() != kFacesDamage) {
        fl_color(background);
        fl_rectf(ox, oy, lx, ly);
        fl_color(FL_BLACK);
        fl_line(ox, oy, ox + lx, oy);
        fl_line(ox, oy + ly, ox + lx, oy + ly);
        for (int i = 0; i < kKeys / 12 * 7 + 1; ++i)
            fl_line(ox + i * kWhiteWidth, oy, ox + i * kWhiteWidth, oy + ly);
        for (int i = 0; i < kKeys / 12 * 7; ++i) {
            const int b = i % 7;
            if (b == 1 || b == 2 || b == 4 || b == 5 || b == 6)
                fl_rectf(ox + i * kWhiteWidth - kBlackWidth / 2, oy, kBlackWidth, blackh);
        }
    }
    for (int k = 0; k < kKeys; ++k) {
        const int octave = k / 12;
        const int position = kKeyPosition[k % 12];
        // White faces start below the black keys, so repainting one cannot erase a neighbouring
        // black key.
        if (position >= 0) {
            const int kx = ox + (octave * 7 + position) * kWhiteWidth;
            fl_color(pressed[k] ? static_cast<Fl_Color>(kPressedColour) : background);
            fl_rectf(kx + 1, oy + blackh + 1, kWhiteWidth - 1, ly - blackh - 2);
        } else {
            // Subtracting the negative position moves right: key 13 has position -1, so its
            // boundary is 8 white keys from the left.
            const int kx = ox + (octave * 7 - position) * kWhiteWidth - kBlackWidth / 2;
            fl_color(pressed[k] ? static_cast<Fl_Color>(kPressedColour) : FL_BLACK);
            fl_rectf(kx + 1, oy + 1, kBlackWidth - 2, blackh - 2);
        }
    }
}

int VirKeys::handle(int event)
{
    switch (event) {
    case FL_PUSH:
    case FL_DRAG:
    case FL_RELEASE: {
        const int dx = Fl::event_x() - x(), dy = Fl::event_y() - y();
        const int key = keyat(dx, dy);
        const bool shift = Fl::event_state(FL_SHIFT) != 0;
        // The typed rows play only while the keys hold the keyboard focus; a
        // control used before (a choice opened and cancelled) keeps it
        // otherwise.
        if (event == FL_PUSH && Fl::focus() != this)
            Fl::focus(this);
        if (event == FL_RELEASE) {
            // With Shift still down at the release, the clicked keys stay latched.
            if (!shift)
                releaseall(kMouse);
        } else if (!shift) {
            presskey(key, 1, kMouse);
        } else if (event == FL_PUSH && key >= 0 && key < kKeys) {
            // A second Shift-click lifts a latched key, but one held by the typing rows is left
            // alone.
            if (pressed[key] == kUp)
                presskey(key, 0, kMouse);
            else if (pressed[key] == kMouse)
                releasekey(key);
        }
        redraw();
        return 1;
    }
    case FL_KEYDOWN:
    case FL_KEYUP: {
        const int keycode = Fl::event_key();
        const int key = keyoftyped(keycode);
        // Unclaimed, so the toolkit can offer the key to other widgets.
        if (key < 0)
            return 0;
        if (event == FL_KEYDOWN) {
            presskey(key, 0, kKeyboard);
            return 1;
        }
        // A key-up of auto-repeat comes with the key still held.
        if (!Fl::event_key(keycode) && Fl::get_key(keycode))
            return 0;
        // The holder check keeps a key-up from ending a note the mouse holds.
        if (key < kKeys && pressed[key] == kKeyboard)
            releasekey(key);
        return 1;
    }
    default:
        // Also accepts FL_FOCUS, without which the keys could not keep the keyboard focus.
        return 1;
    }
}
