// Rectangles, gradients, triangles and polygons. Paint counts use Add on black:
// each paint adds 15 to the blue channel, so blue / 15 is how often a pixel was
// painted.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/bitmapdrawer/raster_spans.h"
#include "graphics/bitmapdrawer/shape_walk_p.h"
#include "graphics/core/raster_testing.h"

using namespace kv::graphics_internal;

namespace {

// The alpha of 255 gives each paint its full weight. Since 255 / 15 = 17, the channel has room for
// 17 paints before it is full.
constexpr ZColor kAddOne{0xFF0F0F0Fu};
constexpr uint32_t kBlack = 0xFF000000u;

// The division rounds down, so a paint that adds only 14 reads as 0 here. Tests with weights below
// 255 go through TallyOf instead.
uint32_t Count(const ZBitmap& b, int32_t x, int32_t y) { return (b.PixelWord(x, y) & 255u) / 15u; }

// Pixels painted more than once, and how many were painted.
struct Tally {
  // Both fields count pixels, not paints: a pixel painted three times adds one to each of them.
  int32_t painted = 0, repeated = 0;
};
Tally TallyOf(const ZBitmap& b) {
  Tally t;
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) {
      // Blue above one paint's 15 (or 14 for a weight of 254) is a repeat.
      uint32_t blue = b.PixelWord(x, y) & 255u;
      t.painted += blue > 0;
      t.repeated += blue > 15;
    }
  return t;
}

ZBitmap Black(int32_t w, int32_t h) {
  ZBitmap b(w, h);
  // The counts rest on blue starting at 0, so the fill has to come before any drawing.
  b.Fill(ZColor(kBlack));
  return b;
}

// The pixels of a polygon's walk, through a coverage sink.
ZCoverageSink Walk(std::vector<ZPoint> pts, ZRect clip = {0, 0, 39, 39}) {
  // Calls the edge builder and the walk directly, without a drawer or a mode, so a failure here
  // points at the geometry and not at the blending.
  ZPolygonScratch s;
  BuildPolygonEdges(int32_t(pts.size()), [&](int32_t i) { return pts[size_t(i)]; }, s.edges);
  // The sink is 40 by 40, the same as the default clip with its inclusive 39; a case with its own
  // clip has to stay inside that.
  ZCoverageSink sink(40, 40);
  WalkPolygonSpans(s, clip, [&](int32_t y, int32_t x0, int32_t x1) {
    for (int32_t x = x0; x <= x1; ++x) sink.Paint(x, y, 255);
  });
  return sink;
}
int32_t Painted(const ZCoverageSink& s) {
  int32_t n = 0;
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 40; ++x) n += s.Writes(x, y) > 0;
  return n;
}

// Both borders belong to the shape, so the 0..10 square has 11 * 11 = 121 pixels and the triangle
// 11 + 10 + ... + 1 = 66. The clip at 5 leaves 6 * 6 = 36. Points on one row enclose no height and
// give 0. The square walked twice has winding number 2 and is still filled once.
TEST(PolygonWalk, WorkedCountsUnderTheNonZeroRule) {
  struct Case {
    std::vector<ZPoint> pts;
    ZRect clip;
    int32_t count;
  } cases[] = {
      {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {0, 0, 39, 39}, 121},
      {{{0, 10}, {10, 10}, {10, 0}, {0, 0}}, {0, 0, 39, 39}, 121},
      {{{0, 0}, {10, 0}, {0, 10}}, {0, 0, 39, 39}, 66},
      {{{0, 0}, {3, 10}, {4, 10}}, {0, 0, 39, 39}, 12},
      {{{0, 0}, {10, 10}}, {0, 0, 39, 39}, 11},
      {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {5, 5, 20, 20}, 36},
      {{{0, 3}, {5, 3}, {9, 3}}, {0, 0, 39, 39}, 0},
      {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {10, 0}, {10, 10}, {0, 10}}, {0, 0, 39, 39}, 121},
  };
  for (const Case& c : cases) {
    ZCoverageSink s = Walk(c.pts, c.clip);
    EXPECT_EQ(Painted(s), c.count) << c.pts.size() << " points, count " << c.count;
    // The count alone would miss a pixel painted twice, so the number of writes to a pixel is
    // checked as well.
    EXPECT_LE(s.MaxWrites(), 1);
  }
  // The sliver (0,0), (3,10), (4,10): row 7 crosses at 2.1 and 2.8 and paints 3.
  ZCoverageSink sliver = Walk({{0, 0}, {3, 10}, {4, 10}});
  EXPECT_EQ(sliver.Writes(3, 7), 1);
  // Row 1 crosses at 0.3 and 0.4 and paints column 1: when no whole column lies between the
  // crossings, the next one to the right is taken.
  EXPECT_EQ(sliver.Writes(1, 1), 1);
  // Two points: one pixel a row.
  ZCoverageSink two = Walk({{0, 0}, {3, 5}});
  // The line is at x = 3y / 5, that is 0, 0.6, 1.2, 1.8, 2.4 and 3, rounded up to a whole column.
  const int32_t xs[] = {0, 1, 2, 2, 3, 3};
  for (int32_t y = 0; y <= 5; ++y) EXPECT_EQ(two.Writes(xs[y], y), 1) << y;
  EXPECT_EQ(Painted(two), 6);
}

TEST(FillTriangle, PaintsItsPointsOnceInAnyOrder) {
  const ZPen add{kAddOne, 1, zmode::kAdd};
  const ZPoint t[3] = {{0, 0}, {4, 0}, {0, 4}};
  // The six orders cover both directions of winding and each corner as the starting point.
  const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (const auto& p : perms) {
    ZBitmap b = Black(8, 8);
    ZDrawerToZBitmap d(b);
    d.FillTriangle(t[p[0]], t[p[1]], t[p[2]], add.colour, zmode::kAdd);
    Tally tally = TallyOf(b);
    // The rows hold 5 + 4 + 3 + 2 + 1 = 15 pixels with the slanted edge x + y = 4 included, which
    // the loop below checks on its own.
    EXPECT_EQ(tally.painted, 15);
    EXPECT_EQ(tally.repeated, 0);
    for (int32_t y = 0; y <= 4; ++y) EXPECT_EQ(Count(b, 4 - y, y), 1u);
  }
  // The shared diagonal of two triangles is painted by both.
  ZBitmap b = Black(8, 8);
  ZDrawerToZBitmap d(b);
  d.FillTriangle({0, 0}, {4, 0}, {0, 4}, kAddOne, zmode::kAdd);
  d.FillTriangle({4, 0}, {4, 4}, {0, 4}, kAddOne, zmode::kAdd);
  for (int32_t y = 0; y <= 4; ++y)
    for (int32_t x = 0; x <= 4; ++x) EXPECT_EQ(Count(b, x, y), x + y == 4 ? 2u : 1u) << x << "," << y;
  // A row without a whole point still gets one pixel: (0,0), (2,7), (3,7).
  ZBitmap s = Black(8, 9);
  ZDrawerToZBitmap ds(s);
  ds.FillTriangle({0, 0}, {2, 7}, {3, 7}, kAddOne, zmode::kAdd);
  // The left edge is at x = 2y / 7, rounded up: row 3 is at 0.86 and paints 1, row 4 is at 1.14
  // and paints 2.
  const int32_t xs[] = {0, 1, 1, 1, 2, 2, 2};
  for (int32_t y = 0; y < 7; ++y) EXPECT_EQ(Count(s, xs[y], y), 1u) << y;
  EXPECT_EQ(Count(s, 2, 7) + Count(s, 3, 7), 2u);
  // Seven rows of one pixel and two pixels on the bottom row.
  EXPECT_EQ(TallyOf(s).painted, 9);
  // Modes 0 and 27 paint nothing; a small clip takes four pixels.
  ZBitmap c = Black(10, 10);
  ZDrawerToZBitmap dc(c);
  dc.FillTriangle({0, 0}, {9, 0}, {0, 9}, kAddOne, 0);
  dc.FillTriangle({0, 0}, {9, 0}, {0, 9}, kAddOne, 27);
  EXPECT_EQ(TallyOf(c).painted, 0);
  // The clip is 2 by 2 and lies wholly inside the triangle, so all four of its pixels are
  // expected.
  dc.SetClipRect({2, 1, 3, 2});
  dc.FillTriangle({0, 0}, {9, 0}, {0, 9}, kAddOne, zmode::kAdd);
  EXPECT_EQ(TallyOf(c).painted, 4);
  EXPECT_EQ(Count(c, 2, 1) + Count(c, 3, 1) + Count(c, 2, 2) + Count(c, 3, 2), 4u);
}

TEST(FillPolygon, StarNotchOffsetAndFloatPoints) {
  // The self-crossing star: its centre is painted once, like its points.
  ZBitmap star(100, 100);
  // A coloured ground and a half-transparent white make a second paint visible, since blending
  // twice gives a lighter pixel than blending once.
  star.Fill(ZColor(0xFF204060u));
  ZDrawerToZBitmap d(star);
  const ZPoint pts[] = {{50, 10}, {73, 82}, {11, 37}, {88, 37}, {26, 82}};
  d.FillPolygon(pts, ZColor(0x80FFFFFFu), zmode::kAlphaBlend, {});
  // The pentagon in the middle is wound twice and the points once. Equal words in both places show
  // that the winding number does not turn into extra paints.
  EXPECT_NE(star.PixelWord(50, 50), 0xFF204060u);
  EXPECT_EQ(star.PixelWord(50, 50), star.PixelWord(50, 14));
  EXPECT_EQ(star.PixelWord(50, 50), star.PixelWord(20, 40));

  // Opaque AlphaBlend keeps the target's alpha; Copy with alpha 0 writes alpha 0.
  ZBitmap keep(6, 6);
  keep.Fill(ZColor(0x40808080u));
  ZDrawerToZBitmap dk(keep);
  // The quad covers rows 0 to 2 and the low one rows 4 and 5, so row 3 shows that neither spills
  // over.
  const ZPoint quad[] = {{0, 0}, {5, 0}, {5, 2}, {0, 2}}, low[] = {{0, 4}, {5, 4}, {5, 5}, {0, 5}};
  dk.FillPolygon(quad, ZColor(0xFF102030u), zmode::kAlphaBlend, {});
  dk.FillPolygon(low, ZColor(0x00102030u), zmode::kCopy, {});
  EXPECT_EQ(keep.PixelWord(3, 1), 0x40102030u);
  EXPECT_EQ(keep.PixelWord(3, 3), 0x40808080u);
  EXPECT_EQ(keep.PixelWord(3, 5), 0x00102030u);

  ZBitmap notch = Black(12, 12);
  ZDrawerToZBitmap dn(notch);
  const ZPoint n[] = {{0, 0}, {8, 0}, {8, 8}, {4, 3}, {0, 8}};
  dn.FillPolygon(n, kAddOne, zmode::kAdd, {});
  // Row 6 meets the notch's edges at x = 4 - 4 * 3 / 5 = 1.6 and x = 4 + 4 * 3 / 5 = 6.4. That
  // leaves columns 0 and 1 on the left, and 7 and 8 on the right.
  for (int32_t x = 0; x <= 9; ++x) EXPECT_EQ(Count(notch, x, 6), (x <= 1 || (x >= 7 && x <= 8)) ? 1u : 0u) << x;
  EXPECT_EQ(TallyOf(notch).repeated, 0);

  // Offset, and float points truncated toward zero after the offset.
  ZBitmap a = Black(40, 40), f = Black(40, 40);
  ZDrawerToZBitmap da(a), df(f);
  const ZPoint square[] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  da.FillPolygon(square, kAddOne, zmode::kAdd, {10, 20});
  EXPECT_EQ(TallyOf(a).painted, 25);
  EXPECT_EQ(Count(a, 10, 20) + Count(a, 14, 24), 2u);
  // Each of these points, moved by the offset and cut, falls on a corner of the moved square, so
  // both bitmaps must match.
  const ZPointF fp[] = {{0.5, 0.5}, {4.9, 0.2}, {4.99, 4.7}, {0.7, 4.1}};
  df.FillPolygon(fp, kAddOne, zmode::kAdd, {10, 20});
  EXPECT_TRUE(GridText(a) == GridText(f));
  ZBitmap ti = Black(8, 8), tf = Black(8, 8);
  ZDrawerToZBitmap dti(ti), dtf(tf);
  const ZPoint ip[] = {{2, 3}, {0, 2}, {5, 0}};
  // The -0.5 is the telling one: truncation gives 0 as in ip, while rounding down would give -1.
  const ZPointF ffp[] = {{2.9, 3.9}, {-0.5, 2.7}, {5.0, 0.0}};
  dti.FillPolygon(ip, kAddOne, zmode::kAdd, {});
  dtf.FillPolygon(ffp, kAddOne, zmode::kAdd, {});
  EXPECT_TRUE(GridText(ti) == GridText(tf));
  // Two empty bitmaps would also compare equal, so something has to have been painted.
  EXPECT_GT(TallyOf(ti).painted, 0);
  // Empty, one point, two points on a row, mode 0: nothing.
  const ZPoint one[] = {{3, 3}}, flat[] = {{1, 1}, {5, 1}};
  // All the calls share one bitmap, so a stray pixel from any of them shows in the single tally at
  // the end.
  ZBitmap e = Black(8, 8);
  ZDrawerToZBitmap de(e);
  de.FillPolygon(std::span<const ZPoint>(), kAddOne, zmode::kAdd, {});
  de.FillPolygon(one, kAddOne, zmode::kAdd, {});
  de.FillPolygon(flat, kAddOne, zmode::kAdd, {});
  de.FillPolygon(square, kAddOne, zmode::kNone, {});
  EXPECT_EQ(TallyOf(e).painted, 0);
}

TEST(FillPolygon, WildCoordinatesStayInsideTheClip) {
  // These values have no int32_t equivalent, and converting them unchecked would be undefined
  // behaviour in C++.
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::vector<ZPointF>> shapes = {
      {{nan, 5}, {20, nan}, {3, 18}},
      {{-inf, -inf}, {inf, 3}, {5, inf}},
      {{-1e300, 4}, {1e300, 9}, {7, 1e18}},
      {{40000, -70000}, {-90000, 12}, {8, 65536}},
  };
  for (const auto& pts : shapes) {
    ZSentinelBitmap s(24, 20, ZColor(kBlack));
    ZDrawerToZBitmap d(s.bitmap);
    d.FillPolygon(pts, kAddOne, zmode::kAdd, {3, 3});
    // The extreme offsets push the points to the far ends of the range, in Copy, which takes
    // another run kernel than Add.
    d.FillPolygon(pts, kAddOne, zmode::kCopy, {INT32_MAX, INT32_MIN});
    EXPECT_TRUE(s.WritesOutsideClip().empty());
  }
  ZSentinelBitmap s(24, 20, ZColor(kBlack));
  ZDrawerToZBitmap d(s.bitmap);
  // With the offset of INT32_MAX added, the second x would overflow a 32-bit sum.
  const ZPoint big[] = {{INT32_MIN, 5}, {INT32_MAX, 9}, {7, INT32_MAX}};
  d.FillPolygon(big, kAddOne, zmode::kAdd, {INT32_MAX, 17});
  d.FillTriangle(big[0], big[1], big[2], kAddOne, zmode::kAdd);
  EXPECT_TRUE(s.WritesOutsideClip().empty());
  // Staying inside the clip would be trivial if huge shapes were dropped, so some pixels must be
  // painted.
  EXPECT_GT(TallyOf(s.bitmap).painted, 0);
}

TEST(Rectangle, OutlinePaintsEachPixelOnceInsideItsRectangle) {
  // Sizes 1 to 4 cover the cases in which rows or sides coincide, the case of two rows with no
  // side between them, and the full outline.
  for (int32_t w = 1; w <= 4; ++w)
    for (int32_t h = 1; h <= 4; ++h) {
      ZBitmap b = Black(10, 10);
      ZDrawerToZBitmap d(b);
      // Corners given the wrong way round: the outline orders its own copy.
      ZRect r{2 + w - 1, 3 + h - 1, 2, 3};
      d.Rectangle(r, kAddOne, zmode::kAdd);
      EXPECT_EQ(r, (ZRect{2 + w - 1, 3 + h - 1, 2, 3}));
      // Up to two pixels wide or high, the outline is the whole rectangle. Beyond that the four
      // corners, counted in both a row and a side, are taken off once: 4 by 3 gives 8 + 6 - 4 =
      // 10.
      const int32_t perimeter = (w <= 2 || h <= 2) ? w * h : 2 * w + 2 * h - 4;
      Tally t = TallyOf(b);
      EXPECT_EQ(t.painted, perimeter) << w << "x" << h;
      EXPECT_EQ(t.repeated, 0) << w << "x" << h;
      for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 10; ++x)
          if (x < 2 || x > 1 + w || y < 3 || y > 2 + h) {
            EXPECT_EQ(Count(b, x, y), 0u) << x << "," << y;
          }
    }
  // Every mode paints the same pixels, sides through the vertical spans included.
  for (ZDrawingMode m : {zmode::kModulate, zmode::kMin, zmode::kCopy, zmode::kLighten}) {
    ZBitmap b(8, 8);
    b.Fill(ZColor(0xFF808080u));
    ZDrawerToZBitmap d(b);
    d.Rectangle({1, 1, 5, 6}, ZColor(0xFF204060u), m);
    int32_t changed = 0;
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 8; ++x) changed += b.PixelWord(x, y) != 0xFF808080u;
    // Columns 1 to 5 and rows 1 to 6 make it 5 wide and 6 high, so 18 pixels change.
    EXPECT_EQ(changed, 2 * 5 + 2 * 6 - 4) << m;
  }
  // A side outside the clip is left out; mode 0 paints nothing.
  ZBitmap c = Black(10, 10);
  ZDrawerToZBitmap dc(c);
  dc.SetClipRect({0, 0, 5, 9});
  dc.Rectangle({2, 2, 7, 6}, kAddOne, zmode::kAdd);
  dc.Rectangle({2, 2, 7, 6}, kAddOne, zmode::kNone);
  // The clip ends at column 5: the top and bottom rows keep columns 2 to 5, the left side adds
  // rows 3 to 5, and the right side at column 7 is gone.
  EXPECT_EQ(TallyOf(c).painted, 4 + 4 + 3);
}

TEST(FillRectangle, EachPixelOnceAndTheOpaqueAlphaBlendStoresAlpha) {
  ZBitmap b = Black(10, 10);
  ZDrawerToZBitmap d(b);
  // The corners are given in reverse; in order they span columns 2 to 6 and rows 3 to 7.
  d.FillRectangle({6, 7, 2, 3}, kAddOne, zmode::kAdd);
  Tally t = TallyOf(b);
  EXPECT_EQ(t.painted, 5 * 5);
  EXPECT_EQ(t.repeated, 0);
  // Both edges are inclusive, so a rectangle with equal corners is one pixel and not an empty one.
  d.FillRectangle({0, 0, 0, 0}, kAddOne, zmode::kAdd);
  EXPECT_EQ(Count(b, 0, 0), 1u);

  ZBitmap a(4, 1);
  a.Fill(ZColor(0x80102030u));
  ZDrawerToZBitmap da(a);
  // One step of alpha separates the two fills: 255 takes the plain fill and stores its alpha, 254
  // blends and leaves the target's 0x80.
  da.FillRectangle({0, 0, 1, 0}, ZColor(0xFFF0E0D0u), zmode::kAlphaBlend);
  da.FillRectangle({2, 0, 3, 0}, ZColor(0xFEF0E0D0u), zmode::kAlphaBlend);
  EXPECT_EQ(a.PixelWord(0, 0), 0xFFF0E0D0u);
  const uint32_t blended = zpixel::ApplyRule<zmode::kAlphaBlend>(0x80102030u, 0xFEF0E0D0u, 254);
  EXPECT_EQ(a.PixelWord(3, 0), blended);
  EXPECT_EQ(blended >> 24, 0x80u);
  // Copy with alpha 0 writes the word; Invert uses only the alpha.
  da.FillRectangle({0, 0, 0, 0}, ZColor(0x00112233u), zmode::kCopy);
  EXPECT_EQ(a.PixelWord(0, 0), 0x00112233u);
  da.FillRectangle({1, 0, 1, 0}, ZColor(0xFF000000u), zmode::kInvert);
  // This pixel held 0xFFF0E0D0 from the plain fill above; its colour channels are inverted and its
  // alpha stays.
  EXPECT_EQ(a.PixelWord(1, 0), 0xFF0F1F2Fu);
  // Every mode's fill agrees with its rule pixel by pixel.
  for (ZDrawingMode m = 1; m <= 26; ++m) {
    // 67 pixels are one block of 64 and a rest of 3, so both the block loop of PaintRun and the
    // tails of the vector loops are run.
    ZBitmap r(67, 3);
    for (int32_t x = 0; x < 67; ++x)
      for (int32_t y = 0; y < 3; ++y) r.PixelWord(x, y) = uint32_t(x * 0x01030507u + y * 0x10203040u);
    // The fill works in place, so the expected values need a copy taken beforehand.
    ZBitmap before(r);
    ZDrawerToZBitmap dr(r);
    // The alpha is neither 0 nor 255, which keeps AlphaBlend off its shortcuts and on the real
    // formula.
    const ZColor c(0x9A5C3D7Eu);
    dr.FillRectangle({0, 0, 66, 2}, c, m);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 67; ++x)
        ASSERT_EQ(r.PixelWord(x, y), zpixel::ApplyModeRule(m, before.PixelWord(x, y), c.value, c.A()))
            << m << " at " << x;
  }
}

TEST(FillRectangleGradient, ColumnWeightsAndClippedGradients) {
  ZBitmap b(3, 2);
  ZDrawerToZBitmap d(b);
  d.FillRectangleGradient({0, 0, 2, 1}, ZColor(0xFF000000u), ZColor(0xFFFFFFFFu), 1, zmode::kCopy);
  EXPECT_EQ(b.PixelWord(0, 1), 0xFF000000u);
  // The middle column has weight 127: 255 * 127 >> 8 is 0x7E for the colour channels, and the
  // alpha comes out as 0xFE.
  EXPECT_EQ(b.PixelWord(1, 1), 0xFE7E7E7Eu);
  EXPECT_EQ(b.PixelWord(2, 1), 0xFFFFFFFFu);
  // AlphaBlend: the outer columns are plain fills, the middle blends at 254.
  ZBitmap a(3, 1);
  a.Fill(ZColor(0x40808080u));
  ZDrawerToZBitmap da(a);
  da.FillRectangleGradient({0, 0, 2, 0}, ZColor(0xFF000000u), ZColor(0xFFFFFFFFu), 1, zmode::kAlphaBlend);
  // The end column's colour is opaque, so the target's alpha of 0x40 gives way to 0xFF.
  EXPECT_EQ(a.PixelWord(0, 0), 0xFF000000u);
  EXPECT_EQ(a.PixelWord(1, 0), zpixel::ApplyRule<zmode::kAlphaBlend>(0x40808080u, 0xFE7E7E7Eu, 254));

  // Clipped: the visible lines keep the colours of the whole gradient.
  ZBitmap whole(11, 4), part(11, 4);
  whole.Fill(ZColor(0xFF000000u));
  part.Fill(ZColor(0xFF000000u));
  ZDrawerToZBitmap dw(whole), dp(part);
  dp.SetClipRect({4, 0, 6, 3});
  // 0 and 2 both run downwards and 1 runs across, so the clip cuts the gradient's own axis in one
  // case and only the length of its lines in the others.
  for (int32_t dir : {0, 1, 2}) {
    dw.FillRectangleGradient({10, 3, 0, 0}, ZColor(0xFF102030u), ZColor(0x80F0E0D0u), dir, zmode::kCopy);
    dp.FillRectangleGradient({10, 3, 0, 0}, ZColor(0xFF102030u), ZColor(0x80F0E0D0u), dir, zmode::kCopy);
    // Both bitmaps are drawn again for each direction in Copy, so nothing from the round before
    // remains inside the compared area.
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 11; ++x)
        EXPECT_EQ(part.PixelWord(x, y), x >= 4 && x <= 6 ? whole.PixelWord(x, y) : 0xFF000000u) << dir;
    if (dir == 0) {
      EXPECT_EQ(whole.PixelWord(5, 0), 0xFF102030u);  // top row: the first colour
    }
  }
  // One column: the first colour only; a bad mode paints nothing.
  ZBitmap one(1, 3);
  ZDrawerToZBitmap d1(one);
  d1.FillRectangleGradient({0, 0, 0, 2}, ZColor(0xFF123456u), ZColor(0xFF654321u), 1, zmode::kCopy);
  // If mode 27 painted, the column would turn black, and the check below would see it.
  d1.FillRectangleGradient({0, 0, 0, 2}, ZColor(0xFF000000u), ZColor(0xFF000000u), 1, 27);
  EXPECT_EQ(one.PixelWord(0, 2), 0xFF123456u);
  // Each pixel once in Add.
  ZBitmap c = Black(6, 6);
  ZDrawerToZBitmap dc(c);
  dc.FillRectangleGradient({0, 0, 5, 5}, kAddOne, kAddOne, 1, zmode::kAdd);
  EXPECT_EQ(TallyOf(c).painted, 36);
  // Mixing a colour with itself still loses a little, as 15 * 255 >> 8 is 14. The tally accepts
  // that, where Count would read 0.
  EXPECT_EQ(TallyOf(c).repeated, 0);
}

TEST(VerticalSpans, EitherOrderCutToTheClip) {
  ZBitmap b(4, 10);
  b.Fill(ZColor(0xFF808080u));
  b.SetClipRect({0, 0, 2, 9});
  // Copied after the clip is set and before either span is drawn, so the two calls start from the
  // same pixels.
  ZBitmap c(b);
  FillRectSpansMin(b, 1, 8, 3, ZColor(0xFF101010u));
  FillRectSpansMin(c, 1, 3, 8, ZColor(0xFF101010u));
  EXPECT_TRUE(GridText(b) == GridText(c));
  // Rows 3 to 8 are painted with both ends included, and row 2 is the first one outside.
  EXPECT_EQ(b.PixelWord(1, 3), 0xFF101010u);
  EXPECT_EQ(b.PixelWord(1, 2), 0xFF808080u);
  FillRectSpansMax(b, 3, 0, 9, ZColor(0xFFFFFFFFu));  // past the clip: nothing
  // Starts above the bitmap; the span is cut to row 0 and still ends at row 5.
  FillRectSpansMax(b, 2, -5, 5, ZColor(0xFFFFFFFFu));
  EXPECT_EQ(b.PixelWord(3, 0), 0xFF808080u);
  EXPECT_EQ(b.PixelWord(2, 0), 0xFFFFFFFFu);
  EXPECT_EQ(b.PixelWord(2, 6), 0xFF808080u);
  // The colour's alpha is 0, and the pixel is expected to stay as it was.
  FillRectSpansDecContrast(b, 0, 0, 9, ZColor(0x00000000u));
  EXPECT_EQ(b.PixelWord(0, 4), 0xFF808080u);
  ZBitmap t(1, 3);
  t.Fill(ZColor(0x00000000u));
  // On a target word of 0 the result is the colour word itself, alpha included, and not half of
  // it.
  FillRectSpansAverage(t, 0, 0, 2, ZColor(0x40102030u));
  EXPECT_EQ(t.PixelWord(0, 1), 0x40102030u);
}

}  // namespace
