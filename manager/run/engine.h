// What the manager's run asks of the installation engine: the console host
// (engine_host.h) or, in the test program, a stand-in. The main window starts the
// engine's work; the run only watches it (the silent wait) and stops it.
//
// Pitfall: ReceivedBytes and Progress are read under the status lock, which the
// run only ever tries (TryLockStatus), so a busy engine never blocks the wait.
#pragma once

#include <cstdint>
#include <functional>

#include "core/string.h"
#include "manager/packages/engine_request.h"

class ZInstallEngine : public ZPackageRunEngine {
 public:
  virtual ~ZInstallEngine() = default;

  // The status lock; it also guards the run's engineStopRequested.
  virtual bool TryLockStatus() = 0;
  virtual void LockStatus() = 0;
  virtual void UnlockStatus() = 0;
  // Read and written under the status lock.
  virtual int64_t ReceivedBytes() = 0;
  virtual double Progress() = 0;

  // Waits for the worker to end: timeoutMs < 0 without a limit. True when it ended.
  virtual bool WaitForEnd(int64_t timeoutMs) = 0;

  // Starts the downloaded installer of a newer manager; throws when it cannot.
  virtual void LaunchSelfUpdateInstaller(const ZString& installerPath, const ZString& version) = 0;
  // Deletes every downloaded MD5 list.
  virtual void DeleteDownloadedMd5Lists() = 0;
};
