// Interleaved pairs and complex spectra: (real, imaginary) float pairs, real first.
// Blocks of four complex values are split into real and imaginary lanes, combined and
// interleaved back; single values use the same roundings.
#include <emmintrin.h>
#include <math.h>

#include "dsp/kernels/build_p.h"

namespace kvdsp::KV_DSP_NS {

namespace {

constexpr int32_t kPhaseChunk = 256;

struct Split {
  __m128 re, im;
};

inline Split Load4(const float* p) {
  __m128 lo = _mm_loadu_ps(p), hi = _mm_loadu_ps(p + 4);
  return {_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))};
}

inline void Store4(float* p, __m128 re, __m128 im) {
  _mm_storeu_ps(p, _mm_unpacklo_ps(re, im));
  _mm_storeu_ps(p + 4, _mm_unpackhi_ps(re, im));
}

// op(a, b) over count complex values, four at a time, then one at a time in lane 0 of
// the same operations (a scalar tail would be vectorised into fused add-subtract
// instructions by the compiler); dst may be a or b.
template <typename Op>
inline void Combine(float* dst, const float* a, const float* b, int32_t count, Op op) {
  int64_t i = 0;
  for (; count - i >= 4; i += 4) {
    Split r = op(Load4(a + 2 * i), Load4(b + 2 * i));
    Store4(dst + 2 * i, r.re, r.im);
  }
  for (; i < count; ++i) {
    Split x{_mm_set_ss(a[2 * i]), _mm_set_ss(a[2 * i + 1])},
        y{_mm_set_ss(b[2 * i]), _mm_set_ss(b[2 * i + 1])};
    Split r = op(x, y);
    dst[2 * i] = _mm_cvtss_f32(r.re);
    dst[2 * i + 1] = _mm_cvtss_f32(r.im);
  }
}

}  // namespace

void DeinterleavePairsFloat(float* dstA, float* dstB, const float* src, int32_t count) {
  int32_t pairs = count / 2;
  int32_t k = 0;
  for (; pairs - k >= 8; k += 8) {
    for (int32_t h = 0; h < 8; h += 4) {
      Split s = Load4(src + 2 * (k + h));
      _mm_storeu_ps(dstA + k + h, s.re);
      _mm_storeu_ps(dstB + k + h, s.im);
    }
  }
  for (; k < pairs; ++k) {
    dstA[k] = src[2 * k];
    dstB[k] = src[2 * k + 1];
  }
}

void ComplexMultiplyConjugateFloat(float* dst, const float* a, const float* b, int32_t count) {
  Combine(dst, a, b, count, [](Split x, Split y) {
    return Split{_mm_add_ps(_mm_mul_ps(x.re, y.re), _mm_mul_ps(x.im, y.im)),
                 _mm_sub_ps(_mm_mul_ps(x.im, y.re), _mm_mul_ps(x.re, y.im))};
  });
}

void ComplexMultiplyFloat(float* dst, const float* a, const float* b, int32_t count) {
  Combine(dst, a, b, count, [](Split x, Split y) {
    return Split{_mm_sub_ps(_mm_mul_ps(x.re, y.re), _mm_mul_ps(x.im, y.im)),
                 _mm_add_ps(_mm_mul_ps(x.re, y.im), _mm_mul_ps(x.im, y.re))};
  });
}

void ComplexMagnitudeFloat(float* dst, const float* src, int32_t count) {
  int64_t i = 0;
  for (; count - i >= 4; i += 4) {
    Split s = Load4(src + 2 * i);
    _mm_storeu_ps(dst + i, _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(s.re, s.re), _mm_mul_ps(s.im, s.im))));
  }
  for (; i < count; ++i) {
    float re = src[2 * i], im = src[2 * i + 1];
    dst[i] = _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(re * re + im * im)));
  }
}

void ComplexPhaseFloat(float* dst, const float* src, int32_t count) {
  float re[kPhaseChunk], im[kPhaseChunk];
  for (int32_t c0 = 0; c0 < count; c0 += kPhaseChunk) {
    int32_t n = count - c0 < kPhaseChunk ? count - c0 : kPhaseChunk;
    const float* s = src + 2 * static_cast<int64_t>(c0);
    for (int32_t j = 0; j < n; ++j) {
      re[j] = s[2 * j];
      im[j] = s[2 * j + 1];
    }
    int32_t j = 0;
    for (; n - j >= 4; j += 4) {
      float r[4];
      for (int l = 0; l < 4; ++l) r[l] = atan2f(im[j + l], re[j + l]);
      __builtin_memcpy(dst + c0 + j, r, sizeof r);
    }
    for (; j < n; ++j) dst[c0 + j] = atan2f(im[j], re[j]);
  }
}

}  // namespace kvdsp::KV_DSP_NS
