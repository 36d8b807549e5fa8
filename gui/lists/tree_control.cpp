/*
 * Builds the item tree behind a tree control, fills it from a definition node and paints captions
 * cut to their row. AddItem links each new item to its parent and previous sibling, and an item's
 * destructor deletes its whole subtree. ReadAttributes starts from a fresh root, lets ReadItems
 * fill it depth first, and rebuilds the rows before it sets the selection.
 */
#include "gui/lists/tree_control.h"

#include "gui/content/content.h"
#include "gui/controls/content_control.h"

void PaintTreeCaption(const ZContentRef& content, ZDrawer& drawer, const ZRect& rect) {
  if (content.IsEmpty()) return;
  // A caption wider than its row shows where it is cut: its text gives up what the row
  // lacks, ellipsis included.
  const ZContent& c = *content.Get();
  // Measured on the whole content, not just its text. If the content is 130 wide, its text 120 and
  // the row 100, 30 is over and the text is cut to 90.
  const int32_t over = GetContentSize(content, drawer).x - rect.Width();
  ZFont* font = drawer.GetStyleFont(c.fontIndex);
  if (over <= 0 || !c.Has(ZContent::kTextSet) || c.Has(ZContent::kRichText) || c.Has(ZContent::kCustomPainted) ||
      font == nullptr || font->face == nullptr || font->upperCase)
    return PaintContent(content, drawer, rect);
  const ZString text = content.GetText();
  // The cut text goes into a separate writable reference, so the caption passed in keeps its full
  // text for a wider row later.
  ZContentRef cut = content;
  cut.MakeWritable().SetText(ZFont::CutToWidth(*font, text, ZFont::GetTextWidth(*font, text) - over));
  PaintContent(cut, drawer, rect);
}

ZTreeItem::ZTreeItem() {
  ZContentRef::FromText(caption, ZString(), 1);
}

ZTreeItem::~ZTreeItem() {
  if (ownsAttached) delete attached;
  attached = nullptr;
  caption.Release();
  ClearChildren();
}

ZString ZTreeItem::Text() const { return caption.IsEmpty() ? ZString() : caption.GetText(); }

void ZTreeItem::ClearChildren() {
  // Each delete clears that child's own children in turn. A child does not unlink itself from its
  // parent or siblings, so the list is emptied afterwards.
  for (ZTreeItem* child : children) delete child;
  children.clear();
}

ZTreeControl::ZTreeControl(ZControl* parent, const ZString& id) : ZTreeControlT<ZTreeItem>(parent, id) {
  root_ = new ZTreeItem();
}

void ZTreeControl::Clear() { SetRootItem(new ZTreeItem()); }

// Only links the item in; the rows are not rebuilt here.
ZTreeItem* ZTreeControl::AddItem(ZTreeItem* parent, const ZString& text) {
  if (!parent) return nullptr;
  auto* item = new ZTreeItem();
  item->caption.SetText(text);
  item->parent = parent;
  item->depth = parent->depth + 1;
  if (!parent->children.empty()) {
    item->previous = parent->children.back();
    parent->children.back()->next = item;
  }
  parent->children.push_back(item);
  return item;
}

// Returns the item marked as selected in this subtree, or null. A later mark replaces an earlier
// one, so the last in document order wins.
ZTreeItem* ZTreeControl::ReadItems(ZTreeItem* item, ZDataItem& node) {
  ZContentControl::ReadContent(item->caption, node);
  if (const ZVariant* v = node.FindAttribute(ZHashedKey("check")))
    item->flags = (item->flags & ~ztree::kCheckMask) | (static_cast<uint32_t>(v->AsInt()) & ztree::kCheckMask);
  struct Flag {
    const char* name;
    uint32_t bit;
  };
  // An absent attribute leaves the item's default bit alone; only a present one sets or clears it.
  for (Flag f : {Flag{"hascheckbox", ztree::kHasCheckBox}, Flag{"enabled", ztree::kEnabled}, Flag{"open", ztree::kOpen}})
    if (const ZVariant* v = node.FindAttribute(ZHashedKey(f.name))) {
      if (v->AsBool())
        item->flags |= f.bit;
      else
        item->flags &= ~f.bit;
    }
  ZTreeItem* marked = node.GetAttributeInt(ZHashedKey("selected"), 0) != 0 ? item : nullptr;
  for (ZDataItem* sub = node.FirstSubItem(); sub; sub = sub->Next()) {
    if (!(sub->Name() == "item")) continue;
    ZTreeItem* child = AddItem(item, ZString());
    if (ZTreeItem* m = ReadItems(child, *sub)) marked = m;
  }
  return marked;
}

void ZTreeControl::ReadAttributes(ZDataItem& node) {
  ZTreeControlT<ZTreeItem>::ReadAttributes(node);
  Clear();
  treeFlags |= ztree::kOwnsItems;
  ZTreeItem* marked = nullptr;
  for (ZDataItem* sub = node.FirstSubItem(); sub; sub = sub->Next())
    if (sub->Name() == "item") {
      // Only the first "item" node is read, as the root itself; its siblings are ignored.
      marked = ReadItems(root_, *sub);
      break;
    }
  RebuildRows();
  if (marked && marked != selection_) {
    selection_ = marked;
    EnsureItemVisible(marked);
  }
  if (const ZVariant* v = node.FindAttribute(ZHashedKey("checkboxes"))) SetShowChecks(v->AsBool());
  if (const ZVariant* v = node.FindAttribute(ZHashedKey("showroot"))) {
    if (v->AsBool())
      treeFlags |= ztree::kShowRoot;
    else
      treeFlags &= ~ztree::kShowRoot;
  }
  if (const ZVariant* v = node.FindAttribute(ZHashedKey("open"))) SetOpenWithAncestors(root_, v->AsBool(), false);
}
