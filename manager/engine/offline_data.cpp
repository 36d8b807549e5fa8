/*
 * Builds an offline installation folder from files already downloaded: the chosen addons, then the
 * packages, then the database and definition that describe them, and last the installers of the
 * manager itself. CreateOfflineData is the entry; it runs the steps in that order and turns
 * exceptions into a dialog, a log line and a false result. The copies are only noted by file
 * system while they are made, and one sync covers them before the database is put in place, so the
 * database does not name files that may not have reached the disk. Stop flags on the engine's
 * queue are polled between files and steps. Problems that need not end the run are gathered in
 * offlineDataMessages.
 */
#include "manager/engine/offline_data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/questions.h"
#include "core/exception.h"
#include "core/label_marks.h"
#include "core/path.h"
#include "data/data_item.h"
#include "data/standard_folders.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "io/folder_place.h"
#include "io/memory_stream.h"
#include "manager/engine/download_file.h"
#include "manager/engine/installer_signature.h"
#include "manager/engine/md5_list.h"
#include "manager/engine/offline_startup.h"
#include "manager/engine/package_engine.h"
#include "manager/helpers/engine_helpers.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/install_item.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/package.h"
#include "text/formatter.h"

namespace {

constexpr char kDatabaseName[] = "ZINSTALLERDATABASE.zbx";
constexpr char kDefinitionName[] = "ZInstallerDefinition.zbx";

// Equal length is required first, so a name never matches one that merely begins with it.
bool SameNoCase(const ZString& a, const ZString& b) {
  return a.Length() == b.Length() && a.CompareRangeNoCase(0, b, 0) == 0;
}

bool ListedNoCase(const ZStringArray& list, const ZString& name) {
  for (const ZString& entry : list)
    if (SameNoCase(entry, name)) return true;
  return false;
}

// The part of a URL after its last "/" or "\"; refused unless it is a plain file name.
ZString UrlFileName(const ZString& url) {
  // Stays -1 when the URL has no separator, and Mid then takes the whole text. For "/a/b.pkgm" the
  // cut is 2, so Mid(3, 6) gives "b.pkgm". The result is joined to the download and target
  // folders, which is why a name that is not a plain relative one throws.
  int32_t cut = -1;
  for (int32_t i = 0; i < url.Length(); ++i)
    if (url[i] == u'/' || url[i] == u'\\') cut = i;
  ZString name = url.Mid(cut + 1, url.Length() - cut - 1);
  if (!IsNormalizedRelativePath(name)) ZException::Throw(ZString("Invalid name of an offline data file: ").Append(MarkLabelData(url)));
  return name;
}

// Works on a copy because Append changes the string it is called on. "x.pkgm" gives "x.pkgm.md5",
// the name under which a list lies beside its file.
ZString WithMd5(const ZString& path) {
  ZString p = path;
  return p.Append(".md5");
}

// Either flag ends the run. Callers ask between files and steps, so a copy that has begun is
// finished first.
bool StopRequested(const ZPackageEngine& engine) {
  return engine.queue.offlineStopRequested || engine.queue.offlineDataCancelled;
}

void Dialog(ZPackageEngine& engine, const ZString& text) {
  engine.ShowDialogFromWorker(text, false, ZString(), ZString(), ZString(), 2, false, ZString());
}

ZString Rule() {
  ZString line;
  line.AppendChars(u'=', 289);
  return line;
}

// The addon phase: false when there was nothing to copy at all.
bool CopyAddons(ZPackageEngine& engine, ZOfflineData& data, bool& stopped, ZOfflineFileSystems& written) {
  ZRunContext& runContext = engine.runContext;
  const ZString& target = data.offlineTargetFolder;
  ZFile::CreatePathRecursive(target);
  // Two passes: the first gathers names and adds up sizes, the second copies. The total must be
  // known before the first copy, as the progress is a share of it.
  ZStringArray copyList;
  int64_t total = 0;
  for (int32_t i = 0; i < engine.model.addonItems.Count(); ++i) {
    ZInstallItem& item = *engine.model.addonItems[i];
    for (const ZString& chosen : engine.offlineAddonNames) {
      // Chosen addons are matched with the model by name, ignoring case; a chosen name that the
      // model does not have copies nothing.
      if (!SameNoCase(chosen, item.GetName())) continue;
      const ZString name = UrlFileName(item.GetUrl());
      // An addon whose download was left out is recorded as a message and skipped together with
      // its updates, while the other chosen addons are still copied.
      if (ListedNoCase(engine.offlineLeftOutFiles, name)) {
        runContext.log.Write(
            ZString("Addon ").Append(item.GetName()).Append(" was not downloaded, not copied."));
        ZString missing;
        AssignFromFormatter(missing, ZFormatter("The addon {0} could not be downloaded.").ArgString(item.GetName()));
        data.offlineDataMessages.Add(missing);
        continue;
      }
      copyList.Add(name);
      const ZString source = JoinPath(runContext.downloadFolder, name);
      if (ZFile::Exists(source))
        total += ZFile::GetFileSize(source);
      else
        Dialog(engine, ZString("Cannot obtain size of file: ").Append(MarkLabelData(source)));
      // Each update of an addon is a file of its own, named by its url attribute, and is copied
      // with its own MD5 list like the addon's main file.
      for (ZDataItem* update : item.updateNodes) {
        const ZString updateName = UrlFileName(update->GetRequiredAttribute(ZHashedKey("url")).AsString());
        copyList.Add(updateName);
        total += ZFile::GetFileSize(JoinPath(runContext.downloadFolder, updateName));
      }
    }
  }
  // Also the guard for the division by total below. It is reached when no chosen addon matched,
  // all were left out or no file had any size; false then ends the whole run.
  if (total == 0) {
    Dialog(engine, ZString("No downloded addon available, user deleted? Please download offline installation data again."));
    return false;
  }
  // The progress already reached is the base for the addon phase. With p0 = 0.2 and half the bytes
  // copied, the share is 0.2 + 0.8 * 0.8 * 0.5 = 0.52. At the end it would be 0.84, so it is
  // capped at 0.8, the value at which the package phase starts.
  const double p0 = GetStatusProgress(engine.runContext);
  int64_t copied = 0;
  ZString current;
  try {
    for (const ZString& name : copyList) {
      // A stop is reported through the flag, not the result: false is kept for the case that there
      // was nothing to copy.
      if (StopRequested(engine)) {
        stopped = true;
        return true;
      }
      const ZString source = JoinPath(runContext.downloadFolder, name);
      const int64_t size = ZFile::GetFileSize(source);
      // Remembers which file is being handled, so the handler below can name it; it moves on to
      // the MD5 list before that is copied.
      current = source;
      runContext.log.Write(ZString("Copying file: ").Append(source).Append(" to ").Append(target));
      ZFile::CopyFile(source, JoinPath(target, name));
      // Noted once per pair: the MD5 list goes into the same folder and so lies on the same file
      // system.
      written.Note(JoinPath(target, name));
      copied += size;
      const double share = std::min(0.8, p0 + 0.8 * (1.0 - p0) * static_cast<double>(copied) / static_cast<double>(total));
      engine.SetStatusInfo(ZString("Copying file : ").Append(MarkLabelData(source)).Append(" to ").Append(MarkLabelData(target)), true, share);
      runContext.log.Write(ZString("Success!"));
      current = WithMd5(source);
      runContext.log.Write(ZString("Copying file: ").Append(current).Append(" to ").Append(target));
      ZFile::CopyFile(current, JoinPath(target, WithMd5(name)));
      runContext.log.Write(ZString("Success!"));
    }
  } catch (const ZException& e) {
    // A failed copy ends the addon phase but not the run: the user is told, a message is kept, and
    // the true below lets the packages follow. An invalid file name is different, as it throws in
    // the first pass, outside this try, and ends the run.
    Dialog(engine, ZString("Error copying file: ")
                       .Append(MarkLabelData(current))
                       .Append(" to folder ")
                       .Append(MarkLabelData(target))
                       .Append(" ")
                       .Append(e.message));
    data.offlineDataMessages.Add(ZString("Copying the addons failed."));
  }
  return true;
}

// Clears the PKG tree of an earlier run before the new copies are made, so packages no longer in
// the model do not stay behind. If that fails, the run goes on with a message and copies into the
// folder as it is.
void DeleteOldPackages(ZPackageEngine& engine, ZOfflineData& data) {
  ZRunContext& runContext = engine.runContext;
  const ZString old = JoinPath(data.offlineTargetFolder, ZString("PKG"));
  if (!ZFile::PathExists(old)) return;
  try {
    runContext.log.Write(ZString("Target folder: ").Append(old).Append(" exists, deleting it."));
    ZFile::DeleteDirectoryTree(old);
    runContext.log.Write(ZString("Target folder: ").Append(old).Append(" successfully deleted.\n"));
  } catch (const ZException& e) {
    Dialog(engine, ZString("Error deleting target folder: ").Append(MarkLabelData(old)).Append(" ").Append(e.message));
    data.offlineDataMessages.Add(ZString("The old packages in ").Append(MarkLabelData(old)).Append(" could not be deleted."));
  }
}

// False after a stop; missing counts the packages left out.
bool CopyPackages(ZPackageEngine& engine, ZOfflineData& data, int32_t& missing, ZOfflineFileSystems& written) {
  ZRunContext& runContext = engine.runContext;
  engine.SetStatusInfo(ZString("Copying packages to ").Append(MarkLabelData(data.offlineTargetFolder)), true, 0.8);
  const int32_t count = engine.model.packages.Count();
  for (int32_t i = 0; i < count; ++i) {
    if (StopRequested(engine)) return false;
    ZPackage& package = *engine.model.packages[i];
    // Worked out before the package is tested for presence, so an invalid folder ends the run even
    // for a package that would have been skipped.
    const ZString destination = JoinPath(data.offlineTargetFolder, OfflinePackageFolder(package.GetLocalFolder(false)));
    // A package counts as present only with its MD5 list beside it, and not when its download was
    // left out, even if a file of that name exists.
    const bool absent = package.localFilePath.IsEmpty() || !ZFile::Exists(package.localFilePath) ||
                        !ZFile::Exists(WithMd5(package.localFilePath)) ||
                        ListedNoCase(engine.offlineLeftOutFiles, package.fileName);
    if (absent) {
      runContext.log.Write(ZString("Package ")
                               .Append(package.GetName())
                               .Append(" (")
                               .Append(package.localFilePath)
                               .Append(") was not downloaded, not copied."));
      // The loop goes on after a missing package, so the caller can give the full number in one
      // message.
      ++missing;
      continue;
    }
    // Checked before the join, so that the name cannot lead out of the destination folder.
    if (!IsNormalizedRelativePath(package.fileName))
      ZException::Throw(ZString("Invalid name of a package file: ").Append(package.fileName));
    if (!ZFile::PathExists(destination)) ZFile::CreatePathRecursive(destination);
    const ZString file = JoinPath(destination, package.fileName);
    ZFile::CopyFile(package.localFilePath, file);
    written.Note(file);
    runContext.log.Write(
        ZString("File: ").Append(package.localFilePath).Append(" successfully copied to: ").Append(file));
    ZFile::CopyFile(WithMd5(package.localFilePath), WithMd5(file));
    runContext.log.Write(ZString("File: ")
                             .Append(WithMd5(package.localFilePath))
                             .Append(" successfully copied to: ")
                             .Append(WithMd5(file)));
  }
  return true;
}

// "03.06" -> "03_06"
ZString VersionText(const ZString& version) {
  // Replaces the first dot only; a text without a dot, including an empty one, comes back
  // unchanged.
  ZString text = version;
  const int32_t dot = text.FindNoCase(ZString("."));
  if (dot >= 0) {
    text.Remove(dot, 1);
    text.Insert(dot, ZString("_"));
  }
  return text;
}

// Removes installers of other versions from the target folder. A file is touched only if its name
// has both the product prefix and one of the installer endings; it stays if it contains one of the
// version texts in keep. With "03_06" in keep, an installer with "03_05" in its name goes.
void DeleteOldInstallers(const ZOfflineData& data, const ZStringArray& keep) {
  ZStringArray names;
  ListPath(false, true, ZString(), data.offlineTargetFolder, false, names);
  for (const ZString& name : names) {
    if (name.Find(ZString("Kiverno_")) < 0) continue;
    const bool installer = name.Find(ZString("_setup.exe")) > 0 || name.Find(ZString("_setupmac.zip")) > 0 ||
                           name.Find(ZString("_setupmac.pkg")) > 0;
    if (!installer) continue;
    bool current = false;
    // An empty version text is passed over, so it cannot count as a match and keep a file.
    for (const ZString& text : keep) current |= !text.IsEmpty() && name.Find(text) >= 0;
    if (current) continue;
    try {
      // Cleaning up is a courtesy: a file that cannot be deleted stays, and the loop goes on with
      // the next name.
      ZFile::DeleteFile(JoinPath(data.offlineTargetFolder, name));
    } catch (const ZException&) {
    }
  }
}

// Downloads one installer and reports the outcome. An empty version means there is nothing to ask
// for, so no download is tried. A failure becomes a message for the user and not an exception, and
// the progress advances by step either way, so a missing installer does not undo the copied data.
void FetchInstaller(ZPackageEngine& engine, ZOfflineData& data, const ZString& name, const ZString& version,
                    double step) {
  const ZString error = version.IsEmpty() ? ZString("The version list was not read.")
                                          : DownloadManagerInstaller(engine, data, name, version);
  if (!error.IsEmpty()) {
    engine.SetStatusInfo(ZString("Cannot download setup: ").Append(MarkLabelData(name)).Append("."), true, GetStatusProgress(engine.runContext) + step);
    data.offlineDataMessages.Add(
        ZString("The installer ").Append(MarkLabelData(name)).Append(" could not be downloaded. ").Append(error));
  } else {
    engine.SetStatusInfo(ZString("Setup: ").Append(MarkLabelData(name)).Append(" downloaded successfully."), true,
                         GetStatusProgress(engine.runContext) + step);
  }
}

// Returns false after a stop or when the data is incomplete, and throws for errors that make the
// folder unusable. The order matters: old packages go before new ones are copied, and the database
// is saved only when no package is missing.
bool RunCreateOfflineData(ZPackageEngine& engine, ZOfflineData& data) {
  ZRunContext& runContext = engine.runContext;
  runContext.log.Write(Rule());
  runContext.log.Write(ZString("\nCopying packages to destination offline folder..."));
  // The copies are not synced one by one: the sync before the database goes in place
  // puts all of them on the disk.
  ZOfflineFileSystems written;
  // When the target is the download folder itself, the addon files are already there and copying
  // them onto themselves is left out.
  if (!SameNoCase(data.offlineTargetFolder, runContext.downloadFolder) && !engine.offlineAddonNames.IsEmpty()) {
    bool stopped = false;
    if (!CopyAddons(engine, data, stopped, written)) return false;
    if (stopped) return false;
  }
  DeleteOldPackages(engine, data);
  int32_t missing = 0;
  if (!CopyPackages(engine, data, missing, written)) return false;
  // Returns before the database and the definition are written, so an incomplete set of packages
  // gets no new records.
  if (missing > 0) {
    ZString text;
    AssignFromFormatter(text, ZFormatter("{0} installation package(s) could not be downloaded and are missing in "
                                         "the offline installation data.\nPlease create the offline installation "
                                         "data again.")
                                  .ArgInt(missing));
    Dialog(engine, text);
    return false;
  }
  runContext.log.Write(ZString("\nAll packages successfully copied to target offline folder."));
  engine.SetStatusInfo(ZString("All packages successfully copied to target offline folder"), true, 0.9);
  // Has to be set before SaveToFile below, so that the saved database carries it.
  engine.model.installerDatabase.SetAttribute(ZHashedKey("TargetVersion"), ZVariant(data.targetVersion));
  // The database and the definition name the copies: written beside their places, they
  // go to the disk with the copies in one sync, and in place only after it.
  ZReplaceRun records;
  {
    // While gather lives, the two saves are collected in records instead of replacing their files
    // at once. The block ends it before the sync.
    ZReplaceRun::Gather gather(&records);
    engine.model.installerDatabase.SaveToFile(JoinPath(data.offlineTargetFolder, ZString(kDatabaseName)), true);
    // A machine that never reached the server has no definition of its own.
    if (ZManagerModel::CountsAsLoaded(engine.model.installationDefinition))
      engine.model.installationDefinition.SaveToFile(JoinPath(data.offlineTargetFolder, ZString(kDefinitionName)),
                                                     true);
  }
  // Adds the target folder itself. Without addons only folders below PKG have been noted, and one
  // of them could be a mount of its own; the records waiting here must be covered by the sync as
  // well.
  written.Note(JoinPath(data.offlineTargetFolder, ZString(kDatabaseName)));
  ZString unsynced;
  // If the copies may not be on the disk, the waiting records are dropped, and neither file is put
  // in place.
  if (const int err = written.Sync(&unsynced); err != 0) {
    records.Discard();
    ZException::Throw(ZString("Cannot put the offline installation data on the disk in ")
                          .Append(MarkLabelData(unsynced))
                          .Append(": ")
                          .Append(ZString::FromUtf8(std::strerror(err))));
  }
  // The only run passed in is records, so the front entry of the result holds its failures. The
  // device is handed over only when all copies lie on one file system.
  const auto failures = ZReplaceRun::FinishTogether(
      {&records}, [](size_t, const std::vector<ZReplaceRun::Failure>&) { return true; }, written.OnlyDevice());
  if (!failures.front().empty())
    ZException::Throw(ZString("Cannot save ")
                          .Append(MarkLabelData(JoinPath(data.offlineTargetFolder, ZString(kDatabaseName))))
                          .Append(". ")
                          .Append(ZString::FromUtf8(std::strerror(failures.front().front().error))));
  runContext.log.Write(ZString("\nFile INSTALLERDATABASE.zbx successfully copied."));

  const ZString pcText = VersionText(data.newestManagerVersion);
  // The macOS build may lag: its installer is named after the macOS list's newest.
  const ZString macVersion = data.newestMacManagerVersion.IsEmpty() ? data.newestManagerVersion
                                                                    : data.newestMacManagerVersion;
  const ZString macText = VersionText(macVersion);
  if (StopRequested(engine)) return false;
  // Both version texts are kept, since the two platforms may be at different versions.
  ZStringArray keep;
  keep.Add(pcText);
  keep.Add(macText);
  DeleteOldInstallers(data, keep);
  // Two installers share the step: with both chosen, each adds 0.025 and the progress goes from
  // 0.9 to 0.95; the PC installer alone gets there in one step of 0.05.
  const double step = data.installerMac ? 0.025 : 0.05;
  if (data.installerPc) {
    const ZString name = ZString("Kiverno_").Append(pcText).Append("_setup.exe");
    engine.SetStatusInfo(ZString("Downloading setup: ").Append(MarkLabelData(name)).Append(" ..."), true, 0.9);
    FetchInstaller(engine, data, name, data.newestManagerVersion, step);
  }
  if (StopRequested(engine)) return false;
  if (data.installerMac) {
    const ZString name = ZString("Kiverno_").Append(macText).Append("_setupmac.zip");
    engine.SetStatusInfo(ZString("Downloading setup: ").Append(MarkLabelData(name)).Append(" ..."), true, GetStatusProgress(engine.runContext));
    FetchInstaller(engine, data, name, macVersion, step);
  }
  // A stop during the last download still makes the run count as not completed, though the files
  // are in place by then.
  return !StopRequested(engine);
}

}  // namespace

// Remembers the file system a copy went to by holding its folder open, one descriptor per device.
// Errors do not throw here: the first one is kept with its folder and comes out of Sync, so the
// copying loops need no handling of their own.
void ZOfflineFileSystems::Note(const ZString& file) {
  const ZString folder = ExtractFilePath(file);
  ZUniqueFd fd(::open(folder.ToUtf8().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st;
  // fstat runs only when the open succeeded, so errno belongs to whichever of the two calls
  // failed.
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
    if (noteError_ == 0) {
      noteError_ = errno;
      notePath_ = folder;
    }
    return;
  }
  // A device already known needs no second descriptor; the one just opened is closed when fd goes
  // out of scope.
  for (const System& s : systems_)
    if (s.device == st.st_dev) return;
  systems_.push_back(System{st.st_dev, std::move(fd), folder});
}

// Flushes each noted file system as a whole with syncfs, instead of each file. Returns 0 or the
// first error, and sets failedPath only with an error. An error from Note counts first, because
// the copies in that folder may not be covered by a sync at all.
int ZOfflineFileSystems::Sync(ZString* failedPath) {
  int failed = noteError_;
  if (failed != 0) *failedPath = notePath_;
  // syncfs comes first in the condition, so the remaining systems are still flushed after one has
  // failed. EINVAL and EROFS are not counted as failures.
  for (const System& s : systems_)
    if (::syncfs(s.folder.get()) != 0 && errno != EINVAL && errno != EROFS && failed == 0) {
      failed = errno;
      *failedPath = s.path;
    }
  return failed;
}

// Gives a device only if it is certain that all noted files share it: no system, several systems
// or a folder that could not be opened give nothing.
std::optional<dev_t> ZOfflineFileSystems::OnlyDevice() const {
  if (systems_.size() != 1 || noteError_ != 0) return std::nullopt;
  return systems_.front().device;
}

// Checks the folder before any work begins and reports problems to the user itself, so a caller
// needs only the result. An existing folder is accepted as it was given.
bool EnsureOfflineTargetFolder(ZString& offlineTargetFolder) {
  if (offlineTargetFolder.IsEmpty()) {
    ShowErrorMessage(
        ZString("No target folder for offline installation data is set. Please set correct folder first!"));
    return false;
  }
  if (ZFile::DirectoryExists(offlineTargetFolder)) return true;
  try {
    // Written back to the caller's string, so a newly created folder is afterwards known by its
    // absolute path. The string keeps that path even if creating the folder then fails, and the
    // message shows it.
    offlineTargetFolder = MakeAbsolutePath(offlineTargetFolder);
    ZFile::CreatePathRecursive(offlineTargetFolder);
    return true;
  } catch (const ZException& e) {
    ShowErrorMessage(ZString("Cannot create target folder: ")
                         .Append(MarkLabelData(offlineTargetFolder))
                         .Append(" Please set folder with offline installation data in different location.\n ")
                         .Append(MarkLabelText(e.message)));
    return false;
  }
}

// The status is shared between threads, so the value is copied out under its lock. By the time a
// caller uses it, the progress may have moved on.
double GetStatusProgress(ZRunContext& runContext) {
  ZLockGuard hold(runContext.status.lock);
  return runContext.status.progress;
}

// Turns a package's local folder into its place in the offline data: "Sub\a" becomes "PKG/Sub/a".
// An empty path or one that is not a safe relative path throws.
ZString OfflinePackageFolder(const ZString& packagePath) {
  ZString path = packagePath;
  // Comes before the check, so that a path written with backslashes is judged by the same
  // separators it will be used with.
  path.ReplaceChar(u'\\', u'/');
  if (path.IsEmpty() || !IsSafeRelativePath(path))
    ZException::Throw(ZString("Invalid path of a package: ").Append(packagePath));
  // Always below "PKG/", so that the loader can take the folder back as it is.
  return ZString("PKG/").Append(path);
}

// The outer guard around the run: a ZException ends here as a log line, a status text and false.
bool CreateOfflineData(ZPackageEngine& engine, ZOfflineData& data) {
  ZRunContext& runContext = engine.runContext;
  try {
    return RunCreateOfflineData(engine, data);
  } catch (const ZException& e) {
    // After a stop requested by the user the exception is no news, so the dialog is left out; the
    // log and the status still get the text.
    if (!StopRequested(engine)) {
      ZString text;
      AssignFromFormatter(text, ZFormatter("Copying the offline installation data to {0} failed.\n\n{1}")
                                    .ArgString(MarkLabelData(data.offlineTargetFolder))
                                    .ArgString(e.message));
      Dialog(engine, text);
    }
    runContext.log.Write(ZString("Copying the offline installation data failed: ").Append(e.message));
    engine.SetStatusInfo(e.message, false, 0.0);
    return false;
  }
}

// Puts one installer and its signature into the target folder. An empty string means success, any
// other text is the reason for the failure. An installer already there is verified first and kept
// if it passes, which saves the download when the data is created again.
ZString DownloadManagerInstaller(ZPackageEngine& engine, ZOfflineData& data, const ZString& fileName,
                                 const ZString& version) {
  ZRunContext& runContext = engine.runContext;
  if (!IsNormalizedRelativePath(fileName)) return ZString("Invalid name of the installer: ").Append(MarkLabelData(fileName));
  const ZString target = JoinPath(data.offlineTargetFolder, fileName);
  // A file from an earlier run stays only when it is whole and the maker's.
  if (ZFile::Exists(target)) {
    const ZString check = VerifyInstallerFile(runContext, target, version);
    if (check.IsEmpty()) return ZString();
    runContext.log.Write(
        ZString("The installer ").Append(target).Append(" is downloaded again: ").Append(check));
  }
  ZString urlPath("/download/kiverno/");
  urlPath.Append(fileName);
  // Both files are received in memory before anything is written, so a failed download leaves what
  // is in the target folder as it was. The signature is requested only after the installer has
  // arrived.
  ZMemoryStream installer;
  ZMemoryStream signature;
  ZString error = DownloadFile(runContext, urlPath, installer, true, nullptr);
  if (error.IsEmpty())
    error = DownloadFile(runContext, InstallerSignaturePath(urlPath), signature, true, nullptr);
  if (!error.IsEmpty()) {
    runContext.log.Write(
        ZString("Download error: ").Append(error).Append(" \nsetup file: ").Append(fileName));
    return error;
  }
  try {
    // The signature is saved first: if that throws, the new installer is not written without its
    // signature.
    SaveStreamToFile(InstallerSignaturePath(target), signature);
    SaveStreamToFile(target, installer);
    runContext.log.Write(ZString("Kiverno  installer sucesfully copied to: ").Append(target));
  } catch (const ZException& e) {
    const ZString text = ZString("Cannot save setup: ").Append(MarkLabelData(target)).Append(" ").Append(e.message);
    Dialog(engine, text);
    // The text goes back as the error too, so the caller records it in the messages and not only
    // in the dialog.
    return text;
  }
  return ZString();
}
