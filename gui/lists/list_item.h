// The rows of lists and menus. A list asks every row through ZListItemBase for its
// state, height, content and key; ZListTextItem is the row of list definitions and
// application lists, ZListItem the icon-and-text row of menus.
//
//   auto* row = new ZListTextItem();
//   ZContentRef::FromText(*row->GetContentRef(), "First", 8);
//   model->Append(row);                                   // the model owns it
//   auto* entry = new ZListItem(ZString("Delete"), 5, 42);  // icon 5, user value 42
//
// Pitfalls:
//  - The has-check-box and enabled flags start at 1: a row shows a check box as soon
//    as its list turns check boxes on.
//  - Only ZListTextItem has keys; lists of ZListItem rows never save state by key.
#pragma once

#include <cstdint>
#include <memory>

#include "core/content_ref.h"
#include "core/event.h"
#include "core/string.h"
#include "graphics/core/color.h"
#include "graphics/core/drawer.h"
#include "graphics/core/geometry.h"

class ZControl;
class ZDataItem;
class ZListBox;

class ZListItemBase {
 public:
  // Bits of the packed state byte.
  static constexpr uint8_t kCheckMask = 0x03;
  static constexpr uint8_t kEnabled = 0x04;
  static constexpr uint8_t kSelected = 0x08;
  static constexpr uint8_t kOpen = 0x10;
  static constexpr uint8_t kHasCheckBox = 0x20;

  ZListItemBase() = default;
  ZListItemBase(const ZListItemBase&) = delete;
  ZListItemBase& operator=(const ZListItemBase&) = delete;
  virtual ~ZListItemBase() = default;

  virtual uint8_t GetState() const;
  virtual bool GetHasCheckBox() const { return hasCheckBox_ != 0; }
  virtual void SetHasCheckBox(bool on) { hasCheckBox_ = on ? 1 : 0; }
  // 0 unchecked, 1 checked, 2 partly checked.
  virtual int8_t GetCheck() const { return check_; }
  virtual void SetCheck(int32_t check) { check_ = int8_t(check); }
  virtual bool GetEnabled() const { return enabled_ != 0; }
  virtual void SetEnabled(bool on) { enabled_ = on ? 1 : 0; }
  virtual bool GetSelected() const { return selected_ != 0; }
  virtual void SetSelected(bool on) { selected_ = on ? 1 : 0; }
  bool GetOpen() const { return open_ != 0; }
  void SetOpen(bool on) { open_ = on ? 1 : 0; }
  // May be moved by dragging inside its list, dragged out of it.
  virtual bool IsMovable() const { return true; }
  virtual bool IsDraggable() const { return true; }
  // The row height the item needs in the list at a width (below 1: unwrapped).
  virtual int32_t MeasureHeight(ZListBox& list, int32_t width, bool isCurrent) = 0;
  virtual ZContentRef GetContent() const = 0;
  // True when the item chose its row colours (alpha 0: none of that one).
  virtual bool GetRowColours(ZListBox& list, uint8_t state, const ZRect& rect, ZColor& fill, ZColor& outline) {
    (void)list, (void)state, (void)rect, (void)fill, (void)outline;
    return false;
  }
  // True when the item painted its whole row.
  virtual bool PaintCustom(ZListBox& list, ZDrawer& drawer, const ZRect& rect, bool enabledLook, int32_t index) {
    (void)list, (void)drawer, (void)rect, (void)enabledLook, (void)index;
    return false;
  }
  virtual bool HasKey() const { return false; }
  virtual ZString GetKeyText() const { return ZString(); }
  // True consumes the click.
  virtual bool OnClicked(ZListBox& list) { (void)list; return false; }
  virtual bool OnDoubleClicked(ZListBox& list) { (void)list; return false; }
  virtual bool OnRightClicked(ZListBox& list) { (void)list; return false; }
  virtual int32_t CompareTo(const ZListItemBase& other) const { (void)other; return 0; }
  virtual int32_t CompareText(const ZString& text) const { (void)text; return 0; }

 private:
  int8_t check_ = 0;
  uint8_t enabled_ = 1;
  uint8_t selected_ = 0;
  uint8_t open_ = 0;
  uint8_t hasCheckBox_ = 1;
};

// The row of list definitions: a content measured and keyed by its text.
class ZListTextItem : public ZListItemBase {
 public:
  ZListTextItem();
  ~ZListTextItem() override;

  int32_t MeasureHeight(ZListBox& list, int32_t width, bool isCurrent) override;
  ZContentRef GetContent() const override { return content_; }
  bool HasKey() const override { return true; }
  ZString GetKeyText() const override;
  int32_t CompareTo(const ZListItemBase& other) const override;
  int32_t CompareText(const ZString& text) const override;
  // The content attributes, then "check", "hascheckbox", "enabled" and "selected"
  // where present.
  void ReadAttributes(ZDataItem& node);

  ZContentRef* GetContentRef() { return &content_; }
  // Objects the item keeps and deletes with itself.
  std::shared_ptr<void> userObject1, userObject2;
  ZString spareText;

 private:
  ZContentRef content_;
};

// The row of menus: a standard icon beside a text, and a user value. A row may own
// the submenu that opens from it.
class ZListItem : public ZEventReceiver, public ZListItemBase {
 public:
  // icon -1: none; bold writes the text in bold.
  ZListItem(const ZString& text, int32_t icon, int64_t userValue, bool bold = false);
  ZListItem(const ZContentRef& content, int64_t userValue);
  // A row whose content is the hint page of a title, a description and an icon.
  static ZListItem* FromHint(const ZString& title, const ZString& description, int32_t icon, int64_t userValue);
  ~ZListItem() override;

  int32_t MeasureHeight(ZListBox& list, int32_t width, bool isCurrent) override;
  ZContentRef GetContent() const override { return content_; }

  int64_t UserValue() const { return userValue_; }
  void SetUserValue(int64_t value) { userValue_ = value; }
  ZContentRef* GetContentRef() { return &content_; }
  // Takes the submenu (a control, deleted with the row), replacing and deleting one
  // it had; null removes it.
  void SetSubmenu(ZControl* submenu);
  ZControl* Submenu() const { return submenu_; }
  bool HasSubmenu() const { return submenu_ != nullptr; }
  // Fired with {0, item, user value} when the row is chosen.
  ZEvent<ZEventArgs24> selectionEvent;
  // An object the row keeps and deletes with itself.
  std::shared_ptr<void> keptObject;

 private:
  int64_t userValue_ = 0;
  ZControl* submenu_ = nullptr;
  ZContentRef content_;
};
