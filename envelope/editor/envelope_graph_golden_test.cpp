// The envelope graph painted headless under the flat test style, against reviewed
// pictures (KV_UPDATE_GOLDEN=1 rewrites them); the hint texts of the drag kinds; the
// preset picture.
#include <gtest/gtest.h>

#include "core/content_ref.h"
#include "data/data_item.h"
#include "envelope/editor/envelope_graph.h"
#include "envelope/editor/envelope_graph_testing.h"
#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/core/font_testing.h"
#include "graphics/core/raster_testing.h"
#include "gui/content/content.h"

namespace {

constexpr uint32_t kFree = kPointDefaultFlags;

// Left labels without margins: the y values join the point texts, the plot stays put.
void LeftValuesWithoutMargins(ZEnvelopeGraphBed& b) {
  b.editor->frameGap = b.editor->yLabelWidth = 0;
  b.editor->flags |= ZGraphEditor::kLabelsLeft;
  b.editor->UpdatePlotArea();
}

ZBitmap Shot(ZEnvelopeGraphBed& b) {
  ZBitmap shot;
  b.bed.ws->GetWindowScreenshot(b.window, shot);
  return shot;
}

// Fill, curve with exact ends, rods, the four point colours and the curvature
// circles of a Normal envelope.
TEST(EnvelopeGraphGolden, NormalEnvelope) {
  ZEnvelopeGraphBed b({121, 81});
  b.Set({{0.0, 0.1, kFree | kPointFixedX | kPointFixedY},
         {0.3, 0.8, kFree | kPointSelected},
         {0.55, 0.4, kFree | kPointLocked, kCurveFree1},
         {1.0, 0.6}});
  b.E().Point(1).smoothX1 = 0.6;
  b.E().Point(2).cx = 0.6, b.E().Point(2).c = -0.6;
  ZBitmap shot = Shot(b);
  ASSERT_FALSE(shot.IsEmpty());
  ExpectGoldenPng(shot, "envelope/envelope_graph_normal");
}

// The Drawing mode: neither rods nor circles. A layer that takes no input draws its
// curve through the column values only.
TEST(EnvelopeGraphGolden, DrawingModeAndNotInteractive) {
  ZEnvelopeGraphBed b({121, 81});
  b.Set({{0.05, 0.1}, {0.42, 0.9}, {0.95, 0.2}});
  b.E().drawingMode = kEnvelopeDrawing;
  b.layer.graphFlags &= ~ZEnvelopeGraph::kFill;
  ZBitmap drawing = Shot(b);
  ExpectGoldenPng(drawing, "envelope/envelope_graph_drawing");
  b.E().drawingMode = kEnvelopeNormal;
  b.layer.flags &= ~ZGraphLayer::kInteractive;
  b.editor->Invalidate();
  ZBitmap passive = Shot(b);
  ExpectGoldenPng(passive, "envelope/envelope_graph_passive");
}

// A rubber band being dragged: the point inside it is green before the release.
TEST(EnvelopeGraphGolden, RubberBand) {
  ZEnvelopeGraphBed b({121, 81});
  LeftValuesWithoutMargins(b);
  b.Set({{0.1, 0.2}, {0.5, 0.5}, {0.9, 0.3}});
  b.layer.graphFlags &= ~ZEnvelopeGraph::kFill;
  b.Mouse(zmsg::kLeftDown, 45, 20, zinput::kLeftButton);
  b.Mouse(zmsg::kMouseMove, 85, 60, zinput::kLeftButton);
  ASSERT_EQ(b.layer.pointers[0].kind, kDragRubberBand);
  ZBitmap shot = Shot(b);
  ExpectGoldenPng(shot, "envelope/envelope_graph_band");
  b.Mouse(zmsg::kLeftUp, 85, 60);
  EXPECT_EQ(b.E().Point(1).flags & kPointSelected, kPointSelected);
}

TEST(EnvelopeGraphPaint, HintTextsByDragKind) {
  struct Case {
    const char* what;
    ZPoint press, move;
    uint8_t mods;
    const char* hint;
  } cases[] = {
      {"hover", {100, 100}, {-1, -1}, 0, "50.0%\n50.0%"},
      {"point", {100, 100}, {100, 80}, zinput::kLeftButton, "50.0%\n60.0%"},
      {"curvature", {75, 100}, {75, 90}, zinput::kLeftButton, ""},
      {"line", {120, 100}, {120, 90}, zinput::kLeftButton, "A = 50.0%\n55.0%\nB = 75.0%\n55.0%"},
      {"rod", {106, 100}, {110, 100}, zinput::kLeftButton, "40.0%"},
      {"band", {20, 20}, {40, 40}, zinput::kLeftButton, "10.0%, 90.0%\n20.0%, 80.0%"},
  };
  for (const Case& c : cases) {
    ZEnvelopeGraphBed b;
    LeftValuesWithoutMargins(b);
    b.Set({{0.25, 0.5, kPointProportional}, {0.5, 0.5, kPointProportional}, {0.75, 0.5, kPointProportional}});
    if (c.move.x < 0) {
      b.Mouse(zmsg::kMouseMove, c.press.x, c.press.y);
    } else {
      b.Mouse(zmsg::kLeftDown, c.press.x, c.press.y, c.mods);
      b.Mouse(zmsg::kMouseMove, c.move.x, c.move.y, c.mods);
    }
    Shot(b);
    std::string hint = b.editor->HintText().ToUtf8();
    if (std::string(c.what) == "curvature")
      EXPECT_EQ(hint, b.E().Point(0).GetShapeDescription().ToUtf8()) << c.what;
    else
      EXPECT_EQ(hint, c.hint) << c.what;
  }
}

TEST(EnvelopeGraphGolden, PresetPicture) {
  ZEnvelopeGraphBed b;
  ZEnvelope shape;
  shape.AddPoint(ZEnvelopePoint(0, 0, 0));
  shape.AddPoint(ZEnvelopePoint(0.3, 1, 0));
  shape.AddPoint(ZEnvelopePoint(1, 0.2, 0));
  ZDataItem preset("p");
  shape.SerializePreset(kSerializeWrite, preset, false);
  ZContentRef content;
  ASSERT_TRUE(b.layer.GetPresetName(preset, content));
  ASSERT_NE(content.Get(), nullptr);
  const ZBitmap* icon = static_cast<const ZBitmap*>(content.Get()->IconBitmap());
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->Width(), 48);
  EXPECT_EQ(icon->Height(), 48);
  // On an opaque ground, as a preset list shows it.
  ZBitmap shown(48, 48);
  shown.Fill(ZColor(0xFFFFFFFFu));
  ZDrawerToZBitmap d(shown);
  d.BitBlt({0, 0, 47, 47}, const_cast<ZBitmap*>(icon), {0, 0}, 255, zmode::kAlphaBlend);
  ExpectGoldenPng(shown, "envelope/envelope_preset_picture");
  // A thumbnail drawer under 3 pixels gets nothing.
  ZBitmap tiny(2, 48);
  tiny.Fill(ZColor(0u));
  ZDrawerToZBitmap t(tiny);
  shape.DrawThumbnail(t, zmode::kCopy);
  for (int32_t y = 0; y < 48; ++y) EXPECT_EQ(tiny.PixelWord(1, y), 0u);
}

}  // namespace
