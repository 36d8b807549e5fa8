// ManagerApplication: the manager's module. Run is the program's whole life:
// data folders, the GPU setting, the GUI start, the elevated relaunch of a store
// client's start, the single-instance lock, the run log, the command line, then the
// main window shown or, with "/silent", watched until the engine is done.
//
// Exit codes: the elevated copy's; 3 after "/help"; 1 for a second instance or a
// silent run without progress for 30 minutes; a silent run's failure code; 0 for a
// normal end; 5 when the self-update cannot start or an error ends the run; -1
// (255) when an error reaches the entry.
//
// Command line: "/help", "/silent", "/uninstall", "/rorizar", "/launchfromplugin",
// "/runtestafterbuild", "/elevated" (added by the relaunch), and plug-in lists
// (any argument not starting with "/", split at ";"). Options are whole arguments,
// compared ignoring case and accents.
#pragma once

#include <cstdint>

#include "app/module.h"
#include "core/string.h"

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
  int32_t HandleElevation();
  // Starts the program again, with no arguments and without waiting.
  void Restart();
  void AttachConsole() { Console().Attach(); }

  // ---- Steps of Run, open for tests ----
  // Takes the single-instance lock; false for a second instance.
  bool TakeInstanceLock();
  // Rotates and opens the log (or the second instance's log) in UserDataFolder.
  void OpenRunLog(bool secondInstance);
  // The start lines and the first pass over the arguments.
  void LogStartAndFirstPass(bool onArm, bool elevated);
  // The second pass: true when "/help" ended the run (the usage is printed).
  bool SecondPass();
  // Waits until the window is no longer open (true) or the engine made no
  // progress for the limit (false).
  bool SilentWait(ZManagerWindow& window, ZInstallEngine* engine);

  // The instance name (the lock's, plus KIVERNO_TEST_INSTANCE_SUFFIX for tests
  // that run programs side by side).
  static std::string InstanceName();

 private:
  int instanceLock_ = -1;
  ZString applicationName_;
};

// The module factory of the program.
ZModule* CreateManagerApplication(const ZString& name);
