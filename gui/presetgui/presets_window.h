// ZPresetsWindow: the full presets window of one preset manager. A folder tree
// ("tree") on the left, the selected folder's presets ("listbox") on the right,
// each with button rows, and below them the search row and the preset information
// field (only when the presets carry names). The window runs the headless preset
// commands; every change of the selection, the search text or a switch refreshes
// the folder captions, the list and the button states.
//
//   auto* w = new ZPresetsWindow(root, manager, opener);   // built, not shown
//   w->webAddress = server;                                  // for the exchange buttons
//   ZTopLevel::Show(w);
//
// Pitfalls:
//  - The folder items point into the manager's presets tree: after anything that
//    reloads the tree, call RebuildFolderTree.
//  - Duplicate names in a folder are made unique (and saved) only while no search
//    text is typed and Auto-open is off.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "core/string.h"
#include "data/data_item.h"
#include "gui/lists/list_box.h"
#include "gui/lists/list_item.h"
#include "gui/presetgui/preset_folder_tree.h"
#include "gui/window/control.h"
#include "gui/window/header_button.h"

class ZButton;
class ZEdit;
class ZPresetManager;
class ZPresetsWindow;
class ZSearchFilter;

// One row of the preset list: the preset data item it shows.
class ZPresetRow : public ZListTextItem {
 public:
  explicit ZPresetRow(ZDataItem* preset) : preset(preset) {}
  ZDataItem* preset;
};

// Deletes every row object and empties the array.
void DeleteOwnedRows(ZListModel& rows);

class ZPresetListBox : public ZListBox {
 public:
  ZPresetListBox(ZControl* parent, const ZString& id, ZPresetsWindow* window);
  ZPresetRow* Row(int32_t index) const;
  void DragEnded(ZControl* target, const ZString& text, ZPoint point, bool accepted) override;
  bool OnItemDoubleClicked(int32_t index) override;
  // Stable by the rows' own comparison.
  void SortRows();

 private:
  ZPresetsWindow* window_;
};

class ZPresetsWindow : public ZControl {
 public:
  ZPresetsWindow(ZControl* parent, ZPresetManager& manager, ZControl* opener);

  void UpdatePlacement() override;
  void LoadState(ZDataItem& item) override;

  void Refresh();
  void UpdateFolderCaptions(ZPresetFolderItem* top, const ZSearchFilter* filter);
  void ShowPresetInfo();
  void SelectPreset(ZDataItem* preset);
  void RebuildFolderTree();
  void ClearSearch();
  // The preset of the list's current row moves to the end of the folder's presets.
  void MoveDraggedPreset(ZPresetFolderItem* folder);
  // Makes the preset the manager's current one and refreshes its bar.
  void SetCurrentPreset(ZDataItem* preset);

  // --- the folder commands (presets_window_commands.cpp) -------------------------------
  void OpenAll();
  void CloseAll();
  void AddFolder();
  void RenameFolder();
  // The root is refused.
  void DeleteFolder();
  // The selected folder's presets counted by the "Author: " line of their information.
  void Authors();

  // --- the preset commands --------------------------------------------------------------
  void LoadSelected();
  void RandomPreset();
  // -1 previous, +1 next, wrapping.
  void StepSelected(int32_t step);
  // The list moved a dragged row; applied only while the list mirrors its folder.
  void MoveRow(int32_t from, int32_t to);
  void ToggleFavourite();
  void AddPreset(bool randomName);
  void RandomRename();
  void RenamePreset();
  void ReplacePreset();
  void DeletePreset();
  void SortFolder();
  void EditPresetInfo();
  bool PresetLoaded() const { return presetLoaded_; }

  ZPresetFolderTree* Tree() const { return tree_; }
  ZPresetListBox* List() const { return list_; }
  ZPresetManager& Manager() const { return manager_; }
  ZPresetFolderItem* FolderShown() const { return folderShown_; }
  bool NamedPresets() const { return namedPresets_; }
  bool AutoOpen() const { return autoOpen_; }
  // Whether the list shows one folder's direct presets in their stored order.
  bool MirrorsFolder() const { return mirrorsFolder_; }

  // The exchange's server and the user's address, for Submit and Download.
  ZString webAddress;
  ZString eMail;

 private:
  ZHeaderButton* AddHeader(ZControl* on, const char* id, const char* caption, const char* icon, const char* help,
                           std::function<void()> onClick);
  ZButton* AddRowButton(ZControl* on, ZLayout* row, const char* id, const ZString& caption, const char* help,
                        bool tabStop);
  ZDataItem* SelectedFolderData() const;
  ZDataItem* SelectedPreset() const;
  void Exchange(bool submit);
  // The counts of every container below top into counts_, the presets the filter
  // accepts into matched_.
  void CountAll(const ZDataItem& top, const ZSearchFilter* filter);
  void OnTreeSelection(ZEventArgs24*) { Refresh(); }
  void OnListSelection(ZEventArgs24*) { ShowPresetInfo(); }
  void OnSearchChanged(ZEventArgs24*) { Refresh(); }
  void OnButton(ZEventArgs32* args);
  void OnRowsMoved(ZEventArgs32* args);
  void OnActivated(ZEventArgs24*) { LoadSelected(); }
  // A command that changes the tree: a failure shows its message, then the file is
  // read again and the folder tree rebuilt, so the window shows what the file holds.
  void RunChanging(const std::function<void()>& command);
  // A command that changes nothing: a failure only shows its message.
  void RunShowing(const std::function<void()>& command);
  void ShowError(const ZString& message);
  void WriteTree();
  ZPresetFolderItem* SelectedFolder() const;

  ZPresetManager& manager_;
  bool presetLoaded_ = false;
  bool namedPresets_ = false;
  bool autoOpen_ = false;
  bool showFavourites_ = false;
  bool sortAlphabetically_ = false;
  bool mirrorsFolder_ = false;
  bool refreshing_ = false;
  ZPresetFolderTree* tree_ = nullptr;
  ZPresetFolderItem* folderShown_ = nullptr;
  ZButton* folderButtons_[5] = {};  // add, rename, delete, export, import
  ZButton* presetButtons_[5] = {};  // load, rename, replace, delete, submit
  ZButton* sortButton_ = nullptr;
  ZPresetListBox* list_ = nullptr;
  ZEdit* info_ = nullptr;
  ZEdit* search_ = nullptr;
  ZDataItem* presetToSelect_ = nullptr;
  std::map<ZControl*, std::function<void()>> commands_;
  std::unordered_map<const ZDataItem*, ZPresetCounts> counts_;
  std::unordered_set<const ZDataItem*> matched_;
};

// A preset name as plain text: line-break tags to line feeds, other tags and
// stray ">" removed, the XML entities and "&nbsp;" decoded.
void MarkupToPlainText(ZString& text);
// A word of "WORDLIST<n>.txt" in the user data folder (copied from the global one
// when missing); throws when there is none.
ZString RandomPresetWord(int32_t list);
// "Word word" from lists 1 and 2, else the date and time.
ZString MakeRandomPresetName();
// The row Previous (step -1) or Next (+1) selects among count rows from the current
// one (-1 for none, as is one outside the rows), wrapping.
int32_t PresetStepRow(int32_t current, int32_t count, int32_t step);
// "Folder~Sub~" and the preset's name.
ZString BuildPresetPath(const ZDataItem& preset);
