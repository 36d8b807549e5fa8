#include "envelope/envelope.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

ZEnvelopePoint Pt(double x, double y, uint32_t flags = kPointDefaultFlags) {
  ZEnvelopePoint p(x, y, 0);
  p.flags = flags;
  return p;
}

std::vector<double> Xs(const ZEnvelope& e) {
  std::vector<double> xs;
  for (int32_t i = 0; i < e.Count(); ++i) xs.push_back(e.Point(i).x);
  return xs;
}

constexpr uint32_t kEnd = kPointDefaultFlags | kPointFixedX;

TEST(EnvelopeModel, CommitClampsUntanglesAndSorts) {
  struct Case {
    const char* name;
    int32_t drawingMode;
    std::vector<ZEnvelopePoint> points;
    std::vector<double> xs, ys;
  };
  const Case cases[] = {
      {"clamped into the ranges", kEnvelopeNormal, {Pt(-0.5, 2), Pt(1.5, -1)}, {0, 1}, {1, 0}},
      // The forward pass lifts 0.4 to 0.6, so the order stands without a swap.
      {"untangled", kEnvelopeNormal, {Pt(0, 0, kEnd), Pt(0.6, 0.1), Pt(0.4, 0.2), Pt(0.8, 0.3), Pt(1, 0, kEnd)},
       {0, 0.6, 0.6, 0.8, 1}, {0, 0.1, 0.2, 0.3, 0}},
      {"nudged past an x-locked point", kEnvelopeNormal, {Pt(0, 0, kEnd), Pt(0.5, 0.1, kEnd), Pt(0.5, 0.2), Pt(1, 0, kEnd)},
       {0, 0.5, 0.5 + 1e-10, 1}, {0, 0.1, 0.2, 0}},
      // Bells: no untangling, the sort moves 0.4 in front.
      {"bells only sorts", kEnvelopeBells, {Pt(0, 0, kEnd), Pt(0.6, 0.1), Pt(0.4, 0.2), Pt(1, 0, kEnd)},
       {0, 0.4, 0.6, 1}, {0, 0.2, 0.1, 0}},
      {"bells keeps the locked twin", kEnvelopeBells, {Pt(0, 0, kEnd), Pt(0.5, 0.1, kEnd), Pt(0.5, 0.2), Pt(1, 0, kEnd)},
       {0, 0.5, 0.5, 1}, {0, 0.1, 0.2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZEnvelope e;
    e.drawingMode = c.drawingMode;
    for (const ZEnvelopePoint& p : c.points) e.AddPoint(p);
    int32_t before = e.changeCounter;
    e.Commit();
    ASSERT_EQ(e.Count(), static_cast<int32_t>(c.xs.size()));
    for (int32_t i = 0; i < e.Count(); ++i) {
      EXPECT_DOUBLE_EQ(e.Point(i).x, c.xs[i]) << i;
      EXPECT_DOUBLE_EQ(e.Point(i).y, c.ys[i]) << i;
      EXPECT_EQ(e.fixedPoints[i].x, e.Point(i).x);
    }
    EXPECT_EQ(e.changeCounter, before < 0 ? 0 : static_cast<int32_t>(uint32_t(before) + 1));
  }
}

TEST(EnvelopeModel, SortTieBreakPutsFullyFixedFirstAndKeepsTheRest) {
  ZEnvelope e;
  constexpr uint32_t both = kPointDefaultFlags | kPointFixedX | kPointFixedY;
  e.AddPoint(Pt(0.5, 0.1));
  e.AddPoint(Pt(0.5 + 5e-11, 0.2, both));          // same x within 1e-10, fixed: goes first
  e.AddPoint(Pt(0.5 - 5e-11, 0.3));                // same x, unfixed: stays after 0.1
  e.AddPoint(Pt(0.5, 0.4, kPointFixedX));          // only one low bit: keeps its place
  e.AddPoint(Pt(0.2, 0.5));
  e.SortPoints();
  std::vector<double> ys;
  for (int32_t i = 0; i < e.Count(); ++i) ys.push_back(e.Point(i).y);
  EXPECT_EQ(ys, (std::vector<double>{0.5, 0.2, 0.1, 0.3, 0.4}));
}

TEST(EnvelopeModel, SortIsStableOverManyPoints) {
  // Past the size at which a sort scratch once moved to the heap.
  ZEnvelope e;
  for (int32_t i = 0; i < 30000; ++i) e.AddPoint(Pt((i * 7919) % 100 / 100.0, i / 30000.0));
  e.SortPoints();
  for (int32_t i = 1; i < e.Count(); ++i) {
    ASSERT_LE(e.Point(i - 1).x, e.Point(i).x);
    if (e.Point(i - 1).x == e.Point(i).x) {
      ASSERT_LT(e.Point(i - 1).y, e.Point(i).y);
    }
  }
}

TEST(EnvelopeModel, ResetCopyAndFixedPoints) {
  ZEnvelope e;
  e.maxX = 2;
  e.changeCounter = 41;
  e.ResetToLine(0.25, 0.75);
  EXPECT_EQ(e.changeCounter, 43);
  ASSERT_EQ(e.Count(), 2);
  EXPECT_EQ(Xs(e), (std::vector<double>{0, 2}));
  EXPECT_EQ(e.Point(0).flags, 0x8Du);
  EXPECT_EQ(e.Point(1).flags, 0x8Du);
  EXPECT_EQ(e.Point(1).y, 0.75);
  EXPECT_EQ(e.fixedPoints[1].x, 2);

  ZEnvelope source;
  source.options = kEnvelopeUseFixedPoints | kEnvelopeStoreRangesInPreset | 0x02;
  source.minY = -1;
  source.drawingMode = kEnvelopeDrawing;
  source.gridDivisionsX = 7;
  source.assignable = 0;
  for (int32_t i = 0; i < 40; ++i) source.AddPoint(Pt(i / 39.0, 0.5));
  source.Commit();
  EXPECT_EQ(source.fixedPoints[31].x, 31 / 39.0);  // the first 32 only
  source.Point(0).y = 0.9;                         // uncommitted: not in the copies

  ZEnvelope copy;
  copy.options |= kEnvelopeAllowBells;
  copy.changeCounter = source.changeCounter;
  copy.CopyFrom(source);
  EXPECT_EQ(copy.Count(), 40);
  EXPECT_NE(copy.changeCounter, source.changeCounter);
  EXPECT_EQ(copy.options, kEnvelopeStoreRangesInPreset | 0x02u | kEnvelopeAllowBells);
  EXPECT_EQ(copy.assignable, 1);
  EXPECT_EQ(copy.minY, -1);
  EXPECT_EQ(copy.drawingMode, kEnvelopeDrawing);
  EXPECT_EQ(copy.gridDivisionsX, 7);
  EXPECT_EQ(copy.Point(0).y, 0.9);
  EXPECT_EQ(copy.fixedPoints[0].y, 0.5);
  EXPECT_NE(&copy.Point(0), &source.Point(0));
}

TEST(EnvelopeModel, ChangeCounterStepsThroughTheTopWithoutOverflow) {
  ZEnvelope e;
  const int32_t starts[] = {INT_MAX, -5, 0};
  const int32_t after[] = {INT_MIN, 0, 1};
  for (int i = 0; i < 3; ++i) {
    e.changeCounter = starts[i];
    e.BumpChangeCounter();
    EXPECT_EQ(e.changeCounter, after[i]);
  }
}

TEST(EnvelopeModel, FindPointIndexAtAndDuplicates) {
  ZEnvelope e;
  for (double x : {0.0, 0.5, 1.0}) e.AddPoint(Pt(x, 0));
  EXPECT_EQ(e.FindPointIndexAt(0.7), 1);
  EXPECT_EQ(e.FindPointIndexAt(-0.1), -1);
  EXPECT_EQ(e.FindPointIndexAt(1.0), 3);
  e.InsertPoint(1, Pt(5e-11, 5e-11));
  e.InsertPoint(2, Pt(0.5, 0.3));
  EXPECT_EQ(Xs(e), (std::vector<double>{0, 5e-11, 0.5, 0.5, 1}));
  e.RemoveDuplicatePoints();
  EXPECT_EQ(Xs(e), (std::vector<double>{0, 0.5, 0.5, 1}));
  e.Point(1).flags |= kPointSelected;
  EXPECT_EQ(e.CountSelected(), 1);
  e.SelectAll();
  EXPECT_EQ(e.CountSelected(), 4);
  e.DeselectAll();
  EXPECT_EQ(e.CountSelected(), 0);
}

TEST(EnvelopeModel, UseFixedPointsRefreshesCopiesOnlyWhenXMoves) {
  ZEnvelope e;
  e.options |= kEnvelopeUseFixedPoints;
  e.AddPoint(Pt(0.2, 0.1));
  e.AddPoint(Pt(0.8, 0.2));
  e.Commit();
  e.Point(0).y = 0.5;
  e.Normalize();  // x unchanged: the copies stay
  EXPECT_EQ(e.fixedPoints[0].y, 0.1);
  e.Point(1).x = 1.5;  // pulled back by the clamp: x changed
  e.Normalize();
  EXPECT_EQ(e.fixedPoints[1].x, 1);
  EXPECT_EQ(e.fixedPoints[0].y, 0.5);
}

TEST(EnvelopeModel, DefaultCustomShape) {
  ZEnvelope e;
  e.AddPoint(Pt(0.5, 0.5));
  e.changeCounter = 10;
  e.SetDefaultCustomShape();
  EXPECT_EQ(e.changeCounter, 14);
  EXPECT_EQ(e.minY, -1);
  EXPECT_EQ(e.maxY, 1);
  ASSERT_EQ(e.Count(), 4);
  const double xs[] = {0, 0.25, 0.75, 1}, ys[] = {0, 1, -1, 0};
  const uint32_t flags[] = {0x8F, 0x8C, 0x8C, 0x8F};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(e.Point(i).x, xs[i]);
    EXPECT_EQ(e.Point(i).y, ys[i]);
    EXPECT_EQ(e.Point(i).flags, flags[i]);
    EXPECT_EQ(e.Point(i).type, kCurveMode2);
    EXPECT_EQ(e.fixedPoints[i].y, ys[i]);
  }
}

TEST(EnvelopeModel, PointDefaultsAndCopyOptions) {
  ZEnvelope e;
  EXPECT_EQ(e.fixedPoints[17].flags, 0x8Cu);
  EXPECT_EQ(e.fixedPoints[17].type, kCurveMode2);
  ZEnvelopePoint a(0.1, 0.2, 0.3), b(0.5, 0.6, -0.4);
  EXPECT_EQ(a.flags, 0x8Cu);
  b.type = kCurveSaw;
  b.smoothingType = 1;
  b.flags = kPointFixedY | kPointProportional;
  a.CopyOptions(b);
  EXPECT_EQ(a.type, kCurveSaw);
  EXPECT_EQ(a.smoothingType, 1);
  EXPECT_EQ(a.flags, kPointProportional);
  EXPECT_EQ(a.c, 0.3);
}

}  // namespace
