// The loop shapes of the elementwise kernels, after dsp/kernels/simd_p.h:
//   baseline  blocks of 8 (two 4-lane registers), then single elements;
//   AVX2      blocks of 32 (four 8-lane registers), groups of 4, single elements;
//   AVX-512   blocks of 64 (four 16-lane registers), groups of 8, single elements
//             (the two-destination kernels: kPairShape; the streaming Map kernels and
//             ScaleToPairFloat: 16-lane steps on whole lines where the arrays share
//             their place in them, else the AVX2 blocks, and masked ends: RunStreaming).
// body(Lanes<W>{}, i) handles W elements from index i; single elements are lane 0 of a
// 4-lane register, so they run the blocks' own instructions (and fuse where they fuse).

#ifndef KV_DSP_SHAPE_INCLUDED
#define KV_DSP_SHAPE_INCLUDED

enum class Shape { kBaseline, kAvx2, kAvx512, kAvx512Pairs };

#if KV_DSP_BUILD_LEVEL >= 9
constexpr Shape kTopShape = Shape::kAvx512;
#elif KV_DSP_BUILD_LEVEL >= 8
constexpr Shape kTopShape = Shape::kAvx2;
#else
constexpr Shape kTopShape = Shape::kBaseline;
#endif
// The kernels that write two destinations: at AVX-512, blocks of 32 (two 16-lane
// registers), then groups of 4; below, the build's own shape.
#if KV_DSP_BUILD_LEVEL >= 9
constexpr Shape kPairShape = Shape::kAvx512Pairs;
#else
constexpr Shape kPairShape = kTopShape;
#endif

template <Shape S, typename Body>
inline void Run(int32_t count, Body body) {
  int64_t i = 0;
  if constexpr (S == Shape::kAvx512Pairs) {
#if KV_DSP_BUILD_LEVEL >= 9
    for (; count - i >= 32; i += 32) {
      body(Lanes<16>{}, i);
      body(Lanes<16>{}, i + 16);
    }
    for (; count - i >= 4; i += 4) body(Lanes<4>{}, i);
#endif
  } else if constexpr (S == Shape::kAvx512) {
#if KV_DSP_BUILD_LEVEL >= 9
    for (; count - i >= 64; i += 64) {
      body(Lanes<16>{}, i);
      body(Lanes<16>{}, i + 16);
      body(Lanes<16>{}, i + 32);
      body(Lanes<16>{}, i + 48);
    }
    for (; count - i >= 8; i += 8) body(Lanes<8>{}, i);
#endif
  } else if constexpr (S == Shape::kAvx2) {
#if KV_DSP_BUILD_LEVEL >= 8
    for (; count - i >= 32; i += 32) {
      body(Lanes<8>{}, i);
      body(Lanes<8>{}, i + 8);
      body(Lanes<8>{}, i + 16);
      body(Lanes<8>{}, i + 24);
    }
    for (; count - i >= 4; i += 4) body(Lanes<4>{}, i);
#endif
  } else {
    for (; count - i >= 8; i += 8) {
      body(Lanes<4>{}, i);
      body(Lanes<4>{}, i + 4);
    }
  }
  for (; i < count; ++i) body(Lanes<1>{}, i);
}

#if KV_DSP_BUILD_LEVEL >= 9
// The low lanes of 8 that `live` names: only they are read (the others read as 0) and
// written.
struct MaskedLanes8 {
  using V = __m256;
  static constexpr int kWidth = 8;
  __mmask8 live;
  V Load(const float* p) const { return _mm256_maskz_loadu_ps(live, p); }
  void Store(float* p, V v) const { _mm256_mask_storeu_ps(p, live, v); }
};
inline MaskedLanes8 LowLanes8(int64_t n) { return {static_cast<__mmask8>((1u << n) - 1u)}; }
// The low lanes of 16 that `live` names: only they are read (the others read as 0) and
// written.
struct MaskedLanes16 {
  using V = __m512;
  static constexpr int kWidth = 16;
  __mmask16 live;
  V Load(const float* p) const { return _mm512_maskz_loadu_ps(live, p); }
  void Store(float* p, V v) const { _mm512_mask_storeu_ps(p, live, v); }
};
inline MaskedLanes16 LowLanes16(int64_t n) { return {static_cast<__mmask16>((1u << n) - 1u)}; }
#endif

// Whether every array starts at the same place in its 64-byte line as dst.
inline bool SameLineOffset(const float* dst, const float* other) {
  return ((reinterpret_cast<uintptr_t>(dst) ^ reinterpret_cast<uintptr_t>(other)) & 63) == 0;
}
template <typename... Others>
inline bool SameLineOffset(const float* dst, const float* other, Others... rest) {
  return SameLineOffset(dst, other) && SameLineOffset(dst, rest...);
}

// Run for the streaming kernels. At AVX-512, where every array shares dst's place in
// its line (in place, mostly), 16-lane steps over dst's whole lines, with one masked
// step up to dst's alignment and one for the rest: every access then stays within one
// line. Otherwise a 64-byte load splits two lines at every step, and the AVX2 build's
// blocks of 32 and 8-lane steps ran faster (half their loads split), from dst's 32-byte
// alignment on, with masked steps before and after. Every lane runs the instructions of the other steps, so
// the results are Run's. Other shapes: Run.
template <Shape S, typename Body>
inline void RunStreaming(bool sameLineOffset, const float* dst, int32_t count, Body body) {
#if KV_DSP_BUILD_LEVEL >= 9
  if constexpr (S == Shape::kAvx512) {
    int64_t i = 0;
    if (sameLineOffset) {
      i = static_cast<int64_t>((-(reinterpret_cast<uintptr_t>(dst) / sizeof(float))) & 15);
      if (i > count) i = count;
      if (i > 0) body(LowLanes16(i), 0);
      for (; count - i >= 16; i += 16) body(Lanes<16>{}, i);
      if (i < count) body(LowLanes16(count - i), i);
      return;
    }
    // As the AVX2 build: one masked step up to dst's 32-byte alignment first.
    i = static_cast<int64_t>((-(reinterpret_cast<uintptr_t>(dst) / sizeof(float))) & 7);
    if (i > count) i = count;
    if (i > 0) body(LowLanes8(i), 0);
    for (; count - i >= 32; i += 32) {
      body(Lanes<8>{}, i);
      body(Lanes<8>{}, i + 8);
      body(Lanes<8>{}, i + 16);
      body(Lanes<8>{}, i + 24);
    }
    for (; count - i >= 8; i += 8) body(Lanes<8>{}, i);
    if (i < count) body(LowLanes8(count - i), i);
    return;
  }
#endif
#if KV_DSP_BUILD_LEVEL >= 8
  if constexpr (S == Shape::kAvx2) {
    // Single elements up to dst's 32-byte alignment, so that no 8-lane store splits two
    // lines (half of them did from a 16-byte aligned dst, against none of the
    // baseline's 4-lane stores).
    int64_t i = static_cast<int64_t>((-(reinterpret_cast<uintptr_t>(dst) / sizeof(float))) & 7);
    if (i > count) i = count;
    for (int64_t j = 0; j < i; ++j) body(Lanes<1>{}, j);
    for (; count - i >= 32; i += 32) {
      body(Lanes<8>{}, i);
      body(Lanes<8>{}, i + 8);
      body(Lanes<8>{}, i + 16);
      body(Lanes<8>{}, i + 24);
    }
    for (; count - i >= 8; i += 8) body(Lanes<8>{}, i);
    for (; i < count; ++i) body(Lanes<1>{}, i);
    (void)sameLineOffset;
    return;
  }
#endif
  (void)sameLineOffset;
  (void)dst;
  Run<S>(count, body);
}

// dst[i] = op(src[i]).
template <Shape S, typename Op>
inline void Map1(float* dst, const float* src, int32_t count, Op op) {
  RunStreaming<S>(SameLineOffset(dst, src), dst, count,
                  [&](auto lanes, int64_t i) { lanes.Store(dst + i, op(lanes.Load(src + i))); });
}

// dst[i] = op(a[i], b[i]); a or b may be dst.
template <Shape S, typename Op>
inline void Map2(float* dst, const float* a, const float* b, int32_t count, Op op) {
  RunStreaming<S>(SameLineOffset(dst, a, b), dst, count,
                  [&](auto lanes, int64_t i) { lanes.Store(dst + i, op(lanes.Load(a + i), lanes.Load(b + i))); });
}

// dst[i] = op(a[i], b[i], dst[i]).
template <Shape S, typename Op>
inline void Map3(float* dst, const float* a, const float* b, int32_t count, Op op) {
  RunStreaming<S>(SameLineOffset(dst, a, b), dst, count, [&](auto lanes, int64_t i) {
    lanes.Store(dst + i, op(lanes.Load(a + i), lanes.Load(b + i), lanes.Load(dst + i)));
  });
}

// a * b + c: one rounding in the wide builds, two in the baseline. Only for the
// kernels whose wide builds fuse.
template <typename V>
inline V MulAddFused(V a, V b, V c) {
#if KV_DSP_BUILD_LEVEL >= 8
  return Fma(a, b, c);
#else
  return Add(Mul(a, b), c);
#endif
}

#endif  // KV_DSP_SHAPE_INCLUDED
