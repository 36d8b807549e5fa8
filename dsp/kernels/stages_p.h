// The stage driver of the phase shapers, for every build: the parameters of a step and
// the W-lane steps of an operation from a widest to a narrowest width (the baseline has
// only 4 lanes). Included after simd_p.h (and, in the wide builds, oscillator_wide_p.h)
// inside a build's unnamed namespace.

#ifndef KV_DSP_STAGES_INCLUDED
#define KV_DSP_STAGES_INCLUDED

// The parameters of W elements from element i on: params[(start + i + k) >> shift].
// Shift 0 loads them as a register, any other shift gathers them lane by lane; at 16
// lanes they are one run of at most 16 entries, read by one masked load (of those
// entries only) and spread by a permute, which beats a 16-lane gather.
template <int W>
inline FloatReg<W> ParametersAt(const float* params, int32_t start, int32_t shift, int64_t i) {
  int32_t first = static_cast<int32_t>(static_cast<uint32_t>(start) + static_cast<uint32_t>(i));
  if (shift == 0) return Lanes<W>::Load(params + first);
  // A step inside one run of 2^shift elements has one parameter for all its lanes.
  int32_t last = static_cast<int32_t>(static_cast<uint32_t>(first) + static_cast<uint32_t>(W - 1));
  if ((first >> shift) == (last >> shift)) return Set<FloatReg<W>>(params[first >> shift]);
#if KV_DSP_BUILD_LEVEL >= 9
  if constexpr (W == 16) {
    // Only an index that wraps past 2^31 within the step spans more entries.
    int32_t low = first >> shift;
    uint32_t span = static_cast<uint32_t>(last >> shift) - static_cast<uint32_t>(low);
    if (span < 16) {
      __m512i lane = _mm512_sub_epi32(ShiftRight(IAdd(SetI<__m512i>(first), Iota<16>()), shift), SetI<__m512i>(low));
      __m512 run = _mm512_maskz_loadu_ps(static_cast<__mmask16>((2u << span) - 1u), params + low);
      return _mm512_permutexvar_ps(lane, run);
    }
  }
#endif
#if KV_DSP_BUILD_LEVEL >= 8
  return GatherAt(params, ShiftRight(IAdd(SetI<IntReg<W>>(first), Iota<W>()), shift));
#else
  auto at = [&](uint32_t k) {
    return params[static_cast<int32_t>(static_cast<uint32_t>(first) + k) >> shift];
  };
  return _mm_setr_ps(at(0), at(1), at(2), at(3));
#endif
}

inline float ParameterAt(const float* params, int32_t start, int32_t shift, int32_t i) {
  int32_t index = static_cast<int32_t>(static_cast<uint32_t>(start) + static_cast<uint32_t>(i));
  return params[index >> shift];
}

// What an operation reads besides its parameter: routines that work in place on dst
// take src and must not touch it, and outputs are not read before they are written.
struct ReadsSrc {
  static constexpr bool kReadsSrc = true, kReadsDst = false;
};
struct ReadsDst {
  static constexpr bool kReadsSrc = false, kReadsDst = true;
};
struct ReadsBoth {
  static constexpr bool kReadsSrc = true, kReadsDst = true;
};

// The stages of a gathered-parameter routine from width From down to width To: each
// runs W-lane steps while W elements remain from the progress index, computing
// dst = op(src, dst, parameter) over whole registers, and stores the progress index if
// it ran. Only the low five bits of shift count. Fewer than To elements are left.
template <int From, int To, typename Op>
inline void GatheredStages(float* dst, const float* src, const float* params, int32_t start, int32_t shift,
                           int32_t* progress, int32_t count, Op op) {
  shift &= 31;
  int64_t p = *progress;
  auto stage = [&](auto lanes) {
    using L = decltype(lanes);
    constexpr int W = L::kWidth;
    if constexpr (W <= From && W >= To) {
      int64_t before = p;
      for (; count - p >= W; p += W) {
        auto zero = Set<typename L::V>(0.0f);
        auto x = Op::kReadsSrc ? L::Load(src + p) : zero;
        auto y = Op::kReadsDst ? L::Load(dst + p) : zero;
        L::Store(dst + p, op(x, y, ParametersAt<W>(params, start, shift, p)));
      }
      if (p != before) *progress = static_cast<int32_t>(p);
    }
  };
#if KV_DSP_BUILD_LEVEL >= 9
  stage(Lanes<16>{});
#endif
#if KV_DSP_BUILD_LEVEL >= 8
  stage(Lanes<8>{});
#endif
  stage(Lanes<4>{});
}

#endif  // KV_DSP_STAGES_INCLUDED
