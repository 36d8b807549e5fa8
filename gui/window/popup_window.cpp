/*
 * Creates the popup's native window in the constructor, with the saving of its position, size and
 * state turned off, and closes it by ending the modal run or by a plain close before posting the
 * result.
 */
#include "gui/window/popup_window.h"

#include "gui/window/control_tree.h"
#include "gui/window/top_level_window.h"

ZPopupWindow::ZPopupWindow(ZControl* opener, const ZString& id, const ZString& title) : ZControl(nullptr, id) {
  flags.autoSaveState = false;
  moveToScreenCenter = false;
  saveWindowPos = false;
  saveWindowSize = false;
  flags.closeOnEscape = true;
  SetControlType(ZControlType::kMenu);
  ZTopLevel::CreateWindow(this, opener, title, 0, {0, 0}, {0, 0}, 0, 0);
  SetCaptionType(0);
  RelayoutWindow();
}

void ZPopupWindow::CloseWithResult(int32_t result) {
  modalResult = result;
  // Closing stores the close box's cancel; the result given here is the one kept.
  ZDestroyMark mark(this);
  if (isOpen && !modeless)
    EndModal(result);
  else
    Close();
  // Closing may destroy the window, and then neither the result nor the event can be touched.
  if (mark.destroyed) return;
  modalResult = result;
  ZEventArgs24 args{nullptr, this, result};
  resultEvent.Post(&g_mainEventQueue, args);
}
