/*
 * Keeps a file list in step with a folder tree and turns the user's actions on both into events.
 * The tree's selection is the one record of the current folder: each refill goes through
 * RefreshFileList, which reads the folder back from the tree and hands it to the list with the
 * stored filters. Selecting by path narrows down from SelectFile to SelectPath to RefreshFileList,
 * and double-clicked folders join that route at SelectPath. Notifications are posted to the main
 * event queue after the controls have been updated, so a receiver that asks for the selected paths
 * finds the new state. Tree and list must both exist before the first refresh.
 */
#include "gui/dialogs/file_selector.h"

#include <exception>

#include "app/questions.h"
#include "core/exception.h"
#include "core/file_filter.h"
#include "core/path.h"
#include "core/random.h"
#include "data/data_item.h"
#include "gui/controls/button.h"
#include "gui/controls/splitter.h"
#include "gui/factory/corner_layout.h"
#include "gui/factory/object_layout.h"
#include "gui/lists/directory_tree.h"
#include "gui/lists/file_list_box.h"
#include "io/file.h"
#include "text/formatter.h"

namespace {

// Sums over the filters, so two filters with one extension each give 2 and do not count as a
// single-extension list. A null list gives 0.
int32_t ExtensionCount(const ZFileFilterList* filters) {
  if (!filters) return 0;
  int32_t count = 0;
  for (int32_t i = 0; i < filters->filters.Count(); ++i) count += filters->filters[i]->extensions.Count();
  return count;
}

// The detail is appended with nothing between, so a caller that passes one ends its text with a
// space.
void ReportSystemException(const char* where, const ZString& detail) {
  ZString what(where);
  what.Append(detail);
  ShowErrorMessage(ZFormatter("SYSTEM EXCEPTION! {0}").ArgString(what).Result());
}

}  // namespace

// freeRoot_ records whether the selector was built without a root. It is set here alone; a later
// SetRootPath leaves it as it is.
ZFileSelector::ZFileSelector(ZControl* parent, const ZString& id, const ZString& rootPath,
                             const ZFileFilterList* filters, uint16_t flags)
    : ZPanel(parent, id, false), filters_(filters), flags_(flags), freeRoot_(rootPath.IsEmpty()) {
  // Marks the selector and its ancestors up to and including the nearest window, then stops, so
  // windows further out keep their own setting. The window is told afterwards because it has to
  // see the finished flags.
  for (ZControl* c = this; c; c = c->IsWindow() ? nullptr : c->Parent()) c->flags.acceptsFiles = true;
  if (Window()) Window()->UpdateAcceptsFiles();
  // The parent of both tree and list: the splitter when there is one, otherwise the panel itself.
  ZControl* panes = this;
  if (!(flags & kNoSplitter)) {
    splitter = new ZSplitter(this, ZString("splitter"), false);
    SetClientControl(splitter);
    splitter->SetGridSize(2, 1);
    splitter->help.useParentHelp = true;
    panes = splitter;
  }
  tree = new ZDirectoryTree(panes, ZString("DirectoryTree"), rootPath, false, (flags & kDecoratedTree) != 0);
  if (flags & kCaptions) tree->SetCaption(ZString("Directory tree"), 1);
  tree->selectionChanged.Connect(this, &ZFileSelector::OnFolderSelected);
  tree->minVisibleRows = 4;
  tree->help.useParentHelp = true;
  if (flags & kFolderButtons) tree->CreateButtonBar(nullptr, false);

  bool icons = (flags & kIcons) != 0;
  // Only a total of exactly 1 drops the icons. With kWindowFlags (0x3E) both icon bits are set, so
  // a one-extension filter list shows none, while a null list counts 0 and keeps them.
  if (icons && (flags & kNoIconsForOneExtension) && ExtensionCount(filters) == 1) icons = false;
  list = new ZFileListBox(panes, ZString("FileList"), false, icons);
  if (flags & kCaptions) list->SetCaption(ZString("Available files"), 1);
  list->minVisibleRows = 4;
  list->help.useParentHelp = true;
  list->doubleClickEvent.Connect(this, &ZFileSelector::OnListDoubleClicked);
  list->clickEvent.Connect(this, &ZFileSelector::OnListClicked);
  list->selectionChanged.Connect(this, &ZFileSelector::OnListSelection);
  if (flags & kFileButtons) list->CreateFileButtons(nullptr, false);

  if (flags & kStepButtons) {
    auto* top = new ZSideLayout(list, ZSideLayout::kTop);
    new ZRectLayout(list, 0, 5, 0, 0);
    static const struct {
      const char* id;
      int32_t icon;
    } kButtons[] = {{"Previous", 9}, {"Random", 112}, {"Next", 8}};
    // The ids are what OnStepButton tells the buttons apart by, so a renamed id must be changed
    // there as well.
    for (const auto& b : kButtons) {
      ZContentRef content;
      ZContentRef::FromIcon(content, b.icon, 1);
      auto* button = new ZButton(list, ZString(b.id), content);
      button->buttonClickEvent.Connect(this, &ZFileSelector::OnStepButton);
      top->AddControlAndResetPlacement(button);
    }
  }

  if (flags & kNoSplitter) {
    // Without a splitter the tree is hidden, not left out: it still holds the root and the current
    // folder that the list is filled from.
    tree->SetVisible(false);
    SetClientControl(list);
  } else {
    splitter->SetCell(0, 0, tree);
    splitter->SetCell(1, 0, list);
  }
  // A missing root folder is created so that the list has something to open. Failure does not stop
  // the construction; the refresh below then finds no directory and disables the list.
  if (!rootPath.IsEmpty()) {
    try {
      ZFile::CreatePathRecursive(rootPath);
    } catch (const ZException&) {
      // The tree shows what exists.
    } catch (const std::exception&) {
      ReportSystemException("ZFileSelector::ZFileSelector create root path ", rootPath);
    }
  }
  RefreshFileList(ZString());
}

ZFileSelector::~ZFileSelector() = default;

// Before anything is selected this hands the tree a null selection, which is how the root comes
// back.
ZString ZFileSelector::CurrentFolder() const { return tree->GetPath(tree->Selection()); }

void ZFileSelector::RefreshFileList(const ZString& fileName) {
  const ZString folder = CurrentFolder();
  if (!folder.IsEmpty() && ZFile::IsDirectory(folder)) {
    // Needed because an earlier refresh on a folder that had vanished may have left the list
    // disabled.
    list->SetEnabled(true);
    // The rows must be loaded before the name is looked up, since the index refers to the new
    // rows. A name that the filters hide is not found and leaves the selection alone.
    list->SetFolder(folder, filters_);
    if (!fileName.IsEmpty()) {
      int32_t index = list->FindItemByName(fileName);
      if (index >= 0) list->SelectOnly(index, false);
    }
  } else {
    list->SetEnabled(false);
    list->ClearItems();
  }
}

void ZFileSelector::SetRootPath(const ZString& path, bool pathAsCaption) {
  // The same root again is ignored, so the current folder and the selected file survive a repeated
  // call.
  if (tree->GetRootPath() == path) return;
  tree->SetRoot(path, false, pathAsCaption);
  RefreshFileList(ZString());
}

void ZFileSelector::SelectPath(const ZString& folder, const ZString& fileName) {
  // Already in that folder: only the selection moves and the rows are not read again. An empty
  // file name then changes nothing.
  if (tree->Selection() && tree->GetItemRelativePath(tree->Selection()) == folder) {
    if (!fileName.IsEmpty()) {
      int32_t index = list->FindItemByName(fileName);
      if (index >= 0) list->SelectOnly(index, false);
    }
    return;
  }
  tree->SelectRelativePath(folder, false);
  // The refill is done here because this is where the file name is known; OnFolderSelected refills
  // without one.
  RefreshFileList(fileName);
}

// With root /srv, the path /srv/samples/kick.wav is no directory, so it splits into its folder and
// kick.wav, and the folder becomes samples relative to the root. A path that does not exist is
// also taken as a file name in its folder. With an empty root the folder stays absolute.
void ZFileSelector::SelectFile(const ZString& path) {
  ZString folder = path, name;
  if (!ZFile::DirectoryExists(path)) {
    folder = ExtractFilePath(path);
    name = ExtractFileName(path);
  }
  const ZString root = tree->GetRootPath();
  SelectPath(root.IsEmpty() ? folder : MakeRelativePath(folder, root), name);
}

void ZFileSelector::SetFilters(const ZFileFilterList* filters) {
  filters_ = filters;
  ZFileListItem* item = list->CurrentItem();
  // The name is made into a string of its own before the refresh replaces the rows. A current
  // folder row gives an empty name, so nothing is selected again.
  RefreshFileList(item && !item->isFolder ? ZString(item->name) : ZString());
}

void ZFileSelector::GetSelectedPaths(ZStringArray& paths) {
  const ZString folder = CurrentFolder();
  // Paths are appended to what the caller passed in, so the count shows whether the loop found
  // any. With 2 entries on entry and still 2 after it, the list's single current path is tried
  // instead.
  int32_t before = paths.Count();
  for (ZFileListItem* item : list->Items())
    if (item->GetSelected() && !item->undecodable) paths.Add(JoinPath(folder, item->name));
  if (paths.Count() == before) {
    ZString path = list->GetSelectedFilePath();
    if (!path.IsEmpty()) paths.Add(path);
  }
}

void ZFileSelector::PostChanged() {
  ZEventArgs24 args{nullptr, this, 0};
  changeEvent.Post(&g_mainEventQueue, args);
}

void ZFileSelector::PostFileChosen() {
  ZEventArgs24 args{nullptr, this, 0};
  fileChosen.Post(&g_mainEventQueue, args);
}

void ZFileSelector::OnFolderSelected(ZEventArgs24*) {
  // Refill first, then post, so that receivers find the new folder's files in the list.
  RefreshFileList(ZString());
  ZEventArgs24 args{nullptr, this, 0};
  folderChanged.Post(&g_mainEventQueue, args);
  PostChanged();
}

void ZFileSelector::OnListClicked(ZEventArgs32*) {
  ZEventArgs24 args{nullptr, this, 0};
  fileClicked.Post(&g_mainEventQueue, args);
}

void ZFileSelector::OnListSelection(ZEventArgs24*) { PostChanged(); }

void ZFileSelector::OnListDoubleClicked(ZEventArgs32*) {
  ZFileListItem* item = list->CurrentItem();
  if (!item || item->undecodable) return;
  if (!item->isFolder) {
    PostFileChosen();
    return;
  }
  SelectPath(JoinPath(tree->GetItemRelativePath(tree->Selection()), item->name), ZString());
}

// Any id other than Random and Previous steps forward.
void ZFileSelector::OnStepButton(ZEventArgs32* args) {
  auto* button = static_cast<ZControl*>(args->sender);
  if (button->Id() == "Random")
    OnRandom();
  else
    OnStep(button->Id() == "Previous" ? -1 : 1);
}

// Stops at the ends without wrapping: with 5 rows and row 4 selected, Next gives 5, which is cut
// back to 4. The events are posted even then, so the same file is reported as chosen again. Fewer
// than two rows do nothing.
void ZFileSelector::OnStep(int32_t step) {
  const int32_t count = list->GetCount();
  if (count < 2) return;
  int32_t index = list->Selected() + step;
  if (index > count - 1) index = count - 1;
  if (index < 0) index = 0;
  list->SetSelected(index, false);
  PostChanged();
  PostFileChosen();
}

void ZFileSelector::OnRandom() {
  const int32_t count = list->GetCount();
  if (count < 2) return;
  const uint32_t r = zrandom::Next32();
  // The remainder brings the number into range: with 5 rows, 12 gives row 2. The comparison is
  // unsigned, so large random values do not turn negative. The row already selected can come up
  // again.
  const int32_t index = r < uint32_t(count) ? int32_t(r) : int32_t(r % uint32_t(count));
  list->SetSelected(index, true);
  PostChanged();
  PostFileChosen();
}

bool ZFileSelector::AcceptFiles(const ZStringArray& files) {
  if (files.IsEmpty() || !IsEnabledInTree()) return false;
  try {
    // Comes before the posts, so a path that throws here sends no event and the drop is answered
    // with false.
    SelectFile(files[0]);
    PostChanged();
    PostFileChosen();
    return true;
  } catch (const ZException&) {
    return false;
  } catch (const std::exception&) {
    ReportSystemException("ZFileSelector::AcceptFiles", ZString());
    return false;
  }
}

void ZFileSelector::UpdatePlacement() {
  ZPanel::UpdatePlacement();
  tree->SetColorize(Colorize());
  list->SetColorize(Colorize());
}

void ZFileSelector::GetHelpText(ZDataItem& node) {
  ZPanel::GetHelpText(node);
  node.SetAttribute(ZHashedKey("controlname"), ZVariant(ZString("File selector")));
  node.SetAttribute(
      ZHashedKey("control"),
      ZVariant(ZString("File selector contains a directory tree that you use to move across the file system. In many "
                       "cases the range is limited to a sub-tree to maintain better organisation. Next to the tree you "
                       "can see the list of files present in the selected directory. There is a splitter between both "
                       "of them that you can use to change the width of both of the lists.")));
}

void ZFileSelector::LoadState(ZDataItem& node) {
  // The tree's state first, so that the list is filled from the restored folder;
  // then the list's, over its new rows.
  list->enableSaveState = false;
  // The same node is loaded twice, and each pass leaves out one of the two controls through its
  // enableSaveState. Both flags end as true, whatever they were before.
  ZPanel::LoadState(node);
  list->enableSaveState = true;
  RefreshFileList(ZString());
  tree->enableSaveState = false;
  ZPanel::LoadState(node);
  tree->enableSaveState = true;
}
