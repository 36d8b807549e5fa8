// Elementwise float arithmetic as explicit vector code in every build (see shape_p.h for
// the loop shapes). Each register is loaded whole before it is stored, so an in-place
// call reads each element before writing it. The wide builds fuse the products of
// ScaleAdd, ScaleOffset, WeightedSum (the first product) and MultiplyAdd; everything
// else gives the baseline's bits.
#include <immintrin.h>
#include <math.h>

#include "dsp/kernels/build_p.h"

namespace kvdsp::KV_DSP_NS {

namespace {

#include "dsp/kernels/simd_p.h"
#include "dsp/kernels/shape_p.h"
#include "dsp/kernels/running_sum_p.h"

template <typename V>
inline V Splat(float v) {
  return Set<V>(v);
}

// The lanes of a register in reverse order.
inline __m128 Reverse(__m128 x) {
  return _mm_shuffle_ps(x, x, _MM_SHUFFLE(0, 1, 2, 3));
}
#if KV_DSP_BUILD_LEVEL >= 8
inline __m256 Reverse(__m256 x) {
  return _mm256_permutevar8x32_ps(x, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}
#endif

// W reversed elements: dst[i .. i+W) from src[count-i-W .. count-i).
template <int W>
inline void ReverseStep(float* dst, const float* src, int64_t count, int64_t i) {
  Lanes<W>::Store(dst + i, Reverse(Lanes<W>::Load(src + (count - i - W))));
}

// Not below zero (-0 included) takes the hardware's correctly rounded square root;
// negatives and NaN go through the C library, which gives NaN.
inline float SqrtOne(float x) {
  return (x >= 0.0f) ? _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(x))) : sqrtf(x);
}

}  // namespace

void NegateFloat(float* values, int32_t count) {
  Map1<kTopShape>(values, values, count, [](auto x) { return Xor(x, Splat<decltype(x)>(-0.0f)); });
}

double FillRampFloat(float* dst, int32_t count, double start, double step) {
#if KV_DSP_BUILD_LEVEL >= 8
  return RunningSum(
      start, step, count, [&](int64_t i, __m256d lo, __m256d hi) { _mm256_storeu_ps(dst + i, ToFloat8(lo, hi)); },
      [&](int64_t i, double v) { dst[i] = static_cast<float>(v); });
#else
  double value = start;
  for (int32_t i = 0; i < count; ++i) {
    dst[i] = static_cast<float>(value);
    value = value + step;
  }
  return value;
#endif
}

void ClampFloat(float* dst, const float* src, int32_t count, float low, float high) {
  Map1<kTopShape>(dst, src, count, [=](auto x) {
    using V = decltype(x);
    return Max(Splat<V>(low), Min(Splat<V>(high), x));
  });
}

void ScaleFloat(float* dst, const float* src, int32_t count, float scale) {
  Map1<kTopShape>(dst, src, count, [=](auto x) { return Mul(x, Splat<decltype(x)>(scale)); });
}

void ScaleAddFloat(float* dst, const float* src, int32_t count, float scale) {
  Map2<kTopShape>(dst, src, dst, count,
                   [=](auto x, auto d) { return MulAddFused(x, Splat<decltype(x)>(scale), d); });
}

void OffsetScaleFloat(float* dst, const float* src, int32_t count, float offset, float scale) {
  Map1<kTopShape>(dst, src, count, [=](auto x) {
    using V = decltype(x);
    return Mul(Add(x, Splat<V>(offset)), Splat<V>(scale));
  });
}

void ScaleOffsetFloat(float* dst, const float* src, int32_t count, float scale, float offset) {
  Map1<kTopShape>(dst, src, count, [=](auto x) {
    using V = decltype(x);
    return MulAddFused(x, Splat<V>(scale), Splat<V>(offset));
  });
}

void WeightedSumFloat(float* dst, const float* a, const float* b, int32_t count, float weightA,
                      float weightB) {
  Map2<kTopShape>(dst, a, b, count, [=](auto x, auto y) {
    using V = decltype(x);
    return MulAddFused(x, Splat<V>(weightA), Mul(y, Splat<V>(weightB)));
  });
}

void FourthPowerFloat(float* dst, const float* src, int32_t count) {
  Map1<kTopShape>(dst, src, count, [](auto x) { return Mul(Mul(Mul(x, x), x), x); });
}

void AddConstantFloat(float* dst, const float* src, int32_t count, float constant) {
  Map1<kTopShape>(dst, src, count, [=](auto x) { return Add(x, Splat<decltype(x)>(constant)); });
}

void AccumulateFloat(float* dst, const float* src, int32_t count) {
  Map2<kTopShape>(dst, src, dst, count, [](auto x, auto d) { return Add(x, d); });
}

void MultiplyInPlaceFloat(float* dst, const float* src, int32_t count) {
  Map2<kTopShape>(dst, src, dst, count, [](auto x, auto d) { return Mul(x, d); });
}

void MultiplyFloat(float* dst, const float* a, const float* b, int32_t count) {
  Map2<kTopShape>(dst, a, b, count, [](auto x, auto y) { return Mul(x, y); });
}

void MultiplyAddFloat(float* dst, const float* a, const float* b, int32_t count) {
  Map3<kTopShape>(dst, a, b, count, [](auto x, auto y, auto d) { return MulAddFused(x, y, d); });
}

// low > x ? low : x, and low for a NaN element (a NaN low lets the element through).
void ClampBelowFloat(float* dst, const float* src, int32_t count, float low) {
  Map1<kTopShape>(dst, src, count, [=](auto x) {
    using V = decltype(x);
    V l = Splat<V>(low);
    return Select(Unordered(x, x), l, Max(l, x));
  });
}

void SqrtFloat(float* dst, const float* src, int32_t count) {
  int32_t i = 0;
  for (; count - i >= 4; i += 4) {
    __m128 x = _mm_loadu_ps(src + i);
    if (_mm_movemask_ps(_mm_cmpge_ps(x, _mm_setzero_ps())) == 0xF) {
      _mm_storeu_ps(dst + i, _mm_sqrt_ps(x));
    } else {
      for (int32_t j = i; j < i + 4; ++j) dst[j] = SqrtOne(src[j]);
    }
  }
  for (; i < count; ++i) dst[i] = SqrtOne(src[i]);
}

void ReverseFloat(float* dst, const float* src, int32_t count) {
  if (count <= 0) return;
  if (dst == src) {
    for (int32_t i = 0, j = count - 1; i < j; ++i, --j) {
      float t = dst[i];
      dst[i] = dst[j];
      dst[j] = t;
    }
    return;
  }
  uintptr_t d = reinterpret_cast<uintptr_t>(dst), s = reinterpret_cast<uintptr_t>(src);
  uintptr_t bytes = static_cast<uintptr_t>(count) * sizeof(float);
  bool overlap = d < s + bytes && s < d + bytes;
  int64_t i = 0;
  if (!overlap) {
    // Every build: 8-lane steps (a lane-crossing shuffle each, stores aligned or not,
    // halves loaded crosswise) ran at 0.70 to 0.88 of these 4-lane ones, which keep up
    // with memcpy of the same bytes.
    for (; count - i >= 8; i += 8) {
      ReverseStep<4>(dst, src, count, i);
      ReverseStep<4>(dst, src, count, i + 4);
    }
#if KV_DSP_BUILD_LEVEL >= 9
    // The last elements in one masked step: the high lanes of the register that ends at
    // src's first element.
    if (i < count) {
      uint32_t rest = static_cast<uint32_t>(count - i);
      __m256 x = _mm256_maskz_loadu_ps(static_cast<__mmask8>(0xFFu << (8 - rest)), src + (count - i - 8));
      _mm256_mask_storeu_ps(dst + i, static_cast<__mmask8>((1u << rest) - 1u), Reverse(x));
      return;
    }
#endif
  }
  for (; i < count; ++i) dst[i] = src[count - 1 - i];
}

}  // namespace kvdsp::KV_DSP_NS
