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

#include <cstdint>

#include "graphics/core/bitmap.h"

namespace kv::graphics_internal {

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
