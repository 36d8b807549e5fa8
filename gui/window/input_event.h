// ZInputEvent: the input record handed down a control tree. Built on the stack by
// its producer, passed by pointer, never kept; fields an event does not name are 0.
#pragma once

#include <cstdint>

class ZControl;

namespace zinput {
// 0-12 are routed as mouse events, 13-15 as keyboard events, 16 and above as others.
enum Type : int32_t {
  kLeftDown = 0,
  kRightDown = 1,
  kMiddleDown = 2,
  kLeftUp = 3,
  kRightUp = 4,
  kMiddleUp = 5,
  kLeftDoubleClick = 6,
  kRightDoubleClick = 7,
  kMiddleDoubleClick = 8,
  kMouseMove = 9,
  kMouseWheel = 10,
  kMouseEnter = 11,
  kMouseLeave = 12,
  kKeyDown = 13,
  kKeyUp = 14,
  kChar = 15,
  kFocusIn = 16,
  kFocusOut = 17,
  kWindowFocus = 18,
  kHidden = 19,
  kActivated = 21,
};
// Bits of `modifiers`.
constexpr uint8_t kLeftButton = 0x01;
constexpr uint8_t kMiddleButton = 0x02;
constexpr uint8_t kRightButton = 0x04;
constexpr uint8_t kCtrl = 0x10;
constexpr uint8_t kAlt = 0x20;
constexpr uint8_t kShift = 0x40;
}  // namespace zinput

// The codes of ZInputEvent::key, the window system's virtual key codes (letters are
// their capitals' codes); the backends map their own keys to these.
namespace zkey {
enum Code : int32_t {
  kBackspace = 8,
  kTab = 9,
  kEnter = 13,
  kEscape = 27,
  kSpace = 32,
  kPageUp = 33,
  kPageDown = 34,
  kEnd = 35,
  kHome = 36,
  kLeft = 37,
  kUp = 38,
  kRight = 39,
  kDown = 40,
  kDelete = 46,
  kA = 65,
  kC = 67,
  kH = 72,
  kV = 86,
  kF1 = 112,
};
}  // namespace zkey

struct ZInputEvent {
  ZControl* control = nullptr;
  int32_t type = 0;
  int32_t x = 0;
  int32_t y = 0;
  uint8_t modifiers = 0;
  int32_t key = 0;
  uint16_t character = 0;
  int32_t wheelDelta = 0;
  int32_t contact = 0;
  uint8_t focusGained = 0;
  ZControl* otherWindow = nullptr;
};
