// The envelope graph layer's geometry: transform, handles, smoothing limits, hit
// tests, grids, presets and the change announcements.
#include "envelope/editor/envelope_graph.h"

#include <gtest/gtest.h>

#include <cmath>

#include "data/data_item.h"
#include "envelope/editor/envelope_graph_testing.h"
#include "gui/controls/zoomer.h"
#include "presets/presets_file.h"

namespace {

TEST(EnvelopeGraph, PlotAndTransform) {
  // The bed zooms with both zoomers hidden: laying that out once used to show and
  // hide the vertical zoomer for ever.
  ZEnvelopeGraphBed b;
  EXPECT_FALSE(b.editor->ZoomerY()->IsVisible());
  EXPECT_EQ(b.editor->PlotArea(), (ZRect{0, 0, 200, 200}));
  EXPECT_DOUBLE_EQ(b.layer.ToPixelX(0.25), 50);
  EXPECT_DOUBLE_EQ(b.layer.ToPixelY(0.25), 150);
  EXPECT_DOUBLE_EQ(b.layer.PixelToX(*b.editor, 100, false), 0.5);
  EXPECT_DOUBLE_EQ(b.layer.PixelToY(*b.editor, 40, false), 0.8);
}

TEST(EnvelopeGraph, DegenerateRangesAndPlotsStayFinite) {
  ZEnvelopeGraphBed b({1, 1});
  b.E().maxX = b.E().minX;  // an empty x range
  b.E().maxY = b.E().minY;
  b.layer.UpdateTransform(*b.editor);
  for (double v : {b.layer.xScale, b.layer.yScale, b.layer.xInverseScale, b.layer.yInverseScale, b.layer.xRangeInverse,
                   b.layer.yRangeInverse})
    EXPECT_TRUE(std::isfinite(v));
  b.Set({{0, 0}, {0, 0}});
  EXPECT_GE(b.layer.HitPoint(*b.editor, false, 0, 0), -1);
  EXPECT_TRUE(std::isfinite(b.layer.PixelToX(*b.editor, 5, true)));
}

TEST(EnvelopeGraph, HandleModesAndPositions) {
  EXPECT_EQ(EnvelopeModeHandles(kCurveMode1), 6);
  EXPECT_EQ(EnvelopeModeHandles(kCurveFree1), 3);
  EXPECT_EQ(EnvelopeModeHandles(kCurveSmooth2), 4);
  EXPECT_EQ(EnvelopeModeHandles(kCurveSines), 2);
  ZEnvelope e;
  ZEnvelopeEvaluator ev;
  e.AddPoint(ZEnvelopePoint(0.2, 0.2, 0));
  e.AddPoint(ZEnvelopePoint(0.2 + 5e-6, 0.8, 0));  // closer than 1e-5: halfway up
  e.Point(0).type = kCurveMode2;
  e.BuildSegments(ev, true, true);
  double x, y;
  ZEnvelopeGraph::GetCurvatureHandle(e, ev, 0, x, y);
  EXPECT_DOUBLE_EQ(x, 0.2);
  EXPECT_DOUBLE_EQ(y, 0.5);
  // A mode steered by cx and c puts the handle between the ends by them.
  e.Point(1).x = 0.6;
  e.Point(0).type = kCurveFree1;
  e.Point(0).cx = 0.5, e.Point(0).c = -0.5;
  ZEnvelopeGraph::GetCurvatureHandle(e, ev, 0, x, y);
  EXPECT_DOUBLE_EQ(x, (1.5 * 0.6 + 0.5 * 0.2) / 2);
  EXPECT_DOUBLE_EQ(y, (0.5 * 0.8 + 1.5 * 0.2) / 2);
}

TEST(EnvelopeGraph, SmoothingLimits) {
  ZEnvelope e;
  for (double x : {0.2, 0.4, 0.8}) e.AddPoint(ZEnvelopePoint(x, 0.5, 0)).flags = 0;
  double l, r;
  GetSmoothingLimits(e, 0, l, r);  // the first point mirrors its right limit
  EXPECT_DOUBLE_EQ(r, 0.3);
  EXPECT_DOUBLE_EQ(l, 0.1);
  GetSmoothingLimits(e, 2, l, r);  // the last mirrors its left one
  EXPECT_DOUBLE_EQ(l, 0.6);
  EXPECT_DOUBLE_EQ(r, 1.0);
  e.Point(1).flags = kPointProportional;  // the nearer neighbour's half distance
  GetSmoothingLimits(e, 1, l, r);
  EXPECT_DOUBLE_EQ(l, 0.3);
  EXPECT_DOUBLE_EQ(r, 0.5);
  e.drawingMode = kEnvelopeBells;
  GetSmoothingLimits(e, 1, l, r);
  EXPECT_DOUBLE_EQ(r - l, 0.4);
}

// Points at (0.25, 0.5) and (0.75, 0.5), pixels (50, 100) and (150, 100); a rising
// third segment to (1, 1).
TEST(EnvelopeGraph, HitTestTable) {
  ZEnvelopeGraphBed b;
  b.Set({{0.25, 0.5}, {0.75, 0.5}, {1.0, 1.0}});
  b.E().Point(0).smoothX1 = b.E().Point(0).smoothX2 = 1;  // rod ends at 0 and 0.5: pixels 0 and 100
  b.E().Point(0).flags &= ~kPointLockSides;
  b.E().Point(0).flags &= ~kPointProportional;
  b.E().Point(0).smoothX2 = 0.5;  // right end at 0.375: pixel 75
  struct Case {
    const char* what;
    int32_t test;  // 0 point, 1 handle, 2 line, 3 rod
    bool touch;
    int32_t x, y;
    int32_t expected;
    bool left = false;
  } cases[] = {
      {"on the point", 0, false, 50, 100, 0},
      {"point box edge", 0, false, 55, 95, 0},
      {"outside the box", 0, false, 56, 100, -1},
      {"touch doubles", 0, true, 60, 90, 0},
      {"second point", 0, false, 150, 104, 1},
      {"flat handle", 1, false, 100, 100, 0},
      {"handle box edge", 1, false, 104, 104, 0},
      {"beside the handle", 1, false, 105, 100, -1},
      {"touch handle", 1, true, 108, 100, 0},
      {"on the line", 2, false, 80, 103, 0},
      {"off the line", 2, false, 80, 104, -1},
      {"touch line", 2, true, 80, 106, 0},
      {"left of the first point", 2, false, 20, 100, -1},
      {"last segment", 2, false, 175, 50, 1},
      {"rod at the point", 3, false, 58, 100, 0, false},
      {"left rod", 3, false, 2, 104, 0, true},
      {"right rod end", 3, false, 75, 100, 0, false},
      {"past the right end", 3, false, 77, 100, -1},
      {"rod too high", 3, false, 30, 94, -1},
  };
  for (const Case& c : cases) {
    bool left = false;
    int32_t got = -2;
    switch (c.test) {
      case 0: got = b.layer.HitPoint(*b.editor, c.touch, c.x, c.y); break;
      case 1: got = b.layer.HitCurvatureHandle(*b.editor, c.touch, c.x, c.y); break;
      case 2: got = b.layer.HitLine(*b.editor, c.touch, c.x, c.y); break;
      default: got = b.layer.HitSmoothingRod(*b.editor, c.touch, c.x, c.y, left); break;
    }
    EXPECT_EQ(got, c.expected) << c.what;
    if (c.test == 3 && got >= 0) EXPECT_EQ(left, c.left) << c.what;
  }
}

TEST(EnvelopeGraph, RodEndsMirroredAndInBells) {
  ZEnvelopeGraphBed b;
  // The last point's right limit mirrors its left: a full right rod reaches 0.5
  // past it even at the range's end.
  b.Set({{0.0, 0.5}, {0.5, 0.5}});
  b.E().Point(1).flags = 0;
  b.E().Point(1).smoothX2 = 1;
  bool left = true;
  EXPECT_EQ(b.layer.HitSmoothingRod(*b.editor, false, 140, 100, left), 1);
  EXPECT_FALSE(left);
  // In Bells the right end uses smoothX1 whatever smoothX2 holds.
  b.E().drawingMode = kEnvelopeBells;
  b.E().Point(1).smoothX2 = 1, b.E().Point(1).smoothX1 = 0;
  EXPECT_EQ(b.layer.HitSmoothingRod(*b.editor, false, 140, 100, left), -1);
  b.E().Point(1).smoothX1 = 1;  // w = 0.2 of the range: to 0.7, pixel 140
  EXPECT_EQ(b.layer.HitSmoothingRod(*b.editor, false, 140, 100, left), 1);
  EXPECT_EQ(b.layer.HitSmoothingRod(*b.editor, false, 142, 100, left), -1);
}

TEST(EnvelopeGraph, GridDivisions) {
  ZEnvelopeGraphBed b;
  for (int32_t n : {2, 3, 101}) {
    b.E().gridDivisionsX = n;
    b.E().gridDivisionsY = n;
    b.layer.UpdateGrids(*b.editor);
    if (n == 3) {
      ASSERT_EQ(b.editor->layerXGrid, &b.layer.xSnapGrid);
      ASSERT_EQ(b.editor->layerYGrid, &b.layer.ySnapGrid);
      const auto& lines = b.layer.xSnapGrid.Lines();
      ASSERT_EQ(lines.Count(), 3);
      EXPECT_EQ(lines[0]->position, 0);
      EXPECT_EQ(lines[1]->position, 0.5);
      EXPECT_EQ(lines[2]->position, 1);
    } else {
      EXPECT_EQ(b.editor->layerXGrid, nullptr) << n;  // the editor's standard grid
      EXPECT_EQ(b.editor->layerYGrid, nullptr) << n;
    }
  }
  EXPECT_EQ(b.editor->gridLock, &b.layer.gridLock);
}

TEST(EnvelopeGraph, PresetsRoundTripWithRangesAndAnnounceTheLoad) {
  ZEnvelopeGraphBed b;
  b.Set({{0, 0.1}, {0.3, 0.9}, {1, 0.2}});
  ZDataItem preset("p");
  EXPECT_TRUE(b.layer.SavePreset(preset, 0, nullptr, true, ZString()));
  EXPECT_EQ(preset.GetAttributeText(ZHashedKey("maxx"), ZString()).ToUtf8(), "1");
  b.Set({{0, 0}, {1, 1}});
  int32_t heard = 0;
  struct Listener : ZEventReceiver {
    int32_t* n;
    void On(ZEventArgs32B* a) {
      ++*n;
      EXPECT_EQ(a->value2, -1);
    }
  } l;
  l.n = &heard;
  b.E().changed.Connect(&l, &Listener::On);
  const int32_t before = b.E().changeCounter;
  EXPECT_TRUE(b.layer.LoadPreset(preset, nullptr));
  EXPECT_EQ(b.Points(), "(0.000,0.100) (0.300,0.900) (1.000,0.200)");
  EXPECT_EQ(heard, 1);
  EXPECT_GT(b.E().changeCounter, before);
  ZDataItem empty("q");  // a preset without an envelope still reports true
  EXPECT_TRUE(b.layer.LoadPreset(empty, nullptr));
}

TEST(EnvelopeGraph, NotifyWithoutEnvelopeAndNegativeCounter) {
  ZEnvelopeGraph layer;
  layer.Envelope()->changeCounter = -5;
  layer.NotifyChanged();
  EXPECT_EQ(layer.Envelope()->changeCounter, 0);
  layer.SetEnvelope(nullptr, false);
  layer.NotifyChanged();  // nothing to announce, nothing to crash on
  EXPECT_EQ(layer.GetEnvelopeLock(), nullptr);
}

TEST(EnvelopeGraph, ContrastColor) {
  struct Case {
    uint32_t in, out;
  } cases[] = {
      {0xFFFF0000u, 0xFF000000u},  // pure red: black
      {0x80000040u, 0x800000FFu},  // dark blue: full blue
      {0xFF000000u, 0xFFFFFFFFu},  // black: white
      {0xFF204000u, 0xFF7FFF00u},  // below 128: scaled by 255 / the largest
  };
  for (const Case& c : cases) EXPECT_EQ(ContrastColor(ZColor(c.in)).value, c.out) << std::hex << c.in;
}

TEST(EnvelopeGraph, HelpOnlyWhenInteractive) {
  ZEnvelopeGraph layer;
  ZDataItem help("h");
  layer.GetHelpText(help, 0);
  EXPECT_EQ(help.GetAttributeText(ZHashedKey("controlname"), ZString()).ToUtf8(), "Envelope graph");
  int32_t items = 0;
  for (ZDataItem* s = help.FirstSubItem(); s; s = s->Next()) ++items;
  EXPECT_EQ(items, 6);
  layer.flags &= ~ZGraphLayer::kInteractive;
  ZDataItem none("n");
  layer.GetHelpText(none, 0);
  EXPECT_EQ(none.FirstSubItem(), nullptr);
}

}  // namespace

// A preset picture shows the preset's points rescaled into the shown envelope's
// ranges, as loading the preset from its tree would place them.
TEST(EnvelopeGraph, APresetPictureRescalesThePresetIntoTheEnvelopesRanges) {
  ZEnvelopeGraphBed b;
  auto picture = [&](double scale) {
    ZEnvelope shape;
    shape.options |= kEnvelopeStoreRangesInPreset;  // the preset says where its points lie
    shape.maxY = scale;
    shape.AddPoint(ZEnvelopePoint(0, 0.5 * scale, 0));
    shape.AddPoint(ZEnvelopePoint(0.3, 1 * scale, 0));
    shape.AddPoint(ZEnvelopePoint(1, 0.2 * scale, 0));
    ZDataItem tree("tree");
    ZDataItem* preset = tree.AddSubItem(ZString("Preset"));
    shape.SerializePreset(kSerializeWrite, *preset, true);
    ZContentRef content;
    EXPECT_TRUE(b.layer.GetPresetName(*preset, content));
    EXPECT_EQ(tree.flags & kPresetTreeFlag, 0) << "the tree's own flags stay";
    const ZBitmap* icon = content.Get() ? static_cast<const ZBitmap*>(content.Get()->IconBitmap()) : nullptr;
    std::vector<uint32_t> pixels;
    if (!icon) return pixels;
    for (int32_t y = 0; y < icon->Height(); ++y)
      for (int32_t x = 0; x < icon->Width(); ++x) pixels.push_back(icon->PixelWord(x, y));
    return pixels;
  };
  const std::vector<uint32_t> unit = picture(1), hundred = picture(100);
  ASSERT_FALSE(unit.empty());
  EXPECT_EQ(unit, hundred);
}
