#pragma once
// Filter: the wrapper through which the note engines and the dynamic filter
// effect use a filter. It builds the processor that the FilterParams'
// category asks for (analog, formant or state-variable) at note or effect
// start (allocates there), sets its output gain and turns the engines' pitch
// values into the unit that processor expects. The processor kind is fixed
// for the wrapper's life. process and the setters run on the audio thread.

#include "engine/filters/Filter_.h"

#include <memory>

class FilterParams;

class Filter {
  public:
    explicit Filter(FilterParams* pars);
    ~Filter();
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    void process(float* smp);
    void setfrequency(float frequency);
    void setfrequencyq(float frequency, float q);
    void setqfactor(float q);
    // Empties the processor's histories without allocating (audio thread).
    void resetstate();
    // Re-reads the gain after an edit (`refresh_count` set).
    void refreshgain(FilterParams* pars);
    // Octaves from 1000 Hz -> Hz for the analog and state-variable kinds; the
    // formant kind takes the value itself as its position.
    float pitchtofrequency(float x) const;

    // 0 analog, 1 formant, 2 state-variable: the kind that was built.
    unsigned char category = 0;

  private:
    void setgainfrom(const FilterParams* pars);

    std::unique_ptr<Filter_> filter;
};
