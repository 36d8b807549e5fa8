#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>

#include "core/clock.h"
#include "core/datetime.h"
#include "core/exception.h"
#include "core/path.h"
#include "io/file.h"
#include "io/file_p.h"
#include "io/file_stream.h"
#include "io/folder_place.h"
#include "io/unique_fd.h"
#include "io/stream.h"

using kv::io_internal::ErrnoKeeper;
using kv::io_internal::ThrowSystemError;
using kv::io_internal::ToSystemPath;

namespace {

constexpr int64_t kCopyBlock = 65536;

const char kDeleteFailed[] = "Could not delete file \"{0}\".";
const char kCreatePathFailed[] = "Could not create path \"{0}\".";
const char kRenameFailed[] = "Could not rename file \"{0}\" to \"{1}\".";
const char kRemoveDirFailed[] = "Could not remove directory \"{0}\".";
const char kWriteFailed[] = "Error writing to file \"{0}\", error \"{1}\".";

std::string SysPathOrThrow(const ZString& path, const char* pattern) {
  std::string sys;
  if (!ToSystemPath(path, &sys)) ThrowSystemError(ZString(pattern), {path}, EINVAL);
  return sys;
}

// A short read counts as the end of the source.
void BlockCopy(ZStream& source, ZStream& target, unsigned char* buffer) {
  int64_t budget = INT64_MAX;
  while (budget > 0) {
    int64_t want = budget < kCopyBlock ? budget : kCopyBlock;
    int64_t got = source.Read(buffer, want);
    if (got <= 0) break;
    target.Write(buffer, got);
    if (got < kCopyBlock) break;
    budget -= kCopyBlock;
  }
}

// Copies in the kernel where the file systems allow it. Returns the bytes
// copied; stops early (without an error) where the kernel declines, so the
// caller goes on with the block copy from there.
int64_t CopyInKernel(int in, int out, int64_t size, const ZString& target) {
  int64_t total = 0;
  while (total < size) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(size - total), 0);
    if (n > 0) {
      total += n;
      continue;
    }
    if (n == 0) break;  // the source shrank, or a file system that reports no size
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF ||
        errno == ETXTBSY)
      break;
    ZString err = GetCrtErrorText();
    throw ZException(ZString(), kv::io_internal::FormatMessage(ZString(kWriteFailed), {MarkLabelData(target), err}), 256);
  }
  return total;
}

[[noreturn]] void ThrowCloseFailed(const ZString& name) {
  ZString err = GetCrtErrorText();
  throw ZException(ZString(), kv::io_internal::FormatMessage(ZString(kWriteFailed), {MarkLabelData(name), err}), 256);
}

// Moves a file or link to another volume without replacing anything there.
bool MoveAcrossVolumes(const std::string& from, const std::string& to) {
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) {
    std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
    ssize_t n = ::readlink(from.c_str(), target.data(), target.size());
    if (n < 0) return false;
    target.resize(static_cast<size_t>(n));
    if (::symlink(target.c_str(), to.c_str()) != 0) return false;
  } else if (S_ISREG(st.st_mode)) {
    // Checked above, but what is there may change: no wait on what replaced it.
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (in < 0) return false;
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
      ErrnoKeeper keep;
      ::close(in);
      return false;
    }
    bool ok = true;
    std::unique_ptr<char[]> buf(new char[kCopyBlock]);
    for (;;) {
      ssize_t n = ::read(in, buf.get(), kCopyBlock);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      for (ssize_t off = 0; off < n && ok;) {
        ssize_t w = ::write(out, buf.get() + off, static_cast<size_t>(n - off));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0)
          ok = false;
        else
          off += w;
      }
      if (!ok) break;
    }
    // A move keeps the file's times, as one within the volume does.
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);
    if (ok && ::fsync(out) != 0 && errno != EINVAL) ok = false;
    if (::close(out) != 0 && ok) ok = false;
    ErrnoKeeper keep;
    ::close(in);
    if (!ok) {
      ::unlink(to.c_str());
      return false;
    }
  } else {
    errno = EXDEV;  // folders and special files move only within their volume
    return false;
  }
  if (::unlink(from.c_str()) != 0) {
    ErrnoKeeper keep;
    ::unlink(to.c_str());
    return false;
  }
  return true;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EINVAL || errno == ENOSYS) {
    // The file system lacks the flag: a hard link refuses an existing target.
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
      if (::link(from.c_str(), to.c_str()) != 0) {
        if (errno != EXDEV) return false;
        return MoveAcrossVolumes(from, to);
      }
      return ::unlink(from.c_str()) == 0;
    }
    if (::lstat(to.c_str(), &st) == 0) {
      errno = EEXIST;
      return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
  }
  if (errno == EXDEV) return MoveAcrossVolumes(from, to);
  return false;
}

void SyncFolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

void ZFile::DeleteFile(const ZString& path) {
  std::string sys = SysPathOrThrow(path, kDeleteFailed);
  // A file's own permissions never guard its deletion here (the folder's do),
  // so there are no attributes to clear first.
  if (::unlink(sys.c_str()) != 0) ThrowSystemError(ZString(kDeleteFailed), {path}, errno);
}

bool ZFile::CreatePath(const ZString& path) {
  if (DirectoryExists(path)) return false;
  std::string sys = SysPathOrThrow(path, kCreatePathFailed);
  if (::mkdir(sys.c_str(), 0777) == 0) return true;
  int err = errno;
  if (err == EEXIST && DirectoryExists(path)) return false;
  ThrowSystemError(ZString(kCreatePathFailed), {path}, err);
}

bool ZFile::CreatePathRecursive(const ZString& path) {
  if (DirectoryExists(path)) return false;
  bool created = false;
  const int n = path.Length();
  int i = 0;
  while (i < n && path[i] == '/') ++i;  // the root needs no creating
  for (; i < n; ++i) {
    if (path[i] == '/' && i > 0 && path[i - 1] != '/') created |= CreatePath(path.Mid(0, i));
  }
  created |= CreatePath(path);
  if (!DirectoryExists(path)) ThrowSystemError(ZString(kCreatePathFailed), {path}, errno);
  return created;
}

void ZFile::RenameFile(const ZString& from, const ZString& to, bool skipWhenSame) {
  // Paths compare exactly: the file system tells case and accents apart.
  if (skipWhenSame && from == to) return;
  std::string a, b;
  if (!ToSystemPath(from, &a) || !ToSystemPath(to, &b))
    ThrowSystemError(ZString(kRenameFailed), {from, to}, EINVAL);
  if (!RenameNoReplace(a, b)) ThrowSystemError(ZString(kRenameFailed), {from, to}, errno);
}

void ZFile::RemoveDirectory(const ZString& path) {
  std::string sys = SysPathOrThrow(path, kRemoveDirFailed);
  struct stat st, target;
  // A link to a folder is removed itself; its target stays.
  if (::lstat(sys.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::stat(sys.c_str(), &target) == 0 &&
      S_ISDIR(target.st_mode)) {
    if (::unlink(sys.c_str()) != 0) ThrowSystemError(ZString(kRemoveDirFailed), {path}, errno);
    return;
  }
  if (::rmdir(sys.c_str()) != 0) ThrowSystemError(ZString(kRemoveDirFailed), {path}, errno);
}

void ZFile::CopyFile(const ZString& source, const ZString& target) {
  ZFileStream in(source, ZFileStream::ModeRead);
  ZFileStream out;
  out.Open(target, ZFileStream::ModeWrite | ZFileStream::ModeCreate);
  try {
    struct stat st;
    if (::fstat(in.Descriptor(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      int64_t done = CopyInKernel(in.Descriptor(), out.Descriptor(), st.st_size, target);
      in.Seek(done, 0);
      out.Seek(done, 0);
    }
    // Whatever the kernel left (all of it, or what a growing file added).
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kCopyBlock]);
    BlockCopy(in, out, buffer.get());
    out.Flush();
    if (!out.Close()) ThrowCloseFailed(target);
  } catch (...) {
    // A partial copy must not pass for the file.
    out.Close();
    std::string sys;
    if (ToSystemPath(target, &sys)) ::unlink(sys.c_str());
    throw;
  }
  in.Close();
}

void ZFile::CopyFileToFolder(const ZString& source, const ZString& folder) {
  CopyFile(source, JoinPath(folder, ExtractFileName(source)));
}

void ZFile::SaveStreamSafely(const ZString& path, ZStream& stream) {
  if (ZReplaceRun* run = ZReplaceRun::Gathering()) {
    // Put in place with the rest of the run, by its syncs.
    std::string folder;
    if (!ToSystemPath(ExtractFilePath(path), &folder)) ThrowSystemError(ZString(kRenameFailed), {path, path}, EINVAL);
    ZUniqueFd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) ThrowSystemError(ZString(kRenameFailed), {path, path}, errno);
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kCopyBlock]);
    run->Add(dir.get(), ExtractFileName(path), [&](ZStream& out) { BlockCopy(stream, out, buffer.get()); },
             ZDateTime::NowUtc(), path);
    return;
  }
  WriteFileSafely(path, [&](ZFileStream& out) {
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kCopyBlock]);
    BlockCopy(stream, out, buffer.get());
  });
}

void ZFile::WriteFileSafely(const ZString& path, const std::function<void(ZFileStream& out)>& write) {
  const bool synced = !ZUnsyncedSaves::Active();
  ZString temp = path;
  temp.Append(ZString(kTemporaryEnding));
  std::string sysPath, sysTemp;
  if (!ToSystemPath(path, &sysPath) || !ToSystemPath(temp, &sysTemp))
    ThrowSystemError(ZString(kRenameFailed), {temp, path}, EINVAL);

  struct stat old;
  const bool hadOld = ::stat(sysPath.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  // A folder, a device node, a FIFO or a socket at the path (or behind its link) is
  // never replaced by a plain file; a link to nothing is.
  struct stat entry;
  if (!hadOld && ::lstat(sysPath.c_str(), &entry) == 0 &&
      (!S_ISLNK(entry.st_mode) || ::stat(sysPath.c_str(), &old) == 0))
    throw ZException(ZString(), kv::io_internal::FormatPathMessage(ZString("\"{0}\" is not a file."), {path}), 0);
  ZFileStream out;
  try {
    // Create mode replaces a temporary left by an earlier crash.
    out.Open(temp, ZFileStream::ModeWrite | ZFileStream::ModeCreate);
    // The new file must not be readable by more users than the old one was.
    if (hadOld) ::fchmod(out.Descriptor(), (old.st_mode & 0777) | S_IRUSR | S_IWUSR);
    write(out);
    if (synced)
      out.SyncToDisk();
    else
      out.Flush();
    if (!out.Close()) ThrowCloseFailed(temp);
  } catch (...) {
    out.Close();
    if (PathExists(temp)) {
      try {
        DeleteFile(temp);
      } catch (const ZException&) {
      }
    }
    throw;
  }
  // One rename swaps old for new: there is no moment without a whole file at
  // the path.
  if (::rename(sysTemp.c_str(), sysPath.c_str()) != 0) {
    ErrnoKeeper keep;
    ::unlink(sysTemp.c_str());
    ThrowSystemError(ZString(kRenameFailed), {temp, path}, keep.value());
  }
  if (synced) SyncFolderOf(sysPath);
}

bool ZFile::IsOwnTemporaryName(const std::string& name) {
  const size_t n = sizeof kTemporaryEnding - 1;
  if (name.size() > n && name.compare(name.size() - n, n, kTemporaryEnding) == 0) return true;
  // A replace's: "<leaf>" + kReplaceMark, then nothing or the number of a later name.
  const size_t mark = name.rfind(kReplaceMark);
  if (mark == std::string::npos || mark == 0) return false;
  const std::string number = name.substr(mark + sizeof kReplaceMark - 1);
  if (number.empty()) return true;
  if (number.size() > 2 || number[0] == '0') return false;
  for (char c : number)
    if (c < '0' || c > '9') return false;
  const int32_t value = std::stoi(number);
  return value >= 2 && value <= kTemporaryNames;
}

int ZFile::OpenSharedLocked(const ZString& path, int32_t attempts, int32_t delayMs) {
  std::string sys;
  if (!ToSystemPath(path, &sys)) {
    errno = EINVAL;
    return -1;
  }
  for (int32_t attempt = 0; attempt < attempts; ++attempt) {
    if (attempt > 0) ZSleepMs(delayMs);
    const int fd = ::open(sys.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) return fd;
    ErrnoKeeper keep;
    ::close(fd);
  }
  return -1;
}

void SleepMilliseconds(int32_t milliseconds) {
  ZSleepMs(milliseconds);
}
