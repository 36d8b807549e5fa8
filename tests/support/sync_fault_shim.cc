// Preloaded into a child under test: syncs of folders and of whole file systems answer
// EIO, as a failing disk does, while a file's own sync works. KV_SYNC_FAULT=off leaves
// them alone; "then-renames" makes every renameat fail too once a folder's sync failed after a
// file system's,
// so that the take-back meets the disk's failure as well.
// KV_SYNC_FAULT="nth:N" makes only the Nth sync of any kind (fsync, fdatasync, syncfs,
// counted over the whole process) answer EIO ("nth:N,M": the Nth and the Mth); with KV_SYNC_LOG=FILE each sync appends a
// line "CALL TARGET" to FILE, so that a test can tell the calls a run makes.
// KV_JOURNAL_TEAR="N" makes the Nth write into an installation journal ("*.kvntxn",
// counted over the process) write only half its bytes, and every later write into that
// journal fail with ENOSPC, as a disk that fills in the middle of a line; "N:kill" kills
// the process after the half instead, as a power cut does. With KV_SYNC_LOG each such
// write appends "journal-write" to the log.
// KV_KILL_RENAMING=NAME kills the process as it is about to rename anything to NAME (a
// bare name), as a kill or a power cut in the middle of a run would.
// KV_WRITE_FAULT="EIO:LEAF" (or ENOSPC, ETXTBSY) makes every write into a temporary of a
// file named LEAF ("LEAF.kiverno.kvnnew...") fail with that error, as a full or failing
// disk or a busy file would. KV_SYNCFS_HOLD holds a commit's syncfs (see there).
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// By descriptor, the error its writes fail with (a temporary's), else 0. Both tables are
// read and written with atomics: the program's threads open and close files side by side,
// and a number one closes is the next another's open gets.
int faultyWrite[4096];
// By descriptor, whether it is an installation journal's.
bool journal[4096];
int journalWrites = 0;

// The error for writes to name's file, 0 when they work.
int WriteFault(const char* name) {
  const char* fault = getenv("KV_WRITE_FAULT");
  if (fault == nullptr || name == nullptr) return 0;
  const char* colon = strchr(fault, ':');
  if (colon == nullptr) return 0;
  const char* slash = strrchr(name, '/');
  const char* leaf = slash != nullptr ? slash + 1 : name;
  const size_t n = strlen(colon + 1);
  if (strncmp(leaf, colon + 1, n) != 0 || strncmp(leaf + n, ".kiverno.kvnnew", 15) != 0) return 0;
  const size_t kind = size_t(colon - fault);
  if (kind == 3 && strncmp(fault, "EIO", 3) == 0) return EIO;
  if (kind == 6 && strncmp(fault, "ENOSPC", 6) == 0) return ENOSPC;
  if (kind == 7 && strncmp(fault, "ETXTBSY", 7) == 0) return ETXTBSY;
  return 0;
}

constexpr int kDescriptors = int(sizeof faultyWrite / sizeof faultyWrite[0]);

void Mark(int fd, int err) {
  if (fd >= 0 && fd < kDescriptors) __atomic_store_n(&faultyWrite[fd], err, __ATOMIC_RELAXED);
}

bool failedOnce = false;
bool synced = false;

bool Mode(const char* name) {
  const char* mode = getenv("KV_SYNC_FAULT");
  return mode != nullptr && strcmp(mode, name) == 0;
}

int syncs = 0;

// Counts the call and logs it; whether it is the one that fails in "nth:" mode.
void LogCall(const char* call, int fd);

bool Counted(const char* call, int fd) {
  const int n = __atomic_add_fetch(&syncs, 1, __ATOMIC_SEQ_CST);
  LogCall(call, fd);
  const char* mode = getenv("KV_SYNC_FAULT");
  if (mode == nullptr || strncmp(mode, "nth:", 4) != 0) return false;
  for (const char* at = mode + 4; *at != 0; ++at) {
    if (atoi(at) == n) return true;
    at = strchr(at, ',');
    if (at == nullptr) break;
  }
  return false;
}

void LogCall(const char* call, int fd) {
  if (const char* log = getenv("KV_SYNC_LOG")) {
    char target[512] = "(file system)";
    if (strcmp(call, "syncfs") != 0 && strcmp(call, "journal-write") != 0) {
      char self[64];
      snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
      const ssize_t len = readlink(self, target, sizeof target - 1);
      target[len > 0 ? len : 0] = 0;
    }
    char line[600];
    const int size = snprintf(line, sizeof line, "%s %s\n", call, target);
    using OpenCall = int (*)(const char*, int, ...);
    const int out = reinterpret_cast<OpenCall>(dlsym(RTLD_NEXT, "open"))(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (out >= 0) {
      using WriteCall = ssize_t (*)(int, const void*, size_t);
      reinterpret_cast<WriteCall>(dlsym(RTLD_NEXT, "write"))(out, line, size_t(size));
      reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "close"))(out);
    }
  }
}

bool IsJournal(const char* name) {
  const size_t n = name != nullptr ? strlen(name) : 0;
  return n > 7 && strcmp(name + n - 7, ".kvntxn") == 0;
}

int Faulty(int fd) {
  const char* mode = getenv("KV_SYNC_FAULT");
  if (Mode("off") || (mode != nullptr && strncmp(mode, "nth:", 4) == 0)) return 0;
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
  if (Counted("fsync", fd) | Faulty(fd)) {
    errno = EIO;
    return -1;
  }
  return Real("fsync", fd);
}

int fdatasync(int fd) {
  if (Counted("fdatasync", fd) | Faulty(fd)) {
    errno = EIO;
    return -1;
  }
  return Real("fdatasync", fd);
}

int syncfs(int fd) {
  // KV_SYNCFS_HOLD=FIFO: the first syncfs once the file KV_SYNCFS_HOLD_AFTER exists (a
  // temporary the commit renames) waits until the test has written the FIFO and closed
  // it, so that the test can act while a commit is held before its renames.
  static bool held = false;
  const char* hold = getenv("KV_SYNCFS_HOLD");
  const char* after = getenv("KV_SYNCFS_HOLD_AFTER");
  if (hold != nullptr && !held && (after == nullptr || access(after, F_OK) == 0)) {
    held = true;
    const int fifo = open(hold, O_RDONLY | O_CLOEXEC);
    if (fifo >= 0) {
      char byte;
      ssize_t n;
      do {
        n = read(fifo, &byte, 1);
      } while (n > 0 || (n < 0 && errno == EINTR));
      close(fifo);
    }
  }
  if (Counted("syncfs", fd) | Faulty(-1)) {
    errno = EIO;
    return -1;
  }
  return Real("syncfs", fd);
}

int renameat(int fromFd, const char* from, int toFd, const char* to) {
  if (const char* victim = getenv("KV_KILL_RENAMING"); victim != nullptr && to != nullptr && strcmp(to, victim) == 0)
    kill(getpid(), SIGKILL);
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

int openat(int dirFd, const char* name, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = mode_t(va_arg(args, int));
    va_end(args);
  }
  using OpenCall = int (*)(int, const char*, int, ...);
  const int fd = reinterpret_cast<OpenCall>(dlsym(RTLD_NEXT, "openat"))(dirFd, name, flags, mode);
  Mark(fd, WriteFault(name));
  if (fd >= 0 && fd < kDescriptors) __atomic_store_n(&journal[fd], IsJournal(name), __ATOMIC_RELAXED);
  return fd;
}

int open(const char* name, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = mode_t(va_arg(args, int));
    va_end(args);
  }
  using OpenCall = int (*)(const char*, int, ...);
  const int fd = reinterpret_cast<OpenCall>(dlsym(RTLD_NEXT, "open"))(name, flags, mode);
  if (fd >= 0 && fd < kDescriptors) __atomic_store_n(&journal[fd], IsJournal(name), __ATOMIC_RELAXED);
  return fd;
}

int open64(const char* name, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = mode_t(va_arg(args, int));
    va_end(args);
  }
  return open(name, flags, mode);
}

int linkat(int fromFd, const char* from, int toFd, const char* to, int flags) {
  using LinkCall = int (*)(int, const char*, int, const char*, int);
  const int done = reinterpret_cast<LinkCall>(dlsym(RTLD_NEXT, "linkat"))(fromFd, from, toFd, to, flags);
  // An unnamed temporary named by its descriptor's link.
  if (done == 0 && from != nullptr && strncmp(from, "/proc/self/fd/", 14) == 0 && WriteFault(to) != 0)
    Mark(atoi(from + 14), WriteFault(to));
  return done;
}

int close(int fd) {
  Mark(fd, 0);
  if (fd >= 0 && fd < kDescriptors) __atomic_store_n(&journal[fd], false, __ATOMIC_RELAXED);
  using CloseCall = int (*)(int);
  return reinterpret_cast<CloseCall>(dlsym(RTLD_NEXT, "close"))(fd);
}

ssize_t write(int fd, const void* data, size_t count) {
  const int fault = fd >= 0 && fd < kDescriptors ? __atomic_load_n(&faultyWrite[fd], __ATOMIC_RELAXED) : 0;
  if (fault != 0) {
    errno = fault;
    return -1;
  }
  using WriteCall = ssize_t (*)(int, const void*, size_t);
  const WriteCall real = reinterpret_cast<WriteCall>(dlsym(RTLD_NEXT, "write"));
  if (fd >= 0 && fd < kDescriptors && __atomic_load_n(&journal[fd], __ATOMIC_RELAXED)) {
    LogCall("journal-write", fd);
    const char* tear = getenv("KV_JOURNAL_TEAR");
    const int n = __atomic_add_fetch(&journalWrites, 1, __ATOMIC_SEQ_CST);
    if (tear != nullptr && atoi(tear) == n && count > 1) {
      const ssize_t half = real(fd, data, count / 2);
      if (strstr(tear, ":kill") != nullptr) kill(getpid(), SIGKILL);
      Mark(fd, ENOSPC);
      return half;
    }
  }
  return real(fd, data, count);
}

}  // extern "C"
