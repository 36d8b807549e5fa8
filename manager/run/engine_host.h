// The engine as the manager's run sees it (engine.h), with a console host on the
// GUI side for runs without a window: it takes the server settings, runs the
// manager's start-up sequence (manager/engine/startup.h) as the window does, starts
// the worker unless the start-up ended the run, applies its posts on its own thread
// and answers the worker's questions through the question interface.
//
//   ZConsoleEngineHost host(run);   // the run's engine
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>
#include <mutex>
#include <thread>

#include "manager/run/engine.h"

class ZManagerModel;
class ZPackageEngine;
struct ZRunContext;

class ZConsoleEngineHost final : public ZInstallEngine {
 public:
  explicit ZConsoleEngineHost(ZRunContext& run);
  ~ZConsoleEngineHost() override;

  bool TryLockStatus() override;
  void LockStatus() override;
  void UnlockStatus() override;
  int64_t ReceivedBytes() override;
  double Progress() override;
  void Start(const ZEngineRequest& request, std::function<void()> finished) override;
  bool WaitForEnd(int64_t timeoutMs) override;
  void LaunchSelfUpdateInstaller(const ZString& installerPath, const ZString& version) override;
  void DeleteDownloadedMd5Lists() override;

  // The engine while the host runs (null before Start).
  ZPackageEngine* Engine() { return engine_.get(); }

 private:
  class ConsoleObserver;
  void HostLoop();
  // Ends the run that could not start its host or its worker thread.
  void EndWithoutThread(const ZString& why);
  void NoteLateFailures();

  ZRunContext& runContext;
  // Outlives the engine, whose worker reports to it.
  std::unique_ptr<ConsoleObserver> observer_;
  std::unique_ptr<ZManagerModel> model_;
  std::unique_ptr<ZPackageEngine> engine_;
  std::thread host_;
  std::atomic<bool> stopHost_{false};
  bool abandoned_ = false;
  std::mutex finishedLock_;
  std::function<void()> finished_;
  // Failures found at the start of a run that goes on: the run's end reports them, so
  // that the work asked for is still done.
  std::vector<std::pair<ZString, int32_t>> lateFailures_;
};

