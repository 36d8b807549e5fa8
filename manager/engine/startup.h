// ZManagerStartUp: the manager's one start-up sequence over the model and the
// engine, the same for the main window and for the console host of silent runs:
// the settings documents and the folders they give, the MD5 cache take-over, the
// write-access check, the connection test, the self-update check, the three package
// lists (online, or offline from the local copies), the path placeholders, the
// clean-up of empty AAX bundles, the migration of uninstall definitions and the
// package records; then the finishing steps that need no control.
//
//   ZManagerStartUp startUp(engine);
//   startUp.Run();
//   if (!startUp.upToDate) ...   // a newer manager's installer waits: build nothing
//   startUp.Finish();
//
// Pitfalls:
//  - Every box goes through the question interface (app/questions.h); silent runs
//    answer them there, and the window closes its notice there. None is shown while a
//    lock is held.
//  - Nothing here throws out of Run: each step ends its failures as log lines and
//    boxes, as the start-up must go on.
//  - Offline mode, once set, stays set for the run (model.offlineMode).
#pragma once

#include <cstdint>
#include <functional>

#include "core/string.h"
#include "data/data_item.h"
#include "manager/engine/self_update.h"

class ZManagerModel;
class ZPackageEngine;
struct ZRunContext;

class ZManagerStartUp {
 public:
  explicit ZManagerStartUp(ZPackageEngine& engine);

  // The steps up to the package records. When a newer manager's installer waits
  // (upToDate false) the caller builds nothing more and starts no worker.
  void Run();

  // ---- the steps, in the order Run takes them ----
  // The three settings documents ("Settings.xml", "SettingsPackage.xml",
  // "SettingsPlugins.xml") and the folders they give; a damaged file is moved aside.
  void ReadSettingsAndFolders();
  // Tells what a damaged settings file cost (log, console or box); a silent run whose
  // package settings were damaged ends here with 1.
  void ReportDamagedSettings();
  // Not in silent runs: the four plug-in folders must take a file.
  void TestDiscWriteAccess();
  // Offline mode when the server's test file does not come.
  void TestConnection();
  // Not in silent runs: a newer manager; clears upToDate when its installer waits.
  void CheckForSelfUpdate();
  // The definition, the product list and the database, each online or from its copy.
  void LoadPackageLists();
  // The placeholder table from the standard folders and the definition's "directory" items.
  void CreatePathMacros();
  // Not in silent runs.
  void RemoveEmptyAaxBundles();
  void MigrateUninstallDefinitions();
  // The package records (when the database holds anything) and the plug-in records.
  void LoadPackageRecords();

  // The finishing steps without controls: the records' pending requests cleared, the
  // settings saved, the tour's first-start mark, the silent run's closing lines and,
  // outside silent runs, the offline data start-up.
  void Finish();

  // The three settings files written (0, 1, 2 or 3 for all); a failure is logged and
  // the values stay in memory.
  void SaveSettingsFiles(int32_t which);

  ZPackageEngine& engine;
  ZManagerModel& model;
  ZRunContext& runContext;

  // "SettingsPlugins.xml": the plug-in records' states.
  ZDataItem pluginSettings{"KivernoPluginsSettings"};
  // Whether "SettingsPackage.xml" existed before this start (else a first start).
  bool packageSettingsExisted = false;

  // The folders (the VST folder empty with "/rorizar"; the custom ones empty: the default).
  ZString offlineFolder;
  ZString vstFolder, vstFolderAtStart, vst3CustomFolder, clapCustomFolder;
  ZString userUninstallFolder;
  ZString installedVersion;

  // Why the server could not be used (empty: it could, or no list failed).
  ZString connectionError;
  ZString listFailure;
  // The connection test reached a server that could not prove its identity.
  bool certificateRefused = false;
  // Whether no trusted installation definition could be had.
  bool definitionMissing = false;

  ZSelfUpdate selfUpdate;
  bool upToDate = true;

  // Loads the offline installation data from a folder (finishing step of an offline
  // start that was loading it before a self-update); null: not available.
  std::function<void(const ZString& folder)> loadOfflineData;
  // Starts the worker once the records' requests are cleared and the settings saved,
  // before the tour's mark (null: the caller starts it after Finish).
  std::function<void()> startWorker;
  // Runs a network step's transfer and returns when it ended, passing its exception on
  // (null: on the calling thread). The transfer shows no box and touches no control,
  // so the window may run it on a thread of its own while it keeps its notice painted.
  // The self-update check's transfers go the same way.
  std::function<void(const std::function<void()>& transfer)> runTransfer;

  // The run is ending (the user closed the start-up's notice): the steps left are
  // skipped, and no box is shown.
  bool Stopping() const;

 private:
  void Transfer(const std::function<void()>& transfer);
  void LoadList(int32_t index);
  void LoadLocalCopy(int32_t index);
  void ReportListFailure(int32_t index, int32_t kind, const ZString& error);
};
