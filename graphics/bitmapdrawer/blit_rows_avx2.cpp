// The AlphaBlend row kernel for processors with AVX2: eight words at a time, the
// same blend as the four-word one of blit_rows_p.h. Compiled for AVX2 by attribute
// only, so the rest of the library keeps the baseline instruction set.
#include "graphics/bitmapdrawer/blit_rows_p.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace kv::graphics_internal {

namespace {

// Eight source words blended into d[0..8); with kPart, only the lanes of keep
// (the source's others are zero).
template <bool kPart>
__attribute__((target("avx2"))) inline void BlendEight(uint32_t* d, __m256i sv, uint32_t constantAlpha,
                                                       __m256i ca1, __m256i keep) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i alphaMask = _mm256_set1_epi32(int32_t(0xFF000000u));
  const __m256i c255 = _mm256_set1_epi32(255);
  __m256i salpha = _mm256_and_si256(sv, alphaMask);
  if (_mm256_testz_si256(salpha, salpha)) return;  // weight 0 everywhere
  __m256i dv = kPart ? _mm256_maskload_epi32(reinterpret_cast<const int*>(d), keep)
                     : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
  __m256i out;
  if (constantAlpha == 255 && _mm256_movemask_epi8(_mm256_cmpeq_epi32(salpha, alphaMask)) == -1) {
    out = _mm256_blendv_epi8(sv, dv, alphaMask);
  } else {
    // ((source alpha + 1) * constant) >> 8; through 255 that is the source alpha.
    __m256i a = _mm256_srli_epi32(sv, 24);
    if (constantAlpha != 255)
      a = _mm256_srli_epi32(_mm256_mullo_epi16(_mm256_add_epi32(a, _mm256_set1_epi32(1)), ca1), 8);
    // Weights 0 and 255 as (0, 256) and (256, 0): exact at both ends.
    __m256i w = _mm256_sub_epi32(a, _mm256_cmpeq_epi32(a, c255));
    __m256i iw = _mm256_sub_epi32(_mm256_sub_epi32(c255, a), _mm256_cmpeq_epi32(a, zero));
    w = _mm256_or_si256(w, _mm256_slli_epi32(w, 16));
    iw = _mm256_or_si256(iw, _mm256_slli_epi32(iw, 16));
    __m256i wlo = _mm256_unpacklo_epi32(w, w), whi = _mm256_unpackhi_epi32(w, w);
    __m256i iwlo = _mm256_unpacklo_epi32(iw, iw), iwhi = _mm256_unpackhi_epi32(iw, iw);
    __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(sv, zero), wlo),
                                  _mm256_mullo_epi16(_mm256_unpacklo_epi8(dv, zero), iwlo));
    __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(sv, zero), whi),
                                  _mm256_mullo_epi16(_mm256_unpackhi_epi8(dv, zero), iwhi));
    __m256i mixed = _mm256_packus_epi16(_mm256_srli_epi16(lo, 8), _mm256_srli_epi16(hi, 8));
    out = _mm256_blendv_epi8(mixed, dv, alphaMask);
  }
  if (kPart)
    _mm256_maskstore_epi32(reinterpret_cast<int*>(d), keep, out);
  else
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), out);
}

// The first n lanes, 0 < n < 8.
__attribute__((target("avx2"))) inline __m256i FirstLanes(int32_t n) {
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// The rows' mix (b w + a (255 - w)) >> 8 per channel, as MixRows forms it.
__attribute__((target("avx2"))) inline __m256i MixRowsEight(__m256i pa, __m256i pb, __m256i vw, __m256i viw) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(pb, zero), vw),
                                _mm256_mullo_epi16(_mm256_unpacklo_epi8(pa, zero), viw));
  __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(pb, zero), vw),
                                _mm256_mullo_epi16(_mm256_unpackhi_epi8(pa, zero), viw));
  return _mm256_packus_epi16(_mm256_srli_epi16(lo, 8), _mm256_srli_epi16(hi, 8));
}

}  // namespace

__attribute__((target("avx2"))) void AlphaBlendRowAvx2(uint32_t* d, const uint32_t* s, int32_t n,
                                                       uint32_t constantAlpha) {
  const __m256i ca1 = _mm256_set1_epi32(int32_t(constantAlpha)), all = _mm256_set1_epi32(-1);
  int32_t i = 0;
  for (; i + 8 <= n; i += 8)
    BlendEight<false>(d + i, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)), constantAlpha, ca1,
                      all);
  if (i < n) {
    const __m256i keep = FirstLanes(n - i);
    BlendEight<true>(d + i, _mm256_maskload_epi32(reinterpret_cast<const int*>(s + i), keep), constantAlpha,
                     ca1, keep);
  }
}

// The two rows' mix goes straight into the blend instead of through a row of its own.
__attribute__((target("avx2"))) void MixAlphaBlendRowAvx2(uint32_t* d, const uint32_t* a, const uint32_t* b,
                                                          int32_t n, uint32_t w, uint32_t constantAlpha) {
  const __m256i ca1 = _mm256_set1_epi32(int32_t(constantAlpha)), all = _mm256_set1_epi32(-1);
  const __m256i vw = _mm256_set1_epi16(int16_t(w)), viw = _mm256_set1_epi16(int16_t(255 - w));
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i pa = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
    const __m256i pb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
    BlendEight<false>(d + i, MixRowsEight(pa, pb, vw, viw), constantAlpha, ca1, all);
  }
  if (i < n) {
    const __m256i keep = FirstLanes(n - i);
    const __m256i pa = _mm256_maskload_epi32(reinterpret_cast<const int*>(a + i), keep);
    const __m256i pb = _mm256_maskload_epi32(reinterpret_cast<const int*>(b + i), keep);
    BlendEight<true>(d + i, MixRowsEight(pa, pb, vw, viw), constantAlpha, ca1, keep);
  }
}

}  // namespace kv::graphics_internal
#endif
