/*
 * Gathers the numbers that tell one file from another out of stat and statfs data, and carries
 * them to and from decimal text. IdentityOf starts from a descriptor and IdentityAt from a name in
 * an open folder, but both end in IdentityFrom, so their results can be compared. The text bears
 * no field names, so IdentityText and ParseIdentityText must keep the same order.
 */
#include "io/file_identity.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "io/unique_fd.h"

namespace kv::io {

// The largest 64-bit value has 20 digits, and the division catches a wrap within that length: for
// 18446744073709551616 the last step gives 0, and 0 / 10 is not 1844674407370955161. *n is written
// only on success.
bool ParseDecimalField(const std::string& s, uint64_t* n) {
  if (s.empty() || s.size() > 20) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    const uint64_t next = v * 10 + uint64_t(c - '0');
    if (next / 10 != v) return false;
    v = next;
  }
  *n = v;
  return true;
}

std::optional<uint64_t> FileSystemIdOf(int fd) {
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return std::nullopt;
  uint32_t halves[2];
  static_assert(sizeof(halves) == sizeof(fs.f_fsid));
  std::memcpy(halves, &fs.f_fsid, sizeof(halves));
  // Widened before the shift, as a 32-bit value cannot be shifted by 32. Halves 1 and 2 give
  // 4294967298.
  return (uint64_t(halves[0]) << 32) | halves[1];
}

std::optional<uint32_t> GenerationOf(int fd) {
  int generation = 0;
  if (::ioctl(fd, FS_IOC_GETVERSION, &generation) != 0) return std::nullopt;
  return uint32_t(generation);
}

FileIdentity IdentityFrom(const struct stat& st, uint64_t fsid) {
  FileIdentity id;
  id.fsid = fsid;
  id.ino = uint64_t(st.st_ino);
  id.size = uint64_t(st.st_size);
  id.ctimeSec = uint64_t(st.st_ctim.tv_sec);
  id.ctimeNsec = uint64_t(st.st_ctim.tv_nsec);
  return id;
}

std::optional<FileIdentity> IdentityOf(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::nullopt;
  const std::optional<uint64_t> fsid = FileSystemIdOf(fd);
  if (!fsid) return std::nullopt;
  return IdentityFrom(st, *fsid);
}

std::optional<FileIdentity> IdentityAt(int dirFd, const char* leaf) {
  struct stat folder, st;
  if (::fstatat(dirFd, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0 || ::fstat(dirFd, &folder) != 0) return std::nullopt;
  if (st.st_dev != folder.st_dev) {
    // Set by hand, because no system call has failed here.
    errno = EXDEV;
    return std::nullopt;
  }
  // On its folder's device, the entry is on the folder's file system.
  const std::optional<uint64_t> fsid = FileSystemIdOf(dirFd);
  if (!fsid) return std::nullopt;
  return IdentityFrom(st, *fsid);
}

std::vector<std::string> IdentityText(const FileIdentity& id) {
  return {std::to_string(id.fsid), std::to_string(id.ino), std::to_string(id.size),
          std::to_string(id.ctimeSec), std::to_string(id.ctimeNsec)};
}

std::optional<FileIdentity> ParseIdentityText(const std::vector<std::string>& f, size_t at) {
  // Fields past the fifth are ignored, so a record may go on after the identity.
  if (f.size() < at + 5) return std::nullopt;
  FileIdentity id;
  if (!ParseDecimalField(f[at], &id.fsid) || !ParseDecimalField(f[at + 1], &id.ino) ||
      !ParseDecimalField(f[at + 2], &id.size) || !ParseDecimalField(f[at + 3], &id.ctimeSec) ||
      !ParseDecimalField(f[at + 4], &id.ctimeNsec) || id.ctimeNsec >= 1000000000u)
    return std::nullopt;
  return id;
}

}  // namespace kv::io
