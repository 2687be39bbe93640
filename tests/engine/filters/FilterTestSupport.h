#pragma once
// Shared measuring aids of the filter tests: a fixture that fixes the sample
// rate and block size, and gain measurement by feeding a steady sine.

#include "engine/core/globals.h"
#include "engine/filters/Filter_.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

class FilterTestBase : public ::testing::Test {
  protected:
    void SetUp() override
    {
        savedRate = synth_sample_rate;
        savedBuffer = synth_buffer_size;
        synth_sample_rate = 44100;
        synth_buffer_size = 256;
    }
    void TearDown() override
    {
        synth_sample_rate = savedRate;
        synth_buffer_size = savedBuffer;
    }

    static constexpr int kBlock = 256;
    static constexpr double kRate = 44100.0;

    // Steady-state gain in dB of `f` at `freq` Hz (0: a constant input):
    // about one second of unit sine, RMS over the last quarter.
    static double gainDb(Filter_& f, double freq)
    {
        const int blocks = 180, measured = 45;
        std::vector<float> block(kBlock);
        double sumOut = 0.0, sumIn = 0.0;
        long n = 0;
        for (int b = 0; b < blocks; ++b) {
            for (int i = 0; i < kBlock; ++i, ++n)
                block[i] = freq == 0.0 ? 1.0f : static_cast<float>(std::sin(2.0 * M_PI * freq * n / kRate));
            std::vector<float> in = block;
            f.process(block.data());
            if (b >= blocks - measured)
                for (int i = 0; i < kBlock; ++i) {
                    sumOut += double(block[i]) * block[i];
                    sumIn += double(in[i]) * in[i];
                }
        }
        return 10.0 * std::log10(sumOut / sumIn + 1e-30);
    }

    // White noise block from a simple LCG (independent of the engine's
    // generator, so the tests do not disturb it).
    static std::vector<float> noise(int n, unsigned seed = 12345u)
    {
        std::vector<float> v(n);
        for (float& s : v) {
            seed = seed * 1664525u + 1013904223u;
            s = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
        }
        return v;
    }

  private:
    int savedRate = 0, savedBuffer = 0;
};
