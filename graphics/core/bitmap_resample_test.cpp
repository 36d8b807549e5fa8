#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "graphics/core/bilinear_rows_p.h"
#include "graphics/core/bitmap.h"
#include "graphics/core/raster_testing.h"

namespace {

uint32_t Sample(const ZBitmap& b, float x, float y) {
  ZColor c;
  return b.SampleBilinear(&c, x, y)->value;
}

ZBitmap Pattern(int32_t w, int32_t h) {
  ZBitmap b(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      b.PixelWord(x, y) = ZColor::FromBytes(uint8_t(x * 37 + y * 11), uint8_t(x * 5 + y * 71), uint8_t(x * y * 13),
                                            uint8_t(255 - ((x + y) % 3) * 60))
                              .value;
  return b;
}

TEST(ZBitmapSamplers, BilinearWeights) {
  ZBitmap b(2, 1);
  b.PixelWord(0, 0) = 0xFF000000u;
  b.PixelWord(1, 0) = 0xFFFFFFFFu;
  EXPECT_EQ(Sample(b, 0.5f, 0), 0xFE7F7F7Fu);  // lrint(127.5) = 128, and >> 8
  EXPECT_EQ(Sample(b, 0, 0), 0xFF000000u);
  EXPECT_EQ(Sample(b, 1, 0), 0xFFFFFFFFu);  // the index is held at width - 2: weight 255
  ZBitmap white(2, 2);
  EXPECT_EQ(Sample(white, 0.5f, 0.0f), 0xFEFEFEFEu);
  EXPECT_EQ(Sample(white, 0.0f, 0.5f), 0xFEFEFEFEu);

  ZBitmap column(1, 2);  // one pixel wide: vertical only
  column.PixelWord(0, 0) = 0xFF000000u;
  column.PixelWord(0, 1) = 0xFF0000FFu;
  EXPECT_EQ(Sample(column, 0.0f, 0.25f), 0xFE00003Fu);  // weight 64, alpha 255 -> 254
  ZBitmap p = Pattern(5, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(Sample(p, float(x), float(y)), p.PixelWord(x, y));

  ZBitmap c;  // a compact bitmap is sampled through its palette
  c.SetSizeCompact(2, 1);
  c.Palette()[0] = ZColor(0xFF000000u);
  c.Palette()[1] = ZColor(0xFFFFFFFFu);
  c.Indices()[0] = 0;
  c.Indices()[1] = 1;
  EXPECT_EQ(Sample(c, 0.5f, 0), 0xFE7F7F7Fu);
}

TEST(ZBitmapSamplers, BicubicConstantAndOvershoot) {
  ZBitmap flat(4, 4);
  flat.Fill(ZColor(0x80406020u));
  ZColor c;
  EXPECT_EQ(flat.SampleBicubic(&c, 1.3f, 2.7f)->value, 0x80406020u);
  ZBitmap step(4, 1);
  step.PixelWord(0, 0) = step.PixelWord(1, 0) = 0xFF000000u;
  step.PixelWord(2, 0) = step.PixelWord(3, 0) = 0xFFFFFFFFu;
  // Between 1 and 2 the curve is monotone; just outside the step it rings and is cut.
  uint32_t mid = step.SampleBicubic(&c, 1.5f, 0)->value;
  EXPECT_EQ(mid & 0xFF, 127u);
  EXPECT_EQ(step.SampleBicubic(&c, 0.5f, 0)->value & 0xFF, 0u);  // undershoot clamped to 0
  EXPECT_EQ(step.SampleBicubic(&c, 2.5f, 0)->value & 0xFF, 255u);
}

TEST(ZBitmapResampleArea, FiltersClipsAndOpacity) {
  ZBitmap src = Pattern(4, 4);
  ZBitmap dst(8, 8);
  dst.Fill(ZColor(0x11111111u));
  ZRect r{0, 0, 7, 7};
  dst.ResampleArea(r, src, 0, 0, 3, 3, ZColor(0xFFFFFFFFu), 3);  // unknown filter: nothing
  EXPECT_EQ(dst.PixelWord(4, 4), 0x11111111u);

  ZBitmap strip(1, 3);  // 1 x N: nearest whatever the filter
  strip.PixelWord(0, 0) = 1;
  strip.PixelWord(0, 1) = 2;
  strip.PixelWord(0, 2) = 3;
  r = {0, 0, 0, 4};
  dst.ResampleArea(r, strip, 0, 0, 0, 2, ZColor(0xFFFFFFFFu), 2);
  EXPECT_EQ(dst.PixelWord(0, 0), 1u);
  EXPECT_EQ(dst.PixelWord(0, 1), 1u);  // v = 0.5 rounds to even: row 0
  EXPECT_EQ(dst.PixelWord(0, 2), 2u);
  EXPECT_EQ(dst.PixelWord(0, 3), 3u);  // v = 1.5: row 2

  // A destination that starts left of the clip is written back clipped, the source
  // start moved by the clipped columns times the scale.
  dst.SetClipRect({2, 0, 7, 7});
  r = {0, 0, 6, 6};
  dst.ResampleArea(r, src, 0, 0, 3, 3, ZColor(0x80FFFFFFu), 1);
  EXPECT_EQ(r, (ZRect{2, 0, 6, 6}));
  ZColor expected;
  src.SampleBilinear(&expected, 1.0f, 0.5f);  // column 2 maps to 2 * 0.5
  uint32_t a = (((expected.value >> 24) + 1) * 0x80) >> 8;
  EXPECT_EQ(dst.PixelWord(2, 1), (expected.value & 0xFFFFFFu) | a << 24);
  EXPECT_EQ(dst.PixelWord(1, 1), 0x11111111u);
}

TEST(ZBitmapResampleArea, BilinearFastPathMatchesTheSampler) {
  ZBitmap src = Pattern(7, 5);
  for (auto [w, h] : {std::pair{13, 9}, std::pair{6, 4}, std::pair{30, 3}, std::pair{5, 17}, std::pair{2100, 3}}) {
    ZBitmap dst(w, h);
    ZRect r{0, 0, w - 1, h - 1};
    dst.ResampleArea(r, src, 0.25f, 0.5f, 6.0f, 3.75f, ZColor(0xFFFFFFFFu), 1);
    float sx = (6.0f - 0.25f) / float(w - 1), sy = (3.75f - 0.5f) / float(h - 1);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(dst.PixelWord(x, y), Sample(src, float(x) * sx + 0.25f, float(y) * sy + 0.5f)) << x << "," << y;
  }
}

// The row sampler the stretched blits share: any start, step and held end, rows
// visited in any order (repeated, next, jumping back) give the sampler's values.
TEST(BilinearRows, EveryRowEqualsTheSampler) {
  struct Case {
    int32_t w, n;
    float start, step, last;
  };
  // Magnified, minified and mirrored runs; positions past the source (last
  // unbounded: the weight's byte wraps) and far past it.
  for (const Case& c :
       {Case{9, 23, -1.0f, 8.0f / 22.0f, 8.0f}, Case{9, 5, 3.3f, 1.7f, 8.0f}, Case{9, 40, -0.0f, 0.21f, 5.5f},
        Case{9, 3, 7.9f, 0.0f, 8.0f}, Case{9, 17, 9.0f, -0.45f, 8.0f},
        Case{20, 300, 0.0f, 5.0f / 61.0f, 19.0f}, Case{20, 61, 2.0f, 0.3f, 19.0f},
        Case{20, 64, 19.0f, -0.29f, 19.0f}, Case{20, 33, 0.5f, 0.6f, 19.0f},
        Case{20, 45, -3.0f, 0.7f, INFINITY}, Case{20, 19, 1e9f, 3e8f, INFINITY},
        Case{8, 70, 0.0f, 0.1f, 7.0f}, Case{7, 70, 0.0f, 0.09f, 6.0f}}) {
    for (bool baseline : {false, true}) {
      const ZBaselineOnly paths(baseline);
      ZBitmap src = Pattern(c.w, 6);
      kv::graphics_internal::BilinearRows rows(src, 3, c.n, c.start, c.step, c.last);
      for (float y : {0.0f, 0.4f, 0.4f, 1.2f, 2.0f, 4.99f, 5.0f, 0.7f, 3.5f, 4.5f}) {
        const uint32_t* row = rows.Row(y);
        for (int32_t i = 0; i < c.n; ++i) {
          float x = std::min(float(3 + i) * c.step + c.start, c.last);
          ASSERT_EQ(row[i], Sample(src, x, y))
              << "w " << c.w << " n " << c.n << " i " << i << " y " << y << (baseline ? " baseline" : "");
        }
      }
    }
  }
}

TEST(ZBitmapResize, HalvingAgainstTheCopyKernel) {
  ZBitmap src = Pattern(100, 80);
  ZBitmap halved, viaResample, kernel;
  halved.HalveFrom(src);
  viaResample.ResampleFrom(src, 50, 40, 2);  // exactly half: halving, whatever the filter
  EXPECT_EQ(GridText(viaResample), GridText(halved));

  kernel.ResampleFrom(src, 51, 40, 1);  // not half: the copy kernel
  ZBitmap direct(51, 40);
  ZRect r{0, 0, 50, 39};
  direct.ResampleArea(r, src, 0, 0, 99, 79, ZColor(0xFFFFFFFFu), 1);
  EXPECT_EQ(GridText(kernel), GridText(direct));

  // Enlarging with filter 0 filters bilinearly; reducing with filter 0 keeps the nearest.
  ZBitmap small = Pattern(3, 3), up, down;
  up.ResampleFrom(small, 5, 5, 0);
  EXPECT_EQ(up.PixelWord(1, 0), Sample(small, 0.5f, 0));
  ZBitmap nine = Pattern(9, 9);
  down.ResampleFrom(nine, 3, 3, 0);
  EXPECT_EQ(down.PixelWord(1, 1), nine.PixelWord(4, 4));

  ZBitmap same;
  same.ResampleFrom(small, 3, 3, 1);
  EXPECT_EQ(GridText(same), GridText(small));
}

TEST(ZBitmapResize, ResizeToHalvesThenResamples) {
  ZBitmap b = Pattern(1000, 1000);
  // The chain 1000 -> 500 -> 250 -> 125, then the copy kernel 125 -> 100.
  ZBitmap h1, h2, h3, expected(100, 100);
  h1.HalveFrom(b);
  h2.HalveFrom(h1);
  h3.HalveFrom(h2);
  ASSERT_EQ(h3.Width(), 125);
  ZRect r{0, 0, 99, 99};
  expected.ResampleArea(r, h3, 0, 0, 124, 124, ZColor(0xFFFFFFFFu), 1);
  b.ClearChanged();
  b.ResizeTo(100, 100, 1);
  EXPECT_TRUE(b.IsChanged());
  ASSERT_EQ(b.Width(), 100);
  EXPECT_EQ(GridText(b), GridText(expected));

  ZBitmap m = Pattern(10, 10), direct;
  direct.ResampleFrom(m, 6, 6, 1);
  m.ResizeTo(6, 6, 1);  // at least half: a plain resize
  EXPECT_EQ(GridText(m), GridText(direct));
  m.ClearChanged();
  m.ResizeTo(6, 6, 1);
  EXPECT_FALSE(m.IsChanged());
}

TEST(ZBitmapTransforms, Rotate90AndFlip) {
  ZBitmap b(3, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) b.PixelWord(x, y) = uint32_t(10 * y + x);
  b.Rotate90();
  ASSERT_EQ(b.Width(), 2);
  ASSERT_EQ(b.Height(), 3);
  // The top row is the source's left column read from bottom to top.
  EXPECT_EQ(b.PixelWord(0, 0), 10u);
  EXPECT_EQ(b.PixelWord(1, 0), 0u);
  EXPECT_EQ(b.PixelWord(0, 2), 12u);
  EXPECT_EQ(b.Clip(), (ZRect{0, 0, 1, 2}));
  b.FlipVertical();
  EXPECT_EQ(b.PixelWord(0, 0), 12u);
  EXPECT_EQ(b.PixelWord(0, 1), 11u);  // the middle row of three stays

  ZBitmap c;
  c.SetSizeCompact(3, 1);
  c.Indices()[0] = 1;
  c.Indices()[1] = 2;
  c.Indices()[2] = 3;
  c.Palette()[3] = ZColor(0xFF030303u);
  c.Rotate90();
  ASSERT_TRUE(c.IsCompact());
  EXPECT_EQ(c.Width(), 1);
  EXPECT_EQ(c.Indices()[2], 3);
  EXPECT_EQ(c.ColorAt(0, 2).value, 0xFF030303u);
}

TEST(ZBitmapTransforms, RotateInto) {
  ZBitmap src = Pattern(6, 6);
  ZBitmap dst(6, 6);
  dst.Fill(ZColor(0));
  ZRect r{0, 0, 5, 5};
  dst.RotateInto(r, src, 0, 0, 5, 5, 0.0f, ZColor(0xFFFFFFFFu));
  EXPECT_EQ(GridText(dst), GridText(src));  // angle 0: an exact copy

  ZBitmap turned(9, 9);
  turned.Fill(ZColor(0));
  ZRect t{1, 1, 7, 7};
  turned.RotateInto(t, Pattern(7, 7), 0, 0, 6, 6, std::numbers::pi_v<float> / 4, ZColor(0xC0FFFFFFu));
  ExpectGoldenGrid("rotate_into_45", turned);

  ZRect line{0, 2, 5, 2};  // a single row has no scale: nothing
  dst.Fill(ZColor(0));
  dst.RotateInto(line, src, 0, 0, 5, 5, 0.3f, ZColor(0xFFFFFFFFu));
  EXPECT_EQ(dst.PixelWord(3, 2), 0u);
}

TEST(ZBitmapResize, GoldenUpscales) {
  ZBitmap src = Pattern(4, 3);
  ZBitmap bi, cubic;
  bi.ResampleFrom(src, 7, 5, 1);
  cubic.ResampleFrom(src, 7, 5, 2);
  ExpectGoldenGrid("resample_bilinear_4x3_to_7x5", bi);
  ExpectGoldenGrid("resample_bicubic_4x3_to_7x5", cubic);
}

}  // namespace
