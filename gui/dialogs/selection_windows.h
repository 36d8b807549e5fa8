// The modal windows in which the user chooses a folder (ZDirectorySelectionWindow)
// or a file to open or save (ZFileSelectionWindow), and ZPathSelector, the one-line
// path edit whose button opens the folder window. Callers build a window on their
// own stack, run it with ShowModal (1 is Ok), read the answer and destroy it.
//
//   ZFileFilterList filters;
//   filters.Add("Audio files", "wav");
//   ZFileSelectionWindow* w = new ZFileSelectionWindow(owner, ZString("Export"), true,
//       ZString("Save as"), &filters, root, ZFileSelector::kWindowFlags);
//   if (w->ShowModal() == zmodal::kOk) path = w->GetChosenPath();
//   ZControl::Destroy(w);
//
// Pitfalls:
//  - Each window keeps its state (folder, file name, filter) under its id: "File_" or
//    "Directory_" followed by the name the caller gives.
//  - A name that is not UTF-8 on disk is never chosen: the chosen path is empty.
#pragma once

#include <cstdint>

#include "core/event.h"
#include "core/file_filter.h"
#include "core/string.h"
#include "gui/controls/static_controls.h"

class ZButton;
class ZDirectoryTree;
class ZEdit;
class ZFileSelector;
class ZPopupMenu;

class ZDirectorySelectionWindow : public ZControl {
 public:
  ZDirectorySelectionWindow(ZControl* parent, const ZString& name, const ZString& title, const ZString& rootPath,
                            bool withButtons);
  ~ZDirectorySelectionWindow() override;

  // "Root" and "Path" beside the window's own state.
  bool SaveState(ZDataItem& node) override;
  void LoadState(ZDataItem& node) override;
  // The selected folder (the root when none); empty when it may not be chosen.
  ZString GetChosenPath() const;

  ZDirectoryTree* tree = nullptr;
  ZPanel* custom = nullptr;
};

class ZPathSelector : public ZPanel {
 public:
  // An empty base path keeps the paths absolute.
  ZPathSelector(ZControl* parent, const ZString& id, const ZString& basePath);
  ~ZPathSelector() override;

  // Opens the folder window on the edit's text and writes the chosen folder back,
  // relative to the base path; the change event is posted when the text changed.
  void OnSelect();
  void LoadState(ZDataItem& node) override;

  ZEdit* edit = nullptr;
  ZButton* selectButton = nullptr;
  ZString basePath;
  // Handed down to the window's tree while it has receivers.
  ZEvent<ZEventArgs24> folderCreationEvent;
  // Run at once after the state was loaded, with the selector as sender.
  ZEvent24 stateLoadedEvent;

 private:
  void OnEditChanged(ZEventArgs24* args);
  void OnSelectClicked(ZEventArgs32* args);
  void OnFolderCreation(ZEventArgs24* args);
};

class ZFileSelectionWindow : public ZControl {
 public:
  // Bits of `windowFlags`.
  static constexpr uint8_t kSaveMode = 1, kAskOverwrite = 2, kStayOpenOnDoubleClick = 4;

  ZFileSelectionWindow(ZControl* owner, const ZString& name, bool saveMode, const ZString& title,
                       const ZFileFilterList* filters, const ZString& rootPath, uint16_t selectorFlags);
  ~ZFileSelectionWindow() override;

  bool IsSaveMode() const { return (windowFlags & kSaveMode) != 0; }
  // Open mode: the current file entry's name; save mode: the typed name with the
  // current filter's one extension added when it lacks it.
  ZString GetFileName() const;
  // The selector's current folder (its root when none).
  ZString GetFolder() const;
  // The folder joined with the file name; empty when the name may not be chosen.
  ZString GetChosenPath() const;
  void Finish(int32_t result);
  bool GoToPath(const ZString& folder, int32_t flag);
  void SetFileName(const ZString& name, int32_t flag);
  void ApplyFilter();
  ZString GetFilterCaption(int32_t index) const;
  int32_t FilterIndex() const { return filterIndex_; }
  const ZFileFilterList& CurrentFilter() const { return currentFilter_; }

  bool SaveState(ZDataItem& node) override;
  void LoadState(ZDataItem& node) override;

  // The handlers, reached through the controls' events.
  void OnOk();
  void OnFilterButton();
  void OnFilterChosen(int32_t index);
  void OnLocate();
  void UpdatePathField();

  ZEdit* pathField = nullptr;
  ZButton* locateButton = nullptr;
  ZFileSelector* selector = nullptr;
  ZEdit* fileNameField = nullptr;
  ZButton* filterButton = nullptr;
  ZPanel* customPanel = nullptr;
  ZButton* okButton = nullptr;
  ZButton* cancelButton = nullptr;
  ZPopupMenu* filterMenu = nullptr;
  // Posted when a file was double-clicked.
  ZEvent24 fileActivated;
  uint8_t windowFlags = 0;

 private:
  void CopySelectionToFileName();
  ZString StripSingleExtension(const ZString& name) const;
  const ZString* SingleExtension() const;
  void OnPathEntered(ZEventArgs24* args);
  void OnButton(ZEventArgs32* args);
  void OnFolderChanged(ZEventArgs24* args);
  void OnFileClicked(ZEventArgs24* args);
  void OnFileChosen(ZEventArgs24* args);
  void OnMenuChoice(ZEventArgs24* args);
  void OnMenuDestroyed(ZEventArgs24* args);

  const ZFileFilterList* filters_;
  int32_t filterIndex_ = 0;
  ZFileFilterList currentFilter_;
};
