// Exponential, logarithm, sine and cosine, and power of float arrays. Chunks of 256
// elements. The baseline calls the C library in groups of four inside a chunk, then
// single elements; the wide builds hand each chunk to a block routine that runs the
// vector functions on whole registers and the C library on the last elements only.
// Each group reads its inputs before it writes, so a destination may be the source.
#include <immintrin.h>
#include <math.h>

#include "dsp/kernels/build_p.h"

namespace kvdsp::KV_DSP_NS {

namespace {

constexpr int32_t kChunk = 256;

// fn(chunkStart, chunkLength) over consecutive chunks.
template <typename Fn>
inline void Chunks(int32_t count, Fn fn) {
  for (int32_t c0 = 0; c0 < count; c0 += kChunk) fn(c0, count - c0 < kChunk ? count - c0 : kChunk);
}

}  // namespace

#if KV_DSP_BUILD_LEVEL < 8

// Group elements above 87 take the square of e^(x/2), the form the wide builds need
// near overflow; single elements take e^x directly.
void ExpFloat(float* dst, const float* src, int32_t count) {
  Chunks(count, [&](int32_t c0, int32_t n) {
    int32_t j = 0;
    for (; n - j >= 4; j += 4) {
      float x[4], r[4];
      __builtin_memcpy(x, src + c0 + j, sizeof x);
      bool large = false;
      for (int l = 0; l < 4; ++l) {
        r[l] = expf(x[l]);
        large |= x[l] > 87.0f;
      }
      if (large) {
        for (int l = 0; l < 4; ++l) {
          if (x[l] > 87.0f) {
            float h = expf(x[l] * 0.5f);
            r[l] = h * h;
          }
        }
      }
      __builtin_memcpy(dst + c0 + j, r, sizeof r);
    }
    for (; j < n; ++j) dst[c0 + j] = expf(src[c0 + j]);
  });
}

void LogFloat(float* dst, const float* src, int32_t count) {
  for (int32_t i = 0; i < count; ++i) dst[i] = logf(src[i]);
}

void SinCosFloat(float* sinOut, float* cosOut, const float* src, int32_t count) {
  Chunks(count, [&](int32_t c0, int32_t n) {
    bool large = false;
    for (int32_t j = 0; j < n; ++j) large |= __builtin_fabsf(src[c0 + j]) > 8192.0f;
    int32_t j = 0;
    if (!large) {
      for (; n - j >= 4; j += 4) {
        float x[4], s[4], c[4];
        __builtin_memcpy(x, src + c0 + j, sizeof x);
        for (int l = 0; l < 4; ++l) c[l] = cosf(x[l]);
        for (int l = 0; l < 4; ++l) s[l] = sinf(x[l]);
        __builtin_memcpy(cosOut + c0 + j, c, sizeof c);
        __builtin_memcpy(sinOut + c0 + j, s, sizeof s);
      }
    }
    for (; j < n; ++j) {
      float x = src[c0 + j];
      float s = sinf(x), c = cosf(x);
      sinOut[c0 + j] = s;
      cosOut[c0 + j] = c;
    }
  });
}

// A chunk whose elements all lie in (0, 1e30) is computed in double, rounded once; its
// last elements short of a group, and every element of any other chunk, take powf.
void PowFloat(float* dst, const float* src, int32_t count, float exponent) {
  Chunks(count, [&](int32_t c0, int32_t n) {
    bool ordinary = true;
    for (int32_t j = 0; j < n; ++j) {
      float x = src[c0 + j];
      ordinary &= x > 0.0f && x < 1e30f;
    }
    int32_t j = 0;
    if (ordinary) {
      double y = static_cast<double>(exponent);
      for (; n - j >= 4; j += 4) {
        float x[4], r[4];
        __builtin_memcpy(x, src + c0 + j, sizeof x);
        for (int l = 0; l < 4; ++l) r[l] = static_cast<float>(exp(log(static_cast<double>(x[l])) * y));
        __builtin_memcpy(dst + c0 + j, r, sizeof r);
      }
    }
    for (; j < n; ++j) dst[c0 + j] = powf(src[c0 + j], exponent);
  });
}

#else  // the wide builds

namespace {

#include "dsp/kernels/simd_p.h"
#include "dsp/kernels/vector_math_p.h"

#if KV_DSP_BUILD_LEVEL >= 9
constexpr int kWidest = 16;
#else
constexpr int kWidest = 8;
#endif

// Steps of W elements while W remain (repeat) or once, then once each of W/2 down to 4;
// i is where the next routine continues.
template <int W, typename Step>
inline void Steps(int32_t n, int32_t& i, bool repeat, Step step) {
  if (repeat) {
    for (; n - i >= W; i += W) step(Lanes<W>{}, i);
  } else if (n - i >= W) {
    step(Lanes<W>{}, i);
    i += W;
  }
  if constexpr (W > 4) Steps<W / 2>(n, i, false, step);
}

template <typename Fn>
inline void Chunks(float* dst, const float* src, int32_t count, Fn fn) {
  Chunks(count, [&](int32_t c0, int32_t n) { fn(dst + c0, src + c0, n); });
}

// W floats widened to W doubles and back, rounded to nearest.
inline __m128d Widen2(const float* p) {
  return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}
inline void Narrow2(float* p, __m128d v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(_mm_cvtpd_ps(v)));
}
inline __m256d Widen4(const float* p) {
  return _mm256_cvtps_pd(_mm_loadu_ps(p));
}
inline void Narrow4(float* p, __m256d v) {
  _mm_storeu_ps(p, _mm256_cvtpd_ps(v));
}
#if KV_DSP_BUILD_LEVEL >= 9
inline __m512d Widen8(const float* p) {
  return _mm512_cvtps_pd(_mm256_loadu_ps(p));
}
inline void Narrow8(float* p, __m512d v) {
  _mm256_storeu_ps(p, _mm512_cvtpd_ps(v));
}
#endif

// dst[j .. j+D) = src^e over D double lanes.
template <int D>
inline void PowDoubleLanes(float* dst, const float* src, DoubleReg<D> e) {
  if constexpr (D == 2) Narrow2(dst, VectorPowDouble<2>(Widen2(src), e));
  else if constexpr (D == 4) Narrow4(dst, VectorPowDouble<4>(Widen4(src), e));
#if KV_DSP_BUILD_LEVEL >= 9
  else Narrow8(dst, VectorPowDouble<8>(Widen8(src), e));
#endif
}

inline bool AnyAbove8192(const float* src, int32_t n) {
  int32_t i = 0;
  bool large = false;
  Steps<kWidest>(n, i, true, [&](auto lanes, int32_t j) {
    using L = decltype(lanes);
    using V = typename L::V;
    large |= Any(Gt(Abs(L::Load(src + j)), Set<V>(8192.0f)));
  });
  for (; i < n; ++i) large |= __builtin_fabsf(src[i]) > 8192.0f;
  return large;
}

inline bool AllOrdinary(const float* src, int32_t n) {
  int32_t i = 0;
  bool ordinary = true;
  Steps<kWidest>(n, i, true, [&](auto lanes, int32_t j) {
    using L = decltype(lanes);
    using V = typename L::V;
    V x = L::Load(src + j);
    ordinary &= !Any(MaskOr(MaskOr(Ge(Set<V>(0.0f), x), Ge(x, Set<V>(1e30f))), Unordered(x, x)));
  });
  for (; i < n; ++i) ordinary &= src[i] > 0.0f && src[i] < 1e30f;
  return ordinary;
}

// The block routines: whole registers through the vector functions, widest first, the
// last (fewer than 4) elements through the C library.
void ExpBlockFloat(float* dst, const float* src, int32_t n) {
  int32_t i = 0;
  Steps<kWidest>(n, i, true, [&](auto lanes, int32_t j) {
    using L = decltype(lanes);
    L::Store(dst + j, VectorExpFullRangeFloat<L::kWidth>(L::Load(src + j)));
  });
  for (; i < n; ++i) dst[i] = expf(src[i]);
}

void LogBlockFloat(float* dst, const float* src, int32_t n) {
  int32_t i = 0;
  Steps<kWidest>(n, i, true, [&](auto lanes, int32_t j) {
    using L = decltype(lanes);
    L::Store(dst + j, VectorLogFloat<L::kWidth>(L::Load(src + j)));
  });
  for (; i < n; ++i) dst[i] = logf(src[i]);
}

// For blocks whose elements all lie in (0, 1e30): in double lanes, each step of W
// floats as two groups of W/2 doubles.
void PowBlockFloat(const float& exponent, float* dst, const float* src, int32_t n) {
  const double e = static_cast<double>(exponent);
  int32_t i = 0;
  Steps<kWidest>(n, i, true, [&](auto lanes, int32_t j) {
    constexpr int D = decltype(lanes)::kWidth / 2;
    const DoubleReg<D> ev = SetD<DoubleReg<D>>(e);
    PowDoubleLanes<D>(dst + j, src + j, ev);
    PowDoubleLanes<D>(dst + j + D, src + j + D, ev);
  });
  for (; i < n; ++i) dst[i] = powf(src[i], exponent);
}

}  // namespace

void ExpFloat(float* dst, const float* src, int32_t count) {
  Chunks(dst, src, count, ExpBlockFloat);
}

void LogFloat(float* dst, const float* src, int32_t count) {
  Chunks(dst, src, count, LogBlockFloat);
}

// A chunk holding a magnitude above 8192 (or, at AVX-512, of fewer than 16 elements)
// goes to the C library whole; otherwise whole registers take the vector sine-cosine
// and the rest of the chunk the C library.
void SinCosFloat(float* sinOut, float* cosOut, const float* src, int32_t count) {
  constexpr int W = kWidest;
  Chunks(count, [&](int32_t c0, int32_t n) {
    const float* in = src + c0;
    int32_t j = 0;
    if (n >= W && !AnyAbove8192(in, n)) {
      for (; n - j >= W; j += W) {
        SinCos<W> r = VectorSinCosFloat<W>(Lanes<W>::Load(in + j));
        Lanes<W>::Store(sinOut + c0 + j, r.sin);
        Lanes<W>::Store(cosOut + c0 + j, r.cos);
      }
    }
    for (; j < n; ++j) {
      float x = in[j];
      float s = sinf(x), c = cosf(x);
      sinOut[c0 + j] = s;
      cosOut[c0 + j] = c;
    }
  });
}

void PowFloat(float* dst, const float* src, int32_t count, float exponent) {
  Chunks(count, [&](int32_t c0, int32_t n) {
    if (AllOrdinary(src + c0, n)) {
      PowBlockFloat(exponent, dst + c0, src + c0, n);
      return;
    }
    for (int32_t j = 0; j < n; ++j) dst[c0 + j] = powf(src[c0 + j], exponent);
  });
}

#endif

}  // namespace kvdsp::KV_DSP_NS
