// Round rectangles and circles: the worked coverages of the walks, and properties
// over random shapes, radii, clips and modes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/bitmapdrawer/curve_walk_p.h"
#include "graphics/core/offset_drawer.h"
#include "graphics/core/pixel_rules.h"
#include "graphics/core/raster_testing.h"

using namespace kv::graphics_internal;

namespace {

// Coverage runs from 0 to 255. An entry with coverage 0 still stands for a paint call, because the
// walks hand out such pixels too and the tests count writes, not visible pixels.
struct Offset {
  int32_t u, v, coverage;
};

// The arcs of the outline walk as offsets from a corner's (or circle's) centre;
// each entry stands also for its mirror (v, u).
struct OutlineCase {
  int32_t radius;
  std::vector<Offset> arc;
};
// Radius 2, step k = 1: s = sqrt(3) = 1.732, so the outer offset is int(2.732) = 2 and its
// coverage is 255 - 0.268 * 255, cut to 186; the inner pixel (1, 1) takes 255 - 186 = 69. At
// radius 5, k = 3 the root is exactly 4, which gives the pair 0 and 255.
const std::vector<OutlineCase> kOutlines = {
    {1, {{1, 1, 0}}},
    {2, {{1, 2, 186}, {1, 1, 69}}},
    {3, {{1, 3, 211}, {1, 2, 44}, {2, 3, 60}, {2, 2, 195}}},
    {5, {{1, 5, 229}, {1, 4, 26}, {2, 5, 148}, {2, 4, 107}, {3, 5, 0}, {3, 4, 255}, {4, 4, 0}}},
};

// Every mirror of the arc entries, once.
std::vector<Offset> Mirrored(const std::vector<Offset>& arc) {
  std::vector<Offset> out;
  for (const Offset& o : arc) {
    out.push_back(o);
    // An entry on the diagonal is its own mirror; adding it again would spoil the pixel counts
    // taken from the size of this list.
    if (o.u != o.v) out.push_back({o.v, o.u, o.coverage});
  }
  return out;
}

constexpr uint32_t kBlack = 0xFF000000u;

// Runs are broken into single paints at 255, so a pixel that a run and a single paint both touch
// shows up as two writes. The sink does no clipping for the walk: the clip handed to the walk has
// to lie within w by h wherever the shape reaches.
template <class Walk>
ZCoverageSink Walked(int32_t w, int32_t h, Walk walk) {
  ZCoverageSink s(w, h);
  walk([&](int32_t y, int32_t x0, int32_t x1) {
    for (int32_t x = x0; x <= x1; ++x) s.Paint(x, y, 255);
  }, [&](int32_t x, int32_t y, uint8_t c) { s.Paint(x, y, c); });
  return s;
}

// Counts pixels by writes, so one painted with coverage 0 counts as well. The outline of radius 1
// has four of those.
int32_t Painted(const ZCoverageSink& s, int32_t w, int32_t h) {
  int32_t n = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) n += s.Writes(x, y) > 0;
  return n;
}

TEST(CurveWalks, OutlineArcsOfCirclesAndRoundRectangles) {
  for (const OutlineCase& oc : kOutlines) {
    SCOPED_TRACE(oc.radius);
    // The centre lies four pixels further in than the radius on every side, so no part of the
    // circle is clipped.
    const int32_t r = oc.radius, size = 2 * r + 9, c = r + 4;
    const std::vector<Offset> arc = Mirrored(oc.arc);
    const ZRect clip{0, 0, size - 1, size - 1};
    ZCoverageSink circle(size, size);
    WalkCircleOutline(clip, {c, c}, r, [&](int32_t x, int32_t y, uint8_t v) { circle.Paint(x, y, v); });
    EXPECT_EQ(circle.MaxWrites(), 1);
    // Four axis points plus four quadrants of the mirrored arc. Radius 2 has three mirrored
    // entries, so 4 + 4 * 3 = 16 pixels.
    EXPECT_EQ(Painted(circle, size, size), 4 + 4 * int32_t(arc.size()));
    for (ZPoint p : {ZPoint{c, c + r}, ZPoint{c, c - r}, ZPoint{c + r, c}, ZPoint{c - r, c}})
      EXPECT_EQ(circle.Coverage(p.x, p.y), 255);
    for (const Offset& o : arc)
      for (int32_t sx : {-1, 1})
        for (int32_t sy : {-1, 1}) EXPECT_EQ(circle.Coverage(c + sx * o.u, c + sy * o.v), o.coverage);

    // A round rectangle with straight sides three pixels long between its corners.
    const ZRect rect{1, 2, 1 + 2 * r + 2, 2 + 2 * r + 2};
    // The rectangle is 2r + 2 from edge to edge, so half a side is r + 1 and the radius is not cut
    // down. Here cl = r + 1 and cr = r + 3, which gives the three straight pixels per side in the
    // count below.
    ZCoverageSink rr = Walked(size, size, [&](auto span, auto paint) {
      WalkRoundRectOutline(clip, rect, r, span, paint);
    });
    EXPECT_EQ(rr.MaxWrites(), 1);
    EXPECT_EQ(Painted(rr, size, size), 4 * 3 + 4 * int32_t(arc.size()));
    const int32_t cl = rect.left + r, cr = rect.right - r, ct = rect.top + r, cb = rect.bottom - r;
    for (const Offset& o : arc) {
      EXPECT_EQ(rr.Coverage(cr + o.u, cb + o.v), o.coverage);
      EXPECT_EQ(rr.Coverage(cl - o.u, ct - o.v), o.coverage);
    }
    for (int32_t x = cl; x <= cr; ++x) EXPECT_EQ(rr.Coverage(x, rect.top), 255);
  }
}

// Rows of the fill: the cap rows' coverages from the left corner's dx = -n to the
// right corner's dx = n, and per corner row dy: D and the ends' coverage.
struct FillCase {
  int32_t radius;
  // Holds 2n + 1 values, with n the reach of the cap row. For radius 3: sqrt(9 - 2.5 * 2.5) + 0.99
  // = 2.65, so n = 2, and the outermost pixel has (3 - sqrt(13) + 1) * 255 = 101.
  std::vector<int32_t> cap;
  std::vector<std::pair<int32_t, int32_t>> rows;  // dy = -(r - 1) .. r - 1
};
// A row can end in a pixel of coverage 0. Radius 4, dy = -3: the reach is int(sqrt(16 - 6.25) +
// 0.99) = 4, and the end pixel is at distance 5 from the corner's centre, so 4 - 5 + 1 = 0. It is
// still painted.
const std::vector<FillCase> kFills = {
    {1, {149, 255, 149}, {{1, 255}}},
    {2, {44, 195, 255, 195, 44}, {{2, 195}, {2, 255}, {2, 195}}},
    {3, {101, 214, 255, 214, 101}, {{3, 101}, {3, 214}, {3, 255}, {3, 214}, {3, 101}}},
    {4, {135, 224, 255, 224, 135}, {{4, 0}, {4, 135}, {4, 224}, {4, 255}, {4, 224}, {4, 135}, {4, 0}}},
    {5,
     {43, 157, 230, 255, 230, 157, 43},
     {{4, 88}, {5, 43}, {5, 157}, {5, 230}, {5, 255}, {5, 230}, {5, 157}, {5, 43}, {4, 88}}},
};

TEST(CurveWalks, RoundRectangleFillRows) {
  for (const FillCase& fc : kFills) {
    SCOPED_TRACE(fc.radius);
    const int32_t r = fc.radius, size = 2 * r + 6;
    const ZRect rect{1, 1, 1 + 2 * r + 3, 1 + 2 * r + 2};  // a corner row's span between the corners
    const int32_t xl = rect.left + r, xr = rect.right - r, n = int32_t(fc.cap.size()) / 2;
    ZCoverageSink s = Walked(size, size, [&](auto span, auto paint) {
      WalkRoundRectFill({0, 0, size - 1, size - 1}, rect, r, span, paint);
    });
    EXPECT_EQ(s.MaxWrites(), 1);
    for (int32_t y : {rect.top, rect.bottom}) {
      // The cap is split between the corners: the left one paints dx = -n .. -1 and the right one
      // dx = 0 .. n. The columns xl .. xr - 1 between them come from a full-coverage band, which
      // is why entry n of the table belongs to column xr.
      for (int32_t i = 0; i < n; ++i) EXPECT_EQ(s.Coverage(xl - n + i, y), fc.cap[i]);
      for (int32_t i = 0; i <= n; ++i) EXPECT_EQ(s.Coverage(xr + i, y), fc.cap[n + i]);
      // Tests writes rather than coverage, so that a stray paint with coverage 0 just outside the
      // row is caught too.
      EXPECT_EQ(s.Writes(xl - n - 1, y), 0);
    }
    for (int32_t i = 0; i < int32_t(fc.rows.size()); ++i) {
      // Rows above the straight part are measured from the upper corner centres, the row dy = 0
      // and those below it from the lower ones. The two plain rows between belong to neither and
      // are not in the table.
      const int32_t dy = i - (r - 1), y = dy < 0 ? rect.top + r + dy : rect.bottom - r + dy;
      const auto [d, cov] = fc.rows[i];
      EXPECT_EQ(s.Coverage(xl - d, y), cov) << dy;
      EXPECT_EQ(s.Coverage(xr + d, y), cov) << dy;
      EXPECT_EQ(s.Writes(xl - d - 1, y), 0) << dy;
      // This stretch is pieced together from the left corner's run, the band between the corners
      // and the right corner's run; a gap at either joint would fail here.
      for (int32_t x = xl - d + 1; x < xr + d; ++x) EXPECT_EQ(s.Coverage(x, y), 255) << dy;
    }
  }
}

TEST(CurveWalks, SmallFillGridsAndCounts) {
  auto fill = [](ZRect rect, int32_t r, int32_t w, int32_t h) {
    return Walked(w, h, [&](auto span, auto paint) { WalkRoundRectFill({0, 0, w - 1, h - 1}, rect, r, span, paint); });
  };
  // In a 3 by 3 square of radius 1 both corner centres fall on column 1, so all the bands are
  // empty. The middle column then comes from the right corner's dx = 0 and the middle row from the
  // lower corners' dy = 0. A corner pixel has (1 - sqrt(2) + 1) * 255 = 149, or 95 in hex.
  EXPECT_EQ(fill({0, 0, 2, 2}, 1, 3, 3).Text(), "95 FF 95\nFF FF FF\n95 FF 95\n");
  EXPECT_EQ(fill({0, 0, 4, 4}, 2, 5, 5).Text(),
            "2C C3 FF C3 2C\nC3 FF FF FF C3\nFF FF FF FF FF\nC3 FF FF FF C3\n2C C3 FF C3 2C\n");
  ZCoverageSink eleven = fill({0, 0, 10, 10}, 5, 11, 11);
  // The square has 121 pixels. Each cap row reaches 3 to either side and leaves out 4, and each
  // row next to a cap reaches 4 and leaves out 2: 121 - 8 - 4 = 109.
  EXPECT_EQ(Painted(eleven, 11, 11), 109);
  EXPECT_EQ(eleven.MaxWrites(), 1);
  ZCoverageSink big = fill({0, 0, 20, 20}, 10, 21, 21);
  EXPECT_EQ(big.MaxWrites(), 1);
  EXPECT_EQ(big.Coverage(10, 0), 255);
  EXPECT_EQ(big.Coverage(10, 10), 255);
  // Radius 0 or below: the whole rectangle at full coverage, nothing outside it.
  for (int32_t r : {0, -1, -100}) {
    ZCoverageSink s = fill({1, 1, 3, 2}, r, 5, 4);
    EXPECT_EQ(s.Text(), ".. .. .. .. ..\n.. FF FF FF ..\n.. FF FF FF ..\n.. .. .. .. ..\n") << r;
  }
}

TEST(CurveWalks, CircleFillWorkedValues) {
  auto fill = [](int32_t r) {
    const int32_t size = 2 * r + 3;
    return Walked(size, size, [&](auto span, auto paint) {
      WalkCircleFill({0, 0, size - 1, size - 1}, {r + 1, r + 1}, r, span, paint);
    });
  };
  EXPECT_EQ(fill(1).Text(), ".. .. .. .. ..\n.. 95 FF 95 ..\n.. FF FF FF ..\n.. 95 FF 95 ..\n.. .. .. .. ..\n");
  // The circle rounds its reach with 0.5 where the round rectangle adds 0.99, so the shapes differ
  // at equal radius. The cap row of radius 2 reaches int(1.32 + 0.5) = 1 here but int(1.32 + 0.99)
  // = 2 there, hence no 2C at the ends.
  EXPECT_EQ(fill(2).Text(),
            ".. .. .. .. .. .. ..\n.. .. C3 FF C3 .. ..\n.. C3 FF FF FF C3 ..\n.. FF FF FF FF FF ..\n"
            ".. C3 FF FF FF C3 ..\n.. .. C3 FF C3 .. ..\n.. .. .. .. .. .. ..\n");
  ZCoverageSink three = fill(3);
  // Row widths from top to bottom are 5, 7, 7, 7, 7, 7 and 5.
  EXPECT_EQ(Painted(three, 9, 9), 45);
  EXPECT_EQ(three.Coverage(4 - 2, 4 - 3), 101);
  EXPECT_EQ(three.Coverage(4 - 1, 4 - 3), 214);
  EXPECT_EQ(three.Coverage(4 - 3, 4 - 2), 101);
  EXPECT_EQ(three.Coverage(4 + 3, 4 + 1), 214);
  ZCoverageSink ten = fill(10);
  const int32_t cap[7] = {143, 205, 242, 255, 242, 205, 143};
  for (int32_t i = 0; i < 7; ++i) {
    EXPECT_EQ(ten.Coverage(11 - 3 + i, 1), cap[i]);
    EXPECT_EQ(ten.Coverage(11 - 3 + i, 21), cap[i]);
  }
  EXPECT_EQ(ten.Writes(11 - 4, 1), 0);
  // A filled circle below radius 1 draws nothing, unlike the outline, which paints its centre at
  // radius 0.
  EXPECT_EQ(fill(0).MaxWrites(), 0);
  // A clip whose top touches the centre row: the rows keep their coverages.
  ZCoverageSink whole = fill(3), cut = Walked(9, 9, [&](auto span, auto paint) {
    // The first row walked here is dy = 0. It must be drawn as an ordinary row with a run, not as
    // a cap, although it is the topmost one visible.
    WalkCircleFill({0, 4, 8, 8}, {4, 4}, 3, span, paint);
  });
  for (int32_t y = 4; y < 9; ++y)
    for (int32_t x = 0; x < 9; ++x) {
      EXPECT_EQ(cut.Writes(x, y), whole.Writes(x, y));
      EXPECT_EQ(cut.Coverage(x, y), whole.Coverage(x, y));
    }
}

// At radius 0 the four axis points would all fall on the centre, so the walk handles this radius
// before them and returns after a single paint.
TEST(CurveWalks, CircleOutlineOfRadiusZeroPaintsTheCentreOnce) {
  ZCoverageSink s(5, 5);
  WalkCircleOutline({0, 0, 4, 4}, {2, 2}, 0, [&](int32_t x, int32_t y, uint8_t c) { s.Paint(x, y, c); });
  EXPECT_EQ(s.Text(), ".. .. .. .. ..\n.. .. .. .. ..\n.. .. FF .. ..\n.. .. .. .. ..\n.. .. .. .. ..\n");
}

// A negative radius -r draws the outline of r, its axis points in mirrored order,
// but only when the circle lies wholly inside the clip.
TEST(CurveWalks, CircleOutlineOfANegativeRadius) {
  // Keeps the paints in the order they come, which a coverage sink would lose.
  struct Point {
    int32_t x, y, c;
    bool operator==(const Point&) const = default;
  };
  auto walk = [](const ZRect& clip, ZPoint centre, int32_t r) {
    std::vector<Point> out;
    WalkCircleOutline(clip, centre, r, [&](int32_t x, int32_t y, uint8_t c) { out.push_back({x, y, c}); });
    return out;
  };
  const ZRect clip{0, 0, 29, 29};
  for (int32_t r : {1, 2, 3, 5, 12}) {
    const std::vector<Point> pos = walk(clip, {14, 14}, r), neg = walk(clip, {14, 14}, -r);
    ASSERT_EQ(neg.size(), pos.size()) << r;
    // Guards the iterators at begin() + 4 below. Radius 1 gives exactly eight points: four on the
    // axes and four corners.
    ASSERT_GE(pos.size(), 8u);
    // The walk paints y + r, y - r, x + r, x - r in that order, so a negative radius swaps the
    // points within each pair. The arc after them depends only on r * r - k * k and keeps its
    // order.
    const std::vector<Point> axes = {pos[1], pos[0], pos[3], pos[2]};
    EXPECT_EQ(std::vector<Point>(neg.begin(), neg.begin() + 4), axes) << r;
    EXPECT_EQ(std::vector<Point>(neg.begin() + 4, neg.end()), std::vector<Point>(pos.begin() + 4, pos.end())) << r;
  }
  // Reaching past any side of the clip by one pixel draws nothing; touching it draws all.
  for (const ZPoint centre : {ZPoint{4, 14}, ZPoint{25, 14}, ZPoint{14, 4}, ZPoint{14, 25}})
    EXPECT_TRUE(walk(clip, centre, -5).empty()) << centre.x << "," << centre.y;
  // This circle spans columns 0 to 10 and rows 19 to 29, so it touches the left and bottom edges
  // of the clip without passing them.
  EXPECT_EQ(walk(clip, {5, 24}, -5).size(), walk(clip, {5, 24}, 5).size());
  EXPECT_FALSE(walk(clip, {4, 14}, 5).empty());
}

// Random shapes: each pixel once, inside the shape's square and the clip, fourfold
// symmetric, and a clipped walk equal to the unclipped one inside its clip.
TEST(CurveWalks, PropertiesOverRandomShapes) {
  // The fixed seed makes a failing round come back on the next run with the same standard library.
  std::mt19937 rng(39);
  auto uni = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
  constexpr int32_t kS = 64;
  const ZRect all{0, 0, kS - 1, kS - 1};
  for (int32_t round = 0; round < 400; ++round) {
    const int32_t kind = round % 4;
    ZRect rect{uni(0, 35), uni(0, 35), 0, 0};
    rect.right = rect.left + uni(0, 23);
    // Sides of a single pixel are included, and radii larger than half a side, which the round
    // rectangle walks have to cut down.
    rect.bottom = rect.top + uni(0, 23);
    const int32_t radius = uni(-2, 14);
    // A circle gets a square of odd side around it, so its centre is exact and the mirror test
    // below holds. The largest one ends at 35 + 2 * 14 = 63, the last column of the sink, so the
    // walk over the whole area is never clipped.
    if (kind >= 2) rect = {rect.left, rect.top, rect.left + 2 * std::abs(radius), rect.top + 2 * std::abs(radius)};
    const ZPoint centre{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    auto walk = [&](const ZRect& clip) {
      return Walked(kS, kS, [&](auto span, auto paint) {
        if (kind == 0) WalkRoundRectOutline(clip, rect, radius, span, paint);
        if (kind == 1) WalkRoundRectFill(clip, rect, radius, span, paint);
        if (kind == 2) WalkCircleOutline(clip, centre, radius, paint);
        if (kind == 3) WalkCircleFill(clip, centre, radius, span, paint);
      });
    };
    SCOPED_TRACE(testing::Message() << "kind " << kind << " radius " << radius);
    const ZCoverageSink whole = walk(all);
    // At most one and not exactly one, since a filled circle of radius 0 or below writes nothing.
    ASSERT_LE(whole.MaxWrites(), 1);
    ZRect clip{uni(0, 50), uni(0, 50), 0, 0};
    // The clip may run past the sink, up to 70, but every shape ends by 63, so no paint falls
    // outside the sink.
    clip.right = clip.left + uni(0, 20);
    clip.bottom = clip.top + uni(0, 20);
    const ZCoverageSink cut = walk(clip);
    for (int32_t y = 0; y < kS; ++y)
      for (int32_t x = 0; x < kS; ++x) {
        if (whole.Writes(x, y) == 0) continue;
        ASSERT_TRUE(x >= rect.left && x <= rect.right && y >= rect.top && y <= rect.bottom) << x << "," << y;
        // Mirrors about the middle of the rectangle: with left 10 and right 20, column 12 answers
        // to column 18.
        const int32_t mx = rect.left + rect.right - x, my = rect.top + rect.bottom - y;
        ASSERT_EQ(whole.Writes(mx, y), 1);
        ASSERT_EQ(whole.Coverage(mx, y), whole.Coverage(x, y));
        ASSERT_EQ(whole.Coverage(x, my), whole.Coverage(x, y));
      }
    // A negative circle radius draws only a circle wholly inside the clip.
    const int32_t r = std::abs(radius);
    const bool cutAway = kind == 2 && radius < 0 &&
                         !(centre.x - r >= clip.left && centre.x + r <= clip.right && centre.y - r >= clip.top &&
                           centre.y + r <= clip.bottom);
    for (int32_t y = 0; y < kS; ++y)
      for (int32_t x = 0; x < kS; ++x) {
        const bool in = x >= clip.left && x <= clip.right && y >= clip.top && y <= clip.bottom && !cutAway;
        // Writes are compared before coverage, so a pixel painted with coverage 0 is told from one
        // never touched.
        ASSERT_EQ(cut.Writes(x, y), in ? whole.Writes(x, y) : 0) << x << "," << y;
        if (in && whole.Writes(x, y)) {
          ASSERT_EQ(cut.Coverage(x, y), whole.Coverage(x, y));
        }
      }
  }
}

// Through the drawer, every mode: nothing outside the clip, each pixel once (Add),
// and the mode's rule at the walk's coverage.
TEST(RoundShapes, DrawerModesStayInsideTheClip) {
  const ZColor colour(0xC0306090u);
  // The loop goes one past the drawing modes at either end: 0 and 27 must leave the bitmap
  // unchanged, 1 to 26 must change it.
  for (uint32_t mode = 0; mode <= 27; ++mode) {
    ZSentinelBitmap s(40, 30, ZColor(0x80404040u));
    ZDrawerToZBitmap d(s.bitmap);
    const ZPoint o = s.Origin();
    // The rectangles are named variables because the drawer takes them by non-const reference and
    // puts their corners in order. The first is given with left and right swapped.
    ZRect outline{o.x + 30, o.y - 5, o.x - 6, o.y + 20}, fill{o.x + 2, o.y + 3, o.x + 45, o.y + 40};
    d.RoundRectangle(outline, 7, colour, mode);
    d.FillRoundRectangle(fill, 9, colour, mode);
    d.Circle({o.x + 35, o.y + 25}, 12, colour, mode);
    d.FillCircle({o.x - 2, o.y + 10}, 15, colour, mode);
    EXPECT_TRUE(s.WritesOutsideClip().empty()) << mode;
    EXPECT_EQ(s.bitmap.IsChanged(), mode >= 1 && mode <= 26) << mode;
  }
  ZBitmap b(20, 20);
  b.Fill(ZColor(kBlack));
  ZDrawerToZBitmap d(b);
  // Add on black makes a second write to a pixel visible, since the colour would be added twice.
  d.FillCircle({10, 10}, 6, ZColor(0xFF101010u), zmode::kAdd);
  // With radius 2 the corner centres are at columns 2 and 3, so the straight part of the top row
  // is column 2 alone, which the walk hands over as a full-coverage run.
  ZRect corner{0, 0, 5, 5};
  d.FillRoundRectangle(corner, 2, ZColor(0xFF101010u), zmode::kCopy);
  ZCoverageSink s = Walked(20, 20, [&](auto span, auto paint) {
    WalkCircleFill({0, 0, 19, 19}, {10, 10}, 6, span, paint);
  });
  // Starts at 8 to stay clear of the copied rectangle, which covers 0 to 5 and overlaps the
  // circle's upper left.
  for (int32_t y = 8; y < 20; ++y)
    for (int32_t x = 8; x < 20; ++x) {
      const uint32_t want =
          s.Writes(x, y) ? zpixel::ApplyRule<zmode::kAdd>(kBlack, 0xFF101010u, zpixel::Weight(255, s.Coverage(x, y)))
                         : kBlack;
      EXPECT_EQ(b.PixelWord(x, y), want) << x << "," << y;
    }
  EXPECT_EQ(b.PixelWord(2, 0), 0xFF101010u);  // Copy at full coverage stores the colour word
}

}  // namespace

// The caller's rectangle comes back with its corners in order, directly and through
// a control's offset drawer, and the pixels are those of the ordered rectangle.
TEST(RoundShapes, SwappedCornersComeBackOrdered) {
  using Draw = void (ZDrawer::*)(ZRect&, int32_t, const ZColor&, ZDrawingMode);
  // Pointers to members of the base class let one loop put both shapes through the bitmap drawer
  // and the offset drawer.
  const Draw draws[] = {&ZDrawer::RoundRectangle, &ZDrawer::FillRoundRectangle};
  // Swapped in x, swapped in y, swapped in both, and already in order.
  const ZRect given[] = {{20, 4, 3, 15}, {3, 15, 20, 4}, {20, 15, 3, 4}, {3, 4, 20, 15}};
  for (const Draw draw : draws) {
    ZBitmap expected(30, 20);
    expected.Fill(ZColor(kBlack));
    ZDrawerToZBitmap e(expected);
    ZRect ordered{3, 4, 20, 15};
    (e.*draw)(ordered, 4, ZColor(0xFFFFFFFFu), zmode::kAlphaBlend);
    for (const ZRect& g : given) {
      for (const bool offset : {false, true}) {
        ZBitmap b(30, 20);
        b.Fill(ZColor(kBlack));
        ZDrawerToZBitmap d(b);
        ZOffsetDrawer moved(&d, {2, 1});
        // The shift by (-2, -1) cancels the drawer's offset of (2, 1), so the same pixels are due
        // either way. {20, 4, 3, 15} goes in as {18, 3, 1, 14} and must come back as {1, 3, 18,
        // 14}, in the caller's own coordinates and not the moved ones.
        ZRect r = offset ? g.Moved(-2, -1) : g;
        ZDrawer& target = offset ? static_cast<ZDrawer&>(moved) : d;
        (target.*draw)(r, 4, ZColor(0xFFFFFFFFu), zmode::kAlphaBlend);
        EXPECT_EQ(r, offset ? ordered.Moved(-2, -1) : ordered) << g.left << "," << g.top << " " << offset;
        // Compares the whole bitmap at four bytes a pixel, so a stray pixel outside the shape
        // fails as well.
        EXPECT_EQ(0, memcmp(b.Pixels(), expected.Pixels(), 30 * 20 * 4)) << g.left << "," << g.top;
      }
    }
  }
}
