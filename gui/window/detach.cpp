// Detaching a control into a window of its own and putting it back (a tab page
// shown beside its tab set). The record keeps the way back.
#include <algorithm>

#include "core/exception.h"
#include "gui/window/control.h"
#include "gui/window/layout.h"
#include "gui/window/native_window_system.h"
#include "gui/window/top_level_window.h"
#include "gui/window/windows.h"

namespace {

bool Within(const ZControl* c, const ZControl* ancestor) {
  for (; c; c = c->Parent())
    if (c == ancestor) return true;
  return false;
}

ZNativeWindowSystemCore* WindowSystem() { return ZWindows::Get() ? ZWindows::Get()->WindowSystem() : nullptr; }

}  // namespace

void ZControl::DetachIntoWindow(ZDetachedControl& r, ZControl* c, ZControl* owner, const ZString& title) {
  if (!c || r.IsDetached() || c->IsWindow()) return;
  r.control = c;
  r.parent = c->parent_;
  r.controlType = c->ControlType();
  r.captionType = c->CaptionType();
  r.wasVisible = c->visible_;
  r.layout = c->ownerLayout;
  r.layoutIndex = -1;
  if (r.layout) {
    const ZPtrArray<ZControl>& held = r.layout->Controls();
    for (int32_t i = 0; i < held.Count(); ++i)
      if (held[i] == c) r.layoutIndex = i;
  }
  r.wasClient = !r.layout && r.parent && r.parent->clientControl_ == c;
  ZControl* oldWindow = c->window_;
  try {
    // The old window lets go of the mouse and the focus inside the subtree.
    oldWindow->EndHover();
    if (oldWindow->captureChild_) oldWindow->ClearCaptureUp();
    if (Within(oldWindow->focusedControl_, c)) oldWindow->focusedControl_ = nullptr;
    if (Within(oldWindow->focusedChild_, c)) oldWindow->focusedChild_ = nullptr;
    if (r.layout) r.layout->RemoveControl(c);
    c->SetParent(nullptr);
    c->visible_ = true;
    c->InheritStyle(oldWindow);
    c->SetControlType(ZControlType::kWindow);
    if (c->CaptionType() == 0) c->SetCaptionType(3);
    ZControl* ownerWindow = owner ? owner->Window() : nullptr;
    if (ownerWindow && ownerWindow->IsPlaceholder()) ownerWindow = nullptr;
    ZPoint pos = r.hasRect ? ZPoint{r.lastRect.left, r.lastRect.top} : oldWindow->placement.position;
    ZPoint size = r.hasRect ? ZPoint{r.lastRect.Width(), r.lastRect.Height()} : c->placement.size;
    ZTopLevel::CreateNativeWindow(c, title.IsEmpty() ? c->Caption() : title, 0, pos, size, ownerWindow, 0, 0);
    if (r.hasRect) {
      c->placement.position = pos;
      c->ResizeTo(size);
      c->ApplyNativeWindowRect();
    }
    c->help.helpRoot = true;
    c->saveSubControlState = false;
    // Shown without the open mark: an open owned window would hold its owner's input,
    // and the page sits beside its window, not in front of it.
    c->modeless = true;
    ZTopLevel::ShowWindow(c);
    if (oldWindow->placement.laidOut) oldWindow->RelayoutWindow();
  } catch (const ZException&) {
  }
}

void ZControl::ReattachToParent(ZDetachedControl& r) {
  ZControl* c = r.control;
  if (!c) return;
  ZControl* parent = r.parent;
  try {
    r.lastRect = ZTopLevel::GetRect(c);
    r.hasRect = true;
    c->EndHover();
    if (c->captureChild_) c->ClearCaptureUp();
    if (ZNativeWindowSystemCore* ws = WindowSystem()) {
      if (ws->Record(c)) {
        c->isOpen = false;
        ZTopLevel::DetachNativeWindow(c);
      }
    }
    if (ZWindows* w = ZWindows::Get()) w->Forget(c);
    c->SetWindowPainter(nullptr);
    c->SetParent(parent);
    c->SetControlType(r.controlType);
    c->SetCaptionType(r.captionType);
    if (r.layout)
      r.layout->InsertControlAt(r.layoutIndex, c);
    else if (r.wasClient)
      parent->SetClientControl(c);
    c->visible_ = r.wasVisible;
    ZControl* window = parent->window_;
    window->placement.minimalSizeValid = false;
    if (window->placement.laidOut) window->RelayoutWindow();
  } catch (const ZException&) {
  }
  r.control = nullptr;
  r.parent = nullptr;
  r.layout = nullptr;
  r.layoutIndex = -1;
}
