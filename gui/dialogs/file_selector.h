// ZFileSelector: a directory tree beside the file list of its current folder, in a
// splitter, optionally with the folder buttons, the file buttons and Previous /
// Random / Next. The list always shows the tree's current folder. Files dropped
// anywhere over the selector select the first of them.
//
//   auto* selector = new ZFileSelector(window, ZString("fileselector"), root, &filters,
//                                      ZFileSelector::kWindowFlags);
//   selector->fileChosen.Connect(this, &Window::OnFileChosen);
//   selector->SelectFile(ZString("/srv/samples/kick.wav"));
//
// Pitfalls:
//  - The filter list is not owned; keep it alive while the selector uses it.
//  - FolderChanged, FileClicked and FileChosen are posted: receivers run when the GUI
//    thread next processes pending events.
#pragma once

#include <cstdint>

#include "core/event.h"
#include "core/string.h"
#include "gui/controls/static_controls.h"

class ZDirectoryTree;
class ZFileFilterList;
class ZFileListBox;
class ZSplitter;

class ZFileSelector : public ZPanel {
 public:
  // Construction flags.
  static constexpr uint16_t kCaptions = 0x01, kFolderButtons = 0x02, kFileButtons = 0x04, kDecoratedTree = 0x08,
                            kIcons = 0x10, kNoIconsForOneExtension = 0x20, kNoSplitter = 0x40, kStepButtons = 0x80;
  // What every file selection window passes.
  static constexpr uint16_t kWindowFlags = 0x3E;

  ZFileSelector(ZControl* parent, const ZString& id, const ZString& rootPath, const ZFileFilterList* filters,
                uint16_t flags);
  ~ZFileSelector() override;

  // Shows the tree's current folder (its root when none) and selects the file named
  // so, without an event; an invalid folder empties and disables the list.
  void RefreshFileList(const ZString& fileName);
  void SetRootPath(const ZString& path, bool pathAsCaption);
  // The folder is relative to the root.
  void SelectPath(const ZString& folder, const ZString& fileName);
  // A folder, or a file in its folder.
  void SelectFile(const ZString& path);
  void SetFilters(const ZFileFilterList* filters);
  const ZFileFilterList* Filters() const { return filters_; }
  // The full paths of the selected files, else of the current file.
  void GetSelectedPaths(ZStringArray& paths);
  // The full path of the tree's current folder (its root when none).
  ZString CurrentFolder() const;
  bool HasFreeRoot() const { return freeRoot_; }
  uint16_t Flags() const { return flags_; }

  void UpdatePlacement() override;
  void GetHelpText(ZDataItem& node) override;
  bool AcceptFiles(const ZStringArray& files) override;
  void LoadState(ZDataItem& node) override;

  ZDirectoryTree* tree = nullptr;
  ZFileListBox* list = nullptr;
  ZSplitter* splitter = nullptr;
  // {0, selector, 0}.
  ZEvent24 folderChanged;
  ZEvent24 fileClicked;
  ZEvent24 fileChosen;

  // The buttons' handlers, reached through their click events.
  void OnStep(int32_t step);
  void OnRandom();

 private:
  void OnFolderSelected(ZEventArgs24* args);
  void OnListClicked(ZEventArgs32* args);
  void OnListDoubleClicked(ZEventArgs32* args);
  void OnListSelection(ZEventArgs24* args);
  void OnStepButton(ZEventArgs32* args);
  void PostChanged();
  void PostFileChosen();

  const ZFileFilterList* filters_;
  uint16_t flags_;
  bool freeRoot_;
};
