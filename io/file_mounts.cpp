/*
 * Turns the kernel's mount table into a list of entries and sorts an entry into a drive type.
 * ReadMounts parses the text line by line, undoes the escapes and keeps the last mount of a mount
 * point. DriveTypeOf then judges by file system type, by the removable flag in sysfs and finally
 * by the place of the mount. Nothing is cached, so a new call sees the table as it is then.
 */
#include <limits.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "io/file.h"
#include "io/file_mounts_p.h"

namespace kv::io_internal {

namespace {

// Mount points are written with octal escapes for blanks and the like.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A first digit up to 3 keeps the value within one byte. "\040" gives 0 * 64 + 4 * 8 + 0 = 32,
    // a blank.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3') {
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool ReadFlag(const std::string& path) {
  std::ifstream in(path);
  int v = 0;
  // A missing or unreadable file fails the extraction and counts as not set.
  return in >> v && v == 1;
}

bool IsRemovableDevice(unsigned major, unsigned minor) {
  std::string base = "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
  // A partition keeps the flag on its whole disk, one level up.
  return ReadFlag(base + "/removable") || ReadFlag(base + "/../removable");
}

}  // namespace

std::vector<MountEntry> ReadMounts(const char* mountInfoPath) {
  std::vector<MountEntry> out;
  std::ifstream in(mountInfoPath);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, dev, root, point;
    if (!(fields >> id >> parent >> dev >> root >> point)) continue;
    std::string f;
    // The number of optional fields before the lone "-" varies, so they are skipped up to it; type
    // and source follow.
    while (fields >> f && f != "-") {
    }
    MountEntry m;
    if (!(fields >> m.fsType >> m.source)) continue;
    m.mountPoint = Unescape(point);
    m.source = Unescape(m.source);
    std::sscanf(dev.c_str(), "%u:%u", &m.major, &m.minor);
    for (size_t i = 0; i < out.size(); ++i) {
      if (out[i].mountPoint == m.mountPoint) {
        // The later mount hides the earlier one and takes its place in the order at the end. One
        // match at most can exist, since this runs for each line.
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
    out.push_back(std::move(m));
  }
  return out;
}

bool IsPseudoFileSystem(const std::string& t) {
  static const char* const kPseudo[] = {
      "proc",    "sysfs",    "devtmpfs", "devpts",     "cgroup",    "cgroup2",  "securityfs", "debugfs",
      "tracefs", "pstore",   "bpf",      "mqueue",     "hugetlbfs", "configfs", "fusectl",    "binfmt_misc",
      "autofs",  "efivarfs", "nsfs",     "rpc_pipefs", "selinuxfs", "squashfs", "ramfs",      "tmpfs"};
  for (const char* p : kPseudo)
    if (t == p) return true;
  return false;
}

int32_t DriveTypeOf(const MountEntry& m) {
  static const char* const kRemote[] = {
      "nfs",   "nfs4",       "cifs",           "smb3",        "smbfs",       "ncpfs",
      "afs",   "9p",         "ceph",           "glusterfs",   "coda",        "lustre",
      "davfs", "fuse.sshfs", "fuse.glusterfs", "fuse.davfs2", "fuse.rclone", "fuse.s3fs"};
  for (const char* r : kRemote)
    if (m.fsType == r) return kDriveRemote;
  if (m.fsType == "iso9660" || m.fsType == "udf") return kDriveOptical;
  // Must come before the pseudo check, whose list also holds tmpfs and ramfs and would turn them
  // into kDriveUnknown.
  if (m.fsType == "tmpfs" || m.fsType == "ramfs") return kDriveRamDisk;
  if (IsPseudoFileSystem(m.fsType)) return kDriveUnknown;
  if (m.source.rfind("/dev/", 0) == 0 && IsRemovableDevice(m.major, m.minor)) return kDriveRemovable;
  // Reached when the device flag says nothing: a mount below the usual folders for user media
  // still counts as removable.
  if (m.mountPoint.rfind("/media/", 0) == 0 || m.mountPoint.rfind("/run/media/", 0) == 0)
    return kDriveRemovable;
  return kDriveFixed;
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace kv::io_internal
