// A drag across the 256 bars of a harmonics layer (a 1,030-pixel graph on the headless
// backend under the flat test look): each move of the pointer is taken by the layer,
// which sets the harmonic under it; the owner then commits the generator's settings
// and renders its table from the 256 harmonics, and the window repaints. The time per
// move is printed against the 16.7 ms of one frame (above 1: a move fits in a frame),
// on the one thread that runs the GUI.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/own_folders.h"
#include "envelope/editor/graph_editor.h"
#include "graphics/core/font.h"
#include "gui/window/control_testing.h"
#include "gui/window/headless/headless_backend.h"
#include "gui/window/input_event.h"
#include "gui/window/native_window_system.h"
#include "gui/window/top_level_window.h"
#include "gui/window/windows.h"
#include "siggen/editor/harmonics_layer.h"
#include "siggen/signal_generator.h"

namespace {

struct Bench : ZEventReceiver {
  ZFlatTestStyle style;
  ZWindows* windows = nullptr;
  ZHeadlessBackend* backend = nullptr;
  ZNativeWindowSystemCore* ws = nullptr;
  ZControl placeholder{ZControl::kPlaceholder};
  ZControl* window = nullptr;
  ZGraphEditor* graph = nullptr;
  ZSignalGenerator generator;
  ZHarmonicsGraphLayer layer;
  int32_t column = 0;
  int32_t edits = 0;

  Bench() {
    ZFont::InitLibrary();
    windows = ZWindows::AcquireUse();
    auto b = std::make_unique<ZHeadlessBackend>();
    backend = b.get();
    windows->InstallWindowSystem(std::make_unique<ZNativeWindowSystemCore>(std::move(b)));
    ws = windows->WindowSystem();
    generator.mode = ZSignalGenerator::kHarmonicsMode;
    generator.harmonicCount = kHarmonicCount;
    window = new ZControl(&placeholder, "w");
    window->SetStyle(&style);
    ZTopLevel::CreateNativeWindow(window, ZString("w"), 0, {0, 0}, {1100, 400}, nullptr, 0, 0);
    graph = new ZGraphEditor(window, "graph");
    graph->flags &= ~(ZGraphEditor::kZoomX | ZGraphEditor::kZoomY);
    graph->minClientSize = {1030, 300};
    window->SetClientControl(graph);
    layer.levels = generator.pendingHarmonics.magnitudes;
    layer.count = &generator.harmonicCount;
    layer.editEvent.Connect(this, &Bench::OnEdit);
    graph->AddLayer(&layer, true);
    window->modeless = true;
    ZTopLevel::Show(window);
    window->RelayoutWindow();
    window->UpdateWindowNow();
    const ZPoint at = Point(0);
    backend->InjectMouse(ws->GetWindowHandle(window), zmsg::kLeftDown, at.x, at.y, zinput::kLeftButton);
    ws->ProcessPendingMessages();
  }
  // The owner's part of an edit: commit and render.
  void OnEdit(ZEventArgs32B*) {
    ++edits;
    generator.CommitSettings();
    generator.Update();
  }
  ZPoint Point(int32_t bar) const {
    const ZRect& p = graph->PlotArea();
    const double w = double(p.right - p.left - 1) / kHarmonicCount;
    const int32_t x = p.left + 1 + int32_t((bar + 0.5) * w);
    const int32_t y = p.top + 10 + (bar * 37) % (p.bottom - p.top - 20);
    return {graph->placement.origin.x + x, graph->placement.origin.y + y};
  }
  // One move of the drag onto the next bar, with the repaint it asks for.
  void Move() {
    column = (column + 1) % kHarmonicCount;
    const ZPoint at = Point(column);
    backend->InjectMouse(ws->GetWindowHandle(window), zmsg::kMouseMove, at.x, at.y, zinput::kLeftButton);
    ws->ProcessPendingMessages();
    window->UpdateWindowNow();
  }
};

Bench& TheBench() {
  static Bench* bench = new Bench;  // the window system outlives main's return
  return *bench;
}

void BM_HarmonicsDragMove(benchmark::State& state) {
  Bench& b = TheBench();
  for (auto _ : state) b.Move();
}

}  // namespace

int main(int argc, char** argv) {
  kvbench::OwnFolders folders;
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("BM_HarmonicsDragMove", BM_HarmonicsDragMove)->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  Bench& b = TheBench();
  const int32_t before = b.edits;
  std::vector<double> ms;
  for (int32_t round = 0; round < 5; ++round) {
    // A whole sweep across the 256 bars, timed move by move.
    for (int32_t i = 0; i < kHarmonicCount; ++i) {
      auto start = std::chrono::steady_clock::now();
      b.Move();
      ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
  }
  if (b.edits - before != int32_t(ms.size())) {
    std::fprintf(stderr, "the drag edited %d times in %zu moves\n", b.edits - before, ms.size());
    return 1;
  }
  std::sort(ms.begin(), ms.end());
  std::printf(
      "\ndrag across %d harmonic bars: %.3f ms fastest, %.3f ms median, %.3f ms slowest per move; "
      "frame budget 16.7 ms / move = %.2f (min) %.2f (median)\n",
      kHarmonicCount, ms.front(), ms[ms.size() / 2], ms.back(), 16.7 / ms.back(), 16.7 / ms[ms.size() / 2]);
  return 0;
}
