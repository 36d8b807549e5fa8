#include "manager/run/manager_application.h"

#include <stddef.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "app/elevation.h"
#include "app/questions.h"
#include "core/clock.h"
#include "core/exception.h"
#include "core/label_marks.h"
#include "core/number_text.h"
#include "core/path.h"
#include "core/system_info.h"
#include "data/data_file.h"
#include "data/data_item.h"
#include "data/standard_folders.h"
#include "graphics/core/font.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "manager/helpers/run_context.h"
#include "manager/run/engine.h"
#include "manager/run/engine_host.h"
#include "manager/run/manager_window.h"

namespace {

bool IsOption(const ZString& argument, const char* option) {
  return argument.EqualsNoCase(ZString(option));
}

ZString Decimal(int64_t value) {
  return ZString::FromUtf8(std::to_string(value));
}

ZString NumberedLog(int32_t d) {
  ZString name("log.");
  return name.Append(Decimal(d)).Append(".txt");
}

}  // namespace

ManagerApplication::ManagerApplication() = default;

ManagerApplication::~ManagerApplication() {
  if (instanceLock_ >= 0) ::close(instanceLock_);
  if (engineAbandoned_ && ownEngine_) {
    // The process ends around the worker that would not stop: the engine and its context
    // stay alive, and reachable, until the exit (volatile: an optimiser drops a store
    // that nothing reads, and the leak check then finds them unreachable).
    static ZInstallEngine* volatile abandonedEngine = nullptr;
    static ZRunContext* volatile abandonedContext = nullptr;
    abandonedEngine = ownEngine_.release();
    abandonedContext = ownContext_.release();
  }
}

ZModule* CreateManagerApplication(const ZString& name) {
  auto* app = new ManagerApplication();
  app->SetName(name);
  return app;
}

void ManagerApplication::TakeEngine(std::unique_ptr<ZInstallEngine> engine) {
  ownEngine_ = std::move(engine);
  engine_ = ownEngine_.get();
}

std::string ManagerApplication::InstanceName() const {
  return kInstanceName + instanceSuffix_;
}

bool ManagerApplication::TakeInstanceLock() {
  // An abstract socket: machine-wide, and released by the system when the
  // process ends, however it ends.
  const std::string name = InstanceName();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (name.size() + 1 > sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    ::close(fd);
    return false;
  }
  instanceLock_ = fd;
  return true;
}

bool ManagerApplication::TakeUserFolderLock() {
  return folderLock_.Take(runContext.userDataFolder, false);
}

int32_t ManagerApplication::Finish(int32_t code) {
  if (runContext.silentMode && !runContext.cloudLaunch) {
    ZString cause;
    {
      ZLockGuard hold(runContext.status.lock);
      cause = runContext.failureCause;
    }
    if (code != 0 && !cause.IsEmpty()) Console().WriteLine(ZString("\n").Append(cause));
    Console().WriteLine(ZString("\nAll finished."));
  }
  if (instanceLock_ >= 0) {
    ::close(instanceLock_);
    instanceLock_ = -1;
  }
  const int32_t cut = static_cast<int8_t>(code & 0xff);
  return (cut == 0 && code != 0) ? kExitFailure : cut;
}

int32_t ManagerApplication::RefuseFolders(const ZString& text) {
  for (const ZString& a : Arguments()) {
    if (IsOption(a, "/silent")) runContext.silentMode = true;
    if (IsOption(a, "/rorizar")) runContext.cloudLaunch = true;
  }
  if (runContext.silentMode) {
    if (!runContext.cloudLaunch) AttachConsole();
    NoteRunFailure(runContext, text);
  } else {
    ZManagerWindowFactory* registered = g_managerWindowSlot.Get();
    (registered != nullptr ? *registered : HeadlessManagerWindows()).ShowNotice(*this, text);
    NoteRunFailure(runContext, ZString());
  }
  return Finish(runContext.exitCode);
}

int32_t ManagerApplication::HandleElevation() {
  bool rorizar = false, elevated = false;
  for (const ZString& a : Arguments()) {
    rorizar |= IsOption(a, "/rorizar");
    elevated |= IsOption(a, "/elevated");
  }
  if (!rorizar || elevated) return -1;
  ZElevator& elevator = Elevator();
  if (elevator.IsElevated()) return -1;
  ZStringArray parameters;
  for (int32_t i = 1; i < Arguments().Count(); ++i) parameters.Add(Arguments()[i]);
  parameters.Add(ZString("/elevated"));
  const int32_t code = elevator.RunElevated(ExecutablePath(), parameters);
  if (code == ZElevator::kUnavailable) {
    ShowErrorMessage(ZString("Administrator rights are needed, and pkexec is not available to ask for them."));
    return 1;
  }
  return code < 0 ? -1 : code;
}

void ManagerApplication::Restart() {
  runContext.log.Write(ZString("\nRestarting ").Append(runContext.applicationName));
  try {
    ZFile::Execute(ExecutablePath(), nullptr, ZString(), false, false);
  } catch (const ZException& e) {
    runContext.log.Write(ZString("Restart failed: ").Append(e.message));
  }
}

void ManagerApplication::OpenRunLog(bool secondInstance) {
  const ZString folder = runContext.userDataFolder;
  const ZString name(secondInstance ? "log.secondinstance.txt" : "log.txt");
  if (!secondInstance) {
    try {
      for (int32_t d = 3; d >= 1; --d) {
        const ZString source = d == 1 ? ZString("log.txt") : NumberedLog(d - 1);
        const ZString target = NumberedLog(d);
        if (!ZFile::PathExists(JoinPath(folder, source))) continue;
        ZFile::DeleteInsideFolder(folder, target);
        ZFile::RenameInsideFolder(folder, source, target);
      }
    } catch (const ZException&) {
      // The rotation stops where it failed; this run's log is opened all the same.
    }
  }
  try {
    ZFile::CreateInsideFolder(runContext.log.Stream(), folder, name);
  } catch (const ZException& e) {
    // Opened again by handle as well: no form of the fallback follows a link.
    const bool useProduct = Elevator().IsElevated() && !runContext.productDataFolder.IsEmpty() &&
                            ZFile::DirectoryExists(runContext.productDataFolder);
    try {
      ZFile::CreateInsideFolder(runContext.log.Stream(), useProduct ? runContext.productDataFolder : folder,
                                name);
    } catch (const ZException&) {
      return;
    }
    runContext.log.Write(
        ZString("The log could not be written in ").Append(folder).Append(": ").Append(e.message));
  }
}

void ManagerApplication::LogStartAndFirstPass(bool onArm, bool elevated) {
  runContext.log.Write(
      ZString("Log start, GPU enabled: ").Append(Decimal(runContext.gpuEnabled.load())).Append("\n"));
  if (onArm) runContext.log.Write(ZString("This is Windows on ARM CPU"));
  runContext.log.Write(
      ZString("Running with administrator rights: ").Append(elevated ? "1" : "0").Append("\n"));
  runContext.log.Write(ZString("Argument count ").Append(Decimal(Arguments().Count())).Append("\n"));
  for (int32_t i = 0; i < Arguments().Count(); ++i) {
    const ZString& a = Arguments()[i];
    runContext.log.Write(ZString("Argument ").Append(Decimal(i)).Append(": ").Append(a).Append("\n"));
    if (IsOption(a, "/silent")) runContext.silentMode = true;
    if (IsOption(a, "/rorizar")) runContext.cloudLaunch = true;
  }
}

bool ManagerApplication::SecondPass() {
  const ZString usage = ZString("Usage: {kiverno} [/silent {list_of_plugins}] [/uninstall]")
                            .Append("\nIf list_of_plugins is empty, all will be (un)installed ");
  for (int32_t i = 0; i < Arguments().Count(); ++i) {
    const ZString& a = Arguments()[i];
    if (IsOption(a, "/help")) {
      Console().WriteLine(usage);
      return true;
    }
    // A misspelt switch would otherwise open the window or install everything.
    if (i > 0 && !a.IsEmpty() && a[0] == u'/' && !IsOption(a, "/runtestafterbuild") &&
        !IsOption(a, "/launchfromplugin") && !IsOption(a, "/uninstall") && !IsOption(a, "/silent") &&
        !IsOption(a, "/rorizar") && !IsOption(a, "/elevated")) {
      runContext.log.Write(ZString("Unknown option ").Append(a));
      Console().WriteLine(ZString("Unknown option: ").Append(a));
      Console().WriteLine(usage);
      return true;
    }
    if (IsOption(a, "/runtestafterbuild")) {
      ShowInformation(ZString("Running test after build.\nApplication is ready for release!"));
    } else if (IsOption(a, "/launchfromplugin")) {
      runContext.launchedFromPlugin = true;
    } else if (IsOption(a, "/uninstall")) {
      runContext.uninstallMode = true;
    } else if (IsOption(a, "/silent")) {
      runContext.silentMode = true;
    } else if (IsOption(a, "/rorizar")) {
      runContext.cloudLaunch = true;
    } else if (!a.IsEmpty() && a[0] != u'/' && i > 0) {
      // Argument 0 is the program itself (main's argv[0]), never a list.
      ZStringArray pieces;
      a.Split(u';', pieces);
      runContext.commandLinePlugins.AppendAll(pieces);
    }
  }
  runContext.silentAllPlugins = runContext.silentMode && runContext.commandLinePlugins.IsEmpty();
  if (!runContext.commandLinePlugins.IsEmpty() && !runContext.cloudLaunch) {
    Console().WriteLine(ZString("\nPlugins to be")
                            .Append(runContext.uninstallMode ? " uninstalled" : " installed")
                            .Append(":"));
    for (const ZString& p : runContext.commandLinePlugins) Console().WriteLine(ZString("  - ").Append(p));
  }
  return false;
}

bool ManagerApplication::SilentWait(ZManagerWindow& window, ZInstallEngine* engine) {
  int64_t lastBytes = 0;
  double lastProgress = 0.0;
  // The last look that saw progress, or the first look.
  int64_t since = -1;
  for (;;) {
    // The end of the run wakes the wait; the poll only times the progress watch.
    runContext.runEnded.Wait(kPollMs);
    if (window.ModalResult() != ZManagerWindow::kModalOpen) return true;
    const int64_t now = ZNowMs();
    if (since < 0) since = now;
    if (engine != nullptr && engine->TryLockStatus()) {
      const int64_t bytes = engine->ReceivedBytes();
      const double progress = engine->Progress();
      engine->UnlockStatus();
      if (bytes != lastBytes || progress != lastProgress) {
        since = now;
        lastBytes = bytes;
        lastProgress = progress;
      }
    }
    if (now - since >= kNoProgressLimitMs) return false;
  }
}

int32_t ManagerApplication::Run() {
  // Questions of a run without a window go to the console and the log.
  ZConsoleQuestions runQuestions([this](const ZString& line) {
    Console().WriteLine(line);
    runContext.log.Write(line);
  });
  std::optional<ZSlot<ZQuestions>::Override> questions;
  if (g_questionsSlot.Get() == nullptr) questions.emplace(g_questionsSlot, &runQuestions);

  // Before anything is made or written: a folder whose name would not survive as
  // text would send the data, and the plug-ins, elsewhere.
  if (const ZString refused = FolderNotNamedInUtf8(); !refused.IsEmpty()) return RefuseFolders(refused);

  runContext.userDataFolder = ZModuleDataPaths::GetDataPath_User(ZString("Downloader"), false);
  runContext.productDataFolder = JoinPath(GetStandardFolder(kFolderGlobalLibrary), ZString("KivernoData"));

  const int32_t gpuDefault = IsRunningOnArm() ? 0 : 1;
  try {
    ZDataItem settings;
    LoadXmlFromFile(settings, JoinPath(runContext.userDataFolder, ZString("SettingsPackage.xml")));
    const ZVariant* gpu = settings.FindAttribute(ZHashedKey("GPUEnabled"));
    runContext.gpuEnabled = gpu != nullptr ? gpu->AsInt() : gpuDefault;
  } catch (const ZException&) {
    runContext.gpuEnabled = gpuDefault;
  }
  const bool onArm = IsRunningOnArm();
  applicationName_ = runContext.applicationName;

  if (engine_ == nullptr) {
    ownEngine_ = std::make_unique<ZConsoleEngineHost>(runContext);
    engine_ = ownEngine_.get();
  }
  // The window's format and folder runs reach this run's engine.
  ZSlot<ZPackageRunEngine>::Override runEngine(g_packageRunEngineSlot, engine_);
  ZManagerWindowFactory* registered = g_managerWindowSlot.Get();
  ZManagerWindowFactory& windows = registered != nullptr ? *registered : HeadlessManagerWindows();
  windows.StartGui(*this);

  const int32_t elevatedCode = HandleElevation();
  if (elevatedCode >= 0) return elevatedCode;

  const bool secondInstance = !TakeInstanceLock();
  // The socket cannot see a run in another network namespace (another container over
  // the same HOME); the data folder's lock can, and is taken before the log rotates.
  const bool folderInUse = !secondInstance && !TakeUserFolderLock();
  OpenRunLog(secondInstance || folderInUse);
  // A character that no installed font has shows as nothing: the log names it.
  struct MissingCharacters final : ZMissingCharacterSink {
    ZRunLog& log;
    explicit MissingCharacters(ZRunLog& l) : log(l) {}
    void NoFaceHas(uint32_t code) override {
      char text[64];
      std::snprintf(text, sizeof text, "No installed font has the character U+%04X.", unsigned(code));
      log.Write(ZString(text));
    }
  } missing(runContext.log);
  ZSlot<ZMissingCharacterSink>::Override missingCharacters(g_missingCharacterSlot, &missing);
  LogStartAndFirstPass(onArm, Elevator().IsElevated());
  if (!runContext.cloudLaunch) AttachConsole();

  ZManagerWindowHolder window(runContext, *engine_);
  try {
    if (SecondPass()) return Finish(kExitHelp);

    if (secondInstance || folderInUse) {
      ZString line = ZString("Another instance of ").Append(applicationName_).Append(" is already running");
      // The abstract socket cannot see a run in another network namespace; the data
      // folder's lock can.
      if (!secondInstance) line.Append(" with the data folder ").Append(runContext.userDataFolder);
      line.Append("!");
      runContext.log.Write(ZString(line).Append(" Exiting, error code: 1"));
      if (runContext.silentMode)
        Console().WriteLine(line);
      else
        windows.ShowNotice(*this, line);
      NoteRunFailure(runContext, ZString());
      return Finish(runContext.exitCode);
    }

    runContext.log.Write(ZString("\nCreating the ").Append(applicationName_).Append(" manager instance"));
    window.Take(windows.Create(*this, runContext, *engine_));

    if (runContext.silentMode) {
      if (runContext.exitCode > 0) return Finish(runContext.exitCode);
      if (!SilentWait(*window.Get(), engine_)) {
        // Stop the engine rather than leave an installation half done: a bounded
        // wait for it, then the state is saved as at every close.
        runContext.log.Write(ZString("\nNo progress for 30 minutes, closing Kiverno, error code: 1"));
        NoteRunFailure(runContext, ZString("No progress for 30 minutes: the run was stopped."));
        window.SetWorkerTimeout(kStopWaitMs);
        const int32_t code = Finish(runContext.exitCode);
        window.Reset();
        engineAbandoned_ = !window.WorkerEnded();
        return code;
      }
      window->Close();
      if (runContext.exitCode > 0)
        runContext.log.Write(
            ZString("\nClosing Kiverno, error code: ").Append(Decimal(runContext.exitCode.load())));
      return Finish(runContext.exitCode);
    }

    if (!window->IsUpToDate()) {
      try {
        engine_->LaunchSelfUpdateInstaller(window->SelfUpdateInstallerPath(), window->SelfUpdateVersion());
      } catch (const ZException& e) {
        window->PackageSettings().SetAttribute(ZHashedKey("SelfUpdateFailedVersion"),
                                               ZVariant(window->SelfUpdateVersion()));
        window->SaveSettingsFiles(1);
        runContext.log.Write(ZString("\nSelf update failed: ")
                                 .Append(e.message)
                                 .Append("\nClosing the Kiverno, error code: 5"));
        if (!runContext.silentMode)
          ShowErrorMessage(
              ZString("Cannot perform ")
                  .Append(applicationName_)
                  .Append(" self update, error: ")
                  .Append(MarkLabelText(e.message))
                  .Append("\n\nPlease start ")
                  .Append(applicationName_)
                  .Append(" again, it will start in the current version. You can also download and "
                          "install the new version manually from: ")
                  .Append(MarkLabelData(ZString(runContext.webAddress).Append("/downloads"))));
        NoteRunFailure(runContext, ZString(), kExitRunError);
        return Finish(runContext.exitCode);
      }
      return Finish(kExitNormal);
    }
    if (window->QuitAtOnce()) return Finish(kExitNormal);

    window->ShowModal();
    if (runContext.displayLostDuringRun) {
      // The log stays open for the closing lines, written once the worker has ended.
      window.KeepLogOpen();
      window.Reset();
      const char said[] = "The connection to the display was lost during a run; the run was stopped.";
      std::fprintf(stderr, "%s\n", said);
      runContext.log.Write(ZString("\n").Append(said).Append("\nClosing Kiverno, error code: 1"));
      runContext.log.Close();
      return Finish(kExitFailure);
    }
    window.Reset();
  } catch (const ZException& e) {
    // The window goes first; the log stays open for the closing lines.
    window.KeepLogOpen();
    window.Reset();
    if (runContext.silentMode)
      runContext.log.Write(e.message);
    else
      ShowErrorMessage(MarkLabelText(e.message));
    runContext.log.Write(ZString("\nClosing the Kiverno, error code: 5"));
    runContext.log.Close();
    NoteRunFailure(runContext, runContext.silentMode ? e.message : ZString(), kExitRunError);
    return Finish(runContext.exitCode);
  }
  const int32_t code = Finish(kExitNormal);
  if (runContext.restartRequested) {
    // The new run takes the folder's lock itself.
    folderLock_.Release();
    Restart();
  }
  return code;
}
