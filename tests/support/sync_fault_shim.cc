// Preloaded into a child under test: syncs of folders and of whole file systems answer
// EIO, as a failing disk does, while a file's own sync works. KV_SYNC_FAULT=off leaves
// them alone; "then-renames" makes every renameat fail too once a folder's sync failed after a
// file system's,
// so that the take-back meets the disk's failure as well.
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool failedOnce = false;
bool synced = false;

bool Mode(const char* name) {
  const char* mode = getenv("KV_SYNC_FAULT");
  return mode != nullptr && strcmp(mode, name) == 0;
}

int Faulty(int fd) {
  if (Mode("off")) return 0;
  struct stat st;
  const bool folder = fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  // A folder's failed sync after a commit's first sync of its file system: the renames
  // from then on are a take-back's.
  failedOnce = failedOnce || (folder && synced);
  synced = synced || fd < 0;
  return fd < 0 || folder;
}

using SyncCall = int (*)(int);

int Real(const char* name, int fd) {
  return reinterpret_cast<SyncCall>(dlsym(RTLD_NEXT, name))(fd);
}

}  // namespace

extern "C" {

int fsync(int fd) {
  if (Faulty(fd)) {
    errno = EIO;
    return -1;
  }
  return Real("fsync", fd);
}

int fdatasync(int fd) {
  if (Faulty(fd)) {
    errno = EIO;
    return -1;
  }
  return Real("fdatasync", fd);
}

int syncfs(int fd) {
  if (Faulty(-1)) {
    errno = EIO;
    return -1;
  }
  return Real("syncfs", fd);
}

int renameat(int fromFd, const char* from, int toFd, const char* to) {
  if (failedOnce && Mode("then-renames")) {
    errno = EIO;
    return -1;
  }
  using RenameCall = int (*)(int, const char*, int, const char*);
  return reinterpret_cast<RenameCall>(dlsym(RTLD_NEXT, "renameat"))(fromFd, from, toFd, to);
}

int renameat2(int fromFd, const char* from, int toFd, const char* to, unsigned int flags) {
  if (failedOnce && Mode("then-renames")) {
    errno = EIO;
    return -1;
  }
  using RenameCall = int (*)(int, const char*, int, const char*, unsigned int);
  return reinterpret_cast<RenameCall>(dlsym(RTLD_NEXT, "renameat2"))(fromFd, from, toFd, to, flags);
}

}  // extern "C"
