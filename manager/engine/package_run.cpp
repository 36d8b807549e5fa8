// The bookkeeping around a package run: its share of the progress per package, the
// abort after a failure, the end of the run and the reports of files left behind.
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "app/questions.h"
#include "core/exception.h"
#include "core/lock.h"
#include "manager/engine/md5_list.h"
#include "manager/engine/package_engine.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/package.h"
#include "text/formatter.h"

namespace {

// The widened single-precision shares that the progress bar was laid out with.
constexpr float kInstallShare = 0.7f;
constexpr float kOfflineShare = 0.8f;

// Heading, the first ten paths, the advice.
ZString BuildReport(const ZStringArray& paths, const ZString& heading, const char* advice) {
  ZString list;
  const int32_t shown = std::min<int32_t>(paths.Count(), 10);
  for (int32_t i = 0; i < shown; ++i) list.Append("\n").Append(paths[i]);
  if (paths.Count() > 10) {
    ZString more;
    AssignFromFormatter(more, ZFormatter("... and {0} more, see the log.").ArgInt(paths.Count() - 10));
    list.Append("\n").Append(more);
  }
  ZString message(heading);
  message.Append("\n").Append(list).Append("\n\n").Append(advice);
  return message;
}

// The report of files not installed: those the system called busy by their paths, with
// the advice to close the applications; every other once in its own words, with advice.
ZString NotInstalledReport(const std::vector<FileOperationContext::InstallError>& errors,
                           const ZStringArray& paths, const ZString& heading, const char* busyAdvice,
                           const char* advice) {
  std::map<std::string, const FileOperationContext::InstallError*> why;
  for (const FileOperationContext::InstallError& e : errors) why[e.path.ToUtf8()] = &e;
  std::set<std::string> named;
  ZStringArray inUse, failed;
  for (const ZString& path : paths) {
    if (!named.insert(path.ToUtf8()).second) continue;
    const auto at = why.find(path.ToUtf8());
    if (at == why.end())
      failed.Add(path);
    else if (at->second->busy)
      inUse.Add(path);
    else
      failed.Add(at->second->text);
  }
  ZString message;
  if (!inUse.IsEmpty()) message = BuildReport(inUse, heading, busyAdvice);
  if (!failed.IsEmpty()) {
    if (!message.IsEmpty()) message.Append("\n\n");
    message.Append(BuildReport(failed, heading, advice));
  }
  return message;
}

}  // namespace

void ZPackageEngine::InitializePkgsProgress(bool allPackages) {
  runContext.log.Write(ZString("InitializePkgsProgress()"));
  runPackageCount = 0;
  double total = 0.0;
  for (ZPackage* package : model.packages) {
    package->progressStart = 0.0f;
    package->progressEnd = 1.0f;
    if (!allPackages && !package->install) continue;
    if (runContext.silentMode)
      runContext.log.Write(ZString("Request install for package ").Append(package->name));
    total += package->weight;
    package->IsDownloaded();
    runPackageCount += 1;
  }
  double scale = kInstallShare;
  if (allPackages) {
    scale = kOfflineShare;
    if (offlineTargetFolder != runContext.downloadFolder && offlineAddonCount > 0)
      scale = static_cast<double>(kOfflineShare) / (offlineAddonCount + 0.5);
  }
  if (total > 0.0) {
    double c = 0.0;
    for (ZPackage* package : model.packages) {
      if (!allPackages && !package->install) continue;
      package->progressStart = static_cast<float>(c);
      c += package->weight / total * scale;
      package->progressEnd = static_cast<float>(c);
    }
  }
  ZString text;
  AssignFromFormatter(
      text, ZFormatter(allPackages ? "\nPreparing offline folder..." : "\nBeginning installation..."));
  SetStatusInfo(text, true, 0.0);
}

void ZPackageEngine::AbortPackageOperation(const ZString& text) {
  runContext.log.Write(ZString("  Package operation aborted: ").Append(text));
  aheadChecks.Clear();
  packageRetryCount = 0;
  fileOperations.filesNotRemoved.Free();
  fileOperations.removalErrors.clear();
  fileOperations.filesNotInstalled.Free();
  fileOperations.installErrors.clear();
  updatesNotInstalled.Free();
  filesOfUpdatesNotInstalled.Free();
  // The presets a committed move left stay listed: they are told with the failure.
  {
    ZLockGuard hold(model.packageListLock);
    for (ZPackage* package : model.packages) {
      if (package->install && package->installed && !package->installedPackageVersion.IsEmpty())
        package->version = package->installedPackageVersion;
      package->refreshRequested = false;
      package->CancelRequest();
    }
  }
  queue.reenableWhenIdle = false;
  // Saved before the window's box about the failure waits for the user.
  try {
    SaveSettingsFiles(3);
  } catch (const ZException& e) {
    runContext.log.Write(ZString("  Cannot save the settings: ").Append(e.message));
  }
  if (runContext.silentMode) {
    model.EndDeferredStateSaves();
    ReportPresetsLeftInOldFolders();
    NoteRunFailure(runContext, ZString("Package operation aborted: ").Append(text));
    downloadThread.RequestTerminate();
    WakeWorker();
    return;
  }
  {
    ZLockGuard hold(runContext.status.lock);
    failureMessage = text;
  }
  posts.installFailure.exchange(true);
}

void ZPackageEngine::OnPackageOperationsFinished() {
  posts.packageRunFinished = false;
  // Checks made ahead for packages the run did not reach: their leases go.
  aheadChecks.Clear();
  // The silent update run chains the installation: its end is not the run's.
  const bool updatePart = queue.runKind == ZRunKind::kUpdateThenInstall;
  bool chained = false;
  if (runContext.silentMode) {
    for (ZPluginRecord* record : model.pluginRecords) {
      if (!record->hasTile) continue;
      if (record->installRequested) {
        record->installed = true;
        record->installRequested = false;
      } else if (record->uninstallRequested) {
        record->installed = record->installRequested = record->uninstallRequested = false;
      }
      UpdateTile(*record);
    }
    try {
      SaveSettingsFiles(3);
    } catch (const ZException& e) {
      runContext.log.Write(ZString("  Cannot save the settings: ").Append(e.message));
    }
    // The run's end is a commit point of the records; a chained installation holds
    // them back again.
    model.EndDeferredStateSaves();
    ReportFilesNotRemoved();
    if (queue.runKind == ZRunKind::kUpdateThenInstall) {
      queue.runKind = ZRunKind::kNone;
      queue.reenableWhenIdle = false;
      chained = true;
      ZLockGuard hold(model.packageListLock);
      if (RequestPackageChanges(false)) {
        InitializePkgsProgress(false);
        queue.runKind = ZRunKind::kInstall;
        packageRetryCount = 0;
      } else {
        runContext.log.Write(ZString("Install/change: Nothing new to install / change."));
        chained = false;
      }
      if (chained) {
        ZLockGuard state(model.stateLock);
        model.deferStateSaves = true;
      }
    }
  } else {
    // The records change under the list lock; the messages are shown after it.
    {
      ZLockGuard hold(model.packageListLock);
      const bool uninstallAll = queue.runKind == ZRunKind::kUninstall;
      for (ZPluginRecord* record : model.pluginRecords) {
        if (record->installRequested) {
          record->installed = true;
          record->installRequested = false;
        } else if (record->uninstallRequested || uninstallAll) {
          record->installed = record->installRequested = record->uninstallRequested = false;
        }
        UpdateTile(*record);
      }
      if (uninstallAll) Observer().DeselectTilesAfterUninstallAll();
      lastChecked = checked;
    }
    // The records are on disk before a box waits for the user: a run killed meanwhile
    // leaves them true.
    try {
      SaveSettingsFiles(3);
    } catch (const ZException& e) {
      runContext.log.Write(ZString("  Cannot save the settings: ").Append(e.message));
    }
    Observer().EnableControls(true, queue.offlineDataRun);
    // The run is over before its box waits for the user: a display lost meanwhile
    // ends an idle window, not a run.
    const bool installRun = queue.runKind == ZRunKind::kInstall;
    queue.runKind = ZRunKind::kNone;
    queue.reenableWhenIdle = false;
    if (installRun) {
      SetStatusInfo(ZString("Install/change of selected plugins finished successfully. "), true, 1.0);
      if (showMessage)
        showMessage(ZString("Install/change of selected plugins finished successfully."), false);
    }
    ReportFilesNotRemoved();
  }
  bool anyInstalled = false;
  for (const ZPluginRecord* record : model.pluginRecords) anyInstalled = anyInstalled || record->installed;
  if (!anyInstalled) {
    ZLockGuard hold(runContext.status.lock);
    if (!selectedMajorVersion.IsEmpty()) installedVersion = selectedMajorVersion;
  }
  if (runContext.silentMode && !chained) {
    queue.runKind = ZRunKind::kNone;
    // Addons queued for download are fetched before an installation run ends: the
    // host ends it once the worker is idle.
    bool addonsLeft = false;
    for (int32_t i = 0; i < model.addonItems.Count() && !addonsLeft && !runContext.uninstallMode; ++i)
      addonsLeft = model.addonItems[i]->NeedsDownload();
    if (!addonsLeft) {
      downloadThread.RequestTerminate();
      WakeWorker();
    }
  }
  if (!updatePart) Observer().OnPackageRunFinished();
}

void ZPackageEngine::ReportFilesNotInstalled() {
  if (!updatesNotInstalled.IsEmpty()) {
    ZString heading("Some files could not be installed, so these updates were not installed:\n");
    heading.Append(updatesNotInstalled.Join(ZString("\n")))
        .Append("\n\nThe files that could not be installed:");
    const ZString message =
        NotInstalledReport(fileOperations.installErrors, filesOfUpdatesNotInstalled, heading,
                           "Please close the applications using them and install the update again.",
                           "Please install the update again.");
    runContext.log.Write(message);
    if (runContext.silentMode)
      NoteRunFailure(runContext, message);
    else if (showMessage)
      showMessage(message, true);
    updatesNotInstalled.Free();
    filesOfUpdatesNotInstalled.Free();
  }
  if (!fileOperations.filesNotInstalled.IsEmpty()) {
    const ZString message = NotInstalledReport(
        fileOperations.installErrors, fileOperations.filesNotInstalled,
        ZString("Some files could not be installed and were skipped:"),
        "Please close the applications using them and use the repair installation function.",
        "Please use the repair installation function.");
    runContext.log.Write(message);
    if (runContext.silentMode)
      NoteRunFailure(runContext, message);
    else if (showMessage)
      showMessage(message, true);
    fileOperations.filesNotInstalled.Free();
  }
  fileOperations.installErrors.clear();
}

void ZPackageEngine::ReportPresetsLeftInOldFolders() {
  if (fileOperations.presetsLeftInOldFolders.IsEmpty()) return;
  const ZString message = BuildReport(
      fileOperations.presetsLeftInOldFolders,
      "These presets files stay in the plugins' old folders, since they may hold presets of your own:",
      "Move the presets you want to keep to the new folder, then delete the old files.");
  runContext.log.Write(message);
  if (runContext.silentMode) {
    std::fprintf(stdout, "%s\n", WithoutLabelMarks(message).ToUtf8().c_str());
    std::fflush(stdout);
  } else if (showMessage) {
    showMessage(message, false);
  }
  fileOperations.presetsLeftInOldFolders.Free();
}

void ZPackageEngine::ReportFilesNotRemoved() {
  ReportFilesNotInstalled();
  ReportPresetsLeftInOldFolders();
  if (fileOperations.filesNotRemoved.IsEmpty()) return;
  // Each file once: in use only where the system said busy, else in its own words.
  std::set<std::string> named;
  ZStringArray failed, inUse;
  for (const FileOperationContext::RemovalError& e : fileOperations.removalErrors)
    if (named.insert(e.path.ToUtf8()).second) failed.Add(e.text);
  for (const ZString& path : fileOperations.filesNotRemoved)
    if (named.insert(path.ToUtf8()).second) inUse.Add(path);
  ZString message;
  if (!inUse.IsEmpty())
    message = BuildReport(inUse,
                          "Some files could not be removed, most likely because they are in use, i.e. by a DAW with "
                          "the plugin loaded:",
                          "Please close the applications using them and delete the files manually.");
  if (!failed.IsEmpty()) {
    if (!message.IsEmpty()) message.Append("\n\n");
    message.Append(BuildReport(failed, "Some files could not be removed:", "Please delete the files manually."));
  }
  runContext.log.Write(message);
  if (runContext.silentMode) {
    if (runContext.uninstallMode) NoteRunFailure(runContext, message);
  } else if (showMessage) {
    showMessage(message, true);
  }
  fileOperations.filesNotRemoved.Free();
  fileOperations.removalErrors.clear();
}
