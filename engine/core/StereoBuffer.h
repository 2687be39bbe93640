#pragma once
// StereoBuffer: a left and a right SampleBuffer, the stereo delay line of the
// delay-based effects, owned by the effect like its SampleBuffers.

#include "engine/core/SampleBuffer.h"

class StereoBuffer {
  public:
    // Both channels a copy of `both`.
    explicit StereoBuffer(const SampleBuffer& both);
    StereoBuffer(const SampleBuffer& l, const SampleBuffer& r);

    SampleBuffer left;
    SampleBuffer right;
};
