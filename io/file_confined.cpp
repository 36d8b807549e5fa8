#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/datetime.h"
#include "core/exception.h"
#include "core/path.h"
#include "io/file.h"
#include "io/file_confined_p.h"
#include "io/file_p.h"
#include "io/file_stream.h"
#include "io/folder_place.h"
#include "io/stream.h"
#include "io/unique_fd.h"

using kv::io_internal::FormatPathMessage;
using kv::io_internal::ThrowSystemError;
using kv::io_internal::ToSystemPath;

namespace kv::io_internal {

namespace {

std::atomic<bool> g_componentWalk{false};

// A bind mount keeps the device of the folder around it; only this mark tells.
bool IsMountRoot(int fd) {
#ifdef STATX_ATTR_MOUNT_ROOT
  struct statx sx;
  return ::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &sx) == 0 &&
         (sx.stx_attributes_mask & sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#else
  (void)fd;
  return false;
#endif
}

int ComponentWalk(int folderFd, const std::vector<std::string>& comps) {
  int cur = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
  if (cur < 0) return -1;
  struct stat st;
  if (::fstat(cur, &st) != 0) {
    int err = errno;
    ::close(cur);
    errno = err;
    return -1;
  }
  dev_t dev = st.st_dev;
  for (size_t i = 0; i + 1 < comps.size(); ++i) {
    int next = ::openat(cur, comps[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int err = errno;
    if (next < 0 && (err == ENOTDIR || err == ELOOP)) {
      struct stat ls;
      if (::fstatat(cur, comps[i].c_str(), &ls, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(ls.st_mode)) err = ELOOP;
    }
    if (next >= 0 && (::fstat(next, &st) != 0 || st.st_dev != dev || IsMountRoot(next))) {
      err = EXDEV;
      ::close(next);
      next = -1;
    }
    ::close(cur);
    if (next < 0) {
      errno = err;
      return -1;
    }
    cur = next;
  }
  return cur;
}

}  // namespace

void UseComponentWalkForTesting(bool on) {
  g_componentWalk = on;
}

int OpenParentBeneath(int folderFd, const std::vector<std::string>& comps) {
  if (comps.size() <= 1) return ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
  if (!g_componentWalk.load()) {
    std::string parent;
    for (size_t i = 0; i + 1 < comps.size(); ++i) {
      if (i) parent += '/';
      parent += comps[i];
    }
    struct open_how how = {};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV;
    for (int attempt = 0; attempt < 8; ++attempt) {
      long fd = ::syscall(SYS_openat2, folderFd, parent.c_str(), &how, sizeof how);
      if (fd >= 0) return static_cast<int>(fd);
      if (errno != EAGAIN) break;  // a rename elsewhere raced the walk
    }
    if (errno != ENOSYS && errno != EPERM) return -1;
  }
  return ComponentWalk(folderFd, comps);
}

}  // namespace kv::io_internal

namespace {

const char kLeadsElsewhereKept[] = "\"{0}\" is not in \"{1}\", a link leads elsewhere. Left as it is.";
const char kLeadsElsewhereNotCreated[] = "\"{0}\" is not in \"{1}\", a link leads elsewhere. Not created.";

[[noreturn]] void ThrowPlain(const char* pattern, std::initializer_list<ZString> args) {
  throw ZException(ZString(), FormatPathMessage(ZString(pattern), args), 0);
}

std::vector<std::string> Components(const ZString& rel) {
  std::vector<std::string> out;
  std::string all = rel.ToUtf8(), cur;
  for (char c : all) {
    if (c == '/' || c == '\\') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}


// The checked relative path: the open folder that holds its last component.
struct Place {
  ZString joined;
  ZUniqueFd parent;
  std::string leaf;
};

enum class Where { kFound, kMissing, kElsewhere };

// Refuses the text, opens the folder (following links in the folder's own
// path) and walks to the parent of the target. Missing folders or parents are
// kMissing; a link or mount on the way is kElsewhere.
Where Locate(const ZString& folder, const ZString& rel, Place* place, bool* folderMissing = nullptr) {
  if (rel.IsEmpty() || !IsSafeRelativePath(rel)) ThrowPlain("Invalid relative path \"{0}\".", {rel});
  std::vector<std::string> comps = Components(rel);
  if (comps.empty()) ThrowPlain("Invalid relative path \"{0}\".", {rel});
  place->joined = JoinPath(folder, rel);
  std::string sysFolder;
  if (!ToSystemPath(folder, &sysFolder))
    ThrowSystemError(ZString("Could not open folder \"{0}\"."), {folder}, EINVAL);
  ZUniqueFd dir(::open(sysFolder.empty() ? "." : sysFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      if (folderMissing) *folderMissing = true;
      return Where::kMissing;
    }
    ThrowSystemError(ZString("Could not open folder \"{0}\"."), {folder}, errno);
  }
  int p = kv::io_internal::OpenParentBeneath(dir.get(), comps);
  if (p < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Where::kMissing;
    if (errno == ELOOP || errno == EXDEV) return Where::kElsewhere;
    ThrowSystemError(ZString("Could not open \"{0}\"."), {place->joined}, errno);
  }
  place->parent.reset(p);
  place->leaf = comps.back();
  return Where::kFound;
}

bool RenameAtNoReplace(int dirFd, const char* from, const char* to) {
  if (::renameat2(dirFd, from, dirFd, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  struct stat st;
  if (::fstatat(dirFd, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::renameat(dirFd, from, dirFd, to) == 0;
}

}  // namespace

bool ZFile::ResolveInsideFolder(const ZString& folder, const ZString& relativePath, ZString* joinedPath,
                                ZString* expectedFinalPath) {
  if (relativePath.IsEmpty() || !IsSafeRelativePath(relativePath))
    ThrowPlain("Invalid relative path \"{0}\".", {relativePath});
  std::string sys;
  if (!ToSystemPath(folder, &sys))
    ThrowSystemError(ZString("Could not open folder \"{0}\"."), {folder}, EINVAL);
  ZUniqueFd dir(::open(sys.empty() ? "." : sys.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    ThrowSystemError(ZString("Could not open folder \"{0}\"."), {folder}, errno);
  }
  ZString final = GetFinalPath(dir.get());
  if (final.IsEmpty()) ThrowPlain("Could not resolve folder \"{0}\".", {folder});
  std::string expected = final.ToUtf8();
  while (!expected.empty() && expected.back() == '/') expected.pop_back();
  for (const std::string& c : Components(relativePath)) expected += "/" + c;
  if (expectedFinalPath) *expectedFinalPath = ZString::FromUtf8(expected);
  if (joinedPath) *joinedPath = JoinPath(folder, relativePath);
  return true;
}

ZString ZFile::GetFinalPath(int fd) {
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string buf(PATH_MAX, '\0');
  ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
  if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return ZString();
  buf.resize(static_cast<size_t>(n));
  return ZString::FromUtf8(buf);
}

bool ZFile::FinalPathsEqual(const ZString& a, const ZString& b) {
  // The file system tells case apart, so the comparison does too.
  return !a.IsEmpty() && a == b;
}

int ZFile::OpenInsideFolder(const ZString& folder, const ZString& relativePath, int openFlags,
                            struct stat* info) {
  Place place;
  Where w = Locate(folder, relativePath, &place);
  if (w == Where::kMissing) return -1;
  if (w == Where::kElsewhere) ThrowPlain(kLeadsElsewhereKept, {place.joined, folder});
  int fd = ::openat(place.parent.get(), place.leaf.c_str(), openFlags | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return -1;
    ThrowSystemError(ZString("Could not open \"{0}\"."), {place.joined}, errno);
  }
  if (info && ::fstat(fd, info) != 0) {
    int err = errno;
    ::close(fd);
    ThrowSystemError(ZString("Could not open \"{0}\"."), {place.joined}, err);
  }
  return fd;
}

void ZFile::DeleteInsideFolder(const ZString& folder, const ZString& relativePath) {
  Place place;
  Where w = Locate(folder, relativePath, &place);
  if (w == Where::kMissing) return;
  if (w == Where::kElsewhere) ThrowPlain(kLeadsElsewhereKept, {place.joined, folder});
  // Acting on the name inside the opened parent removes a link itself.
  if (::unlinkat(place.parent.get(), place.leaf.c_str(), 0) == 0 || errno == ENOENT) return;
  if (errno == EISDIR &&
      (::unlinkat(place.parent.get(), place.leaf.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT))
    return;
  ThrowSystemError(ZString("Could not delete \"{0}\"."), {place.joined}, errno);
}

void ZFile::RenameInsideFolder(const ZString& folder, const ZString& relativePath, const ZString& newName) {
  bool bad = newName.IsEmpty() || !IsSafeRelativePath(newName);
  for (int32_t i = 0; i < newName.Length() && !bad; ++i) bad = newName[i] == '/' || newName[i] == '\\';
  if (bad) ThrowPlain("Invalid file name \"{0}\".", {newName});
  Place place;
  Where w = Locate(folder, relativePath, &place);
  if (w == Where::kElsewhere) ThrowPlain(kLeadsElsewhereKept, {place.joined, folder});
  struct stat st;
  if (w == Where::kMissing ||
      ::fstatat(place.parent.get(), place.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    ThrowPlain("Could not rename \"{0}\", it does not exist.", {place.joined});
  }
  std::string to = newName.ToUtf8();
  if (!RenameAtNoReplace(place.parent.get(), place.leaf.c_str(), to.c_str()))
    ThrowSystemError(ZString("Could not rename \"{0}\" to \"{1}\"."), {place.joined, newName}, errno);
}

void ZFile::CreateInsideFolder(ZFileStream& stream, const ZString& folder, const ZString& relativePath) {
  Place place;
  bool folderMissing = false;
  Where w = Locate(folder, relativePath, &place, &folderMissing);
  if (folderMissing) ThrowPlain("Folder \"{0}\" does not exist.", {folder});
  if (w == Where::kElsewhere) ThrowPlain(kLeadsElsewhereNotCreated, {place.joined, folder});
  if (w == Where::kMissing)
    ThrowSystemError(ZString("File \"{0}\" could not be created."), {place.joined}, ENOENT);

  // Reuse a plain file that nothing else links to; never open a device or a
  // pipe for it (non-blocking, no controlling terminal).
  ZUniqueFd old(::openat(place.parent.get(), place.leaf.c_str(),
                  O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st;
  if (old.get() >= 0 && ::fstat(old.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
      ::ftruncate(old.get(), 0) == 0) {
    ::fcntl(old.get(), F_SETFL, ::fcntl(old.get(), F_GETFL) & ~O_NONBLOCK);
    stream.AttachHandle(old.release(), place.joined);
    return;
  }
  old.reset(-1);
  DeleteInsideFolder(folder, relativePath);
  int fd = ::openat(place.parent.get(), place.leaf.c_str(),
                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) ThrowSystemError(ZString("File \"{0}\" could not be created."), {place.joined}, errno);
  stream.AttachHandle(fd, place.joined);
}

void ZFile::CreatePathInsideFolder(const ZString& folder, const ZString& relativePath) {
  if (relativePath.IsEmpty() || !IsSafeRelativePath(relativePath))
    ThrowPlain("Invalid relative path \"{0}\".", {relativePath});
  ZString prefix;
  for (const std::string& c : Components(relativePath)) {
    if (c == ".") continue;
    ZString name = ZString::FromUtf8(c);
    prefix = prefix.IsEmpty() ? name : JoinPath(prefix, name);
    Place place;
    bool folderMissing = false;
    Where w = Locate(folder, prefix, &place, &folderMissing);
    if (folderMissing) ThrowPlain("Folder \"{0}\" does not exist.", {folder});
    if (w == Where::kElsewhere) ThrowPlain(kLeadsElsewhereNotCreated, {place.joined, folder});
    if (w == Where::kMissing)  // a folder on the way went away meanwhile
      ThrowSystemError(ZString("Could not create path \"{0}\"."), {place.joined}, ENOENT);
    if (::mkdirat(place.parent.get(), place.leaf.c_str(), 0777) == 0) continue;
    int err = errno;
    struct stat st;
    if (err == EEXIST && ::fstatat(place.parent.get(), place.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISDIR(st.st_mode)) continue;
      if (S_ISLNK(st.st_mode)) ThrowPlain(kLeadsElsewhereNotCreated, {place.joined, folder});
    }
    ThrowSystemError(ZString("Could not create path \"{0}\"."), {place.joined}, err);
  }
}

// ---- Places and the replace inside an open folder ---------------------------------------

namespace {

const char kCreateFileFailed[] = "Could not create file \"{0}\".";
const char kWriteFileFailed[] = "Could not write file \"{0}\".";

// The new file's content goes straight to its descriptor; a failure names the target.
class DescriptorSink final : public ZStream {
 public:
  DescriptorSink(int fd, const ZString& name) : fd_(fd), name_(name) {}
  int64_t Read(void*, int64_t) override { return 0; }
  void Write(const void* bytes, int64_t count) override {
    const char* p = static_cast<const char*>(bytes);
    while (count > 0) {
      ssize_t w = ::write(fd_, p, static_cast<size_t>(count));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) ThrowSystemError(ZString(kWriteFileFailed), {name_}, w < 0 ? errno : ENOSPC);
      p += w;
      count -= w;
      written_ += w;
    }
    // The file is synced before its rename anyway: starting the disk writes of each
    // whole megabyte now lets them run while the caller makes the next ones, so the
    // sync waits only for the tail.
    if (written_ - started_ >= kWritebackStep) {
      const int64_t upTo = written_ & ~(kWritebackStep - 1);
      ::sync_file_range(fd_, started_, upTo - started_, SYNC_FILE_RANGE_WRITE);
      started_ = upTo;
    }
  }
  int64_t Written() const { return written_; }
  static constexpr int64_t kWritebackStep = int64_t(1) << 20;

 private:
  int fd_;
  const ZString& name_;
  int64_t written_ = 0;
  int64_t started_ = 0;
};

}  // namespace

bool ZFolderPlace::Stat(struct stat* st) const {
  return ::fstatat(dir, leaf.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool ZFolderPlace::Exists() const {
  struct stat st;
  return Stat(&st);
}

ZString ZFolderPlace::FinalPath() const {
  ZString folder = ZFile::GetFinalPath(dir);
  return folder.IsEmpty() ? ZString() : JoinPath(folder, ZString::FromUtf8(leaf));
}

void ZFolderCache::Forget() {
  valid_ = false;
  fd_.reset(-1);
}

bool ZFolderCache::Locate(const ZString& base, const ZString& relative, ZFolderPlace& place) {
  place.path = JoinPath(base, relative);
  std::string rel = relative.ToUtf8();
  for (char& c : rel)
    if (c == '\\') c = '/';
  size_t cut = rel.find_last_of('/');
  place.leaf = cut == std::string::npos ? rel : rel.substr(cut + 1);
  std::string parent = cut == std::string::npos ? std::string() : rel.substr(0, cut);
  if (place.leaf.empty() || place.leaf == "." || place.leaf == "..")
    ThrowPlain("Invalid relative path \"{0}\".", {relative});
  if (!valid_ || relative_ != parent) {
    Forget();
    int fd = -1;
    struct stat st;
    if (parent.empty()) {
      std::string sys;
      if (ToSystemPath(base, &sys)) fd = ::open(sys.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (fd >= 0 && ::fstat(fd, &st) != 0) {
        ::close(fd);
        fd = -1;
      }
    } else {
      fd = ZFile::OpenInsideFolder(base, ZString::FromUtf8(parent), O_PATH | O_DIRECTORY, &st);
    }
    if (fd < 0) return false;
    fd_.reset(fd);
    device_ = st.st_dev;
    inode_ = st.st_ino;
    relative_ = parent;
    valid_ = true;
  }
  place.dir = fd_.get();
  place.dirDevice = device_;
  place.dirInode = inode_;
  return true;
}

namespace {

// The checked bare name of a leaf in the system's form.
std::string LeafName(const ZString& leaf) {
  bool bad = leaf.IsEmpty() || leaf == ZString(".") || leaf == ZString("..");
  for (int32_t i = 0; i < leaf.Length() && !bad; ++i) bad = leaf[i] == '/' || leaf[i] == '\\' || leaf[i] == 0;
  if (bad) ThrowPlain("Invalid file name \"{0}\".", {leaf});
  return leaf.ToUtf8();
}

// Removes the temporary this run made, if the name still holds it.
void RemoveOwn(int folderFd, const std::string& temp, const struct stat& own) {
  struct stat st;
  if (::fstatat(folderFd, temp.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == own.st_dev &&
      st.st_ino == own.st_ino)
    ::unlinkat(folderFd, temp.c_str(), 0);
}

// Writes and times a temporary beside the leaf under the first free name of
// ZFile::TemporaryName (*temp, its status *own) and starts its write to the disk; an
// entry already there is someone's (the user's, or an earlier run's that its own
// recovery removes) and is never touched. On a failure the temporary is gone and the
// old entry stays.
using MadeHook = decltype(ZReplaceRun::made);

// Names tried once the numbered ones are all taken (by folders or FIFOs of the user's,
// say): each with a random part no one can have taken ahead, still in the form the
// start-up's sweep knows for the program's.
constexpr int32_t kSpareNames = 8;

std::string TemporaryNameTry(const std::string& leaf, int32_t n) {
  if (n <= ZFile::kTemporaryNames) return ZFile::TemporaryName(leaf, n);
  unsigned char bytes[8] = {};
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != ssize_t(sizeof bytes)) {
    static std::atomic<uint64_t> counter{0};
    const uint64_t v = (uint64_t(::getpid()) << 32) ^ uint64_t(::time(nullptr)) ^ (++counter << 48);
    std::memcpy(bytes, &v, sizeof bytes);
  }
  char hex[17];
  for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
  return ZFile::TemporaryName(leaf + "." + hex, 1);
}

ZUniqueFd WriteTemporary(int folderFd, const std::string& name, const std::function<void(ZStream& out)>& write,
                         const ZDateTime& lastWrite, const ZString& nameForMessages, std::string* temp,
                         struct stat* own, const MadeHook* made = nullptr) {
  ZUniqueFd out;
  if (made != nullptr && *made) {
    // Told of before it has a name: whoever finds the temporary later can tell it is the
    // one that was made here.
    out.reset(::openat(folderFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (out.get() >= 0 && ::fstat(out.get(), own) == 0) {
      (*made)(folderFd, name, *own, ZReplaceRun::kOpened, out.get());
      const std::string self = "/proc/self/fd/" + std::to_string(out.get());
      int linked = -1;
      errno = EEXIST;
      for (int32_t n = 1; n <= ZFile::kTemporaryNames + kSpareNames && linked != 0 && errno == EEXIST; ++n) {
        *temp = TemporaryNameTry(name, n);
        linked = ::linkat(AT_FDCWD, self.c_str(), folderFd, temp->c_str(), AT_SYMLINK_FOLLOW);
      }
      if (linked != 0) out.reset(-1);
    } else {
      out.reset(-1);
    }
  }
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  if (out.get() < 0) {
    errno = EEXIST;
    for (int32_t n = 1; n <= ZFile::kTemporaryNames + kSpareNames && out.get() < 0 && errno == EEXIST; ++n) {
      *temp = TemporaryNameTry(name, n);
      out.reset(::openat(folderFd, temp->c_str(), flags, 0666));
    }
    if (out.get() < 0) ThrowSystemError(ZString(kCreateFileFailed), {nameForMessages}, errno);
    if (::fstat(out.get(), own) != 0) {
      const int err = errno;
      out.reset(-1);
      ThrowSystemError(ZString(kCreateFileFailed), {nameForMessages}, err);
    }
    if (made != nullptr && *made) {
      try {
        (*made)(folderFd, name, *own, ZReplaceRun::kOpened, out.get());
      } catch (...) {
        out.reset(-1);
        RemoveOwn(folderFd, *temp, *own);
        throw;
      }
    }
  }
  int64_t written = 0;
  try {
    DescriptorSink sink(out.get(), nameForMessages);
    write(sink);
    written = sink.Written();
  } catch (...) {
    out.reset(-1);
    RemoveOwn(folderFd, *temp, *own);
    throw;
  }
  int64_t seconds = 0, nanoseconds = 0;
  DateTimeToFileTime(lastWrite, &seconds, &nanoseconds);
  struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(seconds), long(nanoseconds)}};
  if (::futimens(out.get(), times) != 0) {
    const int err = errno;
    out.reset(-1);
    RemoveOwn(folderFd, *temp, *own);
    ThrowSystemError(ZString(kWriteFileFailed), {nameForMessages}, err);
  }
  // The tail the sink left of a large file: its disk writes run while the caller makes
  // the next files. A small file is left to the sync of the run, which writes many of
  // them in one request where a start of each costs a request and a call of its own.
  if (written >= DescriptorSink::kWritebackStep)
    ::sync_file_range(out.get(), written & ~(DescriptorSink::kWritebackStep - 1), 0, SYNC_FILE_RANGE_WRITE);
  if (made != nullptr && *made) {
    struct stat st;
    try {
      if (::fstat(out.get(), &st) == 0) (*made)(folderFd, name, st, ZReplaceRun::kWhole, out.get());
    } catch (...) {
      out.reset(-1);
      RemoveOwn(folderFd, *temp, *own);
      throw;
    }
  }
  return out;
}

}  // namespace

std::string ZFile::TemporaryName(const std::string& leaf, int32_t n) {
  return leaf + kReplaceMark + (n > 1 ? std::to_string(n) : std::string());
}

void ZFile::ReplaceInsideFolder(int folderFd, const ZString& leaf, const std::function<void(ZStream& out)>& write,
                                const ZDateTime& lastWrite, const ZString& nameForMessages, bool syncFolder) {
  const std::string name = LeafName(leaf);
  std::string temp;
  struct stat own;
  ZUniqueFd out = WriteTemporary(folderFd, name, write, lastWrite, nameForMessages, &temp, &own);
  auto fail = [&](int err) {
    out.reset(-1);
    RemoveOwn(folderFd, temp, own);
    ThrowSystemError(ZString(kWriteFileFailed), {nameForMessages}, err);
  };
  // The data and the time reach the disk before the name points at them.
  if (::fsync(out.get()) != 0 && errno != EINVAL && errno != EROFS) fail(errno);
  const int fd = out.release();
  if (::close(fd) != 0 && errno != EINTR) {
    const int err = errno;
    RemoveOwn(folderFd, temp, own);
    ThrowSystemError(ZString(kWriteFileFailed), {nameForMessages}, err);
  }
  if (::renameat(folderFd, temp.c_str(), folderFd, name.c_str()) != 0) fail(errno);
  // The rename itself lasts once the folder is on the disk.
  if (syncFolder && !SyncFolder(folderFd)) ThrowSystemError(ZString(kWriteFileFailed), {nameForMessages}, errno);
}

namespace {

// A file system that cannot be synced as a whole answers so; its files and folders are
// synced one by one instead. Any other error is the disk's.
bool CannotSyncWhole(int err) {
  return err == EINVAL || err == EROFS || err == ENOSYS || err == EOPNOTSUPP;
}

}  // namespace

ZReplaceRun::~ZReplaceRun() {
  Finish();
}

int32_t ZReplaceRun::FolderOf(int folderFd, dev_t device, ino_t inode, bool add) {
  for (size_t i = folders_.size(); i-- > 0;)
    if (folders_[i].dev == device && folders_[i].ino == inode) return int32_t(i);
  if (!add) return -1;
  // Its own descriptor: the caller's may close before the run finishes.
  ZUniqueFd own(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (own.get() < 0) return -1;
  folders_.push_back(Folder{device, inode, std::move(own)});
  return int32_t(folders_.size() - 1);
}

bool ZReplaceRun::Holds(int folderFd, const std::string& leaf) {
  if (files_.empty()) return false;
  struct stat st;
  if (::fstat(folderFd, &st) != 0) return false;
  const int32_t folder = FolderOf(folderFd, st.st_dev, st.st_ino, false);
  return folder >= 0 && pending_.count(std::to_string(folder) + '\0' + leaf) > 0;
}

bool ZReplaceRun::Holds(const ZFolderPlace& place) {
  if (files_.empty()) return false;
  const int32_t folder = FolderOf(place.dir, place.dirDevice, place.dirInode, false);
  return folder >= 0 && pending_.count(std::to_string(folder) + '\0' + place.leaf) > 0;
}

ZReplaceRun::Expected ZReplaceRun::Expected::Absent() {
  Expected e;
  e.none = true;
  return e;
}

ZReplaceRun::Expected ZReplaceRun::Expected::Of(const struct stat& st) {
  Expected e;
  e.device = st.st_dev;
  e.inode = st.st_ino;
  e.size = st.st_size;
  e.change = st.st_ctim;
  return e;
}

bool ZReplaceRun::Expected::Matches(const struct stat& st) const {
  return !none && st.st_dev == device && st.st_ino == inode && st.st_size == size &&
         st.st_ctim.tv_sec == change.tv_sec && st.st_ctim.tv_nsec == change.tv_nsec;
}

void ZReplaceRun::Add(int folderFd, const ZString& leaf, const std::function<void(ZStream& out)>& write,
                      const ZDateTime& lastWrite, const ZString& nameForMessages, const Expected* expected) {
  std::string name = LeafName(leaf);
  struct stat st;
  const int32_t folder = ::fstat(folderFd, &st) == 0 ? FolderOf(folderFd, st.st_dev, st.st_ino, true) : -1;
  if (folder < 0) ThrowSystemError(ZString(kCreateFileFailed), {nameForMessages}, errno);
  AddTo(folder, std::move(name), write, lastWrite, nameForMessages, expected);
}

void ZReplaceRun::Add(const ZFolderPlace& place, const std::function<void(ZStream& out)>& write,
                      const ZDateTime& lastWrite) {
  std::string name = LeafName(ZString::FromUtf8(place.leaf));
  const int32_t folder = FolderOf(place.dir, place.dirDevice, place.dirInode, true);
  if (folder < 0) ThrowSystemError(ZString(kCreateFileFailed), {place.path}, errno);
  AddTo(folder, std::move(name), write, lastWrite, place.path);
}

void ZReplaceRun::AddTo(int32_t folder, std::string name, const std::function<void(ZStream& out)>& write,
                        const ZDateTime& lastWrite, const ZString& nameForMessages, const Expected* expected) {
  const int dir = folders_[size_t(folder)].fd.get();
  // A leaf written again stays one entry: the earlier write's temporary goes, the
  // later's takes its place (or none, when the later fails).
  File* again = nullptr;
  if (pending_.count(std::to_string(folder) + '\0' + name) > 0)
    for (File& f : files_)
      if (f.folder == folder && f.name == name) again = &f;
  if (again != nullptr) {
    RemoveOwn(dir, again->temp, again->own);
    again->temp.clear();
  }
  std::string temp;
  struct stat own;
  ZUniqueFd out = WriteTemporary(dir, name, write, lastWrite, nameForMessages, &temp, &own, &made);
  // Closed now, so that a run holds no descriptor per file: the sync of the run finds
  // the data by its file system, and a failure to close is a failure to write.
  if (::close(out.release()) != 0 && errno != EINTR) {
    const int err = errno;
    RemoveOwn(dir, temp, own);
    ThrowSystemError(ZString(kWriteFileFailed), {nameForMessages}, err);
  }
  std::optional<Expected> wanted;
  if (expected != nullptr) wanted = *expected;
  if (again != nullptr) {
    again->temp = std::move(temp);
    again->own = own;
    // The entry as it stands now is what the later write was made from.
    again->expected = wanted;
  } else {
    pending_.insert(std::to_string(folder) + '\0' + name);
    files_.push_back(File{folder, std::move(name), std::move(temp), own, nameForMessages, wanted});
  }
}

void ZReplaceRun::Touch(int folderFd) {
  struct stat st;
  if (::fstat(folderFd, &st) == 0) FolderOf(folderFd, st.st_dev, st.st_ino, true);
}

std::vector<ZReplaceRun::Failure> ZReplaceRun::Finish() {
  return FinishTogether({this}, nullptr)[0];
}

// The steps of FinishTogether over its runs: the temporaries go to the disk, then run by
// run (each after the earlier runs' renames it must follow are on the disk) every file
// is placed over its entry, and last the renames go to the disk.
class ZReplaceRun::Together {
 public:
  explicit Together(const std::vector<ZReplaceRun*>& runs) : runs_(runs), failures_(runs.size()), failed_(runs.size()) {
    for (size_t r = 0; r < runs.size(); ++r) failed_[r].assign(runs[r]->files_.size(), 0);
  }

  // Their disk writes were started as they were made. One sync of the file system puts
  // them all on the disk with a single flush of the device, where a sync of each file
  // flushes it once per file; a file system that cannot tell its failures that way has
  // each file synced for its own. The file system synced is not synced again.
  void SyncTemporaries(std::optional<dev_t> synced) {
    std::vector<dev_t> devices;
    for (ZReplaceRun* run : runs_)
      for (const Folder& folder : run->folders_)
        if (std::find(devices.begin(), devices.end(), folder.dev) == devices.end()) devices.push_back(folder.dev);
    for (const dev_t device : devices) {
      if (device == synced || ::syncfs(AnyFolderOn(device)) == 0) continue;
      const int err = errno;
      if (CannotSyncWhole(err))
        SyncEachTemporaryOn(device);
      else
        // The disk's own failure is every file's there: none of them may be renamed over
        // what it replaces.
        DropEveryFileOn(device, err);
    }
  }

  // A run's renames wait for the earlier runs' on other file systems to be on the disk,
  // so that no later entry (a record) is ever there ahead of an earlier one (its files);
  // within one file system the journal keeps their order. The last run (the records)
  // follows only renames that are on the disk. A sync that fails is the run before's.
  void SyncRenamesBefore(size_t r) {
    const ZReplaceRun& run = *runs_[r];
    const bool last = r > 0 && r + 1 == runs_.size();
    for (auto u = unsynced_.begin(); u != unsynced_.end();) {
      bool elsewhere = last;
      for (const File& f : run.files_) elsewhere = elsewhere || run.folders_[size_t(f.folder)].dev != *u;
      if (!elsewhere) {
        ++u;
        continue;
      }
      if (const int err = SyncRenamesOn(*u)) failures_[r - 1].push_back(Failure{-1, err, ZString()});
      u = unsynced_.erase(u);
    }
  }

  const std::vector<Failure>& FailuresOf(size_t r) const { return failures_[r]; }

  // Each file of run r over its entry; refused (go false), each entry stays and fails
  // with ECANCELED. A folder that joined without an entry has its removals to put on the
  // disk with the renames.
  void Place(size_t r, bool go) {
    ZReplaceRun& run = *runs_[r];
    for (size_t i = 0; i < run.files_.size(); ++i) {
      if (failed_[r][i]) continue;
      if (!go)
        Drop(r, i, ECANCELED);
      else
        PlaceFile(r, i);
    }
    if (go)
      for (const Folder& folder : run.folders_) Unsynced(folder.dev);
  }

  // The renames of every file system still to go to the disk; a failure is the last run's.
  void SyncRenames() {
    for (const dev_t device : unsynced_)
      if (const int err = SyncRenamesOn(device)) failures_.back().push_back(Failure{-1, err, ZString()});
    unsynced_.clear();
  }

  // The failures of each run, by their entries' order; the runs are empty again.
  std::vector<std::vector<Failure>> End() {
    for (size_t r = 0; r < runs_.size(); ++r) {
      std::sort(failures_[r].begin(), failures_[r].end(),
                [](const Failure& a, const Failure& b) { return a.index < b.index; });
      runs_[r]->files_.clear();
      runs_[r]->folders_.clear();
      runs_[r]->pending_.clear();
    }
    return std::move(failures_);
  }

 private:
  int AnyFolderOn(dev_t device) const {
    for (const ZReplaceRun* run : runs_)
      for (const Folder& folder : run->folders_)
        if (folder.dev == device) return folder.fd.get();
    return -1;
  }

  void SyncEachTemporaryOn(dev_t device) {
    for (size_t r = 0; r < runs_.size(); ++r) {
      const ZReplaceRun& run = *runs_[r];
      for (size_t i = 0; i < run.files_.size(); ++i) {
        const Folder& folder = run.folders_[size_t(run.files_[i].folder)];
        if (folder.dev != device) continue;
        ZUniqueFd temp(::openat(folder.fd.get(), run.files_[i].temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (temp.get() < 0 || (::fsync(temp.get()) != 0 && errno != EINVAL && errno != EROFS)) Drop(r, i, errno);
      }
    }
  }

  void DropEveryFileOn(dev_t device, int err) {
    for (size_t r = 0; r < runs_.size(); ++r)
      for (size_t i = 0; i < runs_[r]->files_.size(); ++i)
        if (!failed_[r][i] && runs_[r]->folders_[size_t(runs_[r]->files_[i].folder)].dev == device) Drop(r, i, err);
  }

  // The temporary is renamed over the entry, while the entry is still what the run
  // expects it to be.
  void PlaceFile(size_t r, size_t i) {
    ZReplaceRun& run = *runs_[r];
    File& f = run.files_[i];
    const Folder& folder = run.folders_[size_t(f.folder)];
    if (f.temp.empty()) {
      Drop(r, i, ENOENT);
      return;
    }
    int renamed;
    if (f.expected && f.expected->none) {
      renamed = ::renameat2(folder.fd.get(), f.temp.c_str(), folder.fd.get(), f.name.c_str(), RENAME_NOREPLACE);
      if (renamed != 0 && errno == EEXIST) errno = kReplacedMeanwhile;
    } else {
      // Looked at the moment before the rename: a save of another program's since the
      // entry was read is kept, never replaced by what was made from the older file.
      struct stat now;
      if (f.expected && (::fstatat(folder.fd.get(), f.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
                         !f.expected->Matches(now))) {
        Drop(r, i, kReplacedMeanwhile);
        return;
      }
      renamed = ::renameat(folder.fd.get(), f.temp.c_str(), folder.fd.get(), f.name.c_str());
    }
    if (renamed != 0) {
      Drop(r, i, errno);
      return;
    }
    if (run.made) {
      struct stat st;
      try {
        if (::fstatat(folder.fd.get(), f.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
          run.made(folder.fd.get(), f.name, st, ZReplaceRun::kPlaced, -1);
      } catch (...) {
        // Unnoted, the entry is left as it is by whoever undoes the run: in doubt, kept.
      }
    }
    Unsynced(folder.dev);
  }

  // The renames reach the disk with a sync of their file system: a folder alone on it is
  // synced itself, several at once. 0, or the error of a sync that failed.
  int SyncRenamesOn(dev_t device) const {
    std::vector<int> folders;
    for (const ZReplaceRun* run : runs_)
      for (const Folder& folder : run->folders_)
        if (folder.dev == device) folders.push_back(folder.fd.get());
    return ZFile::SyncFolders(folders);
  }

  void Unsynced(dev_t device) {
    if (std::find(unsynced_.begin(), unsynced_.end(), device) == unsynced_.end()) unsynced_.push_back(device);
  }

  // The entry stays as it was; its temporary goes.
  void Drop(size_t r, size_t i, int err) {
    ZReplaceRun& run = *runs_[r];
    File& f = run.files_[i];
    if (!f.temp.empty()) RemoveOwn(run.folders_[size_t(f.folder)].fd.get(), f.temp, f.own);
    failures_[r].push_back(Failure{int32_t(i), err, f.message});
    failed_[r][i] = 1;
  }

  const std::vector<ZReplaceRun*>& runs_;
  std::vector<std::vector<Failure>> failures_;
  std::vector<std::vector<char>> failed_;
  std::vector<dev_t> unsynced_;  // file systems with renames not on the disk, in their order
};

std::vector<std::vector<ZReplaceRun::Failure>> ZReplaceRun::FinishTogether(
    const std::vector<ZReplaceRun*>& runs, const std::function<bool(size_t, const std::vector<Failure>&)>& proceed,
    std::optional<dev_t> synced) {
  Together together(runs);
  together.SyncTemporaries(synced);
  for (size_t r = 0; r < runs.size(); ++r) {
    together.SyncRenamesBefore(r);
    static const std::vector<Failure> none;
    together.Place(r, !proceed || proceed(r, r == 0 ? none : together.FailuresOf(r - 1)));
  }
  together.SyncRenames();
  return together.End();
}

void ZReplaceRun::Discard() {
  for (const File& f : files_)
    if (!f.temp.empty()) RemoveOwn(folders_[size_t(f.folder)].fd.get(), f.temp, f.own);
  files_.clear();
  folders_.clear();
  pending_.clear();
}

namespace {
thread_local ZReplaceRun* gatheringRun = nullptr;
}  // namespace

ZReplaceRun::Gather::Gather(ZReplaceRun* run) : outer_(gatheringRun) {
  gatheringRun = run;
}

ZReplaceRun::Gather::~Gather() {
  gatheringRun = outer_;
}

ZReplaceRun* ZReplaceRun::Gathering() {
  return gatheringRun;
}

namespace {
thread_local bool unsyncedSaves = false;
}  // namespace

ZUnsyncedSaves::ZUnsyncedSaves() : outer_(unsyncedSaves) {
  unsyncedSaves = true;
}

ZUnsyncedSaves::~ZUnsyncedSaves() {
  unsyncedSaves = outer_;
}

bool ZUnsyncedSaves::Active() {
  return unsyncedSaves;
}

bool ZFile::SyncFolder(int folderFd) {
  // Opened afresh: the caller's descriptor may be an O_PATH one, which cannot sync.
  ZUniqueFd folder(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return false;
  return ::fsync(folder.get()) == 0 || errno == EINVAL || errno == EROFS;
}

namespace {

// The changes in folders, all on one file system, on the disk; 0 or the error, *failed
// the folder it was to sync.
int SyncOneFileSystem(const std::vector<int>& folders, int* failed) {
  // A sync needs a descriptor that is no O_PATH one.
  const auto synced = [](int fd, int (*sync)(int)) {
    const int flags = ::fcntl(fd, F_GETFL);
    ZUniqueFd own;
    if (flags >= 0 && (flags & O_PATH) != 0) {
      own.reset(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (own.get() < 0) return errno;
      fd = own.get();
    }
    return sync(fd) == 0 ? 0 : errno;
  };
  *failed = folders.front();
  if (folders.size() > 1) {
    const int err = synced(folders.front(), ::syncfs);
    if (err == 0) return 0;
    if (!CannotSyncWhole(err)) return err;
  }
  for (int folder : folders) {
    const int err = synced(folder, ::fsync);
    if (err != 0 && err != EINVAL && err != EROFS) {
      *failed = folder;
      return err;
    }
  }
  return 0;
}

}  // namespace

int ZFile::SyncFolders(const std::vector<int>& folderFds, int* failed) {
  int where = -1;
  if (failed == nullptr) failed = &where;
  struct Folder {
    dev_t dev;
    int fd;
  };
  std::vector<Folder> folders;
  for (int fd : folderFds) {
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      *failed = fd;
      return errno;
    }
    folders.push_back(Folder{st.st_dev, fd});
  }
  for (size_t i = 0; i < folders.size(); ++i) {
    bool first = true;
    for (size_t k = 0; k < i; ++k) first = first && folders[k].dev != folders[i].dev;
    if (!first) continue;
    std::vector<int> on;
    for (const Folder& f : folders)
      if (f.dev == folders[i].dev) on.push_back(f.fd);
    if (const int err = SyncOneFileSystem(on, failed)) return err;
  }
  return 0;
}

bool ZFile::EntryNamesAt(int folderFd, std::vector<std::string>* names) {
  names->clear();
  const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (listing == nullptr) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    errno = err;
    return false;
  }
  errno = 0;
  while (const struct dirent* e = ::readdir(listing))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names->push_back(e->d_name);
  const int err = errno;
  ::closedir(listing);
  errno = err;
  return err == 0;
}
