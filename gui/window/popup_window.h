// ZPopupWindow: a small top-level window (type 23, "menu") owned by the window of
// the control that opened it, with a result event. Choice windows and menus stand
// on it.
//
//   auto* popup = new ZPopupWindow(opener, "choice");
//   popup->resultEvent.Connect(this, &Panel::OnChosen);   // runs from the main queue
//   popup->Show();  ...  popup->CloseWithResult(3);
#pragma once

#include "core/event.h"
#include "gui/window/control.h"

class ZPopupWindow : public ZControl {
 public:
  // The title is the native window's; an opener on the placeholder (or none) gives
  // a window without an owner.
  ZPopupWindow(ZControl* opener, const ZString& id, const ZString& title = ZString());
  // Stores the result as the modal result, closes the window and posts the result
  // event with {0, window, result} on the main pending-event queue.
  virtual void CloseWithResult(int32_t result);
  ZEvent<ZEventArgs24> resultEvent;
};
