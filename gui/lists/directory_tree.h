// The directory tree: the tree control over folders on disk. A folder's subfolders
// are listed when first needed and dropped when it closes, so reopening shows the
// disk as it is now. The empty root stands for the computer: the mount points,
// shown in full, then the home, desktop, documents and downloads folders.
//
//   auto* tree = new ZDirectoryTree(window, "tree", ZString("/srv/data"), false, true);
//   tree->SelectPath(ZString("/srv/data/a/b"), false);
//   tree->GetPath(tree->Selection());       // "/srv/data/a/b"
//
// Pitfalls:
//  - Items come and go with opening and closing: hold no item across a close.
//  - An entry whose name is not UTF-8 is shown (as the listing decoded it) but is
//    never listed into, renamed, deleted or chosen: the decoded name may name
//    another folder.
//  - Opening a folder with all its descendants never descends a link and stops at a
//    folder met before, at kMaxOpenDepth levels and at kMaxOpenCount folders.
#pragma once

#include <cstdint>
#include <vector>

#include "core/array.h"
#include "core/content_ref.h"
#include "core/event.h"
#include "core/string.h"
#include "gui/lists/tree_control.h"

class ZButton;
class ZLayout;
class ZPopupMenu;

struct ZDirectoryItem {
  ZDirectoryItem() = default;
  ~ZDirectoryItem() { DeleteChildren(children); }
  ZDirectoryItem(const ZDirectoryItem&) = delete;
  ZDirectoryItem& operator=(const ZDirectoryItem&) = delete;

  // Listing flags.
  static constexpr uint8_t kListed = 0x01, kProbed = 0x02, kLeaf = 0x04;
  // Options, copied by every child from its parent.
  static constexpr uint8_t kListFiles = 0x01, kDecorated = 0x02;

  ZString name;         // as listed; a full path for the empty root's entries; the root path for the root
  ZString displayText;  // the caption
  bool isFolder = true;
  bool fullPath = false;
  uint8_t priority = 0;  // 1 sorts after the plain siblings
  uint32_t flags = ztree::kEnabled | ztree::kHasCheckBox;
  ZDirectoryItem* parent = nullptr;
  ZDirectoryItem* next = nullptr;
  ZDirectoryItem* previous = nullptr;
  int32_t depth = 0;
  std::vector<ZDirectoryItem*> children;  // owned
  uint8_t listing = 0;
  uint8_t options = 0;
  int32_t fontIndex = -1;
  ZString rootPath;  // the root item only
  void* icon = nullptr;  // the icon cache's, not owned
  bool link = false;         // a link to a folder
  bool undecodable = false;  // the name on disk is not UTF-8

  static void DeleteChildren(std::vector<ZDirectoryItem*>& children);
  // Removes one child (destroyed unless detachOnly) and relinks its siblings.
  static void RemoveChildAt(std::vector<ZDirectoryItem*>& children, int32_t index, bool detachOnly);
};

// Ascending by priority, then files before folders, then the natural order of the
// names; stable. The merge scratch is one pointer per item on the heap.
void SortDirectoryItems(std::vector<ZDirectoryItem*>& items);

class ZDirectoryTree : public ZTreeControlT<ZDirectoryItem> {
 public:
  static constexpr int32_t kMaxOpenDepth = 32;
  static constexpr int32_t kMaxOpenCount = 10000;

  ZDirectoryTree(ZControl* parent, const ZString& id, const ZString& rootPath, bool listFiles, bool decorated);
  ~ZDirectoryTree() override;

  ZString GetItemPath(const ZDirectoryItem* item) const;
  ZString GetItemRelativePath(const ZDirectoryItem* item) const;
  // The root's path for a null item.
  ZString GetPath(const ZDirectoryItem* item) const { return GetItemPath(item ? item : root_); }
  ZString GetRootPath() const { return root_ ? root_->rootPath : ZString(); }
  void SetRoot(const ZString& path, bool notify, bool pathAsCaption);
  ZDirectoryItem* FindItemByPath(const ZString& relativePath, bool partial);
  void SelectRelativePath(const ZString& relativePath, bool notify);
  void SelectPath(const ZString& path, bool notify);
  // Removes an item; a removed selection moves to the row above it (the previous
  // sibling's last open descendant, else the parent).
  void RemoveItem(ZDirectoryItem* item, bool notify);
  void ListChildren(ZDirectoryItem* item);
  bool IsLeaf(ZDirectoryItem* item);
  // Whether the user may rename or delete the item.
  bool CanModifyItem(const ZDirectoryItem* item) const;
  // The selected folder when the user may choose it (a decodable name), else empty.
  ZString GetChosenPath() const;
  // The control map shows the chosen folder.
  ZString MapText() const override { return GetChosenPath(); }

  // The folder buttons: the name and the answers come through the questions of
  // app/questions.h.
  void CreateButtonBar(ZLayout* layout, bool plain);
  void OnCreateDirectory();
  void OnRenameDirectory();
  void OnDeleteDirectory();
  void OnQuickAccess(int32_t index);
  // The drives and favourites menus: one popup at a time, replaced by the next.
  void OnDrives();
  void OnFavourites();
  ZPopupMenu* Popup() const { return popup_; }
  void OnDriveChosen(int32_t index);
  // The favourites menu's entries: the favourites (also kept as the popup paths),
  // then the two commands.
  void GetFavouriteMenuPaths(ZStringArray& paths);
  void OnFavouriteChosen(int32_t value);

  // Tree control.
  bool HasChildItems(ZDirectoryItem* item) override { return !IsLeaf(item); }
  std::vector<ZDirectoryItem*>& ChildrenOf(ZDirectoryItem* item) override;
  void ItemClosed(ZDirectoryItem* item) override;
  ZString ItemText(ZDirectoryItem* item) override { return item->name; }
  ZContentRef GetItemContent(ZDirectoryItem* item) override;
  bool IsItemUsable(ZDirectoryItem* item) override { return item && !item->undecodable; }
  void ItemRefused(ZDirectoryItem* item) override;
  void SetOpenRecursive(ZDirectoryItem* item, bool open) override;
  bool SaveItemState(ZDirectoryItem* item, ZDataItem& node) override;
  bool SaveState(ZDataItem& item) override;

  ZContentRef rootCaption;
  ZStringArray quickAccessPaths;
  ZStringArray popupPaths;
  // Run at once when creating a folder failed; value: a pointer to the path.
  ZEvent<ZEventArgs24> folderCreationEvent;

 protected:
  void ResetItemStates(ZDirectoryItem* item) override;

 private:
  ZDirectoryItem* MakeRoot(const ZString& path, uint8_t options);
  void SetRootCaption(const ZString& text);
  void Relist(ZDirectoryItem* item);
  ZDirectoryItem* FindEntryChild(ZDirectoryItem* at, const ZString& path, ZString& rest);
  void OnButton(ZEventArgs32* args);
  void OpenPopup(ZPopupMenu* menu, bool favourites);
  void ClosePopup();
  void OnPopupChoice(ZEventArgs24* args);
  void OnPopupDestroyed(ZEventArgs24* args);
  // A name starting with "." is hidden, except the plug-in folders in the home
  // folder (~/.vst, ~/.vst3, ~/.clap) and the folders on the way to the current one.
  bool IsHiddenFolder(const ZString& folder, const ZString& name) const;

  ZPopupMenu* popup_ = nullptr;
  bool popupIsFavourites_ = false;
  ZString currentPath_;  // the path SelectPath was last given, absolute
};

// Gives the factory the "treecontrol" and "directorytree" keys.
void RegisterTreeControls();
