// The step layers: bars and the generator's rendered curve on the recording drawer,
// and step editing by injected input (snapping, fine Ctrl drags, a press that sets at
// once, skipped steps, resets that give the selected shape type).
#include "siggen/editor/step_layers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "graphics/core/recording_drawer_testing.h"
#include "gui/controls/controls_testing.h"
#include "gui/dialogs/dialogs_testing.h"
#include "gui/window/dialog_buttons.h"
#include "siggen/editor/graph_layer_testing.h"
#include "siggen/signal_generator.h"

namespace {

std::vector<ZRect> FilledRects(const std::vector<std::string>& calls) {
  std::vector<ZRect> out;
  for (const std::string& c : calls) {
    ZRect r;
    if (std::sscanf(c.c_str(), "FillRectangle {%d,%d,%d,%d}", &r.left, &r.top, &r.right, &r.bottom) == 4)
      out.push_back(r);
  }
  return out;
}

struct Bare {
  ZControl placeholder{ZControl::kPlaceholder};
  ZControl* window = new ZControl(&placeholder, "w");
  ZGraphEditor* editor = new ZGraphEditor(window, "graph");
  Bare() {
    editor->flags &= ~(ZGraphEditor::kZoomX | ZGraphEditor::kZoomY | ZGraphEditor::kLabelsX |
                       ZGraphEditor::kLabelsLeft | ZGraphEditor::kLabelsRight | ZGraphEditor::kAxisLines);
  }
  ~Bare() { ZControl::Destroy(window); }
  void Size(int32_t w, int32_t h) {
    editor->placement.size = {w, h};
    editor->UpdatePlotArea();
  }
};

struct Steps {
  double values[kMaxSteps] = {};
  int32_t count = 8;
  ZStepGraphLayer layer;
  Steps() {
    layer.values = values;
    layer.count = &count;
    layer.minimum = -1;
  }
};

TEST(StepLayerPaint, BarsNeedAPixelEach) {
  Bare b;
  Steps s;
  s.count = 32;
  std::fill(std::begin(s.values), std::end(s.values), 0.5);
  b.editor->AddLayer(&s.layer, true);
  b.Size(33, 100);  // 31 pixels between the edges
  ZRecordingDrawer d;
  d.clip = {0, 0, 99, 99};
  s.layer.Paint(*b.editor, d);
  EXPECT_TRUE(FilledRects(d.calls).empty());
  // 34 pixels: bars one pixel wide, drawn without their gaps.
  b.Size(36, 100);
  d.calls.clear();
  s.layer.Paint(*b.editor, d);
  const std::vector<ZRect> bars = FilledRects(d.calls);
  ASSERT_EQ(bars.size(), 32u);
  EXPECT_EQ(bars[0].left, bars[0].right);
  EXPECT_EQ(bars[0].left, 1);
  // Value 0.5 on -1..1 from the base 0: the upper half's lower half.
  EXPECT_LT(bars[0].top, 49);
  EXPECT_EQ(bars[0].bottom, 98 - int32_t(std::trunc(0.5 * 98)));
  // Wide bars keep a pixel free on each side.
  b.Size(402, 100);
  d.calls.clear();
  s.layer.Paint(*b.editor, d);
  EXPECT_EQ(FilledRects(d.calls)[1].left, 1 + 12 + 1);
}

TEST(ShapedStepLayerPaint, AnUpwardSpikeSurvivesANarrowPlot) {
  Bare b;
  ZSignalGenerator g;
  g.shape.stepItemCount = 32;
  for (double& v : g.pendingShape.stepValues) v = -1;
  g.pendingShape.stepValues[14] = 1;  // between two columns' own entries
  g.pendingShape.stepValues[20] = -1;
  std::fill(std::begin(g.shape.stepTypes), std::end(g.shape.stepTypes), 0);
  g.shape.stepBaseLowest = 0;
  ZShapedStepGraphLayer layer;
  layer.values = g.pendingShape.stepValues;
  layer.count = &g.shape.stepItemCount;
  layer.generator = &g;
  layer.minimum = -1;
  b.editor->AddLayer(&layer, true);
  b.Size(21, 101);  // 21 columns for 32 steps of 256 table entries each
  ZRecordingDrawer d;
  d.clip = {0, 0, 20, 100};
  layer.Paint(*b.editor, d);
  const std::vector<ZPointF>& points = layer.CurvePoints();
  ASSERT_EQ(points.size(), 21u);
  double top = 1e9;
  for (const ZPointF& p : points) top = std::min(top, p.y);
  EXPECT_EQ(top, 0);  // value 1 at the plot's top row
  EXPECT_EQ(points.front().y, 100);
  // The fill and the line were drawn over the same columns.
  EXPECT_NE(std::find_if(d.calls.begin(), d.calls.end(),
                         [](const std::string& c) { return c.rfind("PaintHorizontalGraph", 0) == 0; }),
            d.calls.end());
}

struct LiveSteps : ZLiveGraph {
  Steps s;
  std::vector<int64_t> edits;
  struct Listener : ZEventReceiver {
    std::vector<int64_t>* edits;
    void OnEdit(ZEventArgs32B* a) { edits->push_back(a->value2); }
  } listener;
  LiveSteps() {
    listener.edits = &edits;
    s.layer.editEvent.Connect(&listener, &Listener::OnEdit);
    g->AddLayer(&s.layer, true);
    bed.DrainPending();
  }
  // fy is the fraction of the height: the value -1 + 2 fy.
  ZPoint Step(int32_t i, double fy) const { return At((i + 0.5) / s.count, fy); }
};

TEST(StepLayerInput, APressSetsAtOnceAndAMoveSetsOnlyTheStepUnderThePointer) {
  LiveSteps l;
  l.bed.Inject({l.R(zmsg::kLeftDown, l.Step(1, 0.75), zinput::kLeftButton)});
  EXPECT_NEAR(l.s.values[1], 0.5, 0.02);
  EXPECT_EQ(l.s.values[1], double(float(l.s.values[1])));  // single precision
  l.bed.Inject(
      {l.R(zmsg::kMouseMove, l.Step(5, 0.25), zinput::kLeftButton), l.R(zmsg::kLeftUp, l.Step(5, 0.25))});
  EXPECT_NEAR(l.s.values[5], -0.5, 0.02);
  for (int32_t i : {2, 3, 4}) EXPECT_EQ(l.s.values[i], 0) << i;
  EXPECT_EQ(l.edits, (std::vector<int64_t>{1, 5}));
  // After the release a move changes nothing.
  l.bed.Inject({l.R(zmsg::kMouseMove, l.Step(6, 0.9))});
  EXPECT_EQ(l.s.values[6], 0);
}

TEST(StepLayerInput, LevelsSnapPlainDragsButNotFineOnes) {
  LiveSteps l;
  l.s.layer.levelCount = 3;
  for (double fy = 0.05; fy < 1; fy += 0.1) {
    l.bed.Inject(
        {l.R(zmsg::kLeftDown, l.Step(2, fy), zinput::kLeftButton), l.R(zmsg::kLeftUp, l.Step(2, fy))});
    const double v = l.s.values[2];
    EXPECT_TRUE(v == -1 || v == 0 || v == 1) << fy << " " << v;
  }
  l.s.values[4] = 0;
  const ZPoint start = l.Step(4, 0.5);
  const uint8_t ctrl = zinput::kCtrl;
  l.bed.Inject({l.R(zmsg::kLeftDown, start, zinput::kLeftButton | ctrl),
                l.R(zmsg::kMouseMove, {start.x, start.y - 100}, zinput::kLeftButton | ctrl),
                l.R(zmsg::kLeftUp, start, ctrl)});
  EXPECT_NEAR(l.s.values[4], 0.2, 1e-6);
  EXPECT_EQ(l.Pointer(), start);
}

TEST(StepLayerInput, ResetsGiveTheBaseValueAndTheSelectedType) {
  ZDialogControlsScope controls;
  LiveSteps l;
  ZSignalGenerator generator;
  l.s.layer.generator = &generator;
  l.s.layer.selectedType = 17;
  l.s.layer.baseValue = 0.25;
  std::fill(std::begin(l.s.values), std::end(l.s.values), 0.75);
  g_guiSettings.rightClickDefault = false;
  l.bed.Inject({l.R(zmsg::kRightDown, l.Step(3, 0.5), zinput::kRightButton | zinput::kCtrl),
                l.R(zmsg::kRightUp, l.Step(3, 0.5), zinput::kCtrl)});
  EXPECT_EQ(l.s.values[3], 0.25);
  EXPECT_EQ(generator.shape.stepTypes[3], 17);
  EXPECT_EQ(generator.shape.stepTypes[2], 0);
  // A plain right click opens the step's menu instead.
  l.bed.Inject(
      {l.R(zmsg::kRightDown, l.Step(6, 0.5), zinput::kRightButton), l.R(zmsg::kRightUp, l.Step(6, 0.5))});
  EXPECT_EQ(l.s.values[6], 0.75);
  EXPECT_NE(ZDialogRows::ContextMenu(), nullptr);
  ZDialogRows::ReplaceContextMenu(nullptr);
  l.bed.RunFor(150);
  // Outside the steps: handled, nothing changes.
  l.s.count = 4;
  l.bed.Inject(
      {l.R(zmsg::kLeftDown, l.At(0.1, 0.9), zinput::kLeftButton), l.R(zmsg::kLeftUp, l.At(0.1, 0.9))});
  EXPECT_NEAR(l.s.values[0], 0.8, 0.02);
  l.s.count = 0;
  l.bed.Inject(
      {l.R(zmsg::kLeftDown, l.At(0.1, 0.1), zinput::kLeftButton), l.R(zmsg::kLeftUp, l.At(0.1, 0.1))});
  EXPECT_NEAR(l.s.values[0], 0.8, 0.02);
}

}  // namespace
