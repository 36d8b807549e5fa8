// Sections: globals and helper windows; the message-loop counter; windows;
// the queue and the loops; the window procedure; painting; cursors and screens.
#include "gui/window/native_window_system.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "core/clock.h"
#include "core/exception.h"
#include "gui/window/control_map.h"
#include "gui/window/control_tree.h"
#include "gui/window/gui_globals.h"
#include "gui/window/gui_settings.h"
#include "gui/window/native_window.h"
#include "gui/window/rects_p.h"
#include "gui/window/window_painter.h"
#include "gui/window/window_p.h"

using kv::gui_internal::Intersect;
using kv::gui_internal::Union;

// ---------------------------------------------------------------- globals

ZSlot<ZGuiReporter> g_guiReporterSlot;
// Zero means that no window system has registered. RegisterWindowClass stores the calling thread's
// id, and the destructor puts zero back only if that id is still the stored one.
std::atomic<uint64_t> g_guiThreadId{0};
ZSlot<ZWindowGlFactory> g_windowGlFactorySlot;
// ProcessPendingMessages returns at once while this is zero or less; the starting value of 1
// allows it.
std::atomic<int32_t> g_pendingMessagePermission{1};

namespace {

constexpr int32_t kQuitMessage = zmsg::kQuit;

// Rectangles here include their right and bottom edges, so a size of 100 by 50 gives {0, 0, 99,
// 49}. A size of zero gives a right edge of -1, which lies before the left one.
ZRect WholeOf(ZPoint size) { return {0, 0, size.x - 1, size.y - 1}; }

bool Contains(const ZRect& r, ZPoint p) { return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom; }

// Zero for a point inside or on the edge. For a rectangle from 0 to 99 both ways, the point (102,
// -4) is 3 to the right and 4 above, which gives 9 + 16 = 25. The distances are only compared, so
// no root is taken.
int64_t DistanceSq(const ZRect& r, ZPoint p) {
  int64_t dx = p.x < r.left ? r.left - p.x : p.x > r.right ? p.x - r.right : 0;
  int64_t dy = p.y < r.top ? r.top - p.y : p.y > r.bottom ? p.y - r.bottom : 0;
  return dx * dx + dy * dy;
}

// The cursor each kind shows, as the kinds the backends draw: 6 to 8 are arrows,
// 14 the hand and 15 the no-entry sign again.
int32_t CanonicalCursorKind(int32_t kind) {
  if (kind >= 6 && kind <= 8) return 0;
  if (kind == 14) return 4;
  if (kind == 15) return 5;
  return kind;
}

}  // namespace

// A static inside the function is made at the first call, and the language lets only one thread
// make it. The lock can therefore be used whatever the order in which the globals of the program
// are set up.
ZLock& GuiLock() {
  static ZLock lock;
  return lock;
}

// Without a reporter in the slot the warning is dropped.
void ReportGuiWarning(const ZString& text) {
  if (auto* r = g_guiReporterSlot.Get()) r->ShowWarning(text);
}

// Without a reporter nobody can be asked, and the answer is yes.
bool AskGuiQuestion(const ZString& question) {
  auto* r = g_guiReporterSlot.Get();
  return r ? r->AskYesNo(question) : true;
}

// ---------------------------------------------------------------- message-loop counter

ZNativeWindowSystemCore::MessageLoopCounter::MessageLoopCounter(ZNativeWindowSystemCore& ws, bool checkOnly)
    : ws_(ws), checkOnly_(checkOnly) {
  // The count and its owner are read and written together under this lock, so no thread sees the
  // one without the other.
  std::lock_guard<std::mutex> hold(ws_.counterLock_);
  uint64_t self = ZCurrentThreadId();
  // A check-only counter takes no part in the count. It throws when another thread holds a count,
  // and passes when nobody does or when the count is this thread's own, so nested calls on one
  // thread go through.
  if (checkOnly_) {
    if (ws_.loopCount_ > 0 && ws_.loopOwner_ != self) ZException::Throw("MessageLoopCounter not available.");
    return;
  }
  ++ws_.loopCount_;
  // The owner is the thread that counted last, and it is not cleared when the count falls to zero.
  // The check looks at the count first, so an owner left behind has no effect.
  ws_.loopOwner_ = self;
}

ZNativeWindowSystemCore::MessageLoopCounter::~MessageLoopCounter() {
  // A check-only counter added nothing, so taking one off here would push the count below its true
  // value.
  if (checkOnly_) return;
  std::lock_guard<std::mutex> hold(ws_.counterLock_);
  --ws_.loopCount_;
}

int32_t ZNativeWindowSystemCore::LoopCount() {
  std::lock_guard<std::mutex> hold(counterLock_);
  return loopCount_;
}

// ---------------------------------------------------------------- windows

ZNativeWindowSystemCore::ZNativeWindowSystemCore(std::unique_ptr<ZWindowBackend> backend)
    : backend_(std::move(backend)) {
  // The backend calls this directly and not through WindowProc, so the handler finds the control
  // and takes the GUI lock itself. A window that has no control here refuses the files; the drop
  // position is not used.
  backend_->onFilesDropped = [this](ZBackendWindow h, const std::vector<ZString>& names, ZPoint) {
    ZLockGuard hold(GuiLock());
    ZControl* window = ControlOf(h);
    if (!window) return false;
    ZStringArray files;
    for (const ZString& name : names) files.Add(name);
    return ZControl::AcceptDroppedFiles(window, files);
  };
}

// The order matters: the windows go first, then the cursors, both while the backend still exists.
// After that the globals are cleared, but only where they still name this system or its thread.
ZNativeWindowSystemCore::~ZNativeWindowSystemCore() {
  while (!records_.empty()) ReleaseNativeWindow(records_.begin()->first);
  // Images kept by styles that outlive this system let go of their handles now.
  for (ZCursorImage::SystemCursor* c : cursors_) {
    if (c->handle) backend_->FreeCursor(c->handle);
    // With no system left in it, the cursor's destructor does not call back into this object when
    // the image goes later.
    c->system = nullptr;
    c->handle = 0;
  }
  cursors_.clear();
  // Another window system may have taken the slot in the meantime; its entry must stay.
  if (g_nativeWindowSystemSlot.Get() == this) g_nativeWindowSystemSlot.Set(nullptr);
  if (registered_) {
    // The exchange overwrites its expected value when it fails, so it works on a copy and
    // guiThread_ keeps its value.
    uint64_t mine = guiThread_;
    g_guiThreadId.compare_exchange_strong(mine, 0);
  }
}

ZString ZNativeWindowSystemCore::GetDescription() const {
  return ZString::FromUtf8(std::string(backend_->Name()) + " native window-system");
}

void ZNativeWindowSystemCore::RegisterWindowClass(ZWindowSystemHost* host) {
  host_ = host;
  // This has to run on the thread that will run the loops: ShowNativeWindow compares against this
  // id to choose between showing at once and posting.
  guiThread_ = ZCurrentThreadId();
  g_guiThreadId = guiThread_;
  char name[40];
  // The object's address makes the name differ between systems that exist at the same time. Seven
  // letters, sixteen digits and the closing zero take 24 of the 40 bytes.
  std::snprintf(name, sizeof name, "ZWindow%016llX",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)));
  className_ = ZString::FromUtf8(name);
  registered_ = true;
  // Without this setting the mode is left as it is, and GetWindowScale answers with the default
  // scale for every window.
  if (!g_guiSettings.hdpi) return;
  dpiMode_ = 2;
  // New windows start at the scale of the primary monitor, but never below 1: a scale of 1.5 is
  // kept and 0.75 becomes 1. UpdateWindowDpi later puts the window's own scale in its place.
  for (const ZBackendMonitor& m : backend_->Monitors())
    if (m.primary) defaultScale_ = std::max(m.scale, 1.0);
}

void ZNativeWindowSystemCore::SetInputEnabled(bool mouse, bool keyboard) {
  mouseInput_ = mouse;
  keyboardInput_ = keyboard;
}

// Null for a null control and for one without a record. A record may also exist without a handle,
// after the backend failed to create the window, so callers that need the native window test the
// handle too. The pointer holds until ReleaseNativeWindow erases the record.
ZNativeWindow* ZNativeWindowSystemCore::Record(ZControl* control) {
  if (!control) return nullptr;
  auto it = records_.find(control);
  return it == records_.end() ? nullptr : it->second.get();
}

// A handle is known here only between its creation and its release. A message that still names a
// released window gets null, and WindowProc drops it.
ZControl* ZNativeWindowSystemCore::ControlOf(ZBackendWindow handle) {
  auto it = byHandle_.find(handle);
  return it == byHandle_.end() ? nullptr : it->second;
}

bool ZNativeWindowSystemCore::HasNativeWindow(ZControl* window) {
  ZNativeWindow* rec = Record(window);
  return rec && rec->handle;
}

// Builds in steps: the record, the native window, the entry that maps its handle back to the
// control, then the OpenGL context. A failure to attach the record or to create the window ends in
// a warning and a return, so a caller learns the outcome from HasNativeWindow. A failed context
// still leaves a usable window that paints by CPU.
void ZNativeWindowSystemCore::CreateNativeWindow(ZControl* control, const ZString& title, bool showInTaskbar,
                                                 ZPoint position, ZPoint size, bool embedded, bool) {
  static const char* const kOutOfResources = "Sorry, your system is out of resources.\n\nInformation: Could not create a window.";
  ZNativeWindow* rec = nullptr;
  try {
    // A second creation for the same control replaces its window. If the old record were simply
    // overwritten in the table, paintOrder_ would keep a pointer to freed memory.
    ReleaseNativeWindow(control);
    auto made = std::make_unique<ZNativeWindow>();
    rec = made.get();
    rec->embedded = embedded;
    rec->scale = defaultScale_;
    // This drawer works on the record's own bitmap, the one CpuPaint presents. It is made for
    // OpenGL windows as well, because they may change to CPU painting later.
    rec->bitmapDrawer = std::make_unique<ZDrawerToZBitmap>(rec->systemBitmap);
    {
      // Changes to the table hold this lock because ShowNativeWindow may look a record up from
      // another thread.
      std::lock_guard<std::mutex> hold(recordsLock_);
      records_[control] = std::move(made);
    }
    paintOrder_.push_back(rec);
  } catch (...) {
    // Attaching the record failed (no memory, a full table): the creation fails
    // like any other, and no half-made record stays behind.
    if (rec) {
      // The failure may have come before or after the record entered the table, and erasing an
      // absent key does nothing. If the release of the old window threw, rec is still null and
      // there is nothing to undo.
      std::lock_guard<std::mutex> hold(recordsLock_);
      records_.erase(control);
      paintOrder_.erase(std::remove(paintOrder_.begin(), paintOrder_.end(), rec), paintOrder_.end());
    }
    ReportGuiWarning(kOutOfResources);
    return;
  }
  ZWindowGlFactory* glFactory = g_windowGlFactorySlot.Get();
  bool gpu = g_guiSettings.enable != 0 && glFactory != nullptr;
  if (gpu && glFactory->PrefersCpu(*backend_)) {
    // As after a failed context, without the warning: this and every later window
    // paints by CPU.
    g_guiSettings.enable = 0;
    gpu = false;
  }
  ZBackendWindowSpec spec;
  spec.title = title;
  // The host decides where an embedded window lies, so the given position is ignored and the
  // window starts at its parent's corner.
  ZPoint at = embedded ? ZPoint{0, 0} : position;
  // The edges are inclusive: position (10, 20) with size 300 by 200 gives {10, 20, 309, 219}.
  spec.rect = {at.x, at.y, at.x + size.x - 1, at.y + size.y - 1};
  // The backend is told about OpenGL while it creates the window, which is why the choice between
  // GPU and CPU is made before this point and the context only after it.
  spec.glVisual = gpu;
  spec.showInTaskbar = showInTaskbar;
  ZBackendWindow handle = backend_->CreateWindow(spec);
  if (!handle) {
    // The record stays in the table without a handle. The other methods treat that as no window,
    // and the next release or creation for this control removes it.
    ReportGuiWarning(kOutOfResources);
    return;
  }
  {
    // From here on messages that name the handle reach the control. Those that are dispatched
    // earlier find none and are dropped.
    std::lock_guard<std::mutex> hold(recordsLock_);
    rec->handle = handle;
    byHandle_[handle] = control;
  }
  // A host program does not pass scale changes on, so an embedded window polls.
  if (embedded && dpiMode_ != 0 && host_) host_->SetTimer(handle, 0, 200);
  if (gpu) {
    try {
      rec->gl = glFactory->Create(*backend_, handle);
      // A factory that returns nothing is treated like one that throws, so both take the same way
      // back to the CPU.
      if (!rec->gl) ZException::Throw("No OpenGL context.");
    } catch (const ZException& e) {
      // This turns OpenGL off for windows created later. A window that already has its context
      // keeps it, since painting asks the context and not this setting.
      g_guiSettings.enable = 0;
      if (rec->gl) rec->gl->ReleaseContext();
      rec->gl.reset();
      if (control->WindowPainter()) control->paint_.repaintAll = true;
      ZString text(
          "Sorry, your system is out of GPU resources. The software will switch to CPU emulated mode. Please "
          "consider buying a modern graphics card. If this occurs commonly, use software settings to disable GPU "
          "acceleration permanently.\n\nInformation: ");
      text.Append(e.message);
      ReportGuiWarning(text);
    }
  }
}

void ZNativeWindowSystemCore::ReleaseNativeWindow(ZControl* control) {
  auto it = records_.find(control);
  if (it == records_.end()) return;
  ZNativeWindow* rec = it->second.get();
  // The context goes before the native window it was created for.
  if (rec->gl && rec->gl->HasContext()) rec->gl->ReleaseContext();
  if (rec->handle) {
    {
      // The handle is forgotten before the window is destroyed, so a message that comes in during
      // the destruction finds no control to act on.
      std::lock_guard<std::mutex> hold(recordsLock_);
      byHandle_.erase(rec->handle);
    }
    // A timer left running would go on naming a window that no longer exists.
    if (host_) host_->KillTimers(rec->handle);
    MessageLoopCounter counted(*this, false);
    backend_->DestroyWindow(rec->handle);
  }
  // The list holds plain pointers into the record table, so the entry must leave it before the
  // record is freed two lines below.
  paintOrder_.erase(std::remove(paintOrder_.begin(), paintOrder_.end(), rec), paintOrder_.end());
  std::lock_guard<std::mutex> hold(recordsLock_);
  records_.erase(it);
}

void ZNativeWindowSystemCore::ControlDestroyed(ZControl* control) {
  // The touch translator is kept per window, so it is told through the window's record while the
  // control can still name its window. It must forget the control before the control is gone.
  if (ZNativeWindow* w = control->Window() ? Record(control->Window()) : nullptr; w && w->touch)
    w->touch->Forget(control);
  if (host_) {
    // With a host, the rest of the clean-up is left to it. Without one the native window is
    // released here, which does nothing for a control that has no record.
    host_->ControlDestroyed(control);
  } else {
    ReleaseNativeWindow(control);
  }
}

double ZNativeWindowSystemCore::GetWindowScale(ZControl* control) {
  if (!g_guiSettings.hdpi || dpiMode_ == 0) return defaultScale_;
  ZNativeWindow* rec = Record(control);
  return rec ? rec->scale : defaultScale_;
}

void ZNativeWindowSystemCore::UpdateWindowDpi(ZControl* control, bool force) {
  ZNativeWindow* rec = Record(control);
  if (!g_guiSettings.hdpi || dpiMode_ == 0 || !rec || !rec->handle) return;
  double scale = backend_->WindowScale(rec->handle);
  // A difference below 1e-10 counts as rounding, so repeated calls at an unchanged scale cost no
  // new layout. With force the rescale runs even at an equal scale.
  if (!force && std::fabs(scale - rec->scale) < 1e-10) return;
  double old = rec->scale;
  // The new scale is stored before the control rescales, so code that asks GetWindowScale during
  // the rescale already gets the new value.
  rec->scale = scale;
  // A window never laid out measures at the new scale when it first is.
  if (control->placement.laidOut) control->Rescale(old, scale);
}

void ZNativeWindowSystemCore::EmbedInWindow(ZControl* control, ZControl* parent, bool flag) {
  ZNativeWindow* rec = Record(control);
  if (!flag || !rec || !rec->handle) return;
  ZBackendWindow into = parent ? GetWindowHandle(parent->Window()) : 0;
  backend_->Reparent(rec->handle, into);
  // Under its new parent the window may have another scale, so the scale is looked at again.
  RefreshWindowDpi(control);
}

void ZNativeWindowSystemCore::SetHostParent(ZControl* control, uint64_t host) {
  ZNativeWindow* rec = Record(control);
  if (!rec || !rec->handle) return;
  MessageLoopCounter counted(*this, false);
  backend_->Reparent(rec->handle, host);
  rec->hostParent = host;
  UpdateWindowDpi(control, false);
}

void ZNativeWindowSystemCore::SetOwnerWindow(ZControl* control, ZControl* owner) {
  ZNativeWindow* rec = Record(control);
  if (!rec || !rec->handle) return;
  // Without an owner the handle is 0. The dialog hint is sent again below because IsDialogWindow
  // depends on the owner too.
  ZBackendWindow ownerHandle = owner ? GetWindowHandle(owner->Window()) : 0;
  backend_->SetOwner(rec->handle, ownerHandle);
  backend_->SetDialog(rec->handle, IsDialogWindow(control));
}

bool ZNativeWindowSystemCore::IsDialogWindow(ZControl* control) {
  // A window that offers no minimise is answered, not put away: a dialog also before
  // (or without) the window it would belong to.
  return !control->IsControlType(ZControlType::kMenu) && !control->embedded &&
         (control->OwnerWindow() != nullptr || !control->flags.minimizeButton);
}

ZBackendWindow ZNativeWindowSystemCore::GetWindowHandle(ZControl* control) {
  ZNativeWindow* rec = Record(control);
  return rec ? rec->handle : 0;
}

bool ZNativeWindowSystemCore::IsNativeWindowVisible(ZControl* window) {
  ZNativeWindow* rec = Record(window);
  if (!rec || !rec->handle) return false;
  MessageLoopCounter counted(*this, false);
  return backend_->IsVisible(rec->handle);
}

void ZNativeWindowSystemCore::SetWindowTitle(ZControl* control) {
  ZNativeWindow* rec = Record(control);
  if (!rec || !rec->handle) return;
  MessageLoopCounter counted(*this, false);
  backend_->SetTitle(rec->handle, control->Caption());
}

void ZNativeWindowSystemCore::SetWindowIcon(ZControl* control, const ZBitmap& icon) {
  ZNativeWindow* rec = Record(control);
  if (!rec || !rec->handle) return;
  MessageLoopCounter counted(*this, false);
  backend_->SetIcon(rec->handle, icon);
}

void ZNativeWindowSystemCore::MoveWindow(ZControl* control, ZPoint screen) {
  ZNativeWindow* rec = Record(control);
  if (!rec || !rec->handle) return;
  {
    MessageLoopCounter counted(*this, false);
    // Only the place changes; the size is the one the backend has now. A window at (100, 100) sent
    // to (150, 80) is shifted by 50 and -20.
    ZRect r = backend_->GetRect(rec->handle);
    backend_->SetRect(rec->handle, r.Moved(screen.x - r.left, screen.y - r.top));
  }
  // The position is written here because a backend sends no message for a rectangle it was given.
  control->placement.position = screen;
  RefreshWindowDpi(control);
}

void ZNativeWindowSystemCore::SetWindowRect(ZControl* control, const ZRect& rect) {
  ZNativeWindow* rec = Record(control);
  if (!rec || !rec->handle) return;
  MessageLoopCounter counted(*this, false);
  ZRect current = backend_->GetRect(rec->handle);
  // An embedded window keeps the corner its host gave it and takes only the size. With its corner
  // at (0, 0), a request for {50, 60, 249, 159} becomes {0, 0, 199, 99}.
  ZRect target = rec->embedded ? ZRect{current.left, current.top, current.left + rect.Width() - 1,
                                       current.top + rect.Height() - 1}
                               : rect;
  // A grown OpenGL window shows only what its last frame covered until the next
  // frame is presented.
  if (rec->gl && rec->gl->HasContext() && !current.IsEmpty()) {
    bool grows = target.Width() > current.Width() || target.Height() > current.Height();
    // A window that only shrinks needs no region. Once one is set, however, every later resize has
    // to narrow it further until a frame has been painted.
    if (!rec->frameRegion.IsEmpty() || grows) {
      ZRect source = rec->frameRegion.IsEmpty() ? current : rec->frameRegion;
      // A window from 0 to 99 that grows to 0 to 199 gives the region 0 to 99, the part the last
      // frame covered. PaintWindow hands this on to the end of the next frame and then clears it.
      ZRect shown = Intersect(source, target);
      if (!shown.IsEmpty()) rec->frameRegion = shown;
    }
  }
  backend_->SetRect(rec->handle, target);
  RefreshWindowDpi(control);
}

ZRect ZNativeWindowSystemCore::GetWindowFrameRect(ZControl* control) {
  ZNativeWindow* rec = Record(control);
  if (!rec || !rec->handle) return ZRect();
  MessageLoopCounter counted(*this, false);
  return backend_->GetRect(rec->handle);
}

bool ZNativeWindowSystemCore::GetClientOrigin(ZControl* control, ZPoint& out) {
  ZNativeWindow* rec = Record(control);
  if (!rec || !rec->handle) return false;
  MessageLoopCounter counted(*this, false);
  ZRect r = backend_->GetRect(rec->handle);
  out = {r.left, r.top};
  return true;
}

void ZNativeWindowSystemCore::MaximizeWindow(ZControl* control) {
  ZNativeWindow* rec = Record(control);
  // A second call must not get past this line, or the maximised rectangle would be stored as the
  // one to restore.
  if (!rec || !rec->handle || rec->maximized) return;
  MessageLoopCounter counted(*this, false);
  rec->maximized = true;
  // The rectangle is read before anything is asked of the backend, while it is still the normal
  // one.
  rec->restoreRect = backend_->GetRect(rec->handle);
  // A window manager keeps the state (and the rectangle to restore); its own resize
  // follows as any other.
  if (backend_->SetMaximized(rec->handle, true)) return;
  // The backend keeps no such state, so the window is sized to the work area by hand, and
  // RestoreWindow later uses the stored rectangle.
  ZRect area = GetWindowWorkArea(control);
  backend_->SetRect(rec->handle, area);
  // The window is laid out for its new size by the message, as for any other size
  // change; a backend reports none for a rectangle it was given.
  PostMessage(rec->handle, zmsg::kSize, 3, 0);
}

void ZNativeWindowSystemCore::RestoreWindow(ZControl* control) {
  ZNativeWindow* rec = Record(control);
  if (!rec || !rec->handle) return;
  MessageLoopCounter counted(*this, false);
  // A window that is both maximised and iconified takes two calls: the first brings it back
  // maximised, the second gives it its normal size.
  if (backend_->IsIconified(rec->handle)) {
    // Back from the icon as it was, maximised or not.
    backend_->Restore(rec->handle);
  } else if (rec->maximized) {
    rec->maximized = false;
    // Where the window manager holds the state, it restores the rectangle itself, and its message
    // brings the call to OnMaximizeEnded.
    if (backend_->SetMaximized(rec->handle, false)) return;
    if (!rec->restoreRect.IsEmpty()) {
      backend_->SetRect(rec->handle, rec->restoreRect);
      PostMessage(rec->handle, zmsg::kSize, 3, 0);
    }
  }
}

void ZNativeWindowSystemCore::MinimizeWindow(ZControl* control) {
  ZNativeWindow* rec = Record(control);
  if (!rec || !rec->handle) return;
  MessageLoopCounter counted(*this, false);
  backend_->Iconify(rec->handle);
}

bool ZNativeWindowSystemCore::IsWindowMaximized(ZControl* control) {
  ZNativeWindow* rec = Record(control);
  return rec && rec->handle && rec->maximized;
}

ZRect ZNativeWindowSystemCore::GetRestoredRect(ZControl* control) {
  ZNativeWindow* rec = Record(control);
  return rec && rec->handle && rec->maximized ? rec->restoreRect : ZRect();
}

bool ZNativeWindowSystemCore::IsWindowMinimized(ZControl* control) {
  ZNativeWindow* rec = Record(control);
  return rec && rec->handle && backend_->IsIconified(rec->handle);
}

void ZNativeWindowSystemCore::ShowNativeWindow(ZControl* control) {
  // A loss of focus within 100 ms of this time does not close a window that closes on focus loss.
  // The value is atomic, as this method may run on another thread.
  lastShowTime_.store(ZNowMs());
  ZBackendWindow handle;
  bool onGuiThread = ZCurrentThreadId() == guiThread_;
  if (onGuiThread) {
    ZNativeWindow* rec = Record(control);
    if (!rec || !rec->handle) return;
    MessageLoopCounter counted(*this, false);
    if (!backend_->IsVisible(rec->handle)) {
      // The window manager reads these when the window is mapped: a dialog whose owner
      // is not on the screen (a box of the start-up, before the main window) belongs
      // to no window there.
      ZControl* owner = control->OwnerWindow();
      const ZBackendWindow ownerHandle = owner && IsNativeWindowVisible(owner) ? GetWindowHandle(owner) : 0;
      backend_->SetOwner(rec->handle, ownerHandle);
      backend_->SetDialog(rec->handle, IsDialogWindow(control));
    }
    backend_->Show(rec->handle);
    return;
  }
  {
    // Another thread reads the record table only under its lock.
    std::lock_guard<std::mutex> hold(recordsLock_);
    ZNativeWindow* rec = Record(control);
    // Only the handle is carried out of the lock. The record itself may be freed by the GUI thread
    // as soon as the lock is released.
    handle = rec ? rec->handle : 0;
  }
  // The GUI thread shows the window when it handles this message. If the window was released in
  // between, the handle finds no control and nothing happens.
  if (handle) PostMessage(handle, zmsg::kShowPosted, 0, 0);
}

void ZNativeWindowSystemCore::HideNativeWindow(ZControl* control) {
  ZNativeWindow* rec = Record(control);
  if (!rec || !rec->handle) return;
  {
    MessageLoopCounter counted(*this, false);
    backend_->Hide(rec->handle);
  }
  // For the length of the pause WndProcMouse swallows presses, releases and the wheel but lets
  // moves through, so a click meant for the hidden window does not act on what lay beneath it.
  if (host_) host_->PauseInput(ZNowMs());
}

void ZNativeWindowSystemCore::ActivateNativeWindow(ZControl* control) {
  ZNativeWindow* rec = Record(control);
  if (!rec || !rec->handle) return;
  MessageLoopCounter counted(*this, false);
  // A pointer grab still held by the window is given up before it is activated.
  backend_->Grab(rec->handle, false);
  // An embedded window leaves the focus with its host unless keyboard input for plug-ins is turned
  // on.
  bool keyboardBlocked = !g_guiSettings.enablePluginKeyboardInput && control->embedded;
  if (!keyboardBlocked) backend_->Activate(rec->handle);
}

ZControl* ZNativeWindowSystemCore::GetForegroundControl() { return ControlOf(backend_->ActiveWindow()); }

// ---------------------------------------------------------------- queue and loops

void ZNativeWindowSystemCore::PostMessage(ZBackendWindow window, int32_t message, int64_t wParam, int64_t lParam,
                                          void* pointer) {
  ZWindowMessage m = ZWindowMessage::Make(message, window, wParam, lParam);
  // Only the pointer is stored and not what it points to, so the object must live until the
  // message has been dispatched.
  m.pointer = pointer;
  {
    std::lock_guard<std::mutex> hold(queueLock_);
    posted_.push_back(m);
  }
  // A loop may be asleep in the backend and would not look at the queue without this. The lock is
  // already released, so the woken thread does not run straight into it.
  backend_->Wake();
}

void ZNativeWindowSystemCore::PostQuit() {
  {
    std::lock_guard<std::mutex> hold(queueLock_);
    // A flag and not a queued message: several requests before the next take count as one, and
    // messages already posted are delivered first.
    quitPosted_ = true;
  }
  backend_->Wake();
}

// Events waiting in the backend are fetched first so that they count. Pending paints, due timers
// and a quit request are not part of the number.
int32_t ZNativeWindowSystemCore::QueuedCount() {
  PumpBackend(0);
  std::lock_guard<std::mutex> hold(queueLock_);
  return int32_t(posted_.size() + input_.size());
}

void ZNativeWindowSystemCore::Queue(const ZWindowMessage& msg) {
  if (msg.message == zmsg::kDisplayLost && msg.window == 0) {
    // Every window hears of it; then every loop ends, also one started later.
    displayLost_ = true;
    for (ZNativeWindow* rec : paintOrder_)
      if (rec->handle) input_.push_back(ZWindowMessage::Make(zmsg::kDisplayLost, rec->handle));
    return;
  }
  if (msg.message == zmsg::kExpose) {
    // An expose is not queued; it only grows the window's update rectangle. Many of them in a row
    // therefore end in a single paint.
    ZControl* window = ControlOf(msg.window);
    ZNativeWindow* rec = Record(window);
    if (!rec) return;
    // A GL surface keeps nothing that was covered or lost with a resize: the part is
    // painted again, not only shown again.
    if (rec->gl && rec->gl->HasContext()) window->InvalidateRect({msg.x, msg.y, msg.x2, msg.y2});
    AddUpdate(rec, {msg.x, msg.y, msg.x2, msg.y2});
    return;
  }
  input_.push_back(msg);
}

void ZNativeWindowSystemCore::PumpBackend(int64_t timeoutMs) {
  ZWindowMessage m;
  // With a timeout this waits for one event and then takes everything else that is ready without
  // waiting. If the time runs out, nothing is queued.
  if (timeoutMs != 0) {
    if (!backend_->WaitEvent(m, timeoutMs)) return;
    Queue(m);
  }
  while (backend_->WaitEvent(m, 0)) Queue(m);
}

// The sources are asked in a fixed order: posted messages, quit, input, the lost display, paints,
// timers. Paints stand behind input so that the changes made by a run of input are painted
// together. Without wait the method returns false when none has anything; with wait it sleeps and
// starts again from the top.
bool ZNativeWindowSystemCore::TakeMessage(ZWindowMessage& out, bool wait) {
  for (;;) {
    PumpBackend(0);
    {
      // Other threads post into this queue and set the quit flag, so both are read under the lock.
      // The input queue below is filled by the pump on the thread that runs the loop and needs
      // none.
      std::lock_guard<std::mutex> hold(queueLock_);
      if (!posted_.empty()) {
        out = posted_.front();
        posted_.pop_front();
        return true;
      }
      if (quitPosted_) {
        // One request ends one loop. An inner loop that takes it has to post it again for the loop
        // outside.
        quitPosted_ = false;
        out = ZWindowMessage();
        out.message = kQuitMessage;
        return true;
      }
    }
    if (!input_.empty()) {
      out = input_.front();
      input_.pop_front();
      return true;
    }
    // This flag is never cleared here, and it is tested after the input queue, so each window's
    // own notice is delivered before the loops end.
    if (displayLost_) {
      out = ZWindowMessage();
      out.message = kQuitMessage;
      return true;
    }
    // Takes that come this far end in a paint, a timer or a wait, and a wait sets the count back
    // to zero. It reaches 200 when paints and timers keep the loop from ever sleeping; the backend
    // then gets its turn, and all sources are asked again.
    if (wait && ++busyTakes_ >= 200) {
      busyTakes_ = 0;
      backend_->LoopStarved();
      continue;
    }
    for (ZNativeWindow* rec : paintOrder_) {
      // The update rectangle is left as it is; the paint handler clears it. With two windows
      // waiting, the one created first is painted first.
      if (rec->handle && !rec->updateRect.IsEmpty()) {
        out = ZWindowMessage();
        out.message = zmsg::kPaint;
        out.window = rec->handle;
        return true;
      }
    }
    // Minus one stands for no timer at all. The host fills in the time at which its next timer is
    // due.
    int64_t nextDue = -1;
    int64_t now = ZNowMs();
    if (host_ && host_->TakeDueTimer(now, out, nextDue)) return true;
    if (!wait) return false;
    busyTakes_ = 0;
    // Without a timer the wait is handed on as -1. Otherwise it is at least 1 ms, because 0 would
    // not wait and the loop would spin: a timer due in 250 ms gives 250, and one due this very
    // moment gives 1.
    PumpBackend(nextDue < 0 ? -1 : std::max<int64_t>(nextDue - now, 1));
  }
}

bool ZNativeWindowSystemCore::PeekMessage(ZWindowMessage& out) { return TakeMessage(out, false); }

// The message is filled in even when the result is false, which happens only for a quit.
bool ZNativeWindowSystemCore::GetMessage(ZWindowMessage& out) {
  TakeMessage(out, true);
  return out.message != kQuitMessage;
}

int64_t ZNativeWindowSystemCore::DispatchMessage(const ZWindowMessage& msg) {
  // A timer message with a pointer belongs to the host and does not pass through WindowProc. One
  // without a pointer is handled like any other window message.
  if (msg.message == zmsg::kTimer && msg.pointer) {
    if (host_) host_->RunTimer(msg);
    return 0;
  }
  return WindowProc(msg);
}

int32_t ZNativeWindowSystemCore::ProcessPendingMessages() {
  if (g_pendingMessagePermission.load() <= 0) return 0;
  MessageLoopCounter counted(*this, false);
  int32_t dispatched = 0;
  int32_t paintsOrTimers = 0;
  ZWindowMessage msg;
  // The upper limit lets the method return even when messages arrive as fast as they are handled.
  while (dispatched < 1024 && PeekMessage(msg)) {
    if (msg.message == kQuitMessage) {
      // The quit request belongs to the loop outside.
      PostQuit();
      break;
    }
    DispatchMessage(msg);
    ++dispatched;
    if (msg.message == zmsg::kPaint || msg.message == zmsg::kTimer) {
      // A window that asks for a new paint while it paints would keep this loop busy. Eleven
      // paints or timers in a row end it, and any other message starts that count again.
      if (++paintsOrTimers >= 11) break;
    } else {
      paintsOrTimers = 0;
    }
  }
  return dispatched;
}

void ZNativeWindowSystemCore::RunModalLoop(ZControl* window) {
  // The new loop may take the focus from a window that was just shown; the fresh time keeps that
  // from closing it.
  lastShowTime_.store(ZNowMs());
  if (!host_) return;
  ZWindowMessage msg;
  // The result is tested before a message is taken, so a message that arrives
  // after the loop was ended stays queued for whoever runs next. A handler may
  // destroy the window.
  ZDestroyMark mark(window);
  for (;;) {
    // The mark is tested first, since the window must not be read once it has been destroyed.
    if (mark.destroyed || window->modalResult != 0) return;
    if (!GetMessage(msg)) {
      // An inner loop must not swallow the quit request of the main loop.
      PostQuit();
      return;
    }
    // The end message names the native window too: one left behind by a window
    // destroyed before it arrived must not end the loop of the next window that
    // happens to be allocated at the same address.
    if (msg.message == zmsg::kUser && msg.lParam == int64_t(reinterpret_cast<intptr_t>(window)) &&
        msg.window == GetWindowHandle(window))
      return;
    DispatchMessage(msg);
  }
}

void ZNativeWindowSystemCore::EndModalLoop(ZControl* window, int32_t result) {
  if (!host_) return;
  // The first result wins. A later call, such as a second click on a closing button, changes
  // nothing and posts nothing.
  if (window->modalResult != 0) return;
  window->modalResult = result;
  ZBackendWindow h = GetWindowHandle(window);
  // The loop may be asleep waiting for a message, and this one wakes it. With a result of 0 it is
  // also the only thing that ends the loop, because the loop's own test looks for a value other
  // than 0.
  PostMessage(h, zmsg::kUser, 0, int64_t(reinterpret_cast<intptr_t>(window)));
}

void ZNativeWindowSystemCore::RunMainLoop() {
  // The count is held for the whole run, so a check-only counter on any other thread throws until
  // the loop ends.
  MessageLoopCounter counted(*this, false);
  ZWindowMessage msg;
  while (GetMessage(msg)) DispatchMessage(msg);
}

// ---------------------------------------------------------------- window procedure

int64_t ZNativeWindowSystemCore::WindowProc(const ZWindowMessage& msg) {
  ZControl* window = ControlOf(msg.window);
  ZControl* exclusive = g_guiGlobals.exclusiveInputControl;
  // A window that takes all input does not keep the others from their display's loss.
  if (!window || (exclusive && exclusive != window && msg.message != zmsg::kDisplayLost)) return 0;
  // Handlers run under the GUI lock. UpdateNativeWindow comes through here from inside other
  // handlers, so the same thread may take this lock again.
  ZLockGuard hold(GuiLock());
  ZNativeWindow* rec = Record(window);
  try {
    // This fails when another thread holds a loop count. The message is then dropped, except that
    // a paint marks the whole window again and so comes back later.
    MessageLoopCounter check(*this, true);
  } catch (const ZException&) {
    if (msg.message == zmsg::kPaint && rec) AddUpdate(rec, WholeOf(window->placement.size));
    return 0;
  }
  int64_t result = 0;
  try {
    // Exceptions end with this message and do not reach the loop. Those of the program's own type
    // pass quietly, others are reported, and in both cases the result stays 0.
    result = HandleMessage(window, rec, msg);
  } catch (const ZException&) {
  } catch (...) {
    ReportSystemExceptionIn("ZWindowProc (messages)");
  }
  return result;
}

void ZNativeWindowSystemCore::RememberNormalRect(ZNativeWindow* rec) {
  if (!rec || !rec->handle || rec->maximized) return;
  const ZRect now = backend_->GetRect(rec->handle);
  // A move and a size message may both report the same change. Counting it twice would push the
  // older rectangle out of previousNormalRect.
  if (now == rec->normalRect) return;
  rec->previousNormalRect = rec->normalRect;
  rec->normalRect = now;
}

int64_t ZNativeWindowSystemCore::HandleMessage(ZControl* window, ZNativeWindow* rec, const ZWindowMessage& msg) {
  switch (msg.message) {
    case zmsg::kMove:
      window->placement.position = {msg.x, msg.y};
      RememberNormalRect(rec);
      RefreshWindowDpi(window);
      return 0;
    case zmsg::kSize:
      // The wParam tells the cases apart: 0 brings a new size in x and y, 2 asks for the work
      // area, 3 says the window system set the rectangle itself, and 4 brings the window manager's
      // maximised state in x.
      if (msg.wParam == 0) {
        RememberNormalRect(rec);
        window->ResizeTo({msg.x, msg.y});
      } else if (msg.wParam == 4) {
        // The window manager's state is the window's: maximised there (its toggle, a
        // pager) or restored there.
        if (rec && msg.x != 0 && !rec->maximized) {
          rec->maximized = true;
          const ZRect now = rec->handle ? backend_->GetRect(rec->handle) : ZRect();
          // The new size may be reported before the new state. A window of 800 by 600 that grows
          // to 1920 by 1040 first stores the large rectangle as normal; when the state arrives,
          // normalRect equals the present one, and the previous one, 800 by 600, is the one to
          // restore.
          rec->restoreRect = rec->normalRect == now ? rec->previousNormalRect : rec->normalRect;
        } else if (rec && msg.x == 0) {
          // Also when the window's own restore cleared the mark: the manager has
          // restored it only now.
          rec->maximized = false;
          window->OnMaximizeEnded();
        }
      } else if (msg.wParam == 2) {
        // The native window never stays maximized: it is sized to the work area.
        ZRect wa = GetWindowWorkArea(window);
        if (rec && rec->handle) {
          // The maximised state is left first and the rectangle set after it, so the size given
          // here is the last word.
          backend_->Restore(rec->handle);
          backend_->SetRect(rec->handle, wa);
        }
        window->placement.position = {wa.left, wa.top};
        window->SetSize({wa.Width(), wa.Height()});
      } else if (msg.wParam == 3 && rec && rec->handle) {
        // The window system's own maximise or restore: the window takes the rectangle.
        const ZRect r = backend_->GetRect(rec->handle);
        window->placement.position = {r.left, r.top};
        window->ResizeTo({r.Width(), r.Height()});
      }
      RefreshWindowDpi(window);
      return 0;
    case zmsg::kSetFocus: {
      // Activating runs the window's own code, which may destroy it; the mark tells whether it may
      // still be used.
      ZDestroyMark mark(window);
      window->ActivateWindow();
      if (!mark.destroyed && window->IsInputAllowed()) window->SendWindowFocus(true, nullptr);
      return 0;
    }
    case zmsg::kKillFocus: {
      ZControl* other = ControlOf(ZBackendWindow(msg.lParam));
      // A control that the host no longer lists is not passed on as the one that gets the focus.
      if (other && host_ && !host_->IsInWindowList(other)) other = nullptr;
      // Showing a window can move the focus about for a moment, so a pop-up that has just opened
      // ignores a loss in that time.
      if (window->isOpen && window->flags.closeOnFocusLoss && ZNowMs() - lastShowTime_.load() < 100) return 0;
      window->SendWindowFocus(false, other);
      return 0;
    }
    case zmsg::kPaint: {
      // UpdateNativeWindow may already have painted what this message was made for.
      if (!rec || rec->updateRect.IsEmpty()) return 0;
      ZRect r = rec->updateRect;
      // Cleared before painting, so what is invalidated during the paint gathers in a fresh
      // rectangle and leads to another paint. Cleared afterwards, those requests would be lost.
      rec->updateRect = ZRect();
      ZLockGuard paint(paintLock_);
      PaintWindow(window, r);
      return 0;
    }
    case zmsg::kClose:
      if (window->QueryClose()) window->Close();
      return 0;
    case zmsg::kTouchDown:
    case zmsg::kTouchUpdate:
    case zmsg::kTouchUp:
    case zmsg::kTouchCaptureChanged:
      return WndProcTouch(window, rec, msg);
    case zmsg::kKeyDown:
      return WndProcKey(window, msg, zinput::kKeyDown, "KeyDown");
    case zmsg::kKeyUp:
      return WndProcKey(window, msg, zinput::kKeyUp, "KeyUp");
    case zmsg::kChar:
      return WndProcKey(window, msg, zinput::kChar, "Char");
    case zmsg::kTimer:
      // PaintWindow sets this timer after a failed OpenGL frame. It fires once and marks the whole
      // window for another try; other timers, such as the poll of an embedded window, only look at
      // the scale.
      if (uint64_t(msg.wParam) == kRepaintTimerId) {
        if (rec && host_) host_->KillTimer(rec->handle, kRepaintTimerId);
        InvalidateNativeRect(window, nullptr);
      } else {
        RefreshWindowDpi(window);
      }
      return 0;
    case zmsg::kMouseMove:
      return WndProcMouse(window, msg, zinput::kMouseMove, false, false);
    case zmsg::kLeftDown:
      return WndProcMouse(window, msg, zinput::kLeftDown, false, true);
    case zmsg::kRightDown:
      return WndProcMouse(window, msg, zinput::kRightDown, false, true);
    case zmsg::kMiddleDown:
      return WndProcMouse(window, msg, zinput::kMiddleDown, false, true);
    case zmsg::kLeftUp:
      return WndProcMouse(window, msg, zinput::kLeftUp, false, false);
    case zmsg::kRightUp:
      return WndProcMouse(window, msg, zinput::kRightUp, false, false);
    case zmsg::kMiddleUp:
      return WndProcMouse(window, msg, zinput::kMiddleUp, false, false);
    case zmsg::kLeftDoubleClick:
    case zmsg::kRightDoubleClick:
    case zmsg::kMiddleDoubleClick: {
      int32_t dbl = msg.message == zmsg::kLeftDoubleClick    ? zinput::kLeftDoubleClick
                    : msg.message == zmsg::kRightDoubleClick ? zinput::kRightDoubleClick
                                                              : zinput::kMiddleDoubleClick;
      int32_t r = WndProcMouse(window, msg, dbl, false, true);
      // A double click that nobody handled is sent again with its type counted from the left
      // double click, so the left button gives 0. The second event reads the cursor and the
      // modifiers anew.
      if (r == 0) r = WndProcMouse(window, msg, dbl - zinput::kLeftDoubleClick, true, true);
      return r;
    }
    case zmsg::kMouseWheel:
      // The wheel takes the position and the modifiers as they are now, not those stored in the
      // message.
      return WndProcMouse(window, msg, zinput::kMouseWheel, true, false);
    case zmsg::kSizing: {
      // The rectangle belongs to the sender and is corrected in place.
      auto* p = static_cast<ZRect*>(msg.pointer);
      if (!p) return 0;
      // Only the far edge moves. With a start of 100, an end of 149 and a least extent of 81, the
      // span of 50 becomes 81 and the end 180. If the limits contradict each other, the minimum
      // wins.
      auto clampSpan = [](int32_t start, int32_t& end, int64_t minExtent, int64_t maxExtent) {
        int64_t span = int64_t(end) - start + 1;
        span = std::max(minExtent, std::min(span, std::max(minExtent, maxExtent)));
        end = int32_t(std::min<int64_t>(start + span - 1, INT32_MAX));
      };
      // A direction that cannot be resized uses its minimal size as the maximum too, which leaves
      // a single allowed extent.
      int64_t maxW =
          int64_t(window->resizableX ? window->maximalSize.x : window->placement.minimalSize.x) + 1;
      int64_t maxH =
          int64_t(window->resizableY ? window->maximalSize.y : window->placement.minimalSize.y) + 1;
      clampSpan(p->left, p->right, int64_t(window->placement.minimalSize.x) + 1, maxW);
      clampSpan(p->top, p->bottom, int64_t(window->placement.minimalSize.y) + 1, maxH);
      return 0;
    }
    case zmsg::kCaptureChanged:
      window->OnCaptureLost();
      return 0;
    case zmsg::kMouseLeave:
      if (mouseInput_) window->EndHover();
      return 0;
    case zmsg::kDisplayChanged:
      RefreshWindowDpi(window);
      window->OnScreensChanged();
      return 0;
    case zmsg::kDisplayLost:
      window->OnDisplayLost();
      return 0;
    case zmsg::kDpiChanged:
      RefreshWindowDpi(window);
      return 0;
    case zmsg::kShowPosted:
      if (rec && rec->handle) backend_->Show(rec->handle);
      return 0;
    case zmsg::kHidePosted:
      if (rec && rec->handle) backend_->Hide(rec->handle);
      return 0;
    default:
      return 0;
  }
}

// With useCurrentState the position and the modifiers are asked of the backend instead of being
// read from the message. With activate an inactive window is brought to the front before the event
// is sent. The result is 0 when nothing handled the event.
int32_t ZNativeWindowSystemCore::WndProcMouse(ZControl* window, const ZWindowMessage& msg, int32_t type,
                                              bool useCurrentState, bool activate) {
  try {
    if (!mouseInput_ || !window->IsInputAllowed()) {
      window->RefreshCursor();
      return 0;
    }
    // An inactive window drops moves, releases and the wheel unless it activates on hover. A
    // control that carries the pop-up owner mark gets its events without the window being
    // activated.
    if (!window->isActive && !(window->embedded && !g_guiSettings.enablePluginKeyboardInput)) {
      ZControl* under = window->DeepestChildAt({msg.x, msg.y}, false);
      if (!under || !under->popupOwnerMark) {
        if (!activate && !window->flags.activateOnHover) {
          window->RefreshCursor();
          return 0;
        }
        ZDestroyMark mark(window);
        window->ActivateWindow();
        if (mark.destroyed) return 0;
      }
    }
    ZPoint at{msg.x, msg.y};
    // The mask is the one GetKeyModifiers uses, so both sources deliver the same set of bits.
    uint8_t modifiers = uint8_t(msg.wParam) & 0x77;
    if (useCurrentState) {
      at = GetCursorWindowPosition(window);
      modifiers = GetKeyModifiers();
    }
    // A result of 1 counts as handled, so a double click during the pause is not sent a second
    // time as a plain press.
    if (type != zinput::kMouseMove && host_ && host_->IsInputPaused(ZNowMs())) return 1;
    ZInputEvent e;
    e.control = window;
    e.type = type;
    e.x = at.x;
    e.y = at.y;
    e.modifiers = modifiers;
    if (type == zinput::kMouseWheel) e.wheelDelta = int32_t(msg.lParam);
    return window->DispatchEvent(e);
  } catch (const ZException&) {
    return 0;
  } catch (...) {
    ReportSystemExceptionIn("WndProcMouse");
    return 0;
  }
}

// Bit 1 of lParam says that the message carries its own modifiers, which start at bit 8: 0x0402
// gives 4. Without it they are asked of the backend. Key events also carry the cursor's position
// relative to the window.
int64_t ZNativeWindowSystemCore::WndProcKey(ZControl* window, const ZWindowMessage& msg, int32_t type,
                                            const char* name) {
  if (!keyboardInput_) return 0;
  try {
    ZPoint at = GetCursorWindowPosition(window);
    ZInputEvent e;
    e.control = window;
    e.type = type;
    e.x = at.x;
    e.y = at.y;
    // The event's own modifiers when the backend gives them, else the state now.
    e.modifiers = (msg.lParam & 2) ? uint8_t((msg.lParam >> 8) & 0x77) : GetKeyModifiers();
    if (type == zinput::kChar)
      e.character = uint16_t(msg.wParam);
    else
      e.key = int32_t(msg.wParam);
    int32_t r = window->DispatchEvent(e);
    // Unhandled keys keep their system meaning: Alt+F4 asks to close.
    if (r == 0 && type == zinput::kKeyDown && msg.wParam == 0x73 && (e.modifiers & zinput::kAlt))
      PostMessage(msg.window, zmsg::kClose, 0, 0);
    return r;
  } catch (const ZException&) {
    return 0;
  } catch (...) {
    std::string where = std::string("Processing keyboard event ") + name;
    ReportSystemExceptionIn(where.c_str());
    return 0;
  }
}

// ---------------------------------------------------------------- painting

void ZNativeWindowSystemCore::AddUpdate(ZNativeWindow* rec, const ZRect& rect) {
  // One rectangle is kept and not a list. Updates of {0, 0, 9, 9} and {90, 90, 99, 99} make {0, 0,
  // 99, 99}, with all that lies between.
  rec->updateRect = Union(rec->updateRect, rect);
}

void ZNativeWindowSystemCore::InvalidateNative(ZControl* window, const ZRect& exclusiveRect) {
  // The caller's right and bottom edges lie just outside the area, so {0, 0, 100, 50} becomes {0,
  // 0, 99, 49}.
  ZRect r{exclusiveRect.left, exclusiveRect.top, exclusiveRect.right - 1, exclusiveRect.bottom - 1};
  InvalidateNativeRect(window, &r);
}

// A null rectangle stands for the whole window. Nothing is painted yet: TakeMessage makes a paint
// message from the rectangle later. The result says whether there is a native window, even if the
// clipped part was empty.
bool ZNativeWindowSystemCore::InvalidateNativeRect(ZControl* control, const ZRect* rect) {
  if (!control) return false;
  ZControl* window = control->Window();
  ZNativeWindow* rec = Record(window);
  if (!rec || !rec->handle) return false;
  ZRect whole = WholeOf(window->placement.size);
  ZRect r = rect ? Intersect(*rect, whole) : whole;
  if (!r.IsEmpty()) AddUpdate(rec, r);
  return true;
}

bool ZNativeWindowSystemCore::UpdateNativeWindow(ZControl* control) {
  if (!control) return false;
  ZControl* window = control->Window();
  ZNativeWindow* rec = Record(window);
  if (!rec || !rec->handle) return false;
  MessageLoopCounter counted(*this, false);
  // Paints now instead of waiting for the loop. The message goes through WindowProc, so the locks
  // and the thread check apply as for a queued paint.
  if (!rec->updateRect.IsEmpty()) {
    ZWindowMessage m;
    m.message = zmsg::kPaint;
    m.window = rec->handle;
    WindowProc(m);
  }
  return true;
}

ZDrawer* ZNativeWindowSystemCore::GetWindowDrawer(ZControl* window) {
  ZNativeWindow* rec = Record(window ? window->Window() : nullptr);
  if (!rec) return nullptr;
  ZDrawer* d = (rec->gl && rec->gl->HasContext()) ? rec->gl->Drawer() : rec->bitmapDrawer.get();
  // The clip starts as the whole surface again, so none left by an earlier user of the drawer
  // carries over.
  if (d) d->SetClipRect({0, 0, d->GetWidth() - 1, d->GetHeight() - 1});
  return d;
}

void ZNativeWindowSystemCore::PaintWindow(ZControl* window, ZRect paintRect) {
  ZNativeWindow* rec = Record(window);
  if (!rec || !rec->handle) return;
  // Other programs may drop files only on windows that take them now.
  backend_->SetAcceptsFiles(rec->handle, window->flags.acceptsFiles);
  ZPoint size = window->placement.size;
  // The limits follow the layout, which repaints the whole window; a partial paint (a
  // caret's blink) leaves them, as asking the screen's work area is a round trip to
  // the display and a new hint one more for the window manager.
  const ZRect whole = WholeOf(size);
  const bool partial = !window->paint_.repaintAll && !paintRect.IsEmpty() &&
                       (paintRect.left > 0 || paintRect.top > 0 || paintRect.right < whole.right ||
                        paintRect.bottom < whole.bottom);
  if (!partial) {
    // The window manager's limits: a direction that cannot be resized keeps its size.
    ZPoint minimal = window->placement.minimalSize, maximal{0, 0};
    // A limit of 32767 or more is passed as 0. A fixed direction passes its present size as both
    // the smallest and the largest.
    if (window->resizableX)
      maximal.x = window->maximalSize.x < 32767 ? window->maximalSize.x : 0;
    else
      minimal.x = maximal.x = size.x;
    if (window->resizableY)
      maximal.y = window->maximalSize.y < 32767 ? window->maximalSize.y : 0;
    else
      minimal.y = maximal.y = size.y;
    // Never more than the work area: a window manager holds a window to its minimal size
    // and the window fits itself into the area, so a larger minimum would have the two
    // trade sizes without end.
    if (!g_guiGlobals.allowWindowsBeyondScreen) {
      const ZRect area = GetWindowWorkArea(window);
      // A minimum of 900 by 1200 on a work area of 1920 by 1040 becomes 900 by 1040.
      if (!area.IsEmpty()) minimal = {std::min(minimal.x, area.Width()), std::min(minimal.y, area.Height())};
    }
    backend_->SetSizeLimits(rec->handle, minimal, maximal);
  }
  if (size.x <= 0 || size.y <= 0) return;
  if (paintRect.IsEmpty()) {
    // An empty rectangle normally ends the paint here; with this setting it means the whole
    // window.
    if (!g_guiSettings.doc) return;
    paintRect = WholeOf(size);
  }
  if (rec->gl && rec->gl->HasContext()) {
    if (rec->gl->BeginFrame(size.x, size.y, 1.0, 1.0)) {
      // One good frame ends a run of failures.
      rec->glFailing = false;
      if (ZDrawer* drawer = GetWindowDrawer(window)) window->PerformPaintDispatch(*drawer);
      // A partial paint (a caret's blink) shows only what it painted.
      if (!window->paint_.repaintAll) {
        ZRect changed = paintRect;
        // The dispatch may have painted more than was asked for, so its own rectangle is joined
        // in; otherwise that part would not reach the screen.
        if (window->paint_.paintFlag) changed = Union(changed, window->paint_.paintRect);
        rec->gl->PresentOnly(Intersect(changed, WholeOf(size)));
      }
      bool regionActive = !rec->frameRegion.IsEmpty();
      rec->gl->EndFrame(regionActive);
      // The region serves for one frame only, as that frame has now covered the window's new size.
      if (regionActive) rec->frameRegion = ZRect();
      MarkIfPainted(window, rec);
      return;
    }
    int64_t now = ZNowMs();
    // More than five seconds since the last failure starts a new run, so single failures far apart
    // never add up to two seconds.
    if (!rec->glFailing || now - rec->glFailLast > 5000) {
      rec->glFailing = true;
      rec->glFailFirst = now;
    }
    rec->glFailLast = now;
    // With a first failure at 0 ms the timer asks for another try every 200 ms. The failure at
    // 2000 ms is the first that gets past this test.
    if (now - rec->glFailFirst < 2000) {
      if (host_) host_->SetTimer(rec->handle, kRepaintTimerId, 200);
      return;
    }
    // Two seconds of failed frames: this window paints by CPU from now on.
    rec->glFailing = false;
    // Without a context GetWindowDrawer hands out the bitmap drawer, so CpuPaint below already
    // draws into the bitmap.
    rec->gl->ReleaseContext();
    window->paint_.repaintAll = true;
    rec->frameRegion = ZRect();
  }
  CpuPaint(window, rec, paintRect, size);
  MarkIfPainted(window, rec);
}

void ZNativeWindowSystemCore::MarkIfPainted(ZControl* window, ZNativeWindow* rec) {
  bool pending;
  {
    // A window that repaints whole each frame (a GL surface that keeps nothing) has
    // just been painted whole: only what was invalidated since is left.
    std::lock_guard<std::mutex> hold(RepaintMutex());
    pending = window->paint_.pendingFlag || (window->paint_.repaintAll && window->dirtyFlag_) ||
              !rec->updateRect.IsEmpty();
  }
  // The backend is told only when nothing is left to paint, so a window marked as painted shows
  // its present state.
  if (pending) return;
  // The description is made when the backend calls the function and not here. The function holds a
  // plain pointer to the window.
  backend_->PublishControls(rec->handle, [window] { return DescribeShowingControls(window); });
  backend_->MarkPainted(rec->handle);
}

void ZNativeWindowSystemCore::CpuPaint(ZControl* window, ZNativeWindow* rec, ZRect paintRect, ZPoint size) {
  ZRect whole = WholeOf(size);
  // The bitmap is kept from paint to paint, which is why a partial paint needs to draw only what
  // changed. A new size or a compact bitmap means starting over.
  if (rec->systemBitmap.Width() != size.x || rec->systemBitmap.Height() != size.y || rec->systemBitmap.IsCompact()) {
    rec->systemBitmap.Clear();
    rec->systemBitmap.CreateSystemBitmap(size.x, size.y);
    ZColor* px = rec->systemBitmap.Pixels();
    std::fill(px, px + size_t(size.x) * size_t(size.y), ZColor(0xFF000000u));
    rec->systemBitmap.SetClipRect(whole);
    {
      std::lock_guard<std::mutex> hold(RepaintMutex());
      // The new bitmap holds only black, so all that is visible is marked as pending before the
      // dispatch. Without this a partial paint would leave the rest black.
      window->paint_.pendingRect =
          Union(window->paint_.pendingFlag ? window->paint_.pendingRect : ZRect(),
                window->placement.visibleRect.IsEmpty() ? whole : window->placement.visibleRect);
      window->paint_.pendingFlag = true;
    }
    paintRect = whole;
  }
  if (ZDrawer* drawer = GetWindowDrawer(window)) window->PerformPaintDispatch(*drawer);
  ZRect part = Intersect(paintRect, whole);
  if (!part.IsEmpty()) backend_->Present(rec->handle, rec->systemBitmap, part);
}

bool ZNativeWindowSystemCore::GetWindowScreenshot(ZControl* control, ZBitmap& out) {
  ZControl* window = control ? control->Window() : nullptr;
  if (!window) return true;
  // The second round paints what was invalidated while the first one painted, such as by a change
  // of layout.
  for (int i = 0; i < 2; ++i) {
    window->Invalidate();
    window->FlushRepaint();
    UpdateNativeWindow(window);
  }
  ZNativeWindow* rec = Record(window);
  if (!rec) return true;
  if (rec->gl && rec->gl->HasContext()) return rec->gl->Screenshot(out), true;
  out.Clear();
  if (rec->systemBitmap.IsEmpty()) return true;
  out.CopyFrom(rec->systemBitmap);
  ZColor* px = out.Pixels();
  // The copy is made fully opaque: 0x00336699 becomes 0xFF336699.
  if (px)
    for (size_t i = 0, n = size_t(out.Width()) * size_t(out.Height()); i < n; ++i) px[i].value |= 0xFF000000u;
  return true;
}

// ---------------------------------------------------------------- cursors and screens

void ZNativeWindowSystemCore::SetNativeCapture(ZControl* control, bool on) {
  ZNativeWindow* rec = Record(control ? control->Window() : nullptr);
  if (!rec || !rec->handle) return;
  MessageLoopCounter counted(*this, false);
  backend_->Grab(rec->handle, on);
}

void ZNativeWindowSystemCore::SetCursorShape(ZControl* window, ZCursorImage* image, int32_t kind) {
  MessageLoopCounter counted(*this, false);
  ZBackendWindow h = GetWindowHandle(window);
  // Kinds 0 to 15 are drawn by the backend itself. Any other kind needs the image, and without one
  // the cursor stays as it is.
  if (registered_ && kind >= 0 && kind <= 15) {
    backend_->SetCursor(h, CanonicalCursorKind(kind), 0);
    return;
  }
  if (!image) return;
  // A handle of another (or a stopped) window system is no use on this backend.
  if (!image->systemCursor || image->systemCursor->system != this) {
    // Dropping the old cursor runs its destructor, which hands the handle back to the system that
    // made it, if that system still exists.
    image->systemCursor.reset();
    uint64_t c = backend_->CreateCursor(image->bitmap, image->hotX, image->hotY, image->alphaThreshold);
    if (!c) ZException::Throw("Could not create system cursor.");
    auto made = std::make_unique<ZCursorImage::SystemCursor>();
    made->system = this;
    made->handle = c;
    // The image owns the cursor. This list only borrows the pointer, so that the destructor of the
    // system can cut the link.
    cursors_.push_back(made.get());
    image->systemCursor = std::move(made);
  }
  // Kind 16, one past the built-in ones, goes with the handle of the image's own cursor.
  backend_->SetCursor(h, 16, image->systemCursor->handle);
}

void ZNativeWindowSystemCore::FreeCursor(ZCursorImage::SystemCursor* cursor) {
  // The entry leaves the list before the cursor's memory goes, or the destructor of the system
  // would reach into freed memory.
  auto at = std::find(cursors_.begin(), cursors_.end(), cursor);
  if (at != cursors_.end()) cursors_.erase(at);
  if (cursor->handle) backend_->FreeCursor(cursor->handle);
  cursor->handle = 0;
  cursor->system = nullptr;
}

ZCursorImage::SystemCursor::~SystemCursor() {
  // The system is null when the window system went first and has already freed the handle.
  if (system) system->FreeCursor(this);
}

ZPoint ZNativeWindowSystemCore::GetCursorScreenPosition() {
  MessageLoopCounter counted(*this, false);
  return backend_->QueryPointer();
}

ZPoint ZNativeWindowSystemCore::GetCursorWindowPosition(ZControl* control) {
  ZNativeWindow* rec = Record(control ? control->Window() : nullptr);
  if (!rec || !rec->handle) return {0, 0};
  MessageLoopCounter counted(*this, false);
  ZPoint p = backend_->QueryPointer();
  ZRect r = backend_->GetRect(rec->handle);
  // With the pointer at (130, 90) and the window's corner at (100, 50) this gives (30, 40).
  return {p.x - r.left, p.y - r.top};
}

bool ZNativeWindowSystemCore::SetCursorWindowPosition(ZControl* control, ZPoint client) {
  // False is returned only here, when moving the cursor is turned off. Having no window still
  // returns true.
  if (!cursorWarp_) return false;
  ZNativeWindow* rec = Record(control ? control->Window() : nullptr);
  if (!rec || !rec->handle) return true;
  MessageLoopCounter counted(*this, false);
  ZRect r = backend_->GetRect(rec->handle);
  ZPoint screen{r.left + client.x, r.top + client.y};
  ZPoint now = backend_->QueryPointer();
  if (now.x != screen.x || now.y != screen.y) {
    backend_->WarpPointer(screen);
    // The move must not come back as mouse input.
    PumpBackend(0);
    // All queued mouse moves go, also older ones and those of other windows. The pump before this
    // line is needed so that the move caused by the warp is already in the queue.
    input_.erase(std::remove_if(input_.begin(), input_.end(),
                                [](const ZWindowMessage& m) { return m.message == zmsg::kMouseMove; }),
                 input_.end());
  }
  return true;
}

void ZNativeWindowSystemCore::TrackMouseLeave(ZControl* control, bool on) {
  ZNativeWindow* rec = Record(control ? control->Window() : nullptr);
  if (!on || !rec || !rec->handle) return;
  backend_->TrackLeave(rec->handle);
}

uint8_t ZNativeWindowSystemCore::GetKeyModifiers() { return backend_->QueryModifiers() & 0x77; }

ZRect ZNativeWindowSystemCore::GetWorkAreaAt(const ZPoint* point) {
  std::vector<ZBackendMonitor> monitors = backend_->Monitors();
  if (monitors.empty()) return ZRect();
  const ZBackendMonitor* best = &monitors[0];
  // Without a point the primary monitor is chosen, or the first one if none is marked as primary.
  if (!point) {
    for (const ZBackendMonitor& m : monitors)
      if (m.primary) best = &m;
    return best->workArea;
  }
  int64_t bestDistance = INT64_MAX;
  for (const ZBackendMonitor& m : monitors) {
    // The distance is measured to the whole monitor and not to its work area, so a point on a
    // taskbar still belongs to its own monitor. On a tie the earlier monitor stays.
    int64_t d = DistanceSq(m.area, *point);
    if (d < bestDistance) {
      bestDistance = d;
      best = &m;
    }
  }
  return best->workArea;
}

ZRect ZNativeWindowSystemCore::GetWindowWorkArea(ZControl* control) {
  ZNativeWindow* rec = Record(control);
  if (!rec || !rec->handle) return GetWorkAreaAt(nullptr);
  return GetWorkAreaOf(backend_->GetRect(rec->handle));
}

ZRect ZNativeWindowSystemCore::GetWorkAreaOf(const ZRect& r) {
  // The monitor that holds most of the rectangle, as desktops choose it; one that lies
  // off every monitor has the nearest to its centre.
  const std::vector<ZBackendMonitor> monitors = backend_->Monitors();
  const ZBackendMonitor* best = nullptr;
  int64_t most = 0;
  for (const ZBackendMonitor& m : monitors) {
    // With monitors from 0 to 1919 and from 1920 to 3839, a rectangle from 1800 to 2199 shares 120
    // columns with the first and 280 with the second.
    const int64_t w = int64_t(std::min(r.right, m.area.right)) - std::max(r.left, m.area.left) + 1;
    const int64_t h = int64_t(std::min(r.bottom, m.area.bottom)) - std::max(r.top, m.area.top) + 1;
    // Both sides must be positive, since two negative ones would multiply to a positive area.
    if (w > 0 && h > 0 && w * h > most) most = w * h, best = &m;
  }
  if (best) return best->workArea;
  // The sums use 64 bits, so two large coordinates do not overflow before they are halved.
  const ZPoint centre{int32_t((int64_t(r.left) + r.right) / 2), int32_t((int64_t(r.top) + r.bottom) / 2)};
  return GetWorkAreaAt(&centre);
}

bool ZNativeWindowSystemCore::IsRectangleOnScreen(const ZRect& rect) {
  // Each corner is held against the work area of its own nearest monitor, so a rectangle that
  // spans two monitors can pass. Only the corners are tested, not what lies between them.
  const ZPoint corners[4] = {{rect.left, rect.top}, {rect.right, rect.top}, {rect.left, rect.bottom},
                             {rect.right, rect.bottom}};
  for (const ZPoint& p : corners)
    if (!Contains(GetWorkAreaAt(&p), p)) return false;
  return true;
}

// Touch contacts become mouse records with their contact number, sent straight to
// the control each contact pressed.
int64_t ZNativeWindowSystemCore::WndProcTouch(ZControl* window, ZNativeWindow* rec, const ZWindowMessage& msg) {
  if (!rec) return 0;
  // The translator is made at the first touch and kept in the window's record. Its functions hold
  // plain pointers to the window and to this system, so it must not be used after either is gone.
  if (!rec->touch) {
    rec->touch = std::make_unique<ZTouchTranslator>();
    ZTouchTranslator& t = *rec->touch;
    t.controlAt = [window](ZPoint p) { return window->DeepestChildAt(p, true); };
    // The event names the window and uses the window's coordinates, but it is handed straight to
    // the control the translator chose.
    t.send = [window](ZControl* c, int32_t type, ZPoint p, int32_t contact, bool single) {
      ZInputEvent r;
      r.control = window;
      r.type = type;
      r.x = p.x;
      r.y = p.y;
      r.modifiers = window->GetKeyModifiers();
      r.contact = contact;
      return c->HandleTouchEvent(r, single);
    };
    t.moveCursor = [window](ZPoint p) { window->SetMousePosition(p, p, false); };
    t.setCursorWarp = [this](bool on) { SetCursorWarp(on); };
    // Unlike the mouse, every touch message waits out the pause after a hide.
    t.paused = [this](int64_t now) { return host_ && host_->IsInputPaused(now); };
  }
  ZTouchInput in;
  switch (msg.message) {
    case zmsg::kTouchDown: in.kind = ZTouchInput::kDown; break;
    case zmsg::kTouchUpdate: in.kind = ZTouchInput::kUpdate; break;
    case zmsg::kTouchUp: in.kind = ZTouchInput::kUp; break;
    default: in.kind = ZTouchInput::kCaptureChanged; break;
  }
  in.id = msg.wParam;
  // Bit 0 tells whether the finger touches, and the two bits above it hold the button: an lParam
  // of 5 means in contact with button 2.
  in.inContact = (msg.lParam & 1) != 0;
  in.button = int32_t((msg.lParam >> 1) & 3);
  in.point = {msg.x, msg.y};
  in.nowMs = ZNowMs();
  // Read at every touch-down, so a restyled window taps with its new style's distance.
  if (in.kind == ZTouchInput::kDown)
    if (ZStyleWindowPainter* painter = kv::gui_internal::PainterOf(window))
      rec->touch->doubleTapDistance = painter->GetMetric(kDoubleTapMetric);
  return rec->touch->Translate(in);
}
