// ZFileListBox: the files of one folder that pass a filter list (and, when asked,
// its subfolders first as entries of their own), in natural order, with an icon per
// file type. The current file can be renamed and deleted through two buttons under
// the list and the Delete key; the names and answers come through app/questions.h.
//
//   auto* list = new ZFileListBox(panel, ZString("files"), false, true);
//   list->SetFolder(ZString("/srv/samples"), &audioFilters);
//   list->GetSelectedFilePath();   // "/srv/samples/kick.wav", or empty
//
// Pitfalls:
//  - The filter list belongs to the caller and must outlive its use by the list.
//  - With one filter of one extension in all, rows show names without it and a
//    renamed file gets it back; GetItemDisplayText tells the difference.
//  - A name on disk that is not UTF-8 is shown disabled and never renamed, deleted
//    or returned: its decoding may name another file.
#pragma once

#include <cstdint>
#include <vector>

#include "core/content_ref.h"
#include "core/string.h"
#include "gui/lists/list_box.h"
#include "gui/lists/list_item.h"
#include "gui/lists/list_model.h"

class ZFileFilterList;
class ZLayout;

class ZFileListItem : public ZListItemBase {
 public:
  ZFileListItem(const ZString& name, const ZString& displayText, bool isFolder);

  int32_t MeasureHeight(ZListBox& list, int32_t width, bool isCurrent) override;
  ZContentRef GetContent() const override;
  bool HasKey() const override { return true; }
  ZString GetKeyText() const override { return name; }
  // 0 only for the same name; otherwise the natural order.
  int32_t CompareText(const ZString& text) const override;

  ZString name;  // without any path
  ZString displayText;
  void* icon = nullptr;  // the icon source's, not owned
  bool isFolder = false;
  bool undecodable = false;
};

// The items of a file list, owned, in the order the list sorted them.
class ZFileListModel : public ZListModel {
 public:
  ZFileListModel() = default;
  ~ZFileListModel() override;
  int32_t GetCount() const override { return int32_t(items.size()); }
  ZListItemBase* GetItem(int32_t index) const override { return items[size_t(index)]; }
  int32_t IndexOf(const ZListItemBase* item) const override;
  bool IsItemMovable(int32_t) const override { return false; }
  void DeleteAll();

  std::vector<ZFileListItem*> items;
};

class ZFileListBox : public ZListBox {
 public:
  ZFileListBox(ZControl* parent, const ZString& id, bool showFolders, bool showIcons);
  ~ZFileListBox() override;

  // Lists the folder anew through the filters (null: every file) and sorts.
  void SetFolder(const ZString& folder, const ZFileFilterList* filters);
  const ZString& Folder() const { return folder_; }
  const ZFileFilterList* Filters() const { return filters_; }
  // Deletes every item (the folder is kept).
  void ClearItems();
  std::vector<ZFileListItem*>& Items() { return model_->items; }
  ZFileListItem* ItemAt(int32_t index) const;
  // The current item, null when none.
  ZFileListItem* CurrentItem() const { return ItemAt(Selected()); }
  // The index of the first item named exactly so; -1 when none.
  int32_t FindItemByName(const ZString& name) const;
  // One filter of one extension in all.
  bool IsSingleExtension() const;
  ZString GetItemDisplayText(const ZFileListItem& item) const;
  // The current file entry's full path; empty for none, a folder or an undecodable name.
  ZString GetSelectedFilePath() const;
  bool ShowsFolders() const { return showFolders_; }
  bool ShowsIcons() const { return showIcons_; }

  // "rename" and "delete" in the layout (null: a new bottom side layout).
  void CreateFileButtons(ZLayout* layout, bool flat);
  void RenameSelected();
  void DeleteSelected();
  // Files before folders, each by display text in natural order; stable.
  void SortItems();

  bool OnDeleteKey() override;

 protected:
  // Clicks and double clicks on rows are posted as the control's click events, so
  // that receivers see the row they made current.
  bool OnItemClicked(int32_t index) override;
  bool OnItemDoubleClicked(int32_t index) override;

 private:
  void OnButton(ZEventArgs32* args);

  ZFileListModel* model_;
  ZString folder_;
  const ZFileFilterList* filters_ = nullptr;
  bool showFolders_;
  bool showIcons_;
};

// The name with "." and the extension appended unless it already ends with them
// (exactly); an empty extension adds nothing.
ZString AddMissingExtension(const ZString& name, const ZString& extension);

// Orders the items as ZFileListBox::SortItems does, with keys made once per item.
void SortFileListItems(std::vector<ZFileListItem*>& items);

// Gives the factory the "filelistbox" key.
void RegisterFileListControls();
