// Preloaded into a child under test: one call on one name fails with the error given, as
// a failing disk, a full one or a process out of descriptors would answer it.
//
//   KV_CALL_FAULT="fstatat:EIO:2:*.kvnkeep"
//
// fails the second fstatat (or openat, open, unlinkat, renameat) whose name's last
// component is "*.kvnkeep" (a leading '*' matches any start; otherwise the name must be
// the whole component), counted only once the child has set KV_CALL_FAULT_ARMED in its
// environment, so that the child's own setting up is not counted. fsync and syncfs go by
// the name their descriptor has ("fsync:EIO:1:p": the first sync of a folder p).
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<int> seen{0};

bool Matches(const char* pattern, size_t n, const char* path) {
  const char* slash = strrchr(path, '/');
  const char* leaf = slash != nullptr ? slash + 1 : path;
  if (n > 0 && pattern[0] == '*') {
    const size_t tail = n - 1, len = strlen(leaf);
    return len >= tail && strncmp(leaf + len - tail, pattern + 1, tail) == 0;
  }
  return strlen(leaf) == n && strncmp(leaf, pattern, n) == 0;
}

// The error this call of kind on path fails with, 0 when it goes through.
int Fault(const char* kind, const char* path) {
  const char* spec = getenv("KV_CALL_FAULT");
  if (spec == nullptr || path == nullptr || getenv("KV_CALL_FAULT_ARMED") == nullptr) return 0;
  const char* a = strchr(spec, ':');
  const char* b = a != nullptr ? strchr(a + 1, ':') : nullptr;
  const char* c = b != nullptr ? strchr(b + 1, ':') : nullptr;
  if (c == nullptr || size_t(a - spec) != strlen(kind) || strncmp(spec, kind, size_t(a - spec)) != 0) return 0;
  if (!Matches(c + 1, strlen(c + 1), path)) return 0;
  const int when = atoi(b + 1);
  if (seen.fetch_add(1) + 1 != when) return 0;
  const size_t n = size_t(b - a - 1);
  if (n == 3 && strncmp(a + 1, "EIO", 3) == 0) return EIO;
  if (n == 6 && strncmp(a + 1, "ENOSPC", 6) == 0) return ENOSPC;
  if (n == 6 && strncmp(a + 1, "EMFILE", 6) == 0) return EMFILE;
  return EIO;
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

mode_t ModeOf(int flags, va_list ap) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(ap, int)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = ModeOf(flags, ap);
  va_end(ap);
  if (const int err = Fault("open", path)) return errno = err, -1;
  return Next<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = ModeOf(flags, ap);
  va_end(ap);
  if (const int err = Fault("open", path)) return errno = err, -1;
  return Next<int (*)(const char*, int, ...)>("open64")(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = ModeOf(flags, ap);
  va_end(ap);
  if (const int err = Fault("openat", path)) return errno = err, -1;
  return Next<int (*)(int, const char*, int, ...)>("openat")(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = ModeOf(flags, ap);
  va_end(ap);
  if (const int err = Fault("openat", path)) return errno = err, -1;
  return Next<int (*)(int, const char*, int, ...)>("openat64")(dir, path, flags, mode);
}

int fstatat(int dir, const char* path, struct stat* st, int flags) {
  if (const int err = Fault("fstatat", path)) return errno = err, -1;
  return Next<int (*)(int, const char*, struct stat*, int)>("fstatat")(dir, path, st, flags);
}

int fstatat64(int dir, const char* path, struct stat64* st, int flags) {
  if (const int err = Fault("fstatat", path)) return errno = err, -1;
  return Next<int (*)(int, const char*, struct stat64*, int)>("fstatat64")(dir, path, st, flags);
}

int unlinkat(int dir, const char* path, int flags) {
  if (const int err = Fault("unlinkat", path)) return errno = err, -1;
  return Next<int (*)(int, const char*, int)>("unlinkat")(dir, path, flags);
}

int renameat(int from, const char* a, int to, const char* b) {
  if (const int err = Fault("renameat", a)) return errno = err, -1;
  return Next<int (*)(int, const char*, int, const char*)>("renameat")(from, a, to, b);
}

int renameat2(int from, const char* a, int to, const char* b, unsigned flags) {
  if (const int err = Fault("renameat", a)) return errno = err, -1;
  return Next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(from, a, to, b, flags);
}

// The name the descriptor is open under, for the syncs' faults.
static int DescriptorFault(const char* kind, int fd) {
  char self[64], target[4096];
  snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(self, target, sizeof target - 1);
  if (n <= 0) return 0;
  target[n] = 0;
  return Fault(kind, target);
}

int fsync(int fd) {
  if (const int err = DescriptorFault("fsync", fd)) return errno = err, -1;
  return Next<int (*)(int)>("fsync")(fd);
}

int syncfs(int fd) {
  if (const int err = DescriptorFault("syncfs", fd)) return errno = err, -1;
  return Next<int (*)(int)>("syncfs")(fd);
}

}  // extern "C"
