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
#include "manager/engine/package_engine.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/install_item.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/package.h"
#include "text/formatter.h"

namespace {

[[noreturn]] void NotInThisBuild(const char* operation) {
  ZException::Throw(ZString(operation).Append(" is not available in this build."));
}

ZEngineObserver& NoObserver() {
  static ZEngineObserver none;
  return none;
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
    engine->queue.wake.Wait(engine->queue.pollIntervalMs.load());
    engine->WorkerStep();
  }
  engine->posts.changed.Wake();
  return 0;
}

ZPackageEngine::ZPackageEngine(ZRunContext& run, ZManagerModel& m, ZEngineObserver* observer)
    : runContext(run), model(m), selection(m), observer_(observer != nullptr ? observer : &NoObserver()) {
  downloadThread.engine = this;
  fileOperations.run = &run;
}

ZPackageEngine::~ZPackageEngine() {
  StopWorker();
  queue.addonUninstallItems.Clear(false, true);
}

void ZPackageEngine::StartWorker() {
  runContext.log.Write(ZString("\nStarting download thread ..."));
  downloadThread.Start();
  runContext.log.Write(ZString("Download thread started."));
}

void ZPackageEngine::SetCurrentItem(ZInstallItem* item) {
  ZLockGuard hold(transfer.lock);
  currentDownloadItem = item;
}

bool ZPackageEngine::StopWorker(uint32_t timeoutMs) {
  {
    ZLockGuard hold = ZLockGuard::AcquireOrThrow(runContext.status.lock);
    runContext.status.abortRequested = true;
  }
  {
    ZLockGuard hold = ZLockGuard::AcquireOrThrow(transfer.lock);
    transfer.abortRequested = true;
  }
  downloadThread.RequestTerminate();
  WakeWorker();
  return downloadThread.WaitFor(timeoutMs);
}

// ---- the step -------------------------------------------------------------------------

template <typename Work>
void ZPackageEngine::RunUnit(ZInstallItem* item, const char* what, Work work) {
  try {
    work();
  } catch (const ZException& e) {
    ZString line("\n");
    line.Append(what);
    if (item != nullptr) line.Append(" ").Append(item->GetName());
    line.Append(" failed: ").Append(e.message);
    runContext.log.Write(line);
    if (item != nullptr) MarkItemFailed(runContext, *item);
    if (runContext.silentMode) NoteRunFailure(runContext, line.Mid(1, line.Length() - 1));
  }
}

ZInstallItem* ZPackageEngine::FindPackageWork(bool& uninstall) {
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

bool ZPackageEngine::UninstallRequestsLeft() {
  ZLockGuard hold = ZLockGuard::AcquireOrThrow(model.packageListLock);
  for (ZPackage* p : model.packages)
    if (p->IsUninstallRequested()) return true;
  return false;
}

void ZPackageEngine::WorkerStep() {
  if (queue.closeAfterAddonInstall) return;

  ZString queued;
  bool haveQueued = false;
  {
    ZLockGuard hold = ZLockGuard::AcquireOrThrow(queue.lock);
    if (!queue.addonInstalls.IsEmpty()) {
      posts.PostBusy(1);
      queued = queue.addonInstalls[0];
      queue.addonInstalls.RemoveAt(0, false, true);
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
    ZLockGuard hold = ZLockGuard::AcquireOrThrow(queue.lock);
    if (queue.addonUninstallPending && !queue.addonUninstallItems.IsEmpty()) {
      for (int32_t i = 0; i < queue.addonUninstallItems.Count(); ++i) items.Add(queue.addonUninstallItems[i]);
      queue.addonUninstallItems.Clear(true, true);
      names = std::move(queue.addonUninstallNames);
      queue.addonUninstallNames.Free();
    }
  }
  if (!items.IsEmpty()) {
    posts.PostBusy(1);
    RunUnit(nullptr, "Uninstallation of addons", [&] { UninstallAddons(items, names); });
    {
      ZLockGuard hold = ZLockGuard::AcquireOrThrow(queue.lock);
      if (queue.addonUninstallItems.IsEmpty()) queue.addonUninstallPending.exchange(false);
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
    // The unit has ended: the next package, or the run's end, follows at once.
    WakeWorker();
    return;
  }

  if (queue.offlineStopRequested || queue.offlineDataRun == 2) {
    const ZString cancelled("Download of offline installation data was cancelled.");
    if (queue.offlineStopRequested || queue.offlineDataCancelled) {
      SetStatusInfo(cancelled, true, 0.0);
    } else {
      bool created = false;
      RunUnit(nullptr, "Creation of the offline installation data", [&] { created = CreateOfflineData(); });
      if (created)
        posts.offlineDataCreated.exchange(true);
      else if (queue.offlineStopRequested || queue.offlineDataCancelled)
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
    posts.offlineRunEnded.exchange(true);
    SetStopOfflineDataDownload(false);
    queue.offlineDataRun = 0;
    RunUnit(nullptr, "Saving the settings", [&] { SaveSettingsFiles(0); });
  }

  if (queue.reenableWhenIdle.exchange(false)) posts.reenableControls.exchange(true);

  for (int32_t i = 0; i < model.addonItems.Count(); ++i) {
    ZInstallItem& item = *model.addonItems[i];
    if (!item.NeedsDownload()) continue;
    RunUnit(&item, "Download of", [&] { DownloadItem(item); });
    // The transfer has ended: the next addon, or the idle state, follows at once.
    WakeWorker();
    return;
  }

  posts.PostBusy(0);
  queue.pollIntervalMs = 500;
  ProcessAddonsInstallFile();
}

void ZPackageEngine::UninstallItem(ZPackage& package) {
  queue.pollIntervalMs = 1;
  posts.PostBusy(1);
  // A silent run's uninstallations are committed together, once the next work is no
  // uninstallation; each says it is uninstalled once it is.
  const bool holding = runContext.silentMode;
  try {
    runContext.log.Write(ZString("\nSTARTING UNINSTALL FOR ITEM ").Append(package.GetName()));
    if (holding) HoldCommits();
    InstallOrUninstallPackage(true, package, runContext.uninstallMode, runProgress);
    runProgress += 1.0f / std::max(runPackageCount, 1.0f);
    heldUninstalls_.push_back({package.GetName(), std::min(runProgress, 1.0f), package.IsPluginBinariesPackage()});
    if (holding) {
      bool uninstall = false;
      if (FindPackageWork(uninstall) != nullptr && uninstall) return;
      CommitHeldOperations();
    }
    std::vector<HeldUninstall> done;
    done.swap(heldUninstalls_);
    for (const HeldUninstall& u : done) {
      if (queue.runKind == ZRunKind::kUninstall) {
        SetStatusInfo(ZString("Uninstallation of all plugins finished successfully."), true, u.progress);
      } else {
        ZString text;
        AssignFromFormatter(text, ZFormatter("Package {0} uninstalled.").ArgString(u.name));
        SetStatusInfo(text, true, u.progress);
      }
      if (u.binaries) SetStatusInfo(ZString("Uninstallation of all plugins finished successfully."), true, 1.0);
    }
    // The end is announced once, after the last package: directly in a silent run,
    // else through the GUI side.
    if (!UninstallRequestsLeft()) {
      if (runContext.silentMode) {
        OnPackageOperationsFinished();
      } else {
        posts.packageRunFinished.exchange(true);
        posts.AskGuiTurn();
      }
    }
  } catch (const ZException& e) {
    heldUninstalls_.clear();
    if (holding) {
      try {
        CommitHeldOperations();
      } catch (const ZException&) {
        // Said and put back with its package; the first failure is the run's.
      }
    }
    // Not tried again in this run: a failing package would otherwise come back every step.
    MarkItemFailed(runContext, package);
    ZString text;
    AssignFromFormatter(text, ZFormatter("Uninstallation of package {0} failed. {1}")
                                  .ArgString(package.GetName())
                                  .ArgString(e.message));
    AbortPackageOperation(text);
  }
}

void ZPackageEngine::SetStatusInfo(const ZString& text, bool setProgress, double progress) {
  runContext.log.Write(ZString("  info : ").Append(text));
  ZLockGuard hold = ZLockGuard::AcquireOrThrow(runContext.status.lock);
  runContext.status.text = text;
  if (setProgress) runContext.status.progress = std::clamp(progress, 0.0, 1.0);
}

int32_t ZPackageEngine::ShowDialogFromWorker(const ZString& text, bool richText, const ZString& button1,
                                             const ZString& button2, const ZString& button3, int32_t defaultAnswer,
                                             bool asTextWindow, const ZString& caption) {
  if (runContext.silentMode) {
    runContext.log.Write(ZString("Dialog not shown in silent mode: ").Append(text));
    return defaultAnswer;
  }
  if (std::this_thread::get_id() == guiThread)
    return RunPendingDialog(text, richText, button1, button2, button3, asTextWindow, caption, defaultAnswer);
  {
    ZLockGuard hold = ZLockGuard::AcquireOrThrow(dialog.lock);
    dialog.text = text;
    dialog.button1 = button1;
    dialog.button2 = button2;
    dialog.button3 = button3;
    dialog.caption = caption;
    dialog.richText = richText;
    dialog.asTextWindow = asTextWindow;
    dialog.defaultAnswer = defaultAnswer;
    dialog.answered = false;
  }
  dialog.pending = true;
  while (!dialog.answered) {
    if (downloadThread.TerminationRequested()) {
      dialog.pending = false;
      return defaultAnswer;
    }
    ZSleepMs(50);
  }
  ZLockGuard hold = ZLockGuard::AcquireOrThrow(dialog.lock);
  dialog.text.Clear();
  dialog.button1.Clear();
  dialog.button2.Clear();
  dialog.button3.Clear();
  dialog.caption.Clear();
  return dialog.answer;
}

int32_t ZPackageEngine::RunPendingDialog(const ZString& text, bool richText, const ZString& button1,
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

void ZPackageEngine::ApplyWorkerPosts(bool showDialogs) {
  if (showDialogs && dialog.pending.exchange(false)) {
    ZString text, b1, b2, b3, caption;
    bool rich = false, asWindow = false;
    int32_t fallback = 2;
    {
      ZLockGuard hold = ZLockGuard::AcquireOrThrow(dialog.lock);
      text = dialog.text;
      b1 = dialog.button1;
      b2 = dialog.button2;
      b3 = dialog.button3;
      caption = dialog.caption;
      rich = dialog.richText;
      asWindow = dialog.asTextWindow;
      fallback = dialog.defaultAnswer;
    }
    const int32_t answer = RunPendingDialog(text, rich, b1, b2, b3, asWindow, caption, fallback);
    {
      ZLockGuard hold = ZLockGuard::AcquireOrThrow(dialog.lock);
      dialog.answer = answer;
    }
    dialog.answered = true;
  }
  if (showDialogs) {
    if (posts.packageRunFinished.exchange(false)) OnPackageOperationsFinished();
    if (posts.offlineDataCreated.exchange(false)) observer_->ReportOfflineDataCreated();
    if (posts.installFailure.exchange(false)) {
      ReportPresetsLeftInOldFolders();
      observer_->ReportInstallationFailure();
    }
  }
  if (posts.reenableControls.exchange(false)) observer_->EnableControls(true, queue.offlineDataRun);
  const int32_t busy = posts.busyState.exchange(-1);
  if (busy == 1 || busy == 0) observer_->OnBusyState(busy == 1);
  if (posts.showAddonsPage.exchange(false) && showAddonsPage) showAddonsPage();
  if (posts.offlineRunEnded.exchange(false)) observer_->OnOfflineRunEnded();
}

// ---- the operations of a unit of work -------------------------------------------------------

void ZPackageEngine::InstallAddon(ZInstallItem* item, const ZString& path, bool verified) {
  RunInstallAddon(*this, item, path, verified);
}

void ZPackageEngine::UninstallAddons(ZPtrArray<ZDataItem>& items, ZStringArray& names) {
  RunUninstallAddons(*this, items, names);
}

void ZPackageEngine::DownloadItem(ZInstallItem& item) {
  RunDownloadItem(*this, item);
}

bool ZPackageEngine::CreateOfflineData() {
  if (offlineData == nullptr) NotInThisBuild("Offline installation data");
  return ::CreateOfflineData(*this, *offlineData);
}

void ZPackageEngine::SetStopOfflineDataDownload(bool stop) {
  queue.offlineStopRequested.exchange(stop);
  if (!stop) return;
  queue.offlineDataRun = 2;
  packageRetryCount = 0;
  {
    ZLockGuard hold = ZLockGuard::AcquireOrThrow(transfer.lock);
    transfer.abortRequested = true;
  }
  // Also ends a running MD5 check.
  ZLockGuard hold(runContext.status.lock);
  runContext.status.abortRequested = true;
}

void ZPackageEngine::SaveSettingsFiles(int32_t which) {
  model.SaveStateDocuments(which);
}

