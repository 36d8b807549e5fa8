// A headless installation engine for tests and for runs of the program under
// test: it records the request it is handed, reports progress in steps and ends
// the run with a chosen exit code, or stalls until it is told to stop.
//
// The test program uses it only when KIVERNO_TEST_ENGINE names a record file (see
// EngineStandInFromEnvironment); the shipped program does not carry it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/exception.h"
#include "core/lock.h"
#include "manager/helpers/run_context.h"
#include "manager/run/engine.h"

class ZEngineStandIn final : public ZInstallEngine {
 public:
  struct Script {
    std::string recordFile;  // the request, one line per plug-in ("" records nothing)
    int32_t exitCode = 0;    // the run's exit code at the end
    int32_t steps = 3;       // progress reports before the end
    bool stall = false;      // never progresses; ends only when stopped
    bool ignoreStop = false; // with stall: not even then (until the stand-in goes)
    std::string holdFile;    // waits until this file exists before the steps
  };

  // run: whose stop request the stand-in follows and whose exit code it sets.
  ZEngineStandIn(Script script, ZRunContext& run) : script_(std::move(script)), run_(run) {}
  ~ZEngineStandIn() override;

  bool TryLockStatus() override { return status_.Lock(false); }
  void LockStatus() override { status_.Lock(true); }
  void UnlockStatus() override { status_.Unlock(); }
  int64_t ReceivedBytes() override { return bytes_; }
  double Progress() override { return progress_; }
  void Start(const ZEngineRequest& request, std::function<void()> finished) override;
  bool WaitForEnd(int64_t timeoutMs) override;
  void LaunchSelfUpdateInstaller(const ZString&, const ZString&) override {
    ZException::Throw("The stand-in engine starts no installer.");
  }
  void DeleteDownloadedMd5Lists() override {}

  int32_t Requests() const { return requests_; }

 private:
  void Work();
  bool StopRequested();

  Script script_;
  ZRunContext& run_;
  ZLock status_;
  int64_t bytes_ = 0;
  double progress_ = 0.0;
  std::thread worker_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool ended_ = false;
  std::atomic<bool> abandon_{false};
  std::function<void()> finished_;
  int32_t requests_ = 0;
};

// The stand-in that KIVERNO_TEST_ENGINE asks for, null when it is not set:
//   KIVERNO_TEST_ENGINE        the record file
//   KIVERNO_TEST_ENGINE_EXIT   the exit code (default 0)
//   KIVERNO_TEST_ENGINE_STALL  "1": no progress, ever
//   KIVERNO_TEST_ENGINE_HOLD   a file to wait for before working
std::unique_ptr<ZEngineStandIn> EngineStandInFromEnvironment(ZRunContext& run);
