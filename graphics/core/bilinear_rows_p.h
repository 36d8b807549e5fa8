// Bilinear samples of a bitmap, one run of destination columns at a time, equal to
// ZBitmap::SampleBilinear at every position: the column indices and weights are
// worked out once, and each source row pair is mixed across once and reused by every
// destination row that falls between them. Fixed buffers, no allocation: wider
// destinations go in runs of kMaxColumns.
//
//   for (int64_t first = 0; first < n; first += BilinearRows::kMaxColumns) {
//     BilinearRows rows(src, first, std::min<int64_t>(n - first, BilinearRows::kMaxColumns), x0, step, lastX);
//     for (...) Consume(rows.Row(y));   // valid until the next Row
//   }
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>

#if defined(__SSE__) && defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "graphics/core/bitmap.h"

namespace kv::graphics_internal {

// The blend alone: (b w + a iw) >> 8 per channel, w + iw = 255, or (256, 0) and
// (0, 256) for the exact ends. Each lane sum stays below 65536.
inline uint32_t MixInner(uint32_t a, uint32_t b, uint32_t w, uint32_t iw) {
  uint32_t rb = (((b & 0xFF00FFu) * w + (a & 0xFF00FFu) * iw) >> 8) & 0xFF00FFu;
  uint32_t ag = (((b >> 8) & 0xFF00FFu) * w + ((a >> 8) & 0xFF00FFu) * iw) & 0xFF00FF00u;
  return rb | ag;
}

// Per channel (b w + a (255 - w)) >> 8, exact at 0 and 255.
inline uint32_t Mix(uint32_t a, uint32_t b, uint32_t w) {
  if (w == 0) return a;
  if (w == 255) return b;
  return MixInner(a, b, w, 255 - w);
}

// lrintf without the library call: the same instruction, in the same rounding mode.
inline long RoundToLong(float v) {
#if defined(__SSE__) && defined(__x86_64__)
  return long(_mm_cvtss_si64(_mm_set_ss(v)));
#else
  return lrintf(v);
#endif
}

inline uint8_t WeightOf(float f) {
  return uint8_t(RoundToLong(255.0f * f));
}

// The first position sampled along one axis, and where a column or row lands.
struct AxisSample {
  int32_t index;
  uint8_t weight;
};

inline AxisSample BilinearAxis(float x, int32_t size) {
  int32_t i = int32_t(x);
  if (i > size - 2) i = size - 2;
  if (i < 0) i = 0;
  return {i, WeightOf(x - float(i))};
}

// ZBitmap::SampleBilinear of a bitmap in the full form, at least 2 x 2.
inline uint32_t BilinearWord(const uint32_t* pixels, int32_t width, int32_t height, float x, float y) {
  const AxisSample ax = BilinearAxis(x, width), ay = BilinearAxis(y, height);
  const uint32_t* p = pixels + size_t(ay.index) * size_t(width) + size_t(ax.index);
  const uint32_t upper = Mix(p[0], p[1], ax.weight);
  const uint32_t lower = Mix(p[width], p[width + 1], ax.weight);
  return Mix(upper, lower, ay.weight);
}

#if defined(__x86_64__) || defined(__i386__)
// BilinearRows::MixAcross of the first columns, eight at a time, on a source row
// of width words; only where the processor has AVX2. Returns how many it mixed.
int32_t MixAcrossAvx2(const uint32_t* in, int32_t width, const int32_t* ix, const uint16_t* wq,
                      const uint16_t* wp, int32_t n, uint32_t* dst);
// The constructor's columns, eight at a time, on a source row of width words; only
// where the processor has AVX2 and first + n is 32-bit. Returns how many it did.
int32_t BilinearColumnsAvx2(int32_t first, int32_t n, float start, float step, float last, int32_t width,
                            int32_t* ix, uint16_t* wq, uint16_t* wp);
#endif

class BilinearRows {
 public:
  static constexpr int32_t kMaxColumns = 1024;

  // src is in the full form and at least 2 x 2; 1 <= n <= kMaxColumns. Column i of
  // the run samples at min(float(first + i) * step + start, last).
  BilinearRows(const ZBitmap& src, int64_t first, int32_t n, float start, float step, float last);
  BilinearRows(const BilinearRows&) = delete;
  BilinearRows& operator=(const BilinearRows&) = delete;

  // The n samples at row position y.
  const uint32_t* Row(float y);

  // The two rows mixed across about row position y, and y's weight between them:
  // Row(y) is upper at 0, lower at 255 and Mix(upper[i], lower[i], weight) between.
  // Valid until the next Row or Pair.
  uint32_t Pair(float y, const uint32_t*& upper, const uint32_t*& lower) {
    const AxisSample r = BilinearAxis(y, src_.Height());
    if (r.index != have_) {
      if (r.index == have_ + 1) {
        std::swap(upper_, lower_);
      } else {
        MixAcross(r.index, upper_);
      }
      MixAcross(r.index + 1, lower_);
      have_ = r.index;
    }
    upper = upper_;
    lower = lower_;
    return r.weight;
  }

 private:
  void MixAcross(int32_t row, uint32_t* out) const;

  const ZBitmap& src_;
  int32_t n_;
  int32_t have_ = -2;  // the source row mixed into upper_
  int32_t index_[kMaxColumns];
  uint16_t wq_[kMaxColumns], wp_[kMaxColumns];  // weights of the right and left neighbour
  uint32_t rows_[3][kMaxColumns];  // the row pair (swapped by pointer) and the mix
  uint32_t* upper_ = rows_[0];
  uint32_t* lower_ = rows_[1];
};

}  // namespace kv::graphics_internal
