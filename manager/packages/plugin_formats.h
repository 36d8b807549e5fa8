// ZPluginFormats: the plug-in formats the user installs (the VST, VST3, AAX and
// CLAP check boxes) and the folders of the VST, VST3 and CLAP plug-ins, without
// the window: the folder checks, a changed folder stored in "SettingsPackage.xml",
// the question whether installed plug-ins move, and the install run that installs
// the installed plug-in packages again after a format or folder change. Also the
// sampler's factory-instrument switch and the test whether a package operation is
// still pending. ZPackageRun is the window's run state that these operations and
// the version modes share; a run goes to the engine in g_packageRunEngineSlot.
//
//   ZPackageRun run;
//   ZPluginFormats formats(model, run);
//   formats.SetVst3Folder(ZString("/data/vst3"));   // validates, asks, stores, moves
//
// Pitfalls:
//  - GUI thread only. Operations that prepare a run hold the model's package-list
//    lock while they do; the engine is started under it (lock order: the
//    package-list lock, then the engine's).
//  - A folder equal to its default is stored as the empty text.
//  - Folder texts are made absolute with "/" separators before they are compared
//    or stored; a folder is accepted only on a fixed local disk.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "core/slot.h"
#include "core/string.h"

class ZDataItem;
class ZManagerModel;
class ZPackage;
class ZPluginRecord;

// CLAP plug-ins exist from this plug-in version on.
extern const char kClapVersionLimit[];
// True when the version is known and older than kClapVersionLimit.
bool IsVersionWithoutClap(const ZString& version);

// The plug-in formats of a run, of the check boxes or of the last run's check boxes.
struct ZFormatSet {
  bool vst = false, vst3 = false, aax = false, clap = false;

  bool operator==(const ZFormatSet&) const = default;
};

// What a package run does. kUpdateThenInstall: the update of a silent run, after
// which the install or change of the named plug-ins follows.
enum class ZRunKind : uint8_t {
  kNone = 0,
  kInstall = 1,
  kUninstall = 2,
  kUpdate = 3,
  kUpdateThenInstall = 4
};

struct ZPackageRun {
  std::atomic<ZRunKind> kind{ZRunKind::kNone};
  // Set while the worker handles a package.
  std::atomic<bool> busy{false};
  bool offlineDataRequested = false;
  // The formats of the run and whether it moves or removes the plug-ins whose format
  // or folder changed, handed to the engine.
  ZFormatSet formats;
  bool applyFormatChanges = false;
  int32_t progressCounter = 0;
  // Set by the engine's worker when the run it was handed has ended.
  std::atomic<bool> ended{false};

  // A new package operation may start only when no run, no busy worker and no
  // offline-data request exist.
  bool IsIdle() const { return kind == ZRunKind::kNone && !busy && !offlineDataRequested; }
};

// What the installation engine answers about an installed package's folders.
class ZPluginFolderComparison {
 public:
  virtual ~ZPluginFolderComparison() = default;
  // Where the package's uninstall definition lies; the folder is not created.
  virtual ZString UninstallDefinitionPath(const ZString& packageName) = 0;
  // The number of plug-ins of the installed definition whose folder differs from
  // the one the current settings give; may throw.
  virtual int32_t CountChangedPluginFolders(const ZDataItem& installed) = 0;
};

extern ZSlot<ZPluginFolderComparison> g_pluginFolderComparisonSlot;

// Every "{key}" of the model's placeholder table replaced by its value, pass after
// pass until a pass replaces nothing. A value that contains its own key (directly
// or through others) is not expanded again inside itself, so the expansion ends.
ZString ExpandPlaceholders(const ZManagerModel& model, const ZString& text);

// The drive type (kDriveFixed, ...) of the file system the folder lies on, for a
// missing folder that of its nearest existing parent; links are followed.
int32_t FolderDriveType(const ZString& folder);

class ZPluginFormats {
 public:
  ZPluginFormats(ZManagerModel& model, ZPackageRun& run);

  // --- checks -------------------------------------------------------------------
  // The VST folder must be set; it is created when missing.
  bool CheckVst64Folder();
  // An empty folder (the default) is usable; else the folder checks must pass.
  bool CheckFolderUsable(const ZString& folder, const ZString& formatName);
  bool ConfirmPluginFolderChange(const ZString& formatName, const ZString& oldFolder, const ZString& newFolder);
  // Whether installed or selected plug-ins of the format exist.
  bool IsFormatInUse(const ZString& formatName) const;

  // --- folder changes -------------------------------------------------------------
  void SetVstFolder(const ZString& folderText);
  void SetVst3Folder(const ZString& folderText);
  void SetClapFolder(const ZString& folderText);
  // "{vst3plugins64}" and "{clapplugins64}" expanded, else the system's folder.
  ZString DefaultVst3Folder() const;
  ZString ResolveClapFolder() const;

  // --- runs -------------------------------------------------------------------------
  // Starts the install run after a format change (false) or a folder change (true);
  // true when a run was started.
  bool ApplyPluginFormatChange(bool folderChanged);
  // Requests the installed plug-in binaries packages again (with checkFolders only
  // those whose folders changed); true when something was requested.
  bool ReinstallPackagesWithChangedFolders(bool checkFolders);
  bool HavePluginFoldersChanged(ZPackage& package);
  // The formats of a run from the check boxes (silent runs: fixed ones).
  void SetRunFormats(bool vstUsable);
  // Hands the run to the engine: false (and no run) when none is registered.
  bool StartRun(ZRunKind kind);
  // The normal end of a run: no run kind, the controls enabled again.
  void FinishRun();

  // --- factory instruments and pending operations --------------------------------------
  ZPackage* FindQuenvarOptionalPackage() const;
  bool SetQuenvarFactoryInstruments(ZPackage* optionalPackage, bool install);
  bool IsPackageOperationPending();
  // Shows each filtered tile whose category is not in the filter or is checked.
  void UpdateTileVisibility();
  // Whether the filter shows a record that is not exempt from it.
  bool PassesCategoryFilter(const ZPluginRecord& record) const;

  // --- the check boxes and folders ----------------------------------------------------
  ZFormatSet checked{false, true, false, false};
  ZString vstFolder;
  ZString lastAcceptedVstFolder;
  // Empty: the default.
  ZString vst3CustomFolder, shownVst3Folder;
  ZString clapCustomFolder, shownClapFolder;

  // The window's side: a folder edit shows a folder; the operation controls are
  // enabled or disabled.
  std::function<void(const ZString& formatName, const ZString& folder)> showFolder;
  std::function<void(bool enable)> enableControls;
  // Called for the records that have a tile.
  std::function<void(ZPluginRecord& record, bool visible)> setTileVisible;

  // The category filter: category name and whether it is checked.
  std::vector<std::pair<ZString, bool>> categoryFilter;

  ZManagerModel& model;
  ZPackageRun& run;

 private:
  void SetPluginFolder(const ZString& formatName, const ZString& folderText, const ZString& defaultFolder,
                       ZString& customFolder, ZString& shownFolder, const char* settingsKey);
  void StoreSetting(const char* key, const ZString& value);
  // The formats and folder-change switch of an install run; every package's
  // plug-in list and its change and request-only flags emptied.
  void PrepareInstallRun();
  void ShowFolder(const ZString& formatName, const ZString& folder);
};
