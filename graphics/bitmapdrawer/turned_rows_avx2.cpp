// The turned blit's samples for processors with AVX2: eight positions at a time,
// formed with the same single-precision products and sums as the pixel loop of
// turned_blt.cpp (no fused multiply-add), and sampled as ZBitmap::SampleBilinear
// samples. Compiled for AVX2 by attribute only.
#include "graphics/bitmapdrawer/turned_rows_p.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace kv::graphics_internal {

namespace {

// Mix(a, b, w) of eight pixels, w one per 32-bit lane: 0 and 255 as (0, 256) and
// (256, 0), so the one blend returns the exact neighbour at both ends.
__attribute__((target("avx2"))) inline __m256i MixEight(__m256i a, __m256i b, __m256i w) {
  const __m256i zero = _mm256_setzero_si256(), c255 = _mm256_set1_epi32(255);
  // The comparison gives -1 in a matching lane, so subtracting it lifts 255 to 256; wa does the
  // same for w = 0. Between the ends the two weights add up to 255, so equal bytes of 200 blend to
  // (200 * 255) >> 8 = 199.
  __m256i wb = _mm256_sub_epi32(w, _mm256_cmpeq_epi32(w, c255));
  __m256i wa = _mm256_sub_epi32(_mm256_sub_epi32(c255, w), _mm256_cmpeq_epi32(w, zero));
  wb = _mm256_or_si256(wb, _mm256_slli_epi32(wb, 16));
  wa = _mm256_or_si256(wa, _mm256_slli_epi32(wa, 16));
  // The sums need all 16 bits, unsigned: 255 * 256 = 65280 at the ends, 255 * 255 = 65025 between.
  // Hence the logical shifts below.
  const __m256i lo =
      _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(b, zero), _mm256_unpacklo_epi32(wb, wb)),
                       _mm256_mullo_epi16(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi32(wa, wa)));
  const __m256i hi =
      _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(b, zero), _mm256_unpackhi_epi32(wb, wb)),
                       _mm256_mullo_epi16(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi32(wa, wa)));
  // Unpack and pack both work within 128-bit halves, so the pixels return in their original order
  // without a permute.
  return _mm256_packus_epi16(_mm256_srli_epi16(lo, 8), _mm256_srli_epi16(hi, 8));
}

// BilinearAxis of eight positions held inside 0..size - 1: the index and the weight.
__attribute__((target("avx2"))) inline __m256i AxisEight(__m256 p, int32_t size, __m256i& weight) {
  __m256i i = _mm256_cvttps_epi32(p);
  // Stopping at size - 2 keeps the neighbour at index + 1 inside the image. With size 4 and p =
  // 3.0 the index is 2 and the fraction 1, so weight 255 picks pixel 3 exactly.
  i = _mm256_max_epi32(_mm256_min_epi32(i, _mm256_set1_epi32(size - 2)), _mm256_setzero_si256());
  const __m256 f = _mm256_sub_ps(p, _mm256_cvtepi32_ps(i));
  // Unlike the index, the weight is rounded, to nearest even by default: p = 1.5 gives 127.5 and
  // so 128.
  weight = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_set1_ps(255.0f), f));
  return i;
}

}  // namespace

// Works in full groups of eight: n = 20 does 16 columns and leaves 4. A group wholly outside
// leaves its part of out untouched; in a mixed group out is also written where inside is 0, and
// that value means nothing.
__attribute__((target("avx2"))) int32_t TurnedSamplesAvx2(const TurnedRow& r, int32_t k0, int32_t n,
                                                          uint32_t* out, uint8_t* inside) {
  const __m256 kx = _mm256_set1_ps(r.kx), ux0 = _mm256_set1_ps(r.ux0), cs = _mm256_set1_ps(r.cs),
               sn = _mm256_set1_ps(r.sn), cx = _mm256_set1_ps(r.cx), cy = _mm256_set1_ps(r.cy),
               rx = _mm256_set1_ps(r.rx), ry = _mm256_set1_ps(r.ry), sx0 = _mm256_set1_ps(r.sx0),
               sx1 = _mm256_set1_ps(r.sx1), sy0 = _mm256_set1_ps(r.sy0), sy1 = _mm256_set1_ps(r.sy1);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), one = _mm256_set1_epi32(1),
                width = _mm256_set1_epi32(r.width);
  const int* base = reinterpret_cast<const int*>(r.pixels);
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 k = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(k0 + i), lanes));
    const __m256 u = _mm256_add_ps(_mm256_mul_ps(k, kx), ux0);
    const __m256 ucs = _mm256_mul_ps(u, cs), usn = _mm256_mul_ps(u, sn);
    __m256 px = _mm256_add_ps(_mm256_add_ps(ucs, cx), rx), py = _mm256_add_ps(_mm256_add_ps(usn, cy), ry);
    const __m256 in =
        _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(px, sx0, _CMP_GE_OQ), _mm256_cmp_ps(px, sx1, _CMP_LE_OQ)),
                      _mm256_and_ps(_mm256_cmp_ps(py, sy0, _CMP_GE_OQ), _mm256_cmp_ps(py, sy1, _CMP_LE_OQ)));
    const int bits = _mm256_movemask_ps(in);
    for (int b = 0; b < 8; ++b) inside[i + b] = uint8_t((bits >> b) & 1);
    if (bits == 0) continue;
    // Positions outside read pixel 0 and are dropped.
    px = _mm256_and_ps(px, in);
    py = _mm256_and_ps(py, in);
    __m256i wx, wy;
    const __m256i ix = AxisEight(px, r.width, wx), iy = AxisEight(py, r.height, wy);
    const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(iy, width), ix);
    const __m256i below = _mm256_add_epi32(at, width);
    // The gathers read all eight lanes without a mask, so the index must be valid even in lanes
    // that are dropped; this is why their positions were zeroed first.
    const __m256i p00 = _mm256_i32gather_epi32(base, at, 4);
    const __m256i p01 = _mm256_i32gather_epi32(base, _mm256_add_epi32(at, one), 4);
    const __m256i p10 = _mm256_i32gather_epi32(base, below, 4);
    const __m256i p11 = _mm256_i32gather_epi32(base, _mm256_add_epi32(below, one), 4);
    const __m256i sample = MixEight(MixEight(p00, p01, wx), MixEight(p10, p11, wx), wy);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), sample);
  }
  return i;
}

// The angle runs clockwise on screen from straight down: left is pi / 2, up pi, right 3 pi / 2. It
// is atan2(dy, dx) + 3 pi / 2, brought back below 2 pi, with a polynomial in place of atan2; lo
// and hi are on the same scale.
__attribute__((target("avx2"))) int32_t SectorRowAvx2(double dx0, double dy, double lo, double hi, int32_t n,
                                                      uint8_t* inside) {
  const __m256d vdy = _mm256_set1_pd(dy), vlo = _mm256_set1_pd(lo), vhi = _mm256_set1_pd(hi);
  const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
  const __m256d halfPi = _mm256_set1_pd(1.5707963267948966), pi = _mm256_set1_pd(3.141592653589793);
  const __m256d threeHalfPi = _mm256_set1_pd(4.71238898038469), twoPi = _mm256_set1_pd(6.283185307179586);
  const __m256d margin = _mm256_set1_pd(kSectorMargin), zero = _mm256_setzero_pd();
  const __m256d ay = _mm256_and_pd(vdy, absMask);
  const __m256d steps = _mm256_setr_pd(0.0, 1.0, 2.0, 3.0);
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m256d dx = _mm256_add_pd(_mm256_set1_pd(dx0 + double(i)), steps);
    const __m256d ax = _mm256_and_pd(dx, absMask);
    // Smaller over larger keeps z in 0..1, the polynomial's range; at z = 1 it gives 0.785195 for
    // pi / 4 = 0.785398. The centre yields 0 / 0, which the test of big marks as unsure.
    const __m256d big = _mm256_max_pd(ax, ay), small = _mm256_min_pd(ax, ay);
    const __m256d z = _mm256_div_pd(small, big), s = _mm256_mul_pd(z, z);
    __m256d t = _mm256_mul_pd(_mm256_set1_pd(-0.0464964749), s);
    t = _mm256_mul_pd(_mm256_add_pd(t, _mm256_set1_pd(0.15931422)), s);
    t = _mm256_mul_pd(_mm256_mul_pd(_mm256_sub_pd(t, _mm256_set1_pd(0.327622764)), s), z);
    t = _mm256_add_pd(t, z);
    // The octant is undone first, then the left half, then the sign. For dx = -1, dy = 2: z = 0.5
    // gives 0.4637, then 1.1071, then 2.0345, and after the shift and wrap 0.4637.
    t = _mm256_blendv_pd(t, _mm256_sub_pd(halfPi, t), _mm256_cmp_pd(ay, ax, _CMP_GT_OQ));
    t = _mm256_blendv_pd(t, _mm256_sub_pd(pi, t), _mm256_cmp_pd(dx, zero, _CMP_LT_OQ));
    if (dy < 0) t = _mm256_sub_pd(zero, t);
    __m256d a = _mm256_add_pd(t, threeHalfPi);
    // Near an edge, on the wrap, at the centre: the exact angle decides.
    __m256d unsure = _mm256_cmp_pd(_mm256_and_pd(_mm256_sub_pd(a, twoPi), absMask), margin, _CMP_LT_OQ);
    unsure = _mm256_or_pd(unsure, _mm256_cmp_pd(big, _mm256_set1_pd(1e-3), _CMP_NGE_UQ));
    // Wrapping comes after the test against 2 pi: an angle just above it turns into one just above
    // 0, and its closeness would no longer show.
    a = _mm256_blendv_pd(a, _mm256_sub_pd(a, twoPi), _mm256_cmp_pd(a, twoPi, _CMP_GT_OQ));
    unsure = _mm256_or_pd(unsure,
                          _mm256_cmp_pd(_mm256_and_pd(_mm256_sub_pd(a, vlo), absMask), margin, _CMP_LT_OQ));
    unsure = _mm256_or_pd(unsure,
                          _mm256_cmp_pd(_mm256_and_pd(_mm256_sub_pd(a, vhi), absMask), margin, _CMP_LT_OQ));
    const __m256d in = _mm256_and_pd(_mm256_cmp_pd(a, vlo, _CMP_GE_OQ), _mm256_cmp_pd(a, vhi, _CMP_LE_OQ));
    const int inBits = _mm256_movemask_pd(in), unsureBits = _mm256_movemask_pd(unsure);
    // Doubt outranks the answer: 2 is stored even where the fast angle lies inside lo..hi.
    for (int b = 0; b < 4; ++b) inside[i + b] = uint8_t((unsureBits >> b & 1) ? 2 : (inBits >> b & 1));
  }
  return i;
}

}  // namespace kv::graphics_internal
#endif
