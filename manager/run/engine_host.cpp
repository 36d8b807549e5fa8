#include "manager/run/engine_host.h"

#include <algorithm>
#include <optional>

#include "core/clock.h"
#include "core/exception.h"
#include "data/data_item.h"
#include "io/folder_place.h"
#include "manager/engine/download_file.h"
#include "manager/engine/installer_signature.h"
#include "manager/engine/md5_list.h"
#include "manager/engine/old_versions.h"
#include "manager/engine/outdated_packages.h"
#include "manager/engine/package_engine.h"
#include "manager/engine/startup.h"
#include "manager/engine/worker.h"
#include "manager/helpers/engine_helpers.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/package.h"

// The console's side of the posts: with no request to carry out, an idle worker
// means the run is done.
class ZConsoleEngineHost::ConsoleObserver final : public ZEngineObserver {
 public:
  explicit ConsoleObserver(ZRunContext& run) : runContext(run) {}
  void OnBusyState(bool busy) override {
    if (busy) return;
    // An idle worker with a run still open: its packages failed without an end.
    if (runContext.silentMode && engine->queue.runKind != ZRunKind::kNone &&
        !engine->downloadThread.TerminationRequested()) {
      runContext.log.Write(ZString("The package run ended without finishing its packages."));
      engine->OnPackageOperationsFinished();
    }
    idle = true;
  }
  void OnPackageRunFinished() override {
    // Only a run without failure records the old installations it left in place.
    if (runContext.exitCode == kExitNormal) NoteOldInstallationsCleaned(runContext, oldInstallationsToNote);
    oldInstallationsToNote.Free();
  }
  ZRunContext& runContext;
  ZPackageEngine* engine = nullptr;
  std::atomic<bool> idle{false};
  // Filled before the run starts, read once it has ended.
  ZStringArray oldInstallationsToNote;
};

namespace {

constexpr int64_t kHostPollMs = 20;
// Up to this many plug-ins are named when a name matches none.
constexpr int32_t kKnownNamesShown = 20;

// The names of the request that match no plug-in, for the console; empty when all match.
ZString UnknownPluginNames(const ZStringArray& names, const ZManagerModel& model) {
  ZStringArray known;
  for (const ZPluginRecord* record : model.pluginRecords)
    if (record->hasTile) known.Add(record->name);
  if (known.IsEmpty()) return ZString();
  ZString text;
  int32_t unknown = 0;
  for (const ZString& name : names) {
    // An empty piece of a list ("a;;b") names nothing.
    if (name.IsEmpty() || known.IndexOfNoCase(name) >= 0) continue;
    text.Append(unknown++ == 0 ? "" : "\n").Append("No plug-in is named \"").Append(name).Append("\".");
  }
  if (unknown == 0) return ZString();
  if (known.Count() <= kKnownNamesShown)
    text.Append("\nThe plug-ins are: ").Append(known.Join(ZString(", "))).Append(".");
  return text;
}

}  // namespace

ZConsoleEngineHost::ZConsoleEngineHost(ZRunContext& run) : runContext(run) {}

ZConsoleEngineHost::~ZConsoleEngineHost() {
  if (abandoned_) {
    // A worker that did not end in its bounded wait may still run: it keeps its
    // engine and model, and the process ends around it.
    (void)engine_.release();
    (void)model_.release();
    (void)observer_.release();
    return;
  }
  WaitForEnd(-1);
}

bool ZConsoleEngineHost::TryLockStatus() {
  return runContext.status.lock.Lock(false);
}

void ZConsoleEngineHost::LockStatus() {
  runContext.status.lock.Lock(true);
}

void ZConsoleEngineHost::UnlockStatus() {
  runContext.status.lock.Unlock();
}

int64_t ZConsoleEngineHost::ReceivedBytes() {
  // The running transfer counts its bytes in its own record: the stall watch sees them.
  if (ZPackageEngine* engine = engine_.get()) {
    ZLockGuard hold(engine->transfer.lock);
    return runContext.status.receivedBytes + static_cast<int64_t>(engine->transfer.bytesReceived);
  }
  return runContext.status.receivedBytes;
}

double ZConsoleEngineHost::Progress() {
  return runContext.status.progress;
}

void ZConsoleEngineHost::Start(const ZEngineRequest& request, std::function<void()> finished) {
  if (engine_) ZException::Throw("The installation engine runs already.");
  {
    std::lock_guard<std::mutex> hold(finishedLock_);
    finished_ = std::move(finished);
  }
  model_ = std::make_unique<ZManagerModel>(runContext);
  // A silent run puts its records in place at its commit points (each installation's
  // end) and at its end, not at every step.
  model_->deferStateSaves = runContext.silentMode;
  LoadServerSettings(runContext);
  observer_ = std::make_unique<ConsoleObserver>(runContext);
  auto engine = std::make_unique<ZPackageEngine>(runContext, *model_, observer_.get());
  observer_->engine = engine.get();
  ZManagerStartUp startUp(*engine);
  {
    // Besides the records, a silent start-up writes what a later start-up fetches or
    // rebuilds again (the lists, the migration marker): the first commit point's sync
    // makes it durable.
    std::optional<ZUnsyncedSaves> unsynced;
    if (runContext.silentMode) unsynced.emplace();
    startUp.Run();
  }
  // A bare silent installation asks for every plug-in: as much a request as a named one.
  const bool asked = !request.plugins.IsEmpty() || (request.allPlugins && !request.uninstall);
  if (startUp.definitionMissing) {
    runContext.log.Write(ZString("No installation definition: there are no packages to install."));
    if (asked) NoteRunFailure(runContext, ZString());
  }
  // Plug-ins were asked for, and without the lists there is nothing to install them from.
  if (!request.uninstall && asked && model_->packages.Count() == 0) {
    ZString failure;
    if (!startUp.connectionError.IsEmpty())
      failure = ZString("The server cannot be used: ").Append(startUp.connectionError);
    else if (!startUp.listFailure.IsEmpty())
      failure = startUp.listFailure;
    else
      failure = "No installation definition: there are no packages to install.";
    runContext.log.Write(ZString("Nothing can be installed. ").Append(failure));
    NoteRunFailure(runContext, ZString("Nothing was installed. ").Append(failure));
  }
  // A name that matches no plug-in is a request that cannot be done; the others still are.
  const ZString unknown = UnknownPluginNames(request.plugins, *model_);
  if (!unknown.IsEmpty()) {
    runContext.log.Write(unknown);
    lateFailures_.emplace_back(unknown, kExitFailure);
  }
  // Going on from the data on this computer does not make a refused server right.
  if (startUp.certificateRefused && !request.uninstall && runContext.exitCode == kExitNormal)
    lateFailures_.emplace_back(ZString("The server cannot be used: ")
                                   .Append(startUp.connectionError)
                                   .Append(" Only the data already on this computer were used."),
                               kExitOffline);
  engine->commandLinePlugins = request.plugins;
  if (request.allPlugins)
    for (const ZPluginRecord* record : model_->pluginRecords)
      if (engine->commandLinePlugins.IndexOfNoCase(record->name) < 0)
        engine->commandLinePlugins.Add(record->name);
  startUp.Finish();
  bool updating = false;
  // A silent run that ended in its start-up (offline, nothing to install) starts no work.
  const bool ended = runContext.exitCode > 0;
  if (!request.uninstall && !ended) {
    bool repair = false;
    CleanUpOldMajorVersions(*model_, observer_->oldInstallationsToNote, repair);
    // The stored version mode: a named version keeps the plug-ins at it.
    ZString mode = model_->packageSettings.GetAttributeText(ZHashedKey("TorvanePluginVersion"), ZString());
    const bool beta = !runContext.cloudLaunch && mode.EqualsNoCase(ZString("Latest + beta"));
    if (runContext.cloudLaunch || mode.EqualsNoCase(ZString("Latest")) ||
        mode.EqualsNoCase(ZString("Latest + beta")))
      mode.Clear();
    try {
      updating = engine->CheckForUpdatesSilently(mode, beta);
    } catch (const ZException& e) {
      // A database entry the check cannot read leaves the versions as they are.
      runContext.log.Write(ZString("Check for updates failed: ").Append(e.message));
    }
  }
  if (!request.uninstall && !ended &&
      model_->packageSettings.GetAttributeInt(ZHashedKey("CheckAutoClearPkgs"), 1) != 0)
    DeleteOutdatedPackageFiles(*model_);
  if (!updating && !ended) engine->StartSilentRequest(request.uninstall);
  engine_ = std::move(engine);
  // The worker starts only for a start-up that left the run going.
  if (ended) {
    model_->EndDeferredStateSaves();
    NoteLateFailures();
    return;
  }
  stopHost_ = false;
  try {
    host_ = std::thread([this] { HostLoop(); });
  } catch (const std::exception& e) {
    EndWithoutThread(ZString::FromUtf8(e.what()));
  }
}

void ZConsoleEngineHost::EndWithoutThread(const ZString& why) {
  // No thread for the run (a process limit, no memory): the run's requests go, its
  // records are put in place (the abort ends the held-back saves), and it ends with its
  // cause.
  engine_->AbortPackageOperation(ZString("No thread could be started for the run: ").Append(why));
  NoteLateFailures();
  std::function<void()> finished;
  {
    std::lock_guard<std::mutex> hold(finishedLock_);
    finished = std::exchange(finished_, nullptr);
  }
  if (finished) finished();
}

void ZConsoleEngineHost::HostLoop() {
  engine_->guiThread = std::this_thread::get_id();
  try {
    engine_->StartWorker();
  } catch (const std::exception& e) {
    EndWithoutThread(ZString::FromUtf8(e.what()));
    return;
  } catch (const ZException& e) {
    EndWithoutThread(e.message);
    return;
  }
  while (!stopHost_) {
    engine_->ApplyWorkerPosts();
    if (observer_->idle.exchange(false) || engine_->downloadThread.TerminationRequested()) {
      std::lock_guard<std::mutex> hold(finishedLock_);
      if (finished_) {
        model_->EndDeferredStateSaves();
        NoteLateFailures();
        std::exchange(finished_, nullptr)();
      }
    }
    // A new busy state and the worker's end wake the host; the poll is for the rest.
    engine_->posts.changed.Wait(kHostPollMs);
  }
}

void ZConsoleEngineHost::NoteLateFailures() {
  for (const auto& [cause, code] : lateFailures_) NoteRunFailure(runContext, cause, code);
  lateFailures_.clear();
}

bool ZConsoleEngineHost::WaitForEnd(int64_t timeoutMs) {
  if (!engine_) return true;
  {
    std::lock_guard<std::mutex> hold(finishedLock_);
    finished_ = nullptr;
  }
  const uint32_t wait = timeoutMs < 0
                            ? ZThread::kInfinite
                            : static_cast<uint32_t>(std::min<int64_t>(timeoutMs, ZThread::kInfinite - 1));
  // The host goes on answering while the worker ends: a waiting question gets its
  // default from the stop.
  const bool ended = engine_->StopWorker(wait);
  stopHost_ = true;
  engine_->posts.changed.Wake();
  if (host_.joinable()) host_.join();
  if (!ended) {
    abandoned_ = true;
    return false;
  }
  abandoned_ = false;
  engine_.reset();
  model_.reset();
  observer_.reset();
  return true;
}

void ZConsoleEngineHost::LaunchSelfUpdateInstaller(const ZString& installerPath, const ZString& version) {
  LoadSignatureSettings(runContext);
  ::LaunchSelfUpdateInstaller(runContext, installerPath, version);
}

void ZConsoleEngineHost::DeleteDownloadedMd5Lists() {
  ::DeleteDownloadedMd5Lists(runContext);
}

