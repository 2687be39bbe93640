/*
 * Both constructors copy samples, so the two channels never share an array.
 */
#include "engine/core/StereoBuffer.h"

StereoBuffer::StereoBuffer(const SampleBuffer& both) : left(both), right(both) {}

StereoBuffer::StereoBuffer(const SampleBuffer& l, const SampleBuffer& r) : left(l), right(r) {}
