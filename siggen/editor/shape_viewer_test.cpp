// The shape viewer: its curve and depth text on the recording drawer, the phase edits
// of drags, the wheel and double clicks by injected input, and the table reader.
#include "siggen/editor/shape_viewer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "graphics/core/font_testing.h"
#include "graphics/core/recording_drawer_testing.h"
#include "gui/window/control_testing.h"
#include "tests/support/gui_test_bed.h"
#include "siggen/signal_generator.h"

namespace {

// The recording drawer with a real font, so that texts are written.
struct FontDrawer : ZRecordingDrawer {
  ZFont* font = nullptr;
  ZFont* GetStyleFont(int32_t) override { return font; }
};

// A shown window with the viewer as its client control, fed by injected input; changes counts the
// viewer's change events.
struct LiveViewer {
  ZFlatTestStyle style;
  ZGuiTestBed bed;
  ZSignalGenerator generator;
  ZRecordingWindow* w = nullptr;
  ZShapeViewer* viewer = nullptr;
  int32_t changes = 0;
  struct Counter : ZEventReceiver {
    int32_t* n;
    void OnChange(ZEventArgs24*) { ++*n; }
  } counter;
  LiveViewer() {
    w = bed.NewWindow("w", {100, 100}, {300, 200});
    w->SetStyle(&style);
    viewer = new ZShapeViewer(w, &generator);
    viewer->minClientSize = {260, 170};
    w->SetClientControl(viewer);
    // Set before connecting, because OnChange writes through this pointer.
    counter.n = &changes;
    viewer->changeEvent.Connect(&counter, &Counter::OnChange);
    w->modeless = true;
    w->Show();
    w->RelayoutWindow();
    bed.DrainPending();
  }
  // Deleting the window in the body takes the viewer down while the generator, style and counter
  // members still exist.
  ~LiveViewer() { bed.Delete(w); }
  ZInputRecord R(int32_t message, ZPoint at, uint8_t mods = 0) {
    return {message, "w/Viewer", at, mods, 0, true};
  }
  // The wheel message goes to the window, so a move first puts the pointer over the viewer. The
  // backend's modifiers are cleared again so that they do not affect later input.
  void Wheel(int32_t delta, uint8_t mods = 0) {
    bed.Inject({R(zmsg::kMouseMove, {20, 20}, mods)});
    bed.backend->modifiers = mods;
    bed.backend->Inject(ZWindowMessage::Make(zmsg::kMouseWheel, bed.H(w), 0, delta));
    bed.DrainPending();
    bed.backend->modifiers = 0;
  }
  // Both edges of the rectangle are inclusive, hence the 1; OnEvent divides drags by the same
  // width.
  int32_t Width() const { return viewer->placement.clientRect.right - viewer->placement.clientRect.left + 1; }
};

TEST(ShapeViewerInput, ADragOfOneWidthShiftsByOneAndHolds) {
  LiveViewer l;
  const ZPoint start{10, 40};
  const int32_t width = l.Width();
  l.bed.Inject({l.R(zmsg::kLeftDown, start, zinput::kLeftButton),
                l.R(zmsg::kMouseMove, {start.x + width, start.y}, zinput::kLeftButton)});
  EXPECT_NEAR(l.generator.pendingShape.phase, 1.0, 1e-9);
  EXPECT_TRUE(l.viewer->Dragging());
  // The pointer went back to where the drag began.
  ZPoint origin;
  l.bed.ws->GetClientOrigin(l.w, origin);
  // Taking off the window's client origin and the viewer's own origin brings the pointer into the
  // coordinates of start.
  const ZPoint p = l.bed.backend->QueryPointer();
  EXPECT_EQ(
      (ZPoint{p.x - origin.x - l.viewer->placement.origin.x, p.y - origin.y - l.viewer->placement.origin.y}),
      start);
  l.bed.Inject({l.R(zmsg::kLeftUp, start)});
  EXPECT_FALSE(l.viewer->Dragging());
  // From 0.5, a whole width more stops at 1.
  l.generator.pendingShape.phase = 0.5;
  l.bed.Inject({l.R(zmsg::kLeftDown, start, zinput::kLeftButton),
                l.R(zmsg::kMouseMove, {start.x + width, start.y}, zinput::kLeftButton),
                l.R(zmsg::kLeftUp, start)});
  // 0.5 + 1 is clamped to the bound itself, so the comparison can be exact.
  EXPECT_EQ(l.generator.pendingShape.phase, 1.0);
  // A move that shows no button held ends a drag.
  l.bed.Inject(
      {l.R(zmsg::kLeftDown, start, zinput::kLeftButton), l.R(zmsg::kMouseMove, {start.x - 30, start.y})});
  EXPECT_FALSE(l.viewer->Dragging());
  // The move without a button ends the drag before SetPhase, so the 30 pixels to the left leave
  // the phase alone.
  EXPECT_EQ(l.generator.pendingShape.phase, 1.0);
}

TEST(ShapeViewerInput, WheelAndDoubleClick) {
  LiveViewer l;
  // A step is worth 0.01: 240 is two steps, a turn below 120 still counts as one, and Ctrl or
  // Shift leaves the wheel to the base control.
  struct Case {
    int32_t delta;
    uint8_t mods;
    double change;
  } cases[] = {
      {240, 0, 0.02}, {60, 0, 0.01}, {-30, 0, -0.01}, {120, zinput::kCtrl, 0}, {120, zinput::kShift, 0}};
  for (const Case& k : cases) {
    // All cases share one viewer, so each starts again from 0.3.
    l.generator.pendingShape.phase = 0.3;
    l.Wheel(k.delta, k.mods);
    EXPECT_NEAR(l.generator.pendingShape.phase, 0.3 + k.change, 1e-12) << k.delta << " " << int(k.mods);
  }
  l.generator.pendingShape.phase = 0.7;
  l.changes = 0;
  l.bed.Inject({l.R(zmsg::kLeftDoubleClick, {30, 30})});
  EXPECT_EQ(l.generator.pendingShape.phase, 0);
  EXPECT_EQ(l.changes, 1);
}

TEST(ShapeViewerInput, WithoutAPhaseTheViewerOnlyShows) {
  LiveViewer l;
  l.viewer->phase = nullptr;
  l.bed.Inject({l.R(zmsg::kLeftDown, {10, 10}, zinput::kLeftButton),
                l.R(zmsg::kMouseMove, {60, 10}, zinput::kLeftButton), l.R(zmsg::kLeftUp, {60, 10})});
  EXPECT_FALSE(l.viewer->Dragging());
  EXPECT_EQ(l.generator.pendingShape.phase, 0);
  EXPECT_EQ(l.changes, 0);
  ZCursorImage* custom = nullptr;
  // The qualified call skips the viewer's override, so this shows that the base cursor comes
  // through.
  EXPECT_EQ(l.viewer->GetCursorAt({10, 10}, custom), l.viewer->ZControl::GetCursorAt({10, 10}, custom));
}

TEST(ShapeViewerPaint, OnePointPerInnerColumnAndTheDepthText) {
  kvtest::IsolatedFolders folders;
  ZTestFonts fonts(folders.dir / "fonts");
  ZFont font;
  font.SelectSystemFont({ZString("DejaVu Sans"), false, false, true, 12, 0});
  ZSignalGenerator generator;
  ZControl placeholder(ZControl::kPlaceholder);
  ZControl* window = new ZControl(&placeholder, "w");
  auto* viewer = new ZShapeViewer(window, &generator);
  // Set by hand, as no layout runs: 30 by 60 pixels with inclusive edges, so iw is 27 and the
  // curve has 20 points.
  viewer->placement.clientRect = {10, 20, 39, 79};  // R = L + 29
  FontDrawer d;
  d.font = &font;
  viewer->PaintContent(d);
  const std::vector<ZPointF>& points = viewer->Points();
  ASSERT_EQ(points.size(), 20u);
  EXPECT_EQ(points.front().x, 15);
  EXPECT_EQ(points.back().x, 34);
  // The sine: 0 at the start, +1 (up) a quarter in.
  const int32_t half = (60 - 2 - 7) / 2, yc = 79 - half - 5;
  EXPECT_NEAR(points[0].y, yc, 1e-3);
  // Point 5 of 20 lies at phase 0.25, the top of the sine; y grows downwards, so the peak is at 49
  // - 25 = 24.
  EXPECT_NEAR(points[5].y, yc - half, 1e-3);
  auto texts = [&] {
    std::vector<std::string> out;
    for (const std::string& c : d.calls)
      if (c.rfind("AlignedTextOut", 0) == 0) out.push_back(c);
    return out;
  };
  EXPECT_TRUE(texts().empty());
  generator.shape.customSamplePresent = 1;  // without a sample the render clears the depth
  generator.pendingShape.customSampleDepth = 0.5;
  // texts() reads all calls recorded so far, so the first paint's calls are dropped to count the
  // second paint alone.
  d.calls.clear();
  viewer->PaintContent(d);
  ASSERT_EQ(texts().size(), 1u);
  EXPECT_NE(texts()[0].find("\"Custom sample depth: 50.0%\""), std::string::npos) << texts()[0];
  // Too small for a curve: the centre line and the text only.
  viewer->placement.clientRect = {0, 0, 8, 8};
  d.calls.clear();
  viewer->PaintContent(d);
  // The prefix covers both the filled graph and the line. With R and B at 8, iw and ih are 6,
  // below the limits of 8 and 9.
  EXPECT_TRUE(std::none_of(d.calls.begin(), d.calls.end(),
                           [](const std::string& c) { return c.rfind("PaintHorizontal", 0) == 0; }));
  ZControl::Destroy(window);
}

TEST(ShapeTableReader, ReadsAPeriodLinearlyAndThroughTheShapers) {
  float storage[kvdsp::kWavetableStorage];
  // Entry i holds i / 8192, so a plain read returns the phase it was asked for.
  for (int32_t i = 0; i < 8192; ++i) storage[i + 1] = static_cast<float>(i) / 8192;
  kvdsp::CopyWavetableGuards(storage);
  const kvdsp::WavetableHolder table{storage + 1};
  std::vector<float> out(2000);
  for (bool cubic : {false, true}) {
    ReadShapeTable(table, 0, out.data(), 1.25, 1.0 / 2000, 0, 0, 2000, cubic);
    EXPECT_NEAR(out[0], 0.25, 1e-3) << cubic;  // taken modulo 1
    // Element 1000 lies 1000 / 2000 past the start, so it reads 0.25 + 0.5.
    EXPECT_NEAR(out[1000], 0.75, 1e-3) << cubic;
  }
  // Every shaper mode runs over more than the stack's scratch, with a single mix
  // value and with a ramp.
  for (int32_t mode = 1; mode <= 29; ++mode)
    for (double mixStep : {0.0, 1.0 / 2000}) {
      // -7 lies outside the table's range of 0 to 1, so an element the shaper did not write stands
      // out.
      std::fill(out.begin(), out.end(), -7.0f);
      // With a step of 1 / 2000 the mix reaches 1 at element 1000 and is held there for the rest.
      ReadShapeTable(table, mode, out.data(), 0, 1.0 / 2000, 0.5, mixStep, 2000, false);
      EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v) && v != -7.0f; }))
          << mode;
    }
}

}  // namespace
