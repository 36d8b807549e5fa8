/*
 * Defines the run-wide values, their reset and the run log. WriteToLog and CloseRunLog take the
 * same lock around the one log stream, so a close cannot fall into the middle of a line. Both
 * swallow exceptions, so a failing log does not stop the caller.
 */
#include "app/run_state.h"

#include <mutex>

#include "core/datetime.h"
#include "core/exception.h"
#include "io/file_stream.h"

ZString UserDataFolder;
ZString ProductDataFolder;
ZString ApplicationName("Kiverno");
ZString WebAddress("https://www.vantrosk.com");
ZString UserEMail;
std::atomic<int32_t> GpuEnabled{1};
int32_t GpuEnabledAtStart = 1;
bool SilentMode = false;
bool UninstallMode = false;
bool CloudLaunch = false;
bool SilentAllPlugins = false;
bool LaunchedFromPlugin = false;
ZStringArray CommandLinePlugins;
std::atomic<int32_t> RunExitCode{0};
std::atomic<bool> RestartRequested{false};
std::atomic<bool> EngineStopRequested{false};

namespace {

// Created at first use, so code that logs during static initialisation already finds a working
// lock.
std::mutex& LogLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

// Repeats the initial values given above, so a new variable needs a line here as well. The strings
// and the array are changed without a lock: no other thread may be using them.
void ResetRunState() {
  UserDataFolder = ZString();
  ProductDataFolder = ZString();
  ApplicationName = ZString("Kiverno");
  WebAddress = ZString("https://www.vantrosk.com");
  UserEMail = ZString();
  GpuEnabled = 1;
  GpuEnabledAtStart = 1;
  SilentMode = UninstallMode = CloudLaunch = SilentAllPlugins = LaunchedFromPlugin = false;
  CommandLinePlugins.Free();
  RunExitCode = 0;
  RestartRequested = false;
  EngineStopRequested = false;
  CloseRunLog();
}

ZFileStream& RunLog() {
  static ZFileStream log;
  return log;
}

void WriteToLog(const ZString& text) {
  // One lock for the whole line, so lines of two threads never interleave.
  std::lock_guard<std::mutex> hold(LogLock());
  ZFileStream& log = RunLog();
  // Tested under the lock, so CloseRunLog cannot close the stream between this test and the write.
  if (!log.IsOpen()) return;
  try {
    std::string line = ZDateTime::NowLocal().ToText().ToUtf8();
    line += ' ';
    line += text.ToUtf8();
    line += "\r\n";
    log.Write(line.data(), static_cast<int64_t>(line.size()));
    log.Flush();
  } catch (const ZException& e) {
    try {
      log.Flush();
      const std::string line = "Exception in WriteToLog! " + e.message.ToUtf8() + "\r\n";
      log.Write(line.data(), static_cast<int64_t>(line.size()));
      log.Flush();
    } catch (...) {
      // The log is the last place a failure could be reported.
    }
  } catch (...) {
  }
}

void CloseRunLog() {
  // The mutex is not recursive: nothing that runs while it is held may call WriteToLog.
  std::lock_guard<std::mutex> hold(LogLock());
  try {
    RunLog().Close();
  } catch (...) {
  }
}
