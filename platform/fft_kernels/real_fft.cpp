// The real FFT's passes, compiled once per build with KV_FFT_NS naming the build's
// namespace and KV_FFT_BUILD_LEVEL its instruction-set level. Everything here lives in that
// namespace and uses only compiler builtins, so the linker can never merge a wide
// build's code into the baseline's.
#include <cstdint>
#include <utility>

#include "platform/real_fft_p.h"

#if !defined(KV_FFT_NS) || !defined(KV_FFT_BUILD_LEVEL)
#error "the FFT passes are compiled by the platform build rules only"
#endif
#if KV_FFT_BUILD_LEVEL < 8 && defined(__AVX__)
#error "the baseline build must not use AVX"
#endif
#if KV_FFT_BUILD_LEVEL >= 8 && !defined(__AVX2__)
#error "the AVX2 build needs -mavx2"
#endif
#if KV_FFT_BUILD_LEVEL >= 9 && !defined(__AVX512F__)
#error "the AVX-512 build needs -mavx512f"
#endif

namespace kv::platform_internal::KV_FFT_NS {
namespace {

// Floats per vector: 4 (SSE2), 8 (AVX2), 16 (AVX-512).
constexpr int32_t W = KV_FFT_BUILD_LEVEL >= 9 ? 16 : (KV_FFT_BUILD_LEVEL >= 8 ? 8 : 4);
typedef float V __attribute__((vector_size(W * 4)));
typedef float VU __attribute__((vector_size(W * 4), aligned(4), may_alias));
typedef int32_t VI __attribute__((vector_size(W * 4)));

template <class T>
T Get(const float* p);
template <>
float Get<float>(const float* p) {
  return *p;
}
template <>
V Get<V>(const float* p) {
  return *reinterpret_cast<const VU*>(p);
}
void Put(float* p, float v) {
  *p = v;
}
void Put(float* p, V v) {
  *reinterpret_cast<VU*>(p) = v;
}

// Lane j takes lane j ^ D.
template <int32_t D, int32_t... J>
V SwapLanesOf(V x, std::integer_sequence<int32_t, J...>) {
  return __builtin_shufflevector(x, x, (J ^ D)...);
}
template <int32_t D>
V SwapLanes(V x) {
  return SwapLanesOf<D>(x, std::make_integer_sequence<int32_t, W>());
}

// Two-source shuffles: lane j takes lane F::At(j) of the pair (a: 0..W-1, b: W..2W-1).
template <class F, int32_t... J>
V ShuffleOf(V a, V b, std::integer_sequence<int32_t, J...>) {
  return __builtin_shufflevector(a, b, F::At(J)...);
}
template <class F>
V Shuffle(V a, V b) {
  return ShuffleOf<F>(a, b, std::make_integer_sequence<int32_t, W>());
}
struct EvenLanes {
  static constexpr int32_t At(int32_t j) { return 2 * j; }
};
struct OddLanes {
  static constexpr int32_t At(int32_t j) { return 2 * j + 1; }
};
struct ZipLow {
  static constexpr int32_t At(int32_t j) { return (j & 1) ? W + j / 2 : j / 2; }
};
struct ZipHigh {
  static constexpr int32_t At(int32_t j) { return (j & 1) ? W + W / 2 + j / 2 : W / 2 + j / 2; }
};
struct Reversed {
  static constexpr int32_t At(int32_t j) { return W - 1 - j; }
};
V Reverse(V x) {
  return Shuffle<Reversed>(x, x);
}

uint32_t ReverseBits(uint32_t v, int32_t bits) {
  v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
  v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
  v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
  v = __builtin_bswap32(v);
  return v >> (32 - bits);
}

// Point k of a pass's input: from the split arrays, or with `data` set from the
// interleaved samples (the forward's first pass takes them directly).
template <class T>
void Load(const float* re, const float* im, const float* data, int32_t k, T& r, T& i) {
  if constexpr (sizeof(T) == sizeof(V)) {
    if (data) {
      V a = Get<V>(data + 2 * k), b = Get<V>(data + 2 * k + W);
      r = Shuffle<EvenLanes>(a, b);
      i = Shuffle<OddLanes>(a, b);
      return;
    }
  }
  r = Get<T>(re + k);
  i = Get<T>(im + k);
}

// One radix-2 pass: blocks of 2h, out[j] = a + b, out[j + h] = (a - b) w^j.
template <class T>
void Radix2Block(float* re, float* im, int32_t h, const float* tw, int32_t j, const float* data) {
  T ar, ai, br, bi;
  Load(re, im, data, j, ar, ai);
  Load(re, im, data, j + h, br, bi);
  T wr, wi;
  if constexpr (sizeof(T) == sizeof(V)) {
    wr = Get<T>(tw + 2 * j), wi = Get<T>(tw + 2 * j + W);
  } else {
    wr = Get<T>(tw + j), wi = Get<T>(tw + h + j);
  }
  T dr = ar - br, di = ai - bi;
  Put(re + j, ar + br);
  Put(im + j, ai + bi);
  Put(re + j + h, dr * wr - di * wi);
  Put(im + j + h, dr * wi + di * wr);
}

// One radix-4 pass: blocks of 4q; the outputs go to the quarters in the order of two
// radix-2 passes (0, 2, 1, 3), so the spectrum stays in bit-reversed order.
template <class T>
void Radix4Block(float* re, float* im, int32_t q, const float* tw, int32_t j, const float* data) {
  T a0r, a0i, a1r, a1i, a2r, a2i, a3r, a3i;
  Load(re, im, data, j, a0r, a0i);
  Load(re, im, data, j + q, a1r, a1i);
  Load(re, im, data, j + 2 * q, a2r, a2i);
  Load(re, im, data, j + 3 * q, a3r, a3i);
  T t0r = a0r + a2r, t0i = a0i + a2i;
  T t1r = a0r - a2r, t1i = a0i - a2i;
  T t2r = a1r + a3r, t2i = a1i + a3i;
  T t3r = a1i - a3i, t3i = a3r - a1r;  // (a1 - a3) times -i
  T y0r = t0r + t2r, y0i = t0i + t2i;
  T y2r = t0r - t2r, y2i = t0i - t2i;
  T y1r = t1r + t3r, y1i = t1i + t3i;
  T y3r = t1r - t3r, y3i = t1i - t3i;
  T w1r, w1i, w2r, w2i, w3r, w3i;
  if constexpr (sizeof(T) == sizeof(V)) {
    const float* w = tw + 6 * j;
    w1r = Get<T>(w), w1i = Get<T>(w + W), w2r = Get<T>(w + 2 * W);
    w2i = Get<T>(w + 3 * W), w3r = Get<T>(w + 4 * W), w3i = Get<T>(w + 5 * W);
  } else {
    w1r = Get<T>(tw + j), w1i = Get<T>(tw + q + j);
    w2r = Get<T>(tw + 2 * q + j), w2i = Get<T>(tw + 3 * q + j);
    w3r = Get<T>(tw + 4 * q + j), w3i = Get<T>(tw + 5 * q + j);
  }
  Put(re + j, y0r);
  Put(im + j, y0i);
  Put(re + j + q, y2r * w2r - y2i * w2i);
  Put(im + j + q, y2r * w2i + y2i * w2r);
  Put(re + j + 2 * q, y1r * w1r - y1i * w1i);
  Put(im + j + 2 * q, y1r * w1i + y1i * w1r);
  Put(re + j + 3 * q, y3r * w3r - y3i * w3i);
  Put(im + j + 3 * q, y3r * w3i + y3i * w3r);
}

// With `data` set the pass is the first over all m points and reads the interleaved
// samples; it needs whole vectors (q >= W).
void RunPass(const kvplatform::RealFftPass& pass, float* re, float* im, int32_t m, const float* data = nullptr) {
  const int32_t q = pass.quarter;
  const int32_t block = pass.radix * q;
  for (int32_t b = 0; b < m; b += block) {
    float* r = re + b;
    float* i = im + b;
    if (pass.radix == 4) {
      if (q >= W) {
        for (int32_t j = 0; j < q; j += W) Radix4Block<V>(r, i, q, pass.twiddles, j, data);
      } else {
        for (int32_t j = 0; j < q; ++j) Radix4Block<float>(r, i, q, pass.twiddles, j, nullptr);
      }
    } else {
      if (q >= W) {
        for (int32_t j = 0; j < q; j += W) Radix2Block<V>(r, i, q, pass.twiddles, j, data);
      } else {
        for (int32_t j = 0; j < q; ++j) Radix2Block<float>(r, i, q, pass.twiddles, j, nullptr);
      }
    }
  }
}

// The radix-2 steps of distance D, D/2, ..., 1 inside one vector.
template <int32_t D>
void InVectorSteps(V& r, V& i, const float* t) {
  V pr = SwapLanes<D>(r), pi = SwapLanes<D>(i);
  V sign = Get<V>(t);
  V nr = pr + sign * r, ni = pi + sign * i;
  if constexpr (D > 1) {
    V wr = Get<V>(t + W), wi = Get<V>(t + 2 * W);
    r = nr * wr - ni * wi;
    i = nr * wi + ni * wr;
    InVectorSteps<D / 2>(r, i, t + 3 * W);
  } else {
    r = nr;
    i = ni;
  }
}

// The same steps on K vectors, interleaved.
template <int32_t D, int32_t K>
void InVectorStepsK(V* r, V* i, const float* t) {
  V sign = Get<V>(t);
  V nr[K], ni[K];
  for (int32_t x = 0; x < K; ++x) {
    nr[x] = SwapLanes<D>(r[x]) + sign * r[x];
    ni[x] = SwapLanes<D>(i[x]) + sign * i[x];
  }
  if constexpr (D > 1) {
    V wr = Get<V>(t + W), wi = Get<V>(t + 2 * W);
    for (int32_t x = 0; x < K; ++x) {
      r[x] = nr[x] * wr - ni[x] * wi;
      i[x] = nr[x] * wi + ni[x] * wr;
    }
    InVectorStepsK<D / 2, K>(r, i, t + 3 * W);
  } else {
    for (int32_t x = 0; x < K; ++x) {
      r[x] = nr[x];
      i[x] = ni[x];
    }
  }
}

// Blocks of this many points (16 KiB of both arrays) stay in the first-level cache.
constexpr int32_t kCacheBlock = 2048;

void InVectorPass(const kvplatform::RealFftTables& t, float* re, float* im, int32_t m) {
  if (!t.inVector) return;
  if constexpr (W > 1) {
    int32_t b = 0;
    // Four vectors at a time: each one's steps form a single chain of dependent shuffles.
    constexpr int32_t K = 4;
    for (; b + K * W <= m; b += K * W) {
      V r[K], i[K];
      for (int32_t x = 0; x < K; ++x) r[x] = Get<V>(re + b + x * W), i[x] = Get<V>(im + b + x * W);
      InVectorStepsK<W / 2, K>(r, i, t.inVector);
      for (int32_t x = 0; x < K; ++x) Put(re + b + x * W, r[x]), Put(im + b + x * W, i[x]);
    }
    // Two vectors (the smallest sizes) still interleave their chains.
    if (b + 2 * W <= m) {
      V r[2] = {Get<V>(re + b), Get<V>(re + b + W)}, i[2] = {Get<V>(im + b), Get<V>(im + b + W)};
      InVectorStepsK<W / 2, 2>(r, i, t.inVector);
      Put(re + b, r[0]), Put(re + b + W, r[1]), Put(im + b, i[0]), Put(im + b + W, i[1]);
      b += 2 * W;
    }
    for (; b < m; b += W) {
      V r = Get<V>(re + b), i = Get<V>(im + b);
      InVectorSteps<W / 2>(r, i, t.inVector);
      Put(re + b, r);
      Put(im + b, i);
    }
  }
}

// The complex FFT of m points on split arrays, spectrum in bit-reversed order. Passes over
// blocks larger than the cache run over the whole arrays; then each cache-sized block takes
// all the remaining passes before the next one (the same operations in another order).
// With `data` set, the first pass reads the interleaved samples (see FirstPassReads).
// Without `inVector` the steps inside the vectors are left to the bit reversal
// (StepsInBitReversal).
void ComplexFft(const kvplatform::RealFftTables& t, float* re, float* im, const float* data, bool inVector) {
  int32_t p = 0;
  if (data) RunPass(t.passes[p++], re, im, t.m, data);
  for (; p < t.passCount; ++p) {
    const int32_t block = t.passes[p].radix * t.passes[p].quarter;
    if (block <= kCacheBlock) break;
    RunPass(t.passes[p], re, im, t.m);
  }
  // Every remaining pass's block divides this one. (The next pass's own block, after the
  // first pass, cut the small sizes into pieces that each paid the passes' set-up.)
  const int32_t block = t.m < kCacheBlock ? t.m : kCacheBlock;
  for (int32_t b = 0; b < t.m; b += block) {
    for (int32_t q = p; q < t.passCount; ++q) RunPass(t.passes[q], re + b, im + b, block);
    if (inVector) InVectorPass(t, re + b, im + b, block);
  }
}

// Whether the first pass can take the samples in place of the split arrays.
bool FirstPassReads(const kvplatform::RealFftTables& t) {
  return t.passCount > 0 && t.passes[0].quarter >= W;
}

int32_t BitsOf(int32_t m) {
  return m > 1 ? 31 - __builtin_clz(static_cast<uint32_t>(m)) : 0;
}

// Vectors of L floats (L <= W), for the bit reversal of sizes below W * W.
template <int32_t L>
struct Lanes {
  typedef float V __attribute__((vector_size(L * 4)));
  typedef float VU __attribute__((vector_size(L * 4), aligned(4), may_alias));
  static V Load(const float* p) { return *reinterpret_cast<const VU*>(p); }
  static void Store(float* p, V v) { *reinterpret_cast<VU*>(p) = v; }
  template <int32_t... J>
  static V ZipLow(V a, V b, std::integer_sequence<int32_t, J...>) {
    return __builtin_shufflevector(a, b, ((J & 1) ? L + J / 2 : J / 2)...);
  }
  template <int32_t... J>
  static V ZipHigh(V a, V b, std::integer_sequence<int32_t, J...>) {
    return __builtin_shufflevector(a, b, ((J & 1) ? L + L / 2 + J / 2 : L / 2 + J / 2)...);
  }
  template <int32_t... J>
  static V Even(V a, V b, std::integer_sequence<int32_t, J...>) {
    return __builtin_shufflevector(a, b, (2 * J)...);
  }
  template <int32_t... J>
  static V Odd(V a, V b, std::integer_sequence<int32_t, J...>) {
    return __builtin_shufflevector(a, b, (2 * J + 1)...);
  }
  template <int32_t... J>
  static V Reverse(V a, std::integer_sequence<int32_t, J...>) {
    return __builtin_shufflevector(a, a, (L - 1 - J)...);
  }
  template <int32_t D, int32_t... J>
  static V Low(V a, V b, std::integer_sequence<int32_t, J...>) {
    return __builtin_shufflevector(a, b, ((J & D) ? L + J - D : J)...);
  }
  template <int32_t D, int32_t... J>
  static V High(V a, V b, std::integer_sequence<int32_t, J...>) {
    return __builtin_shufflevector(a, b, ((J & D) ? L + J : J + D)...);
  }
  // One level of a transpose by block swaps: rows i and i + D exchange their D-wide
  // off-diagonal blocks.
  template <int32_t D>
  static void Transpose(V* rows) {
    for (int32_t i = 0; i < L; ++i) {
      if (i & D) continue;
      V a = rows[i], b = rows[i + D];
      rows[i] = Low<D>(a, b, std::make_integer_sequence<int32_t, L>());
      rows[i + D] = High<D>(a, b, std::make_integer_sequence<int32_t, L>());
    }
    if constexpr (D > 1) Transpose<D / 2>(rows);
  }
  // The transpose of L rows. For 4 and 8 lanes by interleaving pairs of rows first, then
  // pairs of pairs (and, for 8, halves): one instruction per row and level, where the
  // block swaps' narrowest level takes two.
  static void TransposeRows(V* rows) {
    if constexpr (L == 4 || L == 8) {
      V t[L];
      for (int32_t i = 0; i < L; i += 2) {
        t[i] = Interleave<0>(rows[i], rows[i + 1], std::make_integer_sequence<int32_t, L>());
        t[i + 1] = Interleave<2>(rows[i], rows[i + 1], std::make_integer_sequence<int32_t, L>());
      }
      // t[i] holds columns 4h + (i & 1) * 2 and + 1 (h: the 128-bit half) of rows i - i % 2, +1.
      V u[L];
      for (int32_t g = 0; g < L; g += 4)
        for (int32_t e = 0; e < 2; ++e) {
          u[g + 2 * e] = Pairs<0>(t[g + e], t[g + e + 2], std::make_integer_sequence<int32_t, L>());
          u[g + 2 * e + 1] = Pairs<2>(t[g + e], t[g + e + 2], std::make_integer_sequence<int32_t, L>());
        }
      // u[g + c] holds column c (and c + 4) of rows g .. g + 3.
      if constexpr (L == 4) {
        for (int32_t c = 0; c < 4; ++c) rows[c] = u[c];
      } else {
        for (int32_t c = 0; c < 4; ++c) {
          rows[c] = Halves<0>(u[c], u[c + 4], std::make_integer_sequence<int32_t, L>());
          rows[c + 4] = Halves<4>(u[c], u[c + 4], std::make_integer_sequence<int32_t, L>());
        }
      }
    } else {
      Transpose<L / 2>(rows);
    }
  }
  // Within each 4-lane group: lanes o, o + 1 of a and b, interleaved (unpack low / high).
  template <int32_t O, int32_t... J>
  static V Interleave(V a, V b, std::integer_sequence<int32_t, J...>) {
    return __builtin_shufflevector(a, b, ((J & ~3) + O + ((J & 3) >> 1) + ((J & 1) ? L : 0))...);
  }
  // Within each 4-lane group: lanes o, o + 1 of a, then of b.
  template <int32_t O, int32_t... J>
  static V Pairs(V a, V b, std::integer_sequence<int32_t, J...>) {
    return __builtin_shufflevector(a, b, ((J & ~3) + O + (J & 1) + ((J & 2) ? L : 0))...);
  }
  // The 4-lane half at o of a, then that of b.
  template <int32_t O, int32_t... J>
  static V Halves(V a, V b, std::integer_sequence<int32_t, J...>) {
    return __builtin_shufflevector(a, b, ((J < 4) ? O + J : L + O + J - 4)...);
  }
};

// The AVX2 build runs the steps inside the vectors in the bit reversal: the rows of one of
// its blocks are L whole vectors, and once transposed, vector j holds their lanes j, so the
// steps become butterflies between vectors with one twiddle each, in place of lane shuffles
// (and the transpose is the one the bit reversal makes anyway). AVX-512's forward fuses
// its last step with the bit reversal instead; the baseline gains nothing from it.
constexpr bool kStepsInBitReversal = W == 8;
bool StepsInBitReversal(const kvplatform::RealFftTables& t) {
  return kStepsInBitReversal && t.m >= W * W;
}

// InVectorSteps on the transposed rows: the steps of distance D = L/2, ..., 1, with the
// table's lane j + D twiddle for the pair (j, j + D). The twiddles 1 and -i are exact: no
// product for 1, and -i swaps the halves.
template <int32_t L, int32_t D = L / 2>
[[gnu::always_inline]] inline void StepsAcrossVectors(typename Lanes<L>::V* r, typename Lanes<L>::V* i,
                                                      const float* t) {
  using Vl = typename Lanes<L>::V;
  for (int32_t j = 0; j < L; ++j) {
    if (j & D) continue;
    Vl ar = r[j], ai = i[j], br = r[j + D], bi = i[j + D];
    r[j] = ar + br;
    i[j] = ai + bi;
    Vl dr = ar - br, di = ai - bi;
    if ((j & (D - 1)) == 0) {
      r[j + D] = dr;
      i[j + D] = di;
    } else if (2 * (j & (D - 1)) == D) {
      r[j + D] = di;
      i[j + D] = br - ar;
    } else {
      const Vl wr = Vl{} + t[L + j + D], wi = Vl{} + t[2 * L + j + D];
      r[j + D] = dr * wr - di * wi;
      i[j + D] = dr * wi + di * wr;
    }
  }
  if constexpr (D > 1) StepsAcrossVectors<L, D / 2>(r, i, t + 3 * L);
}

// Bit-reversed order to natural order in place, from L * L points on by L x L blocks:
// with k = (a, b, c) in bits (top, middle, low), the block of middle bits b takes the
// block of rev(b), its rows loaded in the order rev(c) and transposed.
// With `steps` (the in-vector table, L = W) the steps inside the vectors run on the way.
template <int32_t L>
void BitReverseBlocks(float* re, float* im, int32_t m, const float* steps) {
  using Vl = typename Lanes<L>::V;
  const int32_t bits = BitsOf(m);
  const int32_t laneBits = BitsOf(L);
  const int32_t middleBits = bits - 2 * laneBits;
  const int32_t stride = m / L;
  int32_t rowOf[L];
  for (int32_t c = 0; c < L; ++c) rowOf[c] = int32_t(ReverseBits(uint32_t(c), laneBits)) * stride;
  for (int32_t b = 0; b < m / (L * L); ++b) {
    const int32_t rb = middleBits > 0 ? int32_t(ReverseBits(uint32_t(b), middleBits)) : 0;
    if (rb < b) continue;
    if (steps) {
      // Both arrays at once: the butterflies need both halves of each point.
      Vl xr[L], xi[L], yr[L], yi[L];
      for (int32_t c = 0; c < L; ++c) {
        xr[c] = Lanes<L>::Load(re + rowOf[c] + rb * L);
        xi[c] = Lanes<L>::Load(im + rowOf[c] + rb * L);
      }
      Lanes<L>::TransposeRows(xr);
      Lanes<L>::TransposeRows(xi);
      StepsAcrossVectors<L>(xr, xi, steps);
      if (rb != b) {
        for (int32_t c = 0; c < L; ++c) {
          yr[c] = Lanes<L>::Load(re + rowOf[c] + b * L);
          yi[c] = Lanes<L>::Load(im + rowOf[c] + b * L);
        }
        Lanes<L>::TransposeRows(yr);
        Lanes<L>::TransposeRows(yi);
        StepsAcrossVectors<L>(yr, yi, steps);
      }
      for (int32_t j = 0; j < L; ++j) {
        Lanes<L>::Store(re + rowOf[j] + b * L, xr[j]);
        Lanes<L>::Store(im + rowOf[j] + b * L, xi[j]);
      }
      if (rb != b)
        for (int32_t j = 0; j < L; ++j) {
          Lanes<L>::Store(re + rowOf[j] + rb * L, yr[j]);
          Lanes<L>::Store(im + rowOf[j] + rb * L, yi[j]);
        }
      continue;
    }
    float* const arrays[2] = {re, im};
    for (float* a : arrays) {
      Vl x[L], y[L];
      for (int32_t c = 0; c < L; ++c) x[c] = Lanes<L>::Load(a + rowOf[c] + rb * L);
      for (int32_t c = 0; c < L; ++c) y[c] = Lanes<L>::Load(a + rowOf[c] + b * L);
      Lanes<L>::TransposeRows(x);
      Lanes<L>::TransposeRows(y);
      // Row rowOf[j] / stride = rev(j): vector rev(a) goes to row a.
      for (int32_t j = 0; j < L; ++j) Lanes<L>::Store(a + rowOf[j] + b * L, x[j]);
      if (rb != b)
        for (int32_t j = 0; j < L; ++j) Lanes<L>::Store(a + rowOf[j] + rb * L, y[j]);
    }
  }
}

// The inverse's last pass fused with the bit reversal: natural block b is read from block
// rev(b) of the transform's output and goes straight to the interleaved samples, scaled
// and conjugated.
template <int32_t L>
void BitReverseToSamples(const float* re, const float* im, int32_t m, float s, float* data, const float* steps) {
  using Vl = typename Lanes<L>::V;
  const int32_t bits = BitsOf(m);
  const int32_t laneBits = BitsOf(L);
  const int32_t middleBits = bits - 2 * laneBits;
  const int32_t stride = m / L;
  int32_t rowOf[L];
  for (int32_t c = 0; c < L; ++c) rowOf[c] = int32_t(ReverseBits(uint32_t(c), laneBits)) * stride;
  const Vl sv = Vl{} + s;
  const auto lanes = std::make_integer_sequence<int32_t, L>();
  for (int32_t b = 0; b < m / (L * L); ++b) {
    const int32_t rb = middleBits > 0 ? int32_t(ReverseBits(uint32_t(b), middleBits)) : 0;
    Vl x[L], y[L];
    for (int32_t c = 0; c < L; ++c) x[c] = Lanes<L>::Load(re + rowOf[c] + rb * L);
    for (int32_t c = 0; c < L; ++c) y[c] = Lanes<L>::Load(im + rowOf[c] + rb * L);
    Lanes<L>::TransposeRows(x);
    Lanes<L>::TransposeRows(y);
    if (steps) StepsAcrossVectors<L>(x, y, steps);
    for (int32_t j = 0; j < L; ++j) {
      Vl r = sv * x[j], i = -(sv * y[j]);
      float* out = data + 2 * (rowOf[j] + b * L);
      Lanes<L>::Store(out, Lanes<L>::ZipLow(r, i, lanes));
      Lanes<L>::Store(out + L, Lanes<L>::ZipHigh(r, i, lanes));
    }
  }
}

// The forward's last step fused with the bit reversal, from L * L points on. With k = (a, b, c)
// in bits (top, middle, low) as in BitReverseBlocks, bin k with c != 0 pairs with m - k =
// (L-1-a, B-1-b, L-c), so natural blocks b and B-1-b are loaded together and each row meets
// its partner row mirrored; the bins with c = 0 pair among themselves and go last.
template <int32_t L>
void ForwardPostFromBitReversed(const kvplatform::RealFftTables& t, const float* re, const float* im, float* data) {
  using Ln = Lanes<L>;
  using Vl = typename Ln::V;
  const auto lanes = std::make_integer_sequence<int32_t, L>();
  // Lane c takes lane (L - c) mod L: within a pair of blocks, bin k's partner m - k.
  auto mirror = [&]<int32_t... J>(Vl x, std::integer_sequence<int32_t, J...>) {
    return __builtin_shufflevector(x, x, ((L - J) & (L - 1))...);
  };
  const int32_t m = t.m;
  const int32_t bits = BitsOf(m);
  const int32_t laneBits = BitsOf(L);
  const int32_t middleBits = bits - 2 * laneBits;
  const int32_t stride = m / L;
  const int32_t blocks = m / (L * L);
  int32_t rowOf[L], revOf[L];
  for (int32_t c = 0; c < L; ++c) {
    revOf[c] = int32_t(ReverseBits(uint32_t(c), laneBits));
    rowOf[c] = revOf[c] * stride;
  }
  const float* pr = t.post;
  const float* pi = t.post + m / 2 + 1;
  const Vl half = Vl{} + 0.5f;
  // After the transpose, vector j holds natural row rev(j) of block b.
  auto loadBlock = [&](int32_t b, Vl* xr, Vl* xi) {
    const int32_t rb = middleBits > 0 ? int32_t(ReverseBits(uint32_t(b), middleBits)) : 0;
    for (int32_t c = 0; c < L; ++c) {
      xr[c] = Ln::Load(re + rowOf[c] + rb * L);
      xi[c] = Ln::Load(im + rowOf[c] + rb * L);
    }
    Ln::TransposeRows(xr);
    Ln::TransposeRows(xi);
  };
  // Lane 0 of each row, the bins k = 0 mod L, kept in their output places for the end.
  auto keepLane0 = [&](const Vl* xr, const Vl* xi, int32_t b) {
    for (int32_t j = 0; j < L; ++j) {
      const int32_t k = rowOf[j] + b * L;
      data[2 * k] = xr[j][0];
      data[2 * k + 1] = xi[j][0];
    }
  };
  // Row a (< L/2, so k < m/2) of block b with row L-1-a of block b2 as its partners.
  auto pair = [&](const Vl* xr, const Vl* xi, int32_t b, const Vl* yr, const Vl* yi, int32_t b2, int32_t a) {
    const int32_t k = a * stride + b * L;
    const int32_t j = (L - 1 - a) * stride + b2 * L;
    Vl ar = xr[revOf[a]], ai = xi[revOf[a]];
    Vl br = mirror(yr[revOf[L - 1 - a]], lanes), bi = -mirror(yi[revOf[L - 1 - a]], lanes);
    Vl er = half * (ar + br), ei = half * (ai + bi);
    Vl orr = half * (ai - bi), oi = half * (br - ar);
    Vl wr = Ln::Load(pr + k), wi = Ln::Load(pi + k);
    Vl tr = wr * orr - wi * oi, ti = wr * oi + wi * orr;
    Vl ur = er + tr, ui = ei + ti;
    Ln::Store(data + 2 * k, Ln::ZipLow(ur, ui, lanes));
    Ln::Store(data + 2 * k + L, Ln::ZipHigh(ur, ui, lanes));
    Vl vr = mirror(er - tr, lanes), vi = mirror(ti - ei, lanes);
    Ln::Store(data + 2 * j, Ln::ZipLow(vr, vi, lanes));
    Ln::Store(data + 2 * j + L, Ln::ZipHigh(vr, vi, lanes));
  };
  for (int32_t b = 0; b <= blocks - 1 - b; ++b) {
    const int32_t b2 = blocks - 1 - b;
    Vl xr[L], xi[L], yr[L], yi[L];
    loadBlock(b, xr, xi);
    if (b2 == b) {
      for (int32_t a = 0; a < L / 2; ++a) pair(xr, xi, b, xr, xi, b, a);
      keepLane0(xr, xi, b);
    } else {
      loadBlock(b2, yr, yi);
      for (int32_t a = 0; a < L / 2; ++a) {
        pair(xr, xi, b, yr, yi, b2, a);
        pair(yr, yi, b2, xr, xi, b, a);
      }
      keepLane0(xr, xi, b);
      keepLane0(yr, yi, b2);
    }
  }
  // Lane 0 above took wrong partners; these bins are formed here from the values kept.
  for (int32_t k = L; k <= m / 2; k += L) {
    float ar = data[2 * k], ai = data[2 * k + 1];
    float br = data[2 * (m - k)], bi = -data[2 * (m - k) + 1];
    float er = 0.5f * (ar + br), ei = 0.5f * (ai + bi);
    float orr = 0.5f * (ai - bi), oi = 0.5f * (br - ar);
    float wr = pr[k], wi = pi[k];
    float tr = wr * orr - wi * oi, ti = wr * oi + wi * orr;
    data[2 * k] = er + tr;
    data[2 * k + 1] = ei + ti;
    if (k != m - k) {
      data[2 * (m - k)] = er - tr;
      data[2 * (m - k) + 1] = ti - ei;
    }
  }
  const float z0r = data[0], z0i = data[1];
  data[0] = z0r + z0i;
  data[1] = z0r - z0i;
}

// The widest blocks the size allows; small sizes of the wide builds take narrower
// vectors rather than the scalar swaps, which cost as much as the whole transform.
// `steps` as in BitReverseBlocks, for the blocks of W points only.
void BitReverse(float* re, float* im, int32_t m, const float* steps = nullptr) {
  if constexpr (W >= 16) {
    if (m >= 16 * 16) return BitReverseBlocks<16>(re, im, m, W == 16 ? steps : nullptr);
  }
  if constexpr (W >= 8) {
    if (m >= 8 * 8) return BitReverseBlocks<8>(re, im, m, W == 8 ? steps : nullptr);
  }
  if (m >= 4 * 4) return BitReverseBlocks<4>(re, im, m, W == 4 ? steps : nullptr);
  const int32_t bits = BitsOf(m);
  for (int32_t p = 1; p < m; ++p) {
    int32_t r = int32_t(ReverseBits(uint32_t(p), bits));
    if (r <= p) continue;
    float t = re[p];
    re[p] = re[r];
    re[r] = t;
    t = im[p];
    im[p] = im[r];
    im[r] = t;
  }
}

// The inverse's first step on bins k, k + 1, ... with L lanes, as far as whole vectors
// reach bin m/2; returns the first bin left.
template <int32_t L>
int32_t InverseSplit(const kvplatform::RealFftTables& t, const float* data, float* re, float* im, int32_t k) {
  using Ln = Lanes<L>;
  using Vl = typename Ln::V;
  const auto lanes = std::make_integer_sequence<int32_t, L>();
  const int32_t m = t.m;
  const float* pr = t.post;
  const float* pi = t.post + m / 2 + 1;
  for (; k + L - 1 <= m / 2; k += L) {
    const int32_t j = m - k - L + 1;  // the partners, ascending
    Vl a = Ln::Load(data + 2 * k), b = Ln::Load(data + 2 * k + L);
    Vl xr = Ln::Even(a, b, lanes), xi = Ln::Odd(a, b, lanes);
    Vl c = Ln::Load(data + 2 * j), d = Ln::Load(data + 2 * j + L);
    Vl cr = Ln::Reverse(Ln::Even(c, d, lanes), lanes), ci = -Ln::Reverse(Ln::Odd(c, d, lanes), lanes);
    Vl er = xr + cr, ei = xi + ci;
    Vl dr = xr - cr, di = xi - ci;
    Vl wr = Ln::Load(pr + k), wi = Ln::Load(pi + k);
    Vl orr = dr * wr + di * wi, oi = di * wr - dr * wi;
    // The partners first: the last vector reaches bin m/2 from both sides, and the
    // bin's own value is the one that stays.
    Ln::Store(re + j, Ln::Reverse(er + oi, lanes));
    Ln::Store(im + j, Ln::Reverse(ei - orr, lanes));
    Ln::Store(re + k, er - oi);
    Ln::Store(im + k, -(ei + orr));
  }
  return k;
}

// Sizes of 2 to 8 vectors per array run whole in registers: the same operations as the
// passes above, with the bit reversal and the partners' mirroring done by shuffles.
template <int32_t NV>
constexpr bool kInRegisters = (NV == 2 || NV == 4 || (NV == 8 && W >= 16)) && W >= 4;

constexpr int32_t ReverseOf(int32_t v, int32_t bits) {
  int32_t r = 0;
  for (int32_t b = 0; b < bits; ++b) r |= ((v >> b) & 1) << (bits - 1 - b);
  return r;
}
constexpr int32_t Log2(int32_t v) {
  int32_t b = 0;
  while ((1 << b) < v) ++b;
  return b;
}

// Natural vector O of NV bit-reversed ones: bin O * W + l sits in vector Src(l), lane
// Lane(l), so a tree of two-source shuffles over the vectors from Lo gathers it.
template <int32_t NV, int32_t O>
struct Natural {
  static constexpr int32_t u = Log2(NV), w = Log2(W);
  static constexpr int32_t Src(int32_t l) { return ReverseOf(l & (NV - 1), u); }
  static constexpr int32_t Lane(int32_t l) { return ReverseOf(l >> u, w - u) * NV + ReverseOf(O, u); }
  template <int32_t Lo>
  struct Pair {
    static constexpr int32_t At(int32_t l) {
      return Src(l) == Lo ? Lane(l) : (Src(l) == Lo + 1 ? W + Lane(l) : 0);
    }
  };
  template <int32_t Mid>
  struct Join {
    static constexpr int32_t At(int32_t l) { return Src(l) < Mid ? l : W + l; }
  };
  template <int32_t Lo, int32_t Count>
  [[gnu::always_inline]] static V Gather(const V* x) {
    if constexpr (Count == 2) {
      return Shuffle<Pair<Lo>>(x[Lo], x[Lo + 1]);
    } else {
      return Shuffle<Join<Lo + Count / 2>>(Gather<Lo, Count / 2>(x), Gather<Lo + Count / 2, Count / 2>(x));
    }
  }
};

template <int32_t NV, int32_t... O>
[[gnu::always_inline]] inline void ToNaturalOf(const V* x, V* out, std::integer_sequence<int32_t, O...>) {
  ((out[O] = Natural<NV, O>::template Gather<0, NV>(x)), ...);
}
template <int32_t NV>
[[gnu::always_inline]] inline void ToNatural(const V* x, V* out) {
  ToNaturalOf<NV>(x, out, std::make_integer_sequence<int32_t, NV>());
}

// Lane l takes bin m - l of the pair: lane 0 from `next` (bin m - O * W), the others
// mirrored from `mirror` (the vector O' = NV - 1 - O).
struct Partners {
  static constexpr int32_t At(int32_t l) { return l == 0 ? W : W - l; }
};
template <int32_t NV>
[[gnu::always_inline]] inline V PartnerOf(const V* x, int32_t o) {
  return Shuffle<Partners>(x[NV - 1 - o], x[(NV - o) % NV]);
}
struct FirstLane {
  static constexpr int32_t At(int32_t l) { return l == 0 ? 0 : W + l; }
};

// The complex FFT of NV vectors in registers, as ComplexFft; the spectrum is left in
// bit-reversed order.
template <int32_t NV>
[[gnu::always_inline]] inline void ComplexInRegisters(const kvplatform::RealFftTables& t, V* r, V* i) {
  int32_t p = 0;
  if constexpr (NV == 2 || NV == 8) {
    // One radix-2 pass over the halves.
    constexpr int32_t h = NV / 2;
    const float* tw = t.passes[p++].twiddles;
    for (int32_t j = 0; j < h; ++j) {
      V ar = r[j], ai = i[j], br = r[j + h], bi = i[j + h];
      V wr = Get<V>(tw + 2 * j * W), wi = Get<V>(tw + 2 * j * W + W);
      V dr = ar - br, di = ai - bi;
      r[j] = ar + br;
      i[j] = ai + bi;
      r[j + h] = dr * wr - di * wi;
      i[j + h] = dr * wi + di * wr;
    }
  }
  if constexpr (NV >= 4) {
    const float* tw = t.passes[p].twiddles;
    V w1r = Get<V>(tw), w1i = Get<V>(tw + W), w2r = Get<V>(tw + 2 * W);
    V w2i = Get<V>(tw + 3 * W), w3r = Get<V>(tw + 4 * W), w3i = Get<V>(tw + 5 * W);
    for (int32_t b = 0; b < NV; b += 4) {
      V a0r = r[b], a0i = i[b], a1r = r[b + 1], a1i = i[b + 1];
      V a2r = r[b + 2], a2i = i[b + 2], a3r = r[b + 3], a3i = i[b + 3];
      V t0r = a0r + a2r, t0i = a0i + a2i;
      V t1r = a0r - a2r, t1i = a0i - a2i;
      V t2r = a1r + a3r, t2i = a1i + a3i;
      V t3r = a1i - a3i, t3i = a3r - a1r;
      V y0r = t0r + t2r, y0i = t0i + t2i;
      V y2r = t0r - t2r, y2i = t0i - t2i;
      V y1r = t1r + t3r, y1i = t1i + t3i;
      V y3r = t1r - t3r, y3i = t1i - t3i;
      r[b] = y0r;
      i[b] = y0i;
      r[b + 1] = y2r * w2r - y2i * w2i;
      i[b + 1] = y2r * w2i + y2i * w2r;
      r[b + 2] = y1r * w1r - y1i * w1i;
      i[b + 2] = y1r * w1i + y1i * w1r;
      r[b + 3] = y3r * w3r - y3i * w3i;
      i[b + 3] = y3r * w3i + y3i * w3r;
    }
  }
  InVectorStepsK<W / 2, NV>(r, i, t.inVector);
}

// The forward's last step on the whole spectrum in natural order, NV vectors in
// registers (bins v * W to v * W + W - 1 in nr[v], ni[v]).
template <int32_t NV>
[[gnu::always_inline]] inline void ForwardPostInRegisters(const kvplatform::RealFftTables& t, const V* nr, const V* ni,
                                                          float* data) {
  const float dc = nr[0][0] + ni[0][0], nyquist = nr[0][0] - ni[0][0];
  const V half = V{} + 0.5f;
  const float* pr = t.postMirrored;
  const float* pi = t.postMirrored + t.m;
  for (int32_t v = 0; v < NV; ++v) {
    V pr2 = PartnerOf<NV>(nr, v), pi2 = PartnerOf<NV>(ni, v);
    V wr = Get<V>(pr + v * W), wi = Get<V>(pi + v * W);
    // Below m/2 a bin is the first of its pair; above it the second, formed from its
    // partner as the first one's formula forms it.
    const bool upper = v >= NV / 2;
    V ar = upper ? pr2 : nr[v], ai = upper ? pi2 : ni[v];
    V br = upper ? nr[v] : pr2, bi = -(upper ? ni[v] : pi2);
    V er = half * (ar + br), ei = half * (ai + bi);
    V orr = half * (ai - bi), oi = half * (br - ar);
    V tr = wr * orr - wi * oi, ti = wr * oi + wi * orr;
    V ur, ui;
    if (!upper) {
      ur = er + tr, ui = ei + ti;
    } else {
      ur = er - tr, ui = ti - ei;
      // Lane 0 is bin m/2, its own partner: the first formula.
      if (v == NV / 2) ur = Shuffle<FirstLane>(er + tr, ur), ui = Shuffle<FirstLane>(ei + ti, ui);
    }
    Put(data + 2 * v * W, Shuffle<ZipLow>(ur, ui));
    Put(data + 2 * v * W + W, Shuffle<ZipHigh>(ur, ui));
  }
  data[0] = dc;
  data[1] = nyquist;
}

// The AVX2 build's forward of 128 points after its passes: the one block of the bit
// reversal, its steps and the last step, all in registers (the passes in registers spill).
[[gnu::flatten]] void ForwardPostOfOneBlock(const kvplatform::RealFftTables& t, const float* re, const float* im,
                                            float* data) {
  if constexpr (W == 8) {
    V r[W], i[W];
    for (int32_t c = 0; c < W; ++c) {
      r[c] = Get<V>(re + ReverseOf(c, 3) * W);
      i[c] = Get<V>(im + ReverseOf(c, 3) * W);
    }
    Lanes<W>::TransposeRows(r);
    Lanes<W>::TransposeRows(i);
    StepsAcrossVectors<W>(r, i, t.inVector);
    // Vector j now holds natural row rev(j).
    V nr[W], ni[W];
    for (int32_t a = 0; a < W; ++a) {
      nr[a] = r[ReverseOf(a, 3)];
      ni[a] = i[ReverseOf(a, 3)];
    }
    ForwardPostInRegisters<W>(t, nr, ni, data);
  }
}

// Flattened: the vectors stay in registers only when every step is inlined.
template <int32_t NV>
[[gnu::flatten]] void ForwardInRegisters(const kvplatform::RealFftTables& t, float* data) {
  V r[NV], i[NV];
  for (int32_t v = 0; v < NV; ++v) {
    V a = Get<V>(data + 2 * v * W), b = Get<V>(data + 2 * v * W + W);
    r[v] = Shuffle<EvenLanes>(a, b);
    i[v] = Shuffle<OddLanes>(a, b);
  }
  ComplexInRegisters<NV>(t, r, i);
  V nr[NV], ni[NV];
  ToNatural<NV>(r, nr);
  ToNatural<NV>(i, ni);
  ForwardPostInRegisters<NV>(t, nr, ni, data);
}

// Flattened: the vectors stay in registers only when every step is inlined.
template <int32_t NV>
[[gnu::flatten]] void InverseInRegisters(const kvplatform::RealFftTables& t, float* data) {
  V xr[NV], xi[NV];
  for (int32_t v = 0; v < NV; ++v) {
    V a = Get<V>(data + 2 * v * W), b = Get<V>(data + 2 * v * W + W);
    xr[v] = Shuffle<EvenLanes>(a, b);
    xi[v] = Shuffle<OddLanes>(a, b);
  }
  const float x0 = data[0], xm = data[1];
  const float* pr = t.postMirrored;
  const float* pi = t.postMirrored + t.m;
  V r[NV], i[NV];
  for (int32_t v = 0; v < NV; ++v) {
    V pr2 = PartnerOf<NV>(xr, v), pi2 = PartnerOf<NV>(xi, v);
    V wr = Get<V>(pr + v * W), wi = Get<V>(pi + v * W);
    // As in the forward: above m/2 the second of the pair, from its partner.
    const bool upper = v >= NV / 2;
    V ar = upper ? pr2 : xr[v], ai = upper ? pi2 : xi[v];
    V cr = upper ? xr[v] : pr2, ci = -(upper ? xi[v] : pi2);
    V er = ar + cr, ei = ai + ci;
    V dr = ar - cr, di = ai - ci;
    V orr = dr * wr + di * wi, oi = di * wr - dr * wi;
    if (!upper) {
      r[v] = er - oi, i[v] = -(ei + orr);
    } else {
      r[v] = er + oi, i[v] = ei - orr;
      if (v == NV / 2) r[v] = Shuffle<FirstLane>(er - oi, r[v]), i[v] = Shuffle<FirstLane>(-(ei + orr), i[v]);
    }
  }
  // Bin 0 by a shuffle: a lane written in place would go through memory.
  r[0] = Shuffle<FirstLane>(V{} + (x0 + xm), r[0]);
  i[0] = Shuffle<FirstLane>(V{} + -(x0 - xm), i[0]);
  ComplexInRegisters<NV>(t, r, i);
  V nr[NV], ni[NV];
  ToNatural<NV>(r, nr);
  ToNatural<NV>(i, ni);
  const V sv = V{} + t.inverseScale;
  for (int32_t v = 0; v < NV; ++v) {
    V a = sv * nr[v], b = -(sv * ni[v]);
    Put(data + 2 * v * W, Shuffle<ZipLow>(a, b));
    Put(data + 2 * v * W + W, Shuffle<ZipHigh>(a, b));
  }
}

// Runs the in-register form when the size has one; false otherwise.
template <bool Inverse>
bool InRegisters(const kvplatform::RealFftTables& t, float* data) {
  if (!t.postMirrored) return false;
  auto run = [&]<int32_t NV>() {
    if constexpr (kInRegisters<NV>) {
      if (t.m != NV * W) return false;
      if constexpr (Inverse)
        InverseInRegisters<NV>(t, data);
      else
        ForwardInRegisters<NV>(t, data);
      return true;
    }
    return false;
  };
  return run.template operator()<2>() || run.template operator()<4>() || run.template operator()<8>();
}

}  // namespace

void Forward(const kvplatform::RealFftTables& t, float* data, float* work) {
  const int32_t m = t.m;
  if (t.n < 2 || InRegisters<false>(t, data)) return;
  float* re = work;
  float* im = work + m;
  int32_t k = 0;
  if (FirstPassReads(t)) {
    ComplexFft(t, re, im, data, !StepsInBitReversal(t));
    k = m;
  }
  if constexpr (W > 1) {
    for (; k + W <= m; k += W) {
      V a = Get<V>(data + 2 * k), b = Get<V>(data + 2 * k + W);
      Put(re + k, Shuffle<EvenLanes>(a, b));
      Put(im + k, Shuffle<OddLanes>(a, b));
    }
  }
  for (; k < m; ++k) {
    re[k] = data[2 * k];
    im[k] = data[2 * k + 1];
  }
  if (!FirstPassReads(t)) ComplexFft(t, re, im, nullptr, !StepsInBitReversal(t));
  if constexpr (W == 8) {
    if (m == W * W && t.postMirrored && StepsInBitReversal(t)) return ForwardPostOfOneBlock(t, re, im, data);
  }
  // As in BitReverse, small sizes of the wide builds take narrower vectors.
  if constexpr (W >= 16) {
    if (m >= 16 * 16) return ForwardPostFromBitReversed<16>(t, re, im, data);
  }
  if constexpr (W >= 8) {
    if (m >= 8 * 8 && !kStepsInBitReversal) return ForwardPostFromBitReversed<8>(t, re, im, data);
  }
  if (m >= 4 * 4 && !kStepsInBitReversal) return ForwardPostFromBitReversed<4>(t, re, im, data);
  BitReverse(re, im, m, StepsInBitReversal(t) ? t.inVector : nullptr);

  data[0] = re[0] + im[0];
  data[1] = re[0] - im[0];
  const float* pr = t.post;
  const float* pi = t.post + m / 2 + 1;
  k = 1;
  if constexpr (W > 1) {
    const V half = V{} + 0.5f;
    for (; k + W - 1 <= m / 2; k += W) {
      const int32_t j = m - k - W + 1;  // the partners, ascending
      V ar = Get<V>(re + k), ai = Get<V>(im + k);
      V br = Reverse(Get<V>(re + j)), bi = -Reverse(Get<V>(im + j));
      V er = half * (ar + br), ei = half * (ai + bi);
      V orr = half * (ai - bi), oi = half * (br - ar);
      V wr = Get<V>(pr + k), wi = Get<V>(pi + k);
      V tr = wr * orr - wi * oi, ti = wr * oi + wi * orr;
      // The partners first: the last vector reaches bin m/2 from both sides, and the
      // bin's own value is the one that stays.
      V yr = Reverse(er - tr), yi = Reverse(ti - ei);
      Put(data + 2 * j, Shuffle<ZipLow>(yr, yi));
      Put(data + 2 * j + W, Shuffle<ZipHigh>(yr, yi));
      V xr = er + tr, xi = ei + ti;
      Put(data + 2 * k, Shuffle<ZipLow>(xr, xi));
      Put(data + 2 * k + W, Shuffle<ZipHigh>(xr, xi));
    }
  }
  for (; k <= m / 2; ++k) {
    float ar = re[k], ai = im[k];
    float br = re[m - k], bi = -im[m - k];  // conjugate of Z(m - k)
    float er = 0.5f * (ar + br), ei = 0.5f * (ai + bi);
    float orr = 0.5f * (ai - bi), oi = 0.5f * (br - ar);  // (A - B) / 2i
    float wr = pr[k], wi = pi[k];
    float tr = wr * orr - wi * oi, ti = wr * oi + wi * orr;
    data[2 * k] = er + tr;
    data[2 * k + 1] = ei + ti;
    if (k != m - k) {
      data[2 * (m - k)] = er - tr;
      data[2 * (m - k) + 1] = ti - ei;
    }
  }
}

void Inverse(const kvplatform::RealFftTables& t, float* data, float* work) {
  const int32_t m = t.m;
  if (t.n < 2 || InRegisters<true>(t, data)) return;
  float* re = work;
  float* im = work + m;
  // The inverse is the forward transform of the conjugate, conjugated.
  float x0 = data[0], xm = data[1];
  re[0] = x0 + xm;
  im[0] = -(x0 - xm);
  const float* pr = t.post;
  const float* pi = t.post + m / 2 + 1;
  int32_t k = InverseSplit<W>(t, data, re, im, 1);
  if constexpr (W > 8) k = InverseSplit<8>(t, data, re, im, k);
  if constexpr (W > 4) k = InverseSplit<4>(t, data, re, im, k);
  for (; k <= m / 2; ++k) {
    float xr = data[2 * k], xi = data[2 * k + 1];
    float cr = data[2 * (m - k)], ci = -data[2 * (m - k) + 1];
    float er = xr + cr, ei = xi + ci;
    float dr = xr - cr, di = xi - ci;
    float wr = pr[k], wi = pi[k];
    float orr = dr * wr + di * wi, oi = di * wr - dr * wi;  // D times conj(w)
    re[k] = er - oi;
    im[k] = -(ei + orr);
    if (k != m - k) {
      re[m - k] = er + oi;
      im[m - k] = ei - orr;
    }
  }
  const bool fused = StepsInBitReversal(t);
  ComplexFft(t, re, im, nullptr, !fused);
  const float s = t.inverseScale;
  if constexpr (W >= 16) {
    if (m >= 16 * 16) return BitReverseToSamples<16>(re, im, m, s, data, nullptr);
  }
  if constexpr (W >= 8) {
    if (m >= 8 * 8) return BitReverseToSamples<8>(re, im, m, s, data, fused ? t.inVector : nullptr);
  }
  if (m >= 4 * 4) return BitReverseToSamples<4>(re, im, m, s, data, nullptr);
  BitReverse(re, im, m);
  k = 0;
  if constexpr (W > 1) {
    const V sv = V{} + s;
    for (; k + W <= m; k += W) {
      V r = sv * Get<V>(re + k), i = -(sv * Get<V>(im + k));
      Put(data + 2 * k, Shuffle<ZipLow>(r, i));
      Put(data + 2 * k + W, Shuffle<ZipHigh>(r, i));
    }
  }
  for (; k < m; ++k) {
    data[2 * k] = s * re[k];
    data[2 * k + 1] = -(s * im[k]);
  }
}

}  // namespace kv::platform_internal::KV_FFT_NS
