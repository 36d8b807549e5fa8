// What every blit of the bitmap drawer shares: the per-mode tables (one entry per
// painting mode, indexed by mode - 1), the row kernel that applies a mode's rule to
// a run of source words, and the clipping of a stretched axis.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "graphics/core/alpha_mask.h"
#include "graphics/core/bitmap.h"
#include "graphics/core/pixel_rules.h"
#include "graphics/core/vector_paths_p.h"

namespace kv::graphics_internal {

// kTable[mode - 1] is &Span<mode>::Run. A mode is valid when mode - 1, taken as
// unsigned, is at most 25.
template <template <ZDrawingMode> class Span, size_t... I>
constexpr auto MakeModeTable(std::index_sequence<I...>) {
  using Fn = decltype(&Span<1>::Run);
  return std::array<Fn, 26>{&Span<ZDrawingMode(I + 1)>::Run...};
}
template <template <ZDrawingMode> class Span>
inline constexpr auto kModeTable = MakeModeTable<Span>(std::make_index_sequence<26>{});

inline bool ModeIndex(ZDrawingMode mode, uint32_t& index) {
  index = uint32_t(mode) - 1u;
  return index <= 25u;
}

// The constant colour a blit hands its routines: only the alpha byte is read.
inline ZColor ConstantColour(uint8_t alpha) { return ZColor(uint32_t(alpha) << 24 | 0x00FFFFFFu); }

// A source word under mode M: the source alpha scaled by the constant alpha is the
// weight of the mode's rule.
template <ZDrawingMode M>
inline uint32_t BlendWord(uint32_t d, uint32_t s, uint32_t constantAlpha) {
  return zpixel::ApplyRule<M>(d, s, zpixel::Weight(s >> 24, constantAlpha));
}

// A colour through the mask bytes from p under mode M; what AlphaMask and the text
// output paint with. False when nothing is left after clipping.
template <ZDrawingMode M>
struct AlphaMaskSpan {
  static bool Run(ZBitmap& target, ZRect d, const ZAlphaMask& mask, ZPoint p, const ZColor& colour) {
    if (!mask.Data() || target.ClipBlt(d, mask, p)) return false;
    const int32_t n = d.Width();
    const uint32_t c = colour.value, a = colour.A();
    for (int32_t y = d.top; y <= d.bottom; ++y) {
      const uint8_t* m = mask.Data() + size_t(p.y + (y - d.top)) * size_t(mask.Width()) + size_t(p.x);
      uint32_t* out = &target.PixelWord(d.left, y);
      for (int32_t i = 0; i < n; ++i) out[i] = zpixel::ApplyRule<M>(out[i], c, zpixel::Weight(a, m[i]));
    }
    return true;
  }
};

#if defined(__SSE2__)
// AlphaBlend of four words: weights 0 and 255 become (0, 256) and (256, 0), so the
// one blend (s w + d iw) >> 8 is exact at both ends. Target alpha is kept.
inline __m128i BlendFourAlpha(__m128i d, __m128i s, __m128i ca1) {
  const __m128i zero = _mm_setzero_si128();
  // Source alpha + 1 in the low 16 bits of each 32-bit lane, times the constant.
  __m128i a = _mm_srli_epi32(s, 24);
  a = _mm_srli_epi32(_mm_mullo_epi16(_mm_add_epi32(a, _mm_set1_epi32(1)), ca1), 8);
  __m128i full = _mm_cmpeq_epi32(a, _mm_set1_epi32(255));
  __m128i none = _mm_cmpeq_epi32(a, _mm_setzero_si128());
  __m128i w = _mm_sub_epi32(a, full);                                  // 255 -> 256
  __m128i iw = _mm_sub_epi32(_mm_sub_epi32(_mm_set1_epi32(255), a), none);  // 0 -> 256
  // Spread each lane's weight over its four 16-bit channel slots.
  w = _mm_or_si128(w, _mm_slli_epi32(w, 16));
  iw = _mm_or_si128(iw, _mm_slli_epi32(iw, 16));
  __m128i wlo = _mm_unpacklo_epi32(w, w), whi = _mm_unpackhi_epi32(w, w);
  __m128i iwlo = _mm_unpacklo_epi32(iw, iw), iwhi = _mm_unpackhi_epi32(iw, iw);
  __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), wlo),
                             _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), iwlo));
  __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), whi),
                             _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), iwhi));
  __m128i mixed = _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8));
  const __m128i alphaMask = _mm_set1_epi32(int32_t(0xFF000000u));
  return _mm_or_si128(_mm_andnot_si128(alphaMask, mixed), _mm_and_si128(alphaMask, d));
}
#endif

#if defined(__x86_64__) || defined(__i386__)
// BlendRow<kAlphaBlend> eight words at a time, the last few under a lane mask;
// only where HasAvx2().
void AlphaBlendRowAvx2(uint32_t* d, const uint32_t* s, int32_t n, uint32_t constantAlpha);
// AlphaBlendRowAvx2 of the rows' mix MixInner(a[i], b[i], w, 255 - w), 1 <= w <= 254.
void MixAlphaBlendRowAvx2(uint32_t* d, const uint32_t* a, const uint32_t* b, int32_t n, uint32_t w,
                          uint32_t constantAlpha);
// AlphaBlendRowAvx2 and MixAlphaBlendRowAvx2 sixteen words at a time; only where
// HasAvx512().
void AlphaBlendRowAvx512(uint32_t* d, const uint32_t* s, int32_t n, uint32_t constantAlpha);
void MixAlphaBlendRowAvx512(uint32_t* d, const uint32_t* a, const uint32_t* b, int32_t n, uint32_t w,
                            uint32_t constantAlpha);
#endif

// BlendRow<kAlphaBlend> four words at a time: the machines without AVX2.
inline void AlphaBlendRowBaseline(uint32_t* d, const uint32_t* s, int32_t n, uint32_t constantAlpha) {
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128i ca1 = _mm_set1_epi32(int32_t(constantAlpha));
  const __m128i alphaMask = _mm_set1_epi32(int32_t(0xFF000000u));
  for (; i + 4 <= n; i += 4) {
    __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i salpha = _mm_and_si128(sv, alphaMask);
    int opaque = _mm_movemask_epi8(_mm_cmpeq_epi32(salpha, alphaMask));
    if (constantAlpha == 255 && opaque == 0xFFFF) {  // all four replace B, G, R
      __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                       _mm_or_si128(_mm_andnot_si128(alphaMask, sv), _mm_and_si128(alphaMask, dv)));
      continue;
    }
    __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), BlendFourAlpha(dv, sv, ca1));
  }
#endif
  for (; i < n; ++i) d[i] = BlendWord<zmode::kAlphaBlend>(d[i], s[i], constantAlpha);
}

// d[i] = BlendWord<M>(d[i], s[i], constant alpha) for a run of n words.
template <ZDrawingMode M>
inline void BlendRow(uint32_t* d, const uint32_t* s, int32_t n, uint32_t constantAlpha) {
  if constexpr (M == zmode::kAlphaBlend) {
#if defined(__x86_64__) || defined(__i386__)
    if (n >= 1 && HasAvx2()) {
      if (HasAvx512())
        AlphaBlendRowAvx512(d, s, n, constantAlpha);
      else
        AlphaBlendRowAvx2(d, s, n, constantAlpha);
      return;
    }
#endif
    AlphaBlendRowBaseline(d, s, n, constantAlpha);
  } else {
    for (int32_t i = 0; i < n; ++i) d[i] = BlendWord<M>(d[i], s[i], constantAlpha);
  }
}

// Saturating conversion of a truncated product to a coordinate offset: anything
// beyond +-2^40 lies far outside every bitmap.
inline int64_t TruncToOffset(float v) {
  if (!(v > -1.0e12f)) return v != v ? 0 : -(int64_t(1) << 40);
  if (v > 1.0e12f) return int64_t(1) << 40;
  return int64_t(std::trunc(double(v)));
}

// One stretched axis of a blit: destination lo..hi maps end to end onto source
// positions src0..src1. Clip narrows the destination to the target's clip and to
// positions that lie inside the source, moving src0 with the low edge. False when
// nothing is left.
struct StretchAxis {
  int64_t lo, hi;
  float src0, src1;
  float step = 0, inv = 0;

  StretchAxis(int32_t dlo, int32_t dhi, float s0, float s1) : lo(dlo), hi(dhi), src0(s0), src1(s1) {
    if (hi != lo) step = (src1 - src0) / float(hi - lo);
    if (step != 0.0f) inv = 1.0f / step;
  }

  bool Clip(int32_t clipLo, int32_t clipHi, int32_t size) {
    if (lo < clipLo) {
      src0 += float(clipLo - lo) * step;
      lo = clipLo;
    }
    if (src0 < 0.0f) {
      lo -= TruncToOffset(src0 * inv);
      src0 = 0.0f;
    }
    if (hi > clipHi) {
      src1 -= float(hi - clipHi) * step;
      hi = clipHi;
    }
    // Never past the destination already cut: float rounding must not widen it.
    if (src1 >= float(size)) {
      int64_t last = lo + TruncToOffset(inv * (float(size - 1) - src0));
      if (last < hi) hi = last;
    }
    return lo <= hi;
  }

  // The source position of destination index i, held inside the source: a
  // position the clipping lets pass the last pixel reads the last pixel.
  float At(int64_t i, float last) const {
    float p = float(i - lo) * step + src0;
    return p > last ? last : p;
  }
};

// Nearest pixel index of a position held inside 0..size - 1 (ties to even).
inline int32_t NearestIndex(float p, int32_t size) {
  long i = lrintf(p);
  return i < 0 ? 0 : (i > size - 1 ? size - 1 : int32_t(i));
}

}  // namespace kv::graphics_internal
