// ZComboEdit: an edit with a "Menu" button at its right that opens a drop-down of
// predefined texts; choosing one replaces the whole text.
//
//   <comboedit id="rate" text="44100"><items><item text="44100"/><item text="48000"/></items></comboedit>
//
// Pitfall: the menu is built once; only SetItems (definitions) changes its rows.
#pragma once

#include <cstdint>

#include "gui/controls/edit.h"
#include "gui/lists/list_item.h"

class ZButton;
class ZDropDownMenu;
class ZStringArray;

// A menu row that keeps the text it shows.
class ZComboEditItem : public ZListItem {
 public:
  explicit ZComboEditItem(const ZString& text) : ZListItem(text, -1, 0), text(text) {}
  ZString text;
};

class ZComboEdit : public ZEdit {
 public:
  ZComboEdit(ZControl* parent, const ZString& id, const ZString& text);
  ~ZComboEdit() override;

  // Replaces the menu's rows, in order (the same text twice shows twice).
  void SetItems(const ZStringArray& texts);
  void OnMenuButton(ZEventArgs32* args = nullptr);
  ZDropDownMenu* Menu() const { return menu_; }
  ZButton* MenuButton() const { return menuButton_; }

  // The edit's attributes, then the "text" of each "item" under "items".
  void ReadAttributes(ZDataItem& node) override;
  void GetHelpText(ZDataItem& node) override;
  int32_t OnEvent(ZInputEvent& event) override;

 private:
  void OnMenuChosen();
  ZDropDownMenu* menu_ = nullptr;
  ZButton* menuButton_ = nullptr;
};
