#include "manager/helpers/user_folder_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>

#include "core/exception.h"
#include "io/file.h"
#include "io/unique_fd.h"

namespace {

// The locks this process holds, by folder: flock is per open file, so a second open
// in the same process would wait for itself.
struct Held {
  int fd = -1;      // the folder's own descriptor; -1: a folder that cannot be opened
  int fileFd = -1;  // the lock file of earlier versions, where it is a plain file
  int count = 0;
};
std::mutex g_heldLock;
std::map<std::string, Held>& HeldLocks() {
  static std::map<std::string, Held>* held = new std::map<std::string, Held>;
  return *held;
}

// The lock file earlier versions lock, opened without following a link, making nothing
// and without waiting on a FIFO; -1 when it is no plain file.
int OpenLockFile(int folderFd) {
  ZUniqueFd fd(::openat(folderFd, ZUserFolderLock::kFileName, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0)
    fd.reset(::openat(folderFd, ZUserFolderLock::kFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return fd.release();
}

// Takes the lock of fd, waiting when wait; false when another process holds it.
bool LockOf(int fd, bool wait, const std::function<void()>& onWait, bool* waited) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  if (errno != EWOULDBLOCK) return true;  // a file system without locks: nothing to share
  if (!wait) return false;
  if (onWait && !*waited) onWait();
  *waited = true;
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  return true;
}

}  // namespace

bool ZUserFolderLock::Take(const ZString& folder, bool wait, const std::function<void()>& onWait) {
  Release();
  const std::string path = folder.ToUtf8();
  {
    std::lock_guard<std::mutex> hold(g_heldLock);
    auto found = HeldLocks().find(path);
    if (found != HeldLocks().end()) {
      ++found->second.count;
      folder_ = path;
      taken_ = true;
      locked_ = found->second.fd >= 0;
      return true;
    }
  }
  try {
    ZFile::CreatePathRecursive(folder);
  } catch (const ZException&) {
    // Then there is nothing to lock either: the run says what it cannot write.
  }
  // The lock is the folder's own: no entry in it, which anyone who can write there could
  // replace with a folder, a link or a FIFO, decides whether it holds.
  ZUniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ZUniqueFd fileFd;
  bool waited = false;
  if (fd.get() >= 0) {
    if (!LockOf(fd.get(), wait, onWait, &waited)) return false;
    fileFd.reset(OpenLockFile(fd.get()));
    if (fileFd.get() >= 0 && !LockOf(fileFd.get(), wait, onWait, &waited)) return false;
  }
  std::lock_guard<std::mutex> hold(g_heldLock);
  // Another thread of this process may have taken it meanwhile: one descriptor is kept.
  auto [at, added] = HeldLocks().emplace(path, Held{fd.get(), fileFd.get(), 0});
  if (added) {
    fd.release();
    fileFd.release();
  }
  ++at->second.count;
  folder_ = path;
  taken_ = true;
  locked_ = at->second.fd >= 0;
  return true;
}

void ZUserFolderLock::Release() {
  if (!taken_) return;
  taken_ = false;
  locked_ = false;
  std::lock_guard<std::mutex> hold(g_heldLock);
  auto found = HeldLocks().find(folder_);
  if (found == HeldLocks().end() || --found->second.count > 0) return;
  if (found->second.fileFd >= 0) ::close(found->second.fileFd);
  if (found->second.fd >= 0) ::close(found->second.fd);
  HeldLocks().erase(found);
}
