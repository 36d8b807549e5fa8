/*
 * Tests the segment classes by setting up a segment, sampling it with Value or Fill, and comparing
 * the result with a formula written out independently here. Most cases share the same two end
 * points and five curvatures, and the doubled classes are also compared with halves built from the
 * single ones. Tolerances are 1e-12 for most values, looser for slopes, and exact where a number
 * should come back untouched. The last test leaves segments aside and checks the text a point
 * gives for its shape.
 */
#include "envelope/envelope_segment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "envelope/envelope.h"

namespace {

// Neither end sits at 0 or 1 and the two spans differ (0.5 and 0.8), so a set-up that forgets an
// offset or swaps a scale cannot pass by luck.
constexpr double kX0 = 0.2, kY0 = 0.1, kX1 = 0.7, kY1 = 0.9;
constexpr double kCurvatures[] = {-1, -0.5, 0, 0.5, 1};

// The segment against a curve given on t = (x - x0) / (x1 - x0), at 41 places.
void ExpectOnT(const ZEnvelopeSegment& s, const std::function<double(double)>& curve, double x0, double x1) {
  for (int i = 0; i <= 40; ++i) {
    double t = i / 40.0, x = x0 + t * (x1 - x0);
    // A failed ASSERT leaves only this helper; the calling test goes on, and its SCOPED_TRACE
    // tells which curvature was at fault.
    ASSERT_NEAR(s.Value(x), curve(t), 1e-12) << "t " << t;
  }
}

TEST(EnvelopeSegments, SetUpsFollowTheirCurvesOnT) {
  const double dy = kY1 - kY0;
  for (double c : kCurvatures) {
    SCOPED_TRACE(c);
    ZEnvelopeSegment s;
    ZQuadraticSegment::SetUp(s, kX0, kY0, kX1, kY1, c);
    ExpectOnT(s, [&](double t) { return kY0 + dy * (c * t * t + (1 - c) * t); }, kX0, kX1);
    ZQuarticSegment::SetUp(s, kX0, kY0, kX1, kY1, c);
    ExpectOnT(
        s,
        [&](double t) {
          // The sign of c picks the end where the curve is flat. At t = 0.5, c = 1 gives 0.0625
          // and c = -1 gives 0.9375; at c = 0 both forms are the straight line t.
          return c > 0 ? kY0 + dy * (t + c * (std::pow(t, 4) - t))
                       : kY0 + dy * (t + c * (std::pow(1 - t, 4) - (1 - t)));
        },
        kX0, kX1);
    ZPowerCurveSegment::SetUp(s, kX0, kY0, kX1, kY1, c);
    // c = 0 gives p = 1, which reduces the formula below to t.
    const double p = std::exp(3 * c);
    ExpectOnT(s, [&](double t) { return kY0 + dy * (1 - std::pow(1 - std::pow(t, p), 1 / p)); }, kX0, kX1);
    EXPECT_EQ(s.EndX(), kX1);
  }
}

TEST(EnvelopeSegments, BezierPassesThroughItsControlPolygon) {
  for (double cx : {0.0, 0.5, -0.5}) {
    for (double c : kCurvatures) {
      SCOPED_TRACE(testing::Message() << "cx " << cx << " c " << c);
      ZEnvelopeSegment s;
      ZBezierSegment::SetUp(s, kX0, kY0, kX1, kY1, cx, c);
      // With cx = 0 the control x is 0.45, midway between the ends, so x0 - 2X + x1 vanishes and y
      // is a plain quadratic in x.
      EXPECT_EQ(ZBezierSegment::IsInLine(s), cx == 0);
      const double X = kX0 + (cx + 1) * (kX1 - kX0) / 2, Y = kY0 + (c + 1) * (kY1 - kY0) / 2;
      for (int i = 0; i <= 40; ++i) {
        double t = i / 40.0;
        // The expected point is walked by the curve's own parameter t, while Value receives only x
        // and must arrive at the same y.
        double x = (1 - t) * (1 - t) * kX0 + 2 * t * (1 - t) * X + t * t * kX1;
        double y = (1 - t) * (1 - t) * kY0 + 2 * t * (1 - t) * Y + t * t * kY1;
        ASSERT_NEAR(s.Value(x), y, 1e-12) << t;
      }
    }
  }
}

TEST(EnvelopeSegments, DoubleHalvesMeetMidway) {
  const double split = (kX0 + kX1) / 2, ym = (kY0 + kY1) / 2;
  for (double c : kCurvatures) {
    SCOPED_TRACE(c);
    ZEnvelopeSegment two, half;
    EXPECT_EQ(ZTwoQuarticSegment::SetUp(two, kX0, kY0, kX1, kY1, c), ym);
    ZQuarticSegment::SetUp(half, kX0, kY0, split, ym, c);
    ZEnvelopeSegment second;
    // The second half takes the opposite curvature, which makes the whole curve point-symmetric
    // about (0.45, 0.5).
    ZQuarticSegment::SetUp(second, split, ym, kX1, kY1, -c);
    for (int i = 0; i <= 40; ++i) {
      double x = kX0 + i * (kX1 - kX0) / 40;
      ASSERT_NEAR(two.Value(x), (x < split ? half : second).Value(x), 1e-12) << x;
    }
    EXPECT_NEAR(half.Value(split), ym, 1e-12);

    ZTwoPowerCurveSegment::SetUp(two, kX0, kY0, kX1, kY1, c);
    EXPECT_NEAR(two.Value(split), ym, 1e-12);
    EXPECT_NEAR(two.Value(kX0), kY0, 1e-12);
    EXPECT_NEAR(two.Value(kX1), kY1, 1e-12);
    if (c == 0) {
      ExpectOnT(two, [&](double t) { return kY0 + t * (kY1 - kY0); }, kX0, kX1);
    }
    // The first half's power curve in the middle of that half.
    double h = 0.5 + c / 2;
    // At c = -1 or 1, h is 0 or 1 and the logarithm below has no usable value. For c = -0.5, h =
    // 0.25 and p = 0.5, so the half has covered about 0.914 of its rise at its middle.
    if (h > 0 && h < 1) {
      double p = std::log(2.0) / std::log(1 / h);
      double mid = kY0 + (ym - kY0) * (1 - std::pow(1 - std::pow(0.5, p), 1 / p));
      EXPECT_NEAR(two.Value((kX0 + split) / 2), mid, 1e-12);
    }
  }
}

TEST(EnvelopeSegments, CubicFromSlopesMeetsBothEnds) {
  for (double s0 : {-2.0, 0.0, 3.0}) {
    for (double s1 : {-1.0, 0.0, 4.0}) {
      ZEnvelopeSegment s;
      ZCubicSegment::SetUp(s, kX0, kY0, s0, kX1, kY1, s1);
      EXPECT_NEAR(s.Value(kX0), kY0, 1e-12);
      EXPECT_NEAR(s.Value(kX1), kY1, 1e-12);
      // Each slope is taken from the side that lies inside the segment.
      EXPECT_NEAR(s.SlopeRight(kX0), s0, 1e-9);
      EXPECT_NEAR(s.SlopeLeft(kX1), s1, 1e-9);
    }
  }
  double r[4];
  // Parallel end slopes on a line: the cubic is the line itself.
  EXPECT_NEAR(CubicFromSlopes(r, 0, 0, 1, 2, 2, 1), 0, 1e-15);
}

TEST(EnvelopeSegments, ScaleQuarticMovesThePointsToTheStart) {
  double r[6] = {0, 1, 0, 0, 0, 0.5};  // t^4 + 0.5
  double x0 = 0.5, x1 = 1.5;
  ScaleQuarticToSegment(r, x0, 1, x1, 3);
  EXPECT_EQ(x0, 0);
  EXPECT_EQ(x1, 1);
  ZEnvelopeSegment s;
  // Value dispatches through the class table, which SetUp fills in; only the six record doubles
  // are then replaced.
  ZQuarticSegment::SetUp(s, 0, 0, 1, 1, 1);  // borrow the class, then the record
  for (int i = 0; i < 6; ++i) s.Record()[i] = r[i];
  // The rewritten record still takes the original x: 0.5 is t = 0, giving 1 + 2 * 0.5 = 2, and 1.5
  // is t = 1, giving 4.
  EXPECT_NEAR(s.Value(0.5), 1 + 2 * 0.5, 1e-12);
  EXPECT_NEAR(s.Value(1.5), 1 + 2 * 1.5, 1e-12);
}

TEST(EnvelopeSegments, BellFillsAddToTheArray) {
  ZEnvelopeSegment s;
  ZBellSegment::SetUp(s, 0, -0.5, 4, 0.25);
  std::vector<double> once(16, 0.0), twice(16, 0.0);
  s.Fill(once.data(), 0, 1.0 / 16, 16);
  s.Fill(twice.data(), 0, 1.0 / 16, 16);
  s.Fill(twice.data(), 0, 1.0 / 16, 16);
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR(once[i], s.Value(i / 16.0), 1e-15);
    // Exact equality holds because adding a double to itself only doubles it, without rounding.
    EXPECT_EQ(twice[i], 2 * once[i]);
  }
}

TEST(EnvelopeSegments, ShapeDescriptions) {
  struct Case {
    int32_t type;
    double c, cx;
    bool integral;
    const char* text;
  };
  const Case cases[] = {
      {kCurveMode1, 0.26, 0, true, "26%"},   {kCurveMode2, -0.125, 0, true, "-12%"},
      {kCurveDouble2, 1, 0, true, "100%"},    {kCurveFree1, -0.25, 0.5, true, "50% x -25%"},
      {kCurveStairs, 0.25, 0, true, "4 stairs"}, {kCurveStairs, 0.1, 0, true, "1 stair"},
      {kCurvePulses, 0.1, 0, false, "1 pulse"},  {kCurveSaw, 0.5, 0, true, "16 teeth"},
      {kCurveTriangles, -0.25, 0, true, "4 triangles"}, {kCurveSines, 0.2, 0, false, "3 waves"},
      {kCurveSines, 0, 0, false, "1 wave"},      {kCurveSmooth1, 0.5, 0, true, ""},
      {kCurveSmooth2, 0.5, 0, true, ""},         {13, 0.5, 0, true, ""},
  };
  // The rows cover the singular form at a count of one, the horizontal part coming first for Free
  // 1, and empty text for the smooth types and the unknown type 13.
  for (const Case& c : cases) {
    ZEnvelopePoint p(0, 0, c.c);
    p.type = c.type;
    p.cx = c.cx;
    p.flags = c.integral ? kPointDefaultFlags : kPointDefaultFlags & ~kPointIntegralCurvature;
    EXPECT_EQ(p.GetShapeDescription().ToUtf8(), c.text) << c.type << " " << c.c;
  }
}

}  // namespace
