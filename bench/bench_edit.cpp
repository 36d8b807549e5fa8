// 100 keystrokes into a 1 MB multi-line edit on the headless backend under the flat
// test look (system DejaVu fonts): each key inserts a character, rebuilds the line
// table and paints the window. The peer only splits the same text into lines with
// std::u16string_view::find, the least any line table costs. Also printed: one
// keystroke against the 16 ms of a frame.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_ratio.h"
#include "graphics/core/font.h"
#include "gui/controls/edit.h"
#include "gui/factory/object_layout.h"
#include "gui/window/control_testing.h"
#include "gui/window/headless/headless_backend.h"
#include "gui/window/native_window_system.h"
#include "gui/window/top_level_window.h"
#include "gui/window/windows.h"

namespace {

constexpr int kKeys = 100;

// Each line is 51 UTF-16 units with its newline, so the loop stops after 19608 lines at 1,000,008
// units. The text ends in a newline, which a line split turns into one more, empty line.
std::u16string MegabyteText() {
  std::u16string text;
  for (int i = 0; text.size() < 1000000; ++i)
    text += u"line " + std::u16string(1, char16_t('a' + i % 26)) + u" of the text that the edit holds, some words\n";
  return text;
}

// Holds what all the windows share: the style, the window system and the original text. Open and
// Close then bracket each measurement.
struct Bench {
  ZFlatTestStyle style;
  ZWindows* windows = nullptr;
  ZNativeWindowSystemCore* ws = nullptr;
  ZControl placeholder{ZControl::kPlaceholder};
  std::u16string text = MegabyteText();
  Bench() {
    ZFont::InitLibrary();
    windows = ZWindows::AcquireUse();
    windows->InstallWindowSystem(std::make_unique<ZNativeWindowSystemCore>(std::make_unique<ZHeadlessBackend>()));
    // The window system owns the backend and is handed over to windows; ws is only a borrowed
    // pointer, so it can be fetched only after the install.
    ws = windows->WindowSystem();
  }
  // Builds a fresh window whose edit gets the unchanged text, so one run's insertions do not reach
  // the next. Returns the window and passes the edit back by reference; the caller must end with
  // Close.
  ZControl* Open(bool wrap, ZEdit*& edit) {
    auto* w = new ZControl(&placeholder, "bench");
    w->SetStyle(&style);
    w->flags.autoSaveState = false;
    ZTopLevel::CreateNativeWindow(w, "bench", 0, {0, 0}, {640, 480}, nullptr, 0, 0);
    edit = new ZEdit(w, ZString("edit"), ZString::FromUtf16(text), false);
    edit->options |= ZEdit::kMultiLine;
    // With wrap set, the control's own default for this option is left as it is.
    if (!wrap) edit->options &= uint8_t(~ZEdit::kWrapLines);
    edit->layoutRatio.y = 100;
    (new ZObjectLayout(w, ZObjectLayout::kVertical))->AddControlAndResetPlacement(edit);
    w->autoSize = false;
    w->modeless = true;
    ZTopLevel::Show(w);
    w->RelayoutWindow();
    edit->SetFocus();
    // Typing goes on from the middle, at unit 500,004, near where SplitPeer inserts.
    edit->SetCursorPos(int32_t(text.size() / 2));
    // Paints once here so that the first full paint falls outside the timing.
    Paint(w);
    return w;
  }
  void Paint(ZControl* w) {
    w->FlushRepaint();
    ws->UpdateNativeWindow(w);
  }
  // Hands the event straight to the edit, without queue or focus dispatch, and paints after each
  // key so that repaints cannot be merged over several keys.
  void Key(ZControl* w, ZEdit* edit) {
    ZInputEvent e;
    e.control = edit;
    e.type = zinput::kChar;
    e.character = u'x';
    edit->OnEvent(e);
    Paint(w);
  }
  static void Close(ZControl* w) {
    // Takes the window off the shared style before destroying it. Pointers into the window,
    // including the edit, must not be used afterwards.
    w->SetStyle(nullptr);
    ZControl::Destroy(w);
  }
};

Bench& TheBench() {
  static Bench bench;
  return bench;
}

// Opening and closing are not timed. The text is not reset between iterations, so it grows by 100
// characters in each one: 10 iterations end at 1,001,008.
void Keystrokes(benchmark::State& state, bool wrap) {
  Bench& b = TheBench();
  ZEdit* edit = nullptr;
  ZControl* w = b.Open(wrap, edit);
  for (auto _ : state)
    for (int i = 0; i < kKeys; ++i) b.Key(w, edit);
  benchmark::DoNotOptimize(edit->Lines().size());
  Bench::Close(w);
}

void BM_KeystrokesWrapped_kv(benchmark::State& state) { Keystrokes(state, true); }
void BM_KeystrokesUnwrapped_kv(benchmark::State& state) { Keystrokes(state, false); }

// The same 100 insertions, each followed by a split into {start, length} lines.
void SplitPeer(benchmark::State& state) {
  // A copy, so the insertions leave the shared text alone.
  std::u16string text = TheBench().text;
  std::vector<ZEditLine> lines;
  for (auto _ : state) {
    for (int i = 0; i < kKeys; ++i) {
      text.insert(text.size() / 2, 1, u'x');
      // Keeps the capacity, so later splits do not pay for growing the vector again.
      lines.clear();
      // Must be taken after the insert, which may move the string's storage.
      std::u16string_view view(text);
      size_t start = 0;
      for (;;) {
        // "ab\ncd" gives {0, 2} and {3, 2}; "ab\n" gives {0, 2} and the empty line {3, 0}. The
        // last line is pushed before the break, so even an empty text yields one line.
        size_t nl = view.find(u'\n', start);
        size_t end = nl == std::u16string_view::npos ? view.size() : nl;
        lines.push_back({int32_t(start), int32_t(end - start)});
        if (nl == std::u16string_view::npos) break;
        start = nl + 1;
      }
      benchmark::DoNotOptimize(lines.data());
    }
  }
}
// Wrapping means nothing to the peer, so both names run the same work; each exists to complete its
// own pair.
void BM_KeystrokesWrapped_peer(benchmark::State& state) { SplitPeer(state); }
void BM_KeystrokesUnwrapped_peer(benchmark::State& state) { SplitPeer(state); }

// Times single keys, where the benchmarks time batches of 100, so that the spread between keys
// shows.
void PrintKeystroke(bool wrap) {
  Bench& b = TheBench();
  ZEdit* edit = nullptr;
  ZControl* w = b.Open(wrap, edit);
  std::vector<double> ms;
  for (int i = 0; i < kKeys; ++i) {
    auto start = std::chrono::steady_clock::now();
    b.Key(w, edit);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  // After sorting, the front is the fastest key and index 50 of 100 the upper median. A median of
  // 4 ms would print as 25.0% of a frame.
  std::sort(ms.begin(), ms.end());
  std::printf("keystroke into 1 MB (%s, %zu lines): %.3f ms fastest, %.3f ms median = %.1f%% of a 16 ms frame\n",
              wrap ? "wrapped" : "unwrapped", edit->Lines().size(), ms.front(), ms[ms.size() / 2],
              ms[ms.size() / 2] / 16.0 * 100.0);
  Bench::Close(w);
}

}  // namespace

int main(int argc, char** argv) {
  using Fn = void (*)(benchmark::State&);
  const std::pair<const char*, Fn> cases[] = {{"BM_KeystrokesWrapped/kv", BM_KeystrokesWrapped_kv},
                                              {"BM_KeystrokesWrapped/peer", BM_KeystrokesWrapped_peer},
                                              {"BM_KeystrokesUnwrapped/kv", BM_KeystrokesUnwrapped_kv},
                                              {"BM_KeystrokesUnwrapped/peer", BM_KeystrokesUnwrapped_peer}};
  for (const auto& [name, fn] : cases) benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond);
  const int result = kvbench::RunWithRatios(argc, argv);
  PrintKeystroke(true);
  PrintKeystroke(false);
  // The benchmark result is kept until after the extra prints, so they do not affect the exit
  // code.
  return result;
}
