// The solid AlphaBlend run of the fills for processors with AVX2: eight words at a
// time, the same arithmetic as the four-word loop of shapes.cpp. Compiled for AVX2
// by attribute only.
#include "graphics/bitmapdrawer/shape_walk_p.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace kv::graphics_internal {

__attribute__((target("avx2"))) int32_t BlendSolidRunAvx2(uint32_t* row, int32_t n, uint32_t colour) {
  const uint32_t w = colour >> 24;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i sw = _mm256_mullo_epi16(_mm256_unpacklo_epi8(_mm256_set1_epi32(int32_t(colour)), zero),
                                        _mm256_set1_epi16(int16_t(w)));
  const __m256i iw = _mm256_set1_epi16(int16_t(255 - w));
  const __m256i alphaMask = _mm256_set1_epi32(int32_t(0xFF000000u));
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i));
    __m256i lo = _mm256_srli_epi16(_mm256_add_epi16(sw, _mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), iw)), 8);
    __m256i hi = _mm256_srli_epi16(_mm256_add_epi16(sw, _mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), iw)), 8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + i),
                        _mm256_blendv_epi8(_mm256_packus_epi16(lo, hi), d, alphaMask));
  }
  return i;
}

}  // namespace kv::graphics_internal
#endif
