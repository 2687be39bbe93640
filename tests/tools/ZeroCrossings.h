#pragma once
// Frequency of a tone by its rising zero crossings, each placed between its
// two samples by linear interpolation: (crossings - 1) periods between the
// first and the last.

#include <cstddef>
#include <vector>

inline double zeroCrossingFrequency(const std::vector<float>& x, double sampleRate, std::size_t begin = 0,
                                    std::size_t end = static_cast<std::size_t>(-1))
{
    if (end > x.size())
        end = x.size();
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t i = begin + 1; i < end; ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    return (crossings - 1) * sampleRate / (last - first);
}
