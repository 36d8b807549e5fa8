#include "manager/engine/download_loop.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/exception.h"
#include "core/lock.h"
#include "core/path.h"
#include "data/data_item.h"
#include "io/file.h"
#include "io/file_lease.h"
#include "io/file_stream.h"
#include "io/folder_place.h"
#include "io/download.h"
#include "io/http.h"
#include "io/memory_stream.h"
#include "io/stream.h"
#include "manager/engine/ahead_checks.h"
#include "manager/engine/download_file.h"
#include "manager/engine/md5_list.h"
#include "manager/engine/offline_startup.h"
#include "manager/engine/package_engine.h"
#include "manager/helpers/engine_helpers.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/format_text.h"
#include "manager/packages/install_item.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/package.h"
#include "text/formatter.h"

namespace {

constexpr int64_t kBlock = 1048576;

ZString FormatInt(const char* pattern, int64_t value) {
  ZString text;
  AssignFromFormatter(text, ZFormatter(pattern).ArgInt(value));
  return text;
}

ZString UrlFileName(const ZString& url) {
  return ExtractFileName(url);
}

// Waits ms in 100 ms steps, ending early when the worker is asked to stop.
// Where a downloaded file goes there may be what is no file: an empty folder (an older
// load made such) or a FIFO, socket or device holds nothing and goes, said in the log;
// a folder with something in it is named and the download fails, as nothing of the
// user's may be thrown away.
void ClearPlaceOfFile(ZRunContext& runContext, const ZString& path) {
  const std::string sys = path.ToUtf8();
  struct stat st;
  if (::lstat(sys.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return;
  if (S_ISDIR(st.st_mode) ? ::rmdir(sys.c_str()) == 0 : ::unlink(sys.c_str()) == 0) {
    runContext.log.Write(ZString(S_ISDIR(st.st_mode) ? "  an empty folder was in the place of the file, removed: "
                                                     : "  a special file was in the place of the file, removed: ")
                             .Append(path));
    return;
  }
  if (S_ISDIR(st.st_mode))
    ZException::Throw(ZString("A folder is in the place of the file \"")
                          .Append(path)
                          .Append("\": please move it away and then try again."));
  ZException::Throw(ZString("\"").Append(path).Append("\" is not a file and could not be removed."));
}

void StoppableWait(ZPackageEngine& engine, int64_t ms) {
  for (int64_t waited = 0; waited < ms; waited += 100) {
    if (engine.downloadThread.TerminationRequested()) return;
    ZSleepMs(100);
  }
}

void SaveStateLogged(ZRunContext& runContext, ZInstallItem& item) {
  try {
    item.SaveState();
  } catch (const ZException& e) {
    runContext.log.Write(
        ZString("  Cannot save the state of ").Append(item.GetName()).Append(": ").Append(e.message));
  }
}

void SaveSettingsQuietly(ZPackageEngine& engine, int32_t which) {
  try {
    engine.SaveSettingsFiles(which);
  } catch (const ZException&) {
  }
}

void CutFile(const ZString& path, int64_t size) {
  ZFileStream file(path, ZFileStream::ModeWrite);
  file.Seek(size, 0);
  file.Truncate();
  if (!file.Close()) ZException::Throw(ZString("Could not close the file ").Append(path));
}

// The bytes a writer without privileges may still put into the folder's file system;
// -1 when the system does not say (a file system that counts no blocks at all, as some
// FUSE mounts and a tmpfs without a size limit do, says nothing).
int64_t FreeBytes(const ZString& folder) {
  struct statvfs vs;
  if (::statvfs(folder.ToUtf8().c_str(), &vs) != 0 || vs.f_blocks == 0) return -1;
  return static_cast<int64_t>(vs.f_bavail) * static_cast<int64_t>(vs.f_frsize);
}

ZString MegabytesText(int64_t bytes) {
  return ZString::FromUtf8(std::to_string((bytes + 1048575) / 1048576));
}

bool SameList(const ZInstallItem& item, const ZStringArray& list, int64_t size) {
  return item.md5ListSize == size && SameDigests(item.md5List, list);
}

// What a change of the file changes: its inode, size and times (the change time is the
// system's own); empty when it cannot be looked at.
std::string FileIdentity(const std::string& path, int fd = -1) {
  struct stat st;
  if ((fd >= 0 ? ::fstat(fd, &st) : ::stat(path.c_str(), &st)) != 0 || !S_ISREG(st.st_mode)) return std::string();
  return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_size) + " " +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
         std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
}

// Where a package's download goes, as DownloadAttempt::Run places it; empty for one whose
// names the checks there would refuse.
ZString PackageTarget(const ZRunContext& runContext, const ZInstallItem& item, ZString* trustedList) {
  const ZString fileName = ExtractFileName(ZString(runContext.serverAddress).Append(item.GetUrl()));
  const ZString sub = item.GetLocalFolder(false);
  if (!IsNormalizedRelativePath(fileName) || (!sub.IsEmpty() && !IsSafeRelativePath(sub))) return ZString();
  const ZString listName = ZString(fileName).Append(".md5");
  try {
    *trustedList = GetMd5ListPath(const_cast<ZRunContext&>(runContext), true,
                                  sub.IsEmpty() ? listName : JoinPath(sub, listName));
  } catch (const ZException&) {
    return ZString();
  }
  const ZString base = runContext.userDataFolder;
  return JoinPath(sub.IsEmpty() ? base : JoinPath(base, sub), fileName);
}

// One package's check ahead of its turn, on a thread of the run's checks.
void CheckAhead(const std::string& path, ZAheadCheck& check) noexcept {
  check.matched = -1;  // looked at again in its turn, whatever fails here
  try {
    if (!LoadMd5ListFile(check.trustedList, check.digests, check.size) || !CoversSize(check.digests, check.size) ||
        ZFile::GetFileSize(ZString::FromUtf8(path)) != check.size)
      return;
    const auto start = std::chrono::steady_clock::now();
    auto lease = std::make_shared<ZReadLease>();
    const int fd = lease->Take(path) ? lease->Descriptor() : -1;
    check.identity = FileIdentity(path, fd);
    ZVerifyOptions options;
    options.cutTail = false;
    const ZString read = ZString::FromUtf8(fd >= 0 ? "/proc/self/fd/" + std::to_string(fd) : path);
    const int64_t matched = VerifyPartialDownload(read, check.digests, check.size, options).bytes;
    check.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    check.readNs = options.readNs;
    check.md5Ns = options.md5Ns;
    if (FileIdentity(path, fd) != check.identity) check.identity.clear();
    if (fd >= 0 && lease->Holds()) check.lease = std::move(lease);
    check.matched = matched;
  } catch (...) {
    check.matched = -1;
  }
}

// Queues the checks of the next downloaded packages after item, and drops those of packages
// no longer ahead (own's is kept). As many run at once as a check has threads; a few times
// that wait their turn, so that a long check of the worker's own leaves the threads work.
void QueueNextChecks(ZPackageEngine& engine, const ZInstallItem& item) {
  ZRunContext& runContext = engine.runContext;
  std::set<const ZInstallItem*> ahead{&item};
  ZLockGuard hold = ZLockGuard::AcquireOrThrow(engine.model.packageListLock);
  bool after = false;
  for (ZPackage* p : engine.model.packages) {
    if (ahead.size() > 4 * Md5CheckThreads()) break;
    if (p == &item) {
      after = true;
      continue;
    }
    if (!after || !p->NeedsDownload()) continue;
    if (engine.aheadChecks.Has(p)) {
      ahead.insert(p);
      continue;
    }
    ZAheadCheck check;
    const ZString at = PackageTarget(runContext, *p, &check.trustedList);
    if (at.IsEmpty()) continue;
    if (!engine.aheadChecks.Queue(p, at.ToUtf8(), std::move(check), CheckAhead)) break;
    ahead.insert(p);
  }
  engine.aheadChecks.KeepOnly(ahead);
}

// The check of the package at target: the one made ahead of its turn when the file and its
// list are as they were then, else its own; the next packages' checks run meanwhile. Its
// line is logged in the package's turn either way.
int64_t CheckSideBySide(ZPackageEngine& engine, ZInstallItem& item, const ZString& target, const ZString& name,
                        ZReadLease& lease, bool leased) {
  ZRunContext& runContext = engine.runContext;
  const std::string path = target.ToUtf8();
  QueueNextChecks(engine, item);
  std::optional<ZAheadCheck> check = engine.aheadChecks.Take(&item, path);
  if (check) {
    const bool unchanged = check->lease != nullptr ? check->lease->Holds()
                                                   : !check->identity.empty() && FileIdentity(path) == check->identity;
    if (check->matched >= 0 && unchanged && check->size == item.md5ListSize &&
        SameDigests(check->digests, item.md5List)) {
      LogMd5Check(runContext, target, check->matched, check->seconds, check->readNs, check->md5Ns);
      // Only a lease held through the check spares the installation its own hashing.
      if (check->lease != nullptr)
        lease = std::move(*check->lease);
      else
        lease.Release();
      return check->matched;
    }
  }
  return engine.VerifyFileMd5(target, item.md5List, item.md5ListSize, name, false, leased ? lease.Descriptor() : -1);
}

// One attempt; every ZException after the start line goes to the failure handler.
class DownloadAttempt {
 public:
  DownloadAttempt(ZPackageEngine& e, ZInstallItem& i)
      : engine(e), runContext(e.runContext), item(i), isPackage(i.IsPackage()) {}

  void Run();

 private:
  enum class ListResult { kReady, kEnded };
  ListResult EstablishList();
  void FailList(const ZString& message, bool corrupt);
  void FailDamagedList();
  void GiveUpWithoutRetry(const ZString& message);
  void RefuseOfflineAddon(const char* text);
  bool HasRoom(int64_t total, int64_t kept, int64_t freed = 0);
  bool RestFits(int64_t total, int64_t present, int64_t freed = 0) const;
  void RemovePartialFile();
  void Transfer(int64_t kept);
  void HandOver(bool afterTransfer, ZFileStream* held);
  void Fail(const ZString& message);
  void Status(const ZString& text) {
    // An addon's status moves the bar to its start; a package's does not touch it.
    engine.SetStatusInfo(text, !isPackage, 0.0);
  }

  ZPackageEngine& engine;
  ZRunContext& runContext;
  ZInstallItem& item;
  const bool isPackage;
  ZString name, url, target, md5Copy, trustedCopy;
  ZStringArray list;
  int64_t size = 0;
  bool installStarted = false;
  int64_t transferStart = -1;
};

void DownloadAttempt::Run() {
  engine.queue.pollIntervalMs = isPackage ? 1 : 500;
  item.RequestDownload();
  engine.SetCurrentItem(&item);
  engine.posts.PostBusy(1);
  {
    // A stop asked before this call belongs to an earlier item (addons too: their stop
    // clears the item's download flag, which the end of the transfer checks).
    ZLockGuard hold = ZLockGuard::AcquireOrThrow(runContext.status.lock);
    runContext.status.abortRequested = false;
  }
  name = item.GetName();
  if (!isPackage && item.offlineUpdateNode != nullptr) {
    const int32_t v = item.offlineUpdateNode->GetRequiredAttribute(ZHashedKey("version")).AsInt();
    name.Append("_Update").Append(ZString::FromUtf8(std::to_string(static_cast<int64_t>(v) - 1)));
  }
  runContext.log.Write(ZString("\nSTARTING DOWNLOAD FOR ITEM ").Append(name));
  try {
    url = runContext.serverAddress;
    url.Append(item.GetUrl());
    const ZString fileName = UrlFileName(url);
    if (!IsNormalizedRelativePath(fileName))
      ZException::Throw(ZString("Invalid name of the file to download: ").Append(MarkLabelData(url)));
    // The subfolder comes from the server's database: it must stay below the data
    // folder, though it may have several levels ("PKG/BINEffects/binx64").
    const ZString sub = item.GetLocalFolder(false);
    if (!sub.IsEmpty() && !IsSafeRelativePath(sub))
      ZException::Throw(ZString("Invalid folder of the file to download: ").Append(MarkLabelData(sub)));
    const ZString base = isPackage ? runContext.userDataFolder : runContext.downloadFolder;
    const ZString folder = sub.IsEmpty() ? base : JoinPath(base, sub);
    if (!ZFile::PathExists(folder)) ZFile::CreatePathRecursive(folder);
    target = JoinPath(folder, fileName);
    md5Copy = target;
    md5Copy.Append(".md5");
    ZString listName = fileName;
    listName.Append(".md5");
    trustedCopy = GetMd5ListPath(runContext, isPackage, sub.IsEmpty() ? listName : JoinPath(sub, listName));
    item.localFilePath = target;
    item.fileName = fileName;
    for (const ZString* place : {&target, &md5Copy}) ClearPlaceOfFile(runContext, *place);
    runContext.log.Write(ZString("  url ").Append(url));
    runContext.log.Write(ZString("  md5 path ").Append(md5Copy));

    if (EstablishList() == ListResult::kEnded) return;

    if (!SameList(item, list, size)) item.verifiedFilePath.Clear();
    item.md5List = list;
    item.md5ListSize = size;

    const bool offlineAddon = engine.model.offlineMode && !isPackage;
    int64_t kept = 0;
    int64_t present = 0;  // the bytes of an earlier file at the target
    std::unique_ptr<ZFileStream> held;
    if (ZFile::Exists(target)) {
      int64_t matched = -1;
      bool check = true;
      if (!isPackage && item.install) {
        held = std::make_unique<ZFileStream>(target, ZFileStream::ModeRead);
      } else if (SkipVerifiedFile(runContext, item, target)) {
        matched = item.md5ListSize;
        item.verifiedFilePath = target;
        check = false;
      }
      if (check) {
        // A package of this run is checked under a lease where the file system's leases see
        // every writer: its installation then reads the bytes this check hashed, not
        // hashing them a second time.
        ZReadLease lease;
        const bool leased = isPackage && engine.queue.offlineDataRun == 0 &&
                            ZFile::GetFileSize(target) == item.md5ListSize && lease.Take(target.ToUtf8());
        if (isPackage && engine.queue.offlineDataRun == 0) {
          matched = CheckSideBySide(engine, item, target, name, lease, leased);
        } else {
          engine.aheadChecks.Clear();
          matched = engine.VerifyFileMd5(target, item.md5List, item.md5ListSize, name, !isPackage,
                                         leased ? lease.Descriptor() : -1);
        }
        if (leased && matched == item.md5ListSize && lease.Holds()) {
          item.downloadLease = std::move(lease);
          item.leaseDigests = item.md5List;
        }
        if (matched == item.md5ListSize)
          item.verifiedFilePath = target;
        else
          item.verifiedFilePath.Clear();
      }
      if (held) {
        if (matched == item.md5ListSize && held->GetSize() == item.md5ListSize) {
          HandOver(false, held.get());
          return;
        }
        held->Close();
        held.reset();
      }
      present = ZFile::GetFileSize(target);
      runContext.log.Write(FormatInt("  already exists, {0} bytes", present));
      kept = present;
      if (matched >= 0 && matched < present) {
        runContext.log.Write(
            FormatInt("  only {0} bytes match the MD5 list, the rest is downloaded again", matched));
        kept = matched;
      }
      if (offlineAddon && kept != item.md5ListSize) {
        RefuseOfflineAddon(
            "Cannot download {0} addon in offline mode. You have to install this addon manually by clicking "
            "button 'Install manually/3rd party addons'.");
        return;
      }
      if (kept == item.md5ListSize) {
        if (present > kept) CutFile(target, kept);
        HandOver(false, nullptr);
        return;
      }
      if (!(kept < item.md5ListSize && kept % kBlock == 0)) {
        runContext.log.Write(FormatInt("  too big or incorrect size, {0} bytes", kept));
        kept = std::min(kept, item.md5ListSize);
        kept -= kept % kBlock;
        runContext.log.Write(FormatInt("  fixing to {0} bytes", kept));
      }
    } else if (offlineAddon) {
      RefuseOfflineAddon(
          "Cannot download {0} addon in offline mode. You have to install this addon manually by clicking "
          "button 'Install manually/3rd party addons'.");
      return;
    }
    // The room is judged before the earlier file is touched: a refusal leaves it as it was.
    if (!HasRoom(item.md5ListSize, kept, present - kept)) return;
    if (present > kept) {
      CutFile(target, kept);
    } else if (present == 0 && !ZFile::Exists(target)) {
      ZFileStream created(target, ZFileStream::ModeWrite | ZFileStream::ModeCreate);
      created.Close();
    }
    Transfer(kept);
    HandOver(true, nullptr);
  } catch (const ZException& e) {
    Fail(e.message);
  }
}

DownloadAttempt::ListResult DownloadAttempt::EstablishList() {
  list.Free();
  size = 0;
  const bool offline = engine.model.offlineMode;
  if (offline && ZFile::Exists(trustedCopy)) {
    LoadMd5ListFile(trustedCopy, list, size);
    if (size >= 1 && !list.IsEmpty() && !CoversSize(list, size)) {
      FailDamagedList();
      return ListResult::kEnded;
    }
    if (size < 1 || list.IsEmpty()) {
      try {
        ZFile::DeleteFile(trustedCopy);
      } catch (const ZException&) {
      }
      FailList(Format1("Corrupt security info for {0}.", name), true);
      return ListResult::kEnded;
    }
    return ListResult::kReady;
  }
  if (offline && !isPackage) {
    RefuseOfflineAddon(
        "Cannot download {0} addon in offline mode. Addon is not present in offline installation data. You have "
        "to i.e. install this addon manually by clicking button 'Install manually/3rd party addons', or include it "
        "in offline installation data.");
    return ListResult::kEnded;
  }
  engine.SetStatusInfo(Format1("Downloading security info for {0}...", name), !isPackage, 0.0);
  ZMemoryStream body;
  ZString error = DownloadFile(runContext, item.GetMd5ListUrl(), body, true, nullptr);
  if (error.IsEmpty() && body.GetSize() == 0) error = ZString("Security info is empty.");
  if (!error.IsEmpty()) {
    ZString message;
    if (offline)
      message = Format1("Security info for {0} is missing, please load the offline installation data again.", name);
    else
      AssignFromFormatter(message,
                          ZFormatter("Cannot download security info for {0} ({1})").ArgString(name).ArgString(error));
    FailList(message, false);
    return ListResult::kEnded;
  }
  body.Seek(0, 0);
  const bool parsed = ParseMd5List(body, list, size);
  if (parsed && !CoversSize(list, size)) {
    FailDamagedList();
    return ListResult::kEnded;
  }
  if (parsed) {
    // Neither the list nor its file is written to a disk that cannot hold the file.
    int64_t present = 0;
    try {
      if (ZFile::Exists(target)) present = std::clamp<int64_t>(ZFile::GetFileSize(target), 0, size);
    } catch (const ZException&) {
    }
    if (!HasRoom(size + body.GetSize(), present)) return ListResult::kEnded;
    body.Seek(0, 0);
    // Whole or not at all: a list cut short by a full disk would refuse a good file.
    // Unsynced: a list a power cut left cut short is refused and fetched again.
    // A list that is there already as served is not written again.
    ZUnsyncedSaves unsynced;
    if (!ZFile::HoldsBytes(md5Copy, body.Data(), body.GetSize())) ZFile::SaveStreamSafely(md5Copy, body);
    body.Seek(0, 0);
    try {
      if (!ZFile::HoldsBytes(trustedCopy, body.Data(), body.GetSize())) SaveStreamToFile(trustedCopy, body);
    } catch (const ZException& e) {
      runContext.log.Write(ZString("  Cannot save the trusted copy of the MD5 list: ").Append(e.message));
    }
  }
  if (size < 1 || list.IsEmpty()) {
    FailList(Format1("Corrupt security info for {0}.", name), true);
    return ListResult::kEnded;
  }
  return ListResult::kReady;
}

void DownloadAttempt::FailList(const ZString& message, bool corrupt) {
  Status(message);
  runContext.log.Write(ZString("   ").Append(message));
  if (corrupt) ZSleepMs(500);
  engine.SetCurrentItem(nullptr);
  // The program is ending (a close, a lost display): the list's transfer was cut, not
  // failed, and no attempt follows.
  if (runContext.engineStopRequested.load() || engine.downloadThread.TerminationRequested()) return;
  if (isPackage)
    RetryPackageDownload(engine, static_cast<ZPackage&>(item), message, true);
  else
    GiveUpAddonDownload(engine, item, message);
}

// A list whose digests do not fit its size can confirm no file: asking again gives the same list.
void DownloadAttempt::FailDamagedList() {
  ZString message;
  AssignFromFormatter(message, ZFormatter("The security info for {0} is damaged: {1} digests for {2} bytes.")
                                   .ArgString(name)
                                   .ArgInt(list.Count())
                                   .ArgString(ZString::FromUtf8(std::to_string(size))));
  Status(message);
  runContext.log.Write(ZString("   ").Append(message));
  GiveUpWithoutRetry(message);
}

// Asking again would meet the same cause: a package ends its run, an addon is given up.
void DownloadAttempt::GiveUpWithoutRetry(const ZString& message) {
  engine.SetCurrentItem(nullptr);
  if (isPackage) {
    RetryPackageDownload(engine, static_cast<ZPackage&>(item), message, false);
  } else {
    const int32_t before = item.failedAttempts;
    GiveUpAddonDownload(engine, item, message);
    item.download = false;
    SaveStateLogged(runContext, item);
    // Given up before its third attempt, which the count above names.
    if (before + 1 < 3 && runContext.silentMode)
      NoteRunFailure(runContext, Format1("Addon {0} was given up.", item.GetName()).Append(" ").Append(message));
  }
}

void DownloadAttempt::RefuseOfflineAddon(const char* text) {
  engine.SetCurrentItem(nullptr);
  item.download = false;
  item.requested = false;
  item.install = true;
  SaveStateLogged(runContext, item);
  engine.SetStatusInfo(Format1(text, item.GetName()), false, 0.0);
}

// Whether the bytes from present up to total fit into the target's folder, once freed
// bytes of the file there are cut off.
bool DownloadAttempt::RestFits(int64_t total, int64_t present, int64_t freed) const {
  const int64_t free = FreeBytes(ExtractFilePath(target));
  return free < 0 || total - present <= free + freed;
}

void DownloadAttempt::RemovePartialFile() {
  item.downloadLease.Release();
  for (const ZString* path : {&target, &md5Copy}) {
    try {
      if (ZFile::Exists(*path)) ZFile::DeleteFile(*path);
    } catch (const ZException& e) {
      runContext.log.Write(ZString("  Cannot delete ").Append(*path).Append(": ").Append(e.message));
    }
  }
}

// A file that cannot fit is not begun: a full disk would stop the transfer late, and
// everything else written to that disk would fail with it. False when refused.
bool DownloadAttempt::HasRoom(int64_t total, int64_t kept, int64_t freed) {
  if (RestFits(total, kept, freed)) return true;
  const ZString folder = ExtractFilePath(target);
  ZString message;
  AssignFromFormatter(
      message,
      ZFormatter("Not enough free space to download {0}: {1} MB are needed, but only {2} MB "
                 "are free in {3}.")
          .ArgString(name)
          .ArgString(MegabytesText(total - kept))
          .ArgString(ZString::FromUtf8(std::to_string(std::max<int64_t>(FreeBytes(folder), 0) / 1048576)))
          .ArgString(folder));
  Status(message);
  runContext.log.Write(ZString("   ").Append(message));
  // Nothing was written for this attempt yet, and what an earlier one left stays as it
  // was, to be resumed once there is room.
  // Waiting does not make room: the run ends now (an offline-data run moves on).
  GiveUpWithoutRetry(message);
  return false;
}

void DownloadAttempt::Transfer(int64_t kept) {
  runContext.log.Write(ZString("\nDownloading file ").Append(url).Append(" to path: ").Append(target));
  runContext.log.Write(ZString("\nDownloading file fs:u8path : ")
                           .Append(ZString::FromUtf8(std::filesystem::u8path(target.ToUtf8()).string())));
  ZHttpClient client;
  client.SetProtocols();
  client.DownloadToFile(url, target, kept, item.md5List, &engine.transfer);
  // Through the log's writer: the worker's other lines go to the same file meanwhile.
  client.downloadLog = [&log = runContext.log](const ZString& text) { log.Write(text); };
  // No total time-out (a large package takes long), but a trickle must not hold the run.
  client.SetTimeout(0);
  const uint32_t window = runContext.lowSpeedSeconds;
  client.SetLowSpeedTime(window != 0 ? window : (isPackage ? 15 : 30));
  client.SetLowSpeedLimit(kDownloadLowSpeedBytesPerSecond);
  {
    // A stop asked for an earlier transfer or check is stale now.
    ZLockGuard hold = ZLockGuard::AcquireOrThrow(runContext.status.lock);
    runContext.status.abortRequested = false;
    runContext.status.receivedBytes = 0;
  }
  {
    ZLockGuard hold = ZLockGuard::AcquireOrThrow(engine.transfer.lock);
    DownloadProgress& t = engine.transfer;
    t.totalBytes = static_cast<double>(item.md5ListSize);
    t.bytesPresent = static_cast<double>(kept);
    t.itemName = item.GetName();
    t.isPackage = isPackage;
    t.lastRefreshBytes = 0;
    t.bytesReceived = 0;
    t.abortRequested = false;
    t.fraction = 0.0;
    if (isPackage) {
      const auto& p = static_cast<const ZPackage&>(item);
      const double start = p.GetProgressStart(), end = p.GetProgressEnd();
      t.rangeStart = static_cast<float>(kept > 0 && item.md5ListSize > 0
                                            ? start + (end - start) * static_cast<double>(kept) /
                                                          static_cast<double>(item.md5ListSize)
                                            : start);
      t.rangeEnd = static_cast<float>(end);
    } else {
      t.rangeStart = 0.0f;
      t.rangeEnd = 1.0f;
    }
  }
  // After the clearing: a stop that came before it is seen here, one after it by the transfer.
  if (engine.downloadThread.TerminationRequested()) ZException::Throw("Download manager is being closed.");
  item.verifiedFilePath.Clear();
  item.downloadLease.Release();
  transferStart = kept;
  engine.transferRunning.exchange(true);
  bool ok = false;
  try {
    ok = client.Perform(5);
  } catch (...) {
    engine.transferRunning.exchange(false);
    throw;
  }
  engine.transferRunning.exchange(false);
  if (!ok) ZException::Throw(ZString());
  if (engine.downloadThread.TerminationRequested()) ZException::Throw("Download manager is being closed.");
  if (item.offlineUpdateNode == nullptr && item.currentUpdateNode == nullptr && !item.download)
    ZException::Throw("Download has been stopped.");
  // The client checks each block it writes; a transfer that stopped on a block boundary
  // wrote only good blocks but not all of them.
  const int64_t got = ZFile::GetFileSize(target);
  if (got != item.md5ListSize)
    ZException::Throw(ZString("The download of ").Append(name).Append(FormatInt(" ended after {0} bytes.", got)));
  // Kept for the installations of the run: each lease holds its file open until the
  // package's check, so not for an offline-data run's many packages, which none installs.
  if (isPackage && engine.queue.offlineDataRun == 0) {
    item.downloadLease = client.TakeDownloadLease();
    item.leaseDigests = item.md5List;
  }
  Status(Format1(isPackage ? "Package {0} has been downloaded." : "Product {0} has been downloaded.", name));
  item.verifiedFilePath = target;
}

void DownloadAttempt::HandOver(bool afterTransfer, ZFileStream* held) {
  if (!afterTransfer) {
    const double p = isPackage ? item.MapProgress(static_cast<double>(item.md5ListSize),
                                                  static_cast<double>(item.md5ListSize))
                               : 0.0;
    engine.SetStatusInfo(Format1("Download of {0} finished successfully", name), true, p);
    runContext.log.Write(ZString("  finished!"));
  }
  item.MarkDownloaded();
  item.bestVerifiedBytes = 0;
  if (isPackage) engine.packageRetryCount.exchange(0);
  if (item.install) {
    if (isPackage) {
      installStarted = true;
      InstallDownloadedPackage(engine, static_cast<ZPackage&>(item));
    } else {
      InstallFromLocalFile(engine, item, target, held);
    }
  } else if (!isPackage) {
    AdvanceOfflineAddonDownload(engine, item);
    engine.SetStatusInfo(Format1("Download of {0} finished successfully", name), true, 0.0);
  }
  engine.SetCurrentItem(nullptr);
  SaveStateLogged(runContext, item);
  if (afterTransfer) {
    // A package's state and its plug-ins' lie in the other two documents.
    SaveSettingsQuietly(engine, isPackage ? 3 : 0);
  } else {
    SaveSettingsQuietly(engine, 3);
    if (held) held->Close();
  }
  engine.SetCurrentItem(nullptr);
}

void DownloadAttempt::Fail(const ZString& message) {
  engine.transferRunning.exchange(false);
  // The worker is being stopped (the program ends): the transfer was cut, not failed.
  // No attempt is counted and the item keeps what was saved of it, as a kill leaves it;
  // the next run goes on from the part on disk.
  if (engine.downloadThread.TerminationRequested()) {
    runContext.log.Write(ZString("  Exception Download manager is being closed. "));
    engine.SetCurrentItem(nullptr);
    return;
  }
  if (!message.IsEmpty()) runContext.log.Write(Format1("  Exception {0} ", message));
  engine.queue.reenableWhenIdle.exchange(false);
  const bool noProgress = isPackage && engine.queue.offlineDataRun != 0;
  engine.SetStatusInfo(message, !noProgress, 0.0);
  if (!installStarted && transferStart >= 0) {
    // A transfer that the disk stopped: what it wrote cannot be completed there, and it
    // would keep the disk full for everything else.
    try {
      const int64_t reached = ZFile::Exists(target) ? ZFile::GetFileSize(target) : 0;
      if (!RestFits(item.md5ListSize, reached)) {
        runContext.log.Write(
            ZString("  The disk of ").Append(target).Append(" is full, the partial download is deleted."));
        RemovePartialFile();
      }
    } catch (const ZException&) {
    }
  }
  if (isPackage) {
    if (!installStarted && transferStart >= 0) {
      try {
        const int64_t reached = ZFile::Exists(item.localFilePath) ? ZFile::GetFileSize(item.localFilePath) : 0;
        if (reached > std::max(transferStart, item.bestVerifiedBytes)) {
          runContext.log.Write(Format1(
              "  The transfer of {0} made progress, it is not counted as a failed attempt.", item.GetName()));
          engine.packageRetryCount.exchange(0);
        }
        item.bestVerifiedBytes = std::max(item.bestVerifiedBytes, reached);
      } catch (const ZException&) {
      }
    }
    const ZString text = message.IsEmpty()
                             ? Format1("Download of {0} was interrupted, please check your internet connection.", name)
                             : message;
    try {
      RetryPackageDownload(engine, static_cast<ZPackage&>(item), text, !installStarted);
    } catch (const ZException& e) {
      runContext.log.Write(ZString("  Exception ").Append(e.message));
    }
  } else {
    try {
      GiveUpAddonDownload(engine, item,
                          message.IsEmpty() ? Format1("Download of {0} was interrupted.", name) : message);
    } catch (const ZException& e) {
      runContext.log.Write(ZString("  Exception ").Append(e.message));
    }
  }
  engine.SetCurrentItem(nullptr);
  SaveStateLogged(runContext, item);
}

}  // namespace

void RunDownloadItem(ZPackageEngine& engine, ZInstallItem& item) {
  DownloadAttempt(engine, item).Run();
}

void RetryPackageDownload(ZPackageEngine& engine, ZPackage& package, const ZString& message, bool countAttempt) {
  ZRunContext& runContext = engine.runContext;
  GiveUpAddonDownload(engine, package, message);
  if (engine.queue.offlineDataRun != 0) {
    const int32_t n = engine.packageRetryCount.fetch_add(1) + 1;
    if (n <= 9) {
      StoppableWait(engine, n * 1000);
      return;
    }
    ZString line;
    AssignFromFormatter(line, ZFormatter("  Package {0} failed {1} times in a row, it is left out of the offline data.")
                                  .ArgString(package.GetName())
                                  .ArgInt(n));
    runContext.log.Write(line);
    engine.packageRetryCount.exchange(0);
    engine.offlineLeftOutFiles.Add(UrlFileName(package.GetUrl()));
    package.download = false;
    SaveStateLogged(runContext, package);
    return;
  }
  if (countAttempt) {
    const int32_t n = engine.packageRetryCount.fetch_add(1) + 1;
    if (n <= 4) {
      ZString line;
      AssignFromFormatter(line, ZFormatter("  Package {0} failed, retrying (attempt {1} of {2}).")
                                    .ArgString(package.GetName())
                                    .ArgInt(n + 1)
                                    .ArgInt(5));
      runContext.log.Write(line);
      if (n >= 2) {
        ZString text;
        AssignFromFormatter(text, ZFormatter("{0} Retrying, attempt {1} of {2}...").ArgString(message).ArgInt(n + 1).ArgInt(5));
        engine.SetStatusInfo(text, false, 0.0);
      }
      StoppableWait(engine, (n - 1) * 1000);
      return;
    }
  }
  // The failed package must not come back at the next step of this run.
  const ZString final = countAttempt && message == ZString(kHttpMd5MismatchRetrying)
                            ? ZString("MD5 mismatch detected, gave up after 5 attempts.")
                            : message;
  package.download = false;
  package.requested = false;
  SaveStateLogged(runContext, package);
  engine.AbortPackageOperation(final);
}

void GiveUpAddonDownload(ZPackageEngine& engine, ZInstallItem& item, const ZString& reason) {
  ZRunContext& runContext = engine.runContext;
  item.requested = false;
  item.downloaded = false;
  if (!item.IsPackage()) {
    const int32_t count = item.failedAttempts.fetch_add(1) + 1;
    if (count >= 3) {
      ZString line;
      AssignFromFormatter(line, ZFormatter("Addon {0} failed {1} times, giving up.").ArgString(item.GetName()).ArgInt(count));
      runContext.log.Write(ZString("  ").Append(line));
      item.download = false;
      if (!item.install) LeaveAddonOutOfOfflineData(engine, item);
      if (runContext.silentMode) {
        if (!reason.IsEmpty()) line.Append(" ").Append(reason);
        NoteRunFailure(runContext, line);
      }
    }
  }
  SaveStateLogged(runContext, item);
}

bool SkipVerifiedFile(ZRunContext& runContext, ZInstallItem& item, const ZString& path) {
  if (item.verifiedFilePath.IsEmpty() || !item.verifiedFilePath.EqualsNoCase(path)) return false;
  if (item.md5ListSize <= 0) return false;
  try {
    if (ZFile::GetFileSize(path) != item.md5ListSize) return false;
  } catch (const ZException&) {
    return false;
  }
  runContext.log.Write(ZString("  ").Append(path).Append(" was verified in this run, not checked again."));
  return true;
}

void InstallDownloadedPackage(ZPackageEngine& engine, ZPackage& package) {
  ZRunContext& runContext = engine.runContext;
  ZPtrArray<ZPackage>& packages = engine.model.packages;
  // Installation waits until every package of the run is on disk, and it needs the run's
  // plug-in binaries package among them.
  ZPackage* binaries = package.IsPluginBinariesPackage() ? &package : nullptr;
  for (int32_t i = 0; i < packages.Count(); ++i) {
    ZPackage* q = packages[i];
    if (q->NeedsDownload()) return;
    if (binaries == nullptr && q->IsPluginBinariesPackage() && q->downloaded && q->install) binaries = q;
  }
  if (binaries == nullptr) return;
  double p = binaries->GetProgressEnd();
  const double step = (1.0 - p) / std::max(engine.runPackageCount, 1.0f);
  engine.queue.reenableWhenIdle.exchange(true);
  // The installations are committed together, before the uninstallations read what they
  // put in place; after a failure the others written so far are committed first. A
  // silent run's say they are installed once they are.
  engine.HoldCommits();
  struct Written {
    const ZPackage* package;
    ZString path;
    double reached;
  };
  std::vector<Written> installed;
  // Each package committed is said to be installed, also when another of the run failed.
  const auto commit = [&] {
    std::exception_ptr failure;
    try {
      engine.CommitHeldOperations();
    } catch (...) {
      failure = std::current_exception();
    }
    const std::vector<const ZPackage*>& failed = engine.installsFailed;
    for (const Written& w : installed)
      if (std::find(failed.begin(), failed.end(), w.package) == failed.end())
        engine.SetStatusInfo(Format1("Package {0} installed.", w.path), true, w.reached);
    if (failure != nullptr) std::rethrow_exception(failure);
  };
  try {
    for (int32_t i = 0; i < packages.Count(); ++i) {
      ZPackage& q = *packages[i];
      if (!q.install || q.refreshRequested) continue;
      engine.InstallOrUninstallPackage(false, q, false, static_cast<float>(p));
      p += step;
      if (runContext.silentMode)
        installed.push_back({&q, q.localFilePath, p});
      else
        engine.SetStatusInfo(Format1("Package {0} installed.", q.localFilePath), true, p);
    }
  } catch (...) {
    try {
      commit();
    } catch (const ZException&) {
      // Said and put back with its package; the first failure is the run's.
    }
    throw;
  }
  commit();
  binaries->workList1.Free();
  for (int32_t i = 0; i < engine.model.pluginRecords.Count(); ++i) {
    const ZPluginRecord& record = *engine.model.pluginRecords[i];
    if (record.uninstallRequested) binaries->workList1.AppendAll(record.Plugins());
  }
  if (!binaries->workList1.IsEmpty()) {
    // Committed together too, after the installations they read.
    engine.HoldCommits();
    try {
      engine.InstallOrUninstallPackage(true, *binaries, true, 0.0f);
      for (int32_t i = 0; i < packages.Count(); ++i) {
        ZPackage& q = *packages[i];
        if (&q == binaries) continue;
        if (!(q.IsPluginBinariesPackage() || q.GetName() == ZString("BINEffects_binarm64x"))) continue;
        if (!q.installed || !q.IsArchitectureEnabled(true)) continue;
        q.workList1 = binaries->workList1;
        engine.InstallOrUninstallPackage(true, q, true, 0.0f);
        q.workList1.Free();
      }
    } catch (...) {
      try {
        engine.CommitHeldOperations();
      } catch (const ZException&) {
        // Said and put back with its package; the first failure is the run's.
      }
      throw;
    }
    engine.CommitHeldOperations();
  }
  for (int32_t i = 0; i < packages.Count(); ++i) {
    ZPackage& q = *packages[i];
    if (!q.refreshRequested) continue;
    q.refreshRequested = false;
    q.CancelRequest();
  }
  if (engine.queue.runKind == ZRunKind::kInstall)
    engine.SetStatusInfo(ZString("Install/change of selected plugins finished successfully."), true, 1.0);
  else if (engine.queue.runKind == ZRunKind::kUpdate)
    engine.SetStatusInfo(ZString("Update of selected plugins finished successfully."), true, 1.0);
  engine.queue.reenableWhenIdle.exchange(false);
  // Announced once: a post would let the host's side end the run a second time.
  if (runContext.silentMode) {
    engine.OnPackageOperationsFinished();
  } else {
    engine.posts.packageRunFinished.exchange(true);
    engine.posts.AskGuiTurn();
  }
}

void InstallFromLocalFile(ZPackageEngine& engine, ZInstallItem& item, const ZString& path, ZFileStream* held) {
  std::unique_ptr<ZFileStream> own;
  if (held == nullptr) {
    own = std::make_unique<ZFileStream>(path, ZFileStream::ModeRead);
    const int64_t matched = engine.VerifyFileMd5(path, item.md5List, item.md5ListSize, item.GetName(), true);
    if (item.md5ListSize <= 0 || matched != item.md5ListSize || own->GetSize() != item.md5ListSize)
      ZException::Throw(ZString("The file ").Append(path).Append(" does not match its MD5 list."));
  }
  engine.InstallAddon(&item, path, true);
  if (own) own->Close();
}

void AdvanceOfflineAddonDownload(ZPackageEngine& engine, ZInstallItem& item) {
  if (!item.updateNodes.empty()) {
    if (item.offlineUpdateNode == nullptr) {
      item.offlineUpdateNode = item.updateNodes.front();
      return;
    }
    const int32_t v = item.offlineUpdateNode->GetAttributeInt(ZHashedKey("version"), 1);
    for (ZDataItem* node : item.updateNodes) {
      if (node->GetAttributeInt(ZHashedKey("version"), 1) > v) {
        item.offlineUpdateNode = node;
        return;
      }
    }
  }
  item.offlineUpdateNode = nullptr;
  item.install = true;
  if (!engine.offlineAddonNames.IsEmpty() &&
      engine.offlineAddonNames[engine.offlineAddonNames.Count() - 1].EqualsNoCase(item.GetName()))
    engine.RequestOfflineDataDownload();
}

void LeaveAddonOutOfOfflineData(ZPackageEngine& engine, ZInstallItem& item) {
  item.offlineUpdateNode = nullptr;
  item.install = true;
  engine.offlineLeftOutFiles.Add(UrlFileName(item.GetUrl()));
  for (ZDataItem* node : item.updateNodes)
    engine.offlineLeftOutFiles.Add(UrlFileName(node->GetRequiredAttribute(ZHashedKey("url")).AsString()));
  if (engine.queue.offlineStopRequested || engine.offlineAddonNames.IsEmpty()) return;
  if (engine.offlineAddonNames[engine.offlineAddonNames.Count() - 1].EqualsNoCase(item.GetName()))
    engine.RequestOfflineDataDownload();
}
