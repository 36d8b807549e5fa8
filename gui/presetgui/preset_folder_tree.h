// The presets window's folder tree: one ZPresetFolderItem per "Directory" item of
// a presets tree (plus one for the tree's root), shown by the framework's tree
// control. Building, counting, sorting and the saved state walk with explicit
// stacks, so a deeply nested presets file cannot exhaust the call stack.
//
//   auto* root = new ZPresetFolderItem(&presets, 0);
//   root->Build();                      // the folders below, sorted by name
//   tree->SetRootItem(root);            // the tree owns it from here
//
// Pitfalls:
//  - Items point into the presets tree without owning it: rebuild the items (or
//    discard them) before the presets tree is reloaded.
//  - Building throws "Could not find required attribute (Name)." for a folder
//    without a name.
#pragma once

#include <cstdint>
#include <vector>

#include "core/content_ref.h"
#include "core/string.h"
#include "data/data_item.h"
#include "gui/lists/tree_control.h"

class ZPresetsWindow;

struct ZPresetFolderItem {
  // A new item is enabled, open and has a check box.
  ZPresetFolderItem(ZDataItem* dataItem, int32_t depth);
  ~ZPresetFolderItem();
  ZPresetFolderItem(const ZPresetFolderItem&) = delete;
  ZPresetFolderItem& operator=(const ZPresetFolderItem&) = delete;

  uint32_t flags = ztree::kEnabled | ztree::kOpen | ztree::kHasCheckBox;
  ZPresetFolderItem* parent = nullptr;
  ZPresetFolderItem* next = nullptr;
  ZPresetFolderItem* previous = nullptr;
  int32_t depth = 0;
  std::vector<ZPresetFolderItem*> children;  // owned, in display order
  ZString name;                              // empty for the root
  ZDataItem* dataItem = nullptr;             // not owned
  ZContentRef label;
  ZString labelMarkup;  // what label was built from

  // Fills the children from the data item's "Directory" sub-items at every depth;
  // "Randomizer" and "Randomizer Multi" are left out unless g_secretFeatures.
  void Build();
  // Stable, by name with accents and case folded; links the siblings afresh.
  static void SortChildren(std::vector<ZPresetFolderItem*>& children);
  // This item or the first below it (depth first) that shows data.
  ZPresetFolderItem* FindByDataItem(const ZDataItem* data);
  // Deletes the children unless onlyForget; the array ends empty.
  static void DeleteChildren(std::vector<ZPresetFolderItem*>& children, bool onlyForget, bool freeStorage);
  // Out of range does nothing; the child is deleted unless onlyDetach.
  static void RemoveChildAt(std::vector<ZPresetFolderItem*>& children, int32_t index, bool onlyDetach, bool shrink);
};

// Every "preset" item below the folder, and those whose "name info" the filter
// accepts (the total without a filter).
struct ZPresetCounts {
  int32_t total = 0;
  int32_t matching = 0;
};
class ZSearchFilter;
ZPresetCounts CountPresets(const ZDataItem& folder, const ZSearchFilter* filter);

// The tree control over folder items.
class ZFolderTreeControl : public ZTreeControlT<ZPresetFolderItem> {
 public:
  ZFolderTreeControl(ZControl* parent, const ZString& id);

  void SetRoot(ZPresetFolderItem* root) { SetRootItem(root); }
  bool AutoOpen() const { return (treeFlags & ztree::kSingleBranch) != 0; }
  void SetAutoOpen(bool on);
  // The rows' area in control pixels.
  ZRect RowsArea() const { return ClientArea(); }

  ZString ItemText(ZPresetFolderItem* item) override { return item->name; }
  ZContentRef GetItemContent(ZPresetFolderItem* item) override { return item->label; }
  void SetOpenRecursive(ZPresetFolderItem* item, bool open) override;
  bool SaveItemState(ZPresetFolderItem* item, ZDataItem& node) override;
  void LoadItemState(ZPresetFolderItem* item, ZDataItem& node) override;

 protected:
  void ResetItemStates(ZPresetFolderItem* item) override;
};

// The presets window's tree: takes presets dragged from the window's list.
class ZPresetFolderTree : public ZFolderTreeControl {
 public:
  ZPresetFolderTree(ZControl* parent, const ZString& id, ZPresetsWindow* window);
  int32_t DragOver(ZControl* source, const ZString& text, ZPoint point) override;
  int32_t Drop(ZControl* source, const ZString& text, ZPoint point) override;

 private:
  // The row under a point in window coordinates, or -1.
  int32_t RowAt(ZPoint point);
  ZPresetsWindow* window_;
};
