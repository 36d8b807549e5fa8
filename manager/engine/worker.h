// The installation engine's worker: one thread, DownloadThread, that runs one unit of
// work a step (ZPackageEngine::WorkerStep, in package_engine.h) and waits between steps
// for queue.wake, at most queue.pollIntervalMs: queued work, the end of a transfer and a
// stop wake it at once, so the interval only times the idle steps. And the state it
// shares with the GUI side: the request queue
// (ZWorkerQueue), the posts (ZWorkerPosts) and the dialog hand-over (ZDialogHandOver).
//
// The worker never touches the GUI: it posts status text and progress (the run's
// status record), one-shot flags that ApplyWorkerPosts takes with an exchange, and
// dialog requests that the GUI side answers through the question interface
// (app/questions.h) while the worker waits; a stop answers a waiting request with its
// default. In silent mode no dialog is shown: it is logged and the default taken.
//
// Pitfalls:
//  - Whoever queues work wakes the worker (ZPackageEngine::WakeWorker); work that
//    nobody announced is still found by the next idle step.
//  - The worker holds one lock at a time and calls no other operation while holding
//    queue.lock or the model's packageListLock.
//  - A failure of one unit marks its item failed and is logged; the worker goes on,
//    and a silent run ends with exit code 1.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "core/array.h"
#include "core/clock.h"
#include "core/lock.h"
#include "core/string.h"
#include "core/thread.h"
#include "manager/packages/plugin_formats.h"

class ZDataItem;
class ZInstallItem;
struct ZRunContext;

class ZPackageEngine;

class DownloadThread final : public ZThread {
 public:
  ZPackageEngine* engine = nullptr;

 protected:
  int32_t Run() override;
};

// What the posts do on the GUI side: the console host implements it now, the window
// later. Called on the GUI thread only, except OnPackageRunFinished (below).
class ZEngineObserver {
 public:
  virtual ~ZEngineObserver() = default;
  virtual void OnBusyState(bool) {}
  virtual void ReportOfflineDataCreated() {}
  virtual void ReportInstallationFailure() {}
  virtual void EnableControls(bool, int32_t) {}
  virtual void OnOfflineRunEnded() {}
  // After the engine ended a package run (not the update part of a silent update
  // that chains the installation); in silent runs on the thread that ended it, mostly
  // the worker.
  virtual void OnPackageRunFinished() {}
  // At the end of an uninstall-all run: the tiles the user can select (enabled, the
  // plug-in supported by the kernel) are deselected.
  virtual void DeselectTilesAfterUninstallAll() {}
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
  // Ends the worker's wait between steps; a wake given while it works is kept.
  ZWakeup wake;
};

// The worker's one-shot posts to the GUI side, taken with an exchange.
struct ZWorkerPosts {
  // Posts a change of the worker's busy state only (the first idle step included, which
  // tells a console run that nothing is left), so that an idle worker's steps every
  // 500 ms post nothing: a stale idle post would disable the progress control of a run
  // the GUI has just started.
  void PostBusy(int32_t state) {
    if (state == busyPosted) return;
    busyPosted = state;
    busyState.exchange(state);
    changed.Wake();
  }
  // Woken at a new busy state and when the worker ends: a GUI side without a window
  // waits on it between its rounds.
  ZWakeup changed;
  std::atomic<int32_t> busyState{-1};  // -1: nothing posted
  int32_t busyPosted = -1;             // the worker's own
  std::atomic<bool> packageRunFinished{false};
  std::atomic<bool> offlineDataCreated{false};
  std::atomic<bool> installFailure{false};
  std::atomic<bool> reenableControls{false};
  std::atomic<bool> offlineRunEnded{false};
  std::atomic<bool> showAddonsPage{false};

  // A window applies the posts on its timer; the end of a run asks it for a turn at once,
  // so that the result box does not wait for the next tick. Set on the GUI thread,
  // called by the worker.
  void SetGuiTurn(std::function<void()> turn) {
    std::lock_guard<std::mutex> hold(guiTurnLock_);
    guiTurn_ = std::move(turn);
  }
  void AskGuiTurn() {
    std::lock_guard<std::mutex> hold(guiTurnLock_);
    if (guiTurn_) guiTurn_();
  }

 private:
  std::mutex guiTurnLock_;
  std::function<void()> guiTurn_;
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

// A failed unit of work: the item will not be tried again in this run.
void MarkItemFailed(ZRunContext& runContext, ZInstallItem& item);
