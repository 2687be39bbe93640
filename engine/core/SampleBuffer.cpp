/*
 * Every operation keeps `size` equal to the length of the owned array and at least 1, so index 0
 * always exists. Copies duplicate the samples, never the pointer.
 */
#include "engine/core/SampleBuffer.h"

#include <algorithm>

// `size` is declared before `samples`, so it is already set when the array length is read from it.
SampleBuffer::SampleBuffer(int n, float value) : size(std::max(n, 1)), samples(new float[size])
{
    std::fill(samples.get(), samples.get() + size, value);
}

SampleBuffer::SampleBuffer(int n, const float* values) : size(std::max(n, 1)), samples(new float[size]())
{
    if (n > 0)
        std::copy(values, values + n, samples.get());
}

SampleBuffer::SampleBuffer(const SampleBuffer& other) : size(other.size), samples(new float[other.size])
{
    std::copy(other.samples.get(), other.samples.get() + size, samples.get());
}

SampleBuffer& SampleBuffer::operator=(const SampleBuffer& other)
{
    if (this == &other)
        return *this;
    if (size != other.size) {
        // Allocated before `size` changes: if new throws, the old array and its length still
        // match.
        samples.reset(new float[other.size]);
        size = other.size;
    }
    std::copy(other.samples.get(), other.samples.get() + size, samples.get());
    return *this;
}

void SampleBuffer::clear()
{
    std::fill(samples.get(), samples.get() + size, 0.0f);
}

void SampleBuffer::resize(int n)
{
    const int newSize = std::max(n, 1);
    // Zeroed, so samples past the old end read 0 after growing.
    std::unique_ptr<float[]> fresh(new float[newSize]());
    std::copy(samples.get(), samples.get() + std::min(size, newSize), fresh.get());
    samples = std::move(fresh);
    size = newSize;
}
