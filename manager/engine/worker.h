// The installation engine's worker: one thread, DownloadThread, that wakes every
// pollIntervalMs and runs one unit of work (ZManagerEngine::WorkerStep), and the
// state it shares with the GUI side under the names the window uses.
//
//   ZManagerEngine engine(run, model);         // the window's engine state
//   engine.StartWorker();
//   ... the host calls engine.ApplyWorkerPosts() regularly on its GUI thread ...
//   engine.StopWorker();                   // also done by the destructor
//
// The worker never touches the GUI: it posts status text and progress (status.h),
// one-shot flags that ApplyWorkerPosts takes with an exchange, and dialog requests
// that the GUI side answers through the question interface (app/questions.h) while
// the worker waits; a stop answers a waiting request with its default. In silent mode
// no dialog is shown: it is logged and the default taken.
//
// Pitfalls:
//  - The worker holds one lock at a time and calls no other operation while holding
//    queueLock or the model's packageListLock.
//  - The operations of a unit of work (downloads, installations, addons, offline data)
//    are virtual: later parts of the engine provide them; the defaults refuse.
//  - A failure of one unit marks its item failed and is logged; the worker goes on,
//    and a silent run ends with exit code 1.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "core/array.h"
#include "core/lock.h"
#include "core/string.h"
#include "core/thread.h"
#include "io/download.h"

class ZDataItem;
class ZInstallItem;
class ZManagerModel;
class ZPackage;
struct ZOfflineData;
struct ZRunContext;

class ZManagerEngine;

class DownloadThread final : public ZThread {
 public:
  ZManagerEngine* window = nullptr;

 protected:
  int32_t Run() override;
};

class ZManagerEngine {
 public:
  ZManagerEngine(ZRunContext& run, ZManagerModel& model);
  virtual ~ZManagerEngine();
  ZManagerEngine(const ZManagerEngine&) = delete;
  ZManagerEngine& operator=(const ZManagerEngine&) = delete;

  // Logs and starts the worker; the first step follows one poll interval later.
  void StartWorker();
  // Sets AbortRequested, raises the terminate counter and waits (kInfinite: no limit).
  // True when the worker has ended.
  bool StopWorker(uint32_t timeoutMs = ZThread::kInfinite);

  // ---- worker side --------------------------------------------------------------------
  void WorkerStep();
  void UninstallItem(ZPackage& package);
  // Either thread: logs "  info : " + text and posts it.
  void SetStatusInfo(const ZString& text, bool setProgress, double progress);
  // Either thread; returns 1, 2 or 3 for the button, or defaultAnswer when silent or
  // stopped.
  int32_t ShowDialogFromWorker(const ZString& text, bool richText, const ZString& button1, const ZString& button2,
                               const ZString& button3, int32_t defaultAnswer, bool asTextWindow,
                               const ZString& caption);
  // The leading bytes of the file that the digests confirm (expectedSize: verified);
  // throws only when stopped ("Download manager is being closed." /
  // "Download has been stopped.").
  int64_t VerifyFileMd5(const ZString& path, const ZStringArray& digests, int64_t expectedSize,
                        const ZString& displayName, bool postProgress);

  // ---- GUI side -------------------------------------------------------------------------
  // Shows the dialog through the question interface; GUI thread only.
  int32_t RunPendingDialog(const ZString& text, bool richText, const ZString& button1, const ZString& button2,
                           const ZString& button3, bool asTextWindow, const ZString& caption,
                           int32_t defaultAnswer);
  // Takes the worker's posts: the dialog request, the one-shot flags, the busy state.
  void ApplyWorkerPosts();

  // ---- the operations of a unit of work (later parts) -------------------------------
  virtual void InstallAddon(ZInstallItem* item, const ZString& path, bool verified);
  virtual void UninstallAddons(ZPtrArray<ZDataItem>& items, ZStringArray& names);
  virtual void DownloadItem(ZInstallItem& item);
  virtual bool CreateOfflineData();
  virtual void SetStopOfflineDataDownload(bool stop);
  virtual void SaveSettingsFiles(int32_t which);
  virtual void ProcessAddonsInstallFile() {}
  virtual void InstallOrUninstallPackage(bool uninstall, ZPackage& package, bool uninstallMode, float progress);
  virtual void AbortPackageOperation(const ZString& text);
  virtual void OnPackageOperationsFinished() {}
  // Starts the package part of an offline-data run once its addons are done.
  virtual void RequestOfflineDataDownload() {}

  // ---- what the posts do on the GUI side (the host's) --------------------------------
  virtual void OnBusyState(bool) {}
  virtual void ReportOfflineDataCreated() {}
  virtual void ReportInstallationFailure() {}
  virtual void EnableControls(bool, int32_t) {}
  virtual void OnOfflineRunEnded() {}

  ZRunContext& runContext;
  ZManagerModel& model;
  DownloadThread downloadThread;
  // The GUI side's thread; a dialog asked there is shown at once.
  std::thread::id guiThread = std::this_thread::get_id();

  // Requests from the GUI.
  ZStringArray addonInstallQueue;
  ZLock queueLock;
  ZPtrArray<ZDataItem> addonUninstallItems;  // owned
  ZStringArray addonUninstallNames;
  std::atomic<bool> addonUninstallPending{false};
  std::atomic<int32_t> pollIntervalMs{500};
  std::atomic<uint8_t> offlineDataRun{0};
  std::atomic<uint8_t> packageRunKind{0};
  std::atomic<bool> reenableWhenIdle{false};
  std::atomic<bool> offlineStopRequested{false};
  std::atomic<bool> offlineDataCancelled{false};
  ZString addonUninstallErrors;
  std::atomic<bool> closeAfterAddonInstall{false};
  float runPackageCount = 0.0f;
  float runProgress = 0.0f;
  std::atomic<bool> md5CheckRunning{false};

  // The download loop (download_loop.cpp).
  std::atomic<int32_t> packageRetryCount{0};  // consecutive failed package transfers
  std::atomic<bool> transferRunning{false};
  ZStringArray offlineAddonNames;    // the offline-data run's addons, in fetch order
  ZStringArray offlineLeftOutFiles;  // file names given up in an offline-data run
  DownloadProgress transfer;         // the running transfer's record
  // What an offline-data run writes (offline_data.h); null: no such run in this build.
  ZOfflineData* offlineData = nullptr;

  // Posts to the GUI.
  std::atomic<int32_t> busyStatePosted{-1};
  std::atomic<bool> packageRunFinishedPosted{false};
  std::atomic<bool> offlineDataCreatedPosted{false};
  std::atomic<bool> installFailurePosted{false};
  std::atomic<bool> reenableControlsPosted{false};
  std::atomic<bool> offlineRunEndedPosted{false};

  // The dialog hand-over: the strings and flags under dialogLock, the two atomics the
  // handshake.
  ZLock dialogLock;
  ZString dialogText, dialogButton1, dialogButton2, dialogButton3, dialogCaption;
  bool dialogRichText = false;
  bool dialogAsTextWindow = false;
  int32_t dialogDefault = 2;
  int32_t dialogAnswer = 2;
  std::atomic<bool> dialogPending{false};
  std::atomic<bool> dialogAnswered{false};

 private:
  // Runs one unit; a failure is logged, marks the item failed and the run's exit code.
  template <typename Work>
  void RunUnit(ZInstallItem* item, const char* what, Work work);
  ZInstallItem* FindPackageWork(bool& uninstall);
  bool UninstallRequestsLeft();
};

// A failed unit of work: the item will not be tried again in this run.
void MarkItemFailed(ZRunContext& runContext, ZInstallItem& item);
