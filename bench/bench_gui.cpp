// The GUI's cross-thread refresh: ZWindows::ProcessEvents over 1000 controls queued
// with QueueCrossThreadUpdate (kv) against the same 1000 invalidations made directly
// on the GUI thread followed by the window's flush (peer). Both end with the same
// repaint region handed to the window system; the ratio shows what the queue costs.
#include <memory>
#include <vector>

#include "bench/bench_ratio.h"
#include "core/clock.h"
#include "gui/window/control.h"
#include "gui/window/headless/headless_backend.h"
#include "gui/window/native_window_system.h"
#include "gui/window/top_level_window.h"
#include "gui/window/windows.h"

namespace {

constexpr int kControls = 1000;

struct Gui {
  ZFakeClock clock{0};
  ZWindows* windows = ZWindows::AcquireUse();
  ZControl placeholder{ZControl::kPlaceholder};
  std::unique_ptr<ZControl> window;
  std::vector<ZControl*> controls;
  Gui() {
    windows->InstallWindowSystem(std::make_unique<ZNativeWindowSystemCore>(std::make_unique<ZHeadlessBackend>()));
    window = std::make_unique<ZControl>(&placeholder, "w");
    ZTopLevel::CreateNativeWindow(window.get(), "w", 0, {0, 0}, {400, 250}, nullptr, 0, 0);
    window->placement.visibleRect = {0, 0, 399, 249};
    for (int i = 0; i < kControls; ++i) {
      auto* c = new ZControl(window.get());
      c->placement.position = {(i % 40) * 10, (i / 40) * 10};
      c->placement.size = {10, 10};
      c->placement.visibleRect = {0, 0, 9, 9};
      controls.push_back(c);
    }
  }
  ~Gui() {
    window.reset();
    ZWindows::ReleaseUse();
  }
  // Takes the paint the window system was asked for, so every round starts clean.
  void DropPaint() { windows->WindowSystem()->Record(window.get())->updateRect = ZRect(); }
};

Gui& TheGui() {
  static Gui gui;
  return gui;
}

void BM_CrossThreadRefresh_kv(benchmark::State& state) {
  Gui& g = TheGui();
  for (auto _ : state) {
    for (ZControl* c : g.controls) g.windows->QueueCrossThreadUpdate(c);
    g.windows->ProcessEvents();
    g.DropPaint();
  }
  state.SetItemsProcessed(state.iterations() * kControls);
}

void BM_CrossThreadRefresh_peer(benchmark::State& state) {
  Gui& g = TheGui();
  for (auto _ : state) {
    for (ZControl* c : g.controls) c->Invalidate();
    g.window->FlushRepaint();
    g.DropPaint();
  }
  state.SetItemsProcessed(state.iterations() * kControls);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("BM_CrossThreadRefresh/kv", BM_CrossThreadRefresh_kv);
  benchmark::RegisterBenchmark("BM_CrossThreadRefresh/peer", BM_CrossThreadRefresh_peer);
  return kvbench::RunWithRatios(argc, argv);
}
