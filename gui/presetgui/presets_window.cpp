/*
 * Runs the presets window: a folder tree and a preset list over the preset manager's data tree,
 * with the buttons, search field and information field around them. Folder items and list rows
 * hold bare pointers into that data tree, so code that deletes or replaces data has to rebuild the
 * rows or the folder items afterwards. A click on a row button reaches OnButton, which looks up
 * the action in commands_, runs it and calls Refresh. Refresh derives the captions, the rows, the
 * selection and the enabled buttons from the selected folder and the search text. The last
 * functions turn markup into plain text and make random names and preset paths.
 */
#include "gui/presetgui/presets_window.h"

#include <exception>
#include <set>
#include <string>
#include <vector>

#include "core/array.h"
#include "core/datetime.h"
#include "core/exception.h"
#include "core/path.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "data/standard_folders.h"
#include "data/xml_entities.h"
#include "gui/content/content.h"
#include "gui/controls/button.h"
#include "gui/controls/edit.h"
#include "gui/dialogs/message_boxes.h"
#include "gui/controls/splitter.h"
#include "gui/controls/static_controls.h"
#include "gui/factory/object_layout.h"
#include "gui/lists/list_model.h"
#include "gui/window/dialog_buttons.h"
#include "gui/window/top_level_window.h"
#include "presets/preset_commands.h"
#include "presets/preset_manager.h"
#include "presets/presets_file.h"
#include "text/formatter.h"
#include "text/search_filter.h"

using namespace presets_keys;

namespace {

ZContentRef TextContent(const ZString& text) {
  ZContentRef content;
  ZContentRef::FromText(content, text, 1);
  return content;
}

// The next candidate for a duplicate name: "X" for none, the last capital raised
// (A to Y), else " A" appended.
ZString NextUniqueName(const ZString& name) {
  // Repeated calls walk through a series: an empty name gives "X", then "Y", "Z", "Z A", "Z B". Z
  // is outside the range that is raised, so a name ending in it gets a new letter instead of
  // running past the alphabet. "Pad" ends in a small letter and becomes "Pad A".
  if (name.IsEmpty()) return ZString("X");
  ZString out = name;
  char16_t last = name[name.Length() - 1];
  if (last >= u'A' && last <= u'Y') {
    out.Remove(out.Length() - 1, 1);
    const char16_t raised[2] = {static_cast<char16_t>(last + 1), 0};
    out.Append(ZString::FromUtf16(raised, 1));
  } else {
    out.Append(ZString(" A"));
  }
  return out;
}

ZString WindowId(const ZPresetManager& manager) {
  ZString id("Presets_");
  id.Append(manager.Name());
  return id;
}

// With this order a set holds "Pad" and "PAD" as the same name, so Refresh treats them as
// duplicates.
struct FoldedLess {
  bool operator()(const ZString& a, const ZString& b) const { return a.CompareRangeNoCase(0, b, 0) < 0; }
};

}  // namespace

// ---- rows and the list ------------------------------------------------------------------

void DeleteOwnedRows(ZListModel& rows) { rows.Clear(); }

ZPresetListBox::ZPresetListBox(ZControl* parent, const ZString& id, ZPresetsWindow* window)
    : ZListBox(parent, id), window_(window) {
  SetModel(new ZListModel(true), true);
  listFlags |= kDragOut | kItemMovable;
  dragPayload = ZString("preset");
}

ZPresetRow* ZPresetListBox::Row(int32_t index) const {
  return IsValidIndex(index) ? static_cast<ZPresetRow*>(GetItem(index)) : nullptr;
}

// Sorts a separate array of the row pointers first and then moves the rows in the model to match.
// The presets tree is not touched, so the stored order stays as it was.
void ZPresetListBox::SortRows() {
  ZListModel* model = Model();
  int32_t n = model->GetCount();
  if (n < 2) return;
  std::vector<ZListItemBase*> rows;
  for (int32_t i = 0; i < n; ++i) rows.push_back(model->GetItem(i));
  ZListItemBase** items = rows.data();
  kv::core_internal::MergeSort<ZListItemBase*, 1>(
      items, n, [](ZListItemBase* a, ZListItemBase* b) { return a->CompareTo(*b) > 0; });
  // Re-seat the rows in the sorted order without deleting them.
  for (int32_t i = 0; i < n; ++i) {
    // Rows 0 to i - 1 are already in place, so the row looked for sits at i or later, and moving
    // it up to i shifts only rows that are still to be placed. For C, A, B the first step gives A,
    // C, B and the second A, B, C.
    int32_t at = model->IndexOf(rows[size_t(i)]);
    if (at != i) model->MoveItem(at, i);
  }
}

bool ZPresetListBox::OnItemDoubleClicked(int32_t index) {
  if (!window_ || !IsValidIndex(index)) return false;
  window_->LoadSelected();
  return true;
}

void ZPresetListBox::DragEnded(ZControl* target, const ZString& text, ZPoint point, bool accepted) {
  ZListBox::DragEnded(target, text, point, accepted);
  if (!window_) return;
  ZPresetFolderTree* tree = window_->Tree();
  ZPresetFolderItem* shown = window_->FolderShown();
  // The tree's selection may differ from the folder whose rows the list shows once a drag ends.
  // Selecting the shown folder again brings the two back together before Refresh, which would
  // otherwise fill the list from the other folder.
  if (tree && shown && shown != tree->Selection()) tree->SelectItem(shown, false);
  window_->Refresh();
}

// ---- the window -------------------------------------------------------------------------

ZHeaderButton* ZPresetsWindow::AddHeader(ZControl* on, const char* id, const char* caption, const char* icon,
                                         const char* help, std::function<void()> onClick) {
  auto* b = new ZHeaderButton();
  b->name = ZString(id);
  // Icon and caption go into one piece of markup: icon "heartfull" with caption "Show" gives "<img
  // icon=heartfull>Show". Either may be null, and then its part is left out.
  ZString markup = icon ? ZString("<img icon=") : ZString();
  if (icon) {
    markup.Append(ZString(icon));
    markup.Append(ZString(">"));
  }
  if (caption) markup.Append(ZString(caption));
  SetRichText(b->icon.MakeWritable(), markup);
  if (help) b->help = ZString(help);
  b->onClick = std::move(onClick);
  on->AddHeaderButton(b);
  return b;
}

// The caption is read as markup, so it may contain an icon tag. The button does nothing useful
// until the caller stores an action for it in commands_, since the click is connected to OnButton
// and not to the action itself.
ZButton* ZPresetsWindow::AddRowButton(ZControl* on, ZLayout* row, const char* id, const ZString& caption,
                                      const char* help, bool tabStop) {
  ZContentRef content;
  SetRichText(content.MakeWritable(), caption);
  auto* b = new ZButton(on, ZString(id), content);
  row->AddControlAndResetPlacement(b);
  if (help) b->SetHelp(ZString(help));
  b->flags.tabStop = tabStop;
  b->buttonClickEvent.Connect(this, &ZPresetsWindow::OnButton);
  return b;
}

ZPresetsWindow::ZPresetsWindow(ZControl* parent, ZPresetManager& manager, ZControl* opener)
    : ZControl(parent, WindowId(manager)), manager_(manager) {
  ZTopLevel::CreateWindow(this, opener ? opener->Window() : nullptr, manager.windowTitle, 0, {}, {}, 0, 0);
  saveSubControlState = true;
  // Read once, so that all the optional buttons below are decided by the same value even if the
  // switch changes while the window is being built.
  const bool secret = g_secretFeatures.load();
  // The tree must be loaded before the folder items are built, because they keep pointers to its
  // data items.
  manager_.LoadPresetTree();
  SetHelp(ZString("<name>Presets</name> window lets you load, save, rename and delete presets and organize them "
                  "into folders."));
  AddHeader(this, "Backup", "Backup", nullptr,
            "<name>Backup</name> button saves the presets of all Vantrosk software into a single file, so you can "
            "keep it as a backup or transfer it to a different computer and restore the presets there using "
            "<reference>Restore from backup</reference>.",
            [] { BackupAllPresets(); });
  AddHeader(this, "Restore", "Restore from backup", nullptr,
            "<name>Restore from backup</name> button restores the presets of all Vantrosk software from a file "
            "created by the <reference>Backup</reference> button. The backed-up presets are merged into your "
            "current ones, replacing presets with the same names.",
            [this] { RestoreAllPresets(manager_, [this] { RebuildFolderTree(); }); });

  ZDataItem& presets = manager_.Tree();
  auto* root = new ZPresetFolderItem(&presets, 0);
  root->Build();
  {
    ZDataItem* first = nullptr;
    // Walks the tree in document order: the sub-items are pushed in reverse, so the first one is
    // popped first. That makes "first" the first preset as stored, at whatever depth it lies.
    std::vector<ZDataItem*> stack{&presets};
    int32_t folders = 0;
    while (!stack.empty()) {
      ZDataItem* item = stack.back();
      stack.pop_back();
      std::vector<ZDataItem*> subs;
      for (ZDataItem* s = item->FirstSubItem(); s; s = s->Next()) subs.push_back(s);
      for (auto it = subs.rbegin(); it != subs.rend(); ++it) stack.push_back(*it);
      if (item == &presets) continue;
      if (!first && IsPresetItem(*item)) first = item;
      if (IsDirectoryItem(*item)) ++folders;
    }
    // One preset decides for the whole window: if the first has a name attribute, the window gets
    // its search, information, rename, favourite and sorting controls. Without a preset the answer
    // is no. The controls are not added later, so code that uses search_, info_ or the optional
    // buttons has to allow for null.
    namedPresets_ = first && first->FindAttribute(kName);
    // The count takes in nested folders and also those that Build leaves out of the tree. With 19
    // folders auto-open starts off, with 20 it starts on.
    autoOpen_ = folders >= 20;
  }

  auto* splitter = new ZSplitter(this, ZString("splitter"), false);
  SetClientControl(splitter);
  splitter->SetGridSize(2, 1);

  tree_ = new ZPresetFolderTree(splitter, ZString("tree"), this);
  tree_->treeFlags |= ztree::kShowRoot;
  // The normal caption bar: the header buttons and the help button show only there.
  tree_->SetCaption(ZString("Folders"), 2);
  tree_->selectionChanged.Connect(this, &ZPresetsWindow::OnTreeSelection);
  tree_->layoutRatio.x = 1;
  tree_->SetAutoOpen(autoOpen_);
  tree_->enableSaveState = true;
  tree_->SetHelp(ZString(
      "<name>Folders</name> tree lets you organize your presets into any number of folders. Use the buttons below "
      "it to create, rename or delete sub-folders, and drag a preset from the list onto a folder to move it "
      "there. Note that these are not actual files and folders on disk, but records in the preset database."));
  tree_->SetRoot(root);
  // With auto-open a folder is expanded when it is selected, so the top level starts closed. The
  // root itself stays open, otherwise no folder would be visible.
  if (autoOpen_)
    for (ZPresetFolderItem* c : root->children) c->flags &= ~ztree::kOpen;
  AddHeader(tree_, "AutoOpen", "Auto-open", nullptr,
            "<name>Auto-open</name> switch makes the tree automatically expand a folder whenever you select it, so "
            "that all its sub-folders are visible. This makes it easier to browse through large structures "
            "containing many folders. The list then also shows all presets in the selected folder including all "
            "its sub-folders (except when you select the root folder).",
            [this] {
              autoOpen_ = !autoOpen_;
              tree_->SetAutoOpen(autoOpen_);
            });
  AddHeader(tree_, "OpenAll", "Open all", nullptr,
            "<name>Open all</name> button expands the whole tree, so you can see all of the folders. This may be "
            "handy when editing large preset structures.",
            [this] { OpenAll(); });
  AddHeader(tree_, "CloseAll", "Close all", nullptr,
            "<name>Close all</name> button collapses the whole tree except for the root folder. This may be handy "
            "when editing large preset structures.",
            [this] { CloseAll(); });
  auto* treeRowA = new ZSideLayout(tree_, ZSideLayout::kBottom);
  auto* treeRowB = new ZSideLayout(tree_, ZSideLayout::kBottom);
  folderButtons_[0] = AddRowButton(tree_, treeRowB, "add", ZString("Add"),
                                   "<name>Add</name> button creates a new sub-folder in the selected folder.", false);
  folderButtons_[1] = AddRowButton(tree_, treeRowB, "rename", ZString("Rename"),
                                   "<name>Rename</name> button lets you rename the selected folder.", false);
  folderButtons_[2] = AddRowButton(
      tree_, treeRowB, "delete", ZString("Delete"),
      "<name>Delete</name> button deletes the selected folder including all presets and sub-folders in it.", false);
  // The actions are keyed by the button's address and not by its id. This matters because ids
  // repeat: both online exchange buttons share one, and so do the list's Add and its random
  // variant.
  commands_[folderButtons_[0]] = [this] { AddFolder(); };
  commands_[folderButtons_[1]] = [this] { RenameFolder(); };
  commands_[folderButtons_[2]] = [this] { DeleteFolder(); };
  folderButtons_[3] = AddRowButton(
      tree_, treeRowA, "export", ZString("Export"),
      "<name><img icon=export> Export</name> button exports the selected folder including all its presets and "
      "sub-folders into a file, which you can transfer to another computer or keep as a backup.",
      false);
  commands_[folderButtons_[3]] = [this] { ExportPresetDirectory(SelectedFolderData()); };
  folderButtons_[4] = AddRowButton(
      tree_, treeRowA, "import", ZString("Import"),
      "<name><img icon=import> Import</name> button imports a preset file, such as one created by "
      "<reference>Export</reference>, into the selected folder. You will be asked whether to add the imported "
      "presets next to the existing ones or to replace the contents of the folder.",
      false);
  // The import receives RebuildFolderTree as a callback because it changes the data below the
  // folder items. Until the rebuild the tree does not show the new folders.
  commands_[folderButtons_[4]] = [this] {
    ImportPresetDirectory(manager_, SelectedFolderData(), [this] { RebuildFolderTree(); });
  };
  if (secret) {
    ZButton* all = AddRowButton(tree_, treeRowA, "importall", ZString("Import all"),
                                "<name><img icon=import> Import all</name> button imports all preset files from a "
                                "directory you choose and adds them to the selected folder.",
                                false);
    commands_[all] = [this] {
      ImportAllPresetDirectories(manager_, SelectedFolderData(), [this] { RebuildFolderTree(); });
    };
    ZButton* authors =
        AddRowButton(tree_, treeRowA, "authors", ZString("Authors"),
                     "<name><img icon=analyse> Authors</name> button displays how many presets in the selected folder "
                     "each author has created and copies the report to the clipboard.",
                     false);
    commands_[authors] = [this] { Authors(); };
  }

  list_ = new ZPresetListBox(splitter, ZString("listbox"), this);
  list_->SetCaption(ZString("Presets"), 2);
  list_->minClientSize = {150, 300};
  list_->selectionChanged.Connect(this, &ZPresetsWindow::OnListSelection);
  list_->itemActivated.Connect(this, &ZPresetsWindow::OnActivated);
  list_->itemsMoved.Connect(this, &ZPresetsWindow::OnRowsMoved);
  list_->enableSaveState = true;
  list_->SetFocus();
  list_->SetHelp(ZString(
      "<name>Presets</name> list contains all presets available in the selected folder. <control>Double-click</control> "
      "a preset or use the <reference>Load</reference> button to load it. Use the buttons at the bottom of the list "
      "to make other changes, drag a preset within the list to reorder it or onto a folder to move it there. Please "
      "note that these are not actual files on disk, but records in the preset database."));
  if (namedPresets_) {
    AddHeader(list_, "Favourite", nullptr, "heartfull",
              "<name><img icon=heartfull> Favourite</name> button marks the selected preset as a favourite, or "
              "removes the mark if it is already set.",
              [this] { ToggleFavourite(); });
    AddHeader(list_, "ShowFavourite", "Show", "heartfull",
              "<name><img icon=heartfull> Show</name> switch shows only the favourite presets and hides the others.",
              [this] {
                showFavourites_ = !showFavourites_;
                Refresh();
              });
    AddHeader(list_, "Sort", "Sort", nullptr,
              "<name>Sort</name> switch shows the presets sorted alphabetically. The order stored in the preset "
              "database is not changed.",
              [this] {
                sortAlphabetically_ = !sortAlphabetically_;
                Refresh();
              });
  }
  AddHeader(list_, "RandomPreset", nullptr, "randomize",
            "<name><img icon=randomize> Random</name> button selects and loads a random preset from the list. This "
            "way you can quickly browse the presets in the folder in a completely random order.",
            [this] { RandomPreset(); });
  AddHeader(list_, "Previous", nullptr, "lefttriangle",
            "<name><img icon=lefttriangle> Previous</name> button selects and loads the previous preset from the "
            "current folder.",
            [this] { StepSelected(-1); });
  AddHeader(list_, "Next", nullptr, "righttriangle",
            "<name><img icon=righttriangle> Next</name> button selects and loads the next preset from the current "
            "folder.",
            [this] { StepSelected(+1); });
  static const char* const kExchangeSentence =
      " The online preset exchange is a database of presets shared by the whole community of users. ";
  auto* listRowA = new ZSideLayout(list_, ZSideLayout::kBottom);
  presetButtons_[4] = AddRowButton(
      list_, listRowA, "OnlinePresetExchange", ZString("Submit preset"),
      (std::string("<name><img icon=network> Submit preset</name> button uploads the selected preset to the online "
                   "preset exchange and downloads all the presets currently in its database.") +
       kExchangeSentence +
       "Please submit only presets you have created yourself and that are useful to others. Each preset can be "
       "submitted only once.")
          .c_str(),
      false);
  commands_[presetButtons_[4]] = [this] { RunChanging([this] { Exchange(true); }); };
  ZButton* download = AddRowButton(
      list_, listRowA, "OnlinePresetExchange", ZString("Download presets"),
      (std::string("<name><img icon=network> Download presets</name> button downloads all the presets currently in "
                   "the online preset exchange database.") +
       kExchangeSentence + "Please consider participating by submitting your presets as well.")
          .c_str(),
      false);
  commands_[download] = [this] { RunChanging([this] { Exchange(false); }); };
  auto* listRowB = new ZSideLayout(list_, ZSideLayout::kBottom);
  presetButtons_[0] = AddRowButton(list_, listRowB, "load", ZString("Load"),
                                   "<name>Load</name> button loads the selected preset. You can do the same by "
                                   "double-clicking the preset or pressing <control>Enter</control>.",
                                   false);
  commands_[presetButtons_[0]] = [this] { LoadSelected(); };
  ZButton* add = AddRowButton(list_, listRowB, "add", ZString("Add"),
                              "<name>Add</name> button saves the current settings as a new preset in the selected "
                              "folder.",
                              false);
  commands_[add] = [this] { AddPreset(false); };
  if (secret) {
    ZButton* randomAdd =
        AddRowButton(list_, listRowB, "add", ZString("<img icon=add>Random"),
                     "<name><img icon=add> Random</name> button saves the current settings as a new preset with a "
                     "random name.",
                     true);
    commands_[randomAdd] = [this] { AddPreset(true); };
  }
  if (secret && namedPresets_) {
    ZButton* randomRename =
        AddRowButton(list_, listRowB, "randomrename", ZString("<img icon=pencil>Random"),
                     "<name><img icon=pencil> Random</name> button renames the selected preset to a random name.", true);
    commands_[randomRename] = [this] { RandomRename(); };
  }
  if (namedPresets_) {
    presetButtons_[1] = AddRowButton(
        list_, listRowB, "rename", ZString("Rename"),
        "<name>Rename</name> button lets you rename the selected preset and edit its information.", false);
    commands_[presetButtons_[1]] = [this] { RenamePreset(); };
  }
  presetButtons_[2] = AddRowButton(list_, listRowB, "replace", ZString("Replace"),
                                   "<name>Replace</name> button overwrites the selected preset with the current "
                                   "settings, keeping its name and information.",
                                   false);
  commands_[presetButtons_[2]] = [this] { ReplacePreset(); };
  presetButtons_[3] = AddRowButton(list_, listRowB, "delete", ZString("Delete"),
                                   "<name>Delete</name> button deletes the selected preset.", false);
  commands_[presetButtons_[3]] = [this] { DeletePreset(); };
  if (secret && namedPresets_) {
    sortButton_ = AddRowButton(list_, listRowB, "sort", ZString("Sort"),
                               "<name>Sort</name> button sorts the presets in the selected folder by name. Please "
                               "note that this change is permanent.",
                               false);
    commands_[sortButton_] = [this] { SortFolder(); };
  }

  splitter->SetCell(0, 0, tree_);
  splitter->SetCell(1, 0, list_);

  {
    ZPresetList collected;
    CollectPresetItems(presets, collected, false);
    // Looks for the manager's current preset by key over the whole collection; a negative index
    // means that it was not found. The preset is selected at once and also remembered in
    // presetToSelect_, because LoadState may restore an older selection and then has to put this
    // one back.
    int32_t index = FindPresetByKey(presets, collected, manager_.Current().key);
    if (index >= 0) {
      presetToSelect_ = collected[size_t(index)];
      SelectPreset(presetToSelect_);
    }
  }

  ZDialogRows::AddCloseButtonRow(this, ZContentRef());
  if (namedPresets_) {
    auto* searchRow = new ZSideLayout(this, ZSideLayout::kBottom);
    search_ = new ZEdit(this, ZString("Search"), ZString(), false);
    search_->options |= ZEdit::kClearOnEscape;
    ZLabel* label = CreateCaptionLabel(this, TextContent(ZString("Search")), search_);
    if (label) searchRow->AddControlAndResetPlacement(label);
    searchRow->AddControlAndResetPlacement(search_);
    search_->layoutRatio.x = 100;
    search_->layoutBorder.y = 8;
    search_->SetColorize(0xFF7F0000u);
    search_->SetHelp(ZString("<name>Search</name> filters the list to presets containing the keywords you type in "
                             "their name or information."));
    search_->changeEvent.Connect(this, &ZPresetsWindow::OnSearchChanged);
    ZButton* clear = AddRowButton(this, searchRow, "Clear", ZString("Clear"),
                                  "<name>Clear</name> button deletes all text in the search field.", true);
    clear->layoutRatio.x = 0;
    commands_[clear] = [this] { ClearSearch(); };
    auto* infoRow = new ZSideLayout(this, ZSideLayout::kBottom);
    info_ = new ZEdit(this, ZString("info"), ZString(), false);
    infoRow->AddControlAndResetPlacement(info_);
    info_->options |= ZEdit::kMultiLine;
    info_->SetReadOnly(true);
    info_->layoutRatio.y = 100;
    info_->minClientSize.y = 80;
    info_->SetCaption(ZString("Preset information"), 2);
    info_->collapse.collapsable = true;
    // The information field starts collapsed. It is filled all the same, so expanding it shows the
    // text of the selected preset.
    ZCollapsedState collapsed;
    collapsed.takeValue = true;
    collapsed.value = 1;
    info_->SetCollapsed(collapsed);
    info_->SetHelp(ZString("<name>Preset information</name> field shows optional information about the selected "
                           "preset. You can edit it using the <reference>Edit</reference> button or when creating "
                           "or renaming the preset."));
    AddHeader(info_, "Edit", "Edit", nullptr, nullptr, [this] { EditPresetInfo(); });
  }
  presetLoaded_ = false;
}

// A sender without an entry, or with an empty action, is ignored and causes no refresh. A
// ZException from the action ends in a message box, and Refresh then runs just as after a success,
// since the action may have changed part of the data before it threw.
void ZPresetsWindow::OnButton(ZEventArgs32* args) {
  auto it = commands_.find(static_cast<ZControl*>(args->sender));
  if (it == commands_.end() || !it->second) return;
  try {
    it->second();
  } catch (const ZException& e) {
    ShowErrorMessage(this, TextContent(e.message), ZString());
  }
  Refresh();
}

// A submission needs a selected preset and ends quietly without one; a download passes null. The
// folder items are rebuilt in both cases, as the exchange can bring in presets and folders.
void ZPresetsWindow::Exchange(bool submit) {
  ZDataItem* preset = submit ? SelectedPreset() : nullptr;
  if (submit && !preset) return;
  manager_.RunOnlineExchange(preset, this, webAddress, eMail);
  RebuildFolderTree();
}

ZDataItem* ZPresetsWindow::SelectedFolderData() const {
  ZPresetFolderItem* folder = tree_ ? tree_->Selection() : nullptr;
  return folder ? folder->dataItem : nullptr;
}

ZDataItem* ZPresetsWindow::SelectedPreset() const {
  ZPresetRow* row = list_ ? list_->Row(list_->Selected()) : nullptr;
  return row ? row->preset : nullptr;
}

void ZPresetsWindow::UpdatePlacement() {
  ZControl::UpdatePlacement();
  Refresh();
}

void ZPresetsWindow::CountAll(const ZDataItem& top, const ZSearchFilter* filter) {
  // One pass for every folder at once: each preset is tested once, and each
  // container's counts are its own presets plus those of the containers in it.
  counts_.clear();
  matched_.clear();
  // Collects the containers from the top down. The vector grows while it is read, which is why the
  // loop uses an index and reads order.size() anew each time: an iterator would not survive the
  // growth. Items without sub-items are left out.
  std::vector<const ZDataItem*> order{&top};
  for (size_t i = 0; i < order.size(); ++i)
    for (const ZDataItem* s = order[i]->FirstSubItem(); s; s = s->Next())
      if (s->FirstSubItem()) order.push_back(s);
  // Going backwards handles an inner container before the one around it, so its counts are ready
  // when they are added. With two presets in Bass and one in its sub-folder Sub, Sub gets 1 first
  // and Bass then gets 2 + 1 = 3.
  for (size_t i = order.size(); i-- > 0;) {
    ZPresetCounts c;
    for (const ZDataItem* s = order[i]->FirstSubItem(); s; s = s->Next()) {
      if (IsPresetItem(*s)) {
        ++c.total;
        if (filter) {
          ZString text = s->GetAttributeText(kName, ZString());
          text.Append(ZString(" "));
          text.Append(s->GetAttributeText(kInfo, ZString()));
          if (filter->Matches(text)) {
            ++c.matching;
            matched_.insert(s);
          }
        }
      }
      if (s->FirstSubItem()) {
        const ZPresetCounts& inner = counts_[s];
        c.total += inner.total;
        c.matching += inner.matching;
      }
    }
    // Without a filter nothing was tested, so the total stands for the matches too and matched_
    // stays empty.
    if (!filter) c.matching = c.total;
    counts_[order[i]] = c;
  }
}

void ZPresetsWindow::UpdateFolderCaptions(ZPresetFolderItem* top, const ZSearchFilter* filter) {
  if (!top || !top->dataItem) return;
  CountAll(*top->dataItem, filter);
  std::vector<ZPresetFolderItem*> stack{top};
  while (!stack.empty()) {
    ZPresetFolderItem* item = stack.back();
    stack.pop_back();
    stack.insert(stack.end(), item->children.begin(), item->children.end());
    if (!item->dataItem) continue;
    // A folder with nothing in it was never entered by CountAll. The lookup then creates an entry
    // with both counts at zero, which is the right answer for it.
    ZPresetCounts counts = counts_[item->dataItem];
    if (!item->parent) {
      // The root's caption leaves out the presets of the two randomizer folders, although CountAll
      // has included them. With 10 presets in all and 4 of them under Randomizer, the root shows
      // 6.
      for (const ZString* special : {&kRandomizer, &kRandomizerMulti}) {
        if (ZDataItem* r = FindPresetDirectory(*item->dataItem, *special)) {
          const ZPresetCounts& c = counts_[r];
          counts.total -= c.total;
          counts.matching -= c.matching;
        }
      }
    }
    // The name becomes part of markup, so it is escaped: a folder called "A<B" must not open a
    // tag. The root has an empty name and gets a fixed word.
    ZString name = item->parent ? EscapeMarkup(item->name) : ZString("Root");
    ZString markup;
    if (filter)
      AssignFromFormatter(markup, ZFormatter("<p singleline=1>{0} <alpha value=120><i>({1} of {2})")
                                      .ArgString(name)
                                      .ArgInt(counts.matching)
                                      .ArgInt(counts.total));
    else
      AssignFromFormatter(markup,
                          ZFormatter("<p singleline=1>{0} <alpha value=120><i>({1})").ArgString(name).ArgInt(counts.total));
    // Refresh runs often and most captions stay the same, so a label is rebuilt only when its
    // markup differs. The test for an empty label makes sure that a label which was never built is
    // not skipped.
    if (markup == item->labelMarkup && !item->label.IsEmpty()) continue;
    SetRichText(item->label.MakeWritable(), markup);
    item->labelMarkup = markup;
  }
}

void ZPresetsWindow::Refresh() {
  // The flag keeps a nested call out: selecting items and rows below can lead back here while the
  // rows are half built. The null tests allow calls from a time when the tree, its root or the
  // list is not there yet.
  if (refreshing_ || !tree_ || !list_ || !tree_->Root()) return;
  refreshing_ = true;
  // The selected index has to be taken before the rows are deleted; it is put back, within range,
  // once the new rows are in.
  const int32_t selected = list_->Selected();
  DeleteOwnedRows(*list_->Model());
  if (!tree_->Selection()) tree_->SelectItem(tree_->Root(), false);
  ZPresetFolderItem* folder = tree_->Selection();
  folderShown_ = folder;

  ZString searchText;
  if (search_) search_->GetText(searchText);
  std::unique_ptr<ZSearchFilter> filter;
  if (!searchText.IsEmpty()) {
    ZString text = searchText;
    // Typed words are joined with & before the filter sees them: "warm pad" becomes "warm&pad".
    text.ReplaceChar(u' ', u'&');
    filter = std::make_unique<ZSearchFilter>();
    filter->SetText(text);
  }
  // This has to come before the rows are made: it fills matched_, which decides below what a
  // search lists.
  UpdateFolderCaptions(tree_->Root(), filter.get());

  // A deep list also holds the presets of all sub-folders. A search always lists that way,
  // starting at the selected folder; auto-open does so for every folder but the root, which keeps
  // to its own presets.
  const bool deep = (autoOpen_ && folder != tree_->Root()) || filter;
  std::vector<ZDataItem*> listed;
  if (folder && folder->dataItem) {
    if (deep) {
      std::vector<ZDataItem*> stack;
      // Inserting at the front leaves the first sub-item at the back, where it is popped first.
      // Sub-items 1, 2, 3 are stored as 3, 2, 1, so the list follows the order of the data.
      for (ZDataItem* s = folder->dataItem->FirstSubItem(); s; s = s->Next()) stack.insert(stack.begin(), s);
      while (!stack.empty()) {
        ZDataItem* item = stack.back();
        stack.pop_back();
        if (IsPresetItem(*item)) listed.push_back(item);
        std::vector<ZDataItem*> subs;
        for (ZDataItem* s = item->FirstSubItem(); s; s = s->Next()) subs.push_back(s);
        for (auto it = subs.rbegin(); it != subs.rend(); ++it) stack.push_back(*it);
      }
    } else {
      for (ZDataItem* s = folder->dataItem->FirstSubItem(); s; s = s->Next())
        if (IsPresetItem(*s)) listed.push_back(s);
    }
  }
  // Duplicate names are changed only in a plain view of one folder. A search or auto-open can list
  // presets from several folders, where equal names are no conflict and must be left alone.
  const bool unique = namedPresets_ && !filter && !autoOpen_;
  std::set<ZString, FoldedLess> names;
  int32_t renamed = 0;
  ZPresetable* owner = manager_.Owner();
  // Stands in when the manager has no owner, so that the loop can ask for preset names without
  // testing for null each time.
  ZPresetable fallback;
  if (!owner) owner = &fallback;
  for (ZDataItem* preset : listed) {
    if (showFavourites_ && !preset->FindAttribute(kFavourite)) continue;
    if (namedPresets_) {
      // The captions' pass has tested every preset below the root already.
      if (filter && !matched_.count(preset)) continue;
      if (unique) {
        ZString name = preset->GetAttributeText(kName, ZString());
        bool changed = false;
        // The set holds the names listed so far, so the first preset keeps its name and later ones
        // give way. Three presets called "Pad" become "Pad", "Pad A" and "Pad B": the third tries
        // "Pad A", finds it taken and goes on. The search for a free name ends after 100 tries.
        for (int32_t i = 0; i < 100 && names.count(name); ++i) {
          name = NextUniqueName(name);
          changed = true;
        }
        if (changed) {
          preset->SetAttribute(kName, ZVariant(name));
          ++renamed;
        }
        names.insert(name);
      }
    }
    auto* row = new ZPresetRow(preset);
    // A packed preset is expanded into this temporary item just to read its name. The row keeps
    // pointing to the stored preset, since the temporary is gone at the end of the pass.
    ZDataItem unpacked;
    ZDataItem* shown = preset;
    if (owner->NeedsUnpackedPreset() && preset->FindAttribute(kCompressed)) {
      UnpackPresetItem(*preset, unpacked);
      shown = &unpacked;
    }
    // An owner that gives no name for a preset keeps it out of the list. The row is not in the
    // model yet, so it has to be deleted here.
    if (!owner->GetPresetName(*shown, *row->GetContentRef())) {
      delete row;
      continue;
    }
    if (namedPresets_ && preset->FindAttribute(kFavourite)) row->GetContentRef()->MakeWritable().SetStdIcon(109);
    list_->Model()->Append(row);
  }
  if (sortAlphabetically_) list_->SortRows();
  // The new names are saved once after the loop and not for each preset, and only while the
  // manager is bound.
  if (renamed > 0 && manager_.IsBound()) manager_.WritePresetTree();
  list_->Refresh();
  // Keeps the selection near its old place. If row 5 was selected and three rows remain, row 2 is
  // selected; with no earlier selection (-1) it is row 0.
  if (list_->GetCount() > 0) list_->SetSelected(std::min(std::max(selected, 0), list_->GetCount() - 1), false);

  mirrorsFolder_ = false;
  // True when the view stands for one folder: either it is not deep, or auto-open shows a folder
  // that has no sub-folders and no search is active.
  const bool single = !deep || (folder && folder->children.empty() && !filter);
  if (single && folder && folder->dataItem) {
    // Checks that the rows are exactly the folder's own presets in stored order. A sorted list, a
    // hidden preset or one without a name breaks the match on the way. The final comparison with
    // the row count catches surplus rows, such as presets from a folder that the tree does not
    // show.
    int32_t i = 0;
    bool same = true;
    for (ZDataItem* s = folder->dataItem->FirstSubItem(); s && same; s = s->Next()) {
      if (!IsPresetItem(*s)) continue;
      ZPresetRow* row = list_->Row(i++);
      same = row && row->preset == s;
    }
    mirrorsFolder_ = same && i == list_->GetCount();
  }

  // Nothing may be added to or imported into the online exchange folder by hand, so those two
  // buttons are off there.
  const bool exchange = folder && folder->name.EqualsNoCase(kOnlineExchange);
  const bool notRoot = folder && folder != tree_->Root();
  const bool hasRows = list_->GetCount() > 0;
  // Some buttons exist only with named presets or with the secret features, so a null pointer is a
  // normal case here.
  auto enable = [](ZButton* b, bool on) {
    if (b) b->SetEnabled(on);
  };
  enable(folderButtons_[0], !exchange);
  enable(folderButtons_[4], !exchange);
  enable(folderButtons_[1], notRoot);
  enable(folderButtons_[2], notRoot);
  for (ZButton* b : {presetButtons_[0], presetButtons_[1], presetButtons_[2], presetButtons_[3], presetButtons_[4]})
    enable(b, hasRows);
  // Sorting rewrites the order inside one folder, so it is not offered for a list drawn from
  // several.
  enable(sortButton_, hasRows && single);
  ShowPresetInfo();
  tree_->Invalidate();
  list_->Invalidate();
  refreshing_ = false;
}

void ZPresetsWindow::ShowPresetInfo() {
  if (!info_) return;
  ZDataItem* preset = SelectedPreset();
  info_->SetText(preset ? preset->GetAttributeText(kInfo, ZString()) : ZString());
}

void ZPresetsWindow::SelectPreset(ZDataItem* preset) {
  if (!preset || !tree_ || !tree_->Root()) return;
  // Climbs from the preset to the nearest folder around it, or to the top of the tree if there is
  // none. A folder that has no item in the tree, such as a hidden randomizer folder, falls back to
  // the root.
  ZDataItem* folderData = preset->Parent();
  while (folderData && folderData->Parent() && !IsDirectoryItem(*folderData)) folderData = folderData->Parent();
  ZPresetFolderItem* folder = folderData ? tree_->Root()->FindByDataItem(folderData) : nullptr;
  if (!folder) folder = tree_->Root();
  if (folder != tree_->Selection()) {
    tree_->SelectItem(folder, false);
    Refresh();
  }
  tree_->EnsureItemVisible(folder);
  // Starts one past the last row and keeps that value when no row shows the preset, for instance
  // because the search or the favourites switch hides it.
  int32_t index = list_->GetCount();
  for (int32_t i = 0; i < list_->GetCount(); ++i)
    if (list_->Row(i)->preset == preset) {
      index = i;
      break;
    }
  list_->SetSelected(index, false);
  ShowPresetInfo();
}

void ZPresetsWindow::LoadState(ZDataItem& item) {
  // The state is loaded twice because the list depends on the tree. The first pass leaves the list
  // out and restores the tree's selection, Refresh then fills the list from that folder, and the
  // second pass restores the list against rows that exist. The tree is left out of the second pass
  // so that it is not restored again.
  list_->enableSaveState = false;
  ZControl::LoadState(item);
  list_->enableSaveState = true;
  Refresh();
  tree_->enableSaveState = false;
  ZControl::LoadState(item);
  tree_->enableSaveState = true;
  // The current preset takes precedence over the restored selection, but only the first time: the
  // pointer is cleared, so a later load keeps what was saved.
  if (presetToSelect_) {
    SelectPreset(presetToSelect_);
    presetToSelect_ = nullptr;
  }
}

void ZPresetsWindow::RebuildFolderTree() {
  if (!tree_) return;
  // The selection goes back to the first row before the items are replaced. The list rows go too,
  // as they may point to presets that no longer exist.
  if (!tree_->Rows().empty()) tree_->SelectRow(0, false);
  DeleteOwnedRows(*list_->Model());
  auto* root = new ZPresetFolderItem(&manager_.Tree(), 0);
  // Build throws for a folder without a name. The new root does not belong to the tree control
  // until SetRoot, so it has to be deleted here before the exception goes on to the caller.
  try {
    root->Build();
  } catch (...) {
    delete root;
    throw;
  }
  tree_->SetRoot(root);
  if (autoOpen_) tree_->SetOpenRecursive(nullptr, false);
  // Pointed to an item of the old tree. Refresh sets it again from the new selection.
  folderShown_ = nullptr;
  Refresh();
}

void ZPresetsWindow::ClearSearch() {
  if (search_) search_->SetText(ZString());
  Refresh();
}

void ZPresetsWindow::MoveDraggedPreset(ZPresetFolderItem* folder) {
  // The preset being dragged is taken from the list's selection, so this must run before the list
  // is refilled.
  ZDataItem* preset = SelectedPreset();
  if (!preset || !folder || !folder->dataItem) return;
  ZDataItem* parent = preset->Parent();
  if (!parent) return;
  // A copy at the end of the folder, then the old item goes (rows are rebuilt next).
  folder->dataItem->AddSubItem(preset->Name())->Assign(*preset);
  // Deleting comes after copying because the copy reads the old item. Dropping a preset on the
  // folder it is already in moves it to the end: B out of A, B, C gives A, C, B. The row still
  // points to the deleted item until the list is rebuilt.
  parent->DeleteSubItem(preset);
  if (manager_.IsBound()) manager_.WritePresetTree();
}

// ---- texts ------------------------------------------------------------------------------

void MarkupToPlainText(ZString& text) {
  // Line breaks are replaced first, since the loop below removes every complete tag and would take
  // them along.
  text.ReplaceAll(ZString("<br />"), ZString("\n"), true);
  text.ReplaceAll(ZString("<br/>"), ZString("\n"), true);
  text.ReplaceAll(ZString("<br>"), ZString("\n"), true);
  for (;;) {
    int32_t open = text.Find(ZString("<"), 0);
    if (open < 0) break;
    int32_t close = text.Find(ZString(">"), open + 1);
    // A "<" without a ">" after it ends the loop and stays in the text.
    if (close < 0) break;
    text.Remove(open, close - open + 1);
  }
  // The order matters: stray ">" signs go before the entities are decoded, so that one written as
  // "&gt;" survives. Decoding before the tags are removed would turn "&lt;" into the start of a
  // tag. As it is, "<b>A &lt; B</b>" comes out as "A < B".
  text.ReplaceAll(ZString(">"), ZString(), true);
  static const XmlEntitySet* entities = new XmlEntitySet();
  text = entities->Unescape(text);
  text.ReplaceAll(ZString("&nbsp;"), ZString(" "), true);
}

namespace {
// Carries over from call to call, so the two words of a name come from two different draws.
uint64_t g_randomWordState = 0x5DEECE66DULL;
}

ZString RandomPresetWord(int32_t list) {
  ZString fileName;
  AssignFromFormatter(fileName, ZFormatter("WORDLIST{0}.txt").ArgInt(list));
  ZString path = JoinPath(GetStandardFolder(kFolderUserData), fileName);
  // The word list is read from the user's folder. If it is not there yet, the global one is copied
  // over first, and from then on the user's copy is the one that counts.
  if (!ZFile::PathExists(path)) {
    ZString global = JoinPath(GetStandardFolder(kFolderGlobalData), fileName);
    if (ZFile::PathExists(global)) ZFile::CopyFile(global, path);
  }
  std::string bytes;
  {
    ZFileStream in(path, ZFileStream::ModeRead);
    bytes.resize(size_t(std::max<int64_t>(0, in.GetSize())));
    // Cut to the number of bytes actually read; a failed or short read must not leave zero bytes
    // that would pass for words.
    if (!bytes.empty()) bytes.resize(size_t(std::max<int64_t>(0, in.Read(bytes.data(), int64_t(bytes.size())))));
  }
  // An empty list has nothing to draw from: the caller falls back to the date.
  if (bytes.empty()) ZException::Throw(ZString("The word list is empty."));
  g_randomWordState = (g_randomWordState * 25214903917ULL + 11) & ((uint64_t(1) << 48) - 1);
  // The state keeps 48 bits and the lowest 16 are dropped, which leaves a 32-bit number. It is
  // used as a byte position in the file, not as a line number, so the lines need not be counted.
  uint64_t draw = g_randomWordState >> 16;
  if (draw >= bytes.size()) draw %= bytes.size();
  // The word is the line after the one the draw falls in. In "red\nblue\n" a draw of 1 finds the
  // line end at 3 and takes "blue" from 4; a draw of 5 finds the end at 8, has nothing after it
  // and wraps to "red". A word after a long line is therefore drawn more often.
  size_t at = bytes.find('\n', size_t(draw));
  // A draw in the last line takes the first: an empty word would be no name.
  at = at == std::string::npos || at + 1 >= bytes.size() ? 0 : at + 1;
  size_t end = bytes.find('\n', at);
  std::string line = bytes.substr(at, end == std::string::npos ? std::string::npos : end - at);
  ZString word = ZString::FromUtf8(line);
  word.TrimLeft();
  word.TrimRight();
  return word;
}

ZString MakeRandomPresetName() {
  try {
    ZString name = RandomPresetWord(1);
    name.Append(ZString(" "));
    name.Append(RandomPresetWord(2));
    std::u16string units;
    for (int32_t i = 0; i < name.Length(); ++i) {
      char16_t c = name[i];
      // Only the letters A to Z are lowered, by adding 32; others, accented capitals included,
      // stay as they are. The first letter is raised again afterwards, so "DARK" and "Haze" give
      // "Dark haze".
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
      units.push_back(c);
    }
    if (!units.empty() && units[0] >= u'a' && units[0] <= u'z') units[0] = static_cast<char16_t>(units[0] - 32);
    return ZString::FromUtf16(units.data(), static_cast<int32_t>(units.size()));
  } catch (const ZException&) {
    // Reached when a word list cannot be used, for example because it is empty. The date and time
    // serve as the name, so the caller gets one in any case.
    return ZDateTime::NowLocal().ToText();
  }
}

ZString BuildPresetPath(const ZDataItem& preset) {
  ZString path = preset.GetAttributeText(kName, ZString());
  // Stops before the topmost item, which has no parent and adds no part to the path. A preset
  // "Deep" in Sub, itself in Bass, grows from "Deep" to "Sub~Deep" and then "Bass~Sub~Deep"; a
  // preset directly below the top gives its bare name.
  for (const ZDataItem* a = preset.Parent(); a && a->Parent(); a = a->Parent()) {
    ZString part = a->GetAttributeText(kDirectoryName, ZString());
    part.Append(ZString("~"));
    part.Append(path);
    path = part;
  }
  return path;
}
