// The tables a real FFT plan hands to its build. The complex FFT of N/2 points runs
// on split real and imaginary arrays: radix-4 (and at most one radix-2) passes over
// whole vectors, then the last steps inside each vector, leaving the spectrum in
// bit-reversed order; the real spectrum is formed from it in one more pass.
#pragma once

#include <cstdint>

namespace kv::platform_internal {

struct FftPass {
  int32_t radix = 0;                // 2 or 4
  int32_t quarter = 0;              // distance between the butterfly's inputs
  const float* twiddles = nullptr;  // radix 4: w, w^2, w^3; radix 2: w; each real[q], imag[q]
};

struct FftTables {
  int32_t order = 0;
  int32_t n = 0;      // real length
  int32_t m = 0;      // complex length n / 2
  int32_t lanes = 1;  // floats per vector of the build
  int32_t passCount = 0;
  FftPass passes[24];
  // Steps inside a vector (m >= lanes): per step sign[lanes], real[lanes], imag[lanes];
  // null when every step ran as a pass.
  const float* inVector = nullptr;
  const float* post = nullptr;  // exp(-2 pi i k / n), k = 0..m/2: real[m/2+1], imag[m/2+1]
  float inverseScale = 1.0f;
};

using FftFn = void(const FftTables& tables, float* data, float* work);

// The builds, one namespace each (platform/fft_kernels/).
namespace sse2 {
FftFn Forward;
FftFn Inverse;
}  // namespace sse2
namespace avx2 {
FftFn Forward;
FftFn Inverse;
}  // namespace avx2
namespace avx512 {
FftFn Forward;
FftFn Inverse;
}  // namespace avx512

}  // namespace kv::platform_internal
