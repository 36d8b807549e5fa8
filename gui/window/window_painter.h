// How a window's controls reach its surface: the window painter (owned by the
// window) paints each control's part, straight or through a bitmap of its own; the
// overlay painter paints over the window afterwards.
#pragma once

#include <cstdint>
#include <mutex>

#include "core/hash_set.h"
#include "graphics/core/bitmap.h"
#include "graphics/core/drawer.h"
#include "graphics/core/geometry.h"
#include "gui/window/input_event.h"

class ZControl;

// Tags of a control's cache slots: the first character in the low byte (the
// reverse of ZFourCharCode's order), so "ZBCP" is 0x5043425A.
constexpr int32_t ZControlSlotTag(const char (&code)[5]) {
  return static_cast<int32_t>(uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 |
                              uint32_t(uint8_t(code[2])) << 16 | uint32_t(uint8_t(code[3])) << 24);
}
// The control's own bitmap when the window paints through control bitmaps.
constexpr int32_t kControlBitmapTag = ZControlSlotTag("ZBCP");
static_assert(kControlBitmapTag == 0x5043425A);

// An object kept in a control's cache slot; the slot deletes it.
struct ZControlBitmapSlot : ZPropertyObject {
  ZBitmap bitmap;
};

// Guards the repaint rectangles; the paint pass and invalidations may meet.
std::mutex& RepaintMutex();

// Invalidates and paints the controls of one window (owned by the window).
class ZWindowPainter {
 public:
  virtual ~ZWindowPainter() = default;
  // Stores the pointer; nothing reads it back yet.
  virtual void SetTarget(void* pointer) { target = pointer; }
  // Paints the part rect (control coordinates) of the control into the window's
  // drawer (window coordinates).
  virtual void PaintControl(ZControl* control, const ZRect& rect, ZDrawer& target) = 0;
  // The rectangle (control coordinates, inclusive) is to be repainted; false when
  // the window system need not hear of it.
  virtual bool Invalidate(ZControl* control, const ZRect& rect) = 0;
  // The control leaves its window: drop what is kept for it.
  virtual void Leaves(ZControl* control) = 0;
  // The control was hidden: what it keeps for painting may go.
  virtual void ReleaseResources(ZControl* control) { (void)control; }
  virtual void Placed(ZControl* control) { (void)control; }
  // After a window's controls are painted.
  virtual void FinishPaint(ZControl* control, ZDrawer& target) { (void)control, (void)target; }

  // Null when the painter is made.
  void* target = nullptr;
};

// The window painter that paints every control straight into the window's drawer
// through an offset drawer. With drawsWholeWindow (a surface that keeps nothing
// between frames) every invalidation also marks the window under the area.
class ZDirectWindowPainter : public ZWindowPainter {
 public:
  bool Invalidate(ZControl* control, const ZRect& rect) override;
  void PaintControl(ZControl* control, const ZRect& rect, ZDrawer& target) override;
  void FinishPaint(ZControl* control, ZDrawer& target) override;
  void Leaves(ZControl*) override {}
  bool drawsWholeWindow = true;
};

// The window painter that gives every control but the "empty" ones a bitmap of its
// own (its "ZBCP" cache slot): a control repaints only the invalidated part of its
// bitmap, on the background copied from the nearest ancestor's, and the part is then
// copied into the window's drawer. An invalidation already inside the control's
// pending rectangle goes no further; one of an "empty" control also marks the first
// ancestor that has a bitmap.
class ZBitmapWindowPainter : public ZWindowPainter {
 public:
  bool Invalidate(ZControl* control, const ZRect& rect) override;
  void PaintControl(ZControl* control, const ZRect& rect, ZDrawer& target) override;
  void Leaves(ZControl* control) override { ReleaseResources(control); }
  void ReleaseResources(ZControl* control) override;
  bool clearsRoot = true;
};

// Paints over a window after its controls (window field paintHelper, not owned);
// it also sees the window's keyboard records first.
class ZOverlayPainter {
 public:
  virtual ~ZOverlayPainter() = default;
  virtual void PaintOverlays(ZControl* window, ZDrawer& drawer, const ZRect& rect) = 0;
  virtual int32_t OnEvent(ZControl* window, ZInputEvent& event) {
    (void)window, (void)event;
    return 0;
  }
};
