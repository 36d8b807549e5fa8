// Resampling: ZSampleBuffer::ResampleToLength (sample_buffer.h) stretches a buffer with
// a band-limited 37-tap interpolator; the two shape-table helpers bring one period of a
// waveform to the signal generator's 8192 points.
//
//   float table[8192];                     // n points at the start
//   ResampleTo8192Linear(table, n);        // now 8192 points, in place
//   ResampleTo8192Cubic(period, n, table, double(n) / 8192);   // periodic source
//
// Pitfalls:
//  - ResampleTo8192Linear needs room for at least 8192 and for n floats.
//  - ResampleTo8192Cubic wraps positions past n back to the start of the source.
#pragma once

#include <cstdint>

constexpr int32_t kShapeLength = 8192;
// The interpolation kernel: kResampleKernelCount values, kResampleKernelSteps per
// sample of distance, from distance 0 to 19.
constexpr int32_t kResampleKernelSteps = 128;
constexpr int32_t kResampleKernelCount = 19 * kResampleKernelSteps + 1;
const double* ResampleKernel();
// The continuous windowed sinc the table samples, at a distance in samples (|d| <= 19.2).
double ResampleKernelAt(double distance);

void ResampleTo8192Linear(float* table, int32_t n);
// n below 1 writes zeros.
void ResampleTo8192Cubic(const float* source, int32_t n, float* destination, double step);
