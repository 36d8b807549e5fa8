/*
 * Builds the modal windows for choosing a folder or a file, and a path field that opens the folder
 * window. In the file window the selector's events keep the path field and, when saving, the
 * filename field in step with the tree and the list; the answer is read back from these controls,
 * not from a stored copy. Ok and the choice of a file in the list both lead to Finish, which asks
 * before overwriting and ends the modal run. The enableSaveState flags decide in LoadState whether
 * remembered folders and names may replace what a caller set beforehand.
 */
#include "gui/dialogs/selection_windows.h"

#include "app/questions.h"
#include "core/path.h"
#include "data/data_item.h"
#include "data/xml_entities.h"
#include "gui/controls/button.h"
#include "gui/controls/edit.h"
#include "gui/lists/popup_menu.h"
#include "gui/factory/grid_layout.h"
#include "gui/factory/object_layout.h"
#include "gui/lists/directory_tree.h"
#include "gui/lists/file_list_box.h"
#include "gui/dialogs/file_selector.h"
#include "gui/lists/list_item.h"
#include "gui/window/top_level_window.h"
#include "io/file.h"
#include "text/formatter.h"

namespace {

constexpr int32_t kSelectIcon = 121;

// A placeholder parent counts as none; the window then has no owner and inherits no style.
ZControl* OwnerOf(ZControl* parent) { return parent && !parent->IsPlaceholder() ? parent : nullptr; }

ZString Prefixed(const char* prefix, const ZString& name) {
  ZString id(prefix);
  id.Append(name);
  return id;
}

ZButton* IconButton(ZControl* parent, const ZString& id, int32_t icon) {
  ZContentRef content;
  ZContentRef::FromIcon(content, icon, 1);
  return new ZButton(parent, id, content);
}

ZButton* TextButton(ZControl* parent, const char* id, const char* text) {
  ZContentRef content;
  ZContentRef::FromLiteral(content, text, 24);
  return new ZButton(parent, ZString(id), content);
}

// Returns the layout added last and makes a grid only for a control that has none yet.
ZLayout* LastLayoutOrGrid(ZControl* c) {
  return c->Layouts().empty() ? static_cast<ZLayout*>(new ZGridLayout(c, 1)) : c->Layouts().back();
}

}  // namespace

// ---- The directory selection window ----

ZDirectorySelectionWindow::ZDirectorySelectionWindow(ZControl* parent, const ZString& name, const ZString& title,
                                                     const ZString& rootPath, bool withButtons)
    : ZControl(nullptr, Prefixed("Directory_", name)) {
  ZControl* owner = OwnerOf(parent);
  ZTopLevel::CreateWindow(this, owner, title, 1, {0, 0}, {1, 1}, 0, 0);
  if (owner) InheritStyle(owner);
  // A question to answer: neither put away nor made to fill the screen.
  flags.minimizeButton = flags.maximizeButton = false;
  tree = new ZDirectoryTree(this, ZString("tree"), rootPath, false, true);
  tree->minClientSize = {300, 300};
  SetClientControl(tree);
  tree->CreateButtonBar(nullptr, false);
  custom = new ZPanel(this, ZString("custom"), false);
  if (withButtons) {
    // Enter in the chooser is its Ok; Space opens and closes folders.
    tree->treeFlags |= ztree::kEnterGoesOn;
    auto* row = new ZSideLayout(this, ZSideLayout::kBottom);
    auto* ok = new ZButton(this, ZString("Ok"), ZStandardButtonKind::kOk);
    ok->minClientSize.y = 24;
    ok->RegisterDialogButton();
    row->AddControlAndResetPlacement(ok);
    auto* cancel = new ZButton(this, ZString("Cancel"), ZStandardButtonKind::kCancel);
    cancel->minClientSize.y = 24;
    row->AddControlAndResetPlacement(cancel);
  }
  (new ZSideLayout(this, ZSideLayout::kBottom))->AddControlAndResetPlacement(custom);
  tree->SetFocus();
}

ZDirectorySelectionWindow::~ZDirectorySelectionWindow() = default;

ZString ZDirectorySelectionWindow::GetChosenPath() const { return tree->GetChosenPath(); }

bool ZDirectorySelectionWindow::SaveState(ZDataItem& node) {
  ZControl::SaveState(node);
  // The root is saved along with the path, since LoadState has to restore it before it selects the
  // path.
  node.SetAttribute(ZHashedKey("Root"), ZVariant(tree->GetItemPath(tree->Root())));
  node.SetAttribute(ZHashedKey("Path"), ZVariant(tree->GetPath(tree->Selection())));
  return true;
}

void ZDirectorySelectionWindow::LoadState(ZDataItem& node) {
  ZControl::LoadState(node);
  // OnSelect and ChooseFolder turn this flag off when they select a folder themselves; the
  // remembered root and path are then skipped.
  if (!tree->enableSaveState) return;
  if (const ZVariant* root = node.FindAttribute(ZHashedKey("Root"))) {
    // Comes before the path, which is selected in the tree that hangs from this root.
    tree->SetRoot(root->AsString(), false, false);
    tree->rootCaption = ZContentRef();
    ZContentRef::FromText(tree->rootCaption, ZString("Root"), 24);
  }
  if (const ZVariant* path = node.FindAttribute(ZHashedKey("Path"))) {
    tree->SelectPath(path->AsString(), false);
    // The remembered folder wins over the tree's own opened rows.
    tree->enableSaveState = false;
  }
}

// ---- The path selector ----

ZPathSelector::ZPathSelector(ZControl* parent, const ZString& id, const ZString& basePath)
    : ZPanel(parent, id, false), basePath(basePath) {
  edit = new ZEdit(this, ZString("path"), ZString(), false);
  SetClientControl(edit);
  edit->changeEvent.Connect(this, &ZPathSelector::OnEditChanged);
  selectButton = IconButton(this, ZString("select"), kSelectIcon);
  selectButton->minClientSize.x = 50;
  (new ZSideLayout(this, ZSideLayout::kRight))->AddControlAndResetPlacement(selectButton);
  selectButton->buttonClickEvent.Connect(this, &ZPathSelector::OnSelectClicked);
}

ZPathSelector::~ZPathSelector() = default;

void ZPathSelector::OnEditChanged(ZEventArgs24*) {
  // Listeners get the selector as sender, not its inner edit. The event is queued, so they run
  // later from the main queue and not inside the edit's own notification.
  ZEventArgs24 args{nullptr, this, 0};
  changeEvent.Post(&g_mainEventQueue, args);
}

void ZPathSelector::OnSelectClicked(ZEventArgs32*) { OnSelect(); }

void ZPathSelector::OnFolderCreation(ZEventArgs24* args) {
  // Unlike changeEvent this one is delivered at once, so the listeners have finished before the
  // tree goes on.
  ZEventArgs24 forwarded{nullptr, this, args->value};
  folderCreationEvent.ExecuteImmediately(&forwarded);
}

void ZPathSelector::OnSelect() {
  // The selector's id becomes part of the window's name, so selectors with different ids get
  // windows with different names.
  auto* w = new ZDirectorySelectionWindow(this, Id(), ZString("Select path"), basePath, true);
  // The window shows the edit's folder, not a remembered one.
  w->tree->enableSaveState = false;
  if (folderCreationEvent.ConnectionCount() > 0)
    w->tree->folderCreationEvent.Connect(this, &ZPathSelector::OnFolderCreation);
  const ZString old = edit->Text();
  // The edit holds a path relative to basePath: base "/data" and text "in/raw" select
  // "/data/in/raw". If either is empty, the text is used as it stands.
  w->tree->SelectPath(basePath.IsEmpty() || old.IsEmpty() ? old : JoinPath(basePath, old), false);
  if (w->ShowModal() == zmodal::kOk) {
    const ZString chosen = w->GetChosenPath();
    if (!chosen.IsEmpty()) {
      // The way back: "/data/in/raw" becomes "in/raw" again. Choosing the folder that was already
      // there changes nothing and sends no event.
      const ZString relative = MakeRelativePath(chosen, basePath);
      if (relative != old) {
        edit->SetText(relative);
        ZEventArgs24 args{nullptr, this, 0};
        changeEvent.Post(&g_mainEventQueue, args);
      }
    }
  }
  // Reached after Ok and Cancel alike; the chosen path has been copied into the edit by then.
  ZControl::Destroy(w);
}

void ZPathSelector::LoadState(ZDataItem& node) {
  ZPanel::LoadState(node);
  // Sent after the base class has loaded its part, so listeners meet the selector with its state
  // in place.
  ZEventArgs24 args{nullptr, this, 0};
  stateLoadedEvent.ExecuteImmediately(&args);
}

// ---- The file selection window ----

ZFileSelectionWindow::ZFileSelectionWindow(ZControl* owner, const ZString& name, bool saveMode, const ZString& title,
                                           const ZFileFilterList* filters, const ZString& rootPath,
                                           uint16_t selectorFlags)
    : ZControl(nullptr, Prefixed("File_", name)), filters_(filters) {
  ZControl* ownerControl = OwnerOf(owner);
  ZTopLevel::CreateWindow(this, ownerControl, title, 1, {0, 0}, {1, 1}, 0, 0);
  if (ownerControl) InheritStyle(ownerControl);
  // The overwrite question is on by default, though Finish asks it only in save mode.
  windowFlags = kAskOverwrite | (saveMode ? kSaveMode : 0);
  // SaveState and LoadState handle the selector and the custom panel themselves, under "Selector"
  // and "Custom".
  saveSubControlState = false;
  minClientSize.x = 600;
  SetHelp(ZString(
      "<name>File selection window</name> lets you select a file to load or save. The file selector in the middle of "
      "the window contains a directory tree that you use to move across the file system. In many cases it is limited "
      "to a sub-tree to keep things organised. Next to the tree you can see the list of files in the selected "
      "directory. Drag the splitter between them to change the width of both lists."));

  auto* top = new ZSideLayout(this, ZSideLayout::kTop);
  auto* pathRow = new ZPanel(this, ZString("pathrow"), false);
  top->AddControlAndResetPlacement(pathRow);
  // One row: the caption, the field taking the width, Locate.
  new ZGridLayout(pathRow, 3);
  pathField = new ZEdit(pathRow, ZString("path"), ZString(), false);
  ZContentRef pathCaption;
  ZContentRef::FromLiteral(pathCaption, "Path", 24);
  CreateCaptionLabel(pathRow, pathCaption, pathField);
  pathRow->layoutBorder.y = 4;
  pathField->enterEvent.Connect(this, &ZFileSelectionWindow::OnPathEntered);
  pathField->SetHelp(ZString("<name>Path</name> shows the current path. Type a different one and press Enter to go there."));
  // The field exists even in a hidden row, because UpdatePathField and LoadState use it without a
  // check.
  if (selectorFlags & ZFileSelector::kNoSplitter) {
    pathRow->SetVisible(false);
  } else {
    locateButton = IconButton(pathRow, ZString(), kSelectIcon);
    LastLayoutOrGrid(pathRow)->AddControlAndResetPlacement(locateButton);
    locateButton->layoutRatio.x = 0;
    locateButton->minClientSize.x = 50;
    locateButton->buttonClickEvent.Connect(this, &ZFileSelectionWindow::OnButton);
    locateButton->SetHelp(ZString("<name><img icon=search> Locate</name> button shows the current folder in the file manager."));
  }

  // Has to exist before ApplyFilter and UpdatePathField, which both work through it.
  selector = new ZFileSelector(this, ZString("fileselector"), rootPath, filters, selectorFlags);
  SetClientControl(selector);
  selector->tree->minVisibleRows = 16;
  selector->list->minVisibleRows = 16;
  selector->folderChanged.Connect(this, &ZFileSelectionWindow::OnFolderChanged);
  selector->fileClicked.Connect(this, &ZFileSelectionWindow::OnFileClicked);
  selector->fileChosen.Connect(this, &ZFileSelectionWindow::OnFileChosen);

  ZStatic* fileNameLabel = nullptr;
  if (saveMode) {
    ZContentRef label;
    ZContentRef::FromLiteral(label, "Filename", 24);
    fileNameLabel = new ZStatic(this, ZString("filenamelabel"), label, false);
    fileNameLabel->layoutRatio.x = 0;
    fileNameField = new ZEdit(this, ZString("filename"), ZString(), false);
    fileNameField->layoutBorder = {4, 4};
    fileNameField->SetHelp(
        ZString("<name>Filename</name> contains the name of the file to save to. It changes automatically when you "
                "select an existing file, or you can type it in manually."));
  }
  // A single filter needs no button and reaches the selector through its constructor;
  // currentFilter_ then stays empty, which SingleExtension allows for.
  if (filters && filters->filters.Count() > 1) {
    filterButton = TextButton(this, "filter", "Filter");
    filterButton->buttonClickEvent.Connect(this, &ZFileSelectionWindow::OnButton);
    filterButton->SetHelp(
        ZString("<name>Filter</name> button changes the current filter, which modifies the set of files shown in the "
                "file list based on their extension."));
    // Comes after the button is made, as ApplyFilter writes its caption.
    ApplyFilter();
  } else {
    selector->RefreshFileList(ZString());
  }
  customPanel = new ZPanel(this, ZString("custom"), false);

  auto* bottom = new ZSideLayout(this, ZSideLayout::kBottom);
  okButton = new ZButton(this, ZString("ok"), ZStandardButtonKind::kOk);
  okButton->modalValue = 0;  // Ok checks the choice before it ends the run
  okButton->minClientSize.y = 24;
  okButton->RegisterDialogButton();
  okButton->buttonClickEvent.Connect(this, &ZFileSelectionWindow::OnButton);
  bottom->AddControlAndResetPlacement(okButton);
  cancelButton = new ZButton(this, ZString("cancel"), ZStandardButtonKind::kCancel);
  cancelButton->minClientSize.y = 24;
  cancelButton->modalValue = zmodal::kCancel;
  bottom->AddControlAndResetPlacement(cancelButton);
  (new ZSideLayout(this, ZSideLayout::kBottom))->AddControlAndResetPlacement(customPanel);
  if (filterButton) (new ZSideLayout(this, ZSideLayout::kBottom))->AddControlAndResetPlacement(filterButton);
  if (saveMode) {
    auto* row = new ZSideLayout(this, ZSideLayout::kBottom);
    row->AddControlAndResetPlacement(fileNameLabel);
    row->AddControlAndResetPlacement(fileNameField);
    fileNameField->SetFocus();
  } else {
    selector->list->SetFocus();
  }
  // Shows the folder the tree starts with; later changes arrive through OnFolderChanged.
  UpdatePathField();
}

ZFileSelectionWindow::~ZFileSelectionWindow() {
  if (filterMenu) {
    // The member is cleared first, so that OnMenuDestroyed finds no match if closing the menu
    // raises it.
    ZPopupMenu* menu = filterMenu;
    filterMenu = nullptr;
    menu->CloseIfOpen();
    menu->DeleteMenu();
  }
}

// The result points into a filter list, so it must not be kept across ApplyFilter, which fills
// currentFilter_ anew. Null means that there is no extension or more than one: "txt" qualifies,
// "txt;log" doesn't.
const ZString* ZFileSelectionWindow::SingleExtension() const {
  if (currentFilter_.filters.Count() != 1) {
    // Without a filter button the selector filters with the whole list.
    if (filterButton || !filters_ || filters_->filters.Count() != 1) return nullptr;
    const ZStringArray& e = filters_->filters[0]->extensions;
    return e.Count() == 1 && !e[0].IsEmpty() ? &e[0] : nullptr;
  }
  const ZStringArray& e = currentFilter_.filters[0]->extensions;
  return e.Count() == 1 && !e[0].IsEmpty() ? &e[0] : nullptr;
}

ZString ZFileSelectionWindow::StripSingleExtension(const ZString& name) const {
  const ZString* extension = SingleExtension();
  // With the filter "txt", "a.TXT" becomes "a" while "a.log" stays whole. GetFileName puts the
  // extension back.
  if (extension && ExtractFileExtension(name).EqualsNoCase(*extension)) return RemoveFileExtension(name);
  return name;
}

ZString ZFileSelectionWindow::GetFolder() const { return selector->CurrentFolder(); }

ZString ZFileSelectionWindow::GetFileName() const {
  if (!IsSaveMode()) {
    // When loading, the name comes from the current row of the list; a folder or an undecodable
    // name counts as no choice.
    ZFileListItem* item = selector->list->CurrentItem();
    if (!item || item->isFolder || item->undecodable) return ZString();
    return item->name;
  }
  const ZString* extension = SingleExtension();
  // Tested before the extension is added, so that an empty field is reported as no name.
  if (fileNameField->Text().IsEmpty()) return ZString();
  // The field shows names without the filter's extension; one typed with it keeps it once.
  return extension ? AddMissingExtension(fileNameField->Text(), *extension) : fileNameField->Text();
}

ZString ZFileSelectionWindow::GetChosenPath() const {
  const ZString name = GetFileName();
  // A name alone isn't enough: when the tree reports no chosen folder, the result is empty too.
  if (name.IsEmpty() || selector->tree->GetChosenPath().IsEmpty()) return ZString();
  return JoinPath(GetFolder(), name);
}

void ZFileSelectionWindow::CopySelectionToFileName() {
  if (!IsSaveMode()) return;
  ZFileListItem* item = selector->list->CurrentItem();
  // A folder, an undecodable name or no current row empties the field.
  ZString name = item && !item->isFolder && !item->undecodable ? ZString(item->name) : ZString();
  fileNameField->SetText(StripSingleExtension(name));
  // The range reaches past the end of the name, so the whole text is selected and typing replaces
  // it.
  fileNameField->SetSelection(0, 2147483647);
}

void ZFileSelectionWindow::SetFileName(const ZString& name, int32_t flag) {
  // A name that isn't in the list leaves the selection alone; in save mode it still reaches the
  // field.
  int32_t index = selector->list->FindItemByName(name);
  if (index >= 0) selector->list->SelectOnly(index, false);
  // Zero keeps the remembered state in force; another value makes LoadState skip the selector's
  // state and the file name.
  selector->enableSaveState = flag == 0;
  if (IsSaveMode()) {
    fileNameField->SetText(StripSingleExtension(name));
    fileNameField->SetSelection(0, 2147483647);
  }
}

bool ZFileSelectionWindow::GoToPath(const ZString& folder, int32_t flag) {
  // The folder is joined to the tree's root and tested first; if it isn't there, nothing changes
  // and the caller gets false.
  if (!ZFile::IsDirectory(JoinPath(selector->tree->GetRootPath(), folder))) return false;
  selector->SelectPath(folder, ZString());
  UpdatePathField();
  // A nonzero flag makes LoadState skip the remembered root and path.
  pathField->enableSaveState = flag == 0;
  return true;
}

void ZFileSelectionWindow::UpdatePathField() {
  ZDirectoryTree* tree = selector->tree;
  pathField->SetText(tree->Selection() ? tree->GetItemRelativePath(tree->Selection()) : ZString());
}

ZString ZFileSelectionWindow::GetFilterCaption(int32_t index) const {
  if (!filters_ || index < 0 || index >= filters_->filters.Count()) return ZString();
  const ZFileFilter* filter = filters_->filters[index];
  // Filter "Text" with txt and log reads "Text (txt;log)"; without extensions the name stands
  // alone.
  const ZString joined = filter->extensions.Join(ZString(";"));
  if (joined.IsEmpty()) return filter->name;
  return ZFormatter("{0} ({1})").ArgString(filter->name).ArgString(joined).Result();
}

void ZFileSelectionWindow::ApplyFilter() {
  if (!filters_ || filters_->filters.IsEmpty()) {
    selector->SetFilters(nullptr);
    if (filterButton) filterButton->SetVisible(false);
    return;
  }
  // Emptied first so that it holds just the filter in force; SingleExtension relies on that count
  // of one.
  currentFilter_.Clear(false, true);
  // filterIndex_ isn't checked here: OnFilterChosen and LoadState let through only indexes inside
  // the list.
  const ZFileFilter* filter = filters_->filters[filterIndex_];
  currentFilter_.Add(filter->name, filter->extensions.Join(ZString(";")));
  selector->SetFilters(&currentFilter_);
  if (filterButton) {
    filterButton->SetVisible(true);
    ZContentRef caption;
    ZContentRef::FromText(caption, GetFilterCaption(filterIndex_), 24);
    filterButton->SetCaptionContent(caption);
  }
}

void ZFileSelectionWindow::OnFilterButton() {
  if (!filters_ || filters_->filters.Count() < 2) return;
  if (filterMenu) {
    // An earlier menu goes before a new one is made, with the member cleared first as in the
    // destructor.
    ZPopupMenu* old = filterMenu;
    filterMenu = nullptr;
    old->CloseIfOpen();
    old->DeleteMenu();
  }
  filterMenu = new ZPopupMenu(this, ZString("Menu"));
  // The last argument is the filter's index, which OnMenuChoice reads from args->value.
  for (int32_t i = 0; i < filters_->filters.Count(); ++i) filterMenu->AddItem(GetFilterCaption(i), -1, i);
  filterMenu->choiceEvent.Connect(this, &ZFileSelectionWindow::OnMenuChoice);
  filterMenu->destroyEvent.Connect(this, &ZFileSelectionWindow::OnMenuDestroyed);
  filterMenu->Position(this);
  filterMenu->Show();
}

void ZFileSelectionWindow::OnMenuChoice(ZEventArgs24* args) {
  // A late event from a replaced menu has another sender and is ignored, as is a negative value,
  // which names no filter.
  if (args->sender != filterMenu || args->value < 0) return;
  OnFilterChosen(int32_t(args->value));
}

void ZFileSelectionWindow::OnMenuDestroyed(ZEventArgs24* args) {
  // Forgets a menu that is going away, so neither the destructor nor the next press of "Filter"
  // deletes it again. The comparison protects a newer menu from the end of an older one.
  if (args->sender == filterMenu) filterMenu = nullptr;
}

void ZFileSelectionWindow::OnFilterChosen(int32_t index) {
  if (!filters_ || index < 0 || index >= filters_->filters.Count()) return;
  filterIndex_ = index;
  ApplyFilter();
}

// A folder that doesn't exist leaves both the tree and the typed text as they are.
void ZFileSelectionWindow::OnPathEntered(ZEventArgs24*) { GoToPath(MakeAbsolutePath(pathField->Text()), 0); }

void ZFileSelectionWindow::OnLocate() {
  ZString folder = GetFolder();
  if (folder.IsEmpty() || !ZFile::IsDirectory(folder)) return;
  ZFile::Execute(folder, nullptr, ZString(), false, true);
}

void ZFileSelectionWindow::OnButton(ZEventArgs32* args) {
  // One handler serves the three buttons and tells them apart by the address of the sender.
  auto* button = static_cast<ZControl*>(args->sender);
  if (button == okButton)
    OnOk();
  else if (button == filterButton)
    OnFilterButton();
  else if (button == locateButton)
    OnLocate();
}

void ZFileSelectionWindow::OnFolderChanged(ZEventArgs24*) { UpdatePathField(); }

void ZFileSelectionWindow::OnFileClicked(ZEventArgs24*) {
  ZFileListItem* item = selector->list->CurrentItem();
  // A click on a folder keeps the name already in the field.
  if (item && !item->isFolder) CopySelectionToFileName();
}

void ZFileSelectionWindow::OnFileChosen(ZEventArgs24*) {
  ZFileListItem* item = selector->list->CurrentItem();
  if (!item || item->undecodable) return;
  if (item->isFolder) {
    ZDirectoryTree* tree = selector->tree;
    // GoToPath takes a path below the root, so the row's name is joined to the tree's selection:
    // "in" and "raw" give "in/raw".
    GoToPath(JoinPath(tree->GetItemRelativePath(tree->Selection()), item->name), 0);
    return;
  }
  // Has to come before Finish, which in save mode takes the name from the field.
  CopySelectionToFileName();
  ZEventArgs24 args{nullptr, this, 0};
  changeEvent.Post(&g_mainEventQueue, args);
  fileActivated.Post(&g_mainEventQueue, args);
  if (!(windowFlags & kStayOpenOnDoubleClick)) Finish(zmodal::kOk);
}

void ZFileSelectionWindow::OnOk() {
  const ZString name = GetFileName();
  const ZString full = JoinPath(GetFolder(), name);
  const bool chosable = !selector->tree->GetChosenPath().IsEmpty();
  // Loading needs a path that exists, while saving takes a new name too; neither accepts a
  // directory or an empty name.
  const bool accepted =
      chosable && !name.IsEmpty() && (IsSaveMode() || ZFile::PathExists(full)) && !ZFile::DirectoryExists(full);
  if (!accepted) {
    ShowInformation(ZString("You have to select a file."));
    return;
  }
  if (IsSaveMode()) {
    // A field of nothing but blanks isn't empty and passes the test above; trimmed it is, and it's
    // refused here. The trimming works on a copy, so the field keeps its text.
    ZString typed = fileNameField->Text();
    typed.TrimLeft();
    typed.TrimRight();
    if (typed.IsEmpty()) {
      ShowInformation(ZString("You have to enter a file name."));
      return;
    }
  }
  ZControl::ExecuteOnChange(this);
  Finish(zmodal::kOk);
}

void ZFileSelectionWindow::Finish(int32_t result) {
  // OnOk and OnFileChosen both end here, so a file chosen in the list gets the same question as
  // Ok.
  if (result == zmodal::kOk && IsSaveMode() && (windowFlags & kAskOverwrite)) {
    const ZString full = JoinPath(GetFolder(), GetFileName());
    if (ZFile::PathExists(full)) {
      const ZString question =
          selector->list->IsMultiSelect()
              ? ZString("Are you sure you want to rewrite selected files?")
              : ZFormatter("Are you sure you want to rewrite the file?<p><p singleline=1><cred>{0}</cred>")
                    .ArgString(MarkLabelData(EscapeMarkup(full)))
                    .Result();
      // A "No" returns before EndModal, so the window stays open for another name.
      if (!AskQuestion(question, false, ZString(), false)) return;
    }
  }
  EndModal(result);
}

bool ZFileSelectionWindow::SaveState(ZDataItem& node) {
  ZControl::SaveState(node);
  selector->SaveState(*node.GetOrAddSubItem(ZString("Selector")));
  customPanel->SaveState(*node.GetOrAddSubItem(ZString("Custom")));
  // Stored only when there is a choice between filters; LoadState applies the same condition.
  if (filters_ && filters_->filters.Count() > 1)
    node.SetAttribute(ZHashedKey("filterindex"), ZVariant(int32_t(filterIndex_)));
  ZDirectoryTree* tree = selector->tree;
  if (selector->HasFreeRoot()) node.SetAttribute(ZHashedKey("RootPath"), ZVariant(tree->GetItemPath(tree->Root())));
  node.SetAttribute(ZHashedKey("Path"),
                    ZVariant(tree->Selection() ? tree->GetItemRelativePath(tree->Selection()) : ZString()));
  // When saving with a single-extension filter this name includes the extension, and SetFileName
  // strips it again for the field.
  node.SetAttribute(ZHashedKey("FileName"), ZVariant(GetFileName()));
  return true;
}

namespace {

// An optional "-" and the digits up to the first other character; false without any.
bool ReadLeadingInteger(const ZString& text, int64_t& value) {
  const std::string s = text.ToUtf8();
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && s[i] == '-') negative = true, ++i;
  size_t start = i;
  value = 0;
  // "12px" gives 12 and "-3" gives -3; "-" and "px" have no digit in the right place and give
  // false.
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    value = value * 10 + (s[i] - '0');
    // value is at most 2^40 before the multiplication, so ten times that plus a digit still fits
    // in 64 bits.
    if (value > (int64_t(1) << 40)) break;  // far outside any filter list
  }
  if (i == start) return false;
  if (negative) value = -value;
  return true;
}

}  // namespace

// The steps depend on each other: the filter decides which files are listed and which extension is
// stripped, the root anchors the path, and the path fills the list in which the name is looked up.
// The name therefore comes last.
void ZFileSelectionWindow::LoadState(ZDataItem& node) {
  ZControl::LoadState(node);
  if (selector->enableSaveState)
    if (ZDataItem* sub = node.FindSubItem(ZString("Selector"))) selector->LoadState(*sub);
  if (ZDataItem* sub = node.FindSubItem(ZString("Custom"))) customPanel->LoadState(*sub);
  if (filters_ && filters_->filters.Count() > 1)
    if (const ZVariant* v = node.FindAttribute(ZHashedKey("filterindex"))) {
      int64_t index = 0;
      // The stored index may come from a longer list, so it's checked against the present one
      // before ApplyFilter uses it.
      if (ReadLeadingInteger(v->AsString(), index) && index >= 0 && index < filters_->filters.Count()) {
        filterIndex_ = int32_t(index);
        ApplyFilter();
      }
    }
  if (IsSaveMode()) {
    int32_t index = selector->list->FindItemByName(GetFileName());
    if (index >= 0) selector->list->SelectOnly(index, false);
  }
  // Off after GoToPath with a nonzero flag, so a folder set by the caller isn't replaced.
  if (pathField->enableSaveState) {
    if (selector->HasFreeRoot())
      if (const ZVariant* root = node.FindAttribute(ZHashedKey("RootPath"))) selector->SetRootPath(root->AsString(), true);
    // If the remembered folder is gone, GoToPath returns false and the current one stays.
    if (const ZVariant* path = node.FindAttribute(ZHashedKey("Path"))) GoToPath(path->AsString(), 0);
  }
  if (selector->enableSaveState)
    if (const ZVariant* name = node.FindAttribute(ZHashedKey("FileName"))) SetFileName(name->AsString(), 1);
}
