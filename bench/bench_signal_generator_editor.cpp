// A drag of the Shape knob in the Normal panel of the signal generator editor (a
// 900 x 600 window on the headless backend under the flat test look, driven by
// injected mouse input on the knob's dial): the editor commits the settings, renders the table and repaints
// the viewer and the editor. The time per move is printed against
// the 16.7 ms of one frame (above 1: a move fits in a frame), on the one thread that
// runs the GUI.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/own_folders.h"
#include "graphics/core/font.h"
#include "gui/controls/controls_testing.h"
#include "gui/controls/value_controls.h"
#include "gui/dialogs/dialogs_testing.h"
#include "gui/window/control_testing.h"
#include "gui/window/headless/headless_backend.h"
#include "gui/window/input_event.h"
#include "gui/window/native_window_system.h"
#include "gui/window/top_level_window.h"
#include "gui/window/windows.h"
#include "siggen/editor/signal_generator_editor.h"

namespace {

struct Bench : ZEventReceiver {
  ZDialogControlsScope controls;
  ZFlatTestStyle style;
  ZWindows* windows = nullptr;
  ZHeadlessBackend* backend = nullptr;
  ZNativeWindowSystemCore* ws = nullptr;
  ZControl placeholder{ZControl::kPlaceholder};
  ZControl* window = nullptr;
  ZSignalGeneratorEditor* editor = nullptr;
  int32_t step = 0;
  int32_t changes = 0;

  Bench() {
    ZFont::InitLibrary();
    RegisterShapeMixText();
    windows = ZWindows::AcquireUse();
    auto b = std::make_unique<ZHeadlessBackend>();
    backend = b.get();
    windows->InstallWindowSystem(std::make_unique<ZNativeWindowSystemCore>(std::move(b)));
    ws = windows->WindowSystem();
    window = new ZControl(&placeholder, "w");
    window->SetStyle(&style);
    ZTopLevel::CreateNativeWindow(window, ZString("w"), 0, {0, 0}, {900, 600}, nullptr, 0, 0);
    editor = new ZSignalGeneratorEditor(window, ZString("Osc"));
    editor->minClientSize = {880, 560};
    window->SetClientControl(editor);
    editor->changeEvent.Connect(this, &Bench::OnChange);
    window->modeless = true;
    ZTopLevel::Show(window);
    window->RelayoutWindow();
    window->UpdateWindowNow();
  }
  void OnChange(ZEventArgs24*) { ++changes; }
  // One step of the drag, up and down the knob's travel, with the repaint it asks
  // for. The press goes on the dial once; each move is a pixel above or below it
  // (the knob warps the pointer back to where the drag began).
  bool pressed = false;
  ZPoint dial;
  void Move() {
    ZBackendWindow h = ws->GetWindowHandle(window);
    if (!pressed) {
      dial = {editor->shapeKnob->placement.origin.x + 4,
              editor->shapeKnob->placement.origin.y + editor->shapeKnob->placement.size.y / 2};
      backend->InjectMouse(h, zmsg::kLeftDown, dial.x, dial.y, zinput::kLeftButton);
      ws->ProcessPendingMessages();
      pressed = true;
    }
    ++step;
    const int32_t dy = step % 200 < 100 ? -1 : 1;
    backend->InjectMouse(h, zmsg::kMouseMove, dial.x, dial.y + dy, zinput::kLeftButton);
    ws->ProcessPendingMessages();
    window->UpdateWindowNow();
  }
};

Bench& TheBench() {
  static Bench* bench = new Bench;  // the window system outlives main's return
  return *bench;
}

void BM_ShapeKnobDragMove(benchmark::State& state) {
  Bench& b = TheBench();
  for (auto _ : state) b.Move();
}

}  // namespace

int main(int argc, char** argv) {
  kvbench::OwnFolders folders;
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("BM_ShapeKnobDragMove", BM_ShapeKnobDragMove)->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  Bench& b = TheBench();
  const int32_t before = b.changes;
  double lowest = b.editor->shapeValue.GetPosition(), highest = lowest;
  std::vector<double> ms;
  for (int32_t i = 0; i < 400; ++i) {
    auto start = std::chrono::steady_clock::now();
    b.Move();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    lowest = std::min(lowest, b.editor->shapeValue.GetPosition());
    highest = std::max(highest, b.editor->shapeValue.GetPosition());
  }
  // A press that missed the dial raises no change; one on its text changes nothing.
  if (b.changes == before || highest - lowest < 0.1) {
    std::fprintf(stderr, "the drag changed nothing in %zu moves\n", ms.size());
    return 1;
  }
  std::sort(ms.begin(), ms.end());
  std::printf(
      "\nShape knob drag, %d changes in %zu moves (position %.3f to %.3f): %.3f ms fastest, %.3f ms median, "
      "%.3f ms slowest per move; "
      "frame budget 16.7 ms / move = %.2f (min) %.2f (median)\n",
      b.changes - before, ms.size(), lowest, highest, ms.front(), ms[ms.size() / 2], ms.back(),
      16.7 / ms.back(), 16.7 / ms[ms.size() / 2]);
  return 0;
}
