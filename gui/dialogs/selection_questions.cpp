// The window answerer's folder and file questions, answered with the selection
// windows of this folder.
#include "core/path.h"
#include "gui/controls/edit.h"
#include "gui/dialogs/message_boxes.h"
#include "gui/dialogs/window_questions.h"
#include "gui/factory/object_layout.h"
#include "gui/lists/directory_tree.h"
#include "gui/dialogs/file_selector.h"
#include "gui/dialogs/selection_windows.h"
#include "gui/window/top_level_window.h"
#include "io/file.h"

namespace {

// "Name (*.a;*.b)" as a filter of its own; the whole text names a filter of every
// file when it has no such list.
void ParseFilter(const ZString& text, ZFileFilterList& filters) {
  // Leaves the list empty rather than adding a filter without a name.
  if (text.IsEmpty()) return;
  const std::string s = text.ToUtf8();
  // The last " (" counts, so a name may hold brackets itself: "Data (old) (*.a)" is named "Data
  // (old)".
  const size_t open = s.rfind(" (");
  if (open == std::string::npos || s.back() != ')') {
    filters.Add(text, ZString());
    return;
  }
  // The 3 takes off " (" and the final ")": in "Text (*.txt;*.log)" open is 4, so 18 - 4 - 3 = 11
  // characters remain, and the loop turns them into "txt;log".
  std::string extensions, inside = s.substr(open + 2, s.size() - open - 3);
  for (size_t start = 0; start <= inside.size();) {
    size_t end = inside.find(';', start);
    if (end == std::string::npos) end = inside.size();
    std::string piece = inside.substr(start, end - start);
    if (piece.rfind("*.", 0) == 0) piece = piece.substr(2);
    // "*.*" has become "*" by now and is dropped; a list of nothing else gives a filter without
    // extensions.
    if (!piece.empty() && piece != "*") {
      if (!extensions.empty()) extensions += ';';
      extensions += piece;
    }
    start = end + 1;
  }
  filters.Add(ZString::FromUtf8(s.substr(0, open)), ZString::FromUtf8(extensions));
}

// Runs the file window; the initial path (a full path or a bare name) is shown
// instead of the remembered one.
bool RunFileWindow(ZControl* parent, const ZString& stateName, const ZString& title, const ZFileFilterList& filters,
                   bool forSaving, const ZString& infoLabel, ZString* info, ZString& path) {
  // The window keeps the pointer to filters, so the list has to outlive it; both callers hold
  // theirs until this function returns.
  auto* w = new ZFileSelectionWindow(parent, stateName.IsEmpty() ? ZString("Choose") : stateName, forSaving, title,
                                     &filters, ZString(), ZFileSelector::kWindowFlags);
  ZEdit* infoEdit = nullptr;
  if (!infoLabel.IsEmpty() && info) {
    infoEdit = new ZEdit(w->customPanel, ZString("info"), *info, false);
    infoEdit->options |= ZEdit::kMultiLine;
    infoEdit->minimalLines = 3;
    ZContentRef caption;
    ZContentRef::FromText(caption, infoLabel, 24);
    new ZSideLayout(w->customPanel, ZSideLayout::kTop);
    CreateCaptionLabel(w->customPanel, caption, infoEdit);
  }
  if (!path.IsEmpty()) {
    ZString folder = ExtractFilePath(path), name = ExtractFileName(path);
    // A bare name leaves the folder alone. The folder goes first because SetFileName looks the
    // name up in the list of the current folder. The 1 keeps remembered state from replacing
    // either.
    if (path.ToUtf8().rfind("/", 0) == 0 && ZFile::IsDirectory(folder)) w->GoToPath(folder, 1);
    w->SetFileName(name, 1);
  }
  bool ok;
  {
    ZNormalCursorScope normalCursor;
    ok = w->ShowModal() == zmodal::kOk;
  }
  ZString chosen = ok ? w->GetChosenPath() : ZString();
  if (!chosen.IsEmpty()) {
    // A cancelled window leaves the caller's path and info as they were. The edit has to be read
    // before Destroy below.
    path = chosen;
    if (infoEdit) *info = infoEdit->Text();
  }
  ZControl::Destroy(w);
  return !chosen.IsEmpty();
}

}  // namespace

bool ZWindowQuestions::ChooseFolder(const ZString& title, const ZString& stateName, ZString& path) {
  bool chosen = false;
  // The lambda works on this method's locals by reference, so it has to have finished before the
  // method returns.
  OnGuiThread(
      [&] {
        auto* w = new ZDirectorySelectionWindow(parent_, stateName, title, ZString(), true);
        if (!path.IsEmpty()) {
          // With this off LoadState skips the remembered root and folder, so the given path stays
          // selected.
          w->tree->enableSaveState = false;
          w->tree->SelectPath(path, false);
        }
        bool ok;
        {
          ZNormalCursorScope normalCursor;
          ok = w->ShowModal() == zmodal::kOk;
        }
        const ZString folder = ok ? w->GetChosenPath() : ZString();
        if (!folder.IsEmpty()) {
          path = folder;
          chosen = true;
        }
        ZControl::Destroy(w);
      },
      nullptr, true);
  return chosen;
}

bool ZWindowQuestions::ChooseFile(const ZString& title, const ZString& filter, bool forSaving, ZString& path) {
  bool chosen = false;
  OnGuiThread(
      [&] {
        ZFileFilterList filters;
        ParseFilter(filter, filters);
        // The empty state name becomes "Choose", so questions asked this way share one window
        // name.
        chosen = RunFileWindow(parent_, ZString(), title, filters, forSaving, ZString(), nullptr, path);
      },
      nullptr, true);
  return chosen;
}

bool ZWindowQuestions::ChooseFileWithState(FileChoice& choice) {
  bool chosen = false;
  OnGuiThread(
      [&] {
        ZFileFilterList filters;
        // Either part is enough for a filter; with both empty the list stays empty.
        if (!choice.filterName.IsEmpty() || !choice.extension.IsEmpty()) filters.Add(choice.filterName, choice.extension);
        chosen = RunFileWindow(parent_, choice.stateName, choice.title, filters, choice.forSaving, choice.infoLabel,
                               &choice.info, choice.path);
      },
      nullptr, true);
  return chosen;
}
