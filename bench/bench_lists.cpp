// A list box of 100,000 text rows on the headless backend under the flat test look
// (system DejaVu fonts): Refresh (every row measured), and one scroll step with the
// page painted after it, each printed against the 16 ms of one frame on one core
// (Refresh also against 4 frames).
// The peer measures the same texts with ZFont::GetTextExtent alone: all of them for
// Refresh, the page's rows for a scroll step. Everything runs on the GUI thread.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_ratio.h"
#include "graphics/core/font.h"
#include "gui/controls/scroll_bar.h"
#include "gui/lists/list_box.h"
#include "gui/lists/list_item.h"
#include "gui/lists/list_model.h"
#include "gui/window/control_testing.h"
#include "gui/window/headless/headless_backend.h"
#include "gui/window/native_window_system.h"
#include "gui/window/top_level_window.h"
#include "gui/window/windows.h"

namespace {

// Sets up one window holding a filled list box, then times the list's own work against bare text
// measuring with the same font and strings. TheBench builds the window once; the benchmark cases
// and the closing measurements in main all use it, so the scroll position and the peer's row
// counter carry on from one to the next. Each case fetches it ahead of its loop, which keeps the
// filling of the list out of the times.
constexpr int32_t kRows = 100000;

struct Bench {
  // The style and placeholder are constructed before the constructor body runs, so before
  // ZFont::InitLibrary; whatever needs fonts or the window system has to be created in the body,
  // in its order.
  ZFlatTestStyle style;
  ZWindows* windows = nullptr;
  ZNativeWindowSystemCore* ws = nullptr;
  ZControl placeholder{ZControl::kPlaceholder};
  ZControl* window = nullptr;
  ZListBox* list = nullptr;
  std::vector<ZString> texts;
  int32_t step = 0;

  Bench() {
    ZFont::InitLibrary();
    windows = ZWindows::AcquireUse();
    // Has to come before ws is fetched and before the native window is created on it.
    windows->InstallWindowSystem(std::make_unique<ZNativeWindowSystemCore>(std::make_unique<ZHeadlessBackend>()));
    ws = windows->WindowSystem();
    window = new ZControl(&placeholder, "bench");
    window->SetStyle(&style);
    window->flags.autoSaveState = false;
    ZTopLevel::CreateNativeWindow(window, "bench", 0, {0, 0}, {400, 600}, nullptr, 0, 0);
    list = new ZListBox(window, ZString("list"));
    list->SetModel(new ZListModel(), true);
    list->VScrollBar()->minClientSize = {12, 0};
    for (int32_t i = 0; i < kRows; ++i) {
      // Kept beside the items so that the peer measures the very strings the list shows.
      texts.push_back(ZString::FromUtf8(("Plug-in preset number " + std::to_string(i)).c_str()));
      auto* item = new ZListTextItem();
      item->GetContentRef()->MakeWritable().SetText(texts.back());
      list->Model()->Append(item);
    }
    list->placement.position = {0, 0};
    list->placement.size = {400, 600};
    list->autoSize = false;
    window->autoSize = false;
    window->placement.size = {400, 600};
    window->modeless = true;
    ZTopLevel::Show(window);
    window->RelayoutWindow();
    // The first paint is done here, so that no timed scroll step has to pay for it.
    Paint();
  }
  void Paint() {
    window->FlushRepaint();
    ws->UpdateNativeWindow(window);
  }
  ZFont& Font() { return *list->GetFont(); }
  // One wheel notch's worth of scrolling, down and back up at the ends.
  void ScrollStep() {
    ZScrollBar* bar = list->VScrollBar();
    const int32_t next = bar->Position() + 3 * list->RowHeight();
    // Past the last full page the list jumps to the top. With a maximum of 2,000,000, a page of
    // 600 and rows of 20, position 1,999,380 would go to 1,999,440, which is over 1,999,400, so it
    // becomes 0.
    bar->SetPosition(next > bar->Maximum() - bar->PageSize() ? 0 : next, true);
    Paint();
  }
  // Returning the tallest height makes the result depend on each measurement, so the caller can
  // keep the loop from being optimized away.
  int32_t MeasureAll() {
    int32_t tallest = 0;
    for (const ZString& t : texts) tallest = std::max(tallest, ZFont::GetTextExtent(Font(), t).y);
    return tallest;
  }
  int32_t MeasurePage() {
    // One row more than fit whole, for a row cut by the edge: rows of 20 pixels give 31. A row
    // height of 0 gives no rows instead of a division by zero.
    const int32_t rows = list->RowHeight() > 0 ? 600 / list->RowHeight() + 1 : 0;
    // The remainder keeps the page inside texts: with 31 rows step is at most 99,968, so the last
    // index read is 99,998. It moves on by 3 rows, as ScrollStep does.
    step = (step + 3) % (kRows - rows);
    int32_t tallest = 0;
    for (int32_t i = step; i < step + rows; ++i) tallest = std::max(tallest, ZFont::GetTextExtent(Font(), texts[size_t(i)]).y);
    return tallest;
  }
};

Bench& TheBench() {
  static Bench bench;
  return bench;
}

void BM_Refresh_kv(benchmark::State& state) {
  Bench& b = TheBench();
  for (auto _ : state) b.list->Refresh();
}
void BM_Refresh_peer(benchmark::State& state) {
  Bench& b = TheBench();
  for (auto _ : state) benchmark::DoNotOptimize(b.MeasureAll());
}
void BM_ScrollAndPaint_kv(benchmark::State& state) {
  Bench& b = TheBench();
  for (auto _ : state) b.ScrollStep();
}
void BM_ScrollAndPaint_peer(benchmark::State& state) {
  Bench& b = TheBench();
  for (auto _ : state) benchmark::DoNotOptimize(b.MeasurePage());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("BM_Refresh/kv", BM_Refresh_kv)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_Refresh/peer", BM_Refresh_peer)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_ScrollAndPaint/kv", BM_ScrollAndPaint_kv)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_ScrollAndPaint/peer", BM_ScrollAndPaint_peer)->Unit(benchmark::kMicrosecond);
  // The result is held back until the end, so the list's own figures are printed whatever it is.
  const int result = kvbench::RunWithRatios(argc, argv);
  Bench& b = TheBench();
  const std::vector<double> refresh = kvbench::Times(10, [&] { b.list->Refresh(); });
  const std::vector<double> scroll = kvbench::Times(200, [&] { b.ScrollStep(); });
  std::printf("\nlist of %d rows, %d pixels high each, %d x %d pixels\n", b.list->GetCount(), b.list->RowHeight(),
              b.list->placement.size.x, b.list->placement.size.y);
  kvbench::Print("Refresh (every row measured)", refresh);
  // 66.8 ms is four frames of 16.7 ms, so a Refresh of 33.4 ms prints 2.00 and a value below 1
  // means it overran them. Taking front as the fastest and the middle entry as the median needs
  // the times in ascending order.
  std::printf("4 frames (66.8 ms) / Refresh = %.2f (min) %.2f (median)\n", 66.8 / refresh.front(),
              66.8 / refresh[refresh.size() / 2]);
  kvbench::Print("scroll step and page painted", scroll);
  return result;
}
