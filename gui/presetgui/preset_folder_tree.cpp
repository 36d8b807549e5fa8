/*
 * Mirrors the folders of a presets data tree as sorted tree items, shows them in a tree control
 * and accepts presets dragged onto a folder. An item owns its children but only points at its data
 * node, so the data has to outlive the items. Which folders are open or checked can be saved to a
 * data item and loaded back; folders are matched by name there, so the state also fits items that
 * were built anew. Walks down the tree keep their own stack instead of recursing, so deep nesting
 * does not use up the call stack.
 */
#include "gui/presetgui/preset_folder_tree.h"

#include <utility>

#include "core/array.h"
#include "presets/preset_manager.h"
#include "presets/presets_file.h"
#include "gui/presetgui/presets_window.h"
#include "text/search_filter.h"

using namespace presets_keys;

namespace {

// The names of the folders that Build leaves out unless the secret features are on, compared
// without regard to case.
bool IsRandomizerName(const ZString& name) {
  return name.EqualsNoCase(kRandomizer) || name.EqualsNoCase(kRandomizerMulti);
}

}  // namespace

// ---- ZPresetFolderItem ------------------------------------------------------------

ZPresetFolderItem::ZPresetFolderItem(ZDataItem* data, int32_t d) : depth(d), dataItem(data) {}

ZPresetFolderItem::~ZPresetFolderItem() {
  // Flattened so that a deep tree is freed without deep recursion: every child
  // handed to the stack gives up its own children first.
  std::vector<ZPresetFolderItem*> pending;
  // The swap leaves this item's list empty. Each item in the loop is emptied the same way before
  // its delete, so the nested destructor call finds nothing to do and returns at once.
  pending.swap(children);
  while (!pending.empty()) {
    ZPresetFolderItem* item = pending.back();
    pending.pop_back();
    for (ZPresetFolderItem* c : item->children) pending.push_back(c);
    item->children.clear();
    delete item;
  }
}

// Adds an item for every folder below this one, level by level, and ignores presets and other
// entries. It appends to the children lists without clearing them, so they must be empty
// beforehand. The secret flag is read once, so one build treats all folders alike.
void ZPresetFolderItem::Build() {
  const bool secret = g_secretFeatures.load();
  std::vector<ZPresetFolderItem*> stack{this};
  while (!stack.empty()) {
    ZPresetFolderItem* item = stack.back();
    stack.pop_back();
    if (!item->dataItem) continue;
    for (ZDataItem* sub = item->dataItem->FirstSubItem(); sub; sub = sub->Next()) {
      if (!IsDirectoryItem(*sub)) continue;
      ZString name = sub->GetRequiredAttribute(kDirectoryName).AsString();
      // No item is made for a hidden folder, and so nothing beneath it is visited either.
      if (!secret && IsRandomizerName(name)) continue;
      auto* child = new ZPresetFolderItem(sub, item->depth + 1);
      child->parent = item;
      child->name = std::move(name);
      item->children.push_back(child);
    }
    // Sorting also sets the previous and next links, so it has to follow the last push_back for
    // this item.
    SortChildren(item->children);
    for (ZPresetFolderItem* c : item->children) stack.push_back(c);
  }
}

// Orders siblings by name without regard to case, then links them. The links are rewritten even
// for a single child, so ends left from an earlier order become null: for A, B, C, A has no
// previous and C has no next.
void ZPresetFolderItem::SortChildren(std::vector<ZPresetFolderItem*>& children) {
  if (children.size() > 1) {
    ZPresetFolderItem** items = children.data();
    // A stack limit of one element: the scratch always comes from the heap.
    kv::core_internal::MergeSort<ZPresetFolderItem*, 1>(
        items, static_cast<int32_t>(children.size()),
        [](ZPresetFolderItem* a, ZPresetFolderItem* b) { return a->name.CompareRangeNoCase(0, b->name, 0) > 0; });
  }
  for (size_t i = 0; i < children.size(); ++i) {
    children[i]->previous = i > 0 ? children[i - 1] : nullptr;
    children[i]->next = i + 1 < children.size() ? children[i + 1] : nullptr;
  }
}

// Compares the address of the data node, not its content, and may return the item it was called
// on. Returns null when no item stands for that node.
ZPresetFolderItem* ZPresetFolderItem::FindByDataItem(const ZDataItem* data) {
  std::vector<ZPresetFolderItem*> stack{this};
  while (!stack.empty()) {
    ZPresetFolderItem* item = stack.back();
    stack.pop_back();
    if (item->dataItem == data) return item;
    // Pushed last to first so that they are popped first to last: the search follows the order in
    // which the tree shows the folders.
    for (size_t i = item->children.size(); i-- > 0;) stack.push_back(item->children[i]);
  }
  return nullptr;
}

// With onlyForget the items stay alive and the list merely lets go of them, so somebody else must
// own them by then.
void ZPresetFolderItem::DeleteChildren(std::vector<ZPresetFolderItem*>& children, bool onlyForget, bool freeStorage) {
  if (!onlyForget)
    for (ZPresetFolderItem* c : children) delete c;
  children.clear();
  if (freeStorage) children.shrink_to_fit();
}

// An index out of range changes nothing. With onlyDetach the item is not deleted and passes to the
// caller, who has to keep the pointer before calling. The sibling links are not touched here;
// SortChildren sets them.
void ZPresetFolderItem::RemoveChildAt(std::vector<ZPresetFolderItem*>& children, int32_t index, bool onlyDetach,
                                      bool shrink) {
  if (index < 0 || index >= static_cast<int32_t>(children.size())) return;
  if (!onlyDetach) delete children[size_t(index)];
  children.erase(children.begin() + index);
  // Gives storage back once no more than a quarter is in use: with a capacity of 16 that happens
  // at 4 children (4 * 4 <= 16) but not at 5.
  if (shrink && children.size() * 4 <= children.capacity()) children.shrink_to_fit();
}

// Counts the presets at any depth below the folder, not the folder itself. Without a filter every
// preset counts as matching.
ZPresetCounts CountPresets(const ZDataItem& folder, const ZSearchFilter* filter) {
  ZPresetCounts counts;
  std::vector<const ZDataItem*> stack{&folder};
  while (!stack.empty()) {
    const ZDataItem* item = stack.back();
    stack.pop_back();
    for (const ZDataItem* sub = item->FirstSubItem(); sub; sub = sub->Next()) {
      if (IsPresetItem(*sub)) {
        ++counts.total;
        if (filter) {
          ZString text = sub->GetAttributeText(kName, ZString());
          // The space keeps the end of the name and the start of the info text from running
          // together into a word that neither contains.
          text.Append(ZString(" "));
          text.Append(sub->GetAttributeText(kInfo, ZString()));
          if (filter->Matches(text)) ++counts.matching;
        }
      }
      if (sub->FirstSubItem()) stack.push_back(sub);
    }
  }
  if (!filter) counts.matching = counts.total;
  return counts;
}

// ---- ZFolderTreeControl -------------------------------------------------------------

ZFolderTreeControl::ZFolderTreeControl(ZControl* parent, const ZString& id)
    : ZTreeControlT<ZPresetFolderItem>(parent, id) {}

void ZFolderTreeControl::SetAutoOpen(bool on) {
  if (on)
    treeFlags |= ztree::kSingleBranch;
  else
    treeFlags &= ~ztree::kSingleBranch;
}

// A null item stands for the root, and the item's own flag is left alone. Opening reaches every
// descendant, but closing clears only the direct children: deeper folders keep their flag and show
// as before when their parent is opened again.
void ZFolderTreeControl::SetOpenRecursive(ZPresetFolderItem* item, bool open) {
  if (!item) item = root_;
  if (!item) return;
  if (!open) {
    for (ZPresetFolderItem* c : item->children) c->flags &= ~ztree::kOpen;
    return;
  }
  std::vector<ZPresetFolderItem*> stack(item->children.begin(), item->children.end());
  while (!stack.empty()) {
    ZPresetFolderItem* c = stack.back();
    stack.pop_back();
    c->flags |= ztree::kOpen;
    stack.insert(stack.end(), c->children.begin(), c->children.end());
  }
}

// Writes the state of top into topNode and that of its descendants into nested "item" nodes.
// Returns whether anything was written.
bool ZFolderTreeControl::SaveItemState(ZPresetFolderItem* top, ZDataItem& topNode) {
  // Each frame is an item whose node is filled; its children are visited in order,
  // and a child's node is kept (with its "id") only when it wrote anything.
  struct Frame {
    ZPresetFolderItem* item;
    ZDataItem* node;
    size_t nextChild;
    bool wrote;
  };
  // Writes one item's own state and tells whether its children need a visit. Below a closed item
  // they matter only when checks are shown, since a checked folder may lie inside a closed one.
  auto open = [&](ZPresetFolderItem* item, ZDataItem* node, bool& visitChildren) {
    bool wrote = false;
    visitChildren = true;
    if (ShowsChecks() && CheckState(item) != 0) {
      node->SetAttribute(ZHashedKey("check"), ZVariant(true));
      wrote = true;
    }
    if (IsOpen(item)) {
      node->SetAttribute(ZHashedKey("open"), ZVariant(true));
      wrote = true;
    } else if (!ShowsChecks()) {
      visitChildren = false;
    }
    return wrote;
  };
  bool visit = true;
  std::vector<Frame> stack;
  stack.push_back({top, &topNode, 0, open(top, &topNode, visit)});
  if (!visit) return stack.back().wrote;
  bool result = false;
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.nextChild < f.item->children.size()) {
      ZPresetFolderItem* child = f.item->children[f.nextChild++];
      // A child without a name could not be found again by its id, so it is left out with
      // everything below it.
      if (child->name.IsEmpty()) continue;
      ZDataItem* sub = f.node->AddSubItem(ZString("item"));
      bool wrote = open(child, sub, visit);
      // Starting at the end of the list makes the loop pass over the children of an item that
      // needs no visit. The push may move the stack's storage, so f must not be used after it.
      stack.push_back({child, sub, visit ? 0 : child->children.size(), wrote});
      continue;
    }
    Frame done = f;
    stack.pop_back();
    if (stack.empty()) {
      result = done.wrote;
      break;
    }
    // A node that holds something marks its parent as written too, which keeps the path to it. If
    // A is closed and only its child B is checked, A's node stays with just its id.
    if (done.wrote) {
      done.node->SetAttribute(ZHashedKey("id"), ZVariant(done.item->name));
      stack.back().wrote = true;
    } else {
      stack.back().node->DeleteSubItem(done.node);
    }
  }
  return result;
}

// Looks up each saved node by its id among the item's children and skips those whose folder no
// longer exists. Items that the saved state does not mention keep the flags they had;
// ResetItemStates is there to clear them.
void ZFolderTreeControl::LoadItemState(ZPresetFolderItem* top, ZDataItem& topNode) {
  std::vector<std::pair<ZPresetFolderItem*, ZDataItem*>> stack{{top, &topNode}};
  while (!stack.empty()) {
    auto [item, node] = stack.back();
    stack.pop_back();
    if (ShowsChecks()) {
      // Limited to two bits so that a stray number in the saved state cannot spill into the item's
      // other flags.
      int32_t check = node->GetAttributeInt(ZHashedKey("check"), 0) & 3;
      item->flags = (item->flags & ~ztree::kCheckMask) | static_cast<uint32_t>(check);
    }
    if (node->GetAttributeInt(ZHashedKey("open"), 0) != 0)
      item->flags |= ztree::kOpen;
    else
      item->flags &= ~ztree::kOpen;
    for (ZDataItem* sub = node->FirstSubItem(); sub; sub = sub->Next()) {
      if (!(sub->Name() == "item")) continue;
      int32_t index = FindChildByText(item, sub->GetAttributeText(ZHashedKey("id"), ZString()));
      if (index >= 0) stack.push_back({item->children[size_t(index)], sub});
    }
  }
}

// Closes and unchecks top and everything below it; other flag bits stay.
void ZFolderTreeControl::ResetItemStates(ZPresetFolderItem* top) {
  const uint32_t clear = ztree::kOpen | ztree::kCheckMask;
  std::vector<ZPresetFolderItem*> stack{top};
  while (!stack.empty()) {
    ZPresetFolderItem* item = stack.back();
    stack.pop_back();
    item->flags &= ~clear;
    stack.insert(stack.end(), item->children.begin(), item->children.end());
  }
}

// ---- ZPresetFolderTree ----------------------------------------------------------------

ZPresetFolderTree::ZPresetFolderTree(ZControl* parent, const ZString& id, ZPresetsWindow* window)
    : ZFolderTreeControl(parent, id), window_(window) {}

// Turns a point into a row index, or -1 if there is no row. With rows 20 high, a client top of 5
// and a scroll position of 40, y = 30 gives (30 + 40 - 5) / 20 = row 3.
int32_t ZPresetFolderTree::RowAt(ZPoint point) {
  if (rows_.empty() || rowHeight_ <= 0) return -1;
  int32_t index = (point.y + scrollBar_->Position() - ClientArea().top) / rowHeight_;
  return index >= 0 && index < static_cast<int32_t>(rows_.size()) ? index : -1;
}

// Returns 1 while a preset is held over a row and 0 for other drags or empty space. The row under
// the pointer becomes the selection, which shows the user where the preset would land.
int32_t ZPresetFolderTree::DragOver(ZControl* source, const ZString& text, ZPoint point) {
  (void)source;
  if (!(text == "preset")) return 0;
  int32_t index = RowAt(point);
  if (index < 0) return 0;
  ZPresetFolderItem* item = rows_[size_t(index)];
  // Further moves within the same row stop here, so they cause no scrolling or repainting.
  if (item == selection_) return 1;
  selection_ = item;
  EnsureItemVisible(item);
  Invalidate();
  return 1;
}

int32_t ZPresetFolderTree::Drop(ZControl* source, const ZString& text, ZPoint point) {
  (void)source;
  (void)text;
  // The target is worked out from the drop point itself and not taken from the selection that
  // DragOver left.
  int32_t index = RowAt(point);
  if (index < 0) return 0;
  if (window_) window_->MoveDraggedPreset(rows_[size_t(index)]);
  return 1;
}
