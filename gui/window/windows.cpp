/*
 * Keeps the GUI state that modules share in one use-counted object and runs its periodic pass. The
 * first AcquireUse loads the settings and starts the timer; InstallWindowSystem comes later and
 * publishes the window system in a global slot. Worker threads only add to the update list, and a
 * tick swaps that list out under the update lock and works through it under the GUI lock. A
 * control being destroyed is taken out of both the waiting list and the list in progress. Style
 * use counts change under the registry lock instead, and the last release deletes a listed style.
 */
#include "gui/window/windows.h"

#include <algorithm>

#include "core/exception.h"
#include "data/data_file.h"
#include "data/data_item.h"
#include "gui/window/control.h"
#include "gui/window/gui_globals.h"
#include "gui/window/gui_settings.h"
#include "gui/window/native_window.h"
#include "gui/window/native_window_system.h"
#include "gui/window/pointer_set_p.h"
#include "gui/window/style.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

ZSlot<ZWindowBackendFactory> g_windowBackendFactorySlot;
ZSlot<ZWindowBackendFactory> g_fallbackBackendFactorySlot;
std::atomic<bool> g_messageBoxShowing{false};

namespace {

ZWindows* g_windows = nullptr;


void Erase(std::vector<ZControl*>& v, ZControl* c) { v.erase(std::remove(v.begin(), v.end(), c), v.end()); }

// Denormal results flush to zero and denormal inputs read as zero on this thread.
void DenormalsOff() {
#if defined(__SSE__) || defined(__x86_64__)
  // 0x8000 is the flush-to-zero bit and 0x0040 the denormals-are-zero bit; OR-ing them in keeps
  // the rounding mode and exception masks. The register belongs to the thread, so each pass sets
  // it again for whichever thread runs it.
  _mm_setcsr(_mm_getcsr() | 0x8040u);
#endif
}

}  // namespace

ZLock& GuiRegistryLock() {
  static ZLock lock;
  return lock;
}

ZWindows* ZWindows::AcquireUse() {
  ZLockGuard hold(GuiRegistryLock());
  // The constructor runs with the registry lock held, so two threads cannot both create the
  // object. The count starts at 0 and the line below makes it 1.
  if (!g_windows) g_windows = new ZWindows();
  g_windows->useCount_.fetch_add(1);
  return g_windows;
}

void ZWindows::ReleaseUse() {
  ZLockGuard hold(GuiRegistryLock());
  if (!g_windows) return;
  // fetch_sub returns the count before the subtraction: with two uses the first release sees 2 and
  // leaves the object, the second sees 1 and deletes it.
  if (g_windows->useCount_.fetch_sub(1) <= 1) {
    delete g_windows;
    g_windows = nullptr;
  }
}

ZWindows* ZWindows::Get() { return g_windows; }

ZWindows::ZWindows() : queued_(std::make_unique<kv::gui_internal::PointerSet>()) {
  timer_ = std::make_unique<Ticker>();
  timer_->owner = this;
  LoadGpuSettings();
}

// The timer stops first so that no tick starts during teardown. The global slot is cleared before
// the window system is freed, and only if it still points to this one.
ZWindows::~ZWindows() {
  timer_->Stop();
  if (windowSystem_ && g_nativeWindowSystemSlot.Get() == windowSystem_) g_nativeWindowSystemSlot.Set(nullptr);
  ownWindowSystem_.reset();
  windowSystem_ = nullptr;
  timer_.reset();
}

void ZWindows::LoadGpuSettings() {
  ZDataItem root;
  try {
    LoadDataTreeFromFile(root, GuiSettings::FilePath());
  } catch (...) {
    // A missing or unreadable file leaves the defaults.
    ZDataItem fresh;
    // A load that failed halfway may have filled part of the tree; swapping in an empty item
    // discards that part.
    root.SwapContents(fresh);
  }
  GuiSettings::Exchange(0, root);
  GuiSettings::ReadExtraKeys(root);
  StartTimer();
}

void ZWindows::SaveGpuSettings() {
  GuiSettings::Save();
  StartTimer();
}

void ZWindows::StartTimer() {
  timerInterval_ = GuiSettings::TimerInterval();
  timer_->Start(timerInterval_);
}

void ZWindows::Ticker::OnTimer() {
  owner->ProcessEvents();
  ZTimer::OnTimer();
}

void ZWindows::InstallWindowSystem(std::unique_ptr<ZNativeWindowSystemCore> ws) {
  // Once a system is installed, later calls change nothing, which lets StartGui run repeatedly. A
  // ws passed in then is destroyed on return.
  if (windowSystem_) return;
  if (ws) {
    ownWindowSystem_ = std::move(ws);
  } else if (!ownWindowSystem_) {
    ZWindowBackendFactory* f = g_windowBackendFactorySlot.Get();
    std::unique_ptr<ZWindowBackend> backend = f ? f->CreateBackend() : nullptr;
    if (!backend) {
      if (ZWindowBackendFactory* fallback = g_fallbackBackendFactorySlot.Get()) backend = fallback->CreateBackend();
    }
    if (!backend) ZException::Throw(ZString("No window backend is registered."));
    ownWindowSystem_ = std::make_unique<ZNativeWindowSystemCore>(std::move(backend));
  }
  windowSystem_ = ownWindowSystem_.get();
  try {
    windowSystem_->RegisterWindowClass(this);
  } catch (...) {
    windowSystem_ = nullptr;
    ownWindowSystem_.reset();
    throw;
  }
  // Published only after the class registration succeeded, so a failed install leaves the slot as
  // it was.
  g_nativeWindowSystemSlot.Set(windowSystem_);
}

void ZWindows::ProcessEvents() {
  if (g_messageBoxShowing.load()) return;
  ZLockGuard hold(GuiLock());
  try {
    DenormalsOff();
    g_mainEventQueue.ExecuteAll();
    // Reuses the last pass's storage: after the swap below, updateList_ has this empty buffer and
    // taken has the queued controls.
    std::vector<ZControl*> taken = std::move(spare_);
    taken.clear();
    {
      std::lock_guard<std::mutex> update(updateLock_);
      taken.swap(updateList_);
      // Cleared under the same lock as the swap, so a control queued again during the pass enters
      // the new list and is refreshed at the next one.
      queued_->Clear();
      processing_ = &taken;
      passThread_ = ZCurrentThreadId();
    }
    // Ends the pass on an exception too. It is declared after taken and so destroyed before it,
    // which keeps processing_ from pointing to a dead vector.
    struct EndPass {
      ZWindows* self;
      ~EndPass() {
        std::lock_guard<std::mutex> update(self->updateLock_);
        self->processing_ = nullptr;
      }
    } endPass{this};
    // Only this thread blanks entries of `taken` (a control is destroyed on the
    // GUI thread), so the entries are read without the lock.
    // A content replaced on another thread may measure differently.
    for (ZControl* c : taken)
      if (c) {
        c->MeasureChanged();
        c->Invalidate();
      }
    if (taken.capacity() > spare_.capacity()) spare_ = std::move(taken);
    // A repaint may change the window list, so the loop walks a copy and looks each pointer up in
    // the live list before using it. A window deleted by an earlier repaint fails that lookup and
    // is never dereferenced.
    std::vector<ZControl*> windows = windowList_;
    for (ZControl* w : windows)
      if (IsInWindowList(w)) w->FlushRepaint();
  } catch (const ZException&) {
  } catch (...) {
    ReportSystemExceptionIn("ZWindows::ProcessEvents");
  }
}

void ZWindows::QueueCrossThreadUpdate(ZControl* control) {
  if (!control) return;
  // The mark and the list change together under the lock, so a destructor's
  // cancel (which takes the same lock) never leaves the control behind.
  std::lock_guard<std::mutex> update(updateLock_);
  if (!queued_->Insert(control)) return;
  updateList_.push_back(control);
}

void ZWindows::CancelCrossThreadUpdate(ZControl* control) {
  std::lock_guard<std::mutex> update(updateLock_);
  if (queued_->Erase(control)) Erase(updateList_, control);
  // Entries are blanked, not erased, because the pass may be iterating over this vector and an
  // erase would shift the elements under it.
  if (processing_ && passThread_ == ZCurrentThreadId())
    for (ZControl*& c : *processing_)
      if (c == control) c = nullptr;
}

int32_t ZWindows::QueuedUpdateCount() {
  std::lock_guard<std::mutex> update(updateLock_);
  return int32_t(updateList_.size());
}

bool ZWindows::IsInWindowList(ZControl* control) const {
  return std::find(windowList_.begin(), windowList_.end(), control) != windowList_.end();
}

bool ZWindows::HasShownWindow() {
  if (!windowSystem_) return false;
  for (ZControl* w : windowList_)
    if (windowSystem_->HasNativeWindow(w) && windowSystem_->IsNativeWindowVisible(w)) return true;
  return false;
}

void ZWindows::Forget(ZControl* control) { Erase(windowList_, control); }

void ZWindows::DetachWindow(ZControl* window) {
  // A window without a record has no native window to release, so its list entry and owner stay
  // untouched here.
  if (!windowSystem_ || !windowSystem_->Record(window)) return;
  Erase(windowList_, window);
  window->SetOwnerWindow(nullptr);
  windowSystem_->ReleaseNativeWindow(window);
}

void ZWindows::ControlDestroyed(ZControl* control) {
  CancelCrossThreadUpdate(control);
  DetachWindow(control);
  // DetachWindow returns early without a window system or a record, so the list entry is removed
  // here for those cases as well.
  Forget(control);
}

void ZWindows::PauseInput(int64_t nowMs) {
  pauseStart = nowMs;
  pauseEnd = nowMs + 100;
}

bool ZWindows::IsInputPaused(int64_t nowMs) {
  // An end of 0 means no pause. A pause begun at 5000 ends at 5100: 5099 is still paused, 5100 is
  // not. A time before pauseStart also ends it, so a clock set back cannot prolong the pause.
  if (pauseEnd == 0) return false;
  if (nowMs < pauseEnd && pauseStart <= nowMs) return true;
  pauseEnd = pauseStart = 0;
  return false;
}

void ZWindows::SetTimer(uint64_t window, uint64_t id, int64_t periodMs) {
  ZNativeTimers::Set(window, id, periodMs, nullptr);
}

void ZWindows::KillTimer(uint64_t window, uint64_t id) {
  ZNativeTimers::Kill(window, id);
}

void ZWindows::KillTimers(uint64_t window) {
  ZNativeTimers::KillAllOf(window);
}

bool ZWindows::TakeDueTimer(int64_t nowMs, ZWindowMessage& out, int64_t& nextDue) {
  return ZNativeTimers::TakeDue(nowMs, out, nextDue);
}

// The message's pointer is used only after its window and identifier are found among the live
// timers.
void ZWindows::RunTimer(const ZWindowMessage& msg) {
  // The timer may have been stopped by the message before this one.
  if (ZNativeTimers::Exists(msg.window, uint64_t(msg.wParam)))
    ZTimer::TimerProc(static_cast<ZTimer*>(msg.pointer));
}

void ZWindows::AddStyleUser(ZStyle* style) {
  ZLockGuard hold(GuiRegistryLock());
  style->useCount_.fetch_add(1);
  // A style is listed once however many users it has; the count alone tells them apart.
  if (std::find(styleList_.begin(), styleList_.end(), style) == styleList_.end()) styleList_.push_back(style);
}

void ZWindows::AddStyleUse(ZStyle* style) {
  ZLockGuard hold(GuiRegistryLock());
  style->useCount_.fetch_add(1);
}

void ZWindows::ReleaseStyleUser(ZStyle* style) {
  ZLockGuard hold(GuiRegistryLock());
  // Test and decrement share one lock hold, so two threads releasing a count of 2 cannot both take
  // this branch.
  if (style->useCount_.load() > 1) {
    style->useCount_.fetch_sub(1);
    return;
  }
  auto at = std::find(styleList_.begin(), styleList_.end(), style);
  if (at == styleList_.end()) {
    // Not listed: not this object's to delete.
    if (style->useCount_.load() > 0) style->useCount_.fetch_sub(1);
    return;
  }
  style->useCount_.store(0);
  // Unlisted before it is deleted, so the style list never holds a dead pointer.
  styleList_.erase(at);
  delete style;
}

int32_t ZWindows::StyleUseCount(ZStyle* style) {
  ZLockGuard hold(GuiRegistryLock());
  return style->UseCount();
}

void ZWindows::SetOverrideCursor() { g_guiGlobals.cursorOverride = 1; }
void ZWindows::ClearOverrideCursor() { g_guiGlobals.cursorOverride = -1; }
int32_t ZWindows::GetOverrideCursor() const { return g_guiGlobals.cursorOverride; }
