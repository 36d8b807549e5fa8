#include "manager/run/engine_host.h"

#include <algorithm>

#include "core/clock.h"
#include "core/exception.h"
#include "core/path.h"
#include "data/data_item.h"
#include "data/standard_folders.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "io/installed_software.h"
#include "io/memory_stream.h"
#include "manager/engine/components.h"
#include "manager/engine/download_file.h"
#include "manager/engine/installer_signature.h"
#include "manager/engine/md5_list.h"
#include "manager/engine/offline_startup.h"
#include "manager/engine/old_versions.h"
#include "manager/engine/package_engine.h"
#include "manager/engine/worker.h"
#include "manager/helpers/engine_helpers.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/package.h"
#include "platform/folders.h"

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
    if (runContext.exitCode == 0) NoteOldInstallationsCleaned(runContext, oldInstallationsToNote);
    oldInstallationsToNote.Free();
  }
  ZRunContext& runContext;
  ZPackageEngine* engine = nullptr;
  std::atomic<bool> idle{false};
  // Filled before the run starts, read once it has ended.
  ZStringArray oldInstallationsToNote;
};

namespace {

// The three lists of a run, fetched from the server as the window fetches them: a
// good download replaces the local copy, any failure switches the run to offline
// mode, which loads the local copies. Returns which lists came from the server: bit 0
// the definition, 1 the product list, 2 the database.
int FetchRunLists(ZManagerModel& model, ZString& failure) {
  ZRunContext& runContext = model.runContext;
  int fetched = 0;
  struct List {
    const char* file;
    const char* base;
  };
  const List lists[] = {
      {"ZInstallerDefinition.zbx", "Could not download the file InstallerDefinition.zbx"},
      {"PRODUCTSX.xml", "Could not download the list of available addons"},
      {"ZINSTALLERDATABASE.xml", "Could not download the list of available packages (INSTALLERDATABASE.xml)"},
  };
  for (int i = 0; i < 3; ++i) {
    const List& list = lists[i];
    if (model.offlineMode) return fetched;
    ZMemoryStream body;
    ZString error = DownloadFile(runContext, ZString("/download/").Append(list.file), body, false, nullptr);
    ZString kind;
    const bool xml = ZString(list.file).FindNoCase(ZString(".xml")) >= 0;
    if (!error.IsEmpty()) {
      kind = ZString(" (Network error: ").Append(error).Append(").");
    } else if (xml && LooksLikeHtml(body)) {
      kind = " (Downloaded file is not a valid XML / HTML proxy response received).";
    } else {
      try {
        body.Seek(0, ZStream::kFromStart);
        if (!xml) {
          model.ReadInstallationDefinition(body);
          body.Seek(0, ZStream::kFromStart);
          try {
            SaveStreamToFile(JoinPath(runContext.productDataFolder, ZString(list.file)), body);
          } catch (const ZException& e) {
            runContext.log.Write(
                ZString("Cannot save the trusted copy of InstallerDefinition.zbx: ").Append(e.message));
          }
        } else if (ZString(list.file) == "PRODUCTSX.xml") {
          model.ReadProductList(body);
          // The list names the download server for the rest of the run.
          runContext.serverAddress = model.serverAddress;
        } else {
          model.ReadInstallerDatabase(body);
          try {
            model.installerDatabase.SaveToFile(
                JoinPath(runContext.userDataFolder, ZString("ZINSTALLERDATABASE.zbx")), true);
          } catch (const ZException& e) {
            runContext.log.Write(ZString("Could not save INSTALLERDATABASE.zbx. Error: ").Append(e.message));
          }
        }
        fetched |= 1 << i;
        continue;
      } catch (const ZException&) {
        kind = " (Downloaded stream is corrupted or unparseable).";
      }
    }
    failure = ZString(list.base).Append(kind);
    runContext.log.Write(ZString(list.base).Append(kind).Append("\n\n"));
    runContext.log.Write(ZString("Switching to offline mode...\n\n"));
    model.offlineMode = true;
  }
  return fetched;
}

// A definition without its plug-in folders gets the system's: a placeholder left
// unexpanded would be taken as a folder below the current one.
void AddPluginPlaceholders(ZManagerModel& model) {
  const char* const formats[][2] = {{"vst3plugins64", "VST3"}, {"clapplugins64", "CLAP"}, {"aaxplugins64", "AAX"}};
  for (const auto& [name, format] : formats) {
    const ZString key = ZString("{").Append(name).Append("}");
    if (model.placeholderNames.IndexOfNoCase(key) >= 0) continue;
    model.AddPathPlaceholder(ZString(name), ZString::FromUtf8(kvplatform::PluginFolder(format)));
  }
}

// The documents of a silent run, as the window loads them (the lists not fetched from
// their local copies); a missing or damaged one is logged and leaves the run without
// packages; a run that asked for plug-ins then ends with 1.
void LoadRunDocuments(ZManagerModel& model, int fetched, bool pluginsAsked) {
  ZRunContext& runContext = model.runContext;
  if ((fetched & 2) == 0 && ZFile::Exists(JoinPath(runContext.userDataFolder, ZString("PRODUCTSX.xml")))) {
    try {
      model.LoadOfflineProductList(JoinPath(runContext.userDataFolder, ZString("PRODUCTSX.xml")));
    } catch (const ZException& e) {
      runContext.log.Write(ZString("Cannot load the list of available addons: ").Append(e.message));
    }
  }
  if ((fetched & 1) == 0 &&
      !ZFile::Exists(JoinPath(runContext.productDataFolder, ZString("ZInstallerDefinition.zbx")))) {
    runContext.log.Write(ZString("No installation definition: there are no packages to install."));
    if (pluginsAsked) runContext.exitCode = 1;
    // The run saves the state documents at its end: they must hold what the user had.
    try {
      model.LoadStateDocuments();
    } catch (const ZException& e) {
      runContext.log.Write(ZString("Cannot load the package data: ").Append(e.message));
    }
    return;
  }
  try {
    if ((fetched & 1) == 0) model.LoadInstallationDefinition(ZString("ZInstallerDefinition.zbx"));
    BuildPathPlaceholders(model);
    AddPluginPlaceholders(model);
    model.LoadStateDocuments();
    if (ZManagerModel::CountsAsLoaded(model.productList)) {
      try {
        model.CreateAddonItems();
      } catch (const ZException& e) {
        runContext.log.Write(ZString("Cannot read the list of available addons: ").Append(e.message));
      }
    }
    if (((fetched & 4) != 0 || model.LoadPackedInstallerDatabase(
                                   JoinPath(runContext.userDataFolder, ZString("ZINSTALLERDATABASE.zbx")))) &&
        ZManagerModel::CountsAsLoaded(model.installerDatabase))
      model.LoadPackageDatabase();
  } catch (const ZException& e) {
    runContext.log.Write(ZString("Cannot load the package data: ").Append(e.message));
    runContext.exitCode = 1;
    return;
  }
  ZDataItem pluginStates;
  try {
    ZFileStream in(JoinPath(runContext.userDataFolder, ZString("SettingsPlugins.xml")),
                   ZFileStream::ModeRead);
    pluginStates.ReadXml(in, false);
  } catch (const ZException&) {
  }
  for (ZDataItem* category = model.installationDefinition.FirstSubItem(); category != nullptr;
       category = category->Next()) {
    if (!category->Name().EqualsNoCase(ZString("category"))) continue;
    for (ZDataItem* item = category->FirstSubItem(); item != nullptr; item = item->Next()) {
      if (!item->Name().EqualsNoCase(ZString("item"))) continue;
      if (item->GetAttributeInt(ZHashedKey("released"), 1) == 0) continue;
      auto* record = new ZPluginRecord(item);
      for (ZDataItem* state = pluginStates.FirstSubItem(); state != nullptr; state = state->Next()) {
        if (state->GetAttributeText(ZHashedKey("name"), ZString()) != record->name) continue;
        record->installed = state->GetAttributeInt(ZHashedKey("Installed"), 0) != 0;
      }
      model.pluginRecords.Add(record);
    }
  }
}

// The folders of a run, from the package settings as the window reads them.
struct RunFolders {
  ZString download, vst, vst3, clap;
};

ZString DefaultVstFolder() {
  // The user's own default, "DefaultPaths.xml" in the maker's application data.
  try {
    const ZString path = JoinPath(GetStandardFolder(kFolderUserData), ZString("DefaultPaths.xml"));
    if (ZFile::Exists(path)) {
      ZFileStream in(path, ZFileStream::ModeRead);
      ZDataItem paths;
      paths.Load(in);
      for (ZDataItem* entry = paths.FirstSubItem(); entry != nullptr; entry = entry->Next()) {
        if (!entry->Name().EqualsNoCase(ZString("Path"))) continue;
        if (entry->GetRequiredAttribute(ZHashedKey("id")).AsString() != "vstplugins64") continue;
        const ZString folder = entry->Value().AsString();
        if (!folder.IsEmpty()) return folder;
        break;
      }
    }
  } catch (const ZException&) {
  }
  return ZString::FromUtf8(kvplatform::PluginFolder("VST"));
}

RunFolders ReadRunFolders(const ZRunContext& runContext, bool roRizar) {
  ZDataItem settings;
  try {
    ZFileStream in(JoinPath(runContext.userDataFolder, ZString("SettingsPackage.xml")),
                   ZFileStream::ModeRead);
    settings.Load(in);
  } catch (const ZException&) {
  }
  auto text = [&](const char* key) { return settings.GetAttributeText(ZHashedKey(key), ZString()); };
  RunFolders folders;
  const ZString maker("Vantrosk");
  folders.download = text("DownloadPath");
  if (folders.download.IsEmpty()) {
    folders.download = GetDefaultDownloadFolder(maker);
  } else if (folders.download.Length() < maker.Length() ||
             folders.download.Find(maker, folders.download.Length() - maker.Length()) < 0) {
    folders.download = JoinPath(folders.download, maker);
  }
  if (!roRizar) {
    folders.vst = text("VST64PluginsPath");
    if (folders.vst.IsEmpty()) folders.vst = DefaultVstFolder();
  }
  folders.vst3 = text("VST3CustomPath");
  if (!folders.vst3.IsEmpty()) folders.vst3 = MakeAbsolutePath(folders.vst3);
  folders.clap = text("CLAPCustomPath");
  if (!folders.clap.IsEmpty()) folders.clap = MakeAbsolutePath(folders.clap);
  return folders;
}

constexpr int64_t kHostPollMs = 20;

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
  LoadServerSettings(runContext);
  const RunFolders folders = ReadRunFolders(runContext, runContext.cloudLaunch);
  runContext.downloadFolder = folders.download;
  TakeOverMd5Cache(runContext);
  ZMemoryStream body;
  const ZString error =
      DownloadFile(runContext, ZString("/download/ConnectionTest.pkgm"), body, true, nullptr);
  model_->offlineMode = !error.IsEmpty() || body.GetSize() == 0;
  // A bare silent installation asks for every plug-in: as much a request as a named one.
  const bool asked = !request.plugins.IsEmpty() || (request.allPlugins && !request.uninstall);
  ZString failure;
  if (model_->offlineMode) {
    runContext.log.Write(ZString("The server cannot be used, working offline."));
    failure = ZString("The server cannot be used: ")
                  .Append(error.IsEmpty() ? ZString("its connection test answered nothing.") : error);
    LoadRunDocuments(*model_, 0, asked);
  } else {
    LoadRunDocuments(*model_, FetchRunLists(*model_, failure), asked);
  }
  // Plug-ins were asked for, and without the lists there is nothing to install them from.
  if (!request.uninstall && asked && model_->packages.Count() == 0) {
    if (failure.IsEmpty()) failure = "No installation definition: there are no packages to install.";
    runContext.log.Write(ZString("Nothing can be installed. ").Append(failure));
    ZLockGuard hold(runContext.status.lock);
    runContext.failureCause = ZString("Nothing was installed. ").Append(failure);
    runContext.exitCode = 1;
  }
  runContext.log.Write(
      ZString(model_->offlineMode ? "Kiverno is in OFFLINE mode." : "Kiverno is in ONLINE mode."));
  observer_ = std::make_unique<ConsoleObserver>(runContext);
  auto engine = std::make_unique<ZPackageEngine>(runContext, *model_, observer_.get());
  observer_->engine = engine.get();
  engine->roRizarMode = runContext.cloudLaunch;
  engine->selection.vstFolder = folders.vst;
  engine->selection.vst3CustomFolder = folders.vst3;
  engine->selection.clapCustomFolder = folders.clap;
  engine->commandLinePlugins = request.plugins;
  if (request.allPlugins)
    for (const ZPluginRecord* record : model_->pluginRecords)
      if (engine->commandLinePlugins.IndexOfNoCase(record->name) < 0)
        engine->commandLinePlugins.Add(record->name);
  bool updating = false;
  if (!request.uninstall) {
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
  if (!updating) engine->StartSilentRequest(request.uninstall);
  engine_ = std::move(engine);
  stopHost_ = false;
  host_ = std::thread([this] { HostLoop(); });
}

void ZConsoleEngineHost::HostLoop() {
  engine_->guiThread = std::this_thread::get_id();
  engine_->StartWorker();
  while (!stopHost_) {
    engine_->ApplyWorkerPosts();
    if (observer_->idle.exchange(false) || engine_->downloadThread.TerminationRequested()) {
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

