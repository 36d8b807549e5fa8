// Touch contacts turned into mouse records: up to 15 contact slots per window, a
// double tap (a double click) and a two-finger tap (a right click at the first
// finger). The X11 backend feeds it XInput2 touch events; tests feed it directly.
// The window procedure supplies the hooks: the control under a point, the send to
// a pressed control, the cursor move, the cursor-warp switch and the input pause.
//
//   ZTouchTranslator touch;
//   touch.controlAt = [&](ZPoint p) { return window->DeepestChildAt(p); };
//   touch.send = [&](ZControl* c, int32_t type, ZPoint p, int32_t contact, bool single) { ... };
//   touch.Translate({ZTouchInput::kDown, id, true, 0, point, ZNowMs()});
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "graphics/core/geometry.h"

class ZControl;

// The style metric a double tap's largest distance comes from.
constexpr int32_t kDoubleTapMetric = 16;

struct ZTouchInput {
  enum Kind { kDown, kUpdate, kUp, kCaptureChanged };
  Kind kind = kDown;
  int64_t id = 0;
  bool inContact = true;  // false: a hovering pen
  int32_t button = 0;     // 0 first, 1 second, 2 third
  ZPoint point;           // client coordinates
  int64_t nowMs = 0;
};

class ZTouchTranslator {
 public:
  static constexpr int32_t kSlots = 15;

  std::function<ZControl*(ZPoint)> controlAt;
  // Sends a zinput record (contact = slot + 1) to the control; its result.
  std::function<int32_t(ZControl*, int32_t type, ZPoint, int32_t contact, bool single)> send;
  std::function<void(ZPoint)> moveCursor;
  std::function<void(bool)> setCursorWarp;
  // True while input is paused (after a window was hidden).
  std::function<bool(int64_t nowMs)> paused;
  int32_t doubleTapDistance = 4;   // the style's metric 16 (kDoubleTapMetric), set at each touch-down
  int32_t twoFingerDistance = 20;  // the style's metric 150

  int32_t Translate(const ZTouchInput& in);
  // The slot of a contact, or -1; with allocate, a free one (all are reset when
  // the 16th contact arrives).
  int32_t FindContact(int64_t id, bool allocate);
  // The control is going away: its contacts send nothing more.
  void Forget(ZControl* control);

 private:
  int32_t Down(int32_t slot, const ZTouchInput& in, bool single);
  int32_t Dispatch(const ZTouchInput& in, int32_t slot, int32_t contact, bool single);
  std::array<int64_t, kSlots> ids_ = [] {
    std::array<int64_t, kSlots> a{};
    a.fill(-1);
    return a;
  }();
  std::array<ZControl*, kSlots> pressed_{};
  ZPoint lastPoint_{0, 0};
  int64_t lastTime_ = 0;
  int64_t lastId_ = -1;
  bool twoFingerTap_ = false;
};
