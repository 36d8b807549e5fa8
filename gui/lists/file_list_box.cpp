/*
 * Turns a folder on disk into sorted rows and renames or deletes the file behind the current one.
 * SetFolder drops the old rows, makes a folder pass and a file pass over the directory, then sorts
 * and refreshes. Rename and delete both start from GetSelectedFilePath, whose empty answer stops
 * them before the user is asked anything. They change the disk first and the row only after that
 * has succeeded, so a ZException from the file operation leaves the row as it was and ends in a
 * message.
 */
#include "gui/lists/file_list_box.h"

#include <algorithm>
#include <memory>
#include <string>

#include "app/questions.h"
#include "core/compare.h"
#include "core/exception.h"
#include "core/file_filter.h"
#include "core/label_marks.h"
#include "core/path.h"
#include "data/xml_entities.h"
#include "gui/content/content.h"
#include "gui/controls/button.h"
#include "gui/factory/element_registry.h"
#include "gui/factory/object_layout.h"
#include "gui/lists/directory_operations.h"
#include "gui/lists/directory_order_p.h"
#include "io/file.h"
#include "io/file_list.h"
#include "text/formatter.h"

namespace {

constexpr uint8_t kRowAlignment = 24;
constexpr int32_t kFolderIcon = 42;

// A listing entry that remembers whether the name on disk decoded cleanly.
struct FileEntry : ZFileListEntry {
  bool undecodable = false;
  // The test needs the raw name in the find data; the rows made later carry only the decoded text
  // and this flag.
  void SetFromFindData(const ZFindData& data) override {
    ZFileListEntry::SetFromFindData(data);
    undecodable = !kv::gui_internal::IsUtf8Name(data.name);
  }
};

int32_t CompareNames(const ZString& a, const ZString& b) {
  int32_t r = CompareDirectoryNames(a, b);
  if (r != 0) return r;
  // Names that differ only in case or accents are different files here.
  const std::string ua = a.ToUtf8(), ub = b.ToUtf8();
  // CompareDirectoryNames gives 0 for "007" and "7"; the bytes then decide, and '0' before '7'
  // gives -1. That leaves 0 for identical names, which FindItemByName relies on.
  return ua < ub ? -1 : (ua > ub ? 1 : 0);
}

}  // namespace

// ---- Items ----

ZFileListItem::ZFileListItem(const ZString& name, const ZString& displayText, bool isFolder)
    : name(name), displayText(displayText), isFolder(isFolder) {}

int32_t ZFileListItem::MeasureHeight(ZListBox& list, int32_t width, bool isCurrent) {
  (void)isCurrent;
  ZDrawer& d = list.MeasuringDrawer();
  ZContentRef content = GetContent();
  // No text can be wrapped to a width below 1, so the minimal height is the answer then.
  return width < 1 ? GetContentMinimalHeight(content, d) : GetContentHeightForWidth(content, d, width, nullptr);
}

ZContentRef ZFileListItem::GetContent() const {
  ZContentRef content;
  ZContentRef::FromText(content, displayText, kRowAlignment);
  // The row's own icon wins over the standard folder picture. A file without one shows text alone.
  if (icon)
    content.MakeWritable().SetIconBitmap(icon);
  else if (isFolder)
    content.MakeWritable().SetStdIcon(kFolderIcon);
  return content;
}

// Compares the name on disk, not the shown text, so a search must give the extension even when the
// rows hide it.
int32_t ZFileListItem::CompareText(const ZString& text) const { return CompareNames(name, text); }

ZFileListModel::~ZFileListModel() { DeleteAll(); }

int32_t ZFileListModel::IndexOf(const ZListItemBase* item) const {
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == item) return int32_t(i);
  return -1;
}

// Pointers obtained earlier from ItemAt or CurrentItem dangle after this.
void ZFileListModel::DeleteAll() {
  for (ZFileListItem* item : items) delete item;
  items.clear();
  items.shrink_to_fit();
}

ZString AddMissingExtension(const ZString& name, const ZString& extension) {
  if (extension.IsEmpty()) return name;
  ZString dotted(".");
  dotted.Append(extension);
  const int32_t at = name.Length() - dotted.Length();
  // With "wav", "kick.wav" gives at = 8 - 4 = 4 and is returned unchanged. ".wav" gives at = 0,
  // does not count as having the extension and becomes ".wav.wav".
  if (at > 0 && name.Mid(at, dotted.Length()) == dotted) return name;
  ZString result = name;
  result.Append(dotted);
  return result;
}

void SortFileListItems(std::vector<ZFileListItem*>& items) {
  if (items.size() < 2) return;
  // Each display text is folded once; the merge compares the folded keys.
  struct Key {
    ZFileListItem* item;
    // Offsets rather than pointers, because `folded` may move its buffer while the keys are still
    // being collected.
    uint32_t start, length;
    bool folder;  // kept here so that the merge never reads the items
  };
  std::u16string folded;
  std::vector<Key> keys;
  keys.reserve(items.size());
  for (ZFileListItem* item : items) {
    auto start = uint32_t(folded.size());
    kv::gui_internal::AppendFoldedName(item->displayText, folded);
    keys.push_back({item, start, uint32_t(folded.size()) - start, item->isFolder});
  }
  // Taken after the last append, when the buffer no longer moves.
  const char16_t* text = folded.data();
  std::stable_sort(keys.begin(), keys.end(), [text](const Key& a, const Key& b) {
    // The kind decides before the name: for a file `a` and a folder `b` this returns true, so
    // files come first.
    if (a.folder != b.folder) return !a.folder;
    int32_t r = kv::gui_internal::CompareFoldedNames(text + a.start, int32_t(a.length), text + b.start,
                                                     int32_t(b.length));
    // Names that fold to the same key are settled by their unfolded text. If that ties too, the
    // stable sort keeps the order they came in.
    if (r == 0) r = CompareNatural(a.item->displayText, b.item->displayText);
    return r < 0;
  });
  for (size_t i = 0; i < keys.size(); ++i) items[i] = keys[i].item;
}

// ---- The list ----

ZFileListBox::ZFileListBox(ZControl* parent, const ZString& id, bool showFolders, bool showIcons)
    : ZListBox(parent, id), model_(new ZFileListModel()), showFolders_(showFolders), showIcons_(showIcons) {
  SetModel(model_, true);
  listFlags |= kComputeColumnCount;
  // File names show as the file system has them.
  flags.upperCase = false;
  // Icons need a row a little higher than plain text.
  if (showIcons && itemHeight <= 17) itemHeight = 18;
}

ZFileListBox::~ZFileListBox() = default;

ZFileListItem* ZFileListBox::ItemAt(int32_t index) const {
  // Accepts any index, unlike the model's GetItem, which does not check. CurrentItem passes
  // Selected() straight in and gets null for a value such as -1.
  if (index < 0 || index >= int32_t(model_->items.size())) return nullptr;
  return model_->items[size_t(index)];
}

int32_t ZFileListBox::FindItemByName(const ZString& name) const {
  for (size_t i = 0; i < model_->items.size(); ++i)
    if (model_->items[i]->CompareText(name) == 0) return int32_t(i);
  return -1;
}

bool ZFileListBox::IsSingleExtension() const {
  if (!filters_) return false;
  int32_t count = 0;
  // Summed over all filters: two filters of one extension each give 2, so the rows keep their
  // extensions. A filter with no extensions adds 0 and does not change the answer.
  for (int32_t i = 0; i < filters_->filters.Count(); ++i) count += filters_->filters[i]->extensions.Count();
  return count == 1;
}

ZString ZFileListBox::GetItemDisplayText(const ZFileListItem& item) const {
  // With a single extension "kick.wav" shows as "kick", while a folder named "v1.2" keeps its full
  // name.
  if (!item.isFolder && IsSingleExtension()) return ExtractFileBaseName(item.name);
  return item.name;
}

ZString ZFileListBox::GetSelectedFilePath() const {
  ZFileListItem* item = CurrentItem();
  if (!item || item->isFolder || item->undecodable || item->name.IsEmpty()) return ZString();
  return JoinPath(folder_, item->name);
}

void ZFileListBox::ClearItems() {
  model_->DeleteAll();
  Refresh();
}

void ZFileListBox::SetFolder(const ZString& folder, const ZFileFilterList* filters) {
  // Both fields are set before any row is made, because `add` builds icon paths from folder_ and
  // display texts from filters_.
  folder_ = folder;
  filters_ = filters;
  model_->DeleteAll();
  auto add = [&](const FileEntry& e, bool isFolder) {
    auto* item = new ZFileListItem(e.name, e.name, isFolder);
    item->undecodable = e.undecodable;
    if (!isFolder) item->displayText = GetItemDisplayText(*item);
    // An icon lookup needs a path that leads back to this entry, which an undecodable name cannot
    // give.
    if (e.undecodable)
      item->SetEnabled(false);
    else if (isFolder || showIcons_)
      item->icon = ZFile::GetFileTypeIcon(JoinPath(folder_, e.name));
    model_->items.push_back(item);
  };
  // Both passes share one try block: a failure in the folder pass skips the file pass, and the
  // rows gathered so far are still sorted and shown.
  try {
    if (showFolders_) {
      ZFileList list;
      // No filter is passed here, since the filters are meant for file names.
      ZFile::GetFileList(list, folder_, true, false, nullptr);
      FileEntry e;
      while (ZFile::NextFileListEntry(list, e)) {
        if (e.folder) add(e, true);
        // A fresh entry for each round, so that no field of the previous one carries over.
        e = FileEntry();
      }
    }
    ZFileList list;
    // An empty filter list filters nothing out, as none does.
    const ZFileNameFilter* filter = filters_ && !filters_->filters.IsEmpty() ? filters_ : nullptr;
    ZFile::GetFileList(list, folder_, false, true, filter);
    FileEntry e;
    while (ZFile::NextFileListEntry(list, e)) {
      if (!e.folder) add(e, false);
      e = FileEntry();
    }
  } catch (const ZException&) {
    // A folder that cannot be read shows what was read.
  }
  SortItems();
  Refresh();
}

// The selection is an index and does not follow the rows. RenameSelected therefore selects its row
// again afterwards.
void ZFileListBox::SortItems() { SortFileListItems(model_->items); }

// ---- Buttons, rename and delete ----

void ZFileListBox::CreateFileButtons(ZLayout* layout, bool flat) {
  if (!layout) layout = new ZSideLayout(this, ZSideLayout::kBottom);
  for (const char* id : {"rename", "delete"}) {
    ZContentRef content;
    ZContentRef::FromLiteral(content, id[0] == 'r' ? "Rename" : "Delete", kRowAlignment);
    auto* b = new ZButton(this, ZString(id), content);
    b->SetShowBackground(!flat);
    b->buttonClickEvent.Connect(this, &ZFileListBox::OnButton);
    layout->AddControlAndResetPlacement(b);
  }
}

// Both buttons share this handler and are told apart by the ids that CreateFileButtons gave them.
void ZFileListBox::OnButton(ZEventArgs32* args) {
  auto* button = static_cast<ZControl*>(args->sender);
  if (button->Id() == "rename")
    RenameSelected();
  else if (button->Id() == "delete")
    DeleteSelected();
}

bool ZFileListBox::OnDeleteKey() {
  // The key counts as handled even when nothing was deleted, for instance on a folder row or after
  // the user declined.
  DeleteSelected();
  return true;
}

void ZFileListBox::DeleteSelected() {
  const ZString path = GetSelectedFilePath();
  if (path.IsEmpty()) return;
  ZFileListItem* item = CurrentItem();
  // The disk is asked, not the row: folder rows never get this far, so the directory wording is
  // for a listed file that turns out to be a directory.
  const char* pattern = ZFile::DirectoryExists(path)
                            ? "Are you sure you want to delete directory<p><p singleline=1><cred>{0}</cred><p><p>and "
                              "all subdirectories?"
                            : "Are you sure you want to delete the file?<p><p singleline=1><cred>{0}</cred>";
  // The question is markup, so the name is escaped first; otherwise a "<" in it could open a tag.
  const ZString question = ZFormatter(pattern).ArgString(MarkLabelData(EscapeMarkup(item->displayText))).Result();
  if (!AskQuestion(question, false, ZString(), false)) return;
  try {
    // The listed name is a bare name inside the folder; the deletion stays there.
    ZFile::DeleteInsideFolder(folder_, item->name);
    auto& items = model_->items;
    // The pointer leaves the vector before the item is freed, so the model never holds a dead row.
    items.erase(std::find(items.begin(), items.end(), item));
    delete item;
  } catch (const ZException& e) {
    ShowErrorMessage(MarkLabelText(e.message));
  }
  Refresh();
}

void ZFileListBox::RenameSelected() {
  const ZString path = GetSelectedFilePath();
  if (path.IsEmpty()) return;
  ZFileListItem* item = CurrentItem();
  const char* pattern = ZFile::DirectoryExists(path) ? "Rename directory \"{0}\" to" : "Rename file \"{0}\" to";
  const ZString title = ZFormatter(pattern).ArgString(item->displayText).Result();
  ZString typed = item->displayText, info;
  if (!Questions().EditTextWithInfo(title, typed, ZString(), info)) return;
  ZString name = TrimDirectoryName(typed);
  // An empty name stays empty so that the check below refuses it. With the extension added it
  // would become ".wav", which passes as a valid name.
  if (IsSingleExtension() && !name.IsEmpty()) {
    // The one extension may belong to a later filter, so filters without any are skipped.
    for (int32_t i = 0; i < filters_->filters.Count(); ++i) {
      const ZStringArray& extensions = filters_->filters[i]->extensions;
      if (extensions.IsEmpty()) continue;
      // The row hides the extension; a typed name that has it keeps it once.
      name = AddMissingExtension(name, extensions[0]);
      break;
    }
  }
  if (!IsValidDirectoryName(name)) {
    ShowErrorMessage(InvalidDirectoryNameMessage(name));
    return;
  }
  try {
    ZFile::RenameInsideFolder(folder_, item->name, name);
    item->name = name;
    // Derived from the new name, so the line above has to come first.
    item->displayText = GetItemDisplayText(*item);
    SortItems();
    // The sort may have moved the row, so its new index is looked up by address.
    SelectOnly(model_->IndexOf(item), false);
  } catch (const ZException& e) {
    ShowErrorMessage(MarkLabelText(e.message));
  }
  Refresh();
}

bool ZFileListBox::OnItemClicked(int32_t index) {
  // The index is the row's position at the time of the click. A receiver that runs after the list
  // was filled anew may find another row there, or none.
  ZEventArgs32 args{nullptr, this, index, 0};
  clickEvent.Post(&g_mainEventQueue, args);
  return false;
}

bool ZFileListBox::OnItemDoubleClicked(int32_t index) {
  ZEventArgs32 args{nullptr, this, index, 0};
  doubleClickEvent.Post(&g_mainEventQueue, args);
  return false;
}

// ---- Definitions ----

namespace {

class ZFileListBoxCreator final : public ZElementCreator {
 public:
  using ZElementCreator::ZElementCreator;
  // A list made from a definition shows icons and no folder rows.
  void Create(ZControl* parent, ZDataItem& node, bool addToLayout) override {
    FinishControl(new ZFileListBox(parent, ZString(), false, true), node, addToLayout);
  }
};

std::unique_ptr<ZElementCreator> MakeFileListBoxCreator(const char* key) {
  return std::make_unique<ZFileListBoxCreator>(key);
}

}  // namespace

void RegisterFileListControls() {
  static const ZElementCreatorRow rows[] = {{"filelistbox", MakeFileListBoxCreator}};
  SupplyElementCreators(rows);
}
