/*
 * Implements the two kinds of list row on top of the packed state of their common base. A text row
 * takes its content and flags from a definition node and is compared through its key text, while a
 * menu row builds its content from markup and owns an optional submenu. Both measure themselves
 * with the drawer the list lends them.
 */
#include "gui/lists/list_item.h"

#include "data/data_item.h"
#include "data/xml_entities.h"
#include "gui/content/content.h"
#include "gui/content/name_tables.h"
#include "gui/controls/content_control.h"
#include "gui/controls/hint_markup.h"
#include "gui/lists/list_box.h"

// Packs the fields into one byte. A new row has check 0, enabled and has-check-box set, so it
// gives 4 + 32 = 36. The mask keeps a larger check value out of the flag bits.
uint8_t ZListItemBase::GetState() const {
  uint8_t s = uint8_t(check_) & kCheckMask;
  if (enabled_) s |= kEnabled;
  if (selected_) s |= kSelected;
  if (open_) s |= kOpen;
  if (hasCheckBox_) s |= kHasCheckBox;
  return s;
}

// --- ZListTextItem ------------------------------------------------------------------

ZListTextItem::ZListTextItem() {
  // A row's text starts at its left edge, centred vertically.
  ZContent& c = content_.MakeWritable();
  c.definitionAlignment = 1;
}

ZListTextItem::~ZListTextItem() = default;

int32_t ZListTextItem::MeasureHeight(ZListBox& list, int32_t width, bool isCurrent) {
  (void)isCurrent;
  ZDrawer& d = list.MeasuringDrawer();
  return width < 1 ? GetContentMinimalHeight(content_, d) : GetContentHeightForWidth(content_, d, width, nullptr);
}

// An empty content gives an empty key, so both comparisons below also work on a row that has no
// text yet.
ZString ZListTextItem::GetKeyText() const { return content_.IsEmpty() ? ZString() : content_.GetText(); }

int32_t ZListTextItem::CompareTo(const ZListItemBase& other) const {
  return GetKeyText().CompareRangeNoCase(0, other.GetKeyText(), 0);
}

int32_t ZListTextItem::CompareText(const ZString& text) const { return GetKeyText().CompareRangeNoCase(0, text, 0); }

void ZListTextItem::ReadAttributes(ZDataItem& node) {
  // The content is read first and the flags after it. A flag whose attribute is absent keeps the
  // value the row already had.
  ZContentControl::ReadContent(content_, node);
  if (const ZVariant* v = node.FindAttribute(ZHashedKey("check"))) SetCheck(v->AsInt());
  if (const ZVariant* v = node.FindAttribute(ZHashedKey("hascheckbox"))) SetHasCheckBox(v->AsBool());
  if (const ZVariant* v = node.FindAttribute(ZHashedKey("enabled"))) SetEnabled(v->AsBool());
  if (const ZVariant* v = node.FindAttribute(ZHashedKey("selected"))) SetSelected(v->AsBool());
}

// --- ZListItem ----------------------------------------------------------------------

ZListItem::ZListItem(const ZString& text, int32_t icon, int64_t userValue, bool bold) : userValue_(userValue) {
  ZContent& c = content_.MakeWritable();
  SetRichText(c, FormatIconRowMarkup(text, icon, bold));
  // The markup's table brings its own padding.
  c.flags |= ZContent::kOwnBorderX | ZContent::kOwnBorderY;
  c.borderX = 0;
  c.borderY = 0;
}

ZListItem::ZListItem(const ZContentRef& content, int64_t userValue) : userValue_(userValue), content_(content) {}

ZListItem* ZListItem::FromHint(const ZString& title, const ZString& description, int32_t icon, int64_t userValue) {
  ZContentRef content;
  SetRichText(content.MakeWritable(), FormatHintMarkup(title, description, icon, false));
  return new ZListItem(content, userValue);
}

ZListItem::~ZListItem() { SetSubmenu(nullptr); }

// The width is ignored: a menu row is measured unwrapped, whatever room the list has.
int32_t ZListItem::MeasureHeight(ZListBox& list, int32_t width, bool isCurrent) {
  (void)width, (void)isCurrent;
  return GetContentMinimalHeight(content_, list.MeasuringDrawer());
}

void ZListItem::SetSubmenu(ZControl* submenu) {
  // Without this test, setting the submenu the row already has would destroy the very control it
  // goes on pointing to.
  if (submenu_ == submenu) return;
  ZControl* old = submenu_;
  // The new pointer is in place before the old control is destroyed, so code that runs on its
  // destroy event and asks the row for its submenu does not get the dying one.
  submenu_ = submenu;
  if (old) ZControl::Destroy(old);
}
