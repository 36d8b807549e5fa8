// ZPackageEngine: the worker's package runs. The GUI side marks packages for a run
// (requests.cpp), starts its progress and ends it (package_run.cpp); the worker
// installs or uninstalls each package through its component definition and uninstall
// definition (package_operations.cpp).
//
//   ZPackageEngine engine(run, model);
//   engine.selection.formats.vst3 = true;
//   { ZLockGuard hold(model.packageListLock); if (engine.RequestPackageChanges(false)) ... }
//
// Pitfalls:
//  - RequestPackageChanges and MarkPackagesForUninstall expect packageListLock to be
//    held by the caller; neither asks a question: what must be shown is collected and
//    shown by the caller after the lock (TakeRequestNotices).
//  - The end of a run (OnPackageOperationsFinished) is called once: on the GUI side
//    from the worker's post, in silent runs by the worker directly.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "core/array.h"
#include "core/string.h"
#include "manager/engine/components.h"
#include "manager/engine/file_operations.h"
#include "manager/engine/worker.h"
#include "manager/packages/plugin_formats.h"

class ZDataItem;
class ZLargeResourceLibrary;
class ZPackage;
class ZPluginRecord;

class ZPackageEngine : public ZManagerEngine {
 public:
  ZPackageEngine(ZRunContext& run, ZManagerModel& model, ZEngineObserver* observer = nullptr);

  // ---- requests (GUI thread, packageListLock held) --------------------------------------
  bool RequestPackageChanges(bool repair);
  bool NeedsPackage(ZPluginRecord& record, ZPackage& package, bool anyAllWanted, bool factoryInstruments);
  bool IsClapOnlyUnsupported() const;
  bool IsPackageToUninstall(ZPackage& package) const;
  bool MarkPackagesForUninstall();
  void ShowNothingToUninstall();
  void RequestOfflineDataDownload();
  void SetUninstallPhase(ZRunKind kind);
  // Whether the record takes part in this run: its tile selected (outside silent
  // mode) or named on the command line.
  bool IsWanted(const ZPluginRecord& record) const;
  // The run of "/silent [plug-ins] [/uninstall]": marks the packages of the named
  // plug-ins (or those to remove) and starts the run; with nothing to do the run ends
  // at once. Takes packageListLock.
  void StartSilentRequest(bool uninstall);
  // The information texts the requests collected; the caller shows them once the
  // package-list lock is released.
  ZStringArray TakeRequestNotices();
  // The version a package's next run installs: with apply the update version (and the
  // request that follows from it), without it the manual version or, for a package
  // not installed, the update version. Needs ReadUpdateVersion first.
  void SetCurrentPackageVersion(ZPackage& package, bool apply, const ZString& manualVersion);
  // The start-up update check of a silent run: with an update of an installed package
  // available and no manual version, starts the update run (kind 4, after which the
  // install/change of the named plug-ins follows) and returns true; otherwise sets
  // every package's version and returns false. Takes packageListLock.
  bool CheckForUpdatesSilently(const ZString& manualVersion, bool beta);

  // ---- progress and end of a run ---------------------------------------------------
  void InitializePkgsProgress(bool allPackages);
  void AbortPackageOperation(const ZString& text) override;
  void OnPackageOperationsFinished() override;
  void ReportFilesNotRemoved();
  void ReportFilesNotInstalled();

  // ---- package operations (worker) --------------------------------------------------
  void InstallOrUninstallPackage(bool uninstall, ZPackage& package, bool keepInstalledMark,
                                 float progressStart) override;
  void VerifyPackageAgainstMd5List(const ZString& path, const ZStringArray& digests, int64_t size,
                                   const ZString& displayName, bool postProgress);

  // ---- the comparison of the previous and the new uninstall definition -------------------
  int32_t CollectFolderChanges(ZDataItem& previous, const ZDataItem& next, bool removeWhenGone,
                               bool sameFolderTest);
  ZString RecordCurrentPaths(ZDataItem& component, ZDataItem* namesake, bool removeWhenGone);
  void RecordOldPluginFolders(ZDataItem& component, ZDataItem* namesake, const ZString& folder,
                              bool removeWhenGone, bool sameFolderTest, int32_t& count);
  bool ReadPreviousUninstallDefinition(const ZString& packageName, const ZDataItem& next,
                                       ZDataItem& previous);
  bool PlanFormatChangeReinstall(const ZDataItem& previous, const ZDataItem& next, ZDataItem& plan);
  bool KeepUncheckedFormats(const ZDataItem& previous, const ZDataItem& next, ZDataItem& merged);
  void InstallChangedFormatsForInstalledPlugins(ZDataItem& plan, ZPackage& package,
                                                ZLargeResourceLibrary* library);
  bool RemovePluginsFromOldFolders(ZDataItem& previous, const ZDataItem& next, ZPackage& package,
                                   ZLargeResourceLibrary* library);

  // The run's formats and folders (the VST folder empty: no VST installation; the
  // VST3 and CLAP folders empty: the default), and whether the run moves or removes
  // plug-ins whose format or folder changed (interactive runs).
  ZComponentSelection selection;
  // The selection with the user's "Uninstall" folder as it is now.
  ZComponentSelection RunSelection() const;
  // The window's check boxes and what they were at the end of the last run.
  ZFormatSet checked{false, true, false, false};
  bool factoryInstruments = false;
  ZFormatSet lastChecked{false, true, false, false};
  // The window's reinstallation after changed formats or folders (null: none).
  std::function<bool(bool checkFolders)> reinstallPackagesWithChangedFolders;
  // The window's tile refresh after a record's marks changed (null: none).
  std::function<void(ZPluginRecord&)> updateTile;

  // The plug-ins named on the command line ("/silent" runs), and "/rorizar".
  ZStringArray commandLinePlugins;
  bool roRizarMode = false;

  FileOperationContext fileOperations;
  // Under runContext.status.lock.
  ZString failureMessage;
  ZString installedVersion;
  // The offline-data run's folder and the number of addons chosen for it.
  ZString offlineTargetFolder;
  int32_t offlineAddonCount = 0;
  ZString selectedMajorVersion;
  // A message of the end of a run, for the GUI side to show (interactive runs).
  std::function<void(const ZString& text, bool error)> showMessage;

 private:
  void UpdateTile(ZPluginRecord& record);
  void Notice(const ZString& text);
  void InstallPackage(ZPackage& package, float progressStart);
  void UninstallPackage(ZPackage& package, bool keepInstalledMark, float progressStart);
  void SavePackageSettings();
  // The file items of the definition's enabled components, through fileOperations.
  void InstallFileItems(ZDataItem& definition, ZLargeResourceLibrary* library, bool uninstall);

  ZStringArray notices_;
};

// Whether a newer version than the package's current one is available: its newest
// release, or with includeBeta its newest beta; the dot-separated parts compare as
// numbers with an optional letter ("1.10" is newer than "1.2").
bool UpdateCurrentVersionFromFile(const ZPackage& package, bool includeBeta);

// The engine's answer to the window's folder-change check: the installed uninstall
// definition against a copy selected for the current formats and folders. The window
// registers one over its engine in g_pluginFolderComparisonSlot.
class ZPackageFolderComparison final : public ZPluginFolderComparison {
 public:
  explicit ZPackageFolderComparison(ZPackageEngine& engine) : engine_(engine) {}
  ZString UninstallDefinitionPath(const ZString& packageName) override;
  int32_t CountChangedPluginFolders(const ZDataItem& installed) override;

 private:
  ZPackageEngine& engine_;
};

// Opens the file for reading while denying other writers (an exclusive lock on the
// descriptor); 10 attempts 200 ms apart, then "Cannot open " + path + " for installation.".
// Returns the descriptor; the caller closes it.
int OpenPackageFile(int handle, const ZString& path);
