// Small lookups the control base's files share.
#pragma once

#include "gui/window/control.h"
#include "gui/window/native_window.h"
#include "gui/window/native_window_system.h"
#include "gui/window/style.h"

namespace kv::gui_internal {

// The window painter of a control's style; null without a style or painter.
inline ZStyleWindowPainter* PainterOf(const ZControl* c) {
  ZStyle* style = c->Style();
  return style ? style->GetWindowPainter(c->Window()) : nullptr;
}

// The window system when the window has a native window; else null.
inline ZNativeWindowSystem* NativeOf(ZControl* window) {
  auto* ws = g_nativeWindowSystemSlot.Get();
  return ws && window && ws->HasNativeWindow(window) ? ws : nullptr;
}

}  // namespace kv::gui_internal

namespace kv::gui_internal {

// Visibility changes only set flags while it lives; the caller lays out once.
struct ZRelayoutHold {
  ZControl* window;
  bool saved;
  explicit ZRelayoutHold(ZControl* w) : window(w), saved(w->placement.laidOut) { w->placement.laidOut = false; }
  ~ZRelayoutHold() { window->placement.laidOut = saved; }
};

}  // namespace kv::gui_internal
