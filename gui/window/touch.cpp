/*
 * Translate drops paused and hovering input, finds the contact's slot and hands the record to
 * Dispatch, which leaves touch-downs to Down. The control hit at touch-down is kept per slot, so
 * later moves and the lift go to it wherever the finger is. The last plain press is remembered
 * across calls to recognise double and two-finger taps. The send hook must be set before a contact
 * hits a control; the other hooks may be empty.
 */
#include "gui/window/touch.h"

#include <cmath>
#include <cstdlib>

#include "core/exception.h"
#include "gui/window/input_event.h"

// An id of -1 marks a free slot, so a real contact must not use it.
int32_t ZTouchTranslator::FindContact(int64_t id, bool allocate) {
  for (int32_t i = 0; i < kSlots; ++i)
    if (ids_[size_t(i)] == id) return i;
  if (!allocate) return -1;
  for (int32_t i = 0; i < kSlots; ++i)
    if (ids_[size_t(i)] == -1) {
      ids_[size_t(i)] = id;
      return i;
    }
  // A 16th contact: the table starts over.
  ids_.fill(-1);
  // Cleared with the ids, so no slot keeps a control pressed by a dropped contact.
  pressed_.fill(nullptr);
  ids_[0] = id;
  return 0;
}

int32_t ZTouchTranslator::Down(int32_t slot, const ZTouchInput& in, bool single) {
  ZControl* c = controlAt ? controlAt(in.point) : nullptr;
  pressed_[size_t(slot)] = c;
  twoFingerTap_ = false;
  if (!c) return 0;
  int64_t dt = std::llabs(in.nowMs - lastTime_);
  double dist = std::hypot(double(in.point.x - lastPoint_.x), double(in.point.y - lastPoint_.y));
  // True while the previous finger still holds its slot. This separates a two-finger tap from a
  // double tap, where that finger was lifted first.
  bool previousDown = lastId_ != -1 && FindContact(lastId_, false) >= 0 && lastId_ != in.id;
  int32_t contact = slot + 1;
  if (lastTime_ != 0 && dt <= 399 && dist < doubleTapDistance && !previousDown) {
    // Zero means no press to pair with, so a third quick tap starts afresh.
    lastTime_ = 0;
    int32_t r = send(c, zinput::kLeftDoubleClick + in.button, in.point, contact, single);
    if (r != 0) return r;
    return send(c, zinput::kLeftDown + in.button, in.point, contact, single);
  }
  if (lastTime_ != 0 && dt <= 199 && dist < twoFingerDistance && previousDown) {
    // A right click at the first finger; the second finger's lift sends nothing.
    send(c, zinput::kLeftUp, lastPoint_, contact, false);
    pressed_[size_t(slot)] = nullptr;
    twoFingerTap_ = true;
    send(c, zinput::kRightDown, lastPoint_, contact, false);
    lastTime_ = 0;
    return 1;
  }
  lastId_ = in.id;
  lastPoint_ = in.point;
  lastTime_ = in.nowMs;
  return send(c, zinput::kLeftDown + in.button, in.point, contact, single);
}

int32_t ZTouchTranslator::Translate(const ZTouchInput& in) {
  if (paused && paused(in.nowMs)) return 0;
  if ((in.kind == ZTouchInput::kDown || in.kind == ZTouchInput::kUpdate) && !in.inContact) return 0;
  int32_t slot = FindContact(in.id, in.kind != ZTouchInput::kCaptureChanged);
  int32_t busy = 0;
  // The count includes this contact, which already has its slot, so a lone finger gives 1.
  for (int64_t id : ids_) busy += id != -1;
  bool single = busy < 2;
  if (in.kind == ZTouchInput::kDown && single && moveCursor) moveCursor(in.point);
  // A control must not move the cursor while it handles a touch.
  if (setCursorWarp) setCursorWarp(false);
  // Switches warping on again on every way out, after a caught exception too.
  struct Restore {
    const std::function<void(bool)>& f;
    ~Restore() {
      if (f) f(true);
    }
  } restore{setCursorWarp};
  int32_t contact = slot + 1;
  try {
    return Dispatch(in, slot, contact, single);
  } catch (const ZException&) {
    // A failing handler ends this record only.
  } catch (...) {
    ReportSystemExceptionIn(in.kind == ZTouchInput::kDown ? "Touch down"
                            : in.kind == ZTouchInput::kUp ? "Touch up"
                                                          : "Touch move");
  }
  return 0;
}

int32_t ZTouchTranslator::Dispatch(const ZTouchInput& in, int32_t slot, int32_t contact, bool single) {
  switch (in.kind) {
    case ZTouchInput::kDown:
      return Down(slot, in, single);
    case ZTouchInput::kUpdate: {
      ZControl* c = slot >= 0 ? pressed_[size_t(slot)] : nullptr;
      return c ? send(c, zinput::kMouseMove, in.point, contact, single) : 0;
    }
    case ZTouchInput::kUp: {
      if (slot < 0) return 0;
      // Freed even when no control was pressed; the next touch-down then sees this finger as
      // lifted.
      ids_[size_t(slot)] = -1;
      ZControl* c = pressed_[size_t(slot)];
      if (!c) return 0;
      pressed_[size_t(slot)] = nullptr;
      return send(c, twoFingerTap_ ? zinput::kRightUp : zinput::kLeftUp + in.button, in.point, contact, single);
    }
    case ZTouchInput::kCaptureChanged:
      if (slot >= 0) {
        ids_[size_t(slot)] = -1;
        pressed_[size_t(slot)] = nullptr;
      }
      return 0;
  }
  return 0;
}

// One control can be pressed by several contacts, so all slots are checked. The ids stay, and the
// slots remain taken until the lifts.
void ZTouchTranslator::Forget(ZControl* control) {
  for (ZControl*& c : pressed_)
    if (c == control) c = nullptr;
}
