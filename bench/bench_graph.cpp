// The label layout of a time grid of 2,001 lines (0 to 2 s by 0.1 s: a line every
// millisecond) on a 1,000-pixel axis, whole view and 8 % of it:
//   LayoutLabels_whole, LayoutLabels_zoomed
//       ours: ZGraphGrid::ComputeLines (measuring, placing, collisions, the lists)
//       peer: measuring the same labels alone, as any layout must
// A ratio near 1 means the layout costs little beyond the measuring it needs.
#include <vector>

#include "bench/bench_ratio.h"
#include "envelope/editor/graph_grid.h"
#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/core/font.h"
#include "gui/content/content.h"
#include "gui/window/control_testing.h"

namespace {

struct Fixture {
  ZFlatTestDrawerStyle style;
  ZBitmap bitmap;
  ZGraphGrid grid;
  Fixture() {
    ZFont::InitLibrary();
    bitmap.SetSize(1000, 20);
    grid.SetFormattedLines(0, 2, 0.1);
  }
};

Fixture& Data() {
  static Fixture fixture;
  return fixture;
}

void Layout(benchmark::State& state, double start, double end) {
  Fixture& f = Data();
  ZDrawerToZBitmap drawer(f.bitmap, ZStyleContext{&f.style});
  for (auto _ : state) {
    ZGraphLabelList result;
    benchmark::DoNotOptimize(
        f.grid.ComputeLines(drawer, {0, 0, 999, 19}, 1, result, {4, true}, start, end, 3));
  }
}

// Measures what the layout measures: the lines of the levels shown and the ends.
void Measure(benchmark::State& state, int32_t threshold) {
  Fixture& f = Data();
  ZDrawerToZBitmap drawer(f.bitmap, ZStyleContext{&f.style});
  const ZPtrArray<ZGraphGridLine>& lines = f.grid.Lines();
  for (auto _ : state) {
    int64_t sum = 0;
    for (int32_t i = 0; i < lines.Count(); ++i)
      if (lines[i]->level <= threshold || i == 0 || i == lines.Count() - 1) {
        lines[i]->label.MakeWritable().textColourIndex = 3;
        sum += GetContentSize(lines[i]->label, drawer).x;
      }
    benchmark::DoNotOptimize(sum);
  }
}

void BM_LayoutLabels_whole_kv(benchmark::State& state) { Layout(state, 0, 1); }
void BM_LayoutLabels_whole_peer(benchmark::State& state) { Measure(state, 0); }
void BM_LayoutLabels_zoomed_kv(benchmark::State& state) { Layout(state, 0.46, 0.54); }
void BM_LayoutLabels_zoomed_peer(benchmark::State& state) { Measure(state, 3); }

}  // namespace

BENCHMARK(BM_LayoutLabels_whole_kv)->Name("BM_LayoutLabels_whole/kv");
BENCHMARK(BM_LayoutLabels_whole_peer)->Name("BM_LayoutLabels_whole/peer");
BENCHMARK(BM_LayoutLabels_zoomed_kv)->Name("BM_LayoutLabels_zoomed/kv");
BENCHMARK(BM_LayoutLabels_zoomed_peer)->Name("BM_LayoutLabels_zoomed/peer");

int main(int argc, char** argv) { return kvbench::RunWithRatios(argc, argv); }
