#include "app/run_state.h"

#include <mutex>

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

std::mutex& LogLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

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
  std::lock_guard<std::mutex> hold(LogLock());
  try {
    ZFileStream& log = RunLog();
    if (!log.IsOpen()) return;
    std::string bytes = text.ToUtf8();
    if (bytes.empty() || bytes.back() != '\n') bytes += '\n';
    log.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    log.Flush();
  } catch (...) {
  }
}

void CloseRunLog() {
  std::lock_guard<std::mutex> hold(LogLock());
  try {
    RunLog().Close();
  } catch (...) {
  }
}
