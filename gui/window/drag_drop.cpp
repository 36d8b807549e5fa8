// The program's one drag (a text payload from a source control to a target under
// the mouse) and files dropped on windows.
#include "gui/window/drag_drop.h"

#include "core/exception.h"
#include "gui/window/control_tree.h"
#include "gui/window/gui_globals.h"
#include "gui/window/native_window.h"

namespace {

// Clears the capture path above a control (from its parent up to the window) and
// releases the native capture.
void ClearCaptureAbove(ZControl* c) {
  if (ZControl* parent = c->Parent())
    parent->ClearCaptureUp();
  else
    c->ClearCaptureUp();
}

}  // namespace

bool ZControl::AcceptFiles(const ZStringArray& files) { return parent_ ? parent_->AcceptFiles(files) : false; }

void ZControl::StartDragDrop(ZControl* source, const ZString& text) {
  ZGuardedCall("ZControl::StartDragDrop", [&] {
    if (&g_guiGlobals.dragText != &text) g_guiGlobals.dragText = text;
    g_guiGlobals.dragSource = source;
    if (source) source->ClearCaptureUp();
  });
}

void ZControl::FinishDragDrop(ZControl* target, const ZInputEvent& leftUp) {
  ZControl* source = g_guiGlobals.dragSource;
  g_guiGlobals.dragSource = nullptr;
  if (!target) return;
  // A Drop or DragEnded handler may delete the source or the target (or both):
  // each is called only while it lives.
  ZDestroyMark targetMark(target);
  bool finished = true;
  if (source) {
    finished = ZGuardedCall("ZControl::FinishDragDrop", [&] {
      ZDestroyMark sourceMark(source);
      // A copy: a handler may start the next drag, which replaces the text.
      const ZString text = g_guiGlobals.dragText;
      ZPoint p{leftUp.x - target->placement.origin.x, leftUp.y - target->placement.origin.y};
      bool accepted = target->Drop(source, text, p) != 0;
      if (sourceMark.destroyed) return;
      source->DragEnded(targetMark.destroyed ? nullptr : target, text, p, accepted);
      if (sourceMark.destroyed) return;
      source->leftPressed = false;
      ClearCaptureAbove(source);
      source->Invalidate();
    });
  }
  if (!finished || targetMark.destroyed) return;
  ZGuardedCall("ZControl::FinishDragDrop", [&] {
    target->leftPressed = false;
    ClearCaptureAbove(target);
  });
}

bool ZControl::AcceptDroppedFiles(ZControl* window, const ZStringArray& files) {
  if (!window) return false;
  // Only the window that takes input now takes files (not one under a modal dialog).
  if (!window->IsInputAllowed()) return false;
  ZPoint at{0, 0};
  if (auto* ws = g_nativeWindowSystemSlot.Get(); ws && ws->HasNativeWindow(window))
    at = ws->GetCursorWindowPosition(window);
  ZControl* c = window->DeepestChildAt(at, true);
  if (!c) c = window;
  while (c && !c->flags.acceptsFiles) c = c->Parent();
  return c ? c->AcceptFiles(files) : false;
}

bool kv::gui_internal::RunFilesEvent(ZControl* control, ZEvent<ZEventArgs32>& filesEvent, const ZStringArray& files) {
  if (files.Count() == 0 || !control->IsEnabledInTree()) return false;
  bool ran = ZGuardedCall("ZControlAcceptFilesT::AcceptFiles", [&] {
    ZEventArgs32 args{nullptr, control, 0, static_cast<int64_t>(reinterpret_cast<intptr_t>(&files))};
    filesEvent.ExecuteImmediately(&args);
  });
  return ran;
}
