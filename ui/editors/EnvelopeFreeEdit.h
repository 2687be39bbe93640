#pragma once
// EnvelopeFreeEdit: the point editor of an envelope. It draws the envelope's
// points as a polyline over time (every segment at least 1 ms wide, so points
// of zero duration stay apart), the sustain point as a vertical line and the
// total or the dragged segment's duration, and lets the user drag a point:
// up and down sets its value, sideways its duration (one step per 10
// pixels). While the envelope is not in free mode it redraws the shape of
// the simple-form values, so a drag there is undone by the next draw.
// EnvelopeUI owns two (a small one in its free panel and a large one in the
// free-mode window), each the other's partner so both show every change.
// GUI thread only.

#include <FL/Fl_Box.H>

#include <cstddef>

class EnvelopeParams;

class EnvelopeFreeEdit : public Fl_Box {
  public:
    EnvelopeFreeEdit(int x, int y, int w, int h, const char* label = nullptr);

    void draw() override;
    // Takes every event (returns 1).
    int handle(int event) override;

    // Point n's place inside the drawing area (the widget less a 5-pixel
    // margin), in pixels from its left and top edges.
    int pointx(int n) const;
    int pointy(int n) const;
    // The point nearest to (x, y), relative to the widget, by the sum of the
    // horizontal and vertical distances; the first wins a tie.
    int nearestpoint(int x, int y) const;

    // A duration as the editor prints it: "%.1fms" below 1000 ms, else
    // "%.2fs"; at most 19 characters.
    static void timetext(float ms, char* text, std::size_t size);
    // Sum of the durations of segments 1 .. env_points - 1, in milliseconds.
    float totalms() const;

    Fl_Widget* partner = nullptr;
    EnvelopeParams* env = nullptr;
    int dragpoint = -1;
    int pressx = 0;
    int pressdt = 0;
    int selectedpoint = -1;

  private:
    // The point count, held to 1..40 so that a damaged count cannot index
    // past the point arrays.
    int points() const;
    // Elapsed time at point n in milliseconds plus 1 ms per segment.
    float elapsed(int n) const;
    void redrawboth();
};
