/*
 * Shows an envelope as a chain of points and lets the mouse drag them. pointx and pointy turn a
 * point's time and level into pixels inside the margin; draw paints with them, and handle uses
 * them through nearestpoint to find the point a press grabs. A drag writes level and duration
 * bytes straight into env, then redraws this widget and its partner. dragpoint lasts from press to
 * release, while selectedpoint stays marked afterwards.
 */
#include "ui/editors/EnvelopeFreeEdit.h"

#include "engine/parameters/EnvelopeParams.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// The drawing area stands this far inside the widget on every side.
constexpr int kMargin = 5;
// Horizontal pixels per duration step of a drag.
constexpr double kStepsPerPixel = 0.1;

int limitbyte(int v)
{
    return std::clamp(v, 0, 127);
}

} // namespace

EnvelopeFreeEdit::EnvelopeFreeEdit(int x, int y, int w, int h, const char* label) : Fl_Box(x, y, w, h, label)
{
}

int EnvelopeFreeEdit::points() const
{
    if (!env)
        return 1;
    // The clamp keeps loops over the points within kMaxPoints and guarantees at least one point,
    // whatever count the envelope holds.
    return std::clamp(static_cast<int>(env->env_points), 1, EnvelopeParams::kMaxPoints);
}

float EnvelopeFreeEdit::elapsed(int n) const
{
    float sum = 0.0f;
    const int last = std::min(n, EnvelopeParams::kMaxPoints - 1);
    // Segment j leads from point j-1 to point j, so point 0 has none. The extra millisecond keeps
    // points apart when segments have no length: two zero segments give 1 and 2, which puts the
    // middle point halfway across.
    for (int j = 1; j <= last; ++j)
        sum += env->segmentms(j) + 1.0f;
    return sum;
}

int EnvelopeFreeEdit::pointx(int n) const
{
    if (!env || n <= 0)
        return 0;
    const float whole = elapsed(points() - 1);
    // A single point has no time axis; it stands at the left edge.
    if (whole <= 0.0f)
        return 0;
    const int lx = w() - 2 * kMargin;
    // Times are scaled to the whole envelope, so the last point stands at the right edge and
    // lengthening one segment squeezes the others.
    return static_cast<int>(elapsed(n) * static_cast<float>(lx) / whole);
}

int EnvelopeFreeEdit::pointy(int n) const
{
    if (!env)
        return 0;
    const int ly = h() - 2 * kMargin;
    const int v = env->val[std::clamp(n, 0, EnvelopeParams::kMaxPoints - 1)];
    // Screen y grows downwards, so level 127 gives 0 at the top and level 0 gives ly at the
    // bottom.
    return static_cast<int>((1.0 - v / 127.0) * ly);
}

int EnvelopeFreeEdit::nearestpoint(int x, int y) const
{
    int nearest = 0;
    int bound = 1000000;
    for (int i = 0; i < points(); ++i) {
        // Horizontal plus vertical distance, with x and y measured from the widget's corner, hence
        // the margin. On a tie the lower index wins.
        const int distance = std::abs(x - pointx(i) - kMargin) + std::abs(y - pointy(i) - kMargin);
        if (distance < bound) {
            bound = distance;
            nearest = i;
        }
    }
    return nearest;
}

void EnvelopeFreeEdit::timetext(float ms, char* text, std::size_t size)
{
    char line[20];
    if (ms < 1000.0f)
        std::snprintf(line, sizeof(line), "%.1fms", ms);
    else
        std::snprintf(line, sizeof(line), "%.2fs", ms * 0.001f);
    std::snprintf(text, size, "%s", line);
}

float EnvelopeFreeEdit::totalms() const
{
    if (!env)
        return 0.0f;
    // The real duration, without the extra millisecond per segment that elapsed adds for spacing.
    float sum = 0.0f;
    for (int j = 1; j < points(); ++j)
        sum += env->segmentms(j);
    return sum;
}

void EnvelopeFreeEdit::draw()
{
    const int ox = x() + kMargin, oy = y() + kMargin;
    const int lx = w() - 2 * kMargin, ly = h() - 2 * kMargin;
    const bool active = active_r() != 0;

    // Painting can therefore change the envelope: the conversion has to come before any point is
    // read below.
    if (env && !env->free_mode)
        env->tofreemode();

    fl_color(active ? FL_BLACK : fl_rgb_color(90, 90, 90));
    // Ends a drag when the widget is deactivated; later drag events find a negative index and
    // change nothing.
    if (!active)
        dragpoint = -1;
    fl_rectf(x(), y(), w(), h());
    if (!env)
        return;

    fl_color(FL_BACKGROUND_COLOR);
    fl_line_style(FL_SOLID);
    fl_line(x() + 7, oy + ly / 2, x() + w() - 7, oy + ly / 2);

    const Fl_Color line = active ? FL_WHITE : fl_rgb_color(180, 180, 180);
    const int n = points();
    fl_color(line);
    fl_rectf(ox + pointx(0) - 3, oy + pointy(0) - 3, 6, 6);
    for (int i = 1; i < n; ++i) {
        // Red marks the segment leading into the dragged point, the one whose duration the drag
        // changes.
        fl_color(i == dragpoint ? FL_RED : line);
        fl_line(ox + pointx(i - 1), oy + pointy(i - 1), ox + pointx(i), oy + pointy(i));
        fl_rectf(ox + pointx(i) - 3, oy + pointy(i) - 3, 6, 6);
    }
    // The selection outlives the drag, so the number of points may have shrunk below it.
    if (selectedpoint >= 0 && selectedpoint < n) {
        fl_color(FL_CYAN);
        fl_rectf(ox + pointx(selectedpoint) - 5, oy + pointy(selectedpoint) - 5, 10, 10);
    }
    if (env->env_sustain > 0) {
        fl_color(FL_YELLOW);
        const int sx = ox + pointx(env->env_sustain);
        fl_line(sx, oy, sx, oy + ly);
    }

    char text[20];
    fl_font(FL_HELVETICA_BOLD, 10);
    // Point 0 has no segment before it, so dragging it shows the total, as when idle.
    if (dragpoint > 0) {
        fl_color(fl_rgb_color(255, 0, 0));
        timetext(env->segmentms(dragpoint), text, sizeof(text));
    } else {
        fl_color(line);
        timetext(totalms(), text, sizeof(text));
    }
    fl_draw(text, ox + lx - 20, oy + ly - 10, 20, 10, FL_ALIGN_RIGHT, nullptr, 0);
}

void EnvelopeFreeEdit::redrawboth()
{
    redraw();
    if (partner)
        partner->redraw();
}

int EnvelopeFreeEdit::handle(int event)
{
    const int mx = Fl::event_x() - x();
    const int my = Fl::event_y() - y();
    switch (event) {
    case FL_PUSH:
        if (!env)
            break;
        dragpoint = nearestpoint(mx, my);
        pressx = mx;
        // The starting duration is kept so each drag event computes from the press. Adding up
        // single-pixel moves would lose them all, as a tenth of a step truncates to 0.
        pressdt = env->dt[dragpoint];
        selectedpoint = dragpoint;
        redrawboth();
        break;
    case FL_RELEASE:
        dragpoint = -1;
        redrawboth();
        break;
    case FL_DRAG:
        // A paste between press and drag may have removed the point.
        if (!env || dragpoint < 0 || dragpoint >= points())
            break;
        // With a height of 200, y 50 gives 127 - 31 = 96. The pointer may leave the widget during
        // a drag, so the result is clamped.
        env->val[dragpoint] = static_cast<unsigned char>(limitbyte(127 - my * 127 / std::max(h(), 1)));
        // Moving 35 pixels right adds 3 steps, so 60 becomes 63. The first point keeps duration 0.
        env->dt[dragpoint] = dragpoint == 0
                                 ? 0
                                 : static_cast<unsigned char>(
                                       limitbyte(pressdt + static_cast<int>((mx - pressx) * kStepsPerPixel)));
        redrawboth();
        break;
    default:
        break;
    }
    // FLTK sends the drags and the release to the widget that accepted the push, so FL_PUSH has to
    // return 1.
    return 1;
}
