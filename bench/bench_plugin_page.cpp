// A keystroke in the plug-in page's search field over a generated catalogue of 2,000
// plug-ins in 20 categories: the category filter and search applied to every tile,
// the tile grid rebuilt for what is shown, and the window repainted, on the headless
// backend under the flat test look. The peer scans the same names for the same text
// with a plain case-folded substring search. The time is printed against the 16.7 ms
// of one frame.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_ratio.h"
#include "graphics/core/font.h"
#include "gui/controls/edit.h"
#include "gui/controls/static_controls.h"
#include "gui/dialogs/dialog_controls.h"
#include "gui/lists/list_controls.h"
#include "gui/window/control_testing.h"
#include "gui/window/headless/headless_backend.h"
#include "gui/window/native_window_system.h"
#include "gui/window/top_level_window.h"
#include "gui/window/windows.h"
#include "io/memory_stream.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/manager_model.h"
#include "manager/window/manager_window.h"
#include "manager/window/plugins_page.h"

namespace {

constexpr int32_t kCategories = 20;
constexpr int32_t kPerCategory = 100;
const char* const kWords[] = {"delay", "reverb", "chorus", "phaser", "limiter", "filter", "drive", "echo"};
const char* const kSearches[] = {"dela", "delay 1", "rev", "o"};

struct Bench {
  ZFlatTestStyle style;
  ZWindows* windows = nullptr;
  ZControl placeholder{ZControl::kPlaceholder};
  ZRunContext run;
  std::unique_ptr<ManagerWindow> window;
  std::vector<std::string> names;  // the peer's, lower case
  int32_t step = 0;

  Bench() {
    ZFont::InitLibrary();
    RegisterContentControls();
    RegisterListAndMenuControls();
    RegisterDialogControls();
    windows = ZWindows::AcquireUse();
    windows->InstallWindowSystem(std::make_unique<ZNativeWindowSystemCore>(std::make_unique<ZHeadlessBackend>()));
    run.silentMode = true;  // no pictures: the page alone
    window = std::make_unique<ManagerWindow>(run, &placeholder);
    ZManagerModel& model = window->Model();
    model.logSink = [](const ZString&) {};
    std::string xml = "<D>";
    for (int32_t c = 0; c < kCategories; ++c) {
      xml += "<category name=\"Category " + std::to_string(c) + "\" columns=\"4\">";
      for (int32_t p = 0; p < kPerCategory; ++p) {
        const int32_t i = c * kPerCategory + p;
        const std::string name = std::string(kWords[i % 8]) + " " + std::to_string(i);
        xml += "<item name=\"" + name + "\" bundles=\"" + std::to_string(i % 7) + "\"/>";
        names.push_back(name);
      }
      xml += "</category>";
    }
    xml += "</D>";
    ZMemoryStream in;
    in.Attach(xml.data(), static_cast<int64_t>(xml.size()));
    model.installationDefinition.ReadXml(in, false);
    window->StartUp().LoadPackageRecords();
    window->BuildControls();
    ZControl* frame = window->Frame();
    frame->SetStyle(&style);
    frame->modeless = true;
    ZTopLevel::Show(frame);
    frame->ResizeTo({1600, 1000});
    frame->RelayoutWindow();
  }
  // What one keystroke costs: the search text changes, the page filters, lays out
  // and repaints.
  int32_t Keystroke() {
    window->Plugins()->searchEdit->SetText(ZString(kSearches[step++ % 4]));
    window->Plugins()->OnPluginSearchChange();
    window->Frame()->RepaintNow();
    int32_t shown = 0;
    for (const PluginsPage::PluginTile& t : window->Plugins()->pluginTiles) shown += t.tile->IsVisible();
    return shown;
  }
  int32_t Scan() {
    const std::string query = kSearches[step++ % 4];
    int32_t matches = 0;
    for (const std::string& name : names)
      matches += std::search(name.begin(), name.end(), query.begin(), query.end(), [](char a, char b) {
                   return std::tolower(uint8_t(a)) == std::tolower(uint8_t(b));
                 }) != name.end();
    return matches;
  }
};

Bench& TheBench() {
  static Bench bench;
  return bench;
}

void BM_PluginSearchKeystroke_kv(benchmark::State& state) {
  Bench& b = TheBench();
  for (auto _ : state) benchmark::DoNotOptimize(b.Keystroke());
}
void BM_PluginSearchKeystroke_peer(benchmark::State& state) {
  Bench& b = TheBench();
  for (auto _ : state) benchmark::DoNotOptimize(b.Scan());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("BM_PluginSearchKeystroke/kv", BM_PluginSearchKeystroke_kv)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_PluginSearchKeystroke/peer", BM_PluginSearchKeystroke_peer)
      ->Unit(benchmark::kMillisecond);
  const int result = kvbench::RunWithRatios(argc, argv);
  Bench& b = TheBench();
  std::vector<double> ms;
  for (int i = 0; i < 20; ++i) {
    auto start = std::chrono::steady_clock::now();
    b.Keystroke();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("\nkeystroke over %d plug-ins in %d categories: %.3f ms fastest, %.3f ms median; "
              "frame budget 16.7 ms / keystroke = %.2f (min) %.2f (median)\n",
              kCategories * kPerCategory, kCategories, ms.front(), ms[ms.size() / 2], 16.7 / ms.front(),
              16.7 / ms[ms.size() / 2]);
  b.window.reset();
  return result;
}
