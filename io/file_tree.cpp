#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/exception.h"
#include "io/file.h"
#include "io/file_mounts_p.h"
#include "io/file_p.h"

using kv::io_internal::ThrowSystemError;
using kv::io_internal::ToSystemPath;

namespace {

const char kDeleteFailed[] = "Could not delete file \"{0}\".";
const char kRemoveDirFailed[] = "Could not remove directory \"{0}\".";
const char kListFailed[] = "Could not access path \"{0}\" to get file list.";

[[noreturn]] void Fail(const char* pattern, const std::string& path, int err) {
  ThrowSystemError(ZString(pattern), {ZString::FromUtf8(path)}, err);
}

// A link to a folder is removed as a folder is, so its failure reads as one.
bool IsLinkToFolder(int dirFd, const char* name) {
  struct stat ls, ts;
  return ::fstatat(dirFd, name, &ls, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(ls.st_mode) &&
         ::fstatat(dirFd, name, &ts, 0) == 0 && S_ISDIR(ts.st_mode);
}

// A folder that another file system is mounted on stands for that file system,
// as a link does for its target: the tree ends there.
bool IsMountRoot(int fd, dev_t parentDevice) {
  struct statx sx;
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &sx) != 0) return false;
#ifdef STATX_ATTR_MOUNT_ROOT
  // Sees bind mounts too, and takes no subvolume of the same mount for one.
  if (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#endif
  return makedev(sx.stx_dev_major, sx.stx_dev_minor) != parentDevice;
}

// Deletes everything inside the open folder dirFd (owned, closed here). Every
// step is relative to an open folder and no link is followed, so a link inside
// the tree, or one swapped in during the walk, never leads out of it.
void DeleteContents(int dirFd, const std::string& path) {
  DIR* dir = ::fdopendir(dirFd);
  if (!dir) {
    int err = errno;
    ::close(dirFd);
    Fail(kListFailed, path, err);
  }
  // Without write permission on the folder nothing in it can be removed; it is
  // going away anyway, as read-only files do.
  struct stat st;
  const bool known = ::fstat(dirFd, &st) == 0;
  if (known && (st.st_mode & S_IRWXU) != S_IRWXU) ::fchmod(dirFd, st.st_mode | S_IRWXU);
  try {
    while (struct dirent* e = ::readdir(dir)) {
      const char* n = e->d_name;
      if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
      bool isDir = e->d_type == DT_DIR;
      if (e->d_type == DT_UNKNOWN) {
        struct stat cs;
        isDir = ::fstatat(dirFd, n, &cs, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(cs.st_mode);
      }
      std::string child;
      if (isDir) {
        int fd = ::openat(dirFd, n, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
          child = path + "/" + n;
          if (known && IsMountRoot(fd, st.st_dev)) {
            // Only the mount point itself may go; the system refuses while mounted.
            ::close(fd);
            if (::unlinkat(dirFd, n, AT_REMOVEDIR) != 0) Fail(kRemoveDirFailed, child, errno);
            continue;
          }
          DeleteContents(fd, child);
          if (::unlinkat(dirFd, n, AT_REMOVEDIR) != 0) Fail(kRemoveDirFailed, child, errno);
          continue;
        }
        // Replaced by a link or a file meanwhile: remove that entry itself.
        if (errno != ENOTDIR && errno != ELOOP) Fail(kListFailed, path + "/" + n, errno);
      }
      if (::unlinkat(dirFd, n, 0) != 0) {
        int err = errno;
        Fail(IsLinkToFolder(dirFd, n) ? kRemoveDirFailed : kDeleteFailed, path + "/" + n, err);
      }
    }
  } catch (...) {
    ::closedir(dir);
    throw;
  }
  ::closedir(dir);
}

}  // namespace

void ZFile::DeleteDirectoryTree(const ZString& path) {
  if (path.IsEmpty()) return;
  DeleteTreeRecursive(path);
}

void ZFile::DeleteTreeRecursive(const ZString& path) {
  std::string sys;
  struct stat st;
  // A trailing "/" would make the system follow a link at the end of the path.
  if (ToSystemPath(path, &sys)) sys = kv::io_internal::WithoutTrailingSlash(sys);
  if (sys.empty() || ::lstat(sys.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    // A file, a link (removed itself, never its target) or nothing at all.
    if (sys.empty()) DeleteFile(path);
    if (::unlink(sys.c_str()) != 0) {
      int err = errno;
      ThrowSystemError(ZString(IsLinkToFolder(AT_FDCWD, sys.c_str()) ? kRemoveDirFailed : kDeleteFailed),
                       {path}, err);
    }
    return;
  }
  int fd = ::open(sys.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) ThrowSystemError(ZString(kListFailed), {path}, errno);
  DeleteContents(fd, sys);
  if (::rmdir(sys.c_str()) != 0) ThrowSystemError(ZString(kRemoveDirFailed), {path}, errno);
}
