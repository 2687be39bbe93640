#pragma once
// FormantFilterGraph: the response graph of the formant filter editor. It
// draws the frequency grid of the formant span, the chosen formant's
// frequency and level in yellow, and the response of the chosen vowel in red
// (0 dB at half height, +-30 dB at the edges). The vowel and formant are
// the editor's current ones, read through pointers. Built and owned by the
// formant window of a FilterUI; GUI thread only.

#include <FL/Fl_Box.H>

#include <vector>

class FilterParams;

class FormantFilterGraph : public Fl_Box {
  public:
    FormantFilterGraph(int x, int y, int w, int h, const char* label = nullptr);
    ~FormantFilterGraph() override;
    FormantFilterGraph(const FormantFilterGraph&) = delete;
    FormantFilterGraph& operator=(const FormantFilterGraph&) = delete;

    void draw() override;
    void init(FilterParams* pars, int* vowelref, int* formantref);

    // Height in pixels above the bottom edge of a response of `db` dB on a
    // graph `h` pixels high: 0 dB at half height, +30 dB at the top.
    static int responsey(float db, int h);

    FilterParams* pars = nullptr;
    int* vowelref = nullptr;
    int* formantref = nullptr;
    // Response in dB at each pixel column.
    std::vector<float> points;

  private:
    // A vertical grid line at frequency f, when f lies inside the span.
    void frequencyline(float f) const;
};
