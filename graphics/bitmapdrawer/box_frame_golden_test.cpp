// Box frames painted for real: every shape with every gradient through the bitmap
// drawer, against a reviewed PNG (KV_UPDATE_GOLDEN=1 rewrites it; look at it first).
#include <gtest/gtest.h>

#include <string>

#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/core/box_frame.h"
#include "graphics/core/raster_testing.h"

namespace {

constexpr int32_t kShapes = 11, kGradients = 8, kCellW = 44, kCellH = 30, kGap = 4;

ZBitmap PaintAllFrames() {
  ZBitmap b(kGap + kShapes * (kCellW + kGap), kGap + kGradients * (kCellH + kGap));
  b.Fill(ZColor(0xFFF4F4F4u));
  ZDrawerToZBitmap drawer(b);
  for (int32_t g = 0; g < kGradients; ++g)
    for (int32_t s = 0; s < kShapes; ++s) {
      ZBoxFrame box;
      const int32_t x = kGap + s * (kCellW + kGap), y = kGap + g * (kCellH + kGap);
      box.rect = {x, y, x + kCellW - 1, y + kCellH - 1};
      box.shape = s;
      box.gradientKind = g;
      box.borderWidth = 3;
      box.cornerSize = 8;
      // A translucent border shows where it overlaps the fill.
      box.borderColour = ZColor(0xC0202040u);
      box.fillColour = ZColor(0xFF3060C0u);
      box.fillColour2 = ZColor(0xFFF0C040u);
      PaintBoxFrame(drawer, box);
    }
  return b;
}

TEST(BoxFrameGolden, ElevenShapesTimesEightGradients) {
  const ZBitmap actual = PaintAllFrames();
  ExpectGoldenPng(actual, "graphics/box_frames", [](int32_t x, int32_t y) {
    return "shape " + std::to_string((x - kGap) / (kCellW + kGap)) + ", gradient " +
           std::to_string((y - kGap) / (kCellH + kGap));
  });
}

}  // namespace
