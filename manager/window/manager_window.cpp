#include "manager/window/manager_window.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/questions.h"
#include "core/clock.h"
#include "core/exception.h"
#include "core/lock.h"
#include "core/path.h"
#include "data/data_item.h"
#include "graphics/core/image_files.h"
#include "gui/controls/button.h"
#include "gui/controls/check_box.h"
#include "gui/controls/progress_bar.h"
#include "gui/controls/static_controls.h"
#include "gui/factory/object_layout.h"
#include "gui/dialogs/message_boxes.h"
#include "gui/dialogs/selection_windows.h"
#include "manager/actions/manager_button.h"
#include "gui/dialogs/window_questions.h"
#include "gui/content/content.h"
#include "gui/content/rich_text.h"
#include "gui/window/control.h"
#include "gui/window/gui_settings.h"
#include "gui/window/native_window_system.h"
#include "gui/window/timer.h"
#include "gui/window/top_level_window.h"
#include "gui/window/windows.h"
#include "gui/window/windows_module.h"
#include "manager/actions/tabbed_panel.h"
#include "manager/engine/download_file.h"
#include "manager/engine/installer_signature.h"
#include "manager/engine/package_engine.h"
#include "manager/engine/worker.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/install_item.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/package.h"
#include "manager/packages/plugin_formats.h"
#include "manager/packages/version_mode.h"
#include "manager/engine/offline_data.h"
#include "manager/engine/outdated_packages.h"
#include "manager/window/addons_page.h"
#include "manager/window/event_handlers_p.h"
#include "manager/window/manager_tour.h"
#include "manager/window/manager_window_p.h"
#include "manager/window/offline_panel.h"
#include "manager/window/plugin_operations.h"
#include "manager/window/plugins_page.h"
#include "manager/window/settings_page.h"
#include "manager/window/status_strip.h"
#include "text/formatter.h"

namespace kv::window_internal {

// The GUI side of the worker's posts.
class WindowObserver final : public ZEngineObserver {
 public:
  explicit WindowObserver(ManagerWindow& window) : window_(window) {}
  // The progress bar is live while the worker transfers or installs.
  void OnBusyState(bool busy) override {
    if (window_.strip_->progressBar != nullptr) window_.strip_->progressBar->SetEnabled(busy);
  }
  void ReportOfflineDataCreated() override { window_.offline_->ReportOfflineDataCreated(); }
  void OnOfflineRunEnded() override { window_.offline_->OnOfflineRunEnded(); }
  void ReportInstallationFailure() override { window_.ReportInstallationFailure(); }
  void EnableControls(bool enable, int32_t offlineDataRun) override {
    window_.EnableControls(enable, offlineDataRun != 0);
  }
  void DeselectTilesAfterUninstallAll() override {
    if (window_.plugins_) window_.plugins_->OnSelectNoPlugins();
  }
  void OnPackageRunFinished() override {
    window_.operations_->uninstallAllRunning = false;
    window_.FinishEndedVersionRun();
    window_.ShowInstalledVersion();
  }

 private:
  ManagerWindow& window_;
};

// The start-up's transfers, one at a time on one thread of their own that waits for
// the next, while the GUI thread goes on dispatching: the notice repaints after an
// expose and its close is heard. The end of a transfer wakes the GUI thread's wait
// with a message, so neither side polls.
class StartUpTransfers {
 public:
  explicit StartUpTransfers(ZNativeWindowSystemCore& ws) : ws_(ws) {}
  ~StartUpTransfers() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    work_.Wake();
    thread_.join();
  }

  // Returns when the transfer ended, passing its exception on; so does a handler's
  // exception, as the transfer runs the caller's code until its end.
  void Run(const std::function<void()>& transfer) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      job_ = &transfer;
      failure_ = nullptr;
      done_ = false;
    }
    if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
    work_.Wake();
    bool quit = false;
    std::exception_ptr handlerFailure;
    ZWindowMessage msg;
    while (!Done()) {
      if (quit || handlerFailure) {
        ended_.BlockFor(1000);
        continue;
      }
      try {
        if (!ws_.GetMessage(msg)) {
          quit = true;
          continue;
        }
        if (msg.message == kEnded) continue;
        ws_.DispatchMessage(msg);
        // What the message posted runs as in any loop of the window system: the click
        // of the notice's close button is one.
        if (ZWindows* windows = ZWindows::Get()) windows->ProcessEvents();
      } catch (...) {
        handlerFailure = std::current_exception();
      }
    }
    // The main loop's quit request is its own.
    if (quit) ws_.PostQuit();
    std::exception_ptr failure;
    {
      std::lock_guard<std::mutex> hold(lock_);
      failure = std::exchange(failure_, nullptr);
    }
    if (handlerFailure) std::rethrow_exception(handlerFailure);
    if (failure) std::rethrow_exception(failure);
  }

 private:
  static constexpr int32_t kEnded = zmsg::kApp + 0x71;

  bool Done() {
    std::lock_guard<std::mutex> hold(lock_);
    return done_;
  }

  void Loop() {
    for (;;) {
      const std::function<void()>* job = nullptr;
      {
        std::lock_guard<std::mutex> hold(lock_);
        if (stop_) return;
        job = std::exchange(job_, nullptr);
      }
      if (job == nullptr) {
        work_.BlockFor(60000);
        continue;
      }
      std::exception_ptr failure;
      try {
        (*job)();
      } catch (...) {
        failure = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> hold(lock_);
        failure_ = failure;
        done_ = true;
      }
      ended_.Wake();
      ws_.PostMessage(0, kEnded, 0, 0);
    }
  }

  ZNativeWindowSystemCore& ws_;
  std::thread thread_;
  ZWakeup work_;   // a job or the stop
  ZWakeup ended_;  // a job ended (the wait after a quit request)
  std::mutex lock_;  // guards the four below
  const std::function<void()>* job_ = nullptr;
  std::exception_ptr failure_;
  bool done_ = false;
  bool stop_ = false;
};

}  // namespace kv::window_internal

using kv::window_internal::StartUpQuestions;
using kv::window_internal::StartUpTransfers;
using kv::window_internal::WindowFrame;
using kv::window_internal::WindowObserver;

namespace {

const char kMaker[] = "Vantrosk";

ZString Format1(const char* pattern, const ZString& value) {
  ZString text;
  AssignFromFormatter(text, ZFormatter(pattern).ArgString(value));
  return text;
}

}  // namespace

ManagerWindow::ManagerWindow(ZRunContext& run, ZControl* root)
    : runContext_(run),
      observer_(std::make_unique<WindowObserver>(*this)),
      model_(std::make_unique<ZManagerModel>(run)),
      engine_(std::make_unique<ZPackageEngine>(run, *model_, observer_.get())),
      startUp_(*engine_),
      handlers_(std::make_unique<kv::window_internal::HandlerSet>()),
      packageRun_(std::make_unique<ZPackageRun>()),
      formats_(std::make_unique<ZPluginFormats>(*model_, *packageRun_)),
      modes_(std::make_unique<ZVersionModes>(*model_, *formats_)) {
  const ZString caption = Format1("Download & Install plugins and addons for {0} plugins", ZString(kMaker));
  frame_ = new WindowFrame(root, *this);
  // "GPU acceleration" off: this window and the boxes it opens draw by CPU, and no GL
  // context (nor its driver's threads) is ever made.
  if (run.gpuEnabled.load() == 0) g_guiSettings.enable = 0;
  ZTopLevel::CreateNativeWindow(frame_, caption, 0, {100, 100}, {1, 1}, nullptr, 0, 0);
  // As every top-level window: the focus on the window itself would show nowhere.
  frame_->flags.tabStop = false;
  frame_->SetHelp(Format1(
      "<name>Download & Install</name> downloads and installs the {0} plugins and instruments, the Quenvar and "
      "Rabbeck addons and their updates, repairs and uninstalls them, and prepares and loads offline installation "
      "data for computers without an internet connection.<p>Select plugins on the <reference>Plugins</reference> "
      "tab and click <reference>Install / Change</reference>. Install addons on the <reference>Quenvar & Rabbeck "
      "Addons</reference> tab. The folders, formats, updates and the offline installation are on the "
      "<reference>Settings</reference> tab.",
      ZString(kMaker)));
  // The style the window system made at its start, when it made one.
  if (ZWindows* windows = ZWindows::Get(); windows != nullptr && !windows->StyleList().empty())
    frame_->SetStyle(windows->StyleList().front());
  strip_ = std::make_unique<StatusStrip>(run, *model_, *engine_, frame_);
  operations_ = std::make_unique<PluginOperations>(run, *model_, *engine_, *modes_, frame_);
  offline_ = std::make_unique<OfflinePanel>(run, *model_, *engine_, startUp_, *formats_, *modes_);
  offline_->enableControls = [this](bool enable, bool offlineDataRun) { EnableControls(enable, offlineDataRun); };
  offline_->updateOfflineModeControls = [this] { UpdateOfflineModeControls(); };
  offline_->closeWindow = [this] { Close(); };
  offline_->showLoadedData = [this] { ShowLoadedData(); };
  tour_ = std::make_unique<ManagerTour>(run, *model_, frame_);
}

void ManagerWindow::FinishEndedVersionRun() {
  // Silent runs end on the worker, and no switcher waits there.
  if (runContext_.silentMode || packageRun_->kind == ZRunKind::kNone) return;
  if (engine_->queue.runKind != ZRunKind::kNone) return;
  modes_->OnPackageOperationsFinished();
}

ManagerWindow::~ManagerWindow() {
  // The worker reads the model and reports to the observer: it ends first.
  engine_->StopWorker();
  engine_->posts.SetGuiTurn(nullptr);
  DeleteTour();
  // A window still open writes its state file now, while the flags its boxes show
  // (the pages' own) still live; its destruction below then writes nothing.
  if (frame_ != nullptr && frame_->isOpen && frame_->flags.autoSaveState) {
    if (auto* saver = g_windowStateSaverSlot.Get()) saver->SaveStateFile(frame_);
    frame_->flags.autoSaveState = false;
  }
  // The pages' receivers and rows go before the controls they point at.
  settings_.reset();
  addons_.reset();
  plugins_.reset();
  tour_.reset();
  offline_.reset();
  operations_.reset();
  strip_.reset();
  handlers_.reset();
  // The boxes go before the window that owns them.
  reports_.reset();
  asks_.reset();
  answerer_.reset();
  CloseConnectingNotice();
  // The style window Scale up opened is a window of its own, not a child of the frame.
  if (ZControl* styles = styleWindow_) {
    styleWindow_ = nullptr;
    styles->CloseIfOpen();
    ZControl::Destroy(styles);
  }
  if (frame_ != nullptr) {
    frame_->Stop();
    ZControl::Destroy(frame_);
    frame_ = nullptr;
  }
}

ZControl* ManagerWindow::Frame() const {
  return frame_;
}

bool ManagerWindow::Ticking() const {
  return frame_ != nullptr && frame_->IsRunning();
}

void ManagerWindow::AnswerQuestionsWithBoxes() {
  if (answerer_) return;
  answerer_ = std::make_unique<ZWindowQuestions>(frame_);
  asks_ = std::make_unique<ZSlot<ZQuestions>::Override>(g_questionsSlot, answerer_.get());
  reports_ = std::make_unique<ZSlot<ZGuiReporter>::Override>(g_guiReporterSlot, answerer_.get());
}

void ManagerWindow::Start() {
  runContext_.log.Write(ZString("\nManagerWindow()"));
  // The window's state file is read once the stored scale is applied (ConnectWindowScale):
  // its size is in the style's units of the scale it was saved at. A start that ends
  // before has read nothing, and writes nothing over it.
  const bool keepsState = frame_->flags.autoSaveState;
  frame_->flags.autoSaveState = false;
  LoadServerSettings(runContext_);
  // The self-update check verifies a newer manager's installer against these.
  LoadSignatureSettings(runContext_);
  engine_->guiThread = std::this_thread::get_id();
  // The end of a run reports in boxes of the window.
  engine_->showMessage = [](const ZString& text, bool error) {
    if (error)
      ShowErrorMessage(text);
    else
      ShowInformation(text);
  };
  engine_->roRizarMode = runContext_.cloudLaunch;
  // A test may have put its own in.
  if (!loadOfflineData_) loadOfflineData_ = [this](const ZString& folder) { offline_->LoadOfflineDataFrom(folder); };
  startUp_.loadOfflineData = [this](const ZString& folder) {
    if (loadOfflineData_) loadOfflineData_(folder);
  };
  startUp_.startWorker = [this] {
    // The command line's work, or the update run, is the worker's first.
    if (runContext_.uninstallMode) {
      operations_->UninstallAll(true);
    } else {
      if (!model_->packages.IsEmpty()) operations_->CheckForUpdates();
      if (!runContext_.silentMode) UncheckClapWithoutKernelSupport();
      if (model_->packageSettings.GetAttributeInt(ZHashedKey("CheckAutoClearPkgs"), 1) != 0)
        DeleteOutdatedPackageFiles();
    }
    StartWorkerIfWanted();
    UpdateOfflineModeControls();
  };
  {
    // Every box of the start-up closes the notice first, in this one place.
    StartUpQuestions boxes(*this, Questions());
    ZSlot<ZQuestions>::Override asks(g_questionsSlot, &boxes);
    ZWindows* windows = ZWindows::Get();
    std::optional<StartUpTransfers> transfers;
    if (!runContext_.silentMode && windows != nullptr && windows->WindowSystem() != nullptr) {
      transfers.emplace(*windows->WindowSystem());
      startUpTransfers_ = &*transfers;
      startUp_.runTransfer = [this](const std::function<void()>& transfer) { RunWhileConnecting(transfer); };
    }
    startUp_.Run();
    CloseConnectingNotice();
    startUp_.runTransfer = nullptr;
    startUpTransfers_ = nullptr;
  }
  if (startUpAbandoned_) {
    runContext_.log.Write(ZString("The start-up was closed while it waited for the server, closing Kiverno."));
    return;
  }
  // A newer manager's installer waits: no control is built and no worker started.
  if (!startUp_.upToDate) return;
  SetOfflineCaption();
  runContext_.log.Write(ZString("\nKiverno up to date: 1"));
  BuildControls();
  operations_->ConnectButtons(plugins_.get());
  if (strip_->statusText == nullptr) strip_->Build(statusPanel_, closeButton_);
  ShowStartVersion();
  startUp_.Finish();
  FinishAddonsPage();
  ConnectWindowScale(keepsState);
  // The first start's tour, a moment after the window stands.
  tour_->pending = tour_->automatic && !runContext_.silentMode && !runContext_.launchedFromPlugin;
  tour_->dueMs = ZNowMs() + 1500;
  frame_->Start(kTickMs);
  // A turn of the timer posted from the worker: the message queue takes posts from any
  // thread, and a tick of a timer stopped meanwhile is dropped.
  if (ZWindows* windows = ZWindows::Get()) {
    if (ZNativeWindowSystemCore* ws = windows->WindowSystem()) {
      ZTimer* timer = frame_;
      engine_->posts.SetGuiTurn([ws, timer] {
        ws->PostMessage(ZTimer::SharedWindow(), zmsg::kTimer, int64_t(reinterpret_cast<uintptr_t>(timer)), 0, timer);
      });
    }
  }
}

void ManagerWindow::RunWhileConnecting(const std::function<void()>& transfer) {
  if (!progressShown_ && !startUpAbandoned_) ShowConnectingNotice();
  // The transfer waits on the network (a server that never answers: the whole connect
  // timeout) while this thread dispatches.
  startUpTransfers_->Run(transfer);
  // A close of the notice hid it; it goes now, outside its own handler.
  if (startUpAbandoned_) CloseConnectingNotice();
}

void ManagerWindow::AbandonStartUp() {
  if (startUpAbandoned_) return;
  startUpAbandoned_ = true;
  operations_->closeWithoutShowing = true;
  // The running transfer stops at once, and the start-up takes no further step.
  ZLockGuard hold(runContext_.status.lock);
  runContext_.engineStopRequested = true;
}

void ManagerWindow::ShowConnectingNotice() {
  if (connectingNotice_ || runContext_.silentMode) return;
  const ZString said = ZString("Connecting to the ").Append(kMaker).Append(" servers...");
  auto* notice = new kv::window_internal::ConnectingNotice(*this);
  // Titled by what it says: the window titled with the program's name is the main window.
  ZTopLevel::CreateWindow(notice, nullptr, said, 1, {0, 0}, {1, 1}, 0, 0);
  notice->resizableX = notice->resizableY = false;
  notice->frameResizable = false;
  notice->resizableFrameX = notice->resizableFrameY = false;
  notice->flags.autoSaveState = false;
  notice->saveWindowPos = notice->saveWindowSize = false;
  // The caption of every box, whose close button a mouse finds: the same end as the
  // window manager's close.
  notice->help.showHelp = false;
  notice->flags.minimizeButton = false;
  if (frame_->Style() != nullptr) notice->SetStyle(frame_->Style());
  auto* imageSide = new ZSideLayout(notice, ZSideLayout::kLeft);
  imageSide->AddControlAndResetPlacement(
      new ZStatic(notice, ZString("image"), MakeStdBitmapContent(zstdbitmap::kNotice, 0), false));
  ZContentRef text;
  ZContentRef::FromText(text, said, 24);
  auto* line = new ZStatic(notice, ZString("Text"), text, true);
  line->layoutBorder = {10, 10};
  line->minClientSize = {260, 40};
  notice->SetClientControl(line);
  connectingNotice_ = notice;
  notice->Show();
  notice->UpdateWindowNow();
}

void ManagerWindow::CloseConnectingNotice() {
  ZControl* notice = connectingNotice_;
  if (notice == nullptr) return;
  connectingNotice_ = nullptr;
  notice->CloseIfOpen();
  ZControl::Destroy(notice);
  // Hiding a window holds input back a moment so a click meant for it does not land
  // below; the notice's one click is its close, and the main window's first ones must
  // count.
  if (ZWindows* windows = ZWindows::Get()) windows->pauseStart = windows->pauseEnd = 0;
}

void ManagerWindow::ShowStartVersion() {
  plugins_->NoteSelectedMajorVersion();
  const ZString major = plugins_->GetSelectedMajorVersion();
  ZString installed;
  {
    ZLockGuard hold(runContext_.status.lock);
    if (engine_->installedVersion.IsEmpty()) engine_->installedVersion = major;
    installed = engine_->installedVersion;
  }
  // Offline without a package database nothing tells what is installed.
  plugins_->ShowPluginVersion(model_->offlineMode && model_->packages.IsEmpty() ? major : installed);
  TakeKernelVersion();
}

void ManagerWindow::TakeKernelVersion() {
  ZLockGuard hold(model_->packageListLock);
  for (const ZPackage* package : model_->packages)
    if (package->IsUsedByKernel() && !package->version.IsEmpty()) model_->currentPluginVersion = package->version;
}

void ManagerWindow::ShowInstalledVersion() {
  if (runContext_.silentMode || !plugins_) return;
  plugins_->ShowPluginVersion(plugins_->InstalledPluginVersion());
  TakeKernelVersion();
}

void ManagerWindow::UncheckClapWithoutKernelSupport() {
  // The settings page's formats are the boxes' and what is saved.
  if (!settings_ || !settings_->formats.checked.clap) return;
  const ZString kernel = plugins_->InstalledPluginVersion();
  if (!IsVersionWithoutClap(kernel)) return;
  settings_->formats.checked.clap = false;
  settings_->ShowFormats();
  // Not the user's change: it must not reinstall the installed plug-ins.
  StoreAppliedFormats();
  runContext_.log.Write(ZString("Kernel ").Append(kernel).Append(" has no CLAP, CLAP unchecked."));
}

void ManagerWindow::StoreAppliedFormats() {
  if (settings_) engine_->lastChecked = settings_->formats.checked;
}

void ManagerWindow::SetOfflineCaption() {
  try {
    ReadTgaFile(icon_, JoinPath(runContext_.userDataFolder, ZString("ico.tga")), false);
    if (!icon_.IsEmpty()) icon_.Resize(44, 44, 2);
  } catch (const ZException&) {
    // No icon: the caption shows the name alone.
    icon_ = ZBitmap();
  }
  if (auto* ws = g_nativeWindowSystemSlot.Get()) ws->SetWindowIcon(frame_, icon_);
  ZString name(runContext_.applicationName);
  if (model_->offlineMode) name.Append(" - OFFLINE MODE");
  frame_->SetCaption(name, 3);
  ZContentRef content;
  ZContent& writable = content.MakeWritable();
  SetRichText(writable, ZString("<tr height=100%><td valign=center width=24><img number=0><td valign=fill>").Append(name));
  if (!icon_.IsEmpty())
    if (ZRichText* document = RichTextOf(writable)) document->AddImage(0, &icon_);
  frame_->SetCaptionContent(content);
}

void ManagerWindow::StartWorkerIfWanted() {
  if (operations_->closeWithoutShowing || runContext_.exitCode != kExitNormal || !startWorker_) return;
  if (engine_->downloadThread.TerminationRequested()) {
    runContext_.log.Write(ZString("No need to start download thread. Exiting."));
    return;
  }
  engine_->StartWorker();
  workerStarted_ = true;
}

bool ManagerWindow::QuitAtOnce() {
  return operations_->closeWithoutShowing;
}

int32_t ManagerWindow::ShowModal() {
  modalResult_ = kModalOpen;
  const int32_t result = frame_->ShowModal();
  modalResult_ = result;
  return result;
}

void ManagerWindow::Close() {
  if (frame_ != nullptr) frame_->Close();
  modalResult_ = zmodal::kCancel;
}

ZDataItem& ManagerWindow::PackageSettings() {
  return model_->packageSettings;
}

void ManagerWindow::SaveSettingsFiles(int32_t which) {
  // A start-up the user closed leaves the files as they were.
  if (startUpAbandoned_) return;
  model_->SaveStateDocuments(which);
}

bool ManagerWindow::StopWorker(int64_t timeoutMs) {
  if (frame_ != nullptr) frame_->Stop();
  const uint32_t wait = timeoutMs < 0 ? ZThread::kInfinite
                                      : static_cast<uint32_t>(std::min<int64_t>(timeoutMs, ZThread::kInfinite - 1));
  return engine_->StopWorker(wait);
}

bool ManagerWindow::OwnedWindowOpen() const {
  if (frame_ == nullptr) return false;
  for (ZControl* owned : frame_->OwnedWindows())
    if (owned->isOpen) return true;
  return false;
}

// ---- close requests ---------------------------------------------------------------------------

bool ManagerWindow::QueryClose() {
  ZManagerModel& model = *model_;
  ZPackageEngine& engine = *engine_;
  const bool uninstallAll = operations_->uninstallAllRunning.load();
  // The worker marks packages it installs the same way; their run has its own rule below.
  ZInstallItem* installed = model.installing ? model.itemBeingInstalled.load() : nullptr;
  if (model.installing && !uninstallAll && (installed == nullptr || !installed->IsPackage())) {
    // The item pointer is the worker's; its name is read before any box.
    ZString name("An addon");
    if (installed != nullptr) name = installed->GetVisualName();
    if (engine.queue.closeAfterAddonInstall) {
      if (Questions().AskChoice(Format1("The manager closes as soon as {0} has been installed.", name), false,
                                ZString("Keep waiting"), ZString("Don't close"), ZString(), 1) == 2) {
        engine.queue.closeAfterAddonInstall = false;
        runContext_.log.Write(ZString("Closing after the installation of ").Append(name).Append(" called off."));
      }
    } else if (Questions().AskChoice(
                   Format1("{0} is being installed, which cannot be interrupted.\n\nThe manager can close as soon "
                           "as it is finished.",
                           name),
                   false, ZString("Close when finished"), ZString("Keep open"), ZString(), 2) == 1) {
      engine.queue.closeAfterAddonInstall = true;
      runContext_.log.Write(ZString("Close requested during the installation of ")
                                .Append(name)
                                .Append(", closing once it is finished."));
    }
    return false;
  }
  if (uninstallAll)
    return AskQuestion(ZString("An (un)installation is in progress. Exiting now may result in an inconsistent data "
                               "state. Please wait a few seconds until the current process is finished, and then "
                               "you can close the application. Are you sure you want to exit now?"),
                       true);
  const bool phase = engine.queue.runKind != ZRunKind::kNone;
  if (phase || engine.queue.offlineDataRun != 0) {
    const char* text = phase ? "Plugin (un)installation is in progress. Do you really want to cancel the whole "
                               "(un)installaion process? "
                             : "Download of offline installation data is in progress. Do you really want to cancel "
                               "this whole process? ";
    askingAboutRun_ = phase ? 1 : 2;
    const bool yes = AskQuestion(ZString(text), true);
    if (!yes) {
      askingAboutRun_ = 0;
      return false;
    }
    EndRunForClose(phase);
    return true;
  }
  if (!engine.md5CheckRunning) return true;
  ZString name("the downloaded file");
  {
    ZLockGuard hold(engine.transfer.lock);
    if (!engine.transfer.itemName.IsEmpty()) name = engine.transfer.itemName;
  }
  return Questions().AskChoice(Format1("The MD5 check of {0} is running. If you close the manager now, it starts "
                                       "again from the beginning next time.\n\nClose anyway?",
                                       name),
                               false, ZString("Yes"), ZString("No"), ZString(), 2) == 1;
}

void ManagerWindow::EndRunForClose(bool phase) {
  ZPackageEngine& engine = *engine_;
  // Nothing may be installed behind the records this saves: the worker stops first.
  // A run that ended meanwhile is not undone: its end is taken as it is.
  // (The stop may fail the transfer it cuts: only a success that comes meanwhile counts.)
  bool ended = AskedRunEnded();
  engine.StopWorker(ZThread::kInfinite);
  ended = ended || (phase && engine.posts.packageRunFinished.load());
  askingAboutRun_ = 0;
  if (ended)
    engine.ApplyWorkerPosts(true);
  else
    CancelPackageRun();
}

void ManagerWindow::CloseForLostDisplay() {
  // Every window of the program hears of it.
  if (displayLost_) return;
  displayLost_ = true;
  runContext_.log.Write(ZString("\nThe connection to the display was lost, closing Kiverno."));
  // A start-up ends as a close of its notice ends it.
  if (startUpTransfers_ != nullptr) {
    AbandonStartUp();
    return;
  }
  ZPackageEngine& engine = *engine_;
  const bool phase = engine.queue.runKind != ZRunKind::kNone;
  // An installation that cannot be interrupted finishes under the stop; a transfer
  // stops at once, as a kill would stop it, and is not tried again.
  if (phase || engine.queue.offlineDataRun != 0 || model_->installing || operations_->uninstallAllRunning.load()) {
    runContext_.displayLostDuringRun = true;
    {
      ZLockGuard hold(runContext_.status.lock);
      runContext_.engineStopRequested = true;
    }
    StopTransfers();
    askingAboutRun_ = phase ? 1 : 2;
    EndRunForClose(phase);
  }
  if (frame_ != nullptr) frame_->Stop();
}

bool ManagerWindow::AskedRunEnded() const {
  if (askingAboutRun_ == 1) return engine_->posts.packageRunFinished.load() || engine_->posts.installFailure.load();
  return askingAboutRun_ == 2 && engine_->queue.offlineDataRun == 0;
}

void ManagerWindow::CancelPackageRun() {
  {
    ZLockGuard hold(model_->packageListLock);
    for (ZPackage* package : model_->packages) package->CancelRequest();
    for (ZPluginRecord* record : model_->pluginRecords) {
      record->installRequested = false;
      record->uninstallRequested = false;
    }
  }
  if (engine_->updateTile)
    for (ZPluginRecord* record : model_->pluginRecords) engine_->updateTile(*record);
  modes_->RevertUnfinishedVersionChange();
  SaveSettingsFiles(3);
}

// ---- the timer ---------------------------------------------------------------------------------

void ManagerWindow::OnTimer() {
  ZPackageEngine& engine = *engine_;
  const bool boxOpen = inDialog_ || OwnedWindowOpen();
  // The timer outlives the window's close: a closed window is not closed again.
  if (engine.queue.closeAfterAddonInstall && !boxOpen && !model_->installing && Frame()->isOpen) {
    runContext_.log.Write(ZString("The addon installation has finished, closing as requested."));
    {
      ZLockGuard hold(runContext_.status.lock);
      runContext_.status.abortRequested = true;
    }
    Close();
    return;
  }
  if (addons_) {
    addons_->RefreshRowsIfChanged();
    addons_->ApplyDecodedPictures();
  }
  if (plugins_) plugins_->ApplyDecodedPictures();
  if (boxOpen) {
    // The question whether to cancel a run that has ended is moot: it goes, answered No,
    // and the next tick shows the run's end.
    if (askingAboutRun_ != 0 && AskedRunEnded()) {
      askingAboutRun_ = 0;
      if (ZNativeWindowSystemCore* ws = ZWindows::Get() != nullptr ? ZWindows::Get()->WindowSystem() : nullptr)
        for (ZControl* owned : frame_->OwnedWindows())
          if (owned->isOpen && !owned->modeless) ws->EndModalLoop(owned, zmodal::kNo);
    }
    engine.ApplyWorkerPosts(false);
    strip_->statusLine.ApplyPendingText();
    strip_->UpdateTransferStatus();
    return;
  }
  // A box shown here runs a modal loop whose ticks come back here: they show no other.
  inDialog_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{inDialog_};
  // What the worker wrote before its posts is shown before a box they open: the box at
  // the end of a run comes over the strip's final text.
  strip_->statusLine.ApplyPendingText();
  strip_->UpdateTransferStatus(false);
  engine.ApplyWorkerPosts(true);
  strip_->statusLine.ApplyPendingText();
  strip_->UpdateTransferStatus();
  tour_->CheckPending(engine.queue.runKind != ZRunKind::kNone || operations_->uninstallAllRunning, TourTargets());
}

// ---- offline mode ------------------------------------------------------------------------------

void ManagerWindow::UpdateOfflineModeControls() {
  if (!model_->offlineMode) return;
  offline_->ShowOfflineMode();
  // The operations need the loaded data's packages.
  if (plugins_) plugins_->EnableRunButtons(model_->offlinePackagesAvailable);
}

void ManagerWindow::EnableControls(bool enable, bool offlineDataRun) {
  auto set = [enable](ZControl* control) {
    if (control != nullptr) control->SetEnabled(enable);
  };
  const bool taking = !enable && !controlsHeld_;
  if (taking) {
    controlsHeld_ = true;
    focusBeforeRun_ = frame_ != nullptr ? frame_->FocusedControl() : nullptr;
  }
  // Every run: the operations (the version mode too: a change would start another), the
  // package clean-ups and the drawer choice.
  if (plugins_) plugins_->EnableOperations(enable);
  if (settings_) {
    set(settings_->clearPluginPackagesButton);
    set(settings_->clearAddonPackagesButton);
    set(settings_->gpuBox);
  }
  if (strip_->progressBar != nullptr) strip_->progressBar->SetEnabled(!enable);
  if (offlineDataRun) {
    // The preparation's own choices and the addon requests wait; its button is the stop.
    set(offline_->pcInstallerCheckBox);
    set(offline_->macInstallerCheckBox);
    set(offline_->offlineAddonsButton);
    set(offline_->offlineFolderField);
    if (addons_) {
      set(addons_->installAllButton);
      set(addons_->uninstallButton);
      set(addons_->manualButton);
    }
  } else {
    // A package run: the offline data wait, and so do the folders and formats it installs to.
    if (!model_->offlineMode) {
      set(offline_->offlineDownloadButton);
    } else {
      set(offline_->loadOfflineButton);
      if (!enable && offline_->offlineDownloadButton != nullptr) offline_->offlineDownloadButton->SetEnabled(false);
    }
    if (settings_) {
      for (ZControl* control : {static_cast<ZControl*>(settings_->vstField), static_cast<ZControl*>(settings_->vst3Field),
                                static_cast<ZControl*>(settings_->clapField), static_cast<ZControl*>(settings_->factoryBox)})
        set(control);
      for (ZCheckBox* box : settings_->formatBoxes) set(box);
    }
  }
  if (taking) focusDuringRun_ = frame_ != nullptr ? frame_->FocusedControl() : nullptr;
  if (enable) {
    UpdateOfflineModeControls();
    if (controlsHeld_) ReturnFocusAfterRun();
  }
}

namespace {

bool IsBelow(const ZControl* top, const ZControl* wanted) {
  if (top == wanted) return true;
  for (const ZControl* child : top->Children())
    if (IsBelow(child, wanted)) return true;
  return false;
}

ZControl* FirstStop(ZControl* top) {
  if (top->CanTakeFocus()) return top;
  for (ZControl* child : top->Children())
    if (ZControl* stop = FirstStop(child)) return stop;
  return nullptr;
}

}  // namespace

void ManagerWindow::ReturnFocusAfterRun() {
  ZControl* before = focusBeforeRun_;
  ZControl* during = focusDuringRun_;
  controlsHeld_ = false;
  focusBeforeRun_ = focusDuringRun_ = nullptr;
  if (frame_ == nullptr) return;
  ZControl* now = frame_->FocusedControl();
  // The user put the focus somewhere else meanwhile: it stays there.
  if (before == nullptr || now == before || now != during) return;
  // The run may have rebuilt controls: the one it found is taken only if still there.
  if (IsBelow(frame_, before) && before->CanTakeFocus()) {
    before->SetFocus();
    return;
  }
  ZControl* page = nullptr;
  if (ManagerTabPages* pages = Pages())
    for (ZControl* p : {pages->pluginPage, pages->addonsPage, pages->settingsPage})
      if (p != nullptr && p->IsVisible()) page = p;
  if (ZControl* stop = page != nullptr ? FirstStop(page) : nullptr) stop->SetFocus();
}

void ManagerWindow::ReportInstallationFailure() {
  ZManagerModel& model = *model_;
  ZPackageEngine& engine = *engine_;
  ZString text;
  {
    ZLockGuard hold(runContext_.status.lock);
    text = engine.failureMessage;
  }
  if (text.IsEmpty()) text = "Unknown error.";
  {
    ZLockGuard hold(model.packageListLock);
    for (ZPluginRecord* record : model.pluginRecords) {
      record->installRequested = false;
      record->uninstallRequested = false;
      if (engine.updateTile) engine.updateTile(*record);
    }
    modes_->RevertUnfinishedVersionChange();
    if (modes_->updatePlatformText) modes_->updatePlatformText();
  }
  engine.queue.runKind = ZRunKind::kNone;
  operations_->uninstallAllRunning = false;
  FinishEndedVersionRun();
  ShowInstalledVersion();
  EnableControls(true, engine.queue.offlineDataRun != 0);
  SaveSettingsFiles(3);
  ZControl::UpdateLayout(Frame());
  engine.SetStatusInfo(ZString("Installation failed: ").Append(text), true, 0.0);
  ShowErrorMessage(ZString("The installation could not be completed.\n\n")
                       .Append(text)
                       .Append("\n\nPlease try again. If it keeps failing, use Repair installation."));
}

void ManagerWindow::DeleteOutdatedPackageFiles() {
  ::DeleteOutdatedPackageFiles(*model_);
}

// ---- the tour ----------------------------------------------------------------------------------

ManagerTourTargets ManagerWindow::TourTargets() const {
  return {tabs_, plugins_.get(), addons_.get(), settings_.get(), offline_.get(), strip_.get(), closeButton_};
}

void ManagerWindow::StartTour() {
  tour_->Start(TourTargets());
}

bool ManagerWindow::CanShowTour() const {
  return tour_->CanShow(TourTargets());
}

void ManagerWindow::DeleteTour() {
  if (tour_) tour_->Delete();
}

// ---- the factory ---------------------------------------------------------------------------------

namespace {

// The window for runs that show one; silent runs keep the headless window.
class WindowFactory final : public ZManagerWindowFactory {
 public:
  void StartGui(ZModule&) override {}
  std::unique_ptr<ZManagerWindow> Create(ZModule& module, ZRunContext& run, ZInstallEngine& engine) override {
    if (run.silentMode) return HeadlessManagerWindows().Create(module, run, engine);
    StartWindowSystem(module);
    // "GPU.xml" was read with the window system: the run keeps its value for the file
    // and puts the manager's own choice ("GPUEnabled") into the live value, which
    // decides the drawer of every window made from here on.
    run.gpuEnabledAtStart = g_guiSettings.enable;
    g_guiSettings.enable = run.gpuEnabled;
    auto window = std::make_unique<ManagerWindow>(run, &root_);
    window->Tour().automatic = true;
    window->AnswerQuestionsWithBoxes();
    window->Start();
    return window;
  }

  // With a display the notice is a box; without one it goes the run's way.
  void ShowNotice(ZModule& module, const ZString& text) override {
    try {
      StartWindowSystem(module);
    } catch (const ZException&) {
      ShowInformation(text);
      return;
    }
    ZWindowQuestions boxes(nullptr);
    boxes.Show(ZQuestions::Notice::kInformation, text, ZString());
  }

 private:
  void StartWindowSystem(ZModule& module) {
    if (!guiStarted_) {
      // A window system that is already there (a test's) is borrowed, not held: a use
      // taken here would outlive its owner and keep its backend installed after it.
      if (ZWindows* present = ZWindows::Get(); present && present->WindowSystem()) return;
      ZWindows* windows = ZWindows::AcquireUse();
      const bool given = windows->WindowSystem() != nullptr;
      windows->InstallWindowSystem();
      guiStarted_ = true;
      // The fallback backend only stands in for a display in tests, which bring their own.
      if (!given && std::string(windows->WindowSystem()->Backend().Name()) == "Headless")
        ZException::Throw("The main window needs a display, and none was found. Use /silent to run without one.");
      // The program's own style (the built-in one first); tests that bring their
      // window system bring their style too. Kept to the end of the process, as the
      // window system is: the windows paint with it until the last one closes.
      if (!given && windows->StyleList().empty()) {
        static ZWindowsModule* gui = new ZWindowsModule();
        gui->SetName(module.Name());
        gui->SetDataFolderName(module.DataFolderName());
        gui->StartGui();
        // The program's own module holds the font library for the whole run and lets
        // it go at the end; this one, kept to the end, would keep it from closing.
        if (ZModuleLibraryPart* fonts = g_fontLibrarySlot.Get()) fonts->StopWithModule();
      }
    }
  }

  bool guiStarted_ = false;
  ZControl root_{ZControl::kPlaceholder};
};

}  // namespace

void RegisterManagerWindow() {
  static WindowFactory factory;
  g_managerWindowSlot.Set(&factory);
}
