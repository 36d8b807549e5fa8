// ZNativeWindowSystemCore: the window system under the control tree, written once
// over ZWindowBackend (backend.h). It keeps one ZNativeWindow record per top-level
// control, the neutral message queue, the one window procedure, the message loops,
// the paint path (OpenGL with its failure run, or the CPU back buffer), cursors,
// capture and screens.
//
//   ZNativeWindowSystemCore ws(std::make_unique<ZHeadlessBackend>());
//   ws.RegisterWindowClass(&windows);   // the host: window list, input pause, timers
//   ws.CreateNativeWindow(win, caption, true, {100, 100}, {320, 200}, false, false);
//   ws.ShowNativeWindow(win);
//   ws.ProcessPendingMessages();   // input, posted messages, paints, timers
//
// The queue hands out, in this order: posted messages (any thread may post), then
// the quit request, then backend input, then one synthesised paint for a window
// with an update region, and last the due timers (one tick per timer, however late).
//
// Locks: the GUI lock (GuiLock) first, held by the window procedure per message and
// by ZWindows::ProcessEvents; inside it the paint lock for a whole paint. The
// counter lock guards only the message-loop counter.
//
// Pitfalls:
//  - Everything but PostMessage, ShowNativeWindow and the backend's Wake belongs to
//    the GUI thread.
//  - A record is found by its control; an operation on a control without one does
//    nothing and gives its empty answer.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/lock.h"
#include "core/slot.h"
#include "core/string.h"
#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/core/bitmap.h"
#include "gui/window/backend.h"
#include "gui/window/control.h"
#include "gui/window/native_window.h"
#include "gui/window/touch.h"
#include "gui/window/window_system_host.h"

// The framework's GUI lock (recursive).
ZLock& GuiLock();

// Where the window system's messages go. The application registers one; tests
// record what arrives. Without one, warnings go nowhere and questions answer yes.
class ZGuiReporter {
 public:
  virtual ~ZGuiReporter() = default;
  virtual void ShowWarning(const ZString& text) = 0;
  virtual bool AskYesNo(const ZString& question) = 0;
  // Failures that are only recorded ("SYSTEM EXCEPTION! ..."), never shown.
  virtual void DebugReport(const ZString& text) = 0;
};
extern ZSlot<ZGuiReporter> g_guiReporterSlot;

void ReportGuiWarning(const ZString& text);
bool AskGuiQuestion(const ZString& question);

// Pending messages are processed only while this is above 0 (a restyle lowers it).
extern std::atomic<int32_t> g_pendingMessagePermission;

class ZNativeWindowSystemCore;

// A cursor image from the style: 32-bit pixels, hot spot, alpha threshold. The
// backend cursor made from it is kept with it, so it is made once. The window
// system that made it frees it when it stops, so an image that outlives the window
// system (a style kept longer) holds no handle of a freed backend.
struct ZCursorImage {
  ZBitmap bitmap;
  int16_t hotX = 0, hotY = 0;
  uint8_t alphaThreshold = 128;
  struct SystemCursor {
    ZNativeWindowSystemCore* system = nullptr;  // null once that system stopped
    uint64_t handle = 0;
    SystemCursor() = default;
    SystemCursor(const SystemCursor&) = delete;
    SystemCursor& operator=(const SystemCursor&) = delete;
    ~SystemCursor();
  };
  std::unique_ptr<SystemCursor> systemCursor;
};

struct ZNativeWindow {
  ZBitmap systemBitmap;  // the CPU back buffer
  std::unique_ptr<ZDrawerToZBitmap> bitmapDrawer;
  std::unique_ptr<ZWindowGlSurface> gl;
  int64_t glFailFirst = 0, glFailLast = 0;  // first = 0: no failure run
  bool glFailing = false;
  ZRect frameRegion;
  ZBackendWindow handle = 0;
  uint64_t hostParent = 0;
  double scale = 1.0;
  ZRect restoreRect;
  bool maximized = false;
  // The window's last two rectangles while not maximised: a window manager's maximise
  // may report the new rectangle before the state, and the one before it is the one to
  // restore.
  ZRect normalRect, previousNormalRect;
  bool embedded = false;
  ZRect updateRect;  // inclusive, window coordinates; empty: nothing to paint
  std::unique_ptr<ZTouchTranslator> touch;  // made at the first touch
};

// The timer of a failed OpenGL frame start.
constexpr uint64_t kRepaintTimerId = 0x5A474C;

class ZNativeWindowSystemCore : public ZNativeWindowSystem {
 public:
  explicit ZNativeWindowSystemCore(std::unique_ptr<ZWindowBackend> backend);
  ~ZNativeWindowSystemCore() override;
  ZNativeWindowSystemCore(const ZNativeWindowSystemCore&) = delete;
  ZNativeWindowSystemCore& operator=(const ZNativeWindowSystemCore&) = delete;

  ZWindowBackend& Backend() { return *backend_; }

  // --- the control base's view -------------------------------------------------
  bool HasNativeWindow(ZControl* window) override;
  void InvalidateNative(ZControl* window, const ZRect& exclusiveRect) override;
  void ReleaseCapture(ZControl* window) override { SetNativeCapture(window, false); }
  void SetCapture(ZControl* window) override { SetNativeCapture(window, true); }
  void SetNativeRect(ZControl* window, const ZRect& rect) override { SetWindowRect(window, rect); }
  bool IsNativeWindowVisible(ZControl* window) override;
  void ControlDestroyed(ZControl* control) override;

  // --- windows -----------------------------------------------------------------
  int32_t GetKind() const { return 3; }
  // The thread that made the window system: the one that runs its windows.
  uint64_t GuiThreadId() const { return guiThread_; }
  ZString GetDescription() const;
  void RegisterWindowClass(ZWindowSystemHost* host);
  bool IsRegistered() const { return registered_; }
  const ZString& ClassName() const { return className_; }
  void SetInputEnabled(bool mouse, bool keyboard);
  bool MouseInput() const { return mouseInput_; }
  bool KeyboardInput() const { return keyboardInput_; }
  // Never throws: a failure is shown as the out-of-resources message.
  void CreateNativeWindow(ZControl* control, const ZString& title, bool showInTaskbar, ZPoint position, ZPoint size,
                          bool embedded, bool unused);
  void ReleaseNativeWindow(ZControl* control);
  ZNativeWindow* Record(ZControl* control);
  ZControl* ControlOf(ZBackendWindow handle);
  void RefreshWindowDpi(ZControl* control) { UpdateWindowDpi(control, false); }
  double GetWindowScale(ZControl* control);
  double GetScale(ZControl* control) override { return GetWindowScale(control); }
  void UpdateWindowDpi(ZControl* control, bool force);
  double DefaultScale() const { return defaultScale_; }
  void EmbedInWindow(ZControl* control, ZControl* parent, bool flag);
  void SetHostParent(ZControl* control, uint64_t host);
  void SetOwnerWindow(ZControl* control, ZControl* owner);
  // Typed as a dialog for the window manager: owned, or offering no minimise; never a menu.
  static bool IsDialogWindow(ZControl* control);
  ZBackendWindow GetWindowHandle(ZControl* control);
  void SetWindowTitle(ZControl* control) override;
  void SetWindowIcon(ZControl* control, const ZBitmap& icon) override;
  void MoveWindow(ZControl* control, ZPoint screen) override;
  void SetWindowRect(ZControl* control, const ZRect& rect);
  ZRect GetWindowFrameRect(ZControl* control) override;
  bool GetClientOrigin(ZControl* control, ZPoint& out) override;
  void MaximizeWindow(ZControl* control) override;
  void RestoreWindow(ZControl* control) override;
  void MinimizeWindow(ZControl* control) override;
  bool IsWindowMaximized(ZControl* control) override;
  ZRect GetRestoredRect(ZControl* control) override;
  bool IsWindowMinimized(ZControl* control);
  // Safe from any thread: another thread's show is posted to the GUI thread.
  void ShowNativeWindow(ZControl* control);
  void HideNativeWindow(ZControl* control);
  void ActivateNativeWindow(ZControl* control) override;
  ZControl* GetForegroundControl();
  int64_t LastShowTime() const { return lastShowTime_.load(); }

  // --- loops and the queue -------------------------------------------------------
  int32_t ProcessPendingMessages();
  void RunModalLoop(ZControl* window);
  void EndModalLoop(ZControl* window, int32_t result);
  void RunMainLoop();
  void PostQuit();
  // Any thread; wakes a waiting loop.
  void PostMessage(ZBackendWindow window, int32_t message, int64_t wParam, int64_t lParam, void* pointer = nullptr);
  // The next message: false when none is waiting (Peek) or on quit (Get).
  bool PeekMessage(ZWindowMessage& out);
  bool GetMessage(ZWindowMessage& out);
  int64_t DispatchMessage(const ZWindowMessage& msg);
  int32_t QueuedCount();  // posted and input messages waiting

  // --- painting ----------------------------------------------------------------------
  // rect null: the whole window.
  bool InvalidateNativeRect(ZControl* control, const ZRect* rect);
  bool UpdateNativeWindow(ZControl* control) override;
  // The drawer that paints the native window's surface (window coordinates), its
  // clip reset to the whole surface.
  ZDrawer* GetWindowDrawer(ZControl* window);
  bool GetWindowScreenshot(ZControl* control, ZBitmap& out);
  void PaintWindow(ZControl* window, ZRect paintRect);
  // No screen frame is drawn on this system (no caller needs one).
  void DrawScreenFrame(ZControl*, int32_t, int32_t, int32_t, int32_t) {}

  // --- cursors, capture, screens -------------------------------------------------
  void SetNativeCapture(ZControl* control, bool on);
  // Throws ZException "Could not create system cursor." when the image gives none.
  void SetCursorShape(ZControl* window, ZCursorImage* image, int32_t kind) override;
  // The cursors made by SetCursorShape that are still alive.
  int32_t LiveCursorCount() const { return int32_t(cursors_.size()); }
  ZPoint GetCursorScreenPosition() override;
  ZPoint GetCursorWindowPosition(ZControl* control) override;
  bool SetCursorWindowPosition(ZControl* control, ZPoint client) override;
  void TrackMouseLeave(ZControl* control, bool on) override;
  uint8_t GetKeyModifiers() override;
  ZRect GetWindowWorkArea(ZControl* control) override;
  ZRect GetWorkAreaAt(const ZPoint* point) override;
  ZRect GetWorkAreaOf(const ZRect& rect) override;
  bool IsRectangleOnScreen(const ZRect& rect);
  void SetCursorWarp(bool on) { cursorWarp_ = on; }

  // --- the message-loop counter --------------------------------------------------
  class MessageLoopCounter {
   public:
    // A check-only guard throws "MessageLoopCounter not available." when another
    // thread is inside a counted section.
    MessageLoopCounter(ZNativeWindowSystemCore& ws, bool checkOnly);
    ~MessageLoopCounter();
    MessageLoopCounter(const MessageLoopCounter&) = delete;
    MessageLoopCounter& operator=(const MessageLoopCounter&) = delete;

   private:
    ZNativeWindowSystemCore& ws_;
    bool checkOnly_;
  };
  int32_t LoopCount();

  // --- the window procedure --------------------------------------------------------
  int64_t WindowProc(const ZWindowMessage& msg);
  ZLock& PaintLock() { return paintLock_; }

 private:
  struct Tracked {
    ZBackendWindow window, owner;
  };
  int64_t HandleMessage(ZControl* window, ZNativeWindow* rec, const ZWindowMessage& msg);
  // Keeps the rectangle of a window that is not maximised (see ZNativeWindow::normalRect).
  void RememberNormalRect(ZNativeWindow* rec);
  int32_t WndProcMouse(ZControl* window, const ZWindowMessage& msg, int32_t type, bool useCurrentState,
                       bool activate);
  int64_t WndProcKey(ZControl* window, const ZWindowMessage& msg, int32_t type, const char* name);
  int64_t WndProcTouch(ZControl* window, ZNativeWindow* rec, const ZWindowMessage& msg);
  bool TakeMessage(ZWindowMessage& out, bool wait);
  void PumpBackend(int64_t timeoutMs);
  void Queue(const ZWindowMessage& msg);
  void AddUpdate(ZNativeWindow* rec, const ZRect& rect);
  void CpuPaint(ZControl* window, ZNativeWindow* rec, ZRect paintRect, ZPoint size);
  // Tells the backend when a paint left nothing to repaint.
  void MarkIfPainted(ZControl* window, ZNativeWindow* rec);

  friend struct ZCursorImage::SystemCursor;
  void FreeCursor(ZCursorImage::SystemCursor* cursor);

  std::unique_ptr<ZWindowBackend> backend_;
  std::vector<ZCursorImage::SystemCursor*> cursors_;  // made here, freed at the latest when this stops
  ZWindowSystemHost* host_ = nullptr;
  double defaultScale_ = 1.0;
  uint64_t guiThread_ = 0;
  bool mouseInput_ = true;
  bool keyboardInput_ = true;
  bool registered_ = false;
  bool cursorWarp_ = true;
  int32_t loopCount_ = 0;
  uint64_t loopOwner_ = 0;
  std::mutex counterLock_;
  std::atomic<int64_t> lastShowTime_{0};
  ZString className_;
  int32_t dpiMode_ = 0;
  ZLock paintLock_;

  std::mutex recordsLock_;  // guards the two maps' changes against another thread's show
  std::unordered_map<ZControl*, std::unique_ptr<ZNativeWindow>> records_;
  std::unordered_map<ZBackendWindow, ZControl*> byHandle_;
  std::vector<ZNativeWindow*> paintOrder_;  // records in creation order

  std::mutex queueLock_;
  std::deque<ZWindowMessage> posted_;
  bool quitPosted_ = false;
  std::deque<ZWindowMessage> input_;
  // The display is gone: every take after the windows heard of it is a quit.
  bool displayLost_ = false;
  int32_t busyTakes_ = 0;  // paints and timers a waiting take returned since the queue was last empty
};
