// Vertical span fills: column x from row y1 to row y2 (either order, both
// included), cut to the bitmap's clip, each pixel by its mode's rule at coverage
// 255. The rectangle outline paints its sides with them.
//
//   FillRectSpansMin(bitmap, 4, 9, 2, ZColor(0xFF808080));   // rows 2..9 of column 4
#pragma once

#include <cstdint>

#include "graphics/core/bitmap.h"
#include "graphics/core/pixel_rules.h"

// True when a pixel was painted.
template <ZDrawingMode M>
bool FillRectSpans(ZBitmap& target, int32_t x, int32_t y1, int32_t y2, const ZColor& colour) {
  const ZRect& c = target.Clip();
  if (x < c.left || x > c.right) return false;
  int32_t first = y1 < y2 ? y1 : y2, last = y1 < y2 ? y2 : y1;
  if (first < c.top) first = c.top;
  if (last > c.bottom) last = c.bottom;
  const uint32_t w = zpixel::Weight(colour.A(), 255);
  for (int32_t y = first; y <= last; ++y) {
    uint32_t& d = target.PixelWord(x, y);
    d = zpixel::ApplyRule<M>(d, colour.value, w);
  }
  return first <= last;
}

void FillRectSpansModulate(ZBitmap& target, int32_t x, int32_t y1, int32_t y2, const ZColor& colour);
void FillRectSpansAverage(ZBitmap& target, int32_t x, int32_t y1, int32_t y2, const ZColor& colour);
void FillRectSpansMin(ZBitmap& target, int32_t x, int32_t y1, int32_t y2, const ZColor& colour);
void FillRectSpansMax(ZBitmap& target, int32_t x, int32_t y1, int32_t y2, const ZColor& colour);
void FillRectSpansDifference(ZBitmap& target, int32_t x, int32_t y1, int32_t y2, const ZColor& colour);
void FillRectSpansDecContrast(ZBitmap& target, int32_t x, int32_t y1, int32_t y2, const ZColor& colour);
void FillRectSpansDarkenByContrast(ZBitmap& target, int32_t x, int32_t y1, int32_t y2, const ZColor& colour);
