#include "manager/engine/engine_host.h"

#include <algorithm>

#include "app/run_state.h"
#include "core/clock.h"
#include "core/exception.h"
#include "core/path.h"
#include "data/data_item.h"
#include "data/uninstall_store.h"
#include "io/installed_software.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "io/memory_stream.h"
#include "manager/engine/definition_components.h"
#include "manager/engine/download_file.h"
#include "manager/engine/installer_signature.h"
#include "manager/engine/md5_list.h"
#include "manager/engine/old_versions.h"
#include "manager/engine/package_engine.h"
#include "manager/engine/status.h"
#include "manager/engine/worker.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/package.h"

namespace {

// The console's side of the posts: with no request to carry out, an idle worker
// means the run is done.
class ConsoleEngine final : public ZPackageEngine {
 public:
  using ZPackageEngine::ZPackageEngine;
  void OnBusyState(bool busy) override {
    if (busy) return;
    // An idle worker with a run still open: its packages failed without an end.
    if (SilentMode && packageRunKind != 0 && !downloadThread.TerminationRequested()) {
      WriteToLog(ZString("The package run ended without finishing its packages."));
      OnPackageOperationsFinished();
    }
    idle = true;
  }
  void OnPackageOperationsFinished() override {
    ZPackageEngine::OnPackageOperationsFinished();
    // Only a run without failure records the old installations it left in place.
    if (RunExitCode == 0) NoteOldInstallationsCleaned(oldInstallationsToNote);
    oldInstallationsToNote.Free();
  }
  std::atomic<bool> idle{false};
  // Filled before the run starts, read once it has ended.
  ZStringArray oldInstallationsToNote;
};

// The documents of a silent run, as the window loads them; a missing or damaged one
// is logged and leaves the run without packages.
void LoadRunDocuments(ZManagerModel& model) {
  if (!ZFile::Exists(JoinPath(ProductDataFolder, ZString("ZInstallerDefinition.zbx")))) {
    WriteToLog(ZString("No installation definition: there are no packages to install."));
    return;
  }
  try {
    model.LoadInstallationDefinition(ZString("ZInstallerDefinition.zbx"));
    model.LoadStateDocuments();
    if (model.LoadPackedInstallerDatabase(JoinPath(UserDataFolder, ZString("ZINSTALLERDATABASE.zbx"))) &&
        ZManagerModel::CountsAsLoaded(model.installerDatabase))
      model.LoadPackageDatabase();
  } catch (const ZException& e) {
    WriteToLog(ZString("Cannot load the package data: ").Append(e.message));
    RunExitCode = 1;
    return;
  }
  ZDataItem pluginStates;
  try {
    ZFileStream in(JoinPath(UserDataFolder, ZString("SettingsPlugins.xml")), ZFileStream::ModeRead);
    pluginStates.ReadXml(in, false);
  } catch (const ZException&) {
  }
  for (ZDataItem* category = model.installationDefinition.FirstSubItem(); category != nullptr;
       category = category->Next()) {
    if (!category->Name().EqualsNoCase(ZString("category"))) continue;
    for (ZDataItem* item = category->FirstSubItem(); item != nullptr; item = item->Next()) {
      if (!item->Name().EqualsNoCase(ZString("item"))) continue;
      const ZVariant* released = item->FindAttribute(ZHashedString("released"));
      if (released != nullptr && released->AsInt() == 0) continue;
      auto* record = new ZPluginRecord(item);
      for (ZDataItem* state = pluginStates.FirstSubItem(); state != nullptr; state = state->Next()) {
        if (state->GetAttributeText(ZHashedString("name"), ZString()) != record->name) continue;
        const ZVariant* installed = state->FindAttribute(ZHashedString("Installed"));
        record->installed = installed != nullptr && installed->AsInt() != 0;
      }
      model.pluginRecords.Add(record);
    }
  }
}

constexpr int64_t kHostPollMs = 20;

}  // namespace

ZConsoleEngineHost::ZConsoleEngineHost() = default;

ZConsoleEngineHost::~ZConsoleEngineHost() {
  if (abandoned_) {
    // A worker that did not end in its bounded wait may still run: it keeps its
    // engine and model, and the process ends around it.
    (void)engine_.release();
    (void)model_.release();
    return;
  }
  WaitForEnd(-1);
}

bool ZConsoleEngineHost::TryLockStatus() {
  return StatusLock.Lock(false);
}

void ZConsoleEngineHost::LockStatus() {
  StatusLock.Lock(true);
}

void ZConsoleEngineHost::UnlockStatus() {
  StatusLock.Unlock();
}

int64_t ZConsoleEngineHost::ReceivedBytes() {
  // The running transfer counts its bytes in its own record: the stall watch sees them.
  if (ZManagerEngine* engine = engine_.get()) {
    ZLockGuard hold(engine->transfer.lock);
    return TransferReceivedBytes + static_cast<int64_t>(engine->transfer.bytesReceived);
  }
  return TransferReceivedBytes;
}

double ZConsoleEngineHost::Progress() {
  return StatusProgress;
}

void ZConsoleEngineHost::Start(const ZEngineRequest& request, std::function<void()> finished) {
  if (engine_) ZException::Throw("The installation engine runs already.");
  {
    std::lock_guard<std::mutex> hold(finishedLock_);
    finished_ = std::move(finished);
  }
  model_ = std::make_unique<ZManagerModel>();
  LoadServerSettings();
  DownloadFolder = GetDefaultDownloadFolder(ZString("Vantrosk"));
  try {
    ZFileStream in(JoinPath(UserDataFolder, ZString("Settings.xml")), ZFileStream::ModeRead);
    ZDataItem settings;
    settings.ReadXml(in, false);
    if (const ZVariant* path = settings.FindAttribute(ZHashedString("DownloadPath")); path != nullptr)
      if (!path->AsString().IsEmpty()) DownloadFolder = path->AsString();
  } catch (const ZException&) {
  }
  TakeOverMd5Cache();
  ZMemoryStream body;
  const ZString error = DownloadFile(ZString("/download/ConnectionTest.pkgm"), body, true, nullptr);
  model_->offlineMode = !error.IsEmpty() || body.GetSize() == 0;
  if (model_->offlineMode) WriteToLog(ZString("The server cannot be used, working offline."));
  LoadRunDocuments(*model_);
  auto engine = std::make_unique<ConsoleEngine>(*model_);
  engine->commandLinePlugins = request.plugins;
  if (request.allPlugins)
    for (const ZPluginRecord* record : model_->pluginRecords)
      if (engine->commandLinePlugins.IndexOfNoCase(record->name) < 0)
        engine->commandLinePlugins.Add(record->name);
  if (!request.uninstall) {
    bool repair = false;
    CleanUpOldMajorVersions(*model_, engine->oldInstallationsToNote, repair);
  }
  engine->StartSilentRequest(request.uninstall);
  engine_ = std::move(engine);
  stopHost_ = false;
  host_ = std::thread([this] { HostLoop(); });
}

void ZConsoleEngineHost::HostLoop() {
  engine_->guiThread = std::this_thread::get_id();
  engine_->StartWorker();
  auto& console = static_cast<ConsoleEngine&>(*engine_);
  while (!stopHost_) {
    engine_->ApplyWorkerPosts();
    if (console.idle.exchange(false) || engine_->downloadThread.TerminationRequested()) {
      std::lock_guard<std::mutex> hold(finishedLock_);
      if (finished_) std::exchange(finished_, nullptr)();
    }
    ZSleepMs(kHostPollMs);
  }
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
  if (host_.joinable()) host_.join();
  if (!ended) {
    abandoned_ = true;
    return false;
  }
  abandoned_ = false;
  engine_.reset();
  model_.reset();
  return true;
}

void ZConsoleEngineHost::LaunchSelfUpdateInstaller(const ZString& installerPath, const ZString& version) {
  LoadSignatureSettings();
  ::LaunchSelfUpdateInstaller(installerPath, version);
}

void ZConsoleEngineHost::DeleteDownloadedMd5Lists() {
  ::DeleteDownloadedMd5Lists();
}

void RegisterInstallEngine() {
  static ZDefinitionComponents components;
  if (g_packageComponentsSlot.Get() == nullptr) g_packageComponentsSlot.Set(&components);
  // The earlier versions' cleanup finds their installations through the store.
  if (g_uninstallStoreSlot.Get() == nullptr) InstallUninstallStoreReader();
  if (g_installEngineSlot.Get() != nullptr) return;
  static ZConsoleEngineHost host;
  g_installEngineSlot.Set(&host);
}
