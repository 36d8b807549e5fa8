/*
 * Runs a modal dialog whose list rows each mirror a check box into a byte supplied by the caller.
 * The constructor builds the window, AddItem appends rows, and ShowModal blocks until Ok, Cancel
 * or an activated row ends the run. Callers then read their own bytes, while ShowModal tells them
 * how the dialog was closed.
 */
#include "manager/window/addon_list_window.h"

#include "gui/content/content.h"
#include "gui/controls/button.h"
#include "gui/factory/object_layout.h"
#include "gui/lists/list_box.h"
#include "gui/lists/list_model.h"
#include "gui/window/control.h"
#include "gui/window/top_level_window.h"

namespace {
constexpr uint8_t kOneLine = 24;
}

AddonListItem::AddonListItem(const ZString& text, uint8_t* flag) : text_(text), flag_(flag) {
  ZContentRef::FromText(content_, text, kOneLine);
}

void AddonListItem::SetCheck(int32_t check) {
  ZListItemBase::SetCheck(check);
  changed_ = true;
  const uint8_t state = GetCheck() != 0 ? 1 : 0;
  // Any nonzero check, such as 2, is stored as 1. The state is read back through GetCheck, after
  // the base has taken the new value.
  if (flag_ != nullptr && *flag_ != state) *flag_ = state;
}

int32_t AddonListItem::MeasureHeight(ZListBox& list, int32_t width, bool isCurrent) {
  (void)isCurrent;
  ZDrawer& d = list.MeasuringDrawer();
  // A width below 1 leaves no room to wrap text in, so the minimal height is used instead.
  return width < 1 ? GetContentMinimalHeight(content_, d) : GetContentHeightForWidth(content_, d, width, nullptr);
}

int32_t AddonListItem::CompareTo(const ZListItemBase& other) const {
  return text_.CompareRangeNoCase(0, other.GetKeyText(), 0);
}

int32_t AddonListItem::CompareText(const ZString& text) const { return text_.CompareRangeNoCase(0, text, 0); }

AddonListWindow::AddonListWindow(ZControl* owner, const ZString& id, const ZString& title, bool withCancel) {
  window = new ZControl(nullptr, id);
  ZTopLevel::CreateWindow(window, owner, title, 1, {0, 0}, {1, 1}, 0, 0);
  if (owner != nullptr) window->InheritStyle(owner);
  auto* buttons = new ZSideLayout(window, ZSideLayout::kBottom);
  auto* ok = new ZButton(window, ZString("Ok"), ZStandardButtonKind::kOk);
  ok->RegisterDialogButton();
  buttons->AddControlAndResetPlacement(ok);
  if (withCancel)
    buttons->AddControlAndResetPlacement(new ZButton(window, ZString("Cancel"), ZStandardButtonKind::kCancel));
  list = new ZListBox(window, ZString("List"));
  // Nothing is marked until the user marks it: no row is selected on its own.
  list->listFlags &= ~ZListBox::kKeepOneSelected;
  list->minClientSize = {300, 200};
  list->SetModel(new ZListModel(), true);
  list->SetShowChecks(true);
  list->itemActivated.Connect(this, &AddonListWindow::OnItemActivated);
  window->SetClientControl(list);
}

AddonListWindow::~AddonListWindow() {
  if (window != nullptr) ZControl::Destroy(window);
}

AddonListItem* AddonListWindow::AddItem(const ZString& text, uint8_t* flag) {
  auto* item = new AddonListItem(text, flag);
  list->Model()->Append(item);
  // ChooseAddonsToUninstall counts selected rows as well as checked ones, so a row selected by the
  // append would be taken as chosen on Ok.
  list->SetSelected(-1, false);
  return item;
}

int32_t AddonListWindow::ShowModal() { return window->ShowModal(); }

void AddonListWindow::OnItemActivated(ZEventArgs24* args) {
  (void)args;
  // Ends the run with the same result as the Ok button.
  window->EndModal(zmodal::kOk);
}
