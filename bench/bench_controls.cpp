// A window of 1,000 labels and buttons built from a definition on the headless
// backend under the flat test look (system DejaVu fonts): its first layout and
// paint, and a full repaint, each against the 16.7 ms of a 60 Hz frame on one core
// (the ratio: 16.7 ms / time), in the GUI thread's processor time, so that other
// programs' load on the machine leaves it alone. Then where the first one goes (build, layout, paint,
// and the close after it), and the first one with every window kept open, so that
// each takes memory never touched before. Everything runs on the GUI thread alone.
#include <sys/resource.h>
#include <time.h>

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

// The calling thread's processor time, user and system (page faults included).
struct ThreadCpu {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<ThreadCpu>;
  static constexpr bool is_steady = true;
  static time_point now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return time_point(duration(int64_t(t.tv_sec) * 1000000000 + t.tv_nsec));
  }
};

// n runs of fn in processor milliseconds, fastest first.
template <typename Fn>
std::vector<double> CpuTimes(int n, Fn&& fn) {
  std::vector<double> ms;
  for (int i = 0; i < n; ++i) {
    const auto start = ThreadCpu::now();
    fn();
    ms.push_back(std::chrono::duration<double, std::milli>(ThreadCpu::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms;
}

long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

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
  // Builds the window, lays it out and paints it once; phases, when given, gets the
  // milliseconds of the build, the layout and the paint.
  ZControl* Open(double* phases = nullptr) {
    auto at = ThreadCpu::now();
    auto lap = [&](int32_t i) {
      if (!phases) return;
      const auto now = ThreadCpu::now();
      phases[i] = std::chrono::duration<double, std::milli>(now - at).count();
      at = now;
    };
    auto* w = new ZControl(&placeholder, "bench");
    w->SetStyle(&style);
    w->flags.autoSaveState = false;
    ZTopLevel::CreateNativeWindow(w, "bench", 0, {0, 0}, {16, 16}, nullptr, 0, 0);
    BuildDefinition(*w, root);
    lap(0);
    w->modeless = true;
    ZTopLevel::Show(w);
    w->RelayoutWindow();
    lap(1);
    Paint(w);
    lap(2);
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

double Seconds(ThreadCpu::time_point since) {
  return std::chrono::duration<double>(ThreadCpu::now() - since).count();
}

// The build from the parsed definition is part of it, as a window shows.
void BM_FirstLayoutAndPaint(benchmark::State& state) {
  Bench& b = TheBench();
  for (auto _ : state) {
    const auto start = ThreadCpu::now();
    ZControl* w = b.Open();
    state.SetIterationTime(Seconds(start));
    Bench::Close(w);
  }
}

void BM_FullRepaint(benchmark::State& state) {
  Bench& b = TheBench();
  ZControl* w = b.Open();
  for (auto _ : state) {
    const auto start = ThreadCpu::now();
    b.RepaintAll(w);
    state.SetIterationTime(Seconds(start));
  }
  Bench::Close(w);
}

// A 60 Hz frame's time, for the window to be measured against.
void Frame(benchmark::State& s) {
  for (auto _ : s) s.SetIterationTime(0.0167);
}

}  // namespace

int main(int argc, char** argv) {
  for (const char* name : {"BM_FirstLayoutAndPaintAgainst16.7msFrame", "BM_FullRepaintAgainst16.7msFrame"}) {
    const bool first = name[3] == 'F' && name[4] == 'i';
    benchmark::RegisterBenchmark((std::string(name) + "/kv").c_str(), first ? BM_FirstLayoutAndPaint : BM_FullRepaint)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string(name) + "/peer").c_str(), Frame)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  const int result = kvbench::RunWithRatios(argc, argv);
  Bench& b = TheBench();
  // Where the first layout and paint goes, each window closed before the next.
  std::vector<double> phase[4];
  for (int i = 0; i < 20; ++i) {
    double ms[3];
    ZControl* w = b.Open(ms);
    const auto start = ThreadCpu::now();
    Bench::Close(w);
    for (int k = 0; k < 3; ++k) phase[k].push_back(ms[k]);
    phase[3].push_back(Seconds(start) * 1000.0);
  }
  std::printf("\nfirst layout and paint, medians of 20:");
  const char* names[] = {"build", "layout", "paint", "close"};
  for (int k = 0; k < 4; ++k) {
    std::sort(phase[k].begin(), phase[k].end());
    std::printf(" %s %.3f ms%s", names[k], phase[k][phase[k].size() / 2], k < 3 ? "," : "\n");
  }
  std::vector<ZControl*> opened;
  const long faults = MinorFaults();
  const std::vector<double> first = CpuTimes(20, [&] { opened.push_back(b.Open()); });
  const long faultsPerOpen = (MinorFaults() - faults) / 20;
  ZControl* w = opened.back();
  int32_t shown = 0;
  for (ZControl* c : w->Children()) shown += c->placement.size.x > 0 && c->placement.size.y > 0;
  const std::vector<double> repaint = CpuTimes(50, [&] { b.RepaintAll(w); });
  std::printf("\nwindow of %d labels and buttons (%d placed), %d x %d pixels\n", int(w->Children().size()), shown,
              w->placement.size.x, w->placement.size.y);
  kvbench::Print("first layout and paint (build included), 20 windows kept open", first);
  std::printf("  %ld page faults per window kept open (%.1f MB of memory touched first)\n", faultsPerOpen,
              faultsPerOpen * 4096.0 / 1e6);
  kvbench::Print("full repaint", repaint);
  for (ZControl* o : opened) Bench::Close(o);
  return result;
}
