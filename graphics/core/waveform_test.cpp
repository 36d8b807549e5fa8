// DrawWaveform and the anti-aliased bitmap line under it.
#include "graphics/core/waveform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "core/exception.h"
#include "graphics/core/bitmap.h"
#include "graphics/core/line_aa.h"
#include "graphics/core/raster_testing.h"

namespace {

// The odd colour's alpha of 0xC0 sends overlapping channels through the weighted blend, while the
// opaque even colour takes the plain average.
constexpr ZColor kEven{0xFF20C040u}, kOdd{0xC0E03010u};

// Every word starts at 0, which is what lets PaintedIn count any nonzero pixel as painted.
ZBitmap Clear(int32_t w, int32_t h) {
  ZBitmap b(w, h);
  b.Fill(ZColor(0u));
  return b;
}

int32_t PaintedIn(const ZBitmap& b, int32_t x) {
  int32_t n = 0;
  for (int32_t y = 0; y < b.Height(); ++y) n += b.PixelWord(x, y) != 0u;
  return n;
}

TEST(DrawLineAA, BlendsAndRaisesAlphaToTheMark) {
  ZBitmap b = Clear(6, 4);
  // The line falls one row over two columns, so column 1 lies halfway between the rows and is
  // shared by both.
  b.DrawLineAA({0, 0}, {2, 1}, ZLinePen{0x30, 0x20, 0x10, 255, 240});
  EXPECT_EQ(b.PixelWord(0, 0), 0xF0102030u);  // full: the colour, alpha at the mark
  const uint32_t main = b.PixelWord(1, 1), side = b.PixelWord(1, 0);
  // The two weights, 127 and 128, add up to 255; the alphas come to 119 and 120.
  EXPECT_EQ(main >> 24, (127u * 241u) >> 8);
  EXPECT_EQ(side >> 24, (128u * 241u) >> 8);
  EXPECT_EQ(b.PixelWord(2, 0), 0u);
  EXPECT_TRUE(b.IsChanged());
  // Alpha already above the mark stays.
  ZBitmap o(3, 1);
  o.Fill(ZColor(0xFFFFFFFFu));
  o.DrawLineAA({0, 0}, {2, 0}, ZLinePen{0, 0, 0, 128, 240});
  EXPECT_EQ(o.PixelWord(1, 0) >> 24, 0xFFu);
}

TEST(DrawWaveform, LinesWhenZoomedInColumnsWhenZoomedOut) {
  // Two samples over 100 pixels: the first lies on the middle, so one line from
  // (0, 25) to the second sample at the top right.
  const float two[] = {0.0f, 1.0f};
  const float* ch[] = {two};
  ZBitmap lines = Clear(100, 50);
  DrawWaveform({1, 2, ch, nullptr}, lines, false, 0, 1, -1.0, 1.0, kEven, kOdd, 0, false);
  EXPECT_NE(lines.PixelWord(0, 25), 0u);
  // Halfway along, the line is at about row 12.5, so either neighbouring row may hold the paint.
  EXPECT_NE(lines.PixelWord(50, 12) | lines.PixelWord(50, 13), 0u);
  // The line is flatter than 45 degrees, so smoothing touches no more than two rows in a column.
  for (int32_t x = 0; x < 100; ++x) EXPECT_LE(PaintedIn(lines, x), 2) << x;
  EXPECT_EQ(PaintedIn(lines, 0), 1);

  // 10,000 samples: 100 filled columns, each reaching 0 and its range.
  std::vector<float> many(10000);
  for (size_t i = 0; i < many.size(); ++i) many[i] = float(std::sin(double(i) * 0.01)) * 0.8f;
  const float* mc[] = {many.data()};
  ZBitmap cols = Clear(100, 50);
  DrawWaveform({1, 10000, mc, nullptr}, cols, false, 0, 9999, -1.0, 1.0, kEven, kOdd, 0, false);
  // This has to be an ASSERT: range() below scans until it meets a painted pixel and would run off
  // the bitmap on an empty column.
  for (int32_t x = 0; x < 100; ++x) ASSERT_GT(PaintedIn(cols, x), 0) << x;
  // The first column reaches 0; a painted transparent pixel takes the colour whole.
  EXPECT_EQ(cols.PixelWord(0, 25), kEven.value);
  // Neighbouring columns overlap: each reaches the range of the one before.
  auto range = [&](int32_t x) {
    int32_t lo = 0, hi = 49;
    while (cols.PixelWord(x, lo) == 0u) ++lo;
    while (cols.PixelWord(x, hi) == 0u) --hi;
    return std::pair<int32_t, int32_t>(lo, hi);
  };
  for (int32_t x = 1; x < 100; ++x) {
    auto [lo, hi] = range(x);
    auto [plo, phi] = range(x - 1);
    EXPECT_TRUE(lo <= phi && hi >= plo) << x;
  }
}

TEST(DrawWaveform, NormaliseTransformAndGuards) {
  std::vector<float> half(400), full(400);
  for (size_t i = 0; i < half.size(); ++i) {
    half[i] = float(std::sin(double(i) * 0.05)) * 0.5f;
    full[i] = half[i] * 2.0f;
  }
  // The sampled sine need not hit its crest exactly. Pinning one sample makes the peak exactly 0.5
  // and the factor exactly 2, so the normalised half and the plain full buffer can be compared
  // pixel for pixel.
  half[100] = 0.5f;
  full[100] = 1.0f;
  const float* h[] = {half.data()};
  const float* f[] = {full.data()};
  float peak = 0.0f;
  ZBitmap a = Clear(40, 30), b = Clear(40, 30);
  DrawWaveform({1, 400, h, &peak}, a, false, 0, 399, -1.0, 1.0, kEven, kOdd, 0, true);
  DrawWaveform({1, 400, f, nullptr}, b, false, 0, 399, -1.0, 1.0, kEven, kOdd, 0, false);
  EXPECT_FLOAT_EQ(peak, 0.5f);
  EXPECT_TRUE(GridText(a) == GridText(b));

  EXPECT_DOUBLE_EQ(WaveformTransform(3, 1.0), 1.0);
  // 0.01 is -40 dB, halfway down the 80 dB range.
  EXPECT_DOUBLE_EQ(WaveformTransform(3, 0.01), 0.5);
  EXPECT_DOUBLE_EQ(WaveformTransform(3, 0.00005), 0.0);
  EXPECT_DOUBLE_EQ(WaveformTransform(1, -0.25), 0.25);
  // Index 9 has no transform, so the sign survives.
  EXPECT_DOUBLE_EQ(WaveformTransform(9, -0.25), -0.25);

  // Nothing for last <= first, top == bottom, no frames; indices held in the buffer.
  ZBitmap c = Clear(40, 30);
  // One bitmap serves all three calls, since each must return before painting anything.
  DrawWaveform({1, 400, h, nullptr}, c, false, 10, 10, -1.0, 1.0, kEven, kOdd, 0, false);
  DrawWaveform({1, 400, h, nullptr}, c, false, 0, 399, 0.5, 0.5, kEven, kOdd, 0, false);
  DrawWaveform({1, 0, h, nullptr}, c, false, 0, 399, -1.0, 1.0, kEven, kOdd, 0, false);
  EXPECT_TRUE(GridText(c) == GridText(Clear(40, 30)));
  // The range is held to 0 to 399. Its 399 steps over 30 rows also exercise vertical columns.
  DrawWaveform({1, 400, h, nullptr}, c, true, -500, 1 << 30, -1.0, 1.0, kEven, kOdd, 3, false);
  EXPECT_FALSE(GridText(c) == GridText(Clear(40, 30)));

  ZBitmap empty;
  EXPECT_THROW(DrawWaveform({1, 400, h, nullptr}, empty, false, 0, 399, -1.0, 1.0, kEven, kOdd, 0, false),
               ZException);
}

TEST(DrawWaveform, StereoGolden) {
  std::vector<float> l(320), r(320);
  for (size_t i = 0; i < l.size(); ++i) {
    // The left channel swings wider than the right, so the second channel's columns land largely
    // on pixels the first has painted, and the golden grid records the blend as well as the
    // shapes.
    l[i] = float(std::sin(double(i) * 0.06)) * 0.9f;
    r[i] = float(std::cos(double(i) * 0.11)) * 0.4f;
  }
  const float* ch[] = {l.data(), r.data()};
  ZBitmap b = Clear(32, 16);
  DrawWaveform({2, 320, ch, nullptr}, b, false, 0, 319, -1.0, 1.0, kEven, kOdd, 0, false);
  ExpectGoldenGrid("waveform_stereo_columns", b);
  ZBitmap v = Clear(12, 24);
  // 15 steps over 24 rows select the line branch, here with the axes swapped. Transform 1 keeps
  // values at or above 0, so the lines stay in the left half.
  DrawWaveform({2, 320, ch, nullptr}, v, true, 0, 15, -1.0, 1.0, kEven, kOdd, 1, false);
  ExpectGoldenGrid("waveform_stereo_vertical_lines", v);
}

}  // namespace
