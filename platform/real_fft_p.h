// The builds of the real FFT, one namespace each. The complex FFT of N/2 points runs
// on split real and imaginary arrays: radix-4 (and at most one radix-2) passes over
// whole vectors, then the last steps inside each vector, leaving the spectrum in
// bit-reversed order; the real spectrum is formed from it in one more pass.
#pragma once

#include "platform/real_fft.h"

namespace kv::platform_internal {

// The builds, one namespace each (platform/fft_kernels/).
namespace sse2 {
kvplatform::RealFftFn Forward;
kvplatform::RealFftFn Inverse;
}  // namespace sse2
namespace avx2 {
kvplatform::RealFftFn Forward;
kvplatform::RealFftFn Inverse;
}  // namespace avx2
namespace avx512 {
kvplatform::RealFftFn Forward;
kvplatform::RealFftFn Inverse;
}  // namespace avx512

}  // namespace kv::platform_internal
