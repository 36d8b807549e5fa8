// The check list dialog of addons: "Uninstall addons" (the installation logs by name)
// and "Select which addons to download" (the offline data's addons). Each row mirrors
// its check box into an outside flag that the opener reads after the modal run.
//
//   std::vector<uint8_t> marked(names.Count(), 0);
//   AddonListWindow window(page->Window(), ZString("Uninstall"), ZString("Uninstall addons"), true);
//   for (int32_t i = 0; i < names.Count(); ++i) window.AddItem(names[i], &marked[i]);
//   if (window.ShowModal() == zmodal::kOk) ...  // marked[i] != 0: row i was checked
//
// Pitfalls:
//  - The flags must outlive the window: the rows write them until it is destroyed.
//  - Enter on a row with a check box toggles it; activation (Ok) comes from rows
//    without one.
#pragma once

#include <cstdint>

#include "core/content_ref.h"
#include "core/event.h"
#include "core/string.h"
#include "gui/lists/list_item.h"

class ZControl;
class ZListBox;

class AddonListItem final : public ZListItemBase {
 public:
  // flag may be null; it is set to the check state (0 or 1) whenever that changes.
  AddonListItem(const ZString& text, uint8_t* flag);

  void SetCheck(int32_t check) override;
  int32_t MeasureHeight(ZListBox& list, int32_t width, bool isCurrent) override;
  ZContentRef GetContent() const override { return content_; }
  bool HasKey() const override { return true; }
  ZString GetKeyText() const override { return text_; }
  // Both ignore case and accents: the rows sort by name.
  int32_t CompareTo(const ZListItemBase& other) const override;
  int32_t CompareText(const ZString& text) const override;

  const ZString& Text() const { return text_; }
  // Set by the first check change.
  bool Changed() const { return changed_; }

 private:
  ZString text_;
  ZContentRef content_;
  uint8_t* flag_;
  bool changed_ = false;
};

class AddonListWindow final : public ZEventReceiver {
 public:
  // A top-level dialog owned by owner: the list "List" over "Ok" and, withCancel,
  // "Cancel"; check boxes shown on every row.
  AddonListWindow(ZControl* owner, const ZString& id, const ZString& title, bool withCancel);
  ~AddonListWindow() override;
  AddonListWindow(const AddonListWindow&) = delete;
  AddonListWindow& operator=(const AddonListWindow&) = delete;

  AddonListItem* AddItem(const ZString& text, uint8_t* flag);
  // 1 for Ok.
  int32_t ShowModal();

  ZControl* window = nullptr;
  ZListBox* list = nullptr;

 private:
  void OnItemActivated(ZEventArgs24* args);
};
