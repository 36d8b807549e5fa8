/*
 * Checks the graph editor's layout, saved state, painting and input against exact rectangles,
 * recorded draw calls and view fractions. Layout and painting use an editor sized by hand, with a
 * drawer that keeps its calls as text; input goes through a real window tree fed with injected
 * messages. Layers that log what they are asked show the order in which the editor calls them and
 * who takes an event. An editor must be sized before it is painted or hit, because everything is
 * measured from its plot area. Editors and layers hold on to each other, so the scopes and
 * declaration order of the test objects decide which of them goes first.
 */
#include "envelope/editor/graph_editor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "data/data_item.h"
#include "gui/controls/scroll_bar.h"
#include "gui/controls/zoomer.h"
#include "graphics/core/font_testing.h"
#include "graphics/core/raster_testing.h"
#include "graphics/core/recording_drawer_testing.h"
#include "gui/window/backend.h"
#include "gui/window/control_testing.h"
#include "tests/support/gui_test_bed.h"
#include "tests/support/isolated_folders.h"
#include "text/units.h"

namespace {

// A layer that writes what it is asked into a shared log.
struct LogLayer : ZRangedGraphLayer {
  // Not owned, and shared between layers so that their relative order can be compared; null turns
  // logging off.
  std::vector<std::string>* log = nullptr;
  std::string name;
  int32_t handles = -1;  // the event type it takes, -1 none
  std::string hint;
  bool hasHelp = true;
  int32_t minWidth = 0, minHeight = 0;
  // Lower and upper x, then lower and upper y, handed out in that order by GetDefaultRange.
  double ranges[4] = {0, 1, 0, 1};
  void Paint(ZGraphEditor& editor, ZDrawer&) override {
    if (log) log->push_back("paint " + name);
    // Set from within Paint because the editor clears its hint just before it paints the layers.
    if (!hint.empty()) editor.SetHint(ZString::FromUtf8(hint), ZColor(0xFF00FF00u));
  }
  int32_t OnEvent(ZGraphEditor&, ZInputEvent& e) override {
    // Logged before the decision, so events that the layer declines show up as well. A return of 1
    // takes the event from the editor.
    if (log) log->push_back(name + " event " + std::to_string(e.type));
    return e.type == handles ? 1 : 0;
  }
  void GetHelpText(ZDataItem& item, int32_t index) override {
    // Leaves the item untouched, as a layer without help would.
    if (!hasHelp) return;
    item.SetAttribute(ZHashedKey("controlname"), ZVariant(ZString::FromUtf8(name)));
    item.SetAttribute(ZHashedKey("control"), ZVariant(ZString("shows ") ));
    item.AddSubItem(ZString("controlitem"))->Value() = ZVariant(ZString::FromUtf8("item" + std::to_string(index)));
  }
  bool SaveState(ZDataItem& item) override {
    item.SetAttribute(ZHashedKey("n"), ZVariant(ZString::FromUtf8(name)));
    return true;
  }
  void LoadState(ZDataItem& item) override {
    // A missing attribute is logged as an empty name, so a wrong sub-item would be noticed.
    if (log) log->push_back("load " + name + " " + item.GetAttributeText(ZHashedKey("n"), ZString()).ToUtf8());
  }
  void GetMinimalSize(int32_t& w, int32_t& h, ZGraphEditor&) override { w = minWidth, h = minHeight; }
  void GetDefaultRange(double& a, double& b, double& c, double& d) override {
    a = ranges[0], b = ranges[1], c = ranges[2], d = ranges[3];
  }
};

// An editor alone, sized by hand, for layout and painting on the recording drawer.
struct Bare {
  // Must come first: the window is built on its address and has to be destroyed while it still
  // exists.
  ZControl placeholder{ZControl::kPlaceholder};
  ZControl* window = new ZControl(&placeholder, "w");
  ZGraphEditor* editor = new ZGraphEditor(window, "graph");
  // Takes the editor with it, which is why the editor is never deleted on its own.
  ~Bare() { ZControl::Destroy(window); }
  // No window lays the editor out here, so the size is set directly and the plot area recomputed
  // by hand.
  void Size(int32_t w, int32_t h) {
    editor->placement.size = {w, h};
    editor->UpdatePlotArea();
  }
};

TEST(GraphEditor, MarginsAndMinimalSize) {
  Bare b;
  // Without zoomers only the margins and label strips take room from the plot.
  b.editor->flags &= ~(ZGraphEditor::kZoomX | ZGraphEditor::kZoomY);
  b.Size(200, 100);
  // Edges are inclusive, so a width of 200 ends at 199. The left side gives up 5 for the margin
  // and 36 for labels and the bottom 5 and 12, which leaves 41 to 194 by 5 to 82.
  EXPECT_EQ(b.editor->PlotArea(), (ZRect{5 + 36, 5, 199 - 5, 99 - 5 - 12}));
  // The frame lies two pixels outside the plot on each side.
  EXPECT_EQ(b.editor->FrameArea(), (ZRect{39, 3, 196, 84}));
  int32_t w = 0, h = 0;
  b.editor->GetContentSize(w, h);
  // The plot itself asks for at least 60 by 30 when no layer wants more.
  EXPECT_EQ(w, 5 + 36 + 5 + 60);
  EXPECT_EQ(h, 5 + 5 + 12 + 30);
  LogLayer wide;
  wide.minWidth = 100;
  // Below the 30 the plot asks for anyway, so only the width of the content may grow.
  wide.minHeight = 10;
  b.editor->AddLayer(&wide, false);
  b.editor->GetContentSize(w, h);
  EXPECT_EQ(w, 5 + 36 + 5 + 100);
  EXPECT_EQ(h, 5 + 5 + 12 + 30);
  // Without labels and axis lines there are no margins at all.
  b.editor->flags &= ~(ZGraphEditor::kLabelsX | ZGraphEditor::kLabelsLeft | ZGraphEditor::kLabelsRight |
                       ZGraphEditor::kAxisLines);
  b.Size(200, 100);
  EXPECT_EQ(b.editor->PlotArea(), (ZRect{0, 0, 199, 99}));
}

// A style whose label font is wider than the side strip: the strip takes the widest
// end label, so the first digits of "100.0%" stay on the control.
TEST(GraphEditor, TheSideLabelStripFitsItsWidestEndLabel) {
  kvtest::IsolatedFolders folders;
  ZTestFonts fonts{folders.dir / "fonts"};
  // Serves a font for index 3 alone, the index with which PaintAxis fetches the label font.
  struct WideLabels : ZFlatTestStyle {
    ZFont font;
    ZFont* GetFont(int32_t index, ZControl*, uint8_t) override { return index == 3 ? &font : nullptr; }
  } style;
  style.font.SelectSystemFont({ZString("DejaVu Sans"), false, false, true, 16, 0});
  const int32_t widest = ZFont::GetTextExtent(style.font, FormatPercent(1.0)).x;
  // Guards the premise: a label that fits the usual 36 pixels would let the test pass without
  // showing anything.
  ASSERT_GT(widest, 36);
  Bare b;
  // Set before Size, which works out the strip from the style's font.
  b.window->SetStyle(&style);
  b.Size(300, 200);
  // The labels end 4 pixels left of the plot, from the control's left edge on.
  EXPECT_EQ(b.editor->PlotArea().left, 5 + widest);
  // PaintAxis ends the left strip 4 pixels before the plot, so the widest label must start at 0 or
  // later; here it starts at 1.
  EXPECT_GE(b.editor->PlotArea().left - 4 - widest, 0);
  // Without side labels the strip is gone whatever the font.
  b.editor->flags &= ~ZGraphEditor::kLabelsLeft;
  b.Size(300, 200);
  EXPECT_EQ(b.editor->PlotArea().left, 5);
  b.window->SetStyle(nullptr);
}

TEST(GraphEditor, SnapsToThePaintedGridPositions) {
  Bare b;
  // Without positions to snap to, the value comes back unchanged.
  EXPECT_EQ(b.editor->SnapX(0.1), 0.1);  // nothing painted yet
  ZGraphGrid grid;
  for (double p : {0.0, 0.25, 0.5, 1.0}) {
    ZContentRef r;
    ZContentRef::FromText(r, ZString(""), 24);
    grid.AddLine(new ZGraphGridLine(p, r, 0));
  }
  b.editor->xGrid = &grid;
  // Keeps minor lines out, so that only the grid's own positions can turn up in the list.
  b.editor->xSubdivisions = 0;
  b.Size(300, 200);
  ZRecordingDrawer d;
  d.width = 300, d.height = 200, d.clip = {0, 0, 299, 199};
  b.editor->PaintContent(d);
  // The axis lines keep the first and last grid lines from being drawn and snapped to.
  EXPECT_EQ(b.editor->XSnapPositions(), (std::vector<double>{0.25, 0.5}));
  // The ends 0 and 1 attract values although they are not in the list above: 0.1 is nearer to 0
  // than to 0.25.
  EXPECT_EQ(b.editor->SnapX(0.1), 0);
  EXPECT_EQ(b.editor->SnapX(0.375), 0.5);  // equally near: the upper one
  EXPECT_EQ(b.editor->SnapX(0.26), 0.25);
  // Beyond the last position the nearest one is the end of the range.
  EXPECT_EQ(b.editor->SnapX(5), 1);
}

TEST(GraphEditor, PointTexts) {
  Bare b;
  // Cuts to whole tenths, so 0.25 reads r2, which cannot be mistaken for a percent text.
  b.editor->rightFormatter = [](ZGraphEditor&, double v) { return ZString::FromUtf8("r" + std::to_string(int(v * 10))); };
  const double xy[2] = {0.5, 0.25};
  auto text = [&] { return b.editor->pointFormatter(*b.editor, xy).ToUtf8(); };
  const std::string x = FormatPercent(0.5).ToUtf8(), y = FormatPercent(0.25).ToUtf8();
  EXPECT_EQ(text(), x + "\n" + y);
  b.editor->flags |= ZGraphEditor::kLabelsRight | ZGraphEditor::kRightInValueText;
  // Beside the left value the right one stands in brackets; on its own, as below, it goes without
  // them.
  EXPECT_EQ(text(), x + "\n" + y + " (r2)");
  b.editor->flags &= ~ZGraphEditor::kLeftInValueText;
  EXPECT_EQ(text(), x + "\nr2");
}

TEST(GraphEditor, SavesEachLayerUnderItsOwnSubItem) {
  Bare b;
  std::vector<std::string> log;
  LogLayer a, c;
  // Both layers write the same attribute, so only separate sub-items, numbered by list index, can
  // keep them apart.
  a.name = "a", c.name = "c";
  a.log = c.log = &log;
  b.editor->AddLayer(&a, false);
  b.editor->AddLayer(&c, false);
  ZDataItem item("state");
  EXPECT_TRUE(b.editor->SaveState(item));
  ASSERT_NE(item.FindSubItem(ZString("graph0")), nullptr);
  ASSERT_NE(item.FindSubItem(ZString("graph1")), nullptr);
  // Holds state for the first layer only, with a value that differs from the layer's name, so the
  // log proves where the text came from.
  ZDataItem partial("state");
  partial.GetOrAddSubItem(ZString("graph0"))->SetAttribute(ZHashedKey("n"), ZVariant(ZString("x")));
  b.editor->LoadState(partial);
  EXPECT_EQ(log, (std::vector<std::string>{"load a x"}));  // the second layer is left alone
}

TEST(GraphEditor, SerializeViewBindsTheZoomers) {
  Bare b;
  b.Size(300, 200);
  ZDataItem preset("p");
  b.editor->SerializeView(ZSerializer{kSerializeWrite, preset}, ZString("Zoom"));
  // An untouched view from 0 to 1 is the default and is not written.
  EXPECT_EQ(preset.SubItemCount(), 0);  // the whole view leaves nothing
  b.editor->viewXStart.Set(0.25), b.editor->viewXEnd.Set(0.75), b.editor->viewYEnd.Set(0.5);
  b.editor->SerializeView(ZSerializer{kSerializeWrite, preset}, ZString("Zoom"));
  // Both axes share one sub-item, although three of the four view values have changed.
  EXPECT_EQ(preset.SubItemCount(), 1);
  Bare other;
  other.Size(300, 200);
  // Mode 0 reads the preset, here into a second editor that still shows the whole view.
  other.editor->SerializeView(ZSerializer{0, preset}, ZString("Zoom"));
  EXPECT_DOUBLE_EQ(other.editor->viewXStart.Get(), 0.25);
  EXPECT_DOUBLE_EQ(other.editor->viewXEnd.Get(), 0.75);
  EXPECT_DOUBLE_EQ(other.editor->viewYStart.Get(), 0);
  EXPECT_DOUBLE_EQ(other.editor->viewYEnd.Get(), 0.5);
  // The zoomer follows too, not just the view values: 0.75 - 0.25 leaves a page of 0.5.
  EXPECT_DOUBLE_EQ(other.editor->ZoomerX()->PageSize(), 0.5);
}

TEST(GraphEditor, LayerListGrowsByPowersOfTwoAndTakesRangesOnce) {
  Bare b;
  // Held by pointer because the editor keeps the layers' addresses, which must not move when this
  // vector grows.
  std::vector<std::unique_ptr<LogLayer>> layers;
  std::vector<int32_t> capacities;
  for (int32_t i = 0; i < 5; ++i) {
    layers.push_back(std::make_unique<LogLayer>());
    // A different upper x for each layer, 10 to 50, shows whose range the editor took.
    layers.back()->ranges[1] = 10.0 * (i + 1);
    b.editor->AddLayer(layers.back().get(), true);
    capacities.push_back(b.editor->LayerCapacity());
    EXPECT_EQ(layers.back()->Owner(), b.editor);
  }
  // The capacity after each of the five additions: it doubles when the list is full, so the fourth
  // layer still fits into 4.
  EXPECT_EQ(capacities, (std::vector<int32_t>{1, 2, 4, 4, 8}));
  EXPECT_EQ(b.editor->xMax, 10);  // the first layer's, not the later ones'
  // A layer that goes first leaves the list, the others keep their order.
  layers[1].reset();
  ASSERT_EQ(b.editor->LayerCount(), 4);
  // The layer that was third moves up into the gap.
  EXPECT_EQ(b.editor->Layer(1), layers[2].get());
}

// Yields no surface, so drawing through GL can be switched on in the settings without a GL context
// being made.
struct NoGl : ZWindowGlFactory {
  std::unique_ptr<ZWindowGlSurface> Create(ZWindowBackend&, ZBackendWindow) override { return nullptr; }
};

TEST(GraphEditor, OwnControlsOnlyWithSoftwareDrawingAndEitherMayGoFirst) {
  // The settings are global to the process, so they are copied here and put back at the end.
  const ZGuiSettings saved = g_guiSettings;
  NoGl gl;
  {
    ZSlot<ZWindowGlFactory>::Override use{g_windowGlFactorySlot, &gl};
    g_guiSettings.enable = 1;
    Bare b;
    LogLayer layer;
    layer.flags |= ZGraphLayer::kOwnControl;
    b.editor->AddLayer(&layer, false);
    // With GL drawing on, the request for an own control is ignored and the layer stays part of
    // the editor.
    EXPECT_EQ(layer.Control(), nullptr);
  }
  g_guiSettings.enable = 0;
  {
    // The editor goes first: the layer is left without owner and control.
    LogLayer layer;
    layer.flags |= ZGraphLayer::kOwnControl;
    {
      // Lives in an inner scope, so the editor is destroyed while the layer still exists.
      Bare b;
      b.editor->AddLayer(&layer, false);
      ASSERT_NE(layer.Control(), nullptr);
      EXPECT_EQ(layer.Control()->Parent(), b.editor);
      b.Size(200, 100);
      // The control starts at the left of the layer area but at the top of the editor.
      EXPECT_EQ(layer.Control()->placement.position, (ZPoint{b.editor->LayerArea().left, 0}));
    }
    EXPECT_EQ(layer.Owner(), nullptr);
    EXPECT_EQ(layer.Control(), nullptr);
  }
  {
    // The layer goes first: its control goes with it.
    Bare b;
    // On the heap, so that it can be destroyed before the editor.
    auto layer = std::make_unique<LogLayer>();
    layer->flags |= ZGraphLayer::kOwnControl;
    b.editor->AddLayer(layer.get(), false);
    // Counted after the layer was added, so its control is included and must be the one that
    // disappears.
    const size_t children = b.editor->Children().size();
    layer.reset();
    EXPECT_EQ(b.editor->Children().size(), children - 1);
    EXPECT_EQ(b.editor->LayerCount(), 0);
  }
  {
    LogLayer never;  // never added: touches no editor
  }
  g_guiSettings = saved;
}

TEST(GraphLayer, Colours) {
  // Each case gives the style's colour, the layer's own colour, its opacity and the expected
  // result as ARGB. An own alpha of 0 means that the style's colour is used; otherwise the own
  // colour is weakened by both the opacity and the style's alpha.
  struct Case {
    uint32_t style;
    uint32_t own;
    float opacity;
    uint32_t want;
  } cases[] = {
      {0xFF102030u, 0x00FFFFFFu, 1.0f, 0xFF102030u},   // no own colour: the style's
      {0xFF102030u, 0x00FFFFFFu, 0.0f, 0x01102030u},   // never fully transparent
      {0xC8102030u, 0x00FFFFFFu, 0.75f, 0x96102030u},  // three quarters of 200
      {0x01102030u, 0x00FFFFFFu, 0.75f, 0x01102030u},  // a style alpha of 1 stays 1
      {0x80102030u, 0xFFA0B0C0u, 1.0f, 0x80A0B0C0u},   // (255 + 1) * 128 >> 8
      {0x80102030u, 0x80A0B0C0u, 0.5f, 0x20A0B0C0u},   // (64 + 1) * 128 >> 8 = 32
  };
  Bare b;
  for (const Case& c : cases) {
    LogLayer layer;
    layer.ownColour = ZColor(c.own);
    layer.opacity = c.opacity;
    ZRecordingDrawer d;
    d.styleColour = ZColor(c.style);
    ZColor out;
    layer.GetColor(out, *b.editor, d);
    EXPECT_EQ(out.value, c.want) << std::hex << c.style << " " << c.own << " " << c.opacity;
  }
}

TEST(GraphLayer, TransformMapsTheFullOrTheVisibleRange) {
  Bare b;
  b.editor->flags &= ~(ZGraphEditor::kZoomX | ZGraphEditor::kZoomY);
  // The zoomers are off, so 147 - 1 - 5 gives 141 on the right and 123 - 1 - 5 - 12 gives 105 at
  // the bottom. The plot spans 100 steps each way, which keeps the numbers below round.
  b.Size(147, 123);  // plot 41..141 by 5..105
  LogLayer layer;
  layer.xMin = 10, layer.xMax = 20, layer.yMin = -1, layer.yMax = 1;
  b.editor->AddLayer(&layer, false);
  b.editor->viewXStart.Set(0.5);
  // Setting the view value alone is followed by a new layout here, which also renews the layer's
  // scales.
  b.editor->UpdatePlotArea();
  // A view from 0.5 on shows the upper half of 10 to 20, so 15 sits on the left edge and pixel 91,
  // the middle, is 17.5.
  EXPECT_DOUBLE_EQ(layer.ToPixelX(15), 41);  // x follows the view
  EXPECT_DOUBLE_EQ(layer.ToPixelX(20), 141);
  EXPECT_DOUBLE_EQ(layer.ToPixelY(-1), 105);
  EXPECT_DOUBLE_EQ(layer.ToPixelY(1), 5);
  EXPECT_DOUBLE_EQ(layer.FromPixelX(91), 17.5);
  // Without these flags the layer spreads its full range over the plot, whatever the view shows.
  layer.flags &= ~(ZGraphLayer::kXFollowsView | ZGraphLayer::kYFollowsView);
  b.editor->UpdatePlotArea();
  EXPECT_DOUBLE_EQ(layer.ToPixelX(10), 41);
  EXPECT_DOUBLE_EQ(layer.ToPixelX(20), 141);
  // Degenerate ranges and plots divide by a floor, never by zero.
  for (double bad : {0.0, std::nan(""), 1e308}) {
    layer.xMin = 0, layer.xMax = bad, layer.yMin = bad, layer.yMax = bad;
    b.Size(1, 1);
    // Infinity is the trace that a division by zero would leave in a scale.
    EXPECT_FALSE(std::isinf(layer.xScale)) << bad;
    EXPECT_FALSE(std::isinf(layer.yInverseScale)) << bad;
  }
}

// --- painting on the recording drawer ---

std::vector<std::string> Matching(const ZRecordingDrawer& d, const std::string& prefix) {
  // Searching backwards from position 0 can match only at the start, so this is a test for the
  // prefix. The calls keep their drawing order.
  std::vector<std::string> out;
  for (const std::string& c : d.calls)
    if (c.rfind(prefix, 0) == 0) out.push_back(c);
  return out;
}

struct Painted {
  Bare b;
  ZRecordingDrawer d;
  int32_t beforePaint = 0;
  struct Counter : ZEventReceiver {
    int32_t* n;
    void On(ZEventArgs24*) { ++*n; }
  } counter;
  Painted() {
    // Points into this same object, so a Painted must stay where it was built. It is set before
    // the event is connected.
    counter.n = &beforePaint;
    b.editor->beforePaintEvent.Connect(&counter, &Counter::On);
    b.editor->flags &= ~(ZGraphEditor::kZoomX | ZGraphEditor::kZoomY);
  }
  void Paint(int32_t w, int32_t h) {
    // Sized before the log is cleared, so the calls afterwards belong to this one paint.
    b.Size(w, h);
    d.calls.clear();
    d.width = w, d.height = h, d.clip = {0, 0, w - 1, h - 1};
    b.editor->PaintContent(d);
  }
};

TEST(GraphEditorPaint, AZeroAreaPlotPaintsNothing) {
  Painted p;
  // The margins and the left strip alone need 5 + 36 + 5 = 46 pixels of width, so 40 leaves no
  // plot.
  p.Paint(40, 20);  // smaller than the margins
  EXPECT_TRUE(p.b.editor->PlotArea().IsEmpty());
  EXPECT_TRUE(p.d.calls.empty());
  EXPECT_EQ(p.beforePaint, 0);
  p.Paint(200, 100);
  // Only the second paint is counted, as the first returned before raising the event.
  EXPECT_EQ(p.beforePaint, 1);
}

TEST(GraphEditorPaint, DefaultLabelsAndLinesOverThreeHundredPixels) {
  Painted p;
  p.Paint(5 + 36 + 300 + 5, 200);  // plot 41..340: 300 pixels wide
  const ZRect plot = p.b.editor->PlotArea();
  ASSERT_EQ(plot.Width(), 300);
  std::vector<std::string> texts;
  for (const std::string& c : Matching(p.d, "AlignedTextOut")) {
    // The drawn text is the part of the recorded call between the first two quotes.
    const size_t q = c.find('"');
    const std::string t = c.substr(q + 1, c.find('"', q + 1) - q - 1);
    // Bottom strip only: its rectangle starts below the plot.
    if (c.find("," + std::to_string(plot.bottom + 1) + ",") != std::string::npos) texts.push_back(t);
  }
  std::vector<std::string> want;
  // In drawing order: PaintAxis writes both ends first and then the inner labels from left to
  // right.
  for (double v : {0.0, 1.0, 0.2, 0.4, 0.6, 0.8}) want.push_back(FormatPercent(v).ToUtf8());
  EXPECT_EQ(texts, want);
  // Vertical bars across the plot: 39 lines, every fourth of them major.
  std::vector<std::string> bars;
  for (const std::string& c : Matching(p.d, "FillRectangle {"))
    if (c.find("," + std::to_string(plot.top) + ",") != std::string::npos &&
        c.find("," + std::to_string(plot.bottom) + "}") != std::string::npos) {
      const std::string rect = c.substr(c.find('{'), c.find('}') - c.find('{'));
      int32_t l = 0, t = 0, r = 0, bo = 0;
      // A bar has equal left and right edges and runs the full height of the plot. The one on the
      // plot's left edge is the axis line and is left out.
      std::sscanf(rect.c_str(), "{%d,%d,%d,%d", &l, &t, &r, &bo);
      if (l == r && l != plot.left) bars.push_back(c);
    }
  // Five label gaps, each split in 2 and then into 4 subdivisions, make 40 steps, and the outer
  // two edges get no line.
  ASSERT_EQ(bars.size(), 39u);
  // The text behind the rectangle holds the colour. Index 3 is the fourth line and so the first
  // major one, as the loop in PaintAxis counts from 1.
  const std::string major = bars[3].substr(bars[3].find('}') + 2);
  const std::string minor = bars[0].substr(bars[0].find('}') + 2);
  EXPECT_NE(major, minor);
  for (size_t i = 0; i < bars.size(); ++i)
    EXPECT_EQ(bars[i].substr(bars[i].find('}') + 2), (i + 1) % 4 == 0 ? major : minor) << i;
}

// Declines every request, which must send the editor to its evenly spaced labels; the counter
// shows that it was asked at all.
struct RefusingGrid : ZGraphGrid {
  int32_t asked = 0;
  bool ComputeLines(ZDrawer&, const ZRect&, int32_t, ZGraphLabelList&, const ZGraphAxisOptions&, double, double,
                    int32_t) override {
    ++asked;
    return false;
  }
};

TEST(GraphEditorPaint, GridsRefusingAndRightLabels) {
  Painted p;
  RefusingGrid refusing;
  p.b.editor->xGrid = &refusing;
  p.Paint(346, 200);
  EXPECT_EQ(refusing.asked, 1);
  // Two end labels and four inner ones on each of the two axes.
  EXPECT_EQ(Matching(p.d, "AlignedTextOut").size(), 6u + 6);  // the bottom and left fall back
  // Evenly spaced lines are drawn but offer nothing to snap to.
  EXPECT_TRUE(p.b.editor->XSnapPositions().empty());

  // A right grid's labels show even without LabelsRight (and no margin is kept).
  ZGraphGrid right;
  right.SetNumberLines(0, 4, 1);
  p.b.editor->xGrid = nullptr;
  p.b.editor->rightGrid = &right;
  p.b.editor->flags &= ~(ZGraphEditor::kLabelsX | ZGraphEditor::kLabelsLeft);
  p.Paint(346, 200);
  EXPECT_EQ(p.b.editor->PlotArea().right, 340);
  // Painting changes the colour index of the content it draws, so an index still at 0 shows that
  // the grid's own labels were not touched.
  for (int32_t i = 0; i < right.Lines().Count(); ++i) EXPECT_EQ(right.Lines()[i]->label.Get()->textColourIndex, 0);
  // The labels are painted clipped to the strip right of the plot.
  EXPECT_NE(std::find(p.d.calls.begin(), p.d.calls.end(), "SetClipRect {340,5,345,194}"), p.d.calls.end());
}

TEST(GraphEditorPaint, LayerPassesAndHints) {
  Painted p;
  std::vector<std::string> log;
  LogLayer a, top, c, hidden;
  a.name = "a", top.name = "top", c.name = "c", hidden.name = "hidden";
  // Added in this order, the layers have the indexes 0 to 3.
  for (LogLayer* l : {&a, &top, &c, &hidden}) {
    l->log = &log;
    p.b.editor->AddLayer(l, false);
  }
  top.flags |= ZGraphLayer::kTopPass;
  hidden.flags &= ~ZGraphLayer::kVisible;
  p.Paint(200, 100);
  // Each pass runs from the last index to the first, so c comes before a; top waits for the second
  // pass and hidden is never asked.
  EXPECT_EQ(log, (std::vector<std::string>{"paint c", "paint a", "paint top"}));

  // The value box follows the mouse; a layer's hint replaces it for one paint.
  p.b.editor->flags |= ZGraphEditor::kValueHint;
  // With the value box switched on, the layer's text has to win over it.
  c.hint = "from the layer";
  p.Paint(200, 100);
  EXPECT_EQ(p.b.editor->HintText().ToUtf8(), "from the layer");
  bool layerText = false;
  for (const std::string& s : Matching(p.d, "AlignedTextOut"))
    layerText = layerText || s.find("\"from the layer\"") != std::string::npos;
  EXPECT_TRUE(layerText);
  // The layer stays silent now, so the old hint must be gone after the next paint.
  c.hint.clear();
  p.Paint(200, 100);
  EXPECT_EQ(p.b.editor->HintText().ToUtf8(), "");
}

TEST(GraphEditorPaint, BadRangesAndATinyPlotPaintWithoutTrouble) {
  for (double bad : {0.0, std::nan(""), 1e308, -1e308}) {
    // Built afresh for each value, so nothing is carried over from the one before.
    Painted p;
    ZGraphGrid grid;
    grid.SetPercentLines(0, 100, 20);
    p.b.editor->xGrid = &grid;
    // Switches on the optional drawing as well, so its divisions meet the bad ranges too. Apart
    // from the plot's width, the test asks only that painting comes to an end.
    p.b.editor->flags |= ZGraphEditor::kDiagonal | ZGraphEditor::kAntiDiagonal | ZGraphEditor::kValueHint |
                         ZGraphEditor::kCrosshairX | ZGraphEditor::kZoomRectActive;
    p.b.editor->xMin = bad, p.b.editor->xMax = bad, p.b.editor->yMax = bad;
    // An empty view, whose zero span has to be replaced by the smallest allowed one.
    p.b.editor->viewXStart.Set(0.5), p.b.editor->viewXEnd.Set(0.5);
    p.b.editor->viewYEnd.Set(bad);
    // Exactly the margins and strips plus one pixel, the smallest plot that is still painted.
    p.Paint(5 + 36 + 5 + 1, 5 + 5 + 12 + 1);  // a one-pixel plot
    EXPECT_EQ(p.b.editor->PlotArea().Width(), 1);
    p.Paint(300, 200);
  }
}

// --- input through the window system ---

struct Live {
  ZFlatTestStyle style;  // outlives the window
  ZGuiTestBed bed;
  ZRecordingWindow* w = nullptr;
  ZGraphEditor* g = nullptr;
  Live() {
    w = bed.NewWindow("w", {100, 100}, {420, 320});
    w->SetStyle(&style);
    g = new ZGraphEditor(w, "graph");
    g->minClientSize = {400, 300};
    w->SetClientControl(g);
    w->modeless = true;
    w->Show();
    // The layout must be complete before a test runs, since At reads the plot area.
    w->RelayoutWindow();
    bed.DrainPending();
  }
  // Takes fractions of the plot with y counted upwards, so (0, 0) is the bottom left corner as in
  // the view values.
  ZPoint At(double fx, double fy) const {
    const ZRect& p = g->PlotArea();
    return {p.left + static_cast<int32_t>(fx * (p.right - p.left)), p.bottom - static_cast<int32_t>(fy * (p.bottom - p.top))};
  }
  ZInputRecord R(int32_t message, ZPoint at, uint8_t mods = 0) { return {message, "w/graph", at, mods, 0, true}; }
  void Wheel(ZPoint at, int32_t delta, uint8_t mods = 0) {
    // The wheel message below carries no position, so the mouse is moved to the place first. The
    // modifiers are set on the backend for the same reason and cleared at the end, so that later
    // input starts without them.
    bed.Inject({R(zmsg::kMouseMove, at, mods)});
    bed.backend->modifiers = mods;
    bed.backend->Inject(ZWindowMessage::Make(zmsg::kMouseWheel, bed.H(w), 0, delta));
    bed.DrainPending();
    bed.backend->modifiers = 0;
  }
  std::vector<double> View() const {
    return {g->viewXStart.Get(), g->viewXEnd.Get(), g->viewYStart.Get(), g->viewYEnd.Get()};
  }
};

void ExpectView(const std::vector<double>& got, const std::vector<double>& want, double tolerance = 0.02) {
  // Stops here on a difference in length, as the loop would read past the shorter list. The
  // default tolerance allows for At rounding to whole pixels.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tolerance) << i;
}

TEST(GraphEditorInput, RectangleZoomAndScrollDrag) {
  Live l;
  ASSERT_FALSE(l.g->PlotArea().IsEmpty());
  // The second value of each pair is for moves with the button down, which sets the lowest bit.
  const uint8_t alt = 0x20, held = 0x21;
  // A click with Alt (zero width) ends the drag and changes nothing.
  l.bed.Inject({l.R(zmsg::kLeftDown, l.At(0.3, 0.3), alt), l.R(zmsg::kLeftUp, l.At(0.3, 0.3), alt)});
  ExpectView(l.View(), {0, 1, 0, 1}, 1e-12);
  EXPECT_FALSE(l.g->flags & ZGraphEditor::kZoomRectActive);
  // A rectangle zooms into it.
  l.bed.Inject({l.R(zmsg::kLeftDown, l.At(0.2, 0.1), alt), l.R(zmsg::kMouseMove, l.At(0.6, 0.5), held),
                l.R(zmsg::kLeftUp, l.At(0.6, 0.5), alt)});
  // The corners of the rectangle become the new view, since the view was still whole.
  ExpectView(l.View(), {0.2, 0.6, 0.1, 0.5});
  // Alt + Ctrl drags the view along with the mouse.
  const uint8_t ctrl = 0x30, ctrlHeld = 0x31;
  l.bed.Inject({l.R(zmsg::kLeftDown, l.At(0.5, 0.5), ctrl), l.R(zmsg::kMouseMove, l.At(0.25, 0.5), ctrlHeld)});
  // Looked at before the button is released, while the drag is still going on.
  EXPECT_EQ(l.bed.backend->cursorKind, 9);
  l.bed.Inject({l.R(zmsg::kLeftUp, l.At(0.25, 0.5), ctrl)});
  // A quarter of the plot to the left is 0.25 * 0.4 = 0.1 of the range, so the view moves up from
  // 0.2 to 0.3 and keeps its width.
  ExpectView(l.View(), {0.3, 0.7, 0.1, 0.5});
  // Only x zooms when y may not.
  l.g->flags &= ~ZGraphEditor::kZoomY;
  l.bed.Inject({l.R(zmsg::kLeftDown, l.At(0.0, 0.0), alt), l.R(zmsg::kMouseMove, l.At(0.5, 0.5), held),
                l.R(zmsg::kLeftUp, l.At(0.5, 0.5), alt)});
  // The left half of 0.3 to 0.7 is 0.3 to 0.5, and y keeps its old range although the rectangle
  // had a height.
  ExpectView(l.View(), {0.3, 0.5, 0.1, 0.5});
}

TEST(GraphEditorInput, DoubleClicksAndTheWheel) {
  struct Case {
    const char* name;
    int32_t message;  // 0: the wheel
    double fx, fy;
    bool leftStrip, bottomStrip;
    int32_t delta;
    uint8_t mods;
    bool locked;
    bool xChanges, yChanges;
  } cases[] = {
      {"Alt right double click zooms in", zmsg::kRightDoubleClick, 0.5, 0.5, false, false, 0, 0x20, false, true, true},
      {"wheel in the plot", 0, 0.5, 0.5, false, false, 120, 0, false, true, true},
      {"wheel over the left strip", 0, 0.5, 0.5, true, false, 120, 0, false, false, true},
      {"wheel over the bottom strip", 0, 0.5, 0.5, false, true, 120, 0, false, true, false},
      {"locked, left strip", 0, 0.5, 0.5, true, false, 120, 0, true, false, true},
      {"locked, in the plot", 0, 0.5, 0.5, false, false, 120, 0, true, false, false},
      {"Alt wheel goes on", 0, 0.5, 0.5, false, false, 120, 0x20, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Live l;
    // Each zoomer's value is its lock. The cases expect a lock to stop the wheel in the plot but
    // not over the left strip.
    l.g->ZoomerX()->SetValue(c.locked, nullptr, true, false);
    l.g->ZoomerY()->SetValue(c.locked, nullptr, true, false);
    ZPoint at = l.At(c.fx, c.fy);
    // Moves the point out of the plot into a label strip, where the wheel is to zoom that strip's
    // axis only.
    if (c.leftStrip) at.x = l.g->PlotArea().left - 10;
    if (c.bottomStrip) at.y = l.g->PlotArea().bottom + 6;
    if (c.message)
      l.bed.Inject({l.R(c.message, at, c.mods)});
    else
      l.Wheel(at, c.delta, c.mods);
    const std::vector<double> v = l.View();
    // A visible width clearly below 1 counts as zoomed; every case starts with the whole range.
    EXPECT_EQ(v[1] - v[0] < 0.99, c.xChanges);
    EXPECT_EQ(v[3] - v[2] < 0.99, c.yChanges);
    if (c.mods == 0x20 && !c.message) {
      // With Alt the editor leaves the wheel alone, so the window must receive it exactly once.
      EXPECT_EQ(l.w->Count(zinput::kMouseWheel), 1);
    }
  }
  // Alt + left double click zooms back out.
  Live l;
  l.bed.Inject({l.R(zmsg::kRightDoubleClick, l.At(0.5, 0.5), 0x20)});
  // One step cuts a tenth off each end when the mouse is in the middle, and the opposite double
  // click restores the whole range.
  ExpectView(l.View(), {0.1, 0.9, 0.1, 0.9}, 0.002);
  l.bed.Inject({l.R(zmsg::kLeftDoubleClick, l.At(0.5, 0.5), 0x20)});
  ExpectView(l.View(), {0, 1, 0, 1}, 0.002);
}

TEST(GraphEditorInput, ShiftWheelArrowsAndLayers) {
  Live l;
  // Zooming holds the point under the mouse, so the view ends up at the right and has room to
  // scroll left.
  for (int32_t i = 0; i < 6; ++i) l.Wheel(l.At(1.0, 0.5), 120);  // zoomed in at the right end
  ZScrollBar* bar = l.g->ZoomerX()->ScrollBar();
  // A sixteenth of the visible page, but at least one unit, so that a small page still moves.
  const int32_t step = std::max(1, bar->PageSize() / 16);
  const int32_t start = bar->Position();
  l.Wheel(l.At(0.5, 0.5), 240, 0x40);
  // A delta of 240 is two wheel notches and scrolls two steps.
  EXPECT_EQ(bar->Position(), start - 2 * step);
  l.Wheel(l.At(0.5, 0.5), 60, 0x40);
  // Half a notch still moves a whole step, which makes three in total.
  EXPECT_EQ(bar->Position(), start - 3 * step);
  EXPECT_NEAR(l.g->viewXStart.Get(), l.g->ZoomerX()->Position(), 1e-12);
  // The arrows move the zoomers' bars by a step and are swallowed on release.
  l.g->SetFocus();
  l.bed.Inject({{zmsg::kKeyDown, "w/graph", {}, 0, 37}, {zmsg::kKeyUp, "w/graph", {}, 0, 37}});
  EXPECT_EQ(bar->Position(), start - 4 * step);
  // The release must not travel on to the window after the editor used the key.
  EXPECT_EQ(l.w->Count(zinput::kKeyUp), 0);
  // A layer that takes the wheel takes it from the editor.
  std::vector<std::string> log;
  LogLayer layer;
  layer.log = &log;
  layer.name = "l";
  // Makes the layer return 1 for the wheel, so the editor must neither zoom nor scroll.
  layer.handles = zinput::kMouseWheel;
  l.g->AddLayer(&layer, false);
  const double before = l.g->viewXEnd.Get() - l.g->viewXStart.Get();
  l.Wheel(l.At(0.5, 0.5), 120);
  EXPECT_EQ(l.g->viewXEnd.Get() - l.g->viewXStart.Get(), before);
  EXPECT_EQ(log.back(), "l event 10");
}

TEST(GraphEditorInput, TheZoomersButtonsMoveTheView) {
  Live l;
  ASSERT_NE(l.bed.Find("w/graph/ZoomerX/ZoomIn"), nullptr);
  l.bed.Inject({{zmsg::kLeftDown, "w/graph/ZoomerX/ZoomIn"}, {zmsg::kLeftUp, "w/graph/ZoomerX/ZoomIn"}});
  // The button takes the same tenth off each end as a double click in the middle, and only on its
  // own axis.
  ExpectView(l.View(), {0.1, 0.9, 0, 1}, 1e-9);
  l.bed.Inject({{zmsg::kLeftDown, "w/graph/ZoomerY/ZoomIn"}, {zmsg::kLeftUp, "w/graph/ZoomerY/ZoomIn"}});
  ExpectView(l.View(), {0.1, 0.9, 0.1, 0.9}, 1e-9);
}

TEST(GraphEditorInput, Cursors) {
  Live l;
  // Over the left strip and then over the bottom strip, where each axis shows its own cursor.
  l.bed.Inject({l.R(zmsg::kMouseMove, {l.g->PlotArea().left - 10, 50})});
  EXPECT_EQ(l.bed.backend->cursorKind, 11);
  l.bed.Inject({l.R(zmsg::kMouseMove, {150, l.g->PlotArea().bottom + 5})});
  EXPECT_EQ(l.bed.backend->cursorKind, 12);
  l.bed.Inject({l.R(zmsg::kMouseMove, l.At(0.5, 0.5), 0x20)});
  EXPECT_EQ(l.bed.backend->cursorKind, 2);
  l.bed.Inject({l.R(zmsg::kMouseMove, l.At(0.5, 0.5), 0x30)});
  // With Alt and Ctrl the cursor for dragging the view shows before any button is pressed; Alt
  // alone shows the one for the zoom rectangle.
  EXPECT_EQ(l.bed.backend->cursorKind, 9);
}

TEST(GraphEditorInput, BadViewsTakeInputWithoutTrouble) {
  for (double bad : {0.0, std::nan(""), 1e308}) {
    Live l;
    l.g->xMax = bad;
    l.g->viewXEnd.Set(bad);
    l.g->viewYStart.Set(bad);
    l.Wheel(l.At(0.5, 0.5), 120);
    l.Wheel(l.At(0.5, 0.5), -120, 0x40);
    l.bed.Inject({l.R(zmsg::kLeftDown, l.At(0.2, 0.2), 0x20), l.R(zmsg::kMouseMove, l.At(0.6, 0.6), 0x21),
                  l.R(zmsg::kLeftUp, l.At(0.6, 0.6), 0x20)});
    // Whatever went in, wheel, scroll and drag must leave values that the next layout can work
    // with.
    for (double v : l.View()) EXPECT_TRUE(std::isfinite(v)) << bad;
  }
}

TEST(GraphEditor, Help) {
  Bare b;
  std::vector<std::string> log;
  LogLayer a, quiet, hidden;
  a.name = "Envelope", hidden.name = "Hidden";
  quiet.hasHelp = false;
  hidden.flags &= ~ZGraphLayer::kVisible;
  for (LogLayer* l : {&a, &quiet, &hidden}) b.editor->AddLayer(l, false);
  // Counts the direct sub-items with this name in any letter case; each match adds 1.
  auto count = [](ZDataItem& n) {
    int32_t k = 0;
    for (ZDataItem* s = n.FirstSubItem(); s; s = s->Next()) k += s->Name().EqualsNoCase(ZString("controlitem"));
    return k;
  };
  ZDataItem both("help");
  b.editor->GetHelpText(both);
  EXPECT_EQ(both.GetAttributeText(ZHashedKey("controlname"), ZString()).ToUtf8(), "Graph editor");
  // With both zooms on there are four items, with x alone one and with none zero. The layers' own
  // items are not counted here, as they move into the info text.
  EXPECT_EQ(count(both), 4);
  const std::string info = both.GetAttributeText(ZHashedKey("info"), ZString()).ToUtf8();
  // The layer's name becomes a heading, followed by its description and its items as list entries.
  EXPECT_NE(info.find("<header1>Envelope</header1>shows <li>item0</li>"), std::string::npos);
  EXPECT_EQ(info.find("Hidden"), std::string::npos);
  b.editor->flags &= ~(ZGraphEditor::kZoomX | ZGraphEditor::kZoomY);
  ZDataItem none("help");
  b.editor->GetHelpText(none);
  EXPECT_EQ(count(none), 0);
  b.editor->flags |= ZGraphEditor::kZoomX;
  ZDataItem one("help");
  b.editor->GetHelpText(one);
  EXPECT_EQ(count(one), 1);
}

}  // namespace
