// ManagerApplication: the manager's module. Run is the program's whole life:
// data folders, the GPU setting, the GUI start, the elevated relaunch of a store
// client's start, the single-instance lock, the run log, the command line, then the
// main window shown or, with "/silent", watched until the engine is done.
//
// Exit codes: the elevated copy's; 3 after "/help" or an unknown option; 1 for a
// second instance or a silent run without progress for 30 minutes; a silent run's
// failure code; 0 for a normal end; 5 when the self-update cannot start or an error
// ends the run; -1 (255) when an error reaches the entry.
//
// Command line: "/help", "/silent", "/uninstall", "/rorizar", "/launchfromplugin",
// "/runtestafterbuild", "/elevated" (added by the relaunch), and plug-in lists
// (any argument not starting with "/", split at ";"); any other argument that starts
// with "/" ends the run with the usage. Options are whole arguments, compared ignoring
// case and accents.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/module.h"
#include "core/string.h"
#include "manager/helpers/run_context.h"
#include "manager/helpers/user_folder_lock.h"

class ZManagerWindow;
class ZInstallEngine;

class ManagerApplication : public ZModule {
 public:
  // The single-instance lock's name, taken as an abstract socket's.
  static constexpr const char* kInstanceName = "Global\\VantroskKivernoMutexForSingleInstancePC";
  // The silent wait's poll and its limit without progress.
  static constexpr int64_t kPollMs = 100;
  static constexpr int64_t kNoProgressLimitMs = 1799900;
  // How long a run that gave up on the engine waits for it to stop.
  static constexpr int64_t kStopWaitMs = 10000;

  ManagerApplication();
  ~ManagerApplication() override;

  int32_t Run() override;

  // Ends a run: the closing console lines, the instance lock released, and the
  // code cut to a signed byte (a failure whose low byte is 0 stays a failure: 1).
  int32_t Finish(int32_t code);
  // -1 when the run goes on in this process, else the elevated copy's exit code.
  // Ends a run whose folders cannot be used, before it writes anything: the console
  // or a box says why.
  int32_t RefuseFolders(const ZString& text);
  int32_t HandleElevation();
  // Starts the program again, with no arguments and without waiting.
  void Restart();
  void AttachConsole() { Console().Attach(); }

  // The run's state, owned by the run.
  ZRunContext& Context() { return runContext; }
  // The engine the run watches instead of its own console host (not owned; it must
  // outlive the run). Null: the console host.
  void UseEngine(ZInstallEngine* engine) { engine_ = engine; }
  // The same, owned by the run.
  void TakeEngine(std::unique_ptr<ZInstallEngine> engine);
  // Appended to the instance name, so that tests can run programs side by side.
  void SetInstanceSuffix(std::string suffix) { instanceSuffix_ = std::move(suffix); }

  // ---- Steps of Run, open for tests ----
  // Takes the single-instance lock; false for a second instance.
  bool TakeInstanceLock();
  // Takes the user data folder's lock (manager/helpers/user_folder_lock.h), held until
  // the run's object goes; false when another process holds it.
  bool TakeUserFolderLock();
  // Rotates and opens the log (or the second instance's log) in the user data folder.
  void OpenRunLog(bool secondInstance);
  // The start lines and the first pass over the arguments.
  void LogStartAndFirstPass(bool onArm, bool elevated);
  // The second pass: true when "/help" or an unknown option ended the run (the usage is
  // printed).
  bool SecondPass();
  // Waits until the window is no longer open (true) or the engine made no
  // progress for the limit (false).
  bool SilentWait(ZManagerWindow& window, ZInstallEngine* engine);

  // The instance name: the lock's, plus the suffix.
  std::string InstanceName() const;

 private:
  // Kept past the run when a worker outlived its bounded wait: it still reads them.
  std::unique_ptr<ZRunContext> ownContext_ = std::make_unique<ZRunContext>();
  ZRunContext& runContext = *ownContext_;
  std::unique_ptr<ZInstallEngine> ownEngine_;
  ZInstallEngine* engine_ = nullptr;
  bool engineAbandoned_ = false;
  std::string instanceSuffix_;
  int instanceLock_ = -1;
  ZUserFolderLock folderLock_;
  ZString applicationName_;
};

// The module factory of the program.
ZModule* CreateManagerApplication(const ZString& name);
