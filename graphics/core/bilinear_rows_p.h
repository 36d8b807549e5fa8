// Bilinear samples of a bitmap, one destination row at a time, equal to
// ZBitmap::SampleBilinear at every position: the column indices and weights are
// worked out once, and each source row pair is mixed across once and reused by every
// destination row that falls between them.
//
//   BilinearRows rows(src, n, x0, step, lastX);   // column i samples x0 + i * step
//   for (...) Consume(rows.Row(y));               // n words, valid until the next Row
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/core/bitmap.h"

namespace kv::graphics_internal {

class BilinearRows {
 public:
  // src is in the full form and at least 2 x 2. Column i samples at
  // min(float(i) * step + start, last).
  BilinearRows(const ZBitmap& src, int32_t n, float start, float step, float last);

  // The n samples at row position y.
  const uint32_t* Row(float y);

 private:
  void MixAcross(int32_t row, uint32_t* out) const;

  const ZBitmap& src_;
  int32_t n_;
  int32_t have_ = -2;  // the source row mixed into upper_
  std::vector<int32_t> index_;
  std::vector<uint16_t> wq_, wp_;  // weights of the right and left neighbour
  std::vector<uint32_t> upper_, lower_, out_;
};

}  // namespace kv::graphics_internal
