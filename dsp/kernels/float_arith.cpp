// Elementwise float arithmetic. Blocks of 8 (two 4-lane registers in the baseline) are
// loaded whole, computed and stored whole, so an in-place call reads each element
// before writing it; the single-element tail computes the same formulas.
#include <emmintrin.h>
#include <math.h>

#include "dsp/kernels/build_p.h"

namespace kvdsp::KV_DSP_NS {

namespace {

constexpr int32_t kBlock = 8;

template <typename Op>
inline void Map(float* dst, const float* src, int32_t count, Op op) {
  int32_t i = 0;
  for (; count - i >= kBlock; i += kBlock) {
    float x[kBlock];
    __builtin_memcpy(x, src + i, sizeof x);
    for (int j = 0; j < kBlock; ++j) x[j] = op(x[j]);
    __builtin_memcpy(dst + i, x, sizeof x);
  }
  for (; i < count; ++i) dst[i] = op(src[i]);
}

// op(a[i], b[i]); a or b may be dst.
template <typename Op>
inline void Map2(float* dst, const float* a, const float* b, int32_t count, Op op) {
  int32_t i = 0;
  for (; count - i >= kBlock; i += kBlock) {
    float x[kBlock], y[kBlock];
    __builtin_memcpy(x, a + i, sizeof x);
    __builtin_memcpy(y, b + i, sizeof y);
    for (int j = 0; j < kBlock; ++j) x[j] = op(x[j], y[j]);
    __builtin_memcpy(dst + i, x, sizeof x);
  }
  for (; i < count; ++i) dst[i] = op(a[i], b[i]);
}

// op(a[i], b[i], dst[i]).
template <typename Op>
inline void Map3(float* dst, const float* a, const float* b, int32_t count, Op op) {
  int32_t i = 0;
  for (; count - i >= kBlock; i += kBlock) {
    float x[kBlock], y[kBlock], z[kBlock];
    __builtin_memcpy(x, a + i, sizeof x);
    __builtin_memcpy(y, b + i, sizeof y);
    __builtin_memcpy(z, dst + i, sizeof z);
    for (int j = 0; j < kBlock; ++j) z[j] = op(x[j], y[j], z[j]);
    __builtin_memcpy(dst + i, z, sizeof z);
  }
  for (; i < count; ++i) dst[i] = op(a[i], b[i], dst[i]);
}

}  // namespace

void NegateFloat(float* values, int32_t count) {
  int32_t i = 0;
  for (; count - i >= kBlock; i += kBlock) {
    uint32_t w[kBlock];
    __builtin_memcpy(w, values + i, sizeof w);
    for (int j = 0; j < kBlock; ++j) w[j] ^= 0x80000000u;
    __builtin_memcpy(values + i, w, sizeof w);
  }
  for (; i < count; ++i) {
    uint32_t w;
    __builtin_memcpy(&w, values + i, sizeof w);
    w ^= 0x80000000u;
    __builtin_memcpy(values + i, &w, sizeof w);
  }
}

double FillRampFloat(float* dst, int32_t count, double start, double step) {
  double value = start;
  for (int32_t i = 0; i < count; ++i) {
    dst[i] = static_cast<float>(value);
    value = value + step;
  }
  return value;
}

void ClampFloat(float* dst, const float* src, int32_t count, float low, float high) {
  Map(dst, src, count, [=](float x) {
    float m = (high < x) ? high : x;
    return (low > m) ? low : m;
  });
}

void ScaleFloat(float* dst, const float* src, int32_t count, float scale) {
  Map(dst, src, count, [=](float x) { return x * scale; });
}

void ScaleAddFloat(float* dst, const float* src, int32_t count, float scale) {
  Map2(dst, src, dst, count, [=](float x, float d) { return x * scale + d; });
}

void OffsetScaleFloat(float* dst, const float* src, int32_t count, float offset, float scale) {
  Map(dst, src, count, [=](float x) { return (x + offset) * scale; });
}

void ScaleOffsetFloat(float* dst, const float* src, int32_t count, float scale, float offset) {
  Map(dst, src, count, [=](float x) { return x * scale + offset; });
}

void WeightedSumFloat(float* dst, const float* a, const float* b, int32_t count, float weightA,
                      float weightB) {
  Map2(dst, a, b, count, [=](float x, float y) { return x * weightA + y * weightB; });
}

void FourthPowerFloat(float* dst, const float* src, int32_t count) {
  Map(dst, src, count, [](float x) { return ((x * x) * x) * x; });
}

void AddConstantFloat(float* dst, const float* src, int32_t count, float constant) {
  Map(dst, src, count, [=](float x) { return x + constant; });
}

void AccumulateFloat(float* dst, const float* src, int32_t count) {
  Map2(dst, src, dst, count, [](float x, float d) { return x + d; });
}

void MultiplyInPlaceFloat(float* dst, const float* src, int32_t count) {
  Map2(dst, src, dst, count, [](float x, float d) { return x * d; });
}

void MultiplyFloat(float* dst, const float* a, const float* b, int32_t count) {
  Map2(dst, a, b, count, [](float x, float y) { return x * y; });
}

void MultiplyAddFloat(float* dst, const float* a, const float* b, int32_t count) {
  Map3(dst, a, b, count, [](float x, float y, float d) { return x * y + d; });
}

void ClampBelowFloat(float* dst, const float* src, int32_t count, float low) {
  Map(dst, src, count, [=](float x) { return ((x != x) | (low > x)) ? low : x; });
}

// Not below zero (-0 included) takes the hardware's correctly rounded square root;
// negatives and NaN go through the C library, which gives NaN.
namespace {
inline float SqrtOne(float x) {
  return (x >= 0.0f) ? _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(x))) : sqrtf(x);
}
}  // namespace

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
  int32_t i = 0;
  if (!overlap) {
    for (; count - i >= kBlock; i += kBlock) {
      float x[kBlock], y[kBlock];
      __builtin_memcpy(x, src + (count - i - kBlock), sizeof x);
      for (int j = 0; j < kBlock; ++j) y[j] = x[kBlock - 1 - j];
      __builtin_memcpy(dst + i, y, sizeof y);
    }
  }
  for (; i < count; ++i) dst[i] = src[count - 1 - i];
}

}  // namespace kvdsp::KV_DSP_NS
