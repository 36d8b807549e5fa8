// Included first by every kernel family source. The source is compiled once per build
// with KV_DSP_NS naming the build's namespace and KV_DSP_BUILD_LEVEL its level; all of
// its code, helpers included, lives in that namespace (helpers also in an unnamed one),
// so no function compiled for a wide build can be merged into the baseline by the
// linker. For the same reason these sources use compiler builtins and the C library,
// never inline functions of the standard C++ library.
#pragma once

#include <cstdint>

#include "dsp/kernel_slots.h"
#include "dsp/wavetable.h"

#if !defined(KV_DSP_NS) || !defined(KV_DSP_BUILD_LEVEL)
#error "kernel sources are compiled by the dsp build rules only"
#endif
#if KV_DSP_BUILD_LEVEL >= 8 && !(defined(__AVX2__) && defined(__FMA__))
#error "the AVX2 build needs -mavx2 -mfma"
#endif
#if KV_DSP_BUILD_LEVEL >= 9 && \
    !(defined(__AVX512F__) && defined(__AVX512DQ__) && defined(__AVX512BW__) && defined(__AVX512VL__))
#error "the AVX-512 build needs -mavx512f -mavx512dq -mavx512bw -mavx512vl"
#endif
#if KV_DSP_BUILD_LEVEL < 8 && defined(__AVX__)
#error "the baseline build must not use AVX"
#endif

namespace kvdsp::KV_DSP_NS {
#define KV_DSP_DECLARE(slot, name, ret, params, args, share) ret name params;
KV_DSP_KERNEL_LIST(KV_DSP_DECLARE)
#undef KV_DSP_DECLARE

// a * b + c of one element: two roundings in the baseline, one (fused) in the wide
// builds, which name those products step by step.
inline float MulAdd(float a, float b, float c) {
#if KV_DSP_BUILD_LEVEL >= 8
  return __builtin_fmaf(a, b, c);
#else
  return a * b + c;
#endif
}
inline double MulAdd(double a, double b, double c) {
#if KV_DSP_BUILD_LEVEL >= 8
  return __builtin_fma(a, b, c);
#else
  return a * b + c;
#endif
}
}  // namespace kvdsp::KV_DSP_NS
