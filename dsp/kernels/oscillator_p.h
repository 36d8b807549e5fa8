// What the oscillator kernels and the resampler share within one build: the
// Catmull-Rom step, the two table readings and the truncating conversions. Everything
// lives in the build's namespace, so no build's copy can stand in for another's.
#pragma once

#include <immintrin.h>

#include "dsp/kernels/build_p.h"

namespace kvdsp::KV_DSP_NS {

// Catmull-Rom through p0..p3 at f in [0, 1), in exactly this grouping.
inline float CatmullRom(float p0, float p1, float p2, float p3, float f) {
  float a3 = ((((p1 - p2) * 3.0f) - p0) + p3) * 0.5f;
  float a2 = ((p2 + p2) + p0) - (((p1 * 5.0f) + p3) * 0.5f);
  float a1 = (p2 - p0) * 0.5f;
  float g = f * f;
  return ((((g * a3) * f) + (a2 * g)) + (a1 * f)) + p1;
}

inline __m128 CatmullRom4(__m128 p0, __m128 p1, __m128 p2, __m128 p3, __m128 f) {
  const __m128 half = _mm_set1_ps(0.5f);
  __m128 a3 =
      _mm_mul_ps(_mm_add_ps(_mm_sub_ps(_mm_mul_ps(_mm_sub_ps(p1, p2), _mm_set1_ps(3.0f)), p0), p3), half);
  __m128 a2 = _mm_sub_ps(_mm_add_ps(_mm_add_ps(p2, p2), p0),
                         _mm_mul_ps(_mm_add_ps(_mm_mul_ps(p1, _mm_set1_ps(5.0f)), p3), half));
  __m128 a1 = _mm_mul_ps(_mm_sub_ps(p2, p0), half);
  __m128 g = _mm_mul_ps(f, f);
  return _mm_add_ps(
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_mul_ps(g, a3), f), _mm_mul_ps(a2, g)), _mm_mul_ps(a1, f)), p1);
}

#if KV_DSP_BUILD_LEVEL >= 8
// The fused form of single Catmull-Rom reads in the wide builds' tails.
inline float FusedMulAdd(float a, float b, float c) {
  return _mm_cvtss_f32(_mm_fmadd_ss(_mm_set_ss(a), _mm_set_ss(b), _mm_set_ss(c)));
}

inline float CatmullRomFused(float p0, float p1, float p2, float p3, float f) {
  float a3 = (p3 + FusedMulAdd(p1 - p2, 3.0f, -p0)) * 0.5f;
  float a2 = ((p2 * 2.0f) + p0) - FusedMulAdd(p1, 5.0f, p3) * 0.5f;
  float a1 = (p2 - p0) * 0.5f;
  float g = f * f;
  return FusedMulAdd(a1, f, FusedMulAdd(g * a3, f, g * a2)) + p1;
}

inline __m256 CatmullRom8(__m256 p0, __m256 p1, __m256 p2, __m256 p3, __m256 f) {
  const __m256 half = _mm256_set1_ps(0.5f);
  __m256 a3 = _mm256_mul_ps(
      _mm256_add_ps(_mm256_sub_ps(_mm256_mul_ps(_mm256_sub_ps(p1, p2), _mm256_set1_ps(3.0f)), p0), p3), half);
  __m256 a2 = _mm256_sub_ps(_mm256_add_ps(_mm256_add_ps(p2, p2), p0),
                            _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(p1, _mm256_set1_ps(5.0f)), p3), half));
  __m256 a1 = _mm256_mul_ps(_mm256_sub_ps(p2, p0), half);
  __m256 g = _mm256_mul_ps(f, f);
  return _mm256_add_ps(
      _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(g, a3), f), _mm256_mul_ps(a2, g)),
                    _mm256_mul_ps(a1, f)),
      p1);
}
#endif


// Truncation toward zero by the conversion instructions: NaN and values out of range
// give the most negative integer instead of undefined behaviour.
inline int32_t TruncateToInt32(float x) {
  return _mm_cvttss_si32(_mm_set_ss(x));
}
inline int64_t TruncateToInt64(double x) {
  return _mm_cvttsd_si64(_mm_set_sd(x));
}

// The table read at float phases, linearly or with Catmull-Rom (the second is
// InterpolateWavetableCubic); output may be the phase array.
void ReadWavetableLinear(const WavetableHolder* holder, float* output, const float* phase, int32_t count);
void InterpolateWavetableCubic(const WavetableHolder* holder, float* output, const float* phase,
                               int32_t count);

inline void ReadWavetable(const WavetableHolder* holder, float* output, const float* phase, int32_t count,
                          uint8_t interpolate) {
  if (interpolate != 0)
    InterpolateWavetableCubic(holder, output, phase, count);
  else
    ReadWavetableLinear(holder, output, phase, count);
}

}  // namespace kvdsp::KV_DSP_NS
