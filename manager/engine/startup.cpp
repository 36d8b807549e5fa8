#include "manager/engine/startup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/elevation.h"
#include "app/module.h"
#include "app/questions.h"
#include "core/datetime.h"
#include "core/exception.h"
#include "core/label_marks.h"
#include "core/path.h"
#include "data/data_file.h"
#include "data/standard_folders.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "io/http.h"
#include "data/zbx.h"
#include "io/memory_stream.h"
#include "io/unique_fd.h"
#include "manager/engine/addon_uninstall.h"
#include "manager/engine/components.h"
#include "manager/engine/download_file.h"
#include "manager/engine/leftover_files.h"
#include "manager/engine/md5_list.h"
#include "manager/engine/offline_startup.h"
#include "manager/engine/package_engine.h"
#include "manager/helpers/engine_helpers.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/package.h"
#include "manager/packages/pack_installer.h"
#include "manager/packages/plugin_formats.h"
#include "platform/folders.h"
#include "text/formatter.h"

namespace {

const char kMaker[] = "Vantrosk";

struct ListInfo {
  const char* file;
  const char* base;
};
const ListInfo kLists[3] = {
    {"ZInstallerDefinition.zbx", "Could not download the file InstallerDefinition.zbx"},
    {"PRODUCTSX.xml", "Could not download the list of available addons"},
    {"ZINSTALLERDATABASE.xml", "Could not download the list of available packages (INSTALLERDATABASE.xml)"},
};
enum FailureKind { kNetwork, kHtml, kCorrupt };

ZString Text(const ZDataItem& root, const char* key, const ZString& fallback = ZString()) {
  return root.GetAttributeText(ZHashedKey(key), fallback);
}

// The "vstplugins64" entry of "DefaultPaths.xml" in the maker's user folder; empty
// when there is none (a damaged file or entry is passed over).
ZString DefaultPathsVstFolder() {
  try {
    const ZString path = JoinPath(GetStandardFolder(kFolderUserData), ZString("DefaultPaths.xml"));
    if (!ZFile::Exists(path)) return ZString();
    ZDataItem paths;
    LoadDataTreeFromFile(paths, path);
    for (ZDataItem* entry = paths.FirstSubItem(); entry != nullptr; entry = entry->Next()) {
      if (!entry->Name().EqualsNoCase(ZString("Path"))) continue;
      if (entry->GetRequiredAttribute(ZHashedKey("id")).AsString() != "vstplugins64") continue;
      return entry->Value().AsString();
    }
  } catch (const ZException&) {
  }
  return ZString();
}

// A file's bytes through a descriptor opened without following a link; false (and
// nothing read) for anything but a regular file.
bool ReadRegularFileInside(const ZString& folder, const ZString& name, std::string& bytes) {
  struct stat info {};
  const int fd = ZFile::OpenInsideFolder(folder, name, O_RDONLY | O_CLOEXEC, &info);
  if (fd < 0) return false;
  ZUniqueFd hold(fd);
  if (!S_ISREG(info.st_mode)) return false;
  bytes.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) ZException::Throw(ZString("Could not read file ").Append(JoinPath(folder, name)));
    if (got == 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
  }
  return true;
}

bool HasExtension(const ZString& name, const char* wanted) {
  ZString extension = ExtractFileExtension(name);
  if (!extension.IsEmpty() && extension[0] == u'.') extension.Remove(0, 1);
  return extension.EqualsNoCase(ZString(wanted));
}

// The sub-folders of a folder, links left out: a link may lead anywhere.
ZStringArray SubFolders(const ZString& folder) {
  namespace fs = std::filesystem;
  ZStringArray names;
  std::error_code ec;
  for (fs::directory_iterator it(fs::path(folder.ToUtf8()), ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_symlink(ec) || !it->is_directory(ec)) continue;
    names.Add(ZString::FromUtf8(it->path().filename().string()));
  }
  return names;
}

}  // namespace

ZManagerStartUp::ZManagerStartUp(ZPackageEngine& e)
    : engine(e), model(e.model), runContext(e.runContext), selfUpdate(e.runContext, e.model.packageSettings) {}

void ZManagerStartUp::Run() {
  ReadSettingsAndFolders();
  engine.RecoverInterruptedInstallations();
  {
    // The addons' folders too, which no journal covers. The plug-in folders are left to
    // the journals: the machine's are written by runs of other users, whom this run's
    // lock does not keep out.
    ZStringArray folders;
    folders.Add(ReadRabbeckConfig());
    folders.Add(GetSampleRoot());
    RemoveLeftoverTemporaryFiles(runContext, folders);
  }
  TakeOverMd5Cache(runContext);
  if (!runContext.silentMode) TestDiscWriteAccess();
  TestConnection();
  if (Stopping()) return;
  if (!runContext.silentMode) CheckForSelfUpdate();
  if (Stopping()) return;
  LoadPackageLists();
  if (Stopping()) return;
  CreatePathMacros();
  if (!runContext.silentMode) RemoveEmptyAaxBundles();
  userUninstallFolder = JoinPath(runContext.userDataFolder, ZString("Uninstall"));
  MigrateUninstallDefinitions();
  LoadPackageRecords();
}

// ---- settings documents and folders -----------------------------------------------------

void ZManagerStartUp::ReadSettingsAndFolders() {
  packageSettingsExisted = ZFile::PathExists(JoinPath(runContext.userDataFolder, ZString("SettingsPackage.xml")));
  try {
    model.LoadStateDocuments();
  } catch (const ZException&) {
    // Logged by the model; a damaged file was moved aside and the start goes on.
  }
  model.addonSettings.SetName(ZString("KivernoAddonsSettings"));
  model.packageSettings.SetName(ZString("KivernoPackagesSettings"));
  model.pluginSettings.SetName(ZString("KivernoPluginsSettings"));

  const ZDataItem& settings = model.packageSettings;
  const ZString maker(kMaker);
  ZString download = Text(settings, "DownloadPath");
  // An empty text would put the maker's folder below the current one.
  if (download.IsEmpty()) download = GetDefaultDownloadFolder(maker);
  if (download.Length() < maker.Length() || download.Find(maker, download.Length() - maker.Length()) < 0)
    download = JoinPath(download, maker);
  runContext.downloadFolder = download;

  if (!runContext.cloudLaunch) {
    const ZString standard = ZString::FromUtf8(kvplatform::PluginFolder("VST"));
    ZString fallback = DefaultPathsVstFolder();
    if (fallback.IsEmpty()) fallback = standard;
    vstFolder = Text(settings, "VST64PluginsPath", fallback);
    if (vstFolder.IsEmpty()) vstFolder = standard;
  }
  vst3CustomFolder = Text(settings, "VST3CustomPath");
  if (!vst3CustomFolder.IsEmpty()) vst3CustomFolder = MakeAbsolutePath(vst3CustomFolder);
  clapCustomFolder = Text(settings, "CLAPCustomPath");
  if (!clapCustomFolder.IsEmpty()) clapCustomFolder = MakeAbsolutePath(clapCustomFolder);
  vstFolderAtStart = vstFolder;
  offlineFolder = Text(settings, "OfflineFolderPath", download);
  if (offlineFolder.IsEmpty()) offlineFolder = download;

  engine.roRizarMode = runContext.cloudLaunch;
  engine.selection.vstFolder = vstFolder;
  engine.selection.vst3CustomFolder = vst3CustomFolder;
  engine.selection.clapCustomFolder = clapCustomFolder;
  ReportDamagedSettings();
}

void ZManagerStartUp::ReportDamagedSettings() {
  static const char* const kNames[3] = {"Settings.xml", "SettingsPackage.xml", "SettingsPlugins.xml"};
  static const char* const kReset[3] = {
      "The addons' records and the server settings were reset to the defaults.",
      "The packages' records and the folders were reset to the defaults.",
      "The plug-ins' records were reset to the defaults.",
  };
  const ZString defaultFolders =
      ZString("VST2 ")
          .Append(MarkLabelData(vstFolder))
          .Append(", VST3 ")
          .Append(MarkLabelData(vst3CustomFolder.IsEmpty() ? ZString::FromUtf8(kvplatform::PluginFolder("VST3"))
                                                           : vst3CustomFolder))
          .Append(", CLAP ")
          .Append(MarkLabelData(clapCustomFolder.IsEmpty() ? ZString::FromUtf8(kvplatform::PluginFolder("CLAP"))
                                                           : clapCustomFolder));
  ZString report;
  ZStringArray leftInPlace;
  for (int32_t i = 0; i < 3; ++i) {
    if (model.stateFileDamage[i].IsEmpty()) continue;
    if (!report.IsEmpty()) report.Append("\n");
    report.Append(model.stateFileDamage[i]).Append(" ").Append(kReset[i]);
    if (model.StateFileLeftInPlace(i)) leftInPlace.Add(model.StateFilePath(kNames[i]));
  }
  const bool folders = !model.stateFileDamage[1].IsEmpty();
  const ZString resetOn = Text(model.packageSettings, "FoldersResetOn");
  if (report.IsEmpty()) {
    if (resetOn.IsEmpty()) return;
    // The run after a reset is the first to use the default folders: it says so, once.
    const ZString line = ZString("The folders were reset to the defaults on ")
                             .Append(resetOn)
                             .Append(", as SettingsPackage.xml was damaged. Plug-ins go to the default folders: ")
                             .Append(defaultFolders)
                             .Append(".");
    runContext.log.Write(line);
    if (runContext.silentMode && !runContext.cloudLaunch) {
      ZConsole console;
      console.Attach();
      console.WriteLine(ZString("\n").Append(WithoutLabelMarks(line)));
    }
    ZLockGuard hold(model.stateLock);
    model.packageSettings.RemoveAttribute(ZHashedKey("FoldersResetOn"));
    return;
  }
  if (folders) {
    report.Append("\nPlug-ins would now go to the default folders: ").Append(defaultFolders).Append(".");
    // The next run, which uses them, names the reset; a file left in place keeps its bytes
    // and gets no note.
    ZLockGuard hold(model.stateLock);
    model.packageSettings.SetAttribute(ZHashedKey("FoldersResetOn"), ZVariant(ZDateTime::NowLocal().DateToText()));
  }
  runContext.log.Write(report);
  if (!runContext.silentMode) {
    ShowErrorMessage(report);
    return;
  }
  if (!runContext.cloudLaunch) {
    ZConsole console;
    console.Attach();
    console.WriteLine(ZString("\n").Append(WithoutLabelMarks(report)));
  }
  // A damaged file that could not be moved aside keeps its bytes where it is: nothing is
  // saved over it, and the run says where it lies.
  for (const ZString& path : leftInPlace) {
    const ZString cause = ZString("The damaged settings file ")
                              .Append(path)
                              .Append(" could not be kept aside: it was left as it is and nothing was saved over it. "
                                      "Move it away to go on with the defaults.");
    runContext.log.Write(cause);
    NoteRunFailure(runContext, cause);
  }
  if (!folders) return;
  // Scripts cannot see the folders change: the run does nothing rather than install
  // into, or remove from, folders the user never chose. The next run uses these.
  const ZString cause(
      model.StateFileLeftInPlace(1)
          ? "Nothing was done, so that no plug-in goes to a folder that was not chosen."
          : "Nothing was done, so that no plug-in goes to a folder that was not chosen. Run again to use the default "
            "folders, or name the folders in SettingsPackage.xml first.");
  runContext.log.Write(cause);
  NoteRunFailure(runContext, cause);
}

// ---- write access -------------------------------------------------------------------------

void ZManagerStartUp::TestDiscWriteAccess() {
  try {
    const ZString programs = GetStandardFolder(kFolderPrograms);
    const ZString folders[4] = {
        vstFolder.IsEmpty() ? JoinPath(programs, ZString("VstPlugins")) : vstFolder,
        vst3CustomFolder.IsEmpty() ? JoinPath(JoinPath(programs, ZString("Common Files")), ZString("VST3"))
                                   : vst3CustomFolder,
        GetStandardFolder(kFolderGlobalData),
        clapCustomFolder.IsEmpty() ? JoinPath(JoinPath(programs, ZString("Common Files")), ZString("CLAP"))
                                   : clapCustomFolder,
    };
    bool passed[4];
    bool all = true;
    for (int32_t i = 0; i < 4; ++i) {
      passed[i] = TestFolderWriteAccess(runContext, folders[i]);
      all = all && passed[i];
    }
    if (all) {
      runContext.log.Write(ZString("TestDiscWriteAccess(): All target paths OK or non-existent"));
      return;
    }
    ZString text("Installer write access check:\n\n");
    const struct {
      const char* label;
      int32_t index;
    } shown[] = {{"VST2: ", 0}, {"VST3: ", 1}, {"CLAP: ", 3}, {"Global: ", 2}};
    for (const auto& s : shown)
      text.Append(s.label).Append(MarkLabelData(folders[s.index])).Append(passed[s.index] ? " OK\n" : " FAILED\n");
    text.Append("\nInstallation may still succeed depending on system permissions.\n\n"
                "If issues occur, please run the installer as Administrator.");
    ShowInformationOk(text);
  } catch (const ZException& e) {
    runContext.log.Write(ZString("TestDiscWriteAccess() unexpected error: ").Append(e.message));
  }
}

// ---- connection test, self-update, package lists ------------------------------------------

void ZManagerStartUp::Transfer(const std::function<void()>& transfer) {
  if (runTransfer)
    runTransfer(transfer);
  else
    transfer();
}

bool ZManagerStartUp::Stopping() const {
  return runContext.engineStopRequested.load();
}

void ZManagerStartUp::TestConnection() {
  ZMemoryStream body;
  ZString error;
  Transfer([&] {
    try {
      error = DownloadFile(runContext, ZString("/download/ConnectionTest.pkgm"), body, true, nullptr);
      if (error.IsEmpty() && body.GetSize() == 0) error = "its connection test answered nothing.";
    } catch (const ZException& e) {
      error = e.message;
    } catch (...) {
      error = "The connection test failed.";
    }
  });
  if (Stopping()) return;
  connectionError = error;
  if (connectionError.IsEmpty()) return;
  certificateRefused = connectionError.ToUtf8().rfind(kHttpCertificateRefused, 0) == 0;
  model.offlineMode = true;
  runContext.log.Write(ZString("The server cannot be used, working offline: ").Append(connectionError));
}

void ZManagerStartUp::CheckForSelfUpdate() {
  selfUpdate.offlineMode = model.offlineMode;
  selfUpdate.runTransfer = [this](const std::function<void()>& transfer) { Transfer(transfer); };
  selfUpdate.CheckForSelfUpdate();
  upToDate = selfUpdate.upToDate;
}

void ZManagerStartUp::LoadPackageLists() {
  installedVersion = Text(model.packageSettings, "InstalledVersion");
  engine.installedVersion = installedVersion;
  try {
    LoadList(0);
  } catch (const ZException& e) {
    definitionMissing = true;
    runContext.log.Write(ZString("Could not load the installation definition in offline mode: ").Append(e.message));
    if (!runContext.silentMode)
      ShowErrorMessage(ZString("Could not load the installation definition in offline mode.\n\n").Append(MarkLabelText(e.message)));
  }
  LoadList(1);
  LoadList(2);
  if (Stopping()) return;

  if (!model.offlineMode) {
    runContext.log.Write(ZString("Kiverno is in ONLINE mode."));
    return;
  }
  runContext.log.Write(ZString("Kiverno is in OFFLINE mode."));
  if (runContext.silentMode) {
    const ZString line(
        "Error: Could not establish a connection to the company servers. Please ensure you have an active internet "
        "connection or configure your firewall/VPN to allow HTTPS traffic on port 443 (TCP).");
    runContext.log.Write(line);
    // The line above guesses; the reason, when there is one, says what happened.
    const ZString reason = !connectionError.IsEmpty()
                               ? ZString("The server cannot be used: ").Append(connectionError)
                               : listFailure;
    if (!runContext.cloudLaunch) {
      ZConsole console;
      console.Attach();
      console.WriteLine(line);
      if (!reason.IsEmpty()) console.WriteLine(reason);
    }
    // Offline installation data taken in is what an offline run installs from: such a
    // run did not fail to reach what it needs.
    // Its lines are on the console already.
    if (!runContext.uninstallMode && !model.offlinePackagesAvailable)
      NoteRunFailure(runContext, ZString(), kExitOffline);
  } else {
    ShowInformationOk(ZString("Could not establish a connection to the ")
                          .Append(kMaker)
                          .Append(" servers. You might not be connected to the internet, or a firewall may be "
                                  "blocking the connection. ")
                          .Append(runContext.applicationName)
                          .Append(" is now running in OFFLINE mode.\n\nPlease visit ")
                          .Append(MarkLabelData(ZString(runContext.webAddress).Append("/downloads/offline")))
                          .Append(" to download the offline installation data."));
  }
}

void ZManagerStartUp::LoadList(int32_t index) {
  const ListInfo& list = kLists[index];
  if (model.offlineMode) {
    LoadLocalCopy(index);
    return;
  }
  ZMemoryStream body;
  ZString error;
  Transfer([&] {
    if (index == 0) {
      // An exception of the definition's own download is the definition step's.
      error = DownloadFile(runContext, ZString("/download/").Append(list.file), body, false, nullptr);
      return;
    }
    try {
      error = DownloadFile(runContext, ZString("/download/").Append(list.file), body, false, nullptr);
    } catch (const ZException& e) {
      error = e.message.IsEmpty() ? ZString("The download failed.") : e.message;
    } catch (...) {
      error = "The download failed.";
    }
  });
  if (Stopping()) return;
  body.Seek(0, ZStream::kFromStart);
  const bool xml = ZString(list.file).FindNoCase(ZString(".xml")) >= 0;
  if (!error.IsEmpty()) {
    ReportListFailure(index, kNetwork, error);
    return;
  }
  if (xml && LooksLikeHtml(body)) {
    ReportListFailure(index, kHtml, error);
    return;
  }
  try {
    body.Seek(0, ZStream::kFromStart);
    if (index == 0) {
      model.ReadInstallationDefinition(body);
    } else if (index == 1) {
      model.ReadProductList(body);
      // The list names the download server for the rest of the run.
      runContext.serverAddress = model.serverAddress;
    } else {
      model.ReadInstallerDatabase(body);
    }
  } catch (const ZException&) {
    ReportListFailure(index, kCorrupt, error);
    return;
  }
  if (index == 0) {
    try {
      // A list that is there already as served is not written again.
      const ZString path = JoinPath(runContext.productDataFolder, ZString(list.file));
      body.Seek(0, ZStream::kFromStart);
      if (!ZFile::HoldsBytes(path, body.Data(), body.GetSize())) SaveStreamToFile(path, body);
    } catch (const ZException& e) {
      runContext.log.Write(ZString("Cannot save the trusted copy of InstallerDefinition.zbx: ").Append(e.message));
    }
  } else if (index == 2) {
    try {
      ZMemoryStream packed;
      WriteZbx(model.installerDatabase, packed, true);
      const ZString path = JoinPath(runContext.userDataFolder, ZString("ZINSTALLERDATABASE.zbx"));
      packed.Seek(0, ZStream::kFromStart);
      if (!ZFile::HoldsBytes(path, packed.Data(), packed.GetSize())) ZFile::SaveStreamSafely(path, packed);
    } catch (const ZException& e) {
      runContext.log.Write(ZString("Could not save INSTALLERDATABASE.zbx. Error: ").Append(e.message));
    }
  }
}

void ZManagerStartUp::ReportListFailure(int32_t index, int32_t kind, const ZString& error) {
  const ZString base(kLists[index].base);
  ZString title = base, details = base;
  if (kind == kNetwork) {
    title.Append(" (Network error: ").Append(error).Append(").");
    details.Append(".\n\nReason: Connection failed.\nPlease check your internet connection.\nDetails: ").Append(error);
  } else if (kind == kHtml) {
    title.Append(" (Downloaded file is not a valid XML / HTML proxy response received).");
    details.Append(
        ".\n\nReason: The downloaded file was blocked or modified (received HTML instead of XML).\nPlease check your "
        "Firewall, Proxy, or Antivirus settings (e.g., Web Protection).");
  } else {
    title.Append(" (Downloaded stream is corrupted or unparseable).");
    details.Append(
        ".\n\nReason: The downloaded file is corrupted or incomplete.\nThis can be caused by network instability or "
        "Antivirus content inspection.");
  }
  if (listFailure.IsEmpty()) listFailure = title;
  runContext.log.Write(ZString(title).Append("\n\n"));
  if (!runContext.silentMode) ShowErrorMessage(details);
  model.offlineMode = true;
  runContext.log.Write(ZString("Switching to offline mode...\n\n"));
  LoadLocalCopy(index);
}

void ZManagerStartUp::LoadLocalCopy(int32_t index) {
  if (index == 0) {
    // Throws when there is no trusted copy: the definition step reports it.
    model.LoadInstallationDefinition(ZString("ZInstallerDefinition.zbx"));
  } else if (index == 1) {
    try {
      model.LoadOfflineProductList(JoinPath(runContext.userDataFolder, ZString("PRODUCTSX.xml")));
    } catch (const ZException& e) {
      runContext.log.Write(ZString("\nOFFLINE mode: The list of available addons is corrupted."));
      runContext.log.Write(e.message);
    }
  } else {
    model.LoadPackedInstallerDatabase(JoinPath(runContext.userDataFolder, ZString("ZINSTALLERDATABASE.zbx")));
  }
}

// ---- placeholders, AAX bundles, migration ---------------------------------------------------

void ZManagerStartUp::CreatePathMacros() {
  ZGuardedCall("Creating path macros", [&] {
    BuildPathPlaceholders(model);
    // A definition without its plug-in folders gets the system's: a placeholder left
    // unexpanded would be taken as a folder below the current one.
    const char* const formats[][2] = {{"vst3plugins64", "VST3"}, {"clapplugins64", "CLAP"}, {"aaxplugins64", "AAX"}};
    for (const auto& [name, format] : formats) {
      const ZString key = ZString("{").Append(name).Append("}");
      if (model.placeholderNames.IndexOfNoCase(key) >= 0) continue;
      model.AddPathPlaceholder(ZString(name), ZString::FromUtf8(kvplatform::PluginFolder(format)));
    }
  });
}

void ZManagerStartUp::RemoveEmptyAaxBundles() {
  try {
    const ZString folder = ExpandPlaceholders(model, ZString("{aaxplugins64}"));
    // Only the maker's own folder is cleaned; here the AAX folder lies in it ("Vantrosk/AAX").
    const ZString last = ExtractFileName(folder);
    const bool makers = last.EqualsNoCase(ZString(kMaker)) ||
                        (last == "AAX" && ExtractFileName(ExtractFilePath(folder)).EqualsNoCase(ZString(kMaker)));
    if (!makers || !ZFile::DirectoryExists(folder)) return;
    int32_t removed = 0;
    for (const ZString& name : SubFolders(folder)) {
      const ZString path = JoinPath(folder, name);
      if (HasExtension(name, "aaxplugin")) {
        RemoveEmptyAaxBundle(runContext, &removed, path);
        continue;
      }
      for (const ZString& inner : SubFolders(path))
        if (HasExtension(inner, "aaxplugin")) RemoveEmptyAaxBundle(runContext, &removed, JoinPath(path, inner));
    }
    if (removed > 0) {
      ZString line;
      AssignFromFormatter(line,
                          ZFormatter("Removed {0} empty AAX bundles left by earlier uninstallations.").ArgInt(removed));
      runContext.log.Write(line);
    }
  } catch (const ZException& e) {
    runContext.log.Write(ZString("Cannot check the AAX folder for empty bundles. ").Append(e.message));
  }
}

void ZManagerStartUp::MigrateUninstallDefinitions() {
  if (!Elevator().IsElevated()) return;
  try {
    const ZString shared = JoinPath(runContext.productDataFolder, ZString("Uninstall"));
    const ZString marker = JoinPath(shared, ZString("Migrated"));
    const bool marked = ZFile::Exists(marker);
    if (ZFile::DirectoryExists(userUninstallFolder)) {
      ZStringArray names;
      ListPath(false, true, userUninstallFolder, userUninstallFolder, false, names,
               [](const ZString& path) { return HasExtension(path, "state"); });
      if (!marked) ZFile::CreatePathRecursive(shared);
      int32_t moved = 0;
      for (const ZString& name : names) {
        try {
          std::string source;
          // Links and anything else that is not a plain file stay where they are.
          if (!ReadRegularFileInside(userUninstallFolder, name, source)) continue;
          std::string target;
          bool targetExists = ReadRegularFileInside(shared, name, target);
          if (!targetExists && ZFile::PathExists(JoinPath(shared, name))) {
            runContext.log.Write(ZString("Cannot move the uninstall definition ")
                                     .Append(name)
                                     .Append(": the place in the shared folder is not a file."));
            continue;
          }
          if (!marked && !targetExists) {
            ZFileStream out;
            ZFile::CreateInsideFolder(out, shared, name);
            out.Write(source.data(), static_cast<int64_t>(source.size()));
            out.Close();
            targetExists = true;
            target = source;
          }
          if (!targetExists) continue;
          if (target != source) {
            // Another definition of the same name: neither is lost.
            runContext.log.Write(ZString("The uninstall definition ")
                                     .Append(name)
                                     .Append(" differs from the one in ")
                                     .Append(shared)
                                     .Append(" and stays in ")
                                     .Append(userUninstallFolder)
                                     .Append("."));
            continue;
          }
          ZFile::DeleteInsideFolder(userUninstallFolder, name);
          ++moved;
        } catch (const ZException& e) {
          runContext.log.Write(
              ZString("Cannot move the uninstall definition ").Append(name).Append(": ").Append(e.message));
        }
      }
      if (moved > 0) {
        ZString line;
        AssignFromFormatter(line, ZFormatter("{0} uninstall definitions moved to {1}.").ArgInt(moved).ArgString(shared));
        runContext.log.Write(line);
      }
      try {
        ZFile::RemoveDirectory(userUninstallFolder);
      } catch (const ZException&) {
        // Not empty: what stays there is kept.
      }
    }
    if (!marked) {
      ZFile::CreatePathRecursive(shared);
      ZFileStream out;
      ZFile::CreateInsideFolder(out, shared, ZString("Migrated"));
      out.Close();
    }
  } catch (const ZException& e) {
    runContext.log.Write(ZString("Cannot move the uninstall definitions: ").Append(e.message));
  }
}

// ---- records ---------------------------------------------------------------------------------

void ZManagerStartUp::LoadPackageRecords() {
  if (ZManagerModel::CountsAsLoaded(model.productList)) {
    try {
      model.CreateAddonItems();
    } catch (const ZException& e) {
      runContext.log.Write(ZString("Cannot read the list of available addons: ").Append(e.message));
    }
  }
  if (ZManagerModel::CountsAsLoaded(model.installerDatabase) &&
      ZManagerModel::CountsAsLoaded(model.installationDefinition)) {
    try {
      model.LoadPackageDatabase();
    } catch (const ZException& e) {
      runContext.log.Write(ZString("Cannot load the package data: ").Append(e.message));
      ZLockGuard hold(model.packageListLock);
      model.packages.DeleteAll();
    }
  }
  for (ZDataItem* category = model.installationDefinition.FirstSubItem(); category != nullptr;
       category = category->Next()) {
    if (!category->Name().EqualsNoCase(ZString("category"))) continue;
    for (ZDataItem* item = category->FirstSubItem(); item != nullptr; item = item->Next()) {
      if (!item->Name().EqualsNoCase(ZString("item"))) continue;
      if (item->GetAttributeInt(ZHashedKey("released"), 1) == 0) continue;
      auto* record = new ZPluginRecord(item);
      for (ZDataItem* state = model.pluginSettings.FirstSubItem(); state != nullptr; state = state->Next()) {
        if (state->GetAttributeText(ZHashedKey("name"), ZString()) != record->name) continue;
        record->installed = state->GetAttributeInt(ZHashedKey("Installed"), 0) != 0;
      }
      model.pluginRecords.Add(record);
    }
  }
}

// ---- finishing steps --------------------------------------------------------------------------

void ZManagerStartUp::SaveSettingsFiles(int32_t which) {
  model.SaveStateDocuments(which);
}

void ZManagerStartUp::Finish() {
  {
    ZLockGuard hold(model.packageListLock);
    for (ZPackage* package : model.packages) package->CancelRequest();
  }
  SaveSettingsFiles(3);
  if (startWorker) startWorker();
  if (model.packageSettings.FindAttribute(ZHashedKey("TourVersion")) == nullptr) {
    ZLockGuard hold(model.stateLock);
    model.packageSettings.SetAttribute(ZHashedKey("TourVersion"),
                                       ZVariant(int32_t(packageSettingsExisted || runContext.silentMode ? 1 : 0)));
  }
  if (runContext.silentMode) {
    runContext.log.Write(ZString("All Kiverno controls were created successfully."));
    if (runContext.exitCode > 0) {
      ZString line;
      AssignFromFormatter(line, ZFormatter("\nClosing Kiverno, error code: {0}").ArgInt(runContext.exitCode.load()));
      runContext.log.Write(line);
    }
    return;
  }
  runContext.log.Write(ZString("\nKiverno GUI created successfully."));
  const ZString wanted = Text(model.packageSettings, "OfflineDataStartupPath");
  if (!model.offlineMode || wanted.IsEmpty()) return;
  const ZString remembered = ReadOfflineDataStartupPath(runContext);
  SaveOfflineDataStartupPath(runContext, ZString());
  const ZString question = ZString("Continue loading the offline installation data from this folder?\n\n");
  const ZQuestions::Answer answer =
      remembered == wanted ? ZQuestions::Answer::kYes : AskBeforeDropping(ZString(question).Append(wanted));
  if (answer == ZQuestions::Answer::kYes) {
    if (loadOfflineData) loadOfflineData(wanted);
    return;
  }
  // A box closed without an answer keeps the folder: the next start asks again.
  if (answer == ZQuestions::Answer::kUnanswered) return;
  {
    ZLockGuard hold(model.stateLock);
    model.packageSettings.SetAttribute(ZHashedKey("OfflineDataStartupPath"), ZVariant(ZString()));
  }
  SaveSettingsFiles(1);
}
