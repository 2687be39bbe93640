#pragma once
// SampleBuffer: an owned float array of at least one sample, the delay line
// of the delay-based effects. The effect that owns it resizes it only when
// its buffers are rebuilt (never while a block renders); reading and writing
// samples is free of allocation.

#include <memory>

class SampleBuffer {
  public:
    // n samples of `value`; one sample when n <= 0.
    SampleBuffer(int n, float value);
    // A copy of n values; one sample holding 0 when n <= 0.
    SampleBuffer(int n, const float* values);
    SampleBuffer(const SampleBuffer& other);
    SampleBuffer& operator=(const SampleBuffer& other);
    ~SampleBuffer() = default;

    void clear();
    // max(n, 1) samples; the common start is kept, the rest is 0.
    void resize(int n);

    float& operator[](int i) { return samples[i]; }
    float operator[](int i) const { return samples[i]; }

    int size;
    std::unique_ptr<float[]> samples;
};
