// Which packages a run marks: the plug-in selection of Install / Change and Repair,
// "uninstall all", the offline-data download and the architecture filter.
#include <algorithm>
#include <thread>
#include <vector>

#include "app/questions.h"
#include "core/lock.h"
#include "core/number_text.h"
#include "core/path.h"
#include "data/data_item.h"
#include "io/file.h"
#include "manager/engine/md5_list.h"
#include "manager/engine/package_engine.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/package.h"

namespace {

bool ContainsNoCase(const ZString& text, const ZString& part) {
  return !part.IsEmpty() && text.FindNoCase(part) >= 0;
}

bool NamedNoCase(const ZString& name, const char* text) {
  return name.CompareRangeNoCase(0, ZString(text), 0) == 0;
}

void RecordNames(const ZPluginRecord& record, ZPackage& package) {
  package.workList1.AppendAll(record.Plugins());
}

}  // namespace

void ZPackageEngine::UpdateTile(ZPluginRecord& record) {
  if (updateTile) updateTile(record);
}

void ZPackageEngine::Notice(const ZString& text) {
  notices_.Add(text);
}

ZStringArray ZPackageEngine::TakeRequestNotices() {
  ZStringArray taken = std::move(notices_);
  notices_.Free();
  return taken;
}

bool ZPackageEngine::IsWanted(const ZPluginRecord& record) const {
  if (!runContext.silentMode && record.hasTile && record.selected) return true;
  for (const ZString& name : commandLinePlugins)
    if (name.CompareRangeNoCase(0, record.name, 0) == 0) return true;
  return false;
}

bool ZPackageEngine::RequestPackageChanges(bool repair, bool redownload) {
  repairRequested = repair;
  if (runContext.silentMode) {
    selection.formats.vst = !roRizarMode;
    selection.formats.vst3 = true;
    selection.formats.aax = !roRizarMode;
    selection.formats.clap = false;
  } else {
    selection.formats = checked;
  }
  selection.applyFormatChanges = !runContext.silentMode;

  bool anyAllWanted = false;
  for (ZPluginRecord* record : model.pluginRecords)
    if (record->hasTile && IsWanted(*record) && record->all) anyAllWanted = true;

  ZPackage* binaries = nullptr;
  for (ZPackage* package : model.packages) {
    package->workList1.Free();
    package->refreshRequested = false;
    if (package->IsPluginBinariesPackage() && package->installed) binaries = package;
  }

  // Looked up once, not once for each plug-in: every plug-in meets every package below.
  std::vector<char> macOnly;
  macOnly.reserve(size_t(model.packages.Count()));
  for (ZPackage* package : model.packages)
    macOnly.push_back(ZDataItem::OrEmpty(package->definition).GetAttributeInt(ZHashedKey("mac"), 0) != 0);

  bool result = false;
  for (ZPluginRecord* record : model.pluginRecords) {
    if (record->hasTile && IsWanted(*record)) {
      const bool namedInSilentRun =
          runContext.silentMode && commandLinePlugins.IndexOfNoCase(record->name) >= 0;
      if (record->installed && !repair && !namedInSilentRun) continue;
      record->installRequested = true;
      UpdateTile(*record);
      size_t p = 0;
      for (ZPackage* package : model.packages) {
        if (macOnly[p++]) continue;
        const bool needed = NeedsPackage(*record, *package, anyAllWanted, factoryInstruments) ||
                            (repair && package->installed);
        if (needed && package->IsArchitectureEnabled(true)) {
          package->RequestInstallation();
          result = true;
        }
      }
      continue;
    }
    if (record->hasTile && record->installed && !record->selected && !runContext.silentMode) {
      record->uninstallRequested = true;
      UpdateTile(*record);
      if (binaries != nullptr) {
        binaries->RequestInstallation();
      } else {
        Notice(ZString("Install / change, Request uninstall for ")
                   .Append(record->name)
                   .Append(" failed.Database corrupt."));
        runContext.log.Write(ZString("Install/change, Request uninstall for ")
                                 .Append(record->name)
                                 .Append(" failed. Database corrupt."));
      }
      runContext.log.Write(ZString("Install/change, Request uninstall for ").Append(record->name));
      result = true;
    }
  }

  if (repair && redownload && result) {
    DeleteDownloadedMd5Lists(runContext);
    // A file whose list is gone would still pass the partial-file check and be kept.
    for (ZPackage* package : model.packages) {
      if (!package->install) continue;
      package->downloaded = false;
      try {
        ZFile::DeleteInsideFolder(runContext.userDataFolder,
                                  JoinPath(package->GetLocalFolder(false), package->GetPackageFileName(package->version)));
      } catch (const ZException& e) {
        runContext.log.Write(ZString("  Cannot delete the downloaded package: ").Append(e.message));
      }
    }
  }

  if (!runContext.silentMode) {
    bool formatPart = result;
    if (!formatPart) {
      const bool unchanged = checked == lastChecked;
      formatPart =
          !unchanged && reinstallPackagesWithChangedFolders && reinstallPackagesWithChangedFolders(false);
    }
    const bool folders = reinstallPackagesWithChangedFolders && reinstallPackagesWithChangedFolders(true);
    result = folders || formatPart;
  }

  if (model.RemoveUnusedArmPackages()) return true;
  return result;
}

bool ZPackageEngine::NeedsPackage(ZPluginRecord& record, ZPackage& package, bool anyAllWanted, bool factory) {
  static const ZString kGlobal("global"), kUserGlobal("uglobal"), kByPluginName("gbypluginname"),
      kUserByPluginName("ubypluginname"), kOptional("qnvoptional");
  const ZString& flags = package.flags;
  const ZString& name = package.name;
  if (flags.EqualsNoCase(kGlobal) || flags.EqualsNoCase(kUserGlobal)) {
    if (!package.IsArchitectureEnabled(true)) return false;
    if (package.IsPluginBinariesPackage() || package.IsArmBinariesPackage()) {
      RecordNames(record, package);
      return true;
    }
    if (package.installed) {
      const ZString title =
          ZDataItem::OrEmpty(package.definition).GetAttributeText(ZHashedKey("name"), ZString());
      if (ContainsNoCase(title, ZString("Global data")) || ContainsNoCase(title, ZString("Kernel")) ||
          ContainsNoCase(name, ZString("REDIST")) || ContainsNoCase(name, ZString("USER_PRESETS")))
        return false;
      return true;
    }
    return !(roRizarMode && ContainsNoCase(name, ZString("REDIST")));
  }
  if (flags.EqualsNoCase(kByPluginName) || flags.EqualsNoCase(kUserByPluginName)) {
    if (!anyAllWanted) RecordNames(record, package);
    return true;
  }
  if (flags.EqualsNoCase(kOptional)) {
    if (!factory || package.installed) return false;
    return ContainsNoCase(record.name, ZString("Quenvar")) || !roRizarMode;
  }
  if (!flags.IsEmpty() && flags.EqualsNoCase(record.flags)) return !package.installed;
  if (!anyAllWanted) return ContainsNoCase(name, record.name) || ContainsNoCase(name, record.needsPackage);
  if (package.installed) return false;
  if (ContainsNoCase(name, ZString("Pelcaster"))) return ContainsNoCase(name, record.name);
  return true;
}

bool ZPackageEngine::IsClapOnlyUnsupported() const {
  const ZString& version = model.currentPluginVersion;
  return checked.clap && !checked.vst && !checked.vst3 && !checked.aax && !version.IsEmpty() &&
         ZString("18.00.00").CompareVersions(version);
}

bool ZPackageEngine::IsPackageToUninstall(ZPackage& package) const {
  if (!package.installed) return false;
  // A package that the kernel choice ruled out is marked installed without ever
  // having been installed: there is nothing of it to remove.
  if (ZDataItem::OrEmpty(package.definition).GetAttributeInt(ZHashedKey("archenabled"), 1) == 0)
    return false;
  if (!runContext.uninstallMode || package.IsPluginBinariesPackage()) return true;
  return NamedNoCase(package.name, "BINEffects_binarm64x");
}

bool ZPackageEngine::MarkPackagesForUninstall() {
  queue.runKind = ZRunKind::kUninstall;
  packageRetryCount = 0;
  {
    ZLockGuard hold(runContext.status.lock);
    runContext.status.abortRequested = true;
  }
  Observer().EnableControls(false, queue.offlineDataRun);
  selection.formats = {true, true, true, true};
  if (!runContext.silentMode) selection.applyFormatChanges = true;
  runPackageCount = 0;
  runProgress = 0;
  bool marked = false;
  for (ZPackage* package : model.packages) {
    if (!IsPackageToUninstall(*package)) continue;
    package->workList1.Free();
    const bool binaries = package->IsPluginBinariesPackage() || package->IsArmBinariesPackage();
    for (ZPluginRecord* record : model.pluginRecords) {
      if (runContext.uninstallMode && commandLinePlugins.IndexOfNoCase(record->name) < 0) continue;
      if (!runContext.uninstallMode || binaries) RecordNames(*record, *package);
      record->uninstallRequested = true;
      UpdateTile(*record);
    }
    package->SetUninstall(true);
    marked = package->uninstall;
    runPackageCount += 1;
  }
  WakeWorker();
  return marked;
}

void ZPackageEngine::ShowNothingToUninstall() {
  if (runContext.uninstallMode || runContext.silentMode) return;
  Notice(ZString("Nothing to uninstall."));
}

void ZPackageEngine::RequestOfflineDataDownload() {
  for (ZPackage* package : model.packages) {
    package->download = true;
    package->failedAttempts = 0;
    package->installFailed = false;
    package->install = false;
    package->SaveState();
  }
  InitializePkgsProgress(true);
  queue.offlineDataRun = 2;
  packageRetryCount = 0;
  {
    ZLockGuard hold(runContext.status.lock);
    runContext.status.abortRequested = true;
  }
  // After the last selected addon the worker calls this: the start already disabled
  // the controls on the GUI thread, and they are the GUI thread's alone.
  if (std::this_thread::get_id() == guiThread) Observer().EnableControls(false, queue.offlineDataRun);
  try {
    model.SaveStateDocuments();
  } catch (const ZException&) {
  }
  // Last: a step that starts now must not meet the stop asked above.
  WakeWorker();
}

void ZPackageEngine::SetUninstallPhase(ZRunKind kind) {
  queue.runKind = kind;
  if (kind != ZRunKind::kNone) {
    packageRetryCount = 0;
    {
      ZLockGuard hold(runContext.status.lock);
      runContext.status.abortRequested = true;
    }
    WakeWorker();
  }
}

void ZPackageEngine::StartSilentRequest(bool uninstall) {
  bool started = false;
  {
    ZLockGuard hold(model.packageListLock);
    if (uninstall) {
      bool any = false;
      for (ZPackage* package : model.packages) any = any || IsPackageToUninstall(*package);
      // Names that are no plug-in's leave every package as it is.
      if (runContext.uninstallMode) {
        bool named = false;
        for (const ZPluginRecord* record : model.pluginRecords)
          named = named || commandLinePlugins.IndexOfNoCase(record->name) >= 0;
        any = any && named;
      }
      if (any) {
        started = MarkPackagesForUninstall();
      } else {
        runContext.log.Write(ZString("Uninstall: nothing to uninstall."));
        ShowNothingToUninstall();
      }
    } else if (RequestPackageChanges(false)) {
      BeginPackageRun(ZRunKind::kInstall);
      started = true;
    } else {
      runContext.log.Write(ZString("Install/change: Nothing new to install / change."));
    }
  }
  if (!started) OnPackageOperationsFinished();
}

bool UpdateCurrentVersionFromFile(const ZPackage& package, bool includeBeta) {
  ZStringArray current, release, beta;
  package.version.Split(u'.', current);
  package.newestVersion.Split(u'.', release);
  if (includeBeta && !package.newestBetaVersion.IsEmpty()) {
    package.newestBetaVersion.Split(u'.', beta);
    const int32_t both = std::min(current.Count(), beta.Count());
    for (int32_t i = 0; i < both; ++i) {
      const int32_t c = CompareNumberWithSuffix(current[i], beta[i]);
      if (c < 0) return true;
      if (c > 0) break;
    }
  }
  if (package.newestVersion.IsEmpty()) return false;
  for (int32_t i = 0; i < release.Count(); ++i) {
    const int32_t c = CompareNumberWithSuffix(i < current.Count() ? current[i] : ZString(), release[i]);
    if (c < 0) return true;
    if (c > 0) break;
  }
  return false;
}

void ZPackageEngine::SetCurrentPackageVersion(ZPackage& package, bool apply, const ZString& manualVersion) {
  if (package.updateVersionText != "n.a.") {
    if (apply) {
      const bool changed = package.version != package.updateVersionText;
      package.version = package.updateVersionText;
      if (package.installed) {
        if (changed) {
          if (package.IsArchitectureEnabled(true)) package.RequestInstallation();
        } else if (package.IsPluginBinariesPackage()) {
          package.RequestInstallation();
          package.refreshRequested = true;
        }
      } else if (package.IsArmBinariesPackage() && package.IsArchitectureEnabled(true)) {
        package.RequestInstallation();
      }
    } else if (!manualVersion.IsEmpty()) {
      package.SelectUpdateVersion(manualVersion);
    } else if (!package.installed) {
      package.version = package.updateVersionText;
    }
  }
  if (package.IsUsedByKernel()) model.currentPluginVersion = package.version;
  runContext.log.Write(ZString("  Package ")
                           .Append(package.name)
                           .Append(" CurrentPackageVersion set to: ")
                           .Append(package.version));
}

void ZPackageEngine::BeginPackageRun(ZRunKind kind) {
  InitializePkgsProgress(false);
  queue.runKind = kind;
  packageRetryCount.exchange(0);
  {
    ZLockGuard status(runContext.status.lock);
    runContext.status.abortRequested = true;
  }
  {
    // The packages go first: an addon transfer under way stops and resumes after them.
    ZLockGuard hold = ZLockGuard::AcquireOrThrow(transfer.lock);
    transfer.abortRequested = true;
  }
  Observer().EnableControls(false, queue.offlineDataRun);
  WakeWorker();
}

bool ZPackageEngine::FindPackageUpdates(bool beta) {
  runContext.log.Write(ZString("\nCheck for updates"));
  runContext.log.Write(ZString("Check for updates, beta: ").Append(beta ? "1" : "0"));
  ZLockGuard hold(model.packageListLock);
  bool available = false;
  for (ZPackage* package : model.packages) {
    package->ReadUpdateVersion(beta);
    if (package->installed && UpdateCurrentVersionFromFile(*package, beta)) {
      runContext.log.Write(ZString("Package ").Append(package->name).Append(" has update available."));
      available = true;
    }
  }
  runContext.log.Write(ZString(available ? "\nSome packages can be updated.\n"
                                         : " No update for any package is available.\n"));
  return available;
}

void ZPackageEngine::KeepPackageVersions(const ZString& manualVersion) {
  ZLockGuard hold(model.packageListLock);
  for (ZPackage* package : model.packages) SetCurrentPackageVersion(*package, false, manualVersion);
}

void ZPackageEngine::StartUpdateRun(const ZFormatSet& formats, bool formatsAreUserChoice,
                                    const ZString& manualVersion, ZRunKind kind) {
  selection.formats = formats;
  selection.applyFormatChanges = formatsAreUserChoice;
  // The installed plug-ins are the ones the update installs again.
  for (ZPackage* package : model.packages) package->workList1.Free();
  for (ZPluginRecord* record : model.pluginRecords)
    if (record->installed) record->installRequested = true;
  model.AssignSelectedPluginsToPackages();
  for (ZPackage* package : model.packages) SetCurrentPackageVersion(*package, true, manualVersion);
  BeginPackageRun(kind);
}

bool ZPackageEngine::CheckForUpdatesSilently(const ZString& manualVersion, bool beta) {
  const bool available = FindPackageUpdates(beta);
  runContext.log.Write(
      ZString("Plugin version is set to: ")
          .Append(manualVersion.IsEmpty() ? ZString(beta ? "Latest + beta" : "Latest") : manualVersion));
  if (!available || !manualVersion.IsEmpty()) {
    if (available)
      runContext.log.Write(ZString("Silent install: the manual version ")
                               .Append(manualVersion)
                               .Append(" is kept, no update."));
    KeepPackageVersions(manualVersion);
    return false;
  }
  // The update run installs the newer versions; the install/change of the named
  // plug-ins follows it at its end.
  ZFormatSet formats;
  formats.vst = !roRizarMode;
  if (formats.vst) {
    bool usable = !selection.vstFolder.IsEmpty();
    if (usable && !ZFile::DirectoryExists(selection.vstFolder)) {
      try {
        usable =
            ZFile::CreatePathRecursive(selection.vstFolder) && ZFile::DirectoryExists(selection.vstFolder);
      } catch (const ZException&) {
        usable = false;
      }
    }
    runContext.log.Write(
        ZString(usable ? "Update: VST64 folder OK" : "Update: VST64 folder not set, disabling VST."));
    formats.vst = usable;
  }
  formats.vst3 = true;
  formats.aax = !roRizarMode;
  formats.clap = false;
  ZLockGuard hold(model.packageListLock);
  StartUpdateRun(formats, false, manualVersion, ZRunKind::kUpdateThenInstall);
  return true;
}
