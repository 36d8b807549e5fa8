// ZWindowBackend: the narrow interface between the platform-neutral window system
// (native_window_system.h) and one display technology. Two implementations plug in:
// the headless backend (headless/headless_backend.h: virtual monitors, injected
// input, a bitmap per window) and the X11 backend. Everything above this interface
// (the message queue, the window procedure, the loops, painting, timers) is shared.
//
// What a backend provides:
//   - windows: create (plain or GL visual), destroy, rectangle, title, show, hide,
//     iconify/restore, activate, owner, reparent into a foreign window;
//   - the pointer: a cursor kind or an ARGB image, grab, query, warp, leave tracking,
//     and the keyboard modifier state;
//   - monitors with their work areas and scales;
//   - presenting a rectangle of a window's back buffer;
//   - an event wait with a time-out and a wake that any thread may call.
//
// Events come out of the backend already as neutral window messages (ZWindowMessage
// with a zmsg code): input, focus, move/size, close requests, exposure. The core
// queues them behind the posted messages and in front of paints and timers.
//
// Rules for an implementation:
//   - Every call but Wake comes from the GUI thread.
//   - Rectangles are inclusive (right and bottom are the last pixel), in screen
//     pixels; a window's client area is its whole rectangle.
//   - WaitEvent returns true with one event, or false when the time-out passed or
//     Wake was called; a time-out below 0 waits until one of those. Time is the
//     core clock's (ZNowMs / ZSleepMs), so a fake clock drives a headless run.
//   - Handles are nonzero and never reused within one backend.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/slot.h"
#include "core/string.h"
#include "graphics/core/geometry.h"

class ZBitmap;
class ZDrawer;

using ZBackendWindow = uint64_t;  // 0: none

// Message codes of the neutral queue. The window procedure's table is keyed on them.
namespace zmsg {
enum Code : int32_t {
  kQuit = -1,    // the quit request, as a message loop sees it
  kNull = 0,
  kMove,         // x, y: new client origin on the screen
  kSize,         // wParam 0 restored, 2 maximize request (x, y: client width, height), 3 the
                 // window system's own maximise or restore (the backend's rectangle), 4 the
                 // window manager's maximised state changed (x: 1 maximised, 0 not)
  kSetFocus,     // the window gained the keyboard focus
  kKillFocus,    // lParam: the backend handle of the window taking the focus, or 0
  kPaint,        // synthesised by the core for a window with an update region
  kClose,        // the user asked to close the window
  kKeyDown,      // wParam: key code; lParam bit 0 a system key (Alt held), bit 1 set when
                 // bits 8-15 hold the modifiers at the key (zinput bits) as the event had them
  kKeyUp,
  kChar,         // wParam: UTF-16 code unit; lParam bits 1 and 8-15 as a key's
  kTimer,        // wParam: timer identifier; pointer: the timer when it has a procedure
  kMouseMove,    // x, y: client position; wParam: modifier bits (Alt included)
  kLeftDown,
  kLeftUp,
  kLeftDoubleClick,
  kRightDown,
  kRightUp,
  kRightDoubleClick,
  kMiddleDown,
  kMiddleUp,
  kMiddleDoubleClick,
  kMouseWheel,   // lParam: signed delta, 120 per notch, positive away from the user
  kSizing,       // pointer: ZRect* proposed window rectangle, clamped in place
  kCaptureChanged,
  kMouseLeave,
  kDpiChanged,
  kExpose,       // backend only: x, y, x2, y2 inclusive rectangle to repaint
  // Touch contacts: wParam the contact id; x, y the client position; lParam bit 0
  // in contact (clear for a hovering pen), bits 1-2 the button index.
  kTouchDown,
  kTouchUpdate,
  kTouchUp,
  kTouchCaptureChanged,
  kDisplayChanged,  // a screen's size or layout, or the work area, changed
  kDisplayLost,     // the connection to the display is gone (the backend's has window 0)
  kUser = 0x400, // wake of a modal loop: lParam = window control
  kShowPosted = kUser + 2,
  kHidePosted = kUser + 3,
  kApp = 0x8000, // free for the program's own posted messages
};
}  // namespace zmsg

struct ZWindowMessage {
  static ZWindowMessage Make(int32_t message, ZBackendWindow window, int64_t wParam = 0, int64_t lParam = 0) {
    ZWindowMessage m;
    m.message = message;
    m.window = window;
    m.wParam = wParam;
    m.lParam = lParam;
    return m;
  }
  int32_t message = zmsg::kNull;
  ZBackendWindow window = 0;
  int64_t wParam = 0;
  int64_t lParam = 0;
  int32_t x = 0, y = 0, x2 = 0, y2 = 0;
  void* pointer = nullptr;
};

struct ZBackendMonitor {
  ZRect area;      // inclusive
  ZRect workArea;  // inclusive; the area without panels
  double scale = 1.0;
  bool primary = false;
};

struct ZBackendWindowSpec {
  ZString title;
  ZRect rect;            // inclusive, screen
  bool glVisual = false;
  bool showInTaskbar = true;
  bool hidden = false;   // a helper window that is never shown
};

class ZWindowBackend {
 public:
  virtual ~ZWindowBackend() = default;
  virtual const char* Name() const = 0;

  // Windows. Creation returns 0 on failure.
  virtual ZBackendWindow CreateWindow(const ZBackendWindowSpec& spec) = 0;
  virtual void DestroyWindow(ZBackendWindow w) = 0;
  virtual void SetTitle(ZBackendWindow w, const ZString& title) = 0;
  virtual void SetRect(ZBackendWindow w, const ZRect& rect) = 0;
  virtual ZRect GetRect(ZBackendWindow w) = 0;  // empty when unknown
  virtual void Show(ZBackendWindow w) = 0;
  virtual void Hide(ZBackendWindow w) = 0;
  virtual bool IsVisible(ZBackendWindow w) = 0;
  virtual void Iconify(ZBackendWindow w) = 0;
  virtual void Restore(ZBackendWindow w) = 0;  // leaves the iconic state
  virtual bool IsIconified(ZBackendWindow w) = 0;
  virtual void Activate(ZBackendWindow w) = 0;
  virtual ZBackendWindow ActiveWindow() = 0;
  // The window stays above the owner and moves with it (0: no owner).
  virtual void SetOwner(ZBackendWindow w, ZBackendWindow owner) = 0;
  // An owned window that is a dialog of its owner (not a menu): window managers place
  // and decorate it as one.
  virtual void SetDialog(ZBackendWindow w, bool dialog) {
    (void)w;
    (void)dialog;
  }
  // Puts the window into another window (a host's or one of ours); 0 makes it a
  // top-level window again.
  virtual void Reparent(ZBackendWindow w, uint64_t parent) = 0;

  // Pointer and keyboard state.
  // A cursor made from 32-bit pixels: pixels with alpha below the threshold are
  // transparent. 0 when it cannot be made.
  virtual uint64_t CreateCursor(const ZBitmap& image, int32_t hotX, int32_t hotY, uint8_t alphaThreshold) = 0;
  virtual void FreeCursor(uint64_t cursor) = 0;
  // A system cursor kind (as SetCursorShape's; 13 hides the pointer), or the
  // custom cursor when it is nonzero.
  virtual void SetCursor(ZBackendWindow w, int32_t kind, uint64_t custom) = 0;
  virtual void Grab(ZBackendWindow w, bool on) = 0;
  virtual ZPoint QueryPointer() = 0;  // screen position
  virtual void WarpPointer(ZPoint screen) = 0;
  virtual void TrackLeave(ZBackendWindow w) = 0;  // one kMouseLeave when the pointer leaves
  virtual uint8_t QueryModifiers() = 0;           // zinput bits, 0x08 never set

  // Screens.
  virtual std::vector<ZBackendMonitor> Monitors() = 0;
  virtual double WindowScale(ZBackendWindow w) = 0;

  // Shows part (window coordinates, inclusive) of the back buffer on the window.
  virtual void Present(ZBackendWindow w, const ZBitmap& backBuffer, const ZRect& part) = 0;

  // The window has shown all it was asked to paint: nothing is left to repaint.
  // Outside tools (screenshots) wait for this instead of sleeping.
  virtual void MarkPainted(ZBackendWindow w) { (void)w; }
  // Just before MarkPainted: a backend that shows windows to other processes may
  // publish where the window's controls are (gui/window/control_map.h); describe()
  // makes the map and is called only by a backend that publishes it.
  virtual void PublishControls(ZBackendWindow w, const std::function<std::string()>& describe) {
    (void)w;
    (void)describe;
  }

  // Events.
  virtual bool WaitEvent(ZWindowMessage& out, int64_t timeoutMs) = 0;
  virtual void Wake() = 0;  // any thread
  // A waiting loop has handled only paints and timers for a long run without ever
  // finding its queue empty (a window repainting on every tick in a slow build).
  virtual void LoopStarved() {}

  // The sizes a window manager lets the user give the window (the window's whole
  // rectangle); a maximal size of 0 in a direction leaves it unlimited. Called after
  // every paint: a backend tells its server of changes only.
  virtual void SetSizeLimits(ZBackendWindow w, ZPoint minimal, ZPoint maximal) { (void)w, (void)minimal, (void)maximal; }
  // The picture a window manager shows for the window (empty: none).
  virtual void SetIcon(ZBackendWindow w, const ZBitmap& icon) { (void)w, (void)icon; }

  // Files dropped from other programs: only windows marked so are drop targets.
  virtual void SetAcceptsFiles(ZBackendWindow w, bool on) { (void)w, (void)on; }
  // Asks a window manager to maximise the window or to restore it (it keeps the
  // restored rectangle and reports the state with kSize 4); false when there is none
  // to ask, and the caller sizes the window itself.
  virtual bool SetMaximized(ZBackendWindow w, bool on) { (void)w, (void)on; return false; }
  // Called with the local file names and the drop point (window coordinates); its
  // answer tells the other program whether the drop was taken.
  std::function<bool(ZBackendWindow, const std::vector<ZString>&, ZPoint)> onFilesDropped;
};

// The OpenGL side of one window, made by the OpenGL drawer's factory. Tests put a
// fake in the factory slot.
class ZWindowGlSurface {
 public:
  virtual ~ZWindowGlSurface() = default;
  virtual bool HasContext() = 0;
  virtual bool BeginFrame(int32_t width, int32_t height, double scaleX, double scaleY) = 0;
  virtual void EndFrame(bool wait) = 0;
  // The part of the window the open frame changed (window coordinates): EndFrame may
  // show only that part.
  virtual void PresentOnly(const ZRect& part) { (void)part; }
  virtual void ReleaseContext() = 0;
  virtual ZDrawer* Drawer() = 0;
  virtual bool Screenshot(ZBitmap& out) = 0;
};

class ZWindowGlFactory {
 public:
  virtual ~ZWindowGlFactory() = default;
  // Throws ZException with the drawer's error text when no context can be made.
  virtual std::unique_ptr<ZWindowGlSurface> Create(ZWindowBackend& backend, ZBackendWindow window) = 0;
  // True when the CPU drawer serves the backend's windows better than GL (a GL that
  // renders in software): windows are then made for CPU painting, without a warning.
  virtual bool PrefersCpu(ZWindowBackend& backend) {
    (void)backend;
    return false;
  }
};
extern ZSlot<ZWindowGlFactory> g_windowGlFactorySlot;
