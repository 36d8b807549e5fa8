// ZVersionModes: which release of the plug-ins the manager keeps installed, without
// the window: the list of modes (the named versions of the package database, then
// "Latest", then "Latest + beta"), the selected and the committed position, the
// stored choice ("TorvanePluginVersion"), and the change of mode, which confirms it
// with the user, recomputes every package's version, keeps the formats consistent
// with the version and starts an update run. A run that does not finish puts the
// previous mode back.
//
//   ZVersionModes modes(model, formats);
//   modes.FillVersionModeList();
//   modes.ReadStoredMode(model.packageSettings);
//   modes.selectedIndex = 1;               // what the selector's change does
//   modes.ChangePluginVersionMode();       // asks, commits, starts the update run
//
// Pitfalls:
//  - GUI thread only; the package versions are recomputed under the model's
//    package-list lock, and the engine is started under it.
//  - Mode texts compare ignoring case and accents.
//  - The previous mode is kept only while an update run is out; a failed or
//    cancelled run calls RevertUnfinishedVersionChange, which restores the mode and
//    the CLAP box, not the package versions or requests.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/array.h"
#include "core/string.h"

class ZDataItem;
class ZManagerModel;
class ZPluginFormats;
class ZPluginRecord;

class ZVersionModes {
 public:
  ZVersionModes(ZManagerModel& model, ZPluginFormats& formats);

  // Rebuilds the list from the model's installer database; the positions are
  // kept inside it.
  void FillVersionModeList();
  // Reads the stored mode ("TorvanePluginVersion", or from the older "CheckBeta",
  // which is removed) into both positions.
  void ReadStoredMode(ZDataItem& settings);
  // The text to store: the selected entry's.
  ZString StoredModeText() const;
  // The position of the mode text, -1 when it is not in the list.
  int32_t IndexOfMode(const ZString& mode) const;
  bool IsAutomaticIndex(int32_t index) const { return index >= list.Count() - 2; }
  bool IsBetaIndex(int32_t index) const { return index == list.Count() - 1; }

  // Applies the mode of the selected position (in offline mode the offline target).
  void ChangePluginVersionMode();
  // False when CLAP would be the only format and the target version cannot use it.
  bool ConfirmClapForVersion(const ZString& modeName, bool manual, bool beta);
  void RevertUnfinishedVersionChange();
  // The normal end of a package run.
  void OnPackageOperationsFinished();
  // The popup's choice: a row's tag (headers and separators carry -1, which
  // chooses nothing) becomes the selected position and the change runs.
  void OnVersionModeChosen(int32_t tag);

  ZStringArray list;
  int32_t selectedIndex = 0;
  int32_t committedIndex = 0;
  // The mode before a confirmed change, while its update run is out.
  ZString pendingPreviousMode;
  // The CLAP box when the last change was applied.
  bool clapMemory = false;

  // The window's side: the selector shows the selected position again; the
  // platform text is refreshed; a plug-in tile is shown unselected.
  std::function<void()> refreshSelector;
  std::function<void()> updatePlatformText;
  std::function<void(ZPluginRecord&)> showTileUnselected;

  ZManagerModel& model;
  ZPluginFormats& formats;

 private:
  void RefreshSelector();
  void UpdatePlatformText();
};

// ---- the version mode popup's content ------------------------------------------------

// A manual version: a digit first and a "." after it.
bool IsManualVersionMode(const ZString& mode);
// "Manual v18" for 18.02.00, "Automatic" for an automatic mode.
ZString VersionModeGroupName(const ZString& mode);
// The entry nearest to the selector's value (0..1); 0 for at most one entry.
int32_t VersionModePositionOfValue(double value, int32_t count);

struct ZVersionModeRow {
  enum Kind { kHeader, kSeparator, kChoice };
  Kind kind = kChoice;
  // A header's markup, or a choice's mode text.
  ZString text;
  ZString description;
  // The number in the framework's standard icon list.
  int32_t icon = 0;
  // The entry's position (choices only; -1 otherwise).
  int32_t tag = -1;
  bool switchedOn = false;
};

struct ZVersionModePopup {
  static constexpr const char* kTitle = "Select plugin version mode";
  static constexpr int32_t kIconDownload = 38;
  static constexpr int32_t kIconClock = 127;
  static constexpr int32_t kIconOk = 45;
  // The static texts "Current", "Installed" and "Help" (rich-text markup).
  ZString current;
  ZString installed;
  ZString help;
  std::vector<ZVersionModeRow> rows;
};

// The popup over the list with the current position; installedVersion is empty
// when no plug-in is marked for installation.
ZVersionModePopup BuildVersionModePopup(const ZStringArray& list, int32_t currentIndex,
                                        const ZString& installedVersion);
