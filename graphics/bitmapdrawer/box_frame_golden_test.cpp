// Box frames painted for real: every shape with every gradient through the bitmap
// drawer, against a reviewed PNG (KV_UPDATE_GOLDEN=1 rewrites it; look at it first).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/core/box_frame.h"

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
  const std::string path = std::string(KV_SOURCE_DIR) + "/tests/golden/graphics/box_frames.png";
  const char* update = std::getenv("KV_UPDATE_GOLDEN");
  if (update && *update && std::string(update) != "0") {
    actual.SavePng(ZString::FromUtf8(path));
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(path)) << "no golden " << path << " (run with KV_UPDATE_GOLDEN=1)";
  ZBitmap golden;
  golden.LoadPngFile(ZString::FromUtf8(path));
  ASSERT_EQ(golden.Width(), actual.Width());
  ASSERT_EQ(golden.Height(), actual.Height());
  int32_t differing = 0;
  for (int32_t y = 0; y < actual.Height(); ++y)
    for (int32_t x = 0; x < actual.Width(); ++x)
      if (golden.ColorAt(x, y).value != actual.ColorAt(x, y).value) {
        if (differing++ == 0)
          ADD_FAILURE() << "first difference at " << x << "," << y << " (shape " << (x - kGap) / (kCellW + kGap)
                        << ", gradient " << (y - kGap) / (kCellH + kGap) << ")";
      }
  if (differing) {
    const std::string out = std::string(KV_BINARY_DIR) + "/box_frames.actual.png";
    actual.SavePng(ZString::FromUtf8(out));
    ADD_FAILURE() << differing << " pixels differ; this run's picture: " << out;
  }
}

}  // namespace
