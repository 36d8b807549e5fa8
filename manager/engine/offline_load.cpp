// Loading an offline installation folder on the machine without a network.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "app/questions.h"
#include "core/exception.h"
#include "core/file_filter.h"
#include "core/path.h"
#include "data/data_item.h"
#include "data/standard_folders.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "io/hash_stream.h"
#include "manager/engine/installer_signature.h"
#include "manager/engine/md5_list.h"
#include "manager/engine/offline_data.h"
#include "manager/engine/offline_startup.h"
#include "manager/engine/self_update.h"
#include "manager/helpers/engine_helpers.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/package.h"
#include "text/formatter.h"
#include "text/scanner.h"

namespace kv::engine_internal {
namespace {

constexpr char kDatabaseName[] = "ZINSTALLERDATABASE.zbx";
constexpr char kDefinitionName[] = "ZInstallerDefinition.zbx";

bool SameNoCase(const ZString& a, const ZString& b) {
  return a.Length() == b.Length() && a.CompareRangeNoCase(0, b, 0) == 0;
}

bool HasExtension(const ZString& name, const char* extension) {
  return SameNoCase(ExtractFileExtension(name), ZString(extension));
}

// Opens a plain file of the offline folder for reading: no link on the way or at the
// end, nothing but a regular file (a FIFO must not hang the load).
void OpenOfflineFile(ZFileStream& in, const ZString& folder, const ZString& relative, struct stat* info = nullptr) {
  struct stat own;
  struct stat* status = info != nullptr ? info : &own;
  const int fd = ZFile::OpenInsideFolder(folder, relative, O_RDONLY | O_NONBLOCK, status);
  const ZString path = JoinPath(folder, relative);
  if (fd < 0) ZException::Throw(ZString("Missing file or a link: ").Append(path));
  if (!S_ISREG(status->st_mode)) {
    ::close(fd);
    ZException::Throw(ZString("Not a plain file: ").Append(path));
  }
  in.AttachHandle(fd, path);
}

// Replaces target with the offline file: the old one stays whole until the copy is.
void TakeOfflineFile(const ZString& folder, const ZString& relative, const ZString& target) {
  ZFileStream in;
  OpenOfflineFile(in, folder, relative);
  ZFile::SaveStreamSafely(target, in);
}

// Replaces target with a package of the offline folder only when the package matches the
// MD5 list beside it, checked block by block while it is copied: a damaged package never
// replaces the user's copy. False (target untouched) when it does not match or has no
// valid list.
bool TakeOfflinePackage(ZFileStream& in, const ZString& folder, const ZString& listRelative,
                        const ZString& target) {
  ZStringArray digests;
  int64_t size = 0;
  try {
    ZFileStream list;
    OpenOfflineFile(list, folder, listRelative);
    if (!ParseMd5List(list, digests, size) || !CoversSize(digests, size)) return false;
  } catch (const ZException&) {
    return false;
  }
  constexpr int64_t kBlock = 1048576;
  bool matched = true;
  try {
    ZFile::WriteFileSafely(target, [&](ZFileStream& out) {
      std::vector<char> block(kBlock);
      int64_t done = 0;
      for (int32_t i = 0; i < digests.Count(); ++i) {
        const int64_t want = std::min(kBlock, size - done);
        if (in.Read(block.data(), want) != want || !Md5Hex(block.data(), want).EqualsNoCase(digests[i])) {
          matched = false;
          ZException::Throw(ZString("The package does not match its MD5 list."));
        }
        out.Write(block.data(), want);
        done += want;
      }
      // A longer file is not the listed one either.
      if (in.Read(block.data(), 1) != 0) {
        matched = false;
        ZException::Throw(ZString("The package is longer than its MD5 list says."));
      }
    });
  } catch (const ZException&) {
    if (!matched) return false;
    throw;
  }
  return true;
}

// Two loads into one user's folders at once would replace the same files through the
// same temporary names: the second waits for the first. The lock is on the folder itself
// and goes with the process.
class UserFolderLock {
 public:
  explicit UserFolderLock(ZRunContext& runContext) {
    try {
      ZFile::CreatePathRecursive(runContext.userDataFolder);
    } catch (const ZException&) {
      return;  // the load reports what it cannot write
    }
    fd_ = ::open(runContext.userDataFolder.ToUtf8().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
    runContext.log.Write(ZString("Waiting for another load of offline installation data into ")
                             .Append(runContext.userDataFolder)
                             .Append(" to finish..."));
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~UserFolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  UserFolderLock(const UserFolderLock&) = delete;
  UserFolderLock& operator=(const UserFolderLock&) = delete;

 private:
  int fd_ = -1;
};

// Whether the file has the size and block digests of the list.
bool MatchesMd5List(const ZString& path, const ZStringArray& digests, int64_t size) {
  if (!CoversSize(digests, size) || ZFile::GetFileSize(path) != size) return false;
  ZFileStream in(path, ZFileStream::ModeRead);
  constexpr int64_t kBlock = 1048576;
  std::vector<char> block(kBlock);
  for (int32_t i = 0; i < digests.Count(); ++i) {
    const int64_t want = std::min(kBlock, size - i * kBlock);
    if (in.Read(block.data(), want) != want) return false;
    if (!Md5Hex(block.data(), want).EqualsNoCase(digests[i])) return false;
  }
  return true;
}

// A same-sized copy of an addon file is taken again only when the folder's list for it
// says the copy is not the file.
bool AddonCopyIsCurrent(const ZString& folder, const ZString& name, const ZString& target) {
  const ZString source = JoinPath(folder, name);
  if (!ZFile::Exists(target) || ZFile::GetFileSize(target) != ZFile::GetFileSize(source)) return false;
  if (HasExtension(name, "md5")) return false;  // the lists are small: always taken
  ZString listName = name;
  listName.Append(".md5");
  ZFileStream list;
  try {
    OpenOfflineFile(list, folder, listName);
  } catch (const ZException&) {
    return true;  // no list to judge by
  }
  ZStringArray digests;
  int64_t size = 0;
  if (!ParseMd5List(list, digests, size)) return true;
  return MatchesMd5List(target, digests, size);
}

void Report(ZQuestions& questions, const ZString& text) {
  questions.Show(ZQuestions::Notice::kError, text, ZString());
}

void ShowProgress(ZQuestions& questions, int64_t handled, int64_t total) {
  // Nothing to copy counts as done.
  if (total <= 0) {
    questions.Progress(ZString("Loading offline installation data..."), 1, 1);
    return;
  }
  questions.Progress(ZString("Loading offline installation data..."), std::min(handled, total), total);
}

// The self-update from the folder; true when the installer was started.
bool OfferSelfUpdate(ZManagerModel& model, ZQuestions& questions, const ZString& folder,
                     const ZOfflineLoadOptions& options) {
  ZRunContext& runContext = model.runContext;
  ZString remembered;
  {
    ZLockGuard hold(model.stateLock);
    remembered = model.packageSettings.GetAttributeText(ZHashedKey("OfflineDataStartupPath"), ZString());
  }
  if (!remembered.IsEmpty()) {
    // This load continues one that a self-update interrupted: its installer is not
    // offered again.
    {
      ZLockGuard hold(model.stateLock);
      model.packageSettings.SetAttribute(ZHashedKey("OfflineDataStartupPath"), ZVariant(ZString()));
    }
    model.SaveStateDocuments(1);
    return false;
  }
  const ZString running = options.managerVersion.IsEmpty() ? ZString(kManagerVersion) : options.managerVersion;
  ZStringArray names;
  ListPath(false, true, ZString(), folder, false, names);
  ZString found;
  ZString version;
  for (const ZString& name : names) {
    const ZString v = OfflineInstallerVersion(runContext.applicationName, name);
    if (v.IsEmpty() || !IsNewerManagerVersion(v, running)) continue;
    struct stat info;
    if (::lstat(JoinPath(folder, name).ToUtf8().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    found = name;
    version = v;
    break;
  }
  if (found.IsEmpty()) return false;
  if (options.autoSelfUpdate) {
    questions.Show(ZQuestions::Notice::kInformationOk,
                   ZString("A new version ")
                       .Append(version)
                       .Append(" of ")
                       .Append(runContext.applicationName)
                       .Append(" is available. Updating now."),
                   ZString());
  } else {
    ZString text;
    AssignFromFormatter(text, ZFormatter("A new version {0} of {1} is available. Would you like to update now?")
                                  .ArgString(version)
                                  .ArgString(runContext.applicationName));
    if (!questions.AskQuestion(text, true, ZString(), false, false)) return false;
  }
  const ZString installer = JoinPath(folder, found);
  const ZString error = VerifyInstallerFile(runContext, installer, version);
  if (!error.IsEmpty()) {
    runContext.log.Write(ZString("Self update from the offline installation data cancelled: ").Append(error));
    Report(questions, ZString("Cannot update ")
                          .Append(runContext.applicationName)
                          .Append(" from the offline installation data, its installer failed verification.\n\n")
                          .Append(error));
    return false;
  }
  {
    ZLockGuard hold(model.stateLock);
    model.packageSettings.SetAttribute(ZHashedKey("OfflineDataStartupPath"), ZVariant(folder));
  }
  model.SaveStateDocuments(1);
  SaveOfflineDataStartupPath(runContext, folder);
  LaunchSelfUpdateInstaller(runContext, installer, version);
  return true;
}

// The database (and the definition the folder carries) read from the folder, then
// taken into the user's folders; false after a box.
bool TakeDatabase(ZManagerModel& model, ZQuestions& questions, const ZString& folder) {
  ZRunContext& runContext = model.runContext;
  const ZString cannotLoad = ZString("Cannot load file ")
                                 .Append(kDatabaseName)
                                 .Append(", please contact our support, or try creating the offline installation "
                                         "data again.");
  const bool hasDefinition = ZFile::Exists(JoinPath(folder, ZString(kDefinitionName)));
  ZFileStream definition;
  ZFileStream database;
  ZString loadError;
  const char* reading = kDatabaseName;
  {
    ZLockGuard hold(model.packageListLock);
    try {
      if (hasDefinition) {
        reading = kDefinitionName;
        OpenOfflineFile(definition, folder, ZString(kDefinitionName));
        model.ReadInstallationDefinition(definition);
        if (!ZManagerModel::CountsAsLoaded(model.installationDefinition))
          ZException::Throw("The installation definition is empty.");
      }
      reading = kDatabaseName;
      OpenOfflineFile(database, folder, ZString(kDatabaseName));
      model.ReadInstallerDatabase(database);
      if (!ZManagerModel::CountsAsLoaded(model.installerDatabase)) ZException::Throw("The database is empty.");
    } catch (const ZException& e) {
      AssignFromFormatter(loadError, ZFormatter(" The offline file {0} is damaged ({1}).")
                                         .ArgString(JoinPath(folder, ZString(reading)))
                                         .ArgString(e.message));
      // No records stay that name packages of a database that is not there.
      model.installerDatabase.Clear();
      model.packages.Clear(false, true);
    }
  }
  if (!loadError.IsEmpty()) {
    runContext.log.Write(ZString("The offline installation data are damaged, nothing was loaded: ").Append(loadError));
    Report(questions, ZString(cannotLoad).Append(loadError));
    return false;
  }
  const ZString source = JoinPath(folder, ZString(kDatabaseName));
  try {
    runContext.log.Write(ZString("\nCopying file : ").Append(source).Append("to user data..."));
    database.Seek(0, 0);
    ZFile::CreatePathRecursive(runContext.userDataFolder);
    ZFile::SaveStreamSafely(JoinPath(runContext.userDataFolder, ZString(kDatabaseName)), database);
    runContext.log.Write(ZString("\nSuccess."));
    if (hasDefinition) {
      ZFile::CreatePathRecursive(runContext.productDataFolder);
      definition.Seek(0, 0);
      ZFile::SaveStreamSafely(JoinPath(runContext.productDataFolder, ZString(kDefinitionName)), definition);
    } else {
      runContext.log.Write(ZString("The folder ").Append(folder).Append(" holds no installation definition."));
    }
  } catch (const ZException& e) {
    Report(questions, ZString("Cannot copy file ")
                          .Append(kDatabaseName)
                          .Append(" to:  ")
                          .Append(runContext.userDataFolder)
                          .Append(" Try to delete the file in target folder.\n")
                          .Append(e.message));
    return false;
  }
  ZLockGuard hold(model.packageListLock);
  if (ZManagerModel::CountsAsLoaded(model.installationDefinition)) model.LoadPackageDatabase();
  return true;
}

}  // namespace
}  // namespace kv::engine_internal

using namespace kv::engine_internal;

ZString OfflineInstallerVersion(const ZString& applicationName, const ZString& fileName) {
  ZString marker = applicationName;
  marker.Append("_");
  if (fileName.Find(marker) < 0 || fileName.Find(ZString("_setup.exe")) <= 0) return ZString();
  const int32_t n = applicationName.Length();
  if (fileName.Length() < n + 6) return ZString();
  ZString version = fileName.Mid(n + 1, 5);
  const int32_t cut = version.Find(ZString("_"));
  if (cut >= 0) {
    version.Remove(cut, 1);
    version.Insert(cut, ZString("."));
  }
  bool digit = false;
  for (int32_t i = 0; i < version.Length(); ++i) {
    if (version[i] >= u'0' && version[i] <= u'9')
      digit = true;
    else if (version[i] != u'.')
      return ZString();
  }
  return digit ? version : ZString();
}

ZOfflineLoadResult OnLoadOfflineInstallData(ZManagerModel& model, ZString folder, const ZOfflineLoadOptions& options) {
  ZRunContext& runContext = model.runContext;
  ZQuestions& questions = Questions();
  runContext.log.Write(ZString("\nOnLoadOfflineInstallData(), path: ").Append(folder));

  UserFolderLock oneLoadAtATime(runContext);
  if (OfferSelfUpdate(model, questions, folder, options)) return ZOfflineLoadResult::kSelfUpdateStarted;

  if (!ZFile::Exists(JoinPath(folder, ZString(kDatabaseName)))) {
    Report(questions, ZString("The folder with offline installation data is incomplete; the file ")
                          .Append(kDatabaseName)
                          .Append(" is missing.\nPlease double-check that you have selected the correct folder with "
                                  "the offline installation data for loading.\nIf you are sure the folder path is "
                                  "correct, it is incomplete and you need to download the offline installation "
                                  "data again."));
    return ZOfflineLoadResult::kStopped;
  }
  if (!TakeDatabase(model, questions, folder)) return ZOfflineLoadResult::kStopped;

  int64_t total = 0;
  {
    ZLockGuard hold(model.packageListLock);
    for (ZPackage* package : model.packages) total = static_cast<int64_t>(static_cast<float>(total) + static_cast<float>(ToDouble(package->GetSize())));
  }
  int64_t handled = 0;
  ShowProgress(questions, handled, total);

  // Addon files: the top of the folder only, and only the addons' kinds (the database,
  // the definition, the manager's installers and anything the user keeps there stay).
  ZStringArray top;
  ListPath(false, true, ZString(), folder, false, top);
  ZFileFilterList addonKinds;
  addonKinds.Add(ZString("Addons"), ZString("md5;rabbeckpack;zproduct"));
  ZStringArray addonFiles;
  for (const ZString& name : top) {
    if (!addonKinds.Matches(name)) continue;
    addonFiles.Add(name);
    total += ZFile::GetFileSize(JoinPath(folder, name));
  }
  ZStringArray failed;
  for (const ZString& name : addonFiles) {
    const ZString source = JoinPath(folder, name);
    try {
      if (!IsNormalizedRelativePath(name)) ZException::Throw(ZString("Refused name: ").Append(name));
      handled += ZFile::GetFileSize(source);
      runContext.log.Write(ZString("Copying file: ").Append(source).Append(" to ").Append(runContext.downloadFolder));
      const ZString target = JoinPath(runContext.downloadFolder, name);
      if (!AddonCopyIsCurrent(folder, name, target)) {
        ZFile::CreatePathRecursive(runContext.downloadFolder);
        TakeOfflineFile(folder, name, target);
      }
      if (HasExtension(name, "md5")) SaveMd5ListToCache(runContext, false, runContext.downloadFolder, name);
      ShowProgress(questions, handled, total);
      runContext.log.Write(ZString("Success!"));
    } catch (const ZException& e) {
      runContext.log.Write(ZString("Cannot copy file: ")
                               .Append(source)
                               .Append(" to ")
                               .Append(runContext.downloadFolder)
                               .Append(", ")
                               .Append(e.message));
      failed.Add(name);
    }
  }
  if (!failed.IsEmpty())
    Report(questions, ZString("Cannot copy these addons to: ")
                          .Append(runContext.downloadFolder)
                          .Append("\n\n")
                          .Append(failed.Join(ZString("\n"))));

  // Packages: PKG/<path>/<file> goes back to the folder the package record names.
  runContext.log.Write(ZString("\nCopying folder '(UP)PKG' from : ")
                           .Append(folder)
                           .Append("to user data folder: ")
                           .Append(runContext.userDataFolder));
  ZStringArray refused;
  ZStringArray damaged;
  struct stat pkgInfo;
  const bool hasPackages = ::lstat(JoinPath(folder, ZString("PKG")).ToUtf8().c_str(), &pkgInfo) == 0;
  if (!hasPackages || (!S_ISDIR(pkgInfo.st_mode) && !S_ISLNK(pkgInfo.st_mode))) {
    questions.Progress(ZString(), 0, 0);
    Report(questions, ZString("Folder with offline installation data is incomplete: missing folder with packages. "
                              "\nPlease download the offline installation data again."));
    return ZOfflineLoadResult::kStopped;
  }
  // A "PKG" that is a link leads out of the folder: refused as a whole.
  if (S_ISLNK(pkgInfo.st_mode)) {
    runContext.log.Write(ZString("Offline data entry refused: PKG (a link)"));
    refused.Add(ZString("PKG"));
  }
  try {
    ZStringArray entries;
    if (!S_ISLNK(pkgInfo.st_mode))
      ZFile::GetFileListRecursed(false, true, JoinPath(folder, ZString("PKG")), ZString(), true, entries, nullptr,
                                 nullptr);
    for (ZString relative : entries) {
      relative.ReplaceChar(u'\\', u'/');
      const ZString name = ExtractFileName(relative);
      ZString sub = ExtractFilePath(relative);
      while (!sub.IsEmpty() && sub[sub.Length() - 1] == u'/') sub.Remove(sub.Length() - 1, 1);
      const ZString shown = ZString("PKG/").Append(relative);
      if (!IsNormalizedRelativePath(name) || sub.IsEmpty() || !IsSafeRelativePath(sub)) {
        runContext.log.Write(ZString("Offline data entry refused: ").Append(shown));
        refused.Add(shown);
        continue;
      }
      const ZString targetFolder = JoinPath(runContext.userDataFolder, sub);
      ZFileStream in;
      try {
        OpenOfflineFile(in, folder, JoinPath(JoinPath(ZString("PKG"), sub), name));
      } catch (const ZException& e) {
        // A link or something that is no file: refused, the others still taken.
        runContext.log.Write(ZString("Offline data entry refused: ").Append(e.message));
        refused.Add(shown);
        continue;
      }
      ZFile::CreatePathRecursive(targetFolder);
      if (HasExtension(name, "md5")) {
        ZFile::SaveStreamSafely(JoinPath(targetFolder, name), in);
        SaveMd5ListToCache(runContext, true, runContext.userDataFolder, JoinPath(sub, name));
      } else if (!TakeOfflinePackage(in, folder,
                                     JoinPath(JoinPath(ZString("PKG"), sub), ZString(name).Append(".md5")),
                                     JoinPath(targetFolder, name))) {
        runContext.log.Write(
            ZString("Offline package does not match its MD5 list, not loaded: ").Append(shown));
        damaged.Add(shown);
      }
    }
    ShowProgress(questions, 1, 1);
  } catch (const ZException& e) {
    questions.Progress(ZString(), 0, 0);
    Report(questions, ZString("Cannot copy folder with packages from offline installation folder to:  ")
                          .Append(runContext.userDataFolder)
                          .Append(" Try to delete the target folder: ")
                          .Append(runContext.userDataFolder)
                          .Append(" and then try again. ")
                          .Append(e.message));
    return ZOfflineLoadResult::kStopped;
  }
  questions.Progress(ZString(), 0, 0);

  if (!damaged.IsEmpty())
    Report(questions,
           ZString("These packages of the offline installation data are damaged (they do not match their "
                   "MD5 lists) and were not loaded; the copies already on this computer are kept. Please "
                   "create the offline installation data again.\n\n")
               .Append(damaged.Join(ZString("\n"))));
  if (!refused.IsEmpty())
    Report(questions, ZString("These entries of the offline installation data were refused (links, or names that "
                              "leave their folder):\n\n")
                          .Append(refused.Join(ZString("\n"))));
  model.offlinePackagesAvailable = failed.IsEmpty();
  if (!failed.IsEmpty() || !refused.IsEmpty() || !damaged.IsEmpty())
    return ZOfflineLoadResult::kLoadedWithFailures;
  questions.Show(ZQuestions::Notice::kInformation, ZString("Offline installation data has been successfully loaded."),
                 ZString());
  runContext.log.Write(ZString("\nAll mandatory offline installation data successfully loaded."));
  return ZOfflineLoadResult::kLoaded;
}
