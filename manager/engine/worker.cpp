#include "manager/engine/worker.h"

#include <algorithm>
#include <utility>

#include "app/questions.h"
#include "core/clock.h"
#include "core/exception.h"
#include "data/data_item.h"
#include "manager/engine/addon_install.h"
#include "manager/engine/addon_uninstall.h"
#include "manager/engine/download_loop.h"
#include "manager/engine/offline_data.h"
#include "manager/engine/status.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/install_item.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/package.h"
#include "text/formatter.h"

namespace {

[[noreturn]] void NotInThisBuild(const char* operation) {
  ZException::Throw(ZString(operation).Append(" is not available in this build."));
}

}  // namespace

void MarkItemFailed(ZRunContext& runContext, ZInstallItem& item) {
  // The give-up count of the download loop: NeedsDownload stays false for this run.
  item.failedAttempts = 3;
  item.installFailed = true;
  item.download = false;
  item.requested = false;
  // Only the request goes: a failed uninstallation leaves the package installed.
  if (item.IsPackage())
    static_cast<ZPackage&>(item).uninstall = false;
  else
    item.SetUninstall(false);
  try {
    item.SaveState();
  } catch (const ZException& e) {
    runContext.log.Write(
        ZString("  Cannot save the state of ").Append(item.GetName()).Append(": ").Append(e.message));
  }
}

int32_t DownloadThread::Run() {
  while (!TerminationRequested()) {
    ZSleepMs(window->pollIntervalMs.load());
    window->WorkerStep();
  }
  return 0;
}

ZManagerEngine::ZManagerEngine(ZRunContext& run, ZManagerModel& m) : runContext(run), model(m) {
  downloadThread.window = this;
}

ZManagerEngine::~ZManagerEngine() {
  StopWorker();
  addonUninstallItems.Clear(false, true);
}

void ZManagerEngine::StartWorker() {
  runContext.log.Write(ZString("\nStarting download thread ..."));
  downloadThread.Start();
  runContext.log.Write(ZString("Download thread started."));
}

bool ZManagerEngine::StopWorker(uint32_t timeoutMs) {
  {
    ZLockGuard hold = ZLockGuard::AcquireOrThrow(StatusLock);
    AbortRequested = true;
  }
  {
    ZLockGuard hold = ZLockGuard::AcquireOrThrow(transfer.lock);
    transfer.abortRequested = true;
  }
  downloadThread.RequestTerminate();
  return downloadThread.WaitFor(timeoutMs);
}

// ---- the step -------------------------------------------------------------------------

template <typename Work>
void ZManagerEngine::RunUnit(ZInstallItem* item, const char* what, Work work) {
  try {
    work();
  } catch (const ZException& e) {
    ZString line("\n");
    line.Append(what);
    if (item != nullptr) line.Append(" ").Append(item->GetName());
    line.Append(" failed: ").Append(e.message);
    runContext.log.Write(line);
    if (item != nullptr) MarkItemFailed(runContext, *item);
    if (runContext.silentMode) runContext.exitCode = 1;
  }
}

ZInstallItem* ZManagerEngine::FindPackageWork(bool& uninstall) {
  ZLockGuard hold = ZLockGuard::AcquireOrThrow(model.packageListLock);
  for (int32_t i = 0; i < model.packages.Count(); ++i) {
    ZPackage* p = model.packages[i];
    if (p->NeedsDownload() || p->IsUninstallRequested()) {
      uninstall = p->IsUninstallRequested();
      return p;
    }
  }
  return nullptr;
}

bool ZManagerEngine::UninstallRequestsLeft() {
  ZLockGuard hold = ZLockGuard::AcquireOrThrow(model.packageListLock);
  for (ZPackage* p : model.packages)
    if (p->IsUninstallRequested()) return true;
  return false;
}

void ZManagerEngine::WorkerStep() {
  if (closeAfterAddonInstall) return;

  ZString queued;
  bool haveQueued = false;
  {
    ZLockGuard hold = ZLockGuard::AcquireOrThrow(queueLock);
    if (!addonInstallQueue.IsEmpty()) {
      busyStatePosted.exchange(1);
      queued = addonInstallQueue[0];
      addonInstallQueue.RemoveAt(0, false, true);
      haveQueued = true;
    }
  }
  if (haveQueued) {
    RunUnit(nullptr, "Installation of the addon file", [&] {
      runContext.log.Write(ZString("  file: ").Append(queued));
      InstallAddon(nullptr, queued, false);
    });
    return;
  }

  ZPtrArray<ZDataItem> items;
  ZStringArray names;
  {
    ZLockGuard hold = ZLockGuard::AcquireOrThrow(queueLock);
    if (addonUninstallPending && !addonUninstallItems.IsEmpty()) {
      for (int32_t i = 0; i < addonUninstallItems.Count(); ++i) items.Add(addonUninstallItems[i]);
      addonUninstallItems.Clear(true, true);
      names = std::move(addonUninstallNames);
      addonUninstallNames.Free();
    }
  }
  if (!items.IsEmpty()) {
    busyStatePosted.exchange(1);
    RunUnit(nullptr, "Uninstallation of addons", [&] { UninstallAddons(items, names); });
    {
      ZLockGuard hold = ZLockGuard::AcquireOrThrow(queueLock);
      if (addonUninstallItems.IsEmpty()) addonUninstallPending.exchange(false);
    }
    if (!addonUninstallErrors.IsEmpty()) {
      ShowDialogFromWorker(addonUninstallErrors, false, ZString(), ZString(), ZString(), 2, true,
                           ZString("Some errors occurred"));
      addonUninstallErrors.Clear();
    }
    items.Clear(false, true);
    names.Free();
    return;
  }

  bool uninstall = false;
  if (ZInstallItem* package = FindPackageWork(uninstall)) {
    auto& p = static_cast<ZPackage&>(*package);
    if (uninstall)
      RunUnit(package, "Uninstallation of package", [&] { UninstallItem(p); });
    else
      RunUnit(package, "Download of", [&] { DownloadItem(p); });
    return;
  }

  if (offlineStopRequested || offlineDataRun == 2) {
    const ZString cancelled("Download of offline installation data was cancelled.");
    if (offlineStopRequested || offlineDataCancelled) {
      SetStatusInfo(cancelled, true, 0.0);
    } else {
      bool created = false;
      RunUnit(nullptr, "Creation of the offline installation data", [&] { created = CreateOfflineData(); });
      if (created)
        offlineDataCreatedPosted.exchange(true);
      else if (offlineStopRequested || offlineDataCancelled)
        SetStatusInfo(cancelled, true, 0.0);
      else
        SetStatusInfo(ZString("The offline installation data were not created."), true, 0.0);
    }
    for (int32_t i = 0; i < model.addonItems.Count(); ++i) {
      ZInstallItem& item = *model.addonItems[i];
      if (!item.offlineSetAside) continue;
      item.download = true;
      item.failedAttempts = 0;
      item.installFailed = false;
      item.install = true;
      item.SaveState();
      item.offlineSetAside = false;
    }
    offlineRunEndedPosted.exchange(true);
    SetStopOfflineDataDownload(false);
    offlineDataRun = 0;
    RunUnit(nullptr, "Saving the settings", [&] { SaveSettingsFiles(0); });
  }

  if (reenableWhenIdle.exchange(false)) reenableControlsPosted.exchange(true);

  for (int32_t i = 0; i < model.addonItems.Count(); ++i) {
    ZInstallItem& item = *model.addonItems[i];
    if (!item.NeedsDownload()) continue;
    RunUnit(&item, "Download of", [&] { DownloadItem(item); });
    return;
  }

  busyStatePosted.exchange(0);
  pollIntervalMs = 500;
  RunUnit(nullptr, "Reading the addon installation file", [&] { ProcessAddonsInstallFile(); });
}

void ZManagerEngine::UninstallItem(ZPackage& package) {
  pollIntervalMs = 1;
  busyStatePosted.exchange(1);
  try {
    runContext.log.Write(ZString("\nSTARTING UNINSTALL FOR ITEM ").Append(package.GetName()));
    InstallOrUninstallPackage(true, package, runContext.uninstallMode, runProgress);
    runProgress += 1.0f / std::max(runPackageCount, 1.0f);
    const double progress = std::min(runProgress, 1.0f);
    if (packageRunKind == 2) {
      SetStatusInfo(ZString("Uninstallation of all plugins finished successfully."), true, progress);
    } else {
      ZString text;
      AssignFromFormatter(text, ZFormatter("Package {0} uninstalled.").ArgString(package.GetName()));
      SetStatusInfo(text, true, progress);
    }
    if (package.IsPluginBinariesPackage())
      SetStatusInfo(ZString("Uninstallation of all plugins finished successfully."), true, 0.0);
    // The end is announced once, after the last package: directly in a silent run,
    // else through the GUI side.
    if (!UninstallRequestsLeft()) {
      if (runContext.silentMode)
        OnPackageOperationsFinished();
      else
        packageRunFinishedPosted.exchange(true);
    }
  } catch (const ZException& e) {
    // Not tried again in this run: a failing package would otherwise come back every step.
    MarkItemFailed(runContext, package);
    ZString text;
    AssignFromFormatter(text, ZFormatter("Uninstallation of package {0} failed. {1}")
                                  .ArgString(package.GetName())
                                  .ArgString(e.message));
    AbortPackageOperation(text);
  }
}

void ZManagerEngine::SetStatusInfo(const ZString& text, bool setProgress, double progress) {
  runContext.log.Write(ZString("  info : ").Append(text));
  ZLockGuard hold = ZLockGuard::AcquireOrThrow(StatusLock);
  StatusText = text;
  if (setProgress) StatusProgress = std::clamp(progress, 0.0, 1.0);
}

int32_t ZManagerEngine::ShowDialogFromWorker(const ZString& text, bool richText, const ZString& button1,
                                             const ZString& button2, const ZString& button3, int32_t defaultAnswer,
                                             bool asTextWindow, const ZString& caption) {
  if (runContext.silentMode) {
    runContext.log.Write(ZString("Dialog not shown in silent mode: ").Append(text));
    return defaultAnswer;
  }
  if (std::this_thread::get_id() == guiThread)
    return RunPendingDialog(text, richText, button1, button2, button3, asTextWindow, caption, defaultAnswer);
  {
    ZLockGuard hold = ZLockGuard::AcquireOrThrow(dialogLock);
    dialogText = text;
    dialogButton1 = button1;
    dialogButton2 = button2;
    dialogButton3 = button3;
    dialogCaption = caption;
    dialogRichText = richText;
    dialogAsTextWindow = asTextWindow;
    dialogDefault = defaultAnswer;
    dialogAnswered = false;
  }
  dialogPending = true;
  while (!dialogAnswered) {
    if (downloadThread.TerminationRequested()) {
      dialogPending = false;
      return defaultAnswer;
    }
    ZSleepMs(50);
  }
  ZLockGuard hold = ZLockGuard::AcquireOrThrow(dialogLock);
  dialogText.Clear();
  dialogButton1.Clear();
  dialogButton2.Clear();
  dialogButton3.Clear();
  dialogCaption.Clear();
  return dialogAnswer;
}

int32_t ZManagerEngine::RunPendingDialog(const ZString& text, bool richText, const ZString& button1,
                                         const ZString& button2, const ZString& button3, bool asTextWindow,
                                         const ZString& caption, int32_t defaultAnswer) {
  if (asTextWindow) {
    Questions().Show(ZQuestions::Notice::kInformation, text, caption);
    return 1;
  }
  if (!button1.IsEmpty())
    return Questions().AskChoice(text, richText, button1, button2, button3, defaultAnswer);
  ShowErrorMessage(text, ZString("Error"));
  return 1;
}

void ZManagerEngine::ApplyWorkerPosts() {
  if (dialogPending.exchange(false)) {
    ZString text, b1, b2, b3, caption;
    bool rich = false, asWindow = false;
    int32_t fallback = 2;
    {
      ZLockGuard hold = ZLockGuard::AcquireOrThrow(dialogLock);
      text = dialogText;
      b1 = dialogButton1;
      b2 = dialogButton2;
      b3 = dialogButton3;
      caption = dialogCaption;
      rich = dialogRichText;
      asWindow = dialogAsTextWindow;
      fallback = dialogDefault;
    }
    const int32_t answer = RunPendingDialog(text, rich, b1, b2, b3, asWindow, caption, fallback);
    {
      ZLockGuard hold = ZLockGuard::AcquireOrThrow(dialogLock);
      dialogAnswer = answer;
    }
    dialogAnswered = true;
  }
  if (packageRunFinishedPosted.exchange(false)) OnPackageOperationsFinished();
  if (offlineDataCreatedPosted.exchange(false)) ReportOfflineDataCreated();
  if (installFailurePosted.exchange(false)) ReportInstallationFailure();
  if (reenableControlsPosted.exchange(false)) EnableControls(true, offlineDataRun);
  const int32_t busy = busyStatePosted.exchange(-1);
  if (busy == 1 || busy == 0) OnBusyState(busy == 1);
  if (offlineRunEndedPosted.exchange(false)) OnOfflineRunEnded();
}

// ---- what later parts provide -------------------------------------------------------

void ZManagerEngine::InstallAddon(ZInstallItem* item, const ZString& path, bool verified) {
  RunInstallAddon(*this, item, path, verified);
}

void ZManagerEngine::UninstallAddons(ZPtrArray<ZDataItem>& items, ZStringArray& names) {
  RunUninstallAddons(*this, items, names);
}

void ZManagerEngine::DownloadItem(ZInstallItem& item) {
  RunDownloadItem(*this, item);
}

bool ZManagerEngine::CreateOfflineData() {
  if (offlineData == nullptr) NotInThisBuild("Offline installation data");
  return ::CreateOfflineData(*this, *offlineData);
}

void ZManagerEngine::SetStopOfflineDataDownload(bool stop) {
  offlineStopRequested.exchange(stop);
  if (!stop) return;
  offlineDataRun = 2;
  packageRetryCount = 0;
  // Also ends a running MD5 check.
  ZLockGuard hold(StatusLock);
  AbortRequested = true;
}

void ZManagerEngine::SaveSettingsFiles(int32_t) {
  model.SaveStateDocuments();
}

void ZManagerEngine::InstallOrUninstallPackage(bool, ZPackage&, bool, float) {
  NotInThisBuild("Package installation");
}

void ZManagerEngine::AbortPackageOperation(const ZString& text) {
  runContext.log.Write(ZString("  Package operation aborted: ").Append(text));
  if (runContext.silentMode) runContext.exitCode = 1;
}
