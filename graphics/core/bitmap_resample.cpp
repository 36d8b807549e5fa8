// Samplers, the copy kernel and the whole-bitmap transforms. The callers (span
// loops of the drawers, texture upload, styles) rely on the exact weights and
// roundings: float temporaries stay float, weights round through lrintf (ties to
// even), and blends divide by 256.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "graphics/core/bilinear_rows_p.h"
#include "graphics/core/bitmap.h"
#include "graphics/core/vector_paths_p.h"

using namespace kv::graphics_internal;

namespace {

// out[i] = MixInner(a[i], b[i], w, iw) for a whole row, four pixels at a time:
// 16-bit lanes hold each product (at most 255 * 255) and the sum exactly.
inline void MixRows(uint32_t* out, const uint32_t* a, const uint32_t* b, int32_t n, uint32_t w, uint32_t iw) {
  // The vector loop and the scalar one share i, so the tail takes up where the blocks of four
  // stop. Row passes w in 1..254 and iw = 255 - w.
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i vw = _mm_set1_epi16(int16_t(w)), viw = _mm_set1_epi16(int16_t(iw));
  for (; i + 4 <= n; i += 4) {
    __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    __m128i pb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(pb, zero), vw),
                               _mm_mullo_epi16(_mm_unpacklo_epi8(pa, zero), viw));
    __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(pb, zero), vw),
                               _mm_mullo_epi16(_mm_unpackhi_epi8(pa, zero), viw));
    __m128i r = _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), r);
  }
#endif
  for (; i < n; ++i) out[i] = MixInner(a[i], b[i], w, iw);
}

// The + 1 lets full alpha take on the whole opacity: 255 with 128 gives 256 * 128 >> 8 = 128. At
// opacity 255 the formula would return each alpha unchanged, so the early return only saves work.
inline uint32_t ScaleAlpha(uint32_t word, uint32_t opacity) {
  if (opacity == 255) return word;
  return (word & 0x00FFFFFFu) | ((((word >> 24) + 1) * opacity) >> 8) << 24;
}

// The cubic passes through p1 at t = 0 and p2 at t = 1. Beside a sharp edge it can leave the byte
// range, so it is cut to 0..255, and the fraction is dropped: 0, 0, 255, 255 at t = 0.5 gives
// 127.5 and returns 127.
inline float CatmullRom(float p0, float p1, float p2, float p3, float t) {
  float v = p1 + 0.5f * t * (p2 - p0) + t * t * (2.0f * p2 + p0 - 0.5f * (5.0f * p1 + p3)) +
            0.5f * t * t * t * (3.0f * (p1 - p2) - p0 + p3);
  return v <= 0.0f ? 0.0f : (v >= 255.0f ? 255.0f : float(int32_t(v)));
}

inline int32_t ClampIndex(int32_t i, int32_t n) { return i < 0 ? 0 : (i > n - 1 ? n - 1 : i); }

}  // namespace

// --- samplers --------------------------------------------------------------------------

ZColor* ZBitmap::SampleBilinear(ZColor* out, float x, float y) const {
  if (IsEmpty() || !pixels_) {
    out->value = 0;
    return out;
  }
  const int32_t w = width_, h = height_;
  AxisSample ax = BilinearAxis(x, w), ay = BilinearAxis(y, h);
  const int32_t ix = ax.index, iy = ay.index;
  const uint32_t wx = ax.weight, wy = ay.weight;
  uint32_t p = ColorAt(ix, iy).value;
  uint32_t upper = w >= 2 ? Mix(p, ColorAt(ix + 1, iy).value, wx) : p;
  uint32_t lower = upper;
  if (h >= 2) {
    uint32_t q = ColorAt(ix, iy + 1).value;
    lower = w >= 2 ? Mix(q, ColorAt(ix + 1, iy + 1).value, wx) : q;
  }
  // The inner weights add up to 255 but the sum is divided by 256, so equal neighbours blended
  // part way lose one: 255 * 255 >> 8 = 254. Weights 0 and 255 return the exact pixel.
  out->value = Mix(upper, lower, wy);
  return out;
}

// Runs CatmullRom across four rows, then once down the four results, for each byte of the word
// including alpha. The row results are already whole bytes before the vertical pass, so swapping
// the passes could change pixels.
ZColor* ZBitmap::SampleBicubic(ZColor* out, float x, float y) const {
  if (IsEmpty() || !pixels_) {
    out->value = 0;
    return out;
  }
  int32_t ix = int32_t(x), iy = int32_t(y);
  float tx = x - float(ix), ty = y - float(iy);
  tx = tx < 0.0f ? 0.0f : (tx > 1.0f ? 1.0f : tx);
  ty = ty < 0.0f ? 0.0f : (ty > 1.0f ? 1.0f : ty);
  int32_t cols[4], rows[4];
  // Taps run from ix - 1 to ix + 2, and the edge pixel repeats at a border: ix = 0 in a width of 4
  // reads columns 0, 0, 1, 2.
  for (int k = 0; k < 4; ++k) {
    cols[k] = ClampIndex(ix - 1 + k, width_);
    rows[k] = ClampIndex(iy - 1 + k, height_);
  }
  uint32_t result = 0;
  for (int sh = 0; sh < 32; sh += 8) {
    float r[4];
    for (int j = 0; j < 4; ++j) {
      float p[4];
      for (int k = 0; k < 4; ++k) p[k] = float((ColorAt(cols[k], rows[j]).value >> sh) & 255);
      r[j] = CatmullRom(p[0], p[1], p[2], p[3], tx);
    }
    result |= uint32_t(CatmullRom(r[0], r[1], r[2], r[3], ty)) << sh;
  }
  out->value = result;
  return out;
}

// --- copy kernel -------------------------------------------------------------------------

void ZBitmap::ResampleArea(ZRect& d, const ZBitmap& src, float x0, float y0, float x1, float y1, ZColor opacity,
                           int32_t filter) {
  // The edges of d are inclusive, and d is also an output: the caller gets the clipped rectangle
  // back. The trimming comes before the filter check, so even an unknown filter can change d.
  if (d.right < d.left || d.bottom < d.top || x0 > x1 || y0 > y1) return;
  if (compact_ || !pixels_ || src.IsEmpty()) return;
  if (src.compact_) {
    ZBitmap full(src);
    full.Expand();
    ResampleArea(d, full, x0, y0, x1, y1, opacity, filter);
    return;
  }
  const int32_t sw = src.width_, sh = src.height_;
  // Source step per target column, with first and last columns landing on x0 and x1: 0..3 over 7
  // columns gives 3 / 6 = 0.5. A zero step gets a zero inverse, so nothing divides by zero.
  float sx = d.right == d.left ? 0.0f : (x1 - x0) / float(d.right - d.left);
  float sy = d.bottom == d.top ? 0.0f : (y1 - y0) / float(d.bottom - d.top);
  float isx = sx == 0.0f ? 0.0f : 1.0f / sx, isy = sy == 0.0f ? 0.0f : 1.0f / sy;
  // What the clip cuts from the target's start must also move the source start, or the picture
  // would shift: two columns at step 0.5 add 1.0 to x0.
  if (d.left < clip_.left) {
    x0 += float(clip_.left - d.left) * sx;
    d.left = clip_.left;
  }
  if (d.top < clip_.top) {
    y0 += float(clip_.top - d.top) * sy;
    d.top = clip_.top;
  }
  // A negative source start moves the target instead: x0 = -1 at step 0.5 pushes left on by two
  // columns. It must see the x0 that the clip has already moved.
  if (x0 < 0.0f) {
    d.left -= int32_t(x0 * isx);
    x0 = 0.0f;
  }
  if (y0 < 0.0f) {
    d.top -= int32_t(y0 * isy);
    y0 = 0.0f;
  }
  if (clip_.right < d.right) {
    x1 -= float(d.right - clip_.right) * sx;
    d.right = clip_.right;
  }
  if (clip_.bottom < d.bottom) {
    y1 -= float(d.bottom - clip_.bottom) * sy;
    d.bottom = clip_.bottom;
  }
  // Computed from the final left and x0, so it has to follow the steps that trim them: isx = 2, x0
  // = 0 and sw = 4 end at left + 6.
  if (x1 >= float(sw)) d.right = d.left + int32_t(isx * (float(sw - 1) - x0));
  if (y1 >= float(sh)) d.bottom = d.top + int32_t(isy * (float(sh - 1) - y0));
  if (d.right < d.left || d.bottom < d.top) return;

  // The bilinear rows read a right-hand neighbour, so a source one pixel wide or high goes to the
  // nearest branch whatever the filter.
  const bool big = sw >= 2 && sh >= 2;
  if (big && filter != 0 && filter != 1 && filter != 2) return;
  const int32_t L = d.left, T = d.top, n = d.Width();
  const uint32_t op = opacity.A();
  auto column = [&](int32_t i) { return float(i - L) * sx + x0; };
  auto row = [&](int32_t v) { return float(v - T) * sy + y0; };

  if (!big || filter == 0) {
    // The column map is the same for each row, so it is built once. Ties go to the even index: 0.5
    // picks 0 and 1.5 picks 2.
    std::vector<int32_t> cx(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) cx[size_t(i)] = ClampIndex(int32_t(lrintf(column(L + i))), sw);
    for (int32_t v = T; v <= d.bottom; ++v) {
      const uint32_t* in = &src.PixelWord(0, ClampIndex(int32_t(lrintf(row(v))), sh));
      uint32_t* out = &PixelWord(L, v);
      for (int32_t i = 0; i < n; ++i) out[i] = ScaleAlpha(in[cx[size_t(i)]], op);
    }
    return;
  }
  if (filter == 2) {
    for (int32_t v = T; v <= d.bottom; ++v) {
      float y = row(v);
      uint32_t* out = &PixelWord(L, v);
      for (int32_t i = 0; i < n; ++i) {
        ZColor c;
        src.SampleBicubic(&c, column(L + i), y);
        out[i] = ScaleAlpha(c.value, op);
      }
    }
    return;
  }
  // Wide targets are done in vertical strips of at most kMaxColumns. Passing first keeps positions
  // counted from the left edge of d, so the strips join without a seam.
  for (int32_t first = 0; first < n; first += BilinearRows::kMaxColumns) {
    const int32_t m = std::min(n - first, BilinearRows::kMaxColumns);
    BilinearRows rows(src, first, m, x0, sx, INFINITY);
    for (int32_t v = T; v <= d.bottom; ++v) {
      uint32_t* out = &PixelWord(L + first, v);
      // Row may return a buffer that it reuses, so the opacity is applied to the copy in the
      // target.
      std::memcpy(out, rows.Row(row(v)), size_t(m) * sizeof(uint32_t));
      if (op != 255)
        for (int32_t i = 0; i < m; ++i) out[i] = ScaleAlpha(out[i], op);
    }
  }
}

// --- bilinear rows ---------------------------------------------------------------------------

namespace kv::graphics_internal {

// Weight 0 is applied as (0, 256) and 255 as (256, 0): the one blend then returns the
// exact neighbour, as Mix does.
BilinearRows::BilinearRows(const ZBitmap& src, int64_t first, int32_t n, float start, float step, float last)
    : src_(src), n_(n) {
  int32_t i = 0;
#if defined(__x86_64__) || defined(__i386__)
  // The helper takes a 32-bit first, hence the range test; the scalar loop continues from the
  // column it returns.
  if (HasAvx2() && first >= 0 && first + n <= INT32_MAX)
    i = BilinearColumnsAvx2(int32_t(first), n, start, step, last, src.Width(), index_, wq_, wp_);
#endif
  for (; i < n; ++i) {
    float p = float(first + i) * step + start;
    AxisSample a = BilinearAxis(p > last ? last : p, src.Width());
    index_[i] = a.index;
    // Weight 64 becomes 64 and 191, which add up to 255. The 256 at the ends makes 255 * 256 >> 8
    // stay 255.
    wq_[i] = uint16_t(a.weight == 255 ? 256 : a.weight);
    wp_[i] = uint16_t(a.weight == 0 ? 256 : (a.weight == 255 ? 0 : 255 - a.weight));
  }
}

// Reads in[ix + 1] for each column, so the source must be at least two pixels wide.
void BilinearRows::MixAcross(int32_t row, uint32_t* dst) const {
  const uint32_t* in = &src_.PixelWord(0, row);
  const int32_t* ix = index_;
  const uint16_t *wq = wq_, *wp = wp_;
  const int32_t n = n_;
  int32_t i = 0;
#if defined(__x86_64__) || defined(__i386__)
  if (HasAvx2() && n >= 8) i = MixAcrossAvx2(in, src_.Width(), ix, wq, wp, n, dst);
#endif
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 4 <= n; i += 4) {
    __m128i p = _mm_set_epi32(int32_t(in[ix[i + 3]]), int32_t(in[ix[i + 2]]), int32_t(in[ix[i + 1]]),
                              int32_t(in[ix[i]]));
    __m128i q = _mm_set_epi32(int32_t(in[ix[i + 3] + 1]), int32_t(in[ix[i + 2] + 1]), int32_t(in[ix[i + 1] + 1]),
                              int32_t(in[ix[i] + 1]));
    // Weights per pixel, repeated over its four channel lanes.
    __m128i wqv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(wq + i));
    __m128i wpv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(wp + i));
    wqv = _mm_unpacklo_epi16(wqv, wqv);
    wpv = _mm_unpacklo_epi16(wpv, wpv);
    __m128i wqlo = _mm_unpacklo_epi32(wqv, wqv), wqhi = _mm_unpackhi_epi32(wqv, wqv);
    __m128i wplo = _mm_unpacklo_epi32(wpv, wpv), wphi = _mm_unpackhi_epi32(wpv, wpv);
    // Even weight 256 fits an unsigned 16-bit lane: 255 * 256 = 65280.
    __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(q, zero), wqlo),
                               _mm_mullo_epi16(_mm_unpacklo_epi8(p, zero), wplo));
    __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(q, zero), wqhi),
                               _mm_mullo_epi16(_mm_unpackhi_epi8(p, zero), wphi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                     _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8)));
  }
#endif
  for (; i < n; ++i) dst[i] = MixInner(in[ix[i]], in[ix[i] + 1], wq[i], wp[i]);
}

// Pair supplies two rows and the weight between them. The end weights return a row unblended,
// which keeps it exact. Other weights blend into rows_[2], which the next blended call overwrites,
// so the result must be used before another row is requested.
const uint32_t* BilinearRows::Row(float y) {
  const uint32_t *upper, *lower;
  const uint32_t weight = Pair(y, upper, lower);
  if (weight == 0) return upper;
  if (weight == 255) return lower;
  MixRows(rows_[2], upper, lower, n_, weight, 255 - weight);
  return rows_[2];
}

}  // namespace kv::graphics_internal

// --- resizing ------------------------------------------------------------------------------

void ZBitmap::ResampleFrom(const ZBitmap& s, int32_t w, int32_t h, int32_t filter) {
  // The target is resized before the source is read, so resizing a bitmap from itself needs a
  // copy.
  if (&s == this) {
    ZBitmap copy(s);
    ResampleFrom(copy, w, h, filter);
    return;
  }
  if (w == s.width_ && h == s.height_) {
    Clear();
    CopyFrom(s);
  } else if (w == s.width_ / 2 && h == s.height_ / 2) {
    HalveFrom(s);
  } else {
    // Only the width decides: a wider target never uses nearest, while one that is just taller
    // keeps filter 0.
    if (w > s.width_ && filter < 2) filter = 1;
    SetSize(w, h);
    if (!IsEmpty()) {
      ZRect all{0, 0, w - 1, h - 1};
      ResampleArea(all, s, 0, 0, float(s.width_ - 1), float(s.height_ - 1), ZColor(0xFFFFFFFFu), filter);
    }
  }
  SetChanged();
}

// The old pixels are the source, so the result is built apart and then moved in. An unchanged size
// returns without touching the change mark.
void ZBitmap::Resize(int32_t w, int32_t h, int32_t filter) {
  if (w == width_ && h == height_) return;
  ZBitmap fresh;
  fresh.ResampleFrom(*this, w, h, filter);
  MoveFrom(fresh);
  SetChanged();
}

void ZBitmap::ResizeTo(int32_t w, int32_t h, int32_t filter) {
  if (w == width_ && h == height_) return;
  // Computed in 64 bits because 2 * w could overflow. The half case matters for odd sizes: 5 to 2
  // is not mild, as 4 < 5, but 5 / 2 = 2 still lets Resize do a single halving.
  bool mild = int64_t(2) * w >= width_ && int64_t(2) * h >= height_;
  bool half = w == width_ / 2 && h == height_ / 2;
  if (mild || half) {
    Resize(w, h, filter);
    return;
  }
  ZBitmap fresh;
  fresh.ResizeSmooth(*this, w, h, filter);
  MoveFrom(fresh);
  SetChanged();
}

void ZBitmap::ResizeSmooth(const ZBitmap& s, int32_t w, int32_t h, int32_t filter) {
  if (w == width_ && h == height_) return;
  if (&s == this) {
    ZBitmap copy(s);
    ResizeSmooth(copy, w, h, filter);
    return;
  }
  int32_t w2 = 2 * w < 1 ? 1 : 2 * w, h2 = 2 * h < 1 ? 1 : 2 * h;
  ZBitmap scratch[2];
  const ZBitmap* current = &s;
  int turn = 0;
  // Halves while either side is at least twice its target: 1000 to 100 has w2 = 200 and goes 500,
  // 250, 125, leaving 125 to 100 for the copy kernel. Both sides shrink together, and the tests
  // against 2 keep either from reaching 0. The two scratch bitmaps alternate so that none is read
  // and written at once.
  while ((current->width_ >= w2 || current->height_ >= h2) && current->width_ >= 2 && current->height_ >= 2) {
    scratch[turn].HalveFrom(*current);
    current = &scratch[turn];
    turn ^= 1;
  }
  SetSize(w, h);
  if (!IsEmpty() && !current->IsEmpty()) {
    ZRect all{0, 0, w - 1, h - 1};
    ResampleArea(all, *current, 0, 0, float(current->width_ - 1), float(current->height_ - 1), ZColor(0xFFFFFFFFu),
                 filter);
  }
  SetChanged();
}

// --- rotation and flips ---------------------------------------------------------------------

void ZBitmap::RotateInto(ZRect& d, const ZBitmap& src, float x0, float y0, float x1, float y1, float angle,
                         ZColor opacity) {
  if (compact_ || !pixels_ || src.IsEmpty()) return;
  if (src.compact_) {
    ZBitmap full(src);
    full.Expand();
    RotateInto(d, full, x0, y0, x1, y1, angle, opacity);
    return;
  }
  float s = sinf(angle), c = cosf(angle);
  // Taken before ClipRect alters d: the scale must come from the whole rectangle, or clipping
  // would squeeze the picture.
  const int32_t L0 = d.left, T0 = d.top, spanX = d.right - d.left, spanY = d.bottom - d.top;
  if (ClipRect(d)) return;
  if (spanX == 0 || spanY == 0) return;  // a single column or row has no scale
  float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f;
  float sx = (x1 - x0) / float(spanX), sy = (y1 - y0) / float(spanY);
  const uint32_t op = opacity.A();
  for (int32_t v = d.top; v <= d.bottom; ++v) {
    float py = float(v - T0) * sy + (y0 - cy);
    uint32_t* out = &PixelWord(0, v);
    for (int32_t i = d.left; i <= d.right; ++i) {
      float px = float(i - L0) * sx + (x0 - cx);
      // Maps backwards from target to source, so the turned picture has no holes. With s = 1 and c
      // = 0, a target pixel right of the centre reads from below the source centre. Positions
      // outside the source rectangle leave the target pixel as it was.
      float u = px * c - py * s + cx, w = px * s + py * c + cy;
      if (u < x0 || u > x1 || w < y0 || w > y1) continue;
      ZColor sample;
      src.SampleBilinear(&sample, u, w);
      out[i] = ScaleAlpha(sample.value, op);
    }
  }
}

// A clockwise quarter turn: new pixel (x, y) comes from old (y, h - 1 - x). In the compact form
// pixels_ holds the 256 palette entries, which are copied as they are while only the index bytes
// turn.
void ZBitmap::Rotate90() {
  if (IsEmpty() || !pixels_) return;
  const int32_t w = width_, h = height_;
  ZBitmap turned;
  if (compact_) {
    turned.SetSizeCompact(h, w);
    std::memcpy(static_cast<void*>(turned.pixels_), pixels_, 256 * sizeof(ZColor));
    for (int32_t y = 0; y < w; ++y)
      for (int32_t x = 0; x < h; ++x)
        turned.indices_[size_t(y) * size_t(h) + size_t(x)] = indices_[size_t(h - 1 - x) * size_t(w) + size_t(y)];
  } else {
    turned.SetSize(h, w);
    for (int32_t y = 0; y < w; ++y)
      for (int32_t x = 0; x < h; ++x) turned.PixelWord(x, y) = PixelWord(y, h - 1 - x);
  }
  MoveFrom(turned);
  SetChanged();
}

// Swaps rows from the outside in through a one-row buffer; height_ / 2 leaves the middle row of an
// odd height alone. A compact bitmap moves one index byte per pixel and keeps its palette.
void ZBitmap::FlipVertical() {
  if (IsEmpty() || !pixels_) return;
  size_t rowBytes = compact_ ? size_t(width_) : size_t(width_) * sizeof(ZColor);
  uint8_t* base = compact_ ? indices_ : reinterpret_cast<uint8_t*>(pixels_);
  std::vector<uint8_t> tmp(rowBytes);
  for (int32_t r = 0; r < height_ / 2; ++r) {
    uint8_t* a = base + size_t(r) * rowBytes;
    uint8_t* b = base + size_t(height_ - 1 - r) * rowBytes;
    std::memcpy(tmp.data(), a, rowBytes);
    std::memcpy(a, b, rowBytes);
    std::memcpy(b, tmp.data(), rowBytes);
  }
  SetChanged();
}
