/*
 * Gives the dialog code real controls to build its rows from. A row's button comes from
 * CreateButton, is placed by AddToLayout and is entered in the window's dialog-button list by
 * AppendDialogButton. RegisterDialogToolkit publishes one shared instance, which keeps no state of
 * its own.
 */
#include "gui/lists/dialog_toolkit.h"

#include <algorithm>

#include "gui/content/content.h"
#include "gui/controls/hint_markup.h"
#include "gui/lists/popup_menu.h"
#include "gui/factory/grid_layout.h"
#include "gui/factory/object_layout.h"

namespace {

// The id a row's button is found by: its caption ("Ok", "Cancel", "Close").
ZString IdOf(const ZContentRef& content) {
  // Empty content gives an empty id. As the caption is the id, changing a caption also changes the
  // path the button is found by.
  const ZContent* c = content.Get();
  return c ? c->Text() : ZString();
}

}  // namespace

ZDialogRowButton::ZDialogRowButton(ZControl* window, const ZContentRef& content)
    : ZButton(window, IdOf(content), content) {}

ZDialogButton* ZStandardDialogToolkit::CreateButton(ZControl* window, const ZContentRef& content) {
  return new ZDialogRowButton(window, content);
}

ZLayout* ZStandardDialogToolkit::AddBottomSideLayout(ZControl* window) {
  return new ZSideLayout(window, ZSideLayout::kBottom);
}

void ZStandardDialogToolkit::MoveLayoutToFront(ZControl* window, ZLayout* layout) {
  window->MoveLayoutToFront(layout);
}

void ZStandardDialogToolkit::AddToLayout(ZControl* window, ZControl* control) {
  // The control goes to whichever layout is last at the time of the call, so the order of the
  // window's layouts decides where it lands.
  ZLayout* layout = window->Layouts().empty() ? nullptr : window->Layouts().back();
  // One row: as many columns as a row of buttons can have.
  if (!layout) layout = new ZGridLayout(window, 64);
  layout->AddControlAndResetPlacement(control);
}

void ZStandardDialogToolkit::AppendDialogButton(ZControl* window, ZDialogButton* button) {
  // A null argument is ignored, and a button already listed keeps its place instead of being
  // entered twice.
  if (!window || !button) return;
  std::vector<ZControl*>& list = window->dialogButtons;
  if (std::find(list.begin(), list.end(), button->Control()) == list.end()) list.push_back(button->Control());
}

ZContextMenu* ZStandardDialogToolkit::CreatePopupMenu(ZControl* on, const ZString& name) {
  return new ZPopupMenu(on, name);
}

ZContentRef ZStandardDialogToolkit::HintContent(const ZString& title, const ZString& description, int32_t stdIcon) {
  ZContentRef content;
  SetRichText(content.MakeWritable(), FormatHintMarkup(title, description, stdIcon, false));
  return content;
}

void RegisterDialogToolkit() {
  // Static, so the pointer left in the slot stays valid after this returns; a second call sets the
  // same pointer again.
  static ZStandardDialogToolkit toolkit;
  g_dialogToolkitSlot.Set(&toolkit);
}
