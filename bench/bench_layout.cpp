// One layout pass (measure and arrange) of a window of 1,000 controls: a header strip
// and a side column around a grid of panels, each panel a strip of two over a grid of
// 36. Printed per pass against the 16 ms of one frame on one core; the pass runs on the
// GUI thread alone.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/own_folders.h"
#include "gui/factory/grid_layout.h"
#include "gui/factory/object_layout.h"
#include "gui/window/control.h"
#include "gui/window/control_testing.h"

namespace {

// Builds one fixed window of 1,000 controls and times laying it out, first through the benchmark
// library and then in 200 passes timed one by one. Both share the single tree from TheTree, which
// is filled once, so a pass only clears the window's minimal-size mark and lays out again. At the
// end main counts the cells the last pass gave a size and prints the fastest and median times.
struct Tree {
  ZFlatTestStyle style;
  ZControl placeholder{ZControl::kPlaceholder};
  ZControl* win = new ZControl(&placeholder, "win");
  int32_t count = 0;

  ZControl* Leaf(ZControl* parent, ZLayout* layout, int32_t i) {
    auto* c = new ZControl(parent);
    c->autoMinimalWidth = c->autoMinimalHeight = false;
    // The index alone picks the shape: widths run from 20 to 38 and heights from 12 to 16, so i =
    // 5 gives 35 x 16 with ratios 100 and 0.
    c->placement.minimalSize = {20 + i % 7 * 3, 12 + i % 3 * 2};
    c->layoutRatio = {i % 3 ? 100 : 0, i % 4 ? 0 : 100};
    layout->AddControlAndResetPlacement(c);
    ++count;
    return c;
  }

  Tree() {
    style.metrics[ZStyleWindowPainter::kDefLayoutSpace] = 4;
    style.metrics[ZStyleWindowPainter::kDefGridLayoutSpace] = 3;
    win->SetStyle(&style);
    win->autoSize = false;
    win->flags.autoSaveState = false;
    win->placement.size = {1600, 1000};
    auto* header = new ZSideLayout(win, ZSideLayout::kTop);
    for (int i = 0; i < 43; ++i) Leaf(win, header, i);
    auto* side = new ZSideLayout(win, ZSideLayout::kLeft);
    for (int i = 0; i < 20; ++i) Leaf(win, side, i);
    auto* client = new ZControl(win, "client");
    win->SetClientControl(client);
    ++count;
    auto* panels = new ZGridLayout(client, 4);
    for (int p = 0; p < 24; ++p) {
      auto* panel = new ZControl(client);
      panels->AddControlAndResetPlacement(panel);
      ++count;
      auto* title = new ZSideLayout(panel, ZSideLayout::kTop);
      for (int i = 0; i < 2; ++i) Leaf(panel, title, p + i);
      auto* cells = new ZGridLayout(panel, 3);
      // 36 divides by 3 and 4 but not by 7, so heights and ratios repeat from panel to panel while
      // the widths shift by one step. In all that makes 43 + 20 + 1 + 24 * (1 + 2 + 36) = 1,000
      // controls.
      for (int i = 0; i < 36; ++i) Leaf(panel, cells, p * 36 + i);
    }
  }
  // Runs before the members are destroyed, so the style and placeholder given to the window still
  // exist while it is deleted.
  ~Tree() { delete win; }

  void Pass() {
    win->placement.minimalSizeValid = false;
    win->RelayoutWindow();
  }
};

Tree& TheTree() {
  static Tree tree;
  return tree;
}

void BM_LayoutPass1000(benchmark::State& state) {
  Tree& t = TheTree();
  for (auto _ : state) t.Pass();
  state.SetItemsProcessed(state.iterations() * t.count);
}

}  // namespace

int main(int argc, char** argv) {
  kvbench::OwnFolders folders;
  benchmark::RegisterBenchmark("BM_LayoutPass1000", BM_LayoutPass1000)->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Tree& t = TheTree();
  std::vector<double> ms;
  for (int i = 0; i < 200; ++i) {
    auto start = std::chrono::steady_clock::now();
    t.Pass();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  int32_t placed = 0;
  // Counts the title leaves too, so the panels' leaves come to 24 * (2 + 36) = 912 when each has a
  // size.
  for (ZControl* panel : t.win->ClientControl()->Children())
    for (ZControl* c : panel->Children()) placed += c->placement.size.x > 0 && c->placement.size.y > 0;
  std::printf("\nlayout pass of %d controls (%d panel cells placed): %.3f ms fastest, %.3f ms median = %.1f%% of a "
              "16 ms frame on one core\n",
              t.count, placed, ms.front(), ms[ms.size() / 2], ms[ms.size() / 2] / 16.0 * 100.0);
  return 0;
}
