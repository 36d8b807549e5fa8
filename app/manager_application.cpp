/*
 * Carries one run of the manager from its settings to its exit code, with Run calling the other
 * steps in a fixed order. The arguments are read three times: for the elevated relaunch, for the
 * flags that decide whether the console is attached, and for the rest. The relaunch is settled
 * before the instance lock is taken and the log is opened, so the elevated copy can have both.
 * Later exits pass through Finish, which gives the lock back and shapes the code.
 */
#include "app/manager_application.h"

#include <stddef.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "app/elevation.h"
#include "app/engine.h"
#include "app/manager_window.h"
#include "app/questions.h"
#include "app/run_state.h"
#include "core/clock.h"
#include "core/exception.h"
#include "core/number_text.h"
#include "core/path.h"
#include "core/system_info.h"
#include "data/data_item.h"
#include "io/file.h"
#include "io/file_stream.h"

namespace {

// Set while Run is active and cleared by its ConsoleReset on every way out, because
// RunQuestionLine is a plain function and has no other way to reach the console.
ZConsole* g_runConsole = nullptr;

// Questions of a run without a window: on the console and in the run log.
void RunQuestionLine(const ZString& line) {
  if (g_runConsole != nullptr) g_runConsole->WriteLine(line);
  WriteToLog(line);
}

bool IsOption(const ZString& argument, const char* option) {
  return argument.EqualsNoCase(ZString(option));
}

ZString Decimal(int64_t value) {
  return ZString::FromUtf8(std::to_string(value));
}

// The older logs' names: 2 gives "log.2.txt".
ZString NumberedLog(int32_t d) {
  ZString name("log.");
  return name.Append(Decimal(d)).Append(".txt");
}

}  // namespace

ManagerApplication::ManagerApplication() = default;

// Covers a run that an exception left before Finish; after Finish the descriptor is -1 and is not
// closed twice.
ManagerApplication::~ManagerApplication() {
  if (instanceLock_ >= 0) ::close(instanceLock_);
}

ZModule* CreateManagerApplication(const ZString& name) {
  auto* app = new ManagerApplication();
  app->SetName(name);
  return app;
}

std::string ManagerApplication::InstanceName() {
  std::string name = kInstanceName;
  if (const char* suffix = std::getenv("KIVERNO_TEST_INSTANCE_SUFFIX")) name += suffix;
  return name;
}

bool ManagerApplication::TakeInstanceLock() {
  // An abstract socket: machine-wide, and released by the system when the
  // process ends, however it ends.
  const std::string name = InstanceName();
  // Zeroed as a whole: the first byte of sun_path must stay 0, which is what marks an abstract
  // name, and the text follows from index 1.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The leading zero byte needs room too. A name that does not fit counts as a failed lock, so Run
  // treats this process as a second instance.
  if (name.size() + 1 > sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  // Close-on-exec keeps programs started from here from inheriting the socket, which would hold
  // the name after this process has ended.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The length is part of an abstract name, so it covers the bytes in use and not the whole array;
  // the zeros behind them would otherwise belong to the name.
  const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  // Binding is the whole test: the system refuses a name that another process holds. The socket is
  // not listened on.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    ::close(fd);
    return false;
  }
  instanceLock_ = fd;
  return true;
}

int32_t ManagerApplication::Finish(int32_t code) {
  if (SilentMode && !CloudLaunch) Console().WriteLine(ZString("\nAll finished."));
  if (instanceLock_ >= 0) {
    ::close(instanceLock_);
    instanceLock_ = -1;
  }
  // The low byte is read as signed: 5 stays 5, 200 becomes -56, and 256 is cut to 0 and then
  // reported as 1.
  const int32_t cut = static_cast<int8_t>(code & 0xff);
  return (cut == 0 && code != 0) ? 1 : cut;
}

int32_t ManagerApplication::HandleElevation() {
  bool rorizar = false, elevated = false;
  for (const ZString& a : Arguments()) {
    rorizar |= IsOption(a, "/rorizar");
    elevated |= IsOption(a, "/elevated");
  }
  // The "/elevated" mark added below stops the relaunched copy from asking once more, even if it
  // still lacks the rights.
  if (!rorizar || elevated) return -1;
  ZElevator& elevator = Elevator();
  if (elevator.IsElevated()) return -1;
  ZStringArray parameters;
  // Starts at 1 because argument 0 is the program, which RunElevated gets separately.
  for (int32_t i = 1; i < Arguments().Count(); ++i) parameters.Add(Arguments()[i]);
  parameters.Add(ZString("/elevated"));
  const int32_t code = elevator.RunElevated(ExecutablePath(), parameters);
  if (code == ZElevator::kUnavailable) {
    ShowErrorMessage(ZString("Administrator rights are needed, and pkexec is not available to ask for them."));
    return 1;
  }
  // A refusal lets the run go on here without the rights. Any other code, 0 included, is the
  // copy's result, and Run returns it at once.
  return code < 0 ? -1 : code;
}

void ManagerApplication::Restart() {
  WriteToLog(ZString("\nRestarting ").Append(ApplicationName));
  try {
    // A failed start is logged and not passed on, so the exit code that Run has already worked out
    // stands.
    ZFile::Execute(ExecutablePath(), nullptr, ZString(), false, false);
  } catch (const ZException& e) {
    WriteToLog(ZString("Restart failed: ").Append(e.message));
  }
}

void ManagerApplication::OpenRunLog(bool secondInstance) {
  const ZString folder = UserDataFolder;
  const ZString name(secondInstance ? "log.secondinstance.txt" : "log.txt");
  // A second instance leaves the numbered logs alone, since log.txt may be the running instance's
  // open log.
  if (!secondInstance) {
    try {
      // Oldest first, so each target is free before its source moves: log.2.txt becomes log.3.txt,
      // then log.1.txt becomes log.2.txt, then log.txt becomes log.1.txt. The other direction
      // would overwrite logs that have yet to move.
      for (int32_t d = 3; d >= 1; --d) {
        const ZString source = d == 1 ? ZString("log.txt") : NumberedLog(d - 1);
        const ZString target = NumberedLog(d);
        // A gap in the series is skipped, and the target keeps what it had.
        if (!ZFile::PathExists(JoinPath(folder, source))) continue;
        ZFile::DeleteInsideFolder(folder, target);
        ZFile::RenameInsideFolder(folder, source, target);
      }
    } catch (const ZException&) {
      // The rotation stops where it failed; this run's log is opened all the same.
    }
  }
  try {
    ZFile::CreateInsideFolder(RunLog(), folder, name);
  } catch (const ZException& e) {
    // Opened again by handle as well: no form of the fallback follows a link.
    const bool useProduct = Elevator().IsElevated() && !ProductDataFolder.IsEmpty() &&
                            ZFile::DirectoryExists(ProductDataFolder);
    try {
      ZFile::CreateInsideFolder(RunLog(), useProduct ? ProductDataFolder : folder, name);
    } catch (const ZException&) {
      // The run goes on without a log file; a log that cannot be opened does not end it.
      return;
    }
    WriteToLog(ZString("The log could not be written in ").Append(folder).Append(": ").Append(e.message));
  }
}

void ManagerApplication::LogStartAndFirstPass(bool onArm, bool elevated) {
  WriteToLog(ZString("Log start, GPU enabled: ").Append(Decimal(GpuEnabled.load())).Append("\n"));
  if (onArm) WriteToLog(ZString("This is Windows on ARM CPU"));
  WriteToLog(ZString("Running with administrator rights: ").Append(elevated ? "1" : "0").Append("\n"));
  WriteToLog(ZString("Argument count ").Append(Decimal(Arguments().Count())).Append("\n"));
  for (int32_t i = 0; i < Arguments().Count(); ++i) {
    const ZString& a = Arguments()[i];
    WriteToLog(ZString("Argument ").Append(Decimal(i)).Append(": ").Append(a).Append("\n"));
    // These two flags are set ahead of the second pass because Run attaches the console, or leaves
    // it off, right after this call.
    if (IsOption(a, "/silent")) SilentMode = true;
    if (IsOption(a, "/rorizar")) CloudLaunch = true;
  }
}

bool ManagerApplication::SecondPass() {
  for (int32_t i = 0; i < Arguments().Count(); ++i) {
    const ZString& a = Arguments()[i];
    if (IsOption(a, "/help")) {
      Console().WriteLine(ZString("Usage: {kiverno} [/silent {list_of_plugins}] [/uninstall]")
                              .Append("\nIf list_of_plugins is empty, all will be (un)installed "));
      // Arguments behind "/help" are not read.
      return true;
    }
    if (IsOption(a, "/runtestafterbuild")) {
      ShowInformation(ZString("Running test after build.\nApplication is ready for release!"));
    } else if (IsOption(a, "/launchfromplugin")) {
      LaunchedFromPlugin = true;
    } else if (IsOption(a, "/uninstall")) {
      UninstallMode = true;
    } else if (IsOption(a, "/silent")) {
      SilentMode = true;
    } else if (IsOption(a, "/rorizar")) {
      CloudLaunch = true;
    } else if (!a.IsEmpty() && a[0] != u'/' && i > 0) {
      // Argument 0 is the program itself (main's argv[0]), never a list.
      ZStringArray pieces;
      // "A;B" adds two names, and lists given as separate arguments add up.
      a.Split(u';', pieces);
      CommandLinePlugins.AppendAll(pieces);
    }
  }
  // Worked out after the loop, so a list counts whether it stands before or after "/silent".
  SilentAllPlugins = SilentMode && CommandLinePlugins.IsEmpty();
  if (!CommandLinePlugins.IsEmpty() && !CloudLaunch) {
    Console().WriteLine(ZString("\nPlugins to be").Append(UninstallMode ? " uninstalled" : " installed").Append(":"));
    for (const ZString& p : CommandLinePlugins) Console().WriteLine(ZString("  - ").Append(p));
  }
  return false;
}

bool ManagerApplication::SilentWait(ZManagerWindow& window, ZInstallEngine* engine) {
  int64_t lastBytes = 0;
  double lastProgress = 0.0;
  int64_t still = 0;
  for (;;) {
    ZSleepMs(kPollMs);
    // Looked at before the limit, so a window that closes on the last poll still counts as
    // finished.
    if (window.ModalResult() != ZManagerWindow::kModalOpen) return true;
    // When the lock is busy or there is no engine, the poll counts as one without progress.
    // Without an engine, the window alone can end the wait early.
    if (engine != nullptr && engine->TryLockStatus()) {
      const int64_t bytes = engine->ReceivedBytes();
      const double progress = engine->Progress();
      engine->UnlockStatus();
      if (bytes != lastBytes || progress != lastProgress) {
        still = 0;
        lastBytes = bytes;
        lastProgress = progress;
      }
    }
    // Checked before the poll is added: with no change from the start, still is 0 on the first
    // poll and 1799900 on the 18000th, which makes 30 minutes of sleep.
    if (still >= kNoProgressLimitMs) return false;
    still += kPollMs;
  }
}

int32_t ManagerApplication::Run() {
  // Questions of a run without a window go to the console and the log.
  g_runConsole = &Console();
  ZConsoleQuestions runQuestions(&RunQuestionLine);
  std::optional<ZSlot<ZQuestions>::Override> questions;
  // Questions already registered by others stay in use; the console version fills an empty slot
  // until Run returns.
  if (g_questionsSlot.Get() == nullptr) questions.emplace(g_questionsSlot, &runQuestions);
  struct ConsoleReset {
    ~ConsoleReset() { g_runConsole = nullptr; }
  } consoleReset;

  UserDataFolder = GetDataPath_User(ZString("Downloader"), false);
  ProductDataFolder = JoinPath(GetStandardFolder(kFolderGlobalLibrary), ZString("KivernoData"));

  GpuEnabledAtStart = GpuEnabled;
  const int32_t gpuDefault = IsRunningOnArm() ? 0 : 1;
  try {
    ZFileStream in(JoinPath(UserDataFolder, ZString("SettingsPackage.xml")), ZFileStream::ModeRead);
    ZDataItem settings;
    settings.ReadXml(in, false);
    const ZVariant* gpu = settings.FindAttribute(ZHashedString("GPUEnabled"));
    // A missing attribute and an unreadable file both lead to the default: 0 on ARM, 1 elsewhere.
    GpuEnabled = gpu != nullptr ? gpu->AsInt() : gpuDefault;
  } catch (const ZException&) {
    GpuEnabled = gpuDefault;
  }
  const bool onArm = IsRunningOnArm();
  applicationName_ = ApplicationName;

  ZManagerWindowFactory* registered = g_managerWindowSlot.Get();
  ZManagerWindowFactory& windows = registered != nullptr ? *registered : HeadlessManagerWindows();
  windows.StartGui(*this);

  const int32_t elevatedCode = HandleElevation();
  // Returns without Finish, as this process has taken no lock and opened no log.
  if (elevatedCode >= 0) return elevatedCode;

  const bool secondInstance = !TakeInstanceLock();
  OpenRunLog(secondInstance);
  LogStartAndFirstPass(onArm, Elevator().IsElevated());
  if (!CloudLaunch) AttachConsole();

  // Declared outside the try so that the handler below can still close the window.
  ZManagerWindowHolder window;
  try {
    if (SecondPass()) return Finish(3);

    if (secondInstance) {
      const ZString line =
          ZString("Another instance of ").Append(applicationName_).Append(" is already running!");
      WriteToLog(ZString(line).Append(" Exiting, error code: 1"));
      if (SilentMode)
        Console().WriteLine(line);
      else
        ShowInformation(line);
      return Finish(1);
    }

    WriteToLog(ZString("\nCreating the ").Append(applicationName_).Append(" manager instance"));
    window.Take(windows.Create(*this));

    if (SilentMode) {
      // Creating the window may already have set a failure code; waiting would then be pointless.
      if (RunExitCode > 0) return Finish(RunExitCode);
      if (!SilentWait(*window.Get(), g_installEngineSlot.Get())) {
        // Stop the engine rather than leave an installation half done: a bounded
        // wait for it, then the state is saved as at every close.
        WriteToLog(ZString("\nNo progress for 30 minutes, closing Kiverno, error code: 1"));
        window.SetWorkerTimeout(kStopWaitMs);
        const int32_t code = Finish(1);
        window.Reset();
        return code;
      }
      // RunExitCode is read again after the close, so a failure recorded while closing still
      // reaches the exit code.
      window->Close();
      if (RunExitCode > 0)
        WriteToLog(ZString("\nClosing Kiverno, error code: ").Append(Decimal(RunExitCode.load())));
      return Finish(RunExitCode);
    }

    if (!window->IsUpToDate()) {
      try {
        // A missing engine throws into the same handler as a failed launch, so both record the
        // version and end with 5.
        if (ZInstallEngine* engine = g_installEngineSlot.Get())
          engine->LaunchSelfUpdateInstaller(window->SelfUpdateInstallerPath(), window->SelfUpdateVersion());
        else
          ZException::Throw("The installation engine is not available in this build.");
      } catch (const ZException& e) {
        // Stored and saved before the message appears, so the record of the failed version does
        // not depend on the user closing it.
        window->PackageSettings().SetAttribute(ZHashedString("SelfUpdateFailedVersion"),
                                               ZVariant(window->SelfUpdateVersion()));
        window->SaveSettingsFiles(1);
        WriteToLog(ZString("\nSelf update failed: ").Append(e.message).Append("\nClosing the Kiverno, error code: 5"));
        if (!SilentMode)
          ShowErrorMessage(ZString("Cannot perform ")
                               .Append(applicationName_)
                               .Append(" self update, error: ")
                               .Append(e.message)
                               .Append("\n\nPlease start ")
                               .Append(applicationName_)
                               .Append(" again, it will start in the current version. You can also download and "
                                       "install the new version manually from: ")
                               .Append(WebAddress)
                               .Append("/downloads"));
        return Finish(5);
      }
      return Finish(0);
    }
    if (window->QuitAtOnce()) return Finish(0);

    window->ShowModal();
    // Closed inside the try, so an error during the close is reported by the handler below.
    window.Reset();
  } catch (const ZException& e) {
    // The window goes first; the log stays open for the closing lines.
    window.KeepLogOpen();
    window.Reset();
    if (SilentMode)
      WriteToLog(e.message);
    else
      ShowErrorMessage(e.message);
    WriteToLog(ZString("\nClosing the Kiverno, error code: 5"));
    CloseRunLog();
    return Finish(5);
  }
  // Finish comes before Restart because it releases the instance lock; the new copy would
  // otherwise find it taken and exit as a second instance.
  const int32_t code = Finish(0);
  if (RestartRequested) Restart();
  return code;
}
