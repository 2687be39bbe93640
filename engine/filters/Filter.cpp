/*
 * Builds one processor from the parameter record and hands the per-block calls straight to it. The
 * record is read at construction and again in refreshgain; no pointer to it is kept. A pitch has
 * to go through pitchtofrequency first, since setfrequency and setfrequencyq convert nothing.
 */
#include "engine/filters/Filter.h"

#include "engine/filters/AnalogFilter.h"
#include "engine/filters/FormantFilter.h"
#include "engine/filters/SVFilter.h"
#include "engine/parameters/FilterParams.h"

#include <cmath>

namespace {
float dbtolinear(float dB)
{
    return std::exp(dB * 0.11512925465f);
} // ln 10 / 20
} // namespace

Filter::Filter(FilterParams* pars)
{
    // An unknown value, say 7, builds the analog kind and stores 0, so later switches follow what
    // was built and not pars->category.
    switch (pars->category) {
    case 1:
        category = 1;
        filter = std::make_unique<FormantFilter>(pars);
        break;
    case 2:
        category = 2;
        filter = std::make_unique<SVFilter>(pars->type, 1000.0f, pars->qvalue(), pars->stages);
        break;
    default:
        category = 0;
        filter = std::make_unique<AnalogFilter>(pars->type, 1000.0f, pars->qvalue(), pars->stages);
        break;
    }
    setgainfrom(pars);
}

Filter::~Filter() = default;

void Filter::setgainfrom(const FilterParams* pars)
{
    switch (category) {
    case 1:
        break; // the formant filter took its gain at construction
    case 2: {
        // Halved in dB when boosting: the resonance already lifts the level.
        const float g = dbtolinear(pars->gaindb());
        // +12 dB is a factor of 3.98, whose root 1.995 is +6 dB; cuts pass unhalved.
        filter->outputgain = g > 1.0f ? std::sqrt(g) : g;
        break;
    }
    default:
        if (pars->type >= 6 && pars->type <= 8)
            filter->setgain(pars->gaindb()); // peak and shelves use it inside
        else
            filter->outputgain = dbtolinear(pars->gaindb());
        break;
    }
}

void Filter::refreshgain(FilterParams* pars)
{
    setgainfrom(pars);
}

void Filter::process(float* smp)
{
    filter->process(smp);
}

void Filter::setfrequency(float frequency)
{
    filter->setfrequency(frequency);
}

void Filter::setfrequencyq(float frequency, float q)
{
    filter->setfrequencyq(frequency, q);
}

void Filter::setqfactor(float q)
{
    filter->setqfactor(q);
}

void Filter::resetstate()
{
    filter->resetstate();
}

float Filter::pitchtofrequency(float x) const
{
    if (category == 1)
        return x;
    // 9.96578428 is log2(1000): x = 0 gives 1000 Hz, x = -1 gives 500 Hz.
    return std::pow(2.0f, x + 9.96578428f); // 1000 Hz * 2^x
}
