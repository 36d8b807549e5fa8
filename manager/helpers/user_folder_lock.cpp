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
  int fd = -1;  // -1: the fallback of a folder without a lock file
  int count = 0;
};
std::mutex g_heldLock;
std::map<std::string, Held>& HeldLocks() {
  static std::map<std::string, Held>* held = new std::map<std::string, Held>;
  return *held;
}

// The lock file, opened without following a link and without waiting on a FIFO; -1
// when there is none to be had.
int OpenLockFile(const std::string& folder) {
  ZUniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return -1;
  ZUniqueFd fd(::openat(dir.get(), ZUserFolderLock::kFileName,
                        O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (fd.get() < 0) fd.reset(::openat(dir.get(), ZUserFolderLock::kFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return fd.release();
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
    // Then there is no lock file either: the run says what it cannot write.
  }
  const int fd = OpenLockFile(path);
  if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (!wait) {
      ::close(fd);
      return false;
    }
    if (onWait) onWait();
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  std::lock_guard<std::mutex> hold(g_heldLock);
  // Another thread of this process may have taken it meanwhile: one descriptor is kept.
  auto [at, added] = HeldLocks().emplace(path, Held{fd, 0});
  if (!added && fd >= 0) ::close(fd);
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
  if (found->second.fd >= 0) ::close(found->second.fd);
  HeldLocks().erase(found);
}
