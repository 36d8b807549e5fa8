/*
 * Joins a text edit to a drop-down menu that it builds and destroys itself. A button click or an
 * Up or Down press runs OnMenuButton, which positions and shows the menu. The end of the menu
 * comes back through OnEvent as kMenuClosed, and OnMenuChosen then copies the chosen row's text
 * into the edit.
 */
#include "gui/lists/combo_edit.h"

#include "core/array.h"
#include "data/data_item.h"
#include "gui/controls/button.h"
#include "gui/lists/popup_menu.h"
#include "gui/lists/list_model.h"
#include "gui/factory/corner_layout.h"
#include "gui/factory/object_layout.h"

ZComboEdit::ZComboEdit(ZControl* parent, const ZString& id, const ZString& text) : ZEdit(parent, id, text, true) {
  menu_ = new ZDropDownMenu(this, ZString());
  new ZRectLayout(menu_, 0, 0, 8, 8);
  ZContentRef icon;
  ZContentRef::FromIcon(icon, 11, 0);
  menuButton_ = new ZButton(this, ZString("Menu"), icon);
  (new ZSideLayout(this, ZSideLayout::kRight))->AddControlAndResetPlacement(menuButton_);
  menuButton_->buttonClickEvent.Connect(this, &ZComboEdit::OnMenuButton);
}

ZComboEdit::~ZComboEdit() {
  // menu_ is cleared before the close, so a kMenuClosed event sent meanwhile no longer matches it
  // in OnEvent and no choice is applied to an edit that is being destroyed.
  ZDropDownMenu* menu = menu_;
  menu_ = nullptr;
  menu->CloseIfOpen();
  ZControl::Destroy(menu);
}

void ZComboEdit::SetItems(const ZStringArray& texts) {
  menu_->Model()->Clear();
  for (int32_t i = 0; i < texts.Count(); ++i) menu_->AddItem(new ZComboEditItem(texts[i]));
}

void ZComboEdit::OnMenuButton(ZEventArgs32* args) {
  (void)args;
  menu_->Position(this);
  // Positioning forgets the embedder: the chain's end comes back here.
  menu_->embedder = this;
  menu_->Show();
}

void ZComboEdit::OnMenuChosen() {
  // Null when nothing was chosen; the menu is then closed and the text stays.
  auto* item = dynamic_cast<ZComboEditItem*>(menu_->chosenItem);
  menu_->CloseIfOpen();
  if (!item) return;
  // The text is read back after SetText, so PostChange depends on what the edit really holds.
  const ZString before = Text();
  SetText(item->text);
  // The owner hears of the choice as of any other change of the text.
  if (!(Text() == before)) PostChange();
}

void ZComboEdit::ReadAttributes(ZDataItem& node) {
  ZEdit::ReadAttributes(node);
  ZDataItem* items = node.GetOrAddSubItem(ZString("items"));
  ZStringArray texts;
  // All rows are collected before SetItems, so a row that throws for its missing "text" leaves the
  // old menu rows in place. Without any "item" the menu ends up empty.
  for (ZDataItem* i = items->FirstSubItem(); i; i = i->Next())
    if (i->Name() == ZString("item")) texts.Add(i->GetRequiredAttribute(ZHashedKey("text")).AsString());
  SetItems(texts);
}

void ZComboEdit::GetHelpText(ZDataItem& node) {
  ZEdit::GetHelpText(node);
  node.SetAttribute(ZHashedKey("controlname"), ZVariant(ZString("Combo-edit")));
  node.SetAttribute(ZHashedKey("control"),
                    ZVariant(ZString("Combo-edit control is editable like a normal editor, however you can use button "
                                     "located on the right-hand side to show a menu containing the predefined "
                                     "values.")));
  node.AddSubItem(ZString("controlitem"))->Value() =
      ZVariant(ZString("<control>Up, Down or Space key</control> or a click on the button shows the menu."));
}

int32_t ZComboEdit::OnEvent(ZInputEvent& r) {
  if (r.type == zinput::kMenuClosed && r.otherWindow == menu_) {
    OnMenuChosen();
    return 1;
  }
  // Both halves of the key press are consumed, so ZEdit sees neither, but only the key-down opens
  // the menu.
  if ((r.type == zinput::kKeyDown || r.type == zinput::kKeyUp) && (r.key == 38 || r.key == 40)) {
    if (r.type == zinput::kKeyDown) OnMenuButton();
    return 1;
  }
  return ZEdit::OnEvent(r);
}
