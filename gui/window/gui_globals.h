#pragma once

#include <atomic>
#include <cstdint>

#include "core/string.h"

class ZControl;

// Settings and input state the whole GUI shares.
struct ZGuiGlobals {
  int32_t sizeStep = 1;            // window sizes are rounded up to a multiple of it
  ZControl* dragSource = nullptr;  // the control a drag started on; null when none runs
  ZString dragText;
  int32_t cursorOverride = -1;  // a cursor kind every control shows; -1 when none
  // While set, only this control's window is activated and takes input.
  ZControl* exclusiveInputControl = nullptr;
  // Windows may be larger than their screen and reach beyond it.
  bool allowWindowsBeyondScreen = false;
};
extern ZGuiGlobals g_guiGlobals;

// The thread the installed window system runs on (ZCurrentThreadId; 0 while none
// is installed). Controls belong to it: the control base's debug check reports a
// change made on any other thread.
extern std::atomic<uint64_t> g_guiThreadId;
