// kvtool offline-create / offline-load: the offline installation folder made from what a
// silent run downloaded into this user's folders, and read back on a machine without
// the server, as the manager's window does it.
#include <cstdio>
#include <vector>

#include "app/questions.h"
#include "core/path.h"
#include "data/data_item.h"
#include "data/standard_folders.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "io/http.h"
#include "io/memory_stream.h"
#include "manager/engine/download_file.h"
#include "manager/engine/installer_signature.h"
#include "manager/engine/md5_list.h"
#include "manager/engine/offline_data.h"
#include "manager/engine/package_engine.h"
#include "manager/engine/self_update.h"
#include "manager/engine/worker.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/install_item.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/package.h"
#include "tools/kvtool.h"

namespace {

// The folders of the manager's run; false (said) when the environment names one in
// bytes that are not UTF-8, which would send the data to another folder.
bool UseManagerFolders(ZRunContext& runContext) {
  if (const ZString refused = FolderNotNamedInUtf8(); !refused.IsEmpty()) {
    kvtool::Fail(refused.ToUtf8());
    return false;
  }
  runContext.userDataFolder = ZModuleDataPaths::GetDataPath_User(ZString("Downloader"), false);
  runContext.productDataFolder = JoinPath(GetStandardFolder(kFolderGlobalLibrary), ZString("KivernoData"));
  runContext.downloadFolder = GetDefaultDownloadFolder(ZString("Vantrosk"));
  try {
    ZFileStream in(JoinPath(runContext.userDataFolder, ZString("Settings.xml")), ZFileStream::ModeRead);
    ZDataItem settings;
    settings.ReadXml(in, false);
    const ZString path = settings.GetAttributeText(ZHashedKey("DownloadPath"), ZString());
    if (!path.IsEmpty()) runContext.downloadFolder = path;
  } catch (const ZException&) {
  }
  return true;
}

int Create(const std::vector<std::string>& args) {
  const char* usage = "offline-create FOLDER [--pc] [--mac] [--target-version MODE] [--addon NAME]...";
  if (args.empty()) return kvtool::Usage(usage);
  ZOfflineData data;
  std::vector<ZString> addons;
  data.offlineTargetFolder = ZString::FromUtf8(args[0]);
  data.targetVersion = ZString("Latest");
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--pc")
      data.installerPc = true;
    else if (args[i] == "--mac")
      data.installerMac = true;
    else if (args[i] == "--target-version" && i + 1 < args.size())
      data.targetVersion = ZString::FromUtf8(args[++i]);
    else if (args[i] == "--addon" && i + 1 < args.size())
      addons.push_back(ZString::FromUtf8(args[++i]));
    else
      return kvtool::Usage(usage);
  }
  ZRunContext runContext;
  if (!UseManagerFolders(runContext)) return 1;
  InitHttpLibrary();
  LoadServerSettings(runContext);
  LoadSignatureSettings(runContext);
  if (!EnsureOfflineTargetFolder(data.offlineTargetFolder)) return 1;

  ZManagerModel model(runContext);
  model.LoadInstallationDefinition(ZString("ZInstallerDefinition.zbx"));
  model.LoadStateDocuments();
  if (!model.LoadPackedInstallerDatabase(
          JoinPath(runContext.userDataFolder, ZString("ZINSTALLERDATABASE.zbx"))))
    return kvtool::Fail("no package database: run the manager against the server first");
  model.LoadPackageDatabase();
  // Every package of the database in its newest version, fetched (or found verified)
  // by the download loop, for download only.
  {
    // Without the server the packages must be there already, with their trusted lists.
    ZMemoryStream probe;
    const ZString error =
        DownloadFile(runContext, ZString("/download/ConnectionTest.pkgm"), probe, true, nullptr);
    model.offlineMode = !error.IsEmpty() || probe.GetSize() == 0;
  }
  ZPackageEngine engine(runContext, model);
  for (ZPackage* package : model.packages) {
    package->ReadUpdateVersion(false);
    package->ApplyAutomaticVersion(false);
  }
  // The addons asked for, from the server's list of them, fetched for the data only.
  std::vector<ZInstallItem*> chosen;
  if (!addons.empty()) {
    ZMemoryStream body;
    const ZString error = DownloadFile(runContext, ZString("/download/PRODUCTSX.xml"), body, false, nullptr);
    try {
      if (!error.IsEmpty()) ZException::Throw(error);
      body.Seek(0, ZStream::kFromStart);
      model.ReadProductList(body);
      runContext.serverAddress = model.serverAddress;
      model.CreateAddonItems();
    } catch (const ZException& e) {
      return kvtool::Fail("the list of addons: " + e.message.ToUtf8());
    }
    for (const ZString& name : addons) {
      ZInstallItem* found = nullptr;
      for (ZInstallItem* item : model.addonItems)
        if (item->GetName() == name) found = item;
      if (found == nullptr) return kvtool::Fail("no addon " + name.ToUtf8() + " in the server's list");
      found->download = true;
      found->install = false;
      engine.offlineAddonNames.Add(name);
      chosen.push_back(found);
    }
  }
  engine.RequestOfflineDataDownload();
  // The records of the downloads are saved once at the end, not after each package.
  model.deferStateSaves = true;
  for (int round = 0; round < 3; ++round) {
    for (ZInstallItem* item : chosen)
      if (item->NeedsDownload()) engine.DownloadItem(*item);
    for (ZPackage* package : model.packages)
      if (package->NeedsDownload()) engine.DownloadItem(*package);
  }
  model.EndDeferredStateSaves();
  for (ZInstallItem* item : chosen)
    if (item->NeedsDownload()) engine.offlineLeftOutFiles.Add(ExtractFileName(item->GetUrl()));
  for (ZPackage* package : model.packages)
    if (package->NeedsDownload()) engine.offlineLeftOutFiles.Add(package->GetPackageFileName(package->version));
  if (data.installerPc || data.installerMac) {
    static const ZDataItem noSettings("Settings");
    ZSelfUpdate versions(runContext, noSettings);
    ZMemoryStream body;
    const ZString error =
        DownloadFile(runContext, ZString("/download/KIVERNODATABASE.xml"), body, false, nullptr);
    try {
      if (!error.IsEmpty()) ZException::Throw(error);
      body.Seek(0, ZStream::kFromStart);
      versions.versionList.ReadXml(body, false);
      ZString name;
      data.newestManagerVersion = versions.GetAvailableManagerVersion(name);
    } catch (const ZException& e) {
      std::fprintf(stderr, "kvtool: version list: %s\n", WithoutLabelMarks(e.message).ToUtf8().c_str());
    }
    if (data.installerMac) {
      try {
        ZString name;
        data.newestMacManagerVersion = versions.GetAvailableManagerVersion(name, ZString("AVAILABLE_VERSIONS_MAC"));
      } catch (const ZException& e) {
        std::fprintf(stderr, "kvtool: version list: %s\n", WithoutLabelMarks(e.message).ToUtf8().c_str());
      }
    }
  }
  engine.offlineData = &data;
  const bool created = CreateOfflineData(engine, data);
  for (const ZString& missing : data.offlineDataMessages) std::printf("missing: %s\n", WithoutLabelMarks(missing).ToUtf8().c_str());
  if (!created) return kvtool::Fail("the offline installation data were not created");
  std::printf("%s\n", data.offlineTargetFolder.ToUtf8().c_str());
  return 0;
}

int Load(const std::vector<std::string>& args) {
  if (args.size() != 1) return kvtool::Usage("offline-load FOLDER");
  ZRunContext runContext;
  if (!UseManagerFolders(runContext)) return 1;
  ZManagerModel model(runContext);
  // The boxes of the load are its report: on stderr, stdout keeps the one result line.
  ZConsoleQuestions console([](const ZString& line) { std::fprintf(stderr, "%s\n", WithoutLabelMarks(line).ToUtf8().c_str()); });
  ZSlot<ZQuestions>::Override useConsole(g_questionsSlot, &console);
  switch (OnLoadOfflineInstallData(model, MakeAbsolutePath(ZString::FromUtf8(args[0])))) {
    case ZOfflineLoadResult::kStopped:
      return kvtool::Fail("the offline installation data were not loaded");
    case ZOfflineLoadResult::kSelfUpdateStarted:
      std::printf("self-update started\n");
      return 0;
    case ZOfflineLoadResult::kLoadedWithFailures:
      // Refused or damaged entries are a failure of the load, whatever else it took.
      std::printf("loaded, with the refusals above\n");
      return 1;
    case ZOfflineLoadResult::kLoaded:
      break;
  }
  std::printf("loaded\n");
  return 0;
}

}  // namespace

KV_TOOL_COMMAND(offline_create, "offline-create FOLDER [--pc] [--mac] [--target-version MODE] [--addon NAME]...",
                "write the offline installation data from this user's downloaded packages", Create);
KV_TOOL_COMMAND(offline_load, "offline-load FOLDER", "take an offline installation folder into this user's folders",
                Load);
