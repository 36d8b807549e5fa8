// ZWindows: the one GUI object of the process. It holds the window system, the
// list of top-level windows, the styles in use, the input pause, the cursor
// override switch and the controls other threads asked to refresh. Its
// timer runs ProcessEvents on the GUI thread every 1000 / FPS ms: pending events,
// then the queued cross-thread refreshes, then every window's repaint region.
//
//   // a worker thread, after changing a meter's value:
//   ZWindows::Get()->QueueCrossThreadUpdate(meter);   // the GUI thread repaints it
//
// Pitfalls:
//  - Only ZWindowsModule creates and destroys it (AcquireUse / ReleaseUse).
//  - Lock order: the GUI lock, then the update lock. No control code runs under the
//    update lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/event.h"
#include "core/lock.h"
#include "gui/window/timer.h"
#include "gui/window/top_level_window.h"
#include "gui/window/window_system_host.h"

class ZControl;
class ZDataItem;
class ZStyle;
class ZWindowsModule;
class ZNativeWindowSystemCore;
class ZWindowBackend;
namespace kv::gui_internal {
class PointerSet;
}

// Makes the backend a new window system runs on: the product's (X11), which makes
// none without a display; then the fallback's (headless) serves.
class ZWindowBackendFactory {
 public:
  virtual ~ZWindowBackendFactory() = default;
  virtual std::unique_ptr<ZWindowBackend> CreateBackend() = 0;
};
extern ZSlot<ZWindowBackendFactory> g_windowBackendFactorySlot;
extern ZSlot<ZWindowBackendFactory> g_fallbackBackendFactorySlot;

// Set around a framework message box: ProcessEvents does nothing meanwhile.
extern std::atomic<bool> g_messageBoxShowing;

// Guards the creation of ZWindows, its style list and the styles' use counts.
ZLock& GuiRegistryLock();

class ZWindows : public ZEventReceiver, public ZWindowSystemHost {
 public:
  // Created with its first use; reads "GPU.xml" and starts its timer.
  static ZWindows* AcquireUse();
  // The last release destroys it.
  static void ReleaseUse();
  static ZWindows* Get();
  int32_t UseCount() const { return useCount_.load(); }

  // Takes ws when given (owning it); else reuses the one it made before; else
  // makes one over the factory's backend. Registers the window class. On failure
  // the window system is dropped and the exception passes on.
  void InstallWindowSystem(std::unique_ptr<ZNativeWindowSystemCore> ws = nullptr);
  ZNativeWindowSystemCore* WindowSystem() const { return windowSystem_; }

  void ProcessEvents();
  void QueueCrossThreadUpdate(ZControl* control);
  void CancelCrossThreadUpdate(ZControl* control);
  int32_t QueuedUpdateCount();

  // The top-level windows with a native window, in creation order.
  std::vector<ZControl*>& WindowList() { return windowList_; }
  bool IsInWindowList(ZControl* control) const override;
  bool HasShownWindow();
  // The control leaves the window list.
  void Forget(ZControl* control);
  // The window leaves the window list and its owner, and its native window goes.
  void DetachWindow(ZControl* window);

  // The window system's view.
  void ControlDestroyed(ZControl* control) override;
  void PauseInput(int64_t nowMs) override;
  bool IsInputPaused(int64_t nowMs) override;
  void SetTimer(uint64_t window, uint64_t id, int64_t periodMs) override;
  void KillTimer(uint64_t window, uint64_t id) override;
  void KillTimers(uint64_t window) override;
  bool TakeDueTimer(int64_t nowMs, ZWindowMessage& out, int64_t& nextDue) override;
  void RunTimer(const ZWindowMessage& msg) override;

  void AddStyleUser(ZStyle* style);
  void AddStyleUse(ZStyle* style);  // a further use of a listed style
  void ReleaseStyleUser(ZStyle* style);
  int32_t StyleUseCount(ZStyle* style);
  const std::vector<ZStyle*>& StyleList() const { return styleList_; }
  // The first listed style that matches the settings (one more use), else a new
  // one built from them and listed; a failing build is released and passes on.
  ZStyle* FindOrCreateStyle(ZWindowsModule* module, ZDataItem* settings);
  // The style itself while the caller is its only user, else a copy with the same
  // settings that the caller alone uses (the caller's use moves to it).
  ZStyle* MakeStyleExclusive(ZStyle* style);
  // Lays every window out again after the style changed: its own windows are
  // measured anew, the others placed again. The first failing window ends it.
  void UpdateStyle(ZStyle* style);
  static void UpdateStyleOfAll(ZStyle* style);
  // The window system's scale, which a style's own scale starts from.
  double GetSystemScale() const;

  void SetOverrideCursor();
  void ClearOverrideCursor();
  int32_t GetOverrideCursor() const;

  // The input pause after a window was hidden (ms of the core clock; end 0: none).
  int64_t pauseStart = 0, pauseEnd = 0;
  bool quitOnLastClose = false;

  // Writes the settings to "GPU.xml" (unknown keys and "Doc" stay) and restarts the
  // timer. A failed save passes on.
  void SaveGpuSettings();
  // Re-reads the settings file (as at construction) and restarts the timer.
  void LoadGpuSettings();
  int32_t TimerInterval() const { return timerInterval_; }
  ZTimer& Timer() { return *timer_; }

  ZEvent<ZEventArgs24> documentationEvent;

 private:
  ZWindows();
  ~ZWindows() override;
  void StartTimer();

  struct Ticker : ZTimer {
    ZWindows* owner = nullptr;
    void OnTimer() override;
  };
  std::unique_ptr<Ticker> timer_;
  std::atomic<int32_t> useCount_{0};
  ZNativeWindowSystemCore* windowSystem_ = nullptr;
  std::unique_ptr<ZNativeWindowSystemCore> ownWindowSystem_;
  std::vector<ZControl*> windowList_;
  std::vector<ZStyle*> styleList_;
  std::vector<ZControl*> updateList_;
  std::unique_ptr<kv::gui_internal::PointerSet> queued_;  // the update list's members, for the duplicate test
  std::vector<ZControl*> spare_;         // storage kept between passes
  std::vector<ZControl*>* processing_ = nullptr;  // the list a pass is refreshing
  uint64_t passThread_ = 0;                        // the thread running that pass
  std::mutex updateLock_;  // never held around other code, so not recursive
  int32_t timerInterval_ = 25;
};
