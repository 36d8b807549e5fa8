// The dialogs' hot paths. A throttled ZProgressBar::SetPosition (kv), as a copy loop
// calls it for every block, against the clock read it cannot avoid (peer:
// clock_gettime(CLOCK_MONOTONIC)); the ratio shows what pacing costs beyond the
// clock. The tour's dimming, PaintRectMinusRects of a 1920 x 1080 window minus 10
// highlights (kv), against pixman subtracting the same rectangles from a region and
// filling its boxes with the same translucent black (peer).
#include <pixman.h>
#include <time.h>

#include <memory>
#include <vector>

#include "bench/bench_ratio.h"
#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/core/bitmap.h"
#include "gui/controls/progress_bar.h"
#include "gui/dialogs/tour.h"
#include "gui/window/headless/headless_backend.h"
#include "gui/window/native_window_system.h"
#include "gui/window/top_level_window.h"
#include "gui/window/windows.h"

namespace {

struct Gui {
  ZWindows* windows = ZWindows::AcquireUse();
  ZControl placeholder{ZControl::kPlaceholder};
  std::unique_ptr<ZControl> window;
  ZProgressBar* bar = nullptr;
  Gui() {
    windows->InstallWindowSystem(std::make_unique<ZNativeWindowSystemCore>(std::make_unique<ZHeadlessBackend>()));
    window = std::make_unique<ZControl>(&placeholder, "w");
    ZTopLevel::CreateNativeWindow(window.get(), "w", 0, {0, 0}, {400, 40}, nullptr, 0, 0);
    bar = new ZProgressBar(window.get(), ZString("bar"), 0, 1e12);
    bar->placement.size = {400, 40};
    bar->placement.visibleRect = {0, 0, 399, 39};
  }
  ~Gui() {
    window.reset();
    ZWindows::ReleaseUse();
  }
};

Gui& TheGui() {
  static Gui gui;
  return gui;
}

void BM_ThrottledSetPosition_kv(benchmark::State& state) {
  Gui& g = TheGui();
  double position = 0;
  for (auto _ : state) g.bar->SetPosition(position += 1, false);
  state.SetItemsProcessed(state.iterations());
}

void BM_ThrottledSetPosition_peer(benchmark::State& state) {
  timespec t;
  for (auto _ : state) {
    clock_gettime(CLOCK_MONOTONIC, &t);
    benchmark::DoNotOptimize(t);
  }
  state.SetItemsProcessed(state.iterations());
}

constexpr int32_t kW = 1920, kH = 1080;

// Ten highlights over the window, some touching, some apart.
std::vector<ZRect> Highlights() {
  std::vector<ZRect> r;
  for (int i = 0; i < 10; ++i) {
    const int32_t x = 60 + (i % 5) * 360, y = 80 + (i / 5) * 460;
    r.push_back({x, y, x + 250 + (i % 3) * 40, y + 180 + (i % 2) * 120});
  }
  r[1].left = r[0].right + 1;  // a pair that touches
  return r;
}

void BM_DimmingTenHighlights_kv(benchmark::State& state) {
  ZBitmap target;
  target.SetSize(kW, kH);
  target.Fill(ZColor(0xFF808080u));
  ZDrawerToZBitmap drawer(target);
  const std::vector<ZRect> rects = Highlights();
  const ZColor dim(ZTour::kDimColour);
  for (auto _ : state) {
    PaintRectMinusRects(drawer, {0, 0, kW - 1, kH - 1}, rects, 0, size_t(-1), dim);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}

void BM_DimmingTenHighlights_peer(benchmark::State& state) {
  ZBitmap target;
  target.SetSize(kW, kH);
  target.Fill(ZColor(0xFF808080u));
  pixman_image_t* image =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, &target.PixelWord(0, 0), kW * 4);
  const std::vector<ZRect> rects = Highlights();
  const pixman_color_t dim{0, 0, 0, 0xB4 * 257};
  for (auto _ : state) {
    pixman_region32_t region, hole;
    pixman_region32_init_rect(&region, 0, 0, kW, kH);
    for (const ZRect& r : rects) {
      pixman_region32_init_rect(&hole, r.left, r.top, uint32_t(r.right - r.left + 1), uint32_t(r.bottom - r.top + 1));
      pixman_region32_subtract(&region, &region, &hole);
      pixman_region32_fini(&hole);
    }
    int n = 0;
    pixman_box32_t* boxes = pixman_region32_rectangles(&region, &n);
    pixman_image_fill_boxes(PIXMAN_OP_OVER, image, &dim, n, boxes);
    pixman_region32_fini(&region);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(image);
  state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("BM_ThrottledSetPosition/kv", BM_ThrottledSetPosition_kv);
  benchmark::RegisterBenchmark("BM_ThrottledSetPosition/peer", BM_ThrottledSetPosition_peer);
  benchmark::RegisterBenchmark("BM_DimmingTenHighlights/kv", BM_DimmingTenHighlights_kv);
  benchmark::RegisterBenchmark("BM_DimmingTenHighlights/peer", BM_DimmingTenHighlights_peer);
  return kvbench::RunWithRatios(argc, argv);
}
