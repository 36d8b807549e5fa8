// Double-precision vector operations as explicit vector code in every build (2-lane
// registers in the baseline, 4-lane in AVX2, 8-lane in AVX-512). Every block is
// read whole before it is written, so in-place calls work; the tail computes the same
// operations one element at a time (in AVX-512 in one masked step). The wide builds fuse the scale and offset and the
// squared length of the normalisation.
#include <immintrin.h>
#include <math.h>

#include "dsp/kernels/build_p.h"

namespace kvdsp::KV_DSP_NS {

namespace {

#if KV_DSP_BUILD_LEVEL >= 8
#include "dsp/kernels/simd_p.h"
#endif

constexpr int32_t kBlock = 4;
// Chunk of the transcendental kernels, where the wide builds choose their method.
constexpr int32_t kChunk = 256;

// dst[i] = op(a[i], b[i]) on registers; single elements in lane 0.
template <typename Op>
inline void Map2(double* dst, const double* a, const double* b, int32_t count, Op op) {
  int32_t i = 0;
  for (; count - i >= kBlock; i += kBlock) {
    __m128d x0 = _mm_loadu_pd(a + i), x1 = _mm_loadu_pd(a + i + 2);
    __m128d y0 = _mm_loadu_pd(b + i), y1 = _mm_loadu_pd(b + i + 2);
    __m128d r0 = op(x0, y0), r1 = op(x1, y1);
    _mm_storeu_pd(dst + i, r0);
    _mm_storeu_pd(dst + i + 2, r1);
  }
  for (; i < count; ++i) _mm_store_sd(dst + i, op(_mm_load_sd(a + i), _mm_load_sd(b + i)));
}

template <typename Op>
inline void Map(double* dst, const double* src, int32_t count, Op op) {
  Map2(dst, src, src, count, [&](__m128d x, __m128d) { return op(x); });
}

// Pairs (x, y), one pair per register: op(pair) gives the output pair.
template <typename Op>
inline void MapPairs(double* dst, const double* src, int32_t count, Op op) {
  int64_t i = 0;
  for (; count - i >= 2; i += 2) {
    __m128d v0 = _mm_loadu_pd(src + 2 * i), v1 = _mm_loadu_pd(src + 2 * i + 2);
    __m128d r0 = op(v0), r1 = op(v1);
    _mm_storeu_pd(dst + 2 * i, r0);
    _mm_storeu_pd(dst + 2 * i + 2, r1);
  }
  if (i < count) _mm_storeu_pd(dst + 2 * i, op(_mm_loadu_pd(src + 2 * i)));
}

#if KV_DSP_BUILD_LEVEL >= 9
// 8-lane registers whose stores fill dst's 64-byte lines whole (stores that split two
// lines cost these loops more than their arithmetic), with one masked step up to
// dst's alignment and one for the rest. Each step reads before it writes, so dst may be
// a or b. op takes the 8-lane registers.
template <typename Op, typename Op128>
inline void WideMap2(double* dst, const double* a, const double* b, int32_t count, Op op, Op128) {
  auto masked = [&](int32_t at, int32_t n) {
    __mmask8 live = static_cast<__mmask8>((1u << n) - 1u);
    _mm512_mask_storeu_pd(dst + at, live, op(_mm512_maskz_loadu_pd(live, a + at), _mm512_maskz_loadu_pd(live, b + at)));
  };
  int32_t i = static_cast<int32_t>((-(reinterpret_cast<uintptr_t>(dst) / sizeof(double))) & 7);
  if (i > count) i = count;
  if (i > 0) masked(0, i);
  for (; count - i >= 8; i += 8) _mm512_store_pd(dst + i, op(_mm512_loadu_pd(a + i), _mm512_loadu_pd(b + i)));
  if (i < count) masked(i, count - i);
}
#elif KV_DSP_BUILD_LEVEL >= 8
// Up to dst's 32-byte alignment one element at a time (4-lane stores that split two cache
// lines cost these loops more than their arithmetic), two 4-lane registers per turn, then
// the 2-lane forms of op128 for the rest. Each step reads before it writes.
template <typename Op256, typename Op128>
inline void WideMap2(double* dst, const double* a, const double* b, int32_t count, Op256 op, Op128 op128) {
  int32_t i = 0;
  if (count >= 2 * kBlock)
    for (; (reinterpret_cast<uintptr_t>(dst + i) & 31) != 0; ++i)
      _mm_store_sd(dst + i, op128(_mm_load_sd(a + i), _mm_load_sd(b + i)));
  for (; count - i >= 2 * kBlock; i += 2 * kBlock) {
    __m256d x0 = _mm256_loadu_pd(a + i), x1 = _mm256_loadu_pd(a + i + 4);
    __m256d y0 = _mm256_loadu_pd(b + i), y1 = _mm256_loadu_pd(b + i + 4);
    __m256d r0 = op(x0, y0), r1 = op(x1, y1);
    _mm256_storeu_pd(dst + i, r0);
    _mm256_storeu_pd(dst + i + 4, r1);
  }
  if (count - i >= kBlock) {
    _mm256_storeu_pd(dst + i, op(_mm256_loadu_pd(a + i), _mm256_loadu_pd(b + i)));
    i += kBlock;
  }
  for (; i < count; ++i) _mm_store_sd(dst + i, op128(_mm_load_sd(a + i), _mm_load_sd(b + i)));
}
#endif

#if KV_DSP_BUILD_LEVEL >= 8
template <typename Op256, typename Op128>
inline void WideMap(double* dst, const double* src, int32_t count, Op256 op, Op128 op128) {
  WideMap2(
      dst, src, src, count, [&](auto x, auto) { return op(x); }, [&](__m128d x, __m128d) { return op128(x); });
}
#endif


// (y, x) from (x, y).
inline __m128d Swap(__m128d v) {
  return _mm_shuffle_pd(v, v, 1);
}

}  // namespace

double FillRampDouble(double* dst, int32_t count, double start, double step) {
  double v = start;
  int32_t i = 0;
#if KV_DSP_BUILD_LEVEL >= 8
  // Unrolled, still one addition after each store: the running sum stays the same.
  for (; count - i >= 8; i += 8) {
    for (int32_t j = 0; j < 8; ++j) {
      dst[i + j] = v;
      v = v + step;
    }
  }
#endif
  for (; i < count; ++i) {
    dst[i] = v;
    v = v + step;
  }
  return v;
}

void ScaleDouble(double* dst, const double* src, int32_t count, double factor) {
  const __m128d f = _mm_set1_pd(factor);
#if KV_DSP_BUILD_LEVEL >= 8
#if KV_DSP_BUILD_LEVEL >= 9
  WideMap(
      dst, src, count, [=](auto x) { return Mul(x, SetD<decltype(x)>(factor)); },
      [=](__m128d x) { return _mm_mul_pd(x, f); });
#else
  const __m256d f4 = _mm256_set1_pd(factor);
  WideMap(
      dst, src, count, [=](__m256d x) { return _mm256_mul_pd(x, f4); }, [=](__m128d x) { return _mm_mul_pd(x, f); });
#endif
#else
  Map(dst, src, count, [=](__m128d x) { return _mm_mul_pd(x, f); });
#endif
}

// The AVX2 build runs the 2-lane steps: its 4-lane ones were up to a seventh slower
// than them on this streaming loop.
void ScaleOffsetDouble(double* dst, const double* src, int32_t count, double factor, double offset) {
  const __m128d f = _mm_set1_pd(factor), o = _mm_set1_pd(offset);
#if KV_DSP_BUILD_LEVEL >= 8
  WideMap(
      dst, src, count, [=](auto x) { return Fma(x, SetD<decltype(x)>(factor), SetD<decltype(x)>(offset)); },
      [=](__m128d x) { return _mm_fmadd_pd(x, f, o); });
#else
  Map(dst, src, count, [=](__m128d x) { return _mm_add_pd(_mm_mul_pd(x, f), o); });
#endif
}

// The 1e-10 floor keeps a zero vector at zero instead of dividing by zero; a NaN
// squared length takes the floor as well (the maximum gives its second operand).
// Both lanes hold the same squared length: the sum of two products does not depend on
// their order, and a NaN sum never leaves the floor.
void NormalizeVec2Double(double* dst, const double* src, int32_t count) {
  const __m128d floor = _mm_set1_pd(1e-10), one = _mm_set1_pd(1.0);
#if KV_DSP_BUILD_LEVEL >= 9
  // 8 pairs per step, four per register: each pair's x and y * y copied to both lanes.
  const __m512d floor8 = _mm512_set1_pd(1e-10), one8 = _mm512_set1_pd(1.0);
  auto pairs = [=](__m512d v) {
    __m512d sq = _mm512_mul_pd(v, v);
    __m512d x = _mm512_movedup_pd(v);
    __m512d m = _mm512_max_pd(_mm512_fmadd_pd(x, x, _mm512_permute_pd(sq, 0xFF)), floor8);
    return _mm512_mul_pd(v, _mm512_div_pd(one8, _mm512_sqrt_pd(m)));
  };
  int32_t done = 0;
  for (; count - done >= 8; done += 8) {
    __m512d r0 = pairs(_mm512_loadu_pd(src + 2 * done)), r1 = pairs(_mm512_loadu_pd(src + 2 * done + 8));
    _mm512_storeu_pd(dst + 2 * done, r0);
    _mm512_storeu_pd(dst + 2 * done + 8, r1);
  }
  dst += 2 * done;
  src += 2 * done;
  count -= done;
#endif
  MapPairs(dst, src, count, [=](__m128d v) {
    __m128d sq = _mm_mul_pd(v, v);
#if KV_DSP_BUILD_LEVEL >= 8
    // y * y, then x * x added in one rounding; both lanes take the same operands.
    __m128d x = _mm_unpacklo_pd(v, v);
    __m128d m = _mm_max_pd(_mm_fmadd_pd(x, x, _mm_unpackhi_pd(sq, sq)), floor);
#else
    __m128d m = _mm_max_pd(_mm_add_pd(sq, Swap(sq)), floor);
#endif
    return _mm_mul_pd(v, _mm_div_pd(one, _mm_sqrt_pd(m)));
  });
}

void PerpendicularVec2Double(double* dst, const double* src, int32_t count) {
  const __m128d signOfFirst = _mm_set_pd(0.0, -0.0);
  int32_t i = 0;
#if KV_DSP_BUILD_LEVEL >= 9
  // 16 pairs per turn, four per register, then 4 pairs at a time.
  const __m512d signs8 = _mm512_set_pd(0.0, -0.0, 0.0, -0.0, 0.0, -0.0, 0.0, -0.0);
  for (; count - i >= 16; i += 16) {
    __m512d r[4];
    for (int k = 0; k < 4; ++k) r[k] = _mm512_xor_pd(_mm512_permute_pd(_mm512_loadu_pd(src + 2 * i + 8 * k), 0x55), signs8);
    for (int k = 0; k < 4; ++k) _mm512_storeu_pd(dst + 2 * i + 8 * k, r[k]);
  }
  for (; count - i >= 4; i += 4)
    _mm512_storeu_pd(dst + 2 * i, _mm512_xor_pd(_mm512_permute_pd(_mm512_loadu_pd(src + 2 * i), 0x55), signs8));
#elif KV_DSP_BUILD_LEVEL >= 8
  // Two pairs per register, two registers per turn.
  const __m256d signs = _mm256_set_pd(0.0, -0.0, 0.0, -0.0);
  for (; count - i >= 4; i += 4) {
    __m256d v0 = _mm256_loadu_pd(src + 2 * i), v1 = _mm256_loadu_pd(src + 2 * i + 4);
    __m256d r0 = _mm256_xor_pd(_mm256_permute_pd(v0, 5), signs);
    __m256d r1 = _mm256_xor_pd(_mm256_permute_pd(v1, 5), signs);
    _mm256_storeu_pd(dst + 2 * i, r0);
    _mm256_storeu_pd(dst + 2 * i + 4, r1);
  }
#endif
  MapPairs(dst + 2 * i, src + 2 * i, count - i, [=](__m128d v) { return _mm_xor_pd(Swap(v), signOfFirst); });
}

void FourthPowerDouble(double* dst, const double* src, int32_t count) {
#if KV_DSP_BUILD_LEVEL >= 8
  WideMap(
      dst, src, count, [](auto x) { return Mul(Mul(Mul(x, x), x), x); },
      [](__m128d x) { return _mm_mul_pd(_mm_mul_pd(_mm_mul_pd(x, x), x), x); });
#else
  Map(dst, src, count, [](__m128d x) { return _mm_mul_pd(_mm_mul_pd(_mm_mul_pd(x, x), x), x); });
#endif
}

void MultiplyDouble(double* dst, const double* a, const double* b, int32_t count) {
#if KV_DSP_BUILD_LEVEL >= 8
  WideMap2(
      dst, a, b, count, [](auto x, auto y) { return Mul(x, y); },
      [](__m128d x, __m128d y) { return _mm_mul_pd(x, y); });
#else
  Map2(dst, a, b, count, [](__m128d x, __m128d y) { return _mm_mul_pd(x, y); });
#endif
}

namespace {

void PlatformSinCos(double* sine, double* cosine, const double* angles, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    double x = angles[i];
    double s = sin(x), c = cos(x);
    sine[i] = s;
    cosine[i] = c;
  }
}

// Paired elements above 708 take the square of e^(x/2), the form the wide builds'
// approximation needs near the top of the range; the results are the same function.
inline double ExpLarge(double x) {
  if (x > 708.0) {
    double h = exp(x * 0.5);
    return h * h;
  }
  return exp(x);
}

}  // namespace

#if KV_DSP_BUILD_LEVEL >= 8

namespace {

#include "dsp/kernels/simd_p.h"
#include "dsp/kernels/vector_math_p.h"

// Blocks of 4, then one of 2, through the vector exponential (lanes above 708 from the
// square of the half); a last odd element takes exp itself, as in the baseline.
void ExpChunk(double* out, const double* in, int32_t n) {
  int32_t i = 0;
#if KV_DSP_BUILD_LEVEL >= 9
  for (; n - i >= 8; i += 8) DLanes<8>::Store(out + i, VectorExpFullRangeDouble<8>(DLanes<8>::Load(in + i)));
  if (n - i >= 4) {
    DLanes<4>::Store(out + i, VectorExpFullRangeDouble<4>(DLanes<4>::Load(in + i)));
    i += 4;
  }
#endif
  for (; n - i >= 4; i += 4) DLanes<4>::Store(out + i, VectorExpFullRangeDouble<4>(DLanes<4>::Load(in + i)));
  if (n - i >= 2) {
    DLanes<2>::Store(out + i, VectorExpFullRangeDouble<2>(DLanes<2>::Load(in + i)));
    i += 2;
  }
  if (i < n) out[i] = exp(in[i]);
}

}  // namespace

void ExpDouble(double* dst, const double* src, int32_t count) {
  for (int32_t chunk = 0, n = 0; chunk < count; chunk += n) {
    n = count - chunk < kChunk ? count - chunk : kChunk;
    ExpChunk(dst + chunk, src + chunk, n);
  }
}

#else

void ExpDouble(double* dst, const double* src, int32_t count) {
  for (int32_t chunk = 0, n = 0; chunk < count; chunk += n) {
    n = count - chunk < kChunk ? count - chunk : kChunk;
    const double* in = src + chunk;
    double* out = dst + chunk;
    int32_t i = 0;
    for (; n - i >= 2; i += 2) {
      double x0 = in[i], x1 = in[i + 1];
      double r0 = ExpLarge(x0), r1 = ExpLarge(x1);
      out[i] = r0;
      out[i + 1] = r1;
    }
    if (i < n) out[i] = exp(in[i]);
  }
}

#endif

// Each angle is read before either output is written: an output may be the input.
void SinCosDouble(double* sine, double* cosine, const double* angles, int32_t count) {
  int32_t i = 0;
#if KV_DSP_BUILD_LEVEL >= 9
  // Blocks of fewer than 8, or holding a large angle, take the platform functions; the
  // others go by 8 lanes through the vector reduction, their last n mod 8 through the
  // platform functions.
  for (int32_t n = 0; i < count; i += n) {
    n = count - i < kChunk ? count - i : kChunk;
    bool large = false;
    for (int32_t j = 0; j < n; ++j) large |= fabs(angles[i + j]) > 1e6;
    int32_t j = 0;
    if (!large && n >= 8) {
      for (; n - j >= 8; j += 8) {
        SinCosD<8> r = VectorSinCosDouble<8>(DLanes<8>::Load(angles + i + j));
        DLanes<8>::Store(sine + i + j, r.sin);
        DLanes<8>::Store(cosine + i + j, r.cos);
      }
    }
    PlatformSinCos(sine + i + j, cosine + i + j, angles + i + j, n - j);
  }
#elif KV_DSP_BUILD_LEVEL >= 8
  // Chunks holding a large angle take the platform functions, whose reduction stays
  // exact there; the others go by blocks of 4 through the vector reduction.
  for (int32_t n = 0; count - i >= 4; i += n) {
    n = count - i < kChunk ? count - i : kChunk;
    bool large = false;
    for (int32_t j = 0; j < n; ++j) large |= fabs(angles[i + j]) > 1e6;
    if (large) {
      PlatformSinCos(sine + i, cosine + i, angles + i, n);
      continue;
    }
    int32_t j = 0;
    for (; n - j >= 4; j += 4) {
      SinCosD<4> r = VectorSinCosDouble<4>(DLanes<4>::Load(angles + i + j));
      DLanes<4>::Store(sine + i + j, r.sin);
      DLanes<4>::Store(cosine + i + j, r.cos);
    }
    PlatformSinCos(sine + i + j, cosine + i + j, angles + i + j, n - j);
  }
#endif
  PlatformSinCos(sine + i, cosine + i, angles + i, count - i);
}

}  // namespace kvdsp::KV_DSP_NS
