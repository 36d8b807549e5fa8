// Points and rectangles of the drawing surface: integer pixels, x to the right and
// y downwards. Rectangles are inclusive on all four sides (width = right - left + 1)
// and empty when right < left or bottom < top; the reset value is (0, 0, -1, -1).
#pragma once

#include <cstdint>

struct ZPoint {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const ZPoint&) const = default;
};

struct ZPointF {
  double x = 0;
  double y = 0;
  bool operator==(const ZPointF&) const = default;
};

struct ZRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = -1;
  int32_t bottom = -1;

  bool IsEmpty() const { return right < left || bottom < top; }
  int32_t Width() const { return right - left + 1; }
  int32_t Height() const { return bottom - top + 1; }
  // Moves all four sides.
  ZRect Moved(int32_t dx, int32_t dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
  // Swaps left with right and top with bottom where they are the wrong way round.
  void OrderCorners() {
    if (left > right) { const int32_t t = left; left = right; right = t; }
    if (top > bottom) { const int32_t t = top; top = bottom; bottom = t; }
  }
  bool operator==(const ZRect&) const = default;
};

struct ZRectF {
  double left = 0;
  double top = 0;
  double right = -1;
  double bottom = -1;
  bool operator==(const ZRectF&) const = default;
};
