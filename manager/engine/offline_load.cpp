// Loading an offline installation folder on the machine without a network.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "app/questions.h"
#include "core/exception.h"
#include "core/file_filter.h"
#include "core/label_marks.h"
#include "core/path.h"
#include "data/data_item.h"
#include "data/standard_folders.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "io/folder_place.h"
#include "io/hash_stream.h"
#include "io/memory_stream.h"
#include "manager/engine/installer_signature.h"
#include "manager/engine/md5_list.h"
#include "manager/engine/offline_data.h"
#include "manager/engine/offline_startup.h"
#include "manager/engine/self_update.h"
#include "manager/helpers/engine_helpers.h"
#include "manager/helpers/run_context.h"
#include "manager/helpers/user_folder_lock.h"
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

// Whether the entry of the offline folder is a plain file reached by no link.
bool OfflineEntryIsFile(const ZString& folder, const ZString& relative, struct stat* info) {
  try {
    ZFileStream in;
    OpenOfflineFile(in, folder, relative, info);
    return true;
  } catch (const ZException&) {
    return false;
  }
}

constexpr int64_t kBlock = 1048576;
// Far above the list of any package (a digest line per MiB).
constexpr int64_t kMostListBytes = int64_t(16) << 20;

// An MD5 list of the offline folder, read once: the bytes that are taken are the ones
// that were checked.
struct OfflineList {
  ZMemoryStream bytes;
  ZStringArray digests;
  int64_t size = 0;
};

// False for a list that is missing, no plain file, too long or damaged; throws when its disk
// cannot be read.
bool ReadOfflineList(const ZString& folder, const ZString& relative, OfflineList& list) {
  try {
    ZFileStream in;
    struct stat info;
    OpenOfflineFile(in, folder, relative, &info);
    if (info.st_size > kMostListBytes) return false;
    list.bytes.SetSize(info.st_size);
    if (in.Read(list.bytes.Data(), info.st_size) != info.st_size) return false;
    list.bytes.Seek(0, 0);
    return ParseMd5List(list.bytes, list.digests, list.size) && CoversSize(list.digests, list.size);
  } catch (const ZException& e) {
    // A disk that cannot be read is no damaged list.
    if (e.message.Find(ZString::FromUtf8(std::strerror(EIO))) >= 0) throw;
    return false;
  }
}

[[noreturn]] void ThrowReadError(const ZString& source, int err) {
  ZException::Throw(ZString("Error reading from file \"")
                        .Append(source)
                        .Append("\", error \"")
                        .Append(ZString::FromUtf8(std::strerror(err)))
                        .Append("\"."));
}

[[noreturn]] void ThrowWriteError(const ZString& target, int err) {
  ZException::Throw(ZString("Error writing to file \"")
                        .Append(target)
                        .Append("\", error \"")
                        .Append(ZString::FromUtf8(std::strerror(err)))
                        .Append("\"."));
}

// Reads a file block by block on a few threads, checks each block against the list's
// digest and, with a target, writes it there at its place: one core hashes slower than a
// disk copies. What is checked is what is written, whatever happens to the file meanwhile.
class BlockCopier {
 public:
  BlockCopier(int in, int out, const OfflineList& list) : in_(in), out_(out), list_(list) {
    blocks_ = static_cast<int32_t>((list.size + kBlock - 1) / kBlock);
  }

  // Whether every block matched; throws when a block could not be read or written, or a
  // thread failed (no memory for its block).
  bool Run(const ZString& source, const ZString& target) {
    const auto cores = static_cast<int32_t>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    std::vector<std::thread> threads;
    try {
      for (int32_t i = 1; i < std::min(blocks_, cores); ++i) threads.emplace_back([this] { Guarded(); });
    } catch (const std::exception&) {
      // Fewer threads (a process or memory limit): the others do the rest.
    }
    Guarded();
    for (std::thread& t : threads) t.join();
    if (readError_ != 0) ThrowReadError(source, readError_);
    if (writeError_ != 0) ThrowWriteError(target, writeError_);
    // A thread without memory for its block leaves its share to the others; when none had
    // any, blocks were left over.
    if (failed_ || (!stopped_ && done_ != blocks_))
      ZException::Throw(ZString("Not enough memory to copy the file \"").Append(target).Append("\"."));
    return !stopped_;
  }

 private:
  // An exception must not leave a thread (that ends the program): it stops the copy and
  // reaches the caller through Run.
  void Guarded() {
    std::vector<char> block;
    try {
      block.resize(static_cast<size_t>(std::min(kBlock, list_.size)));
    } catch (const std::bad_alloc&) {
      return;
    }
    try {
      Work(block);
    } catch (...) {
      failed_ = true;
      stopped_ = true;
    }
  }

  void Work(std::vector<char>& block) {
    for (int32_t i = next_++; i < blocks_ && !stopped_.load(std::memory_order_relaxed); i = next_++) {
      const int64_t at = int64_t(i) * kBlock;
      const int64_t count = std::min(kBlock, list_.size - at);
      int64_t got = 0;
      while (got < count) {
        const ssize_t n = ::pread(in_, block.data() + got, static_cast<size_t>(count - got), at + got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          // The disk of the offline data failed: no sign of damaged data.
          int expected = 0;
          readError_.compare_exchange_strong(expected, errno);
          stopped_ = true;
          return;
        }
        if (n == 0) break;
        got += n;
      }
      if (got != count || !Md5Hex(block.data(), count).EqualsNoCase(list_.digests[i])) {
        stopped_ = true;
        return;
      }
      // One writer at a time: writers of one file queue in the kernel anyway, and there they
      // spin instead of sleeping.
      std::unique_lock<std::mutex> writing(writeLock_, std::defer_lock);
      if (out_ >= 0) writing.lock();
      for (int64_t put = 0; out_ >= 0 && put < count;) {
        const ssize_t w = ::pwrite(out_, block.data() + put, static_cast<size_t>(count - put), at + put);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
          int expected = 0;
          writeError_.compare_exchange_strong(expected, w < 0 ? errno : ENOSPC);
          stopped_ = true;
          return;
        }
        put += w;
      }
      // The disk starts on the block now: the sync that makes the file durable then waits
      // for little more than the last ones.
      if (out_ >= 0) ::sync_file_range(out_, at, count, SYNC_FILE_RANGE_WRITE);
      ++done_;
    }
  }

  const int in_;
  const int out_;
  const OfflineList& list_;
  int32_t blocks_ = 0;
  std::atomic<int32_t> next_{0};
  std::atomic<bool> stopped_{false};
  std::atomic<bool> failed_{false};
  std::atomic<int32_t> done_{0};
  std::atomic<int> readError_{0};
  std::atomic<int> writeError_{0};
  std::mutex writeLock_;
};

// Whether in, to its end, is the file of the list; with out, copies it there too. False
// at the first block that differs, or when the length differs; out then holds only
// checked blocks.
bool CopyMatching(ZFileStream& in, const ZString& source, const OfflineList& list, ZFileStream* out,
                  const ZString& target = ZString()) {
  struct stat info;
  if (::fstat(in.Descriptor(), &info) != 0 || info.st_size != list.size) return false;
  if (out != nullptr) out->Flush();
  BlockCopier copier(in.Descriptor(), out != nullptr ? out->Descriptor() : -1, list);
  if (!copier.Run(source, target)) return false;
  // A longer file is not the listed one either.
  char extra;
  return ::pread(in.Descriptor(), &extra, 1, list.size) == 0;
}

// Whether the user's copy is the file of the list.
bool CopyIsListed(const ZString& path, const OfflineList& list) {
  try {
    if (!ZFile::Exists(path) || ZFile::GetFileSize(path) != list.size) return false;
    ZFileStream in(path, ZFileStream::ModeRead);
    return CopyMatching(in, path, list, nullptr);
  } catch (const ZException&) {
    return false;
  }
}

// What became of a file of the offline folder and the MD5 list beside it.
enum class Taken { kTaken, kCurrent, kRefused, kListMissing };

// Where a list is taken: beside the user's copy, and its trusted copy in the cache
// (base/relative is the copy; the cache keeps the list by that relative path).
struct ListPlace {
  bool isPackage;
  ZString base;
  ZString relative;
};

// A phase of the load (the addons, the packages): its files and lists are put in place
// without a sync each, and its end puts all of them on the disk with one sync of each
// file system; only then are the lists trusted (taken into the cache).
struct LoadPhase {
  ZUnsyncedSaves unsynced;
  ZOfflineFileSystems written;
  std::vector<ListPlace> trusted;
};

// The phase's files on the disk, then its lists in the cache. Throws when a sync fails:
// nothing of the phase is trusted then.
void FinishPhase(ZRunContext& runContext, LoadPhase& phase) {
  ZString path;
  if (const int err = phase.written.Sync(&path); err != 0)
    ZException::Throw(ZString("Cannot put the loaded files on the disk in \"")
                          .Append(path)
                          .Append("\". ")
                          .Append(ZString::FromUtf8(std::strerror(err))));
  for (const ListPlace& place : phase.trusted) {
    ZString listRelative = place.relative;
    listRelative.Append(".md5");
    SaveMd5ListToCache(runContext, place.isPackage, place.base, listRelative);
  }
  phase.trusted.clear();
}

void TakeList(LoadPhase& phase, OfflineList& list, const ListPlace& place) {
  ZString listRelative = place.relative;
  listRelative.Append(".md5");
  list.bytes.Seek(0, 0);
  const ZString path = JoinPath(place.base, listRelative);
  ZFile::SaveStreamSafely(path, list.bytes);
  phase.written.Note(path);
  phase.trusted.push_back(place);
}

// Takes folder/relative over the user's copy at place only when it matches its list
// (relative + ".md5"), checked while it is copied; the list is taken with it. A copy the
// list already confirms is kept, and the list taken (refused all the same when the offline
// file is damaged). Otherwise neither is taken: a damaged file never replaces a good one,
// nor a damaged list a good one. Throws when a good file cannot be written.
Taken TakeListedFile(LoadPhase& phase, const ZString& folder, const ZString& relative, const ListPlace& place) {
  // A link or what is no file is refused as such (it throws), before its list is asked.
  ZFileStream in;
  OpenOfflineFile(in, folder, relative);
  ZString listRelative = relative;
  listRelative.Append(".md5");
  struct stat beside;
  if (::lstat(JoinPath(folder, listRelative).ToUtf8().c_str(), &beside) != 0 && errno == ENOENT)
    return Taken::kListMissing;
  OfflineList list;
  if (!ReadOfflineList(folder, listRelative, list)) return Taken::kRefused;
  const ZString source = JoinPath(folder, relative);
  const ZString target = JoinPath(place.base, place.relative);
  if (CopyIsListed(target, list)) {
    // Nothing to write, but damaged offline data are still told.
    TakeList(phase, list, place);
    return CopyMatching(in, source, list, nullptr) ? Taken::kCurrent : Taken::kRefused;
  }
  // The folders are made only for a file that may be taken, and go again when it is not:
  // a refused entry leaves nothing that a later run would trip over.
  ZStringArray made;
  for (ZString at = ExtractFilePath(target); !at.IsEmpty() && !ZFile::PathExists(at); at = ExtractFilePath(at))
    made.Add(at);
  const auto unmake = [&] {
    for (const ZString& folder : made) ::rmdir(folder.ToUtf8().c_str());
  };
  bool matched = true;
  try {
    ZFile::CreatePathRecursive(ExtractFilePath(target));
    ZFile::WriteFileSafely(target, [&](ZFileStream& out) {
      matched = CopyMatching(in, source, list, &out, target);
      if (!matched) ZException::Throw(ZString("The file does not match its MD5 list."));
    });
  } catch (...) {
    unmake();
    if (!matched) return Taken::kRefused;
    throw;
  }
  phase.written.Note(target);
  TakeList(phase, list, place);
  return Taken::kTaken;
}

// A list without its file in the offline folder: taken only when it is valid and
// confirms the user's copy.
Taken TakeListAlone(LoadPhase& phase, const ZString& folder, const ZString& listRelative, const ListPlace& place) {
  OfflineList list;
  if (!ReadOfflineList(folder, listRelative, list) || !CopyIsListed(JoinPath(place.base, place.relative), list))
    return Taken::kRefused;
  TakeList(phase, list, place);
  return Taken::kCurrent;
}

// What a failed copy's error says, in the user's words; empty when it names none of
// these. The file layer's messages carry the system's text of the error, and name the
// file: one in the offline folder is the source's.
ZString CauseOfError(const ZString& message, const ZString& offlineFolder) {
  auto says = [&](int err) { return message.Find(ZString::FromUtf8(std::strerror(err))) >= 0; };
  const bool source = !offlineFolder.IsEmpty() && WithoutLabelMarks(message).Find(offlineFolder) >= 0;
  if (says(ENOSPC) || says(EDQUOT)) return ZString("The disk is full: please make room on it and then try again.");
  if (says(EROFS))
    return ZString(source ? "The disk of the offline installation data is read-only."
                          : "The disk is read-only: please make it writable and then try again.");
  if (says(EACCES) || says(EPERM))
    return ZString(source ? "There is no permission to read the offline installation data."
                          : "There is no permission to write there: please allow it and then try again.");
  if (says(EIO))
    return ZString(source ? "The offline installation data could not be read from its disk (a read error): please "
                            "copy them from another disk and then try again."
                          : "The disk could not be written (an input/output error).");
  return ZString();
}

// The cause of an error as a sentence after the box's first, else `otherwise`.
ZString CauseOrAdvice(const ZString& message, const ZString& offlineFolder, const char* otherwise) {
  const ZString cause = CauseOfError(message, offlineFolder);
  return cause.IsEmpty() ? ZString(otherwise) : ZString(" ").Append(cause).Append(" ");
}

// Two loads into one user's folders at once would replace the same files through the
// same temporary names: the second waits for the first, in this process by a mutex, and
// across processes (the tool's, a manager's) by the user folder's lock.
class UserFolderLock {
 public:
  explicit UserFolderLock(ZRunContext& runContext) : inProcess_(Loads()) {
    // Only a process without a run of its own waits here (the tool): a run holds the
    // lock from its start, and its load shares it.
    lock_.Take(runContext.userDataFolder, true, [&] {
      const ZString line = ZString("Waiting for another run of Kiverno or load of offline installation data in ")
                               .Append(MarkLabelData(runContext.userDataFolder))
                               .Append(" to finish...");
      runContext.log.Write(line);
      Questions().Show(ZQuestions::Notice::kInformation, line, ZString());
    });
  }

 private:
  static std::mutex& Loads() {
    static std::mutex loads;
    return loads;
  }
  std::lock_guard<std::mutex> inProcess_;
  ZUserFolderLock lock_;
};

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
                          .Append(MarkLabelText(error)));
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
                                         .ArgString(MarkLabelData(JoinPath(folder, ZString(reading))))
                                         .ArgString(MarkLabelText(e.message)));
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
                          .Append(MarkLabelData(runContext.userDataFolder))
                          .Append(CauseOrAdvice(e.message, folder, " Try to delete the file in target folder. "))
                          .Append("\n")
                          .Append(MarkLabelText(e.message)));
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

namespace {

ZOfflineLoadResult LoadOfflineFolder(ZManagerModel& model, const ZString& folder, const ZOfflineLoadOptions& options) {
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
    total += std::max<int64_t>(0, ZFile::GetFileSize(JoinPath(folder, name)));
  }
  ZStringArray failed;
  ZStringArray failures;  // what the errors of the failed ones say, each once
  ZStringArray damagedAddons, unlistedAddons;
  ZStringArray damaged, unlisted;
  ZStringArray takenAddons;
  auto addons = std::make_unique<LoadPhase>();
  for (const ZString& name : addonFiles) {
    const ZString source = JoinPath(folder, name);
    try {
      if (!IsNormalizedRelativePath(name)) ZException::Throw(ZString("Refused name: ").Append(name));
      handled += std::max<int64_t>(0, ZFile::GetFileSize(source));
      runContext.log.Write(ZString("Copying file: ").Append(source).Append(" to ").Append(runContext.downloadFolder));
      ZFile::CreatePathRecursive(runContext.downloadFolder);
      Taken taken;
      if (HasExtension(name, "md5")) {
        // A list goes with its addon; one without its addon only confirms the user's copy.
        const ZString addon = RemoveFileExtension(name);
        if (std::find(addonFiles.begin(), addonFiles.end(), addon) != addonFiles.end()) continue;
        taken = TakeListAlone(*addons, folder, name, ListPlace{false, runContext.downloadFolder, addon});
      } else {
        taken = TakeListedFile(*addons, folder, name, ListPlace{false, runContext.downloadFolder, name});
      }
      ShowProgress(questions, handled, total);
      if (taken == Taken::kListMissing) {
        runContext.log.Write(ZString("Offline addon file has no MD5 list beside it, not loaded: ").Append(source));
        unlistedAddons.Add(name);
        continue;
      }
      if (taken == Taken::kRefused) {
        runContext.log.Write(ZString("Offline addon file does not match its MD5 list, not loaded: ").Append(source));
        damagedAddons.Add(name);
        continue;
      }
      runContext.log.Write(ZString("Success!"));
      takenAddons.Add(name);
    } catch (const ZException& e) {
      runContext.log.Write(ZString("Cannot copy file: ")
                               .Append(source)
                               .Append(" to ")
                               .Append(runContext.downloadFolder)
                               .Append(", ")
                               .Append(e.message));
      failed.Add(name);
      const ZString cause = CauseOfError(e.message, folder);
      if (!cause.IsEmpty() && failures.IndexOfNoCase(cause) < 0) failures.Add(cause);
    }
  }
  try {
    FinishPhase(runContext, *addons);
  } catch (const ZException& e) {
    // Not on the disk, so not loaded: every addon of the phase failed.
    runContext.log.Write(ZString("Cannot copy the addons to ").Append(runContext.downloadFolder).Append(", ").Append(e.message));
    for (const ZString& name : takenAddons)
      if (failed.IndexOfNoCase(name) < 0) failed.Add(name);
    const ZString cause = CauseOfError(e.message, folder);
    if (!cause.IsEmpty() && failures.IndexOfNoCase(cause) < 0) failures.Add(cause);
  }
  addons.reset();
  if (!failed.IsEmpty())
    Report(questions, ZString("Cannot copy these addons to: ")
                          .Append(MarkLabelData(runContext.downloadFolder))
                          .Append("\n\n")
                          .Append(MarkLabelData(failed.Join(ZString("\n"))))
                          .Append(failures.IsEmpty() ? ZString()
                                                     : ZString("\n\n").Append(MarkLabelText(failures.Join(ZString("\n"))))));

  // Packages: PKG/<path>/<file> goes back to the folder the package record names.
  runContext.log.Write(ZString("\nCopying folder '(UP)PKG' from : ")
                           .Append(folder)
                           .Append("to user data folder: ")
                           .Append(runContext.userDataFolder));
  ZStringArray refused;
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
    LoadPhase packages;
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
      const ZString offlineRelative = JoinPath(JoinPath(ZString("PKG"), sub), name);
      struct stat info;
      if (!OfflineEntryIsFile(folder, offlineRelative, &info)) {
        // A link or something that is no file: refused, the others still taken.
        runContext.log.Write(ZString("Offline data entry refused: ").Append(JoinPath(folder, offlineRelative)));
        refused.Add(shown);
        continue;
      }
      Taken taken;
      if (HasExtension(name, "md5")) {
        // A list goes with its package; one without its package only confirms the user's copy.
        const ZString package = RemoveFileExtension(name);
        struct stat beside;
        if (::lstat(JoinPath(folder, JoinPath(JoinPath(ZString("PKG"), sub), package)).ToUtf8().c_str(), &beside) == 0) {
          // A folder in the package's place is never listed as a file: it is named here.
          if (S_ISDIR(beside.st_mode)) {
            const ZString place = RemoveFileExtension(shown);
            runContext.log.Write(ZString("Offline data entry refused (a folder): ").Append(place));
            refused.Add(place);
          }
          continue;
        }
        taken = TakeListAlone(packages, folder, offlineRelative,
                              ListPlace{true, runContext.userDataFolder, JoinPath(sub, package)});
      } else {
        taken = TakeListedFile(packages, folder, offlineRelative,
                               ListPlace{true, runContext.userDataFolder, JoinPath(sub, name)});
        handled += info.st_size;
        ShowProgress(questions, handled, total);
      }
      if (taken == Taken::kListMissing) {
        runContext.log.Write(ZString("Offline package has no MD5 list beside it, not loaded: ").Append(shown));
        unlisted.Add(shown);
      } else if (taken == Taken::kRefused) {
        runContext.log.Write(ZString("Offline package or its MD5 list is damaged, neither is loaded: ").Append(shown));
        damaged.Add(shown);
      }
    }
    FinishPhase(runContext, packages);
    ShowProgress(questions, 1, 1);
  } catch (const ZException& e) {
    questions.Progress(ZString(), 0, 0);
    // The folder holds the manager's settings and records: deleting it is no advice.
    Report(questions, ZString("Cannot copy folder with packages from offline installation folder to:  ")
                          .Append(MarkLabelData(runContext.userDataFolder))
                          .Append(CauseOrAdvice(e.message, folder, " Please try again. "))
                          .Append(MarkLabelText(e.message)));
    return ZOfflineLoadResult::kStopped;
  }
  questions.Progress(ZString(), 0, 0);

  const struct {
    const ZStringArray& names;
    const char* kind;
    const char* what;
  } refusals[] = {
      {damagedAddons, "addons", "are damaged (they do not match their MD5 lists, or the lists are damaged)"},
      {unlistedAddons, "addons", "have no MD5 list beside them (it is missing)"},
      {damaged, "packages", "are damaged (they do not match their MD5 lists, or the lists are damaged)"},
      {unlisted, "packages", "have no MD5 list beside them (it is missing)"},
  };
  for (const auto& r : refusals)
    if (!r.names.IsEmpty())
      Report(questions, ZString("These ")
                            .Append(r.kind)
                            .Append(" of the offline installation data ")
                            .Append(r.what)
                            .Append(" and were not loaded; the copies already on this computer are kept. Please "
                                    "create the offline installation data again.\n\n")
                            .Append(r.names.Join(ZString("\n"))));
  if (!refused.IsEmpty())
    Report(questions, ZString("These entries of the offline installation data were refused (links, folders or "
                              "special files in the place of files, or names that leave their folder):\n\n")
                          .Append(refused.Join(ZString("\n"))));
  model.offlinePackagesAvailable = failed.IsEmpty() && damagedAddons.IsEmpty() && unlistedAddons.IsEmpty();
  if (!failed.IsEmpty() || !refused.IsEmpty() || !damaged.IsEmpty() || !unlisted.IsEmpty() ||
      !damagedAddons.IsEmpty() || !unlistedAddons.IsEmpty())
    return ZOfflineLoadResult::kLoadedWithFailures;
  questions.Show(ZQuestions::Notice::kInformation, ZString("Offline installation data has been successfully loaded."),
                 ZString());
  runContext.log.Write(ZString("\nAll mandatory offline installation data successfully loaded."));
  return ZOfflineLoadResult::kLoaded;
}

}  // namespace

ZOfflineLoadResult OnLoadOfflineInstallData(ZManagerModel& model, ZString folder, const ZOfflineLoadOptions& options) {
  try {
    return LoadOfflineFolder(model, folder, options);
  } catch (const std::bad_alloc&) {
    // What was being written went with the unwinding; the user's files are whole.
    model.runContext.log.Write(ZString("Not enough memory to load the offline installation data from ").Append(folder));
    Questions().Progress(ZString(), 0, 0);
    Report(Questions(), ZString("Not enough memory to load the offline installation data from ")
                            .Append(MarkLabelData(folder))
                            .Append(". Please close other programs and then try again."));
    return ZOfflineLoadResult::kStopped;
  }
}
