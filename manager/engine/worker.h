// The installation engine's worker: one thread, DownloadThread, that wakes every
// queue.pollIntervalMs and runs one unit of work (ZManagerEngine::WorkerStep), and
// the state it shares with the GUI side: the request queue (queue), the posts
// (posts) and the dialog hand-over (dialog).
//
//   ZManagerEngine engine(run, model, &host);   // host: the GUI side's ZEngineObserver
//   engine.StartWorker();
//   ... the host calls engine.ApplyWorkerPosts() regularly on its GUI thread ...
//   engine.StopWorker();                   // also done by the destructor
//
// The worker never touches the GUI: it posts status text and progress (the run's
// status record),
// one-shot flags that ApplyWorkerPosts takes with an exchange, and dialog requests
// that the GUI side answers through the question interface (app/questions.h) while
// the worker waits; a stop answers a waiting request with its default. In silent mode
// no dialog is shown: it is logged and the default taken.
//
// Pitfalls:
//  - The worker holds one lock at a time and calls no other operation while holding
//    queue.lock or the model's packageListLock.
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
#include "manager/packages/plugin_formats.h"

class ZDataItem;
class ZInstallItem;
class ZManagerModel;
class ZPackage;
struct ZOfflineData;
struct ZRunContext;

class ZManagerEngine;

class DownloadThread final : public ZThread {
 public:
  ZManagerEngine* engine = nullptr;

 protected:
  int32_t Run() override;
};

// What the posts do on the GUI side: the console host implements it now, the window
// later. Called on the GUI thread only.
class ZEngineObserver {
 public:
  virtual ~ZEngineObserver() = default;
  virtual void OnBusyState(bool) {}
  virtual void ReportOfflineDataCreated() {}
  virtual void ReportInstallationFailure() {}
  virtual void EnableControls(bool, int32_t) {}
  virtual void OnOfflineRunEnded() {}
};

// The requests from the GUI side and the run state both sides read: the addon
// queues under lock, the rest atomics.
struct ZWorkerQueue {
  ZLock lock;
  ZStringArray addonInstalls;
  ZPtrArray<ZDataItem> addonUninstallItems;  // owned
  ZStringArray addonUninstallNames;
  std::atomic<bool> addonUninstallPending{false};
  std::atomic<int32_t> pollIntervalMs{500};
  std::atomic<uint8_t> offlineDataRun{0};
  std::atomic<ZRunKind> runKind{ZRunKind::kNone};
  std::atomic<bool> reenableWhenIdle{false};
  std::atomic<bool> offlineStopRequested{false};
  std::atomic<bool> offlineDataCancelled{false};
  std::atomic<bool> closeAfterAddonInstall{false};
};

// The worker's one-shot posts to the GUI side, taken with an exchange.
struct ZWorkerPosts {
  std::atomic<int32_t> busyState{-1};  // -1: nothing posted
  std::atomic<bool> packageRunFinished{false};
  std::atomic<bool> offlineDataCreated{false};
  std::atomic<bool> installFailure{false};
  std::atomic<bool> reenableControls{false};
  std::atomic<bool> offlineRunEnded{false};
};

// A dialog the worker hands to the GUI side: the strings and flags under lock, the
// two atomics the handshake.
struct ZDialogHandOver {
  ZLock lock;
  ZString text, button1, button2, button3, caption;
  bool richText = false;
  bool asTextWindow = false;
  int32_t defaultAnswer = 2;
  int32_t answer = 2;
  std::atomic<bool> pending{false};
  std::atomic<bool> answered{false};
};

class ZManagerEngine {
 public:
  // observer: what the posts do on the GUI side (null: nothing).
  ZManagerEngine(ZRunContext& run, ZManagerModel& model, ZEngineObserver* observer = nullptr);
  virtual ~ZManagerEngine();
  ZManagerEngine(const ZManagerEngine&) = delete;
  ZManagerEngine& operator=(const ZManagerEngine&) = delete;

  // Logs and starts the worker; the first step follows one poll interval later.
  void StartWorker();
  // Sets the status record's abortRequested, raises the terminate counter and waits (kInfinite: no limit).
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
  // Takes the worker's posts: the dialog request, the one-shot flags, the busy state;
  // reports them to the observer.
  void ApplyWorkerPosts();
  ZEngineObserver& Observer() { return *observer_; }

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

  ZRunContext& runContext;
  ZManagerModel& model;
  DownloadThread downloadThread;
  // The GUI side's thread; a dialog asked there is shown at once.
  std::thread::id guiThread = std::this_thread::get_id();

  ZWorkerQueue queue;
  ZWorkerPosts posts;
  ZDialogHandOver dialog;

  // The worker's own state.
  ZString addonUninstallErrors;
  float runPackageCount = 0.0f;
  float runProgress = 0.0f;
  std::atomic<bool> md5CheckRunning{false};
  // The item whose download, installation or removal runs (null: none).
  ZInstallItem* currentDownloadItem = nullptr;

  // The download loop (download_loop.cpp).
  std::atomic<int32_t> packageRetryCount{0};  // consecutive failed package transfers
  std::atomic<bool> transferRunning{false};
  ZStringArray offlineAddonNames;    // the offline-data run's addons, in fetch order
  ZStringArray offlineLeftOutFiles;  // file names given up in an offline-data run
  DownloadProgress transfer;         // the running transfer's record
  // What an offline-data run writes (offline_data.h); null: no such run in this build.
  ZOfflineData* offlineData = nullptr;

 private:
  // Runs one unit; a failure is logged, marks the item failed and the run's exit code.
  template <typename Work>
  void RunUnit(ZInstallItem* item, const char* what, Work work);
  ZInstallItem* FindPackageWork(bool& uninstall);
  bool UninstallRequestsLeft();

  ZEngineObserver* observer_;
};

// A failed unit of work: the item will not be tried again in this run.
void MarkItemFailed(ZRunContext& runContext, ZInstallItem& item);
