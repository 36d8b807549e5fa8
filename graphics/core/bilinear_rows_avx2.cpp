// BilinearRows' mix across a source row for processors with AVX2. A run of eight
// columns whose neighbours lie within eight source words (every magnification) takes
// them from one load by permutation instead of sixteen single loads. Compiled for
// AVX2 by attribute only.
#include "graphics/core/bilinear_rows_p.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace kv::graphics_internal {

// Works out columns and weights for a run of bilinear samples and mixes neighbouring source pixels
// with them, eight columns per step. BilinearColumnsAvx2 fills ix, wq and wp; MixAcrossAvx2 reads
// such arrays, weighing the right neighbour by wq and the left by wp. Both return how many columns
// they finished, a multiple of eight that may be zero, and the caller does the rest from there.
// Indices must lie in 0 to width - 2, since the word after each is read too.
__attribute__((target("avx2"))) int32_t MixAcrossAvx2(const uint32_t* in, int32_t width, const int32_t* ix,
                                                      const uint16_t* wq, const uint16_t* wp, int32_t n,
                                                      uint32_t* dst) {
  if (width < 8) return 0;
  const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1), six = _mm256_set1_epi32(6);
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    // The columns run either way: the lower end starts the eight words, held inside the row.
    const int32_t lo = ix[i] < ix[i + 7] ? ix[i] : ix[i + 7];
    // In a row of 10 words, lo at 5 starts the load at 2, so it ends on the row's last word.
    const int32_t start = lo < width - 8 ? lo : width - 8;
    const __m256i at = _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(ix + i)),
                                        _mm256_set1_epi32(start));
    // The largest usable offset is 6, because the right neighbour sits one further and 7 is the
    // last loaded word. The permutation looks at the low three bits alone, so other offsets would
    // pick wrong pixels.
    const __m256i outside = _mm256_or_si256(_mm256_cmpgt_epi32(zero, at), _mm256_cmpgt_epi32(at, six));
    __m256i p, q;
    if (_mm256_testz_si256(outside, outside)) {
      const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + start));
      p = _mm256_permutevar8x32_epi32(words, at);
      q = _mm256_permutevar8x32_epi32(words, _mm256_add_epi32(at, one));
    } else {
      p = _mm256_setr_epi32(int32_t(in[ix[i]]), int32_t(in[ix[i + 1]]), int32_t(in[ix[i + 2]]),
                            int32_t(in[ix[i + 3]]), int32_t(in[ix[i + 4]]), int32_t(in[ix[i + 5]]),
                            int32_t(in[ix[i + 6]]), int32_t(in[ix[i + 7]]));
      q = _mm256_setr_epi32(int32_t(in[ix[i] + 1]), int32_t(in[ix[i + 1] + 1]), int32_t(in[ix[i + 2] + 1]),
                            int32_t(in[ix[i + 3] + 1]), int32_t(in[ix[i + 4] + 1]),
                            int32_t(in[ix[i + 5] + 1]), int32_t(in[ix[i + 6] + 1]),
                            int32_t(in[ix[i + 7] + 1]));
    }
    // Weights per pixel, repeated over its four channel lanes.
    __m256i wqv = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(wq + i)));
    __m256i wpv = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(wp + i)));
    wqv = _mm256_or_si256(wqv, _mm256_slli_epi32(wqv, 16));
    wpv = _mm256_or_si256(wpv, _mm256_slli_epi32(wpv, 16));
    // The largest sum is 255 * 256 = 65280, so unsigned 16-bit lanes do not wrap. Unpacking works
    // within 128-bit halves: lo16 holds pixels 0, 1, 4 and 5, and the pack below, also by halves,
    // restores the order.
    const __m256i lo16 =
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(q, zero), _mm256_unpacklo_epi32(wqv, wqv)),
                         _mm256_mullo_epi16(_mm256_unpacklo_epi8(p, zero), _mm256_unpacklo_epi32(wpv, wpv)));
    const __m256i hi16 =
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(q, zero), _mm256_unpackhi_epi32(wqv, wqv)),
                         _mm256_mullo_epi16(_mm256_unpackhi_epi8(p, zero), _mm256_unpackhi_epi32(wpv, wpv)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                        _mm256_packus_epi16(_mm256_srli_epi16(lo16, 8), _mm256_srli_epi16(hi16, 8)));
  }
  return i;
}

// Each position comes from its column number, not from adding step repeatedly, so rounding errors
// do not build up along the run.
__attribute__((target("avx2"))) int32_t BilinearColumnsAvx2(int32_t first, int32_t n, float start, float step,
                                                            float last, int32_t width, int32_t* ix,
                                                            uint16_t* wq, uint16_t* wp) {
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), zero = _mm256_setzero_si256();
  const __m256i c255 = _mm256_set1_epi32(255), c256 = _mm256_set1_epi32(256),
                top = _mm256_set1_epi32(width - 2);
  const __m256 vstep = _mm256_set1_ps(step), vstart = _mm256_set1_ps(start), vlast = _mm256_set1_ps(last);
  const __m256 f255 = _mm256_set1_ps(255.0f), huge = _mm256_set1_ps(2147483648.0f);
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256 p = _mm256_add_ps(
        _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(first + i), lanes)), vstep),
        vstart);
    // p > last ? last : p, and what is not a number stays as it is.
    p = _mm256_blendv_ps(p, vlast, _mm256_cmp_ps(p, vlast, _CMP_GT_OQ));
    __m256i index = _mm256_cvttps_epi32(p);
    // The conversion gives INT32_MIN for a position out of range or not a number, and the lower
    // bound turns that into 0.
    index = _mm256_max_epi32(_mm256_min_epi32(index, top), zero);
    const __m256 scaled = _mm256_mul_ps(f255, _mm256_sub_ps(p, _mm256_cvtepi32_ps(index)));
    // A weight the 32-bit conversion cannot hold (or not a number): the caller's loop.
    const __m256 far = _mm256_cmp_ps(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), scaled), huge, _CMP_NLT_UQ);
    // Leaving before the stores keeps i a count of finished columns.
    if (_mm256_movemask_ps(far) != 0) break;
    const __m256i weight = _mm256_and_si256(_mm256_cvtps_epi32(scaled), c255);
    const __m256i is0 = _mm256_cmpeq_epi32(weight, zero), is255 = _mm256_cmpeq_epi32(weight, c255);
    // A weight of 64 gives 64 and 191, 0 gives 0 and 256, 255 gives 256 and 0. The 256 makes the
    // later shift by 8 return the pixel exactly.
    const __m256i q = _mm256_blendv_epi8(weight, c256, is255);
    const __m256i pw = _mm256_blendv_epi8(_mm256_sub_epi32(c255, weight), zero, is255);
    const __m256i pv = _mm256_blendv_epi8(pw, c256, is0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(ix + i), index);
    // The pack repeats four values in each 128-bit half; 0x08 joins quarters 0 and 2 into eight
    // weights in order.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(wq + i),
                     _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi32(q, q), 0x08)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(wp + i),
                     _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi32(pv, pv), 0x08)));
  }
  return i;
}

}  // namespace kv::graphics_internal
#endif
