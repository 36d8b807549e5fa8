#include "envelope/envelope_evaluator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/exception.h"
#include "dsp/kernel_builds.h"
#include "dsp/kernel_table.h"

namespace {

ZEnvelopePoint Pt(double x, double y, int32_t type = kCurveMode2, double c = 0) {
  ZEnvelopePoint p(x, y, c);
  p.type = type;
  return p;
}

void Fill(ZEnvelope& e, const std::vector<ZEnvelopePoint>& points) {
  e.ClearPoints();
  for (const ZEnvelopePoint& p : points) e.AddPoint(p);
  e.Commit();
}

const ZEnvelopeSegmentClass* ClassAt(ZEnvelopeEvaluator& v, double x) {
  for (int32_t i = 0; i < v.SegmentCount(); ++i)
    if (v.Segment(i).EndX() > x) return v.Segment(i).cls;
  return v.Segment(v.SegmentCount() - 1).cls;
}

// ---- building --------------------------------------------------------------------------

TEST(EnvelopeBuild, RebuildsOnlyWhenTheEnvelopeChanged) {
  ZEnvelope e, other;
  Fill(e, {Pt(0, 0), Pt(1, 1)});
  Fill(other, {Pt(0, 0), Pt(1, 1)});
  e.changeCounter = other.changeCounter = 5;  // a fresh counter may have committed to 0
  ZEnvelopeEvaluator v;
  EXPECT_TRUE(e.BuildSegments(v, true, false));
  EXPECT_FALSE(e.BuildSegments(v, true, false));
  EXPECT_TRUE(e.BuildSegments(v, true, true));
  EXPECT_TRUE(other.BuildSegments(v, true, false));  // same counter, another envelope
  e.Commit();
  EXPECT_TRUE(e.BuildSegments(v, true, false));
  e.changeCounter = 0;
  EXPECT_TRUE(e.BuildSegments(v, true, false));
  EXPECT_TRUE(e.BuildSegments(v, true, false));
  // A released evaluator holds no segments, so the next build fills them again.
  e.changeCounter = 5;
  e.BuildSegments(v, true, false);
  v.Release();
  EXPECT_EQ(v.SegmentCount(), 0);
  EXPECT_TRUE(e.BuildSegments(v, true, false));
  EXPECT_NEAR(v.ValueAt(0.5), 0.5, 1e-12);
}

TEST(EnvelopeBuild, EmptyAndSinglePointEnvelopesAreConstant) {
  ZEnvelope e;
  e.minY = -1;
  ZEnvelopeEvaluator v;
  e.BuildSegments(v, true, true);
  ASSERT_EQ(v.SegmentCount(), 1);
  EXPECT_EQ(v.ValueAt(0.3), 0);
  Fill(e, {Pt(0.4, 0.7)});
  e.drawingMode = kEnvelopeBells;
  e.BuildSegments(v, true, true);
  EXPECT_EQ(v.mode, 0);
  EXPECT_EQ(v.ValueAt(-5), 0.7);
}

TEST(EnvelopeBuild, RepeatingModes) {
  ZEnvelope e;
  ZEnvelopeEvaluator v;
  // Stairs: c = 0.1 without whole repetitions gives n = 0.64, a flat piece.
  ZEnvelopePoint stairs = Pt(0, 0, kCurveStairs, 0.1);
  stairs.flags &= ~kPointIntegralCurvature;
  Fill(e, {stairs, Pt(1, 1)});
  e.BuildSegments(v, true, true);
  EXPECT_EQ(ClassAt(v, 0.5), &ZConstantSegment::kClass);
  EXPECT_EQ(v.ValueAt(0.99), 0);
  // c = 0.5 with whole repetitions: 16 steps of 1/16.
  stairs.c = 0.5;
  stairs.flags |= kPointIntegralCurvature;
  Fill(e, {stairs, Pt(1, 1)});
  e.BuildSegments(v, true, true);
  EXPECT_EQ(ClassAt(v, 0.5), &ZStairsSegment::kClass);
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(v.ValueAt((k + 0.5) / 16), k / 16.0, 1e-12) << k;
  // Saw at n = 0.64 reaches 64 % of the way, then the curve jumps at the right point.
  ZEnvelopePoint saw = Pt(0, 0.2, kCurveSaw, 0.1);
  saw.flags &= ~kPointIntegralCurvature;
  Fill(e, {saw, Pt(1, 0.7)});
  e.BuildSegments(v, true, true);
  EXPECT_NEAR(v.ValueAt(1 - 1e-12), 0.2 + 0.64 * 0.5, 1e-9);
  EXPECT_EQ(v.ValueAt(1), 0.7);
  // Triangles end on the other level; a negative c starts from the right point's value.
  ZEnvelopePoint tri = Pt(0, 0.2, kCurveTriangles, -0.25);
  Fill(e, {tri, Pt(1, 0.6)});
  e.BuildSegments(v, true, true);
  EXPECT_NEAR(v.ValueAt(0), 0.6, 1e-12);
  EXPECT_NEAR(v.ValueAt(1 - 1e-12), 0.2, 1e-9);
  // Pulses with c > 0 start on the right point's level.
  Fill(e, {Pt(0, 0.2, kCurvePulses, 0.25), Pt(1, 0.6)});
  e.BuildSegments(v, true, true);
  EXPECT_EQ(v.ValueAt(0.01), 0.6);
  EXPECT_EQ(v.ValueAt(1.0 / 8 + 0.01), 0.2);
  // Sines start at the base and end on the other level.
  Fill(e, {Pt(0, 0.2, kCurveSines, 0.25), Pt(1, 0.6)});
  e.BuildSegments(v, true, true);
  EXPECT_NEAR(v.ValueAt(0), 0.2, 1e-12);
  EXPECT_NEAR(v.ValueAt(1 - 1e-12), 0.6, 1e-9);
}

TEST(EnvelopeBuild, BellsAreABaselinePlusOneBellPerInnerPoint) {
  ZEnvelope e;
  e.drawingMode = kEnvelopeBells;
  ZEnvelopeEvaluator v;
  Fill(e, {Pt(0, 0.2), Pt(1, 0.6)});
  e.BuildSegments(v, true, true);
  EXPECT_TRUE(v.IsBells());
  EXPECT_EQ(v.SegmentCount(), 0);
  EXPECT_NEAR(v.ValueAt(0.25), 0.3, 1e-15);
  ZEnvelopePoint bell = Pt(0.5, 0.9);
  bell.smoothX1 = 0.5;  // width 2^4 over the range
  Fill(e, {Pt(0, 0.2), bell, Pt(1, 0.6)});
  e.BuildSegments(v, true, true);
  ASSERT_EQ(v.SegmentCount(), 1);
  EXPECT_NEAR(v.ValueAt(0.5), 0.4 + 0.7, 1e-15);
  EXPECT_NEAR(v.ValueAt(0.5625), 0.425 + 0.7 * std::exp(-1.0), 1e-15);
  std::vector<double> run(3);
  v.RenderRange(run.data(), 0.4375, 0.0625, 3);
  EXPECT_NEAR(run[0], 0.375 + 0.7 * std::exp(-1.0), 1e-15);
  EXPECT_NEAR(run[1], 1.1, 1e-15);
  std::vector<float> at{0.5f, 0.0f}, out(2);
  v.Evaluate(out.data(), at.data(), 2);
  EXPECT_FLOAT_EQ(out[0], 1.1f);
  EXPECT_NEAR(out[1], 0.2 + 0.7 * std::exp(-64.0), 1e-7);
}

TEST(EnvelopeBuild, SplinesAndCorners) {
  ZEnvelope e;
  ZEnvelopeEvaluator v;
  // "Smooth 2" leaves a valley point flat.
  Fill(e, {Pt(0, 0.5), Pt(0.5, 0.1, kCurveSmooth2), Pt(1, 0.8)});
  e.BuildSegments(v, true, true);
  EXPECT_EQ(ClassAt(v, 0.7), &ZCubicSegment::kClass);
  EXPECT_NEAR(v.Segment(2).SlopeRight(0.5), 0, 1e-12);
  EXPECT_NEAR(v.ValueAt(1 - 1e-12), 0.8, 1e-9);
  // Away from a valley it takes the mean of the secants: (0.6 + 0.8) / 2 at 0.5.
  Fill(e, {Pt(0, 0.1), Pt(0.5, 0.4, kCurveSmooth2), Pt(1, 0.8)});
  e.BuildSegments(v, true, true);
  EXPECT_NEAR(v.Segment(2).SlopeRight(0.5), 0.7, 1e-9);
  // "Smooth 1" takes the slope of the piece before: a line of slope 0.2.
  Fill(e, {Pt(0, 0.1), Pt(0.5, 0.2, kCurveSmooth1), Pt(1, 0.8)});
  e.BuildSegments(v, true, true);
  EXPECT_NEAR(v.Segment(2).SlopeRight(0.5), 0.2, 1e-6);

  // A smoothed corner whose tangents are parallel gets a cubic, never a Bezier.
  ZEnvelopePoint corner = Pt(0.5, 0.5);
  corner.smoothX1 = 0.5;
  Fill(e, {Pt(0, 0), corner, Pt(1, 1)});
  e.BuildSegments(v, true, true);
  ASSERT_EQ(v.SegmentCount(), 5);
  EXPECT_EQ(v.Segment(2).cls, &ZCubicSegment::kClass);
  // A peak gets the Bezier through the tangents' meeting point.
  corner.y = 1;
  Fill(e, {Pt(0, 0), corner, Pt(1, 0)});
  e.BuildSegments(v, true, true);
  EXPECT_EQ(v.Segment(2).cls, &ZBezierSegment::kClass);
  EXPECT_NEAR(v.ValueAt(0.5), 0.875, 1e-12);  // the Bezier from (0.375, 0.75) over (0.5, 1)
  corner.smoothingType = 1;
  Fill(e, {Pt(0, 0), corner, Pt(1, 0)});
  e.BuildSegments(v, true, true);
  EXPECT_EQ(v.Segment(2).cls, &ZCubicSegment::kClass);

  // smoothX1 = 1 with LockSides, neighbours 0.2 away: the rod reaches 0.1 each side.
  ZEnvelopePoint rod = Pt(0.5, 1);
  rod.smoothX1 = 1;
  rod.smoothX2 = 0.1;  // ignored under LockSides
  rod.flags |= kPointLockSides;
  rod.flags &= ~kPointProportional;
  Fill(e, {Pt(0.3, 0), rod, Pt(0.7, 0)});
  e.BuildSegments(v, true, true);
  EXPECT_NEAR(v.Segment(1).EndX(), 0.4, 1e-15);
  EXPECT_NEAR(v.Segment(2).EndX(), 0.6, 1e-15);
  double left, right;
  v.GetSmoothingReach(1, left, right);
  EXPECT_NEAR(right - left, 0.2, 1e-15);
}

TEST(EnvelopeBuild, CoincidentPointsJumpAndZerosAreTracked) {
  ZEnvelope e;
  ZEnvelopeEvaluator v;
  Fill(e, {Pt(0, 0.5), Pt(0.5, 0.2), Pt(0.5, 0.8), Pt(0.75, 0), Pt(1, 0)});
  e.BuildSegments(v, true, true);
  EXPECT_NEAR(v.ValueAt(0.5 - 1e-9), 0.2, 1e-8);
  EXPECT_NEAR(v.ValueAt(0.5), 0.8, 1e-15);
  EXPECT_EQ(v.zeroFromX, 0.75);
}

TEST(EnvelopeBuild, FixedPointsHideUncommittedMoves) {
  ZEnvelope e;
  e.options |= kEnvelopeUseFixedPoints;
  Fill(e, {Pt(0, 0), Pt(0.5, 0.5), Pt(1, 1)});
  e.Point(1).y = 0.9;
  ZEnvelopeEvaluator v(-1);
  e.BuildSegments(v, false, true);
  EXPECT_NEAR(v.ValueAt(0.5), 0.5, 1e-12);
  e.BuildSegments(v, true, true);
  EXPECT_NEAR(v.ValueAt(0.5), 0.9, 1e-12);
}

TEST(EnvelopeBuild, AnInvalidTypeLeavesTheEvaluatorEmptyAndUnrecorded) {
  ZEnvelope e;
  Fill(e, {Pt(0, 0, 13, 0.5), Pt(1, 1)});
  ZEnvelopeEvaluator v;
  for (int round = 0; round < 2; ++round) {  // the second build runs again
    try {
      e.BuildSegments(v, true, false);
      FAIL() << "no exception";
    } catch (const ZException& x) {
      EXPECT_EQ(x.message.ToUtf8(), "Invalid control point type.");
    }
    EXPECT_EQ(v.SegmentCount(), 0);
  }
  std::vector<float> out(4, 1.0f);
  v.RenderRun(out.data(), 0, 0.25, 4);
  EXPECT_EQ(out, std::vector<float>(4, 0.0f));
  EXPECT_EQ(v.ValueAt(0.5), 0);
  e.Point(0).type = kCurveMode1;
  EXPECT_TRUE(e.BuildSegments(v, true, false));
  EXPECT_NEAR(v.ValueAt(0.5), 0.375, 1e-12);
}

// ---- the walks ---------------------------------------------------------------------------

// 32 points with every curvature mode and both smoothings, a flat pair and a jump.
void MakeShowcase(ZEnvelope& e) {
  e.ClearPoints();
  const double cs[] = {0.5, -0.5, 0.7, 0.4, -0.6, 0.6, 0, 0, 0.25, 0.25, 0.3, -0.25, 0.25};
  for (int32_t i = 0; i < 32; ++i) {
    ZEnvelopePoint p(i / 31.0, 0.5 + 0.4 * std::sin(i * 1.3), cs[i % 13]);
    p.type = i % 13;
    if (p.type == kCurveFree1) p.cx = (i % 2) ? 0.5 : 0;
    if (i % 5 == 2) {
      p.smoothX1 = 0.6;
      p.smoothingType = (i / 5) % 2;
    }
    if (i % 7 == 3) {
      p.smoothX1 = 0.3;
      p.smoothX2 = 0.8;
      p.flags &= ~(kPointLockSides | kPointProportional);
    }
    if (i == 20) p.flags &= ~kPointIntegralCurvature;
    e.AddPoint(p);
  }
  e.Point(15).y = e.Point(14).y;  // a flat pair
  e.Point(26).x = e.Point(25).x;  // a jump
  e.Commit();
}

// The kernels of one build, chosen as the table chooses them at a level.
struct Kernels {
  // Sized by the table, which grows as kernels are added.
  std::vector<const kvdsp::BuildFunctions*> of;
  explicit Kernels(int32_t level) {
    for (const kvdsp::SlotInfo& s : kvdsp::Slots()) {
      if (size_t(s.slot) >= of.size()) of.resize(size_t(s.slot) + 1);
      of[size_t(s.slot)] = &kvdsp::FunctionsOf(kvdsp::BuildForLevel(s.sharing, level));
    }
  }
};

// One segment's span, calling its kernel directly.
template <typename T>
void SpanByKernel(const Kernels& k, const ZEnvelopeSegment& s, T* out, double x, double step, int32_t n) {
  constexpr bool f = sizeof(T) == 4;
  const double* from = s.data;
  const double* after = s.Record();
#define KV_CALL(base, slot, params)                                       \
  if constexpr (f)                                                        \
    k.of[slot]->base##Float(params, reinterpret_cast<float*>(out), x, step, n); \
  else                                                                    \
    k.of[slot + 35]->base##Double(params, reinterpret_cast<double*>(out), x, step, n)
  if (s.cls == &ZConstantSegment::kClass) {
    for (int32_t i = 0; i < n; ++i) out[i] = static_cast<T>(after[0]);
  } else if (s.cls == &ZLinearSegment::kClass) {
    KV_CALL(RenderLinear, 72, from);
  } else if (s.cls == &ZQuadraticSegment::kClass ||
             (s.cls == &ZBezierSegment::kClass && ZBezierSegment::IsInLine(s))) {
    KV_CALL(RenderQuadratic, 74, after);
  } else if (s.cls == &ZBezierSegment::kClass) {
    KV_CALL(RenderBezier, 76, after);
  } else if (s.cls == &ZCubicSegment::kClass) {
    KV_CALL(RenderCubic, 78, after);
  } else if (s.cls == &ZQuarticSegment::kClass) {
    KV_CALL(RenderQuartic, 80, after);
  } else if (s.cls == &ZPowerCurveSegment::kClass) {
    KV_CALL(RenderPowerCurve, 83, after);
  } else if (s.cls == &ZTwoQuarticSegment::kClass || s.cls == &ZTwoPowerCurveSegment::kClass) {
    // The first piece takes the positions below the split, the second the rest.
    const double split = after[12];
    int32_t first = 0;
    if (x < split) first = std::min<double>(n, std::trunc((split - x) / step) + 1);
    for (int part = 0; part < 2; ++part) {
      const double* p = after + 6 * part;
      double x0 = part ? x + first * step : x;
      int32_t count = part ? n - first : first;
      T* o = out + (part ? first : 0);
      if (s.cls == &ZTwoQuarticSegment::kClass) {
        if constexpr (f) k.of[80]->RenderQuarticFloat(p, reinterpret_cast<float*>(o), x0, step, count);
        else k.of[115]->RenderQuarticDouble(p, reinterpret_cast<double*>(o), x0, step, count);
      } else {
        if constexpr (f) k.of[83]->RenderPowerCurveFloat(p, reinterpret_cast<float*>(o), x0, step, count);
        else k.of[118]->RenderPowerCurveDouble(p, reinterpret_cast<double*>(o), x0, step, count);
      }
    }
  } else if (s.cls == &ZStairsSegment::kClass) {
    KV_CALL(RenderStairs, 86, from);
  } else if (s.cls == &ZPulsesSegment::kClass) {
    KV_CALL(RenderPulses, 88, from);
  } else if (s.cls == &ZSawSegment::kClass) {
    KV_CALL(RenderSaw, 90, from);
  } else if (s.cls == &ZTrianglesSegment::kClass) {
    KV_CALL(RenderTriangles, 92, from);
  } else if (s.cls == &ZSinesSegment::kClass) {
    KV_CALL(RenderSines, 94, from);
  } else {
    ADD_FAILURE() << "unexpected class " << s.cls->name;
  }
#undef KV_CALL
}

// The walk as the evaluation runs define it: each segment's span starts where the
// previous one's count of steps ended. visit(segment, first element, span start, count)
// sees every span; returns the position after the last.
template <typename Visit>
double Spans(const ZEnvelopeEvaluator& v, double x, double step, int32_t count, Visit visit) {
  const int32_t last = v.SegmentCount() - 1;
  int32_t i = 0;
  while (i < last && !(v.Segment(i).EndX() > x)) ++i;
  int32_t done = 0;
  while (done < count) {
    int32_t n = count - done;
    if (i < last) {
      double share = std::ceil((v.Segment(i).EndX() - x) / step);
      if (share < n) n = share > 0 ? static_cast<int32_t>(share) : 0;
    }
    visit(v.Segment(i), done, x, n);
    done += n;
    x += n * step;
    ++i;
  }
  return x;
}

class ForcedLevel : public ::testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override {
    if (kvdsp::DetectedLevel() < GetParam()) GTEST_SKIP() << "the processor lacks level " << GetParam();
    kvdsp::SetForcedLevel(GetParam());
    kv::dsp_internal::ResetSlotsForTesting();
  }
  void TearDown() override {
    kvdsp::SetForcedLevel(-1);
    kv::dsp_internal::ResetSlotsForTesting();
  }
};

TEST_P(ForcedLevel, RendersWhatTheSegmentKernelsGiveSpanBySpan) {
  ZEnvelope e;
  MakeShowcase(e);
  ZEnvelopeEvaluator v;
  ASSERT_TRUE(e.BuildSegments(v, true, false));
  ASSERT_GT(v.SegmentCount(), 40);
  const Kernels kernels(GetParam());
  struct Run {
    double x, step;
    int32_t count;
  };
  // The last run starts exactly on a segment's end: the next segment renders it.
  const Run runs[] = {{0, 1.0 / 8192, 8192}, {-0.1, 1.2 / 3001, 3001}, {v.Segment(9).EndX(), 1e-3, 700}};
  for (const Run& r : runs) {
    SCOPED_TRACE(r.x);
    std::vector<float> f(r.count), fk(r.count);
    std::vector<double> d(r.count), dk(r.count);
    const ZEnvelopeSegment* first = nullptr;
    double end = Spans(v, r.x, r.step, r.count, [&](const ZEnvelopeSegment& s, int32_t at, double x, int32_t n) {
      if (!first) first = &s;
      SpanByKernel(kernels, s, fk.data() + at, x, r.step, n);
      SpanByKernel(kernels, s, dk.data() + at, x, r.step, n);
    });
    v.RenderRun(f.data(), r.x, r.step, r.count);
    EXPECT_EQ(kvdsp::CurrentState(74), kvdsp::SlotState(1 + int(kvdsp::BuildForLevel(kvdsp::Sharing::kThree, GetParam()))));
    ASSERT_EQ(std::memcmp(f.data(), fk.data(), f.size() * sizeof(float)), 0);
    EXPECT_EQ(v.cursorX, end);
    v.RenderRange(d.data(), r.x, r.step, r.count);
    ASSERT_EQ(std::memcmp(d.data(), dk.data(), d.size() * sizeof(double)), 0);
    if (r.count == 700) {
      EXPECT_EQ(first, &v.Segment(10));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, ForcedLevel, ::testing::Values(0, 8, 9));

// One mode on three points, the middle one smoothed: the renders against each
// segment's Value at the positions its span was given. Corners on a saw tooth's edge
// or under a nearly symmetric Bezier are steep by construction, so those cases go
// unsmoothed.
TEST(EnvelopeWalk, SegmentValuesAgreeWithTheRenders) {
  struct Case {
    int32_t type;
    double c, cx;
    int32_t smoothing;  // -1: none
    int32_t drawingMode;
  };
  const Case cases[] = {
      {kCurveMode1, 0.5, 0, 0, 0},      {kCurveMode2, -0.5, 0, 1, 0},    {kCurveMode3, -0.25, 0, 0, 0},
      {kCurveFree1, 0.5, 0.5, -1, 0},   {kCurveFree1, 0.5, 0, 0, 0},    {kCurveDouble1, 0.5, 0, 0, 1},
      {kCurveDouble2, -0.3, 0, -1, 0},  {kCurveSmooth1, 0, 0, 0, 0},     {kCurveSmooth2, 0, 0, 1, 0},
      {kCurveStairs, 0.25, 0, 0, 0},    {kCurvePulses, 0.25, 0, -1, 0},  {kCurveSaw, 0.25, 0, -1, 0},
      {kCurveTriangles, 0.25, 0, 1, 0}, {kCurveSines, 0.25, 0, 0, 0},    {kCurveMode2, 0.5, 0, 0, kEnvelopeBells},
  };
  const int32_t n = 8192;
  const double step = 1.0 / n;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " c " << c.c << " mode " << c.drawingMode);
    ZEnvelope e;
    e.drawingMode = c.drawingMode;
    std::vector<ZEnvelopePoint> points = {Pt(0, 0.2, c.type, c.c), Pt(0.5, 0.8, c.type, c.c), Pt(1, 0.4)};
    for (ZEnvelopePoint& p : points) p.cx = c.cx;
    if (c.smoothing >= 0) {
      points[1].smoothX1 = 0.5;
      points[1].smoothingType = c.smoothing;
    }
    Fill(e, points);
    ZEnvelopeEvaluator v;
    e.BuildSegments(v, true, false);
    std::vector<float> f(n);
    std::vector<double> d(n);
    v.RenderRun(f.data(), 0, step, n);
    v.RenderRange(d.data(), 0, step, n);
    double worstF = 0, worstD = 0;
    auto check = [&](int32_t i, double value) {
      worstD = std::max(worstD, std::fabs(d[i] - value));
      worstF = std::max(worstF, std::fabs(f[i] - value));
    };
    if (v.IsBells()) {
      double x = 0;
      for (int32_t i = 0; i < n; ++i, x += step) check(i, v.ValueAt(x));
    } else {
      Spans(v, 0, step, n, [&](const ZEnvelopeSegment& s, int32_t at, double x, int32_t count) {
        for (int32_t j = 0; j < count; ++j, x += step) check(at + j, s.Value(x));
      });
    }
    EXPECT_LE(worstD, 1e-12);
    EXPECT_LE(worstF, 1e-6);

    // Positions in falling order, float and double, against the values one by one.
    std::vector<float> xs(n), out(n);
    std::vector<double> xd(n), outD(n);
    for (int32_t i = 0; i < n; ++i) xd[i] = xs[i] = static_cast<float>(1.1 - i * (1.2 / n));
    v.Evaluate(out.data(), xs.data(), n);
    v.Evaluate(outD.data(), xd.data(), n);
    double worstAt = 0, worstAtD = 0;
    for (int32_t i = 0; i < n; ++i) {
      double value = v.ValueAt(xd[i]);
      worstAt = std::max(worstAt, std::fabs(out[i] - value));
      worstAtD = std::max(worstAtD, std::fabs(outD[i] - value));
    }
    EXPECT_LE(worstAtD, 1e-12);
    EXPECT_LE(worstAt, 1e-6);
  }
}

// A smoothed corner stays inside the envelope's range whatever the curve on either
// side, its curvature, the smoothing's reach and its type: on a saw the reach may
// end on a tooth's edge, where the tooth's own slope holds, not the jump's.
TEST(EnvelopeWalk, SmoothedCornersStayInTheRange) {
  const int32_t n = 4096;
  int32_t failures = 0;
  for (int32_t type = 0; type < kCurveModeCount; ++type)
    for (double c = -1; c <= 1; c += 0.125)
      for (double amount : {0.1, 0.25, 0.5, 0.75, 1.0})
        for (int32_t smoothing : {0, 1}) {
          ZEnvelope e;
          std::vector<ZEnvelopePoint> points = {Pt(0, 0.2, type, c), Pt(0.5, 0.8, type, c), Pt(1, 0.4)};
          points[1].smoothX1 = points[1].smoothX2 = amount;
          points[1].smoothingType = smoothing;
          Fill(e, points);
          ZEnvelopeEvaluator v;
          e.BuildSegments(v, true, false);
          std::vector<double> d(n);
          v.RenderRange(d.data(), 0, 1.0 / n, n);
          const auto [lo, hi] = std::minmax_element(d.begin(), d.end());
          if (*lo >= e.minY - 1e-9 && *hi <= e.maxY + 1e-9) continue;
          if (++failures <= 10)
            ADD_FAILURE() << "type " << type << " curvature " << c << " smoothing " << amount << " type "
                          << smoothing << ": " << *lo << " .. " << *hi;
        }
  EXPECT_EQ(failures, 0);
}

TEST(EnvelopeWalk, StepsOfZeroOrNoNumberStayInOneSegment) {
  ZEnvelope e;
  Fill(e, {Pt(0, 0.2), Pt(0.5, 0.8), Pt(1, 0.4)});
  ZEnvelopeEvaluator v;
  e.BuildSegments(v, true, false);
  for (double step : {0.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    std::vector<float> out(5, -1.0f);
    v.RenderRun(out.data(), 0.25, step, 5);
    EXPECT_NEAR(out[0], 0.5, 1e-7);
    if (step == 0) {
      EXPECT_EQ(out, std::vector<float>(5, out[0]));
    }
  }
  // A straight-line envelope with a step of 0 is constant too.
  e.drawingMode = kEnvelopeBells;
  e.Commit();
  e.BuildSegments(v, true, false);
  std::vector<double> run(4);
  v.RenderRange(run.data(), 0.25, 0, 4);
  EXPECT_EQ(run, std::vector<double>(4, run[0]));
}

}  // namespace
