#include "manager/engine/md5_list.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <utility>

#include "core/exception.h"
#include "core/file_filter.h"
#include "core/path.h"
#include "io/download.h"
#include "io/hash_stream.h"
#include "io/http.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "io/folder_place.h"
#include "io/memory_stream.h"
#include "manager/engine/components.h"
#include "manager/engine/offline_startup.h"
#include "manager/engine/package_engine.h"
#include "manager/helpers/engine_helpers.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/format_text.h"
#include "platform/folders.h"
#include "text/formatter.h"


ZString GetDefaultDownloadFolder(const ZString& sub) {
  const ZString a = JoinPath(ZString::FromUtf8(kvplatform::UserDir("DOWNLOAD", "Downloads")), sub);
  const ZString documents = ZString::FromUtf8(kvplatform::UserDir("DOCUMENTS", "Documents"));
  const ZString b = JoinPath(JoinPath(ExtractFilePath(documents), ZString("Downloads")), sub);
  if (!PathsEqual(a, b) && ZFile::DirectoryExists(b) && !ZFile::DirectoryExists(a)) return b;
  return a;
}

namespace {

class Md5Names final : public ZFileNameFilter {
 public:
  bool Accept(const ZString& name) const override {
    return name.Length() > 4 && name.Mid(name.Length() - 4, 4).EqualsNoCase(ZString(".md5"));
  }
};

// An optional "-", then digits; reading stops at anything else. A number that does not
// fit is no size (0): the list is damaged, not a list of some smaller size.
int64_t ParseSize(const ZString& line) {
  int32_t at = 0;
  const bool negative = line.Length() > 0 && line[0] == u'-';
  if (negative) at = 1;
  int64_t value = 0;
  for (; at < line.Length() && line[at] >= u'0' && line[at] <= u'9'; ++at) {
    const int64_t digit = line[at] - u'0';
    if (value > (INT64_MAX - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

ZString Md5Folder(ZRunContext& runContext) {
  return JoinPath(runContext.productDataFolder, ZString("MD5"));
}

}  // namespace

bool ParseMd5List(ZStream& stream, ZStringArray& digests, int64_t& size) {
  digests.Free();
  size = 0;
  ZString line;
  try {
    stream.ReadLineOrThrow(line, false);
    stream.ReadLineOrThrow(line, false);
    size = ParseSize(line);
    stream.ReadLineOrThrow(line, false);
    while (stream.ReadLine(line, false)) {
      line.TrimLeft();
      line.TrimRight();
      if (line.IsEmpty()) break;
      digests.Add(line);
    }
  } catch (const ZException&) {
    return false;
  }
  return size > 0 && !digests.IsEmpty();
}

bool LoadMd5ListFile(const ZString& path, ZStringArray& digests, int64_t& size) {
  try {
    // A list that others could have changed would confirm their file.
    CheckFileTrustedByAdministrator(path);
    ZFileStream in(path, ZFileStream::ModeRead);
    return ParseMd5List(in, digests, size);
  } catch (const ZException&) {
    return false;
  }
}

bool CoversSize(const ZStringArray& digests, int64_t size) {
  if (size <= 0) return false;
  const int64_t blocks = size / kMd5BlockSize + (size % kMd5BlockSize != 0 ? 1 : 0);
  return digests.Count() == blocks;
}

bool SameDigests(const ZStringArray& a, const ZStringArray& b) {
  if (a.Count() != b.Count()) return false;
  for (int32_t i = 0; i < a.Count(); ++i)
    if (!a[i].EqualsNoCase(b[i])) return false;
  return true;
}

void SaveMd5ListToCache(ZRunContext& runContext, bool isPackage, const ZString& folder, const ZString& name) {
  const ZString target = GetMd5ListPath(runContext, isPackage, name);
  ZFile::CreatePathRecursive(ExtractFilePath(target));
  ZFileStream source(JoinPath(folder, name), ZFileStream::ModeRead);
  // Through a temporary beside the target: a reader never sees half a list. Unsynced:
  // a list a power cut left cut short is refused and fetched again.
  ZUnsyncedSaves unsynced;
  ZFile::SaveStreamSafely(target, source);
}

void TakeOverMd5List(ZRunContext& runContext, bool isPackage, const ZString& folder) {
  if (folder.IsEmpty() || !ZFile::DirectoryExists(folder)) return;
  ZStringArray names;
  Md5Names filter;
  ZFile::GetFileListRecursed(false, true, folder, ZString(), true, names, &filter, nullptr);
  std::sort(names.begin(), names.end(), [](const ZString& a, const ZString& b) { return a.ToUtf8() < b.ToUtf8(); });
  for (const ZString& name : names) {
    try {
      if (ZFile::Exists(GetMd5ListPath(runContext, isPackage, name))) continue;
      SaveMd5ListToCache(runContext, isPackage, folder, name);
    } catch (const ZException& e) {
      runContext.log.Write(
          ZString("Cannot take over the MD5 list ").Append(name).Append(": ").Append(e.message));
    }
  }
}

void TakeOverMd5Cache(ZRunContext& runContext) {
  const ZString marker = JoinPath(Md5Folder(runContext), ZString("Migrated"));
  if (ZFile::Exists(marker)) return;
  try {
    TakeOverMd5List(runContext, true, runContext.userDataFolder);
    TakeOverMd5List(runContext, false, runContext.downloadFolder);
    ZMemoryStream empty;
    // Empty: a power cut leaves it there or not, and without it the lists are taken over again.
    ZUnsyncedSaves unsynced;
    SaveStreamToFile(marker, empty);
    runContext.log.Write(ZString("MD5 lists cached by the previous version taken over."));
  } catch (const ZException& e) {
    runContext.log.Write(
        ZString("Cannot take over the MD5 lists cached by the previous version: ").Append(e.message));
  }
}

void DeleteDownloadedMd5Lists(ZRunContext& runContext) {
  ZStringArray names;
  Md5Names filter;
  ZFile::GetFileListRecursed(false, true, runContext.userDataFolder, ZString(), false, names, &filter,
                             nullptr);
  for (const ZString& name : names) ZFile::DeleteDirectoryTree(JoinPath(runContext.userDataFolder, name));
}

// ---- The check of a file ----

int64_t ZPackageEngine::VerifyFileMd5(const ZString& path, const ZStringArray& digests, int64_t expectedSize,
                                      const ZString& displayName, bool postProgress, int readFd) {
  const ZString readPath = readFd >= 0 ? ZString::FromUtf8("/proc/self/fd/" + std::to_string(readFd)) : path;
  const auto start = std::chrono::steady_clock::now();
  md5CheckRunning.exchange(true);
  enum class Stop { kNone, kClosing, kAborted } stop = Stop::kNone;
  int64_t lastPercent = -1;
  int64_t confirmed = 0;
  ZVerifyOptions options;
  options.cutTail = false;
  options.beforeBlock = [&](int64_t position, int64_t total) {
    confirmed = position;
    if (downloadThread.TerminationRequested()) stop = Stop::kClosing;
    if (stop == Stop::kNone) {
      ZLockGuard hold = ZLockGuard::AcquireOrThrow(runContext.status.lock);
      if (runContext.status.abortRequested) {
        runContext.status.abortRequested = false;
        stop = Stop::kAborted;
      }
    }
    if (stop != Stop::kNone) ZException::Throw("stopped");
    if (displayName.IsEmpty() || total <= 0) return;
    const int64_t percent = position * 100 / total;
    if (percent == lastPercent) return;
    lastPercent = percent;
    ZString text;
    AssignFromFormatter(text, ZFormatter("Verifying MD5 of {0}: {1}%").ArgString(displayName).ArgInt(
                                  static_cast<int32_t>(percent)));
    ZLockGuard hold = ZLockGuard::AcquireOrThrow(runContext.status.lock);
    runContext.status.text = text;
    if (postProgress) runContext.status.progress = static_cast<double>(position) / static_cast<double>(total);
  };
  try {
    confirmed = VerifyPartialDownload(readPath, digests, expectedSize, options).bytes;
  } catch (const ZException&) {
    // A file that cannot be opened or read counts as checked up to the failing block.
  }
  md5CheckRunning.exchange(false);
  LogMd5Check(runContext, path, confirmed,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), options.readNs,
              options.md5Ns);
  if (stop != Stop::kNone) {
    runContext.log.Write(ZString("  MD5 verification of ").Append(path).Append(" stopped."));
    ZException::Throw(stop == Stop::kClosing ? "Download manager is being closed." : "Download has been stopped.");
  }
  return confirmed;
}

void LogMd5Check(ZRunContext& runContext, const ZString& path, int64_t confirmed, double seconds, int64_t readNs,
                 int64_t md5Ns) {
  const int64_t mib = confirmed / 1048576;
  const int64_t rate = static_cast<int64_t>(static_cast<double>(confirmed) / 1048576.0 / std::max(seconds, 0.001));
  auto whole = [](int64_t ns) { return ZString::FromUtf8(std::to_string(ns / 1000000000)); };
  ZString line;
  AssignFromFormatter(line, ZFormatter("  MD5 check of {0}: {1} MB verified in {2} s (read {3} s, MD5 {4} s), {5} MB/s")
                                .ArgString(path)
                                .ArgString(ZString::FromUtf8(std::to_string(mib)))
                                .ArgString(ZString::FromUtf8(std::to_string(static_cast<int64_t>(seconds))))
                                .ArgString(whole(readNs))
                                .ArgString(whole(md5Ns))
                                .ArgString(ZString::FromUtf8(std::to_string(rate))));
  runContext.log.Write(line);
}

namespace {

int64_t NanosecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

ZString SecurityInfoMessage(const ZString& path) {
  return Format1(
      "The downloaded file {0} does not match its security info. Please try again, the damaged part will be "
      "downloaded again.",
      path);
}

void RefusePackage(ZRunContext& runContext, const ZString& path) {
  runContext.log.Write(ZString("  ").Append(path).Append(" does not match its MD5 list, not installed."));
  ZException::Throw(SecurityInfoMessage(path));
}

// ---- A package read through its MD5 list ----

ZCheckedPackageStream::ZCheckedPackageStream(int fd, const ZStringArray& digests, int64_t size, const ZString& path,
                                             std::function<bool()> proof)
    : fd_(fd), digests_(digests), size_(size), path_(path), proof_(std::move(proof)), hashed_(!proof_) {
  const int64_t blocks = size / kMd5BlockSize + (size % kMd5BlockSize != 0 ? 1 : 0);
  checked_.assign(size_t(std::max<int64_t>(blocks, 0)), false);
  // A list that does not cover the size confirms nothing.
  if (!CoversSize(digests, size)) damaged_ = true;
}

const ZCheckedPackageStream::Block& ZCheckedPackageStream::Get(int64_t index) {
  Block* reuse = &cache_[0];
  for (Block& b : cache_) {
    if (b.index == index) {
      b.used = ++uses_;
      return b;
    }
    if (b.used < reuse->used) reuse = &b;
  }
  const auto fail = [&] {
    damaged_ = true;
    reuse->index = -1;
    ZException::Throw(SecurityInfoMessage(path_));
  };
  if (damaged_) fail();
  const int64_t start = index * int64_t(kMd5BlockSize);
  const int64_t length = std::min<int64_t>(kMd5BlockSize, size_ - start);
  reuse->index = -1;
  reuse->bytes.resize(size_t(length));
  const auto readStart = std::chrono::steady_clock::now();
  int64_t got = 0;
  while (got < length) {
    const ssize_t n = ::pread(fd_, reuse->bytes.data() + got, size_t(length - got), start + got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += n;
  }
  readNs += NanosecondsSince(readStart);
  // A file cut short, or one that cannot be read, is no longer the package that was listed.
  if (got != length) fail();
  // Asked after the read: a writer is let in only once the proof is gone, so the bytes
  // read while it holds are the ones it proves.
  if (!hashed_ && !proof_()) hashed_ = true;
  if (hashed_) {
    const auto md5Start = std::chrono::steady_clock::now();
    const bool same = digests_[int32_t(index)].EqualsNoCase(Md5Hex(reuse->bytes.data(), length));
    md5Ns += NanosecondsSince(md5Start);
    if (!same) fail();
  }
  if (!checked_[size_t(index)]) {
    checked_[size_t(index)] = true;
    checkedBytes += length;
  }
  reuse->index = index;
  reuse->used = ++uses_;
  return *reuse;
}

int64_t ZCheckedPackageStream::Read(void* buffer, int64_t count) {
  auto* out = static_cast<unsigned char*>(buffer);
  int64_t done = 0;
  while (done < count && position_ < size_) {
    const int64_t index = position_ / kMd5BlockSize;
    const Block& b = Get(index);
    const int64_t offset = position_ - index * int64_t(kMd5BlockSize);
    const int64_t n = std::min<int64_t>(count - done, int64_t(b.bytes.size()) - offset);
    std::memcpy(out + done, b.bytes.data() + offset, size_t(n));
    done += n;
    position_ += n;
  }
  return done;
}

void ZCheckedPackageStream::Seek(int64_t offset, int32_t origin) {
  int64_t to = offset;
  if (origin == kFromCurrent) to = position_ + offset;
  if (origin == kFromEnd) to = size_ + offset;
  position_ = std::clamp<int64_t>(to, 0, size_);
}

void ZCheckedPackageStream::HashEveryRead() {
  if (!CoversSize(digests_, size_)) damaged_ = true;
  hashed_ = true;
  for (Block& b : cache_) b.index = -1;
}

bool ZCheckedPackageStream::CheckRest() {
  if (damaged_) return false;
  try {
    for (size_t i = 0; i < checked_.size(); ++i)
      if (!checked_[i]) Get(int64_t(i));
  } catch (const ZException&) {
    return false;
  }
  return !damaged_;
}
