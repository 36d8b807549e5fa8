// The presets window's commands: the folder commands under the tree and the
// preset commands of the list. Every command that changes the presets tree ends
// by writing the presets file; when anything fails on the way the message is shown
// and the window goes back to what the file holds.
#include <algorithm>
#include <map>
#include <vector>

#include "core/exception.h"
#include "core/number_text.h"
#include "core/random.h"
#include "data/xml_entities.h"
#include "gui/content/content.h"
#include "gui/dialogs/message_boxes.h"
#include "gui/dialogs/text_dialogs.h"
#include "gui/lists/list_model.h"
#include "gui/presetgui/presets_window.h"
#include "gui/window/clipboard.h"
#include "gui/window/top_level_window.h"
#include "presets/preset_manager.h"
#include "presets/presets_file.h"
#include "text/formatter.h"

using namespace presets_keys;

namespace {

// For text that must appear exactly as it is, such as exception messages and the author report.
// Questions that carry tags go through MarkupContent instead.
ZContentRef PlainContent(const ZString& text) {
  ZContentRef content;
  ZContentRef::FromText(content, text, 1);
  return content;
}

// Reads its argument as markup, so the tags in the questions take effect. Callers must pass any
// user-entered name through EscapeMarkup first, or a "<" in it would be read as a tag.
ZContentRef MarkupContent(const ZString& markup) {
  ZContentRef content;
  SetRichText(content.MakeWritable(), markup);
  return content;
}

// Ordering that ignores case. As the map's comparison in Authors it makes "Ann" and "ANN" the same
// key, and in the sort there it keeps upper and lower case from forming separate blocks.
struct FoldedLess {
  bool operator()(const ZString& a, const ZString& b) const { return a.CompareRangeNoCase(0, b, 0) < 0; }
};

// The value stored for a favourite, typed explicitly as an 8-bit integer. ToggleFavourite and
// ReplacePreset test only whether the attribute exists, not what it holds.
ZVariant EightBitOne() {
  ZVariant one;
  one.SetInt8(1);
  return one;
}

}  // namespace

// Only the sign of step counts, and zero goes forward. With 5 rows, Next from row 4 gives 5 % 5 =
// 0, Previous from row 0 gives (5 + 0 - 1) % 5 = 4, and Next without a current row gives 0. An
// empty list gives -1.
int32_t PresetStepRow(int32_t current, int32_t count, int32_t step) {
  if (count <= 0) return -1;
  const int64_t c = current >= 0 && current < count ? current : -1;
  // Computed in 64 bits, because count + c - 1 can exceed the 32-bit range when count is very
  // large.
  const int64_t r = (step < 0 ? count + c - 1 : c + 1) % count;
  return int32_t(r < 0 ? r + count : r);
}

// ---- common ---------------------------------------------------------------------------------

void ZPresetsWindow::ShowError(const ZString& message) { ShowErrorMessage(this, PlainContent(message), ZString()); }

// The command runs before this returns, so the lambdas may capture the caller's locals by
// reference. Only ZException is handled here; any other exception passes through to the caller.
void ZPresetsWindow::RunChanging(const std::function<void()>& command) {
  try {
    command();
  } catch (const ZException& e) {
    ShowError(e.message);
    try {
      // Reloading drops whatever the failed command had changed in memory. The rebuild must
      // follow, since folder items point into the tree that was just replaced. If the reload
      // itself throws, the rebuild is skipped and a second message appears.
      manager_.ReloadPresetTree();
      RebuildFolderTree();
    } catch (const ZException& again) {
      ShowError(again.message);
    }
  }
}

void ZPresetsWindow::RunShowing(const std::function<void()>& command) {
  try {
    command();
  } catch (const ZException& e) {
    ShowError(e.message);
  }
}

void ZPresetsWindow::WriteTree() { manager_.WritePresetTree(); }

ZPresetFolderItem* ZPresetsWindow::SelectedFolder() const { return tree_ ? tree_->Selection() : nullptr; }

// Copies the preset's name and a key worked out against the presets collected from the whole tree.
// Commands that alter the preset therefore call this after the name is final. A null preset leaves
// the current one as it was.
void ZPresetsWindow::SetCurrentPreset(ZDataItem* preset) {
  if (!preset) return;
  ZPresetList collected;
  CollectPresetItems(manager_.Tree(), collected, false);
  manager_.Current().key = MakePresetKey(*preset, collected);
  manager_.Current().name = preset->GetAttributeText(kName, ZString());
  manager_.UpdatePresetButton();
}

// ---- folder commands -------------------------------------------------------------------------

void ZPresetsWindow::OpenAll() {
  if (!tree_->Root()) return;
  tree_->SetOpenWithAncestors(tree_->Root(), true, false);
  tree_->Refresh();
}

void ZPresetsWindow::CloseAll() {
  ZPresetFolderItem* root = tree_->Root();
  if (!root) return;
  // Only the first level closes: deeper folders keep their marks for when it opens again.
  tree_->SetOpenRecursive(root, false);
  // Marks the root open again, along with any parents it has, so that the first level of folders
  // stays in view.
  for (ZPresetFolderItem* a = root; a; a = a->parent) a->flags |= ztree::kOpen;
  tree_->Refresh();
  UpdateLayout(tree_);
}

// The new folder goes below the selected one, as its last child. The dialog comes before
// RunChanging, so cancelling it touches neither the data nor the file.
void ZPresetsWindow::AddFolder() {
  ZPresetFolderItem* parent = SelectedFolder();
  if (!parent || !parent->dataItem) return;
  ZString name("New folder ");
  if (!ShowEditDialog(this, ZString("Enter the name of the new folder"), name, true, nullptr, false)) return;
  RunChanging([&] {
    // The folder exists twice, as a data item that gets saved and as a tree item that is
    // displayed. Both are built by hand here, which spares a rebuild of the whole tree.
    ZDataItem* data = parent->dataItem->AddSubItem(kDirectory);
    data->SetAttribute(kDirectoryName, ZVariant(name));
    auto* item = new ZPresetFolderItem(data, parent->depth + 1);
    item->parent = parent;
    item->name = name;
    // The label is read as markup, so the name is escaped; the item's name field keeps the raw
    // text.
    SetRichText(item->label.MakeWritable(), EscapeMarkup(name));
    // Siblings are linked through previous and next as well as through the children array, and the
    // two must agree. The link to the last child has to be made before push_back, while back() is
    // still that older sibling.
    if (!parent->children.empty()) {
      item->previous = parent->children.back();
      parent->children.back()->next = item;
    }
    parent->children.push_back(item);
    WriteTree();
    tree_->Refresh();
    // Selected only after the write succeeded; a failed write jumps straight to the reload in
    // RunChanging.
    tree_->SelectItem(item, false);
    UpdateLayout(tree_);
    Refresh();
  });
}

void ZPresetsWindow::RenameFolder() {
  ZPresetFolderItem* folder = SelectedFolder();
  // An item without a parent is the root, which can't be renamed.
  if (!folder || !folder->parent || !folder->dataItem) return;
  ZString name = folder->name;
  if (!ShowEditDialog(this, ZString("Enter the new name of the folder"), name, true, nullptr, false)) return;
  RunChanging([&] {
    folder->dataItem->SetAttribute(kDirectoryName, ZVariant(name));
    // The name is held in the data item and in the tree item, so both are set. The dialog's
    // starting text comes from the tree item.
    folder->name = name;
    WriteTree();
    tree_->Invalidate();
    Refresh();
  });
}

void ZPresetsWindow::DeleteFolder() {
  ZPresetFolderItem* folder = SelectedFolder();
  // The root holds the whole tree and has nothing to be unlinked from.
  if (!folder || !folder->parent || !folder->dataItem) return;
  ZString question;
  AssignFromFormatter(question, ZFormatter("Are you sure you want to delete the selected folder <cred>{0}</cred> "
                                           "including all its presets and sub-folders?")
                                    .ArgString(EscapeMarkup(folder->name)));
  if (!AskQuestion(this, MarkupContent(question), false, ZString(), false)) return;
  RunChanging([&] {
    ZPresetFolderItem* parent = folder->parent;
    // Deletes the stored folder with everything in it. From here on folder->dataItem must not be
    // followed, though the tree item itself lives until RemoveChildAt.
    if (ZDataItem* above = folder->dataItem->Parent()) above->DeleteSubItem(folder->dataItem);
    auto at = std::find(parent->children.begin(), parent->children.end(), folder);
    // Takes the folder out of the sibling chain by joining its neighbours, so that neither keeps a
    // pointer to the removed item.
    if (folder->previous) folder->previous->next = folder->next;
    if (folder->next) folder->next->previous = folder->previous;
    // Cleared so that later comparisons with the shown folder don't use a pointer to a removed
    // item.
    if (folder == folderShown_) folderShown_ = nullptr;
    // The rows point at the folder's presets: they go before the items do.
    DeleteOwnedRows(*list_->Model());
    // The selection moves to the parent while the folder item still exists, so it isn't left on an
    // item that is about to go.
    tree_->SelectItem(parent, false);
    ZPresetFolderItem::RemoveChildAt(parent->children, int32_t(at - parent->children.begin()), false, true);
    tree_->Refresh();
    WriteTree();
    UpdateLayout(tree_);
    Refresh();
  });
}

// Walks the selected folder and all its sub-folders. Since nothing in the tree changes, RunShowing
// is enough and no reload follows a failure.
void ZPresetsWindow::Authors() {
  ZPresetFolderItem* folder = SelectedFolder();
  if (!folder || !folder->dataItem) return;
  RunShowing([&] {
    int32_t total = 0, undefined = 0;
    std::vector<std::pair<ZString, int32_t>> authors;
    // Maps an author to a position in the authors array. Positions stay valid because the array
    // only grows, and the spelling met first is the one reported.
    std::map<ZString, size_t, FoldedLess> index;
    std::vector<const ZDataItem*> stack{folder->dataItem};
    while (!stack.empty()) {
      const ZDataItem* item = stack.back();
      stack.pop_back();
      std::vector<const ZDataItem*> subs;
      for (const ZDataItem* s = item->FirstSubItem(); s; s = s->Next()) subs.push_back(s);
      // Pushed in reverse so that the first sub-item is popped first, which visits the presets in
      // stored order. An explicit stack also keeps deep folder nesting off the call stack.
      stack.insert(stack.end(), subs.rbegin(), subs.rend());
      if (!item->Name().EqualsNoCase(kPreset)) continue;
      ++total;
      const ZString info = item->GetAttributeText(kInfo, ZString());
      // The mark may stand anywhere in the text and in any case; only its first occurrence counts.
      // The 8 used below is the length of "Author: ".
      const int32_t at = info.FindNoCase(ZString("Author: "));
      if (at < 0) {
        ++undefined;
        continue;
      }
      // The name runs to the line feed or, without one, to the end of the text. For "Author:
      // Ann\nFast", at is 0 and end is 11, so Mid(8, 3) gives "Ann".
      int32_t end = info.Find(ZString("\n"), at + 8);
      if (end < 0) end = info.Length();
      const ZString author = info.Mid(at + 8, end - at - 8);
      auto found = index.find(author);
      if (found == index.end()) {
        index.emplace(author, authors.size());
        authors.emplace_back(author, 1);
      } else {
        ++authors[found->second].second;
      }
    }
    std::vector<ZString> lines;
    for (const auto& [author, count] : authors) {
      ZString line = author;
      line.Append(ZString(": "));
      line.Append(IntToString(count));
      lines.push_back(line);
    }
    // Whole lines such as "Ann: 3" are sorted, so the order follows the names and not the counts.
    std::stable_sort(lines.begin(), lines.end(), FoldedLess());
    ZString report;
    AssignFromFormatter(report, ZFormatter("Total: {0}\nUndefined: {1}\n").ArgInt(total).ArgInt(undefined));
    report.Append(ZString("\n"));
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) report.Append(ZString("\n"));
      report.Append(lines[i]);
    }
    ClipboardSetText(report);
    ShowInformation(this, PlainContent(report), ZString());
  });
}

// ---- preset commands -------------------------------------------------------------------------

void ZPresetsWindow::LoadSelected() {
  ZDataItem* preset = SelectedPreset();
  if (!preset) return;
  RunShowing([&] {
    // The two lines below run only if applying succeeded; after a ZException the current preset
    // and the loaded mark stay as they were.
    manager_.ApplyPresetItem(*preset, this);
    presetLoaded_ = true;
    SetCurrentPreset(preset);
  });
}

// Chooses among the rows in the list, so presets hidden by a search can't come up. The empty check
// also protects the modulo from a zero divisor.
void ZPresetsWindow::RandomPreset() {
  const int32_t n = list_->GetCount();
  if (n == 0) return;
  list_->SetSelected(int32_t(zrandom::Next32() % uint32_t(n)), true);
  LoadSelected();
}

void ZPresetsWindow::StepSelected(int32_t step) {
  const int32_t n = list_->GetCount();
  if (n == 0) return;
  // LoadSelected reads the selection back from the list, so the row has to be selected first.
  list_->SetSelected(PresetStepRow(list_->Selected(), n, step), true);
  LoadSelected();
}

void ZPresetsWindow::OnRowsMoved(ZEventArgs32* args) {
  const auto packed = uint64_t(args->value2);
  // The low 32 bits hold the old row and the high 32 bits the new one: 0x0000000500000002 means
  // from 2 to 5. The value is unsigned so that the shift brings in zeros.
  MoveRow(int32_t(uint32_t(packed)), int32_t(uint32_t(packed >> 32)));
}

void ZPresetsWindow::MoveRow(int32_t from, int32_t to) {
  ZPresetFolderItem* folder = SelectedFolder();
  if (!folder || !folder->dataItem) return;
  // Row numbers of a filtered or sorted view are no places among the folder's presets.
  if (!mirrorsFolder_ || folder != folderShown_) {
    // The move is not applied; refreshing makes the list show the stored state again.
    Refresh();
    return;
  }
  RunChanging([&] {
    ZDataItem& data = *folder->dataItem;
    // A folder holds sub-folders and presets side by side. Turning a row into a sub-item index by
    // adding one offset works only if the presets form one unbroken run.
    data.GroupSubItemsByName();
    int32_t first = 0;
    for (ZDataItem* s = data.FirstSubItem(); s && !s->Name().EqualsNoCase(kPreset); s = s->Next()) ++first;
    // With two sub-folders ahead of the presets, first is 2, so dragging row 0 to row 3 moves
    // sub-item 2 to 5.
    data.MoveSubItem(first + from, first + to);
    WriteTree();
    Refresh();
  });
}

void ZPresetsWindow::ToggleFavourite() {
  ZDataItem* preset = SelectedPreset();
  if (!preset) return;
  RunChanging([&] {
    // The presence of the attribute is the whole state, so unmarking removes it instead of storing
    // a zero.
    if (preset->FindAttribute(kFavourite))
      preset->RemoveAttribute(kFavourite);
    else
      preset->SetAttribute(kFavourite, EightBitOne());
    WriteTree();
    Refresh();
  });
}

void ZPresetsWindow::AddPreset(bool randomName) {
  ZPresetFolderItem* folder = SelectedFolder();
  if (!folder || !folder->dataItem) return;
  ZDataItem* current = SelectedPreset();
  // The selected preset's name is offered as a starting point, except when a random name is wanted
  // or nothing is selected.
  const ZString proposed = !randomName && current ? current->GetAttributeText(kName, ZString()) : ZString();
  // Stands in when the manager has no owner. It lives in this scope, outside the lambda, because
  // owner may point to it while the command runs.
  ZPresetable fallback;
  ZPresetable* owner = manager_.Owner() ? manager_.Owner() : &fallback;
  RunChanging([&] {
    ZDataItem& root = manager_.Tree();
    // SavePreset fills an existing item, so an empty one is added first and has to be taken out
    // again on each path that doesn't save.
    ZDataItem* preset = folder->dataItem->AddSubItem(kPreset);
    if (!randomName) root.flags |= kPresetTreeFlag;
    bool saved = false;
    try {
      saved = owner->SavePreset(*preset, list_->GetCount(), this, randomName, proposed);
    } catch (...) {
      folder->dataItem->DeleteSubItem(preset);
      throw;
    }
    // The user or the owner declined: the item goes and nothing is written, and the window stays
    // open.
    if (!saved) {
      folder->dataItem->DeleteSubItem(preset);
      return;
    }
    if (!randomName) root.flags &= static_cast<uint8_t>(~kPresetTreeFlag);
    // Set after SavePreset and before SetCurrentPreset, which copies the name into the manager.
    if (randomName) preset->SetAttribute(kName, ZVariant(MakeRandomPresetName()));
    WriteTree();
    SetCurrentPreset(preset);
    EndModal(zmodal::kCancel);
  });
}

void ZPresetsWindow::RandomRename() {
  ZDataItem* preset = SelectedPreset();
  if (!preset) return;
  RunChanging([&] {
    preset->SetAttribute(kName, ZVariant(MakeRandomPresetName()));
    WriteTree();
    Refresh();
  });
}

void ZPresetsWindow::RenamePreset() {
  ZDataItem* preset = SelectedPreset();
  if (!preset) return;
  ZString name = preset->GetAttributeText(kName, ZString());
  ZString info = preset->GetAttributeText(kInfo, ZString());
  if (!ShowEditDialogWithInfo(this, ZString("Rename preset"), name, ZString("Information"), info, true, nullptr,
                              false))
    return;
  RunChanging([&] {
    preset->SetAttribute(kName, ZVariant(name));
    // An emptied information field keeps the stored information.
    if (!info.IsEmpty()) preset->SetAttribute(kInfo, ZVariant(info));
    WriteTree();
    Refresh();
  });
}

void ZPresetsWindow::ReplacePreset() {
  ZDataItem* preset = SelectedPreset();
  if (!preset) return;
  ZString question("Are you sure you want to replace the selected preset?");
  if (namedPresets_) {
    ZString name = preset->GetAttributeText(kName, ZString());
    // Tags in the stored name are dropped first, then the remaining text is escaped, so that the
    // question shows the name literally inside its own <cred> tag.
    MarkupToPlainText(name);
    AssignFromFormatter(question, ZFormatter("Are you sure you want to replace the selected preset <cred>{0}</cred> ?")
                                      .ArgString(EscapeMarkup(name)));
  }
  if (!AskQuestion(this, MarkupContent(question), false, ZString(), false)) return;
  ZPresetable fallback;
  ZPresetable* owner = manager_.Owner() ? manager_.Owner() : &fallback;
  RunChanging([&] {
    // These three values must be read before Clear, which empties the item. The item itself is
    // reused, so the preset keeps its place in the folder.
    const bool favourite = preset->FindAttribute(kFavourite) != nullptr;
    const ZString name = preset->GetAttributeText(kName, ZString());
    const ZString info = preset->GetAttributeText(kInfo, ZString());
    preset->Clear();
    ZDataItem& root = manager_.Tree();
    root.flags |= kPresetTreeFlag;
    owner->SavePreset(*preset, list_->GetCount(), this, true, ZString());
    root.flags &= static_cast<uint8_t>(~kPresetTreeFlag);
    // Puts back the old name and information over anything SavePreset stored there, so that
    // replacing changes the settings but not how the preset is labelled.
    if (namedPresets_) {
      preset->SetAttribute(kName, ZVariant(name));
      preset->SetAttribute(kInfo, ZVariant(info));
    }
    if (favourite) preset->SetAttribute(kFavourite, EightBitOne());
    WriteTree();
    SetCurrentPreset(preset);
    EndModal(zmodal::kCancel);
  });
}

void ZPresetsWindow::DeletePreset() {
  ZDataItem* preset = SelectedPreset();
  if (!SelectedFolder() || !preset) return;
  ZString question("Are you sure you want to delete the selected preset?");
  if (namedPresets_) {
    ZString name = preset->GetAttributeText(kName, ZString());
    MarkupToPlainText(name);
    AssignFromFormatter(question, ZFormatter("Are you sure you want to delete the selected preset <cred>{0}</cred> ?")
                                      .ArgString(EscapeMarkup(name)));
  }
  if (!AskQuestion(this, MarkupContent(question), false, ZString(), false)) return;
  RunChanging([&] {
    // The row refers to the item: it goes first.
    for (int32_t i = 0; i < list_->GetCount(); ++i)
      if (list_->Row(i)->preset == preset) {
        list_->Model()->Remove(i);
        break;
      }
    // The preset is deleted through its direct parent, which need not be the selected folder.
    if (ZDataItem* parent = preset->Parent()) parent->DeleteSubItem(preset);
    WriteTree();
    Refresh();
  });
}

void ZPresetsWindow::SortFolder() {
  ZPresetFolderItem* folder = SelectedFolder();
  if (!folder || !folder->dataItem) return;
  RunChanging([&] {
    // Reorders the stored items themselves, so the new order is saved and replaces any order made
    // by dragging.
    folder->dataItem->SortSubItems(kName);
    WriteTree();
    Refresh();
  });
}

void ZPresetsWindow::EditPresetInfo() {
  ZDataItem* preset = SelectedPreset();
  if (!preset) return;
  ZString info = preset->GetAttributeText(kInfo, ZString());
  if (!ShowMultiLineEditDialog(this, ZString("Edit preset information"), info, true, nullptr, false)) return;
  RunChanging([&] {
    // Stored without the emptiness check that RenamePreset makes before it sets the same
    // attribute.
    preset->SetAttribute(kInfo, ZVariant(info));
    WriteTree();
    Refresh();
  });
}
