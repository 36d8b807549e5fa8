// Interleaved pairs and complex spectra: (real, imaginary) float pairs, real first.
// Blocks of complex values are split into real and imaginary lanes, combined and
// interleaved back; single values use the same instructions in lane 0. The baseline
// works in blocks of 4, AVX2 in blocks of 8, AVX-512 in blocks of 16 (the product: 8) then 4; the wide
// builds fuse one product of each sum and run the phase through their arctangent.
#include <immintrin.h>
#include <math.h>

#include "dsp/kernels/build_p.h"

namespace kvdsp::KV_DSP_NS {

namespace {

#include "dsp/kernels/simd_p.h"
#if KV_DSP_BUILD_LEVEL >= 8
#include "dsp/kernels/vector_math_p.h"
#endif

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

// W complex values split into real and imaginary registers (lane order inside the
// registers is free: the store puts every value back where it came from).
template <int W>
struct Complex;
template <>
struct Complex<1> {
  using V = __m128;
  struct S {
    V re, im;
  };
  static S Load(const float* p) { return {_mm_set_ss(p[0]), _mm_set_ss(p[1])}; }
  static void Store(float* p, V re, V im) {
    p[0] = _mm_cvtss_f32(re);
    p[1] = _mm_cvtss_f32(im);
  }
  static void StoreLanes(float* p, V v) { _mm_store_ss(p, v); }
};
template <>
struct Complex<4> {
  using V = __m128;
  struct S {
    V re, im;
  };
  static S Load(const float* p) {
    Split s = Load4(p);
    return {s.re, s.im};
  }
  static void Store(float* p, V re, V im) { Store4(p, re, im); }
  static void StoreLanes(float* p, V v) { _mm_storeu_ps(p, v); }
};
#if KV_DSP_BUILD_LEVEL >= 8
template <>
struct Complex<8> {
  using V = __m256;
  struct S {
    V re, im;
  };
  static S Load(const float* p) {
    __m256 lo = _mm256_loadu_ps(p), hi = _mm256_loadu_ps(p + 8);
    return {_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)), _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))};
  }
  static void Store(float* p, V re, V im) {
    _mm256_storeu_ps(p, _mm256_unpacklo_ps(re, im));
    _mm256_storeu_ps(p + 8, _mm256_unpackhi_ps(re, im));
  }
  // The split registers hold values 0 1 4 5 2 3 6 7.
  static void StoreLanes(float* p, V v) {
    _mm256_storeu_ps(p, _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(v), _MM_SHUFFLE(3, 1, 2, 0))));
  }
};
#endif
#if KV_DSP_BUILD_LEVEL >= 9
template <>
struct Complex<16> {
  using V = __m512;
  struct S {
    V re, im;
  };
  static S Load(const float* p) {
    __m512 lo = _mm512_loadu_ps(p), hi = _mm512_loadu_ps(p + 16);
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odd = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    return {_mm512_permutex2var_ps(lo, even, hi), _mm512_permutex2var_ps(lo, odd, hi)};
  }
  static void Store(float* p, V re, V im) {
    const __m512i first = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const __m512i second = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    _mm512_storeu_ps(p, _mm512_permutex2var_ps(re, first, im));
    _mm512_storeu_ps(p + 16, _mm512_permutex2var_ps(re, second, im));
  }
  static void StoreLanes(float* p, V v) { _mm512_storeu_ps(p, v); }
};
#endif

// body(Complex<W>{}, i) over count complex values in the build's blocks, then one at a
// time in lane 0 of the same operations (a scalar tail would be vectorised into fused
// add-subtract instructions by the compiler).
// Streaming: at AVX-512 the AVX2 build's blocks of 8, which were faster there than
// blocks of 16 for a kernel that only streams its arrays through the cache.
template <bool Streaming = false, typename Body>
inline void ComplexSteps(int32_t count, Body body) {
  int64_t i = 0;
#if KV_DSP_BUILD_LEVEL >= 9
  if constexpr (Streaming) {
    for (; count - i >= 8; i += 8) body(Complex<8>{}, i);
  } else {
    for (; count - i >= 16; i += 16) body(Complex<16>{}, i);
  }
  for (; count - i >= 4; i += 4) body(Complex<4>{}, i);
#elif KV_DSP_BUILD_LEVEL >= 8
  for (; count - i >= 8; i += 8) body(Complex<8>{}, i);
#else
  for (; count - i >= 4; i += 4) body(Complex<4>{}, i);
#endif
  for (; i < count; ++i) body(Complex<1>{}, i);
}

// op(a, b) over count complex values; dst may be a or b.
template <bool Streaming = false, typename Op>
inline void Combine(float* dst, const float* a, const float* b, int32_t count, Op op) {
  ComplexSteps<Streaming>(count, [&](auto c, int64_t i) {
    using C = decltype(c);
    auto r = op(C::Load(a + 2 * i), C::Load(b + 2 * i));
    C::Store(dst + 2 * i, r.re, r.im);
  });
}

}  // namespace

void DeinterleavePairsFloat(float* dstA, float* dstB, const float* src, int32_t count) {
  int32_t pairs = count / 2;
  int32_t k = 0;
#if KV_DSP_BUILD_LEVEL >= 9
  // 32 pairs per turn: each 16-pair register from two source registers.
  const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  const __m512i odd = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
  for (; pairs - k >= 32; k += 32) {
    for (int32_t h = 0; h < 32; h += 16) {
      __m512 lo = _mm512_loadu_ps(src + 2 * (k + h)), hi = _mm512_loadu_ps(src + 2 * (k + h) + 16);
      __m512 a = _mm512_permutex2var_ps(lo, even, hi), b = _mm512_permutex2var_ps(lo, odd, hi);
      _mm512_storeu_ps(dstA + k + h, a);
      _mm512_storeu_ps(dstB + k + h, b);
    }
  }
#endif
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

// The baseline rounds both products and then the sum; the wide builds fuse the first
// product (a conjugate product's imaginary part: the second, subtracted).
void ComplexMultiplyConjugateFloat(float* dst, const float* a, const float* b, int32_t count) {
  Combine(dst, a, b, count, [](auto x, auto y) {
#if KV_DSP_BUILD_LEVEL >= 8
    return decltype(x){Fma(x.re, y.re, Mul(x.im, y.im)), Fnma(x.re, y.im, Mul(x.im, y.re))};
#else
    return decltype(x){Add(Mul(x.re, y.re), Mul(x.im, y.im)), Sub(Mul(x.im, y.re), Mul(x.re, y.im))};
#endif
  });
}

void ComplexMultiplyFloat(float* dst, const float* a, const float* b, int32_t count) {
  Combine<true>(dst, a, b, count, [](auto x, auto y) {
#if KV_DSP_BUILD_LEVEL >= 8
    return decltype(x){Fms(x.re, y.re, Mul(x.im, y.im)), Fma(x.re, y.im, Mul(x.im, y.re))};
#else
    return decltype(x){Sub(Mul(x.re, y.re), Mul(x.im, y.im)), Add(Mul(x.re, y.im), Mul(x.im, y.re))};
#endif
  });
}

void ComplexMagnitudeFloat(float* dst, const float* src, int32_t count) {
  ComplexSteps(count, [&](auto c, int64_t i) {
    using C = decltype(c);
    auto s = C::Load(src + 2 * i);
#if KV_DSP_BUILD_LEVEL >= 8
    auto m = Sqrt(Fma(s.re, s.re, Mul(s.im, s.im)));
#else
    auto m = Sqrt(Add(Mul(s.re, s.re), Mul(s.im, s.im)));
#endif
    C::StoreLanes(dst + i, m);
  });
}

void ComplexPhaseFloat(float* dst, const float* src, int32_t count) {
  float re[kPhaseChunk], im[kPhaseChunk];
  for (int32_t c0 = 0; c0 < count; c0 += kPhaseChunk) {
    int32_t n = count - c0 < kPhaseChunk ? count - c0 : kPhaseChunk;
    const float* s = src + 2 * static_cast<int64_t>(c0);
    ComplexSteps(n, [&](auto c, int64_t j) {
      using C = decltype(c);
      auto v = C::Load(s + 2 * j);
      C::StoreLanes(re + j, v.re);
      C::StoreLanes(im + j, v.im);
    });
    int32_t j = 0;
#if KV_DSP_BUILD_LEVEL >= 8
    // Whole registers through the arctangent, widest first; the last (fewer than 4)
    // values through the C library.
#if KV_DSP_BUILD_LEVEL >= 9
    for (; n - j >= 16; j += 16)
      Lanes<16>::Store(dst + c0 + j, VectorAtan2Float<16>(Lanes<16>::Load(im + j), Lanes<16>::Load(re + j)));
    if (n - j >= 8) {
#else
    for (; n - j >= 8; j += 8) {
#endif
      Lanes<8>::Store(dst + c0 + j, VectorAtan2Float<8>(Lanes<8>::Load(im + j), Lanes<8>::Load(re + j)));
      j += KV_DSP_BUILD_LEVEL >= 9 ? 8 : 0;
    }
    if (n - j >= 4) {
      Lanes<4>::Store(dst + c0 + j, VectorAtan2Float<4>(Lanes<4>::Load(im + j), Lanes<4>::Load(re + j)));
      j += 4;
    }
#else
    for (; n - j >= 4; j += 4) {
      float r[4];
      for (int l = 0; l < 4; ++l) r[l] = atan2f(im[j + l], re[j + l]);
      _mm_storeu_ps(dst + c0 + j, _mm_loadu_ps(r));
    }
#endif
    for (; j < n; ++j) dst[c0 + j] = atan2f(im[j], re[j]);
  }
}

}  // namespace kvdsp::KV_DSP_NS
