// A GUI for one test: isolated folders, a fake clock, a recording reporter, and
// ZWindows over the headless backend. Windows made through it are deleted before
// ZWindows goes.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/clock.h"
#include "data/data_item.h"
#include "gui/controls/content_control.h"
#include "gui/factory/definition.h"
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

// One injected input record of a table: a message of the neutral queue aimed at the
// control with an id path ("window/panel/ok"), at an offset from its centre (or,
// with fromCorner, from its top-left corner), with the modifier bits the backend
// reports while it is handled. Key messages carry their code in key.
struct ZInputRecord {
  int32_t message = 0;
  std::string path;
  ZPoint offset;
  uint8_t modifiers = 0;
  int32_t key = 0;
  bool fromCorner = false;
};

// A step of a modal script: click a control by id path, press (and release) a key
// in the active window, use the active window's close box, click the control of
// the active window whose caption reads a text (a dialog's button by its caption),
// or type the text into the active window.
struct ZScriptStep {
  enum Kind { kClick, kKey, kCloseBox, kPress, kType, kWait } kind = kClick;
  std::string path;
  int32_t key = 0;
  uint8_t modifiers = 0;
  static ZScriptStep Click(std::string path) { return {kClick, std::move(path), 0, 0}; }
  static ZScriptStep Key(int32_t key, uint8_t modifiers = 0) { return {kKey, {}, key, modifiers}; }
  static ZScriptStep CloseBox() { return {kCloseBox, {}, 0, 0}; }
  static ZScriptStep Press(std::string caption) { return {kPress, std::move(caption), 0, 0}; }
  static ZScriptStep Type(std::string text) { return {kType, std::move(text), 0, 0}; }
  // Lets the fake clock run (posted events are handled on the GUI timer).
  static ZScriptStep Wait(int32_t ms) { return {kWait, {}, ms, 0}; }
};

// The debug check's report of a control changed off the GUI thread (control.h).
inline bool IsOffThreadReport(const std::string& text) {
  return text.rfind("A control changed off the GUI thread", 0) == 0;
}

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
    // A window system left from an earlier test would keep this bed's backend out.
    if (windows->WindowSystem()) ADD_FAILURE() << "A window system is still installed: an earlier use of ZWindows was not released.";
    auto b = monitors.empty() ? std::make_unique<ZHeadlessBackend>() : std::make_unique<ZHeadlessBackend>(monitors);
    backend = b.get();
    windows->InstallWindowSystem(std::make_unique<ZNativeWindowSystemCore>(std::move(b)));
    ws = windows->WindowSystem();
  }
  ~ZGuiTestBed() {
    // Every window test runs with the off-thread check: a control changed on another
    // thread fails it, unless the test provokes that on purpose.
    if (!expectOffThreadChanges)
      for (const std::string& report : reporter.debug)
        if (IsOffThreadReport(report)) ADD_FAILURE() << report;
    backend->onIdle = nullptr;
    while (!owned_.empty()) {
      ZControl* w = owned_.back();
      owned_.pop_back();
      ZControl::Destroy(w);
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
  // A window built from definition text (its root node is the window's own),
  // shown modeless unless asked not to and laid out.
  template <class T = ZRecordingWindow>
  T* WindowFromDefinition(const std::string& xml, const char* id = "def", ZPoint pos = {100, 100},
                          ZPoint size = {16, 16}, bool show = true, ZStyle* style = nullptr) {
    T* w = NewWindow<T>(id, pos, size);
    if (style) w->SetStyle(style);
    ZDataItem root;
    ReadDefinitionText(xml, ZString::FromUtf8(id), root);
    BuildDefinition(*w, root);
    w->modeless = true;
    if (show) w->Show();
    w->RelayoutWindow();
    DrainPending();
    return w;
  }
  // Deletes a window made by NewWindow now.
  void Delete(ZControl* w) {
    owned_.erase(std::remove(owned_.begin(), owned_.end(), w), owned_.end());
    ZControl::Destroy(w);
  }
  // The control at an id path: the first part names a window (made here or known to
  // the window list), each later one a control below the one before. Null when any
  // part is missing.
  ZControl* Find(const std::string& path) {
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
      size_t slash = path.find('/', start);
      parts.push_back(path.substr(start, slash - start));
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    ZString first = ZString::FromUtf8(parts[0].c_str());
    ZControl* at = nullptr;
    for (ZControl* w : owned_)
      if (w->Id().EqualsNoCase(first)) at = w;
    if (!at)
      for (ZControl* w : windows->WindowList())
        if (w->Id().EqualsNoCase(first)) at = w;
    for (size_t i = 1; at && i < parts.size(); ++i) {
      ZString id = ZString::FromUtf8(parts[i].c_str());
      ZControl* below = nullptr;
      for (ZControl* child : at->Children())
        if ((below = child->FindControlById(id))) break;
      at = below;
    }
    return at;
  }
  // The point of a control in its window's client coordinates: the centre of its
  // visible part.
  static ZPoint CenterOf(ZControl* c) {
    const ZRect& v = c->placement.visibleRect;
    return {c->placement.origin.x + (v.left + v.right) / 2, c->placement.origin.y + (v.top + v.bottom) / 2};
  }
  // Injects the records through the backend, each handled before the next (so the
  // modifiers it reports are the record's), then drains what they posted.
  void Inject(const std::vector<ZInputRecord>& table) {
    for (const ZInputRecord& r : table) {
      ZControl* c = Find(r.path);
      if (!c) {
        ADD_FAILURE() << "no control at " << r.path;
        continue;
      }
      ZPoint at = r.fromCorner ? ZPoint{c->placement.origin.x + c->placement.visibleRect.left,
                                        c->placement.origin.y + c->placement.visibleRect.top}
                               : CenterOf(c);
      at = {at.x + r.offset.x, at.y + r.offset.y};
      backend->modifiers = r.modifiers;
      if (r.message == zmsg::kKeyDown || r.message == zmsg::kKeyUp || r.message == zmsg::kChar)
        backend->InjectKey(H(c->Window()), r.message, r.key);
      else
        backend->InjectMouse(H(c->Window()), r.message, at.x, at.y, r.modifiers);
      DrainPending();
    }
    backend->modifiers = 0;
  }
  // Runs the window system's queue and the pending events until both are empty
  // (bounded, so that a control that posts for ever fails instead of hanging).
  void DrainPending() {
    for (int32_t turn = 0; turn < 100; ++turn) {
      ws->ProcessPendingMessages();
      if (g_mainEventQueue.Count() == 0) return;
      g_mainEventQueue.ExecuteAll();
    }
    ADD_FAILURE() << "pending events kept coming";
  }
  // Answers modal loops: each time the backend's queue runs dry while a modal window
  // is open the next step is taken (a wait under modeless windows only, such as the
  // start-up's under its notice, leaves the script as it stands). Once the script is
  // exhausted, idle turns advance the fake clock by 10 ms (timers still run); after
  // maxIdleTurns of them the test fails and every modal loop ends with Cancel, so a
  // test never hangs.
  void Script(std::vector<ZScriptStep> steps, int32_t maxIdleTurns = 300) {
    script_ = std::move(steps);
    next_ = 0;
    idleTurns_ = 0;
    scriptFailed = false;
    backend->onIdle = [this, maxIdleTurns] {
      bool modal = false;
      for (ZControl* w : windows->WindowList()) modal = modal || (w->isOpen && !w->modeless);
      if (!modal) return;
      if (next_ < script_.size()) {
        TakeStep(script_[next_++]);
        return;
      }
      clock.Advance(10);
      if (++idleTurns_ > maxIdleTurns && !scriptFailed) {
        scriptFailed = true;
        ADD_FAILURE() << "the modal script ran out after " << script_.size() << " steps";
        for (ZControl* w : windows->WindowList())
          if (w->isOpen && !w->modeless) ws->EndModalLoop(w, zmodal::kCancel);
      }
      backend->Wake();
    };
  }
  bool scriptFailed = false;
  // Set by a test that changes a control off the GUI thread on purpose.
  bool expectOffThreadChanges = false;
  ZBackendWindow H(ZControl* c) { return ws->GetWindowHandle(c); }
  // A left click at the centre of the control at the id path, by injected input.
  bool Click(const std::string& path) {
    if (!Find(path)) {
      ADD_FAILURE() << "no control at " << path;
      return false;
    }
    Inject({{zmsg::kLeftDown, path, {}, zinput::kLeftButton}, {zmsg::kLeftUp, path}});
    return true;
  }
  // The same for a control in hand (one whose id path is not unique, say).
  void ClickAt(ZControl* c) {
    if (!c) {
      ADD_FAILURE() << "no control to click";
      return;
    }
    InjectClick(H(c->Window()), CenterOf(c));
    DrainPending();
  }
  // Types the text (ASCII and BMP characters) into the window at the id path: one
  // character record each, as the keyboard delivers them.
  void Type(const std::string& path, const std::string& text) {
    ZControl* c = Find(path);
    if (!c) {
      ADD_FAILURE() << "no control at " << path;
      return;
    }
    TypeInto(c->Window(), text);
    DrainPending();
  }
  // Pumps the window system's queue, its timers and the pending events, moving the
  // fake clock on by step ms a turn, until done() holds (true) or the turns have
  // moved it by maxMs (false; sleeps of other threads move it too, which only makes
  // timers come sooner). Each turn lets other threads run for a moment, so a worker
  // that the condition waits for gets its turn. A modal loop opened meanwhile is
  // answered by the script.
  bool PumpUntil(const std::function<bool()>& done, int64_t maxMs = 10000, int64_t step = 10) {
    for (int64_t moved = 0;; moved += step) {
      ws->ProcessPendingMessages();
      if (g_mainEventQueue.Count() != 0) g_mainEventQueue.ExecuteAll();
      if (done()) return true;
      if (moved >= maxMs) return false;
      clock.Advance(step);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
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
  void InjectClick(ZBackendWindow w, ZPoint at) {
    backend->InjectMouse(w, zmsg::kLeftDown, at.x, at.y, zinput::kLeftButton);
    backend->InjectMouse(w, zmsg::kLeftUp, at.x, at.y, 0);
  }
  ZControl* ActiveWindow() {
    if (ZControl* w = ws->ControlOf(backend->ActiveWindow())) return w;
    return owned_.empty() ? nullptr : owned_.back();
  }
  void TakeStep(const ZScriptStep& step) {
    // A window just hidden pauses input (so a click does not fall through to the
    // window below); a person answering the next box would be slower than that.
    if (windows->IsInputPaused(ZNowMs())) clock.Advance(windows->pauseEnd - ZNowMs());
    if (step.kind == ZScriptStep::kWait) {
      clock.Advance(step.key);
      backend->Wake();
      return;
    }
    if (step.kind == ZScriptStep::kClick) {
      ZControl* c = Find(step.path);
      if (!c) {
        ADD_FAILURE() << "the script found no control at " << step.path;
        backend->Wake();
        return;
      }
      InjectClick(H(c->Window()), CenterOf(c));
      return;
    }
    ZControl* w = ActiveWindow();
    if (!w) {
      backend->Wake();
      return;
    }
    if (step.kind == ZScriptStep::kPress) {
      ZControl* c = FindByCaption(w, ZString::FromUtf8(step.path.c_str()));
      if (!c) {
        ADD_FAILURE() << "the script found no \"" << step.path << "\" in " << w->Id().ToUtf8();
        backend->Wake();
        return;
      }
      InjectClick(H(w), CenterOf(c));
      return;
    }
    if (step.kind == ZScriptStep::kType) {
      TypeInto(w, step.path);
      return;
    }
    if (step.kind == ZScriptStep::kCloseBox) {
      backend->Inject(ZWindowMessage::Make(zmsg::kClose, H(w), 0));
      return;
    }
    backend->modifiers = step.modifiers;
    backend->InjectKey(H(w), zmsg::kKeyDown, step.key);
    backend->InjectKey(H(w), zmsg::kKeyUp, step.key);
  }
 public:
  // The first visible control below c whose caption or content text is the text.
  static ZControl* FindByCaption(ZControl* c, const ZString& text) {
    for (ZControl* child : c->Children()) {
      if (!child->IsVisible()) continue;
      auto* content = dynamic_cast<ZContentControl*>(child);
      const ZContent* shown = content ? content->GetContentRef()->Get() : nullptr;
      if ((shown && shown->Text() == text) || (!shown && child->Caption() == text)) return child;
      if (ZControl* below = FindByCaption(child, text)) return below;
    }
    return nullptr;
  }
  void TypeInto(ZControl* window, const std::string& text) {
    ZString wide = ZString::FromUtf8(text.c_str());
    for (int32_t i = 0; i < wide.Length(); ++i) backend->InjectKey(H(window), zmsg::kChar, wide[i]);
  }

 private:
  std::vector<ZControl*> owned_;
  std::vector<ZScriptStep> script_;
  size_t next_ = 0;
  int32_t idleTurns_ = 0;
};
