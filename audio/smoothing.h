// ZGaussianSmoother: the Gaussian smoothing kernel of the signal generator's wave
// tables, and SortDoubles, the merge sort of the medians.
//
//   ZGaussianSmoother s(4.0);          // width 4: half-width 4, kernel of 9 values
//   s.Configure(4.0, 0.25);            // a quarter of the way to a flat box
//   int32_t len = s.PrepareFft(n, true);  // work length; kernel spectrum of that size
//
// Pitfalls:
//  - A width that is not a finite number in (0, 2^20] keeps the kernel there is.
//  - SortDoubles treats values within 1e-10 as equal and keeps their order; it needs
//    about 200 KB of stack.
#pragma once

#include <cstdint>

#include "audio/aligned_floats.h"
#include "audio/fft.h"

class ZGaussianSmoother {
 public:
  static constexpr double kMaxWidth = 1048576.0;

  explicit ZGaussianSmoother(double width);
  ZGaussianSmoother(const ZGaussianSmoother&) = delete;
  ZGaussianSmoother& operator=(const ZGaussianSmoother&) = delete;

  // The kernel: 2c + 1 values, c = ceil(width), symmetric, summing to 1.
  void Configure(double width, double flatness);
  // The work length for a signal of `length` samples: 2c + length, or with the FFT
  // the power of two at or above it, for which the kernel's spectrum is then ready.
  int32_t PrepareFft(int32_t length, bool useFft);

  // The block of a samples taken as one period, into b samples: the c samples before
  // it, the block, then the block again from its start. Indexes wrap around the block,
  // so c may exceed a; an empty block pads zeros.
  void PadCircular(const float* source, float* padded, int32_t a, int32_t b) const;
  // output[i] = sum over k of kernel[k] * padded[i + k] for i < a (padded holds a + 2c).
  void ConvolveDirect(float* output, const float* padded, int32_t a) const;
  // The same through the transform of size n that PrepareFft readied (else nothing);
  // padded (n samples) is transformed in place.
  void ConvolveFft(float* output, float* padded, int32_t a, int32_t n);

  // Smooths n samples (source and destination may be one array): with a half-width of
  // 1 or less a copy; else direct sums, or through the FFT for a periodic signal and a
  // half-width of 31 or more. A periodic signal wraps at its ends, another repeats
  // the same way.
  void Apply(const float* source, float* destination, int32_t n, bool periodic);

  int32_t HalfWidth() const { return halfWidth_; }
  double Width() const { return width_; }
  double Flatness() const { return flatness_; }
  const float* Kernel() const { return kernel_.Data(); }
  int32_t KernelCount() const { return kernel_.Count(); }
  float* Work() { return work_.Data(); }
  int32_t WorkCount() const { return work_.Count(); }
  int32_t PreparedFftSize() const { return preparedSize_; }
  const float* KernelSpectrum() const { return spectrum_.Data(); }
  ZFft& Fft() { return fft_; }

 private:
  int32_t halfWidth_ = 0;
  double width_ = 0.0;
  double flatness_ = 0.0;
  ZAlignedFloats kernel_;
  ZAlignedFloats work_;
  ZAlignedFloats spectrum_;
  int32_t preparedSize_ = 0;
  ZFft fft_{true};
};

// Sorts ascending in place, stable: an element is placed before a later one unless it
// exceeds it by more than 1e-10.
void SortDoubles(double* values, int32_t count);
