// Painting an 800 x 600 graph editor with a 32-point smoothed envelope after an edit
// (snapshot, segment rebuild, column values, fill, curve, rods, points, circles), one
// core:
//   EnvelopePaint        peer: PolyLineF through the same column values alone
//   EnvelopeFrameBudget  peer: the 16.7 ms frame of 60 frames per second
// A frame-budget ratio above 1 is how many such paints fit in one frame.
#include <chrono>
#include <cmath>
#include <vector>

#include "bench/bench_ratio.h"
#include "envelope/editor/envelope_graph.h"
#include "envelope/editor/graph_editor.h"
#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/core/font.h"
#include "gui/window/control_testing.h"

namespace {

struct Fixture {
  ZFlatTestStyle style;
  ZControl placeholder{ZControl::kPlaceholder};
  ZControl* window = nullptr;
  ZGraphEditor* editor = nullptr;
  ZEnvelopeGraph layer;
  ZBitmap bitmap;
  std::vector<ZPointF> columns;
  Fixture() {
    ZFont::InitLibrary();
    for (auto [k, v] : std::vector<std::pair<int32_t, int32_t>>{{2, 1}, {3, 3}, {4, 4}, {6, 5}, {8, 8}, {10, 8}})
      style.metrics[k] = v;
    window = new ZControl(&placeholder, "w");
    window->SetStyle(&style);
    editor = new ZGraphEditor(window, ZString("graph"));
    editor->placement.size = {800, 600};
    editor->UpdatePlotArea();
    ZEnvelope& e = *layer.Envelope();
    for (int32_t i = 0; i < 32; ++i) {
      ZEnvelopePoint& p = e.AddPoint(ZEnvelopePoint(i / 31.0, 0.5 + 0.4 * std::sin(i * 1.7), 0));
      p.smoothX1 = p.smoothX2 = 0.5;
    }
    e.Commit();
    editor->AddLayer(&layer, true);
    bitmap.SetSize(800, 600);
    // The peer's points: the curve's value at each plot column.
    const ZRect& plot = editor->PlotArea();
    ZEnvelopeEvaluator ev;
    e.BuildSegments(ev, true, true);
    const int32_t n = plot.right - plot.left + 1;
    std::vector<double> v(n);
    const double x0 = layer.PixelToX(*editor, plot.left, false), x1 = layer.PixelToX(*editor, plot.right + 1.0, false);
    ev.RenderRange(v.data(), x0, (x1 - x0) / n, n);
    for (int32_t i = 0; i < n; ++i) columns.push_back({double(plot.left + i), layer.ToPixelY(v[i])});
  }
};

Fixture& Data() {
  static Fixture fixture;
  return fixture;
}

void Paint(benchmark::State& state) {
  Fixture& f = Data();
  ZDrawerToZBitmap drawer(f.bitmap, ZStyleContext{f.style.GetDrawerStyle()});
  for (auto _ : state) {
    f.layer.Envelope()->BumpChangeCounter();  // as after an edit: the segments are rebuilt
    f.editor->PaintContent(drawer);
  }
}

void Peer(benchmark::State& state) {
  Fixture& f = Data();
  ZDrawerToZBitmap drawer(f.bitmap, ZStyleContext{f.style.GetDrawerStyle()});
  const ZPen pen{ZColor(0xC85070A0u), 1, zmode::kAlphaBlend};
  for (auto _ : state) drawer.PolyLineF(f.columns, pen, {0, 0});
}

// The same paint timed by hand, so that it pairs with the frame's manual time.
void TimedPaint(benchmark::State& state) {
  Fixture& f = Data();
  ZDrawerToZBitmap drawer(f.bitmap, ZStyleContext{f.style.GetDrawerStyle()});
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    f.layer.Envelope()->BumpChangeCounter();
    f.editor->PaintContent(drawer);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

void Frame(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(1.0 / 60);
}

void BM_EnvelopePaint_kv(benchmark::State& state) { Paint(state); }
void BM_EnvelopePaint_peer(benchmark::State& state) { Peer(state); }
void BM_EnvelopeFrameBudget_kv(benchmark::State& state) { TimedPaint(state); }
void BM_EnvelopeFrameBudget_peer(benchmark::State& state) { Frame(state); }

}  // namespace

BENCHMARK(BM_EnvelopePaint_kv)->Name("BM_EnvelopePaint/kv")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EnvelopePaint_peer)->Name("BM_EnvelopePaint/peer")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EnvelopeFrameBudget_kv)->Name("BM_EnvelopeFrameBudget/kv")->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EnvelopeFrameBudget_peer)->Name("BM_EnvelopeFrameBudget/peer")->UseManualTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) { return kvbench::RunWithRatios(argc, argv); }
