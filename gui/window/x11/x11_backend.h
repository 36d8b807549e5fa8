// ZX11Backend: the window backend on an X display (Xlib, XShm, Xcursor, XRandR).
// Windows are undecorated top-level windows named for the window manager by the
// program (WM_CLASS, _NET_WM_PID, WM_CLIENT_MACHINE, size hints); owners become
// WM_TRANSIENT_FOR; the back buffer goes out through an XShm segment per window
// (XPutImage when the display has no shared memory); events become neutral window
// messages, with double clicks made here.
//
//   std::string why;
//   auto backend = ZX11Backend::Open(nullptr, why);   // null: no display, `why` says
//   ZNativeWindowSystemCore ws(std::move(backend));
//
// Pitfalls:
//  - One display connection, used from the GUI thread only; Wake (any thread) only
//    writes to a pipe the event wait polls.
//  - The process-wide Xlib error handler is replaced: errors are recorded (LastError)
//    instead of ending the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gui/window/backend.h"
#include "gui/window/windows.h"

namespace kv::gui_internal {

class ZGlxDisplay;

// The key number of an X keysym (0: none we report).
int32_t KeyCodeOfKeysym(unsigned long keysym);
// The scale from the resource string's "Xft.dpi" (96 dpi is 1.0); 1.0 without one.
double ScaleFromResources(const char* resources);
// Appends UTF-8 text as UTF-16 code units (invalid bytes are skipped).
void AppendUtf16(const char* utf8, int32_t n, std::vector<char16_t>& out);

// Xlib errors are recorded instead of ending the process (installed once); so is the
// loss of a connection, which Xlib would end the process for.
void InstallX11ErrorHandler();
// From the loss of the connection on, `lost` is true and every Xlib call on it returns
// at once, failed (Xlib's own end of the process is replaced).
void WatchX11Connection(void* display, std::atomic<bool>* lost);
// Opens a display, trying again a few times: a server refuses a connection made
// right after another one closed (Xvfb does).
void* OpenX11Display(const char* name);
// The text of the last recorded X error, emptied ("" when none).
std::string TakeX11Error();
// On the GUI thread while it waits for another program (a paste): the windows
// uncovered meanwhile get back the pixels last presented; their expose still goes to
// the window system after.
void RepaintExposedWhileBusy();

// Pairs presses into double clicks: the same button again within 500 ms and 4 px.
class ZDoubleClicks {
 public:
  // True when this press is the second of a double click.
  bool Press(int32_t button, int64_t timeMs, int32_t x, int32_t y);

 private:
  int32_t button_ = 0;
  int64_t time_ = 0;
  int32_t x_ = 0, y_ = 0;
};

}  // namespace kv::gui_internal

class ZX11Backend : public ZWindowBackend {
 public:
  // Opens the display (null: $DISPLAY); null with the reason when it cannot.
  static std::unique_ptr<ZX11Backend> Open(const char* display, std::string& why);
  ~ZX11Backend() override;
  ZX11Backend(const ZX11Backend&) = delete;
  ZX11Backend& operator=(const ZX11Backend&) = delete;

  const char* Name() const override { return "X11"; }
  ZBackendWindow CreateWindow(const ZBackendWindowSpec& spec) override;
  void DestroyWindow(ZBackendWindow w) override;
  void SetTitle(ZBackendWindow w, const ZString& title) override;
  void SetRect(ZBackendWindow w, const ZRect& rect) override;
  ZRect GetRect(ZBackendWindow w) override;
  void Show(ZBackendWindow w) override;
  void Hide(ZBackendWindow w) override;
  bool IsVisible(ZBackendWindow w) override;
  void Iconify(ZBackendWindow w) override;
  void Restore(ZBackendWindow w) override;
  bool IsIconified(ZBackendWindow w) override;
  void Activate(ZBackendWindow w) override;
  ZBackendWindow ActiveWindow() override { return active_; }
  void SetOwner(ZBackendWindow w, ZBackendWindow owner) override;
  void SetDialog(ZBackendWindow w, bool dialog) override;
  void Reparent(ZBackendWindow w, uint64_t parent) override;
  uint64_t CreateCursor(const ZBitmap& image, int32_t hotX, int32_t hotY, uint8_t alphaThreshold) override;
  void FreeCursor(uint64_t cursor) override;
  void SetCursor(ZBackendWindow w, int32_t kind, uint64_t custom) override;
  void Grab(ZBackendWindow w, bool on) override;
  ZPoint QueryPointer() override;
  void WarpPointer(ZPoint screen) override;
  void TrackLeave(ZBackendWindow w) override;
  uint8_t QueryModifiers() override;
  std::vector<ZBackendMonitor> Monitors() override;
  double WindowScale(ZBackendWindow w) override;
  void Present(ZBackendWindow w, const ZBitmap& backBuffer, const ZRect& part) override;
  bool WaitEvent(ZWindowMessage& out, int64_t timeoutMs) override;
  void Wake() override;
  // Counts up the window's "_KV_PAINTED" property (CARDINAL), which `kvtool xshot`
  // waits for.
  void MarkPainted(ZBackendWindow w) override;
  // Sets the window's "_KV_CONTROLS" property (UTF8_STRING) to the map when it changed,
  // for `kvtool xclick` and its kin.
  void PublishControls(ZBackendWindow w, const std::function<std::string()>& describe) override;

  // --- file drops (XDND with text/uri-list) ----------------------------------------
  // Makes the window a drop target (XdndAware) or no longer one.
  // (onFilesDropped gets the decoded local file names.)
  void SetAcceptsFiles(ZBackendWindow w, bool on) override;
  // WM_NORMAL_HINTS: the smallest size, and the largest for a window of fixed size.
  void SetSizeLimits(ZBackendWindow w, ZPoint minimal, ZPoint maximal) override;
  // _NET_WM_ICON from the picture.
  void SetIcon(ZBackendWindow w, const ZBitmap& icon) override;
  // _NET_WM_STATE's two maximised states, when a window manager supports them.
  bool SetMaximized(ZBackendWindow w, bool on) override;

  // --- for tests, the bench and the clipboard -------------------------------------
  void* Display() const { return display_; }
  unsigned long XWindow(ZBackendWindow w);  // 0 when unknown
  // The size the server last reported for the window (its drawable's); 0,0 before.
  ZPoint DrawableSize(ZBackendWindow w);
  // The X cursor last set on a window (0: none set yet).
  unsigned long CursorOf(ZBackendWindow w);
  bool HasShm() const { return shm_; }
  // Turns the shared-memory path off (the XPutImage fallback), as a remote display.
  void DisableShm();
  // The text of the last X error since the previous call ("" when none); syncs first.
  std::string TakeLastError();
  // Waits until the window is mapped and exposed (tests).
  bool WaitMapped(ZBackendWindow w, int64_t timeoutMs);
  // Whether the window receives XInput2 touch events (x11_touch.cpp).
  bool SelectsTouch(ZBackendWindow w);
  // Puts the last presented pixels back where the server reports a window uncovered
  // (RepaintExposedWhileBusy); the exposes are queued as ever.
  void RepaintExposed();

  // --- OpenGL (x11_glx.h) ------------------------------------------------------------
  // The display's GLX state, set up by its first Ready().
  kv::gui_internal::ZGlxDisplay& Glx();

 private:
  struct Window;
  explicit ZX11Backend(void* display);
  Window* Find(ZBackendWindow w);
  Window* FindX(unsigned long xwindow, ZBackendWindow* handle);
  void Translate(void* event);
  void Queue(const ZWindowMessage& m) { queue_.push_back(m); }
  // The screens' changes (RandR's notices, the work area on the root window): every
  // window hears of them once, however many notices one change brings.
  bool TranslateScreenChange(void* event);
  int rrEventBase_ = -1;
  unsigned long workAreaAtom_ = 0;
  // The connection's loss, and whether the window system was told (kDisplayLost).
  std::atomic<bool> lost_{false};
  bool lostTold_ = false;
  // Touch: XInput2 2.2 when the server has it; events become kTouch* messages.
  void InitTouch();
  void SelectTouch(unsigned long xwindow);
  bool TranslateTouch(void* event);
  int xiOpcode_ = -1;
  std::map<unsigned long, bool> touchWindows_;
  void FreeShm(Window& win);
  unsigned long SystemCursor(int32_t kind);
  unsigned long Intern(const char* name);

  void* display_ = nullptr;
  unsigned long root_ = 0;
  int screen_ = 0;
  void* im_ = nullptr;
  bool shm_ = false;
  int wakePipe_[2] = {-1, -1};
  std::map<ZBackendWindow, std::unique_ptr<Window>> windows_;
  std::map<unsigned long, ZBackendWindow> byX_;
  ZBackendWindow next_ = 1;
  ZBackendWindow active_ = 0;
  ZBackendWindow grabbed_ = 0;
  std::map<int32_t, unsigned long> systemCursors_;
  std::map<uint64_t, unsigned long> customCursors_;
  uint64_t nextCursor_ = 1;
  std::deque<ZWindowMessage> queue_;
  kv::gui_internal::ZDoubleClicks clicks_;
  // The drag over one of our windows, from its Enter to its Drop or Leave.
  struct Dnd {
    unsigned long source = 0;
    ZBackendWindow target = 0;
    bool uriList = false;
    ZPoint point{0, 0};
    ZPoint screenPoint{0, 0};  // of the last position message
    bool delivering = false;   // the pointer query answers screenPoint meanwhile
  } dnd_;
  void DndMessage(void* event, ZBackendWindow h);
  void DndFinish(bool accepted);
  unsigned long wmProtocols_ = 0, wmDelete_ = 0, wmPing_ = 0;
  // Whether a window manager runs that keeps _NET_WM_STATE's maximised states.
  bool WindowManagerMaximizes();
  // The window manager's maximised state of the window, from its _NET_WM_STATE.
  bool StateSaysMaximized(unsigned long xwindow);
  // Whether the window's atom-list property names both maximised states.
  bool ListsBothMaximizedStates(unsigned long xwindow, const char* property, long atoms);
  std::unique_ptr<kv::gui_internal::ZGlxDisplay> glx_;
};

// Makes the X11 backend for new window systems when $DISPLAY names a display that
// opens (ZWindows falls back to the headless backend otherwise); with the first one,
// the CLIPBOARD selection becomes the clipboard.
class ZX11BackendFactory : public ZWindowBackendFactory {
 public:
  std::unique_ptr<ZWindowBackend> CreateBackend() override;
};

// The name our windows give as their WM_CLASS ("kiverno" unless a program names
// itself at start): the instance as it stands, the class capitalised.
void SetX11ProgramName(const std::string& name);
std::string X11ProgramName();
