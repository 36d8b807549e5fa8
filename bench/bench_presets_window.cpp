// A keystroke in the presets window's search field over 10,000 presets in 200
// folders: the refresh it runs (filter built, every folder's counts and caption,
// the list rebuilt from the matches) on the headless backend under the flat test
// look. The peer scans the same names and infos for the same words with a plain
// case-folded substring search. The time is printed against the 16.7 ms of one frame.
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
#include "gui/presetgui/presets_window.h"
#include "gui/window/control_testing.h"
#include "gui/window/headless/headless_backend.h"
#include "gui/window/native_window_system.h"
#include "gui/window/top_level_window.h"
#include "gui/window/windows.h"
#include "presets/preset_manager.h"

namespace {

// Times a search keystroke on a real window against a bare text scan, both working on the same
// generated names. One Bench, built on first use, holds the preset tree, the window over it and
// the flat texts for the peer. The two benchmark functions call Keystroke and Scan in a loop, and
// main runs Keystroke twenty more times after the ratio run for the frame line. Both sides step
// through the same search list with one shared counter, so the text a row starts with depends on
// what ran before it.
constexpr int32_t kFolders = 200;
constexpr int32_t kPerFolder = 50;
const char* const kWords[] = {"warm", "bright", "dark", "soft", "wide", "deep", "glass", "metal"};
// Neighbouring entries differ, also across the wrap, so no keystroke repeats the text before it.
// In the peer's texts the two "warm" searches match 2349 of the 10,000 and the two "dee" searches
// 2342.
const char* const kSearches[] = {"warm pad", "warm pa", "dee", "deep"};

struct Bench {
  ZFlatTestStyle style;
  ZWindows* windows = nullptr;
  ZControl placeholder{ZControl::kPlaceholder};
  ZPresetable owner;
  ZPresetManager manager;  // unbound: the tree is filled here and never written
  ZPresetsWindow* window = nullptr;
  ZEdit* search = nullptr;
  std::vector<std::string> texts;  // the peer's "name info", lower case
  int32_t step = 0;

  Bench() {
    ZFont::InitLibrary();
    RegisterContentControls();
    RegisterListAndMenuControls();
    RegisterDialogControls();
    windows = ZWindows::AcquireUse();
    windows->InstallWindowSystem(std::make_unique<ZNativeWindowSystemCore>(std::make_unique<ZHeadlessBackend>()));
    // The tree is filled before the window is made over its manager.
    ZDataItem& tree = manager.Tree();
    for (int32_t f = 0; f < kFolders; ++f) {
      ZDataItem* folder = tree.AddSubItem(ZString("Directory"));
      folder->SetAttribute(ZHashedKey("Name"), ZVariant(ZString::FromUtf8("Folder " + std::to_string(f))));
      for (int32_t p = 0; p < kPerFolder; ++p) {
        // The number runs on across folders: folder 1, preset 3 gives i = 53, so the name is "deep
        // pad 53" (53 % 8 = 5) and the info "made with glass filters" (53 / 8 = 6).
        int32_t i = f * kPerFolder + p;
        std::string name = std::string(kWords[i % 8]) + " pad " + std::to_string(i);
        std::string info = std::string("made with ") + kWords[(i / 8) % 8] + " filters";
        ZDataItem* preset = folder->AddSubItem(ZString("preset"));
        preset->SetAttribute(ZHashedKey("name"), ZVariant(ZString::FromUtf8(name)));
        preset->SetAttribute(ZHashedKey("info"), ZVariant(ZString::FromUtf8(info)));
        texts.push_back(name + " " + info);
      }
    }
    window = new ZPresetsWindow(&placeholder, manager, nullptr);
    window->SetStyle(&style);
    window->modeless = true;
    ZTopLevel::Show(window);
    window->RelayoutWindow();
    search = dynamic_cast<ZEdit*>(window->FindControlById(ZString("Search")));
    // Keystroke uses this pointer unchecked, so a field that is missing or of another type ends
    // the program here.
    if (!search) std::abort();
  }
  // What one keystroke costs: the search text changes and the window refreshes.
  int32_t Keystroke() {
    search->SetText(ZString(kSearches[step++ % 4]));
    window->Refresh();
    return window->List()->GetCount();
  }
  // Splits the query at blanks and counts the texts that hold every word, in any order. The
  // splitting is part of the measured time. A query without words would match every text.
  int32_t Scan() {
    std::string query = kSearches[step++ % 4];
    std::vector<std::string> words;
    // For "warm pad" the blank at 4 gives "warm", then the end at 8 gives "pad", and at = 9 ends
    // the loop.
    for (size_t at = 0; at <= query.size();) {
      size_t blank = query.find(' ', at);
      if (blank == std::string::npos) blank = query.size();
      if (blank > at) words.push_back(query.substr(at, blank - at));
      at = blank + 1;
    }
    int32_t matches = 0;
    for (const std::string& t : texts) {
      bool all = true;
      for (const std::string& w : words) {
        auto it = std::search(t.begin(), t.end(), w.begin(), w.end(),
                              [](char a, char b) { return std::tolower(uint8_t(a)) == std::tolower(uint8_t(b)); });
        if (it == t.end()) {
          all = false;
          break;
        }
      }
      matches += all;
    }
    return matches;
  }
};

// The first caller pays for the set-up; the benchmark functions call this ahead of their timed
// loops.
Bench& TheBench() {
  static Bench bench;
  return bench;
}

void BM_SearchKeystroke_kv(benchmark::State& state) {
  Bench& b = TheBench();
  for (auto _ : state) benchmark::DoNotOptimize(b.Keystroke());
}
void BM_SearchKeystroke_peer(benchmark::State& state) {
  Bench& b = TheBench();
  for (auto _ : state) benchmark::DoNotOptimize(b.Scan());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("BM_SearchKeystroke/kv", BM_SearchKeystroke_kv)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_SearchKeystroke/peer", BM_SearchKeystroke_peer)->Unit(benchmark::kMillisecond);
  const int result = kvbench::RunWithRatios(argc, argv);
  Bench& b = TheBench();
  std::vector<double> ms;
  // Twenty runs are five passes over the four searches.
  for (int i = 0; i < 20; ++i) {
    auto start = std::chrono::steady_clock::now();
    b.Keystroke();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  // Sorted, the front is the fastest run and ms[10] the upper of the two middle ones.
  std::sort(ms.begin(), ms.end());
  std::printf("\nkeystroke over %d presets in %d folders: %.3f ms fastest, %.3f ms median; "
              "frame budget 16.7 ms / keystroke = %.2f (min) %.2f (median)\n",
              kFolders * kPerFolder, kFolders, ms.front(), ms[ms.size() / 2], 16.7 / ms.back(),
              16.7 / ms[ms.size() / 2]);
  return result;
}
