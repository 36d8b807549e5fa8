// ZRunContext: the manager's run-wide state, one object owned by the run and handed
// by reference to the model and the engine (and as a parameter to code below them
// that has neither at hand). Values the worker thread touches are atomic; the others
// are written only by the run before the window exists.
//
//   ZRunContext run;
//   run.userDataFolder = ...;
//   ZFile::CreateInsideFolder(run.log.Stream(), run.userDataFolder, ZString("log.txt"));
//   run.log.Write(ZString("Log start"));
//
// ZRunLog is the run's log file: Write appends to it from any thread and writes
// nothing while it is closed.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/array.h"
#include "core/clock.h"
#include "core/lock.h"
#include "core/string.h"
#include "io/file_stream.h"

class ZRunLog {
 public:
  ZRunLog() = default;
  ~ZRunLog() { Close(); }
  ZRunLog(const ZRunLog&) = delete;
  ZRunLog& operator=(const ZRunLog&) = delete;

  // Appends one line: the local date and time ("2026-01-31 09:05:07"), a blank, the
  // text without its label data marks (MarkLabelData), CR LF; flushed at once. Never throws; a failed write leaves the
  // line "Exception in WriteToLog! " with the reason instead.
  void Write(const ZString& text);
  // The file itself, for opening it; every line goes through Write.
  ZFileStream& Stream() { return file_; }
  bool IsOpen() { return file_.IsOpen(); }
  void Close();

 private:
  // One lock for the whole line, so lines of two threads never interleave.
  std::mutex lock_;
  ZFileStream file_;
};

// The engine's status that its worker posts and the run and the window read: every
// value under lock, which is held only while a few values are copied.
struct ZStatusRecord {
  ZLock lock;
  ZString text;
  double progress = 0.0;  // 0 to 1
  // A stop of the running transfer or MD5 check; the one that honours it clears it.
  bool abortRequested = false;
  // Bytes of the running transfer; the silent run's stall watch reads them.
  int64_t receivedBytes = 0;
};

// The maker's built-in host.
inline constexpr char kBuiltInWebAddress[] = "https://www.vantrosk.com";


// The manager's exit codes: the run's result, and the failure code (exitCode) the
// engine's steps set for a silent run. Every code is cut to its low 8 bits.
constexpr int32_t kExitNormal = 0;
// A refused second instance, a silent run without progress, or a failed operation.
constexpr int32_t kExitFailure = 1;
// A silent run that had to go offline: it found neither the server nor offline packages,
// or the server's certificate was refused.
constexpr int32_t kExitOffline = 2;
// "/help" was given.
constexpr int32_t kExitHelp = 3;
// Starting the self-update installer failed, or an error ended the window's run.
constexpr int32_t kExitRunError = 5;

struct ZRunContext {
  ZRunContext() = default;
  ZRunContext(const ZRunContext&) = delete;
  ZRunContext& operator=(const ZRunContext&) = delete;

  ZString userDataFolder;
  ZString productDataFolder;
  ZString applicationName{"Kiverno"};
  // The maker's web address, "https://" and the host (tests point it at a local server).
  ZString webAddress{kBuiltInWebAddress};
  // The download server: a copy of webAddress until the product list names another one.
  ZString serverAddress{kBuiltInWebAddress};
  // The low-speed window of package and addon transfers in seconds (setting
  // "LowSpeedSeconds"); 0: 15 for a package, 30 for an addon.
  uint32_t lowSpeedSeconds = 0;
  // The folder addon files are downloaded to (setting "DownloadPath").
  ZString downloadFolder;
  // A PEM file of trusted certificates (and CRLs) besides the system's store that a
  // manager installer's signer may chain to; empty: none.
  ZString makerCertificatePath;
  // The user's e-mail address from the application settings; may be empty.
  ZString userEMail;
  std::atomic<int32_t> gpuEnabled{1};
  int32_t gpuEnabledAtStart = 1;
  bool silentMode = false;
  bool uninstallMode = false;
  bool cloudLaunch = false;
  bool silentAllPlugins = false;
  bool launchedFromPlugin = false;
  ZStringArray commandLinePlugins;
  std::atomic<int32_t> exitCode{kExitNormal};
  // Why a silent run failed, for its console: one cause a line, oldest first; set under
  // status.lock (NoteRunFailure).
  ZString failureCause;
  std::atomic<bool> restartRequested{false};
  ZStatusRecord status;
  // Set under status.lock: the run is ending (the window goes, or the user closed its
  // start-up); small downloads stop at once.
  std::atomic<bool> engineStopRequested{false};
  // The display went while a run was under way: the run was stopped, not finished, and
  // the program ends with kExitFailure.
  std::atomic<bool> displayLostDuringRun{false};
  // Woken when the window's run has ended: the silent wait waits on it.
  ZWakeup runEnded;
  ZRunLog log;
};

// A failure of a silent run, the one way its exit code is set: the run ends with `code`
// (an error's 5 over a failure's 1, a failure's 1 over an offline run's 2, else the
// first code set), and its console names `cause` (none when empty) once, after the
// causes before it. Any thread.
void NoteRunFailure(ZRunContext& run, const ZString& cause, int32_t code = kExitFailure);
