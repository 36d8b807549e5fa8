// What the manager's run asks of the installation engine, which a later library
// provides and registers in g_installEngineSlot. The main window starts the
// engine's work; the run only watches it (the silent wait) and stops it.
//
// Pitfall: ReceivedBytes and Progress are read under the status lock, which the
// run only ever tries (TryLockStatus), so a busy engine never blocks the wait.
#pragma once

#include <cstdint>
#include <functional>

#include "core/array.h"
#include "core/slot.h"
#include "core/string.h"

// One silent request: install (or uninstall) the listed plug-ins, or all.
struct ZEngineRequest {
  bool uninstall = false;
  bool allPlugins = false;
  ZStringArray plugins;
  // A run of the main window over the packages' own requests instead (0: the
  // silent request above): 1 install or change, 3 update. The formats it installs,
  // and whether it moves the plug-ins whose folder changed.
  int32_t runKind = 0;
  bool vst = false, vst3 = false, aax = false, clap = false;
  bool folderChange = false;
};

class ZInstallEngine {
 public:
  virtual ~ZInstallEngine() = default;

  // The status lock; it also guards EngineStopRequested.
  virtual bool TryLockStatus() = 0;
  virtual void LockStatus() = 0;
  virtual void UnlockStatus() = 0;
  // Read and written under the status lock.
  virtual int64_t ReceivedBytes() = 0;
  virtual double Progress() = 0;

  // Starts the worker on the request; finished runs on the worker when it is done.
  virtual void Start(const ZEngineRequest& request, std::function<void()> finished) = 0;
  // Waits for the worker to end: timeoutMs < 0 without a limit. True when it ended.
  virtual bool WaitForEnd(int64_t timeoutMs) = 0;

  // Starts the downloaded installer of a newer manager; throws when it cannot.
  virtual void LaunchSelfUpdateInstaller(const ZString& installerPath, const ZString& version) = 0;
  // Deletes every downloaded MD5 list.
  virtual void DeleteDownloadedMd5Lists() = 0;
};

extern ZSlot<ZInstallEngine> g_installEngineSlot;
