// ZNativeWindowSystem: what the control base asks of the native windows.
#pragma once

#include <cstdint>

#include "core/slot.h"
#include "graphics/core/geometry.h"

class ZBitmap;
class ZControl;
struct ZCursorImage;

// The native side as the control base sees it; the window system fills the slot.
class ZNativeWindowSystem {
 public:
  virtual ~ZNativeWindowSystem() = default;
  virtual bool HasNativeWindow(ZControl* window) = 0;
  virtual void InvalidateNative(ZControl* window, const ZRect& exclusiveRect) = 0;
  virtual void ReleaseCapture(ZControl* window) = 0;
  virtual void SetCapture(ZControl* window) = 0;
  // The native window takes the rectangle (screen coordinates, inclusive).
  virtual void SetNativeRect(ZControl* window, const ZRect& rect) = 0;
  // Paints the native window's invalid part now.
  virtual bool UpdateNativeWindow(ZControl* window) {
    (void)window;
    return false;
  }
  // Whether the native window is shown on the screen.
  virtual bool IsNativeWindowVisible(ZControl* window) = 0;
  // Cursors, mouse and keys; the defaults stand for a system without them.
  virtual void SetCursorShape(ZControl* window, ZCursorImage* cursor, int32_t kind) {
    (void)window, (void)cursor, (void)kind;
  }
  // The cursor position in the window's client coordinates.
  virtual ZPoint GetCursorWindowPosition(ZControl* window) {
    (void)window;
    return {0, 0};
  }
  virtual ZPoint GetCursorScreenPosition() { return {0, 0}; }
  // Moves the system cursor to a point of the window's client area.
  virtual bool SetCursorWindowPosition(ZControl* window, ZPoint point) {
    (void)window, (void)point;
    return false;
  }
  virtual uint8_t GetKeyModifiers() { return 0; }
  // Report (or stop reporting) the mouse leaving the native window.
  virtual void TrackMouseLeave(ZControl* window, bool track) { (void)window, (void)track; }
  virtual void ActivateNativeWindow(ZControl* window) { (void)window; }
  // The native window's title becomes the control's caption.
  virtual void SetWindowTitle(ZControl* window) { (void)window; }
  // The picture the desktop shows for the window (empty: none).
  virtual void SetWindowIcon(ZControl* window, const ZBitmap& icon) { (void)window, (void)icon; }
  // The work area of the window's screen (inclusive); empty when unknown.
  virtual ZRect GetWindowWorkArea(ZControl* window) {
    (void)window;
    return ZRect();
  }
  // The work area of the screen at a point, or of the primary screen for none.
  virtual ZRect GetWorkAreaAt(const ZPoint* point) {
    (void)point;
    return ZRect();
  }
  // The work area of the screen that holds most of a rectangle (inclusive).
  virtual ZRect GetWorkAreaOf(const ZRect& rect) {
    const ZPoint centre{int32_t((int64_t(rect.left) + rect.right) / 2), int32_t((int64_t(rect.top) + rect.bottom) / 2)};
    return GetWorkAreaAt(&centre);
  }
  virtual bool IsWindowMaximized(ZControl* window) {
    (void)window;
    return false;
  }
  // The rectangle a maximised window goes back to when restored (empty: not known).
  virtual ZRect GetRestoredRect(ZControl* window) {
    (void)window;
    return ZRect();
  }
  virtual void MaximizeWindow(ZControl* window) { (void)window; }
  virtual void MinimizeWindow(ZControl* window) { (void)window; }
  // The window's screen scale factor.
  virtual double GetScale(ZControl* control) {
    (void)control;
    return 1.0;
  }
  virtual void RestoreWindow(ZControl* window) { (void)window; }
  // Moves the native window to a screen position.
  virtual void MoveWindow(ZControl* window, ZPoint position) { (void)window, (void)position; }
  // The screen position of the window's client area; false without a native window.
  virtual bool GetClientOrigin(ZControl* window, ZPoint& origin) {
    (void)window, (void)origin;
    return false;
  }
  // The native window's frame on the screen (inclusive); empty without one.
  virtual ZRect GetWindowFrameRect(ZControl* window) {
    (void)window;
    return ZRect();
  }
  // The control is being destroyed: forget every reference to it.
  virtual void ControlDestroyed(ZControl* control) { (void)control; }
};

extern ZSlot<ZNativeWindowSystem> g_nativeWindowSystemSlot;
