// The line primitives: the integer walk and the float samples through a coverage
// sink, the strip protocol on a drawer in Add mode (each full-coverage paint adds
// 15 to black, so a pixel's blue / 15 is the number of times it was painted), and
// the two clippers over random segments.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/bitmapdrawer/shape_walk_p.h"
#include "graphics/core/line_aa.h"
#include "text/two_color_source.h"
#include "graphics/core/raster_testing.h"

using namespace kv::graphics_internal;

namespace {

ZCoverageSink WalkInt(ZPoint a, ZPoint b, ZRect clip = {0, 0, 9, 9}) {
  ZCoverageSink sink(10, 10);
  WalkLineSegment(clip, a, b, [&](int32_t x, int32_t y, uint8_t c) { sink.Paint(x, y, c); });
  return sink;
}

ZCoverageSink WalkFloat(ZPointF a, ZPointF b, ZRect clip, int32_t w, int32_t h) {
  ZCoverageSink sink(w, h);
  WalkLineSegmentF(clip, a, b, [&](int32_t x, int32_t y, uint8_t c) { sink.Paint(x, y, c); });
  return sink;
}

constexpr ZColor kAddOne{0xFF0F0F0Fu};
// Reads the low byte, blue. Counts hold up to 17 paints, 17 * 15 = 255, and only at full coverage:
// a partial paint adds less than 15 and the division rounds down.
uint32_t Count(const ZBitmap& b, int32_t x, int32_t y) { return (b.PixelWord(x, y) & 255u) / 15u; }

TEST(IntegerLine, WorkedSegmentsPaintTheirCoverages) {
  // The line passes (1, 0.5), so column 1 splits its 255 into 128 and 127. Both directions must
  // agree, including which row takes the larger share.
  for (bool reversed : {false, true}) {
    ZCoverageSink s = reversed ? WalkInt({2, 1}, {0, 0}) : WalkInt({0, 0}, {2, 1});
    EXPECT_EQ(s.Coverage(0, 0), 255);
    EXPECT_EQ(s.Coverage(1, 1), 127);
    EXPECT_EQ(s.Coverage(1, 0), 128);
    EXPECT_EQ(s.Coverage(2, 1), 255);
    EXPECT_EQ(s.Writes(2, 0) + s.Writes(0, 1), 0);
    EXPECT_EQ(s.MaxWrites(), 1);
  }
  ZCoverageSink h = WalkInt({0, 0}, {4, 0});
  ZCoverageSink d = WalkInt({0, 0}, {3, 3});
  for (int32_t i = 0; i <= 4; ++i) EXPECT_EQ(h.Coverage(i, 0), 255);
  for (int32_t i = 0; i <= 3; ++i) EXPECT_EQ(d.Coverage(i, i), 255);
  EXPECT_EQ(h.Writes(0, 1) + d.Writes(1, 0) + d.Writes(0, 1), 0);
  // A single point, and a segment crossing the clip: clipped ends at full coverage.
  EXPECT_EQ(WalkInt({5, 5}, {5, 5}).Coverage(5, 5), 255);
  // The clip keeps columns 2 to 6 of a line running from -10 to 30; columns 1 and 7 still lie
  // within the sink, so a paint there would be recorded.
  ZCoverageSink c = WalkInt({-10, 3}, {30, 3}, {2, 0, 6, 9});
  EXPECT_EQ(c.Coverage(2, 3), 255);
  EXPECT_EQ(c.Coverage(6, 3), 255);
  EXPECT_EQ(c.Writes(1, 3) + c.Writes(7, 3), 0);
}

TEST(IntegerLine, StripProtocolAndDoubledJoint) {
  ZBitmap b(12, 8);
  b.Fill(ZColor(0xFF000000u));
  ZDrawerToZBitmap d(b);
  const ZPen add{kAddOne, 1, zmode::kAdd}, none{kAddOne, 1, zmode::kNone};
  struct Step {
    ZPoint to;
    const ZPen* pen;
    ZPoint current;  // after the call
  };
  // First call only moves (even with mode 0); an invalid mode neither paints nor
  // moves; the current point itself paints nothing.
  const Step steps[] = {{{1, 1}, &none, {1, 1}}, {{5, 1}, &add, {5, 1}}, {{5, 5}, &none, {5, 1}},
                        {{5, 1}, &add, {5, 1}},  {{5, 5}, &add, {5, 5}}};
  // The refused third step must leave (5, 1) current: had it moved, the last two steps would run
  // along column 5 twice and (5, 3) would count 2. The fourth step would give the joint a third
  // paint if an equal point were drawn.
  for (const Step& s : steps) {
    d.LineTo(s.to, *s.pen);
    EXPECT_EQ(b.currentPoint, s.current);
  }
  EXPECT_EQ(Count(b, 1, 1), 1u);
  EXPECT_EQ(Count(b, 3, 1), 1u);
  EXPECT_EQ(Count(b, 5, 1), 2u);  // the joint of the strip, painted by both segments
  EXPECT_EQ(Count(b, 5, 3), 1u);
  // The integer and float strips share one counter, so ending the strip through the float call
  // also makes the next integer LineTo a placing one.
  d.LineToF();
  d.LineTo({9, 7}, add);  // a new strip: moves only
  EXPECT_EQ(Count(b, 9, 7), 0u);
  EXPECT_EQ(b.currentPoint, (ZPoint{9, 7}));

  // PolyLine: interior vertices twice, repeated vertices skipped, offset applied.
  ZBitmap p(20, 10);
  p.Fill(ZColor(0xFF000000u));
  ZDrawerToZBitmap dp(p);
  // With the offset the path is (10, 5), (14, 5), (14, 5), (14, 8). The corner belongs to two
  // segments; drawing the repeat as well would make its count 3.
  const ZPoint pts[] = {{0, 0}, {4, 0}, {4, 0}, {4, 3}};
  dp.PolyLine(pts, add, {10, 5});
  EXPECT_EQ(Count(p, 10, 5), 1u);
  EXPECT_EQ(Count(p, 14, 5), 2u);
  EXPECT_EQ(Count(p, 14, 8), 1u);
  EXPECT_EQ(p.currentPoint, (ZPoint{14, 8}));
  // With all points equal no segment is drawn, but the first point still becomes current.
  const ZPoint same[] = {{2, 2}, {2, 2}, {2, 2}};
  dp.PolyLine(same, add, {});
  EXPECT_EQ(Count(p, 2, 2), 0u);
  EXPECT_EQ(p.currentPoint, (ZPoint{2, 2}));
  // Line with equal points paints the one pixel; Copy writes coverage into alpha.
  dp.Line({7, 7}, {7, 7}, add);
  EXPECT_EQ(Count(p, 7, 7), 1u);
  // The middle of the line lies at (1, 8.5): row 9, the row of the left end, gets coverage 128
  // (0x80) and row 8 gets 127 (0x7F). They become the alpha unchanged since the pen's own alpha is
  // 255.
  dp.Line({0, 9}, {2, 8}, ZPen{ZColor(0xFF102030u), 1, zmode::kCopy});
  EXPECT_EQ(p.PixelWord(1, 9), 0x80102030u);
  EXPECT_EQ(p.PixelWord(1, 8), 0x7F102030u);
}

TEST(FloatLine, SamplesSpreadOverFourPixels) {
  const ZRect clip{0, 0, 19, 9};
  ZCoverageSink whole = WalkFloat({10.0, 5.0}, {13.0, 5.0}, clip, 20, 10);
  // At y = 5.5 the fraction is int(0.5 * 255) = 127, so row 6 gets 127 and row 5 gets 255 - 127 =
  // 128. The fraction in x is 0, which leaves the weights of the next column at 0.
  ZCoverageSink half = WalkFloat({10.0, 5.5}, {13.0, 5.5}, clip, 20, 10);
  for (int32_t x = 10; x <= 13; ++x) {
    EXPECT_EQ(whole.Coverage(x, 5), 255);
    EXPECT_EQ(whole.Writes(x, 6), 0);
    EXPECT_EQ(half.Coverage(x, 5), 128);
    EXPECT_EQ(half.Coverage(x, 6), 127);
  }
  EXPECT_EQ(whole.Writes(14, 5) + whole.Writes(9, 5), 0);
  // A one-pixel clip still takes the line through it.
  ZCoverageSink dot = WalkFloat({0.0, 0.0}, {9.0, 9.0}, {4, 4, 4, 4}, 20, 10);
  EXPECT_EQ(dot.Coverage(4, 4), 255);
  EXPECT_EQ(dot.MaxWrites(), 1);
}

TEST(FloatLine, NearVerticalWalksFromTheUpperEnd) {
  // The direction in x is about 1.5 / 3000 = 0.0005, below the 0.001 limit, so the walk steps in y
  // and starts at (101.5, 0) although that end is given second.
  ZCoverageSink s = WalkFloat({100.0, 3000.0}, {101.5, 0.0}, {0, 0, 199, 3009}, 200, 3010);
  // The first sample sits exactly on (101.5, 0).
  EXPECT_EQ(s.Coverage(101, 0), 128);
  EXPECT_EQ(s.Coverage(102, 0), 127);
  for (int32_t y = 0; y <= 3000; y += 250) EXPECT_GT(s.Writes(100, y) + s.Writes(101, y), 0) << y;
}

TEST(FloatLine, StripToleranceAndModes) {
  ZBitmap b(16, 8);
  b.Fill(ZColor(0xFF000000u));
  ZDrawerToZBitmap d(b);
  const ZPen add{kAddOne, 1, zmode::kAdd};
  d.LineToF({2.0, 2.0}, add);  // places only
  EXPECT_EQ(Count(b, 2, 2), 0u);
  d.LineToF({2.0 + 5e-11, 2.0 - 5e-11}, add);  // within 1e-10: nothing, point kept
  EXPECT_EQ(b.currentPointF, (ZPointF{2.0, 2.0}));
  EXPECT_EQ(Count(b, 2, 2), 0u);
  d.LineToF({6.0, 2.0}, ZPen{kAddOne, 1, 27});  // invalid mode: no move
  EXPECT_EQ(b.currentPointF, (ZPointF{2.0, 2.0}));
  // Starts from (2, 2), which the tolerance and the refused mode left in place; had the refused
  // call moved the point, this one would be skipped and paint nothing.
  d.LineToF({6.0, 2.0}, add);
  EXPECT_EQ(Count(b, 2, 2), 1u);
  EXPECT_EQ(Count(b, 6, 2), 1u);
  EXPECT_EQ(b.currentPointF, (ZPointF{6.0, 2.0}));
  // Alpha 0: AlphaBlend changes nothing, Copy writes the colour with alpha 0.
  d.LineToF({0.0, 6.0}, {3.0, 6.0}, ZPen{ZColor(0x00112233u), 1, zmode::kAlphaBlend});
  EXPECT_EQ(b.PixelWord(1, 6), 0xFF000000u);
  d.LineToF({0.0, 6.0}, {3.0, 6.0}, ZPen{ZColor(0x00112233u), 1, zmode::kCopy});
  EXPECT_EQ(b.PixelWord(1, 6), 0x00112233u);
}

TEST(LineClippers, EndsStayOnTheSegmentAndInsideTheRectangle) {
  std::mt19937 rng(7);
  auto coord = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
  int kept = 0;
  for (int it = 0; it < 20000; ++it) {
    // Every fifth segment can span up to 4e9 per axis, more than int32_t holds, so a difference
    // taken in 32 bits would overflow.
    const bool huge = it % 5 == 0;
    const int32_t span = huge ? 2000000000 : 60;
    // Left and top are at most 20, right and bottom at least 20, so the rectangle is not empty and
    // can shrink to a single pixel.
    const ZRect r{coord(0, 20), coord(0, 20), coord(20, 40), coord(20, 40)};
    const ZPoint a{coord(-span, span), coord(-span, span)}, b{coord(-span, span), coord(-span, span)};
    ZPoint p = a, q = b;
    if (SoftwareLineClip(r, p, q)) {
      ++kept;
      for (ZPoint e : {p, q}) {
        ASSERT_TRUE(e.x >= r.left && e.x <= r.right && e.y >= r.top && e.y <= r.bottom) << it;
        // Distance to the line, in pixels along the minor axis of the segment.
        const long double cross = (long double)(b.x - (long double)a.x) * (e.y - (long double)a.y) -
                                  (long double)(b.y - (long double)a.y) * (e.x - (long double)a.x);
        const long double len = std::max(std::fabs((long double)b.x - a.x), std::fabs((long double)b.y - a.y));
        ASSERT_LE(std::fabs(cross) / len, 2.0L) << it;  // two truncated cuts
      }
    }
    const ZRectF rf{double(r.left), double(r.top), double(r.right), double(r.bottom)};
    ZPointF pf{double(a.x) + 0.25, double(a.y) - 0.5}, qf{double(b.x) - 0.75, double(b.y) + 0.125};
    const ZPointF af = pf, bf = qf;
    if (ClipLineToRectF(rf, pf, qf)) {
      EXPECT_LE(pf.x, qf.x);
      for (ZPointF e : {pf, qf}) {
        ASSERT_TRUE(e.x >= rf.left && e.x <= rf.right && e.y >= rf.top && e.y <= rf.bottom) << it;
        const double cross = (bf.x - af.x) * (e.y - af.y) - (bf.y - af.y) * (e.x - af.x);
        const double len = std::hypot(bf.x - af.x, bf.y - af.y);
        // Doubles near 2e9 are about 2.4e-7 apart, so 1e-6 would leave room for only some four
        // steps there; the huge segments get 1e-3.
        ASSERT_LE(std::fabs(cross) / len, huge ? 1e-3 : 1e-6) << it;
      }
    }
  }
  // Without this the loop would also pass if the integer clipper refused every segment.
  EXPECT_GT(kept, 1000);
  // Entirely left of the rectangle; a horizontal crossing; non-finite float ends.
  ZPoint l0{-5, 3}, l1{-1, 4}, h0{-5, 3}, h1{50, 3};
  EXPECT_FALSE(SoftwareLineClip({0, 0, 9, 9}, l0, l1));
  // The right end goes in first, yet the left end comes out in the first argument: the results are
  // ordered by x.
  ASSERT_TRUE(SoftwareLineClip({0, 0, 9, 9}, h1, h0));
  EXPECT_EQ(h1, (ZPoint{0, 3}));
  EXPECT_EQ(h0, (ZPoint{9, 3}));
  // The cut at the left side makes the first end's y NaN, and the finite check then turns the line
  // down.
  ZPointF n0{-INFINITY, 2.0}, n1{5.0, NAN};
  EXPECT_FALSE(ClipLineToRectF({0, 0, 9, 9}, n0, n1));
  ZPointF e0{1, 1}, e1{2, 2};
  EXPECT_FALSE(ClipLineToRectF({5, 5, 4, 9}, e0, e1));
}

}  // namespace

namespace {

ZBitmap Grey(int32_t w, int32_t h) {
  ZBitmap b(w, h);
  b.Fill(ZColor(0xFF404040u));
  return b;
}

}  // namespace

TEST(FloatPolyLine, SkipsRepeatsAndLeavesTheCurrentPoint) {
  const ZPen pen{ZColor(0xC0A0B0C0u), 1, zmode::kAdd};
  ZBitmap a = Grey(24, 12), want = Grey(24, 12);
  ZDrawerToZBitmap da(a), dw(want);
  // If the repeated first point were painted as a segment, Add would brighten (5, 5) a second time
  // and the grids would differ.
  const std::vector<ZPointF> pts = {{0, 0}, {0, 0}, {10, 0}};
  da.PolyLineF(pts, pen, {5, 5});
  dw.LineToF({5, 5}, {15, 5}, pen);
  EXPECT_EQ(GridText(a), GridText(want));
  EXPECT_EQ(a.currentPointF, (ZPointF{15, 5}));
  ZBitmap h = Grey(24, 12);
  ZDrawerToZBitmap dh(h);
  dh.PaintHorizontalPolyLine(pts, pen, {5, 5});
  EXPECT_EQ(GridText(h), GridText(want));

  // Too few points, or no painting mode: neither pixels nor the current point move.
  ZBitmap n = Grey(24, 12);
  ZDrawerToZBitmap dn(n);
  n.currentPointF = {1, 2};
  dn.PolyLineF(std::span<const ZPointF>(pts.data() + 2, 1), pen, {});
  dn.PolyLineF(pts, ZPen{pen.colour, 1, 0}, {});
  EXPECT_EQ(n.currentPointF, (ZPointF{1, 2}));
  EXPECT_EQ(GridText(n), GridText(Grey(24, 12)));
}

TEST(GraphFills, ClosePolygonsAndLeaveThePointsAlone) {
  const ZColor colour(0xFF2050A0u);
  ZTwoColorSource source(colour.value, 0xFF00FF00u);
  auto fill = [&](const std::vector<ZPointF>& poly, ZPoint offset) {
    ZBitmap b = Grey(30, 30);
    ZDrawerToZBitmap d(b);
    d.FillPolygon(poly, colour, zmode::kAdd, offset);
    return GridText(b);
  };
  const std::vector<ZPointF> curve = {{0, 10}, {10, 0}}, keep = curve;
  ZBitmap g = Grey(30, 30);
  ZDrawerToZBitmap dg(g);
  dg.PaintHorizontalGraph(curve, 20, source, zmode::kAdd, {2, 3});
  EXPECT_EQ(GridText(g), fill({{0, 10}, {10, 0}, {10, 20}, {0, 20}}, {2, 3}));
  EXPECT_EQ(curve, keep);
  // One point is refused before anything is drawn; another fill in Add mode would have brightened
  // the picture that is compared again here.
  dg.PaintHorizontalGraph(std::span<const ZPointF>(curve.data(), 1), 20, source, zmode::kAdd, {});
  EXPECT_EQ(GridText(g), fill({{0, 10}, {10, 0}, {10, 20}, {0, 20}}, {2, 3}));

  const std::vector<ZPointF> upper = {{0, 0}, {10, 0}}, lower = {{0, 5}, {10, 5}};
  for (size_t lowerCount : {size_t(2), size_t(0)}) {
    ZBitmap band = Grey(30, 30);
    ZDrawerToZBitmap db(band);
    db.PaintHorizontalIntervalGraph(upper, std::span<const ZPointF>(lower.data(), lowerCount), colour, zmode::kAdd,
                                    {1, 1});
    std::vector<ZPointF> poly = upper;
    if (lowerCount) poly.insert(poly.end(), {{10, 5}, {0, 5}});
    EXPECT_EQ(GridText(band), fill(poly, {1, 1})) << lowerCount;
  }
}

TEST(SetPixel, StoresTheWordInsideTheClipOnly) {
  ZBitmap b = Grey(4, 4);
  ZDrawerToZBitmap d(b);
  // The borders belong to the clip: column 2 is written, column 3 is not. The word is stored
  // unblended, its alpha of 0 included.
  d.SetClipRect({1, 1, 2, 2});
  d.SetPixel({0, 0}, ZColor(0x00123456u));
  d.SetPixel({3, 2}, ZColor(0x00123456u));
  d.SetPixel({2, 2}, ZColor(0x00123456u));
  EXPECT_EQ(b.PixelWord(0, 0), 0xFF404040u);
  EXPECT_EQ(b.PixelWord(3, 2), 0xFF404040u);
  EXPECT_EQ(b.PixelWord(2, 2), 0x00123456u);
}
