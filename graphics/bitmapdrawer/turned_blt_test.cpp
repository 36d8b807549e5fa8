// The turned and sector blits: the worked cases, clipping and the source limits.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/core/pixel_rules.h"
#include "graphics/core/raster_testing.h"

namespace {

// Differs from the Numbered pixels in its alpha of 0x11, so an opaque copy of one of those cannot
// look untouched.
constexpr uint32_t kUntouched = 0x11223344u;
constexpr double kPi = 3.141592653589793;

// Opaque pixels that tell their own column and row.
ZBitmap Numbered(int32_t w, int32_t h) {
  // Column in bits 8 to 15 and row in bits 0 to 7, so each side has to stay at 256 or less to keep
  // the two apart.
  ZBitmap b(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b.PixelWord(x, y) = 0xFF000000u | uint32_t(x) << 8 | uint32_t(y);
  return b;
}

// Gives a target in which a pixel that was not drawn can be told from a drawn one.
ZBitmap Plain(int32_t w, int32_t h) {
  ZBitmap b(w, h);
  b.Fill(ZColor(kUntouched));
  return b;
}

// '#' for a painted pixel, '.' for an untouched one.
std::string Painted(const ZBitmap& b) {
  // Goes by value alone: a pixel painted with exactly kUntouched would show as '.'. Rows run from
  // the top, each closed by a newline, to match the pictures in the cases.
  std::string s;
  for (int32_t y = 0; y < b.Height(); ++y) {
    for (int32_t x = 0; x < b.Width(); ++x) s += b.PixelWord(x, y) == kUntouched ? '.' : '#';
    s += '\n';
  }
  return s;
}

TEST(RotatedBlt, QuarterTurnLeavesTwoCornersAndHoldsThePart) {
  ZBitmap src = Numbered(3, 3), t = Plain(3, 3);
  ZDrawerToZBitmap d(t);
  d.RotatedBlt({0, 0, 2, 2}, &src, {0, 0, 2, 2}, float(kPi / 2), 255, zmode::kCopy);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 3; ++x) {
      // The cosine of float(kPi / 2) is about -4e-8, not 0. On the bottom row that puts corner (0,
      // 2) at py just under 0 and corner (2, 2) at px just under 0, so both fall outside the
      // source. The middle pixel lands at px = 0 and is painted.
      const bool corner = y == 2 && (x == 0 || x == 2);
      EXPECT_EQ(t.PixelWord(x, y), corner ? kUntouched : src.PixelWord(2 - y, x)) << x << "," << y;
    }
  // Angle 0 over the same size copies the block; a part beyond the source is held
  // to it, so the copy is the same.
  ZBitmap a = Plain(3, 3), b = Plain(3, 3);
  ZDrawerToZBitmap da(a), db(b);
  da.RotatedBlt({0, 0, 2, 2}, &src, {0, 0, 2, 2}, 0.0f, 255, zmode::kCopy);
  db.RotatedBlt({0, 0, 2, 2}, &src, {-5, -1, 9, 40}, 0.0f, 255, zmode::kCopy);
  EXPECT_EQ(GridText(a), GridText(src));
  EXPECT_EQ(GridText(b), GridText(src));
  // One pixel wide, a mirrored part, a NaN angle or mode 0: nothing.
  ZBitmap n = Plain(3, 3);
  ZDrawerToZBitmap dn(n);
  // The destination runs from column 1 to column 1, so the horizontal step divides by zero and no
  // position counts as inside.
  dn.RotatedBlt({1, 0, 1, 2}, &src, {0, 0, 2, 2}, 0.0f, 255, zmode::kCopy);
  // With the left edge at 2 and the right at 0, no position can be both at least 2 and at most 0.
  dn.RotatedBlt({0, 0, 2, 2}, &src, {2, 0, 0, 2}, 0.0f, 255, zmode::kCopy);
  dn.RotatedBlt({0, 0, 2, 2}, &src, {0, 0, 2, 2}, std::nanf(""), 255, zmode::kCopy);
  dn.RotatedBlt({0, 0, 2, 2}, &src, {0, 0, 2, 2}, 0.0f, 255, 0);
  EXPECT_EQ(Painted(n), "...\n...\n...\n");
}

TEST(RotatedBlt, ClippedEqualsUnclippedInsideTheClip) {
  ZBitmap src = Numbered(16, 16);
  // Opacity 200 and an odd angle give partial weights and mixed samples, so a position shifted by
  // the clip would show in the words and not only in the outline.
  for (int32_t mode : {1, 12, 15}) {
    ZBitmap whole = Plain(24, 24), cut = Plain(24, 24);
    ZDrawerToZBitmap dw(whole), dc(cut);
    dc.SetClipRect({5, 3, 14, 20});
    dw.RotatedBlt({1, 2, 22, 21}, &src, {0, 0, 15, 15}, 0.7f, 200, mode);
    dc.RotatedBlt({1, 2, 22, 21}, &src, {0, 0, 15, 15}, 0.7f, 200, mode);
    for (int32_t y = 0; y < 24; ++y)
      for (int32_t x = 0; x < 24; ++x) {
        const bool in = x >= 5 && x <= 14 && y >= 3 && y <= 20;
        // Two checks in one: inside the clip the result equals the unclipped drawing, and outside
        // it nothing was written.
        EXPECT_EQ(cut.PixelWord(x, y), in ? whole.PixelWord(x, y) : kUntouched) << mode << " " << x << "," << y;
      }
  }
}

// One sector and the picture Painted should return for it; the test sizes the target to fit dest,
// which therefore starts at 0, 0.
struct SectorCase {
  ZRect dest;
  double a1, a2;
  const char* painted;
};

TEST(StretchBltArc, SectorsRoundTheCentre) {
  const double threeHalf = 4.71238898038469, twoPi = 6.283185307179586;
  // Angles run clockwise from straight down, so 0 to pi/2 is the lower left quarter. In the first
  // picture the column below the centre is missing because its angle is 2pi, not 0, while the
  // pixels straight left, at exactly pi/2, belong to both the first and the third picture. In the
  // 6 by 6 case the centre is 2.5, so no pixel lies on an axis and the halves are equal.
  const SectorCase cases[] = {
      {{0, 0, 4, 4}, 0, kPi / 2, ".....\n.....\n##...\n##...\n##...\n"},
      {{0, 0, 4, 4}, kPi / 2, 0, ".....\n.....\n##...\n##...\n##...\n"},
      {{0, 0, 4, 4}, kPi / 2, kPi, "###..\n###..\n##...\n.....\n.....\n"},
      {{0, 0, 4, 4}, threeHalf, threeHalf, ".....\n.....\n..###\n.....\n.....\n"},
      {{0, 0, 4, 4}, twoPi, twoPi, ".....\n.....\n.....\n..#..\n..#..\n"},
      {{0, 0, 4, 4}, -1, 10, "#####\n#####\n#####\n#####\n#####\n"},
      {{0, 0, 5, 5}, 0, kPi, "###...\n###...\n###...\n###...\n###...\n###...\n"},
  };
  ZBitmap src = Numbered(6, 6);
  for (const SectorCase& c : cases) {
    ZBitmap t = Plain(c.dest.right + 1, c.dest.bottom + 1);
    ZDrawerToZBitmap d(t);
    d.StretchBltArc(c.dest, &src, {0, 0, c.dest.right, c.dest.bottom}, c.a1, c.a2, 255, zmode::kCopy);
    EXPECT_EQ(Painted(t), c.painted) << c.a1 << " " << c.a2;
  }
  // [-1, 1] is [0, 1].
  ZBitmap a = Plain(9, 9), b = Plain(9, 9);
  // Pixel angles lie in (0, 2pi], so the stretch from -1 to 0 adds nothing; it is not wrapped
  // round to the end of the circle.
  ZDrawerToZBitmap da(a), db(b);
  da.StretchBltArc({0, 0, 8, 8}, &src, {0, 0, 5, 5}, -1, 1, 255, zmode::kCopy);
  db.StretchBltArc({0, 0, 8, 8}, &src, {0, 0, 5, 5}, 0, 1, 255, zmode::kCopy);
  EXPECT_EQ(GridText(a), GridText(b));
}

TEST(StretchBltArc, TruncatingStretchAndSourceEdges) {
  // Draws one row and returns the source column seen by each target pixel, or -1 where nothing was
  // painted.
  auto columns = [](int32_t srcW, ZRect part, int32_t destW) {
    ZBitmap src = Numbered(srcW, 1), t = Plain(destW, 1);
    ZDrawerToZBitmap d(t);
    // The range 0 to 7 covers the full circle, so only the stretch and the source limits decide
    // what is painted.
    d.StretchBltArc({0, 0, destW - 1, 0}, &src, part, 0, 7, 255, zmode::kCopy);
    std::vector<int32_t> out;
    for (int32_t x = 0; x < destW; ++x)
      out.push_back(t.PixelWord(x, 0) == kUntouched ? -1 : int32_t((t.PixelWord(x, 0) >> 8) & 255));
    return out;
  };
  // The step is 9 / 19 = 0.474: pixel 2 is at 0.95 and still shows column 0, pixel 3 is at 1.42
  // and shows column 1. Rounding to nearest would already show column 1 at pixel 2.
  EXPECT_EQ(columns(10, {0, 0, 9, 0}, 20),
            (std::vector<int32_t>{0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9}));
  // When shrinking, the step is 19 / 9 = 2.11: pixel 8 is at 16.9 and shows column 16, while pixel
  // 9 reaches 19.
  EXPECT_EQ(columns(20, {0, 0, 19, 0}, 10), (std::vector<int32_t>{0, 2, 4, 6, 8, 10, 12, 14, 16, 19}));
  // The step is again 2.11, but the source ends at column 9. Pixel 4 is at 8.4 and is the last one
  // drawn; pixel 5 would be at 10.6.
  EXPECT_EQ(columns(10, {0, 0, 19, 0}, 10), (std::vector<int32_t>{0, 2, 4, 6, 8, -1, -1, -1, -1, -1}));
  // A part starting beyond the source reads nothing.
  EXPECT_EQ(columns(10, {12, 0, 19, 0}, 4), (std::vector<int32_t>{-1, -1, -1, -1}));
  // Clipping cuts the picture but never moves the sector.
  ZBitmap src = Numbered(12, 12), whole = Plain(12, 12), cut = Plain(12, 12);
  ZDrawerToZBitmap dw(whole), dc(cut);
  dc.SetClipRect({3, 4, 9, 11});
  // The sector's centre is 5.5, 5.5 from the full rectangle. Taken from the clipped one it would
  // be 6, 7.5, and the two drawings would disagree inside the clip.
  dw.StretchBltArc({0, 0, 11, 11}, &src, {0, 0, 11, 11}, 1.0, 4.0, 180, zmode::kAdd);
  dc.StretchBltArc({0, 0, 11, 11}, &src, {0, 0, 11, 11}, 1.0, 4.0, 180, zmode::kAdd);
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 12; ++x) {
      // The clip's bottom, 11, is the last row of the target, so no lower limit is needed here.
      const bool in = x >= 3 && x <= 9 && y >= 4;
      EXPECT_EQ(cut.PixelWord(x, y), in ? whole.PixelWord(x, y) : kUntouched) << x << "," << y;
    }
}

// Pixels of every alpha, 0 and 255 among them, in a fixed pseudo-random order.
ZBitmap Speckled(int32_t w, int32_t h, uint32_t seed) {
  ZBitmap b(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      uint32_t v = seed;
      // Bits 16 and 17 choose the alpha: both clear forces 255, only bit 16 set forces 0, and
      // otherwise the generated alpha stays. This makes the two extremes common instead of one
      // word in 256 each.
      if ((v & 0x30000u) == 0) v |= 0xFF000000u;
      if ((v & 0x30000u) == 0x10000u) v &= 0x00FFFFFFu;
      b.PixelWord(x, y) = v;
    }
  return b;
}

// The first pixel where two bitmaps of one size differ, or "" when none does.
std::string FirstDifference(const ZBitmap& got, const ZBitmap& want) {
  // Returning text lets one assertion per drawing name the pixel and both words on failure. The
  // loops use got's size, so want must be at least as large.
  for (int32_t y = 0; y < got.Height(); ++y)
    for (int32_t x = 0; x < got.Width(); ++x)
      if (got.PixelWord(x, y) != want.PixelWord(x, y))
        return std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(got.PixelWord(x, y)) +
               " for " + std::to_string(want.PixelWord(x, y));
  return "";
}

// The turned blit pixel by pixel, as it was written first: each sample blended on
// its own.
void TurnedOneByOne(ZBitmap& t, ZRect dest, const ZBitmap& source, float sx0, float sy0, float sx1, float sy1,
                    float angle, uint8_t opacity, ZDrawingMode mode) {
  // The float expressions repeat those of RotatedSpan in the same order and grouping. Regrouping a
  // sum here could change the last bit of a position and fail the exact comparison.
  const float sn = std::sin(angle), cs = std::cos(angle);
  const int64_t left0 = dest.left, top0 = dest.top;
  const float w = float(int64_t(dest.right) - dest.left), h = float(int64_t(dest.bottom) - dest.top);
  if (t.ClipRect(dest)) return;
  const float cx = (sx0 + sx1) * 0.5f, cy = (sy0 + sy1) * 0.5f;
  const float kx = (sx1 - sx0) / w, ky = (sy1 - sy0) / h;
  const float ux0 = sx0 - cx, vy0 = sy0 - cy;
  for (int32_t y = dest.top; y <= dest.bottom; ++y) {
    const float v = float(y - top0) * ky + vy0;
    const float rx = v * -sn, ry = v * cs;
    for (int32_t x = dest.left; x <= dest.right; ++x) {
      const float u = float(x - left0) * kx + ux0;
      const float ucs = u * cs, usn = u * sn;
      const float px = (ucs + cx) + rx, py = (usn + cy) + ry;
      if (!(px >= sx0 && px <= sx1 && py >= sy0 && py <= sy1)) continue;
      ZColor s;
      source.SampleBilinear(&s, px, py);
      uint32_t& d = t.PixelWord(x, y);
      // The drawing code picks its mode once per call through a table; here the mode is passed for
      // each pixel, which keeps this loop independent of the row kernels.
      d = zpixel::ApplyModeRule(mode, d, s.value, zpixel::Weight(s.A(), opacity));
    }
  }
}

TEST(RotatedBlt, RowsEqualThePixelByPixelTurn) {
  struct Case {
    // Source size, then destination and part. The 1 by 1 source is below the two-pixel minimum of
    // the direct sampler, and 2 by 2 just meets it. Negative corners make the clip move the start,
    // and the last case leaves 260 columns of the target, more than one run of 256.
    int32_t sw, sh;
    ZRect dest, part;
  };
  const Case cases[] = {
      {2, 2, {3, 3, 20, 20}, {0, 0, 1, 1}},
      {1, 1, {0, 0, 9, 9}, {0, 0, 0, 0}},
      {16, 16, {1, 2, 22, 21}, {0, 0, 15, 15}},
      {17, 9, {-7, 5, 30, 19}, {2, 1, 15, 8}},
      {40, 40, {4, 4, 43, 43}, {0, 0, 39, 39}},
      {48, 480, {-3, -2, 47, 47}, {0, 48, 47, 95}},
      {300, 300, {-20, -20, 279, 279}, {0, 0, 299, 299}},
  };
  // Angle 0 and a near-zero one keep long stretches inside the source, while the others cut rows
  // at slanted edges.
  const float angles[] = {0.0f, 0.001f, 0.7f, float(kPi / 2), -2.3f, 3.14159f, 5.9f};
  const ZBitmap under = Speckled(260, 260, 7);
  for (bool baseline : {false, true})
    for (const Case& c : cases) {
      const ZBaselineOnly paths(baseline);
      const ZBitmap src = Speckled(c.sw, c.sh, uint32_t(c.sw * 31 + c.sh));
      for (float angle : angles)
        for (int32_t mode : {1, 12, 15})
          for (uint8_t opacity : {uint8_t(255), uint8_t(200), uint8_t(1)}) {
            // Both drawings start from the same speckled words, since the result of a blend
            // depends on what lies beneath.
            ZBitmap got = under, want = under;
            ZDrawerToZBitmap d(got);
            d.RotatedBlt(c.dest, const_cast<ZBitmap*>(&src), c.part, angle, opacity, mode);
            // Repeats the holding that RotatedBlt does before it calls the span; TurnedOneByOne
            // takes the held edges.
            const auto hold = [](int32_t v, int32_t hi) { return float(v < 0 ? 0 : (v > hi ? hi : v)); };
            TurnedOneByOne(want, c.dest, src, hold(c.part.left, c.sw - 1), hold(c.part.top, c.sh - 1),
                           hold(c.part.right, c.sw - 1), hold(c.part.bottom, c.sh - 1), angle, opacity, mode);
            ASSERT_EQ(FirstDifference(got, want), "") << c.sw << "x" << c.sh << " " << angle << " " << mode
                                                      << " " << int(opacity) << (baseline ? " baseline" : "");
          }
    }
}

// The sector blit's angle, as the first version computed it for every pixel.
double SectorAngleExact(double dx, double dy) {
  // Kept apart from the drawing code's own function, so that the expected pixels do not depend on
  // the estimate or on its margins.
  constexpr double kThreeHalfPi = 4.71238898038469, kTwoPi = 6.283185307179586;
  if (std::fabs(dx) < 1e-10 && std::fabs(dy) < 1e-10) return kThreeHalfPi;
  const double a = std::atan2(dy, dx) + kThreeHalfPi;
  return a > kTwoPi ? a - kTwoPi : a;
}

TEST(StretchBltArc, RowsEqualTheAngleOfEveryPixel) {
  // Unclipped: the destination lies inside the target and the part inside the source.
  const ZRect dests[] = {{0, 0, 4, 4}, {1, 2, 40, 41}, {3, 0, 203, 150}, {0, 0, 254, 254}};
  // Edges on the axes, on the wrap, past both ends, and through pixel centres.
  std::vector<std::pair<double, double>> arcs = {{0, kPi / 2},
                                                 {kPi / 2, kPi},
                                                 {1.0, 4.0},
                                                 {0.3, 6.0},
                                                 {4.71238898038469, 6.283185307179586},
                                                 {-1, 10},
                                                 {2.5, 2.5001},
                                                 {6.2, 6.283185307179586},
                                                 {0.0, 0.0001}};
  // Puts sector edges exactly on pixel angles, where an estimate is least able to decide. The
  // centre of 0..254 is 127, so whole offsets such as (1, -19) are real pixels.
  for (int32_t k = 1; k < 40; k += 3) {
    // The exact angle of a pixel at (k, k - 20) from the centre of the 255 x 255 case.
    const double a = SectorAngleExact(double(k), double(k - 20));
    // Once as the lower edge and once as the upper one, because both ends are inclusive and the
    // pixel itself has to be painted each time.
    arcs.push_back({a, a + 0.5});
    arcs.push_back({a - 0.5, a});
  }
  const ZBitmap src = Speckled(64, 48, 5), under = Speckled(260, 260, 9);
  for (bool baseline : {false, true})
    for (const ZRect& dest : dests)
      for (const auto& [a1, a2] : arcs)
        for (int32_t mode : {1, 12, 15}) {
          const uint8_t opacity = mode == 15 ? 180 : 255;
          ZBitmap got = under, want = under;
          ZDrawerToZBitmap d(got);
          const ZRect part{2, 3, 60, 40};
          const ZBaselineOnly paths(baseline);
          d.StretchBltArc(dest, const_cast<ZBitmap*>(&src), part, a1, a2, opacity, mode);
          const double cx = (double(dest.left) + dest.right) * 0.5,
                       cy = (double(dest.top) + dest.bottom) * 0.5;
          // Each destination has more than one column and row, so no guard against a zero distance
          // is needed.
          const float sx = float(part.right - part.left) / float(dest.right - dest.left);
          const float sy = float(part.bottom - part.top) / float(dest.bottom - dest.top);
          const double lo = std::min(a1, a2), hi = std::max(a1, a2);
          for (int32_t y = dest.top; y <= dest.bottom; ++y)
            for (int32_t x = dest.left; x <= dest.right; ++x) {
              const double a = SectorAngleExact(double(x) - cx, double(y) - cy);
              if (!(a >= lo && a <= hi)) continue;
              // The conversion truncates, as the blit does. The part ends at 60, 40 within a 64 by
              // 48 source, so these reads need no clamping.
              const int32_t u = int32_t(float(x - dest.left) * sx + float(part.left));
              const int32_t v = int32_t(float(y - dest.top) * sy + float(part.top));
              const uint32_t s = src.PixelWord(u, v);
              uint32_t& p = want.PixelWord(x, y);
              p = zpixel::ApplyModeRule(mode, p, s, zpixel::Weight(s >> 24, opacity));
            }
          ASSERT_EQ(FirstDifference(got, want), "")
              << dest.right << " " << a1 << " " << a2 << " " << mode << (baseline ? " baseline" : "");
        }
}

}  // namespace
