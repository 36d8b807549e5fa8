// A GUI for one test: isolated folders, a fake clock, a recording reporter, and
// ZWindows over the headless backend. Windows made through it are deleted before
// ZWindows goes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "gui/window/control.h"
#include "gui/window/gui_globals.h"
#include "gui/window/gui_settings.h"
#include "gui/window/headless/headless_backend.h"
#include "gui/window/native_window_system.h"
#include "gui/window/top_level_window.h"
#include "gui/window/windows.h"
#include "tests/support/isolated_folders.h"

struct ZRecordingReporter : ZGuiReporter {
  std::vector<std::string> warnings, questions, debug;
  bool answer = true;
  void ShowWarning(const ZString& t) override { warnings.push_back(t.ToUtf8()); }
  bool AskYesNo(const ZString& q) override {
    questions.push_back(q.ToUtf8());
    return answer;
  }
  void DebugReport(const ZString& t) override { debug.push_back(t.ToUtf8()); }
};

// A window control that records the records addressed to it.
struct ZRecordingWindow : ZControl {
  using ZControl::ZControl;
  std::vector<ZInputEvent> events;
  std::function<int32_t(ZInputEvent&)> answer;  // default: not handled
  int32_t OnEvent(ZInputEvent& e) override {
    events.push_back(e);
    return answer ? answer(e) : 0;
  }
  int32_t Count(int32_t type) const {
    int32_t n = 0;
    for (const ZInputEvent& e : events) n += e.type == type;
    return n;
  }
};

// A timer that runs a function at each tick.
struct ZFunctionTimer : ZTimer {
  std::function<void()> fn;
  bool once = true;
  void OnTimer() override {
    if (once) Stop();
    if (fn) fn();
  }
};

class ZGuiTestBed {
 public:
  kvtest::IsolatedFolders folders;
  ZFakeClock clock{100000};
  ZRecordingReporter reporter;
  ZSlot<ZGuiReporter>::Override useReporter{g_guiReporterSlot, &reporter};
  ZHeadlessBackend* backend = nullptr;
  ZWindows* windows = nullptr;
  ZNativeWindowSystemCore* ws = nullptr;
  ZControl placeholder{ZControl::kPlaceholder};

  explicit ZGuiTestBed(std::vector<ZBackendMonitor> monitors = {}) {
    g_guiSettings = ZGuiSettings();
    g_guiGlobals.sizeStep = 1;
    windows = ZWindows::AcquireUse();
    auto b = monitors.empty() ? std::make_unique<ZHeadlessBackend>() : std::make_unique<ZHeadlessBackend>(monitors);
    backend = b.get();
    windows->InstallWindowSystem(std::make_unique<ZNativeWindowSystemCore>(std::move(b)));
    ws = windows->WindowSystem();
  }
  ~ZGuiTestBed() {
    while (!owned_.empty()) {
      delete owned_.back();
      owned_.pop_back();
    }
    ZWindows::ReleaseUse();
    g_guiSettings = ZGuiSettings();
    g_guiGlobals.sizeStep = 1;
    g_pendingMessagePermission = 1;
    g_guiGlobals.exclusiveInputControl = nullptr;
  }
  ZGuiTestBed(const ZGuiTestBed&) = delete;
  ZGuiTestBed& operator=(const ZGuiTestBed&) = delete;

  template <class T = ZRecordingWindow>
  T* NewWindow(const char* id, ZPoint pos = {100, 100}, ZPoint size = {200, 100}, ZControl* owner = nullptr) {
    auto* w = new T(&placeholder, ZString::FromUtf8(id));
    owned_.push_back(w);
    ZTopLevel::CreateNativeWindow(w, ZString::FromUtf8(id), 0, pos, size, owner, 0, 0);
    return w;
  }
  // Deletes a window made by NewWindow now.
  void Delete(ZControl* w) {
    owned_.erase(std::remove(owned_.begin(), owned_.end(), w), owned_.end());
    delete w;
  }
  ZBackendWindow H(ZControl* c) { return ws->GetWindowHandle(c); }
  // Runs the window system until ms of fake time have passed.
  void RunFor(int64_t ms) {
    int64_t end = ZNowMs() + ms;
    while (ZNowMs() < end) {
      ws->ProcessPendingMessages();
      clock.Advance(1);
    }
    ws->ProcessPendingMessages();
  }

 private:
  std::vector<ZControl*> owned_;
};
