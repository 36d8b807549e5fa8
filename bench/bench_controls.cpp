// A window of 1,000 labels and buttons built from a definition on the headless
// backend under the flat test look (system DejaVu fonts): its first layout and
// paint, and a full repaint, printed against the 16 ms of one frame on one core.
// Everything runs on the GUI thread alone.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_ratio.h"
#include "data/data_item.h"
#include "graphics/core/font.h"
#include "gui/controls/static_controls.h"
#include "gui/dialogs/dialog_controls.h"
#include "gui/lists/list_controls.h"
#include "gui/factory/definition.h"
#include "gui/window/control_testing.h"
#include "gui/window/headless/headless_backend.h"
#include "gui/window/native_window_system.h"
#include "gui/window/top_level_window.h"
#include "gui/window/windows.h"

namespace {

std::string Definition() {
  std::string xml = "<w id=\"bench\"><grid columns=\"20\">";
  for (int i = 0; i < 1000; ++i)
    xml += i % 2 ? "<button text=\"Button " + std::to_string(i) + "\"/>"
                 : "<label text=\"Label " + std::to_string(i) + "\"/>";
  return xml + "</grid></w>";
}

struct Bench {
  ZFlatTestStyle style;
  ZWindows* windows = nullptr;
  ZNativeWindowSystemCore* ws = nullptr;
  ZControl placeholder{ZControl::kPlaceholder};
  ZDataItem root;
  Bench() {
    ZFont::InitLibrary();
    RegisterContentControls();
    RegisterListAndMenuControls();
    RegisterDialogControls();
    windows = ZWindows::AcquireUse();
    windows->InstallWindowSystem(std::make_unique<ZNativeWindowSystemCore>(std::make_unique<ZHeadlessBackend>()));
    ws = windows->WindowSystem();
    ReadDefinitionText(Definition(), ZString("bench.xml"), root);
  }
  // Builds the window, lays it out and paints it once.
  ZControl* Open() {
    auto* w = new ZControl(&placeholder, "bench");
    w->SetStyle(&style);
    w->flags.autoSaveState = false;
    ZTopLevel::CreateNativeWindow(w, "bench", 0, {0, 0}, {16, 16}, nullptr, 0, 0);
    BuildDefinition(*w, root);
    w->modeless = true;
    ZTopLevel::Show(w);
    w->RelayoutWindow();
    Paint(w);
    return w;
  }
  void Paint(ZControl* w) {
    w->FlushRepaint();
    ws->UpdateNativeWindow(w);
  }
  void RepaintAll(ZControl* w) {
    w->Invalidate();
    Paint(w);
  }
  static void Close(ZControl* w) {
    w->SetStyle(nullptr);
    ZControl::Destroy(w);
  }
};

Bench& TheBench() {
  static Bench bench;
  return bench;
}

// The build from the parsed definition is part of it, as a window shows.
void BM_FirstLayoutAndPaint(benchmark::State& state) {
  Bench& b = TheBench();
  for (auto _ : state) {
    ZControl* w = b.Open();
    state.PauseTiming();
    Bench::Close(w);
    state.ResumeTiming();
  }
}

void BM_FullRepaint(benchmark::State& state) {
  Bench& b = TheBench();
  ZControl* w = b.Open();
  for (auto _ : state) b.RepaintAll(w);
  Bench::Close(w);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("BM_FirstLayoutAndPaint", BM_FirstLayoutAndPaint)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_FullRepaint", BM_FullRepaint)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Bench& b = TheBench();
  std::vector<ZControl*> opened;
  const std::vector<double> first = kvbench::Times(20, [&] { opened.push_back(b.Open()); });
  ZControl* w = opened.back();
  int32_t shown = 0;
  for (ZControl* c : w->Children()) shown += c->placement.size.x > 0 && c->placement.size.y > 0;
  const std::vector<double> repaint = kvbench::Times(50, [&] { b.RepaintAll(w); });
  std::printf("\nwindow of %d labels and buttons (%d placed), %d x %d pixels\n", int(w->Children().size()), shown,
              w->placement.size.x, w->placement.size.y);
  kvbench::Print("first layout and paint (build included)", first);
  kvbench::Print("full repaint", repaint);
  for (ZControl* o : opened) Bench::Close(o);
  return 0;
}
