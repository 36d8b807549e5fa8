// The AlphaBlend row kernels for processors with AVX-512 (F, BW): sixteen words at
// a time, the last few under a lane mask, the same arithmetic as the AVX2 kernels
// of blit_rows_avx2.cpp. Compiled for AVX-512 by attribute only.
#include "graphics/bitmapdrawer/blit_rows_p.h"

#if defined(__x86_64__) || defined(__i386__)
// GCC's own intrinsics headers trip these under the attribute.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

namespace kv::graphics_internal {

namespace {

// Sixteen source words (the lanes of k; the others zero) blended into d.
__attribute__((target("avx512f,avx512bw"))) inline void BlendSixteen(uint32_t* d, __m512i sv, __mmask16 k,
                                                                     uint32_t constantAlpha) {
  const __m512i zero = _mm512_setzero_si512(), one = _mm512_set1_epi32(1), c255 = _mm512_set1_epi32(255);
  const __m512i alphaMask = _mm512_set1_epi32(int32_t(0xFF000000u));
  const __mmask64 alphaBytes = 0x8888888888888888ull;
  const __m512i salpha = _mm512_and_si512(sv, alphaMask);
  if (_mm512_test_epi32_mask(salpha, salpha) == 0) return;  // weight 0 everywhere
  const __m512i dv = _mm512_maskz_loadu_epi32(k, d);
  __m512i out;
  if (constantAlpha == 255 && _mm512_cmpeq_epi32_mask(salpha, alphaMask) == k) {
    out = _mm512_mask_blend_epi8(alphaBytes, sv, dv);
  } else {
    // ((source alpha + 1) * constant) >> 8; through 255 that is the source alpha.
    __m512i al = _mm512_srli_epi32(sv, 24);
    if (constantAlpha != 255)
      al = _mm512_srli_epi32(
          _mm512_mullo_epi16(_mm512_add_epi32(al, one), _mm512_set1_epi32(int32_t(constantAlpha))), 8);
    // Weights 0 and 255 as (0, 256) and (256, 0): exact at both ends.
    __m512i wt = _mm512_mask_add_epi32(al, _mm512_cmpeq_epi32_mask(al, c255), al, one);
    __m512i iw = _mm512_sub_epi32(c255, al);
    iw = _mm512_mask_add_epi32(iw, _mm512_cmpeq_epi32_mask(al, zero), iw, one);
    wt = _mm512_or_si512(wt, _mm512_slli_epi32(wt, 16));
    iw = _mm512_or_si512(iw, _mm512_slli_epi32(iw, 16));
    const __m512i lo =
        _mm512_add_epi16(_mm512_mullo_epi16(_mm512_unpacklo_epi8(sv, zero), _mm512_unpacklo_epi32(wt, wt)),
                         _mm512_mullo_epi16(_mm512_unpacklo_epi8(dv, zero), _mm512_unpacklo_epi32(iw, iw)));
    const __m512i hi =
        _mm512_add_epi16(_mm512_mullo_epi16(_mm512_unpackhi_epi8(sv, zero), _mm512_unpackhi_epi32(wt, wt)),
                         _mm512_mullo_epi16(_mm512_unpackhi_epi8(dv, zero), _mm512_unpackhi_epi32(iw, iw)));
    out = _mm512_mask_blend_epi8(alphaBytes,
                                 _mm512_packus_epi16(_mm512_srli_epi16(lo, 8), _mm512_srli_epi16(hi, 8)), dv);
  }
  _mm512_mask_storeu_epi32(d, k, out);
}

inline __mmask16 Lanes(int32_t left) {
  return left >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << left) - 1u);
}

}  // namespace

__attribute__((target("avx512f,avx512bw"))) void AlphaBlendRowAvx512(uint32_t* d, const uint32_t* s,
                                                                     int32_t n, uint32_t constantAlpha) {
  for (int32_t i = 0; i < n; i += 16) {
    const __mmask16 k = Lanes(n - i);
    BlendSixteen(d + i, _mm512_maskz_loadu_epi32(k, s + i), k, constantAlpha);
  }
}

__attribute__((target("avx512f,avx512bw"))) void MixAlphaBlendRowAvx512(uint32_t* d, const uint32_t* a,
                                                                        const uint32_t* b, int32_t n,
                                                                        uint32_t w, uint32_t constantAlpha) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i vw = _mm512_set1_epi16(int16_t(w)), viw = _mm512_set1_epi16(int16_t(255 - w));
  for (int32_t i = 0; i < n; i += 16) {
    const __mmask16 k = Lanes(n - i);
    const __m512i pa = _mm512_maskz_loadu_epi32(k, a + i), pb = _mm512_maskz_loadu_epi32(k, b + i);
    // The rows' mix (b w + a (255 - w)) >> 8 per channel.
    const __m512i mlo = _mm512_add_epi16(_mm512_mullo_epi16(_mm512_unpacklo_epi8(pb, zero), vw),
                                         _mm512_mullo_epi16(_mm512_unpacklo_epi8(pa, zero), viw));
    const __m512i mhi = _mm512_add_epi16(_mm512_mullo_epi16(_mm512_unpackhi_epi8(pb, zero), vw),
                                         _mm512_mullo_epi16(_mm512_unpackhi_epi8(pa, zero), viw));
    BlendSixteen(d + i, _mm512_packus_epi16(_mm512_srli_epi16(mlo, 8), _mm512_srli_epi16(mhi, 8)), k,
                 constantAlpha);
  }
}

}  // namespace kv::graphics_internal
#endif
