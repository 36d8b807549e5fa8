/*
 * Lets the user pick an audio file in a modal window and loads it into the caller's buffer. The
 * path serves both ways: it preselects a file and receives the choice. Cancelling and a failed
 * load both return false, but only the failure shows a message.
 */
#include "gui/dialogs/audio_file_dialog.h"

#include "app/questions.h"
#include "audio/audio_file.h"
#include "audio/sample_buffer.h"
#include "core/exception.h"
#include "core/file_filter.h"
#include "core/path.h"
#include "gui/dialogs/message_boxes.h"
#include "gui/dialogs/file_selector.h"
#include "gui/dialogs/selection_windows.h"
#include "gui/window/top_level_window.h"
#include "io/file.h"
#include "text/formatter.h"

bool LoadAudioFileWithDialog(ZControl* parent, ZSampleBuffer& sampleBuffer, const ZString& title,
                             const ZString& stateId, ZString* path, uint8_t options) {
  ZFileFilterList filters;
  filters.Add("Audio files", "wav;rf64;zaf;aif;aiff;mp3;flac");
  auto* w = new ZFileSelectionWindow(parent, stateId.IsEmpty() ? ZString("LoadAudio") : stateId, false,
                                     title.IsEmpty() ? ZString("Load audio file") : title, &filters, ZString(),
                                     ZFileSelector::kWindowFlags);
  // Save mode is masked out, so no caller can turn this into a save dialog.
  w->windowFlags |= options & ~ZFileSelectionWindow::kSaveMode;
  if (path && !path->IsEmpty()) {
    // The window starts at the file the caller had (the last sample, say).
    if (ZFile::IsDirectory(ExtractFilePath(*path))) w->GoToPath(ExtractFilePath(*path), 1);
    w->SetFileName(ExtractFileName(*path), 1);
  }
  bool ok;
  {
    ZNormalCursorScope normalCursor;
    ok = w->ShowModal() == zmodal::kOk;
  }
  // Read before Destroy, as the window holds the choice.
  const ZString chosen = ok ? w->GetChosenPath() : ZString();
  ZControl::Destroy(w);
  if (chosen.IsEmpty()) return false;
  // Updated before loading, so the caller gets the new path even when the load fails.
  if (path) *path = chosen;
  try {
    // Loaded aside: a file that fails half way leaves the caller's buffer as it was.
    ZSampleBuffer loaded;
    LoadAudioFile(loaded, chosen);
    loaded.SetName(chosen);
    sampleBuffer.Swap(loaded);
  } catch (const ZException&) {
    ShowErrorMessage(ZFormatter("Error loading file \"{0}\".").ArgString(MarkLabelData(chosen)).Result());
    return false;
  }
  return true;
}
